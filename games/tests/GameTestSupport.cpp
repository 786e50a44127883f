/*
 * Turns the facade's events into lines of text and runs the calling thread's messages while a test
 * waits for them. Each callback joins its operation name and arguments into one line, and Add
 * stores it and then calls the test's hook. The line store has no lock, so events must arrive on
 * the thread that pumps and reads. The waits go through PumpUntil, and TearDown stops the tasks
 * before it releases the facade, while the listener still exists.
 */
#include "GameTestSupport.h"

#include <poll.h>

#include <algorithm>

#include "platform/Message.h"
#include "platform/Text.h"
#include "runtime/MainThread.h"

namespace gametest {

std::string Narrow(const std::u16string& text) { return platform::WideToUtf8(text); }
std::u16string Wide(const std::string& text) { return platform::Utf8ToWide(text); }

namespace {
// Puts one space between parts, and an empty part after the first still gets its space. So a done
// event with no message ends in a blank, as in "patchdone 7 0 0 ", and expected lines must keep
// it.
std::string Join(std::initializer_list<std::string> parts) {
  std::string out;
  for (const std::string& part : parts) {
    if (!out.empty()) out += ' ';
    out += part;
  }
  return out;
}
std::string N(long long value) { return std::to_string(value); }
// Writes the pointer as a decimal number: a session of 3 reads "3" and a null one "0".
std::string S(const void* session) { return std::to_string(reinterpret_cast<std::uintptr_t>(session)); }
}  // namespace

// Stores the line before calling the hook, so the hook already finds it in Lines. The hook gets
// this function's own copy, which stays valid if it clears the list or causes further events.
void RecordingListener::Add(std::string line) {
  m_lines.push_back(line);
  if (onLine) onLine(line);
}

void RecordingListener::onUpdateLatestVersionGot(int id, int t, int c, const std::u16string& v, void* s) {
  Add(Join({"latest", N(id), N(t), N(c), Narrow(v), S(s)}));
}
void RecordingListener::onInstallInfoGot(int id, int t, int c, const std::u16string& v, std::uint64_t size,
                                         std::uint64_t r1, std::uint64_t r2, void* s) {
  Add(Join({"install", N(id), N(t), N(c), Narrow(v), N(static_cast<long long>(size)), N(static_cast<long long>(r1)),
            N(static_cast<long long>(r2)), S(s)}));
}
void RecordingListener::onUpdateDownloadNew(int id, const std::u16string& name) {
  Add(Join({"dlnew", N(id), Narrow(name)}));
}
void RecordingListener::onUpdateDownloadCurProgress(int id, std::int64_t total, std::int64_t done, std::int64_t rate) {
  Add(Join({"dlprogress", N(id), N(total), N(done), N(rate)}));
}
void RecordingListener::onUpdateDownloadDone(int id, int t, int c, const std::u16string& m) {
  Add(Join({"dldone", N(id), N(t), N(c), Narrow(m)}));
}
void RecordingListener::onUpdatePatchNew(int id, const std::u16string& name) {
  Add(Join({"patchnew", N(id), Narrow(name)}));
}
void RecordingListener::onResourceProgress(int id, std::uint64_t t1, std::uint64_t d1, std::uint64_t t2,
                                           std::uint64_t d2, int rate, int reserved) {
  Add(Join({"resprogress", N(id), N(static_cast<long long>(t1)), N(static_cast<long long>(d1)),
            N(static_cast<long long>(t2)), N(static_cast<long long>(d2)), N(rate), N(reserved)}));
}
void RecordingListener::onResourceWorkDone(int id, int t, int c) { Add(Join({"resdone", N(id), N(t), N(c)})); }
void RecordingListener::onUpdatePatchCurProgress(int id, int pos) { Add(Join({"patchprogress", N(id), N(pos)})); }
void RecordingListener::onUpdatePatchDone(int id, int t, int c, const std::u16string& m) {
  Add(Join({"patchdone", N(id), N(t), N(c), Narrow(m)}));
}
void RecordingListener::onUpdateWorkDone(int id, int t, int c) { Add(Join({"workdone", N(id), N(t), N(c)})); }
void RecordingListener::onGameProcessChanged(int reserved, int id, int count) {
  Add(Join({"process", N(reserved), N(id), N(count)}));
}
void RecordingListener::onNetworkRecovered(int id, int a, int b) { Add(Join({"recovered", N(id), N(a), N(b)})); }
void RecordingListener::onGameListRetrieveDone(int t, int c) { Add(Join({"gamelist", N(t), N(c)})); }

std::vector<std::string> RecordingListener::Lines(bool withProgress) const {
  std::vector<std::string> out;
  for (const std::string& line : m_lines) {
    const bool progress = line.rfind("dlprogress", 0) == 0 || line.rfind("patchprogress", 0) == 0 ||
                          line.rfind("resprogress", 0) == 0;
    if (withProgress || !progress) out.push_back(line);
  }
  return out;
}

bool RecordingListener::Has(const std::string& prefix) const {
  return std::any_of(m_lines.begin(), m_lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
}

void GameCenterTest::SetUp() {
  initializeMainThread();
  ASSERT_TRUE(center().InitGame(&listener));
}

// The queue is cleared last, so functions left by the stopped tasks do not run in the next test.
void GameCenterTest::TearDown() {
  center().ForceToStopAllUpdate();
  center().ForceToStopAllResource();
  center().UnInitGame();
  clearMainThreadFunctionQueue();
}

// Checks done before the deadline, so a condition that already holds succeeds even with a zero
// time-out.
bool GameCenterTest::PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    platform::DispatchPendingMessages();
    if (done()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    int wait = platform::MillisecondsToNextTimer();
    // A negative value would let poll block without end, and a long one would be late to notice
    // conditions that no message announces, such as a process ending. So -1 and 500 both become
    // 20, while 5 stays 5.
    if (wait < 0 || wait > 20) wait = 20;
    pollfd p{platform::MessageWakeFd(), POLLIN, 0};
    ::poll(&p, 1, wait);
  }
}

void GameCenterTest::PumpFor(std::chrono::milliseconds span) {
  PumpUntil([] { return false; }, span);
}

bool GameCenterTest::WaitForLine(const std::string& prefix, std::chrono::milliseconds timeout) {
  return PumpUntil([&] { return listener.Has(prefix); }, timeout);
}

}  // namespace gametest
