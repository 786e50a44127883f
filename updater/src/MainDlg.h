#pragma once
// The updater's progress window: a download bar and an installation bar. It
// listens to the run's update module, decides what happens when the work is
// done (package clean-up, the caller's restart request, the hand-over to the
// shell helper) and ends the run when it is destroyed.
//
// User-interface thread. Created with new by the start-up code; deletes
// itself in OnFinalMessage after telling MainApp it is gone, so no listener
// call reaches it afterwards.

#include "GameEventListener.h"
#include "uikit/ButtonUI.h"
#include "uikit/LabelUI.h"
#include "uikit/ProgressUI.h"
#include "uikit/WindowImplBase.h"

class CMainDlg : public DuiLib::WindowImplBase, public IGameEventListener {
 public:
  CMainDlg() = default;
  ~CMainDlg() override;

  LPCTSTR GetWindowClassName() const override { return u"zevorovere"; }
  void OnFinalMessage(HWND hWnd) override;
  void InitWindow() override;
  DuiLib::CDuiString GetSkinFolder() override { return u"skin"; }
  DuiLib::CDuiString GetSkinFile() override { return u"MainDlg.xml"; }
  void Notify(DuiLib::TNotifyUI& msg) override;

  void onUpdateLatestVersionGot(int errType, int errCode, const std::u16string& version, void* userData) override;
  void onUpdateDownloadNew(const std::u16string& fileName, int index, int count) override;
  void onUpdateDownloadCurProgress(std::uint64_t total, std::uint64_t complete, std::uint64_t speed) override;
  void onUpdateDownloadDone(int errType, int errCode, const std::u16string& message) override;
  void onUpdatePatchNew(const std::u16string& fileName, int index, int count) override;
  void onUpdatePatchCurProgress(int percent) override;
  void onUpdatePatchDone(int errType, int errCode, const std::u16string& message) override;
  void onUpdateWorkDone(int errType, int errCode) override;

  // The shell helper and its parameters for the hand-over.
  static std::u16string HandOverHelper();
  static std::u16string HandOverParameters();

 private:
  void SetBar(DuiLib::CProgressUI* bar, DuiLib::CLabelUI* percent, int value);
  void HandOver();

  DuiLib::CButtonUI* btn_cancel_ = nullptr;
  DuiLib::CProgressUI* pro_download_ = nullptr;
  DuiLib::CProgressUI* pro_patch_ = nullptr;
  DuiLib::CLabelUI* lb_download_per_ = nullptr;
  DuiLib::CLabelUI* lb_patch_per_ = nullptr;
  DuiLib::CLabelUI* lb_download_tip_ = nullptr;
  DuiLib::CLabelUI* lb_patch_tip_ = nullptr;
  int patch_count_ = 0;
  int download_count_ = 0;
};
