#include "messra_server/MessraServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "AccountsModule.h"
#include "GroupsModule.h"
#include "OwnFile.h"
#include "ServerStore.h"
#include "StoreModule.h"

extern char** environ;

namespace messra_server {
namespace {

namespace fs = std::filesystem;

// A free loopback TCP port; the kernel picks it, we hand it to Prosody.
int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  ::close(fd);
  return port;
}

bool PortAccepts(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

// Whether `pid` itself listens on the loopback `port`. A port handed over by
// FreePort can be taken by somebody else before Prosody binds it, and then
// another server (another test's Prosody among them) would answer for ours.
bool ListensOn(pid_t pid, int port) {
  char local[32];
  std::snprintf(local, sizeof local, "0100007F:%04X", static_cast<unsigned>(port));
  std::vector<std::string> inodes;
  std::ifstream tcp("/proc/net/tcp");
  std::string line;
  std::getline(tcp, line);  // heading
  while (std::getline(tcp, line)) {
    // "sl local rem st tx:rx tr:when retr uid timeout inode ..."
    std::istringstream fields(line);
    std::string slot, address, remote, state, queues, timer, retransmits, uid, timeout, inode;
    if (!(fields >> slot >> address >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode))
      continue;
    if (address == local && state == "0A") inodes.push_back("socket:[" + inode + "]");
  }
  if (inodes.empty()) return false;
  std::error_code ec;
  for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    const std::string target = fs::read_symlink(fd.path(), ec).string();
    for (const auto& inode : inodes)
      if (!ec && target == inode) return true;
  }
  return false;
}

// Whether the log from byte `from` on says a port could not be bound.
bool PortRefused(const std::string& logPath, std::uintmax_t from) {
  std::ifstream log(logPath, std::ios::binary);
  if (!log.seekg(static_cast<std::streamoff>(from))) return false;
  std::string line;
  while (std::getline(log, line))
    if (line.find("Failed to open server port") != std::string::npos) return true;
  return false;
}

// Starts `args` with its output appended to `logPath`; 0 on failure. The child is killed when the thread
// that started it ends (the test or program that owns it exiting, crashing or being killed), so nothing
// the server starts outlives its owner. `lock` (the folder's lock, -1 for none) is the one descriptor
// it inherits: the folder stays locked until the last of them has gone.
// Only async-signal-safe calls between fork and exec: the process has other threads.
pid_t SpawnOwned(const std::vector<std::string>& args, const std::string& logPath, int lock) {
  std::string program;
  if (args.empty()) return 0;
  if (args[0].find('/') != std::string::npos) {
    program = args[0];
  } else {
    std::stringstream path(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
    for (std::string dir; std::getline(path, dir, ':');)
      if (!dir.empty() && ::access((dir + "/" + args[0]).c_str(), X_OK) == 0) {
        program = dir + "/" + args[0];
        break;
      }
  }
  if (program.empty()) return 0;
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::string why;
  const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int out = OpenOwnFile(logPath, O_WRONLY | O_CREAT | O_APPEND, &why);
  if (in < 0 || out < 0) {
    if (in >= 0) ::close(in);
    if (out >= 0) ::close(out);
    return 0;
  }
  const pid_t owner = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    // SIGKILL: an orphaned server has nobody to answer and may be half set up (it can miss a SIGTERM then).
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != owner) ::_exit(127);
    ::dup2(in, STDIN_FILENO);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(out, STDERR_FILENO);
    // The server must hear SIGTERM whatever the calling thread blocks or ignores.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig : {SIGTERM, SIGINT, SIGPIPE, SIGHUP}) ::sigaction(sig, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // The caller's sockets are not the server's: one kept open would count as the server's own port.
    if (lock >= 0 && (::dup2(lock, 3) < 0 || ::fcntl(3, F_SETFD, 0) < 0)) ::_exit(127);
    ::close_range(lock >= 0 ? 4 : 3, ~0U, 0);
    ::execve(program.c_str(), argv.data(), environ);
    ::_exit(127);
  }
  ::close(in);
  ::close(out);
  return pid > 0 ? pid : 0;
}

// Runs `args` to its end; true on exit status 0.
bool Run(const std::vector<std::string>& args, const std::string& logPath, int lock) {
  const pid_t pid = SpawnOwned(args, logPath, lock);
  if (pid <= 0) return false;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  // Its own output may say nothing: the log says how it ended.
  AppendOwnFile(logPath, args[0] + " ended with " + (WIFEXITED(status) ? "exit status " : "signal ") +
                             std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status)) + "\n");
  return false;
}

