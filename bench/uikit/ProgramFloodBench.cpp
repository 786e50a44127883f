// What the own-quit check of suite::RunMessageLoop costs a post in the real
// programs: the IM client (Parlix.exe) and the game centre (Ludorix.exe) of
// the build, each started afresh for every round on a private Xvfb, in an
// install root and XDG and runtime folders of this run alone.
// platform_hostile_peer, a program of the build and so of a folder the
// programs trust as their install root, floods the program's main window with
// N posts (default 500,000) of a message it ignores (WM_USER+5). Rounds
// alternate between the program as built and the same program with
// no_quit_check_shim preloaded, which takes the check out of its loop; the
// shim's count of calls shows it was in. wm_ping_probe pings the window every
// 20 ms as a window manager does. Prints, per program, the cost of a post with
// and without the check, their ratio (goal <= 1.3) and the pings over 250 ms
// of the program as built (goal: none).
//
//   program_flood_bench [--posts N] [--rounds R] [--checked-programs DIR]
//
// A post's cost is timed from outside on the program's UI thread (its main
// thread: it reads its sockets and runs the loop), whose run time
// /proc/PID/task/PID/schedstat gives, sampled every 2 ms. The flood's share
// runs from just before the peer starts to the last sample in which the
// thread was busy (ran a quarter of the time or more) before it stayed idle
// 200 ms after the peer's last post: everything the peer got in has been
// handled then. The cost of a post is that run time over the posts; the wall
// time from its first busy sample to its last is printed beside it.
// --checked-programs takes the programs of the rounds with the check from DIR
// (another build); the rounds without it always run the build's.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "FloodedKitWindow.h"
#include "GoalLine.h"
#include "WindowTestSupport.h"
#include "platform/Message.h"
#include "platform/Window.h"

