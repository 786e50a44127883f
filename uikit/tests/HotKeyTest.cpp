/*
 * Registers hot keys against a fake backend, so no combination is grabbed on the real desktop. A
 * registration reaches the backend's Grab, a simulated press is posted, and the window receives it
 * as WM_HOTKEY. The backend is one global setting, so both tests put the earlier one back.
 */
#include "uikit/HotKey.h"

#include <gtest/gtest.h>

#include <set>

#include "TestSupport.h"
#include "WinMsg.h"
#include "platform/Message.h"
#include "uikit/WindowWnd.h"

using namespace DuiLib;

namespace {

// Grabs whatever it is asked unless the combination is "taken by another program".
class FakeGrabber : public IHotKeyBackend {
 public:
  FakeGrabber() { previous = SetHotKeyBackend(this); }
  ~FakeGrabber() override { SetHotKeyBackend(previous); }
  // Taken combinations are tested first and so never enter grabbed; insert reports false for one
  // already held.
  bool Grab(UINT m, UINT vk) override { return !taken.count({m, vk}) && grabbed.insert({m, vk}).second; }
  void Ungrab(UINT m, UINT vk) override { grabbed.erase({m, vk}); }
  std::set<std::pair<UINT, UINT>> taken, grabbed;
  IHotKeyBackend* previous = nullptr;
};

class KeyWindow : public CWindowWnd {
 public:
  LPCTSTR GetWindowClassName() const override { return u"KeyWindow"; }
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override {
    if (uMsg == WM_HOTKEY) got.push_back({wParam, lParam});
    return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
  }
  std::vector<std::pair<WPARAM, LPARAM>> got;
};

TEST(HotKeyTest, RegisterPressAndUnregister) {
  FakeGrabber grabber;
  KeyWindow wnd;
  HWND h = wnd.Create(nullptr, u"keys", UI_WS_POPUP, 0);
  ASSERT_TRUE(RegisterHotKey(h, 769, MOD_CONTROL | MOD_ALT, 'Z'));
  EXPECT_FALSE(RegisterHotKey(h, 770, MOD_CONTROL | MOD_ALT, 'Z'));  // combination in use
  EXPECT_FALSE(RegisterHotKey(h, 769, MOD_SHIFT, 'X'));              // id in use
  grabber.taken.insert({MOD_ALT, 'Q'});
  EXPECT_FALSE(RegisterHotKey(h, 771, MOD_ALT, 'Q'));  // another program holds it
  EXPECT_FALSE(RegisterHotKey(h, 772, MOD_ALT, 0));

  ASSERT_TRUE(PostHotKeyPressed(MOD_CONTROL | MOD_ALT, 'Z'));
  // The press is posted, not sent, so it arrives only once events are processed.
  ASSERT_TRUE(kittest::WaitFor([&] { return !wnd.got.empty(); }));
  EXPECT_EQ(wnd.got[0].first, 769u);
  // The key is in the high word and the modifiers in the low word: 'Z' with Ctrl and Alt is
  // 0x005A0003.
  EXPECT_EQ(static_cast<UINT>(wnd.got[0].second), (UINT('Z') << 16) | MOD_CONTROL | MOD_ALT);

  EXPECT_TRUE(UnregisterHotKey(h, 769));
  EXPECT_TRUE(grabber.grabbed.empty());
  EXPECT_FALSE(UnregisterHotKey(h, 769));
  EXPECT_FALSE(PostHotKeyPressed(MOD_CONTROL | MOD_ALT, 'Z'));
}

TEST(HotKeyTest, WithoutAGrabbingDisplayRegistrationFails) {
  // A null backend stands for a display that cannot grab keys.
  IHotKeyBackend* previous = SetHotKeyBackend(nullptr);
  EXPECT_FALSE(RegisterHotKey(nullptr, 1, MOD_ALT, 'A'));
  SetHotKeyBackend(previous);
}

}  // namespace
