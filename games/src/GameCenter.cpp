/*
 * Runs the updates of the installed games for one listener and keeps each game's settings in its
 * update.ini. Update tasks live in a map with at most one per game id and are owned here from
 * AddUpdateTask until they are stopped. One timer drives the periodic checks, the statistics and
 * the HTTP timers, and events travel as records that OnGameEvent unpacks into listener calls.
 * InitGame sets up the listener, the HTTP globals and the timer, and UnInitGame stops the tasks
 * while these still exist.
 */
#include "games/GameCenter.h"

#include <utility>

#include "GameLog.h"
#include "games/GameUpdateModule.h"
#include "games/PatchTask.h"
#include "games/Statistician.h"
#include "games/UpdateVersion.h"
#include "platform/Error.h"
#include "platform/FileSystem.h"
#include "platform/Message.h"
#include "platform/Profile.h"
#include "runtime/CodeConversion.h"
#include "runtime/CommonUtils.h"
#include "runtime/FileEx.h"
#include "runtime/http/HttpCommand.h"
#include "runtime/http/HttpDownloadFile.h"
#include "utilon/NetLog.h"
#include "GamePath.h"

// Explicit instantiation places the members of the singleton template for this class in this unit.
template class CSingleton<CGameCenter>;

namespace {

constexpr unsigned kWriteCreateMode = 0x90A1;  // write, create or truncate, others may read
constexpr int kBadArgument = 2001;
constexpr int kTaskExists = 2003;

// The buffer holds 255 units and the terminator, so longer values are cut. A missing key or file
// gives an empty string.
std::u16string ReadIni(const std::u16string& ini, const char16_t* section, const char16_t* key) {
  char16_t buffer[256] = {};
  GetPrivateProfileStringW(section, key, u"", buffer, 256, ini.c_str());
  return buffer;
}

}  // namespace

CGameCenter::CGameCenter() = default;

CGameCenter::~CGameCenter() {
  // Process exit: the game centre has called UnInitGame already; whatever is
  // left is released without callbacks.
  for (auto& [id, task] : m_updateTasks) delete task;
  for (auto& [id, probe] : m_probes) delete probe;
  delete m_gameListCommand;
}

// A second call answers true but keeps the first listener; a new one is accepted only after
// UnInitGame.
bool CGameCenter::InitGame(IGameEventListener* listener) {
  if (m_initialised) return true;
  CHttpCommand::InitGlobalCommand();
  CHttpDownloadFile::InitGlobalDownload();
  m_GameListener = listener;
  m_initialised = true;
  m_gameListCommand = new CHttpCommand;
  m_gameListCommand->m_maxBodyBytes = kGameListMaxBytes;
  m_tick = 0;
  m_oddTickSkipped = false;
  // The timer belongs to no window, so the returned id is the one that later calls have to use.
  m_timer = SetTimer(nullptr, kTimerId, kTimerPeriodMs, &CGameCenter::TimerProc);
  return true;
}

// The flag is cleared first, which makes a nested or repeated call return at once. Tasks stop
// while the listener is still set, and the game list command is deleted before the HTTP globals it
// depends on are taken down.
int CGameCenter::UnInitGame() {
  if (!m_initialised) return 0;
  m_initialised = false;
  ForceToStopAllUpdate();
  if (m_timer) KillTimer(nullptr, m_timer);
  m_timer = 0;
  ClearUrlPingMap();
  if (m_gameListCommand) m_gameListCommand->Stop();
  delete m_gameListCommand;
  m_gameListCommand = nullptr;
  CHttpCommand::UnInitGlobalCommand();
  CHttpDownloadFile::UnInitGlobalDownload();
  m_GameListener = nullptr;
  return 0;
}

void CGameCenter::TimerProc(HWND, UINT, UINT_PTR, DWORD) { Instance().OnTimerTick(); }

