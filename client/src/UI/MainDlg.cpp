#include "UI/MainDlg.h"

#include "App/IMAgent.h"
#include "colloq/ChatDlgMap.h"
#include "messra/MessageDB.h"
#include "platform/Message.h"
#include "platform/Process.h"
#include "platform/Window.h"
#include "richedit/ReadFileMgr.h"
#include "runtime/MainThread.h"
#include "setvara/AudioDB.h"
#include "setvara/ConfigDB.h"
#include "setvara/ImageDB.h"
#include "uikit/ContainerUI.h"
#include "uikit/WinUserCodes.h"

namespace {

// Our own pop-ups (menus, tips, dialogs) close with the main window.
void CloseOwnPopups(HWND mainWindow) {
  const DWORD self = GetCurrentProcessId();
  for (HWND window : platform::ListedWindows()) {
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid != self || window == mainWindow) continue;
    if (static_cast<LONG>(GetWindowLongW(window, GWL_STYLE)) < 0) PostMessageW(window, WM_CLOSE, 0, 0);
  }
}

}  // namespace

MainDlg::MainDlg() = default;
MainDlg::~MainDlg() = default;

DuiLib::CDuiString MainDlg::GetSkinFile() { return u"xml\\MainDlg.xml"; }

LRESULT MainDlg::ResponseDefaultKeyEvent(WPARAM wParam) { return wParam == VK_ESCAPE ? TRUE : FALSE; }

bool MainDlg::IsLoginViewShown() const {
  auto* tab = static_cast<DuiLib::CTabLayoutUI*>(const_cast<MainDlg*>(this)->m_PaintManager.FindControl(u"tb_main"));
  return !tab || tab->GetCurSel() == 0;
}

void MainDlg::ShowGameBackground(int gameId) { m_gameId = gameId; }

void MainDlg::ShutDown() {
  if (m_shutDown) return;
  m_shutDown = true;
  CMessageDB::Instance().Close();
  CContactDB::Instance().Close();
  CImageDB::Instance().Close();
  CAudioDB::Instance().Close();
  CReadFileMgr::Instance().Close();
  g_GlobalConfigDB.Close();
  g_UserConfigDB.Close();
  CIMAgent::Instance().SendQuit();
  clearMainThreadFunctionQueue();
  CChatDlgMap::Instance().CloseAllChatDlg();
  CloseOwnPopups(m_hWnd);
}

LRESULT MainDlg::OnClose(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  ShutDown();
  bHandled = FALSE;
  return 0;
}

LRESULT MainDlg::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_CLOSE && wParam != kMainDlgRealClose && lParam != static_cast<LPARAM>(kMainDlgRealClose)) {
    ShowWindow(false, true);
    return 0;
  }
  return CIMWindowBase::HandleMessage(uMsg, wParam, lParam);
}

void MainDlg::OnFinalMessage(HWND hWnd) {
  CIMWindowBase::OnFinalMessage(hWnd);
  PostQuitMessage(0);
}
