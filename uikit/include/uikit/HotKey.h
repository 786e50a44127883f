#pragma once
// System-wide hot keys (RegisterHotKey): a key with modifiers registered
// for a window; pressing it posts WM_HOTKEY to the window with wParam the id
// and lParam MAKELPARAM(modifiers, key). A combination already taken, or one
// the display cannot grab, fails as on Windows. The grab itself is done by
// a backend: by default X key grabs on the display of $DISPLAY, made on
// first use; where no X server is reachable there is none, and every
// registration fails. User-interface thread.

#include "uikit/UIDefine.h"

namespace DuiLib {

enum : UINT {
  MOD_ALT = 0x0001,
  MOD_CONTROL = 0x0002,
  MOD_SHIFT = 0x0004,
  MOD_WIN = 0x0008,
};

BOOL RegisterHotKey(HWND hWnd, int id, UINT fsModifiers, UINT vk);
BOOL UnregisterHotKey(HWND hWnd, int id);

class IHotKeyBackend {
 public:
  virtual ~IHotKeyBackend() = default;
  virtual bool Grab(UINT modifiers, UINT vk) = 0;
  virtual void Ungrab(UINT modifiers, UINT vk) = 0;
};

// Installs a backend (borrowed; null leaves none) in place of the default;
// returns the previous.
IHotKeyBackend* SetHotKeyBackend(IHotKeyBackend* backend);
// What a backend calls when a grabbed combination is pressed; false when
// no window holds it.
bool PostHotKeyPressed(UINT modifiers, UINT vk);

}  // namespace DuiLib