void CGameCenter::OnTimerTick() {
  // The timer slept through an odd tick, so its number is made up for here. After tick 0 with no
  // retry waiting, m_tick is 1 and the period doubles; the next call raises it to 2 and runs as an
  // even tick.
  if (m_oddTickSkipped) ++m_tick;
  OnTimer();
  // An odd tick only releases retries whose delay has run out: with none
  // waiting, the timer sleeps through it (the count keeps the 500 ms rhythm),
  // so an idle game centre is not woken twice a second for nothing. A retry
  // delayed meanwhile is released at the next even tick.
  const bool skip = m_tick % 2 == 1 && !CHttpCommand::HasDelayedRetry() && !CHttpDownloadFile::HasDelayedRetry();
  // The timer is set anew only when the period changes, because setting it restarts the wait. The
  // id is stored again, as the call may return a different one.
  if (skip != m_oddTickSkipped && m_timer)
    m_timer = SetTimer(nullptr, m_timer, skip ? 2 * kTimerPeriodMs : kTimerPeriodMs, &CGameCenter::TimerProc);
  m_oddTickSkipped = skip;
}

void CGameCenter::OnTimer() {
  // The number is fixed at the start so that all parts of one tick agree on it. Even ticks do the
  // checks, and every tenth one adds statistics, the log and the ping.
  const int n = m_tick;
  if (n % 2 == 0) {
    CheckProcess();
    CheckResource();
  }
  if (n % 10 == 0) {
    Statistician::Instance().Statistic();
    NetLog::Instance().SendAppendLog();
  }
  CHttpDownloadFile::TimerProc(n);
  CHttpCommand::TimerProc(n);
  if (n % 10 == 0) CheckPingUrl();
  m_tick = n + 1;
}

// Translates a record into the listener call for its event number. Each event reads only its own
// keys, and an unknown number is ignored.
void CGameCenter::OnGameEvent(int eventNo, const ProtoValue& record) {
  if (!m_GameListener) {
    GAMES_LOG(2, u"CGameCenter::OnGameEvent 参数错误 m_GameListener==NULL");
    return;
  }
  auto i32 = [&record](const char16_t* key) { return static_cast<int>(record[key].integer()); };
  auto u64 = [&record](const char16_t* key) { return static_cast<std::uint64_t>(record[key].integer()); };
  auto s64 = [&record](const char16_t* key) { return static_cast<std::int64_t>(record[key].integer()); };
  auto text = [&record](const char16_t* key) -> const std::u16string& { return record[key].string(); };
  // Sessions are small numbers that the caller gave and gets back: the low 32 bits travel.
  auto session = [&record]() {
    // The step through 32 unsigned bits prevents sign extension: a session of 0xFFFFFFFF is stored
    // as the int -1 and comes back as 0xFFFFFFFF, not as a pointer with all 64 bits set.
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(static_cast<std::uint32_t>(record[u"session"].integer())));
  };
  IGameEventListener* l = m_GameListener;
  switch (eventNo) {
    case kEventLatestVersion:
      l->onUpdateLatestVersionGot(i32(u"game_id"), i32(u"error_type"), i32(u"error_code"), text(u"latest_version"),
                                  session());
      break;
    case kEventInstallInfo:
      l->onInstallInfoGot(i32(u"game_id"), i32(u"error_type"), i32(u"error_code"), text(u"latest_version"),
                          u64(u"size"), u64(u"rsize1"), u64(u"rsize2"), session());
      break;
    case kEventDownloadNew:
      l->onUpdateDownloadNew(i32(u"game_id"), text(u"file_name"));
      break;
    case kEventDownloadProgress:
      l->onUpdateDownloadCurProgress(i32(u"game_id"), s64(u"total_size"), s64(u"complete_size"), s64(u"rate"));
      break;
    case kEventDownloadDone:
      l->onUpdateDownloadDone(i32(u"game_id"), i32(u"error_type"), i32(u"error_code"), text(u"error_message"));
      break;
    case kEventPatchNew:
      l->onUpdatePatchNew(i32(u"game_id"), text(u"file_name"));
      break;
    case kEventPatchProgress:
      l->onUpdatePatchCurProgress(i32(u"game_id"), i32(u"pos"));
      break;
    case kEventPatchDone:
      l->onUpdatePatchDone(i32(u"game_id"), i32(u"error_type"), i32(u"error_code"), text(u"error_message"));
      break;
    case kEventWorkDone:
      l->onUpdateWorkDone(i32(u"game_id"), i32(u"error_type"), i32(u"error_code"));
      break;
    case kEventResourceDone:
      l->onResourceWorkDone(i32(u"game_id"), i32(u"error_type"), i32(u"error_code"));
      break;
    case kEventNetworkRecovered:
      l->onNetworkRecovered(i32(u"game_id"), 0, 0);
      // The two zeros are fixed; the record supplies only the game id.
      break;
    case kEventGameListDone:
      l->onGameListRetrieveDone(i32(u"error_type"), i32(u"error_code"));
      break;
    default:
      break;
  }
}

