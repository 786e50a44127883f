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
#include <map>
#include <optional>
#include <set>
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

// What can be told of the entry at `path` without following it: kind and mode, size, times of change
// (of the bytes and of the entry), and a hash of the bytes of a file or the target of a link.
std::string State(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return "missing";
  std::error_code ec;
  const std::string bytes = S_ISREG(st.st_mode)   ? ReadWhole(path)
                            : S_ISLNK(st.st_mode) ? fs::read_symlink(path, ec).string()
                                                  : std::string();
  return std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) +
         "." + std::to_string(st.st_mtim.tv_nsec) + " " + std::to_string(st.st_ctim.tv_sec) + "." +
         std::to_string(st.st_ctim.tv_nsec) + " " + std::to_string(std::hash<std::string>{}(bytes));
}

// Everything under `dir` by name, with its State.
std::map<std::string, std::string> Snapshot(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) files[entry.path().string()] = State(entry.path());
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
    if (ReadWhole(entry.path() / "cmdline").find(config + '\0') != std::string::npos)
      return static_cast<pid_t>(std::stol(name));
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

// Whether Prosody has made its archive table in `database`.
bool HasArchiveTable(const std::string& database) {
  sqlite3* db = nullptr;
  sqlite3_stmt* table = nullptr;
  const bool has =
      sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
      sqlite3_prepare_v2(db, "SELECT 1 FROM sqlite_master WHERE name = 'prosodyarchive'", -1, &table, nullptr) ==
          SQLITE_OK &&
      sqlite3_step(table) == SQLITE_ROW;
  sqlite3_finalize(table);
  sqlite3_close(db);
  return has;
}

