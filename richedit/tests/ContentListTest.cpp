// The JSON form of content lists in both flag pairs, reading hostile or
// mistyped elements, and the list functions that keep the editor's mirror.
#include "richedit/ContentList.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <json/reader.h>

#include "TestSupport.h"
#include "fundra/CodeConversionEx.h"
#include "fundra/Md5.h"
#include "richedit/HtmlParse.h"
#include "runtime/CodeConversion.h"

using retest::Describe;
using retest::JsonText;
using retest::U16;

namespace {

using Strings = std::vector<std::string>;

// The raw pointer converts to a CRefPtr on return, and that conversion takes the first reference,
// so no caller here deletes an item by hand.
CRefPtr<ContentBase> Text(const char* utf8) { return new ContentString(U16(utf8)); }
CRefPtr<ContentBase> Emotion(int n) {
  auto* e = new ContentDefaultEmotion;
  e->SetEmotionNum(n);
  return e;
}
// Leaves m_originalPath empty, and m_localPath too unless a third argument is given. The return
// type is ContentImage rather than the base, so a test can still set further fields before the
// item goes into a list.
CRefPtr<ContentImage> Image(const char16_t* hash, const char16_t* ext, const char16_t* local = u"") {
  auto* image = new ContentImage;
  image->m_hash = hash;
  image->m_ext = ext;
  image->m_localPath = local;
  return image;
}
CRefPtr<ContentAtUsers> Mention(std::uint32_t id, const char* name) {
  auto* at = new ContentAtUsers;
  at->m_userId = id;
  at->SetName(U16(name));
  return at;
}

// A parse failure is recorded with EXPECT because ASSERT cannot be used in a function that returns
// a value. The test then goes on with whatever the reader left in the value.
Json::Value Parse(const std::string& text) {
  Json::Value value;
  Json::CharReaderBuilder builder;
  std::string errors;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, &errors)) << text;
  return value;
}

// Starts from a fresh null value on purpose: a list whose items are not written then prints as
// "null", not as "[]".
std::string Written(ContentList& list, bool local, bool network) {
  Json::Value value;
  GetContentListJson(list, value, local, network);
  return JsonText(value);
}

// The two flag pairs give different JSON for the same item. Locally a mention shrinks to its text
// "@Tom" and a voice message to an empty string, while the network form keeps their fields. Spoken
// text goes the other way: it is written locally but sent as an empty string. An emoji is a typed
// pair locally and a bare string when sent.
TEST(ContentJson, SendingAndClipboardFormsOfEveryItem) {
  auto audio = CRefPtr<ContentAudio>(new ContentAudio);
  audio->m_file = u"v.amr";
  audio->m_hash = u"VH";
  audio->m_time = 3200;
  auto notice = CRefPtr<ContentGroupNotice>(new ContentGroupNotice);
  notice->m_title = u"T";
  notice->m_content = u"C";
  auto bubble = CRefPtr<ContentUserBubble>(new ContentUserBubble);
  // 4000000000 is above 2147483647, the largest signed 32-bit value, so the row fails if the id
  // passes through a signed int on its way to JSON.
  bubble->m_bubbleId = 4000000000u;
  auto hidden = CRefPtr<HideText>(new HideText);
  hidden->m_text = u"h";
  // In the image rows the extension is written unless it is ".png" in either case, so ".PNG"
  // vanishes while ".GIF" stays as spelled. The path appears under "originalpath", and just in the
  // local form.
  struct Row {
    CRefPtr<ContentBase> item;
    const char* clipboard;  // local true, network false
    const char* sending;    // local false, network true
  } rows[] = {
      {Text("hi"), R"(["hi"])", R"(["hi"])"},
      {new ContentAudioText(u"said"), R"(["said"])", R"([""])"},
      {Image(u"H", u".png", u"/p/H.png"), R"([[1,{"hash":"H","originalpath":"/p/H.png"}]])", R"([[1,{"hash":"H"}]])"},
      {Image(u"H", u".GIF"), R"([[1,{"ext":".GIF","hash":"H"}]])", R"([[1,{"ext":".GIF","hash":"H"}]])"},
      {Image(u"H", u".PNG"), R"([[1,{"hash":"H"}]])", R"([[1,{"hash":"H"}]])"},
      {Emotion(15), R"([[2,15]])", R"([[2,15]])"},
      {bubble, R"([[3,4000000000]])", R"([[3,4000000000]])"},
      {Mention(7, "Tom"), R"(["@Tom"])", R"([[4,{"id":7,"name":"Tom"}]])"},
      {audio, R"([""])", R"([[5,{"file":"v.amr","hash":"VH","time":3200}]])"},
      {notice, R"([""])", R"([[7,{"content":"C","dlgtype":2,"title":"T","type":0}]])"},
      {hidden, R"(["h"])", R"(["h"])"},
      {new ContentEmoji(U16("😀")), R"([[1004,"😀"]])", R"(["😀"])"},
      // Display markers are never written.
      {new ContentTimeLine, "null", "null"},
  };
  // Each item is written alone in its list, so a wrong form cannot come from a neighbour. The
  // clipboard text serves as the row's name in a failure message.
  for (auto& row : rows) {
    ContentList list{row.item};
    SCOPED_TRACE(row.clipboard);
    EXPECT_EQ(Written(list, true, false), row.clipboard);
    EXPECT_EQ(Written(list, false, true), row.sending);
  }
}

