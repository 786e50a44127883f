/*
 * Covers one monitor with a window that shows a frozen copy of it and lets the user pick a
 * rectangle, draw on it, and copy or save the result. The constructor takes the copy and the
 * window rectangles first; InitIMWindow then places the window and wires up the controls.
 * HandleMessage splits mouse input between the UI kit and the capture, whose handlers work through
 * the flags m_bSelecting, m_bSelected, m_bDrawing and m_bMoving. Those handlers share m_rcSelect,
 * kept in window coordinates, and the paint methods, toolbar placement and picture export read it.
 * ClearSelectRect brings this state back to the start.
 */
#include "dialogs/CatchScreenDlg.h"

#include <algorithm>
#include <string>

#include "platform/Format.h"
#include "platform/Startup.h"
#include "platform/Thread.h"
#include "platform/Time.h"
#include "richedit/IMCliboardManager.h"
#include "setvara/ConfigDB.h"
#include "setvara/TVPathMgr.h"
#include "uikit/ButtonUI.h"
#include "uikit/ComboUI.h"
#include "uikit/ContainerUI.h"
#include "uikit/LabelUI.h"
#include "uikit/ListUI.h"
#include "uikit/OptionUI.h"
#include "uikit/RenderEngine.h"
#include "uikit/ScreenCapture.h"
#include "uikit/WinCursor.h"
#include "uikit/WinGdi.h"
#include "uikit/WinUser.h"
#include "uikit/XImage.h"

#include "dialogs/BubbleTip.h"
#include "dialogs/CommonDlgMgr.h"
#include "dialogs/EnlargerUI.h"
#include "dialogs/IMFileDlg.h"
#include "dialogs/IMWindowMsg.h"
#include "dialogs/RichEditScreenUI.h"
#include "dialogs/ScreenBkContainerUI.h"
#include "dialogs/ScreenBkGraphic.h"

using namespace DuiLib;

// Colours are opaque ARGB. Entry 0 is the pen colour when none has been stored, and
// OnSwatchChanged refuses any colour that is not in this table.
const DWORD CCatchScreenDlg::kPalette[kPaletteSize] = {
    0xFF000000, 0xFF808080, 0xFF800000, 0xFF808000, 0xFF008000, 0xFF000080, 0xFF800080, 0xFF008080,
    0xFFFFFFFF, 0xFFC0C0C0, 0xFFFF0000, 0xFFFFFF00, 0xFF00FF00, 0xFF0000FF, 0xFFFF00FF, 0xFF00FFFF,
};

