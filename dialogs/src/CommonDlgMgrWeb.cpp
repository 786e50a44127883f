// The dialog manager's web windows: the skin window, the web windows by
// title and the live rooms by kind.

#include "dialogs/CommonDlgMgr.h"

#include "uikit/WinUser.h"

#include "dialogs/AlterSurfaceDlg.h"
#include "dialogs/IMBrowser.h"
#include "dialogs/MivoraLiveDlg.h"

namespace {

constexpr DWORD kCaptionStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
// The one kind of live room that gets a size of its own, set in ShowMivoraLiveDlg.
constexpr std::uint8_t kWideLiveKind = 2;
constexpr int kWideLiveWidth = 850;
constexpr int kWideLiveHeight = 550;

}  // namespace

// nBubbleTab counts only for a new window; one already open comes forward on the tab it has.
CAlterSurfaceDlg* CCommonDlgMgr::ShowAlterSurfaceDlg(HWND hOwner, int nBubbleTab) {
  if (CAlterSurfaceDlg* open = m_tables.pAlterSurfaceDlg) {
    BringToFront(open->GetHWND());
    return open;
  }
  auto* dlg = new CAlterSurfaceDlg(nBubbleTab);
  // A refused creation may have deleted the window already.
  if (!dlg->Create(hOwner, u"更改主题", kCaptionStyle, 0)) return nullptr;
  m_tables.pAlterSurfaceDlg = dlg;
  dlg->CenterWindow();
  dlg->ShowWindow(true, true);
  return dlg;
}

// The title alone identifies a window: a call with a known title returns the open one and ignores
// the address, style and position passed in.
CIMBrowser* CCommonDlgMgr::ShowIMBrowser(LPCTSTR url, LPCTSTR title, DWORD dwStyle, DWORD dwExStyle, int x, int y,
                                         int cx, int cy, bool bCenter) {
  // Callers that pass a null title all share one entry.
  const std::u16string key = title ? title : u"";
  auto it = m_tables.webDlgs.find(key);
  if (it != m_tables.webDlgs.end()) {
    BringToFront(it->second->GetHWND());
    return it->second;
  }
  auto* dlg = new CIMBrowser(url, key.c_str());
  if (!dlg->Create(nullptr, u"", dwStyle, dwExStyle, x, y, cx, cy)) return nullptr;
  m_tables.webDlgs[key] = dlg;
  // Centring replaces the x and y given to Create.
  if (bCenter) dlg->CenterWindow();
  dlg->ShowWindow(true, true);
  return dlg;
}

// Null when no room of this kind is registered; nothing is created.
CMivoraLiveDlg* CCommonDlgMgr::GetMivoraLiveDlg(std::uint8_t kind) {
  auto it = m_tables.liveDlgs.find(kind);
  return it == m_tables.liveDlgs.end() ? nullptr : it->second;
}

CMivoraLiveDlg* CCommonDlgMgr::ShowMivoraLiveDlg(std::uint8_t kind, LPCTSTR url, std::int32_t channelId,
                                                 HWND hOwner) {
  CMivoraLiveDlg* dlg = GetMivoraLiveDlg(kind);
  if (dlg) {
    // An open room is switched to the new address and channel, keeping its place and size.
    dlg->SetUrl(url, channelId);
  } else {
    dlg = new CMivoraLiveDlg;
    if (!dlg->Create(kind, hOwner)) return nullptr;
    m_tables.liveDlgs[kind] = dlg;
    // Placed in the cascade with the size it was created with; the wide kind is resized only
    // afterwards.
    AdjustWinPos(dlg->GetHWND());
    dlg->SetUrl(url, channelId);
    if (kind == kWideLiveKind) dlg->SetWinSize(kWideLiveWidth, kWideLiveHeight);
  }
  BringToFront(dlg->GetHWND());
  return dlg;
}
