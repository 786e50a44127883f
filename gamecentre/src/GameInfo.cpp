/*
 * Finds where a listed game is installed, rebuilds its state from the files there, and starts its
 * update, resource download or program through the CGameCenter singleton. Detection tries the
 * saved folder first, then a half-finished install in it, then a search through likely places,
 * where CheckGameFolder must accept a candidate before it becomes installPath. From then on
 * installPath is the key to the tmp file, the resource state and the requests sent. The doUpdate,
 * doResource and doRun calls depend on what detection left in version, installed and processCount,
 * so detection has to come first.
 */
#include "GameInfo.h"

#include <ctime>
#include <iterator>
#include <utility>

#include "AppSettings.h"
#include "GameFiles.h"
#include "LudorixLog.h"
#include "MainApp.h"
#include "MainFrame.h"
#include "games/GameCenter.h"
#include "games/GameSearchStrategy.h"
#include "games/Statistician.h"
#include "platform/FileSystem.h"
#include "platform/Format.h"
#include "platform/Shell.h"
#include "platform/Text.h"
#include "runtime/CommonUtils.h"
#include "runtime/FileEx.h"
#include "runtime/ProtoValue.h"
#include "utilon/CommonUtilsEx.h"

#ifndef LUDORIX_KNOWN_GAME_PROGRAMS
#define LUDORIX_KNOWN_GAME_PROGRAMS ""
#endif

namespace {

constexpr char16_t kMakerFolder[] = u"TarvelloNet";
// Stands for "no version known": Reset and PrepareInstall write it, and CheckGameFolder turns down
// a folder that reports it.
constexpr char16_t kUnknownVersion[] = u"0.0.1";
constexpr unsigned kMarkerOpenMode = 0x90A1;  // create, write, binary, no inheritance

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

MainFrame* Frame() { return MainApp::Instance().mainFrame; }
// Without a main window this says "not loading", so code that needs the window has to test Frame()
// itself, as DetectFiles does.
bool ListLoading() {
  MainFrame* frame = Frame();
  return frame && frame->IsListLoading();
}

// A failed request is logged and nothing else: the record keeps its installed state and path.
void LogVersionRequest(std::uint64_t result, int gameId) {
  if (result != 0) LDX_LOG(ludorix::kLogWarning, u"获取游戏最新版本号错误 gameid:%d", gameId);
}

}  // namespace

// Tests the name part by part. "bin\..\x.exe" passes the first two checks, then fails at the part
// starting at index 4.
bool IsInsideFolderName(const std::u16string& relative) {
  if (relative.empty() || IsSeparator(relative[0])) return false;
  if (relative.size() >= 2 && relative[1] == u':') return false;
  size_t start = 0;
  while (start <= relative.size()) {
    size_t end = start;
    while (end < relative.size() && !IsSeparator(relative[end])) ++end;
    // Compares the whole part, so "a..b" is accepted while ".." is not. After a trailing separator
    // start equals size(), which compare still allows; the part is then empty and the loop ends.
    if (relative.compare(start, end - start, u"..") == 0) return false;
    start = end + 1;
  }
  return true;
}

// Stricter than IsInsideFolderName: no separator or colon may appear anywhere, so the result can't
// be more than one level deep.
bool IsPlainFolderName(const std::u16string& name) {
  if (name.empty() || name == u"." || name == u"..") return false;
  for (char16_t c : name)
    if (IsSeparator(c) || c == u':') return false;
  return true;
}

std::u16string WithoutTrailingSeparator(const std::u16string& path) {
  if (!path.empty() && IsSeparator(path.back())) return path.substr(0, path.size() - 1);
  return path;
}

// Split once, on the first call, and kept for the life of the program. With "a.exe;;b.exe" the
// parts start at 0, 6 and 7; the one at 6 is empty and is skipped, leaving two names.
const std::vector<std::u16string>& KnownGamePrograms() {
  static const std::vector<std::u16string> names = [] {
    std::vector<std::u16string> list;
    const std::u16string all = platform::Utf8ToWide(LUDORIX_KNOWN_GAME_PROGRAMS);
    size_t start = 0;
    while (start < all.size()) {
      size_t end = all.find(u';', start);
      if (end == std::u16string::npos) end = all.size();
      if (end > start) list.push_back(all.substr(start, end - start));
      start = end + 1;
    }
    return list;
  }();
  return names;
}

