#pragma once
// A private PulseAudio server for tests that need a real sound server: it listens on a socket in the
// test's own folder, keeps its state there, and is stopped by the test. Its devices come from the
// module lines the test gives (null sinks and sources: nothing is heard).

#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <utility>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace pulsetest {

// The full path of a program on PATH, or empty when it is not installed.
inline std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    auto candidate = std::filesystem::path(dir) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return {};
}

inline bool IsInstalled(const std::string& program) { return !FindProgram(program).empty(); }

inline bool SocketAccepts(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

// Standard output of a shell command.
inline std::string RunCommand(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    ::pclose(p);
  }
  return out;
}

// Polls an outside program's view of the server until `condition` holds, for at most five seconds.
inline bool Eventually(const std::function<bool()>& condition) {
  for (int i = 0; i < 100; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return condition();
}

// Sets or clears environment variables for a scope and puts the old values back.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() {
    for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it)
      it->second ? ::setenv(it->first.c_str(), it->second->c_str(), 1) : ::unsetenv(it->first.c_str());
  }
  void Set(const char* name, const std::string& value) {
    Save(name);
    ::setenv(name, value.c_str(), 1);
  }
  void Unset(const char* name) {
    Save(name);
    ::unsetenv(name);
  }

 private:
  void Save(const char* name) {
    const char* old = std::getenv(name);
    m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

class Server {
 public:
  Server() = default;
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;
  ~Server() { Stop(); }

  // Starts the server in `dir` (created; its home and runtime folders go there too) with `modules`,
  // lines of a server script, and waits until it answers. False when it could not be started.
  bool Start(const std::filesystem::path& dir, const std::string& modules) {
    m_socket = (dir / "native").string();
    std::filesystem::create_directories(dir / "home");
    std::filesystem::create_directories(dir / "runtime");
    std::ofstream(dir / "server.pa") << modules << "\nload-module module-native-protocol-unix auth-anonymous=1 socket="
                                     << m_socket << "\n";
    std::vector<std::string> args = {"pulseaudio",
                                     "-n",
                                     "-F",
                                     (dir / "server.pa").string(),
                                     "--daemonize=no",
                                     "--exit-idle-time=-1",
                                     "--use-pid-file=no",
                                     "--disallow-exit",
                                     "--log-target=file:" + (dir / "server.log").string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Only the server keeps to the test's folders; the caller's own environment is left as it is.
    std::vector<std::string> env = {"HOME=" + (dir / "home").string(), "XDG_CONFIG_HOME=" + (dir / "home").string(),
                                    "XDG_RUNTIME_DIR=" + (dir / "runtime").string()};
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      if (entry.rfind("HOME=", 0) != 0 && entry.rfind("XDG_CONFIG_HOME=", 0) != 0 &&
          entry.rfind("XDG_RUNTIME_DIR=", 0) != 0)
        env.push_back(entry);
    }
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string program = FindProgram("pulseaudio");
    if (program.empty()) return false;
    const pid_t owner = ::getpid();
    m_pid = ::fork();
    if (m_pid == 0) {
      // Killed with the thread that started it: a test that is killed or times out leaves no server.
      if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != owner) ::_exit(127);
      ::execve(program.c_str(), argv.data(), envp.data());
      ::_exit(127);
    }
    if (m_pid < 0) {
      m_pid = 0;
      return false;
    }
    return Eventually([&] { return Answers() || Exited(); }) && Answers();
  }

  // Ends the server and waits for it; nothing when it does not run.
  void Stop() {
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGTERM);
    ::waitpid(m_pid, nullptr, 0);
    m_pid = 0;
  }

  bool Answers() const { return m_pid > 0 && SocketAccepts(m_socket); }
  pid_t Pid() const { return m_pid; }
  const std::string& Socket() const { return m_socket; }
  // The value for PULSE_SERVER that reaches this server.
  std::string Address() const { return "unix:" + m_socket; }

 private:
  bool Exited() {
    if (m_pid <= 0 || ::waitpid(m_pid, nullptr, WNOHANG) != m_pid) return false;
    m_pid = 0;
    return true;
  }

  pid_t m_pid = 0;
  std::string m_socket;
};

}  // namespace pulsetest