namespace {

constexpr char16_t kSection[] = u"Main";
constexpr char16_t kPenSizeKey[] = u"SelectedPenSize";
constexpr char16_t kPenColorKey[] = u"SelectedPenColor";

// Opaque: the layout's frame colour came without alpha, and a frame that
// blends at alpha 0 would not show.
constexpr DWORD kFrameColor = 0xFF00A8EE;
// Alpha 0x33 is 51 of 255, so dimmed areas lose about a fifth of their brightness and stay
// readable.
constexpr DWORD kDimColor = 0x33000000;
constexpr DWORD kCrossColor = 0xB200ABFD;
// Depth in pixels of the strip along the inner side of the selection's edge that HitHandle treats
// as a handle.
constexpr int kHandleZone = 4;
constexpr int kToolbarGap = 5;      // between the selection and the toolbar
constexpr int kPanelGap = 40;       // from the selection to the panel's near edge
constexpr int kEnlargerWidth = 124;
constexpr int kEnlargerHeight = 131;
constexpr int kEnlargerRight = 134;   // the panel and its 10 px gap
constexpr int kEnlargerBelow = 151;   // the panel and its 20 px gap
// Compared with the time since the last press that reached the capture, to tell a double click
// meant for the capture from one meant for a control.
constexpr int kDoubleClickMs = 800;
constexpr int kSwatchKind = 1;
constexpr int kStartFontSize = 8;

// Right and bottom are exclusive here and in Contains, so a rectangle with left == right holds no
// pixel. Inverted rectangles count as empty too.
bool IsEmptyRect(const RECT& rc) { return rc.left >= rc.right || rc.top >= rc.bottom; }

bool Contains(const RECT& rc, POINT pt) {
  return pt.x >= rc.left && pt.x < rc.right && pt.y >= rc.top && pt.y < rc.bottom;
}

// Intersection of the two. When they don't meet, the result is inverted rather than zero, which
// IsEmptyRect still reports as empty.
RECT Clamp(const RECT& rc, const RECT& to) {
  return RECT{std::max(rc.left, to.left), std::max(rc.top, to.top), std::min(rc.right, to.right),
              std::min(rc.bottom, to.bottom)};
}

// Lets a drag run in any direction: from (50,40) to (10,90) gives {10,40,50,90}.
RECT Normalized(POINT a, POINT b) {
  return RECT{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

void SetVisible(CControlUI* control, bool visible) {
  if (control && control->IsVisible() != visible) control->SetVisible(visible);
}

LPCTSTR ZoneCursor(int handle) {
  switch (handle) {
    case CCatchScreenDlg::kHandleTopLeft:
    case CCatchScreenDlg::kHandleBottomRight: return IDC_SIZENWSE;
    case CCatchScreenDlg::kHandleTopRight:
    case CCatchScreenDlg::kHandleBottomLeft: return IDC_SIZENESW;
    case CCatchScreenDlg::kHandleLeft:
    case CCatchScreenDlg::kHandleRight: return IDC_SIZEWE;
    case CCatchScreenDlg::kHandleTop:
    case CCatchScreenDlg::kHandleBottom: return IDC_SIZENS;
    default: return IDC_SIZEALL;
  }
}

// The cursor is loaded from a file, so the caller owns the handle; the destructor of the dialog
// frees the three it keeps. No path gives null.
HCURSOR LoadCommonCursor(int id) {
  const std::u16string path = CTVPathMgr::Instance().GetCommonCursorPath(id);
  return path.empty() ? nullptr : LoadCursorFromFileW(path.c_str());
}

// A memory context with the bitmap selected, undone on scope exit.
class BitmapDC {
 public:
  BitmapDC(HDC like, HBITMAP bitmap) : m_dc(CreateCompatibleDC(like)) {
    if (m_dc && bitmap) m_old = SelectObject(m_dc, bitmap);
  }
  // The former bitmap goes back in before the context is deleted, which frees the caller's bitmap
  // to be selected elsewhere or deleted.
  ~BitmapDC() {
    if (!m_dc) return;
    if (m_old) SelectObject(m_dc, m_old);
    DeleteDC(m_dc);
  }
  BitmapDC(const BitmapDC&) = delete;
  BitmapDC& operator=(const BitmapDC&) = delete;
  // Null if either the context or the selection failed, so callers need a single check before
  // drawing.
  HDC get() const { return m_old ? m_dc : nullptr; }

 private:
  HDC m_dc;
  HGDIOBJ m_old = nullptr;
};

}  // namespace

// Sets the fixed position and size as well as the current rectangle: the first are what a later
// layout pass works from, the second moves the control at once. Setting just one would let the two
// drift apart.
void CCatchScreenDlg::PlaceFloat(CControlUI* control, const RECT& rc) {
  if (!control) return;
  control->SetFixedXY(SIZE{rc.left, rc.top});
  control->SetFixedWidth(rc.right - rc.left);
  control->SetFixedHeight(rc.bottom - rc.top);
  control->SetPos(rc, false);
}

// Joins this thread's input state to that of the thread owning the foreground window. With no
// foreground window the thread id is 0, and nothing is attached then or when both threads are the
// same.
void AttachForegroundThread() {
  const DWORD foreground = GetWindowThreadProcessId(GetForegroundWindow(), nullptr);
  const DWORD current = GetCurrentThreadId();
  if (foreground && foreground != current) AttachThreadInput(current, foreground, TRUE);
}

// One value shared by all instances, in GetTickCount milliseconds. Callers subtract as unsigned,
// so the difference stays right when the counter wraps.
DWORD& CCatchScreenDlg::LastLButtonDownTime() {
  static DWORD time = 0;
  return time;
}

// InitCatchDlg copies the screen here, before InitIMWindow shows this window, so the window cannot
// appear in its own picture.
CCatchScreenDlg::CCatchScreenDlg() {
  m_nPenWidth = g_UserConfigDB.GetIntValue(kSection, kPenSizeKey, 1);
  // The store holds an int, so the colour passes through a signed value with its bits kept:
  // 0xFF000000 goes in as -16777216 and comes back as 0xFF000000.
  m_dwPenColor = static_cast<DWORD>(g_UserConfigDB.GetIntValue(kSection, kPenColorKey, static_cast<int>(kPalette[0])));
  m_nFontSize = kStartFontSize;
  m_nTool = kToolNone;
  AttachForegroundThread();
  InitCatchDlg();
}

CCatchScreenDlg::~CCatchScreenDlg() {
  m_graphics.clear();
  if (m_hScreenBmp) DeleteObject(m_hScreenBmp);
  // These came from files and belong to the dialog. The system cursors from LoadCursorW are
  // shared, and so are not kept or destroyed.
  for (HCURSOR c : {m_hDefaultCursor, m_hMoveCursor, m_hPenCursor})
    if (c) DestroyCursor(c);
}

void CCatchScreenDlg::InitCatchDlg() {
  m_rcMonitor = GetCurrScreenRect();
  // Falls back to the primary screen's size at origin 0,0 when no monitor rectangle was found.
  if (IsEmptyRect(m_rcMonitor)) m_rcMonitor = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  m_hScreenBmp = IsEmptyRect(m_rcMonitor) ? nullptr : CopyScreenToBitmap(m_rcMonitor);
  m_windowRects.clear();
  // Filtered in the window's coordinates: in screen ones a monitor left of
  // or above the primary would lose or clip every window.
  for (const TopLevelWindowInfo& w : EnumTopLevelWindows()) {
    if (!w.visible) continue;
    // For a monitor whose left edge is at -1920, a window at screen x -1900 gets x 20 here.
    RECT rc{w.rc.left - m_rcMonitor.left, w.rc.top - m_rcMonitor.top, w.rc.right - m_rcMonitor.left,
            w.rc.bottom - m_rcMonitor.top};
    // Drops windows wholly left of or above the monitor. Those that reach past the right or bottom
    // edge are kept whole and cut later by WindowRectAt.
    if (rc.right < 0 || rc.bottom < 0) continue;
    rc.left = std::max<LONG>(rc.left, 0);
    rc.top = std::max<LONG>(rc.top, 0);
    if (IsEmptyRect(rc)) continue;
    // The enumeration order is kept, and WindowRectAt returns the first match, so sorting this
    // list would change which of two overlapping windows is picked.
    m_windowRects.push_back(rc);
  }
  m_hDefaultCursor = LoadCommonCursor(1);
  m_hMoveCursor = LoadCommonCursor(6);
  m_hPenCursor = LoadCommonCursor(7);
}

CDuiString CCatchScreenDlg::GetSkinFile() { return CDuiString(u"xml\\CutPictureDlg.xml"); }

CControlUI* CCatchScreenDlg::CreateControl(LPCTSTR pstrClass) {
  if (pstrClass && std::u16string(pstrClass) == u"ScreenBkContainer") return new CScreenBkContainerUI;
  return nullptr;
}

// Null when there is no root yet or it has another type, so callers test the result.
CScreenBkContainerUI* CCatchScreenDlg::Root() const {
  return dynamic_cast<CScreenBkContainerUI*>(m_PaintManager.GetRoot());
}

bool CCatchScreenDlg::GetSkinInfo(unsigned int, DuiSkinInfo&) {
  // A skin's background would cover the frozen screen.
  return false;
}

void CCatchScreenDlg::InitIMWindow() {
  if (CScreenBkContainerUI* root = Root()) {
    root->SetScreen(m_hScreenBmp, this);
    root->SetBkColor(0);
  }
  // The window must start exactly at the monitor's corner: CursorInClient and the window list turn
  // screen coordinates into window ones by subtracting that corner and nothing else.
  SetWindowPos(m_hWnd, nullptr, m_rcMonitor.left, m_rcMonitor.top, m_rcMonitor.right - m_rcMonitor.left,
               m_rcMonitor.bottom - m_rcMonitor.top, SWP_SHOWWINDOW);
  SetCursor(m_hDefaultCursor);
  // AddColor puts its rows into m_ui.vltColor, which LoadControls looks up, so this order matters.
  LoadControls();
  AddColor();
}

// A control that the layout lacks, or that has another type, leaves its pointer null. The code
// that uses these pointers therefore checks them, and the window works without the part.
void CCatchScreenDlg::LoadControls() {
  auto find = [this](LPCTSTR name) { return m_PaintManager.FindControl(name); };
  auto container = [&](LPCTSTR name) { return dynamic_cast<CContainerUI*>(find(name)); };
  m_ui.chkFontEdit = dynamic_cast<CCheckBoxUI*>(find(u"chk_font_edit"));
  m_ui.chkRect = dynamic_cast<CCheckBoxUI*>(find(u"chk_rect"));
  m_ui.chkOval = dynamic_cast<CCheckBoxUI*>(find(u"chk_oval"));
  m_ui.chkLine = dynamic_cast<CCheckBoxUI*>(find(u"chk_line"));
  m_ui.chkBrush = dynamic_cast<CCheckBoxUI*>(find(u"chk_brush"));
  m_ui.optPenS = dynamic_cast<COptionUI*>(find(u"opt_pen_s"));
  m_ui.optPenM = dynamic_cast<COptionUI*>(find(u"opt_pen_m"));
  m_ui.optPenL = dynamic_cast<COptionUI*>(find(u"opt_pen_l"));
  m_ui.btnSave = dynamic_cast<CButtonUI*>(find(u"btn_save"));
  m_ui.btnUndo = dynamic_cast<CButtonUI*>(find(u"btn_undo"));
  m_ui.btnClose = dynamic_cast<CButtonUI*>(find(u"btn_close"));
  m_ui.btnOk = dynamic_cast<CButtonUI*>(find(u"btn_ok"));
  m_ui.combFontSize = dynamic_cast<CComboUI*>(find(u"comb_font_size"));
  m_ui.lbShowSelectedColor = find(u"lb_show_selected_color");
  m_ui.vltPenAndColor = container(u"vlt_pen_and_color");
  m_ui.cutPicture = container(u"cut_picture");
  m_ui.vltColor = container(u"vlt_color");
  m_ui.vltEnlarger = container(u"vlt_enlarger");
  m_ui.hltEnlarger = container(u"hlt_enlarger");
  m_ui.hltPenSize = container(u"hlt_pen_size");
  m_ui.hltFontSize = container(u"hlt_font_size");
  m_ui.lbColor = dynamic_cast<CLabelUI*>(find(u"lb_color"));
  m_ui.lbSize = dynamic_cast<CLabelUI*>(find(u"lb_size"));

  if (m_ui.hltEnlarger) {
    auto* enlarger = new CEnlargerUI;
    enlarger->SetCatchScreenDlg(this);
    m_ui.hltEnlarger->Add(enlarger);
  }
  if (m_ui.lbShowSelectedColor) m_ui.lbShowSelectedColor->SetBkColor(m_dwPenColor);
  // OnPenWidthChosen stores 1, 5 or 10. Any stored value other than 1 and 5 shows the large pen as
  // chosen, while m_nPenWidth keeps the stored number.
  COptionUI* pen = m_nPenWidth == 1 ? m_ui.optPenS : m_nPenWidth == 5 ? m_ui.optPenM : m_ui.optPenL;
  if (pen) pen->Selected(true, false);
}

// Builds the 16 palette entries as two rows of eight.
void CCatchScreenDlg::AddColor() {
  if (!m_ui.vltColor) return;
  constexpr int kPerRow = 8;
  CHorizontalLayoutUI* row = nullptr;
  for (int i = 0; i < kPaletteSize; ++i) {
    if (i % kPerRow == 0) {
      row = new CHorizontalLayoutUI;
      row->SetFixedHeight(15);
      m_ui.vltColor->Add(row);
    }
    // The fixed 16 px cell gives the swatch room to grow: at rest it takes 3 + 10 px, under the
    // pointer 1 + 13 px, so its neighbours don't shift.
    auto* cell = new CVerticalLayoutUI;
    cell->SetFixedWidth(16);
    cell->SetFixedHeight(16);
    row->Add(cell);
    const DWORD color = kPalette[i];
    auto* swatch = new COptionUI;
    swatch->SetPadding(RECT{3, 3, 0, 0});
    swatch->SetFixedWidth(10);
    swatch->SetFixedHeight(10);
    // Notify recognises a swatch by this kind code, as swatches have no pointer in m_ui.
    swatch->SetKindCode(kSwatchKind);
    swatch->SetTag(color);
    swatch->SetBorderSize(1);
    swatch->SetBorderColor(0xFF000000);
    // OnSwatchChanged reads the chosen colour back from this background, so it must stay an exact
    // palette value.
    swatch->SetBkColor(color);
    swatch->SetHotBkColor(color);
    swatch->SetSelectedBkColor(color);
    swatch->OnEvent += MakeDelegate(this, &CCatchScreenDlg::OnSwatchEvent);
    cell->Add(swatch);
  }
}

// The whole window counts as client area, so presses near its edges arrive as the client mouse
// messages that HandleMessage handles, not as moves or resizes by the system.
LRESULT CCatchScreenDlg::OnNcHitTest(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  bHandled = TRUE;
  return HTCLIENT;
}

LRESULT CCatchScreenDlg::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) {
  return CIMWindowBase::MessageHandler(uMsg, wParam, lParam, bHandled);
}

// True hands the mouse message to the UI kit, false to the capture's own handlers.
bool CCatchScreenDlg::RoutesToKit(UINT uMsg, POINT pt) const {
  // A press held on the capture belongs to it until released: a drag or a
  // stroke that passes over the toolbar must not stop half done.
  if (m_bSelecting || m_bMoving) return false;
  if (m_bDrawing && uMsg == WM_LBUTTONUP) return false;
  CControlUI* over = m_PaintManager.FindControl(pt);
  // The bare root counts as the capture's surface. So does a disabled control, which lets a new
  // shape start on top of a finished text box.
  if (!over || over == m_PaintManager.GetRoot() || !over->IsEnabled()) return false;
  if (!m_bDrawing) return true;
  // While drawing, a double click over a control within 800 ms of the last press still belongs to
  // the capture, where it copies the picture; a later one goes to the control.
  return !(uMsg == WM_LBUTTONDBLCLK && GetTickCount() - LastLButtonDownTime() < static_cast<DWORD>(kDoubleClickMs));
}

LRESULT CCatchScreenDlg::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  // The wheel is left out because its coordinates are relative to the screen, not the window, so
  // the hit tests below would go wrong.
  if (uMsg >= WM_MOUSEFIRST && uMsg <= WM_MOUSELAST && uMsg != WM_MOUSEWHEEL) {
    const POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    // Hit tests below need the toolbar where the last step put it.
    m_PaintManager.UpdateLayout();
    if (RoutesToKit(uMsg, pt)) {
      m_bKitHasPointer = true;
    } else {
      // The kit saw the pointer last over its controls: tell them it left,
      // or a hot button or a grown swatch would stay so.
      if (m_bKitHasPointer && uMsg == WM_MOUSEMOVE) {
        m_bKitHasPointer = false;
        LRESULT ignored = 0;
        m_PaintManager.MessageHandler(WM_MOUSELEAVE, 0, 0, ignored);
      }
      switch (uMsg) {
        case WM_LBUTTONDOWN: OnLButtonDown(pt); return 0;
        case WM_MOUSEMOVE: OnMouseMove(pt); return 0;
        case WM_LBUTTONUP: OnLButtonUp(pt); return 0;
        case WM_RBUTTONDOWN: OnRButtonDown(); return 0;
        case WM_LBUTTONDBLCLK:
          // Leaving the switch this way reaches the base class call at the end, unlike the other
          // cases, which return.
          if (m_bSelecting) break;  // the kit's, as the drag goes on
          if (m_bSelected && m_PaintManager.FindControl(pt) != m_PaintManager.GetRoot() &&
              GetTickCount() - LastLButtonDownTime() >= static_cast<DWORD>(kDoubleClickMs))
            break;
          OnLButtonDblClk(pt);
          return 0;
        // Remaining mouse messages over the capture end here and don't reach the base class.
        default: return 0;
      }
    }
  }
  return CIMWindowBase::HandleMessage(uMsg, wParam, lParam);
}