// Also stops the game's update and resource download, so calling it is not a mere clearing of
// fields. Sizes, latestVersion, running and processCount keep their earlier values.
void GameInfo::Reset() {
  installPath.clear();
  version = kUnknownVersion;
  installed = false;
  status = 0;
  patchProgress = 0;
  patchDone = 0;
  CGameCenter::Instance().StopUpdateGame(id);
  CGameCenter::Instance().StopGameResource(id);
}

// Accepts a folder that holds the game's program and whose settings give both an update URL and a
// real version. It overwrites version as soon as the settings are read, even if it then returns
// false.
bool GameInfo::CheckGameFolder(const std::u16string& folder) {
  const std::u16string exe = ludorix::JoinPath(folder, process);
  // Only a program inside the folder counts: the list must not point outside.
  if (folder.empty() || !IsInsideFolderName(process) || !IsInsideFolderName(oldUpdater.empty() ? u"x" : oldUpdater) ||
      !IsInsideFolderName(updaterProcess.empty() ? u"x" : updaterProcess) || !PathFileExistsW(exe.c_str())) {
    LDX_LOG(ludorix::kLogWarning, u"参数错误，或指定目录内不存在游戏进程文件 gameid:%d pathlen:%d, processname:%s", id,
            static_cast<int>(folder.size()), exe.c_str());
    return false;
  }
  // The updateUrl reference below points into this local, so settings must outlive it; moving
  // version out leaves updateUrl intact.
  CGameCenter::InstalledSettings settings = CGameCenter::Instance().GetInstalledSettings(folder);
  version = std::move(settings.version);
  const std::u16string& updateUrl = settings.updateUrl;
  if (!updateUrl.empty() && !version.empty() && version != kUnknownVersion) return true;
  LDX_LOG(ludorix::kLogWarning, u"未获取到游戏版本号信息 gameid:%d %s", id, version.c_str());
  return false;
}

// Recognises an install that was begun but not finished: a target version, a positive patch size
// and a patch file still on disk are all needed. The fields are loaded even when the answer is
// false, and the auto-update mark is deleted for any non-empty folder.
bool GameInfo::CheckPendingInstall(const std::u16string& folder) {
  if (folder.empty()) {
    LDX_LOG(ludorix::kLogWarning, u"参数错误 gameid:%d pathlen:%d", id, 0);
    return false;
  }
  latestVersion = GetTmpVersion(folder);
  resSize1 = GetTmpResSize1(folder);
  resSize2 = GetTmpResSize2(folder);
  currentPatch = GetTmpCurrentPatch(folder);
  // A recorded patch whose file has gone counts as no patch, which makes the result false.
  if (!currentPatch.empty() && !PathFileExistsW(currentPatch.c_str())) currentPatch.clear();
  patchSize = GetTmpPatchSize(folder);
  DeleteTmpAutoUpdate(folder);
  return !latestVersion.empty() && patchSize > 0 && !currentPatch.empty();
}

