#pragma once
// What the tests of the kit and of the modules built on it share: a text
// measurer with fixed metrics, a screen source with monitors and a cursor
// the test places, painting a manager into an image, and waiting on the Qt
// loop. Link uikit_testsupport; the test owns its QApplication.

#include <QImage>
#include <QString>
#include <functional>
#include <string>
#include <vector>

class QWidget;

#include "uikit/PaintManagerUI.h"
#include "uikit/ScreenSource.h"
#include "uikit/TextMeasurer.h"

namespace kittest {

// Every character is 8 px wide (CJK 16 px); every line 20 px high, plus the
// font size above 12 so that font changes show in the geometry.
class FixedMeasurer : public DuiLib::ITextMeasurer {
 public:
  int TextWidth(const DuiLib::TFontInfo& font, const DuiLib::CDuiString& text) override;
  int LineHeight(const DuiLib::TFontInfo& font) override;
};

// Installs the fixed measurer for the lifetime of the object.
class ScopedFixedMeasurer {
 public:
  ScopedFixedMeasurer();
  ~ScopedFixedMeasurer();
  ScopedFixedMeasurer(const ScopedFixedMeasurer&) = delete;
  ScopedFixedMeasurer& operator=(const ScopedFixedMeasurer&) = delete;

 private:
  FixedMeasurer m_measurer;
  DuiLib::ITextMeasurer* m_previous;
};

// Puts Qt's own font metrics back for the lifetime of the object, inside a
// test that otherwise runs on the fixed measurer: a picture is only true when
// the widths a window measured are those its glyphs are drawn with.
class ScopedQtMeasurer {
 public:
  ScopedQtMeasurer();
  ~ScopedQtMeasurer();
  ScopedQtMeasurer(const ScopedQtMeasurer&) = delete;
  ScopedQtMeasurer& operator=(const ScopedQtMeasurer&) = delete;

 private:
  DuiLib::ITextMeasurer* m_previous;
};

// Monitors and a cursor given by the test, installed as the kit's screen
// source for the lifetime of the object. The screen reads as black; no
// windows are listed.
class TestScreens : public DuiLib::IScreenSource {
 public:
  explicit TestScreens(std::vector<DuiLib::ScreenMonitor> monitors, POINT cursor = POINT{0, 0});
  ~TestScreens() override;
  TestScreens(const TestScreens&) = delete;
  TestScreens& operator=(const TestScreens&) = delete;

  void SetMonitors(std::vector<DuiLib::ScreenMonitor> monitors) { m_monitors = std::move(monitors); }
  void SetCursor(POINT pt) { m_cursor = pt; }

  std::vector<DuiLib::ScreenMonitor> Monitors() override { return m_monitors; }
  POINT CursorPos() override { return m_cursor; }
  std::vector<DWORD> Grab(const RECT& rc) override;
  std::vector<DuiLib::TopLevelWindowInfo> TopLevelWindows() override { return {}; }

 private:
  std::vector<DuiLib::ScreenMonitor> m_monitors;
  POINT m_cursor;
  DuiLib::IScreenSource* m_previous;
};

// Lays the tree out at size and paints it into an ARGB image.
QImage Render(DuiLib::CPaintManagerUI& pm, int width, int height);

// What is wrong with a saved picture: empty when the file is a PNG of some size that shows more than
// one colour, else why not (missing, unreadable, empty or blank, or taken while a test measurer laid
// the window out: see ScopedQtMeasurer). For `EXPECT_EQ(PictureFault(p), "")`.
std::string PictureFault(const QString& path);
std::string PictureFault(const QImage& image);
// What breaks a 1-pixel frame of `color` around the picture: empty when rows 0 and h-1 and columns 0
// and w-1 are all that colour, else each side that is not, with its first stray pixel.
std::string FrameFault(const QImage& image, QRgb color);
// Saves the window as a PNG at `path` (an older file there goes first) and checks it as above.
std::string SavePicture(HWND hWnd, const std::u16string& path);

// The Qt widget of a kit window, for driving it with real input events.
QWidget* WindowWidget(HWND hWnd);

// Runs the Qt loop until cond holds or timeoutMs passes; returns cond().
bool WaitFor(const std::function<bool()>& cond, int timeoutMs = 3000);

}  // namespace kittest