// Only starts the request. The true says nothing about the download, whose outcome arrives later
// as kEventGameListDone.
bool CGameCenter::RetrieveGameList(const std::u16string& url, const std::u16string& localPath) {
  m_gameListPath = localPath;
  if (m_gameListCommand) m_gameListCommand->HttpGet(url, &CGameCenter::OnGameListBody, nullptr);
  return true;
}

// Static because the HTTP command takes a plain function; the object is found through the
// singleton. The text is stored on errors too, but only a success is written to the file.
void CGameCenter::OnGameListBody(void*, const std::string& body, int errorType, int code) {
  std::string text = body;
  // The UTF-8 mark is removed here, since the file gets a UTF-16 mark of its own and would
  // otherwise carry two.
  if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  CGameCenter& self = Instance();
  self.m_gameListText = CodeConversion::utf82w(text);
  CSingleton<TraceLogger>::Instance().Log(0, u"游戏列表 %d:%d %s", errorType, code, self.m_gameListText.c_str());
  self.OnGameListRetrieveDone(errorType, code);
}

// Saves the list after a successful download and then reports in either case. A failed download
// leaves the old file alone, and a failure to open or write turns the success into type 1 with the
// file error's code.
void CGameCenter::OnGameListRetrieveDone(int errorType, int errorCode) {
  if (errorType == 0) {
    CFileEx file;
    CFileExException error;
    if (!file.Open(m_gameListPath, kWriteCreateMode, &error)) {
      errorType = 1;
      errorCode = static_cast<int>(error.GetErrorCode());
    } else {
      try {
        static const unsigned char kBom[2] = {0xFF, 0xFE};
        file.Write(kBom, 2);
        // UTF-16LE, two bytes per unit, no terminator.
        std::string bytes;
        bytes.reserve(m_gameListText.size() * 2);
        // The low byte goes first, matching the mark FF FE: U+4E2D is written as 2D 4E.
        for (char16_t c : m_gameListText) {
          bytes.push_back(static_cast<char>(c & 0xFF));
          bytes.push_back(static_cast<char>(c >> 8));
        }
        if (!bytes.empty()) file.Write(bytes.data(), static_cast<unsigned>(bytes.size()));
        file.Flush();
        file.Close();
      } catch (const CFileExException& e) {
        // Closing in the normal way could raise a second exception from inside the handler.
        file.Abort();
        errorType = 1;
        errorCode = static_cast<int>(e.GetErrorCode());
      }
    }
  }
  ProtoValue record(ProtoValue::ObjectType);
  record[u"error_type"] = errorType;
  record[u"error_code"] = errorCode;
  OnGameEvent(kEventGameListDone, record);
}

std::u16string CGameCenter::UpdateIniPath(const std::u16string& gamePath) const { return gamepath::Join(gamePath, u"update.ini"); }

