#include "WindowTransport.h"

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Internal.h"
#include "WindowRegistry.h"
#include "platform/Time.h"
#include "platform/Window.h"

namespace platform::detail {

namespace {

constexpr DWORD kFrameMagic = 0x4D574E54;  // "TNWM"
enum FrameKind : DWORD { kPost = 1, kSend = 2, kForeground = 3 };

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
// "win-<pid>-<start>[-<tid>].sock"; names from before start times were part
// of them, "win-<pid>.sock", go once nothing runs under their pid.
bool IsStaleSocketName(const char* name) {
  if (std::strncmp(name, "win-", 4) != 0) return false;
  const char* p = name + 4;
  unsigned long long pid = 0, start = 0, tid = 0;
  if (!ReadNumber(&p, &pid) || pid == 0 || pid > 0xFFFFFFFFull) return false;
  if (std::strcmp(p, ".sock") == 0) return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
  if (*p++ != '-' || !ReadNumber(&p, &start)) return false;
  if (*p == '-' && (++p, !ReadNumber(&p, &tid))) return false;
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

bool SendAll(int fd, const void* data, size_t size) {
  ssize_t n;
  do {
    n = send(fd, data, size, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  return n == static_cast<ssize_t>(size);
}

// A connection to the process owning the window. Checks the peer really is
// that process of this user, so a stale socket file cannot misdirect us.
int Connect(const WindowOwner& owner, const std::string& path) {
  const DWORD pid = owner.pid;
  sockaddr_un addr;
  if (!FillAddress(path, &addr)) return -1;
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  ucred cred{};
  socklen_t len = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != geteuid() ||
      static_cast<DWORD>(cred.pid) != pid || ProcessStartTime(pid) != owner.startTime) {
    close(fd);
    return -1;
  }
  return fd;
}

// One accepted connection; replies to its sends may be written from owner threads.
struct Peer {
  Peer(int f, DWORD p) : fd(f), pid(p) {}
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;
  ~Peer() { close(fd); }
  const int fd;
  const DWORD pid;
};

// serving: the queue of the calling thread when it serves its sends right
// after (a send for its own windows then needs no wake-up), else null.
void Deliver(const std::shared_ptr<Peer>& peer, const Frame& f, const ThreadQueue* serving) {
  const HWND hwnd = HandleFromValue(f.hwnd);
  auto rec = FindWindow(hwnd);
  auto queue = rec ? rec->owner.lock() : nullptr;
  switch (f.kind) {
    case kPost:
      if (queue)
        queue->Post({hwnd, f.message, static_cast<WPARAM>(f.wParam), static_cast<LPARAM>(f.lParam), GetTickCount(),
                     peer->pid});
      return;
    case kForeground:
      if (rec) SetForegroundWindow(hwnd);
      return;
    case kSend: {
      const DWORD seq = f.seq;
      auto reply = [peer, seq](LRESULT result) {
        const Reply r{kFrameMagic, seq, static_cast<long long>(result)};
        SendAll(peer->fd, &r, sizeof r);
      };
      auto request = std::make_shared<SendRequest>();
      request->hwnd = hwnd;
      request->message = f.message;
      request->wParam = static_cast<WPARAM>(f.wParam);
      request->lParam = static_cast<LPARAM>(f.lParam);
      request->senderPid = peer->pid;
      request->reply = reply;
      if (!queue || !queue->PushSend(request, queue.get() != serving)) reply(0);
      return;
    }
    default: return;
  }
}

void ListenLoop(int listenFd) {
  std::vector<std::shared_ptr<Peer>> peers;
  std::vector<pollfd> fds;
  for (;;) {
    fds.assign(1, pollfd{listenFd, POLLIN, 0});
    for (auto& p : peers) fds.push_back(pollfd{p->fd, POLLIN, 0});
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[0].revents & POLLIN) {
      const int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
      ucred cred{};
      socklen_t len = sizeof cred;
      if (fd >= 0) {
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == geteuid())
          peers.push_back(std::make_shared<Peer>(fd, static_cast<DWORD>(cred.pid)));
        else
          close(fd);
      }
    }
    for (size_t i = 1; i < fds.size(); ++i) {
      if (!fds[i].revents) continue;
      auto& peer = peers[i - 1];
      Frame f{};
      const ssize_t n = recv(peer->fd, &f, sizeof f, MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (n <= 0) {
        peer.reset();  // replies still pending keep the fd until they are written
        continue;
      }
      if (n != sizeof f || f.magic != kFrameMagic) {
        std::fprintf(stderr, "window messages: dropped a malformed frame from pid %u\n", peer->pid);
        continue;
      }
      Deliver(peer, f, nullptr);
    }
    std::erase(peers, nullptr);
  }
}

std::string g_listenPath;
DWORD g_listenPid = 0;  // a forked child inherits the path but must leave it alone

void RemoveSocket() {
  if (!g_listenPath.empty() && g_listenPid == GetCurrentProcessId()) unlink(g_listenPath.c_str());
}

// Connections for posts, shared by the process's threads.
std::mutex g_postLock;
std::map<DWORD, int> g_postConnections;  // guarded by g_postLock

// Idle connections for sends, per thread: a nested send takes another one, so
// replies never interleave on one socket.
// Keyed by pid << 32 | tid: each connection leads to one thread's socket.
thread_local std::map<unsigned long long, std::vector<int>> t_sendConnections;

struct SendConnectionsCloser {
  ~SendConnectionsCloser() {
    for (auto& [key, fds] : t_sendConnections)
      for (int fd : fds) close(fd);
  }
};
thread_local SendConnectionsCloser t_closer;

bool PostFrame(const WindowOwner& owner, const Frame& f) {
  const DWORD pid = owner.pid;
  std::lock_guard<std::mutex> g(g_postLock);
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto it = g_postConnections.find(pid);
    if (it == g_postConnections.end()) {
      const int fd = Connect(owner, SocketPath(pid, owner.startTime));
      if (fd < 0) return false;
      it = g_postConnections.emplace(pid, fd).first;
    }
    if (SendAll(it->second, &f, sizeof f)) return true;
    close(it->second);
    g_postConnections.erase(it);
  }
  return false;
}

// The calling thread's own socket and its connections; served by the thread
// itself whenever it serves sent messages.
struct ThreadSockets {
  int listenFd = -1;
  std::string path;
  DWORD pid = 0;  // the process that made the socket: a forked child leaves it alone
  std::vector<std::shared_ptr<Peer>> peers;
  std::vector<int> ready;  // scratch of PumpThreadSockets
  ~ThreadSockets() { Close(); }
  void Close() {
    if (listenFd < 0) return;
    close(listenFd);
    if (pid == GetCurrentProcessId()) unlink(path.c_str());
    listenFd = -1;
    peers.clear();
  }
};
thread_local ThreadSockets t_sockets;

}  // namespace

void EnsureThreadSocket(ThreadQueue& queue) {
  const std::string path = ThreadSocketPath(GetCurrentProcessId(), OwnStartTime(), queue.tid());
  if (path.empty() || path == t_sockets.path) return;
  if (t_sockets.listenFd >= 0) {
    queue.Unwatch(t_sockets.listenFd);
    for (auto& p : t_sockets.peers) queue.Unwatch(p->fd);
    t_sockets.Close();
  }
  sockaddr_un addr;
  if (!FillAddress(path, &addr)) return;
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return;
  unlink(path.c_str());
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || chmod(path.c_str(), 0600) != 0 ||
      listen(fd, 64) != 0) {
    close(fd);
    return;  // senders fall back to the process's listener
  }
  t_sockets.listenFd = fd;
  t_sockets.path = path;
  t_sockets.pid = GetCurrentProcessId();
  queue.Watch(fd);
}

