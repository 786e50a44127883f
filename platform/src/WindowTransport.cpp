#include "WindowTransport.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Internal.h"
#include "WindowRegistry.h"
#include "platform/InstallRoot.h"
#include "platform/Time.h"
#include "platform/Window.h"

namespace platform::detail {

namespace {

constexpr DWORD kFrameMagic = 0x4D574E54;  // "TNWM"
// The first thing a connection carries back: whether it was let in.
constexpr DWORD kVerdictMagic = 0x4D574E56;  // "VNWM"
enum FrameKind : DWORD { kPost = 1, kSend = 2, kForeground = 3, kQuietPost = 4 };

// Frames read from one connection per look: a burst of posts needs few
// looks, and a flood from one peer cannot starve the others.
constexpr int kFramesPerLook = 64;
// How long a send waits for a new connection's verdict, and a thread that
// owns no window for a late verdict or for room in its outbox, before it fails.
constexpr std::chrono::seconds kRoomWaitLimit{5};
// A post never holds a window's thread longer than kVerdictWait + kRoomWait
// (within the 250 ms a window may go unanswered), whatever the peer does
// (stopped, debugged, starved, busy). A running peer's taker answers a new
// connection within microseconds to milliseconds, however busy its windows'
// threads; one that has not within kVerdictWait is held (SIGSTOP, a debugger,
// even one holding only some threads) or starved. Its posts then wait in our
// outbox for the verdict, and the target is not waited on again until one
// comes. One that reads makes room in its socket as quickly.
constexpr std::chrono::milliseconds kVerdictWait{100};
constexpr std::chrono::milliseconds kRoomWait{50};
// A program that ends normally waits this long at most for running peers to
// take the posts its outbox holds; a stopped peer's are given up at once.
// What did not go is logged with its count.
constexpr std::chrono::seconds kExitWaitLimit{5};
constexpr std::chrono::milliseconds kExitLook{100};  // how often it looks whether a peer stopped meanwhile
// Posts that found a peer's socket full wait in the outbox, up to this many
// per connection (as many as a thread's queue holds); beyond, a post fails.
constexpr size_t kOutboxLimit = 10000;
// A refusal is remembered this long: it will not change while both programs
// run, and a flood of refused posts then fails without a connection each.
constexpr std::chrono::seconds kRefusalMemory{2};
// Not a verdict: none had come when the wait ended.
constexpr DWORD kVerdictPending = 0xFFFFFFFF;
// Only programs of the install root are let in, and counted. A genuine one
// holds a few connections per thread of ours it talks to (posts, quiet posts,
// a send per nesting level).
constexpr int kConnectionsPerPeer = 32;
constexpr int kConnectionsPerProcess = 256;
// Connections taken from one listening socket per look, so a peer that keeps
// connecting cannot hold the thread.
constexpr int kAcceptsPerLook = 16;
// A genuine sender waits for each reply before its next send on a connection;
// one that keeps sending without reading them is dropped.
constexpr int kUnansweredSendLimit = 4;
// A connection held back by a full queue is read again once this much of the
// queue is free, not at every message taken.
constexpr size_t kResumeRoom = ThreadQueue::kForeignPostLimit / 4;
// How often the process's listener looks whether held-back connections may go on.
constexpr int kHeldRetryMs = 50;

struct Frame {
  DWORD magic;
  DWORD kind;
  DWORD seq;
  DWORD hwnd;
  DWORD message;
  DWORD reserved;
  unsigned long long wParam;
  long long lParam;
};

struct Reply {
  DWORD magic;
  DWORD seq;
  long long result;
};

// Tells a connection just taken whether it is let in: ERROR_SUCCESS, or the
// error its sender's post or send reports. Its socket is empty: room for it.
void TellVerdict(int fd, DWORD error) {
  const Reply verdict{kVerdictMagic, 0, static_cast<long long>(error)};
  (void)!send(fd, &verdict, sizeof verdict, MSG_NOSIGNAL | MSG_DONTWAIT);
}

// Lines that a peer or a flood could repeat without end: a burst, then one a
// while with the count of those left out, so they cannot fill the log.
class LineLimit {
 public:
  // Whether a line may be written now; *skipped: the lines left out before it.
  bool Take(unsigned long* skipped) {
    constexpr int kBurst = 10;
    constexpr auto kRefill = std::chrono::seconds(10);  // one more line each
    std::lock_guard<std::mutex> g(m_lock);
    const auto now = std::chrono::steady_clock::now();
    const auto earned = (now - m_refilled) / kRefill;
    if (earned > 0) {
      m_tokens = static_cast<int>(std::min<long long>(kBurst, m_tokens + static_cast<long long>(earned)));
      m_refilled += earned * kRefill;
    }
    if (m_tokens == 0) {
      ++m_left;
      return false;
    }
    --m_tokens;
    *skipped = std::exchange(m_left, 0);
    return true;
  }