// With a monitor whose left edge is at 1920, a cursor at screen x 2000 gives 80.
POINT CCatchScreenDlg::CursorInClient() const {
  POINT pt{0, 0};
  GetCursorPos(&pt);
  return POINT{pt.x - m_rcMonitor.left, pt.y - m_rcMonitor.top};
}

RECT CCatchScreenDlg::ClientMonitor() const {
  return RECT{0, 0, m_rcMonitor.right - m_rcMonitor.left, m_rcMonitor.bottom - m_rcMonitor.top};
}

// Cut to the monitor, since listed windows may extend past its right or bottom edge. All zero when
// no window lies under the point, which callers test with IsEmptyRect.
RECT CCatchScreenDlg::WindowRectAt(POINT pt) const {
  for (const RECT& rc : m_windowRects)
    if (Contains(rc, pt)) return Clamp(rc, ClientMonitor());
  return RECT{0, 0, 0, 0};
}

// Runs on mouse moves and again on painting, so the frame shows the current state. During a drag
// it follows the pointer, before a choice it shows the window under the cursor or else the whole
// monitor, and once selected it leaves the rectangle alone so that MoveStep's changes last.
void CCatchScreenDlg::UpdateShownRect() {
  if (m_bSelecting) {
    // An end of (-1,-1) means the pointer hasn't moved since the press, so there is no rectangle
    // to show yet.
    if (m_ptDragEnd.x != -1 || m_ptDragEnd.y != -1) m_rcSelect = Normalized(m_ptDragStart, m_ptDragEnd);
  } else if (!m_bSelected) {
    m_rcSelect = WindowRectAt(CursorInClient());
    if (IsEmptyRect(m_rcSelect)) m_rcSelect = ClientMonitor();
  }
}

