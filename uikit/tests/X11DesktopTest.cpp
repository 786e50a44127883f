#include "X11Desktop.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "XvfbServer.h"
#include "platform/Message.h"
#include "uikit/HotKey.h"
#include "uikit/ShellTray.h"
#include "uikit/WindowWnd.h"

// Xlib last: its macros break the headers above.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using namespace DuiLib;
using DuiLib::kit::X11Desktop;
using kittest::XvfbInstalled;
using kittest::XvfbServer;

namespace {

// Records the messages the desktop posts to it.
class DesktopWindow : public CWindowWnd {
 public:
  LPCTSTR GetWindowClassName() const override { return u"DesktopWindow"; }
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override {
    if (uMsg == WM_HOTKEY) hotKeys.push_back({wParam, static_cast<UINT>(lParam)});
    if (uMsg == taskbarCreated) ++taskbarCreatedCount;
    return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
  }
  std::vector<std::pair<WPARAM, UINT>> hotKeys;  // (id, lParam)
  const UINT taskbarCreated = RegisterWindowMessageW(u"TaskbarCreated");
  int taskbarCreatedCount = 0;
};

// The kit's connection on a private server, a window, and a second client
// (the "user", or another program) on the same server.
class X11DesktopTest : public kittest::XvfbSuite {
 protected:

  void SetUp() override {
    if (!XvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_NE(s_server, nullptr) << "Xvfb did not start";
    m_desktop = X11Desktop::Open(s_server->Name().c_str());
    ASSERT_NE(m_desktop, nullptr);
    m_other = XOpenDisplay(s_server->Name().c_str());
    ASSERT_NE(m_other, nullptr);
    m_previous = SetHotKeyBackend(m_desktop.get());
    m_installed = true;
    m_hWnd = m_wnd.Create(nullptr, u"desktop", UI_WS_POPUP, 0);
    ASSERT_NE(m_hWnd, nullptr);
  }

  void TearDown() override {
    for (int id : m_ids) UnregisterHotKey(m_hWnd, id);
    if (m_installed) SetHotKeyBackend(m_previous);
    m_desktop.reset();
    if (m_other) XCloseDisplay(m_other);
  }

  BOOL Register(int id, UINT modifiers, UINT vk) {
    const BOOL ok = RegisterHotKey(m_hWnd, id, modifiers, vk);
    if (ok) m_ids.push_back(id);
    return ok;
  }

  // The other client presses the keys in order and releases them backwards.
  void Press(const std::vector<KeySym>& keys) {
    for (KeySym k : keys) XTestFakeKeyEvent(m_other, XKeysymToKeycode(m_other, k), True, CurrentTime);
    for (auto it = keys.rbegin(); it != keys.rend(); ++it)
      XTestFakeKeyEvent(m_other, XKeysymToKeycode(m_other, *it), False, CurrentTime);
    XSync(m_other, False);
  }

  // Another program grabs a key on the root window; false when the server refuses.
  bool OtherGrabs(KeySym key, unsigned modifiers) {
    s_refused = false;
    XSync(m_other, False);
    XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return s_refused = true, 0; });
    XGrabKey(m_other, XKeysymToKeycode(m_other, key), modifiers, DefaultRootWindow(m_other), False, GrabModeAsync,
             GrabModeAsync);
    XSync(m_other, False);
    XSetErrorHandler(previous);
    return !s_refused;
  }
  void OtherUngrabs(KeySym key, unsigned modifiers) {
    XUngrabKey(m_other, XKeysymToKeycode(m_other, key), modifiers, DefaultRootWindow(m_other));
    XSync(m_other, False);
  }

  unsigned LockedModifiers() {
    XkbStateRec state{};
    XkbGetState(m_other, XkbUseCoreKbd, &state);
    return state.locked_mods;
  }