 private:
  std::mutex m_lock;
  int m_tokens = 10;         // guarded by m_lock
  unsigned long m_left = 0;  // guarded by m_lock: lines left out since the last written
  std::chrono::steady_clock::time_point m_refilled = std::chrono::steady_clock::now();  // guarded by m_lock
};

void LogLimited(LineLimit& limit, const char* format, va_list args) {
  unsigned long skipped = 0;
  if (!limit.Take(&skipped)) return;
  char line[256];
  std::vsnprintf(line, sizeof line, format, args);
  if (skipped)
    std::fprintf(stderr, "window messages: %s (%lu more such lines left out)\n", line, skipped);
  else
    std::fprintf(stderr, "window messages: %s\n", line);
}

// Lines about peers that misbehave.
void LogPeerFault(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogPeerFault(const char* format, ...) {
  static LineLimit* limit = new LineLimit;  // used by the transport's threads until the end
  va_list args;
  va_start(args, format);
  LogLimited(*limit, format, args);
  va_end(args);
}

// Lines about our own posts that fail (refused, or a queue that stays full):
// a flood of them writes a few lines, not one a post. Apart from the peer
// faults, so neither crowds out the other.
void LogPostFailure(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogPostFailure(const char* format, ...) {
  static LineLimit* limit = new LineLimit;
  va_list args;
  va_start(args, format);
  LogLimited(*limit, format, args);
  va_end(args);
}

// Accepted connections of the process, per peer and in all.
struct Admission {
  std::mutex lock;
  std::map<DWORD, int> perPeer;  // guarded by lock
  int total = 0;                 // guarded by lock
};
// Never destroyed: connections of ending threads close after static destructors.
Admission& TheAdmission() {
  static Admission* admission = new Admission;
  return *admission;
}

bool Admit(DWORD pid) {
  Admission& a = TheAdmission();
  std::lock_guard<std::mutex> g(a.lock);
  int& mine = a.perPeer[pid];
  if (mine >= kConnectionsPerPeer || a.total >= kConnectionsPerProcess) {
    if (mine == 0) a.perPeer.erase(pid);
    return false;
  }
  ++mine;
  ++a.total;
  return true;
}

void Release(DWORD pid) {
  Admission& a = TheAdmission();
  std::lock_guard<std::mutex> g(a.lock);
  auto it = a.perPeer.find(pid);
  if (it == a.perPeer.end()) return;
  if (--it->second == 0) a.perPeer.erase(it);
  --a.total;
}

// A descriptor kept in reserve: when the process is out of descriptors, it is
// given up for a moment to accept and close the waiting connection, so its
// listening socket does not stay readable and the thread does not spin on it.
std::mutex g_spareLock;
int g_spareFd = -1;  // guarded by g_spareLock

void KeepSpareDescriptor() {
  std::lock_guard<std::mutex> g(g_spareLock);
  if (g_spareFd < 0) g_spareFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
}

void RefuseWithSpareDescriptor(int listenFd) {
  std::lock_guard<std::mutex> g(g_spareLock);
  if (g_spareFd >= 0) {
    close(g_spareFd);
    const int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) {
      TellVerdict(fd, ERROR_NOT_ENOUGH_QUOTA);
      close(fd);
    }
  }
  g_spareFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
}

// The name carries the owner's start time as well as its pid, so a file left
// by a dead process can be told from one of a live process that got its pid.
std::string SocketPath(DWORD pid, unsigned long long startTime) {
  const std::string dir = UserRuntimeDir();
  return dir.empty() ? std::string()
                     : dir + "/win-" + std::to_string(pid) + "-" + std::to_string(startTime) + ".sock";
}

// The socket of one thread that owns windows: sends to its windows go there.
std::string ThreadSocketPath(DWORD pid, unsigned long long startTime, DWORD tid) {
  const std::string dir = UserRuntimeDir();
  return dir.empty() ? std::string()
                     : dir + "/win-" + std::to_string(pid) + "-" + std::to_string(startTime) + "-" +
                           std::to_string(tid) + ".sock";
}

// The thread's socket for quiet posts: not watched by its wait, read at its
// every look at the queue.
std::string QuietSocketPath(DWORD pid, unsigned long long startTime, DWORD tid) {
  const std::string path = ThreadSocketPath(pid, startTime, tid);
  return path.empty() ? path : path.substr(0, path.size() - 5) + "-q.sock";
}

// Reads a decimal number at *p and moves past it; false when there is none.
bool ReadNumber(const char** p, unsigned long long* value) {
  if (**p < '0' || **p > '9') return false;
  *value = 0;
  for (; **p >= '0' && **p <= '9'; ++*p) {
    if (*value > (~0ull - 9) / 10) return false;
    *value = *value * 10 + static_cast<unsigned long long>(**p - '0');
  }
  return true;
}

// Whether a socket file of the folder belongs to a process that is gone.
// "win-<pid>-<start>[-<tid>[-q]].sock"; names from before start times were part
// of them, "win-<pid>.sock", go once nothing runs under their pid.
bool IsStaleSocketName(const char* name) {
  if (std::strncmp(name, "win-", 4) != 0) return false;
  const char* p = name + 4;
  unsigned long long pid = 0, start = 0, tid = 0;
  if (!ReadNumber(&p, &pid) || pid == 0 || pid > 0xFFFFFFFFull) return false;
  if (std::strcmp(p, ".sock") == 0) return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
  if (*p++ != '-' || !ReadNumber(&p, &start)) return false;
  if (*p == '-' && (++p, !ReadNumber(&p, &tid))) return false;
  if (tid != 0 && std::strcmp(p, "-q.sock") == 0) p += 2;
  if (std::strcmp(p, ".sock") != 0) return false;
  return !IsProcessAlive(static_cast<DWORD>(pid), start);
}

// One pass over the folder, when this process starts listening there.
void RemoveStaleSockets(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  while (const dirent* e = readdir(d)) {
    if (e->d_type != DT_SOCK && e->d_type != DT_UNKNOWN) continue;
    if (IsStaleSocketName(e->d_name)) unlinkat(dirfd(d), e->d_name, 0);
  }
  closedir(d);
}

bool FillAddress(const std::string& path, sockaddr_un* addr) {
  if (path.empty() || path.size() >= sizeof addr->sun_path) return false;
  std::memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
  return true;
}

// A listening socket at path, for this user only; -1 when it cannot be made.
int ListenOn(const std::string& path, int flags) {
  sockaddr_un addr;
  if (!FillAddress(path, &addr)) return -1;
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | flags, 0);
  if (fd < 0) return -1;
  unlink(path.c_str());  // ours, from when this process or thread last listened in this folder
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || chmod(path.c_str(), 0600) != 0 ||
      listen(fd, 64) != 0) {
    const int err = errno;
    close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

// One frame or reply, never waiting for room.
bool SendNow(int fd, const void* data, size_t size) {
  ssize_t n;
  do {
    n = send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  return n == static_cast<ssize_t>(size);
}

// The verdict of the process that took a new connection: ERROR_SUCCESS when
// it let us in, kVerdictPending when none came by then. Its taker is a thread
// that waits on nobody, so it comes at once unless the process is stopped.
DWORD AwaitVerdict(int fd, std::chrono::steady_clock::time_point by) {
  for (;;) {
    Reply verdict{};
    const ssize_t n = recv(fd, &verdict, sizeof verdict, MSG_DONTWAIT);
    if (n == sizeof verdict && verdict.magic == kVerdictMagic && verdict.seq == 0)
      return static_cast<DWORD>(verdict.result);
    if (n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
      return ERROR_INVALID_WINDOW_HANDLE;  // closed without one: the process ended
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(by - std::chrono::steady_clock::now());
    if (left.count() <= 0) return kVerdictPending;
    pollfd p{fd, POLLIN, 0};
    poll(&p, 1, static_cast<int>(left.count()));
  }
}

// Peers that refused us lately, by pid and start time.
struct Refusals {
  std::mutex lock;
  std::map<std::pair<DWORD, unsigned long long>, std::chrono::steady_clock::time_point> until;  // guarded by lock
};
Refusals& TheRefusals() {
  static Refusals* refusals = new Refusals;  // used by threads that end after static destructors
  return *refusals;
}

bool IsRefusalRemembered(const WindowOwner& owner) {
  Refusals& r = TheRefusals();
  std::lock_guard<std::mutex> g(r.lock);
  auto it = r.until.find({owner.pid, owner.startTime});
  if (it == r.until.end()) return false;
  if (it->second > std::chrono::steady_clock::now()) return true;
  r.until.erase(it);
  return false;
}

void RememberRefusal(const WindowOwner& owner) {
  Refusals& r = TheRefusals();
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard<std::mutex> g(r.lock);
  std::erase_if(r.until, [now](const auto& e) { return e.second <= now; });
  r.until[{owner.pid, owner.startTime}] = now + kRefusalMemory;
}

// Peers, by pid and start time, remembered until they show they run again.
class RememberedPeers {
 public:
  bool Has(const WindowOwner& owner) {
    if (m_count.load() == 0) return false;
    std::lock_guard<std::mutex> g(m_lock);
    return m_targets.count({owner.pid, owner.startTime}) != 0;
  }
  void Remember(const WindowOwner& owner) {
    std::lock_guard<std::mutex> g(m_lock);
    std::erase_if(m_targets, [](const auto& e) { return !IsProcessAlive(e.first, e.second); });
    m_targets.insert({owner.pid, owner.startTime});
    m_count.store(m_targets.size());
  }
  void Forget(const WindowOwner& owner) {
    if (m_count.load() == 0) return;
    std::lock_guard<std::mutex> g(m_lock);
    m_targets.erase({owner.pid, owner.startTime});
    m_count.store(m_targets.size());
  }

 private:
  std::mutex m_lock;
  std::set<std::pair<DWORD, unsigned long long>> m_targets;  // guarded by m_lock
  std::atomic<size_t> m_count{0};                            // m_targets.size(): most looks need no lock
};

// Peers that gave a post's connection no verdict in time (held or starved):
// later connections for posts do not wait for one either, until a verdict
// of theirs shows they run again.
RememberedPeers& TheSilences() {
  static RememberedPeers* silences = new RememberedPeers;  // used by the outbox's thread until the end
  return *silences;
}

// Peers that gave a send's connection no verdict in the whole of its wait:
// later sends needing a new connection fail at once, until the peer shows
// it answers again (a verdict or a reply). A post from its window thread
// is no answer: the thread that lets sends in may still be held.
RememberedPeers& TheTimedOutSends() {
  static RememberedPeers* timedOut = new RememberedPeers;  // used by threads that end after static destructors
  return *timedOut;
}

void LogRefusal(DWORD pid) {
  LogPostFailure("pid %u refused us: this program lies outside its install root", pid);
}

// Tells of a refusal (remembered when it is for our program) and gives it back.
DWORD Refused(const WindowOwner& owner, DWORD error) {
  if (error == ERROR_ACCESS_DENIED) {
    RememberRefusal(owner);
    LogRefusal(owner.pid);
  }
  return error;
}

// A connected socket (not blocking) to addr; -1 with *error set otherwise. A
// listening socket whose backlog is full (a stopped process takes no
// connection) is tried again until by: a blocking connect would wait forever.
int ConnectBy(const sockaddr_un& addr, std::chrono::steady_clock::time_point by, DWORD* error) {
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  for (auto pause = std::chrono::milliseconds(1);; pause = std::min(pause * 2, std::chrono::milliseconds(16))) {
    if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) return fd;
    if (errno == EINTR) continue;
    if (errno != EAGAIN || std::chrono::steady_clock::now() + pause > by) {
      if (errno == EAGAIN) *error = ERROR_TIMEOUT;
      close(fd);
      return -1;
    }
    std::this_thread::sleep_for(pause);
  }
}

// A connection to the process owning the window, let in by it or with no
// verdict yet by then (*error kVerdictPending); -1 with *error set otherwise.
// Checks the peer really is that process of this user, so a stale socket file
// cannot misdirect us. ERROR_INVALID_WINDOW_HANDLE: no such socket (the caller
// may try another); ERROR_TIMEOUT: the peer takes no connection; else the
// peer's refusal.
int Connect(const WindowOwner& owner, const std::string& path, std::chrono::steady_clock::time_point by,
            DWORD* error) {
  *error = ERROR_INVALID_WINDOW_HANDLE;
  const DWORD pid = owner.pid;
  if (IsRefusalRemembered(owner)) {
    LogRefusal(pid);
    *error = ERROR_ACCESS_DENIED;
    return -1;
  }
  sockaddr_un addr;
  if (!FillAddress(path, &addr)) return -1;
  const int fd = ConnectBy(addr, by, error);
  if (fd < 0) return -1;
  ucred cred{};
  socklen_t len = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != geteuid() ||
      static_cast<DWORD>(cred.pid) != pid || ProcessStartTime(pid) != owner.startTime) {
    close(fd);
    return -1;
  }
  *error = AwaitVerdict(fd, by);
  if (*error == kVerdictPending) return fd;
  TheTimedOutSends().Forget(owner);
  if (*error == ERROR_SUCCESS) return fd;
  Refused(owner, *error);
  close(fd);
  return -1;
}

// Where a connection came in: frames allowed and who reads it.
enum class Route { kThread, kQuiet, kProcess };

// One accepted connection, counted against its peer's share until it closes.
// Replies to its sends may be written from owner threads; the rest belongs to
// the thread that reads it.
struct Peer {
  Peer(int f, DWORD p, unsigned long long start) : fd(f), pid(p), startTime(start) {}
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;
  ~Peer() {
    close(fd);
    Release(pid);
  }
  // Ends the connection from any thread: its reader then sees it closed.
  void Drop() { shutdown(fd, SHUT_RDWR); }
  const int fd;
  const DWORD pid;
  // Read when it came in, while it waited for its verdict and so still ran:
  // with the pid it names the sender after it ends and its id goes to another.
  const unsigned long long startTime;
  std::atomic<int> unanswered{0};  // sends read whose reply is not written yet
  // Frames read while the queue of a post among them was full, in order; the
  // connection is not read again before they are delivered. Reader only.
  std::deque<Frame> held;
};

// A connection of this user from a listening socket, with its sender's pid
// from the kernel, let in: the caller tells it so (LetIn) once it is where
// its reader finds it, as the sender may write as soon as it knows. Null
// when none is waiting, or it is refused and told why: its program lies
// outside the install root (the one check of who may message us, made before
// it counts against any share), or its peer holds its share of connections.
std::shared_ptr<Peer> AcceptPeer(int listenFd, bool* more) {
  *more = true;
  const int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) {
    *more = errno == EINTR || errno == ECONNABORTED;
    if (errno == EMFILE || errno == ENFILE) {
      RefuseWithSpareDescriptor(listenFd);
      LogPeerFault("refused a connection: out of descriptors");
    }
    return nullptr;
  }
  ucred cred{};
  socklen_t len = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != geteuid()) {
    close(fd);
    return nullptr;
  }
  const DWORD pid = static_cast<DWORD>(cred.pid);
  if (!IsProcessInInstallRoot(pid)) {
    TellVerdict(fd, ERROR_ACCESS_DENIED);
    close(fd);
    // A sender that ended first tells nothing of its program: it logged what it could not hand on.
    if (RunningStartTime(pid) == 0)
      LogPeerFault("refused a connection of pid %u: it ended before it was let in", pid);
    else
      LogPeerFault("refused a connection of pid %u: its program lies outside the install root", pid);
    return nullptr;
  }
  if (!Admit(pid)) {
    TellVerdict(fd, ERROR_NOT_ENOUGH_QUOTA);
    close(fd);
    LogPeerFault("refused a connection of pid %u: too many connections", pid);
    return nullptr;
  }
  return std::make_shared<Peer>(fd, pid, RunningStartTime(pid));
}

void LetIn(const Peer& peer) { TellVerdict(peer.fd, ERROR_SUCCESS); }

// New connections for one thread, from the taker of its sockets' connections
// to that thread, whose wait watches fd.
class Inbox {
 public:
  Inbox() : fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  Inbox(const Inbox&) = delete;
  Inbox& operator=(const Inbox&) = delete;
  ~Inbox() {
    if (fd >= 0) close(fd);
  }
  // Any thread.
  void Put(std::shared_ptr<Peer> peer) {
    {
      std::lock_guard<std::mutex> g(m_lock);
      m_peers.push_back(std::move(peer));
    }
    eventfd_write(fd, 1);
  }
  // The owner thread.
  std::vector<std::shared_ptr<Peer>> Take() {
    eventfd_t count;
    eventfd_read(fd, &count);
    std::lock_guard<std::mutex> g(m_lock);
    return std::exchange(m_peers, {});
  }
  const int fd;  // readable while connections wait

