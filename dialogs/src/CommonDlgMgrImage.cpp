// The dialog manager's picture windows: the viewer and the head chooser,
// one of each per process.

#include "dialogs/CommonDlgMgr.h"

#include "uikit/WinUser.h"

#include "dialogs/ChooseUserHeadDlg.h"
#include "dialogs/IMImageHelper.h"

namespace {

constexpr DWORD kCaptionStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr DWORD kSizableStyle = kCaptionStyle | WS_THICKFRAME | WS_MAXIMIZEBOX;

// Closes and forgets the open viewer, then shows the new one.
CIMImageHelper* OpenViewer(CCommonDlgMgr::Tables& tables, CIMImageHelper* dlg, HWND hOwner) {
  if (CIMImageHelper* open = tables.pIMImageHelper) {
    tables.pIMImageHelper = nullptr;
    tables.hIMImageHelper = nullptr;
    open->Close();
  }
  HWND hWnd = dlg->Create(hOwner, u"图片查看助手", kSizableStyle, 0);
  if (!hWnd) return nullptr;  // a refused window has deleted itself
  tables.pIMImageHelper = dlg;
  tables.hIMImageHelper = hWnd;
  dlg->CenterWindow();
  dlg->ShowWindow(true, true);
  return dlg;
}

}  // namespace

CIMImageHelper* CCommonDlgMgr::ShowIMImageHelper(LPCTSTR path, HWND hOwner) {
  return OpenViewer(m_tables, new CIMImageHelper(path ? path : u""), hOwner);
}

CIMImageHelper* CCommonDlgMgr::ShowIMImageHelper(int index, const std::vector<std::u16string>& paths, HWND hOwner) {
  // Nothing to show: the open viewer stays.
  if (index < 0 || static_cast<size_t>(index) >= paths.size()) return nullptr;
  auto* dlg = new CIMImageHelper(paths[static_cast<size_t>(index)]);
  dlg->SetImageList(index, paths);
  return OpenViewer(m_tables, dlg, hOwner);
}

CChooseUserHeadDlg* CCommonDlgMgr::ShowChooseUserHeadDlg(int kind, std::uint32_t id, HWND hOwner) {
  if (CChooseUserHeadDlg* open = m_tables.pChooseUserHeadDlg) {
    if (open->GetKind() != kind || open->GetOwnerId() != id) open->InitData(kind, id);
    BringToFront(open->GetHWND());
    return open;
  }
  auto* dlg = new CChooseUserHeadDlg(kind, id);
  if (!dlg->Create(hOwner, u"更换头像", kCaptionStyle, 0)) return nullptr;
  m_tables.pChooseUserHeadDlg = dlg;
  dlg->CenterWindow();
  dlg->ShowWindow(true, true);
  return dlg;
}
