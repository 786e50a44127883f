// The chat control's message filter: keys and characters as undoable edits,
// the '#' emotion rule, input-method placement, mouse routing, and the
// notifications it forwards to the host.
#include <algorithm>

#include "richedit/ContentList.h"
#include "richedit/OleObjects.h"
#include "richedit/UIRichEditEx.h"
#include "platform/Time.h"
#include "setvara/TVPathMgr.h"
#include "uikit/Imm.h"
#include "uikit/PaintManagerUI.h"
#include "uikit/WinInput.h"
#include "uikit/WinUser.h"

using namespace DuiLib;

namespace {

// The range runs from WM_MOUSEMOVE to the X button messages. WM_MOUSEHWHEEL is 0x020E, so it lies
// outside and MessageHandler drops it with its closing return 0.
constexpr UINT kMouseFirst = 0x0200;
constexpr UINT kMouseLast = 0x020D;
constexpr UINT kKeyFirst = 0x0100;
constexpr UINT kKeyLast = 0x0109;
// These two values travel as the first parameter of "richeditexnotify", and a host tells the
// events apart by them, so changing one changes what hosts receive.
constexpr WPARAM kNotifyDoubleClick = 4;
constexpr WPARAM kNotifyAt = 5;
constexpr int kCaretMargin = 15;
// Emotion numbers are small; a larger one read from pasted content must not
// overflow when the next digit is appended.
constexpr int kLargestEmotionPrefix = 100000;
// LineUp compares this with the control's text exactly; if the label differs by one character,
// "moremessage" is not sent.
const char16_t kMoreMessageText[] = u"更多对话记录";

// GetKeyState sets the high bit of a signed short while the key is down, hence the test for a
// negative value.
bool Held(int vk) { return GetKeyState(vk) < 0; }

POINT PointOf(LPARAM lParam) { return POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}; }

bool IsButtonMessage(UINT msg) {
  return msg == WM_LBUTTONDOWN || msg == WM_LBUTTONUP || msg == WM_LBUTTONDBLCLK || msg == WM_RBUTTONDOWN ||
         msg == WM_RBUTTONUP;
}

// The walk starts at the control itself, so a control counts as inside itself; a null control
// gives false.
bool IsInside(const CControlUI* ancestor, const CControlUI* control) {
  for (const CControlUI* c = control; c; c = c->GetParent())
    if (c == ancestor) return true;
  return false;
}

// True for a high surrogate followed by a low one. The size test comes first, so a shorter range
// is rejected before it is indexed.
bool IsPair(const std::u16string& two) {
  return two.size() == 2 && two[0] >= 0xD800 && two[0] < 0xDC00 && two[1] >= 0xDC00 && two[1] < 0xE000;
}

}  // namespace

LRESULT CRichEditExUI::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) {
  // Cleared for each message. An arrow key or a drag beyond the text sets it again further down,
  // and PassOn reads it to decide whether to scroll.
  m_bFollowCaret = false;
  if (!IsVisible() || !IsEnabled() || !m_pManager) return 0;
  const bool mouse = uMsg >= kMouseFirst && uMsg <= kMouseLast;
  if ((mouse && !IsMouseEnabled()) || uMsg == WM_MOUSEWHEEL) return 0;

  if (uMsg == WM_IME_COMPOSITION) {
    HWND hWnd = m_pManager->GetPaintWindow();
    if (HIMC imc = ImmGetContext(hWnd)) {
      COMPOSITIONFORM form{};
      form.dwStyle = CFS_POINT;
      // The composition window opens at the system caret, which PlaceCaret keeps on the drawn one.
      GetCaretPos(&form.ptCurrentPos);
      ImmSetCompositionWindow(imc, &form);
      ImmReleaseContext(hWnd, imc);
    }
    return 0;
  }
  if (mouse || uMsg == WM_SETCURSOR) return HandleMouse(uMsg, wParam, lParam, bHandled);
  if (uMsg == WM_CONTEXTMENU) {
    POINT pt = PointOf(lParam);
    // WM_CONTEXTMENU carries screen coordinates, while FindControl and the text rectangle work in
    // client coordinates.
    ScreenToClient(m_pManager->GetPaintWindow(), &pt);
    CControlUI* at = m_pManager->FindControl(pt);
    if (!CDuiRect(GetTextRect()).Contains(pt) ||
        (at && at != this && at->IsMouseEnabled() && at->IsContextMenuUsed())) {
      bHandled = false;
      return 0;
    }
    return PassOn(uMsg, wParam, lParam, bHandled, false);
  }
  if (uMsg == WM_HELP) return PassOn(uMsg, wParam, lParam, bHandled, false);
  if (uMsg >= kKeyFirst && uMsg <= kKeyLast) {
    if (m_pManager->GetFocus() != this) return 0;
    return HandleKey(uMsg, wParam, lParam, bHandled);
  }
  return 0;
}

