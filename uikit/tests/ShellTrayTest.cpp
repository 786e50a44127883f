/*
 * Drives the notification-area calls (add, modify, delete, rectangle and shell-window queries)
 * against a recording backend instead of a real desktop area. A test builds a RecordingTray first,
 * which stands in as the backend while it lives, then makes the Win32-style calls and reads what
 * the backend was handed. Callers name an icon by window and id, while the backend knows it by one
 * key. The key kept from the last Show is what a test uses to send a mouse message back or to
 * place an icon. Tests that add an icon delete it again, and the rectangle test relies on starting
 * with none shown.
 */
#include "uikit/ShellTray.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>
#include <map>

#include "IconImage.h"
#include "TestSupport.h"
#include "WinMsg.h"
#include "uikit/WindowWnd.h"
#include "uikit/WinUser.h"
#include "uikit/XImage.h"

using namespace DuiLib;

namespace {

constexpr UINT kTrayNotify = 1125;

// Shows nothing; remembers what it was asked.
class RecordingTray : public ITrayBackend {
 public:
  // SetTrayBackend hands back the backend it replaces. The destructor restores that one, so two of
  // these objects alive together have to end in reverse order.
  RecordingTray() { previous = SetTrayBackend(this); }
  ~RecordingTray() override { SetTrayBackend(previous); }
  bool IsAvailable() override { return available; }
  bool Show(UINT_PTR k, const std::vector<DWORD>& argb, int w, int, const CDuiString& t) override {
    // Only the latest call is kept, except in the counter. The key matters most, since the tests
    // have no other way to learn which key an icon was given.
    key = k;
    tip = t;
    width = w;
    pixels = argb;
    ++shows;
    return true;
  }
  void Hide(UINT_PTR) override { ++hides; }
  // Asks count first because operator[] would insert an entry for an unknown key. Such a key gives
  // the all-zero rectangle, which means the place is not told.
  RECT IconRect(UINT_PTR k) override { return rects.count(k) ? rects[k] : RECT{}; }
  bool Balloon(UINT_PTR, const CDuiString& t, const CDuiString& text, DWORD f, UINT) override {
    balloonTitle = t;
    balloonText = text;
    flags = f;
    return true;
  }
  bool available = true;
  UINT_PTR key = 0;
  CDuiString tip, balloonTitle, balloonText;
  int width = 0, shows = 0, hides = 0;
  DWORD flags = 0;
  std::vector<DWORD> pixels;
  std::map<UINT_PTR, RECT> rects;  // what the area tells; none: it does not tell
  ITrayBackend* previous = nullptr;
};

class TrayOwner : public CWindowWnd {
 public:
  LPCTSTR GetWindowClassName() const override { return u"TrayOwner"; }
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override {
    // The message is noted and still passed on, so the default handling stays as it is.
    if (uMsg == kTrayNotify) got.push_back({wParam, lParam});
    return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
  }
  std::vector<std::pair<WPARAM, LPARAM>> got;
};

void CopyText(WCHAR* dst, const char16_t* src) {
  // The assignment is the condition, so the loop stops only after the closing zero has been
  // copied. The length is not checked: the text has to fit the destination array.
  while ((*dst++ = *src++)) {
  }
}

TEST(ShellTrayTest, IconLifecycleTipBalloonAndCallbackMessage) {
  RecordingTray tray;
  TrayOwner wnd;
  HWND h = wnd.Create(nullptr, u"owner", UI_WS_POPUP, 0);
  ASSERT_NE(h, nullptr);

  QTemporaryDir dir;
  QImage red(16, 16, QImage::Format_ARGB32);
  red.fill(QColor(255, 0, 0, 200));
  ASSERT_TRUE(red.save(dir.filePath("icon.png")));
  CxImage img(dir.filePath("icon.png").toStdU16String().c_str());
  ASSERT_TRUE(img.IsValid());
  HICON icon = img.MakeIcon(nullptr, true);

  NOTIFYICONDATAW nid;
  nid.hWnd = h;
  nid.uID = 1;
  nid.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  nid.uCallbackMessage = kTrayNotify;
  nid.hIcon = icon;
  CopyText(nid.szTip, u"Mivora");
  ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &nid));
  EXPECT_EQ(tray.tip, CDuiString(u"Mivora"));
  EXPECT_EQ(tray.width, 16);
  ASSERT_FALSE(tray.pixels.empty());
  // The top byte of an ARGB value is its alpha. The 200 the picture was filled with must come
  // through the PNG file, the icon and the tray unchanged.
  EXPECT_EQ(tray.pixels[0] >> 24, 200u);
  EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, &nid));  // already there

  // Flashing is the caller's: the picture goes blank and back.
  nid.uFlags = NIF_ICON;
  // With NIF_ICON set, a null icon is a request of its own: the backend is called with an empty
  // pixel list, not left alone.
  nid.hIcon = nullptr;
  ASSERT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &nid));
  EXPECT_TRUE(tray.pixels.empty());

  nid.uFlags = NIF_INFO;
  CopyText(nid.szInfo, u"New message");
  CopyText(nid.szInfoTitle, u"Mivora");
  nid.dwInfoFlags = NIIF_WARNING;
  ASSERT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &nid));
  EXPECT_EQ(tray.balloonText, CDuiString(u"New message"));
  EXPECT_EQ(tray.flags, static_cast<DWORD>(NIIF_WARNING));

  // Goes the way back, from the backend's key to the owner window's callback message. It is
  // posted, so the loop has to run before it arrives, with the icon's uID (1) in wParam and the
  // mouse message in lParam.
  ASSERT_TRUE(PostTrayMouseMessage(tray.key, WM_LBUTTONDBLCLK));
  ASSERT_TRUE(kittest::WaitFor([&] { return !wnd.got.empty(); }));
  EXPECT_EQ(wnd.got[0].first, 1u);
  EXPECT_EQ(static_cast<UINT>(wnd.got[0].second), static_cast<UINT>(WM_LBUTTONDBLCLK));

  ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &nid));
  EXPECT_EQ(tray.hides, 1);
  EXPECT_FALSE(Shell_NotifyIconW(NIM_DELETE, &nid));
  EXPECT_FALSE(Shell_NotifyIconW(NIM_MODIFY, &nid));
  // The key was good before the delete. Now it leads to no window, so a late click from the area
  // is turned down.
  EXPECT_FALSE(PostTrayMouseMessage(tray.key, WM_LBUTTONUP));
  // The caller still owns the icon and destroys it once the tray has let go of it.
  DestroyXIcon(icon);
}

