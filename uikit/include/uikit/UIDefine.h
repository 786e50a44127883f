#pragma once
// Plain types shared by every part of the window kit: events, notifications,
// listener interfaces, state flags and text-format flags.

#include "platform/WinTypes.h"
#include "uikit/DuiString.h"

namespace DuiLib {

class CControlUI;
class CPaintManagerUI;

using LPCTSTR = const WCHAR*;

// Events a control receives through DoEvent, in the kit's numbering. The
// suite builds key events itself (key down 3, key up 4, char 5) with these numbers.
enum EVENTTYPE_UI {
  UIEVENT__FIRST = 1,
  UIEVENT__KEYBEGIN,
  UIEVENT_KEYDOWN,        // 3
  UIEVENT_KEYUP,          // 4
  UIEVENT_CHAR,           // 5
  UIEVENT_SYSKEY,
  UIEVENT__KEYEND,
  UIEVENT__MOUSEBEGIN,
  UIEVENT_MOUSEMOVE,
  UIEVENT_MOUSELEAVE,
  UIEVENT_MOUSEENTER,
  UIEVENT_MOUSEHOVER,
  UIEVENT_BUTTONDOWN,
  UIEVENT_BUTTONUP,
  UIEVENT_RBUTTONDOWN,
  UIEVENT_DBLCLICK,
  UIEVENT_CONTEXTMENU,
  UIEVENT_SCROLLWHEEL,
  UIEVENT__MOUSEEND,
  UIEVENT_KILLFOCUS,
  UIEVENT_SETFOCUS,
  UIEVENT_WINDOWSIZE,
  UIEVENT_SETCURSOR,
  UIEVENT_TIMER,
  UIEVENT_NOTIFY,
  UIEVENT_COMMAND,
  UIEVENT__LAST,
};

// Control state bits (GetButtonState and friends).
enum : UINT {
  UISTATE_FOCUSED = 0x00000001,
  UISTATE_SELECTED = 0x00000002,
  UISTATE_DISABLED = 0x00000004,
  UISTATE_HOT = 0x00000008,
  UISTATE_PUSHED = 0x00000010,
  UISTATE_READONLY = 0x00000020,
  UISTATE_CAPTURED = 0x00000040,
};

// FindControl flags.
enum : UINT {
  UIFIND_ALL = 0x00000000,
  UIFIND_VISIBLE = 0x00000001,
  UIFIND_ENABLED = 0x00000002,
  UIFIND_HITTEST = 0x00000004,
  UIFIND_UPDATETEST = 0x00000008,
  UIFIND_TOP_FIRST = 0x00000010,
  UIFIND_ME_FIRST = 0x80000000,
};

// What a control wants to receive (GetControlFlags).
enum : UINT {
  UIFLAG_TABSTOP = 0x00000001,
  UIFLAG_SETCURSOR = 0x00000002,
  UIFLAG_WANTRETURN = 0x00000004,
  UIFLAG_WANTTAB = 0x00000008,  // Tab goes to the control, which moves focus on itself
};

// Text format flags with the GDI values the suite passes (0x2C10 is
// calculate-rectangle | word-break | no-prefix | edit-control).
enum : UINT {
  DT_TOP = 0x00000000,
  DT_LEFT = 0x00000000,
  DT_CENTER = 0x00000001,
  DT_RIGHT = 0x00000002,
  DT_VCENTER = 0x00000004,
  DT_BOTTOM = 0x00000008,
  DT_WORDBREAK = 0x00000010,
  DT_SINGLELINE = 0x00000020,
  DT_EXPANDTABS = 0x00000040,
  DT_NOCLIP = 0x00000100,
  DT_CALCRECT = 0x00000400,
  DT_NOPREFIX = 0x00000800,
  DT_EDITCONTROL = 0x00002000,
  DT_PATH_ELLIPSIS = 0x00004000,
  DT_END_ELLIPSIS = 0x00008000,
  DT_WORD_ELLIPSIS = 0x00040000,
  DT_NOFULLWIDTHCHARBREAK = 0x00080000,  // accepted; breaking follows the text engine
};

struct TEventUI {
  int Type = 0;
  CControlUI* pSender = nullptr;
  DWORD dwTimestamp = 0;
  POINT ptMouse{0, 0};
  WCHAR chKey = 0;
  WORD wKeyState = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
};

struct TNotifyUI {
  CDuiString sType;
  CDuiString sVirtualWnd;
  CControlUI* pSender = nullptr;
  DWORD dwTimestamp = 0;
  POINT ptMouse{0, 0};
  WPARAM wParam = 0;
  LPARAM lParam = 0;
};

// Receives the notifications of a paint manager's controls.
class INotifyUI {
 public:
  virtual void Notify(TNotifyUI& msg) = 0;

 protected:
  ~INotifyUI() = default;
};

// Sees every window message before the paint manager handles it.
class IMessageFilterUI {
 public:
  virtual LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) = 0;

 protected:
  ~IMessageFilterUI() = default;
};

// Makes the controls of layout tags the kit does not know.
class IDialogBuilderCallback {
 public:
  virtual CControlUI* CreateControl(LPCTSTR pstrClass) = 0;

 protected:
  ~IDialogBuilderCallback() = default;
};

// Rectangle helpers the kit's callers use on RECTs.
class CDuiRect : public RECT {
 public:
  CDuiRect() : RECT{0, 0, 0, 0} {}
  CDuiRect(const RECT& rc) : RECT(rc) {}  // NOLINT
  CDuiRect(LONG l, LONG t, LONG r, LONG b) : RECT{l, t, r, b} {}
  int GetWidth() const { return right - left; }
  int GetHeight() const { return bottom - top; }
  bool IsNull() const { return left == 0 && right == 0 && top == 0 && bottom == 0; }
  bool IsEmptyArea() const { return right <= left || bottom <= top; }
  void Offset(int cx, int cy) {
    left += cx;
    right += cx;
    top += cy;
    bottom += cy;
  }
  void Deflate(int l, int t, int r, int b) {
    left += l;
    top += t;
    right -= r;
    bottom -= b;
  }
  bool Contains(POINT pt) const { return pt.x >= left && pt.x < right && pt.y >= top && pt.y < bottom; }
  // Intersection; an empty result becomes all zero.
  bool Intersect(const RECT& other);
  void Union(const RECT& other);
};

}  // namespace DuiLib
