#pragma once
// The one listener of the game library's events (the game centre's main
// window). Every call arrives on the thread that called CGameCenter::InitGame.
// Texts are valid only during the call. The library never frees the listener.

#include <cstdint>
#include <string>

class IGameEventListener {
 public:
  virtual void onUpdateLatestVersionGot(int gameId, int errorType, int errorCode, const std::u16string& latestVersion,
                                        void* session) = 0;
  virtual void onInstallInfoGot(int gameId, int errorType, int errorCode, const std::u16string& latestVersion,
                                std::uint64_t size, std::uint64_t rsize1, std::uint64_t rsize2, void* session) = 0;
  virtual void onUpdateDownloadNew(int gameId, const std::u16string& fileName) = 0;
  virtual void onUpdateDownloadCurProgress(int gameId, std::int64_t totalSize, std::int64_t completeSize,
                                           std::int64_t rate) = 0;
  virtual void onUpdateDownloadDone(int gameId, int errorType, int errorCode, const std::u16string& errorMessage) = 0;
  virtual void onUpdatePatchNew(int gameId, const std::u16string& fileName) = 0;
  virtual void onResourceProgress(int gameId, std::uint64_t total1, std::uint64_t done1, std::uint64_t total2,
                                  std::uint64_t done2, int rate, int reserved) = 0;
  virtual void onResourceWorkDone(int gameId, int errorType, int errorCode) = 0;
  virtual void onUpdatePatchCurProgress(int gameId, int pos) = 0;
  virtual void onUpdatePatchDone(int gameId, int errorType, int errorCode, const std::u16string& errorMessage) = 0;
  virtual void onUpdateWorkDone(int gameId, int errorType, int errorCode) = 0;
  virtual void onGameProcessChanged(int reserved, int gameId, int runningCount) = 0;
  virtual void onNetworkRecovered(int gameId, int, int) = 0;
  virtual void onGameListRetrieveDone(int errorType, int errorCode) = 0;

 protected:
  // Not deleted through this interface.
  ~IGameEventListener() = default;
};
