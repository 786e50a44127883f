// Fuzz target: a history's JSON text read straight into its items. Whatever
// the text, it reads as jsoncpp's tree of it is read: both refuse, or both
// give the same items (a root that is not an array may be refused here and
// give no items there). Lone surrogate escapes are left out: they read
// differently by design.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include <json/reader.h>
#include <json/value.h>

#include "richedit/ContentList.h"
#include "runtime/CodeConversion.h"

namespace {

bool HasSurrogateEscape(const std::u16string& text) {
  for (std::size_t i = 0; i + 3 < text.size(); ++i) {
    if (text[i] != u'\\' || text[i + 1] != u'u' || (text[i + 2] != u'd' && text[i + 2] != u'D')) continue;
    const char16_t c = text[i + 3];
    if ((c >= u'8' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')) return true;
  }
  return false;
}

Json::Value Items(ContentList& list) {
  Json::Value value;
  GetContentListJson(list, value, true, true);
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::u16string text = CodeConversion::utf82w(std::string(reinterpret_cast<const char*>(data), size));
  if (HasSurrogateEscape(text)) return 0;

  // Appended after a marker, so a refusal shows apart from an empty array.
  ContentList straight{new ContentString(u"marker")};
  GetContentListFromJsonStr(straight, text);
  straight.pop_front();

  const std::string utf8 = CodeConversion::w2utf8(text);
  Json::CharReaderBuilder builder;
  builder["allowComments"] = true;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value tree;
  bool accepted;
  try {
    accepted = reader->parse(utf8.data(), utf8.data() + utf8.size(), &tree, nullptr);
  } catch (const std::exception&) {  // nesting past its stack limit
    accepted = false;
  }
  if (!accepted) {
    if (!straight.empty()) std::abort();
    return 0;
  }
  ContentList through;
  GetContentListFromJson(through, tree);
  if (Items(straight) != Items(through)) std::abort();
  return 0;
}
