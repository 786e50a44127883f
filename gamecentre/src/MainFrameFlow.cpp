// The install, update, resource and launch flow of the main window: the game
// library's answers, the operations that start, stop, defer and resume work,
// the start of a game with its argument, and what the user sees on failure.

#include <algorithm>
#include <optional>
#include <utility>

#include "AppSettings.h"
#include "GameFiles.h"
#include "GameStart.h"
#include "IMAgent.h"
#include "LudorixLog.h"
#include "MainApp.h"
#include "MainFrame.h"
#include "PreferenceSettings.h"
#include "SecondaryWindows.h"
#include "TipWindows.h"
#include "games/GameCenter.h"
#include "games/Statistician.h"
#include "platform/Format.h"
#include "platform/Profile.h"
#include "platform/Shell.h"
#include "runtime/CommonUtils.h"
#include "runtime/ProtoValue.h"
#include "uikit/WinInput.h"
#include "uikit/WinUser.h"
#include "uikit/WinUserCodes.h"
#include "TVMsgBoxDlg.h"
#include "utilon/NetLog.h"

namespace {

constexpr char16_t kNoConnection[] = u"无法连接服务器，请检查网络后再尝试";
// Lowest version in use here: it stands for the latest version when a query fails and nothing
// higher is known, and OpenInstallWindow gives it to a game about to be installed.
constexpr char16_t kUnknownVersion[] = u"0.0.1";
// This code, at the end of an update, and the next one, in a failed version answer, lead to a new
// detection of the game. For this one no failure is shown to the user.
constexpr int kCodeRedetect = 2002;
constexpr int kCodeVersionRedetect = 2020;
constexpr int kCodeBrokenPackage = 2012;
constexpr int kCodeDiskFull = 112;  // a file error: the disk is full
constexpr int kCodeNoRights = 1223;
constexpr int kInstallErrorBoxStyle = 16;
constexpr int kRestartNoticeStyle = 1;
constexpr int kAutoGameLoginSetting = 515;
// How often work that waits for the IM settings tries the section again.
constexpr UINT kSettingsRetryMs = 500;

// Both system queries go through pointers so that SetSystemSourcesForTesting can replace them.
// They decide whether a failed install or update leads to an elevated restart.
int (*g_osMajorVersion)() = &CommonUtils::GetOSMajorVersion;
bool (*g_isAdministrator)() = &CommonUtils::IsAdministrator;

// Versions are compared as numbers, because comparing the texts would put 1.10.0 below 1.9.0.
// Equal versions give false, so they never count as an update.
bool VersionAbove(const std::u16string& a, const std::u16string& b) {
  return CommonUtils::verstr2i64(a) > CommonUtils::verstr2i64(b);
}

// Empty when the IM settings could not be read now.
std::optional<bool> SignedInWithAutoLogin() {
  CIMAgent& agent = CIMAgent::Instance();
  if (agent.User().status == 0) return false;
  std::string bytes;
  ProtoValue settings;
  const CIMAgent::SysCfgRead read = agent.ReadSYSCfgValue(bytes);
  // Only a busy section gives the empty result, which callers take as "try again later". Other
  // read failures and undecodable bytes count as no automatic login, so that a start does not wait
  // for settings that may never come.
  if (read == CIMAgent::SysCfgRead::kBusy) return std::nullopt;
  if (read != CIMAgent::SysCfgRead::kRead || !ProtoValue::Deserialize(settings, bytes)) return false;
  // The settings are keyed by the number written as text, here "515". A value that is not an
  // integer counts as switched off.
  const ProtoValue& value = static_cast<const ProtoValue&>(settings)[platform::FormatW(u"%d", kAutoGameLoginSetting)];
  return value.isInt() && value.integer() != 0;
}

// The low 32 bits of the time are stored in an int. MayAutoUpdate turns them back through
// unsigned, so a time from 0x80000000 on, negative as an int, is still read correctly.
void SetLastRunNow(int gameId) { SetGameLastRunTime(gameId, static_cast<int>(ludorix::NowSeconds() & 0xFFFFFFFF)); }

}  // namespace

// Passing null for either function restores the real system query, so a test can undo its
// replacement.
void MainFrame::SetSystemSourcesForTesting(int (*osMajorVersion)(), bool (*isAdministrator)()) {
  g_osMajorVersion = osMajorVersion ? osMajorVersion : &CommonUtils::GetOSMajorVersion;
  g_isAdministrator = isAdministrator ? isAdministrator : &CommonUtils::IsAdministrator;
}

bool MainFrame::IsMainWindowActive() {
  if (!m_hWnd || !IsWindowVisible(m_hWnd)) return false;
  auto ownsOrIs = [this](HWND window) {
    // A window counts if it is the main window, lies inside it or is owned by it. GA_ROOTOWNER
    // follows the owners, so a dialog opened over the main window also makes it active.
    if (!window) return false;
    return window == m_hWnd || GetAncestor(window, GA_PARENT) == m_hWnd || GetAncestor(window, GA_ROOT) == m_hWnd ||
           GetAncestor(window, GA_ROOTOWNER) == m_hWnd;
  };
  return ownsOrIs(GetActiveWindow()) || ownsOrIs(::GetForegroundWindow()) || ownsOrIs(GetFocus());
}

