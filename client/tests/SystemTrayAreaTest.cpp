// The client's tray icon in a real notification area: the test starts a
// private Xvfb with trayer on it and runs this program again there, on Qt's
// X platform, with one unread message. The pointer resting on the docked icon
// opens the unread-message tip above it; leaving closes it within the
// second's check. The screen with the tip open is saved as a picture.

#include "UI/SystemTray.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <string>
#include <vector>

#include "../../uikit/tests/XvfbServer.h"
#include "KitTestSupport.h"
#include "ListTestEnv.h"
#include "dialogs/MsgTrayTipDlg.h"
#include "dialogs/NotificationAlert.h"
#include "messra/IMDataMgr.h"
#include "messra/IMDefine.h"
#include "messra/IMSysCfgMgr.h"
#include "platform/Text.h"
#include "uikit/WinCursor.h"
#include "uikit/WinUser.h"
#include "uikit/WindowWnd.h"

// Xlib last: its macros break the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include "../../uikit/tests/XTrayProbe.h"

using namespace DuiLib;

namespace {

constexpr std::uint32_t kSelf = 10001, kFriend = 10002;
constexpr int kChildMs = 60000;  // what the run on the X server may take at most

// Forwards the tray's callback message, as the main window does.
class AreaOwner : public CWindowWnd {
 public:
  LPCTSTR GetWindowClassName() const override { return u"TrayAreaOwner"; }
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override {
    if (uMsg == CSystemTray::kCallbackMessage)
      return CSystemTray::Instance().OnTrayNotify(static_cast<UINT>(wParam), static_cast<UINT>(lParam));
    return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
  }
};

bool TipOpen() { return CMsgTrayTipDlg::s_pDlg && IsWindowVisible(CMsgTrayTipDlg::s_pDlg->GetHWND()); }

// The run on the X server; only started by the test below. Ends once the
// tip opened from a hover and closed again.
TEST(SystemTrayAreaChild, DISABLED_HoverOpensTheTipAndLeavingClosesIt) {
  CSystemTray::RegisterIconFiles(platform::Utf8ToWide(PARLIX_SKIN "/tray"));
  CNotificationAlert::Instance().Clear();
  CIMSysCfgMgr::Instance().Clear();
  clienttest::ResetData(kSelf);
  CIMDataMgr& data = CIMDataMgr::Instance();
  user_info& self = data.UpsertUser(kSelf);
  self.ui32Uid = kSelf;
  self.ui8State = IMSTATE_ONLINE;
  self.strNick = u"小维";
  user_info& buddy = data.UpsertUser(kFriend);
  buddy.ui32Uid = kFriend;
  buddy.strNick = u"林晓";
  buddy.ui8State = IMSTATE_ONLINE;

  AreaOwner owner;
  HWND hWnd = owner.Create(nullptr, u"owner", UI_WS_POPUP, 0);
  ASSERT_NE(hWnd, nullptr);
  CSystemTray& tray = CSystemTray::Instance();
  ASSERT_TRUE(tray.Create(hWnd, LoadIconW(nullptr, MAKEINTRESOURCEW(CSystemTray::kIconOnline))));
  ASSERT_TRUE(tray.IsShown()) << "no notification area took the icon";
  ProtoValue message(ProtoValue::ObjectType);
  message[u"strMsg"] = u"今晚八点团战，来吗？";
  ASSERT_TRUE(CNotificationAlert::Instance().AddMsgAlert(ALERT_FRIEND_MSG, kFriend, message));
  tray.Refresh();
  ASSERT_TRUE(tray.IsFlashing());

  EXPECT_TRUE(kittest::WaitFor([&] { return tray.IsTipShown() && TipOpen(); }, kChildMs)) << "the tip never opened";
  EXPECT_TRUE(kittest::WaitFor([&] { return !tray.IsTipShown() && !TipOpen(); }, kChildMs)) << "the tip never closed";
  tray.DeleteIcon();
  DestroyWindow(hWnd);
}

TEST(SystemTrayAreaTest, ThePointerRestingOnTheIconInTrayerOpensTheUnreadTipAboveItAndLeavingClosesIt) {
  if (!kittest::XvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed (scripts/deps.sh installs it)";
  const std::string trayer = kittest::ProgramPath("trayer");
  if (trayer.empty()) GTEST_SKIP() << "the notification area trayer is not installed (scripts/deps.sh installs it)";
  kittest::XvfbServer server;
  ASSERT_TRUE(server.Start()) << "Xvfb did not start";
  const std::string display = "DISPLAY=" + server.Name();
  Display* user = XOpenDisplay(server.Name().c_str());
  ASSERT_NE(user, nullptr);
  kittest::ChildProgram area;
  ASSERT_TRUE(area.Start({trayer, "--edge", "bottom", "--align", "right", "--height", "28"}, {display}, true));
  const Atom selection = XInternAtom(user, "_NET_SYSTEM_TRAY_S0", False);
  ASSERT_TRUE(kittest::WaitFor([&] { return XGetSelectionOwner(user, selection) != 0; }, 15000))
      << "trayer never took the tray selection";

  kittest::ChildProgram client;
  ASSERT_TRUE(client.Start({"/proc/self/exe", "--gtest_also_run_disabled_tests",
                            "--gtest_filter=SystemTrayAreaChild.*"},
                           {display, "QT_QPA_PLATFORM=xcb"}, false));
  Window icon = 0;
  kittest::WindowPlace at;
  ASSERT_TRUE(kittest::WaitFor([&] {
    icon = icon ? icon : kittest::FindDockedIcon(user);
    at = icon ? kittest::GeometryOf(user, icon) : kittest::WindowPlace{};
    return at.viewable && at.width >= 16 && at.height >= 16;
  }, 30000)) << "the client's icon did not dock visibly (" << at.width << "x" << at.height << ")";

  const std::vector<Window> before = kittest::ViewableTopLevels(user);
  XTestFakeMotionEvent(user, 0, at.x + at.width / 2, at.y + at.height / 2, CurrentTime);
  XSync(user, False);
  Window tip = 0;
  ASSERT_TRUE(kittest::WaitFor([&] {
    for (Window w : kittest::ViewableTopLevels(user))
      if (std::find(before.begin(), before.end(), w) == before.end()) tip = w;
    return tip != 0;
  }, 15000)) << "no tip opened while the pointer rested on the icon";
  // Drawn and placed: its bottom on the icon's top, over it.
  kittest::WindowPlace shown;
  EXPECT_TRUE(kittest::WaitFor([&] {
    shown = kittest::GeometryOf(user, tip);
    return shown.y + shown.height == at.y && shown.x <= at.x + at.width && shown.x + shown.width >= at.x;
  })) << "the tip stands at " << shown.x << "," << shown.y << " " << shown.width << "x" << shown.height;
  // The screen once the tip is painted and the blinking icon shows its picture.
  const auto painted = [&](const kittest::WindowPlace& place, QRgb background) {
    const QImage image = kittest::ScreenImage(user, place);
    int others = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) others += image.pixel(x, y) != background;
    return others > image.width() * image.height() / 4;
  };
  const QRgb areaBackground = kittest::ScreenImage(user, kittest::WindowPlace{at.x - 1, at.y, 1, 1, true}).pixel(0, 0);
  EXPECT_TRUE(kittest::WaitFor([&] { return painted(shown, 0xFF000000u) && painted(at, areaBackground); }, 5000))
      << "the tip or the icon's picture was not drawn";
  QDir().mkpath(PARLIX_SHOTS);
  EXPECT_TRUE(kittest::WholeScreen(user).save(QString(PARLIX_SHOTS) + "/tray-hover-tip-trayer.png"));

  XTestFakeMotionEvent(user, 0, 10, 10, CurrentTime);
  XSync(user, False);
  EXPECT_TRUE(kittest::WaitFor([&] { return !kittest::GeometryOf(user, tip).viewable; }, 15000))
      << "the tip stayed after the pointer left";
  EXPECT_EQ(client.Wait(kChildMs), 0) << "the run on the X server failed";
  XCloseDisplay(user);
}

}  // namespace
