// Reading a content list straight from its JSON text: hard text read back
// as written, truncated and malformed text refused whole, and every input
// read as jsoncpp's tree of it is read, which is how this text was read
// before and how the clipboard and peers still read theirs.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <json/reader.h>
#include <json/writer.h>

#include "ContentJsonReader.h"
#include "TestSupport.h"
#include "richedit/ContentList.h"
#include "runtime/CodeConversion.h"

using retest::U16;

namespace {

std::string Units(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) {
    if (c >= 0x20 && c < 0x7F && c != u'\\') {
      out.push_back(static_cast<char>(c));
    } else {
      char hex[12];
      std::snprintf(hex, sizeof hex, "\\%04X", static_cast<unsigned>(c));
      out += hex;
    }
  }
  return out;
}

// Every field an item reads from JSON.
std::vector<std::string> Dump(ContentList& list) {
  std::vector<std::string> out;
  for (const auto& item : list) {
    std::string line = std::to_string(item->m_type) + ":";
    switch (item->m_type) {
      case ContentBase::kString:
        line += Units(item->GetText());
        break;
      case ContentBase::kImage: {
        auto* image = static_cast<ContentImage*>(item.get());
        line += Units(image->m_hash) + "|" + Units(image->m_ext) + "|" + Units(image->m_localPath) + "|" +
                Units(image->m_originalPath);
        break;
      }
      case ContentBase::kDefaultEmotion:
        line += std::to_string(static_cast<ContentDefaultEmotion*>(item.get())->GetEmotionNum());
        break;
      case ContentBase::kUserBubble:
        line += std::to_string(static_cast<ContentUserBubble*>(item.get())->m_bubbleId);
        break;
      case ContentBase::kAtUsers: {
        auto* at = static_cast<ContentAtUsers*>(item.get());
        line += std::to_string(at->m_userId) + "|" + Units(at->GetName());
        break;
      }
      case ContentBase::kAudio: {
        auto* audio = static_cast<ContentAudio*>(item.get());
        line += Units(audio->m_file) + "|" + Units(audio->m_hash) + "|" + std::to_string(audio->m_time);
        break;
      }
      case ContentBase::kGroupNotice: {
        auto* notice = static_cast<ContentGroupNotice*>(item.get());
        line += Units(notice->m_title) + "|" + Units(notice->m_content) + "|" + std::to_string(notice->m_noticeType) +
                "|" + std::to_string(notice->m_dlgType);
        break;
      }
      default:
        line += Units(item->GetText());
    }
    out.push_back(line);
  }
  return out;
}

// Appends after a marker item, so a refusal (nothing appended) shows apart
// from an empty array.
std::vector<std::string> Straight(const std::u16string& text) {
  ContentList list{new ContentString(u"marker")};
  GetContentListFromJsonStr(list, text);
  std::vector<std::string> items = Dump(list);
  EXPECT_EQ(items.at(0), "0:marker");
  items.erase(items.begin());
  return items;
}

// The way this text was read before: a UTF-8 copy, jsoncpp's reader with
// comments, and the items read from its tree. False when jsoncpp refuses.
bool ThroughJsoncpp(const std::u16string& text, std::vector<std::string>* items) {
  const std::string utf8 = CodeConversion::w2utf8(text);
  Json::CharReaderBuilder builder;
  builder["allowComments"] = true;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value value;
  std::string errors;
  if (!reader->parse(utf8.data(), utf8.data() + utf8.size(), &value, &errors)) return false;
  ContentList list;
  GetContentListFromJson(list, value);
  *items = Dump(list);
  return true;
}

// Both readers agree: both refuse, or both read the same items. Only a
// root that is not an array, which holds no items, may be refused here and
// read there.
void ExpectSameAsJsoncpp(const std::u16string& text) {
  std::vector<std::string> expected;
  const bool accepted = ThroughJsoncpp(text, &expected);
  ContentList list;
  const bool read = quillon::ReadContentListJson(text, list);
  if (!accepted) {
    EXPECT_FALSE(read) << "refused by jsoncpp: " << Units(text);
    EXPECT_TRUE(list.empty());
  } else if (!read) {
    EXPECT_TRUE(expected.empty()) << "read by jsoncpp: " << Units(text);
  } else {
    EXPECT_EQ(Dump(list), expected) << Units(text);
  }
}

