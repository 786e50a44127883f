#include "dialogs/MivoraLiveDlg.h"

#include "messra/IMMain.h"
#include "runtime/FileLogger.h"
#include "uikit/ContainerUI.h"
#include "uikit/WebkitUI.h"
#include "uikit/WinUser.h"

#include "dialogs/CommonDlgMgr.h"
#include "dialogs/IMBrowser.h"

using namespace DuiLib;

namespace {

constexpr std::uint8_t kKindNotified = 1;  // the client's own room hears of its closing

}  // namespace

CMivoraLiveDlg::CMivoraLiveDlg() = default;
CMivoraLiveDlg::~CMivoraLiveDlg() = default;

CDuiString CMivoraLiveDlg::GetSkinFile() { return u"xml\\BrowserCommonDlg.xml"; }

HWND CMivoraLiveDlg::Create(std::uint8_t kind, HWND hOwner) {
  m_kind = kind;
  HWND hWnd = CIMWindowBase::Create(
      hOwner, u"Mivora直播", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX, 0);
  if (!hWnd) return nullptr;
  CenterWindow();
  ShowWindow(true, true);
  return hWnd;
}

void CMivoraLiveDlg::InitIMWindow() { LoadControls(); }

void CMivoraLiveDlg::LoadControls() {
  m_pVltMain = static_cast<CContainerUI*>(m_PaintManager.FindControl(u"vlt_main"));
}

void CMivoraLiveDlg::SetUrl(LPCTSTR pstrUrl, std::int32_t channelId) {
  if (!m_pWebkit) {
    if (!m_pVltMain) {
      FileLogger::Instance().Log(BaseLogger::kError, u"panelora: live room %d has no \"vlt_main\"", m_kind);
      return;
    }
    m_pWebkit = new CWebkitUI;
    m_pVltMain->Add(m_pWebkit);
  }
  m_pWebkit->LoadUrl(pstrUrl ? pstrUrl : u"");
  m_channelId = channelId;
}

void CMivoraLiveDlg::SetWinSize(int cx, int cy) {
  SetWindowPos(m_hWnd, nullptr, 0, 0, cx, cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CMivoraLiveDlg::Notify(TNotifyUI& msg) {
  if (CIMBrowser::HandleTitleButtons(*this, msg)) return;
  CIMWindowBase::Notify(msg);
}

void CMivoraLiveDlg::OnFinalMessage(HWND hWnd) {
  if (m_pWebkit && m_pVltMain) m_pVltMain->Remove(m_pWebkit);
  m_pWebkit = nullptr;
  const std::uint8_t kind = m_kind;
  EndFinalMessage(hWnd, [kind] {
    CCommonDlgMgr::Instance().RemoveMivoraLiveDlg(kind);
    if (kind == kKindNotified)
      IMMain::Instance().IMEventProcess(kLiveClosedEvent, 0, 0, ProtoValue());
  });
}
