/*
 * Shows the progress of an update run and decides what happens when it ends. InitWindow binds the
 * controls, the listener callbacks write to the bars and labels, and onUpdateWorkDone closes the
 * window, reports a forced update to the caller or hands over to a helper program. What must
 * outlast the window goes into the MainApp singleton, which reads it when it shuts down. Closing
 * leads through OnFinalMessage to the destructor, which ends the message loop.
 */
#include "MainDlg.h"

#include "MainApp.h"
#include "SelfUpdateModule.h"
#include "TVMsgBoxDlg.h"
#include "UpdaterLog.h"
#include "platform/Message.h"
#include "platform/Shell.h"
#include "runtime/CodeConversion.h"
#include "runtime/CommonUtils.h"
#include "uikit/WinCursor.h"

using namespace DuiLib;

namespace {
constexpr UINT kIconResource = 107;
}

CMainDlg::~CMainDlg() { PostQuitMessage(0); }

void CMainDlg::OnFinalMessage(HWND hWnd) {
  WindowImplBase::OnFinalMessage(hWnd);
  // Comes before the delete, so that MainApp and the update module drop their pointers to this
  // window while it still exists.
  MainApp::Instance().OnWindowGone();
  delete this;
}

void CMainDlg::InitWindow() {
  // The window's icon, as the program's resource would hold it.
  SetIconResourceFile(kIconResource, m_PaintManager.ResolvePath(u"img/logo.png"));
  SetIcon(kIconResource);
  btn_cancel_ = static_cast<CButtonUI*>(m_PaintManager.FindControl(u"btn_cancel"));
  pro_download_ = static_cast<CProgressUI*>(m_PaintManager.FindControl(u"pro_download"));
  pro_patch_ = static_cast<CProgressUI*>(m_PaintManager.FindControl(u"pro_patch"));
  lb_download_per_ = static_cast<CLabelUI*>(m_PaintManager.FindControl(u"lb_download_per"));
  lb_patch_per_ = static_cast<CLabelUI*>(m_PaintManager.FindControl(u"lb_patch_per"));
  lb_download_tip_ = static_cast<CLabelUI*>(m_PaintManager.FindControl(u"lb_download_tip"));
  lb_patch_tip_ = static_cast<CLabelUI*>(m_PaintManager.FindControl(u"lb_patch_tip"));
}

void CMainDlg::Notify(TNotifyUI& msg) {
  if (msg.sType == u"click" && msg.pSender == btn_cancel_) Close(1);
}

// Keeps bar and label in step; either may be null when the layout lacks it.
void CMainDlg::SetBar(CProgressUI* bar, CLabelUI* percent, int value) {
  if (bar) bar->SetValue(value);
  if (percent) percent->SetText(FormatString(u"%d%%", value).c_str());
}

void CMainDlg::onUpdateLatestVersionGot(int errType, int errCode, const std::u16string& version, void* userData) {
  UPD_TRACE(kLogInfo, u"onUpdateLatestVersionGot %d %d %s 0x%p", errType, errCode, version.c_str(), userData);
  MainApp& app = MainApp::Instance();
  app.latest_version_ = version;
  // A start-up run needs only the version, so the window closes here whatever the result, unless
  // the debug option keeps it open. The version is stored first because Uninit may compare it with
  // the installed one.
  if (app.mode_ == UM_STARTUP && !app.debug_) Close(1);
}

void CMainDlg::onUpdateDownloadNew(const std::u16string& fileName, int index, int count) {
  UPD_TRACE(kLogInfo, u"onUpdateDownloadNew %s %d %d", fileName.c_str(), index, count);
  // Kept for the installation label, which shows this total instead of the count passed to
  // onUpdatePatchNew.
  download_count_ = count;
  SetBar(pro_download_, lb_download_per_, 0);
  if (pro_download_) pro_download_->SetText(u"");
  if (lb_download_tip_) lb_download_tip_->SetText(FormatString(u"下载进度 (%d/%d)", index, count).c_str());
}

void CMainDlg::onUpdateDownloadCurProgress(std::uint64_t total, std::uint64_t complete, std::uint64_t speed) {
  UPD_TRACE(kLogInfo, u"onUpdateDownloadCurProgress %lld %lld %lld", total, complete, speed);
  // The values are unsigned, so a complete count above the total must give 0 instead of wrapping
  // to a huge remainder.
  const std::uint64_t left = total > complete ? total - complete : 0;
  if (pro_download_)
    pro_download_->SetText(FormatString(u"剩余 %s %s/秒", CommonUtils::FormatSize(left).c_str(),
                                        CommonUtils::FormatSize(speed).c_str())
                               .c_str());
  // Rounds down, so 199 of 200 shows 99 and not 100; an unknown total of 0 shows 0. Using double
  // keeps the multiplication by 100 from overflowing.
  const int percent = total ? static_cast<int>(static_cast<double>(complete) * 100.0 / static_cast<double>(total)) : 0;
  SetBar(pro_download_, lb_download_per_, percent);
}

void CMainDlg::onUpdateDownloadDone(int errType, int errCode, const std::u16string& message) {
  UPD_TRACE(kLogInfo, u"onUpdateDownloadDone %d %d %s ", errType, errCode, message.c_str());
  if (errType == 0 && errCode == 0) {
    SetBar(pro_download_, lb_download_per_, 100);
    if (pro_download_) pro_download_->SetText(u"下载完成");
  } else if (pro_download_) {
    // A failed download must not look finished.
    pro_download_->SetText(FormatString(u"下载失败 (%d:%d)", errType, errCode).c_str());
  }
}

