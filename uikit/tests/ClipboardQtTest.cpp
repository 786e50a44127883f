/*
 * Checks that the Win32-style clipboard calls and Qt's clipboard see the same data, in both
 * directions. Each test puts content in on one side and reads it on the other: text, HTML and a
 * private format first, then content set through Qt, then bitmaps. The fixture clears the
 * clipboard before a test and closes it afterwards, also when a failed ASSERT leaves the test
 * early.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <cstring>

#include "TestSupport.h"
#include "platform/Clipboard.h"
#include "uikit/RenderEngine.h"

using namespace DuiLib;

namespace {

// `n` must include the terminating zero for text, because Narrow and Wide read up to it.
// SetClipboardData takes over the block, so tests do not free it.
HGLOBAL Block(const void* data, size_t n) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_DDESHARE, n);
  std::memcpy(GlobalLock(h), data, n);
  GlobalUnlock(h);
  return h;
}

std::string Narrow(UINT format) {
  HANDLE h = GetClipboardData(format);
  // The marker keeps a missing format apart from an empty text.
  return h ? std::string(static_cast<const char*>(GlobalLock(static_cast<HGLOBAL>(h)))) : "<none>";
}

std::u16string Wide() {
  HANDLE h = GetClipboardData(CF_UNICODETEXT);
  return h ? std::u16string(static_cast<const char16_t*>(GlobalLock(static_cast<HGLOBAL>(h)))) : u"<none>";
}

class ClipboardQtTest : public ::testing::Test {
 protected:
  void SetUp() override { QGuiApplication::clipboard()->clear(); }
  void TearDown() override { CloseClipboard(); }
  UINT binary = RegisterClipboardFormatW(u"TV_CF_BINARY");
  UINT html = RegisterClipboardFormatW(u"HTML Format");
};

TEST_F(ClipboardQtTest, OurFormatsReachTheDesktopClipboard) {
  const std::u16string text = u"\u4F60\u597D";
  const std::string json = "{\"t\":1}";
  // The offsets count bytes from the start of the block: the header lines take 13 + 22 + 20 + 26 +
  // 24 = 105, and the 14 bytes of HTML after them end at 119.
  const std::string htmlBlock =
      "Version:0.9\r\nStartHTML:0000000105\r\nEndHTML:0000000119\r\nStartFragment:0000000105\r\n"
      "EndFragment:0000000119\r\n<b>bold</b>x\r\n";
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  SetClipboardData(CF_UNICODETEXT, Block(text.c_str(), (text.size() + 1) * 2));
  SetClipboardData(binary, Block(json.c_str(), json.size() + 1));
  SetClipboardData(html, Block(htmlBlock.c_str(), htmlBlock.size() + 1));
  ASSERT_TRUE(CloseClipboard());

  const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(mime, nullptr);
  EXPECT_EQ(mime->text(), QString::fromUtf16(text.c_str()));
  // The private format arrives byte for byte, its terminating zero included, while the HTML below
  // loses both header and zero.
  EXPECT_EQ(mime->data("TV_CF_BINARY"), QByteArray(json.c_str(), json.size() + 1));
  EXPECT_EQ(mime->data("text/html"), QByteArray("<b>bold</b>x\r\n"));

  ASSERT_TRUE(OpenClipboard(nullptr));
  EXPECT_EQ(Wide(), text);
  // CF_TEXT was not set, so it has to be derived from the Unicode text; the expected bytes are the
  // two characters in GBK.
  EXPECT_EQ(Narrow(CF_TEXT), "\xC4\xE3\xBA\xC3");
  EXPECT_EQ(Narrow(binary), json);
  CloseClipboard();
}

TEST_F(ClipboardQtTest, OtherProgramsTextAndHtmlAreReadable) {
  auto* mime = new QMimeData;
  mime->setText("plain");
  mime->setHtml("<i>it</i>");
  // The clipboard takes ownership of `mime`.
  QGuiApplication::clipboard()->setMimeData(mime);
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
  EXPECT_FALSE(IsClipboardFormatAvailable(binary));
  ASSERT_TRUE(OpenClipboard(nullptr));
  EXPECT_EQ(Wide(), u"plain");
  EXPECT_EQ(Narrow(CF_TEXT), "plain");
  EXPECT_EQ(GetClipboardData(binary), nullptr);
  const std::string block = Narrow(html);
  ASSERT_EQ(block.rfind("Version:0.9", 0), 0u);
  // The offsets in the block point at the fragment.
  size_t start = std::stoul(block.substr(block.find("StartFragment:") + 14, 10));
  // 14 and 12 are the lengths of the labels, each followed by ten digits. The end offset is
  // exclusive, so the difference here is 9.
  size_t end = std::stoul(block.substr(block.find("EndFragment:") + 12, 10));
  EXPECT_EQ(block.substr(start, end - start), "<i>it</i>");
  CloseClipboard();
}

TEST_F(ClipboardQtTest, BitmapsRoundTripThroughPng) {
  HBITMAP bmp = CRenderEngine::CreateARGB32Bitmap(3, 2);
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  ASSERT_NE(SetClipboardData(CF_BITMAP, bmp), nullptr);
  CloseClipboard();
  QImage onDesktop = QGuiApplication::clipboard()->image();
  EXPECT_EQ(onDesktop.size(), QSize(3, 2));

  // Differs in size from the first bitmap, so a leftover of that one cannot pass.
  QImage red(4, 5, QImage::Format_ARGB32);
  red.fill(QColor(255, 0, 0));
  QGuiApplication::clipboard()->setImage(red);
  ASSERT_TRUE(OpenClipboard(nullptr));
  HANDLE got = GetClipboardData(CF_BITMAP);
  ASSERT_NE(got, nullptr);
  SIZE sz = CRenderEngine::GetBitmapSize(static_cast<HBITMAP>(got));
  EXPECT_EQ(sz.cx, 4);
  EXPECT_EQ(sz.cy, 5);
  // The mask leaves out alpha and compares only the colour.
  EXPECT_EQ(CRenderEngine::GetBitmapPixel(static_cast<HBITMAP>(got), 1, 1) & 0xFFFFFF, 0xFF0000u);
  CloseClipboard();
}

}  // namespace