void CCatchScreenDlg::OnLButtonDown(POINT pt) {
  LastLButtonDownTime() = GetTickCount();
  if (!m_bSelecting && !m_bSelected) {
    // Must come before the two assignments below, as it resets both m_bSelecting and
    // m_ptDragStart.
    ClearSelectRect();
    m_bSelecting = true;
    m_ptDragStart = pt;
    return;
  }
  // With a selection made, a press outside it does nothing; the right button is what drops the
  // selection.
  if (!m_bSelected || !Contains(m_rcSelect, pt)) return;
  if (m_nTool != kToolNone) StartGraphic(pt);
  else StartMoving(pt, HitHandle(pt));
}

void CCatchScreenDlg::StartMoving(POINT pt, int handle) {
  m_bMoving = true;
  m_nHandle = handle;
  SetCursor(handle == kHandleMove ? m_hMoveCursor : LoadCursorW(nullptr, ZoneCursor(handle)));
  const bool left = handle == kHandleTopLeft || handle == kHandleBottomLeft || handle == kHandleLeft;
  const bool top = handle == kHandleTopLeft || handle == kHandleTopRight || handle == kHandleTop;
  // Remembers the coordinate of the edge being dragged, by which MoveStep finds that edge again.
  // For a handle on the top or bottom side the x value is set but not used, and likewise y for the
  // left and right sides.
  m_nDragX = left ? m_rcSelect.left : m_rcSelect.right;
  m_nDragY = top ? m_rcSelect.top : m_rcSelect.bottom;
  m_ptLast = pt;
}