 private:
  std::mutex m_lock;
  std::vector<std::shared_ptr<Peer>> m_peers;  // guarded by m_lock
};

// Takes the connections to every thread's own sockets on one thread of the
// process, so a peer learns whether it is let in at once, however long the
// window's thread is busy; the thread finds them in its inbox. Never
// destroyed: threads stop listening after static destructors.
class Taker {
 public:
  static Taker& Instance() {
    static Taker* taker = new Taker;
    return *taker;
  }
  // Takes ownership of listenFd.
  void Listen(int listenFd, std::shared_ptr<Inbox> inbox) {
    std::lock_guard<std::mutex> g(m_lock);
    m_listening[listenFd] = std::move(inbox);
    if (!m_started) {
      m_started = true;
      std::thread([this] { Loop(); }).detach();
    }
    eventfd_write(m_changed, 1);
  }
  // Closes listenFd; no connection is taken from it after.
  void Stop(int listenFd) {
    std::lock_guard<std::mutex> g(m_lock);
    if (m_listening.erase(listenFd)) close(listenFd);
    eventfd_write(m_changed, 1);
  }

 private:
  Taker() : m_changed(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

  void Loop() {
    std::vector<pollfd> fds;
    for (;;) {
      {
        std::lock_guard<std::mutex> g(m_lock);
        fds.assign(1, pollfd{m_changed, POLLIN, 0});
        for (auto& [fd, inbox] : m_listening) fds.push_back(pollfd{fd, POLLIN, 0});
      }
      if (poll(fds.data(), fds.size(), -1) < 0) continue;
      eventfd_t count;
      if (fds[0].revents) eventfd_read(m_changed, &count);
      for (size_t i = 1; i < fds.size(); ++i) {
        if (!fds[i].revents) continue;
        // Under the lock: a descriptor stopped meanwhile is closed, or another's.
        std::lock_guard<std::mutex> g(m_lock);
        auto it = m_listening.find(fds[i].fd);
        if (it == m_listening.end()) continue;
        bool more = true;
        for (int n = 0; more && n < kAcceptsPerLook; ++n)
          if (auto peer = AcceptPeer(fds[i].fd, &more)) {
            it->second->Put(peer);
            LetIn(*peer);
          }
      }
    }
  }

  const int m_changed;  // eventfd: the set of sockets changed
  std::mutex m_lock;
  std::map<int, std::shared_ptr<Inbox>> m_listening;  // guarded by m_lock
  bool m_started = false;                             // guarded by m_lock
};

enum class Delivery { kDone, kFull };

// Posts, quiet posts and sends; a foreground request is the caller's.
// serving: the queue of the calling thread when it looks at its queue right
// after (a post or send for its own windows then needs no wake-up), else null.
Delivery Deliver(const std::shared_ptr<Peer>& peer, const Frame& f, const ThreadQueue* serving) {
  const HWND hwnd = HandleFromValue(f.hwnd);
  auto rec = FindWindow(hwnd);
  auto queue = rec ? rec->owner.lock() : nullptr;
  switch (f.kind) {
    case kPost:
    case kQuietPost: {
      if (!queue) return Delivery::kDone;
      const PostedMessage m{hwnd, f.message, static_cast<WPARAM>(f.wParam), static_cast<LPARAM>(f.lParam),
                            GetTickCount(), peer->pid, peer->startTime};
      return queue->PostFromOtherProcess(m, f.kind == kPost && queue.get() != serving) ? Delivery::kDone
                                                                                        : Delivery::kFull;
    }
    case kSend: {
      if (peer->unanswered.fetch_add(1) >= kUnansweredSendLimit) {
        peer->unanswered.fetch_sub(1);
        LogPeerFault("dropped a connection of pid %u: it sends without taking the replies", peer->pid);
        peer->Drop();
        return Delivery::kDone;
      }
      const DWORD seq = f.seq;
      // Never waits for the peer: one whose socket has no room for its reply
      // does not read them, and is dropped.
      auto reply = [peer, seq](LRESULT result) {
        const Reply r{kFrameMagic, seq, static_cast<long long>(result)};
        peer->unanswered.fetch_sub(1);
        if (SendNow(peer->fd, &r, sizeof r)) return;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
          LogPeerFault("dropped a connection of pid %u: it does not take its replies", peer->pid);
        peer->Drop();
      };
      auto request = std::make_shared<SendRequest>();
      request->hwnd = hwnd;
      request->message = f.message;
      request->wParam = static_cast<WPARAM>(f.wParam);
      request->lParam = static_cast<LPARAM>(f.lParam);
      request->senderPid = peer->pid;
      request->senderStart = peer->startTime;
      request->reply = reply;
      if (!queue || !queue->PushSend(request, queue.get() != serving)) reply(0);
      return Delivery::kDone;
    }
    default: return Delivery::kDone;
  }
}

bool IsFrame(const mmsghdr& m, const Frame& f, const std::shared_ptr<Peer>& peer) {
  if (m.msg_len == sizeof f && !(m.msg_hdr.msg_flags & MSG_TRUNC) && f.magic == kFrameMagic) return true;
  LogPeerFault("dropped a malformed frame from pid %u", peer->pid);
  return false;
}

// Whether the first held frame of a connection may go now: a post once its
// queue has good room again.
bool MayResume(const Peer& peer) {
  if (peer.held.empty()) return true;
  const Frame& f = peer.held.front();
  if (f.kind != kPost && f.kind != kQuietPost) return true;
  auto rec = FindWindow(HandleFromValue(f.hwnd));
  auto queue = rec ? rec->owner.lock() : nullptr;
  return !queue || queue->HasRoomForForeignPost(kResumeRoom);
}

enum class ReadOutcome { kOpen, kEnded, kHeld };

// One frame read from a connection: its foreground requests go to foreground.
bool Take(const std::shared_ptr<Peer>& peer, const Frame& f, Route route, const ThreadQueue* serving,
          std::vector<HWND>* foreground) {
  // A quiet connection carries quiet posts only: a send there would wait for the thread's next wake-up.
  if (route != Route::kProcess && (route == Route::kQuiet) != (f.kind == kQuietPost)) {
    LogPeerFault("dropped a frame of the wrong kind from pid %u", peer->pid);
    return true;
  }
  if (f.kind == kForeground) {
    foreground->push_back(HandleFromValue(f.hwnd));
    return true;
  }
  return Deliver(peer, f, serving) == Delivery::kDone;
}

// Reads what came on one connection: the frames held back from an earlier
// look first, then up to kFramesPerLook. kHeld when a post found its queue
// full: the connection is then not read until MayResume says so, and its
// sender's socket fills instead of our queue.
ReadOutcome ReadPeer(const std::shared_ptr<Peer>& peer, Route route, const ThreadQueue* serving,
                     std::vector<HWND>* foreground) {
  while (!peer->held.empty()) {
    if (!Take(peer, peer->held.front(), route, serving, foreground)) return ReadOutcome::kHeld;
    peer->held.pop_front();
  }
  Frame frames[kFramesPerLook];
  iovec iov[kFramesPerLook];
  mmsghdr msgs[kFramesPerLook];
  for (int i = 0; i < kFramesPerLook; ++i) {
    iov[i] = iovec{&frames[i], sizeof(Frame)};
    msgs[i] = mmsghdr{};
    msgs[i].msg_hdr.msg_iov = &iov[i];
    msgs[i].msg_hdr.msg_iovlen = 1;
  }
  int n;
  do {
    n = recvmmsg(peer->fd, msgs, kFramesPerLook, MSG_DONTWAIT, nullptr);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? ReadOutcome::kOpen : ReadOutcome::kEnded;
  for (int i = 0; i < n; ++i) {
    // No genuine peer sends an empty frame; one reads as the end of the connection.
    if (msgs[i].msg_len == 0) return ReadOutcome::kEnded;
    if (!IsFrame(msgs[i], frames[i], peer)) continue;
    if (!Take(peer, frames[i], route, serving, foreground)) {
      peer->held.assign(frames + i, frames + n);
      return ReadOutcome::kHeld;
    }
  }
  return n == 0 ? ReadOutcome::kEnded : ReadOutcome::kOpen;
}

// The process's listener: windows of threads without a socket of their own.
// Connections held back by a full queue are left out of its wait, and looked
// at again every kHeldRetryMs.
void ListenLoop(int listenFd) {
  std::vector<std::shared_ptr<Peer>> peers;
  std::vector<std::shared_ptr<Peer>> held;
  std::vector<pollfd> fds;
  std::vector<HWND> foreground;
  for (;;) {
    for (auto it = held.begin(); it != held.end();) {
      if (!MayResume(**it)) {
        ++it;
        continue;
      }
      peers.push_back(std::move(*it));
      it = held.erase(it);
    }
    fds.assign(1, pollfd{listenFd, POLLIN, 0});
    for (auto& p : peers) fds.push_back(pollfd{p->fd, POLLIN, 0});
    // Connections resumed above are read now, readable or not: their held frames wait.
    const bool resumed = std::any_of(peers.begin(), peers.end(), [](auto& p) { return !p->held.empty(); });
    const int timeout = resumed ? 0 : held.empty() ? -1 : kHeldRetryMs;
    if (poll(fds.data(), fds.size(), timeout) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[0].revents & POLLIN) {
      bool more = true;
      for (int i = 0; more && i < kAcceptsPerLook; ++i)
        if (auto peer = AcceptPeer(listenFd, &more)) {
          LetIn(*peer);
          peers.push_back(std::move(peer));
        }
    }
    for (size_t i = 1; i < fds.size(); ++i) {
      auto& peer = peers[i - 1];
      if (!fds[i].revents && peer->held.empty()) continue;
      switch (ReadPeer(peer, Route::kProcess, nullptr, &foreground)) {
        case ReadOutcome::kOpen: break;
        case ReadOutcome::kEnded: peer.reset(); break;  // replies still pending keep the fd until they are written
        case ReadOutcome::kHeld: held.push_back(std::move(peer)); break;
      }
    }
    std::erase(peers, nullptr);
    for (HWND hwnd : foreground)
      if (FindWindow(hwnd)) SetForegroundWindow(hwnd);
    foreground.clear();
  }
}

std::string g_listenPath;
DWORD g_listenPid = 0;  // a forked child inherits the path but must leave it alone

void RemoveSocket() {
  if (!g_listenPath.empty() && g_listenPid == GetCurrentProcessId()) unlink(g_listenPath.c_str());
}

// Idle connections for sends, per thread: a nested send takes another one, so
// replies never interleave on one socket.
// Keyed by pid << 32 | tid: each connection leads to one thread's socket.
thread_local std::map<unsigned long long, std::vector<int>> t_sendConnections;
// Connections for sends, keyed alike, that got no verdict within a send's
// wait: it comes on them once the peer runs again.
thread_local std::map<unsigned long long, int> t_lateSendConnections;

struct SendConnectionsCloser {
  ~SendConnectionsCloser() {
    for (auto& [key, fds] : t_sendConnections)
      for (int fd : fds) close(fd);
    for (auto& [key, fd] : t_lateSendConnections) close(fd);
  }
};
thread_local SendConnectionsCloser t_closer;

// The calling thread's own sockets and their connections, served by the
// thread itself: the one its wait watches (posts, sends, foreground requests)
// and the one for quiet posts, read at every look only.
struct ThreadSockets {
  // A connection held back by a full queue: watched by neither wait.
  struct Held {
    std::shared_ptr<Peer> peer;
    bool quiet;
  };
  // Their connections are taken by the Taker and come through the inboxes.
  int listenFd = -1;
  int quietFd = -1;
  int quietEpoll = -1;  // the quiet inbox, listening socket and connections; never waited on
  std::shared_ptr<Inbox> inbox;
  std::shared_ptr<Inbox> quietInbox;
  std::string path;
  std::string quietPath;
  DWORD pid = 0;  // the process that made the sockets: a forked child leaves them alone
  std::vector<std::shared_ptr<Peer>> peers;
  std::vector<std::shared_ptr<Peer>> quietPeers;
  std::vector<Held> held;
  std::vector<int> ready;        // scratch of PumpThreadSockets
  std::vector<HWND> foreground;  // asked for while reading, done after
  bool pumping = false;
  ~ThreadSockets() { Close(); }
  void Close() {
    if (listenFd < 0) return;
    if (pid == GetCurrentProcessId()) {
      Taker::Instance().Stop(listenFd);
      unlink(path.c_str());
    } else {
      close(listenFd);  // a forked child's copy; the Taker's thread is not in it
    }
    if (quietFd >= 0) {
      if (pid == GetCurrentProcessId()) {
        Taker::Instance().Stop(quietFd);
        unlink(quietPath.c_str());
      } else {
        close(quietFd);
      }
      close(quietEpoll);
    }
    listenFd = quietFd = quietEpoll = -1;
    inbox.reset();
    quietInbox.reset();
    peers.clear();
    quietPeers.clear();
    held.clear();
    foreground.clear();
  }
};
thread_local ThreadSockets t_sockets;

void WatchQuiet(int fd) {
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.fd = fd;
  epoll_ctl(t_sockets.quietEpoll, EPOLL_CTL_ADD, fd, &ev);
}

// Reads a quiet connection; false when it left the list (ended or held back).
bool ReadQuietPeer(const std::shared_ptr<Peer>& peer) {
  const ReadOutcome outcome = ReadPeer(peer, Route::kQuiet, nullptr, &t_sockets.foreground);
  if (outcome == ReadOutcome::kOpen) return true;
  epoll_ctl(t_sockets.quietEpoll, EPOLL_CTL_DEL, peer->fd, nullptr);
  if (outcome == ReadOutcome::kHeld) t_sockets.held.push_back({peer, true});
  return false;
}

// Takes the quiet posts waiting on the thread's quiet socket into its queue.
void DrainQuietSocket() {
  for (auto it = t_sockets.held.begin(); it != t_sockets.held.end();) {
    if (!it->quiet || !MayResume(*it->peer)) {
      ++it;
      continue;
    }
    auto peer = std::move(it->peer);
    it = t_sockets.held.erase(it);
    WatchQuiet(peer->fd);
    t_sockets.quietPeers.push_back(peer);
    if (!ReadQuietPeer(peer)) std::erase(t_sockets.quietPeers, peer);
    it = t_sockets.held.begin();  // the read may have held it back again
    while (it != t_sockets.held.end() && it->peer == peer) ++it;
  }
  epoll_event events[16];
  int r;
  do {
    r = epoll_wait(t_sockets.quietEpoll, events, 16, 0);
  } while (r < 0 && errno == EINTR);
  auto take = [](const std::shared_ptr<Peer>& peer) {
    WatchQuiet(peer->fd);
    t_sockets.quietPeers.push_back(peer);
    if (!ReadQuietPeer(peer)) std::erase(t_sockets.quietPeers, peer);
  };
  for (int i = 0; i < r; ++i) {
    const int fd = events[i].data.fd;
    if (fd == t_sockets.quietInbox->fd) {
      for (auto& peer : t_sockets.quietInbox->Take()) take(peer);
      continue;
    }
    if (fd == t_sockets.quietFd) {
      // Taken here as well when the taker has not yet (a loaded machine): a
      // sender may have posted into the connection without waiting for its
      // verdict, and its quiet posts are due at this look.
      bool more = true;
      for (int n = 0; more && n < kAcceptsPerLook; ++n)
        if (auto peer = AcceptPeer(fd, &more)) {
          take(peer);
          LetIn(*peer);
        }
      continue;
    }
    auto it = std::find_if(t_sockets.quietPeers.begin(), t_sockets.quietPeers.end(),
                           [fd](const std::shared_ptr<Peer>& p) { return p->fd == fd; });
    if (it != t_sockets.quietPeers.end() && !ReadQuietPeer(*it)) t_sockets.quietPeers.erase(it);
  }
}

// Connections held back by a full queue whose queue has room again are
// watched and read again.
void ResumeHeldPeers(ThreadQueue& queue, std::vector<int>* ready) {
  for (auto it = t_sockets.held.begin(); it != t_sockets.held.end();) {
    if (it->quiet || !MayResume(*it->peer)) {
      ++it;
      continue;
    }
    queue.Watch(it->peer->fd);
    ready->push_back(it->peer->fd);  // its held frames go whether or not more came
    t_sockets.peers.push_back(std::move(it->peer));
    it = t_sockets.held.erase(it);
  }
}

// serving: as Deliver's. Foreground requests are left for a look that serves.
void ReadThreadSockets(ThreadQueue& queue, const ThreadQueue* serving) {
  if (t_sockets.quietEpoll >= 0) DrainQuietSocket();
  // Only the descriptors the queue reports readable are read: most calls
  // find nothing, and need no system call to learn it.
  std::vector<int>& ready = t_sockets.ready;
  queue.TakeReady(&ready);
  if (!t_sockets.held.empty()) ResumeHeldPeers(queue, &ready);
  auto isReady = [&](int fd) { return std::find(ready.begin(), ready.end(), fd) != ready.end(); };
  if (isReady(t_sockets.inbox->fd)) {
    for (auto& peer : t_sockets.inbox->Take()) {
      t_sockets.peers.push_back(peer);
      queue.Watch(peer->fd);
      ready.push_back(peer->fd);  // its first frame may be there already
    }
  }
  for (auto it = t_sockets.peers.begin(); it != t_sockets.peers.end();) {
    if (!isReady((*it)->fd)) {
      ++it;
      continue;
    }
    const ReadOutcome outcome = ReadPeer(*it, Route::kThread, serving, &t_sockets.foreground);
    if (outcome == ReadOutcome::kOpen) {
      ++it;
      continue;
    }
    queue.Unwatch((*it)->fd);
    if (outcome == ReadOutcome::kHeld) t_sockets.held.push_back({std::move(*it), false});
    it = t_sockets.peers.erase(it);
  }
}

// Waits until fd has room for a frame or timeoutMs passes. The calling
// thread's own sockets are read meanwhile: the peer may be waiting for room
// on them just as we wait on it. Their sends are queued, not served: a post
// never runs a window procedure.
void WaitForRoom(int fd, int timeoutMs) {
  std::vector<pollfd> fds{{fd, POLLOUT, 0}};
  const bool own = t_sockets.listenFd >= 0 && !t_sockets.pumping;
  if (own) {
    fds.push_back({t_sockets.inbox->fd, POLLIN, 0});
    for (auto& p : t_sockets.peers) fds.push_back({p->fd, POLLIN, 0});
    if (t_sockets.quietEpoll >= 0) fds.push_back({t_sockets.quietEpoll, POLLIN, 0});
  }
  if (poll(fds.data(), fds.size(), timeoutMs) <= 0 || !own) return;
  if (std::none_of(fds.begin() + 1, fds.end(), [](const pollfd& p) { return p.revents != 0; })) return;
  auto queue = CurrentQueue();
  t_sockets.pumping = true;
  queue->ForgetReady();
  ReadThreadSockets(*queue, nullptr);
  t_sockets.pumping = false;
  if (!t_sockets.foreground.empty()) queue->Wake();  // done at the thread's next look
}

// Whether the calling thread owns windows (has its own sockets): such a
// thread never waits on another process beyond a post's bound.
bool IsWindowThread() { return t_sockets.listenFd >= 0; }

// One connection of ours for posts to one thread of another process. The
// thread that posts alone adds frames; the outbox reads its verdict when it
// came late and writes the frames that found it awaiting one or the socket
// full, in order, as room comes. Shared by the two: whoever lets go of it
// last closes it.
struct Outgoing {
  Outgoing(int f, const WindowOwner& o) : fd(f), owner(o) {}
  Outgoing(const Outgoing&) = delete;
  Outgoing& operator=(const Outgoing&) = delete;
  ~Outgoing() { close(fd); }

  const int fd;
  const WindowOwner owner;
  std::mutex lock;
  std::condition_variable written;  // a waiting frame was written, or the connection broke
  std::deque<Frame> waiting;        // guarded by lock: frames for the outbox, in order
  bool inOutbox = false;            // guarded by lock
  bool broken = false;              // guarded by lock
  bool stalled = false;             // guarded by lock: no room came for a whole wait; cleared by a write
  // Guarded by lock. No verdict yet (the peer is held or starved): nothing is
  // written before it, so a refusal loses no frame untold, and a frame the
  // peer could refuse once we are gone never waits in its socket.
  bool awaiting = false;
};

std::atomic<void (*)()> g_outboxWakeHook{nullptr};

// Writes the frames of connections whose socket was full or whose verdict
// was late, as verdict and room come, on one thread of the process that
// waits on nobody. A stopped peer's frames wait here until it runs again; a
// peer that ended breaks its connection, and its frames are dropped with its
// windows. A program that ends normally hands them on first (HandOnAtExit).
// Never destroyed: threads post until the end.
class Outbox {
 public:
  static Outbox& Instance() {
    static Outbox* outbox = new Outbox;
    return *outbox;
  }
  // Any thread; out->inOutbox was set by the caller.
  void Add(std::shared_ptr<Outgoing> out) {
    std::lock_guard<std::mutex> g(m_lock);
    m_outs.push_back(std::move(out));
    if (!m_started) {
      m_started = true;
      m_pid = GetCurrentProcessId();
      std::thread([this] { Loop(); }).detach();
      std::atexit([] { Instance().HandOnAtExit(); });
    }
    eventfd_write(m_changed, 1);
  }

 private:
  Outbox() : m_changed(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

  // Writes what the socket takes now; true when nothing is left to write.
  static bool Flush(Outgoing& out) {
    std::lock_guard<std::mutex> g(out.lock);
    bool wrote = false;
    while (!out.waiting.empty()) {
      const ssize_t n = send(out.fd, &out.waiting.front(), sizeof(Frame), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n == sizeof(Frame)) {
        out.waiting.pop_front();
        wrote = true;
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        break;
      } else {
        out.broken = true;  // the peer ended
        out.waiting.clear();
      }
    }
    if (wrote) out.stalled = false;
    if (wrote || out.broken) out.written.notify_all();
    if (!out.waiting.empty()) return false;
    out.inOutbox = false;
    return true;
  }

  // Takes the late verdict of an awaiting connection; true when it is let in.
  static bool TakeVerdict(Outgoing& out) {
    const DWORD verdict = AwaitVerdict(out.fd, std::chrono::steady_clock::now());
    if (verdict == kVerdictPending) return false;
    TheSilences().Forget(out.owner);
    TheTimedOutSends().Forget(out.owner);
    std::lock_guard<std::mutex> g(out.lock);
    out.awaiting = false;
    if (verdict == ERROR_SUCCESS) return true;
    // Reported taken, then refused: a bug of ours (our share of its
    // connections was full) or a program that changed; never untold. One
    // that ended without a verdict took its windows with it.
    if (verdict != ERROR_INVALID_WINDOW_HANDLE) {
      if (verdict == ERROR_ACCESS_DENIED) RememberRefusal(out.owner);
      LogPostFailure("%zu posts to pid %u thread %u were dropped: it refused them late with error %u",
                     out.waiting.size(), out.owner.pid, out.owner.tid, verdict);
    }
    out.broken = true;
    out.waiting.clear();
    out.inOutbox = false;
    out.written.notify_all();
    return false;
  }

  // True when the outbox is done with out.
  static bool Serve(Outgoing& out) {
    bool awaiting;
    {
      std::lock_guard<std::mutex> g(out.lock);
      awaiting = out.awaiting;
    }
    if (awaiting && !TakeVerdict(out)) {
      std::lock_guard<std::mutex> g(out.lock);
      return out.broken;
    }
    return Flush(out);
  }

  void Loop() {
    std::vector<std::shared_ptr<Outgoing>> outs;
    std::vector<std::shared_ptr<Outgoing>> done;
    std::vector<pollfd> fds;
    for (;;) {
      {
        std::lock_guard<std::mutex> g(m_lock);
        outs = m_outs;
      }
      fds.assign(1, pollfd{m_changed, POLLIN, 0});
      for (auto& out : outs) {
        std::lock_guard<std::mutex> g(out->lock);
        fds.push_back(pollfd{out->fd, static_cast<short>(out->awaiting ? POLLIN : POLLOUT), 0});
      }
      if (poll(fds.data(), fds.size(), -1) < 0) continue;
      if (auto hook = g_outboxWakeHook.load()) hook();
      eventfd_t count;
      if (fds[0].revents) eventfd_read(m_changed, &count);
      done.clear();
      for (size_t i = 1; i < fds.size(); ++i)
        if (fds[i].revents && Serve(*outs[i - 1])) done.push_back(outs[i - 1]);
      if (done.empty()) continue;
      {
        // Only those served to the end go: connections added meanwhile were
        // not looked at yet, and one added again after it was done stays once.
        std::lock_guard<std::mutex> g(m_lock);
        for (auto& out : done)
          if (auto it = std::find(m_outs.begin(), m_outs.end(), out); it != m_outs.end()) m_outs.erase(it);
      }
      m_moved.notify_all();
    }
  }

  // Frames left to hand on of out, and whether it waits for a verdict.
  static size_t Left(Outgoing& out, bool* awaiting) {
    std::lock_guard<std::mutex> g(out.lock);
    *awaiting = out.awaiting;
    return out.broken ? 0 : out.waiting.size();
  }

  // At a normal end of the program (return from main, ExitProcess): waits up
  // to kExitWaitLimit for running peers to take what this program reported
  // taken; the count of what did not go is logged, per peer.
  void HandOnAtExit() {
    {
      // A forked child has the parent's outbox but not its thread: those frames are the parent's.
      std::lock_guard<std::mutex> g(m_lock);
      if (m_pid != GetCurrentProcessId()) return;
    }
    const auto limit = std::chrono::steady_clock::now() + kExitWaitLimit;
    std::vector<std::shared_ptr<Outgoing>> left;
    std::vector<std::shared_ptr<Outgoing>> stopped;
    for (;;) {
      {
        std::lock_guard<std::mutex> g(m_lock);
        left = m_outs;
      }
      std::erase_if(left, [&](const std::shared_ptr<Outgoing>& out) {
        bool awaiting;
        if (Left(*out, &awaiting) == 0) return true;
        // A peer that ended takes its windows with it; one stopped takes nothing till it runs.
        if (!IsProcessAlive(out->owner.pid, out->owner.startTime)) return true;
        if (std::find(stopped.begin(), stopped.end(), out) != stopped.end()) return true;
        if (!IsProcessStopped(out->owner.pid, out->owner.startTime)) return false;
        stopped.push_back(out);
        return true;
      });
      const auto now = std::chrono::steady_clock::now();
      if (left.empty() || now >= limit) break;
      std::unique_lock<std::mutex> g(m_lock);
      m_moved.wait_for(g, std::min<std::chrono::steady_clock::duration>(kExitLook, limit - now));
    }
    left.insert(left.end(), stopped.begin(), stopped.end());
    for (auto& out : left) {
      bool awaiting;
      const size_t count = Left(*out, &awaiting);
      if (count == 0) continue;
      const bool isStopped = std::find(stopped.begin(), stopped.end(), out) != stopped.end();
      std::fprintf(stderr,
                   "window messages: %zu posts to pid %u thread %u were not handed on before this program ended: %s\n",
                   count, out->owner.pid, out->owner.tid,
                   isStopped  ? "it is stopped"
                   : awaiting ? "it did not let us in in time"
                              : "it did not take them in time");
    }
  }

  const int m_changed;  // eventfd: connections were added
  std::mutex m_lock;
  std::condition_variable m_moved;                // connections left the outbox
  std::vector<std::shared_ptr<Outgoing>> m_outs;  // guarded by m_lock
  bool m_started = false;                         // guarded by m_lock
  DWORD m_pid = 0;                                // guarded by m_lock: the process whose thread serves it
};

// Connections for posts, per calling thread and keyed by pid << 32 | tid of
// the window's thread: one connection keeps one thread's posts to another in
// order. Quiet posts have connections of their own.
struct PostLinks {
  std::map<unsigned long long, std::shared_ptr<Outgoing>> links;
};
thread_local PostLinks t_postLinks;
thread_local PostLinks t_quietLinks;

enum class SendOutcome { kSent, kBroken, kFull };

// Puts f in out's outbox behind the frames waiting there. Past kOutboxLimit,
// a thread that owns windows fails at once, as a post to a full queue does:
// it never waits on another process. Another (a worker posting a flood) waits
// while the peer takes frames, so the flood stays whole, and fails once none
// was taken for kRoomWaitLimit.
SendOutcome Queue(const std::shared_ptr<Outgoing>& out, const Frame& f, std::unique_lock<std::mutex>& g) {
  if (out->waiting.size() >= kOutboxLimit) {
    if (IsWindowThread() || out->stalled) return SendOutcome::kFull;
    if (!out->written.wait_for(g, kRoomWaitLimit,
                               [&] { return out->broken || out->waiting.size() < kOutboxLimit; })) {
      out->stalled = true;
      return SendOutcome::kFull;
    }
    if (out->broken) return SendOutcome::kBroken;
  }
  out->waiting.push_back(f);
  if (out->inOutbox) return SendOutcome::kSent;
  out->inOutbox = true;
  g.unlock();
  Outbox::Instance().Add(out);
  return SendOutcome::kSent;
}

// Writes f when the socket has room, else after a short wait for room (until
// by), else hands it to the outbox; frames already there go first, and all
// wait there while the connection awaits its verdict.
SendOutcome HandOn(const std::shared_ptr<Outgoing>& out, const Frame& f, std::chrono::steady_clock::time_point by) {
  auto tryNow = [&](std::unique_lock<std::mutex>& g) -> std::optional<SendOutcome> {
    if (out->broken) return SendOutcome::kBroken;
    if (out->awaiting || !out->waiting.empty()) return Queue(out, f, g);
    if (SendNow(out->fd, &f, sizeof f)) return SendOutcome::kSent;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return std::nullopt;
    out->broken = true;
    return SendOutcome::kBroken;
  };
  {
    std::unique_lock<std::mutex> g(out->lock);
    if (auto outcome = tryNow(g)) return *outcome;
  }
  // A peer that reads makes room within moments; a stopped one makes none.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(by - std::chrono::steady_clock::now());
  if (left.count() > 0) WaitForRoom(out->fd, static_cast<int>(left.count()));
  std::unique_lock<std::mutex> g(out->lock);
  if (auto outcome = tryNow(g)) return *outcome;
  return Queue(out, f, g);
}

// The verdict of a peer that gave none within kVerdictWait, for a thread
// that owns no window: waited for while the peer runs (a starved taker
// answers in the end, and only the verdict tells whether its share of our
// connections is full), kVerdictPending once it is stopped (even in part),
// ERROR_TIMEOUT after kRoomWaitLimit.
DWORD AwaitLateVerdict(int fd, const WindowOwner& owner) {
  const auto limit = std::chrono::steady_clock::now() + kRoomWaitLimit;
  for (;;) {
    if (IsProcessStopped(owner.pid, owner.startTime)) return kVerdictPending;
    const auto now = std::chrono::steady_clock::now();
    if (now >= limit) return ERROR_TIMEOUT;
    const DWORD verdict = AwaitVerdict(fd, std::min(limit, now + kVerdictWait));
    if (verdict != kVerdictPending) return verdict;
  }
}

// A new connection for posts to owner's thread: to its own socket (for quiet
// posts its quiet one), else to its process's listener when the thread has
// none. One whose verdict is late (a window's thread waits kVerdictWait for
// it, and not at all for a peer remembered silent) is kept awaiting it, its
// frames in the outbox, when the peer's own rule, applied here, lets us in;
// else it is refused.
DWORD OpenPostLink(const WindowOwner& owner, bool quiet, std::chrono::steady_clock::time_point start,
                   std::shared_ptr<Outgoing>* link) {
  const bool silent = TheSilences().Has(owner);
  const auto by = silent ? start : start + kVerdictWait;
  const std::string own = quiet ? QuietSocketPath(owner.pid, owner.startTime, owner.tid)
                                : ThreadSocketPath(owner.pid, owner.startTime, owner.tid);
  DWORD error;
  int fd = Connect(owner, own, by, &error);
  if (fd < 0 && error == ERROR_INVALID_WINDOW_HANDLE)
    fd = Connect(owner, SocketPath(owner.pid, owner.startTime), by, &error);
  if (fd < 0) return error;
  if (error == kVerdictPending && !IsWindowThread()) error = AwaitLateVerdict(fd, owner);
  if (error != kVerdictPending && silent) TheSilences().Forget(owner);
  if (error != ERROR_SUCCESS && error != kVerdictPending) {
    close(fd);
    return Refused(owner, error);
  }
  // Room for a longer burst before the outbox is needed (the kernel caps the size).
  const int size = 1 << 20;
  setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
  if (error == kVerdictPending && !IsLetInByProcess(owner.pid)) {
    close(fd);
    return Refused(owner, ERROR_ACCESS_DENIED);
  }
  auto out = std::make_shared<Outgoing>(fd, owner);
  if (error == kVerdictPending) {
    TheSilences().Remember(owner);
    out->awaiting = true;
    out->inOutbox = true;
    Outbox::Instance().Add(out);
  }
  *link = std::move(out);
  return ERROR_SUCCESS;
}

// A target keeps the route it got first, so posts cannot overtake each other
// on two routes. Returns within kVerdictWait + kRoomWait on a window's thread
// whatever the peer does; another thread may wait for a running peer's late
// verdict (AwaitLateVerdict) or for room in the outbox.
DWORD PostFrame(const WindowOwner& owner, const Frame& f) {
  const auto start = std::chrono::steady_clock::now();
  const bool quiet = f.kind == kQuietPost;
  auto& links = (quiet ? t_quietLinks : t_postLinks).links;
  const unsigned long long key = static_cast<unsigned long long>(owner.pid) << 32 | owner.tid;
  // A kept connection may lead to a thread or process that has ended since: then a new one.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto it = links.find(key);
    const bool kept = it != links.end();
    if (!kept) {
      std::shared_ptr<Outgoing> link;
      if (const DWORD error = OpenPostLink(owner, quiet, start, &link); error != ERROR_SUCCESS) return error;
      it = links.emplace(key, std::move(link)).first;
    }
    // Copied: held across the wait for room, which reads our own sockets.
    const std::shared_ptr<Outgoing> out = it->second;
    switch (HandOn(out, f, std::chrono::steady_clock::now() + kRoomWait)) {
      case SendOutcome::kSent: return ERROR_SUCCESS;
      case SendOutcome::kFull:
        LogPostFailure("a post to pid %u thread %u failed: its queue stayed full", owner.pid, owner.tid);
        return ERROR_NOT_ENOUGH_QUOTA;
      case SendOutcome::kBroken:
        links.erase(key);  // by key: the wait may have changed the map
        if (!kept) return ERROR_INVALID_WINDOW_HANDLE;
        break;
    }
  }
  return ERROR_INVALID_WINDOW_HANDLE;
}

// A new connection for sends to owner's thread, let in; -1 with *error set
// otherwise. A peer that gave none a verdict within kRoomWaitLimit is held
// or starved: later sends fail at once with ERROR_TIMEOUT instead of waiting
// as long again, until it shows it runs (TheTimedOutSends). The connection
// that waited in vain is kept: its verdict shows it too.
int OpenSendConnection(const WindowOwner& owner, unsigned long long key, DWORD* error) {
  RememberedPeers& timedOut = TheTimedOutSends();
  const bool held = timedOut.Has(owner);
  if (auto late = t_lateSendConnections.find(key); late != t_lateSendConnections.end()) {
    const int fd = late->second;
    *error = AwaitVerdict(fd, std::chrono::steady_clock::now());
    if (*error == kVerdictPending && held) {
      *error = ERROR_TIMEOUT;
      return -1;
    }
    t_lateSendConnections.erase(late);
    if (*error == ERROR_SUCCESS) {
      timedOut.Forget(owner);
      return fd;
    }
    close(fd);
    if (*error != kVerdictPending && *error != ERROR_INVALID_WINDOW_HANDLE) {
      timedOut.Forget(owner);
      *error = Refused(owner, *error);
      return -1;
    }
  }
  // The owner thread's own socket saves a hop through its process's listener.
  const auto now = std::chrono::steady_clock::now();
  const auto by = held ? now : now + kRoomWaitLimit;
  int fd = Connect(owner, ThreadSocketPath(owner.pid, owner.startTime, owner.tid), by, error);
  if (fd < 0 && *error == ERROR_INVALID_WINDOW_HANDLE)
    fd = Connect(owner, SocketPath(owner.pid, owner.startTime), by, error);
  if (fd < 0) {
    if (*error == ERROR_TIMEOUT) timedOut.Remember(owner);  // its backlog stayed full
    return -1;
  }
  if (*error != kVerdictPending) return fd;
  t_lateSendConnections[key] = fd;
  timedOut.Remember(owner);
  *error = ERROR_TIMEOUT;
  return -1;
}

}  // namespace

void EnsureThreadSocket(ThreadQueue& queue) {
  const DWORD pid = GetCurrentProcessId();
  const std::string path = ThreadSocketPath(pid, OwnStartTime(), queue.tid());
  if (path.empty() || path == t_sockets.path) return;
  if (t_sockets.listenFd >= 0) {
    queue.Unwatch(t_sockets.inbox->fd);
    for (auto& p : t_sockets.peers) queue.Unwatch(p->fd);
    t_sockets.Close();
  }
  auto inbox = std::make_shared<Inbox>();
  const int fd = inbox->fd >= 0 ? ListenOn(path, SOCK_NONBLOCK) : -1;
  if (fd < 0) return;  // senders fall back to the process's listener
  t_sockets.listenFd = fd;
  t_sockets.path = path;
  t_sockets.pid = pid;
  t_sockets.inbox = inbox;
  queue.Watch(inbox->fd);
  Taker::Instance().Listen(fd, inbox);
  // Without it, quiet posts go by the process's listener.
  const std::string quietPath = QuietSocketPath(pid, OwnStartTime(), queue.tid());
  auto quietInbox = std::make_shared<Inbox>();
  const int quietFd = quietInbox->fd >= 0 ? ListenOn(quietPath, SOCK_NONBLOCK) : -1;
  const int quietEpoll = quietFd >= 0 ? epoll_create1(EPOLL_CLOEXEC) : -1;
  if (quietEpoll < 0) {
    if (quietFd >= 0) {
      close(quietFd);
      unlink(quietPath.c_str());
    }
    return;
  }
  t_sockets.quietFd = quietFd;
  t_sockets.quietEpoll = quietEpoll;
  t_sockets.quietPath = quietPath;
  t_sockets.quietInbox = quietInbox;
  WatchQuiet(quietInbox->fd);
  WatchQuiet(quietFd);
  Taker::Instance().Listen(quietFd, quietInbox);
}

void PumpThreadSockets(ThreadQueue& queue) {
  if (t_sockets.listenFd < 0 || t_sockets.pumping) {
    queue.ForgetReady();
    return;
  }
  t_sockets.pumping = true;
  ReadThreadSockets(queue, &queue);
  t_sockets.pumping = false;
  if (t_sockets.foreground.empty()) return;
  std::vector<HWND> foreground;
  foreground.swap(t_sockets.foreground);
  for (HWND hwnd : foreground)
    if (FindWindow(hwnd)) SetForegroundWindow(hwnd);
}

void EnsureWindowListener() {
  static std::mutex lock;
  const std::string path = SocketPath(GetCurrentProcessId(), OwnStartTime());
  std::lock_guard<std::mutex> g(lock);
  // Listen again when the runtime folder changed (tests switch folders).
  if (path.empty() || path == g_listenPath) return;
  // Sockets of processes that were killed or crashed; ours are cleaned at exit.
  RemoveStaleSockets(UserRuntimeDir());
  const int fd = ListenOn(path, SOCK_NONBLOCK);
  if (fd < 0) {
    std::fprintf(stderr, "window messages: cannot listen on %s: %s\n", path.c_str(), std::strerror(errno));
    return;
  }
  KeepSpareDescriptor();
  if (g_listenPath.empty()) std::atexit(RemoveSocket);
  g_listenPath = path;
  g_listenPid = GetCurrentProcessId();
  std::thread(ListenLoop, fd).detach();
}

DWORD RemotePost(const WindowOwner& owner, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, bool quiet) {
  const Frame f{kFrameMagic, quiet ? kQuietPost : kPost, 0, HandleValue(hwnd), msg, 0, wParam,
                static_cast<long long>(lParam)};
  return PostFrame(owner, f);
}

DWORD RemoteForeground(const WindowOwner& owner, HWND hwnd) {
  const Frame f{kFrameMagic, kForeground, 0, HandleValue(hwnd), 0, 0, 0, 0};
  return PostFrame(owner, f);
}

DWORD RemoteSend(const WindowOwner& owner, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  const unsigned long long key = static_cast<unsigned long long>(owner.pid) << 32 | owner.tid;
  *result = 0;
  // Our own windows must be reachable while we wait: the peer may send back.
  EnsureWindowListener();
  auto self = CurrentQueue();
  static std::atomic<DWORD> nextSeq{1};
  const DWORD seq = nextSeq.fetch_add(1);
  const Frame f{kFrameMagic, kSend, seq, HandleValue(hwnd), msg, 0, wParam, static_cast<long long>(lParam)};
  int fd = -1;
  // A kept connection may lead to a process that has died since: then a new one.
  for (int attempt = 0; attempt < 2 && fd < 0; ++attempt) {
    auto& idle = t_sendConnections[key];
    const bool kept = !idle.empty();
    if (kept) {
      fd = idle.back();
      idle.pop_back();
    } else {
      DWORD error;
      fd = OpenSendConnection(owner, key, &error);
      if (fd < 0) return error;
    }
    // A kept or new connection has no frame of ours waiting: room for this one.
    if (!SendNow(fd, &f, sizeof f)) {
      close(fd);
      fd = -1;
      if (!kept) return ERROR_INVALID_WINDOW_HANDLE;
    }
  }
  if (fd < 0) return ERROR_INVALID_WINDOW_HANDLE;
  bool answered = false;
  for (;;) {
    // The answer needs a hop to the peer and back: wait before looking. The
    // wait returns at once for anything else that reached this thread, and
    // only then is there more to look at than the answer.
    if (self->HasWaitingSends() || self->WaitForWake(-1, fd)) {
      self->ClearWake();
      ServeSentMessages(*self);
    }
    Reply r{};
    const ssize_t n = recv(fd, &r, sizeof r, MSG_DONTWAIT);
    if (n == sizeof r && r.magic == kFrameMagic && r.seq == seq) {
      *result = static_cast<LRESULT>(r.result);
      answered = true;
      break;
    }
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR) || n > 0) break;  // peer gone or garbage
  }
  if (answered) {
    TheTimedOutSends().Forget(owner);
    t_sendConnections[key].push_back(fd);
  } else {
    close(fd);
  }
  self->WakeIfPending();
  return answered ? ERROR_SUCCESS : ERROR_INVALID_WINDOW_HANDLE;
}

}  // namespace platform::detail

namespace platform {

void SetOutboxWakeHookForTesting(void (*hook)()) { detail::g_outboxWakeHook.store(hook); }

}  // namespace platform