// Decides whether an update may begin without the user asking. The settings and time limits apply
// to installed games only: an unknown game or an unfinished install passes as soon as the list is
// loaded.
bool MainFrame::MayAutoUpdate(int gameId) {
  if (m_listLoading) return false;
  GameInfo* game = FindGameInfo(gameId);
  if (!game || !game->installed) return true;
  const PreferenceSettings& preferences = PreferenceSettings::Instance();
  if (preferences.StopUpdateAfterGameLaunch && GetRunningGameCount() > 0) return false;
  if (!preferences.IsInUpdateHours()) return false;
  const int lastRun = GetGameLastRunTime(gameId);
  // The value 1 is a mark and not a time: onUpdateWorkDone writes it after a successful update of
  // a game with no recorded start. Such a game gets no further automatic update until it is
  // started; 0 means no record and is allowed.
  if (lastRun == 1) return false;
  if (lastRun == 0) return true;
  // The limit is in hours: with 72 the game must have been started less than 259200 seconds ago.
  // At exactly that age the update is refused.
  return ludorix::NowSeconds() - static_cast<std::int64_t>(static_cast<unsigned>(lastRun)) <
         static_cast<std::int64_t>(preferences.AutoUpdateLimitTime) * 3600;
}

void MainFrame::TryUpdateGame(GameInfo& game) {
  const bool may = MayAutoUpdate(game.id);
  LDX_FILE_LOG(ludorix::kLogInfo, u"TryUpdateGame %d %d", game.id, may ? 1 : 0);
  // A running game defers every update. Pending resources only override the refusal by
  // MayAutoUpdate. The deferred request is kept in resumeUpdate, where ResumeDeferredWork finds
  // it.
  if (GetRunningGameCount() > 0 || (!game.IsResourcePending() && !may)) {
    game.resumeUpdate = true;
    return;
  }
  LDX_FILE_LOG(ludorix::kLogInfo, u"TryUpdateGame %d", game.id);
  game.resumeUpdate = false;
  StartGameUpdate(game.id);
}

// Resources follow only a finished install. Running games defer the download, but the update hours
// and the last start play no part here.
void MainFrame::TryDownloadResource(GameInfo& game) {
  if (!game.installed || !game.IsResourcePending()) return;
  if (GetRunningGameCount() > 0) {
    game.resumeResource = true;
    return;
  }
  game.resumeResource = false;
  StartGameResource(game.id);
}

void MainFrame::StartGameUpdate(int gameId) {
  GameInfo* game = FindGameInfo(gameId);
  if (!game) return;
  // An update takes the place of a running resource download, which is marked to be resumed later.
  // The status is cleared only if the download was really removed.
  if (game->status == 3 && CGameCenter::Instance().DeleteGameResource(gameId) == 0) {
    game->status = 0;
    game->resumeResource = true;
  }
  // On success an installed game begins its patch count at zero, while a new install keeps its
  // count and is marked to load its resources afterwards. On failure the user gets a tip and the
  // game is detected again.
  if (game->doUpdate()) {
    game->pausedOnFullDisk = false;
    if (game->installed)
      game->patchDone = 0;
    else
      game->resumeResource = true;
    RefreshGame(gameId, false);
    UpdateRowProgress(*game);
    return;
  }
  ShowBubbleTip(m_hWnd, u"更新出错，请检查游戏是否正确安装", 0, 0, 0);
  game->Detect(false, kSessionDetect);
}

void MainFrame::StartGameResource(int gameId) {
  GameInfo* game = FindGameInfo(gameId);
  if (!game || !game->doResource()) return;
  RefreshGame(gameId, true);
  UpdateRowProgress(*game);
}

// Returns 0 when the work was stopped and 1 for an unknown game or a refused stop. In the second
// case the status stays, so the record still shows the work as going on.
int MainFrame::StopGameUpdate(int gameId) {
  GameInfo* game = FindGameInfo(gameId);
  if (!game || CGameCenter::Instance().StopUpdateGame(gameId) != 0) return 1;
  game->status = 0;
  return 0;
}

int MainFrame::StopGameResource(int gameId) {
  GameInfo* game = FindGameInfo(gameId);
  if (!game || CGameCenter::Instance().DeleteGameResource(gameId) != 0) return 1;
  game->status = 0;
  return 0;
}

void MainFrame::ResumeDeferredWork() {
  // Starting work can lead to a rebuild of the game records, so the ids are copied first and every
  // record is looked up again before use.
  std::vector<int> ids;
  for (const auto& game : m_onlineGames) ids.push_back(game->id);
  for (int id : ids) {
    GameInfo* game = FindGameInfo(id);
    if (!game || game->status != 0) continue;
    // At most one job starts per game, the update first. If both flags are set, the resource flag
    // stays for a later call.
    if (game->resumeUpdate) {
      game->resumeUpdate = false;
      StartGameUpdate(id);
    } else if (game->resumeResource && game->installed && game->IsResourcePending()) {
      game->resumeResource = false;
      StartGameResource(id);
    }
  }
}

