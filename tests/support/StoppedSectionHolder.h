#pragma once
// A program of the suite that is stopped (SIGSTOP, as a debugger or a frozen
// session does) while it holds a centre's shared section, and the probe of
// whether another program's window still answers a send meanwhile. For the
// programs' tests; needs PeerProcess.h (platform/tests) on the include path.

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "PeerProcess.h"
#include "platform/Message.h"

namespace testsupport {

class StoppedSectionHolder {
 public:
  // program: a copy of the agent helper (sharemem_peer) where a watchdog
  // looks for the program it stands for. It runs and joins the centre.
  StoppedSectionHolder(const std::string& program, const std::string& centre, const std::string& agent)
      : m_peer(program, {"hold", centre, agent, "signal"}) {
    m_joined = m_peer.ReadLine() == "joined";
  }

  bool Joined() const { return m_joined; }
  // Takes the section, then is stopped; false when it did not get that far.
  bool HoldAndStop() {
    return m_joined && kill(m_peer.pid(), SIGUSR1) == 0 && m_peer.ReadLine() == "locked" &&
           kill(m_peer.pid(), SIGSTOP) == 0;
  }
  pid_t pid() const { return m_peer.pid(); }
  // The signal that ended it (someone else ended it), 0 while it runs or
  // stops. Left unreaped, so its id cannot go to another process meanwhile.
  int EndSignal() const {
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(m_peer.pid()), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == 0)
      return 0;
    return info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED ? info.si_status : -1;
  }

 private:
  PeerProcess m_peer;
  bool m_joined = false;
};

// Milliseconds the thread of a window in another process takes to answer a
// sent WM_NULL, or -1 when it has not answered within limitMs (the send is
// then left to end on its own thread, so the test goes on).
inline double AnswerMs(HWND window, int limitMs) {
  auto answered = std::make_shared<std::promise<double>>();
  std::future<double> result = answered->get_future();
  std::thread([window, answered] {
    const auto start = std::chrono::steady_clock::now();
    SendMessageW(window, WM_NULL, 0, 0);
    answered->set_value(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }).detach();
  if (result.wait_for(std::chrono::milliseconds(limitMs)) != std::future_status::ready) return -1;
  return result.get();
}

// Sends to window until someone (a watchdog) has ended the holder, serving
// the caller's messages between sends with its waitFor(condition, timeoutMs).
// The slowest answer in milliseconds (a send left unanswered counts as
// limitMs), or -1 when the holder was not ended within timeoutMs.
template <typename WaitFor>
double SlowestAnswerUntilEnded(const StoppedSectionHolder& holder, HWND window, WaitFor waitFor, int timeoutMs,
                               int* sends, int limitMs) {
  double slowest = 0;
  const bool ended = waitFor(
      [&] {
        const double ms = AnswerMs(window, limitMs);
        slowest = std::max(slowest, ms < 0 ? static_cast<double>(limitMs) : ms);
        ++*sends;
        return holder.EndSignal() != 0;
      },
      timeoutMs);
  return ended ? slowest : -1;
}

// How often a program waited the whole lock time-out, by the line the agent
// library writes to its standard error each time a stall begins.
inline int FullLockWaits(const std::string& output) {
  int n = 0;
  for (size_t at = 0; (at = output.find("section held past the lock time-out", at)) != std::string::npos; ++at) ++n;
  return n;
}

}  // namespace testsupport
