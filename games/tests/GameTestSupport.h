#pragma once
// Fixture of the facade's tests: this thread is the user-interface thread,
// the facade is initialised with a listener that records every call as a
// line of text, and pumps run the thread's messages with bounded waits.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "TestHelpers.h"
#include "games/GameCenter.h"

namespace gametest {

std::string Narrow(const std::u16string& text);
std::u16string Wide(const std::string& text);

// Records each call as "<operation> <arguments...>".
class RecordingListener : public IGameEventListener {
 public:
  void onUpdateLatestVersionGot(int gameId, int errorType, int errorCode, const std::u16string& latestVersion,
                                void* session) override;
  void onInstallInfoGot(int gameId, int errorType, int errorCode, const std::u16string& latestVersion,
                        std::uint64_t size, std::uint64_t rsize1, std::uint64_t rsize2, void* session) override;
  void onUpdateDownloadNew(int gameId, const std::u16string& fileName) override;
  void onUpdateDownloadCurProgress(int gameId, std::int64_t totalSize, std::int64_t completeSize,
                                   std::int64_t rate) override;
  void onUpdateDownloadDone(int gameId, int errorType, int errorCode, const std::u16string& errorMessage) override;
  void onUpdatePatchNew(int gameId, const std::u16string& fileName) override;
  void onResourceProgress(int gameId, std::uint64_t total1, std::uint64_t done1, std::uint64_t total2,
                          std::uint64_t done2, int rate, int reserved) override;
  void onResourceWorkDone(int gameId, int errorType, int errorCode) override;
  void onUpdatePatchCurProgress(int gameId, int pos) override;
  void onUpdatePatchDone(int gameId, int errorType, int errorCode, const std::u16string& errorMessage) override;
  void onUpdateWorkDone(int gameId, int errorType, int errorCode) override;
  void onGameProcessChanged(int reserved, int gameId, int runningCount) override;
  void onNetworkRecovered(int gameId, int a, int b) override;
  void onGameListRetrieveDone(int errorType, int errorCode) override;

  // Lines whose operation is one of these names, in order (progress calls
  // are left out unless asked for).
  std::vector<std::string> Lines(bool withProgress = false) const;
  bool Has(const std::string& prefix) const;
  void Clear() { m_lines.clear(); }
  // Called after each recorded line (a test may stop a task inside an event).
  std::function<void(const std::string& line)> onLine;

 private:
  void Add(std::string line);
  std::vector<std::string> m_lines;
};

class GameCenterTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs this thread's messages (timers included) until done holds; false
  // after the time-out.
  bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(15));
  void PumpFor(std::chrono::milliseconds span);
  bool WaitForLine(const std::string& prefix, std::chrono::milliseconds timeout = std::chrono::seconds(15));

  CGameCenter& center() { return CGameCenter::Instance(); }
  std::u16string PathOf(const std::string& name) const { return Wide((dir / name).string()); }

  RecordingListener listener;
  testutil::TempDir dir;
};

}  // namespace gametest
