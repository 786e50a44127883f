/*
 * Checks the GDI-style drawing calls by painting into bitmaps and comparing single pixels with
 * values worked out from their coordinates, so that a shifted, flipped or channel-swapped copy
 * shows up as a wrong colour. Bitmaps are mostly held by MemoryBitmap, which keeps one selected in
 * its own context until the end of the scope. Screen reads are answered by a fake screen source
 * put in for one test, and window reads are compared with what the Qt widget grabs. Handle misuse,
 * shape edges and MulDiv rounding run through tables of cases.
 */
#include "uikit/WinGdi.h"

#include <gtest/gtest.h>

#include <QWidget>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "WindowHost.h"
#include "uikit/RenderEngine.h"
#include "uikit/ScreenCapture.h"
#include "uikit/WindowImplBase.h"

using namespace DuiLib;

namespace {

// A memory context holding a bitmap; frees both.
struct MemoryBitmap {
  // Takes over the bitmap: the destructor deletes it, so the caller must not. dc is declared
  // before bitmap and is therefore ready when the body selects.
  explicit MemoryBitmap(HBITMAP b) : dc(CreateCompatibleDC(nullptr)), bitmap(b) { old = SelectObject(dc, bitmap); }
  MemoryBitmap(int width, int height) : dc(CreateCompatibleDC(nullptr)) {
    // Windows gives a one-colour bitmap for a fresh memory context; the tests here count on full
    // colour, as they read exact RGB values back.
    bitmap = CreateCompatibleBitmap(dc, width, height);
    old = SelectObject(dc, bitmap);
  }
  ~MemoryBitmap() {
    // The bitmap has to leave the context first, because DeleteObject refuses a bitmap that is
    // still selected.
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  HDC dc;
  HBITMAP bitmap;
  HGDIOBJ old = nullptr;
};

// The sign of height sets the row order in memory: positive is bottom row first, negative is top
// row first. At 32 bits a row is exactly width * 4 bytes, so pixels can be indexed without
// padding.
BITMAPINFO Header32(int width, int height) {
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = width;
  bi.bmiHeader.biHeight = height;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  return bi;
}

// A 4x3 picture whose pixel (x, y) is RGB(x * 60, y * 80, 200).
COLORREF Pattern(int x, int y) { return RGB(x * 60, y * 80, 200); }

// A DIB section holding the pattern, written through its bits as a caller
// of the section does (memory rows bottom first when bottomUp).
HBITMAP PatternSection(bool bottomUp, void** bitsOut = nullptr) {
  BITMAPINFO bi = Header32(4, bottomUp ? 3 : -3);
  void* bits = nullptr;
  HBITMAP b = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!b || !bits) return nullptr;
  auto* px = static_cast<DWORD*>(bits);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) {
      const COLORREF c = Pattern(x, y);
      // For a bottom-up section picture row 0 goes to memory row 2, which is px[8] to px[11], and
      // picture row 2 goes to px[0] to px[3].
      const int row = bottomUp ? 2 - y : y;
      // A COLORREF has red in its low byte, a section pixel has blue there, so the channels are
      // taken apart and put back in the other order. Pattern(2, 1) is RGB(120, 80, 200):
      // 0x00C85078 as a COLORREF, 0xFF7850C8 in memory.
      px[row * 4 + x] = 0xFF000000u | (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
    }
  // The bits belong to the section, so the pointer is good only as long as the bitmap lives.
  if (bitsOut) *bitsOut = bits;
  return b;
}

// Draws the pattern through SetPixel instead of memory, so this source does not depend on any row
// or channel order.
HBITMAP PatternCompatible() {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP b = CreateCompatibleBitmap(dc, 4, 3);
  HGDIOBJ old = SelectObject(dc, b);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) SetPixel(dc, x, y, Pattern(x, y));
  // A bitmap can be in one context at a time; without this the caller could not select it into its
  // own.
  SelectObject(dc, old);
  DeleteDC(dc);
  return b;
}