  // A tray taking the selection of a screen announces itself on the root window.
  void AnnounceTray(int screen) {
    const Window root = DefaultRootWindow(m_other);
    const Atom selection = XInternAtom(m_other, ("_NET_SYSTEM_TRAY_S" + std::to_string(screen)).c_str(), False);
    const Window tray = XCreateSimpleWindow(m_other, root, 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(m_other, selection, tray, CurrentTime);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = root;
    e.xclient.message_type = XInternAtom(m_other, "MANAGER", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = CurrentTime;
    e.xclient.data.l[1] = static_cast<long>(selection);
    e.xclient.data.l[2] = static_cast<long>(tray);
    XSendEvent(m_other, root, False, StructureNotifyMask, &e);
    XSync(m_other, False);
  }

  static inline bool s_refused = false;
  std::unique_ptr<X11Desktop> m_desktop;
  Display* m_other = nullptr;
  IHotKeyBackend* m_previous = nullptr;
  bool m_installed = false;
  DesktopWindow m_wnd;
  HWND m_hWnd = nullptr;
  std::vector<int> m_ids;
};

UINT HotKeyParam(UINT modifiers, UINT vk) { return (vk << 16) | modifiers; }

TEST_F(X11DesktopTest, PressedHotKeysReachTheWindowWithIdKeyAndModifiers) {
  struct Case {
    UINT modifiers;
    UINT vk;
    std::vector<KeySym> keys;
  };
  const Case cases[] = {
      {MOD_CONTROL | MOD_ALT, 'Z', {XK_Control_L, XK_Alt_L, XK_z}},
      {MOD_CONTROL | MOD_SHIFT, 'B', {XK_Control_L, XK_Shift_L, XK_b}},
      {MOD_WIN, 'E', {XK_Super_L, XK_e}},
      {MOD_ALT, 0x70 /* VK_F1 */, {XK_Alt_L, XK_F1}},
      {MOD_CONTROL, 0xC0 /* VK_OEM_3 */, {XK_Control_L, XK_grave}},
      {MOD_CONTROL | MOD_ALT, '7', {XK_Control_L, XK_Alt_L, XK_7}},
      {MOD_SHIFT, 0x6B /* VK_ADD */, {XK_Shift_L, XK_KP_Add}},
      {0, 0x2C /* VK_SNAPSHOT */, {XK_Print}},
  };
  std::vector<std::pair<WPARAM, UINT>> expected;
  int id = 769;
  for (const Case& c : cases) {
    ASSERT_TRUE(Register(id, c.modifiers, c.vk)) << "vk " << c.vk;
    expected.push_back({static_cast<WPARAM>(id), HotKeyParam(c.modifiers, c.vk)});
    ++id;
  }
  for (const Case& c : cases) Press(c.keys);
  ASSERT_TRUE(kittest::WaitFor([&] { return m_wnd.hotKeys.size() >= expected.size(); }));
  EXPECT_EQ(m_wnd.hotKeys, expected);
}

TEST_F(X11DesktopTest, HotKeyWorksWithNumLockOrCapsLockOn) {
  ASSERT_TRUE(Register(1, MOD_CONTROL | MOD_ALT, 'Z'));
  const KeySym locks[] = {XK_Num_Lock, XK_Caps_Lock};
  size_t expected = 0;
  for (KeySym lock : locks) {
    Press({lock});
    ASSERT_NE(LockedModifiers(), 0u) << XKeysymToString(lock);
    Press({XK_Control_L, XK_Alt_L, XK_z});
    ++expected;
    EXPECT_TRUE(kittest::WaitFor([&] { return m_wnd.hotKeys.size() >= expected; })) << XKeysymToString(lock);
    Press({lock});
    ASSERT_EQ(LockedModifiers(), 0u);
  }
  for (auto& got : m_wnd.hotKeys) EXPECT_EQ(got, std::make_pair(WPARAM{1}, HotKeyParam(MOD_CONTROL | MOD_ALT, 'Z')));
}

TEST_F(X11DesktopTest, UnregisteredHotKeyNoLongerReachesTheWindow) {
  ASSERT_TRUE(Register(1, MOD_CONTROL | MOD_ALT, 'U'));
  ASSERT_TRUE(Register(2, MOD_CONTROL | MOD_ALT, 'V'));
  Press({XK_Control_L, XK_Alt_L, XK_u});
  ASSERT_TRUE(kittest::WaitFor([&] { return m_wnd.hotKeys.size() == 1; }));
  ASSERT_TRUE(UnregisterHotKey(m_hWnd, 1));
  // Events keep their order: once the second key's message is in, a message
  // for the first would have come before it.
  Press({XK_Control_L, XK_Alt_L, XK_u});
  Press({XK_Control_L, XK_Alt_L, XK_v});
  ASSERT_TRUE(kittest::WaitFor([&] { return m_wnd.hotKeys.size() >= 2; }));
  ASSERT_EQ(m_wnd.hotKeys.size(), 2u);
  EXPECT_EQ(m_wnd.hotKeys[1].first, 2u);
  // The server let the key go: another program may take it now.
  EXPECT_TRUE(OtherGrabs(XK_u, ControlMask | Mod1Mask));
  OtherUngrabs(XK_u, ControlMask | Mod1Mask);
  EXPECT_FALSE(OtherGrabs(XK_v, ControlMask | Mod1Mask));
}

TEST_F(X11DesktopTest, KeysTheDisplayCannotGiveAreRefused) {
  ASSERT_TRUE(OtherGrabs(XK_t, ControlMask | Mod1Mask));
  EXPECT_FALSE(Register(1, MOD_CONTROL | MOD_ALT, 'T'));  // another program holds it
  OtherUngrabs(XK_t, ControlMask | Mod1Mask);
  EXPECT_TRUE(Register(1, MOD_CONTROL | MOD_ALT, 'T'));  // the failed try left nothing behind

  EXPECT_FALSE(Register(2, MOD_CONTROL | MOD_ALT, 'T'));  // the same key twice in this process
  ASSERT_TRUE(Register(3, MOD_CONTROL, 0x2C));            // VK_SNAPSHOT...
  EXPECT_FALSE(Register(4, MOD_CONTROL, 0x2A));           // ...and VK_PRINT are one X key
  EXPECT_FALSE(Register(5, MOD_CONTROL, 0xE5));           // VK_PROCESSKEY has no X key

  // Held by another program only with NumLock on: the grab would be partial,
  // and what was grabbed is given back.
  ASSERT_TRUE(OtherGrabs(XK_y, ControlMask | Mod1Mask | Mod2Mask));
  EXPECT_FALSE(Register(6, MOD_CONTROL | MOD_ALT, 'Y'));
  EXPECT_TRUE(OtherGrabs(XK_y, ControlMask | Mod1Mask));
  OtherUngrabs(XK_y, ControlMask | Mod1Mask);
  OtherUngrabs(XK_y, ControlMask | Mod1Mask | Mod2Mask);
}

TEST(X11DesktopOpenTest, NoReachableServerGivesNoConnection) {
  EXPECT_EQ(X11Desktop::Open(":4999"), nullptr);
}

// Shows nothing; counts what it is asked.
class CountingTray : public ITrayBackend {
 public:
  CountingTray() { previous = SetTrayBackend(this); }
  ~CountingTray() override { SetTrayBackend(previous); }
  bool IsAvailable() override { return true; }
  bool Show(UINT_PTR, const std::vector<DWORD>&, int, int, const CDuiString&) override { return ++shows, true; }
  void Hide(UINT_PTR) override { ++hides; }
  bool Balloon(UINT_PTR, const CDuiString&, const CDuiString&, DWORD, UINT) override { return true; }
  int shows = 0, hides = 0;
  ITrayBackend* previous = nullptr;
};

TEST_F(X11DesktopTest, NewTrayIsAnnouncedAsTaskbarCreatedAndTheIconCanBeAddedAgain) {
  CountingTray tray;
  NOTIFYICONDATAW nid;
  nid.hWnd = m_hWnd;
  nid.uID = 1;
  nid.uFlags = NIF_MESSAGE | NIF_TIP;
  nid.uCallbackMessage = WM_USER + 101;
  ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &nid));
  ASSERT_FALSE(Shell_NotifyIconW(NIM_ADD, &nid));

  AnnounceTray(1);  // another screen's tray: not ours
  AnnounceTray(0);
  ASSERT_TRUE(kittest::WaitFor([&] { return m_wnd.taskbarCreatedCount > 0; }));
  EXPECT_EQ(m_wnd.taskbarCreatedCount, 1);  // one for screen 1 would have come first

  // As after an Explorer restart the old icon is gone: adding it again works.
  EXPECT_EQ(tray.hides, 1);
  EXPECT_TRUE(Shell_NotifyIconW(NIM_ADD, &nid));
  EXPECT_EQ(tray.shows, 2);
  EXPECT_TRUE(Shell_NotifyIconW(NIM_DELETE, &nid));
}

}  // namespace