// The writer has one key for two fields: "originalpath" carries m_localPath when that is set, as
// "/p/H.png" does in the table above, and here falls back to m_originalPath.
TEST(ContentJson, ImageKeepsItsSourceWhenItHasNoLocalFileYet) {
  auto image = Image(u"H", u".jpg");
  image->m_originalPath = u"/src/x.jpg";
  ContentList list{image};
  EXPECT_EQ(Written(list, true, true), R"([[1,{"ext":".jpg","hash":"H","originalpath":"/src/x.jpg"}]])");
}

TEST(ContentJson, ListOfTextEmotionAndImage) {
  ContentList list{Text("hi"), Emotion(15), Image(u"H", u".png", u"/p/H.png")};
  EXPECT_EQ(Written(list, false, true), R"(["hi",[2,15],[1,{"hash":"H"}]])");
  EXPECT_EQ(Written(list, true, true), R"(["hi",[2,15],[1,{"hash":"H","originalpath":"/p/H.png"}]])");
}

// The markers write nothing, so a null value is never turned into an array, but an array passed in
// loses its old elements: [1,2,3] ends with size 0. A caller must therefore accept null as well as
// an empty array for "no content".
TEST(ContentJson, WriterEmptiesArraysButLeavesAFreshValueNull) {
  ContentList markers{new ContentHistory, new ContentMoreContent};
  Json::Value fresh;
  GetContentListJson(markers, fresh, true, false);
  EXPECT_TRUE(fresh.isNull());
  Json::Value old = Parse(R"([1,2,3])");
  GetContentListJson(markers, old, true, false);
  EXPECT_TRUE(old.isArray());
  EXPECT_EQ(old.size(), 0u);
}

// Follows one list through the local form and back. What has no local form returns as text: the
// mention as "@Tom", the voice message as an empty text item, and the spoken text as plain text.
TEST(ContentJson, ClipboardRoundTripKeepsWhatMakesSenseLocally) {
  retest::FakePaths paths({U16("😀")});
  retest::TempDir dir;
  const std::string gif = retest::PictureBytes("png");  // the bytes only count for the digest
  const std::u16string hash = CodeConversion::Base64EncodeEx(CMd5(gif).raw_digest());
  // The file must exist under its digest name with these very bytes, because the reader checks a
  // picture's digest before it keeps the path. Without it the m_originalPath check below would
  // fail.
  const std::u16string stored = dir.Write(CodeConversion::w2utf8(hash) + ".gif", gif).u16string();
  auto voiceText = CRefPtr<ContentBase>(new ContentAudioText(u"said"));
  ContentList list{Text("a"), Emotion(3), new ContentEmoji(U16("😀")), Image(hash.c_str(), u".gif", stored.c_str()),
                   Mention(9, "Tom"), new ContentAudio, voiceText};
  Json::Value value;
  GetContentListJson(list, value, true, false);
  ContentList back;
  GetContentListFromJsonStr(back, U16(value.toStyledString().c_str()));
  EXPECT_EQ(Describe(back), (Strings{"0:a", "2:", "1004:😀", "1:", "0:@Tom", "0:", "0:said"}));
  // The image is the fourth of the seven items, at index 3; the cast relies on the Describe check
  // above having shown type 1 there.
  auto it = std::next(back.begin(), 3);
  auto* image = static_cast<ContentImage*>(it->get());
  // The writer stored the local path under "originalpath", so it comes back in the other field and
  // m_localPath stays empty. A pasted picture is thus a source that still has to be copied.
  EXPECT_EQ(image->m_originalPath, stored);
  EXPECT_EQ(image->m_ext, u".gif");
  EXPECT_TRUE(image->m_localPath.empty());
}

