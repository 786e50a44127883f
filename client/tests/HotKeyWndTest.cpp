#include "UI/HotKeyWnd.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

#include "App/MainApp.h"
#include "KitTestSupport.h"
#include "ListTestEnv.h"
#include "UI/MainDlg.h"
#include "colloq/ChatDlg.h"
#include "colloq/ChatDlgMap.h"
#include "dialogs/CatchScreenDlg.h"
#include "dialogs/CommonDlgMgr.h"
#include "dialogs/NotificationAlert.h"
#include "fundra/VKMap.h"
#include "messra/IMSysCfgMgr.h"
#include "platform/Message.h"
#include "runtime/CodeConversion.h"
#include "utilon/WindowUtils.h"
#include "uikit/HotKey.h"
#include "uikit/WinInput.h"
#include "uikit/WinUser.h"

using namespace DuiLib;

namespace {

// Grabs every combination unless another program holds it.
class Grabber : public IHotKeyBackend {
 public:
  Grabber() { m_previous = SetHotKeyBackend(this); }
  ~Grabber() override { SetHotKeyBackend(m_previous); }
  bool Grab(UINT m, UINT vk) override { return !taken.count({m, vk}) && grabbed.insert({m, vk}).second; }
  void Ungrab(UINT m, UINT vk) override { grabbed.erase({m, vk}); }
  std::set<std::pair<UINT, UINT>> taken, grabbed;

 private:
  IHotKeyBackend* m_previous;
};

unsigned Code(char key, bool enabled = true) { return CVKMap::CalculateHotkey(true, false, true, key, enabled); }

// What the key of a code grabs.
std::pair<UINT, UINT> Grab(unsigned code) {
  unsigned m = 0, vk = 0;
  CVKMap::GetHotkey(code, m, vk);
  return {m, vk};
}

ProtoValue Settings(const std::map<unsigned, ProtoValue>& values) {
  ProtoValue v(ProtoValue::ObjectType);
  for (const auto& [id, value] : values) v[CodeConversion::i2t(static_cast<int>(id))] = value;
  return v;
}

class HotKeyWndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CIMSysCfgMgr::Instance().Clear();
    m_hWnd = m_wnd.Create(nullptr, u"Mivora", 0, 0);
    ASSERT_NE(m_hWnd, nullptr);
  }
  void TearDown() override { DestroyWindow(m_hWnd); }
  bool Grabbed(unsigned code) const { return m_grabber.grabbed.count(Grab(code)) > 0; }
  // Stores the changes as the main window does after re-registering.
  bool Change(const std::map<unsigned, ProtoValue>& values) {
    const ProtoValue changes = Settings(values);
    const bool tip = ApplyHotKeyChanges(changes, CIMSysCfgMgr::Instance(), m_hWnd);
    CIMSysCfgMgr::Instance().SetValue(changes, false);
    return tip;
  }

  Grabber m_grabber;
  CHotKeyWnd m_wnd;
  HWND m_hWnd = nullptr;
};

TEST_F(HotKeyWndTest, WholeSetRegistersEnabledCodesOnly) {
  EXPECT_STREQ(reinterpret_cast<const char*>(m_wnd.GetWindowClassName()), reinterpret_cast<const char*>(u"zevorovere"));
  EXPECT_FALSE(RegisterHotKeyCode(0, m_hWnd));
  EXPECT_FALSE(UnregisterHotKeyCode(0, m_hWnd));

  const ProtoValue all = Settings({{771, Code('U')},
                                   {772, Code('N', false)},   // switched off
                                   {773, ProtoValue(u"x")},   // not an integer
                                   {500, Code('Q')},          // not a hot key
                                   {770, 0}});
  EXPECT_FALSE(RegisterHotKeysFromSettings(all, m_hWnd));  // neither 769 nor 770 registered
  EXPECT_TRUE(Grabbed(Code('U')));
  EXPECT_EQ(m_grabber.grabbed.size(), 1u);

  EXPECT_TRUE(RegisterHotKeysFromSettings(Settings({{769, Code('G')}}), m_hWnd));
  EXPECT_FALSE(RegisterHotKeysFromSettings(Settings({{769, Code('H')}}), nullptr));  // no hot-key window
}

