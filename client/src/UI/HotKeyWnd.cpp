/*
 * Turns key combinations, stored as integer codes in the settings, into system-wide hot keys and
 * runs their actions. A code doubles as the registration id, so WM_HOTKEY brings it back in wParam
 * and RunHotKey compares it with the settings as they stand at that moment. The two settings
 * functions walk a record through ForEachHotKey, which filters the ids and hands each code on to
 * be registered or released.
 */
#include "UI/HotKeyWnd.h"

#include "App/IMAgent.h"
#include "App/MainApp.h"
#include "App/ParlixLog.h"
#include "UI/MainDlg.h"
#include "colloq/ChatDlgMap.h"
#include "dialogs/CommonDlgMgr.h"
#include "dialogs/NotificationAlert.h"
#include "fundra/VKMap.h"
#include "messra/IMSysCfgMgr.h"
#include "runtime/CodeConversion.h"
#include "uikit/HotKey.h"
#include "uikit/WinUser.h"
#include "utilon/WindowUtils.h"

namespace {

bool IsHotKeySetting(unsigned int id) { return id >= SYSCFG_HOTKEY_GAMES && id <= SYSCFG_HOTKEY_CAPTURE; }
bool IsTipSetting(unsigned int id) { return id == SYSCFG_HOTKEY_GAMES || id == SYSCFG_HOTKEY_FRIENDS; }

unsigned int Setting(unsigned int id) {
  return static_cast<unsigned int>(CIMSysCfgMgr::Instance().GetIntValue(id, 0));
}

void ToggleMainWindow() {
  MainDlg* main = MainApp::Instance().mainDlg;
  if (!main || !IsWindow(main->GetHWND())) return;
  // A minimised window is not in front, even while it stays the active one.
  if (GetForegroundWindow() == main->GetHWND() && !IsIconic(main->GetHWND()))
    SendMessageW(main->GetHWND(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
  else
    WindowUtils::SetForegroundWindowEx(main->GetHWND(), false);
}

// Code 0 means unset and is turned away first, because Setting also yields 0 for a missing value
// and would match it. When two settings hold the same code, the first in this order wins.
void RunHotKey(WPARAM code) {
  if (code == 0) return;
  if (code == Setting(SYSCFG_HOTKEY_GAMES)) {
    CIMAgent::Instance().ToggleLauncher();
  } else if (code == Setting(SYSCFG_HOTKEY_FRIENDS)) {
    ToggleMainWindow();
  } else if (code == Setting(SYSCFG_HOTKEY_UNREAD)) {
    if (CNotificationAlert::Instance().Count() > 0) CChatDlgMap::Instance().PopFrontDlg();
  } else if (code == Setting(SYSCFG_HOTKEY_NEXT_CHAT)) {
    CChatDlgMap::Instance().HotKeyChangeChatDlg();
  } else if (code == Setting(SYSCFG_HOTKEY_CAPTURE)) {
    CCommonDlgMgr::Instance().ShowCatchScreenDlg(CChatDlgMap::Instance().GetFocusedChatDlg());
  }
}

}  // namespace

LPCTSTR CHotKeyWnd::GetWindowClassName() const { return u"zevorovere"; }

LRESULT CHotKeyWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  // The high word of WM_HOTKEY's lParam is the virtual key. The message goes on to the base class
  // whether or not an action ran.
  if (uMsg == WM_HOTKEY && CVKMap::IsKnownKey(HIWORD(lParam))) {
    PLX_LOG(BaseLogger::kInfo, u"CHotKeyWnd::HandleMessage WM_HOTKEY %x %d %d", static_cast<unsigned int>(wParam),
            static_cast<int>(wParam), static_cast<int>(Setting(SYSCFG_HOTKEY_GAMES)));
    RunHotKey(wParam);
  }
  return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

bool RegisterHotKeyCode(unsigned int code, HWND hotKeyWnd) {
  if (code == 0) return false;
  unsigned int modifiers = 0, vk = 0;
  CVKMap::GetHotkey(code, modifiers, vk);
  return DuiLib::RegisterHotKey(hotKeyWnd, static_cast<int>(code), modifiers, vk) != FALSE;
}

bool UnregisterHotKeyCode(unsigned int code, HWND hotKeyWnd) {
  if (code == 0) return false;
  return DuiLib::UnregisterHotKey(hotKeyWnd, static_cast<int>(code)) != FALSE;
}

// Calls fn (id, code) for each hot-key setting of the record with an
// integer value; true when 769 or 770 was among them.
template <class Fn>
bool ForEachHotKey(const ProtoValue& settings, Fn fn) {
  bool tip = false;
  for (auto it = settings.begin(); it != settings.end(); ++it) {
    const auto id = static_cast<unsigned int>(CodeConversion::t2i(it.key()));
    if (!IsHotKeySetting(id) || !it->isInt()) continue;
    // fn runs for each hot-key setting even after tip is true, as |= does not short-circuit; with
    // || the later keys would not be registered.
    tip |= fn(id, static_cast<unsigned int>(*it));
  }
  return tip;
}

bool RegisterHotKeysFromSettings(const ProtoValue& all, HWND hotKeyWnd) {
  if (!IsWindow(hotKeyWnd)) return false;
  return ForEachHotKey(all, [hotKeyWnd](unsigned int id, unsigned int code) {
    if (code == 0 || !CVKMap::IsHotkeyEnable(code)) return false;
    // The result is dropped: the return value reports that the setting holds an enabled code, not
    // that the system granted the key.
    RegisterHotKeyCode(code, hotKeyWnd);
    return IsTipSetting(id);
  });
}

bool ApplyHotKeyChanges(const ProtoValue& changes, const CIMSysCfgMgr& current, HWND hotKeyWnd) {
  if (!IsWindow(hotKeyWnd)) return false;
  return ForEachHotKey(changes, [&current, hotKeyWnd](unsigned int id, unsigned int code) {
    const auto old = static_cast<unsigned int>(current.GetIntValue(id, 0));
    // A change from code 100 to 200 releases 100 here, then registers 200 if it is enabled; a
    // change to 0 only releases 100. An unchanged code is not released here, though a disabled one
    // is released below.
    if (old != 0 && old != code) UnregisterHotKeyCode(old, hotKeyWnd);
    if (code != 0 && CVKMap::IsHotkeyEnable(code))
      RegisterHotKeyCode(code, hotKeyWnd);
    else
      UnregisterHotKeyCode(code, hotKeyWnd);
    return IsTipSetting(id);
  });
}