// The network form writes an emoji as an ordinary string, so its type is lost in the JSON and the
// reader has to search the text for it. FakePaths supplies the emoji that the search knows.
TEST(ContentJson, SentEmojiIsFoundAgainByTheWordTree) {
  retest::FakePaths paths({U16("😀"), U16("👍")});
  ContentList list{Text("a"), new ContentEmoji(U16("😀")), Text("b")};
  Json::Value value;
  GetContentListJson(list, value, false, true);
  ContentList back;
  GetContentListFromJson(back, value);
  EXPECT_EQ(Describe(back), (Strings{"0:a", "1004:😀", "0:b"}));
  // One bare string splits around every emoji in it.
  ContentList split;
  // Two emoji side by side give two items with no empty text between them, and none follows the
  // last one.
  GetContentListFromJsonStr(split, U16(R"(["a😀b👍👍"])"));
  EXPECT_EQ(Describe(split), (Strings{"0:a", "1004:😀", "0:b", "1004:👍", "1004:👍"}));
  // Without emoji, and for the empty text, one text item.
  ContentList plain;
  // An empty string element still yields an item, so the number of items does not drop when a
  // sender writes "".
  GetContentListFromJson(plain, Parse(R"(["no emoji here", ""])"));
  EXPECT_EQ(Describe(plain), (Strings{"0:no emoji here", "0:"}));
}

TEST(ContentJson, MistypedOrMalformedElementsAreSkippedOrReadWithDefaults) {
  ContentList list{Text("keep")};
  // The reader appends, so "keep" stays in front. Elements with the wrong shape, an unknown type
  // number or a payload of the wrong kind are dropped, among them 1e20 as an emotion number and -1
  // as a bubble id. Types 1, 4, 5 and 7 with an object payload are kept, and each mistyped field
  // in it falls back to a default.
  GetContentListFromJson(list, Parse(R"([
    [1], ["2", 3], {"a": 1}, 5, null, [2, 3, 4],
    [2, "x"], [2, 1e20], [3, -1], [1, "x"], [1004, 5], [9, 1], [7, []], [4, 5], [5, "v"],
    [4, {"id": -5, "name": 7}],
    [5, {"time": "long", "hash": 3, "file": "f.amr"}],
    [7, {"type": 1e12, "dlgtype": "x", "title": ["t"]}],
    [1, {"ext": 3, "hash": {"h": 1}, "localpath": 1}],
    [2, 8]
  ])"));
  // Five of the elements survive. The mention reads "@" because its name was a number and became
  // empty.
  EXPECT_EQ(Describe(list), (Strings{"0:keep", "4:@", "5:", "7:", "1:", "2:"}));
  auto it = std::next(list.begin());
  // The id field is unsigned, so -5 becomes 0 rather than wrapping to a huge id.
  EXPECT_EQ(static_cast<ContentAtUsers*>((it++)->get())->m_userId, 0u);
  auto* audio = static_cast<ContentAudio*>((it++)->get());
  EXPECT_EQ(audio->m_time, 0);
  EXPECT_EQ(audio->m_file, u"f.amr");
  auto* notice = static_cast<ContentGroupNotice*>((it++)->get());
  // 1e12 does not fit an int and falls back to 0, whereas the unreadable dlgtype falls back to 2.
  // The defaults differ by field.
  EXPECT_EQ(notice->m_noticeType, 0);
  EXPECT_EQ(notice->m_dlgType, 2);
  auto* image = static_cast<ContentImage*>((it++)->get());
  // A missing extension means ".png" by the writer's rule, so a mistyped one is read the same way.
  EXPECT_EQ(image->m_ext, u".png");
  EXPECT_TRUE(image->m_hash.empty());
  EXPECT_EQ(static_cast<ContentDefaultEmotion*>(it->get())->GetEmotionNum(), 8);

  ContentList none;
  // Both calls use the same list: a top-level object and broken text each add nothing, and neither
  // throws.
  GetContentListFromJson(none, Parse(R"({"not": "an array"})"));
  GetContentListFromJsonStr(none, u"[\"unterminated");
  EXPECT_TRUE(none.empty());
  // The string form accepts a JSON comment before the array.
  GetContentListFromJsonStr(none, u"// a comment\n[\"x\"]");
  EXPECT_EQ(Describe(none), (Strings{"0:x"}));
}

