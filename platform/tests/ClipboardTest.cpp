/*
 * Runs the clipboard calls against an in-process backend and a fake bitmap codec, so no real
 * clipboard or image is involved. The fixture installs both before each test and puts the earlier
 * ones back afterwards. A copy goes through open, empty, set and close; the tests then reopen to
 * read, or look straight at what the backend stored. Ownership runs through it all: a handle that
 * was accepted belongs to the clipboard, a refused one stays with the caller.
 */
#include "platform/Clipboard.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/Text.h"

namespace {

// Bitmaps of this test are heap strings standing for pixels.
class StringBitmapCodec : public platform::ClipboardBitmapCodec {
 public:
  // An empty bitmap cannot be encoded.
  std::string EncodePng(HBITMAP bitmap) override {
    // The handle is really a std::string pointer, so a bitmap given to this codec must come from
    // new std::string.
    const std::string& pixels = *reinterpret_cast<std::string*>(bitmap);
    return pixels.empty() ? std::string() : "PNG:" + pixels;
  }
  // Drops the four characters of "PNG:", so "PNG:pixels" becomes "pixels"; input shorter than four
  // characters would throw. The new string is freed through DeleteBitmap.
  HBITMAP DecodePng(const std::string& png) override {
    ++decoded;
    return reinterpret_cast<HBITMAP>(new std::string(png.substr(4)));
  }
  void DeleteBitmap(HBITMAP bitmap) override {
    ++deleted;
    delete reinterpret_cast<std::string*>(bitmap);
  }
  int decoded = 0;
  int deleted = 0;
};

HWND Owner() { return reinterpret_cast<HWND>(static_cast<ULONG_PTR>(0x1234)); }

// The block is movable, so its bytes are reached only between lock and unlock. The caller owns it
// until SetClipboardData accepts it.
HGLOBAL Block(const void* data, size_t n) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_DDESHARE, n);
  std::memcpy(GlobalLock(h), data, n);
  GlobalUnlock(h);
  return h;
}
// The size is in bytes and includes the terminator, which the readers need to find the end: u"x"
// takes (1 + 1) * 2 = 4.
HGLOBAL WideBlock(const std::u16string& s) { return Block(s.c_str(), (s.size() + 1) * 2); }
HGLOBAL NarrowBlock(const std::string& s) { return Block(s.c_str(), s.size() + 1); }

// Needs an open clipboard. The handle stays the clipboard's, so the text is copied out and the
// block is unlocked but not freed.
std::u16string ReadWide() {
  HANDLE h = GetClipboardData(CF_UNICODETEXT);
  if (!h) return u"<none>";
  auto* p = static_cast<const char16_t*>(GlobalLock(static_cast<HGLOBAL>(h)));
  std::u16string s(p);
  GlobalUnlock(static_cast<HGLOBAL>(h));
  return s;
}
std::string ReadNarrow(UINT format) {
  HANDLE h = GetClipboardData(format);
  if (!h) return "<none>";
  std::string s(static_cast<const char*>(GlobalLock(static_cast<HGLOBAL>(h))));
  GlobalUnlock(static_cast<HGLOBAL>(h));
  return s;
}

class ClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous = platform::SetClipboardBackend(&backend);
    previousCodec = platform::SetClipboardBitmapCodec(&codec);
  }
  void TearDown() override {
    // Closes what a test left open when an ASSERT returned early, while this fixture's backend and
    // codec are still installed. Both are members, so the globals must stop pointing at them
    // before the fixture is destroyed.
    CloseClipboard();
    platform::SetClipboardBackend(previous);
    platform::SetClipboardBitmapCodec(previousCodec);
  }
  // A failed ASSERT leaves only this helper; the calling test goes on.
  void PutText(const std::u16string& text) {
    ASSERT_TRUE(OpenClipboard(Owner()));
    ASSERT_TRUE(EmptyClipboard());
    ASSERT_NE(SetClipboardData(CF_UNICODETEXT, WideBlock(text)), nullptr);
    ASSERT_TRUE(CloseClipboard());
  }
  platform::InProcessClipboard backend;
  StringBitmapCodec codec;
  platform::ClipboardBackend* previous = nullptr;
  platform::ClipboardBitmapCodec* previousCodec = nullptr;
};

