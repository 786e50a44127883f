/*
 * Forgets dialogs that have gone and places windows on the screen. The Show methods enter a window
 * in m_tables after its creation succeeds and look there first to reuse it; the Remove methods
 * only drop the entry and neither close nor delete the window. Placement asks an IDlgScreen for
 * monitor and cursor data, which a test can replace. hLastWnd ties successive AdjustWinPos calls
 * together, each window being offset from the one placed before.
 */
#include "dialogs/CommonDlgMgr.h"

#include "platform/Window.h"
#include "runtime/CommonUtils.h"
#include "uikit/WinUser.h"
#include "utilon/WindowUtils.h"

// Explicit instantiation, which has the singleton's members generated in this translation unit.
template class CSingleton<CCommonDlgMgr>;

namespace {

constexpr int kCascadeStep = 30;
constexpr double kCascadeX = 0.3;   // of the free room across
constexpr double kCascadeY = 0.15;  // of the free room down
constexpr int kCursorMargin = 10;

class RealScreen : public IDlgScreen {
 public:
  RECT WorkAreaOf(HWND hWnd) override {
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    // An empty rectangle stands for a failed query; AdjustWinPos then ends up at 0,0 through its
    // clamping.
    if (!GetMonitorInfoW(MonitorFromWindow(hWnd, MONITOR_DEFAULTTOPRIMARY), &info)) return RECT{0, 0, 0, 0};
    return info.rcWork;
  }
  RECT MonitorRectOf(HWND hWnd) override { return WindowUtils::GetMonitorRect(hWnd); }
  POINT CursorPos() override {
    POINT pt{0, 0};
    GetCursorPos(&pt);
    return pt;
  }
};

}  // namespace

CCommonDlgMgr::CCommonDlgMgr() = default;
CCommonDlgMgr::~CCommonDlgMgr() = default;

// The entry must be cleared when the window goes: ShowSelfInfoDlg takes a non-null pointer for an
// open window and calls it.
void CCommonDlgMgr::RemoveSelfInfoDlg() { m_tables.pSelfInfoDlg = nullptr; }
void CCommonDlgMgr::RemoveChooseUserHeadDlg() { m_tables.pChooseUserHeadDlg = nullptr; }
void CCommonDlgMgr::RemoveCreateGroupDlg() { m_tables.pCreateGroupDlg = nullptr; }
void CCommonDlgMgr::RemoveAlterSurfaceDlg() { m_tables.pAlterSurfaceDlg = nullptr; }
void CCommonDlgMgr::RemoveAudioConfigDlg() { m_tables.pAudioConfigDlg = nullptr; }
void CCommonDlgMgr::RemoveFirstLoginDlg() { m_tables.pFirstLoginTipDlg = nullptr; }

void CCommonDlgMgr::RemoveUserInfoDlg(std::uint32_t uid) { m_tables.userInfoDlgs.erase(uid); }
void CCommonDlgMgr::RemoveGroupInfoDlg(std::uint32_t groupId) { m_tables.groupInfoDlgs.erase(groupId); }
void CCommonDlgMgr::RemoveFacGroupInfoDlg(std::uint64_t facGroupId) { m_tables.facGroupDlgs.erase(facGroupId); }
void CCommonDlgMgr::RemoveGroupCardDlg(std::uint32_t groupId, std::uint32_t uid) {
  // The key must be built from the same two ids in the same order as in ShowGroupCardDlg, or the
  // entry is not found.
  m_tables.groupCardDlgs.erase(CommonUtils::MakeBigInt(groupId, uid));
}
void CCommonDlgMgr::RemoveMivoraLiveDlg(std::uint8_t kind) { m_tables.liveDlgs.erase(kind); }

void CCommonDlgMgr::RemoveWebDlg(const CIMBrowser* pDlg) {
  // The table is keyed by title while the caller has only the window, so the values are searched.
  // The erase invalidates the iterator, hence the immediate return.
  for (auto it = m_tables.webDlgs.begin(); it != m_tables.webDlgs.end(); ++it) {
    if (it->second == pDlg) {
      m_tables.webDlgs.erase(it);
      return;
    }
  }
}