TEST(ContentJsonText, HardTextReadsBackAsWritten) {
  retest::FakePaths paths({U16("😀"), U16("👍")});
  auto text = [](std::u16string t) { return CRefPtr<ContentBase>(new ContentString(std::move(t))); };
  auto image = CRefPtr<ContentImage>(new ContentImage);
  image->m_hash = u"q83v/+Ej==";
  image->m_ext = u".gif";
  auto blankImage = CRefPtr<ContentImage>(new ContentImage);  // no hash, no extension
  auto mention = CRefPtr<ContentAtUsers>(new ContentAtUsers);
  mention->m_userId = 4294967295u;
  mention->SetName(u"\"名\"\\");
  auto voice = CRefPtr<ContentAudio>(new ContentAudio);
  voice->m_file = u"v\tx.amr";
  voice->m_time = -1;
  auto notice = CRefPtr<ContentGroupNotice>(new ContentGroupNotice);
  notice->m_title = u"";
  notice->m_content = u"line\r\nnext\u2028";
  notice->m_noticeType = 2147483647;
  notice->m_dlgType = -2147483647 - 1;
  auto bubble = CRefPtr<ContentUserBubble>(new ContentUserBubble);
  bubble->m_bubbleId = 4000000000u;
  auto emotion = CRefPtr<ContentDefaultEmotion>(new ContentDefaultEmotion);
  emotion->SetEmotionNum(0);
  ContentList list{text(u"quote \" backslash \\ slash / controls \b\f\n\r\t\x01\x1F end"),
                   text(std::u16string(u"nul\0inside", 10)),
                   text(u""),
                   text(u"中文 and 😀 and 👍👍 and 𝄞"),
                   image,
                   blankImage,
                   mention,
                   voice,
                   notice,
                   bubble,
                   emotion,
                   text(u"\uFFFF\uFEFF\x7F")};
  Json::Value value;
  GetContentListJson(list, value, false, true);
  for (bool escapedUnicode : {false, true}) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = escapedUnicode ? "" : "\t";
    builder["emitUTF8"] = !escapedUnicode;
    const std::u16string written = U16(Json::writeString(builder, value).c_str());
    ContentList back;
    GetContentListFromJsonStr(back, written);
    std::vector<std::string> expected = Dump(list);
    // The emoji come back as items of their own, split out of the text.
    expected[3] = "0:\\4E2D\\6587 and ";
    expected.insert(expected.begin() + 4, {"1004:\\D83D\\DE00", "0: and ", "1004:\\D83D\\DC4D", "1004:\\D83D\\DC4D",
                                           "0: and \\D834\\DD1E"});
    // An image without an extension is a PNG.
    expected[10] = "1:|.png||";
    EXPECT_EQ(Dump(back), expected) << Units(written);
  }
}

