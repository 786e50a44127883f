#pragma once
// The fixture of the HTTP layer's tests: both stacks up on this thread as the
// user-interface thread, a tick source the test can move forward, and pumps
// that run the main-thread queue with bounded waits.

#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/Message.h"
#include "platform/Time.h"
#include "runtime/MainThread.h"
#include "runtime/http/HttpCommand.h"
#include "runtime/http/HttpDownloadFile.h"
#include "runtime/http/HttpMgr.h"
#include "TestHttpServer.h"

namespace http_test {

// GetTickCount() is the real milliseconds plus this offset, so a test can
// skip the wait before a retry or put the tick just before its 32-bit wrap.
inline std::atomic<std::uint64_t> g_tickOffset{0};

inline ULONGLONG RealMs() {
  return static_cast<ULONGLONG>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

inline ULONGLONG ShiftedTick() { return RealMs() + g_tickOffset.load(); }

// Moves the tick so that GetTickCount() reads `low` now.
inline void SetTickLowHalf(std::uint32_t low) {
  const ULONGLONG real = RealMs();
  const ULONGLONG target = ((real >> 32) + 1) << 32 | low;
  g_tickOffset = target - real;
}

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// n bytes of a pattern that shows misplaced ranges.
inline std::string Pattern(std::size_t n) {
  std::string out(n, '\0');
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return out;
}

inline std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

class HttpStackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_tickOffset = 0;
    platform::SetTickSourceForTesting(&ShiftedTick);
    initializeMainThread();
    CHttpCommand::InitGlobalCommand();
    CHttpDownloadFile::InitGlobalDownload();
    m_dir = std::filesystem::temp_directory_path() /
            ("http_test_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(m_dir);
    std::filesystem::create_directories(m_dir);
  }

  void TearDown() override {
    CHttpCommand::UnInitGlobalCommand();
    CHttpDownloadFile::UnInitGlobalDownload();
    clearMainThreadFunctionQueue();
    platform::SetTickSourceForTesting(nullptr);
    std::filesystem::remove_all(m_dir);
  }

  // Runs the main-thread queue until `done` holds; false after the time-out.
  // With `timers`, each turn also fires both stacks' tick after moving the
  // clock 300 ms on, so retries are released without waiting for them.
  bool PumpUntil(const std::function<bool()>& done, bool timers = false,
                 std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      platform::DispatchPendingMessages();
      if (done()) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      if (timers) Tick(300);
      pollfd p{platform::MessageWakeFd(), POLLIN, 0};
      ::poll(&p, 1, timers ? 5 : 20);
    }
  }

  // Runs what is queued for a short while without a condition.
  void PumpFor(std::chrono::milliseconds span) {
    PumpUntil([] { return false; }, false, span);
  }

  // One 500 ms timer turn, with the clock moved on by `advanceMs`.
  void Tick(std::uint32_t advanceMs) {
    g_tickOffset += advanceMs;
    CHttpDownloadFile::TimerProc(m_tick);
    CHttpCommand::TimerProc(m_tick);
    ++m_tick;
  }

  std::u16string PathOf(const std::string& name) const { return Wide((m_dir / name).string()); }

  std::filesystem::path m_dir;
  int m_tick = 0;
};

}  // namespace http_test
