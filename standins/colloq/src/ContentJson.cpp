#include "ContentJson.h"

#include <json/reader.h>
#include <json/writer.h>

#include <memory>

#include "colloq/ChatDlgMap.h"
#include "richedit/ContentList.h"
#include "runtime/CodeConversion.h"

namespace colloq {

namespace {

void DropLocalPaths(Json::Value& v) {
  if (v.isObject()) {
    v.removeMember("localpath");
    v.removeMember("originalpath");
    for (const std::string& name : v.getMemberNames()) DropLocalPaths(v[name]);
  } else if (v.isArray()) {
    for (Json::Value& e : v) DropLocalPaths(e);
  }
}

}  // namespace

void ReadPeerContent(const std::u16string& json, ContentList& items) {
  if (json.empty() || json.size() > kMaxContentJson) return;
  const std::string text = CodeConversion::w2utf8(json);
  Json::CharReaderBuilder builder;
  builder["collectComments"] = false;
  builder["stackLimit"] = 64;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value value;
  std::string errors;
  if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors)) return;
  DropLocalPaths(value);
  GetContentListFromJson(items, value);
}

std::u16string WriteJson(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return CodeConversion::utf82w(Json::writeString(builder, value));
}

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
