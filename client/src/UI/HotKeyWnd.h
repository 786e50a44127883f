#pragma once
// The five global hot keys of the server-kept settings 769 to 773: a hidden,
// unskinned window owns the registrations (each under its code as id, so one
// per code) and turns WM_HOTKEY into the action of the setting that holds
// the code. Registrations follow the settings: made when the whole set
// arrives, changed when a hot-key setting changes. A registration that fails
// (taken by another program, or no display to grab on) is not reported; the
// key simply does not fire.
//
// User-interface thread only.

#include "runtime/ProtoValue.h"
#include "uikit/WindowWnd.h"

class CIMSysCfgMgr;

class CHotKeyWnd : public DuiLib::CWindowWnd {
 public:
  LPCTSTR GetWindowClassName() const override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
};

// The hot-key settings and what they do.
enum : unsigned int {
  SYSCFG_HOTKEY_GAMES = 769,     // show or hide the game centre
  SYSCFG_HOTKEY_FRIENDS = 770,   // show or minimise the main window
  SYSCFG_HOTKEY_UNREAD = 771,    // open the oldest unread chat
  SYSCFG_HOTKEY_NEXT_CHAT = 772, // switch to the next chat window
  SYSCFG_HOTKEY_CAPTURE = 773,   // screen capture
};

// False for code 0; otherwise the registration's result.
bool RegisterHotKeyCode(unsigned int code, HWND hotKeyWnd);
bool UnregisterHotKeyCode(unsigned int code, HWND hotKeyWnd);

// The whole set has arrived: registers every enabled hot key of it (nothing
// is unregistered first). True when 769 or 770 was registered.
bool RegisterHotKeysFromSettings(const ProtoValue& all, HWND hotKeyWnd);
// Some settings changed (members named by decimal id): re-registers the
// changed hot keys against the values stored so far, before the caller
// stores the changes. True when 769 or 770 was among them.
bool ApplyHotKeyChanges(const ProtoValue& changes, const CIMSysCfgMgr& current, HWND hotKeyWnd);