// For a selection {100,100,300,200}, (102,102) hits the top-left corner, (102,150) the left edge
// and (150,150) the move area. If the selection is under 8 px in a direction the zones overlap,
// and the earlier entry in the table wins.
int CCatchScreenDlg::HitHandle(POINT pt) const {
  const LONG l = m_rcSelect.left, t = m_rcSelect.top, r = m_rcSelect.right, b = m_rcSelect.bottom;
  const int z = kHandleZone;
  const struct {
    RECT zone;
    int handle;
  } zones[] = {
      {{l, t, l + z, t + z}, kHandleTopLeft},     {{r - z, t, r, t + z}, kHandleTopRight},
      {{l, b - z, l + z, b}, kHandleBottomLeft},  {{r - z, b - z, r, b}, kHandleBottomRight},
      {{l, t + z, l + z, b - z}, kHandleLeft},    {{l + z, t, r - z, t + z}, kHandleTop},
      {{r - z, t + z, r, b - z}, kHandleRight},   {{l + z, b - z, r - z, b}, kHandleBottom},
  };
  for (const auto& zone : zones)
    if (Contains(zone.zone, pt)) return zone.handle;
  return Contains(m_rcSelect, pt) ? kHandleMove : kHandleNone;
}

void CCatchScreenDlg::MoveStep(POINT pt) {
  const RECT m = ClientMonitor();
  int sx = pt.x - m_ptLast.x, sy = pt.y - m_ptLast.y;
  RECT& s = m_rcSelect;
  if (m_nHandle == kHandleMove) {
    // Limits the step so the selection stays on the monitor: with edges at 1800 and 1900 on a 1920
    // px wide monitor, a step of 50 becomes 20. The inner max keeps the upper bound from falling
    // below the lower, which std::clamp requires.
    sx = std::clamp<int>(sx, m.left - s.left, std::max<int>(m.left - s.left, m.right - s.right));
    sy = std::clamp<int>(sy, m.top - s.top, std::max<int>(m.top - s.top, m.bottom - s.bottom));
    s = RECT{s.left + sx, s.top + sy, s.right + sx, s.bottom + sy};
  } else {
    const bool dragsX = m_nHandle != kHandleTop && m_nHandle != kHandleBottom;
    const bool dragsY = m_nHandle != kHandleLeft && m_nHandle != kHandleRight;
    if (dragsX) {
      // The held edge is found by its coordinate, not by the handle's name. Dragging the left edge
      // of 100..300 by 250 puts it at 350; the swap below makes the selection 300..350, and the
      // next step finds 350 on the right side and moves that.
      const int x = std::clamp<int>(m_nDragX + sx, m.left, m.right);
      // The edge the handle holds keeps following the pointer past the other.
      (m_nDragX == s.left ? s.left : s.right) = x;
      m_nDragX = x;
    }
    if (dragsY) {
      const int y = std::clamp<int>(m_nDragY + sy, m.top, m.bottom);
      (m_nDragY == s.top ? s.top : s.bottom) = y;
      m_nDragY = y;
    }
    // Restores left <= right and top <= bottom after an edge has crossed its opposite; hit tests
    // and painting rely on that.
    if (s.left > s.right) std::swap(s.left, s.right);
    if (s.top > s.bottom) std::swap(s.top, s.bottom);
  }
  m_ptLast = pt;
  UpdateLayout();
}