// Appends a line to the server's log in Prosody's own form.
void LogLine(const std::string& logPath, const char* level, const std::string& text) {
  char stamp[32];
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  std::strftime(stamp, sizeof stamp, "%b %d %H:%M:%S", &tm);
  AppendOwnFile(logPath, std::string(stamp) + " messra-server\t" + level + "\t" + text + "\n");
}

// Why the server may not write in `dir`: a link, or another kind of file, at a name that the server, the
// tools it runs or Prosody write there (or that UseData copies in); empty when none.
std::string ForeignName(const std::string& dir) {
  for (const char* folder : {"data", "certs", "filestore-migrated"})
    if (std::string why = NotOwnFile(dir + "/" + folder, true); !why.empty()) return why;
  for (const char* file :
       {"messra-server.lock", "prosody.cfg.lua", "prosody.pid", "prosody.log", "console.log", "openssl.log",
        "prosodyctl.log", "migration.log", "migrator.cfg.lua", "mod_messra_accounts.lua", "mod_messra_groups.lua",
        "mod_messra_store.lua", "ca.key", "ca.crt", "ca.srl", "server.key", "server.csr", "server.crt", "admin.secret",
        "data/prosody.sqlite", "data/prosody.sqlite-wal", "data/prosody.sqlite-shm", "data/prosody.sqlite-journal"})
    if (std::string why = NotOwnFile(dir + "/" + file); !why.empty()) return why;
  return {};
}

}  // namespace

MessraServer::MessraServer(ServerOptions options) : m_options(std::move(options)) {}

MessraServer::~MessraServer() {
  Stop();
  if (m_lock >= 0) ::close(m_lock);
  if (m_ownDir && !m_dir.empty()) {
    std::error_code ec;
    fs::remove_all(m_dir, ec);
  }
}

bool MessraServer::Fail(const std::string& why) {
  m_error = why;
  return false;
}

std::string MessraServer::caFile() const { return m_dir + "/ca.crt"; }
std::string MessraServer::logFile() const { return m_dir + "/prosody.log"; }
std::string MessraServer::databaseFile() const { return m_dir + "/data/prosody.sqlite"; }
std::string MessraServer::url() const {
  return "xmpp://127.0.0.1:" + std::to_string(m_port) + "/" + m_options.domain;
}

bool MessraServer::Prepare() {
  if (m_prepared) return true;
  if (m_options.dir.empty()) {
    std::string pattern = (fs::temp_directory_path() / "messra-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return Fail("cannot make a temporary folder");
    m_dir = pattern;
    m_ownDir = true;
  } else {
    m_dir = m_options.dir;  // UseData may have made it (and owns it then)
    std::error_code ec;
    fs::create_directories(m_dir, ec);
    if (ec) return Fail("cannot make " + m_dir + ": " + ec.message());
  }
  // Asked before anything is written, so that a folder the server cannot use is left exactly as it
  // was. Root passes every permission check but a read-only file system's, which is what this finds.
  for (const std::string& path : {m_dir, m_dir + "/data", databaseFile(), databaseFile() + "-wal",
                                  databaseFile() + "-shm"}) {
    if (::access(path.c_str(), F_OK) != 0) continue;
    if (::access(path.c_str(), W_OK) != 0)
      return Fail(path + " cannot be written (" + std::strerror(errno) + "); nothing was changed");
  }
  // Before anything is made in it: nobody else may plant a link there meanwhile.
  std::error_code ec;
  if ((fs::status(m_dir, ec).permissions() & fs::perms::all) != fs::perms::owner_all) {
    fs::permissions(m_dir, fs::perms::owner_all, fs::perm_options::replace, ec);
    if (ec) return Fail("cannot restrict " + m_dir + " to its owner: " + ec.message());
  }
  // All that can refuse the start, before anything but the lock is written.
  if (!Lock() || !CheckFolder() || !MarkLock()) return false;
  for (const std::string& sub : {m_dir + "/data", m_dir + "/certs"})
    if (fs::create_directories(sub, ec); ec) return Fail("cannot make " + sub + ": " + ec.message());
  m_port = m_options.port > 0 ? m_options.port : FreePort();
  m_httpPort = FreePort();
  while (m_httpPort == m_port) m_httpPort = FreePort();
  if (!m_port || !m_httpPort) return Fail("no free loopback port");
  if (!MakeCertificates() || !WriteConfig()) return false;
  m_prepared = true;
  return true;
}

bool MessraServer::Lock() {
  if (m_lock >= 0) return true;
  const std::string path = m_dir + "/messra-server.lock";
  std::string why;
  const int fd = OpenOwnFile(path, O_RDWR | O_CREAT, &why);
  if (fd < 0) return Fail(why + "; nothing was changed");
  // A killed server's Prosody and migrator share its lock and go just after it: a while for them.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    if ((error == EWOULDBLOCK || error == EINTR) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      continue;
    }
    char holder[32] = {};
    const ssize_t n = ::pread(fd, holder, sizeof holder - 1, 0);
    ::close(fd);
    if (error != EWOULDBLOCK) return Fail("cannot lock " + path + ": " + std::strerror(error));
    const std::string pid = n > 0 ? std::string(holder, static_cast<std::size_t>(n)) : std::string();
    return Fail(m_dir + " is in use by another messra-server" +
                (pid.empty() ? std::string() : " (pid " + pid.substr(0, pid.find('\n')) + ")") +
                " or what it started; nothing was changed");
  }
  m_lock = fd;
  return true;
}

