#pragma once
// Starts a helper program beside the test binary (or at a path, for a name
// with a "/") and reads its stdout lines with a bounded wait.

#include <fcntl.h>
#include <linux/sched.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace testsupport {

class PeerProcess {
 public:
  // stderrPath: a file its stderr goes to (else this process's).
  PeerProcess(const std::string& program, std::vector<std::string> args, const std::string& stderrPath = {}) {
    const std::string path = PathOf(program);
    int fds[2];
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    if (!stderrPath.empty())
      posix_spawn_file_actions_addopen(&actions, 2, stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&m_pid, path.c_str(), &actions, nullptr, argv.data(), environ) != 0) m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    m_out = fds[0];
  }
  // Starts it under the process id `underPid` (clone3 with set_tid), as the
  // system may start any program under the id of one that ended. Needs
  // CAP_SYS_ADMIN (or CAP_CHECKPOINT_RESTORE) in the pid namespace: when that
  // or the id is refused, pid() is -1 and startError() tells why.
  PeerProcess(pid_t underPid, const std::string& program, std::vector<std::string> args) {
    const std::string path = PathOf(program);
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
      m_startError = errno;
      return;
    }
    pid_t wanted = underPid;
    clone_args clone{};
    clone.exit_signal = SIGCHLD;
    clone.set_tid = reinterpret_cast<__u64>(&wanted);
    clone.set_tid_size = 1;
    const long child = syscall(SYS_clone3, &clone, sizeof clone);
    if (child == 0) {
      // A copy of a threaded process: only calls safe after fork until the exec.
      dup2(fds[1], 1);
      execve(path.c_str(), argv.data(), environ);
      _exit(127);
    }
    if (child < 0) m_startError = errno;
    m_pid = child < 0 ? -1 : static_cast<pid_t>(child);
    close(fds[1]);
    m_out = fds[0];
  }
  ~PeerProcess() {
    Kill();
    if (m_out >= 0) close(m_out);
  }

  pid_t pid() const { return m_pid; }
  // errno of a start that failed, else 0.
  int startError() const { return m_startError; }

  // The next line, or "" after timeoutMs or at end of output.
  std::string ReadLine(int timeoutMs = 10000) {
    for (;;) {
      if (auto nl = m_buffer.find('\n'); nl != std::string::npos) {
        std::string line = m_buffer.substr(0, nl);
        m_buffer.erase(0, nl + 1);
        return line;
      }
      pollfd p{m_out, POLLIN, 0};
      if (poll(&p, 1, timeoutMs) != 1) return "";
      char buf[256];
      const ssize_t n = read(m_out, buf, sizeof buf);
      if (n <= 0) return "";
      m_buffer.append(buf, static_cast<size_t>(n));
    }
  }

  // Reads lines up to and with `wanted`; false when the output ends or a wait
  // times out first.
  bool SkipTo(const std::string& wanted, int timeoutMs = 10000) {
    for (std::string line; line != wanted;)
      if ((line = ReadLine(timeoutMs)).empty()) return false;
    return true;
  }

  // Kills with SIGKILL and reaps; returns the wait status.
  int Kill() {
    if (m_pid <= 0) return 0;
    kill(m_pid, SIGKILL);
    return Wait();
  }
  // Whether it has ended (reaped, *status its wait status); never waits.
  bool HasEnded(int* status) {
    if (m_pid <= 0) return true;
    if (waitpid(m_pid, status, WNOHANG) != m_pid) return false;
    m_pid = -1;
    return true;
  }
  int Wait() {
    int status = 0;
    if (m_pid > 0) waitpid(m_pid, &status, 0);
    m_pid = -1;
    return status;
  }

 private:
  static std::string PathOf(const std::string& program) {
    return program.find('/') != std::string::npos
               ? program
               : (std::filesystem::read_symlink("/proc/self/exe").parent_path() / program).string();
  }

  pid_t m_pid = -1;
  int m_startError = 0;
  int m_out = -1;
  std::string m_buffer;
};

}  // namespace testsupport