// Both paths of a picture come from whatever put the content on the
// clipboard or dropped it: each is taken only for a file that holds the
// item's picture, the local one also only under its digest name.
TEST(ContentJson, PicturePathsAreTakenOnlyForAFileWithTheItemsDigest) {
  retest::TempDir dir;
  const std::string png = retest::PictureBytes("png");
  CMd5 md5(png);
  const std::string hash = CodeConversion::w2utf8(CodeConversion::Base64EncodeEx(md5.raw_digest()));
  const std::string picture = dir.Write("anywhere/" + hash + ".png", png).string();
  // Right bytes under another name: good enough for "originalpath", but not for "localpath", which
  // also demands the digest name.
  const std::string renamed = dir.Write("photos/holiday.png", png).string();
  // Right name with other bytes, the reverse of the renamed file. It shows that a matching name
  // alone does not get a path accepted under either key.
  const std::string stranger = dir.Write("secret/" + hash + ".png", "the user's own file").string();
  const std::string strangerPng = dir.Write("secret/private.png", "the user's own picture").string();
  dir.Write("other/Ab.gif", "GIF89a");
  // The third row pairs the real picture with ".gif". The local path would have to end in the hash
  // plus ".gif", so it is refused, while the original path depends on the bytes alone and is
  // taken. The later rows cover an empty hash, a missing file, a folder, an endless device, and
  // hashes that are no digest of the file.
  struct Row {
    std::string hash, ext, path;
    bool local, original;  // taken as "localpath", as "originalpath"
  } rows[] = {
      {hash, ".png", picture, true, true},
      {hash, ".png", renamed, false, true},
      {hash, ".gif", picture, false, true},
      {hash, ".png", stranger, false, false},
      {hash, ".png", strangerPng, false, false},
      {"", ".png", strangerPng, false, false},
      {hash, ".png", (dir.path() / "missing" / (hash + ".png")).string(), false, false},
      {hash, ".png", (dir.path() / "anywhere").string(), false, false},
      {hash, ".png", "/dev/zero", false, false},  // never read: it has no end
      {"Ab", ".gif", (dir.path() / "other" / "Ab.gif").string(), false, false},
      {"Ab", ".gif", "/home/u/.ssh/id_rsa", false, false},
      {"..", ".gif", "/x/...gif", false, false},
      {"a/b", ".png", "/x/a/b.png", false, false},
  };
  for (const auto& row : rows) {
    // Each row runs once per key, with just that key in the payload, so the two rules are tested
    // apart.
    for (const char* key : {"localpath", "originalpath"}) {
      SCOPED_TRACE(std::string(key) + " " + row.path);
      Json::Value payload(Json::objectValue);
      payload["hash"] = row.hash;
      payload["ext"] = row.ext;
      payload[key] = row.path;
      Json::Value element(Json::arrayValue);
      element.append(1);
      element.append(payload);
      Json::Value array(Json::arrayValue);
      array.append(element);
      ContentList list;
      GetContentListFromJson(list, array);
      // A refused path does not cost the item: the image is still added with its hash and
      // extension, and just the path is left empty. ASSERT is needed because the next line reads
      // the front of the list.
      ASSERT_EQ(list.size(), 1u);
      const auto* image = static_cast<ContentImage*>(list.front().get());
      const bool local = std::string(key) == "localpath";
      const bool taken = local ? row.local : row.original;
      EXPECT_EQ(local ? image->m_localPath : image->m_originalPath, taken ? CodeConversion::utf82w(row.path) : u"");
      // The other path field must stay empty, so a path refused under one key is not quietly kept
      // under the other.
      EXPECT_TRUE((local ? image->m_originalPath : image->m_localPath).empty());
    }
  }
}

// Positions count characters in text and one for an image: a, b and c are 0 to 2, the image is 3,
// d and e are 4 and 5. GoogleTest builds a new fixture for each test, so a test may change the
// list freely.
class ContentListFixture : public ::testing::Test {
 protected:
  // "abc", an image, "de": six positions.
  ContentList list{Text("abc"), Image(u"H", u".png"), Text("de")};
  // These return borrowed pointers, valid while some list still holds the item. They are compared
  // with the items in a result to tell a shared item from an equal copy.
  ContentBase* abc() { return list.front().get(); }
  ContentBase* image() { return std::next(list.begin())->get(); }
  ContentBase* de() { return list.back().get(); }
};