// Returns the first candidate that CheckGameFolder accepts, or an empty string. Each candidate
// checked may change version, so after a failed search it need not be what Reset set.
std::u16string GameInfo::SearchGamePath(SearchSteps which) {
  namespace gs = GameSearchStrategy;
  // The count keeps the names from being registered again on every search.
  if (gs::GetGameAppCount() == 0)
    for (const std::u16string& name : KnownGamePrograms()) gs::AddGameApp(name);

  struct Step {
    std::u16string (*find)(const GameInfo&);
    const char16_t* trace;
    const char16_t* file;
  };
  // Table order is search priority. Moving or adding a row before the running-program rows means
  // changing kFirstProcessStep too, since it is an index into this table.
  static const Step steps[] = {
      {[](const GameInfo& g) { return gs::GetAppDataGamePath(g.id); }, u"appdata检测到安装 gameid:%d gamepath:%s",
       u"appdata检测到安装 gameid:%d gamepath:%s"},
      {[](const GameInfo& g) {
         // The second lookup runs only when the first finds nothing; a path found here but
         // rejected by CheckGameFolder moves on to the next step instead.
         std::u16string found = gs::GetRecentProcessGamePath(g.oldUpdater.c_str(), 0);
         return found.empty() ? gs::GetRecentProcessGamePath(g.updaterProcess.c_str(), 1) : found;
       },
       u"更新器最近使用检测 gameid:%d gamepath:%s", u"更新器最近使用检测 gameid:%d gamepath:%s"},
      {[](const GameInfo&) { return gs::GetGrandParentPath(ludorix::ProgramFolder()); },
       u"父目录检测 gameid:%d gamepath:%s", u"父目录检测 gameid:%d gamepath:%s"},
      {[](const GameInfo& g) { return gs::GetStartMenuGamePath(kMakerFolder, g.oldUpdater); },
       u"开始菜单检测 gameid:%d gamepath:%s", u"开始菜单检测 gameid:%d gamepath:%s"},
      {[](const GameInfo& g) { return gs::GetDesktopGamePath(g.oldUpdater); },
       u"桌面快捷方式检测 gameid:%d gamepath:%s", u"桌面快捷方式检测  gameid:%d gamepath:%s"},
      {[](const GameInfo& g) { return gs::GetQuickLaunchGamePath(g.oldUpdater); },
       u"QuickLaunch方式检测 gameid:%d gamepath:%s", u"QuickLaunch方式检测  gameid:%d gamepath:%s"},
      {[](const GameInfo& g) { return gs::GetTaskPinGamePath(g.oldUpdater); },
       u"TaskbarPin方式检测 gameid:%d gamepath:%s", u"TaskbarPin方式检测  gameid:%d gamepath:%s"},
      {[](const GameInfo& g) { return gs::GetProcessGamePath(g.process); }, u"游戏进程检测gameid:%d gamepath:%s",
       u"游戏进程检测 gameid:%d gamepath:%s"},
      {[](const GameInfo& g) { return gs::GetUpdaterProcessGamePath(g.updaterProcess); },
       u"旧更新器进程检测 gameid:%d gamepath:%s", u"旧更新器进程检测 gameid:%d gamepath:%s"},
      {[](const GameInfo& g) { return gs::GetSpecialLocation(kMakerFolder, g.oldUpdater); },
       u"磁盘根目录/TarvelloNet gameid:%d gamepath:%s", u"磁盘根目录/TarvelloNet gameid:%d gamepath:%s"},
      {[](const GameInfo& g) { return gs::GetSpecialLocation(u"game", g.oldUpdater); },
       u"磁盘根目录/game gameid:%d gamepath:%s", u"磁盘根目录/game gameid:%d gamepath:%s"},
      {[](const GameInfo& g) { return gs::GetSpecialLocation(u"games", g.oldUpdater); },
       u"磁盘根目录/games gameid:%d gamepath:%s", u"磁盘根目录/games gameid:%d gamepath:%s"},
      {[](const GameInfo& g) { return gs::GetSpecialLocation(u"", g.oldUpdater); },
       u"磁盘根目录 gameid:%d gamepath:%s", u"磁盘根目录 gameid:%d gamepath:%s"},
  };
  // The places before the running programs need no process list.
  constexpr std::size_t kFirstProcessStep = 7;
  // Steps 0 to 6 form the first half and 7 to 12 the second. The fixed disk locations at the end
  // stay in the second half, so running both halves in turn keeps the order of kAll.
  const std::size_t from = which == SearchSteps::kProcessesOn ? kFirstProcessStep : 0;
  const std::size_t to = which == SearchSteps::kBeforeProcesses ? kFirstProcessStep : std::size(steps);
  for (std::size_t i = from; i < to; ++i) {
    const Step& step = steps[i];
    const std::u16string candidate = step.find(*this);
    if (candidate.empty() || !CheckGameFolder(candidate)) continue;
    LDX_TRACE(ludorix::kLogInfo, step.trace, id, candidate.c_str());
    LDX_FILE_LOG(ludorix::kLogInfo, step.file, id, candidate.c_str());
    return candidate;
  }
  return {};
}

// Does not check the folder: callers pass one that SearchGamePath has already accepted. The path
// is saved so the next detection can skip the search.
void GameInfo::SetGamePath(const std::u16string& folder, bool fetch, int session) {
  installed = true;
  installPath = WithoutTrailingSeparator(folder);
  SetGameInstallPath(id, installPath);
  LDX_LOG(ludorix::kLogInfo, u"最终合法目录 gameid:%d gamepath:%s", id, installPath.c_str());
  if (fetch)
    LogVersionRequest(CGameCenter::Instance().DoGetLatestVersion(installPath, id, reinterpret_cast<void*>(
                                                                                      static_cast<intptr_t>(session))),
                      id);
}