TEST(GdiTest, BlitsAndStretchesCopyKnownPixelsFromEveryKindOfBitmap) {
  struct Source {
    const char* name;
    // A maker and not a finished handle, because MemoryBitmap deletes what it is given at the end
    // of each round.
    std::function<HBITMAP()> make;
  } sources[] = {
      {"compatible bitmap", [] { return PatternCompatible(); }},
      {"top-down section", [] { return PatternSection(false); }},
      {"bottom-up section", [] { return PatternSection(true); }},
  };
  for (const auto& s : sources) {
    SCOPED_TRACE(s.name);
    MemoryBitmap src(s.make());
    ASSERT_NE(src.bitmap, nullptr);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 4; ++x) EXPECT_EQ(GetPixel(src.dc, x, y), Pattern(x, y)) << x << "," << y;

    // 1:1 at an offset, the source's lower-right 2x2 part.
    MemoryBitmap dst(PatternSection(true));
    ASSERT_TRUE(BitBlt(dst.dc, 1, 0, 2, 2, src.dc, 2, 1, SRCCOPY | CAPTUREBLT));
    // Source (2, 1) lands on (1, 0), so this pixel changes from RGB(60, 0, 200) to RGB(120, 80,
    // 200).
    EXPECT_EQ(GetPixel(dst.dc, 1, 0), Pattern(2, 1));
    EXPECT_EQ(GetPixel(dst.dc, 2, 1), Pattern(3, 2));
    EXPECT_EQ(GetPixel(dst.dc, 0, 0), Pattern(0, 0)) << "outside the copy the target stays";
    EXPECT_EQ(GetPixel(dst.dc, 3, 2), Pattern(3, 2));

    // Three times, dropping no pixel and blending none (the magnifier's use).
    MemoryBitmap big(12, 9);
    // Must be set before the stretch, as a blending mode would mix neighbours. Each source pixel
    // then fills a 3x3 block: target x = 7 shows source column 7 / 3 = 2.
    SetStretchBltMode(big.dc, COLORONCOLOR);
    ASSERT_TRUE(StretchBlt(big.dc, 0, 0, 12, 9, src.dc, 0, 0, 4, 3, SRCCOPY));
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < 12; ++x) EXPECT_EQ(GetPixel(big.dc, x, y), Pattern(x / 3, y / 3)) << x << "," << y;

    // A source part beyond the bitmap copies only what exists, in place.
    MemoryBitmap edge(6, 6);
    // With the source starting at (-2, -1), target (x, y) reads source (x - 2, y - 1). Target (5,
    // 3) gets the last pixel (3, 2), while (5, 4) would need row 3, which does not exist, and
    // keeps its black.
    ASSERT_TRUE(BitBlt(edge.dc, 0, 0, 6, 6, src.dc, -2, -1, SRCCOPY));
    EXPECT_EQ(GetPixel(edge.dc, 2, 1), Pattern(0, 0));
    EXPECT_EQ(GetPixel(edge.dc, 5, 3), Pattern(3, 2));
    EXPECT_EQ(GetPixel(edge.dc, 0, 0), RGB(0, 0, 0)) << "a new bitmap is black";
    EXPECT_EQ(GetPixel(edge.dc, 5, 4), RGB(0, 0, 0));
  }
}