void CCommonDlgMgr::RemoveIMImageHelperDlg(HWND hWnd) {
  // OpenViewer may already have registered a new viewer when the old one reports its end; the
  // handle check keeps the new entry.
  if (!m_tables.pIMImageHelper || m_tables.hIMImageHelper != hWnd) return;
  m_tables.pIMImageHelper = nullptr;
  m_tables.hIMImageHelper = nullptr;
}

void CCommonDlgMgr::RemoveLastWnd(HWND hWnd) {
  if (m_tables.hLastWnd == hWnd) m_tables.hLastWnd = nullptr;
}

// Cascades from the window placed last, or, where that does not fit, starts a new cascade at a
// fixed share of the free room. The size is kept.
void CCommonDlgMgr::AdjustWinPos(HWND hWnd) {
  if (!IsWindow(hWnd)) return;
  const RECT work = Screen().WorkAreaOf(hWnd);
  RECT rc{};
  GetWindowRect(hWnd, &rc);
  const int w = rc.right - rc.left, h = rc.bottom - rc.top;
  RECT last{};
  // The remembered window may have been destroyed since, so its handle is tested before its
  // position is used.
  if (m_tables.hLastWnd && IsWindow(m_tables.hLastWnd) && GetWindowRect(m_tables.hLastWnd, &last)) {
    const int x = last.left + kCascadeStep, y = last.top + kCascadeStep;
    // After a window at 100,80 the next goes to 130,110. If it would reach the right or bottom
    // edge there, the cascade starts over below.
    if (w + x < work.right && h + y < work.bottom) {
      MoveWindow(hWnd, x, y, w, h, FALSE);
      m_tables.hLastWnd = hWnd;
      return;
    }
  }
  // Measured from the work area's own edges, so a monitor right of or below
  // another keeps its windows.
  int x = work.left + static_cast<int>((work.right - work.left - w) * kCascadeX);
  // A window of 800 by 600 in a work area of 1920 by 1040 has 1120 by 440 to spare, so it starts
  // 336 from the left and 66 from the top.
  int y = work.top + static_cast<int>((work.bottom - work.top - h) * kCascadeY);
  // A window larger than the work area has negative room to spare; the clamp keeps its top left
  // corner visible.
  if (x < work.left) x = work.left;
  if (y < work.top) y = work.top;
  MoveWindow(hWnd, x, y, w, h, FALSE);
  m_tables.hLastWnd = hWnd;
}

// Puts the window's top left corner at the cursor, held inside the monitor's rectangle.
void CCommonDlgMgr::AdjustWinowsPos(HWND hWnd) {
  if (!IsWindow(hWnd)) return;
  const RECT area = Screen().MonitorRectOf(hWnd);
  RECT rc{};
  GetWindowRect(hWnd, &rc);
  const int w = rc.right - rc.left, h = rc.bottom - rc.top;
  POINT pt = Screen().CursorPos();
  // With a right edge at 1920 and a width of 300, a cursor at 1800 would end at 2100, so the
  // window starts at 1920 - 300 - 10 = 1610.
  if (pt.x < area.left) pt.x = area.left + kCursorMargin;
  else if (pt.x + w > area.right) pt.x = area.right - w - kCursorMargin;
  if (pt.y < area.top) pt.y = area.top + kCursorMargin;
  else if (pt.y + h > area.bottom) pt.y = area.bottom - h - kCursorMargin;
  SetWindowPos(hWnd, nullptr, pt.x, pt.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Returns the previous screen so that the caller can put it back; null restores the real one. The
// manager does not delete the screen, which must outlive its use here.
IDlgScreen* CCommonDlgMgr::SetScreenForTesting(IDlgScreen* screen) {
  IDlgScreen* old = m_screen;
  m_screen = screen;
  return old;
}

void CCommonDlgMgr::BringToFront(HWND hWnd) { WindowUtils::SetForegroundWindowEx(hWnd, false); }

IDlgScreen& CCommonDlgMgr::Screen() {
  static RealScreen real;
  return m_screen ? *m_screen : real;
}