// Sends the message to the text services and sets bHandled to the given value only if that
// succeeds; on failure the caller's value stays. Scrolling comes before PlaceCaret because it
// shifts the caret's position in the window.
LRESULT CRichEditExUI::PassOn(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled, bool handled) {
  LRESULT result = 0;
  if (SUCCEEDED(TxSendMessage(uMsg, wParam, lParam, &result))) bHandled = handled;
  m_dragOut = false;  // a drag runs inside the message that starts it
  if (m_bFollowCaret) ScrollCaret();
  PlaceCaret();
  return result;
}

LRESULT CRichEditExUI::HandleMouse(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) {
  POINT pt = PointOf(lParam);
  // The lParam of WM_SETCURSOR holds a hit-test code and a message number, not a point, so the
  // position is read from the cursor.
  if (uMsg == WM_SETCURSOR) {
    GetCursorPos(&pt);
    ScreenToClient(m_pManager->GetPaintWindow(), &pt);
  }
  const RECT rc = GetTextRect();
  const bool inside = CDuiRect(rc).Contains(pt);
  // Stays true from a left press inside the text until the button is released, a double-click or a
  // right press, which marks the moves between as a drag.
  if (uMsg == WM_LBUTTONDOWN) m_bMouseDownInside = inside;
  else if (uMsg == WM_LBUTTONUP || uMsg == WM_LBUTTONDBLCLK || uMsg == WM_RBUTTONDOWN) m_bMouseDownInside = false;

  if (uMsg == WM_LBUTTONDBLCLK) {
    // Controls inside objects (bubbles, buttons) take no mouse input of
    // their own, yet answer double-clicks.
    CControlUI* target = m_pManager->FindControlForDbClick(pt);
    if (target && target != this && IsInside(this, target) && target->IsDbClickEnabled()) {
      TEventUI event;
      event.Type = UIEVENT_DBLCLICK;
      event.pSender = target;
      event.ptMouse = pt;
      event.wParam = wParam;
      event.lParam = lParam;
      event.dwTimestamp = GetTickCount();
      target->Event(event);
      return 0;
    }
  }
  if (IsButtonMessage(uMsg)) {
    CControlUI* at = m_pManager->FindControl(pt);
    // A button message outside the text, or over an embedded control that takes the mouse, is left
    // unhandled so that it does not move the selection here.
    if (!inside || (at && at != this && at->IsMouseEnabled())) {
      bHandled = false;
      return 0;
    }
  }
  // With the mouse captured, messages from outside the text still pass, so a selection drag can
  // continue past the edge.
  if (!HasMouseCapture() && !inside) return 0;
  if (uMsg == WM_LBUTTONDOWN || uMsg == WM_LBUTTONDBLCLK || uMsg == WM_RBUTTONDOWN) SetFocus();
  // Dragging above or below the text makes PassOn scroll to the caret. The bottom edge is
  // exclusive: with rc.bottom at 200, y = 200 scrolls and y = 199 does not.
  if (uMsg == WM_MOUSEMOVE && m_bMouseDownInside && (pt.y < rc.top || pt.y >= rc.bottom)) m_bFollowCaret = true;
  if (uMsg == WM_LBUTTONDBLCLK) {
    LONG cp = -1;
    if (GetHoverObject(&cp, nullptr) && m_pManager) {
      m_pManager->SendNotify(this, u"richeditexnotify", kNotifyDoubleClick, static_cast<LPARAM>(cp));
      bHandled = true;
      return 0;
    }
  }
  return PassOn(uMsg, wParam, lParam, bHandled, false);
}