// Malformed input appends nothing, whatever came before the fault; these
// and the accepted oddities beside them read as jsoncpp read them.
TEST(ContentJsonText, ReadsEveryInputAsJsoncppDid) {
  struct Row {
    const char* text;
    bool accepted;  // by jsoncpp, which the table also checks
  } rows[] = {
      // Accepted: the forms jsoncpp's default reader allows.
      {R"(["a", [2, 5]])", true},
      {"\xEF\xBB\xBF[\"after a byte-order mark\"]", true},
      {"  // line comment\r\n/* block */ [ /*in*/ \"x\" /*after*/, [2,/*c*/3] ] trailing garbage {", true},
      {R"(["trailing comma", [2, 7,], ])", true},
      {R"(["a"] /* an unterminated comment after the root is not read)", true},
      {R"([])", true},
      {R"([ ])", true},
      {R"({"an": "object root"})", true},
      {R"("a string root")", true},
      {R"(5)", true},
      {R"(["\u00e9\u4E2D\uD83D\uDE00 \/ \" \\ \b\f\n\r\t \u0000 end"])", true},
      {R"(["", "", [1004, ""], [1004, "\ud83d\ude00"]])", true},
      // Numbers: integers, reals that are whole, overflow into doubles.
      {R"([[2, -0], [2, 3.0], [2, 1e2], [2, 1E+1], [2, 250e-1], [2, 0.5], [2, -], [2, 01]])", true},
      {R"([[3, 4294967295], [3, 4294967296], [3, -1], [3, 1.5], [3, 4e9], [3, -0.0]])", true},
      {R"([[2, 2147483647], [2, 2147483648], [2, -2147483648], [2, -2147483649]])", true},
      {R"([[2, 9223372036854775807], [2, 9223372036854775808], [2, 18446744073709551615]])", true},
      {R"([[2, 18446744073709551616], [2, -9223372036854775808], [2, -9223372036854775809]])", true},
      {R"([[2, 1e-400], [2, 12345678901234567890123], [2.0, 7], [2e0, 8], [-0, 9]])", true},
      {R"([[2, +1], [2, +1.5e1], [3, +4294967295]])", true},
      // Typed elements that do not fit are passed over, their neighbours kept.
      {R"(["keep", [2], [2, 1, 2], [2, "x"], ["2", 3], [9, 1], [1004, 5], [true, 1], [null, 2], {"k": [1]}, "end"])", true},
      {R"([[4, {"id": 7, "id": "x", "name": "first", "name": "last"}], [4, {"na\u006De": "escaped key"}]])", true},
      {R"([[4, {"name\u0000": "nul key", "id": 3}], [4, {"id": 8, "extra": {"deep": [[[{"name": "no"}]]]}}]])", true},
      {R"([[1, {"hash": "H", "ext": ".jpg", "localpath": "/nowhere/H.jpg", "originalpath": 5}]])", true},
      {R"([[1, {"hash": "H", "ext": 3}], [1, {}], [1, {"ext": ""}], [1, {"ext": ".PNG"}]])", true},
      {R"([[5, {"file": "f", "hash": "h", "time": 300}], [5, {"time": 1e3}], [5, {"time": 2147483648}]])", true},
      {R"([[7, {"title": "t", "content": "c", "type": 1, "dlgtype": 0}], [7, {"type": true, "dlgtype": null}]])", true},
      {R"([[7, {"title": ["t"], "content": {"c": 1}}], [7, {"title": "a", "title": false}]])", true},
      {R"([[[2, 5]], [[4, {"id": 1}], 1], [0, "text typed as 0"], [1000, ""], [1002, "h"]])", true},
      {"[\"raw\ttab and \x01 control\", \"line\nbreak\"]", true},
      {R"([["nested string"], true, false, null, 12, {"a": 1,}, {}, [], {"a": [1, {"b": "c"}]}])", true},
      // Refused: truncated, malformed, or a form the default reader rejects.
      {"", false},
      {"   ", false},
      {R"(["unterminated)", false},
      {R"(["a", [2, 5])", false},
      {R"(["a", [2, 5],)", false},
      {R"(["a" "b"])", false},
      {R"(["a",, "b"])", false},
      {R"([, "a"])", false},
      {R"([ /*c*/ ])", false},
      {R"(["a", /*c*/ ])", false},
      {R"([[4, {"id" /*c*/ : 1}]])", false},
      {R"([[4, {"id": 1 "name": "x"}]])", false},
      {R"([[4, {"id" 1}]])", false},
      {R"([[4, {id: 1}]])", false},
      {R"([[4, {"id": 1]])", false},
      {R"(["bad escape \x"])", false},
      {R"(["bad escape \U0041"])", false},
      {R"(["short \u12"])", false},
      {R"(["not hex \u12G4"])", false},
      {R"(["high half alone \uD83D"])", false},
      {R"(["high half then text \uD83Dabcdefg"])", false},
      {R"(["high half then bad \uD83D\u12"])", false},
      {R"(["escape at the end \)", false},
      {R"([/* unterminated comment "a"])", false},
      {R"([/ "a"])", false},
      {R"([tru])", false},
      {R"([nul, 1])", false},
      {R"([True])", false},
      {R"(['single quotes'])", false},
      {R"([NaN])", false},
      {R"([Infinity])", false},
      {R"([+])", false},
      {R"([-Infinity])", false},
      {R"([.5])", false},
      {R"([1.2.3])", false},
      {R"([1e])", false},
      {R"([1e+])", false},
      {R"([-.])", false},
      {R"([1e400])", false},
      {R"([-1e400])", false},
      {R"([0x10])", false},
      {R"([1-2])", false},
      {"[\"a\"\x01]", false},
      {"[\"a\", \xE4\xB8\xAD]", false},
  };
  retest::FakePaths paths({U16("😀")});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    std::vector<std::string> ignored;
    EXPECT_EQ(ThroughJsoncpp(U16(row.text), &ignored), row.accepted);
    ExpectSameAsJsoncpp(U16(row.text));
  }
  // A NUL outside strings ends jsoncpp's tokens.
  ExpectSameAsJsoncpp(std::u16string(u"[\"a\"\0]", 6));
  ExpectSameAsJsoncpp(std::u16string(u"[\"a\"]\0garbage", 13));
}

