/*
 * Runs three skinned windows: one picks where a game is installed, one shows a web page about a
 * game, one shows the change log. The install window works from public fields that must be filled
 * before InitWindow runs; InitWindow looks up the controls and Refresh compares free space with
 * the required size. A click on the folder button changes installRoot and calls Refresh again, so
 * the texts and the install button follow the choice. The close code and chosenFolder carry the
 * result back to the creator. The review window needs its ShowReview call after creation, while
 * the history window loads its text in InitWindow and deletes itself.
 */
#include "SecondaryWindows.h"

#include <cstdio>
#include <filesystem>

#include "AppSettings.h"
#include "GameFiles.h"
#include "MainApp.h"
#include "MainFrame.h"
#include "PreferenceSettings.h"
#include "ReadProcessor.h"
#include "TipWindows.h"
#include "platform/FileSystem.h"
#include "platform/Format.h"
#include "platform/Text.h"
#include "runtime/CodeConversion.h"
#include "runtime/CommonUtils.h"
#include "uikit/ButtonUI.h"
#include "uikit/LabelUI.h"
#include "uikit/RichEditUI.h"
#include "uikit/WebkitUI.h"
#include "utilon/CommonUtilsEx.h"

using namespace DuiLib;

namespace {

constexpr char16_t kChooseFolderTitle[] = u"选择文件夹";
constexpr int kProgramIcon = 134;
constexpr size_t kHistoryChunk = 51199;

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// Removes one separator at most: "D:\Games\" becomes "D:\Games", and an empty string stays empty,
// so callers can still test for a cancelled choice afterwards.
std::u16string DropOneTrailingSeparator(std::u16string folder) {
  if (!folder.empty() && IsSeparator(folder.back())) folder.pop_back();
  return folder;
}

// A first install's root usually does not exist yet: its nearest existing
// folder tells the disk.
std::uint64_t DiskFreeBytes(const std::u16string& folder) {
  std::filesystem::path path(platform::NativePath(folder));
  std::error_code ec;
  while (!path.empty() && !std::filesystem::exists(path, ec)) {
    const std::filesystem::path parent = path.parent_path();
    if (parent == path) break;
    path = parent;
  }
  ULARGE_INTEGER available{};
  // A failed query counts as no space, so Refresh disables the install button for a game with a
  // non-zero size.
  if (!GetDiskFreeSpaceExW(path.u16string().c_str(), &available, nullptr, nullptr)) return 0;
  return available.QuadPart;
}

std::uint64_t (*g_freeBytes)(const std::u16string&) = nullptr;

}  // namespace

// ---- install window ----------------------------------------------------------------

LPCTSTR CInstallWnd::GetWindowClassName() const { return kLudorixWindowClass; }

CDuiString CInstallWnd::GetSkinFolder() { return LudorixSkinFolder(); }

void CInstallWnd::SetFreeSpaceSourceForTesting(std::uint64_t (*freeBytes)(const std::u16string&)) {
  g_freeBytes = freeBytes;
}

std::uint64_t CInstallWnd::FreeBytes(const std::u16string& folder) {
  return g_freeBytes ? g_freeBytes(folder) : DiskFreeBytes(folder);
}

void CInstallWnd::InitWindow() {
  m_title = static_cast<CLabelUI*>(m_PaintManager.FindControl(u"lb_install"));
  m_size = static_cast<CLabelUI*>(m_PaintManager.FindControl(u"lb_require_size"));
  m_tip = m_PaintManager.FindControl(u"lb_tip");
  m_path = static_cast<CLabelUI*>(m_PaintManager.FindControl(u"lb_game_path"));
  m_logo = m_PaintManager.FindControl(u"ctl_left");
  m_install = static_cast<CButtonUI*>(m_PaintManager.FindControl(u"btn_install"));
  if (m_title) m_title->SetText(platform::FormatW(u"《%s》安装", gameName.substr(0, 259).c_str()).c_str());
  const std::u16string logo = GameInstallLogoImage(gameId);
  // The picture has to be in this window's paint manager before the background string names it, so
  // the background is set only when the load succeeds.
  if (m_logo && ludorix::LoadSkinImage(m_PaintManager, logo))
    m_logo->SetBkImage(platform::FormatW(u"file='%s'", logo.c_str()).c_str());
  Refresh();
}

