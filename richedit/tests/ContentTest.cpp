// The content items: their table of lengths, texts and flags, cutting and
// joining, emotions, mentions and storing pictures under their digest name.
#include "richedit/ContentBase.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <typeinfo>

#include "TestSupport.h"
#include "fundra/CodeConversionEx.h"
#include "fundra/Md5.h"

using retest::U16;

namespace {

// The items come from a factory function so that each is created inside the loop and owned there
// by a CRefPtr. The expected type numbers are spelled out because the JSON form stores the same
// numbers.
struct ItemRow {
  const char* name;
  std::function<ContentBase*()> make;
  int type, length, gbkLength;
  const char* text;
  const char* summary;
  bool canCopy, isNetData;
};

// A text's length counts characters, its GBK length 2 for each Chinese one. Other items take one
// position whatever they show: hidden "secret" has length 1. The emotion's 3 is one plus the two
// digits of 15, and the mention's 4 is the size of "@Tom". The three display markers are the items
// that are not net data.
TEST(ContentItems, TableOfTypesLengthsTextsAndFlags) {
  const ItemRow rows[] = {
      {"text", [] { return new ContentString(u"abc"); }, 0, 3, 3, "abc", "abc", true, true},
      {"chinese text", [] { return new ContentString(U16("中文")); }, 0, 2, 4, "中文", "中文", true, true},
      {"voice text", [] { return new ContentAudioText(u"ok"); }, 0, 2, 2, "ok", "ok", true, true},
      {"image", [] { return new ContentImage; }, 1, 1, 20, "", "[图片]", true, true},
      {"emotion", [] { auto* e = new ContentDefaultEmotion; e->SetEmotionNum(15); return e; }, 2, 1, 3, "",
       "[表情]", true, true},
      {"bubble", [] { return new ContentUserBubble; }, 3, 1, 1, "", "", false, true},
      {"mention", [] { auto* a = new ContentAtUsers; a->SetName(u"Tom"); return a; }, 4, 1, 4, "@Tom", "@Tom", true,
       true},
      {"voice", [] { return new ContentAudio; }, 5, 1, 1, "", "[语音]", false, true},
      {"notice", [] { return new ContentGroupNotice; }, 7, 1, 1, "", "[群公告]", false, true},
      {"more", [] { return new ContentMoreContent; }, 1000, 1, 1, "", "", false, false},
      {"time line", [] { return new ContentTimeLine; }, 1001, 1, 1, "", "", false, false},
      {"hidden", [] { auto* h = new HideText; h->m_text = u"secret"; return h; }, 1002, 1, 1, "secret", "secret",
       true, true},
      {"history", [] { return new ContentHistory; }, 1003, 1, 1, "", "", false, false},
      {"emoji", [] { return new ContentEmoji(U16("😀")); }, 1004, 1, 1, "😀", "😀", true, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    CRefPtr<ContentBase> item = row.make();
    EXPECT_EQ(item->m_type, row.type);
    EXPECT_EQ(item->GetContentLength(), row.length);
    EXPECT_EQ(item->GetContentGbkLength(), row.gbkLength);
    EXPECT_EQ(item->GetText(), U16(row.text));
    EXPECT_EQ(item->GetSummaryText(), U16(row.summary));
    EXPECT_EQ(item->CanCopy(), row.canCopy);
    EXPECT_EQ(item->IsNetData(), row.isNetData);
    EXPECT_EQ(item->m_msgKey, 0);
  }
}

TEST(ContentItems, LastReferenceDeletesThroughTheBase) {
  // A local class may use a static variable of the enclosing function but not an automatic one, so
  // the counter has to be static.
  static int destroyed = 0;
  // The destructor runs through a CRefPtr to the base class, so the count rises just if the base
  // destructor is virtual.
  struct Counted : ContentString {
    Counted() : ContentString(u"x") {}
    ~Counted() override { ++destroyed; }
  };
  ContentList list;
  {
    CRefPtr<ContentBase> item = new Counted;
    list.push_back(item);
    ContentList copy = list;  // lists share items
    // The three references are the local pointer, the list and its copy. Two of them end with the
    // block, which leaves the list as the sole owner until it is cleared.
    EXPECT_EQ(item->RefCount(), 3);
  }
  EXPECT_EQ(destroyed, 0);
  list.clear();
  EXPECT_EQ(destroyed, 1);
}

TEST(ContentString, CutsByPositionsAndNeverSplitsAGbkCharacter) {
  CRefPtr<ContentString> abcd = new ContentString(u"abcd");
  ASSERT_TRUE(abcd->GetSubContent(1, 2));
  EXPECT_EQ(abcd->GetSubContent(1, 2)->GetText(), u"bc");
  EXPECT_EQ(abcd->GetSubContent(0, 4)->GetText(), u"abcd");
  // A range past the end gives no item instead of a shorter one: 3 + 2 is 5, and the text has 4
  // characters.
  EXPECT_FALSE(abcd->GetSubContent(3, 2));
  EXPECT_FALSE(abcd->GetSubContent(-1, 1));

  CRefPtr<ContentString> chinese = new ContentString(U16("中文"));
  // The budget is rounded down to whole characters, so 3 gives one character of size 2. A budget
  // of 1 or 0 gives an item with empty text, while 5, more than the text's 4, gives no item at
  // all. Callers must tell these two results apart.
  struct GbkCut {
    int n;
    const char* text;  // nullptr: no item
  } cuts[] = {{3, "中"}, {2, "中"}, {1, ""}, {0, ""}, {4, "中文"}, {5, nullptr}, {-1, nullptr}};
  for (const auto& cut : cuts) {
    SCOPED_TRACE(cut.n);
    CRefPtr<ContentBase> piece = chinese->GetSubContentGbk(cut.n);
    if (!cut.text) {
      EXPECT_FALSE(piece);
      continue;
    }
    ASSERT_TRUE(piece);
    EXPECT_EQ(piece->GetText(), U16(cut.text));
    EXPECT_LE(piece->GetContentGbkLength(), cut.n);
  }
  // Items that are not text cannot be cut.
  CRefPtr<ContentBase> image = new ContentImage;
  // The budget of 30 exceeds the image's 20, so the refusal comes from the item's kind and not
  // from its size.
  EXPECT_FALSE(image->GetSubContentGbk(30));
  // For the single position of an image, the cut returns the item itself and no copy.
  EXPECT_EQ(image->GetSubContent(0, 1).get(), image.get());
}

TEST(ContentString, JoinsOnlyTextAndAVoiceTextJoinsAsPlainText) {
  CRefPtr<ContentString> a = new ContentString(u"ab");
  CRefPtr<ContentBase> voice = new ContentAudioText(u"cd");
  CRefPtr<ContentBase> joined = a->AddContent(voice);
  EXPECT_EQ(joined->GetText(), u"abcd");
  // Spoken text has the same type number as plain text, so just the C++ type can show that the
  // joined item is plain. The next line checks the other order.
  EXPECT_EQ(typeid(*joined), typeid(ContentString));
  EXPECT_EQ(typeid(*voice->AddContent(a)), typeid(ContentString));
  CRefPtr<ContentBase> image = new ContentImage;
  // With nothing to join, the item itself is returned, so the result is never null and may be the
  // very object the caller already holds.
  EXPECT_EQ(a->AddContent(image).get(), a.get());
  EXPECT_EQ(a->AddContent(nullptr).get(), a.get());
  EXPECT_EQ(joined->GetContentGbkLength(), 4);
}

// The temporary CRefPtr lives to the end of the full expression, so the text can still be read
// after the call. Line ends inside the text are kept; "a\nb\r" loses just its last character.
TEST(ContentString, TrimBackDropsEveryTrailingLineEnd) {
  EXPECT_EQ(CRefPtr<ContentString>(new ContentString(u"hi\r\n\n"))->TrimBack()->m_text, u"hi");
  EXPECT_EQ(CRefPtr<ContentString>(new ContentString(u"\n"))->TrimBack()->m_text, u"");
  EXPECT_EQ(CRefPtr<ContentString>(new ContentString(u"a\nb\r"))->TrimBack()->m_text, u"a\nb");
}

// The length is one plus the number of digits. Before a number is set there are no digits, which
// gives 1.
TEST(ContentDefaultEmotion, GbkLengthCountsTheDigits) {
  CRefPtr<ContentDefaultEmotion> emotion = new ContentDefaultEmotion;
  EXPECT_EQ(emotion->GetContentGbkLength(), 1);
  emotion->SetEmotionNum(7);
  EXPECT_EQ(emotion->GetContentGbkLength(), 2);
  emotion->SetEmotionNum(123);
  EXPECT_EQ(emotion->GetContentGbkLength(), 4);
  EXPECT_EQ(emotion->GetEmotionNum(), 123);
}

TEST(ContentDefaultEmotion, RandomFamiliesDrawAFaceAndGoBack) {
  CRefPtr<ContentDefaultEmotion> emotion = new ContentDefaultEmotion;
  // The face is drawn at random, so one round could hit the range by luck; 200 rounds make a value
  // outside it likely to show. ASSERT ends the test at the first bad draw.
  for (int i = 0; i < 200; ++i) {
    emotion->SetEmotionNum(180);
    emotion->ConvertToRandom();
    ASSERT_GE(emotion->GetEmotionNum(), 181);
    ASSERT_LE(emotion->GetEmotionNum(), 186);
    EXPECT_EQ(emotion->GetContentGbkLength(), 4);
    emotion->ConvertRandom();
    ASSERT_EQ(emotion->GetEmotionNum(), 180);

    emotion->SetEmotionNum(190);
    emotion->ConvertToRandom();
    ASSERT_GE(emotion->GetEmotionNum(), 191);
    ASSERT_LE(emotion->GetEmotionNum(), 193);
    emotion->ConvertRandom();
    ASSERT_EQ(emotion->GetEmotionNum(), 190);
  }
  // These numbers lie just outside the two families or far from them, and both conversions must
  // leave them alone.
  for (int other : {179, 200, 15}) {
    emotion->SetEmotionNum(other);
    emotion->ConvertToRandom();
    emotion->ConvertRandom();
    EXPECT_EQ(emotion->GetEmotionNum(), other);
  }
  // The way back covers more than the draw produces: 189 is never drawn, as the faces end at 186,
  // yet it still belongs to the family of 180.
  emotion->SetEmotionNum(189);
  emotion->ConvertRandom();
  EXPECT_EQ(emotion->GetEmotionNum(), 180);
}

TEST(ContentAtUsers, NameSetsTextAndGbkLength) {
  CRefPtr<ContentAtUsers> at = new ContentAtUsers;
  at->SetName(U16("张三"));
  EXPECT_EQ(at->GetName(), U16("张三"));
  EXPECT_EQ(at->GetText(), U16("@张三"));
  // The sign counts 1 and the two characters 2 each, which makes 5.
  EXPECT_EQ(at->GetContentGbkLength(), 5);
}

class CopyImageTest : public ::testing::Test {
 protected:
  // Names the picture folder but does not create it, so a test that expects a copy to succeed must
  // create it first.
  std::u16string Folder() const { return (dir.path() / "pictures").u16string(); }
  // Sets just the source path. Hash and extension stay unset until CopyImage fills them from the
  // file.
  CRefPtr<ContentImage> ImageFrom(const std::filesystem::path& source) {
    CRefPtr<ContentImage> image = new ContentImage;
    image->m_originalPath = source.u16string();
    return image;
  }
  retest::TempDir dir;
};

TEST_F(CopyImageTest, SameBytesGetTheSameDigestName) {
  std::filesystem::create_directories(dir.path() / "pictures");
  const std::string png = retest::PictureBytes("png");
  CRefPtr<ContentImage> first = ImageFrom(dir.Write("a/one.PNG", png));
  ASSERT_TRUE(first->CopyImage(Folder()));
  CMd5 md5(png);
  const std::u16string name = CodeConversion::Base64EncodeEx(md5.raw_digest());
  // The name is the encoded digest of the bytes, so neither the source's name nor its folder plays
  // a part. The extension is lowered from ".PNG" to ".png".
  EXPECT_EQ(first->m_hash, name);
  EXPECT_EQ(first->m_ext, u".png");
  EXPECT_EQ(first->m_localPath, Folder() + u"/" + name + u".png");
  EXPECT_EQ(first->m_fileSize, static_cast<std::int64_t>(png.size()));

  CRefPtr<ContentImage> second = ImageFrom(dir.Write("b/two.png", png));
  ASSERT_TRUE(second->CopyImage(Folder()));
  EXPECT_EQ(second->m_localPath, first->m_localPath);
  // A received picture finds the local copy again by its hash.
  CRefPtr<ContentImage> received = new ContentImage;
  received->m_hash = name;
  received->m_ext = u".png";
  EXPECT_TRUE(received->CopyImage(Folder()));
  EXPECT_EQ(received->m_localPath, first->m_localPath);
  // An existing local file needs nothing more.
  CRefPtr<ContentImage> local = new ContentImage;
  local->m_localPath = first->m_localPath;
  // The folder does not exist, which shows that it is not consulted once the local file is found.
  EXPECT_TRUE(local->CopyImage(u"/nonexistent"));
}

TEST_F(CopyImageTest, RefusesBitmapsAndMissingSources) {
  std::filesystem::create_directories(dir.path() / "pictures");
  EXPECT_FALSE(ImageFrom(dir.Write("p.bmp", retest::PictureBytes("bmp")))->CopyImage(Folder()));
  EXPECT_FALSE(ImageFrom(dir.path() / "missing.png")->CopyImage(Folder()));
  // The picture folder must exist: the copy fails, the item keeps no target.
  CRefPtr<ContentImage> image = ImageFrom(dir.Write("p.gif", retest::PictureBytes("gif")));
  // The source is a valid picture, so the missing folder alone causes the failure. An empty
  // m_localPath keeps the item from pointing at a file that was never written.
  EXPECT_FALSE(image->CopyImage(Folder() + u"/absent"));
  EXPECT_TRUE(image->m_localPath.empty());
}

TEST_F(CopyImageTest, HostileHashOrExtensionNeverBuildsAPath) {
  std::filesystem::create_directories(dir.path() / "pictures");
  // A file outside the picture folder that a path built from the hash would reach.
  dir.Write("outside.png", "x");
  // In the first row the folder plus hash and extension would lead to the file written above, so a
  // check of existence alone would succeed. The others try a separator in either part, an
  // extension that is too long or lacks its dot, and an empty hash.
  struct Hostile {
    const char16_t* hash;
    const char16_t* ext;
  } rows[] = {{u"../outside", u".png"}, {u"..", u".png"}, {u"a/b", u".png"}, {u"ok", u"/../../outside.png"},
              {u"ok", u".toolong"}, {u"ok", u"png"}, {u"", u".png"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(retest::Utf8(row.hash) + " " + retest::Utf8(row.ext));
    CRefPtr<ContentImage> image = new ContentImage;
    image->m_hash = row.hash;
    image->m_ext = row.ext;
    EXPECT_FALSE(image->CopyImage(Folder()));
    // The path must stay empty, unlike in the last case below, where a well-formed name leaves its
    // path behind even though the copy fails.
    EXPECT_TRUE(image->m_localPath.empty());
  }
  CRefPtr<ContentImage> fine = new ContentImage;
  // Covers the signs a digest name may hold besides letters and digits. The call still fails,
  // since no such file exists and the item has no source to copy from.
  fine->m_hash = u"Ab-_=9";
  fine->m_ext = u".jpeg";
  EXPECT_FALSE(fine->CopyImage(Folder()));
  EXPECT_EQ(fine->m_localPath, Folder() + u"/Ab-_=9.jpeg");  // kept as the name it looked for
}

}  // namespace
