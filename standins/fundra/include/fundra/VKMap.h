#pragma once
// CVKMap: the hot-key codes that the IM client and the game centre share
// through the server-kept settings. One code holds the keys and whether the
// hot key is switched on:
//   bits 0-7   virtual-key code
//   bit 8      Ctrl
//   bit 9      Shift
//   bit 10     Alt
//   bit 11     enabled
// 0 is no hot key. Codes stay below 0xC000, the ids a program may register a
// hot key under, since the IM client registers each hot key with its code as
// id. Any thread.

#include <string>
#include <vector>

class CVKMap {
 public:
  static constexpr unsigned int kKeyMask = 0xFFu;
  static constexpr unsigned int kCtrl = 0x100u;
  static constexpr unsigned int kShift = 0x200u;
  static constexpr unsigned int kAlt = 0x400u;
  static constexpr unsigned int kEnabled = 0x800u;

  struct Key {
    unsigned int vk;
    const char16_t* name;
  };
  // The keys a hot key may use, with their display names.
  static const std::vector<Key>& Keys();
  static bool IsKnownKey(unsigned int vk);

  // 0 for a key outside the table (Backspace and Delete clear a hot key so).
  static unsigned int CalculateHotkey(bool ctrl, bool shift, bool alt, unsigned int vk, bool enabled);
  // The window kit's modifier flags (MOD_ALT 1, MOD_CONTROL 2, MOD_SHIFT 4)
  // and the key; false, with both 0, for 0 or a code of an unknown key.
  static bool GetHotkey(unsigned int code, unsigned int& modifiers, unsigned int& vk);
  // Switched on and of a known key.
  static bool IsHotkeyEnable(unsigned int code);
  // The same keys with the enabled state switched; 0 stays 0.
  static unsigned int RevertHotKey(unsigned int code);
  // "Ctrl+Shift+B", whether enabled or not; "无" for 0 or an unknown key.
  static std::u16string HotKeyString(unsigned int code);
  static std::u16string HotKeyString(bool ctrl, bool shift, bool alt, unsigned int vk);
};