void GameInfo::Detect(bool fetch, int session) {
  if (DetectFiles(fetch, session)) DetectProcesses(fetch, session);
}

// Reset comes first, so an early return leaves the game as not installed with its downloads
// stopped. A true result means DetectProcesses must follow, either to finish the search or to
// count programs.
bool GameInfo::DetectFiles(bool fetch, int session) {
  Reset();
  searchLeft = false;
  if (!Frame() || (fetch && ListLoading())) return false;
  void* sessionValue = reinterpret_cast<void*>(static_cast<intptr_t>(session));
  const std::u16string saved = GetGameInstallPath(id);
  if (CheckGameFolder(saved)) {
    installed = true;
    installPath = WithoutTrailingSeparator(saved);
    LDX_LOG(ludorix::kLogInfo, u"从上次保存目录检测到已安装 gameid:%d gamepath:%s", id, installPath.c_str());
    if (fetch) LogVersionRequest(CGameCenter::Instance().DoGetLatestVersion(installPath, id, sessionValue), id);
  } else if (CheckPendingInstall(saved)) {
    // installed stays false while installPath is set. SendDetectedRequests relies on that pair to
    // tell a pending install from a game not found.
    installPath = saved;
    if (fetch)
      CGameCenter::Instance().DoGetInstallInfo(saved, installUrl, id, reinterpret_cast<void*>(intptr_t{1}));
    LDX_LOG(ludorix::kLogInfo, u"从上次保存目录检测到正在安装 gameid:%d gamepath:%s", id, saved.c_str());
  } else {
    const std::u16string found = SearchGamePath(SearchSteps::kBeforeProcesses);
    // Sets the flag and returns true in one go. With no folder known yet, resource state is left
    // for DetectProcesses to load.
    if (found.empty()) return searchLeft = true;
    SetGamePath(found, fetch, session);
  }
  if (installed) LoadResourceState();
  // An installed game's running programs are counted yet.
  return installed || running;
}

// Clears searchLeft before searching, so a second call only recounts programs. The search must
// precede the count, which needs installPath.
void GameInfo::DetectProcesses(bool fetch, int session) {
  if (searchLeft) {
    searchLeft = false;
    const std::u16string found = SearchGamePath(SearchSteps::kProcessesOn);
    if (!found.empty()) {
      SetGamePath(found, fetch, session);
      LoadResourceState();
    }
  }
  if (installed) {
    processCount = CGameCenter::Instance().GetProcessCount(installPath, process, id, maxProcesses);
    running = processCount > 0;
    Statistician::Instance().GameInstalled(id);
  }
  if (running) SetGameLastRunTime(id, static_cast<int>(static_cast<std::uint32_t>(std::time(nullptr))));
}

// While the list is loading it resets the record, giving the state DetectFiles leaves when asked
// to fetch at such a time.
void GameInfo::FetchDetected(int session) {
  if (!Frame()) return;
  if (ListLoading()) {
    Reset();
    return;
  }
  SendDetectedRequests(session);
}

// An installed game asks for its latest version, a pending install for its install information; a
// game with neither sends nothing.
void GameInfo::SendDetectedRequests(int session) {
  if (installed) {
    LogVersionRequest(
        CGameCenter::Instance().DoGetLatestVersion(installPath, id, reinterpret_cast<void*>(static_cast<intptr_t>(session))),
        id);
  } else if (!installPath.empty()) {
    CGameCenter::Instance().DoGetInstallInfo(installPath, installUrl, id, reinterpret_cast<void*>(intptr_t{1}));
  }
}

// Work on the old folder is stopped before the new one is checked. On false, the old installPath
// and installed flag remain, but that work has already been stopped.
bool GameInfo::ChangeGamePath(const std::u16string& folder) {
  CGameCenter& games = CGameCenter::Instance();
  if (games.StopUpdateGame(id) == 0) status = 0;
  if (games.DeleteGameResource(id) == 0) status = 0;
  if (!CheckGameFolder(folder)) return false;
  installed = true;
  installPath = WithoutTrailingSeparator(folder);
  games.DeletePingUrl(id);
  // Must be zeroed before LoadResourceState, which reads the patch size from the new folder only
  // when the field is not positive.
  patchSize = patchDone = 0;
  resSize1 = resSize2 = resDone1 = resDone2 = 0;
  latestVersion.clear();
  LoadResourceState();
  SetGameInstallPath(id, folder);
  LogVersionRequest(games.DoGetLatestVersion(installPath, id, reinterpret_cast<void*>(intptr_t{1})), id);
  Statistician::Instance().GameInstalled(id);
  return true;
}

