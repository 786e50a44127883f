// The tray tips: the common tip's buttons and answers, the pushed notice's
// rise, rest and hide, its link through a recording xdg-open, its web mode
// against a loopback page, and the first-login and login tips.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "TestHttpServer.h"
#include "TestSupport.h"
#include "WindowTestHelpers.h"
#include "dialogs/CommonDlgMgr.h"
#include "dialogs/FirstLoginTipDlg.h"
#include "dialogs/LoginTrayTipDlg.h"
#include "dialogs/TrayPropelMsgDlg.h"
#include "dialogs/TrayTipCommonDlg.h"
#include "platform/Text.h"
#include "messra/IMMain.h"
#include "runtime/FileLogger.h"
#include "runtime/http/HttpCommand.h"
#include "uikit/ButtonUI.h"
#include "uikit/ContainerUI.h"
#include "uikit/MenuWnd.h"
#include "uikit/WebkitUI.h"
#include "uikit/WinCursor.h"
#include "uikit/WinUser.h"
#include "uikit/WindowShot.h"

using namespace DuiLib;
using dialogstest::WaitFor;
using dialogstest::WindowRect;
using dialogstest::WindowSize;

namespace {

// The 1280 by 1024 screen less 40 px at the bottom. Expected positions are worked out from its
// right edge, 1280, and its bottom, 984.
constexpr RECT kWork{0, 0, 1280, 984};
// 0x8000 is WM_APP, so the number cannot clash with a system message.
constexpr UINT kAnswer = 0x8000 + 77;

// Records the answers posted to it, as the IM client's window would get them.
class AnswerSink {
 public:
  AnswerSink() {
    // A window class can be registered just once under a name, while each row of a test makes a
    // new sink; the static keeps the first result.
    static bool registered = [] {
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof(wc);
      wc.lpfnWndProc = &Proc;
      wc.lpszClassName = u"TrayTipAnswerSink";
      return RegisterClassExW(&wc) != 0;
    }();
    EXPECT_TRUE(registered);
    // A message-only window: it gets posted messages but is not shown and does not turn up among
    // the top-level windows.
    hWnd = CreateWindowExW(0, u"TrayTipAnswerSink", u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    // The answers are static because the window procedure has no object to store them in, so each
    // new sink starts by emptying them.
    Answers().clear();
  }
  ~AnswerSink() { DestroyWindow(hWnd); }
  static std::vector<LPARAM>& Answers() {
    static std::vector<LPARAM> answers;
    return answers;
  }
  HWND hWnd = nullptr;

 private:
  static LRESULT Proc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    if (msg == kAnswer) Answers().push_back(l);
    return DefWindowProcW(h, msg, w, l);
  }
};

std::u16string Text(CControlUI* c) { return c ? std::u16string(c->GetText()) : u"<none>"; }

// Saving is retried until it works; the file is then read back to make sure that it is not one
// flat colour.
bool Shot(HWND h, const char* name) {
  const std::u16string path = platform::Utf8ToWide(dialogstest::ShotPath(name));
  return WaitFor([&] { return SaveWindowToPng(h, path.c_str()); }) && dialogstest::ShotWrittenAndNotBlank(name);
}

class TrayTipsTest : public ::testing::Test {
 protected:
  void TearDown() override {
    dialogstest::CloseMenus();
    for (HWND h : m_handles)
      if (IsWindow(h)) DestroyWindow(h);
    WaitFor([] { return true; });
    // The manager's tables hold pointers to open dialogs. Emptying them after the windows are
    // destroyed keeps one test's pointers out of the next.
    mgr.TablesForTesting() = CCommonDlgMgr::Tables{};
  }
  // Hands the handle back so that it can wrap the call that creates the window. A window the test
  // closes itself may stay listed, since TearDown skips dead handles.
  HWND Track(HWND h) {
    m_handles.push_back(h);
    return h;
  }
  static bool Gone(HWND h) { return WaitFor([h] { return !IsWindow(h); }); }

  CCommonDlgMgr& mgr = CCommonDlgMgr::Instance();
  // Fixes the monitor the tips are placed on, so the expected coordinates do not depend on the
  // machine.
  kittest::TestScreens screens{{ScreenMonitor{RECT{0, 0, 1280, 1024}, kWork, true}}};

