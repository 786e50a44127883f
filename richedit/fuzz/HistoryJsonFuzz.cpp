// Fuzz target: a history's JSON text read straight into its items. Whatever
// the text, it reads as jsoncpp's tree of it is read: both refuse, or both
// give the same items (a root that is not an array may be refused here and
// give no items there). Lone surrogate escapes are left out: they read
// differently by design. So is a comment right after an object member's
// value: jsoncpp 1.9.5 then takes whatever one token comes next for the comma
// ("{\"a\":1//c\nn}" reads as {"a":1}), which we refuse.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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

// Tokens as jsoncpp cuts them: a string runs to its unescaped quote, any other
// run of characters up to a space or a structural character is one token.
bool HasCommentAfterMemberValue(const std::u16string& text) {
  auto space = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
  auto endsToken = [&](char16_t c) { return space(c) || std::u16string_view(u"{}[]:,\"/").find(c) != std::u16string_view::npos; };
  std::vector<bool> openedAsMember;  // per open bracket: is it a member's value
  char16_t previous = 0;               // the last token's character; 'v' for a value's end
  bool endsMember = false;            // the last token ends a member's value
  std::size_t i = 0;
  while (i < text.size()) {
    const char16_t c = text[i];
    if (space(c)) {
      ++i;
      continue;
    }
    if (c == u'/') {
      if (endsMember) return true;
      if (i + 1 < text.size() && text[i + 1] == u'*') {
        i = text.find(u"*/", i + 2);
        if (i == std::u16string::npos) return false;
        i += 2;
      } else if (i + 1 < text.size() && text[i + 1] == u'/') {
        for (i += 2; i < text.size() && text[i] != u'\n' && text[i] != u'\r';) ++i;
      } else {
        return false;
      }
      continue;
    }
    const bool member = previous == u':';
    ++i;
    switch (c) {
      case u'{':
      case u'[':
        openedAsMember.push_back(member);
        previous = c;
        endsMember = false;
        continue;
      case u':':
      case u',':
        previous = c;
        endsMember = false;
        continue;
      case u'}':
      case u']':
        endsMember = !openedAsMember.empty() && openedAsMember.back();
        if (!openedAsMember.empty()) openedAsMember.pop_back();
        previous = u'v';
        continue;
      case u'"':
        while (i < text.size() && text[i] != u'"') i += text[i] == u'\\' ? 2 : 1;
        ++i;
        break;
      default:
        while (i < text.size() && !endsToken(text[i])) ++i;
    }
    previous = u'v';
    endsMember = member;
  }
  return false;
}

Json::Value Items(ContentList& list) {
  Json::Value value;
  GetContentListJson(list, value, true, true);
  return value;
}

}  // namespace

// Allocation stacks of two frames: deeper ones run into Debian's jsoncpp,
// built without frame pointers, where the fast unwinder reads whatever the
// stack holds, so nearly every allocation there made a new entry in the
// sanitizer's stack store, which is never freed (some 20 MB a minute: the
// 2 GB limit ended a run after about an hour).
extern "C" const char* __asan_default_options() { return "malloc_context_size=2"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::u16string text = CodeConversion::utf82w(std::string(reinterpret_cast<const char*>(data), size));
  if (HasSurrogateEscape(text) || HasCommentAfterMemberValue(text)) return 0;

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