// With a tool active a press inside starts a shape, so the resize cursors are not offered.
void CCatchScreenDlg::SetZoneCursor(POINT pt) {
  if (m_nTool != kToolNone) {
    SetCursor(Contains(m_rcSelect, pt) ? m_hPenCursor : m_hDefaultCursor);
    return;
  }
  const int handle = HitHandle(pt);
  SetCursor(handle == kHandleNone ? m_hDefaultCursor : LoadCursorW(nullptr, ZoneCursor(handle)));
}

void CCatchScreenDlg::ShowEnlarger(bool show) { SetVisible(m_ui.vltEnlarger, show); }

void CCatchScreenDlg::OnMouseMove(POINT pt) {
  RePosEnlagerLayout();
  if (m_bSelecting) {
    // Only the end point is stored; UpdateShownRect below turns it into the rectangle.
    m_ptDragEnd = pt;
  } else if (m_bSelected) {
    if (m_bDrawing) {
      if (!m_graphics.empty()) m_graphics.back()->MovePos(GetGraphicPoint(pt));
    } else if (m_bMoving) {
      MoveStep(pt);
    } else {
      SetZoneCursor(pt);
    }
  } else {
    SetCursor(m_hDefaultCursor);
  }
  // m_bSelected is still false during the first drag, so the magnifier stays up until the
  // selection is made.
  if (!m_bSelected) ShowEnlarger(Contains(ClientMonitor(), pt));
  UpdateShownRect();
  m_PaintManager.Invalidate();
}

void CCatchScreenDlg::OnLButtonUp(POINT pt) {
  if (m_bSelecting) {
    m_bSelecting = false;
    RECT dragged = m_ptDragEnd.x == -1 && m_ptDragEnd.y == -1 ? RECT{0, 0, 0, 0} : Normalized(m_ptDragStart, m_ptDragEnd);
    // A plain click, or a drag with no width or height, takes the window under the pointer. If
    // there is none either, nothing is selected and the user can try again.
    if (IsEmptyRect(dragged)) dragged = WindowRectAt(pt);
    if (IsEmptyRect(dragged)) {
      m_rcSelect = RECT{0, 0, 0, 0};
    } else {
      m_rcSelect = dragged;
      m_bSelected = true;
      ShowEnlarger(false);
      SetVisible(m_ui.cutPicture, true);
      SetVisible(m_ui.vltPenAndColor, false);
      UpdateLayout();
    }
  } else if (m_bSelected) {
    if (m_bDrawing) {
      m_bDrawing = false;
      // Records the release point as the shape's last position, since the pointer may have moved
      // after the last move message.
      if (!m_graphics.empty()) m_graphics.back()->MovePos(GetGraphicPoint(pt));
      SetCursor(m_hPenCursor);
    } else if (m_bMoving) {
      m_bMoving = false;
      SetCursor(m_hDefaultCursor);
    }
  }
  UpdateShownRect();
  m_PaintManager.Invalidate();
}

// With nothing selected yet, takes the window under the pointer or else the whole monitor, so a
// double click copies in one go.
void CCatchScreenDlg::OnLButtonDblClk(POINT pt) {
  if (!m_bSelected) {
    m_rcSelect = WindowRectAt(pt);
    if (IsEmptyRect(m_rcSelect)) m_rcSelect = ClientMonitor();
    m_bSelected = true;
  }
  Copy();
}

// A first right click drops the selection and its shapes; another, with nothing selected, closes
// the window.
void CCatchScreenDlg::OnRButtonDown() {
  if (m_bSelected) ClearSelectRect();
  else Close();
}

// The flags are cleared first because unticking the tool boxes calls back into OnToolChanged,
// which must find nothing selected. The shapes go last, as that callback still walks m_graphics.
void CCatchScreenDlg::ClearSelectRect() {
  m_bSelecting = m_bDrawing = m_bMoving = m_bSelected = false;
  m_rcSelect = RECT{0, 0, 0, 0};
  m_ptDragEnd = POINT{-1, -1};
  m_ptDragStart = POINT{0, 0};
  SetVisible(m_ui.cutPicture, false);
  SetVisible(m_ui.vltPenAndColor, false);
  m_PaintManager.Invalidate();
  // Their change notices set the tool to none.
  for (CCheckBoxUI* box : {m_ui.chkFontEdit, m_ui.chkRect, m_ui.chkOval, m_ui.chkLine, m_ui.chkBrush})
    if (box && box->IsSelected()) box->Selected(false);
  m_nTool = kToolNone;
  SetCursor(m_hDefaultCursor);
  m_graphics.clear();
}

