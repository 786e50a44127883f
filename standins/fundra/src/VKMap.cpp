/*
 * Packs a key and its modifiers into one hot-key code, unpacks such codes and names them for
 * display. Everything rests on one sorted key table, built on first use and searched by FindKey.
 * GetHotkey is the common check for incoming codes: IsHotkeyEnable and the text form of a code
 * both go through it, so they agree on what counts as a hot key.
 */
#include "fundra/VKMap.h"

#include <algorithm>

namespace {

constexpr char16_t kNoHotkey[] = u"无";

// The names are string literals, so the pointers stored in the table stay valid for the whole run.
std::vector<CVKMap::Key> BuildKeys() {
  static const char16_t* const kLetters[] = {u"A", u"B", u"C", u"D", u"E", u"F", u"G", u"H", u"I",
                                             u"J", u"K", u"L", u"M", u"N", u"O", u"P", u"Q", u"R",
                                             u"S", u"T", u"U", u"V", u"W", u"X", u"Y", u"Z"};
  static const char16_t* const kDigits[] = {u"0", u"1", u"2", u"3", u"4", u"5", u"6", u"7", u"8", u"9"};
  static const char16_t* const kPad[] = {u"Num 0", u"Num 1", u"Num 2", u"Num 3", u"Num 4",
                                         u"Num 5", u"Num 6", u"Num 7", u"Num 8", u"Num 9"};
  // F13 to F24 too: keyboards that have them make good speaking keys.
  static const char16_t* const kFunctions[] = {u"F1",  u"F2",  u"F3",  u"F4",  u"F5",  u"F6",  u"F7",  u"F8",
                                               u"F9",  u"F10", u"F11", u"F12", u"F13", u"F14", u"F15", u"F16",
                                               u"F17", u"F18", u"F19", u"F20", u"F21", u"F22", u"F23", u"F24"};
  std::vector<CVKMap::Key> keys;
  for (unsigned int i = 0; i < 26; ++i) keys.push_back({0x41 + i, kLetters[i]});
  for (unsigned int i = 0; i < 10; ++i) keys.push_back({0x30 + i, kDigits[i]});
  for (unsigned int i = 0; i < 10; ++i) keys.push_back({0x60 + i, kPad[i]});
  for (unsigned int i = 0; i < 24; ++i) keys.push_back({0x70 + i, kFunctions[i]});
  const CVKMap::Key others[] = {
      {0x20, u"Space"},  {0x21, u"PageUp"}, {0x22, u"PageDown"}, {0x23, u"End"},   {0x24, u"Home"},
      {0x25, u"Left"},   {0x26, u"Up"},     {0x27, u"Right"},    {0x28, u"Down"},  {0x2D, u"Insert"},
      {0x13, u"Pause"},  {0x14, u"CapsLock"}, {0x2C, u"PrintScreen"}, {0x91, u"ScrollLock"},
      {0x6A, u"Num *"},  {0x6B, u"Num +"},  {0x6D, u"Num -"},    {0x6E, u"Num ."}, {0x6F, u"Num /"},
      {0xBA, u";"},      {0xBB, u"="},      {0xBC, u","},        {0xBD, u"-"},     {0xBE, u"."},
      {0xBF, u"/"},      {0xC0, u"`"},      {0xDB, u"["},        {0xDC, u"\\"},    {0xDD, u"]"},
      {0xDE, u"'"},
  };
  keys.insert(keys.end(), std::begin(others), std::end(others));
  // FindKey does a binary search, which needs ascending key codes; the groups above are not added
  // in that order.
  std::sort(keys.begin(), keys.end(), [](const CVKMap::Key& a, const CVKMap::Key& b) { return a.vk < b.vk; });
  return keys;
}

const CVKMap::Key* FindKey(unsigned int vk) {
  const std::vector<CVKMap::Key>& keys = CVKMap::Keys();
  auto it = std::lower_bound(keys.begin(), keys.end(), vk,
                             [](const CVKMap::Key& key, unsigned int v) { return key.vk < v; });
  // lower_bound gives the first key not below vk, which for an unlisted code is its next neighbour
  // or the end, hence the equality test.
  return it != keys.end() && it->vk == vk ? &*it : nullptr;
}

}  // namespace

const std::vector<CVKMap::Key>& CVKMap::Keys() {
  static const std::vector<Key> keys = BuildKeys();
  return keys;
}

bool CVKMap::IsKnownKey(unsigned int vk) { return FindKey(vk) != nullptr; }

unsigned int CVKMap::CalculateHotkey(bool ctrl, bool shift, bool alt, unsigned int vk, bool enabled) {
  if (!IsKnownKey(vk)) return 0;
  // Table keys fit in the low eight bits, so they never touch the flags. Ctrl+Shift+B, enabled, is
  // 0x42 + 0x100 + 0x200 + 0x800 = 0xB42.
  return vk | (ctrl ? kCtrl : 0) | (shift ? kShift : 0) | (alt ? kAlt : 0) | (enabled ? kEnabled : 0);
}

bool CVKMap::GetHotkey(unsigned int code, unsigned int& modifiers, unsigned int& vk) {
  modifiers = 0;
  vk = 0;
  // The upper bound is 0xFFF. Without it a code such as 0x10B42 would pass as 0xB42, because
  // masking drops the stray high bit.
  if (code == 0 || code > (kKeyMask | kCtrl | kShift | kAlt | kEnabled) || !IsKnownKey(code & kKeyMask)) return false;
  vk = code & kKeyMask;
  // The flags are ordered differently from the code's bits, so a plain shift would not do: 0xB42
  // gives modifiers 6 (Ctrl 2, Shift 4) and key 0x42.
  if (code & kAlt) modifiers |= 0x0001;
  if (code & kCtrl) modifiers |= 0x0002;
  if (code & kShift) modifiers |= 0x0004;
  return true;
}

bool CVKMap::IsHotkeyEnable(unsigned int code) {
  unsigned int modifiers = 0;
  unsigned int vk = 0;
  return (code & kEnabled) != 0 && GetHotkey(code, modifiers, vk);
}

// Flipping one bit makes a second call restore the code: 0xB42 becomes 0x342 and back. Zero is
// kept apart, since it would otherwise turn into 0x800, a code without a key. The key itself is
// not checked.
unsigned int CVKMap::RevertHotKey(unsigned int code) { return code == 0 ? 0 : code ^ kEnabled; }

std::u16string CVKMap::HotKeyString(unsigned int code) {
  unsigned int modifiers = 0;
  unsigned int vk = 0;
  if (!GetHotkey(code, modifiers, vk)) return kNoHotkey;
  return HotKeyString((code & kCtrl) != 0, (code & kShift) != 0, (code & kAlt) != 0, vk);
}

std::u16string CVKMap::HotKeyString(bool ctrl, bool shift, bool alt, unsigned int vk) {
  const Key* key = FindKey(vk);
  if (!key) return kNoHotkey;
  std::u16string text;
  if (ctrl) text += u"Ctrl+";
  if (shift) text += u"Shift+";
  if (alt) text += u"Alt+";
  return text + key->name;
}