void PumpThreadSockets(ThreadQueue& queue) {
  if (t_sockets.listenFd < 0) {
    queue.ForgetReady();
    return;
  }
  // Only the descriptors the queue reports readable are read: most calls
  // find nothing, and need no system call to learn it.
  std::vector<int>& ready = t_sockets.ready;
  queue.TakeReady(&ready);
  auto isReady = [&](int fd) { return std::find(ready.begin(), ready.end(), fd) != ready.end(); };
  if (isReady(t_sockets.listenFd)) {
    for (;;) {
      const int fd = accept4(t_sockets.listenFd, nullptr, nullptr, SOCK_CLOEXEC);  // replies may block briefly
      if (fd < 0) break;
      ucred cred{};
      socklen_t len = sizeof cred;
      if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != geteuid()) {
        close(fd);
        continue;
      }
      t_sockets.peers.push_back(std::make_shared<Peer>(fd, static_cast<DWORD>(cred.pid)));
      queue.Watch(fd);
      ready.push_back(fd);  // its first send may be there already
    }
  }
  for (auto it = t_sockets.peers.begin(); it != t_sockets.peers.end();) {
    const std::shared_ptr<Peer> peer = *it;
    if (!isReady(peer->fd)) {
      ++it;
      continue;
    }
    // One frame per look: more make the socket stay readable, so the next
    // wait returns at once for them.
    bool gone = false;
    Frame f{};
    const ssize_t n = recv(peer->fd, &f, sizeof f, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
      gone = true;
    } else if (n > 0) {
      if (n != sizeof f || f.magic != kFrameMagic || f.kind != kSend)
        std::fprintf(stderr, "window messages: dropped a malformed frame from pid %u\n", peer->pid);
      else
        Deliver(peer, f, &queue);
    }
    if (gone) {
      queue.Unwatch(peer->fd);
      it = t_sockets.peers.erase(it);
    } else {
      ++it;
    }
  }
}

