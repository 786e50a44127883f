#pragma once
// A private X server for the tests of the kit's X desktop services. Holds
// no Qt or Xlib header, so Xlib tests can include it before Xlib.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace kittest {

// The program's path found along $PATH, empty when it is not installed.
inline std::string ProgramPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    const size_t end = dirs.find(':', start);
    const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return dir + "/" + name;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return {};
}

inline bool XvfbInstalled() { return !ProgramPath("Xvfb").empty(); }

// A private X server: Xvfb picks a free display number and writes it to a pipe.
class XvfbServer {
 public:
  XvfbServer() = default;
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;
  ~XvfbServer() { Stop(); }

  bool Start() {
    int fds[2];
    if (pipe(fds) != 0) return false;
    const std::string fd = std::to_string(fds[1]);
    m_pid = fork();
    if (m_pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);  // no server outlives a crashed test
      close(fds[0]);
      const int devNull = open("/dev/null", O_WRONLY);
      if (devNull >= 0) dup2(devNull, 2);  // keymap compiler warnings
      // -noreset: the tests of one program share the server, and a reset after
      // the last client of one test refuses the next test's connection.
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-noreset", "-screen", "0", "640x480x24",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    if (m_pid < 0) {
      close(fds[0]);
      return false;
    }
    std::string number;
    const auto start = std::chrono::steady_clock::now();
    // A minute: on two busy cores, compiling the keymap alone can take many seconds.
    while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() - start < std::chrono::seconds(60)) {
      pollfd p{fds[0], POLLIN, 0};
      if (poll(&p, 1, 500) <= 0) continue;
      char buf[16];
      const ssize_t n = read(fds[0], buf, sizeof buf);
      if (n <= 0) break;  // the server died before it was ready
      number.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    if (number.find('\n') == std::string::npos) return false;
    m_name = ":" + number.substr(0, number.find('\n'));
    return true;
  }

  void Stop() {
    if (m_pid <= 0) return;
    kill(m_pid, SIGTERM);
    const auto start = std::chrono::steady_clock::now();
    int status = 0;
    while (waitpid(m_pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() - start > std::chrono::seconds(5)) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, &status, 0);
        break;
      }
      poll(nullptr, 0, 10);
    }
    m_pid = -1;
  }

  const std::string& Name() const { return m_name; }

 private:
  pid_t m_pid = -1;
  std::string m_name;
};

// A program the test runs on its server (a notification area, a second run
// of the test program), ended by its process id.
class ChildProgram {
 public:
  ChildProgram() = default;
  ChildProgram(const ChildProgram&) = delete;
  ChildProgram& operator=(const ChildProgram&) = delete;
  ~ChildProgram() { Stop(); }

  // argv[0] is the program's path; env holds NAME=VALUE settings put over
  // the test's own environment. quiet: its output goes nowhere.
  bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& env, bool quiet) {
    // Everything the child needs is made before the fork: between fork and
    // exec a threaded program may only call what is async-signal-safe.
    std::vector<std::string> args = argv, vars = env;
    for (char** e = environ; *e; ++e) {
      const std::string var(*e);
      const std::string name = var.substr(0, var.find('='));
      bool replaced = false;
      for (const std::string& v : env) replaced = replaced || v.substr(0, v.find('=')) == name;
      if (!replaced) vars.push_back(var);
    }
    std::vector<char*> argp, envp;
    for (std::string& a : args) argp.push_back(a.data());
    for (std::string& v : vars) envp.push_back(v.data());
    argp.push_back(nullptr);
    envp.push_back(nullptr);
    m_pid = fork();
    if (m_pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      const int devNull = quiet ? open("/dev/null", O_WRONLY) : -1;
      if (devNull >= 0) {
        dup2(devNull, 1);
        dup2(devNull, 2);
      }
      execve(argp[0], argp.data(), envp.data());
      _exit(127);
    }
    return m_pid > 0;
  }

  // Its exit status once it ended within ms, else -1 (it runs on).
  int Wait(int ms) {
    if (m_pid <= 0) return m_status;
    const auto start = std::chrono::steady_clock::now();
    int status = 0;
    while (waitpid(m_pid, &status, WNOHANG) != m_pid) {
      if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(ms)) return -1;
      poll(nullptr, 0, 10);
    }
    m_pid = -1;
    m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return m_status;
  }

  void Stop() {
    if (m_pid <= 0) return;
    kill(m_pid, SIGTERM);
    if (Wait(5000) >= 0) return;
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
    m_pid = -1;
  }

  // Its process id while it runs (not yet reaped), else -1.
  pid_t Pid() const { return m_pid; }

 private:
  pid_t m_pid = -1;
  int m_status = -1;
};

// A test suite with a server of its own for all its tests: s_server is
// null when Xvfb is missing or did not start (SetUp skips or fails then).
class XvfbSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!XvfbInstalled()) return;
    s_server = new XvfbServer;
    if (s_server->Start()) return;
    delete s_server;
    s_server = nullptr;
  }
  static void TearDownTestSuite() {
    delete s_server;
    s_server = nullptr;
  }
  static inline XvfbServer* s_server = nullptr;
};

}  // namespace kittest