// Editing keys act on WM_KEYDOWN and text arrives through WM_CHAR. One key press can produce both
// messages, so each edit must be made in just one of the branches.
LRESULT CRichEditExUI::HandleKey(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) {
  const bool alt = Held(VK_MENU);
  const bool ctrl = Held(VK_CONTROL);
  if (uMsg == WM_KEYDOWN) {
    if (alt) {
      bHandled = true;
      return 0;
    }
    if (ctrl) {
      if (!m_readOnly && wParam == VK_RETURN) ActionReplaceText(u"\n", true);
      return 0;
    }
    switch (wParam) {
      case VK_RETURN:
        if (!m_readOnly) ActionReplaceText(u"\n", true);
        return 0;
      case VK_BACK:
        if (!m_readOnly) Backspace();
        return 0;
      case VK_DELETE:
        if (!m_readOnly) Deletechar();
        return 0;
      case VK_LEFT:
      case VK_UP:
      case VK_RIGHT:
      case VK_DOWN:
        m_bFollowCaret = true;
        return PassOn(uMsg, wParam, lParam, bHandled, true);
      default:
        return 0;  // Home, End, Page Up and Down and the rest never move the caret
    }
  }
  if (uMsg == WM_CHAR) {
    if (alt) {
      // Alt+key arrives as a character too; none of it is text.
      bHandled = true;
      return 0;
    }
    if (ctrl) {
      // Ctrl with a letter arrives as the letter's place in the alphabet: A is 1, C is 3, V is 22,
      // X is 24, Y is 25 and Z is 26.
      switch (wParam) {
        case 1: SetSelAll(); break;
        case 3: Copy(); break;
        case 22: Paste(); break;
        case 24: Cut(); break;
        case 25: Redo(); break;
        case 26: Undo(); break;
        default: break;
      }
      return 0;
    }
    // Enter and Backspace also arrive here, as 13 and 8, after WM_KEYDOWN has already made their
    // edit; letting them through would insert a second character.
    if (m_readOnly || wParam < 32) return 0;
    HandleChar(static_cast<char16_t>(wParam));
    return 0;
  }
  return PassOn(uMsg, wParam, lParam, bHandled, true);
}

void CRichEditExUI::HandleChar(char16_t ch) {
  // A character outside the first plane comes as two units and goes in as one edit.
  const char16_t high = m_pendingHigh;
  // Cleared before any test, so a stored high unit can pair only with the very next character;
  // otherwise it is dropped.
  m_pendingHigh = 0;
  std::u16string text;
  if (ch >= 0xD800 && ch < 0xDC00) {
    m_pendingHigh = ch;
    return;
  }
  if (ch >= 0xDC00 && ch < 0xE000) {
    // A low unit with no high unit before it is discarded, so no half character enters the text.
    if (!high) return;
    text = {high, ch};
  } else {
    text.assign(1, ch);
  }
  if (!ApplySharpRule(ch)) ActionReplaceText(text, true);
  if (ch == u'@' && m_pManager) m_pManager->SendNotify(this, u"richeditexnotify", kNotifyAt);
  // m_hashPos is the caret position just after the '#'. It is set only once the mirror shows that
  // the '#' really stands there as text.
  if (ch == u'#' && m_hashRule) {
    long start, end;
    GetSel(start, end);
    if (start == end && start > 0) {
      ContentList before;
      CopySubContentList(m_mirror, before, static_cast<int>(start) - 1, 1);
      if (before.size() == 1 && before.front()->m_type == ContentBase::kString && before.front()->GetText() == u"#")
        m_hashPos = static_cast<int>(start);
    }
  }
  PlaceCaret();
}