TEST_F(HotKeyWndTest, ChangesMoveTheRegistration) {
  CIMSysCfgMgr::Instance().SetValue(Settings({{771, Code('A')}}), false);
  RegisterHotKeysFromSettings(CIMSysCfgMgr::Instance().GetAll(), m_hWnd);
  ASSERT_TRUE(Grabbed(Code('A')));

  const struct {
    ProtoValue value;
    std::set<char> grabbed;
  } steps[] = {
      {Code('B'), {'B'}},         // A to B: A goes, B comes
      {0, {}},                    // to 0: B goes only
      {Code('C', false), {}},     // a code the map refuses registers nothing
      {Code('C'), {'C'}},
      {ProtoValue(u"D"), {'C'}},  // not an integer: ignored
  };
  for (const auto& step : steps) {
    EXPECT_FALSE(Change({{771, step.value}}));  // 771 leaves the tooltip alone
    std::set<std::pair<UINT, UINT>> expected;
    for (char k : step.grabbed) expected.insert(Grab(Code(k)));
    EXPECT_EQ(m_grabber.grabbed, expected);
  }
  EXPECT_TRUE(Change({{770, Code('F')}}));
  EXPECT_TRUE(Change({{769, 0}}));
}

TEST_F(HotKeyWndTest, PressingAKeyRunsTheActionOfTheSettingHoldingIt) {
  CNotificationAlert::Instance().Clear();
  const unsigned unread = Code('U'), friends = Code('F');
  CIMSysCfgMgr::Instance().SetValue(Settings({{771, unread}, {770, friends}}), false);
  RegisterHotKeysFromSettings(CIMSysCfgMgr::Instance().GetAll(), m_hWnd);

  // The friend-list key minimises the main window in front and brings it back.
  MainDlg main;
  HWND mainWnd = static_cast<CWindowWnd&>(main).Create(nullptr, u"Mivora", UI_WS_POPUP | UI_WS_VISIBLE, 0, 0, 0, 300, 400);
  ASSERT_NE(mainWnd, nullptr);
  MainApp::Instance().mainDlg = &main;
  main.ShowWindow(true, true);
  WindowUtils::SetForegroundWindowEx(mainWnd, false);
  ASSERT_TRUE(kittest::WaitFor([&] { return GetForegroundWindow() == mainWnd; }));
  const LPARAM press = MAKELPARAM(Grab(friends).first, Grab(friends).second);
  // The unread-chat key with nothing queued does nothing.
  SendMessageW(m_hWnd, WM_HOTKEY, unread, MAKELPARAM(Grab(unread).first, Grab(unread).second));
  EXPECT_FALSE(IsIconic(mainWnd));
  ASSERT_TRUE(PostHotKeyPressed(Grab(friends).first, Grab(friends).second));
  EXPECT_TRUE(kittest::WaitFor([&] { return IsIconic(mainWnd); }));
  SendMessageW(m_hWnd, WM_HOTKEY, friends, press);
  EXPECT_TRUE(kittest::WaitFor([&] { return !IsIconic(mainWnd); }));

  // A code no setting holds, and a key outside the map's table, do nothing.
  SendMessageW(m_hWnd, WM_HOTKEY, Code('Z'), MAKELPARAM(Grab(Code('Z')).first, Grab(Code('Z')).second));
  SendMessageW(m_hWnd, WM_HOTKEY, friends, MAKELPARAM(0, 0xFF));
  EXPECT_FALSE(IsIconic(mainWnd));
  MainApp::Instance().mainDlg = nullptr;
  DestroyWindow(mainWnd);
}