TEST_F(ClipboardTest, GlobalBlockHandleIsItsAddressAndKnowsItsSize) {
  HGLOBAL h = GlobalAlloc(GMEM_FIXED, 6);
  std::memcpy(h, "abcde", 6);  // fixed blocks are written through the handle
  EXPECT_EQ(GlobalLock(h), static_cast<void*>(h));
  EXPECT_EQ(GlobalSize(h), 6u);
  // A fixed block has no lock count, so FALSE is the normal answer here and not a failure.
  EXPECT_FALSE(GlobalUnlock(h));
  EXPECT_EQ(GlobalFree(h), nullptr);
  EXPECT_EQ(GlobalLock(h), nullptr);  // a freed block is no longer a block
  char stack[32] = {};
  EXPECT_EQ(GlobalLock(reinterpret_cast<HGLOBAL>(stack + 16)), nullptr);
  HGLOBAL zeroed = GlobalAlloc(GHND, 4);
  EXPECT_EQ(std::memcmp(GlobalLock(zeroed), "\0\0\0\0", 4), 0);
  GlobalFree(zeroed);
}

TEST_F(ClipboardTest, RegisteredFormatsKeepOneNumberPerNameAndKnowTheirName) {
  UINT binary = RegisterClipboardFormatW(u"TV_CF_BINARY");
  UINT process = RegisterClipboardFormatW(u"TV_CF_PROCESS");
  EXPECT_GE(binary, 0xC000u);
  EXPECT_NE(binary, process);
  EXPECT_EQ(RegisterClipboardFormatW(u"TV_CF_BINARY"), binary);
  EXPECT_EQ(RegisterClipboardFormatW(u""), 0u);
  WCHAR name[32];
  // The returned length leaves out the terminator: "TV_CF_BINARY" has 12 characters.
  EXPECT_EQ(GetClipboardFormatNameW(binary, name, 32), 12);
  EXPECT_EQ(std::u16string(name), u"TV_CF_BINARY");
}

TEST_F(ClipboardTest, TextRoundTripsAndTheOtherTextFormatIsSynthesised) {
  PutText(u"\u4E2D\u6587 ok");
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
  ASSERT_TRUE(OpenClipboard(Owner()));
  EXPECT_EQ(ReadWide(), u"\u4E2D\u6587 ok");
  // The narrow text is expected in GBK, two bytes for each Chinese character: D6 D0 and CE C4.
  EXPECT_EQ(ReadNarrow(CF_TEXT), "\xD6\xD0\xCE\xC4 ok");
  CloseClipboard();

  ASSERT_TRUE(OpenClipboard(Owner()));
  EmptyClipboard();
  SetClipboardData(CF_TEXT, NarrowBlock("\xD6\xD0"));
  CloseClipboard();
  ASSERT_TRUE(OpenClipboard(Owner()));
  EXPECT_EQ(ReadWide(), u"\u4E2D");
  CloseClipboard();
}

TEST_F(ClipboardTest, EmptyingDropsEveryFormatOfTheEarlierCopy) {
  UINT binary = RegisterClipboardFormatW(u"TV_CF_BINARY");
  ASSERT_TRUE(OpenClipboard(Owner()));
  EmptyClipboard();
  SetClipboardData(binary, NarrowBlock("{\"a\":1}"));
  SetClipboardData(CF_UNICODETEXT, WideBlock(u"x"));
  CloseClipboard();
  EXPECT_TRUE(IsClipboardFormatAvailable(binary));
  // Only the two formats that were set are stored, in the order of setting; the synthesised
  // CF_TEXT is not among them.
  ASSERT_EQ(backend.Read().size(), 2u);
  EXPECT_EQ(backend.Read()[0].name, u"TV_CF_BINARY");

  PutText(u"only text");
  EXPECT_FALSE(IsClipboardFormatAvailable(binary));
  ASSERT_TRUE(OpenClipboard(Owner()));
  EXPECT_EQ(GetClipboardData(binary), nullptr);
  EXPECT_EQ(ReadWide(), u"only text");
  CloseClipboard();

  // Emptying and closing with nothing set leaves an empty clipboard.
  ASSERT_TRUE(OpenClipboard(Owner()));
  EmptyClipboard();
  CloseClipboard();
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT));
}