bool MessraServer::MarkLock() {
  const std::string pid = std::to_string(::getpid()) + "\n";
  if (::ftruncate(m_lock, 0) != 0 || ::pwrite(m_lock, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size()))
    return Fail(m_dir + "/messra-server.lock cannot be written (" + std::strerror(errno) + ")");
  return true;
}

bool MessraServer::CheckFolder() {
  if (const std::string why = ForeignName(m_dir); !why.empty())
    return Fail(why + ": the server writes there and follows no link, nor writes anything but a file of its own; "
                      "nothing was changed");
  std::error_code ec;
  if (m_options.fileStore || !fs::exists(databaseFile(), ec)) return true;
  // Never started over a database Prosody could not read: it would begin an empty one beside the data.
  std::string why;
  if (!CheckDatabase(databaseFile(), &why))
    return Fail("the server's database cannot be used: " + why + "; nothing was changed");
  return true;
}

bool MessraServer::MakeCertificates() {
  if (fs::exists(m_dir + "/server.crt") && fs::exists(caFile())) return true;
  const std::string log = m_dir + "/openssl.log";
  const std::string& d = m_options.domain;
  const bool ok =
      Run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "30", "-subj", "/CN=Messra test CA",
           "-keyout", m_dir + "/ca.key", "-out", caFile()},
          log, m_lock) &&
      Run({"openssl", "req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-subj", "/CN=" + d, "-addext",
           "subjectAltName=DNS:" + d + ",DNS:*." + d, "-keyout", m_dir + "/server.key", "-out", m_dir + "/server.csr"},
          log, m_lock) &&
      Run({"openssl", "x509", "-req", "-in", m_dir + "/server.csr", "-CA", caFile(), "-CAkey", m_dir + "/ca.key",
           "-CAcreateserial", "-days", "30", "-copy_extensions", "copy", "-out", m_dir + "/server.crt"},
          log, m_lock);
  return ok ? true : Fail("openssl could not make the certificates (see " + log + ")");
}

