/*
 * Keeps a table of key combinations claimed by windows and turns a reported press into a posted
 * WM_HOTKEY. RegisterHotKey enters a combination after the backend has grabbed it,
 * UnregisterHotKey gives the grab back, and PostHotKeyPressed looks the press up. They share the
 * one State(), which has no lock.
 */
#include "uikit/HotKey.h"

#include <map>
#include <utility>

#include "X11Desktop.h"
#include "platform/Message.h"

namespace DuiLib {
namespace {

struct Registration {
  HWND hWnd;
  int id;
};

struct HotKeys {
  IHotKeyBackend* backend = nullptr;
  bool installed = false;  // set by SetHotKeyBackend; else the display's grabs
  std::map<std::pair<UINT, UINT>, Registration> byKey;  // (modifiers, vk)

  // After SetHotKeyBackend the desktop is no longer asked, even if null was installed;
  // registration then fails.
  IHotKeyBackend* Backend() { return installed ? backend : kit::ProcessX11Desktop(); }
};

HotKeys& State() {
  static HotKeys s;
  return s;
}

constexpr UINT kModifierMask = MOD_ALT | MOD_CONTROL | MOD_SHIFT | MOD_WIN;

}  // namespace

BOOL RegisterHotKey(HWND hWnd, int id, UINT fsModifiers, UINT vk) {
  HotKeys& s = State();
  const UINT mods = fsModifiers & kModifierMask;
  if (vk == 0 || vk > 0xFF || !s.Backend()) return FALSE;
  for (auto& [key, reg] : s.byKey)
    if (reg.hWnd == hWnd && reg.id == id) return FALSE;  // the id is in use for this window
  const auto key = std::make_pair(mods, vk);
  // The table is asked before Grab, and a refused grab leaves no entry behind.
  if (s.byKey.count(key) || !s.Backend()->Grab(mods, vk)) return FALSE;
  s.byKey[key] = Registration{hWnd, id};
  return TRUE;
}

BOOL UnregisterHotKey(HWND hWnd, int id) {
  HotKeys& s = State();
  for (auto it = s.byKey.begin(); it != s.byKey.end(); ++it) {
    if (it->second.hWnd != hWnd || it->second.id != id) continue;
    if (IHotKeyBackend* b = s.Backend()) b->Ungrab(it->first.first, it->first.second);
    s.byKey.erase(it);
    return TRUE;
  }
  return FALSE;
}

IHotKeyBackend* SetHotKeyBackend(IHotKeyBackend* backend) {
  HotKeys& s = State();
  IHotKeyBackend* previous = s.Backend();
  s.backend = backend;
  s.installed = true;
  return previous;
}

bool PostHotKeyPressed(UINT modifiers, UINT vk) {
  auto& byKey = State().byKey;
  auto it = byKey.find({modifiers & kModifierMask, vk});
  if (it == byKey.end()) return false;
  // The key goes in the high word, the modifiers in the low one: MOD_CONTROL (2) with key 0x74
  // gives 0x00740002.
  return PostMessageW(it->second.hWnd, WM_HOTKEY, static_cast<WPARAM>(it->second.id),
                      static_cast<LPARAM>((vk << 16) | (modifiers & kModifierMask))) != FALSE;
}

}  // namespace DuiLib