// Stops active work and leaves a flag for each stopped job, which ResumeDeferredWork reads later.
// Status 2, an install whose patch is being applied, is left to run to its end.
void MainFrame::SuspendAllWork() {
  for (const auto& game : m_onlineGames) {
    if (game->status <= 0) continue;
    if (game->installed && game->status == 3) {
      game->resumeResource = true;
      StopGameResource(game->id);
    } else if (game->status != 2) {
      game->resumeUpdate = true;
      StopGameUpdate(game->id);
    }
  }
  if (m_selectedOnlineGame > 0) RefreshGame(m_selectedOnlineGame, false);
}

// Starts an update without asking MayAutoUpdate, so neither running games nor the update hours
// hold it back. It needs an installed, idle game; whatever the game centre still holds for the id
// is stopped first.
void MainFrame::ForcePendingUpdate(int gameId) {
  GameInfo* game = FindGameInfo(gameId);
  if (!game || !game->installed || game->status != 0) return;
  CGameCenter::Instance().StopUpdateGame(gameId);
  game->resumeUpdate = false;
  StartGameUpdate(gameId);
}

// The game centre's own update shows nowhere here.
bool MainFrame::IgnoreSelfUpdate(int gameId) {
  if (gameId != kSelfUpdateGame) return false;
  ShowControl(u"pgs_self_update", false);
  return true;
}

void MainFrame::StartWithLoginWhenAllowed(GameInfo& game) {
  game.processCount =
      CGameCenter::Instance().GetProcessCount(game.installPath, game.process, game.id, game.maxProcesses);
  // If a process of the game already runs, the settings are not read and the start goes without
  // login. An empty result means they are busy, and the start is put off.
  const std::optional<bool> withLogin = game.processCount == 0 ? SignedInWithAutoLogin() : false;
  if (!withLogin) {
    // A game is entered once, however often the user clicks, so that one start follows when the
    // settings can be read.
    if (std::find(m_startsAwaitingSettings.begin(), m_startsAwaitingSettings.end(), game.id) ==
        m_startsAwaitingSettings.end()) {
      LDX_FILE_LOG(ludorix::kLogWarning, u"IM设置暂时读不到（共享区被占用），游戏 %d 等读到后再启动", game.id);
      m_startsAwaitingSettings.push_back(game.id);
    }
    RetryWhenSettingsReadable();
  } else if (*withLogin) {
    const IMUserInfo& user = CIMAgent::Instance().User();
    // The token is built from the current time only now, so a start that had to wait does not
    // carry an old one.
    OnGameLoginKeyGot(user.account, game.id, ludorix::BuildLoginToken(user.passwordDigest, ludorix::NowSeconds()));
  } else {
    OnGameLoginKeyGot(u"", game.id, u"");
  }
}

void MainFrame::RetryWhenSettingsReadable() {
  // Zero means that no timer is set. Waiting starts and a waiting notice share the one timer.
  if (m_settingsRetryTimer == 0) m_settingsRetryTimer = SetTimer(nullptr, 0, kSettingsRetryMs, &OnSettingsRetryTimer);
}

void CALLBACK MainFrame::OnSettingsRetryTimer(HWND, UINT, UINT_PTR timer, DWORD) {
  // The timer belongs to no window, so the frame is found through MainApp. Killing it at once
  // makes it fire a single time, and comparing the ids ignores a tick that is not the frame's
  // current timer.
  KillTimer(nullptr, timer);
  if (MainFrame* frame = MainApp::Instance().mainFrame; frame && frame->m_settingsRetryTimer == timer) {
    // Cleared before the retry, because a retry that finds the settings busy again must be able to
    // set a new timer.
    frame->m_settingsRetryTimer = 0;
    frame->RetrySettingsWork();
  }
}

// A start or notice that still cannot read the settings puts itself back.
void MainFrame::RetrySettingsWork() {
  std::vector<int> starts;
  // The waiting list is emptied before the loop: a start that must wait again adds itself to the
  // member list, which would otherwise change while it is being walked.
  starts.swap(m_startsAwaitingSettings);
  for (int id : starts)
    if (GameInfo* game = FindGameInfo(id)) StartWithLoginWhenAllowed(*game);
  if (const std::optional<bool> news = std::exchange(m_settingsNewsAwaiting, std::nullopt)) OnImGetMsgtCfg(*news);
}

// ---- version and install answers -------------------------------------------------