// Joined as PathAppendW joins, without its length limit: roots may be long here.
std::u16string CInstallWnd::GamePath() const {
  // Leading separators are cut so that the name is joined below the root instead of being taken as
  // a rooted path. A name made up of separators counts as empty and leaves just the root.
  const size_t start = gameName.find_first_not_of(u"\\/");
  const std::u16string name = start == std::u16string::npos ? std::u16string() : gameName.substr(start);
  return DropOneTrailingSeparator(ludorix::JoinPath(installRoot, name));
}

// Space is measured at installRoot, not at the game's own folder. Exactly enough space passes:
// with 500 bytes free and 500 required, the tip is hidden and the button enabled.
void CInstallWnd::Refresh() {
  const std::uint64_t free = FreeBytes(installRoot);
  if (m_path) m_path->SetText(GamePath().c_str());
  if (m_size)
    m_size->SetText(platform::FormatW(u"需要空间：%s", CommonUtils::FormatSize(requiredSize, false).c_str()).c_str());
  const bool enough = free >= requiredSize;
  if (m_tip) m_tip->SetVisible(!enough);
  if (m_install) m_install->SetEnabled(enough);
}

void CInstallWnd::Notify(TNotifyUI& msg) {
  if (msg.sType != u"click" || !msg.pSender) return;
  const CDuiString& name = msg.pSender->GetName();
  if (name == u"btn_close") {
    Close(2);
  } else if (name == u"btn_install") {
    // Must be filled before the window closes with 1, because an empty chosenFolder with that code
    // means an existing install was accepted.
    chosenFolder = installRoot;
    Close(1);
  } else if (name == u"btn_select") {
    const std::u16string chosen =
        DropOneTrailingSeparator(CommonUtils::SelectFolder(m_hWnd, installRoot, kChooseFolderTitle));
    // An empty choice leaves installRoot and the shown texts as they were.
    if (chosen.empty()) return;
    installRoot = chosen;
    Refresh();
  } else if (name == u"btn_search") {
    // Looks for an existing install, starting from the preferred install path. The game must be
    // known to the main frame, and ChangeGamePath decides whether the folder is accepted. On
    // success chosenFolder stays untouched; on refusal the window stays open for another try.
    std::u16string chosen =
        CommonUtils::SelectFolder(m_hWnd, PreferenceSettings::Instance().GameInstallPath, kChooseFolderTitle);
    MainFrame* frame = MainApp::Instance().mainFrame;
    GameInfo* game = frame ? frame->FindGameInfo(gameId) : nullptr;
    if (chosen.empty() || !game) return;
    chosen = DropOneTrailingSeparator(chosen);
    if (game->ChangeGamePath(chosen)) {
      Close(1);
      frame->RefreshGame(gameId, false);
    } else {
      ShowBubbleTip(frame->GetHWND(), u"该文件夹未包含该游戏的正确版本，请检查安装路径再重试。", 0, 0, 0);
    }
  }
}

// ---- review window -----------------------------------------------------------------

LPCTSTR CGameReviewDlg::GetWindowClassName() const { return kLudorixWindowClass; }

CDuiString CGameReviewDlg::GetSkinFolder() { return LudorixSkinFolder(); }