// Lone surrogates in the text itself become U+FFFD, as the UTF-8 copy made
// them; escaped ones now do too, one for each.
TEST(ContentJsonText, LoneSurrogatesReadAsReplacementCharacters) {
  const std::u16string high(1, char16_t(0xD83D)), low(1, char16_t(0xDE00));
  for (const std::u16string& text : {u"[\"a" + high + u"b\", \"" + low + u"\", \"" + low + high + u"\"]",
                                     u"[\"" + high + low + u"\", \"" + high + u"\"]"})
    ExpectSameAsJsoncpp(text);
  EXPECT_EQ(Straight(u"[\"a\\uDE00b\", \"\\uD83D\\u0041\", \"\\uD83D\\uD834\\uDD1E\"]"),
            (std::vector<std::string>{"0:a\\FFFDb", "0:\\FFFDA", "0:\\FFFD\\D834\\DD1E"}));
}

// jsoncpp threw past its nesting limit; the history reader refuses instead,
// and reads anything up to that depth.
TEST(ContentJsonText, DeepNestingIsRefusedNotThrown) {
  auto nested = [](int depth) {
    return u"[\"kept\", " + std::u16string(static_cast<size_t>(depth - 1), u'[') +
           std::u16string(static_cast<size_t>(depth), u']');
  };
  EXPECT_EQ(Straight(nested(1000)), (std::vector<std::string>{"0:kept"}));
  EXPECT_TRUE(Straight(nested(1001)).empty());
  EXPECT_TRUE(Straight(nested(200000)).empty());
  std::u16string objects = u"[\"kept\", ";
  for (int i = 0; i < 200000; ++i) objects += u"{\"a\":";
  EXPECT_TRUE(Straight(objects).empty());
}

// Every cut of a written history is refused whole: a history file cut short
// by a crash or a full disk never loads half its items.
TEST(ContentJsonText, EveryTruncationIsRefused) {
  retest::FakePaths paths({U16("😀")});
  const std::u16string text = U16(
      R"(["a😀\"b\\", [2, 15], [1, {"ext": ".gif", "hash": "H"}], [4, {"id": 7, "name": "\u4E2D"}], )"
      R"([5, {"file": "v", "hash": "h", "time": 30}], [3, 400], "\ud83d\ude00", [1004, "x"], ""])");
  ASSERT_EQ(Straight(text).size(), 11u);
  for (size_t length = 0; length < text.size(); ++length) {
    SCOPED_TRACE(length);
    EXPECT_TRUE(Straight(text.substr(0, length)).empty());
  }
}

// Random edits of a history with the characters that matter to JSON: each
// one is read as jsoncpp reads it (refused, or the same items).
TEST(ContentJsonText, EditedHistoriesReadAsJsoncppReadsThem) {
  retest::FakePaths paths({U16("😀")});
  const std::u16string seed = U16(
      R"(["text\n\"q\"", [2, 15], [1, {"ext": ".gif", "hash": "H", "localpath": ""}], // c
      [4, {"id": 7, "name": "n"}], /* c */ [5, {"file": "v", "hash": "h", "time": 3.0e1}],
      [7, {"title": "t", "content": "c", "type": -1, "dlgtype": 2}], [3, 4000000000], "中😀", [1004, "x"], "\u00e9"])");
  const std::u16string alphabet = u"[]{}\",:\\/*-+.eE0123456789 \nabtfnrlsu\u00e9";
  std::mt19937 random(20240611);
  for (int round = 0; round < 4000; ++round) {
    std::u16string text = seed;
    const int edits = 1 + static_cast<int>(random() % 3);
    for (int e = 0; e < edits; ++e) {
      const size_t at = random() % (text.size() + 1);
      const char16_t c = alphabet[random() % alphabet.size()];
      switch (random() % 3) {
        case 0:
          text.insert(at, 1, c);
          break;
        case 1:
          if (at < text.size()) text.erase(at, 1);
          break;
        default:
          if (at < text.size()) text[at] = c;
      }
    }
    SCOPED_TRACE(round);
    ExpectSameAsJsoncpp(text);
    if (HasFailure()) break;
  }
}

}  // namespace