TEST(GdiTest, DrawingOnABottomUpSectionLandsInItsBitsBottomRowFirst) {
  void* bits = nullptr;
  MemoryBitmap m(PatternSection(true, &bits));
  // Right and bottom are exclusive, so this covers the four pixels of row 0 and nothing else.
  const RECT top{0, 0, 4, 1};
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  ASSERT_TRUE(FillRect(m.dc, &top, red));
  const auto* px = static_cast<const DWORD*>(bits);
  EXPECT_EQ(px[2 * 4 + 0] & 0xFFFFFF, 0xFF0000u) << "the top row is the last in memory";
  // px[0] is picture pixel (0, 2), RGB(0, 160, 200), which reads 0x00A0C8 once the top byte is
  // masked off.
  EXPECT_EQ(px[0] & 0xFFFFFF, 0x00A0C8u) << "the bottom row is untouched";
  BITMAP info{};
  // On success GetObjectW returns the number of bytes it filled in, hence the comparison with the
  // size.
  ASSERT_EQ(GetObjectW(m.bitmap, sizeof info, &info), static_cast<int>(sizeof info));
  EXPECT_EQ(info.bmWidth, 4);
  EXPECT_EQ(info.bmHeight, 3);
  EXPECT_EQ(info.bmBits, bits);
  // Takes picture coordinates, so (0, 0) is the red top row even though that row is last in
  // memory.
  EXPECT_EQ(CRenderEngine::GetBitmapPixel(m.bitmap, 0, 0) & 0xFFFFFF, 0xFF0000u);
  DeleteObject(red);
}

TEST(GdiTest, ShapesLeaveOutTheRightAndBottomEdgesAsOnWindows) {
  MemoryBitmap m(10, 10);
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(0, 0, 255));
  HBRUSH brush = CreateSolidBrush(RGB(0, 255, 0));
  HGDIOBJ oldPen = SelectObject(m.dc, pen);
  HGDIOBJ oldBrush = SelectObject(m.dc, brush);
  // SelectObject returns what was selected before, and a new context already has a pen and a
  // brush, so neither may be null.
  ASSERT_TRUE(oldPen && oldBrush);
  // Covers columns 1 to 5 and rows 1 to 4; column 6 and row 5 stay black.
  ASSERT_TRUE(Rectangle(m.dc, 1, 1, 6, 5));
  ASSERT_TRUE(MoveToEx(m.dc, 0, 8, nullptr));
  // Paints x = 0 to 4 but moves the current position to (5, 8), which the next MoveToEx hands back
  // in was.
  ASSERT_TRUE(LineTo(m.dc, 5, 8));
  POINT was{};
  MoveToEx(m.dc, 9, 0, &was);
  EXPECT_EQ(was.x, 5);
  const COLORREF blue = RGB(0, 0, 255), green = RGB(0, 255, 0), black = 0;
  struct Case {
    int x, y;
    COLORREF color;
  } cases[] = {
      {1, 1, blue},   {5, 1, blue},   {1, 4, blue}, {5, 4, blue},  // corners of the frame
      {6, 1, black},  {1, 5, black},                               // right and bottom edges excluded
      {3, 2, green},  {0, 0, black},                               // inside filled, outside not
      {0, 8, blue},   {4, 8, blue},   {5, 8, black},               // the line ends before its end point
  };
  for (const auto& c : cases) EXPECT_EQ(GetPixel(m.dc, c.x, c.y), c.color) << c.x << "," << c.y;

  // A selected pen or brush cannot be deleted; stock objects never are.
  EXPECT_FALSE(DeleteObject(pen));
  // Putting the former pen and brush back is what makes the two deletions below succeed.
  SelectObject(m.dc, oldPen);
  SelectObject(m.dc, oldBrush);
  EXPECT_TRUE(DeleteObject(pen));
  EXPECT_TRUE(DeleteObject(brush));
  // Deleting a stock object reports success but leaves it in place, so the next line can still
  // select it.
  EXPECT_TRUE(DeleteObject(GetStockObject(NULL_BRUSH)));
  SelectObject(m.dc, GetStockObject(NULL_BRUSH));
  ASSERT_TRUE(Ellipse(m.dc, 0, 0, 10, 10));
  EXPECT_EQ(GetPixel(m.dc, 5, 5), black) << "a null brush leaves the inside";
  EXPECT_EQ(GetPixel(m.dc, 0, 5), black) << "the default pen is black";
}