// A folder a server has started in once and left, its database made with Prosody's tables, and these in
// the file: the last connection to close folds the log into it.
void StartOnce(const std::string& dir) {
  {
    messra_server::ServerOptions options;
    options.dir = dir;
    messra_server::MessraServer server(options);
    ASSERT_TRUE(server.Start()) << server.error();
    // Prosody makes its tables once it has loaded its modules, which can be after it answers.
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (!HasArchiveTable(server.databaseFile()) && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(HasArchiveTable(server.databaseFile())) << ReadWhole(server.logFile());
  }
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2((dir + "/data/prosody.sqlite").c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_EQ(sqlite3_close(db), SQLITE_OK);
  ASSERT_FALSE(fs::exists(dir + "/data/prosody.sqlite-wal"));
}

// `rows` archived messages committed into `database` by a writer that never closes it, as a server killed
// while it stores them leaves them: only in the log, which stays with its index beside the file.
void CommitAndDie(const std::string& database, int rows) {
  const pid_t writer = ::fork();
  if (writer == 0) {
    sqlite3* db = nullptr;
    bool ok = sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
              sqlite3_exec(db, "PRAGMA wal_autocheckpoint=0", nullptr, nullptr, nullptr) == SQLITE_OK;
    for (int i = 0; ok && i < rows; ++i) {
      const std::string insert =
          "INSERT INTO prosodyarchive (host, user, store, \"when\", \"with\", key, type, value) VALUES "
          "('messra.test', 'ann', 'archive', " + std::to_string(1767225600 + i) + ", 'ben@messra.test', 'k" +
          std::to_string(i) + "', 'xml', '<message xmlns=\"jabber:client\" type=\"chat\"><body>w" +
          std::to_string(i) + "</body></message>')";
      ok = sqlite3_exec(db, insert.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    if (!ok) std::fprintf(stderr, "writer: %s\n", db ? sqlite3_errmsg(db) : "no database");
    ::_exit(ok ? 0 : 1);
  }
  int status = -1;
  ASSERT_GT(writer, 0);
  ASSERT_EQ(::waitpid(writer, &status, 0), writer);
  ASSERT_EQ(status, 0) << "the writer could not store its rows";
  ASSERT_TRUE(fs::exists(database + "-wal"));
}

// The pages of the database file but the first that its log holds no newer copy of, and their size.
std::vector<std::uint32_t> PagesOnlyInTheFile(const std::string& database, std::uint32_t* pageSize) {
  const std::string log = ReadWhole(database + "-wal");
  const auto word = [&log](std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(log[at])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(log[at + 1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(log[at + 2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(log[at + 3]));
  };
  if (log.size() < 32) return {};
  const std::uint32_t size = *pageSize = word(8);
  std::set<std::uint32_t> logged;
  // Frames past the last commit whose salt is not the header's are left from an earlier use of the log.
  for (std::size_t frame = 32; frame + 24 + size <= log.size(); frame += 24 + size)
    if (log.compare(frame + 8, 8, log, 16, 8) == 0) logged.insert(word(frame));
  std::vector<std::uint32_t> pages;
  const auto filePages = static_cast<std::uint32_t>(fs::file_size(database) / size);
  for (std::uint32_t page = 2; page <= filePages; ++page)
    if (!logged.count(page)) pages.push_back(page);
  return pages;
}

// Up to four pages of the file that the log does not hide, overwritten.
void DamagePages(const std::string& database) {
  std::uint32_t pageSize = 0;
  std::vector<std::uint32_t> pages = PagesOnlyInTheFile(database, &pageSize);
  ASSERT_FALSE(pages.empty()) << "the log holds every page of the file";
  if (pages.size() > 4) pages.resize(4);
  std::fstream file(database, std::ios::in | std::ios::out | std::ios::binary);
  for (const std::uint32_t page : pages) {
    file.seekp(static_cast<std::streamoff>(page - 1) * pageSize);
    file << std::string(pageSize, '\xa5');
  }
  ASSERT_TRUE(file.flush());
}

std::set<std::string> ArchivedKeys(const std::string& database) {
  std::set<std::string> keys;
  sqlite3* db = nullptr;
  sqlite3_stmt* rows = nullptr;
  if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
      sqlite3_prepare_v2(db, "SELECT key FROM prosodyarchive WHERE user = 'ann'", -1, &rows, nullptr) == SQLITE_OK)
    while (sqlite3_step(rows) == SQLITE_ROW) keys.insert(reinterpret_cast<const char*>(sqlite3_column_text(rows, 0)));
  sqlite3_finalize(rows);
  sqlite3_close(db);
  return keys;
}

// A crash leaves the newest committed pages in the log beside the database. An intact database starts
// with all of them; a database the start refuses keeps every byte of the file and of its log (they are
// what a person or a recovery tool needs), and nothing else in the folder changes either.
TEST(MessraServerLife, ADatabaseItRefusesIsLeftWithItsLogAsFoundAndAnIntactOneStartsWithAllItsLogHolds) {
  constexpr int kRows = 300;
  struct Case {
    const char* what;
    std::function<void(const std::string& database)> make;
    bool starts;
  };
  const Case cases[] = {
      {"an intact database, its newest rows in the log", [](const std::string& db) { CommitAndDie(db, kRows); }, true},
      {"a damaged database, its newest rows in the log",
       [](const std::string& db) {
         CommitAndDie(db, kRows);
         DamagePages(db);
       },
       false},
      {"a folder",
       [](const std::string& db) {
         fs::remove(db);
         fs::create_directory(db);
       },
       false},
      {"4 kB of garbage", [](const std::string& db) { std::ofstream(db, std::ios::binary) << std::string(4096, 'g'); },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ServerFolder dir;
    ASSERT_NO_FATAL_FAILURE(StartOnce(dir.path));
    const std::string database = dir.path + "/data/prosody.sqlite";
    ASSERT_NO_FATAL_FAILURE(c.make(database));
    const auto before = Snapshot(dir.path);

    messra_server::ServerOptions options;
    options.dir = dir.path;
    {
      messra_server::MessraServer server(options);
      EXPECT_EQ(server.Start(), c.starts) << server.error();
      if (!c.starts) {
        EXPECT_NE(server.error().find(database), std::string::npos) << server.error();
        EXPECT_NE(server.error().find("nothing was changed"), std::string::npos) << server.error();
      }
    }
    if (c.starts) {
      // Every row the log held is in the database the server leaves.
      std::set<std::string> expected;
      for (int i = 0; i < kRows; ++i) expected.insert("k" + std::to_string(i));
      EXPECT_EQ(ArchivedKeys(database), expected);
    } else {
      EXPECT_EQ(Changed(before, Snapshot(dir.path)), std::vector<std::string>{});
    }
  }
}

// A link planted at a name the server (or a tool it runs, or Prosody) writes in its folder is not
// followed, whether it dangles or names a file (a folder, for its folders) elsewhere, and a folder or
// FIFO at a file's name is not written: the start stops naming the path, and the link and what it names
// are left as they were.
TEST(MessraServerLife, ALinkOrAForeignFileAtANameItWritesStopsTheStartNamingItAndIsLeftAlone) {
  const char* const names[] = {"messra-server.lock", "prosody.pid", "prosody.log", "prosody.cfg.lua",
                               "mod_messra_accounts.lua", "mod_messra_groups.lua", "mod_messra_store.lua",
                               "console.log", "openssl.log", "prosodyctl.log", "migration.log", "migrator.cfg.lua",
                               "ca.key", "ca.crt", "ca.srl", "server.key", "server.csr", "server.crt",
                               "data/prosody.sqlite", "data/prosody.sqlite-wal", "data/prosody.sqlite-shm", "data",
                               "certs"};
  enum class Kind { kDanglingLink, kLinkElsewhere, kFolder, kFifo };
  struct Case {
    std::string name;
    Kind kind;
  };
  std::vector<Case> cases;
  for (const char* name : names)
    for (const Kind kind : {Kind::kDanglingLink, Kind::kLinkElsewhere}) cases.push_back({name, kind});
  cases.push_back({"prosody.cfg.lua", Kind::kFolder});
  cases.push_back({"prosody.log", Kind::kFifo});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + (c.kind == Kind::kDanglingLink    ? ": a dangling link"
                           : c.kind == Kind::kLinkElsewhere ? ": a link to something elsewhere"
                           : c.kind == Kind::kFolder        ? ": a folder"
                                                            : ": a FIFO"));
    ServerFolder dir, elsewhere;
    const std::string path = dir.path + "/" + c.name;
    const std::string target = elsewhere.path + "/target";
    fs::create_directories(fs::path(path).parent_path());
    switch (c.kind) {
      case Kind::kLinkElsewhere:
        if (c.name == "data" || c.name == "certs")
          fs::create_directory(target);
        else
          std::ofstream(target) << "somebody else's file\n";
        [[fallthrough]];
      case Kind::kDanglingLink:
        fs::create_symlink(target, path);
        break;
      case Kind::kFolder:
        fs::create_directory(path);
        break;
      case Kind::kFifo:
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        break;
    }
    const auto before = State(path);
    const auto targetBefore = State(target);

    messra_server::ServerOptions options;
    options.dir = dir.path;
    {
      messra_server::MessraServer server(options);
      EXPECT_FALSE(server.Start());
      EXPECT_NE(server.error().find(path), std::string::npos) << server.error();
    }
    EXPECT_EQ(State(path), before);
    EXPECT_EQ(State(target), targetBefore);
    EXPECT_EQ(Changed({}, Snapshot(elsewhere.path)),
              targetBefore == "missing" ? std::vector<std::string>{} : std::vector<std::string>{target});
  }
}

}  // namespace
}  // namespace messra_server_life