// The chat keys: the oldest unread chat of a sender not muted opens while an
// alert waits, the next key moves between the open chats, and the capture
// belongs to the chat in front.
TEST_F(HotKeyWndTest, ChatKeysOpenSwitchAndCaptureChats) {
  constexpr std::uint32_t kAmy = 501, kBen = 502, kCai = 503;
  clienttest::ResetData(500);
  clienttest::SeedFriend({kAmy, u"阿青"});
  clienttest::SeedFriend({kBen, u"阿蓝"});
  clienttest::SeedFriend({kCai, u"阿紫"});
  CNotificationAlert& alerts = CNotificationAlert::Instance();
  alerts.Clear();
  CChatDlgMap& chats = CChatDlgMap::Instance();
  const unsigned unread = Code('U'), next = Code('N'), capture = Code('P');
  CIMSysCfgMgr::Instance().SetValue(Settings({{771, unread}, {772, next}, {773, capture}}), false);
  auto press = [&](unsigned code) { SendMessageW(m_hWnd, WM_HOTKEY, code, MAKELPARAM(Grab(code).first, Grab(code).second)); };
  auto chatOf = [&](std::uint32_t uid) {
    CChatDlg* chat = chats.GetChatDlg(CHAT_FRIEND, uid);
    return chat ? chat->GetHWND() : nullptr;
  };
  CCatchScreenDlg*& captureDlg = CCommonDlgMgr::Instance().TablesForTesting().pCatchScreenDlg;

  // The oldest alert is of a muted sender: it waits, unopened.
  ASSERT_TRUE(alerts.SetMsgIgnored(ALERT_FRIEND_MSG, kCai, true));
  ASSERT_TRUE(alerts.AddFriendMsgAlert(kCai, ProtoValue()));
  ASSERT_TRUE(alerts.AddFriendMsgAlert(kBen, ProtoValue()));
  ASSERT_TRUE(alerts.AddFriendMsgAlert(kAmy, ProtoValue()));
  struct Step {
    const char* what;
    std::function<void()> before;
    unsigned code;
    std::function<bool()> seen;
  };
  const auto nothing = [] {};
  const Step steps[] = {
      {"unread: the oldest unmuted alert's chat opens", nothing, unread,
       [&] { return chatOf(kBen) && !chatOf(kAmy) && alerts.GetMsgCount(CHAT_FRIEND, kBen) == 0; }},
      {"unread again: the next one, in front", nothing, unread,
       [&] { return chatOf(kAmy) && alerts.Count() == 0 && GetForegroundWindow() == chatOf(kAmy); }},
      {"unread with only a muted alert queued: no change", nothing, unread,
       [&] {
         return GetForegroundWindow() == chatOf(kAmy) && chatOf(kBen) && !chatOf(kCai) &&
                alerts.GetMsgCount(CHAT_FRIEND, kCai) == 1;
       }},
      // Nothing clicked in it yet: the chat in front counts as focused.
      {"capture: owned by the chat in front", nothing, capture,
       [&] { return captureDlg && IsWindowVisible(captureDlg->GetHWND()) && captureDlg->GetOwner() == chatOf(kAmy); }},
      {"next: the chat after the focused one", [&] {
         if (captureDlg) DestroyWindow(captureDlg->GetHWND());
         kittest::WaitFor([&] { return captureDlg == nullptr; });
         SetFocus(chatOf(kBen));  // the user clicks into the first chat
       },
       next, [&] { return chats.GetFocusedChatDlg() == chatOf(kAmy); }},
      {"next again wraps to the first", nothing, next, [&] { return chats.GetFocusedChatDlg() == chatOf(kBen); }},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.before();
    press(s.code);
    EXPECT_TRUE(kittest::WaitFor(s.seen));
  }
  if (captureDlg) DestroyWindow(captureDlg->GetHWND());
  kittest::WaitFor([&] { return captureDlg == nullptr; });
  chats.CloseAllChatDlg();
  alerts.Clear();
  alerts.SetMsgIgnored(ALERT_FRIEND_MSG, kCai, false);
}

}  // namespace