bool MessraServer::WriteConfig() {
  const std::string& d = m_options.domain;
  std::ostringstream voice;
  std::stringstream list(m_options.voiceServers);
  for (std::string entry; std::getline(list, entry, ';');) {
    const auto colon = entry.rfind(':');
    if (entry.empty() || colon == std::string::npos) continue;
    voice << "  { type = \"stun\", transport = \"udp\", host = " << LuaString(entry.substr(0, colon))
          << ", port = " << std::atoi(entry.c_str() + colon + 1) << " };\n";
  }
  if (!WriteGroupsModule(m_dir)) return Fail("cannot write the group services' module");
  if (!WriteAccountsModule(m_dir)) return Fail("cannot write the accounts module");
  if (!m_options.fileStore && !WriteStoreModule(m_dir)) return Fail("cannot write the store module");
  auto luaSet = [](const std::vector<std::string>& names) {
    std::string out = "{ ";
    for (const auto& n : names) out += LuaString(n) + ", ";
    return out + "}";
  };
  std::ostringstream cfg;
  // Prosody refuses to run as root unless told, and then mod_posix must stay out.
  cfg << "run_as_root = true\n"
      << "pidfile = " << LuaString(m_dir + "/prosody.pid") << "\n"
      << "data_path = " << LuaString(m_dir + "/data") << "\n"
      << "admin_socket = " << LuaString(m_dir + "/admin.sock") << "\n"
      << "log = { " << (m_options.debugLog ? "debug" : "info") << " = " << LuaString(logFile()) << " }\n"
      // Without it an answer written in pieces (an archive page) waits for the client's delayed
      // acknowledgement, some 40 ms a page.
      << "network_settings = { nagle = false }\n"
      << "c2s_ports = { " << m_port << " }\n"
      << "c2s_interfaces = { \"127.0.0.1\" }\n"
      << "s2s_ports = {}\n"
      << "https_ports = {}\n"
      << "http_ports = { " << m_httpPort << " }\n"
      << "http_interfaces = { \"127.0.0.1\" }\n"
      << "http_default_host = " << LuaString("upload." + d) << "\n"
      // Upload and download addresses name the loopback port, not the component's host name.
      << "http_external_url = " << LuaString("http://127.0.0.1:" + std::to_string(m_httpPort) + "/") << "\n"
      << "certificates = " << LuaString(m_dir + "/certs") << "\n"
      << "c2s_require_encryption = true\n"
      << "allow_unencrypted_plain_auth = false\n"
      << "authentication = \"internal_hashed\"\n"
      << (m_options.fileStore ? "storage = \"internal\"\n"
                              // No item cap: the archives keep everything, as archive_expires_after says.
                              : "storage = \"sql\"\nsql = { driver = \"SQLite3\", database = \"prosody.sqlite\" }\n")
      << "allow_registration = true\n"
      << "min_seconds_between_registrations = 0\n"
      << "ssl = { certificate = " << LuaString(m_dir + "/server.crt") << "; key = " << LuaString(m_dir + "/server.key") << " }\n"
      << "plugin_paths = { " << LuaString(m_dir) << " }\n"
      << "admins = { " << LuaString(adminAccount() + "@" + d) << " }\n"
      << "modules_enabled = { \"messra_accounts\", " << (m_options.fileStore ? "" : "\"messra_store\", ") << "\"roster\", \"saslauth\", \"tls\", \"disco\", \"vcard\", \"private\", \"ping\",\n"
      << "  \"offline\", \"mam\", \"pep\", \"time\", \"version\", \"register\", \"privacy_lists\", \"carbons\",\n"
      << "  \"external_services\", \"blocklist\", \"presence\", \"message\", \"iq\",\n"
      << "  \"announce\", \"server_contact_info\" }\n"
      << "contact_info = { abuse = { " << LuaString("xmpp:abuse@" + d) << " } }\n"
      << "external_services = {\n"
      << voice.str() << "}\n"
      << "archive_expires_after = \"never\"\n"
      << "muc_log_expires_after = \"never\"\n"  // a week by default
      << "messra_disabled_accounts = " << luaSet(m_options.disabledAccounts) << "\n"
      << "messra_limited_accounts = " << luaSet(m_options.limitedAccounts) << "\n"
      << "VirtualHost " << LuaString(d) << "\n"
      << "Component " << LuaString("groups." + d) << " \"muc\"\n"
      << "  modules_enabled = { \"vcard_muc\", \"muc_mam\", \"messra_groups\" }\n"
      << "  allow_unaffiliated_register = true\n"
      << "  restrict_room_creation = false\n"
      << "Component " << LuaString("discuss." + d) << " \"muc\"\n"
      << "  modules_enabled = { \"muc_mam\" }\n"
      << "Component " << LuaString("factions." + d) << " \"muc\"\n"
      << "  modules_enabled = { \"vcard_muc\", \"muc_mam\" }\n"
      << "Component " << LuaString("pubsub." + d) << " \"pubsub\"\n"
      << "Component " << LuaString("upload." + d) << " \"http_file_share\"\n";
  if (m_options.userSearch) cfg << "Component " << LuaString("search." + d) << " \"vjud\"\n" << "  vjud_mode = \"all\"\n";
  std::string why;
  return WriteOwnFile(m_dir + "/prosody.cfg.lua", cfg.str(), &why) ? true : Fail(why);
}

bool MessraServer::PrepareDatabase() {
  if (m_options.fileStore) return true;
  const bool oldFiles = HasFileStore(m_dir + "/data");
  std::error_code ec;
  std::string why;
  if (fs::exists(databaseFile(), ec)) {
    if (oldFiles)
      LogLine(logFile(), "warn", "file store folders beside the database in " + m_dir + "/data are not read");
    return UseWal(databaseFile(), &why) ? true : Fail(why);
  }
  if (!oldFiles) return UseWal(databaseFile(), &why) ? true : Fail(why);
  LogLine(logFile(), "info", "moving the file store in " + m_dir + "/data into " + databaseFile());
  std::string note;
  const auto run = [this](const std::vector<std::string>& args, const std::string& log) {
    return Run(args, log, m_lock);
  };
  if (!MigrateFileStore(m_dir, m_dir + "/data", databaseFile(), m_dir + "/filestore-migrated", run, &note, &why)) {
    LogLine(logFile(), "error", why);
    return Fail(why);
  }
  LogLine(logFile(), "info", note);
  return true;
}