// Tries the toolbar below the selection, then above it, then inside at its top edge, and places
// the option panel to match. Whatever changes m_rcSelect or the panel's width while selected has
// to call this.
void CCatchScreenDlg::UpdateLayout() {
  if (!m_bSelected) {
    SetVisible(m_ui.cutPicture, false);
    SetVisible(m_ui.vltPenAndColor, false);
    return;
  }
  const RECT m = ClientMonitor();
  // Aligns the toolbar with the selection's right edge, but never so far left that it would start
  // before x 0.
  const int right = std::max<int>(m_rcSelect.right, kToolbarWidth);
  const int sT = m_rcSelect.top, sB = m_rcSelect.bottom;
  int barY, panelY;
  if (sB + kToolbarGap + kToolbarHeight <= m.bottom) {
    barY = sB + kToolbarGap;
    // When the bar fits below but the panel doesn't, the panel goes inside the selection, against
    // its bottom edge.
    panelY = sB + kPanelGap + kPanelHeight <= m.bottom ? sB + kPanelGap : sB - kPanelHeight;
  } else if (sT >= m.top + kToolbarGap + kToolbarHeight) {
    barY = sT - kToolbarGap - kToolbarHeight;
    panelY = sT - kPanelGap - kPanelHeight >= m.top ? sT - kPanelGap - kPanelHeight : sT;
  } else {
    barY = sT;
    panelY = sT + kToolbarHeight + kToolbarGap;
  }
  const int left = right - kToolbarWidth;
  PlaceFloat(m_ui.cutPicture, RECT{left, barY, right, barY + kToolbarHeight});
  // The panel keeps the width its tool gave it.
  const int panelWidth = m_ui.vltPenAndColor && m_ui.vltPenAndColor->GetFixedWidth() > 0
                             ? m_ui.vltPenAndColor->GetFixedWidth()
                             : kPanelWidth;
  PlaceFloat(m_ui.vltPenAndColor, RECT{left, panelY, left + panelWidth, panelY + kPanelHeight});
}

void CCatchScreenDlg::PaintScreen(HDC hDC) {
  const RECT m = ClientMonitor();
  if (m_hScreenBmp) CRenderEngine::DrawImage(hDC, m_hScreenBmp, m, m, m, RECT{0, 0, 0, 0}, false);
  UpdateShownRect();
  const RECT& s = m_rcSelect;
  if (IsEmptyRect(s)) {
    CRenderEngine::DrawColor(hDC, m, kDimColor);
    return;
  }
  // The bands must not overlap, or the translucent colour would darken a spot twice. With a 1000 x
  // 800 monitor and a selection {200,100,600,500}, the side bands cover just y 100 to 500, between
  // the full-width top and bottom ones.
  const RECT bands[] = {{m.left, m.top, m.right, s.top},
                        {m.left, s.bottom, m.right, m.bottom},
                        {m.left, s.top, s.left, s.bottom},
                        {s.right, s.top, m.right, s.bottom}};
  for (const RECT& band : bands)
    if (!IsEmptyRect(band)) CRenderEngine::DrawColor(hDC, band, kDimColor);
  CRenderEngine::DrawRect(hDC, s, 1, kFrameColor);
  const LONG mx = (s.left + s.right) / 2, my = (s.top + s.bottom) / 2;
  // Right and bottom are exclusive, so the last pixel inside is one less. Each mark below is a 5
  // px square centred on its point.
  const POINT handles[] = {{s.left, s.top},       {mx, s.top},         {s.right - 1, s.top},
                           {s.left, my},          {s.right - 1, my},   {s.left, s.bottom - 1},
                           {mx, s.bottom - 1},    {s.right - 1, s.bottom - 1}};
  for (const POINT& h : handles) CRenderEngine::DrawRect(hDC, RECT{h.x - 2, h.y - 2, h.x + 3, h.y + 3}, 2, kFrameColor);
}

void CCatchScreenDlg::PaintGraphic(HDC hDC, const RECT& rcPaint) {
  // Shape points are relative to the selection's corner, as GetGraphicPoint makes them, so the
  // corner is passed as an offset. Later shapes are painted over earlier ones.
  const POINT offset{m_rcSelect.left, m_rcSelect.top};
  for (const auto& g : m_graphics) g->DoPaint(hDC, offset, rcPaint);
}

void CCatchScreenDlg::RePosEnlagerLayout() {
  POINT pt{0, 0};
  GetCursorPos(&pt);
  const RECT& m = m_rcMonitor;
  // Flips the magnifier to the other side near the edge: on a monitor ending at 1920, a cursor at
  // 1800 would need 1934, so it starts at 1666 and ends at 1790, 10 px left of the cursor.
  const int x = pt.x + kEnlargerRight > m.right ? pt.x - kEnlargerRight : pt.x + 10;
  const int y = pt.y + kEnlargerBelow > m.bottom ? pt.y - kEnlargerBelow : pt.y + 20;
  PlaceFloat(m_ui.vltEnlarger, RECT{x - m.left, y - m.top, x - m.left + kEnlargerWidth, y - m.top + kEnlargerHeight});
}