void MainFrame::onUpdateLatestVersionGot(int gameId, int errorType, int errorCode, const std::u16string& latestVersion,
                                         void* sessionValue) {
  const int session = static_cast<int>(reinterpret_cast<intptr_t>(sessionValue));
  // The finished query is stopped before the answer is handled. Placed further down, this call
  // would end an update that TryUpdateGame has just started.
  CGameCenter::Instance().StopUpdateGame(gameId);
  LDX_FILE_LOG(ludorix::kLogInfo, u"onUpdateLatestVersionGot gameid:%d   newver:%s  session:%d errortype:%d", gameId,
               latestVersion.c_str(), session, errorType);
  GameInfo* game = FindGameInfo(gameId);
  if (!game || !game->installed) {
    if (game)
      LDX_FILE_LOG(ludorix::kLogError, u"onUpdateLatestVersionGot 状态错误 gameid:%d gamename:%s", gameId,
                   game->name.c_str());
    return;
  }
  // Remembers that a click on start waits for this answer. An update, a resource download or a new
  // detection cancels the start; a plain query failure does not, so the game can also be started
  // offline.
  bool startDue = session == kSessionBeforeStart;
  if (errorType != 0) {
    // Without an answer the latest version is set to the installed one, but not below 0.0.1, so no
    // newer version seems to exist. An installed 1.4.0 gives 1.4.0.
    game->latestVersion = VersionAbove(game->version, kUnknownVersion) ? game->version : kUnknownVersion;
    if (errorType == 5) {
      LDX_FILE_LOG(ludorix::kLogError, u"获取最新版本号失败 %s", game->name.c_str());
      NetLog::Instance().Log(5, errorCode, u"获取最新版本号失败 %s", game->name.c_str());
      if (session == kSessionDetect && IsMainWindowActive()) ShowBubbleTip(m_hWnd, kNoConnection, 0, 5, errorCode);
      // Except after a periodic query, the game is marked as waiting and its address is watched.
      // onNetworkRecovered reacts to the answer only while that mark is set.
      if (session != kSessionPeriodic) {
        game->waitingForNetwork = true;
        CGameCenter::Instance().AddPingUrl(gameId, game->installUrl);
      }
    } else if (session == kSessionDetect && IsMainWindowActive()) {
      LDX_FILE_LOG(ludorix::kLogError, u"获取最新版本号失败 %s", game->name.c_str());
      NetLog::Instance().Log(errorType, errorCode, u"获取最新版本号失败 %s", game->name.c_str());
      ShowBubbleTip(m_hWnd, game->name + u"获取最新版本号出错", 0, errorType, errorCode);
    }
    if (errorType != 5 && errorCode == kCodeVersionRedetect) {
      game->Detect(true, kSessionDetect);
      startDue = false;
    }
  } else if (VersionAbove(latestVersion, game->version)) {
    game->latestVersion = latestVersion;
    TryUpdateGame(*game);
    // The start is dropped even if TryUpdateGame only defers the update; the user has to click
    // again.
    startDue = false;
  } else {
    game->latestVersion = game->version;
    if (game->IsResourcePending() && session != kSessionPeriodic) {
      TryDownloadResource(*game);
      startDue = false;
    }
  }
  // The records may have been rebuilt meanwhile.
  game = FindGameInfo(gameId);
  if (!game) return;
  RefreshGame(gameId, false);
  // A forced update waits until the list has loaded, then runs once in place of a due start.
  if (gameId == m_forcedUpdateGame && !m_listLoading) {
    ForcePendingUpdate(gameId);
    m_forcedUpdateGame = 0;
  } else if (startDue) {
    StartWithLoginWhenAllowed(*game);
  }
}

void MainFrame::onInstallInfoGot(int gameId, int errorType, int errorCode, const std::u16string& latestVersion,
                                 std::uint64_t size, std::uint64_t rsize1, std::uint64_t rsize2, void* sessionValue) {
  const int session = static_cast<int>(reinterpret_cast<intptr_t>(sessionValue));
  CGameCenter::Instance().StopUpdateGame(gameId);
  LDX_FILE_LOG(ludorix::kLogInfo,
               u"onInstallInfoGot gameid:%d   newver:%s size:%lld, rsize1:%lld, rsize2:%lld session:%d", gameId,
               latestVersion.c_str(), static_cast<long long>(size), static_cast<long long>(rsize1),
               static_cast<long long>(rsize2), session);
  GameInfo* game = FindGameInfo(gameId);
  if (!game || game->installed) {
    if (game)
      LDX_FILE_LOG(ludorix::kLogError, u"onInstallInfoGot 状态错误 gameid:%d gamename:%s", gameId, game->name.c_str());
    return;
  }
  if (errorType != 0) {
    LDX_FILE_LOG(ludorix::kLogError, u"游戏安装出错 %s", game->name.c_str());
    NetLog::Instance().Log(errorType, errorCode, u"游戏安装出错 %s", game->name.c_str());
    // The request ends with the failure, so a later answer cannot open the install window without
    // a new click.
    game->installRequested = false;
    if (errorType == 5) {
      if (session == kSessionDetect || session == kSessionUserInstall)
        ShowBubbleTip(m_hWnd, kNoConnection, 0, 5, errorCode);
      // Only detection and network-recovery queries are taken up again by themselves. After a
      // failed request by the user the tip is shown, and the next try is the user's.
      if (session == kSessionDetect || session == kSessionNetworkBack) {
        game->waitingForNetwork = true;
        CGameCenter::Instance().AddPingUrl(gameId, game->installUrl);
      }
    } else if (session != kSessionDetect) {
      ShowInstallErrorBox(*game);
    }
  } else {
    game->patchSize = static_cast<std::int64_t>(size);
    game->resSize1 = static_cast<std::int64_t>(rsize1);
    game->resSize2 = static_cast<std::int64_t>(rsize2);
    game->latestVersion = latestVersion;
    if (game->installRequested && session == kSessionUserInstall) {
      game->installRequested = false;
      OpenInstallWindow(*game, latestVersion, size, rsize1, rsize2);
    } else if (session == kSessionDetect && game->HasPatchFile()) {
      TryUpdateGame(*game);
    }
  }
  // The install window and the error box run their own message loops, in which the record can
  // disappear. The reference is therefore not used again and the id is looked up.
  if (FindGameInfo(gameId)) RefreshGame(gameId, false);
}