void CMainDlg::onUpdatePatchNew(const std::u16string& fileName, int index, int count) {
  UPD_TRACE(kLogInfo, u"onUpdatePatchNew %s %d %d ", fileName.c_str(), index, count);
  // Counts the calls itself and ignores index: the third call after a download of five files shows
  // (3/5).
  ++patch_count_;
  SetBar(pro_patch_, lb_patch_per_, 0);
  // Cancel stays disabled while a file is being installed; onUpdatePatchDone enables it again on
  // success and on failure.
  if (btn_cancel_) btn_cancel_->SetEnabled(false);
  if (lb_patch_tip_) lb_patch_tip_->SetText(FormatString(u"安装进度 (%d/%d)", patch_count_, download_count_).c_str());
}

void CMainDlg::onUpdatePatchCurProgress(int percent) {
  UPD_TRACE(kLogInfo, u"onUpdatePatchCurProgress %d ", percent);
  SetBar(pro_patch_, lb_patch_per_, percent);
}

void CMainDlg::onUpdatePatchDone(int errType, int errCode, const std::u16string& message) {
  UPD_TRACE(kLogInfo, u"onUpdatePatchDone %d %d %s ", errType, errCode, message.c_str());
  if (errType == 0 && errCode == 0) {
    SetBar(pro_patch_, lb_patch_per_, 100);
  } else if (pro_patch_) {
    pro_patch_->SetText(FormatString(u"安装失败 (%d:%d)", errType, errCode).c_str());
  }
  if (btn_cancel_) btn_cancel_->SetEnabled(true);
}

std::u16string CMainDlg::HandOverHelper() { return MainApp::Instance().path_ + u"/bin/Tendrix.exe"; }

std::u16string CMainDlg::HandOverParameters() {
  // The command line already contains quotes and blanks, so it is URL-encoded to stay a single
  // argument inside the outer quotes.
  return FormatString(u"--updater \"%s/Renovo.exe\" --cmd \"%s\"", CommonUtils::GetAppPath().c_str(),
                      CodeConversion::_tencodeurl(MainApp::Instance().command_line_).c_str());
}

void CMainDlg::HandOver() {
  MainApp& app = MainApp::Instance();
  // Set before the box opens: if this window ends while the box is up, MainApp's RestartLauncher
  // already sees the flag and does not start the launcher as well.
  app.handed_over_ = true;
  const std::u16string helper = HandOverHelper();
  const std::u16string parameters = HandOverParameters();
  auto* box = new CTVMsgBoxDlg(1, u"Mivora将自动重启，以完成安装和更新。", u"更新错误");
  box->CreateDlg(m_hWnd);
  box->ShowModal();
  HINSTANCE result = ShellExecuteW(nullptr, u"open", helper.c_str(), parameters.c_str(), nullptr, SW_HIDE);
  const auto code = reinterpret_cast<INT_PTR>(result);
  // ShellExecuteW reports success with a value above 32; anything lower is an error code.
  if (code <= 32) UPD_LOG(kLogError, u" %s启动失败 errtype:%d err:%d", helper.c_str(), 0, static_cast<int>(code));
}

void CMainDlg::onUpdateWorkDone(int errType, int errCode) {
  MainApp& app = MainApp::Instance();
  // For these results the downloaded .fdat and .dat files are removed from the patch folder, so a
  // later run does not find them there.
  if (errType == 3 && (errCode == 2012 || errCode == 2013 || errCode == 2014)) {
    UPD_FILE_LOG(kLogError, u"onUpdateWorkDone 补丁包错误");
    const std::u16string patch = app.path_ + u"/patch";
    CommonUtils::DeleteFileType(patch, u".fdat");
    CommonUtils::DeleteFileType(patch, u".dat");
  }
  UPD_TRACE(kLogInfo, u"onUpdateWorkDone %d %d", errType, errCode);
  UPD_FILE_LOG(kLogError, u"onUpdateWorkDone %d %d", errType, errCode);
  if (errCode == 0 && errType == 0) {
    // Drops arguments beginning with "-d" from the command that RestartLauncher may pass on, so
    // the restarted launcher does not receive them.
    app.StripDebugOption();
    if (app.mode_ != UM_COMPLETELY && app.Module() && app.Module()->UpdateInfo().ForceMark()) {
      // Makes RestartLauncher return early; the caller's window gets the value 3 instead.
      // NotifyDest can hold this thread for up to its wait limit.
      app.restart_requested_ = true;
      app.NotifyDest(app.mode_, 3);
    }
    if (lb_download_tip_ && app.mode_ != UM_STARTUP) lb_download_tip_->SetText(u"更新完成");
  } else {
    if (lb_download_tip_) lb_download_tip_->SetText(FormatString(u"更新失败 (%d:%d)", errType, errCode).c_str());
    if (app.mode_ == UM_COMPLETELY && errType == 1 && (errCode == 2019 || errCode == 2020 || errCode == 5) &&
        CommonUtils::GetOSMajorVersion() >= 6 && !CommonUtils::IsAdministrator()) {
      const CWindowPtr<CMainDlg> alive = this;
      HandOver();  // a modal box: this window may end meanwhile (the run it relies on ended)
      // OnFinalMessage has deleted this object by then, so not even Close may be called.
      if (!alive) return;
    }
  }
  // In debug mode the window stays open with the outcome on display.
  if (!app.debug_) Close(1);
}