TEST(GdiTest, StaleForeignAndWrongKindHandlesAreRefused) {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bmp = CreateCompatibleBitmap(dc, 2, 2);
  HDC goneDc = CreateCompatibleDC(nullptr);
  // The variable keeps its value after the context is gone, which gives the loop a stale handle to
  // try.
  ASSERT_TRUE(DeleteDC(goneDc));
  HBITMAP goneBmp = CreateCompatibleBitmap(dc, 2, 2);
  ASSERT_TRUE(DeleteObject(goneBmp));
  int local = 0;
  // The address of a local variable is a plausible pointer that was never handed out as a handle.
  const auto foreign = reinterpret_cast<HDC>(&local);
  const auto bitmapAsDc = reinterpret_cast<HDC>(bmp);
  // Each bad handle is tried both as source and as target. The failure value depends on the call:
  // null, FALSE, CLR_INVALID or 0.
  for (HDC bad : {goneDc, foreign, bitmapAsDc, static_cast<HDC>(nullptr)}) {
    EXPECT_EQ(SelectObject(bad, bmp), nullptr);
    EXPECT_FALSE(BitBlt(dc, 0, 0, 1, 1, bad, 0, 0, SRCCOPY));
    EXPECT_FALSE(BitBlt(bad, 0, 0, 1, 1, dc, 0, 0, SRCCOPY));
    EXPECT_EQ(GetPixel(bad, 0, 0), static_cast<COLORREF>(CLR_INVALID));
    EXPECT_EQ(SetPixel(bad, 0, 0, 0), static_cast<COLORREF>(CLR_INVALID));
    EXPECT_EQ(GetDeviceCaps(bad, LOGPIXELSX), 0);
    EXPECT_EQ(CreateCompatibleBitmap(bad, 2, 2), nullptr);
    EXPECT_FALSE(DeleteDC(bad));
    EXPECT_EQ(ReleaseDC(nullptr, bad), 0);
  }
  EXPECT_EQ(SelectObject(dc, goneBmp), nullptr);
  EXPECT_EQ(SelectObject(dc, reinterpret_cast<HGDIOBJ>(&local)), nullptr);
  EXPECT_FALSE(DeleteObject(goneBmp));
  EXPECT_FALSE(DeleteObject(reinterpret_cast<HGDIOBJ>(&local)));
  // A null argument is accepted elsewhere in these tests, but a foreign handle is not treated as
  // null.
  EXPECT_EQ(CreateCompatibleDC(foreign), nullptr);
  HDC screen = GetDC(nullptr);
  EXPECT_FALSE(DeleteDC(screen)) << "a screen context is released, not deleted";
  EXPECT_EQ(ReleaseDC(nullptr, screen), 1);

  // A bitmap lives in one context at a time and is not deleted while there.
  HGDIOBJ old = SelectObject(dc, bmp);
  HDC other = CreateCompatibleDC(dc);
  EXPECT_EQ(SelectObject(other, bmp), nullptr);
  EXPECT_FALSE(DeleteObject(bmp));
  // Selecting the former bitmap back frees bmp, so the same call on the other context now works.
  SelectObject(dc, old);
  EXPECT_NE(SelectObject(other, bmp), nullptr);
  DeleteDC(other);
  EXPECT_TRUE(DeleteObject(bmp)) << "deleting the context let the bitmap go";
  DeleteDC(dc);

  // Sections the kit cannot hold are refused.
  struct Bad {
    const char* name;
    int width, height, bits;
  } bads[] = {{"24-bit", 4, 4, 24}, {"no height", 4, 0, 32}, {"no width", 0, 4, 32}, {"too big", 100000, 4, 32}};
  for (const auto& b : bads) {
    BITMAPINFO bi = Header32(b.width, b.height);
    bi.bmiHeader.biBitCount = static_cast<WORD>(b.bits);
    // Starts out non-null so that the check below proves a failed call clears the pointer.
    void* bits = &local;
    EXPECT_EQ(CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr) << b.name;
    EXPECT_EQ(bits, nullptr) << b.name;
  }
}