void MainFrame::OpenInstallWindow(GameInfo& game, const std::u16string& latestVersion, std::uint64_t size,
                                  std::uint64_t rsize1, std::uint64_t rsize2) {
  // The id is copied because the game reference may no longer hold after ShowModal; from there on
  // the record is reached only through the id.
  const int gameId = game.id;
  game.installSize = static_cast<std::int64_t>(size + rsize1 + rsize2);
  auto window = std::make_unique<CInstallWnd>();
  window->requiredSize = size + rsize1 + rsize2;
  window->installRoot = PreferenceSettings::Instance().GameInstallPath;
  window->gameName = game.name;
  window->gameId = gameId;
  game.version = kUnknownVersion;
  // With another modal window open no second one is shown. The install size and the version above
  // are set in the record all the same.
  if (m_modalDepth != 0) return;
  if (m_vlFront) m_vlFront->SetVisible(true);
  PositionTipWindows();
  window->Create(m_hWnd, u"设置", 0x90CA0000, 0);
  window->CenterWindow();
  BeginModal();
  window->ShowModal();
  EndModal();
  if (m_exitPending || !FindGameInfo(gameId)) return;  // leaving: the records are going
  if (m_vlFront) m_vlFront->SetVisible(false);
  PositionTipWindows();
  if (!window->chosenFolder.empty()) {
    InstallGameAt(gameId, window->chosenFolder);
    // InstallGameAt can change the record, so it is looked up again and the sizes and version are
    // stored for the folder it now names. An empty chosenFolder skips all of this.
    if (GameInfo* installed = FindGameInfo(gameId)) {
      const std::u16string& folder = installed->installPath;
      SetTmpResSize1(folder, static_cast<std::int64_t>(rsize1));
      SetTmpResSize2(folder, static_cast<std::int64_t>(rsize2));
      SetTmpPatchSize(folder, static_cast<std::int64_t>(size));
      SetTmpVersion(folder, latestVersion);
    }
    UpdateMoreGameButton(gameId);
  }
}

// The message is put together from the game before the modal loop begins, so the reference is not
// needed once other messages can run.
void MainFrame::ShowInstallErrorBox(const GameInfo& game) {
  auto* box = new CTVMsgBoxDlg(kInstallErrorBoxStyle,
                               platform::FormatW(u"《%s》安装出错,请到%s下载安装", game.name.c_str(),
                                                 game.installPage.c_str()),
                               u"下载");
  HWND h = box->CreateDlg(m_hWnd);
  POINT cursor{};
  GetCursorPos(&cursor);
  PlaceWindowAtPoint(h, cursor.x, cursor.y);
  BeginModal();
  box->ShowModal();
  EndModal();
}

// ---- downloads and patches ---------------------------------------------------------

void MainFrame::onUpdateDownloadNew(int gameId, const std::u16string& fileName) {
  if (IgnoreSelfUpdate(gameId)) return;
  GameInfo* game = FindGameInfo(gameId);
  if (!game) return;
  game->downloadFile = fileName;
  // The first file of a new install is remembered, in the record and in the stored data, as the
  // current patch. Later files do not replace it; onUpdateWorkDone removes the stored entry when
  // the install succeeds.
  if (!game->installed && game->currentPatch.empty()) {
    game->currentPatch = ludorix::JoinPath(game->installPath, u"patch/" + fileName);
    SetTmpCurrentPatch(game->installPath, game->currentPatch);
  }
}

void MainFrame::onUpdateDownloadCurProgress(int gameId, std::int64_t totalSize, std::int64_t completeSize,
                                            std::int64_t rate) {
  if (IgnoreSelfUpdate(gameId)) return;
  GameInfo* game = FindGameInfo(gameId);
  if (!game) return;
  // Reports with no total, or with more done than the total, are ignored, so the last sensible
  // numbers stay on display.
  if (totalSize > 0 && totalSize >= completeSize) {
    game->patchDone = completeSize;
    game->speed = rate;
    game->AddSpeedSample(rate);
    game->patchSize = totalSize;
  }
  // The detailed view belongs to the selected game, so only that one is refreshed, while the
  // progress in the list row is updated for whichever game reports.
  if (gameId == m_selectedOnlineGame) RefreshGame(gameId, true);
  UpdateRowProgress(*game);
}

void MainFrame::onUpdateDownloadDone(int gameId, int, int, const std::u16string&) {
  if (IgnoreSelfUpdate(gameId)) return;
  GameInfo* game = FindGameInfo(gameId);
  if (!game) return;
  game->patchDone = game->patchSize;
  if (gameId == m_selectedOnlineGame) RefreshGame(gameId, true);
  UpdateRowProgress(*game);
  LDX_FILE_LOG(ludorix::kLogInfo, u"onUpdateDownloadDone gameid:%d gamename:%s oldver:%s ", gameId, game->name.c_str(),
               game->version.c_str());
}

void MainFrame::onUpdatePatchNew(int gameId, const std::u16string& fileName) {
  if (IgnoreSelfUpdate(gameId)) return;
  GameInfo* game = FindGameInfo(gameId);
  if (!game) return;
  game->patchFile = fileName;
  game->patchProgress = 0;
  // Status 2 marks an install that is applying its patch and keeps SuspendAllWork from stopping
  // it. An installed game keeps the status it has.
  if (!game->installed) game->status = 2;
  if (gameId == m_selectedOnlineGame) RefreshGame(gameId, true);
  UpdateRowProgress(*game);
}

