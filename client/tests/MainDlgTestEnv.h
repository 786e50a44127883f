#pragma once
// What the main window's tests share: a quiet notification area, fresh
// stores, the real window on the client's skin, and looking at it.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <memory>
#include <string>
#include <vector>

#include "ListTestEnv.h"
#include "UI/MainDlg.h"
#include "uikit/ShellTray.h"

namespace clienttest {

// A notification area that shows nothing.
class QuietTray : public DuiLib::ITrayBackend {
 public:
  QuietTray();
  ~QuietTray() override;
  bool IsAvailable() override { return true; }
  bool Show(UINT_PTR, const std::vector<DWORD>&, int, int, const DuiLib::CDuiString&) override { return true; }
  void Hide(UINT_PTR) override {}
  bool Balloon(UINT_PTR, const DuiLib::CDuiString&, const DuiLib::CDuiString&, DWORD, UINT) override { return true; }

 private:
  DuiLib::ITrayBackend* m_previous;
};

// The centre of the option tab at a position of "hlt_opt_items" (client
// coordinates), and a drag of it to a point by the mouse messages the kit
// sends: press, a move past the threshold, a move to the point, release.
POINT TabCentre(MainDlg& dlg, int pos);
void DragTab(MainDlg& dlg, int from, POINT to);

// Fresh global and user stores, no IM data or settings, no alerts, no
// back-off; Open makes the real main window (the program's main window).
class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  static void ClearBackoff();
  MainDlg& Open();
  void Type(const char16_t* account, const char16_t* password, bool autoLogin = false);
  bool WaitLoggedIn();
  bool Shown(const char16_t* name);
  // The bubble tip's last text; empty before any.
  std::u16string BubbleText();
  // Saves the window under the shots folder.
  void Shot(const char* name);

  QuietTray m_tray;
  QTemporaryDir m_dir;
  std::unique_ptr<MainDlg> m_dlg;
};

}  // namespace clienttest