// A monitor whose pixel at (x, y) is RGB(x, y, 7).
class PatternScreen : public IScreenSource {
 public:
  // Puts itself in as the screen source and remembers the earlier one, which the destructor
  // restores. It must therefore outlive every screen read of the test.
  PatternScreen() { previous = SetScreenSource(this); }
  ~PatternScreen() override { SetScreenSource(previous); }
  // The two rectangles differ in height, and the VERTRES check below expects the 100 of the first,
  // not the 90 of the second.
  std::vector<ScreenMonitor> Monitors() override { return {{RECT{0, 0, 200, 100}, RECT{0, 0, 200, 90}, true}}; }
  POINT CursorPos() override { return POINT{10, 10}; }
  // Returns rows top first, with right and bottom exclusive. Pixel (33, 42) becomes 0xFF212A07;
  // coordinates fit a byte each because the monitor is only 200 by 100.
  std::vector<DWORD> Grab(const RECT& rc) override {
    std::vector<DWORD> out;
    for (int y = rc.top; y < rc.bottom; ++y)
      for (int x = rc.left; x < rc.right; ++x) out.push_back(0xFF000000u | (x << 16) | (y << 8) | 7u);
    return out;
  }
  std::vector<TopLevelWindowInfo> TopLevelWindows() override { return {}; }
  IScreenSource* previous = nullptr;
};

class ColouredWindow : public WindowImplBase {
 public:
  LPCTSTR GetWindowClassName() const override { return u"GdiWindow"; }
  CDuiString GetSkinFolder() override { return CDuiString(kittest::SkinFolder()); }
  CDuiString GetSkinFile() override { return u"xml/LayoutSample.xml"; }
};

TEST(GdiTest, ScreenAndWindowContextsAreReadLikeBitmaps) {
  PatternScreen screen;
  HDC scr = GetDC(nullptr);
  MemoryBitmap m(20, 10);
  // The copy starts at screen (30, 40), so bitmap pixel (3, 2) holds screen pixel (33, 42).
  ASSERT_TRUE(BitBlt(m.dc, 0, 0, 20, 10, scr, 30, 40, SRCCOPY | CAPTUREBLT));
  EXPECT_EQ(GetPixel(m.dc, 3, 2), RGB(33, 42, 7));
  EXPECT_EQ(GetPixel(scr, 5, 6), RGB(5, 6, 7));
  EXPECT_EQ(GetDeviceCaps(scr, LOGPIXELSY), 96);
  EXPECT_EQ(GetDeviceCaps(scr, BITSPIXEL), 32);
  EXPECT_EQ(GetDeviceCaps(scr, HORZRES), 200);
  EXPECT_EQ(GetDeviceCaps(scr, VERTRES), 100);
  EXPECT_EQ(ReleaseDC(nullptr, scr), 1);

  ColouredWindow wnd;
  HWND h = wnd.Create(nullptr, u"gdi", UI_WS_POPUP, 0);
  ASSERT_NE(h, nullptr);
  wnd.ShowWindow(true, false);
  ASSERT_TRUE(InvalidateRect(h, nullptr, TRUE));
  // Paints at once, so the window has its content before its pixels are read.
  ASSERT_TRUE(UpdateWindow(h));
  HDC wdc = GetDC(h);
  ASSERT_NE(wdc, nullptr);
  // What the window shows is what the widget paints.
  const QImage shown = kit::WidgetOf(h)->grab().toImage();
  const QRgb expected = shown.pixel(150, 150);
  EXPECT_EQ(GetPixel(wdc, 150, 150), RGB(qRed(expected), qGreen(expected), qBlue(expected)));
  EXPECT_EQ(ReleaseDC(h, wdc), 1);
  EXPECT_FALSE(InvalidateRect(UlongToHwnd(4242), nullptr, TRUE));
  EXPECT_EQ(GetDC(UlongToHwnd(4242)), nullptr);
  wnd.SendMessage(WM_CLOSE);
}