// Sets up a game folder so that a first update can start from it. Returns 0 when done, 1 for bad
// arguments and 2019 when the patch folder cannot be created.
int CGameCenter::PrepareForTheFirstUpdate(const std::u16string& gamePath, int gameId, const std::u16string& url) {
  if (gamePath.empty() || gameId < 0 || url.empty()) {
    GAMES_LOG(2, u"PrepareForTheFirstUpdate 参数错误 gamepath len:%d gameid:%d url len:%d",
              static_cast<int>(gamePath.size()), gameId, static_cast<int>(url.size()));
    return 1;
  }
  const std::u16string patch = gamepath::Join(gamePath, u"patch");
  if (!CommonUtils::CreateDir(patch)) {
    GAMES_LOG(2, u"CommonUtils::CreateDir:%s 失败", patch.c_str());
    return 2019;
  }
  const std::u16string ini = UpdateIniPath(gamePath);
  // The old file is removed as a whole, so that settings not written below, such as mm, do not
  // survive from an earlier installation.
  if (PathFileExistsW(ini.c_str())) DeleteFileW(ini.c_str());
  WritePrivateProfileStringW(u"Setting", u"Version", u"0.0.1", ini.c_str());
  WritePrivateProfileStringW(u"Setting", u"UpdateURL", url.c_str(), ini.c_str());
  return 0;
}

int CGameCenter::SetMiniGame(const std::u16string& gamePath, bool mini) {
  WritePrivateProfileStringW(u"Setting", u"mm", mini ? u"1" : u"0", UpdateIniPath(gamePath).c_str());
  return 0;
}

namespace {
// The stored version as the updater compares it: nothing when it does not parse.
std::u16string CheckedVersion(const std::u16string& stored) {
  // The parsed value serves only as a test; the caller gets the stored text unchanged.
  UpdateVersion version;
  if (!version.ParseText(stored)) {
    CSingleton<FileLogger>::Instance().Log(0, __LINE__, u"" __FILE__, u"GetCurrentVersion err version:%s",
                                           stored.c_str());
    return {};
  }
  return stored;
}
}  // namespace

std::u16string CGameCenter::GetCurrentVersion(const std::u16string& gamePath) {
  return CheckedVersion(ReadIni(UpdateIniPath(gamePath), u"Setting", u"Version"));
}

// Reads both values from one snapshot, so they come from the same state of the file and it is not
// read twice. An unreadable version comes back empty, as from GetCurrentVersion.
CGameCenter::InstalledSettings CGameCenter::GetInstalledSettings(const std::u16string& gamePath) {
  const platform::ProfileSnapshot ini(UpdateIniPath(gamePath).c_str());
  char16_t buffer[256] = {};
  ini.GetString(u"Setting", u"Version", u"", buffer, 256);
  InstalledSettings settings;
  settings.version = CheckedVersion(buffer);
  // The buffer is used again; a missing key overwrites the version in it with the empty default.
  ini.GetString(u"Setting", u"UpdateURL", u"", buffer, 256);
  settings.updateUrl = buffer;
  return settings;
}

void CGameCenter::SetCurrentVersion(const std::u16string& gamePath, const std::u16string& version) {
  WritePrivateProfileStringW(u"Setting", u"Version", version.c_str(), UpdateIniPath(gamePath).c_str());
}

std::u16string CGameCenter::GetUpdateUrl(const std::u16string& gamePath) {
  return ReadIni(UpdateIniPath(gamePath), u"Setting", u"UpdateURL");
}

std::u16string CGameCenter::GetResourceUrl(const std::u16string& gamePath) {
  // This address has a section of its own, which PrepareForTheFirstUpdate does not fill, so it is
  // empty right after that call.
  return ReadIni(UpdateIniPath(gamePath), u"Download", u"DLServerUrl");
}

std::uint64_t CGameCenter::DoUpdate(const std::u16string& gamePath, int gameId, const ProtoValue& replaceLast,
                                    bool fullPackage) {
  return AddUpdateTask(gamePath, gameId, false, false, u"", nullptr, &replaceLast, fullPackage);
}