TEST_F(ClipboardTest, DataFromElsewhereIsReadByFormatName) {
  // Writes to the backend directly, with format number 0, so only the name can identify an entry.
  // The explicit length 4 keeps the embedded zero bytes.
  backend.Write({{0, u"TV_CF_PROCESS", std::string("1\0|\0", 4)}, {0, u"HTML Format", "<b>hi</b>"}});
  UINT html = RegisterClipboardFormatW(u"HTML Format");
  ASSERT_TRUE(OpenClipboard(Owner()));
  EXPECT_EQ(ReadNarrow(html), "<b>hi</b>");
  // Nine is the length of "<b>hi</b>" without a terminator, yet ReadNarrow stops at a zero, so one
  // must follow the counted bytes.
  EXPECT_EQ(GlobalSize(static_cast<HGLOBAL>(GetClipboardData(html))), 9u);
  EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), nullptr);
  CloseClipboard();
}

TEST_F(ClipboardTest, TransactionRulesAreKept) {
  EXPECT_FALSE(EmptyClipboard());
  EXPECT_FALSE(CloseClipboard());
  EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), nullptr);
  ASSERT_TRUE(OpenClipboard(Owner()));
  EXPECT_FALSE(OpenClipboard(reinterpret_cast<HWND>(static_cast<ULONG_PTR>(0x99))));
  // The same owner may open again, and the single close below ends both opens: the later open with
  // a null owner succeeds.
  EXPECT_TRUE(OpenClipboard(Owner()));
  // Setting without emptying first does not take the data.
  HGLOBAL h = WideBlock(u"x");
  EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, h), nullptr);
  GlobalFree(h);
  CloseClipboard();
  ASSERT_TRUE(OpenClipboard(nullptr));
  CloseClipboard();
}

TEST_F(ClipboardTest, BitmapsTravelAsPngAndBelongToTheClipboard) {
  ASSERT_TRUE(OpenClipboard(Owner()));
  EmptyClipboard();
  ASSERT_NE(SetClipboardData(CF_BITMAP, reinterpret_cast<HBITMAP>(new std::string("pixels"))), nullptr);
  CloseClipboard();
  // The clipboard took the bitmap, so by now it has been encoded and the original deleted exactly
  // once.
  EXPECT_EQ(codec.deleted, 1);
  EXPECT_EQ(backend.Read()[0].data, "PNG:pixels");

  ASSERT_TRUE(OpenClipboard(Owner()));
  HANDLE bmp = GetClipboardData(CF_BITMAP);
  ASSERT_NE(bmp, nullptr);
  EXPECT_EQ(*reinterpret_cast<std::string*>(bmp), "pixels");
  // A second read in the same session gives the same handle instead of decoding another bitmap.
  EXPECT_EQ(GetClipboardData(CF_BITMAP), bmp);
  CloseClipboard();
  // Handed-out handles live until the clipboard is opened again.
  ASSERT_TRUE(OpenClipboard(Owner()));
  // One deletion was the original bitmap, the second is the decoded copy handed out in the
  // previous session.
  EXPECT_EQ(codec.deleted, 2);
  CloseClipboard();
}

TEST_F(ClipboardTest, ABitmapThatCannotBeStoredStaysTheCallers) {
  // An empty string makes EncodePng return nothing, which is how the codec reports failure.
  auto* pixels = new std::string;
  ASSERT_TRUE(OpenClipboard(Owner()));
  EmptyClipboard();
  EXPECT_EQ(SetClipboardData(CF_BITMAP, reinterpret_cast<HBITMAP>(pixels)), nullptr);
  CloseClipboard();
  // Had the clipboard deleted the refused bitmap, the write and the delete below would touch freed
  // memory.
  EXPECT_EQ(codec.deleted, 0);
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_BITMAP));
  // Still the caller's to use and to free.
  *pixels = "drawn later";
  codec.DeleteBitmap(reinterpret_cast<HBITMAP>(pixels));
}

}  // namespace