// Returns 1 if already installed, -1 for an unusable name or empty base, otherwise the library's
// result, where 0 is success.
int GameInfo::PrepareInstall(const std::u16string& baseFolder) {
  if (installed) return 1;
  // The list's name becomes a folder: it must stay one folder under the base.
  if (!IsPlainFolderName(name) || baseFolder.empty()) {
    LDX_LOG(ludorix::kLogWarning, u"PrepareForTheFirstUpdate failed %d gameid:%d", -1, id);
    return -1;
  }
  installPath = WithoutTrailingSeparator(ludorix::JoinPath(WithoutTrailingSeparator(baseFolder), name));
  // Saved before the install begins, so after an interruption DetectFiles looks in this folder and
  // CheckPendingInstall can pick it up.
  SetGameInstallPath(id, installPath);
  version = kUnknownVersion;
  const int result = CGameCenter::Instance().PrepareForTheFirstUpdate(installPath, id, installUrl);
  if (result != 0) LDX_LOG(ludorix::kLogWarning, u"PrepareForTheFirstUpdate failed %d gameid:%d", result, id);
  return result;
}

// Brings sizes and progress in from the tmp file. An installed game's patch counts as fully done,
// hence patchDone equals patchSize.
void GameInfo::LoadResourceState() {
  if (!installed) return;
  CheckMMFile();
  if (patchSize <= 0) patchSize = GetTmpPatchSize(installPath);
  patchDone = patchSize;
  if (GetTmpResourceDone(installPath)) {
    resSize1 = resSize2 = resDone1 = resDone2 = 0;
    return;
  }
  const std::int64_t size1 = GetTmpResSize1(installPath);
  const std::int64_t done1 = GetTmpComplete1(installPath);
  const std::int64_t size2 = GetTmpResSize2(installPath);
  const std::int64_t done2 = GetTmpComplete2(installPath);
  // No resource totals means nothing to download: the done mark is written so that later calls
  // take the early return above.
  if (size1 == 0 && size2 == 0) {
    LDX_TRACE(ludorix::kLogInfo, u"获取资源数据 total1:%lld total2:%lld，开始删除GameResource", 0LL, 0LL);
    CGameCenter::Instance().DeleteGameResource(id);
    SetTmpResourceDone(installPath);
  }
  resSize1 = size1;
  resDone1 = done1;
  resSize2 = size2;
  resDone2 = done2;
}

// The marker is wanted only when both a patch size and a first resource size are recorded. False
// means it could not be opened for writing; LoadResourceState carries on regardless.
bool GameInfo::CheckMMFile() {
  if (!(GetTmpPatchSize(installPath) > 0 && GetTmpResSize1(installPath) > 0)) return true;
  const std::u16string marker = ludorix::JoinPath(installPath, u"mm");
  if (PathFileExistsW(marker.c_str())) return true;
  LDX_FILE_LOG(ludorix::kLogInfo, u"创建mm文件 %s", marker.c_str());
  CFileEx file;
  CFileExException error;
  if (!file.Open(marker, kMarkerOpenMode, &error)) {
    LDX_TRACE(ludorix::kLogWarning, u"[CheckMMFile]打开错误:%d", error.GetErrorCode());
    LDX_FILE_LOG(ludorix::kLogWarning, u"[CheckMMFile]打开错误 %d", error.GetErrorCode());
    return false;
  }
  file.Write("mm", 2);
  file.Close();
  return true;
}

// The links lead to oldUpdater, not to the game's own program. The taskbar pin is made from the
// start menu link, so that link comes first and no pin is tried without it.
void GameInfo::CreateShortcuts() {
  if (installPath.empty() || !IsInsideFolderName(oldUpdater)) return;
  const std::u16string target = ludorix::JoinPath(installPath, oldUpdater);
  const std::u16string startMenu = ludorix::JoinPath(CommonUtils::GetSpecialFolder(CSIDL_PROGRAMS), kMakerFolder);
  const std::u16string link = CommonUtils::CreateShortCut(startMenu, name, target);
  if (!link.empty()) CommonUtils::CreateTaskbarPin(link);
  CommonUtils::CreateShortCut(CommonUtils::GetSpecialFolder(CSIDL_DESKTOPDIRECTORY), name, target);
}