namespace {

namespace fs = std::filesystem;
using floodbench::Clock;
using namespace std::chrono_literals;

constexpr int kPingMs = 20;

struct Program {
  const char* name;  // for the report
  const char* file;  // in bin
  std::string built;  // the build's
  std::vector<std::string> args;
  const char* title;  // of its main window, for the probe
  // What ends it when a program of its install root posts it to the main window.
  UINT quit;
  WPARAM quitW;
};

void WriteFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// What the programs need in the install root, as their tests lay it out;
// this process's XDG folders (and so the programs') point into it too.
void LayOutRoot(const fs::path& root) {
  const fs::path bin = root / "bin";
  fs::create_directories(bin / "skin");
  fs::create_directory_symlink(PARLIX_SKIN, bin / "skin" / "im");
  fs::create_directory_symlink(LUDORIX_SKIN, bin / "skin" / "gamecentre");
  // DevMode: no game centre runs beside the client, whose watchdog would end it.
  WriteFile(bin / "config" / "appconfig.ini", "[App]\r\nFileLog=1\r\n[Debug]\r\nDevMode=1\r\n");
  WriteFile(bin / "app.ini", "[Setting]\r\nSkinPath=skin\\gamecentre\r\n[Debug]\r\nFileLog=1\r\n");
  WriteFile(root / "mivoraupdate.ini", "[Setting]\r\nVersion=1.0.0\r\n");
  WriteFile(root / "preference.ini", "[Config]\r\nNeedFreshIcon1=0\r\n");  // the shortcut helper already ran
  for (const char* var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
    setenv(var, (root / "xdg").c_str(), 1);
}

// Run time of the process's main thread in ns; -1 once it is gone.
long long RunNs(pid_t pid) {
  const std::string id = std::to_string(pid);
  long long ns = -1;
  std::ifstream("/proc/" + id + "/task/" + id + "/schedstat") >> ns;
  return ns;
}

// Samples the program's UI thread every 2 ms and notes when it was last busy.
class BusyWatch {
 public:
  explicit BusyWatch(pid_t pid) : m_pid(pid), m_at(Clock::now()), m_run(RunNs(pid)), m_firstRun(m_run) {
    m_lastBusy = m_at;
  }
  // False once the thread is gone.
  bool Sample() {
    std::this_thread::sleep_for(2ms);
    const Clock::time_point at = Clock::now();
    const long long run = RunNs(m_pid);
    if (run < 0) return false;
    if ((run - m_run) * 4 >= std::chrono::duration_cast<std::chrono::nanoseconds>(at - m_at).count()) {
      if (!m_busySeen) m_firstBusy = m_at;
      m_busySeen = true;
      m_lastBusy = at;
      m_runAtLastBusy = run;
    }
    m_at = at;
    m_run = run;
    return true;
  }
  // How long it has been idle, not counting the time before `since`.
  Clock::duration IdleSince(Clock::time_point since) const { return m_at - std::max(m_lastBusy, since); }
  bool BusySeen() const { return m_busySeen; }
  // From the start of the watch to its last busy sample.
  double BusyRunUs() const { return static_cast<double>(m_runAtLastBusy - m_firstRun) / 1000; }
  double BusyWallUs() const { return std::chrono::duration<double, std::micro>(m_lastBusy - m_firstBusy).count(); }

 private:
  pid_t m_pid;
  Clock::time_point m_at;  // of the last sample
  long long m_run;
  long long m_firstRun;
  long long m_runAtLastBusy = 0;
  bool m_busySeen = false;
  Clock::time_point m_firstBusy, m_lastBusy;
};

// Waits until the thread has been idle for `quiet`; false after a minute without it.
bool WaitUntilSettled(pid_t pid, Clock::duration quiet) {
  BusyWatch watch(pid);
  const Clock::time_point start = Clock::now();
  while (watch.IdleSince(start) < quiet)
    if (!watch.Sample() || Clock::now() - start > 1min) return false;
  return true;
}

struct Round {
  std::string fault;  // empty when the round gave its figures
  long posted = 0;
  double runUs = 0, wallUs = 0;  // a post
  long pingsOver250 = -1;
  double longestPingMs = -1;
  long shimCalls = -1;
  std::string peerLine, pings;
};

// The flood and its timing, with the program's window up and settled.
void Flood(pid_t pid, HWND window, const Program& p, long posts, const std::string& dir, Round& r) {
  floodbench::PingProbe probe;
  if (!probe.Start(dir + "/wm_ping_probe", p.title, kPingMs, pid) || probe.Line().rfind("ready", 0) != 0) {
    r.fault = "the probe found no window";
    return;
  }
  BusyWatch watch(pid);
  floodbench::FloodingPeer peer(window, posts);
  Clock::time_point postedAt{};
  for (const Clock::time_point start = Clock::now();;) {
    if (!watch.Sample()) {
      r.fault = "the program ended during the flood";
      return;
    }
    if (postedAt == Clock::time_point{} && peer.Posted() >= 0) postedAt = Clock::now();
    if (postedAt != Clock::time_point{} && watch.IdleSince(postedAt) >= 200ms) break;
    if (Clock::now() - start > 10min) {
      r.fault = "the flood took over ten minutes";
      return;
    }
  }
  r.pings = probe.Finish();
  r.peerLine = peer.Finish();
  r.posted = peer.Posted();
  if (r.posted <= 0 || !watch.BusySeen() || r.pings.empty()) {
    r.fault = "no flood, or no answer from the probe";
    return;
  }
  r.runUs = watch.BusyRunUs() / static_cast<double>(r.posted);
  r.wallUs = watch.BusyWallUs() / static_cast<double>(r.posted);
  r.pingsOver250 = static_cast<long>(floodbench::SummaryField(r.pings, "over250 "));
  r.longestPingMs = floodbench::SummaryField(r.pings, "longest ");
}

// One fresh start of the program from `source`, flooded, then ended by its quit.
Round RunRound(const Program& p, const fs::path& root, const std::string& source, bool check, long posts) {
  Round r;
  const std::string dir = fs::read_symlink("/proc/self/exe").parent_path().string();
  const fs::path program = root / "bin" / p.file, count = root / "shim-count";
  fs::copy_file(source, program, fs::copy_options::overwrite_existing);
  fs::remove(count);
  std::vector<std::string> env;
  if (!check) env = {"LD_PRELOAD=" NO_QUIT_CHECK_SHIM, "NO_QUIT_CHECK_SHIM_COUNT=" + count.string()};
  std::vector<std::string> argv{program.string()};
  argv.insert(argv.end(), p.args.begin(), p.args.end());
  const auto failed = [&r](const char* fault) {
    r.fault = fault;
    return r;
  };
  kittest::ChildProgram child;
  if (!child.Start(argv, env, true)) return failed("it did not start");
  const pid_t pid = child.Pid();

  HWND window = nullptr;
  for (const Clock::time_point start = Clock::now(); Clock::now() - start < 1min; std::this_thread::sleep_for(20ms))
    if ((window = testsupport::FirstListedWindowOf(static_cast<DWORD>(pid)))) break;
  if (!window) return failed("no window came up");
  // A loaded machine may take long over the first paints.
  if (!WaitUntilSettled(pid, 500ms)) return failed("it never settled after its start");
  Flood(pid, window, p, posts, dir, r);

  PostMessageW(window, p.quit, p.quitW, 0);
  if (child.Wait(30000) != 0 && r.fault.empty()) r.fault = "it did not end on its quit with 0";
  if (!check) {
    std::ifstream(count) >> r.shimCalls;
    if (r.fault.empty() && r.shimCalls < r.posted) r.fault = "the shim was not asked after every post";
  }
  return r;
}

// The rounds of one program and its figures against their goals.
void Measure(const Program& p, const fs::path& root, const std::string& checked, long posts, int rounds) {
  double runWith = 0, runWithout = 0, wallWith = 0, wallWithout = 0, longest = 0;
  long over250 = 0;
  int roundsWith = 0, roundsWithout = 0;
  bool ok = true;
  // Alternated, so a change of the machine's load meanwhile falls on both.
  for (int i = 0; i < rounds; ++i) {
    const bool check = i % 2 == 0;
    const Round r = RunRound(p, root, check ? checked : p.built, check, posts);
    std::printf("%s round %d, %s: ", p.name, i + 1, check ? "as built" : "without its own-quit check");
    if (!r.fault.empty()) {
      std::printf("failed: %s\n", r.fault.c_str());
      std::fflush(stdout);
      ok = false;
      continue;
    }
    if (!check) std::printf("the shim was asked %ld times; ", r.shimCalls);
    std::printf("peer says \"%s\"; %.2f us of its UI thread a post, %.2f us wall; pings: %s", r.peerLine.c_str(), r.runUs,
                r.wallUs, r.pings.c_str());
    std::fflush(stdout);
    if (check) {
      runWith += r.runUs;
      wallWith += r.wallUs;
      ++roundsWith;
      over250 += std::max(0L, r.pingsOver250);
      longest = std::max(longest, r.longestPingMs);
    } else {
      runWithout += r.runUs;
      wallWithout += r.wallUs;
      ++roundsWithout;
    }
  }
  const std::string flood = "a flood of " + std::to_string(posts) + " posts from another program";
  const std::string ratio = std::string("cost of a post to the ") + p.name +
                            " (UI thread time) with its loop's own-quit check against without it, " + flood;
  const std::string pings = std::string("window-manager pings over 250 ms of the ") + p.name + "'s main window, " + flood;
  if (ok && roundsWith > 0 && roundsWithout > 0) {
    runWith /= roundsWith;
    runWithout /= roundsWithout;
    std::printf("%s: %.2f us a post with its check, %.2f us without (wall %.2f and %.2f us); longest ping %.1f ms\n",
                p.name, runWith, runWithout, wallWith / roundsWith, wallWithout / roundsWithout, longest);
    PrintGoal(ratio, runWith / runWithout, "", "<=", 1.3);
    PrintGoal(pings, static_cast<double>(over250), "", "<=", 0);
  } else {
    PrintGoalNoResult(ratio, "", "<=", 1.3);
    PrintGoalNoResult(pings, "", "<=", 0);
  }
}

}  // namespace

int main(int argc, char** argv) {
  long posts = 500000;
  int rounds = 4;
  std::string checkedDir;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--posts") == 0 && i + 1 < argc) posts = std::atol(argv[++i]);
    else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) rounds = std::max(2, std::atoi(argv[++i]));
    else if (std::strcmp(argv[i], "--checked-programs") == 0 && i + 1 < argc) checkedDir = argv[++i];
  }
  // First: the programs and this process must meet in this run's folders.
  testsupport::PrivateRuntimeDir runtime;
  const fs::path root = fs::path(runtime.path()) / "root";
  LayOutRoot(root);
  testsupport::CopiedRootForTesting trusted(root);
  kittest::XvfbServer xvfb;
  if (!floodbench::UseX11Display(&xvfb)) return 1;

  const Program programs[] = {
      {"IM client", "Parlix.exe", PARLIX_EXE, {}, "Mivora", WM_CLOSE, 4399},
      {"game centre", "Ludorix.exe", LUDORIX_EXE, {"--self"}, "Mivora游戏", RegisterWindowMessageW(u"RENOVO_MSG_ID"), 0},
  };
  for (const Program& p : programs)
    Measure(p, root, checkedDir.empty() ? p.built : (fs::path(checkedDir) / p.file).string(), posts, rounds);
  return 0;
}
