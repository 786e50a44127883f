// One capture on a real X server: the test starts a private Xvfb and runs
// this program again on it; that run shows a window of known colours,
// captures the screen, clicks the window and saves it. The test reads the
// saved pixels back.

#include <QImage>
#include <QPainter>
#include <QWidget>
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../../uikit/tests/XvfbServer.h"
#include "TestSupport.h"
#include "WindowTestHelpers.h"
#include "dialogs/CatchScreenDlg.h"
#include "dialogs/CommonDlgMgr.h"
#include "platform/Text.h"
#include "uikit/RenderEngine.h"
#include "uikit/ScreenCapture.h"
#include "uikit/WinUser.h"

namespace {

constexpr char kOutVar[] = "CAPTURE_XVFB_OUT";
constexpr int kX = 100, kY = 80, kW = 200, kH = 100;
constexpr QRgb kLeft = 0xFFE03020, kRight = 0xFF2050D0;

// Red on its left half, blue on its right.
class TwoColours : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(0, 0, width() / 2, height(), QColor::fromRgb(kLeft));
    p.fillRect(width() / 2, 0, width() - width() / 2, height(), QColor::fromRgb(kRight));
  }
};

DWORD ScreenAt(int x, int y) {
  HBITMAP bmp = DuiLib::CopyScreenToBitmap(RECT{x, y, x + 1, y + 1});
  const DWORD px = bmp ? DuiLib::CRenderEngine::GetBitmapPixel(bmp, 0, 0) : 0;
  if (bmp) DuiLib::CRenderEngine::DeleteBitmap(bmp);
  return px;
}

// The run on the X server; only started by the test below.
TEST(CaptureXvfbChild, DISABLED_CapturesAWindowAndSavesIt) {
  const char* out = std::getenv(kOutVar);
  ASSERT_NE(out, nullptr);
  TwoColours window;
  window.setWindowFlags(Qt::FramelessWindowHint);
  window.setGeometry(kX, kY, kW, kH);
  window.show();
  ASSERT_TRUE(dialogstest::WaitFor(
      [] { return ScreenAt(kX + 10, kY + 10) == kLeft && ScreenAt(kX + kW - 10, kY + kH - 10) == kRight; }, 15000))
      << "the window never reached the screen";

  dialogstest::ScriptedFileDialogs dialogs;
  dialogs.Choose({platform::Utf8ToWide(out)}, 1);  // PNG; the extension is added
  CCatchScreenDlg* dlg = CCommonDlgMgr::Instance().ShowCatchScreenDlg(nullptr);
  ASSERT_NE(dlg, nullptr);
  const HWND hWnd = dlg->GetHWND();
  const RECT m = dlg->GetMonitorRect();
  const LPARAM at = MAKELPARAM(kX + 50 - m.left, kY + 50 - m.top);
  SendMessageW(hWnd, WM_MOUSEMOVE, 0, at);
  SendMessageW(hWnd, WM_LBUTTONDOWN, MK_LBUTTON, at);
  SendMessageW(hWnd, WM_LBUTTONUP, 0, at);
  ASSERT_TRUE(dlg->IsSelected());
  ASSERT_TRUE(dialogstest::PostClick(hWnd, u"btn_save"));
  ASSERT_TRUE(dialogstest::WaitFor([] { return !CCommonDlgMgr::Instance().TablesForTesting().pCatchScreenDlg; }, 10000));
}

TEST(CaptureXvfbTest, ACaptureOnARealXServerSavesTheWindowsPixels) {
  if (!kittest::XvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
  kittest::XvfbServer server;
  ASSERT_TRUE(server.Start()) << "Xvfb did not start";
  const std::string out = dialogstest::ShotPath("capture-xvfb");
  std::remove((out + ".png").c_str());

  // Everything the child needs is made before the fork: between fork and
  // exec a threaded program may only call what is async-signal-safe.
  std::vector<std::string> env{"DISPLAY=" + server.Name(), "QT_QPA_PLATFORM=xcb", std::string(kOutVar) + "=" + out};
  for (char** e = environ; *e; ++e) {
    const std::string var(*e);
    if (!var.starts_with("DISPLAY=") && !var.starts_with("QT_QPA_PLATFORM=") && !var.starts_with(kOutVar)) env.push_back(var);
  }
  std::vector<char*> envp;
  for (std::string& var : env) envp.push_back(var.data());
  envp.push_back(nullptr);
  char name[] = "dialogs_tests", all[] = "--gtest_also_run_disabled_tests", only[] = "--gtest_filter=CaptureXvfbChild.*";
  char* argv[] = {name, all, only, nullptr};
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    execve("/proc/self/exe", argv, envp.data());
    _exit(127);
  }
  int status = 0;
  const bool ended = dialogstest::WaitFor([&] { return waitpid(child, &status, WNOHANG) == child; }, 90000);
  if (!ended) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  ASSERT_TRUE(ended) << "the capture run did not end";
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the capture run failed: " << status;

  const QImage saved(QString::fromStdString(out + ".png"));
  ASSERT_FALSE(saved.isNull()) << "nothing saved";
  // A click took the window as the X server lists it.
  EXPECT_EQ(saved.width(), kW);
  EXPECT_EQ(saved.height(), kH);
  const struct {
    int x, y;
    QRgb rgb;
  } cases[] = {{0, 0, kLeft}, {kW / 2 - 1, kH - 1, kLeft}, {kW / 2, 0, kRight}, {kW - 1, kH - 1, kRight}};
  for (const auto& c : cases) EXPECT_EQ(saved.pixel(c.x, c.y), c.rgb) << c.x << "," << c.y;
}

}  // namespace