void CGameReviewDlg::ShowReview(const RECT& owner, const std::u16string& background, const std::u16string& url) {
  // Sized before the page is loaded: an owner 1000 wide gives a window of 890 by 565.
  SetWindowPos(m_hWnd, nullptr, 0, 0, (owner.right - owner.left) - 110, 565,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  if (CControlUI* bg = m_PaintManager.FindControl(u"bg")) {
    // The game's skin background lives in the archive: bring it into this window.
    const size_t start = background.find(u"file='");
    if (start != std::u16string::npos) {
      // The 6 skips the characters of file=' so that just the quoted name is loaded: "file='a.png'
      // fade='9'" yields "a.png". The full string, with its other attributes, still goes to
      // SetBkImage below.
      const size_t end = background.find(u'\'', start + 6);
      if (end != std::u16string::npos) ludorix::LoadSkinImage(m_PaintManager, background.substr(start + 6, end - start - 6));
    }
    bg->SetBkImage(background.c_str());
  }
  if (auto* web = static_cast<CWebkitUI*>(m_PaintManager.FindControl(u"wkt_review"))) {
    // One handler is made and reused for later calls. It is attached, and the loading mark shown,
    // before LoadUrl, so that a load finishing quickly still finds the handler and hides the mark.
    // The window owns the handler, which holds a reference to the window's paint manager.
    if (!m_loadEnd) m_loadEnd = std::make_unique<LoadEnd>(m_PaintManager);
    web->SetClientHandler(m_loadEnd.get());
    if (CControlUI* mark = m_PaintManager.FindControl(u"ctl_review_loading")) mark->SetVisible(true);
    web->LoadUrl(url.c_str());
  }
}

void CGameReviewDlg::LoadEnd::OnLoadUrlFinished(CWebkitUI*, LPARAM code) {
  // An ignored load was replaced by one still running.
  if (code == kLoadIgnored) return;
  if (CControlUI* mark = m_pm.FindControl(u"ctl_review_loading")) mark->SetVisible(false);
}

void CGameReviewDlg::Notify(TNotifyUI& msg) {
  if (msg.sType == u"click" && msg.pSender && msg.pSender->GetName() == u"btn_close") Close(1);
}

// ---- update history ----------------------------------------------------------------

LPCTSTR HistoryWnd::GetWindowClassName() const { return kLudorixWindowClass; }

CDuiString HistoryWnd::GetSkinFolder() { return LudorixSkinFolder(); }

void HistoryWnd::InitWindow() {
  auto* edit = static_cast<CRichEditUI*>(m_PaintManager.FindControl(u"redit_history"));
  const std::u16string file = ludorix::ProgramFile(u"config/ur.txt");
  FILE* in = _wfopen(file.c_str(), u"r");
  if (!in) return;
  std::string bytes;
  // The extra byte leaves room for the terminator after a full read, when n equals kHistoryChunk.
  std::string chunk(kHistoryChunk + 1, '\0');
  for (size_t n; (n = std::fread(chunk.data(), 1, kHistoryChunk, in)) > 0;) {
    chunk[n] = '\0';
    // Appended as a C string, so a zero byte inside a chunk drops the rest of that chunk.
    bytes += chunk.c_str();
  }
  std::fclose(in);
  // No text mode here: the line ends a Windows reader would see.
  std::string text;
  // Turns "a\r\nb" into "a\nb" and keeps a lone '\r'. It works on the joined bytes because a pair
  // may be split between two chunks; the UTF-8 conversion waits for the whole text for the same
  // reason.
  for (size_t i = 0; i < bytes.size(); ++i)
    if (!(bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')) text += bytes[i];
  if (edit) edit->SetText(CodeConversion::utf82w(text).c_str());
  SetIcon(kProgramIcon);
}

void HistoryWnd::Notify(TNotifyUI& msg) {
  if (msg.sType == u"click" && msg.pSender && msg.pSender->GetName() == u"btn_close") Close(1);
}

LRESULT HistoryWnd::ResponseDefaultKeyEvent(WPARAM wParam) { return wParam == VK_ESCAPE ? TRUE : FALSE; }

void HistoryWnd::OnFinalMessage(HWND hWnd) {
  WindowImplBase::OnFinalMessage(hWnd);
  // The object must come from new, and no member may be touched after this.
  delete this;
}