// A caller that blinks sets the same pictures again and again: the area is
// handed a picture or tip only when it differs from the one it shows.
TEST(ShellTrayTest, ModifyHandsTheAreaOnlyWhatChanged) {
  RecordingTray tray;
  TrayOwner wnd;
  HWND h = wnd.Create(nullptr, u"owner", UI_WS_POPUP, 0);
  ASSERT_NE(h, nullptr);
  QImage red(16, 16, QImage::Format_ARGB32);
  red.fill(QColor(255, 0, 0, 200));
  QImage blue(16, 16, QImage::Format_RGB32);
  blue.fill(QColor(0, 0, 255));
  QTemporaryDir dir;
  ASSERT_TRUE(blue.save(dir.filePath("blue.png")));
  HICON redIcon = kit::IconFromImage(red);
  CxImage blueImage(dir.filePath("blue.png").toStdU16String().c_str());
  HICON blueIcon = blueImage.MakeIcon(nullptr, false);  // opaque: handed over as ARGB
  ASSERT_NE(blueIcon, nullptr);

  NOTIFYICONDATAW nid;
  nid.hWnd = h;
  nid.uID = 3;
  nid.uFlags = NIF_ICON | NIF_TIP;
  nid.hIcon = redIcon;
  CopyText(nid.szTip, u"Mivora");
  ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &nid));
  ASSERT_EQ(tray.shows, 1);

  // Each row works on the state the previous one left, so the order counts. From 1 show after the
  // add, red again stays at 1, blank makes 2, blank again stays at 2, red makes 3, blue 4, blue
  // again stays at 4, and the new tip makes 5.
  struct Step {
    DWORD flags;
    HICON icon;
    const char16_t* tip;
    int shows;           // after the step
    // 0xC8FF0000 is the red picture with alpha 200 (0xC8). The last row changes the tip alone and
    // still expects the blue pixel, because Show takes picture and tip together.
    DWORD firstPixel;    // of the last picture handed; 0 for none
  } steps[] = {
      {NIF_ICON, redIcon, u"Mivora", 1, 0xC8FF0000},
      {NIF_ICON | NIF_TIP, redIcon, u"Mivora", 1, 0xC8FF0000},
      {NIF_ICON, nullptr, u"Mivora", 2, 0},
      {NIF_ICON, nullptr, u"Mivora", 2, 0},
      {NIF_ICON, redIcon, u"Mivora", 3, 0xC8FF0000},
      {NIF_ICON, blueIcon, u"Mivora", 4, 0xFF0000FF},
      {NIF_ICON, blueIcon, u"Mivora", 4, 0xFF0000FF},
      {NIF_TIP, blueIcon, u"Mivora online", 5, 0xFF0000FF},
  };
  for (const Step& step : steps) {
    nid.uFlags = step.flags;
    nid.hIcon = step.icon;
    CopyText(nid.szTip, step.tip);
    ASSERT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &nid));
    EXPECT_EQ(tray.shows, step.shows);
    // Zero can stand for an empty picture because both test pictures have a first pixel that is
    // not zero.
    EXPECT_EQ(tray.pixels.empty() ? 0u : tray.pixels[0], step.firstPixel);
    EXPECT_EQ(tray.tip, CDuiString(step.tip));
  }
  ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &nid));
  DestroyXIcon(redIcon);
  DestroyXIcon(blueIcon);
}