 private:
  std::vector<HWND> m_handles;
};

// In these rows the low four bits choose the buttons (0 none, 1 the right one, 2 both), and a
// value in the next four bits shows the icon. So 0x22 gives the icon and both buttons.
TEST_F(TrayTipsTest, CommonTipFlagsChooseIconAndButtons) {
  struct Row {
    UINT flags;
    bool icon;
    bool left, right;
  };
  const Row rows[] = {
      {0, false, false, false}, {16, true, false, false}, {1, false, false, true},
      {2, false, true, true},   {0x22, true, true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.flags);
    CTrayTipCommonDlg* tip = mgr.ShowCommonTrayTip(u"新版本已下载完成，将在 10 秒后重启。", u"Mivora 更新", row.flags);
    ASSERT_NE(tip, nullptr);
    HWND h = Track(tip->GetHWND());
    CPaintManagerUI& pm = tip->GetPaintManager();
    EXPECT_EQ(FindWindowW(u"zevorovere", u"Mivora 更新"), h);
    EXPECT_EQ(Text(pm.FindControl(u"lb_title")), u"Mivora 更新");
    EXPECT_EQ(Text(pm.FindControl(u"edit_text")), u"新版本已下载完成，将在 10 秒后重启。");
    EXPECT_EQ(pm.FindControl(u"hly_tip_icon")->IsVisible(), row.icon);
    EXPECT_EQ(pm.FindControl(u"btn_left")->IsVisible(), row.left);
    EXPECT_EQ(pm.FindControl(u"btn_right")->IsVisible(), row.right);
    if (row.left) {
      EXPECT_EQ(Text(pm.FindControl(u"btn_left")), u"设置");
    }
    if (row.right) {
      EXPECT_EQ(Text(pm.FindControl(u"btn_right")), u"查看");
    }
    // The layout's minimum size, at the notification area (no icon place is
    // known here: the work area's bottom-right corner).
    const SIZE min = pm.GetMinInfo();
    // The tip's right and bottom edges touch those of the work area, so its corner is that edge
    // less the size.
    EXPECT_EQ(WindowRect(h).left, kWork.right - min.cx);
    EXPECT_EQ(WindowRect(h).top, kWork.bottom - min.cy);
    EXPECT_TRUE(IsWindowVisible(h));
    // Destroyed within the row, because the next one uses the same title and looks its window up
    // by it.
    DestroyWindow(h);
  }
}

// The answer travels in the message's lParam: 0 for close, 1 and 2 for the left and right buttons,
// 10 for the text. Without a callback window the click still closes the tip and nothing is posted.
TEST_F(TrayTipsTest, CommonTipAnswersReachTheCallbackWindow) {
  struct Row {
    const char* name;
    const char16_t* control;  // null: the text
    bool callback;
    std::vector<LPARAM> answers;
  };
  const Row rows[] = {
      {"close", u"btn_close", true, {0}},      {"left", u"btn_left", true, {1}},
      {"right", u"btn_right", true, {2}},      {"text", nullptr, true, {10}},
      {"no callback window", u"btn_right", false, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    AnswerSink sink;
    CTrayTipCommonDlg* tip = mgr.ShowCommonTrayTip(u"有新的好友申请", u"提示", 2);
    ASSERT_NE(tip, nullptr);
    HWND h = Track(tip->GetHWND());
    if (row.callback) tip->SetCallback(sink.hWnd, kAnswer);
    if (row.control) {
      ASSERT_TRUE(dialogstest::PostClick(h, row.control));
    } else {
      ASSERT_TRUE(dialogstest::PostClick(h, u"edit_text"));
    }
    ASSERT_TRUE(Gone(h));
    // The answer is a posted message and may come after the window has gone. The extra 50 ms also
    // give a second, unwanted answer time to show up.
    WaitFor([] { return false; }, 50);
    EXPECT_EQ(AnswerSink::Answers(), row.answers);
  }
}

TEST_F(TrayTipsTest, CommonTipCentresItsIconOnALongText) {
  dialogstest::ScopedTipLineMeasurer measurer;
  const std::u16string text(60, u'长');
  CTrayTipCommonDlg* tip = mgr.ShowCommonTrayTip(text.c_str(), u"提示", 16);
  ASSERT_NE(tip, nullptr);
  HWND h = Track(tip->GetHWND());
  auto* icon = static_cast<CContainerUI*>(tip->GetPaintManager().FindControl(u"hly_tip_icon"));
  // 16 px characters in 228 px: 14 a line, five lines of 15 + 3 px.
  EXPECT_EQ(tip->GetTextSize(text.c_str(), 228).cy, 5 * 18);
  // The layout's 140 leave 64 for the text: the icon centres on that.
  EXPECT_EQ(icon->GetInset().top, (64 - 20) / 2 + 6);
  struct Row {
    SIZE size;
    int insetTop;
  };
  // At 280 wide the text gets 240 px, 15 characters a line, so four lines of 18 make 72 and the
  // inset is 32. At 360 it gets 320 px, 20 a line, so three lines make 54 and the inset is 23.
  const Row rows[] = {
      {{280, 300}, (72 - 20) / 2 + 6},  // 280 - 20 - 20: 15 a line, room for all four lines
      {{360, 200}, (54 - 20) / 2 + 6},  // wider: 20 a line, three lines
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.size.cx);
    tip->SetWndSize(row.size.cx, row.size.cy);
    EXPECT_EQ(icon->GetInset().top, row.insetTop);
    EXPECT_EQ(WindowSize(h).cx, row.size.cx);
    EXPECT_EQ(WindowSize(h).cy, row.size.cy);
    // Resizing keeps the bottom-right corner in place; the tip grows up and to the left.
    EXPECT_EQ(WindowRect(h).bottom, kWork.bottom);
    EXPECT_EQ(WindowRect(h).right, kWork.right);
  }
}

TEST_F(TrayTipsTest, PushedNoticeRisesThirtyPixelsATickThenRests) {
  CTrayPropelMsgDlg* notice = mgr.ShowTrayPropelMsgDlg(u"新版本上线", u"http://127.0.0.1/news");
  ASSERT_NE(notice, nullptr);
  HWND h = Track(notice->GetHWND());
  // Ticks are delivered by the test.
  EXPECT_EQ(dialogstest::TimerPeriod(h, CTrayPropelMsgDlg::kRiseTimer), 20u);
  // The window's own timer is stopped so that no tick of it comes between those the test sends,
  // and each position can be foretold.
  KillTimer(h, CTrayPropelMsgDlg::kRiseTimer);
  const SIZE size = WindowSize(h);
  // The notice rests 10 px from the right edge and on the bottom of the work area. It starts with
  // its top at that bottom, so it rises from just below.
  const int targetX = kWork.right - size.cx - 10, targetY = kWork.bottom - size.cy;
  EXPECT_EQ(notice->GetTarget().x, targetX);
  EXPECT_EQ(notice->GetTarget().y, targetY);
  EXPECT_EQ(WindowRect(h).top, kWork.bottom);
  EXPECT_EQ(WindowRect(h).left, targetX);
  EXPECT_TRUE(IsWindowVisible(h));
  int y = kWork.bottom;
  // Counts the full steps. For a window 160 high the target is 824: the top goes 954, 924, 894,
  // 864, 834, and the loop ends because 804 would overshoot. The comparison is strict, so a step
  // that lands exactly on the target is left for the last tick.
  while (y - 30 > targetY) {
    SendMessageW(h, WM_TIMER, CTrayPropelMsgDlg::kRiseTimer, 0);
    y -= 30;
    EXPECT_EQ(WindowRect(h).top, y);
    EXPECT_FALSE(notice->IsHidePending());
  }
  // The last tick may be shorter than 30: it stops at the target, ends the rise timer and starts
  // the 8 s rest.
  SendMessageW(h, WM_TIMER, CTrayPropelMsgDlg::kRiseTimer, 0);
  EXPECT_EQ(WindowRect(h).top, targetY);
  EXPECT_EQ(WindowRect(h).left, targetX);
  EXPECT_EQ(WindowSize(h).cx, size.cx);
  EXPECT_TRUE(notice->IsHidePending());
  EXPECT_EQ(dialogstest::TimerPeriod(h, CTrayPropelMsgDlg::kHideTimer), 8000u);
  EXPECT_EQ(dialogstest::TimerPeriod(h, CTrayPropelMsgDlg::kRiseTimer), 0u);
  EXPECT_TRUE(Shot(h, "tray-propel-text.png"));
  // Sent by hand to spare the test the 8 s.
  SendMessageW(h, WM_TIMER, CTrayPropelMsgDlg::kHideTimer, 0);
  EXPECT_TRUE(Gone(h));
}

TEST_F(TrayTipsTest, ThePointerKeepsThePushedNoticeUntilItLeaves) {
  CTrayPropelMsgDlg* notice = mgr.ShowTrayPropelMsgDlg(u"新版本上线", u"http://127.0.0.1/news");
  ASSERT_NE(notice, nullptr);
  HWND h = Track(notice->GetHWND());
  ASSERT_TRUE(WaitFor([&] { return notice->IsHidePending(); }));  // arrived
  // A non-client move, since the text counts as caption. With the pointer inside, the hide timer
  // is off altogether and not merely extended.
  SendMessageW(h, WM_NCMOUSEMOVE, HTCAPTION, MAKELPARAM(5, 5));
  EXPECT_TRUE(notice->IsPointerInside());
  EXPECT_FALSE(notice->IsHidePending());
  EXPECT_EQ(dialogstest::TimerPeriod(h, CTrayPropelMsgDlg::kHideTimer), 0u);
  SendMessageW(h, WM_NCMOUSELEAVE, 0, 0);
  EXPECT_FALSE(notice->IsPointerInside());
  // After the pointer has been there, the notice waits just 1 s and not the first 8 s.
  EXPECT_EQ(dialogstest::TimerPeriod(h, CTrayPropelMsgDlg::kHideTimer), 1000u);
  SendMessageW(h, WM_TIMER, CTrayPropelMsgDlg::kHideTimer, 0);
  EXPECT_TRUE(Gone(h));
}

// Keeps the event numbers alone, in the order they came, so a test can count how often one was
// raised.
class ImEvents : public IMEventListener {
 public:
  void OnIMEvent(unsigned long event, unsigned int, long, const ProtoValue&) override { seen.push_back(event); }
  std::vector<unsigned long> seen;
};

TEST_F(TrayTipsTest, ThePushedNoticesSettingsMenuHoldsItAndOpensTheSettings) {
  CTrayPropelMsgDlg* notice = mgr.ShowTrayPropelMsgDlg(u"新版本上线", u"http://127.0.0.1/news");
  ASSERT_NE(notice, nullptr);
  HWND h = Track(notice->GetHWND());
  ASSERT_TRUE(WaitFor([&] { return notice->IsHidePending(); }));
  ImEvents im;
  IMMain::Instance().AddListener(&im);
  // Puts the pointer inside first, which holds the notice while its menu is opened.
  SendMessageW(h, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
  ASSERT_TRUE(dialogstest::PostClick(h, u"btn_config"));
  ASSERT_TRUE(WaitFor([] { return dialogstest::OpenMenu() != nullptr; }));
  CMenuWnd* menu = dialogstest::OpenMenu();
  ASSERT_EQ(menu->GetItemCount(), 1);
  EXPECT_EQ(std::u16string(menu->GetItemAt(0)->GetText()), u"消息设置");
  EXPECT_TRUE(notice->IsMenuOpen());
  const RECT mr = menu->GetWindowRect();
  // The cursor is placed inside the menu before the leave is sent: leaving the notice for its own
  // menu must not start the hide.
  screens.SetCursor(POINT{mr.left + 5, mr.top + 5});
  SendMessageW(h, WM_MOUSELEAVE, 0, 0);
  EXPECT_FALSE(notice->IsHidePending());
  menu->SelectItem(menu->GetItemAt(0));
  // Counted rather than searched for, so a choice that raises event 101 twice before the check
  // fails.
  EXPECT_TRUE(WaitFor([&] { return std::count(im.seen.begin(), im.seen.end(), 101ul) == 1; }));
  EXPECT_TRUE(WaitFor([&] { return !notice->IsMenuOpen(); }));
  // Now the cursor is off both the menu and the notice, and the menu is closed, so the same leave
  // message does start the 1 s timer.
  screens.SetCursor(POINT{0, 0});
  SendMessageW(h, WM_MOUSELEAVE, 0, 0);
  EXPECT_EQ(dialogstest::TimerPeriod(h, CTrayPropelMsgDlg::kHideTimer), 1000u);
  IMMain::Instance().RemoveListener(&im);
}

// A recording xdg-open first on PATH: a real process that writes down what
// it was asked to open.
class RecordingOpener {
 public:
  RecordingOpener() {
    EXPECT_TRUE(m_dir.isValid());
    m_log = m_dir.filePath("opened.txt").toStdString();
    const QString script = m_dir.filePath("xdg-open");
    QFile f(script);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    // Appends the first argument and a line feed, which is why the expected strings end in one.
    // Appending also makes a second launch visible.
    f.write(("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + m_log + "'\n").c_str());
    // Closed before use: the text must be on disk, and Linux refuses to execute a file that is
    // open for writing.
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const char* path = std::getenv("PATH");
    m_oldPath = path ? path : "";
    // The folder goes in front of the old path, so this script is found before the system's
    // xdg-open. The old value stays behind it because the script's shell and other programs still
    // need it.
    setenv("PATH", (m_dir.path().toStdString() + ":" + m_oldPath).c_str(), 1);
  }
  ~RecordingOpener() { setenv("PATH", m_oldPath.c_str(), 1); }
  void Forget() { QFile::remove(QString::fromStdString(m_log)); }
  // With no file yet the result is empty, which is what the rows that must open nothing expect.
  std::string Opened() const {
    QFile f(QString::fromStdString(m_log));
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
  }

 private:
  QTemporaryDir m_dir;
  std::string m_log;
  std::string m_oldPath;
};

// The log file's text (UTF-16LE after its mark).
std::u16string ReadLog(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return u"";
  const QByteArray bytes = f.readAll();
  // Two bytes make one character, and the byte order mark stays in as the first. That does no
  // harm, as the callers search the text and do not compare it whole.
  return std::u16string(reinterpret_cast<const char16_t*>(bytes.constData()), static_cast<size_t>(bytes.size()) / 2);
}

// Web addresses are handed to the opener unchanged and whatever the case of their scheme. The
// other rows must launch nothing and leave a line in the log. The notice closes in each case.
TEST_F(TrayTipsTest, ClickingTheNoticeTextOpensOnlyWebAddresses) {
  QTemporaryDir logs;
  ASSERT_TRUE(logs.isValid());
  const QString logPath = logs.filePath("im.log");
  ASSERT_TRUE(FileLogger::Instance().Open(logPath.toStdU16String()));
  FileLogger::Instance().AttachLayout(new LogLayout(0));
  RecordingOpener opener;
  struct Row {
    const char* name;
    const char16_t* url;
    std::string opened;
    bool logged;
  };
  const Row rows[] = {
      {"http", u"http://127.0.0.1:8/news?id=3", "http://127.0.0.1:8/news?id=3\n", false},
      {"https, upper case", u"HTTPS://example.test/a", "HTTPS://example.test/a\n", false},
      {"a local file", u"file:///etc/passwd", "", true},
      {"a program", u"/bin/sh", "", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    opener.Forget();
    CTrayPropelMsgDlg* notice = mgr.ShowTrayPropelMsgDlg(u"点击查看活动详情", row.url);
    ASSERT_NE(notice, nullptr);
    HWND h = Track(notice->GetHWND());
    // The notice must have arrived, or the click would aim at a moving window.
    ASSERT_TRUE(WaitFor([&] { return notice->IsHidePending(); }));
    CControlUI* tip = notice->GetPaintManager().FindControl(u"lb_tip");
    const RECT rc = tip->GetPos();
    const QPoint at((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
    // A real press: the caption's hit test turns it into a caption press.
    QTest::mouseClick(kittest::WindowWidget(h), Qt::LeftButton, {}, at);
    ASSERT_TRUE(Gone(h));
    if (!row.opened.empty()) {
      EXPECT_TRUE(WaitFor([&] { return opener.Opened() == row.opened; })) << opener.Opened();
    } else {
      // The opener is a separate process, so a launch that should not happen gets 200 ms to leave
      // its trace.
      WaitFor([] { return false; }, 200);
      EXPECT_EQ(opener.Opened(), "");
    }
    const std::u16string line = u"打开浏览器失败 url:" + std::u16string(row.url) + u" err:5";
    // The log file runs on through all the rows, but the line looked for holds the row's address,
    // so an earlier entry cannot match.
    EXPECT_EQ(ReadLog(logPath).find(line) != std::u16string::npos, row.logged);
  }
}

TEST_F(TrayTipsTest, TheHandCursorShowsOverTheTextOnly) {
  CTrayPropelMsgDlg* notice = mgr.ShowTrayPropelMsgDlg(u"点击查看活动详情", u"http://127.0.0.1/a");
  ASSERT_NE(notice, nullptr);
  HWND h = Track(notice->GetHWND());
  ASSERT_TRUE(WaitFor([&] { return notice->IsHidePending(); }));
  CPaintManagerUI& pm = notice->GetPaintManager();
  // Control positions are relative to the window, while a non-client mouse message carries screen
  // coordinates, hence the conversion.
  auto screenCentre = [&](const char16_t* name) {
    const RECT rc = pm.FindControl(name)->GetPos();
    POINT pt{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
    ClientToScreen(h, &pt);
    return MAKELPARAM(pt.x, pt.y);
  };
  // Starts from the arrow, so a hand left over from before cannot decide the first check.
  SetCursor(LoadCursorW(nullptr, IDC_ARROW));
  SendMessageW(h, WM_NCMOUSEMOVE, HTCAPTION, screenCentre(u"lb_title"));
  EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_ARROW));
  SendMessageW(h, WM_NCMOUSEMOVE, HTCAPTION, screenCentre(u"lb_tip"));
  EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_HAND));
}

class PushedWebTest : public TrayTipsTest {
 protected:
  void SetUp() override { ASSERT_TRUE(CHttpCommand::InitGlobalCommand()); }
  void TearDown() override {
    // The windows go first, since a web notice may still be loading when the HTTP side is shut
    // down.
    TrayTipsTest::TearDown();
    CHttpCommand::UnInitGlobalCommand();
  }
  // One page that loads and a 404 for any other path; the time-out test relies on the second.
  TestHttpServer server{[](const TestRequest& request, TestConnection& connection) {
    if (request.target == "/notice")
      connection.Respond(200,
                         "<html><body><h3>周末双倍经验</h3><p>本周六、周日全天经验翻倍，快叫上好友一起上线！</p>"
                         "</body></html>",
                         "Content-Type: text/html; charset=utf-8\r\n");
    else
      connection.Respond(404, "missing");
  }};
};

TEST_F(PushedWebTest, APageThatLoadsIsShownAtTheTray) {
  CTrayPropelMsgDlg* notice = mgr.ShowTrayPropelMsgWebDlg(server.Url("/notice").c_str(), 1, 300, 120);
  ASSERT_NE(notice, nullptr);
  HWND h = Track(notice->GetHWND());
  // A web notice stays hidden until its page is there; the load timer runs meanwhile and stops
  // when it shows.
  EXPECT_FALSE(IsWindowVisible(h));
  // The size asked for is the page's. The window adds 22 across and 40 down: 300 by 120 becomes
  // 322 by 160.
  EXPECT_EQ(WindowSize(h).cx, 322);
  EXPECT_EQ(WindowSize(h).cy, 160);
  CPaintManagerUI& pm = notice->GetPaintManager();
  EXPECT_EQ(Text(pm.FindControl(u"lb_title")), u"新消息");
  EXPECT_EQ(std::u16string(pm.FindControl(u"lb_icon")->GetBkImage()), u"file='main/logo_2.png' dest='0,0,18,18'");
  EXPECT_FALSE(pm.FindControl(u"lb_tip")->IsVisible());
  EXPECT_EQ(dialogstest::TimerPeriod(h, CTrayPropelMsgDlg::kLoadTimer), 15000u);
  ASSERT_TRUE(WaitFor([&] { return IsWindowVisible(h); }, 10000));
  EXPECT_EQ(dialogstest::TimerPeriod(h, CTrayPropelMsgDlg::kLoadTimer), 0u);
  ASSERT_TRUE(WaitFor([&] { return notice->IsHidePending(); }));
  // The same place as for a text notice: 984 - 160 = 824 from the top and 1280 - 322 - 10 = 948
  // from the left.
  EXPECT_EQ(WindowRect(h).top, kWork.bottom - 160);
  EXPECT_EQ(WindowRect(h).left, kWork.right - 322 - 10);
  EXPECT_NE(std::u16string(notice->GetWebkit()->GetPageText()).find(u"周末双倍经验"), std::u16string::npos);
  pm.UpdateLayout();
  // The page starts right under the title: no empty text row above it.
  EXPECT_LE(notice->GetWebkit()->GetPos().top, pm.FindControl(u"hly_title")->GetPos().bottom + 10);
  EXPECT_TRUE(Shot(h, "tray-propel-web.png"));
}

TEST_F(PushedWebTest, SizesKeepWhatIsZero) {
  struct Row {
    int width, height;
    SIZE expected;
  };
  // Opened with both sizes 0, so its window shows the layout's own size, against which the rows
  // are measured.
  CTrayPropelMsgDlg* probe = mgr.ShowTrayPropelMsgWebDlg(u"about:blank", 0, 0, 0);
  ASSERT_NE(probe, nullptr);
  const SIZE layout = WindowSize(Track(probe->GetHWND()));
  // A zero keeps the layout's size in that direction, without the frame added; the other direction
  // still grows, as in 0 by 200, which ends 240 high.
  const Row rows[] = {
      {0, 0, layout}, {300, 0, {322, layout.cy}}, {0, 200, {layout.cx, 240}}, {400, 300, {422, 340}}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.width) + "x" + std::to_string(row.height));
    CTrayPropelMsgDlg* notice = mgr.ShowTrayPropelMsgWebDlg(u"about:blank", 2, row.width, row.height);
    ASSERT_NE(notice, nullptr);
    HWND h = Track(notice->GetHWND());
    EXPECT_EQ(WindowSize(h).cx, row.expected.cx);
    EXPECT_EQ(WindowSize(h).cy, row.expected.cy);
    // Type 2 keeps the title.
    EXPECT_EQ(Text(notice->GetPaintManager().FindControl(u"lb_title")), u"Mivora消息");
  }
}

TEST_F(PushedWebTest, APageThatNeverLoadsIsClosedByTheTimeOutAndLogged) {
  QTemporaryDir logs;
  ASSERT_TRUE(logs.isValid());
  const QString logPath = logs.filePath("im.log");
  ASSERT_TRUE(FileLogger::Instance().Open(logPath.toStdU16String()));
  FileLogger::Instance().AttachLayout(new LogLayout(0));
  const std::u16string url = server.Url("/missing");
  CTrayPropelMsgDlg* notice = mgr.ShowTrayPropelMsgWebDlg(url.c_str(), 1, 300, 120);
  ASSERT_NE(notice, nullptr);
  HWND h = Track(notice->GetHWND());
  ASSERT_TRUE(server.WaitForRequests(1));
  // The request has arrived, and this leaves time for the 404 to come back. An error page must not
  // bring the window up.
  WaitFor([] { return false; }, 300);
  EXPECT_FALSE(IsWindowVisible(h));
  // The 15 s are up.
  SendMessageW(h, WM_TIMER, CTrayPropelMsgDlg::kLoadTimer, 0);
  EXPECT_TRUE(Gone(h));
  EXPECT_NE(ReadLog(logPath).find(u"托盘推送网页加载超时 " + url), std::u16string::npos);
}

TEST_F(PushedWebTest, AClickOnThePageHidesItAndClosesASecondLater) {
  CTrayPropelMsgDlg* notice = mgr.ShowTrayPropelMsgWebDlg(server.Url("/notice").c_str(), 1, 300, 120);
  ASSERT_NE(notice, nullptr);
  HWND h = Track(notice->GetHWND());
  ASSERT_TRUE(WaitFor([&] { return notice->IsHidePending(); }, 10000));
  // With the pointer inside, the hide timer is off, so the 1 s timer found later must come from
  // the click.
  SendMessageW(h, WM_MOUSEMOVE, 0, MAKELPARAM(100, 100));
  ASSERT_TRUE(notice->IsPointerInside());
  const RECT page = notice->GetWebkit()->GetPos();
  const LPARAM at = MAKELPARAM((page.left + page.right) / 2, (page.top + page.bottom) / 2);
  SendMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, at);
  // The click hides the window at once but does not destroy it; that happens when the timer fires.
  EXPECT_FALSE(IsWindowVisible(h));
  // Hidden under the pointer, it gets no leave: it must still go.
  EXPECT_EQ(dialogstest::TimerPeriod(h, CTrayPropelMsgDlg::kHideTimer), 1000u);
  SendMessageW(h, WM_TIMER, CTrayPropelMsgDlg::kHideTimer, 0);
  EXPECT_TRUE(Gone(h));
}

TEST_F(TrayTipsTest, FirstLoginTipSitsAtTheTrayAndIsForgottenWhenClosed) {
  CFirstLoginTipDlg* tip = mgr.ShowFirstLoginTipDlg(nullptr);
  ASSERT_NE(tip, nullptr);
  HWND h = Track(tip->GetHWND());
  EXPECT_EQ(FindWindowW(u"zevorovere", u"提示信息"), h);
  EXPECT_EQ(mgr.TablesForTesting().pFirstLoginTipDlg, tip);
  const SIZE size = WindowSize(h);
  EXPECT_EQ(WindowRect(h).left, kWork.right - size.cx);
  EXPECT_EQ(WindowRect(h).top, kWork.bottom - size.cy);
  EXPECT_TRUE(IsWindowVisible(h));
  // While the tip is open, a second call returns the same dialog instead of another one.
  EXPECT_EQ(mgr.ShowFirstLoginTipDlg(nullptr), tip);
  EXPECT_TRUE(Shot(h, "tray-first-login.png"));

  struct Row {
    const char16_t* control;
  };
  // The first pass gets the tip still open from above. Closing it clears the manager's entry, so
  // the second pass gets a new one, and both buttons are tried.
  for (const Row& row : {Row{u"btn_lookup"}, Row{u"btn_close"}}) {
    SCOPED_TRACE(platform::WideToUtf8(row.control));
    CFirstLoginTipDlg* open = mgr.ShowFirstLoginTipDlg(nullptr);
    ASSERT_NE(open, nullptr);
    HWND oh = Track(open->GetHWND());
    ASSERT_TRUE(dialogstest::PostClick(oh, row.control));
    ASSERT_TRUE(Gone(oh));
    EXPECT_EQ(mgr.TablesForTesting().pFirstLoginTipDlg, nullptr);
  }
}

TEST_F(TrayTipsTest, LoginTipGreetsAndCloses) {
  auto* tip = new CLoginTrayTipDlg;
  // Created directly and not through the manager, so the test gives the window styles itself.
  HWND h = Track(tip->Create(nullptr, u"", UI_WS_POPUP, UI_WS_EX_TOPMOST | UI_WS_EX_TOOLWINDOW));
  ASSERT_NE(h, nullptr);
  tip->ShowWindow(true, false);
  ASSERT_NE(tip->GetHelloLabel(), nullptr);
  ASSERT_NE(tip->GetPreLoginLabel(), nullptr);
  EXPECT_EQ(Text(tip->GetHelloLabel()), u"你好，欢迎回来！");
  EXPECT_TRUE(Shot(h, "tray-login.png"));
  ASSERT_TRUE(dialogstest::PostClick(h, u"btn_close"));
  EXPECT_TRUE(Gone(h));
}

// The flags 0x12 are 16 for the icon plus 2 for both buttons.
TEST_F(TrayTipsTest, ShotOfTheCommonTipWithIconAndTwoButtons) {
  CTrayTipCommonDlg* tip = mgr.ShowCommonTrayTip(u"新版本已下载完成，Mivora 将在 10 秒后重启以完成更新。",
                                                 u"Mivora 更新", 0x12);
  ASSERT_NE(tip, nullptr);
  EXPECT_TRUE(Shot(Track(tip->GetHWND()), "tray-common-tip.png"));
}

}  // namespace
