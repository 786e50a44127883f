/*
 * Turns the JSON content of a message into content items and a summary, and edits and writes such
 * JSON. Content from others goes through ReadPeerContent, which limits its size and strips local
 * paths before any item is built. Pictures are counted by IsPicture throughout, so the nth address
 * belongs to the nth picture.
 */
#include "ContentJson.h"

#include <json/reader.h>
#include <json/writer.h>

#include <cctype>
#include <cstring>
#include <memory>

#include "colloq/ChatDlgMap.h"
#include "richedit/ContentList.h"
#include "runtime/CodeConversion.h"

namespace colloq {

namespace {

// Removes both keys at every depth, through objects and arrays alike.
void DropLocalPaths(Json::Value& v) {
  if (v.isObject()) {
    v.removeMember("localpath");
    v.removeMember("originalpath");
    for (const std::string& name : v.getMemberNames()) DropLocalPaths(v[name]);
  } else if (v.isArray()) {
    for (Json::Value& e : v) DropLocalPaths(e);
  }
}

bool IsPicture(const Json::Value& element) {
  return element.isArray() && element.size() == 2 && element[0].isInt() &&
         element[0].asInt() == ContentBase::kImage && element[1].isObject();
}

bool IsWebAddress(const std::string& url) {
  auto starts = [&](const char* prefix) {
    const std::size_t n = std::strlen(prefix);
    if (url.size() <= n) return false;
    for (std::size_t i = 0; i < n; ++i)
      if (std::tolower(static_cast<unsigned char>(url[i])) != prefix[i]) return false;
    return true;
  };
  return starts("http://") || starts("https://");
}

}  // namespace

void SetPictureUrls(Json::Value& value, const std::vector<std::u16string>& urls) {
  if (!value.isArray()) return;
  // Other elements use up no address. With two pictures and one address, the second picture keeps
  // its own.
  std::size_t next = 0;
  for (Json::Value& element : value)
    if (IsPicture(element) && next < urls.size()) element[1]["url"] = CodeConversion::w2utf8(urls[next++]);
}

void SetPicture(Json::Value& value, std::size_t index, const Json::Value& element) {
  if (!value.isArray()) return;
  // The index counts down only on pictures, so 1 means the second picture; an index past the last
  // changes nothing.
  for (Json::Value& item : value)
    if (IsPicture(item) && index-- == 0) return void(item = element);
}

// Empty, oversized or unparsable input leaves both outputs untouched. Otherwise pictureUrls gains
// one entry per picture, empty if the address is not a web one, so positions stay aligned.
void ReadPeerContent(const std::u16string& json, ContentList& items, std::vector<std::u16string>* pictureUrls) {
  if (json.empty() || json.size() > kMaxContentJson) return;
  const std::string text = CodeConversion::w2utf8(json);
  Json::CharReaderBuilder builder;
  builder["collectComments"] = false;
  // This cap on nesting also bounds the recursion in DropLocalPaths.
  builder["stackLimit"] = 64;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value value;
  std::string errors;
  if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors)) return;
  DropLocalPaths(value);
  GetContentListFromJson(items, value);
  if (pictureUrls && value.isArray()) {
    for (const Json::Value& element : value) {
      if (!IsPicture(element)) continue;
      const Json::Value& url = element[1]["url"];
      const std::string text = url.isString() ? url.asString() : std::string();
      pictureUrls->push_back(IsWebAddress(text) ? CodeConversion::utf82w(text) : std::u16string());
    }
  }
}

std::u16string WriteJson(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return CodeConversion::utf82w(Json::writeString(builder, value));
}

// Replaces each character one for one, so the length stays the same: "a<b>" becomes "a b ".
std::u16string PlainName(std::u16string text) {
  for (char16_t& c : text)
    if (c == u'<' || c == u'>' || c == u'{' || c == u'}') c = u' ';
  return text;
}

}  // namespace colloq

std::u16string GetContentSummary(const std::u16string& json) {
  ContentList items;
  colloq::ReadPeerContent(json, items);
  std::u16string summary;
  for (auto& item : items) summary += item->GetSummaryText();
  return summary;
}