void MainFrame::onUpdatePatchCurProgress(int gameId, int pos) {
  if (IgnoreSelfUpdate(gameId)) return;
  GameInfo* game = FindGameInfo(gameId);
  if (!game) return;
  game->patchProgress = static_cast<unsigned>(pos);
  if (!game->installed) game->status = 2;
  if (gameId == m_selectedOnlineGame) RefreshGame(gameId, true);
  UpdateRowProgress(*game);
}

// Only logs the single patch; success and failure of the whole job are handled in
// onUpdateWorkDone.
void MainFrame::onUpdatePatchDone(int gameId, int errorType, int errorCode, const std::u16string& message) {
  LDX_FILE_LOG(ludorix::kLogError, u"onUpdatePatchDone gameid:%d error_type:%d, error_code:%d msg:%s", gameId,
               errorType, errorCode, message.c_str());
}

void MainFrame::onUpdateWorkDone(int gameId, int errorType, int errorCode) {
  CGameCenter::Instance().StopUpdateGame(gameId);
  GameInfo* game = FindGameInfo(gameId);
  // The game centre's own update and unknown ids stop before anything else.
  if (!game) return;
  if (errorCode == kCodeRedetect) {
    game->Detect(true, kSessionDetect);
    RefreshGame(gameId, false);
    return;
  }
  LDX_FILE_LOG(ludorix::kLogInfo, u"游戏更新完成 %s %d:%d", game->name.c_str(), errorType, errorCode);
  // Taken before Detect can change the flag, because the wording, the shortcuts and the kind of
  // failure message depend on whether this was an install or an update.
  const bool wasInstalled = game->installed;
  const std::u16string failure = wasInstalled ? u"更新出错" : u"安装出错";
  if (!wasInstalled && errorCode == 0) DeleteTmpCurrentPatch(game->installPath);
  if (errorType == 0) {
    game->lastUpdateFailed = false;
    // A game with no recorded start gets the mark 1, with which MayAutoUpdate refuses further
    // automatic updates until LaunchGame stores a real time.
    if (GetGameLastRunTime(gameId) == 0) SetGameLastRunTime(gameId, 1);
    if (!wasInstalled) game->CreateShortcuts();
  } else {
    LDX_FILE_LOG(ludorix::kLogError, u"更新失败 %s", game->name.c_str());
    NetLog::Instance().Log(errorType, errorCode, u"更新失败 %s", game->name.c_str());
    game->lastUpdateFailed = true;
    bool shown = false;
    if (errorType == 1 && errorCode == kCodeDiskFull) {
      // No elevation or other download frees space: the install stays paused, and "继续" goes on
      // once there is room.
      ShowBubbleTip(m_hWnd,
                    game->name + failure + u"：磁盘空间不足，" +
                        (wasInstalled ? u"请清理出空间后再更新" : u"请清理出空间后点击“继续”"),
                    0, errorType, errorCode);
      shown = true;
    } else if (errorType == 1 && (errorCode == 5 || errorCode == 2018 || errorCode == 2019) && IsMainWindowActive()) {
      // An elevated restart is tried only where it can change something: from system version 6 on
      // and without administrator rights. In other cases the user gets the tip.
      if (g_osMajorVersion() >= 6 && !g_isAdministrator()) {
        RestartElevated(u"更新错误");
      } else {
        ShowBubbleTip(m_hWnd, game->name + failure, 0, 1, errorCode);
      }
      shown = true;
    } else if (errorType == 3 && errorCode == kCodeBrokenPackage) {
      LDX_FILE_LOG(ludorix::kLogError, u"onUpdateWorkDone 删除已损坏的更新包");
      // The damaged package is removed so that it is not used again. "shown" stays false, so the
      // user is still told about the failure below.
      CommonUtils::DeleteFileType(ludorix::JoinPath(game->installPath, u"patch"), u"dat");
    }
    // The elevated restart shows a modal box, during which the records can change, so the game is
    // looked up again before it is used.
    game = FindGameInfo(gameId);
    if (!game) return;
    if (!shown) {
      // A failed install always opens the error box. A failed update gives a tip only while the
      // main window is active, so background work does not disturb the user.
      if (!wasInstalled)
        ShowInstallErrorBox(*game);
      else if (IsMainWindowActive())
        ShowBubbleTip(m_hWnd, errorType == 5 ? std::u16string(kNoConnection) : game->name + failure, 0,
                      errorType == 5 ? 5 : errorType, errorCode);
      game = FindGameInfo(gameId);
      if (!game) return;
    }
  }
  game->patchSize = 0;
  game->status = 0;
  // Set anew at the end of every job, so an older disk-full pause does not outlive a different
  // result. StartGameUpdate clears it as well.
  game->pausedOnFullDisk = errorType == 1 && errorCode == kCodeDiskFull;
  // The version just installed is no longer a pending one. While the field is empty,
  // StartSelectedGame starts the game without asking for a newer version.
  if (errorType == 0) game->latestVersion.clear();
  game->Detect(errorType == 0, kSessionDetect);
  if (errorType == 5) {
    game->waitingForNetwork = true;
    CGameCenter::Instance().AddPingUrl(gameId, game->installUrl);
  }
  RefreshGame(gameId, false);
}

