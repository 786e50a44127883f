// The private server and its folder: the server and what it starts live no longer than the process
// that started it, one server at a time uses a folder, and a folder it cannot write stops the start.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "MessraServerFolder.h"
#include "messra_server/MessraServer.h"

extern char** environ;

namespace messra_server_life {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using messratest::ReadWhole;
using messratest::ServerFolder;

// Everything under `dir` with its time of change, and a hash of the bytes of each file.
std::map<std::string, std::string> Snapshot(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    struct stat st {};
    ::lstat(entry.path().c_str(), &st);
    const std::string bytes = S_ISREG(st.st_mode) ? ReadWhole(entry.path()) : std::string();
    files[entry.path().string()] = std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) +
                                   " " + std::to_string(std::hash<std::string>{}(bytes));
  }
  return files;
}

std::vector<std::string> Changed(const std::map<std::string, std::string>& before,
                                 const std::map<std::string, std::string>& after) {
  std::vector<std::string> changed;
  for (const auto& [path, state] : after) {
    const auto it = before.find(path);
    if (it == before.end() || it->second != state) changed.push_back(path);
  }
  for (const auto& [path, state] : before)
    if (!after.count(path)) changed.push_back(path + " (gone)");
  return changed;
}

// A program run as the demo runs the server, its output read from a pipe.
class Program {
 public:
  explicit Program(const std::vector<std::string>& args) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // A session of its own: a process of it that a test stops would otherwise take the SIGHUP the kernel
    // sends a stopped job whose group another program's exit leaves orphaned.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    if (::posix_spawnp(&m_pid, argv[0], &actions, &attr, argv.data(), environ) != 0) m_pid = 0;
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    m_out = out[0];
  }
  ~Program() {
    if (m_pid > 0) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, nullptr, 0);
    }
    if (m_out >= 0) ::close(m_out);
  }
  pid_t pid() const { return m_pid; }
  const std::string& output() const { return m_output; }

  // The rest of the first line that starts with `prefix`; nothing once the output ends without one
  // or after a generous while.
  std::optional<std::string> WaitFor(const std::string& prefix) {
    const auto deadline = Clock::now() + std::chrono::seconds(90);
    for (std::size_t from = 0;;) {
      for (std::size_t end; (end = m_output.find('\n', from)) != std::string::npos; from = end + 1)
        if (m_output.compare(from, prefix.size(), prefix) == 0)
          return m_output.substr(from + prefix.size(), end - from - prefix.size());
      if (!ReadMore(deadline)) return std::nullopt;
    }
  }

  // How it ended: "exit N" or "signal N".
  std::string End() {
    const auto deadline = Clock::now() + std::chrono::seconds(90);
    while (ReadMore(deadline)) {
    }
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_pid = 0;
    return WIFEXITED(status) ? "exit " + std::to_string(WEXITSTATUS(status))
                             : "signal " + std::to_string(WTERMSIG(status));
  }

  // Runs the server program with `args` to its end. A server that starts is stopped at once: "started".
  static std::string RunServer(const std::vector<std::string>& args, std::string* output) {
    Program p(args);
    const bool started = p.WaitFor("url=").has_value();
    if (started) ::kill(p.pid(), SIGTERM);
    const std::string end = p.End();
    *output = p.output();
    return started ? "started" : end;
  }

 private:
  // False at the end of the output or past `deadline`.
  bool ReadMore(Clock::time_point deadline) {
    while (Clock::now() < deadline) {
      pollfd ready{m_out, POLLIN, 0};
      if (::poll(&ready, 1, 100) < 0) return false;
      if (ready.revents == 0) continue;
      char buf[4096];
      const ssize_t n = ::read(m_out, buf, sizeof buf);
      if (n <= 0) return false;
      m_output.append(buf, static_cast<std::size_t>(n));
      return true;
    }
    return false;
  }

  pid_t m_pid = 0;
  int m_out = -1;
  std::string m_output;
};