TEST(ShellTrayTest, NoNotificationAreaFailsTheAdd) {
  RecordingTray tray;
  // Availability decides before anything is shown: the add fails and Show is not reached.
  tray.available = false;
  NOTIFYICONDATAW nid;
  nid.uID = 7;
  nid.uFlags = NIF_TIP;
  EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, &nid));
  EXPECT_EQ(tray.shows, 0);
  EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, nullptr));
}

TEST(ShellTrayTest, IconRectangleAsTheAreaTellsEmptyWhenItDoesNot) {
  RecordingTray tray;
  auto add = [](UINT id) {
    NOTIFYICONDATAW nid;
    nid.uID = id;
    return Shell_NotifyIconW(NIM_ADD, &nid);
  };
  RECT r{1, 1, 1, 1};
  EXPECT_FALSE(GetTrayIconRect(&r)) << "no icon shown";
  ASSERT_TRUE(add(3));
  // The next add overwrites tray.key, so the first icon's key is saved here.
  UINT_PTR first = tray.key;
  ASSERT_TRUE(add(4));
  tray.rects[tray.key] = RECT{1800, 1050, 1824, 1074};
  NOTIFYICONIDENTIFIER id;
  id.uID = 4;
  ASSERT_EQ(Shell_NotifyIconGetRect(&id, &r), S_OK);
  EXPECT_EQ(r.left, 1800);
  EXPECT_EQ(r.bottom, 1074);
  // The first icon is the one the area does not place: an empty rectangle.
  ASSERT_TRUE(GetTrayIconRect(&r));
  // r still held icon 4's rectangle, so the zeros prove it was written. The call succeeds because
  // an icon exists; it returns false only when none is shown.
  EXPECT_TRUE(r.left == 0 && r.right == 0 && r.top == 0 && r.bottom == 0);
  tray.rects[first] = RECT{10, 20, 30, 40};
  ASSERT_TRUE(GetTrayIconRect(&r));
  EXPECT_EQ(r.top, 20);
  // An id that was not added gives E_FAIL, while a missing identifier is an argument error.
  id.uID = 5;
  EXPECT_EQ(Shell_NotifyIconGetRect(&id, &r), E_FAIL);
  EXPECT_EQ(Shell_NotifyIconGetRect(nullptr, &r), E_INVALIDARG);
  for (UINT n : {3u, 4u}) {
    NOTIFYICONDATAW nid;
    nid.uID = n;
    Shell_NotifyIconW(NIM_DELETE, &nid);
  }
  EXPECT_FALSE(GetTrayIconRect(&r));
}

TEST(ShellTrayTest, TheShellWindowIsFoundExactlyWhileTheTrayIsAvailable) {
  RecordingTray tray;
  // No such window is created here. The handle is found because the backend says it is available,
  // and it is gone as soon as that flag drops.
  HWND shell = FindWindowA("Progman", "Program Manager");
  EXPECT_NE(shell, nullptr);
  EXPECT_EQ(FindWindowW(u"progman", nullptr), shell) << "classes are named without case";
  // A title that is given has to match as well; the null title above matches whatever the title
  // is.
  EXPECT_EQ(FindWindowW(u"Progman", u"Other"), nullptr);
  tray.available = false;
  EXPECT_EQ(FindWindowA("Progman", "Program Manager"), nullptr);

  // Kit windows are found by class and title; a disabled one takes no input.
  TrayOwner wnd;
  HWND h = wnd.Create(nullptr, u"托盘窗口", UI_WS_POPUP | WS_DISABLED, 0);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(FindWindowW(u"trayowner", u"托盘窗口"), h);
  EXPECT_EQ(FindWindowW(nullptr, u"托盘窗口"), h);
  EXPECT_EQ(FindWindowW(u"TrayOwner", u"other"), nullptr);
  EXPECT_FALSE(IsWindowEnabled(h));
  EnableWindow(h, TRUE);
  EXPECT_TRUE(IsWindowEnabled(h));
}

}  // namespace