// Tells the user, then starts the helper with the path of this program and ends the message loop.
// PostQuitMessage only posts the request, so callers still run to their end after a true result.
bool MainFrame::RestartElevated(const std::u16string& title) {
  auto* box = new CTVMsgBoxDlg(kRestartNoticeStyle, u"Mivora将自动重启，以完成安装和更新。", title);
  box->CreateDlg(m_hWnd);
  BeginModal();
  box->ShowModal();
  EndModal();
  const std::u16string helper = ludorix::ProgramFile(u"Tendrix.exe");
  // The quotes keep a path with spaces together as one argument.
  const std::u16string parameters = u"--ludorix \"" + ludorix::ProgramFile(u"Ludorix.exe") + u"\"";
  const auto result = reinterpret_cast<intptr_t>(
      ShellExecuteW(nullptr, u"open", helper.c_str(), parameters.c_str(), nullptr, SW_HIDE));
  // ShellExecuteW reports success with a value above 32. At 32 or below the failure is logged and
  // the program goes on running.
  if (result > 32) {
    CIMAgent::Instance().StopWatchdog();
    PostQuitMessage(0);
    return true;
  }
  LDX_FILE_LOG(ludorix::kLogError, u" %s启动helper失败 err:%d", helper.c_str(), static_cast<int>(GetLastError()));
  return false;
}

void MainFrame::InstallGameAt(int gameId, const std::u16string& folder) {
  GameInfo* game = FindGameInfo(gameId);
  if (!game) return;
  const int result = game->PrepareInstall(folder);
  if (result == 0) {
    StartGameUpdate(gameId);
    return;
  }
  // The folder can be refused because the game is already there, so detection runs before any
  // error is shown.
  game->Detect(true, kSessionDetect);
  if (game->installed) {
    ShowBubbleTip(m_hWnd, kAlreadyInstalledText, 0, 0, 0);
  } else if (result == 2019 && g_osMajorVersion() >= 6 && !g_isAdministrator()) {
    RestartElevated(u"安装错误");
  } else {
    ShowBubbleTip(m_hWnd, game->name + u"安装出错", 0, 1, result);
  }
}

void MainFrame::RelocateGameAt(int gameId, const std::u16string& folder) {
  // A game the list does not name gets no row and no folder.
  GameInfo* game = FindGameInfo(gameId);
  if (!game) return;
  AddGameListElement(gameId);
  // A recorded folder is replaced only if the game is not installed and has no patch file, so
  // neither a finished nor a begun install loses its place.
  if (GetGameInstallPath(gameId).empty() || (!game->installed && !game->HasPatchFile())) {
    SetGameInstallPath(gameId, folder);
    game->ChangeGamePath(folder);
  }
}

// ---- start -------------------------------------------------------------------------

int MainFrame::LaunchGame(int gameId, const std::u16string& argument, bool* started) {
  // The return value is 0 also for an unknown or unselected game. Callers that need to know
  // whether the game really runs must look at "started".
  if (started) *started = false;
  GameInfo* game = FindGameInfo(gameId);
  if (!game || gameId != m_selectedOnlineGame) return 0;
  // A resource download is stopped before the start and marked, so that it continues after the
  // games have ended.
  if (game->status == 3 && StopGameResource(gameId) == 0) game->resumeResource = true;
  int result = game->doRun(argument);
  if (result != 0) {
    NetLog::Instance().Log(1, result, u"进入游戏失败 %s", game->name.c_str());
    LDX_FILE_LOG(ludorix::kLogInfo, u"进入游戏失败 %s", game->name.c_str());
    if (result == kCodeNoRights) {
      ShowBubbleTip(m_hWnd, u"用户权限不足，请用管理员权限重新启动Mivora再次尝试！", 0, 1, kCodeNoRights);
    } else {
      // Other failures may mean that the game has moved, so it is detected again and the tip
      // depends on what was found. The result becomes 1, while missing rights keep their own code.
      game->Detect(true, kSessionDetect);
      HideGameStateControls();
      ShowBubbleTip(m_hWnd, game->installed ? u"已重新定位游戏，请再次点击开始游戏！" : u"启动游戏异常，请点击安装", 0,
                    0, 0);
      result = 1;
    }
  } else {
    if (started) *started = true;
    LDX_FILE_LOG(ludorix::kLogInfo, u"进入游戏 %s", game->name.c_str());
    ShowVersionLabel(*game);
    if (m_ctlTvLogo) m_ctlTvLogo->SetVisible(true);
    PreferenceSettings& preferences = PreferenceSettings::Instance();
    preferences.LastGame = gameId;
    preferences.Save();
    Statistician::Instance().GameLaunched(gameId);
    // The stored time replaces the mark 1 and begins the hours that MayAutoUpdate counts.
    SetLastRunNow(gameId);
  }
  RefreshGame(gameId, false);
  return result;
}