TEST_F(ContentListFixture, CountsAndText) {
  EXPECT_EQ(GetContentListLength(list), 6);
  // GBK lengths add up item by item: 3 for "abc", 20 for the image and 2 for "de" make 25.
  EXPECT_EQ(GetContentListGbkLength(list), 25);
  auto hidden = CRefPtr<HideText>(new HideText);
  hidden->m_text = u"H";
  list.push_back(hidden.get());
  list.push_back(Mention(1, "x"));
  list.push_back(Emotion(1));
  list.push_back(new ContentEmoji(u"e"));
  list.push_back(new ContentAudioText(u"v"));
  EXPECT_EQ(GetContentListEmotionNum(list), 1);
  // The count goes by type number, and spoken text shares the text type: "abc", "de" and "v" make
  // 3. Hidden text and the emoji have types of their own.
  EXPECT_EQ(GetContentListContentNum(list, ContentBase::kString), 3);
  std::u16string text = u"old";
  GetContentListText(list, text);
  // The old value is replaced, not extended. The mention and the emoji have a text of their own,
  // yet neither "@x" nor "e" is collected here, while hidden text is.
  EXPECT_EQ(text, u"abcdeHv");
}

TEST_F(ContentListFixture, CopyByPositionsSharesWholeItems) {
  ContentList out{Text("stale")};
  // Start 1 and count 3 cover b, c and the image. The stale item shows that the output is cleared
  // first.
  CopySubContentList(list, out, 1, 3);
  EXPECT_EQ(Describe(out), (Strings{"0:bc", "1:"}));
  EXPECT_EQ(out.back().get(), image());
  CopySubContentList(list, out, 4, 2);
  ASSERT_EQ(out.size(), 1u);
  // Positions 4 and 5 are the whole of "de", so the original item is shared and no new text is
  // made.
  EXPECT_EQ(out.front().get(), de());
  CopySubContentList(list, out, 1, 1);
  EXPECT_EQ(Describe(out), (Strings{"0:b"}));
  CopySubContentList(list, out, 0, 6);
  EXPECT_EQ(out, list);
  // A bad range empties the output instead of being clipped: 4 + 3 ends at 7, beyond the six
  // positions. The output still holds the full list from the call above, so the first round also
  // proves the clearing.
  for (auto [start, count] : std::vector<std::pair<int, int>>{{4, 3}, {-1, 2}, {0, 0}, {2, -1}}) {
    CopySubContentList(list, out, start, count);
    EXPECT_TRUE(out.empty()) << start << "," << count;
  }
}

// The copy stops at the first item that does not fit. With 22 the image would end at 23, so it is
// left out, and "de" is not pulled forward to fill the gap. A budget above the total of 25 gives
// nothing rather than the whole list.
TEST_F(ContentListFixture, CopyByGbkLengthCutsOnlyText) {
  struct Row {
    int n;
    Strings items;
  } rows[] = {{2, {"0:ab"}}, {3, {"0:abc"}}, {22, {"0:abc"}}, {23, {"0:abc", "1:"}}, {24, {"0:abc", "1:", "0:d"}},
              {25, {"0:abc", "1:", "0:de"}}, {26, {}}, {0, {}}, {-3, {}}};
  for (const auto& row : rows) {
    ContentList out{Text("stale")};
    CopySubContentGbkList(list, out, row.n);
    EXPECT_EQ(Describe(out), row.items) << row.n;
  }
  // Each of these characters takes 2 in GBK, so 3 has room for one and 1 for none.
  ContentList chinese{Text("中文")};
  ContentList out;
  CopySubContentGbkList(chinese, out, 3);
  EXPECT_EQ(Describe(out), (Strings{"0:中"}));
  CopySubContentGbkList(chinese, out, 1);
  EXPECT_TRUE(out.empty());  // an empty cut is left out
}

