#pragma once
// CGameCenter: the game library's facade, one per process
// (CSingleton<CGameCenter>::Instance). The game centre drives every game
// operation through it from its user-interface thread: update tasks, the
// game-list download, each game folder's "update.ini", the process watch and
// network probes, resource downloads and the install-folder search. Everything
// that finishes later reaches the one IGameEventListener registered by
// InitGame, on that same thread. The facade owns the library's 500 ms timer.
//
// Single-threaded by contract: every call on the thread that called InitGame.
// Order at exit: ForceToStopAllUpdate, ForceToStopAllResource,
// Statistician::doUnInit, UnInitGame; the listener outlives UnInitGame.

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <string>

#include "games/GameEventListener.h"
#include "platform/WinTypes.h"
#include "runtime/ProtoValue.h"
#include "runtime/Singleton.h"

class CHttpCommand;
class CGameUpdateModule;

// Event numbers of OnGameEvent records.
enum GameEvent : int {
  kEventLatestVersion = 0,
  kEventInstallInfo = 1,
  kEventDownloadNew = 2,
  kEventDownloadProgress = 3,
  kEventDownloadDone = 4,
  kEventPatchNew = 5,
  kEventPatchProgress = 6,
  kEventPatchDone = 7,
  kEventWorkDone = 8,
  kEventResourceDone = 11,
  kEventNetworkRecovered = 12,
  kEventGameListDone = 13,
};

struct GameProcessEntry {
  std::u16string directory;
  std::u16string programName;
  int gameId = 0;
  int tag = 0;           // the caller's; not read here
  int runningCount = 0;  // last reported or assumed
};

class CGameCenter : public CSingleton<CGameCenter> {
 public:
  static constexpr int kTimerId = 522;
  static constexpr unsigned kTimerPeriodMs = 500;
  // A game list is a few kilobytes; a larger answer is refused unread.
  static constexpr std::size_t kGameListMaxBytes = 4u << 20;

  ~CGameCenter();

  bool InitGame(IGameEventListener* listener);
  int UnInitGame();
  void OnGameEvent(int eventNo, const ProtoValue& record);

  bool RetrieveGameList(const std::u16string& url, const std::u16string& localPath);
  void OnGameListRetrieveDone(int errorType, int errorCode);
  const std::u16string& GameListText() const { return m_gameListText; }

  // "update.ini" of a game folder.
  int PrepareForTheFirstUpdate(const std::u16string& gamePath, int gameId, const std::u16string& url);
  int SetMiniGame(const std::u16string& gamePath, bool mini);
  std::u16string GetCurrentVersion(const std::u16string& gamePath);
  void SetCurrentVersion(const std::u16string& gamePath, const std::u16string& version);
  std::u16string GetUpdateUrl(const std::u16string& gamePath);
  // Both of the above from one read of the folder's update.ini.
  struct InstalledSettings {
    std::u16string version;
    std::u16string updateUrl;
  };
  InstalledSettings GetInstalledSettings(const std::u16string& gamePath);
  std::u16string GetResourceUrl(const std::u16string& gamePath);

  // Update tasks; results are (type << 32 | code), 0 for success.
  std::uint64_t DoUpdate(const std::u16string& gamePath, int gameId, const ProtoValue& replaceLast,
                         bool fullPackage);
  std::uint64_t DoGetLatestVersion(const std::u16string& gamePath, int gameId, void* session);
  std::uint64_t DoGetInstallInfo(const std::u16string& gamePath, const std::u16string& url, int gameId,
                                 void* session);
  std::uint64_t StopUpdateGame(int gameId);
  void ForceToStopAllUpdate();

  // Resource downloads.
  int DownloadGameResource(const std::u16string& gamePath, int gameId);
  int StopGameResource(int gameId);
  int DeleteGameResource(int gameId);
  void ForceToStopAllResource();
  void CheckResource();

  // Process watch and network probes.
  int GetProcessCount(const std::u16string& dir, const std::u16string& processName, int gameId, int tag);
  int StartProcess(const std::u16string& dir, const std::u16string& processName, int gameId, int count, int tag,
                   const std::u16string& commandLine);
  void AddRunningProcess(const std::u16string& dir, const std::u16string& processName, int gameId, int count,
                         int tag);
  void CheckProcess();
  bool AddPingUrl(int gameId, const std::u16string& url);
  bool DeletePingUrl(int gameId);
  void CheckPingUrl();
  bool ClearUrlPingMap();

  // Installed-game search.
  bool CheckGamePath(const std::u16string& folder, const std::u16string& fileName);
  std::u16string SearchLegalPath(int gameId, const std::u16string& processName, const std::u16string& linkName,
                                 const std::u16string& updaterName);

  IGameEventListener* Listener() const { return m_GameListener; }
  // The facade's timer work, as one tick runs it.
  void OnTimerForTesting() { OnTimer(); }
  int TickForTesting() const { return m_tick; }
  UINT_PTR TimerForTesting() const { return m_timer; }
  const std::list<GameProcessEntry>& ProcessWatchForTesting() const { return m_processes; }
  void ClearProcessWatchForTesting() { m_processes.clear(); }
  bool HasProbeForTesting(int gameId) const { return m_probes.count(gameId) != 0; }
  CGameUpdateModule* UpdateTaskForTesting(int gameId) const;

 private:
  friend class CSingleton<CGameCenter>;
  CGameCenter();

  static void TimerProc(HWND, UINT, UINT_PTR, DWORD);
  static void OnGameListBody(void* user, const std::string& body, int errorType, int code);
  static void OnProbeDone(void* user, const std::string& body, int errorType, int code);
  void OnTimer();
  // The timer's tick: OnTimer, then the timer armed for the next tick with work.
  void OnTimerTick();
  std::uint64_t AddUpdateTask(const std::u16string& gamePath, int gameId, bool versionOnly, bool installInfo,
                              const std::u16string& url, void* session, const ProtoValue* replaceLast,
                              bool fullPackage);
  std::u16string UpdateIniPath(const std::u16string& gamePath) const;

  std::u16string m_gameListPath;
  bool m_initialised = false;
  IGameEventListener* m_GameListener = nullptr;  // not owned
  std::list<GameProcessEntry> m_processes;
  CHttpCommand* m_gameListCommand = nullptr;  // owned
  std::u16string m_gameListText;
  std::map<int, CHttpCommand*> m_probes;             // owned commands
  std::map<int, CGameUpdateModule*> m_updateTasks;  // owned tasks
  UINT_PTR m_timer = 0;
  int m_tick = 0;
  bool m_oddTickSkipped = false;  // the timer is armed past the next (odd) tick
};

extern template class CSingleton<CGameCenter>;