void MainFrame::OnGameLoginKeyGot(const std::u16string& account, int gameId, const std::u16string& token) {
  // The token stays out of every log.
  LDX_FILE_LOG(ludorix::kLogInfo, u"OnGameLoginKeyGot code:%d psw:%s  account:%s", 0, u"", account.c_str());
  LDX_TRACE(ludorix::kLogError, u"OnGameLoginKeyGot code:%d psw:%s  account:%s", 0, u"", account.c_str());
  GameInfo* game = FindGameInfo(gameId);
  if (!game) return;
  MainApp& app = MainApp::Instance();
  const std::u16string argument = ludorix::BuildStartArgument(app.GetChannelId(), app.GetVersion(), account, token,
                                                              game->autoLogin != 0, game->needCommand != 0);
  bool started = false;
  // Both tests are needed: without a real start the downloads must go on and the window must stay.
  if (LaunchGame(gameId, argument, &started) != 0 || !started) return;
  const PreferenceSettings& preferences = PreferenceSettings::Instance();
  // The suspended work is taken up by ResumeDeferredWork when onGameProcessChanged finds that no
  // game is left running.
  if (preferences.StopUpdateAfterGameLaunch) SuspendAllWork();
  if (preferences.MinAfterGameLauch)
    ShowWindow(false, false);
  else
    SendMessageW(m_hWnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
}

// ---- resources and processes -------------------------------------------------------

void MainFrame::onResourceProgress(int gameId, std::uint64_t total1, std::uint64_t done1, std::uint64_t total2,
                                   std::uint64_t done2, int rate, int) {
  GameInfo* game = FindGameInfo(gameId);
  if (!game) return;
  // A report without a first total carries no sizes yet, so earlier numbers are kept. Otherwise
  // the progress goes into the record and also into the data stored for the install folder.
  if (total1 > 0) {
    game->resSize1 = static_cast<std::int64_t>(total1);
    game->resDone1 = static_cast<std::int64_t>(done1);
    game->resSize2 = static_cast<std::int64_t>(total2);
    game->resDone2 = static_cast<std::int64_t>(done2);
    game->resSpeed = rate;
    SetTmpComplete1(game->installPath, game->resDone1);
    SetTmpResSize1(game->installPath, game->resSize1);
    SetTmpComplete2(game->installPath, game->resDone2);
    SetTmpResSize2(game->installPath, game->resSize2);
  }
  RefreshGame(gameId, true);
  UpdateRowProgress(*game);
}

void MainFrame::onResourceWorkDone(int gameId, int errorType, int errorCode) {
  GameInfo* game = FindGameInfo(gameId);
  if (!game) return;
  // Stopping a download sets the status to 0, so an answer that arrives after the stop is dropped
  // here and cannot mark the resources as done.
  if (game->status != 3) {
    LDX_FILE_LOG(ludorix::kLogWarning, u"onResourceWorkDone 状态不一致,忽略该通知 gameid:%d, gamename:%s state:%d",
                 gameId, game->name.c_str(), game->status);
    return;
  }
  LDX_FILE_LOG(ludorix::kLogInfo, u"资源下载完成 %s %d:%d", game->name.c_str(), errorType, errorCode);
  CGameCenter& games = CGameCenter::Instance();
  games.DeleteGameResource(gameId);
  game->status = 0;
  if (errorType == 0) {
    SetTmpResourceDone(game->installPath);
    games.SetMiniGame(game->installPath, 0);
    game->Detect(true, kSessionDetect);
  } else if (errorType == 5) {
    game->waitingForNetwork = true;
    // The address of the resources is watched here, not the install address used by the version
    // and update queries, because that is the one that failed.
    games.AddPingUrl(gameId, games.GetResourceUrl(game->installPath));
    ShowBubbleTip(m_hWnd, kNoConnection, 0, 5, errorCode);
  } else {
    ShowBubbleTip(m_hWnd, game->name + u"安装出错", 0, errorType, errorCode);
  }
  if (gameId == m_selectedOnlineGame) RefreshGame(gameId, false);
}

void MainFrame::onGameProcessChanged(int, int gameId, int runningCount) {
  GameInfo* game = FindGameInfo(gameId);
  if (game) {
    LDX_FILE_LOG(ludorix::kLogInfo, u"游戏退出 %s", game->name.c_str());
    game->processCount = runningCount;
    if (runningCount == 0) {
      game->running = false;
      game->Detect(false, kSessionDetect);
    }
    // Deferred work waits for the last game: if two are running, the end of the first starts
    // nothing.
    if (GetRunningGameCount() == 0) {
      LDX_FILE_LOG(ludorix::kLogInfo, u"游戏退出 %s 启动之前挂起的下载程序", game->name.c_str());
      ResumeDeferredWork();
    }
  }
  if (m_selectedOnlineGame > 0) RefreshGame(m_selectedOnlineGame, false);
}

void MainFrame::onNetworkRecovered(int gameId, int, int) {
  GameInfo* game = FindGameInfo(gameId);
  if (!game || !game->waitingForNetwork) return;
  LDX_FILE_LOG(ludorix::kLogInfo, u"检测到网络恢复正常 %s ", game->name.c_str());
  // Cleared before Detect, because the queries that follow can fail for lack of a connection again
  // and must be able to set the mark anew.
  game->waitingForNetwork = false;
  game->Detect(true, kSessionNetworkBack);
}