// Reads the done mark from disk on each call, then compares sums: sizes 100 and 50 with 40 and 50
// done give 150 > 90, so pending.
bool GameInfo::IsResourcePending() const {
  return installed && !GetTmpResourceDone(installPath) && resSize1 + resSize2 > resDone1 + resDone2;
}

// For games not yet installed. A missing or empty patch file gives false; otherwise its size on
// disk becomes patchDone, so progress follows the real file.
bool GameInfo::HasPatchFile() {
  if (installed) return false;
  const std::int64_t size = currentPatch.empty() ? -1 : CommonUtils::GetFileSize(currentPatch);
  if (size > 0 && patchSize > 0) {
    patchDone = size;
    return true;
  }
  return false;
}

// The mean of the samples, never below the minimum: 2097152 and 10485760 give 6291456, while a
// lone 1048576 gives 4194304. Summing as double avoids integer overflow.
std::int64_t GameInfo::EstimateSpeed() const {
  if (speedSamples.empty()) return kMinSpeedEstimate;
  double sum = 0;
  for (std::int64_t sample : speedSamples) sum += static_cast<double>(sample);
  const auto mean = static_cast<std::int64_t>(sum / static_cast<double>(speedSamples.size()));
  return mean < kMinSpeedEstimate ? kMinSpeedEstimate : mean;
}

// Once ten samples are held, later ones are dropped, so the estimate rests on the earliest ten.
void GameInfo::AddSpeedSample(std::int64_t bytesPerSecond) {
  if (static_cast<int>(speedSamples.size()) < kMaxSpeedSamples) speedSamples.push_back(bytesPerSecond);
}

// True can also mean that the list is loading and nothing was started; status becomes 1 only when
// an update really began.
bool GameInfo::doUpdate() {
  if (ListLoading()) return true;
  std::uint64_t result = 0;
  // Requiring idle status keeps an update and a resource download from being started over each
  // other. If this test fails, result stays 0, so a logged code of 0 means the library was never
  // asked.
  if (status == 0 && !version.empty()) {
    ProtoValue replaceLast(ProtoValue::ArrayType);
    replaceLast.append(ProtoValue(std::u16string(u"update.ini")));
    result = CGameCenter::Instance().DoUpdate(installPath, id, replaceLast, newPatch != 0);
    if (result == 0) {
      status = 1;
      return true;
    }
  }
  LDX_LOG(ludorix::kLogWarning, u"doUpdate  error status:%d currrent version len:%d  code:%d ", static_cast<int>(result),
          static_cast<int>(version.size()), static_cast<int>(result));
  return false;
}

// Follows doUpdate's pattern, including true while the list loads, but marks a started download
// with status 3.
bool GameInfo::doResource() {
  if (ListLoading()) return true;
  int result = 0;
  if (status == 0 && !version.empty()) {
    result = CGameCenter::Instance().DownloadGameResource(installPath, id);
    if (result == 0) {
      status = 3;
      return true;
    }
  }
  LDX_TRACE(ludorix::kLogWarning, u"doResource  error status:%d currrent versionlen:%d  code:%d ", result,
            static_cast<int>(version.size()), result);
  LDX_FILE_LOG(ludorix::kLogWarning, u"doResource  error status:%d currrent version len:%d  code:%d ", result,
               static_cast<int>(version.size()), result);
  return false;
}

// Returns 0 only when a program was started, 1 while the list is loading, and -1 when the game is
// not installed, is at its process limit or has an unacceptable program name.
int GameInfo::doRun(const std::u16string& argument) {
  if (ListLoading()) return 1;
  // Starting nothing is a failure to the caller, never the success value 0.
  int result = -1;
  if (installed && processCount < maxProcesses && IsInsideFolderName(process)) {
    // The quotes keep a path with spaces together as the first item of the command line.
    const std::u16string commandLine = u"\"" + ludorix::JoinPath(installPath, process) + u"\" " + argument;
    result = CGameCenter::Instance().StartProcess(installPath, process, id, processCount, maxProcesses, commandLine);
    if (result == 0) {
      // Counted at once so the limit holds for a quick second start; DetectProcesses later
      // replaces it with a real count.
      ++processCount;
      running = true;
      return 0;
    }
  }
  LDX_LOG(ludorix::kLogWarning, u"doRun  error installed_:%d  game_running_:%d code:%d ", installed ? 1 : 0,
          running ? 1 : 0, result);
  return result;
}