// The two halves are joined just when the cut lies inside a single text item. Removing c and the
// image leaves "ab" and "de" as separate items although they now touch. A range outside the list
// changes nothing.
TEST_F(ContentListFixture, RemoveJoinsCutsAndErases) {
  struct Row {
    int start, count;
    Strings items;
  } rows[] = {
      {1, 1, {"0:ac", "1:", "0:de"}},  // inside one text: one joined item
      {2, 2, {"0:ab", "0:de"}},
      {1, 4, {"0:a", "0:e"}},
      {3, 1, {"0:abc", "0:de"}},
      {0, 6, {}},
      {4, 3, {"0:abc", "1:", "0:de"}},  // out of range
      {0, 0, {"0:abc", "1:", "0:de"}},
  };
  for (const auto& row : rows) {
    // The copy shares its items with the fixture's list, so removal must build new text for the
    // parts it keeps. Editing an item in place would change the list that the later rows start
    // from.
    ContentList copy = list;
    RemoveSubContentList(copy, row.start, row.count);
    EXPECT_EQ(Describe(copy), row.items) << row.start << "," << row.count;
  }
  ContentList copy = list;
  RemoveSubContentList(copy, 3, 1);
  EXPECT_EQ(copy.front().get(), abc());  // untouched items stay shared
}

// Position 1 falls inside "abc" and splits it into "a" and "bc". Position 3 is a border, so
// nothing is split, and 6 is the end and appends. 7 and -1 leave the list as it was.
TEST_F(ContentListFixture, InsertSplitsTheItemAtThePosition) {
  ContentList items{Emotion(5), Text("X")};
  struct Row {
    int position;
    Strings items;
  } rows[] = {
      {1, {"0:a", "2:", "0:X", "0:bc", "1:", "0:de"}},
      {3, {"0:abc", "2:", "0:X", "1:", "0:de"}},
      {6, {"0:abc", "1:", "0:de", "2:", "0:X"}},
      {7, {"0:abc", "1:", "0:de"}},
      {-1, {"0:abc", "1:", "0:de"}},
  };
  for (const auto& row : rows) {
    ContentList copy = list;
    InsertSubContentList(copy, items, row.position);
    EXPECT_EQ(Describe(copy), row.items) << row.position;
  }
  ContentList copy = list, nothing;
  InsertSubContentList(copy, nothing, 0);
  EXPECT_EQ(copy, list);
  // Replacing is a removal followed by an insertion at the same position: taking out b, c and the
  // image leaves "a" and "de", and the new items go in at 1. "X" is not joined to "de".
  ReplaceContentList(copy, items, 1, 3);
  EXPECT_EQ(Describe(copy), (Strings{"0:a", "2:", "0:X", "0:de"}));
}

// The source comes first and the destination second. The last text of the destination and the
// first of the source become one new item, and the rest of the source is shared, as the pointer
// check on "de" shows.
TEST_F(ContentListFixture, MergeJoinsTextAtTheSeam) {
  ContentList destination{Text("x")};
  MergeStringContentList(list, destination);
  EXPECT_EQ(Describe(destination), (Strings{"0:xabc", "1:", "0:de"}));
  EXPECT_EQ(destination.back().get(), de());
}

// A last text that becomes empty is removed from the list, but trimming does not go on to the item
// before it. When the last item is an image, nothing is trimmed, even if the text in front ends in
// a line break.
TEST(ContentListEdits, TrimBackLooksOnlyAtTheLastText) {
  ContentList list{Text("a\n"), Text("de\n\r")};
  ContentTrimBack(list);
  EXPECT_EQ(Describe(list), (Strings{"0:a\n", "0:de"}));
  ContentList lone{Text("x"), Text("\n")};
  ContentTrimBack(lone);
  EXPECT_EQ(Describe(lone), (Strings{"0:x"}));
  ContentList image{Text("a\n"), Image(u"H", u".png")};
  ContentTrimBack(image);
  EXPECT_EQ(Describe(image), (Strings{"0:a\n", "1:"}));
}

// NUL counts as a blank too. That row gives the length 2 explicitly, because a string built from
// the bare literal would end at the NUL and test just an empty text. Spoken text is judged by its
// characters, whereas a voice message counts as content although it has no text.
TEST(ContentListEdits, RealContentNeedsMoreThanBlanksOrMarkers) {
  struct Row {
    ContentList list;
    bool real;
  } rows[] = {
      {{}, false},
      {{Text(" \t\r\n")}, false},
      {{new ContentString(std::u16string(u"\0 ", 2))}, false},
      {{Text(" a")}, true},
      {{new ContentTimeLine, new ContentHistory}, false},
      {{Emotion(1)}, true},
      {{new ContentAudioText(u"  ")}, false},
      {{new ContentAudio}, true},
  };
  for (size_t i = 0; i < std::size(rows); ++i) EXPECT_EQ(HaveRealContent(rows[i].list), rows[i].real) << i;
}

