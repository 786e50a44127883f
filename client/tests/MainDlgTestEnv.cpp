/*
 * Runs a real main window against settings stores in a temporary folder and drives it with typed
 * text and mouse messages. Set-up loads the stores and clears the shared singletons; Open then
 * creates the dialog and registers it with the application object. The other helpers work on that
 * dialog and need Open to have run first. Tear-down goes the opposite way: window, registration,
 * dialog, then stores.
 */
#include "MainDlgTestEnv.h"

#include <QDir>

#include "App/MainApp.h"
#include "dialogs/BubbleTip.h"
#include "dialogs/NotificationAlert.h"
#include "messra/IMSysCfgMgr.h"
#include "platform/Message.h"
#include "platform/Text.h"
#include "setvara/ConfigDB.h"
#include "uikit/ContainerUI.h"
#include "uikit/EditUI.h"
#include "uikit/OptionUI.h"
#include "uikit/RichEditUI.h"
#include "uikit/WinUser.h"
#include "KitTestSupport.h"
#include "uikit/WindowShot.h"

using namespace DuiLib;

namespace clienttest {

// The backend in place before is kept and put back on destruction, so nested instances must end in
// reverse order.
QuietTray::QuietTray() { m_previous = SetTrayBackend(this); }
QuietTray::~QuietTray() { SetTrayBackend(m_previous); }

POINT TabCentre(MainDlg& dlg, int pos) {
  const RECT rc = dlg.GetControls().hltOptItems->GetItemAt(pos)->GetPos();
  return POINT{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
}

void DragTab(MainDlg& dlg, int from, POINT to) {
  const POINT start = TabCentre(dlg, from);
  const HWND window = dlg.GetHWND();
  SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(start.x, start.y));
  // A short move of 10 pixels with the button held comes first, so the drag has begun before the
  // jump to the target.
  SendMessageW(window, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(start.x + 10, start.y));
  SendMessageW(window, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(to.x, to.y));
  SendMessageW(window, WM_LBUTTONUP, 0, MAKELPARAM(to.x, to.y));
  dlg.GetPaintManager().UpdateLayout();
}

void MainWindowTest::SetUp() {
  ASSERT_TRUE(m_dir.isValid());
  ASSERT_TRUE(g_GlobalConfigDB.Load(m_dir.filePath("global.db").toStdU16String()));
  ASSERT_TRUE(g_UserConfigDB.Load(m_dir.filePath("user.db").toStdU16String()));
  ResetData(0);
  CIMSysCfgMgr::Instance().Clear();
  CNotificationAlert::Instance().Clear();
  ClearBackoff();
}

void MainWindowTest::TearDown() {
  if (m_dlg && m_dlg->GetHWND()) {
    m_dlg->ShutDown();
    DestroyWindow(m_dlg->GetHWND());
  }
  // The window's final message posts the quit; take it off the queue.
  for (int i = 0; i < 10 && platform::DispatchPendingMessages(); ++i) {
  }
  // The application object holds a plain pointer, so it is cleared before the dialog is freed.
  MainApp::Instance().mainDlg = nullptr;
  m_dlg.reset();
  g_GlobalConfigDB.Close();
  g_UserConfigDB.Close();
}

void MainWindowTest::ClearBackoff() { MainApp::Instance().ClearBackoff(); }

MainDlg& MainWindowTest::Open() {
  m_dlg = std::make_unique<MainDlg>();
  // Set before Create, so code that runs during creation can already find the window.
  MainApp::Instance().mainDlg = m_dlg.get();
  EXPECT_NE(m_dlg->Create(nullptr, u"Mivora", 0x800a0000, 0, 0, 0, 0, 0), nullptr);
  m_dlg->CenterWindow();
  m_dlg->ShowWindow(true, true);
  // The condition is never true, so the pump runs for its whole time.
  Pump([] { return false; }, 50);
  return *m_dlg;
}

void MainWindowTest::Type(const char16_t* account, const char16_t* password, bool autoLogin) {
  m_dlg->GetControls().editAccount->SetText(account);
  m_dlg->GetControls().editPsw->SetText(password);
  m_dlg->GetControls().chkAutoLogin->SetCheck(autoLogin);
}

bool MainWindowTest::WaitLoggedIn() {
  return Pump([&] { return m_dlg->IsLoggedIn() && !m_dlg->IsLoginViewShown(); }, 20000);
}

bool MainWindowTest::Shown(const char16_t* name) {
  CControlUI* c = m_dlg->GetPaintManager().FindControl(name);
  return c && c->IsVisible();
}

// Empty when there is no bubble or it has no text control.
std::u16string MainWindowTest::BubbleText() {
  CBubbleTipWnd* tip = CBubbleTip::Instance().GetTipWnd();
  if (!tip) return {};
  CControlUI* text = tip->GetPaintManager().FindControl(u"tips");
  return text ? std::u16string(text->GetText().GetData()) : std::u16string();
}

void MainWindowTest::Shot(const char* name) {
  m_dlg->GetPaintManager().UpdateLayout();
  Pump([] { return false; }, 100);
  QDir().mkpath(PARLIX_SHOTS);
  // An empty string from the helper means success; otherwise it shows up in the failure message.
  EXPECT_EQ(kittest::SavePicture(m_dlg->GetHWND(), platform::Utf8ToWide(std::string(PARLIX_SHOTS) + "/" + name)), "")
      << name;
}

}  // namespace clienttest