// Turns '#' plus digits into an emotion, one digit at a time. With '#' at 0 and m_hashPos 1,
// typing 1 gives candidate 1; if that is a known emotion, it replaces the '#'. Typing 2 next reads
// the 1 back and tries 12. If 12 is unknown, the result is false and HandleChar inserts the 2 as
// plain text.
bool CRichEditExUI::ApplySharpRule(char16_t ch) {
  if (m_hashPos < 0 || ch < u'0' || ch > u'9') return false;
  long start, end;
  GetSel(start, end);
  if (start != m_hashPos || start <= 0) return false;
  ContentList before;
  CopySubContentList(m_mirror, before, static_cast<int>(start) - 1, 1);
  const int digit = ch - u'0';
  int candidate = 0;
  if (before.size() == 1) {
    ContentBase* item = before.front().get();
    if (item->m_type == ContentBase::kString && item->GetText() == u"#") {
      candidate = digit;
    } else if (item->m_type == ContentBase::kDefaultEmotion) {
      const int number = static_cast<ContentDefaultEmotion*>(item)->GetEmotionNum();
      if (number >= 0 && number < kLargestEmotionPrefix) candidate = number * 10 + digit;
    }
  }
  if (!CTVPathMgr::Instance().IsInputSystemEmotion(candidate)) return false;
  // Takes in the '#' or the earlier emotion along with anything selected after it, so a single
  // replacement covers them all.
  SetSel(start - 1, end);
  ActionReplaceEmotion(candidate, true);
  GetSel(start, end);
  // Recorded again so that the next digit can extend this emotion's number.
  m_hashPos = static_cast<int>(start);
  return true;
}

void CRichEditExUI::Backspace() {
  long start, end;
  GetSel(start, end);
  if (start == end) {
    if (start <= 0) return;
    // A surrogate pair is removed whole. With the caret at 5, deletion starts at 3 if units 3 and
    // 4 form a pair, otherwise at 4.
    const long from = start >= 2 && IsPair(GetTextRange(start - 2, start).Str()) ? start - 2 : start - 1;
    SetSel(from, start);
  }
  ActionReplaceText(u"", true);
}

void CRichEditExUI::Deletechar() {
  long start, end;
  GetSel(start, end);
  if (start == end) {
    const long length = GetTextLength();
    if (start >= length) return;
    // The bound is checked before the range is read: with length 5 and the caret at 4, only the
    // last unit is taken and nothing past the end is requested.
    SetSel(start, start + 1 < length && IsPair(GetTextRange(start, start + 2).Str()) ? start + 2 : start + 1);
  }
  ActionReplaceText(u"", true);
}

void CRichEditExUI::EnableSharp(bool enable) {
  // ApplySharpRule tests m_hashPos and not m_hashRule, so the position must be cleared for the
  // rule to stop. A call that changes nothing keeps a number being typed.
  if (enable != m_hashRule) m_hashPos = -1;
  m_hashRule = enable;
}

void CRichEditExUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  const std::u16string name = pstrName ? pstrName : u"";
  // Null becomes an empty string for the comparisons only; the base class receives the original
  // pointers. Any value other than exactly "true" switches the setting off.
  const std::u16string value = pstrValue ? pstrValue : u"";
  if (name == u"alwaysvscroll") SetVScrollBarAlwaysShown(value == u"true");
  else if (name == u"readonly") SetReadOnly(value == u"true");
  else CRichEditUI::SetAttribute(pstrName, pstrValue);
}