// Makes a threefold enlargement around the cursor with cross lines, and refreshes the size and
// colour labels. The caller owns the returned bitmap and must delete it; null means an empty area
// or a failed allocation.
HBITMAP CCatchScreenDlg::GetEnlargerBitMap(const RECT& rc) {
  const int w = rc.right - rc.left, h = rc.bottom - rc.top;
  if (w <= 0 || h <= 0) return nullptr;
  HDC like = m_PaintManager.GetPaintDC();
  HBITMAP bmp = CreateCompatibleBitmap(like, w, h);  // opaque black when made
  if (!bmp) return nullptr;
  const POINT c = CursorInClient();
  const RECT m = ClientMonitor();
  // Takes a third of the target in each direction, centred on the cursor: for a width of 120, from
  // 20 px left of it to 20 px right.
  const RECT source{c.x - w / 6, c.y - h / 6, c.x - w / 6 + w / 3, c.y - h / 6 + h / 3};
  const RECT clipped = Clamp(source, m);
  COLORREF color = 0;
  {
    BitmapDC dst(like, bmp);
    if (Contains(m, c) && m_hScreenBmp && dst.get()) {
      BitmapDC src(like, m_hScreenBmp);
      if (src.get()) {
        // Copies the part on the monitor and shifts it to match, leaving the rest black. With a
        // width of 120 and the cursor at x 5, the source starts at -15, so the copy begins 45 px
        // into the target.
        if (!IsEmptyRect(clipped))
          StretchBlt(dst.get(), (clipped.left - source.left) * 3, (clipped.top - source.top) * 3,
                     (clipped.right - clipped.left) * 3, (clipped.bottom - clipped.top) * 3, src.get(), clipped.left,
                     clipped.top, clipped.right - clipped.left, clipped.bottom - clipped.top, SRCCOPY);
        const COLORREF px = GetPixel(src.get(), c.x, c.y);
        if (px != CLR_INVALID) color = px;
      }
    }
    if (dst.get()) {
      CRenderEngine::DrawColor(dst.get(), RECT{w / 2 - 1, 0, w / 2 + 2, h}, kCrossColor);
      CRenderEngine::DrawColor(dst.get(), RECT{0, h / 2 - 1, w, h / 2 + 2}, kCrossColor);
    }
  }
  const std::u16string size = platform::FormatW(u"%d × %d", static_cast<int>(m_rcSelect.right - m_rcSelect.left),
                                                static_cast<int>(m_rcSelect.bottom - m_rcSelect.top));
  const std::u16string rgb = platform::FormatW(u"RGB(%d,%d,%d)", GetRValue(color), GetGValue(color), GetBValue(color));
  // This runs while painting, so the labels are touched only when their text differs, to avoid
  // asking for needless repaints.
  if (m_ui.lbSize && std::u16string(m_ui.lbSize->GetText()) != size) m_ui.lbSize->SetText(size.c_str());
  if (m_ui.lbColor && std::u16string(m_ui.lbColor->GetText()) != rgb) m_ui.lbColor->SetText(rgb.c_str());
  return bmp;
}

void CCatchScreenDlg::PaintEnlargerUI(HDC hDC, const RECT& rc) {
  HBITMAP bmp = GetEnlargerBitMap(rc);
  if (!bmp) return;
  {
    BitmapDC src(hDC, bmp);
    if (src.get()) BitBlt(hDC, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, src.get(), 0, 0, SRCCOPY);
  }
  DeleteObject(bmp);
}

void CCatchScreenDlg::Copy() {
  // The picture has to be made before closing, since OnFinalMessage clears the selection and the
  // shapes.
  HBITMAP bmp = GetCutPictureBitMap();
  Close();
  // Close only posts WM_CLOSE: the window object is still here.
  if (bmp) {
    IMCliboardManager::Instance().SetBitMap(bmp);  // the manager owns it now
    IMCliboardManager::Instance().Copy();
  }
  if (m_hOwner) SendMessageW(m_hOwner, WM_CAPTURE_DONE, 0, 0);
}

void CCatchScreenDlg::Save() {
  const auto now = static_cast<std::int32_t>(static_cast<std::uint32_t>(_time64(nullptr)));
  const std::u16string name = platform::FormatW(u"Mivora图片%d", now);
  // Pairs of shown text and pattern, each ended by a null. Their order has to match the cases
  // below, which number the filters from 1.
  static const char16_t kFilter[] = u"*.jpg\0*.jpg\0*.png\0*.png\0*.bmp\0*.bmp\0";
  CIMFileDlg dlg(FALSE, nullptr, name.c_str(), 0x81000, kFilter, m_hWnd);
  if (!dlg.DoModal()) return;
  std::u16string path = dlg.GetPathName();
  if (path.empty()) return;
  DWORD type = CXIMAGE_FORMAT_UNKNOWN;
  switch (dlg.GetFilterIndex()) {
    case 1: path += u".jpg"; type = CXIMAGE_FORMAT_JPG; break;
    case 2: path += u".png"; type = CXIMAGE_FORMAT_PNG; break;
    case 3: path += u".bmp"; type = CXIMAGE_FORMAT_BMP; break;
    default: return;
  }
  // Made after the file dialog, so cancelling costs nothing. It stays owned here and is deleted
  // whether or not saving worked.
  HBITMAP bmp = GetCutPictureBitMap();
  CxImage image;
  const bool saved = bmp && image.CreateFromHBITMAP(bmp, nullptr, false) && image.Save(path.c_str(), type);
  if (bmp) DeleteObject(bmp);
  if (!saved) {
    // The capture stays so the user can try another place.
    CBubbleTip::Instance().ShowTips(m_hWnd, u"图片保存失败");
    return;
  }
  Close();
}

void CCatchScreenDlg::OnFinalMessage(HWND hWnd) {
  // Drops the shapes before the callback that has the manager remove this dialog is handed over.
  ClearSelectRect();
  EndFinalMessage(hWnd, [] { CCommonDlgMgr::Instance().RemoveCatchScreenDlg(); });
}