// The steps build on each other: the bubbles and the image must be gone before the emotions are
// read by their place in the list.
TEST(ContentListEdits, BubblesImagesEmotionsAndMentionColours) {
  ContentList list{Text("a"), Image(u"H", u".png"), Emotion(185), Emotion(197)};
  AddUserBubble(list, 5);
  list.push_back(new ContentUserBubble);
  static_cast<ContentUserBubble*>(list.back().get())->m_bubbleId = 9;
  EXPECT_EQ(list.front()->m_type, ContentBase::kUserBubble);
  // Two bubbles are present, 5 in front and 9 at the back. One call removes both and returns the
  // id of the later one; with none left the result is 0.
  EXPECT_EQ(RemoveUserBubble(list), 9u);
  EXPECT_EQ(RemoveUserBubble(list), 0u);
  RemoveImageContent(list);
  ContentConvertRandom(list);
  EXPECT_EQ(Describe(list), (Strings{"0:a", "2:", "2:"}));
  // 185 goes back to its family number 180, and 197 to 190.
  EXPECT_EQ(static_cast<ContentDefaultEmotion*>(std::next(list.begin())->get())->GetEmotionNum(), 180);
  EXPECT_EQ(static_cast<ContentDefaultEmotion*>(list.back().get())->GetEmotionNum(), 190);
  ContentConvertToRandom(list);
  EXPECT_GE(static_cast<ContentDefaultEmotion*>(list.back().get())->GetEmotionNum(), 191);

  auto own = Mention(1, "me"), listed = Mention(2, "you"), other = Mention(3, "them");
  other->m_bkImage = u"keep";
  ContentList mentions{own, listed, other};
  const std::set<std::uint32_t> users{2};
  // The second argument is the user's own id, whose mention gets its own colour. The set picks the
  // mentions that receive a background picture; a mention outside it keeps the picture it had.
  AddAtContentColor(mentions, 1, &users);
  EXPECT_EQ(own->m_textColor, 0xFFCB3800u);
  EXPECT_EQ(listed->m_bkImage, u"file='editbase/@bg.png' corner='3,3,3,3'");
  EXPECT_EQ(other->m_textColor, 0xFF0084FFu);
  EXPECT_EQ(other->m_bkImage, u"keep");
  // The set may be null. Colours are assigned afresh on each call, so moving the own id from 1 to
  // 3 recolours the third mention.
  AddAtContentColor(mentions, 3, nullptr);
  EXPECT_EQ(listed->m_textColor, 0xFF0084FFu);
  EXPECT_EQ(other->m_textColor, 0xFFCB3800u);
}

}  // namespace

namespace {

// The configuration library's own emoji table and emotion pictures, staged
// beside the test program.
TEST(ContentPaths, TheConfigurationLibrarySplitsEmojiAndNamesEmotionPictures) {
  // Both emoji are longer than one UTF-16 unit: the face is a surrogate pair, and the heart is a
  // character plus a variation selector. The heart must come back whole, with the selector not
  // left behind as text.
  const std::u16string grin = u"\U0001F600", heart = u"\u2764\uFE0F";
  Json::Value sent(Json::arrayValue);
  sent.append(CodeConversion::w2utf8(u"hi" + grin + u"there" + heart));
  ContentList list;
  GetContentListFromJson(list, sent);
  EXPECT_EQ(Describe(list), (Strings{"0:hi", "1004:" + retest::Utf8(grin), "0:there", "1004:" + retest::Utf8(heart)}));

  auto* emotion = new ContentDefaultEmotion;
  emotion->SetEmotionNum(1);
  ContentList emotions{emotion};
  std::string html;
  HtmlParse::CodeHtml(html, emotions);
  const size_t open = html.find("<img src =  \"");
  // This has to be an ASSERT: find returns npos on failure, and the offset added below would wrap
  // round to a small index.
  ASSERT_NE(open, std::string::npos);
  // 13 is the length of the searched tag opening, including its two spaces after the equals sign,
  // so the offset must change together with that string.
  const size_t from = open + 13, to = html.find('"', from);
  const std::string file = html.substr(from, to - from);
  // The check stops after the dot, so the picture's format is left open.
  EXPECT_NE(file.find("/emotion/1."), std::string::npos) << file;
  EXPECT_TRUE(std::filesystem::is_regular_file(file)) << file;
}

}  // namespace