bool CRichEditExUI::OnTxNotify(DWORD iNotify, void* pv) {
  switch (iNotify) {
    case EN_CHANGE:
    case EN_MSGFILTER:
    case EN_DROPFILES:
    case EN_PROTECTED:
    case EN_STOPNOUNDO:
    case EN_SAVECLIPBOARD:
    case EN_OLEOPFAILED:
    case EN_OBJECTPOSITIONS:
    case EN_DRAGDROPDONE: {
      NMHDR local{};
      // The local header only gives the code below something to fill when pv is null; the host is
      // still sent pv itself.
      NMHDR* header = pv ? static_cast<NMHDR*>(pv) : &local;
      HWND hWnd = m_pManager ? m_pManager->GetPaintWindow() : nullptr;
      header->hwndFrom = hWnd;
      header->idFrom = hWnd ? static_cast<UINT_PTR>(GetWindowLongW(hWnd, GWL_ID)) : 0;
      header->code = iNotify;
      // Scrolling happens before the host is notified, so the host sees the view already adjusted.
      if (iNotify == EN_CHANGE) KeepCaretInView();
      break;
    }
    case EN_SELCHANGE:
    case EN_LINK:
      break;
    default:
      return false;
  }
  if (m_pManager) m_pManager->SendNotify(this, u"richeditnotify", iNotify, reinterpret_cast<LPARAM>(pv));
  return true;
}

// Follows the caret downwards after a change, but leaves the view alone in a read-only control or
// while text is selected.
void CRichEditExUI::KeepCaretInView() {
  long start, end;
  GetSel(start, end);
  if (m_readOnly || start != end) return;
  if (start >= GetTextLength()) {
    EndDown();
    return;
  }
  const POINT caret = PosFromChar(static_cast<UINT>(start));
  const LONG bottom = GetPos().bottom;
  if (caret.y + kCaretMargin <= bottom) return;
  const SIZE pos = GetScrollPos();
  const SIZE range = GetScrollRange();
  // With scroll 40, caret.y 310 and bottom 300, the target is 40 + 310 + 15 - 300 = 65; a range of
  // 50 caps it at 50.
  const LONG wanted = std::min<LONG>(pos.cy + caret.y + kCaretMargin - bottom, range.cy);
  if (wanted != pos.cy) SetScrollPos(SIZE{pos.cx, wanted});
}

void CRichEditExUI::LineUp() {
  // Read before the base class scrolls, so the step that reaches the top sends nothing; only a
  // further step up from there asks for older messages.
  const SIZE pos = GetScrollPos();
  const SIZE range = GetScrollRange();
  CRichEditUI::LineUp();
  if (pos.cy != 0 || range.cy == 0 || !m_pManager) return;
  // The more-content object's first control offers the older messages.
  for (int i = 0; i < GetCount(); ++i) {
    auto* layout = dynamic_cast<CContainerUI*>(GetItemAt(i));
    CControlUI* first = layout && layout->GetCount() > 0 ? layout->GetItemAt(0) : nullptr;
    if (!first || first->GetKindCode() != quillon::kFlagMoreContent) continue;
    if (first->IsVisible() && first->GetText() == kMoreMessageText) m_pManager->SendNotify(this, u"moremessage");
    return;
  }
}

// Input-method candidates open at the system caret: it follows the caret
// the control draws.
void CRichEditExUI::PlaceCaret() {
  if (!m_pManager || m_pManager->GetFocus() != this || m_readOnly) return;
  HWND hWnd = m_pManager->GetPaintWindow();
  long start, end;
  GetSel(start, end);
  const POINT at = PosFromChar(static_cast<UINT>(end));
  // SetCaretPos fails when there is no system caret yet; one is then created, at least 1 high, and
  // positioned.
  if (!SetCaretPos(at.x, at.y)) {
    CreateCaret(hWnd, nullptr, 1, std::max(1, GetLineHeight()));
    SetCaretPos(at.x, at.y);
  }
}