bool MessraServer::Answers() const { return m_pid > 0 && ListensOn(m_pid, m_port) && ListensOn(m_pid, m_httpPort); }

bool MessraServer::IsRunning() {
  if (m_pid <= 0) return false;
  if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) m_pid = 0;
  return m_pid > 0;
}

bool MessraServer::Start() {
  if (IsRunning()) return true;
  // A restart checks the folder again: the database may have been damaged meanwhile.
  if (m_prepared && !CheckFolder()) return false;
  if (!Prepare() || !PrepareDatabase()) return false;
  // Ports we picked ourselves may be taken before Prosody binds them: then it
  // starts again on others, as long as nobody has been told the first ones.
  for (int attempt = 0;; ++attempt) {
    std::error_code ec;
    const std::uintmax_t logStart = fs::exists(logFile(), ec) ? fs::file_size(logFile(), ec) : 0;
    m_pid = SpawnOwned({"prosody", "-F", "--config", m_dir + "/prosody.cfg.lua"}, m_dir + "/console.log", m_lock);
    if (m_pid <= 0) return Fail("prosody could not be started (is it installed?)");
    // Generous: a loaded CI machine can take seconds to load Lua and the modules.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool refused = false;
    while (!refused && std::chrono::steady_clock::now() < deadline) {
      if (Answers()) {
        m_answered = true;
        return true;
      }
      if (!IsRunning()) return Fail("prosody exited at start (see " + m_dir + "/console.log and prosody.log)");
      refused = PortRefused(logFile(), logStart);
      if (!refused) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Kill();
    if (!refused) return Fail("prosody did not open its ports in time");
    if (m_answered || m_options.port > 0 || attempt == 2)
      return Fail("prosody could not open its ports (see " + logFile() + ")");
    m_port = FreePort();
    m_httpPort = FreePort();
    while (m_httpPort == m_port) m_httpPort = FreePort();
    if (!m_port || !m_httpPort) return Fail("no free loopback port");
    if (!WriteConfig()) return false;
  }
}

void MessraServer::Stop() {
  if (m_pid <= 0) return;
  ::kill(m_pid, SIGTERM);
  // Prosody can miss a SIGTERM that arrives while it is still setting up; a server that has not gone
  // after a generous while is killed rather than waited for without end.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (::waitpid(m_pid, nullptr, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, nullptr, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  m_pid = 0;
}

void MessraServer::Kill() {
  if (m_pid <= 0) return;
  ::kill(m_pid, SIGKILL);
  ::waitpid(m_pid, nullptr, 0);
  m_pid = 0;
}

bool MessraServer::UseData(const std::string& otherDir) {
  if (m_prepared) return Fail("the server has already been prepared");
  if (m_options.dir.empty()) {
    std::string pattern = (fs::temp_directory_path() / "messra-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return Fail("cannot make a temporary folder");
    m_dir = pattern;
    m_ownDir = true;
    m_options.dir = m_dir;
  }
  std::error_code ec;
  fs::create_directories(m_options.dir, ec);
  if (const std::string why = ForeignName(m_options.dir); !why.empty())
    return Fail(why + ": nothing is copied through it");
  fs::copy(otherDir, m_options.dir, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
  if (ec) return Fail("cannot copy " + otherDir + ": " + ec.message());
  return true;
}

bool MessraServer::Attach(int port) {
  m_dir = m_options.dir;
  m_port = port;
  m_prepared = true;
  if (m_dir.empty() || !fs::exists(caFile())) return Fail("no server folder with a CA file at " + m_dir);
  return PortAccepts(port) ? true : Fail("nothing answers on port " + std::to_string(port));
}

bool MessraServer::RegisterAccount(const std::string& user, const std::string& password) {
  if (!Prepare()) return false;
  return Run({"prosodyctl", "--config", m_dir + "/prosody.cfg.lua", "register", user, m_options.domain, password},
             m_dir + "/prosodyctl.log", m_lock);
}

bool MessraServer::ArchiveChatsForTesting(const std::string& from, const std::string& to,
                                          const std::vector<std::string>& bodies) {
  if (m_options.fileStore) return Fail("archives are written straight only into the database");
  if (IsRunning()) return Fail("the server keeps archive sizes in memory: stop it first");
  if (!Prepare()) return false;
  std::string why;
  return ArchiveChats(databaseFile(), m_options.domain, from, to, bodies, &why) ? true : Fail(why);
}

}  // namespace messra_server
