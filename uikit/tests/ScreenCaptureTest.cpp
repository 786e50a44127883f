/*
 * Tests the screen capture calls against a screen held in memory, so that no real display is
 * needed. Each FakeScreen installs itself as the kit's screen source, and the capture calls then
 * read monitors, cursor, pixels and windows from it until it is destroyed. Pixels encode their own
 * coordinates, so one pixel of a copied bitmap tells which screen point it came from.
 */
#include "uikit/ScreenCapture.h"

#include <gtest/gtest.h>

#include "uikit/RenderEngine.h"

using namespace DuiLib;

namespace {

// A 200x100 monitor at (100, 50) whose pixel at (x, y) is 0xFF000000 | x << 8 | y.
class FakeScreen : public IScreenSource {
 public:
  // Keeps the source that was in place so the destructor can put it back. The object must
  // therefore outlive the capture calls of its test.
  FakeScreen() { previous = SetScreenSource(this); }
  ~FakeScreen() override { SetScreenSource(previous); }
  std::vector<ScreenMonitor> Monitors() override { return {{RECT{100, 50, 300, 150}, RECT{100, 50, 300, 150}, true}}; }
  POINT CursorPos() override { return POINT{150, 60}; }
  std::vector<DWORD> Grab(const RECT& rc) override {
    // Remembered so that a test can tell that clipping happens before the grab, not on its result.
    grabbed = rc;
    std::vector<DWORD> out;
    // Row by row from the top, with right and bottom exclusive: a 20x20 rectangle gives 400
    // pixels.
    for (int y = rc.top; y < rc.bottom; ++y)
      for (int x = rc.left; x < rc.right; ++x)
        out.push_back(0xFF000000u | (static_cast<DWORD>(x) << 8) | static_cast<DWORD>(y));
    return out;
  }
  std::vector<TopLevelWindowInfo> TopLevelWindows() override {
    return {{nullptr, RECT{0, 0, 10, 10}, true}, {nullptr, RECT{5, 5, 50, 50}, false}, {nullptr, RECT{-5, 0, 9, 9}, true}};
  }
  RECT grabbed{0, 0, 0, 0};
  IScreenSource* previous = nullptr;
};

TEST(ScreenCaptureTest, CopiesTheRectangleClippedToTheMonitor) {
  FakeScreen screen;
  const RECT monitor = GetCurrScreenRect();
  EXPECT_EQ(monitor.left, 100);
  EXPECT_EQ(monitor.bottom, 150);
  // The monitor starts at 100,50, so 80,40..120,70 is cut to 100,50..120,70, which is 20 by 20.
  HBITMAP bmp = CopyScreenToBitmap(RECT{80, 40, 120, 70});
  ASSERT_NE(bmp, nullptr);
  EXPECT_EQ(screen.grabbed.left, 100);
  EXPECT_EQ(screen.grabbed.top, 50);
  SIZE sz = CRenderEngine::GetBitmapSize(bmp);
  EXPECT_EQ(sz.cx, 20);
  EXPECT_EQ(sz.cy, 20);
  // Bitmap pixel 3,2 is screen point 103,52, as the copy starts at the clipped corner and not at
  // the requested one.
  EXPECT_EQ(CRenderEngine::GetBitmapPixel(bmp, 3, 2), 0xFF000000u | (103u << 8) | 52u);
  CRenderEngine::DeleteBitmap(bmp);
  EXPECT_EQ(CopyScreenToBitmap(RECT{0, 0, 50, 40}), nullptr);  // off the monitor
  EXPECT_EQ(CopyScreenToBitmap(RECT{120, 60, 120, 90}), nullptr);  // empty
}

TEST(ScreenCaptureTest, TheCopyIsOpaqueWhateverAlphaTheSourceGives) {
  // Some X visuals leave the top byte of a 24-bit pixel at 0.
  struct ZeroAlphaScreen : FakeScreen {
    std::vector<DWORD> Grab(const RECT& rc) override {
      std::vector<DWORD> out = FakeScreen::Grab(rc);
      for (DWORD& px : out) px &= 0x00FFFFFFu;
      return out;
    }
  } screen;
  HBITMAP bmp = CopyScreenToBitmap(RECT{100, 50, 140, 70});
  ASSERT_NE(bmp, nullptr);
  EXPECT_EQ(CRenderEngine::GetBitmapPixel(bmp, 3, 2), 0xFF000000u | (103u << 8) | 52u);
  // The last pixel of the 40x20 copy: 100 + 39 = 139 and 50 + 19 = 69.
  EXPECT_EQ(CRenderEngine::GetBitmapPixel(bmp, 39, 19), 0xFF000000u | (139u << 8) | 69u);
  CRenderEngine::DeleteBitmap(bmp);
}

TEST(ScreenCaptureTest, ListsVisibleTopLevelWindowsInOrder) {
  FakeScreen screen;
  auto windows = EnumTopLevelWindows();
  // The hidden middle window is dropped, and the other two keep the source's order.
  ASSERT_EQ(windows.size(), 2u);
  EXPECT_EQ(windows[0].rc.right, 10);
  EXPECT_EQ(windows[1].rc.left, -5);
}

}  // namespace
