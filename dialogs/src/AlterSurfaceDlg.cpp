/*
 * Shows a web page for skins and bubbles and tells it about downloads by running JavaScript in it.
 * InitIMWindow finds the web control and loads the configured address. After that each download
 * method formats one call through ProgressScript or CompleteScript, and RunScript logs it and
 * hands it to the page. If the layout has no web control, nothing is loaded and the scripts are
 * only logged.
 */
#include "dialogs/AlterSurfaceDlg.h"

#include "platform/Format.h"
#include "runtime/FileLogger.h"
#include "setvara/AppConfig.h"
#include "uikit/WebkitUI.h"

#include "dialogs/CommonDlgMgr.h"
#include "dialogs/IMBrowser.h"

using namespace DuiLib;

CAlterSurfaceDlg::CAlterSurfaceDlg(int nBubbleTab) : m_nBubbleTab(nBubbleTab) {}
CAlterSurfaceDlg::~CAlterSurfaceDlg() = default;

CDuiString CAlterSurfaceDlg::GetSkinFile() { return u"xml\\AlterSurfaceDlg.xml"; }

void CAlterSurfaceDlg::InitIMWindow() {
  LoadControls();
  InitData();
}

void CAlterSurfaceDlg::LoadControls() {
  CControlUI* view = m_PaintManager.FindControl(u"wkt_surface");
  m_pWebkit = view ? static_cast<CWebkitUI*>(view->GetInterface(u"Webkit")) : nullptr;
  if (!m_pWebkit) return;
  std::u16string url = CAppConfig::Instance().m_strSkinPageUrl;
  // A tab value of 1 adds "?tab=2" to the address; other values load it as configured. The suffix
  // begins a query, so it relies on an address without one.
  if (m_nBubbleTab == 1) url += u"?tab=2";
  m_pWebkit->LoadUrl(url.c_str());
}

void CAlterSurfaceDlg::InitData() {}

void CAlterSurfaceDlg::Notify(TNotifyUI& msg) { CIMBrowser::HandleTitleButtons(*this, msg); }

void CAlterSurfaceDlg::OnFinalMessage(HWND hWnd) {
  EndFinalMessage(hWnd, [] { CCommonDlgMgr::Instance().RemoveAlterSurfaceDlg(); });
}

// Takes done before total, while the public progress methods take total first and swap the two on
// the call. Id 7 with 50 done of 200 gives downloadSkinProgress("7","50","200"); the quotes make
// the page receive strings, so 64-bit counts lose no digits.
std::u16string CAlterSurfaceDlg::ProgressScript(const char16_t* function, std::uint32_t id, std::uint64_t done,
                                                std::uint64_t total) {
  return platform::FormatW(u"%s(\"%u\",\"%I64u\",\"%I64u\")", function, id, done, total);
}

std::u16string CAlterSurfaceDlg::CompleteScript(const char16_t* function, std::uint32_t id, std::uint32_t result) {
  return platform::FormatW(u"%s(\"%u\",\"%u\")", function, id, result);
}

void CAlterSurfaceDlg::RunScript(const std::u16string& script) {
  FileLogger::Instance().Log(BaseLogger::kInfo, u"panelora: skin page runs %s", script.c_str());
  if (m_pWebkit) m_pWebkit->runJS(script.c_str());
}

void CAlterSurfaceDlg::DownloadSkinProgress(std::uint32_t skinId, std::uint64_t total, std::uint64_t done) {
  RunScript(ProgressScript(u"downloadSkinProgress", skinId, done, total));
}

void CAlterSurfaceDlg::DownloadSkinComplete(std::uint32_t skinId, std::uint32_t result) {
  RunScript(CompleteScript(u"downloadSkinComplete", skinId, result));
}

void CAlterSurfaceDlg::DownloadBubbleProgress(std::uint32_t bubbleId, std::uint64_t total, std::uint64_t done) {
  RunScript(ProgressScript(u"downloadBubbleProgress", bubbleId, done, total));
}

void CAlterSurfaceDlg::DownloadBubbleComplete(std::uint32_t bubbleId, std::uint32_t result) {
  RunScript(CompleteScript(u"downloadBubbleComplete", bubbleId, result));
}