// The process whose command line names `config`; 0 when none.
pid_t ProcessWithArgument(const std::string& config) {
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "cmdline");
    const std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (cmdline.find(config + '\0') != std::string::npos) return static_cast<pid_t>(std::stol(name));
  }
  return 0;
}

// SIGKILLs the server program `owner`; whether `child`, a process it started, goes with it. One that
// stays is killed.
bool GoesWithKilledOwner(Program& owner, pid_t child) {
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
  if (fd < 0) return false;
  ::kill(owner.pid(), SIGKILL);
  owner.End();
  pollfd gone{fd, POLLIN, 0};
  const bool went = ::poll(&gone, 1, 60000) == 1;
  if (!went) ::kill(child, SIGKILL);
  ::close(fd);
  return went;
}

TEST(MessraServerLife, AKilledOwnerTakesItsServerWithItAndLeavesTheFolderToTheNext) {
  Program owner({MESSRA_SERVER_EXE});
  // The owner prints its address once the server answers.
  const auto printed = owner.WaitFor("ca_file=");
  ASSERT_TRUE(printed) << "the server program did not start its server: " << owner.output();
  const fs::path dir = fs::path(*printed).parent_path();
  const pid_t server = ProcessWithArgument((dir / "prosody.cfg.lua").string());
  ASSERT_NE(server, 0);
  EXPECT_TRUE(GoesWithKilledOwner(owner, server)) << "the server outlived its killed owner";

  // Its lock went with it.
  {
    messra_server::ServerOptions options;
    options.dir = dir.string();
    messra_server::MessraServer next(options);
    EXPECT_TRUE(next.Start()) << next.error();
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
}

// Another program's listener on our port must not pass for our server.
TEST(MessraServerLife, APortSomebodyElseHoldsIsRefusedNotAnsweredForUs) {
  const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(holder, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(holder, 4), 0);
  ASSERT_EQ(::getsockname(holder, reinterpret_cast<sockaddr*>(&addr), &len), 0);

  messra_server::ServerOptions options;
  options.port = ntohs(addr.sin_port);
  messra_server::MessraServer server(options);
  EXPECT_FALSE(server.Start());
  EXPECT_NE(server.error().find("could not open its ports"), std::string::npos) << server.error();
  ::close(holder);
}

TEST(MessraServerLife, ASecondServerOnAFolderInUseStopsAndLeavesItAlone) {
  ServerFolder dir;
  messra_server::ServerOptions options;
  options.dir = dir.path;
  messra_server::MessraServer first(options);
  ASSERT_TRUE(first.Start()) << first.error();
  const std::string config = ReadWhole(dir.path + "/prosody.cfg.lua");

  std::string output;
  EXPECT_EQ(Program::RunServer({MESSRA_SERVER_EXE, "--dir", dir.path}, &output), "exit 1") << output;
  EXPECT_NE(output.find(dir.path + " is in use by another messra-server"), std::string::npos) << output;
  EXPECT_EQ(ReadWhole(dir.path + "/prosody.cfg.lua"), config) << "its configuration was written again";
  EXPECT_TRUE(first.IsRunning());
}

// What a file store holds of `items` chat messages in one account's archive, as an older server wrote it.
void WriteOldArchive(const std::string& dataDir, int items) {
  const fs::path folder = fs::path(dataDir) / "messra%2etest" / "archive";
  fs::create_directories(folder);
  std::ofstream list(folder / "ann.list");
  for (int i = 0; i < items; ++i)
    list << "item({[\"name\"]=\"message\";[\"attr\"]={[\"xmlns\"]=\"jabber:client\";[\"type\"]=\"chat\";"
            "[\"to\"]=\"ben@messra.test\";[\"from\"]=\"ann@messra.test/t\";[\"id\"]=\"m"
         << i << "\";};{[\"name\"]=\"body\";[\"attr\"]={};\"w" << i << "\";};[\"key\"]=\"k" << i
         << "\";[\"when\"]=" << 1767225600 + i << ";[\"with\"]=\"ben@messra.test\";});\n";
}

// A server killed while prosody-migrator moves a file store takes the migrator with it; meanwhile the
// folder keeps a second server out, and the next start moves the file store once, whole.
TEST(MessraServerLife, AMigratorEndsWithItsKilledServerAndNoSecondServerMovesTheFolderMeanwhile) {
  constexpr int kItems = 10000;
  ServerFolder dir;
  WriteOldArchive(dir.path + "/data", kItems);
  Program owner({MESSRA_SERVER_EXE, "--dir", dir.path});
  pid_t migrator = 0;
  for (const auto deadline = Clock::now() + std::chrono::seconds(60); !migrator && Clock::now() < deadline;) {
    migrator = ProcessWithArgument(dir.path + "/migrator.cfg.lua");
    if (!migrator) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_NE(migrator, 0) << "no migrator was seen: " << owner.output();
  // Held in the middle of the move, however fast this machine moves it.
  ASSERT_EQ(::kill(migrator, SIGSTOP), 0);

  std::string output;
  EXPECT_EQ(Program::RunServer({MESSRA_SERVER_EXE, "--dir", dir.path}, &output), "exit 1") << output;
  EXPECT_NE(output.find(dir.path + " is in use"), std::string::npos) << output;
  // Had the owner ended by itself, the lock and the migrator would have gone with it: say so, and how.
  siginfo_t ended{};
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(owner.pid()), &ended, WEXITED | WNOHANG | WNOWAIT), 0);
  ASSERT_EQ(ended.si_pid, 0) << "the first server ended before it was killed: " << owner.End() << "\n"
                             << owner.output() << ReadWhole(dir.path + "/prosody.log")
                             << ReadWhole(dir.path + "/migration.log");

  EXPECT_TRUE(GoesWithKilledOwner(owner, migrator)) << "the migrator outlived its killed server";

  messra_server::ServerOptions options;
  options.dir = dir.path;
  {
    messra_server::MessraServer next(options);
    ASSERT_TRUE(next.Start()) << next.error();
  }
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2((dir.path + "/data/prosody.sqlite").c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* count = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM prosodyarchive", -1, &count, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(count), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(count, 0), kItems);
  sqlite3_finalize(count);
  sqlite3_close(db);
  const std::string log = ReadWhole(dir.path + "/prosody.log");
  const auto moved = log.find("moved the file store");
  EXPECT_NE(moved, std::string::npos) << log;
  EXPECT_EQ(log.find("moved the file store", moved + 1), std::string::npos) << "moved twice";
}

// After a good first start, a folder, its data folder or its database made read-only. Root writes
// past any permission bits, not past a read-only mount: the server program runs in a mount namespace
// of its own where the path is mounted read-only.
TEST(MessraServerLife, APathItCannotWriteStopsTheStartNamingItAndChangesNothing) {
  if (std::system("unshare -m true >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "no mount namespace here (unshare -m is refused), and only a read-only mount keeps root "
                    "from writing";
  ServerFolder dir;
  messra_server::ServerOptions options;
  options.dir = dir.path;
  {
    messra_server::MessraServer first(options);
    ASSERT_TRUE(first.Start()) << first.error();
  }
  const auto before = Snapshot(dir.path);
  struct Case {
    const char* what;
    std::string path;
  };
  const Case cases[] = {{"the folder", dir.path},
                        {"its data folder", dir.path + "/data"},
                        {"its database", dir.path + "/data/prosody.sqlite"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string output;
    EXPECT_EQ(Program::RunServer({"unshare", "-m", "sh", "-c", "mount --bind -o ro \"$1\" \"$1\" && exec \"$0\" --dir \"$2\"",
                                  MESSRA_SERVER_EXE, c.path, dir.path},
                                 &output),
              "exit 1")
        << output;
    EXPECT_NE(output.find(c.path + " cannot be written"), std::string::npos) << output;
    EXPECT_EQ(Changed(before, Snapshot(dir.path)), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace messra_server_life
