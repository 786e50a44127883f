#pragma once
// The game centre's record of one listed game: what the game list says about
// it, where it is installed, its versions, and what its update, patch,
// resource download and processes are doing. Mobile games (ids from 1000 up)
// use the head fields only (kind 0). The main window's lists own the records.
//
// User-interface thread only; the operations drive the game library's
// facade and read the game's "GameTmpData.ini" and "GameSettings.ini".

#include <cstdint>
#include <string>
#include <vector>

struct GameInfo {
  static constexpr int kMaxSpeedSamples = 10;
  static constexpr std::int64_t kMinSpeedEstimate = 4194304;  // 4 MiB per second

  // A full (PC) record; mobile records clear `kind` and use the head only.
  GameInfo() = default;

  // Head.
  unsigned kind = 1;
  int id = -1;
  std::u16string name;
  std::u16string newsUrl;
  std::u16string intro;
  int mark = 0;
  bool recommend = false;
  bool inMainList = false;
  bool inMoreGames = false;
  bool isPrivate = false;
  bool isPrivate2 = false;
  bool skinPresent = false;
  std::u16string skinUrl;
  std::u16string skinHash;

  // Full record.
  bool installRequested = false;
  std::u16string process;
  std::u16string installUrl;
  std::u16string installPage;
  std::u16string historyUrl;
  std::u16string oldUpdater;
  std::u16string updaterProcess;
  std::u16string extraFile;
  unsigned newPatch = 0;
  std::u16string installPath;
  bool installed = false;
  // 0 idle, 1 update running, 2 installing by patch, 3 resource download running.
  int status = 0;
  bool running = false;
  int processCount = 0;
  int maxProcesses = 100;
  bool resumeUpdate = false;
  bool resumeResource = false;
  bool waitingForNetwork = false;
  std::u16string version;
  std::u16string latestVersion;
  std::int64_t patchSize = 0;
  std::int64_t patchDone = 0;
  std::int64_t speed = 0;
  std::int64_t installSize = 0;
  std::int64_t resSize1 = 0;
  std::int64_t resDone1 = 0;
  std::int64_t resSize2 = 0;
  std::int64_t resDone2 = 0;
  std::int64_t resSpeed = 0;
  unsigned needCommand = 0;
  unsigned autoLogin = 1;
  std::u16string downloadFile;
  std::u16string currentPatch;
  unsigned patchProgress = 0;
  std::u16string patchFile;
  bool lastUpdateFailed = false;
  bool pausedOnFullDisk = false;  // its paused row says why, until the next start
  std::vector<std::int64_t> speedSamples;  // at most kMaxSpeedSamples, never emptied
  bool searchLeft = false;  // DetectFiles left the search's process steps

  bool IsMobile() const { return id >= 1000; }

  void Reset();
  void Detect(bool fetch, int session);
  // Detect in two halves, for a caller that reads the process list
  // meanwhile: DetectFiles does what needs no process list and says whether
  // DetectProcesses has the rest to do.
  bool DetectFiles(bool fetch, int session);
  void DetectProcesses(bool fetch, int session);
  // The requests Detect(true, session) would send, for a game Detect(false)
  // has just detected: spares a second walk of its files.
  void FetchDetected(int session);
  // Those requests alone, whether or not the list is loading now.
  void SendDetectedRequests(int session);
  bool CheckGameFolder(const std::u16string& folder);
  bool CheckPendingInstall(const std::u16string& folder);
  enum class SearchSteps { kAll, kBeforeProcesses, kProcessesOn };
  std::u16string SearchGamePath(SearchSteps which = SearchSteps::kAll);
  void SetGamePath(const std::u16string& folder, bool fetch, int session);
  bool ChangeGamePath(const std::u16string& folder);
  int PrepareInstall(const std::u16string& baseFolder);
  void LoadResourceState();
  bool CheckMMFile();
  void CreateShortcuts();
  bool IsResourcePending() const;
  bool HasPatchFile();
  std::int64_t EstimateSpeed() const;
  void AddSpeedSample(std::int64_t bytesPerSecond);
  bool doUpdate();
  bool doResource();
  int doRun(const std::u16string& argument);
};

// A list value that names a file inside the game folder: relative, no "..",
// no drive or root; the game centre runs and searches nothing else.
bool IsInsideFolderName(const std::u16string& relative);
// A game name that becomes one folder under the install base.
bool IsPlainFolderName(const std::u16string& name);
// "a\b\" -> "a\b" (one trailing separator of either kind dropped).
std::u16string WithoutTrailingSeparator(const std::u16string& path);
// The known game program names registered before the first folder search
// (a build setting, empty by default).
const std::vector<std::u16string>& KnownGamePrograms();
