#pragma once
// A private XMPP server (Debian's Prosody) for tests and the demo: a generated configuration in a
// folder of its own, loopback ports, TLS with a throw-away CA made for this run, and the components the
// IM library uses (groups, discussions, factions, pubsub, user search, file upload). Never the system
// service. One server per test suite is the intended use: starting takes a few hundred milliseconds
// (certificates are made once per folder).

#include <sys/types.h>

#include <string>
#include <vector>

namespace messra_server {

struct ServerOptions {
  // Virtual host; the certificate names it and its components.
  std::string domain = "messra.test";
  // Folder for configuration, certificates and data; empty: a new temporary folder, removed by the
  // destructor.
  std::string dir;
  // The client port; 0: a free one the kernel picks (tests), else this one (the demo's fixed address).
  int port = 0;
  // Logs every stanza into prosody.log when set.
  bool debugLog = false;
  // Voice servers announced by external service discovery, "host:port" each, ";" separated.
  std::string voiceServers = "127.0.0.1:3478";
  // Account names (JID nodes) the server refuses as disabled, or puts out at once after signing in as
  // under a login limit.
  std::vector<std::string> disabledAccounts;
  std::vector<std::string> limitedAccounts;
  // The user directory ("search." + domain); off, the server offers no user search.
  bool userSearch = true;
  // Prosody's file store as older servers kept it, for comparison (benchmarks) and to write a folder
  // as they did (tests). It caps every archive at 10,000 messages and rewrites it on each new one, so
  // it is no store for use: by default the data live in data/prosody.sqlite.
  bool fileStore = false;
};

class MessraServer {
 public:
  explicit MessraServer(ServerOptions options = {});
  MessraServer(const MessraServer&) = delete;
  MessraServer& operator=(const MessraServer&) = delete;
  ~MessraServer();

  // Locks the folder against any other server (one in use stops the start), checks it (a database it
  // cannot read, a folder or database that cannot be written, or a link or foreign kind of file at a
  // name it writes, stops the start with the path, before anything but the lock is written), writes
  // the configuration and certificates (first time), moves a file store older servers
  // wrote into it (once, keeping the old files in dir()/filestore-migrated), starts Prosody and waits
  // until it accepts connections (bounded). False with a reason in error() otherwise. Ports chosen at
  // the first start are kept, so a restarted server is found at the same address. The server and the
  // tools it runs are killed when the calling thread ends (its process exiting, crashing or being
  // killed included): start it from a thread that lives as long as the server should.
  bool Start();
  // SIGTERM, then waits for the exit. Nothing when not running.
  void Stop();
  // SIGKILL, as a crash: sessions see their link drop without a stream end.
  void Kill();
  bool IsRunning();

  // Uses a server another process started in options.dir at `port` (the seeder): nothing is
  // started or stopped.
  bool Attach(int port);

  // Before the first Start: take the data, certificates and admin secret of a stopped server's
  // folder (a seeded world kept for reuse).
  bool UseData(const std::string& otherDir);

  // Creates an account directly in the server's store (prosodyctl), with `password` as given.
  bool RegisterAccount(const std::string& user, const std::string& password);

  // A long history without sending it: `bodies` as chat messages from `from` to `to` (JID nodes)
  // written straight into both archives as the server archives them, after what they hold. Only
  // while the server is stopped, once its database exists (an account registered or a first start).
  bool ArchiveChatsForTesting(const std::string& from, const std::string& to, const std::vector<std::string>& bodies);

  const std::string& domain() const { return m_options.domain; }
  bool usesFileStore() const { return m_options.fileStore; }
  int port() const { return m_port; }
  int httpPort() const { return m_httpPort; }
  const std::string& dir() const { return m_dir; }
  std::string caFile() const;
  std::string logFile() const;
  // The SQLite database of every store (accounts, rosters, archives, rooms, ...).
  std::string databaseFile() const;
  // The address the IM library's login takes: "xmpp://127.0.0.1:<port>/<domain>".
  std::string url() const;
  const std::string& error() const { return m_error; }
  pid_t pid() const { return m_pid; }

  // Names of the components, for the client's discovery and the tests.
  std::string groupsHost() const { return "groups." + domain(); }
  std::string discussHost() const { return "discuss." + domain(); }
  std::string factionsHost() const { return "factions." + domain(); }
  std::string pubsubHost() const { return "pubsub." + domain(); }
  std::string searchHost() const { return "search." + domain(); }
  std::string uploadHost() const { return "upload." + domain(); }
  // The server's administrator (owns the service nodes); its password is kept in dir()/admin.secret.
  static std::string adminAccount() { return "admin"; }

 private:
  bool Prepare();
  // Takes the folder's lock; MarkLock then writes our pid into it, once the start goes ahead.
  bool Lock();
  bool MarkLock();
  // Refuses a folder with a link or a foreign kind of file at a name the server writes, or with a
  // database Prosody could not read. Writes nothing.
  bool CheckFolder();
  bool MakeCertificates();
  bool WriteConfig();
  bool PrepareDatabase();
  bool Answers() const;
  bool Fail(const std::string& why);

  ServerOptions m_options;
  std::string m_dir;
  bool m_ownDir = false;
  bool m_prepared = false;
  int m_port = 0;
  int m_httpPort = 0;
  bool m_answered = false;  // clients may know the ports from here on
  pid_t m_pid = 0;
  // dir()/messra-server.lock, held (flock) from the first preparation on; Prosody and the tools
  // inherit it, so the folder is free again only once all of them have gone.
  int m_lock = -1;
  std::string m_error;
};

}  // namespace messra_server
