// Qt keys as Windows virtual keys, and the key state of GetKeyState.

#include <QKeyEvent>
#include <array>

#include "InputState.h"
#include "uikit/WinInput.h"

namespace DuiLib {
namespace kit {
namespace {

// Each byte of Keys() carries two independent bits: this one is set while the key is held,
// kToggled flips on a fresh press and survives the release.
constexpr BYTE kDown = 0x80;
constexpr BYTE kToggled = 0x01;

// Indexed by virtual-key code; users mask the code with 0xFF, so none can run past the 256
// entries. The table starts with nothing held or toggled.
std::array<BYTE, 256>& Keys() {
  static std::array<BYTE, 256> keys{};  // UI thread only
  return keys;
}

// X keysyms of the right-hand modifiers (what Qt gives as the native key).
constexpr quint32 kXkShiftR = 0xFFE2, kXkControlR = 0xFFE4, kXkAltR = 0xFFEA, kXkAltGr = 0xFE03;

// Returns 0 for keys without a number-pad code, which sends VirtualKeyOf on to the ordinary
// tables. Digits are offset from VK_NUMPAD0: Key_5 gives VK_NUMPAD0 + 5, not the main row's '5'.
UINT KeypadKey(int key) {
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return VK_NUMPAD0 + static_cast<UINT>(key - Qt::Key_0);
  switch (key) {
    case Qt::Key_Asterisk: return VK_MULTIPLY;
    case Qt::Key_Plus: return VK_ADD;
    case Qt::Key_Minus: return VK_SUBTRACT;
    case Qt::Key_Period: return VK_DECIMAL;
    case Qt::Key_Comma: return VK_SEPARATOR;
    case Qt::Key_Slash: return VK_DIVIDE;
    default: return 0;  // Enter and the navigation keys keep their codes
  }
}

// Keys of the US layout's punctuation; the shifted characters share their key.
UINT PunctuationKey(int key) {
  switch (key) {
    case Qt::Key_Semicolon: case Qt::Key_Colon: return VK_OEM_1;
    case Qt::Key_Equal: case Qt::Key_Plus: return VK_OEM_PLUS;
    case Qt::Key_Comma: case Qt::Key_Less: return VK_OEM_COMMA;
    case Qt::Key_Minus: case Qt::Key_Underscore: return VK_OEM_MINUS;
    case Qt::Key_Period: case Qt::Key_Greater: return VK_OEM_PERIOD;
    case Qt::Key_Slash: case Qt::Key_Question: return VK_OEM_2;
    case Qt::Key_QuoteLeft: case Qt::Key_AsciiTilde: return VK_OEM_3;
    case Qt::Key_BracketLeft: case Qt::Key_BraceLeft: return VK_OEM_4;
    case Qt::Key_Backslash: case Qt::Key_Bar: return VK_OEM_5;
    case Qt::Key_BracketRight: case Qt::Key_BraceRight: return VK_OEM_6;
    case Qt::Key_Apostrophe: case Qt::Key_QuoteDbl: return VK_OEM_7;
    // Qt names a key by the character it yields, so Shift+1 on a US layout arrives as Key_Exclam;
    // the digit keys' virtual codes are the characters '0' to '9' themselves.
    case Qt::Key_Exclam: return '1';
    case Qt::Key_At: return '2';
    case Qt::Key_NumberSign: return '3';
    case Qt::Key_Dollar: return '4';
    case Qt::Key_Percent: return '5';
    case Qt::Key_AsciiCircum: return '6';
    case Qt::Key_Ampersand: return '7';
    // The number pad's asterisk does not get here: with the keypad modifier, KeypadKey has already
    // turned it into VK_MULTIPLY.
    case Qt::Key_Asterisk: return '8';
    case Qt::Key_ParenLeft: return '9';
    case Qt::Key_ParenRight: return '0';
    default: return 0;
  }
}

UINT NamedKey(int key) {
  switch (key) {
    case Qt::Key_Return: case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Escape: return VK_ESCAPE;
    // Shift+Tab arrives from Qt as Backtab; Windows has one Tab code and leaves Shift to the key
    // state.
    case Qt::Key_Tab: case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Delete: return VK_DELETE;
    case Qt::Key_Pause: return VK_PAUSE;
    case Qt::Key_Print: return VK_SNAPSHOT;
    case Qt::Key_Clear: return VK_CLEAR;
    case Qt::Key_Help: return VK_HELP;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_End: return VK_END;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CONTROL;
    case Qt::Key_Alt: case Qt::Key_AltGr: return VK_MENU;
    case Qt::Key_CapsLock: return VK_CAPITAL;
    case Qt::Key_NumLock: return VK_NUMLOCK;
    case Qt::Key_ScrollLock: return VK_SCROLL;
    case Qt::Key_Meta: case Qt::Key_Super_L: return VK_LWIN;
    case Qt::Key_Super_R: return VK_RWIN;
    case Qt::Key_Menu: return VK_APPS;
    case Qt::Key_Sleep: return VK_SLEEP;
    case Qt::Key_Back: return VK_BROWSER_BACK;
    case Qt::Key_Forward: return VK_BROWSER_FORWARD;
    case Qt::Key_Refresh: return VK_BROWSER_REFRESH;
    case Qt::Key_Stop: return VK_BROWSER_STOP;
    case Qt::Key_Search: return VK_BROWSER_SEARCH;
    case Qt::Key_Favorites: return VK_BROWSER_FAVORITES;
    case Qt::Key_HomePage: return VK_BROWSER_HOME;
    case Qt::Key_VolumeMute: return VK_VOLUME_MUTE;
    case Qt::Key_VolumeDown: return VK_VOLUME_DOWN;
    case Qt::Key_VolumeUp: return VK_VOLUME_UP;
    case Qt::Key_MediaNext: return VK_MEDIA_NEXT_TRACK;
    case Qt::Key_MediaPrevious: return VK_MEDIA_PREV_TRACK;
    case Qt::Key_MediaStop: return VK_MEDIA_STOP;
    case Qt::Key_MediaTogglePlayPause: case Qt::Key_MediaPlay: return VK_MEDIA_PLAY_PAUSE;
    case Qt::Key_LaunchMail: return VK_LAUNCH_MAIL;
    default: return 0;
  }
}

// The left or right code of a modifier key, from the native key when known.
UINT SidedModifier(UINT vk, const QKeyEvent& e) {
  // A native key that matches none of the right-hand keysyms counts as the left key; a vk that is
  // no modifier gives 0.
  const quint32 sym = e.nativeVirtualKey();
  switch (vk) {
    case VK_SHIFT: return sym == kXkShiftR ? VK_RSHIFT : VK_LSHIFT;
    case VK_CONTROL: return sym == kXkControlR ? VK_RCONTROL : VK_LCONTROL;
    case VK_MENU: return sym == kXkAltR || sym == kXkAltGr || e.key() == Qt::Key_AltGr ? VK_RMENU : VK_LMENU;
    default: return 0;
  }
}

// Changes the held bit alone, so releasing Caps Lock does not lose its toggle.
void SetDown(UINT vk, bool down) {
  BYTE& k = Keys()[vk & 0xFF];
  k = static_cast<BYTE>(down ? (k | kDown) : (k & ~kDown));
}

bool IsExtended(UINT vk, UINT sided) {
  switch (vk) {
    case VK_INSERT: case VK_DELETE: case VK_HOME: case VK_END: case VK_PRIOR: case VK_NEXT:
    case VK_LEFT: case VK_RIGHT: case VK_UP: case VK_DOWN: case VK_DIVIDE: case VK_NUMLOCK:
    case VK_LWIN: case VK_RWIN: case VK_APPS: case VK_SNAPSHOT:
      return true;
    // Windows does not mark the right Shift as extended, so only the right Control and Alt count
    // here.
    default: return sided == VK_RCONTROL || sided == VK_RMENU;
  }
}

}  // namespace

UINT VirtualKeyOf(int key, Qt::KeyboardModifiers mods) {
  // The keypad is tried first because Key_5 or Key_Plus would otherwise match the main keyboard's
  // codes. Key_Home finds nothing there and falls through to NamedKey.
  if (mods & Qt::KeypadModifier)
    if (UINT vk = KeypadKey(key)) return vk;
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return static_cast<UINT>('A' + (key - Qt::Key_A));
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return static_cast<UINT>('0' + (key - Qt::Key_0));
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return static_cast<UINT>(VK_F1 + (key - Qt::Key_F1));
  if (UINT vk = NamedKey(key)) return vk;
  return PunctuationKey(key);
}

// Reads the held bit left by earlier events, so it has to run before NoteKey for the same event;
// afterwards a first press would look like a repeat. With scan code 0x1E on a key that is not
// extended, a first press gives 0x001E0001, a repeat 0x401E0001 and the release 0xC01E0001.
LPARAM KeyParamOf(const QKeyEvent& e, UINT vk, bool down) {
  const BYTE was = Keys()[vk & 0xFF];
  DWORD l = 1;  // repeat count
  l |= (e.nativeScanCode() & 0xFF) << 16;
  if (IsExtended(vk, SidedModifier(vk, e))) l |= 1u << 24;
  if (!down || (was & kDown)) l |= 1u << 30;  // the key was down before
  if (!down) l |= 1u << 31;
  return static_cast<LPARAM>(static_cast<LONG>(l));
}

void NoteKey(const QKeyEvent& e, UINT vk, bool down) {
  // Without this check, keys that have no Windows code would share slot 0.
  if (!vk) return;
  BYTE& k = Keys()[vk & 0xFF];
  // A press toggles; auto-repeat presses of a held key do not.
  if (down && !(k & kDown)) k ^= kToggled;
  // Comes after the toggle test, which needs the held bit as it was before this event.
  SetDown(vk, down);
  if (UINT sided = SidedModifier(vk, e)) SetDown(sided, down);
}

void NoteMouseButtons(Qt::MouseButtons buttons) {
  // The set names the buttons held now, so a button missing from it is released.
  SetDown(VK_LBUTTON, buttons & Qt::LeftButton);
  SetDown(VK_RBUTTON, buttons & Qt::RightButton);
  SetDown(VK_MBUTTON, buttons & Qt::MiddleButton);
}

void NoteModifiers(Qt::KeyboardModifiers mods) {
  // A modifier released while another program had the focus is up again.
  const std::pair<Qt::KeyboardModifier, std::array<UINT, 3>> table[] = {
      {Qt::ShiftModifier, {VK_SHIFT, VK_LSHIFT, VK_RSHIFT}},
      {Qt::ControlModifier, {VK_CONTROL, VK_LCONTROL, VK_RCONTROL}},
      {Qt::AltModifier, {VK_MENU, VK_LMENU, VK_RMENU}},
  };
  for (const auto& [mod, codes] : table) {
    if (mods & mod) {
      // The modifier set does not name a side: the left key is assumed unless one side is already
      // held, so a right Shift recorded by NoteKey stays the only one down.
      if (!(Keys()[codes[1]] & kDown) && !(Keys()[codes[2]] & kDown)) SetDown(codes[1], true);
      SetDown(codes[0], true);
    } else {
      for (UINT vk : codes) SetDown(vk, false);
    }
  }
}

void ReleaseAllKeys() {
  // Toggles stay: losing the focus does not switch Caps Lock off.
  for (BYTE& k : Keys()) k &= kToggled;
}

}  // namespace kit
}  // namespace DuiLib

SHORT GetKeyState(int nVirtKey) {
  const BYTE k = DuiLib::kit::Keys()[static_cast<unsigned>(nVirtKey) & 0xFF];
  // Bit 15 makes the SHORT negative while the key is held, bit 0 is the toggle: Caps Lock on but
  // not held gives 1.
  SHORT r = (k & DuiLib::kit::kDown) ? static_cast<SHORT>(0x8000) : 0;
  return static_cast<SHORT>(r | (k & DuiLib::kit::kToggled));
}

SHORT GetAsyncKeyState(int vKey) {
  // Answers from the same table as GetKeyState, without the toggle bit.
  const BYTE k = DuiLib::kit::Keys()[static_cast<unsigned>(vKey) & 0xFF];
  return (k & DuiLib::kit::kDown) ? static_cast<SHORT>(0x8000) : 0;
}