void EnsureWindowListener() {
  static std::mutex lock;
  const std::string path = SocketPath(GetCurrentProcessId(), OwnStartTime());
  std::lock_guard<std::mutex> g(lock);
  // Listen again when the runtime folder changed (tests switch folders).
  if (path.empty() || path == g_listenPath) return;
  // Sockets of processes that were killed or crashed; ours are cleaned at exit.
  RemoveStaleSockets(UserRuntimeDir());
  sockaddr_un addr;
  if (!FillAddress(path, &addr)) return;
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  unlink(path.c_str());  // ours, from when this process last listened in this folder
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || chmod(path.c_str(), 0600) != 0 ||
      listen(fd, 64) != 0) {
    std::fprintf(stderr, "window messages: cannot listen on %s: %s\n", path.c_str(), std::strerror(errno));
    close(fd);
    return;
  }
  if (g_listenPath.empty()) std::atexit(RemoveSocket);
  g_listenPath = path;
  g_listenPid = GetCurrentProcessId();
  std::thread(ListenLoop, fd).detach();
}

bool RemotePost(const WindowOwner& owner, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  const Frame f{kFrameMagic, kPost, 0, HandleValue(hwnd), msg, 0, wParam, static_cast<long long>(lParam)};
  return PostFrame(owner, f);
}

bool RemoteForeground(const WindowOwner& owner, HWND hwnd) {
  const Frame f{kFrameMagic, kForeground, 0, HandleValue(hwnd), 0, 0, 0, 0};
  return PostFrame(owner, f);
}

bool RemoteSend(const WindowOwner& owner, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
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
      // The owner thread's own socket saves a hop through its process's listener.
      fd = Connect(owner, ThreadSocketPath(owner.pid, owner.startTime, owner.tid));
      if (fd < 0) fd = Connect(owner, SocketPath(owner.pid, owner.startTime));
      if (fd < 0) return false;
    }
    if (!SendAll(fd, &f, sizeof f)) {
      close(fd);
      fd = -1;
      if (!kept) return false;
    }
  }
  if (fd < 0) return false;
  bool answered = false;
  for (;;) {
    // The answer needs a hop to the peer and back: wait before looking. The
    // wait returns at once for anything else that reached this thread.
    if (!self->HasWaitingSends()) self->WaitForWake(-1, fd);
    self->ClearWake();
    ServeSentMessages(*self);
    Reply r{};
    const ssize_t n = recv(fd, &r, sizeof r, MSG_DONTWAIT);
    if (n == sizeof r && r.magic == kFrameMagic && r.seq == seq) {
      *result = static_cast<LRESULT>(r.result);
      answered = true;
      break;
    }
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR) || n > 0) break;  // peer gone or garbage
  }
  if (answered)
    t_sendConnections[key].push_back(fd);
  else
    close(fd);
  self->WakeIfPending();
  return answered;
}

}  // namespace platform::detail