// How a tab is dragged as its picture: the control paints itself into a
// bitmap of the window's size, and its rectangle is cut out of that.
TEST(GdiTest, AControlPaintsItselfIntoABitmapAsTheWindowShowsIt) {
  ColouredWindow wnd;
  HWND h = wnd.Create(nullptr, u"paint", UI_WS_POPUP, 0);
  ASSERT_NE(h, nullptr);
  wnd.ShowWindow(true, false);
  CPaintManagerUI& pm = wnd.GetPaintManager();
  CControlUI* title = pm.FindControl(u"lb_title");
  ASSERT_NE(title, nullptr);
  // 0xFFFF8000 is alpha, red, green, blue; the last check finds it again as RGB(0xFF, 0x80, 0x00)
  // in the corner.
  title->SetBkColor(0xFFFF8000);
  ASSERT_TRUE(UpdateWindow(h));
  // Positions are only dependable after the layout has run, and rc decides what is cut out below.
  pm.UpdateLayout();
  const RECT rc = title->GetPos();
  // An empty rectangle would let the pixel loop pass without comparing anything.
  ASSERT_GT(rc.right - rc.left, 0);
  const int w = rc.right - rc.left, hgt = rc.bottom - rc.top;
  RECT wr{};
  ASSERT_TRUE(::GetWindowRect(h, &wr));

  HDC whole = CreateCompatibleDC(pm.GetPaintDC());
  HBITMAP wholeBmp = CreateCompatibleBitmap(pm.GetPaintDC(), wr.right - wr.left, wr.bottom - wr.top);
  HGDIOBJ old = SelectObject(whole, wholeBmp);
  // The control paints at its place in the window, not at (0, 0), which is why the bitmap has the
  // size of the whole window.
  title->DoPaint(whole, rc);
  MemoryBitmap piece(w, hgt);
  ASSERT_TRUE(BitBlt(piece.dc, 0, 0, w, hgt, whole, rc.left, rc.top, SRCCOPY));
  SelectObject(whole, old);
  DeleteObject(wholeBmp);
  DeleteDC(whole);

  // The same region read back from the window itself.
  HDC wdc = GetDC(h);
  MemoryBitmap region(w, hgt);
  ASSERT_TRUE(BitBlt(region.dc, 0, 0, w, hgt, wdc, rc.left, rc.top, SRCCOPY));
  ReleaseDC(h, wdc);

  const QImage shown = kit::WidgetOf(h)->grab().toImage();
  // Equal pictures alone would not prove that text was drawn. The orange background has a qGray of
  // (255 * 11 + 128 * 16) / 32 = 151, so only darker pixels such as the text fall below 100.
  int dark = 0;
  for (int y = 0; y < hgt; ++y)
    for (int x = 0; x < w; ++x) {
      const QRgb s = shown.pixel(rc.left + x, rc.top + y);
      const COLORREF want = RGB(qRed(s), qGreen(s), qBlue(s));
      ASSERT_EQ(GetPixel(piece.dc, x, y), want) << x << "," << y;
      ASSERT_EQ(GetPixel(region.dc, x, y), want) << x << "," << y;
      if (qGray(s) < 100) ++dark;
    }
  EXPECT_GT(dark, 0) << "the title's text is in the picture";
  EXPECT_EQ(GetPixel(piece.dc, 0, 0), RGB(0xFF, 0x80, 0x00));
  wnd.SendMessage(WM_CLOSE);
}

// The product needs more than 32 bits: 2000000000 * 3 / 4 passes through 6000000000 and still
// gives 1500000000. A result that does not fit, or a zero divisor, gives -1, which is also a valid
// result, as -1 * 1 / 2 shows. -7 * 3 / -2 is 10.5 and rounds to 11.
TEST(GdiTest, MulDivRoundsHalfAwayFromZeroAndReportsOverflow) {
  struct Case {
    int a, b, c, want;
  } cases[] = {{10, 96, 72, 13}, {1, 1, 2, 1},   {-1, 1, 2, -1},       {3, 1, 4, 1},
               {5, 2, 0, -1},    {-7, 3, -2, 11}, {2000000000, 4, 2, -1}, {2000000000, 3, 4, 1500000000}};
  for (const auto& c : cases) EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.want) << c.a << "*" << c.b << "/" << c.c;
}

}  // namespace