std::uint64_t CGameCenter::DoGetLatestVersion(const std::u16string& gamePath, int gameId, void* session) {
  return AddUpdateTask(gamePath, gameId, true, false, u"", session, nullptr, false);
}

std::uint64_t CGameCenter::DoGetInstallInfo(const std::u16string& gamePath, const std::u16string& url, int gameId,
                                            void* session) {
  return AddUpdateTask(gamePath, gameId, true, true, url, session, nullptr, false);
}

// Common path behind the three Do methods. Returns 0 once the task has been started, otherwise 3
// packed together with a reason: kBadArgument, kTaskExists, or 0xFFFFFFFF when Init fails. A
// refused call leaves a running task of the same game untouched.
std::uint64_t CGameCenter::AddUpdateTask(const std::u16string& gamePath, int gameId, bool versionOnly,
                                         bool installInfo, const std::u16string& url, void* session,
                                         const ProtoValue* replaceLast, bool fullPackage) {
  if (gameId < 0 || (installInfo && url.empty())) return CommonUtils::MakeBigInt(3, kBadArgument);
  if (m_updateTasks.count(gameId)) {
    GAMES_LOG(2, u"添加更新失败，游戏已经在更新中 gameid:%d", gameId);
    return CommonUtils::MakeBigInt(3, kTaskExists);
  }
  // No extraction into this game runs without its task: the moment to finish
  // the cleanup of one killed after its last file went into place.
  RemoveExtractionLeftovers(gamePath, gamepath::Join(gamePath, u"patch"));
  // The task carries the session as an int, so only the low 32 bits of the pointer value survive.
  auto* task = new CGameUpdateModule(gamePath, gameId, versionOnly,
                                     static_cast<int>(reinterpret_cast<std::uintptr_t>(session)), fullPackage);
  // Install information is asked for a game that need not be there yet, so the address comes from
  // the caller and the version is 0.0.1, the same one PrepareForTheFirstUpdate writes.
  if (installInfo) task->SetGivenSource(url, UpdateVersion{0, 0, 1, UpdateVersion::kValid});
  if (!versionOnly && replaceLast) task->SetReplaceLast(*replaceLast);
  const std::uint64_t init = task->Init();
  if (CommonUtils::HighIntOfBigInt(init) != 0 || !task->InitOk()) {
    GAMES_LOG(2, u"添加更新失败，初始化失败 gameid:%d", gameId);
    // The task is not in the map yet, so nobody else would stop or delete it.
    task->Stop();
    delete task;
    return CommonUtils::MakeBigInt(3, 0xFFFFFFFFu);
  }
  // Entered before Start, so that whatever Start sets off already finds the game marked as
  // updating.
  m_updateTasks[gameId] = task;
  task->Start();
  return 0;
}

std::uint64_t CGameCenter::StopUpdateGame(int gameId) {
  auto it = m_updateTasks.find(gameId);
  if (it == m_updateTasks.end()) return 0;
  CGameUpdateModule* task = it->second;
  // Taken out of the map before Stop, so that a call made during the stop finds no entry and
  // cannot delete the task a second time. An unknown game id counts as stopped.
  m_updateTasks.erase(it);
  task->Stop();
  task->SetState(0);
  delete task;
  return 0;
}

void CGameCenter::ForceToStopAllUpdate() {
  std::map<int, CGameUpdateModule*> tasks;
  // The swap empties the member first: a StopUpdateGame from within a Stop finds nothing there,
  // and the loop runs over a map that no one else changes.
  tasks.swap(m_updateTasks);
  for (auto& [id, task] : tasks) {
    task->Stop();
    task->SetState(0);
    delete task;
  }
}

// The task stays owned by the map, and the pointer is valid only until that game's update is
// stopped.
CGameUpdateModule* CGameCenter::UpdateTaskForTesting(int gameId) const {
  auto it = m_updateTasks.find(gameId);
  return it == m_updateTasks.end() ? nullptr : it->second;
}
