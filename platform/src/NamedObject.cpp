#include "platform/NamedObject.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "Internal.h"
#include "platform/Error.h"

#ifndef ERROR_INVALID_ADDRESS
#define ERROR_INVALID_ADDRESS 487L
#endif

namespace platform {

namespace {

std::string Utf8(LPCWSTR s) {
  std::string out;
  for (; *s; ++s) {
    char32_t c = *s;
    if (c >= 0xD800 && c < 0xDC00 && s[1] >= 0xDC00 && s[1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[1] - 0xDC00);
      ++s;
    }
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// A name safe for shm_open and file names: letters, digits and ._- kept,
// everything else %XX; long names become a hash so they stay under NAME_MAX.
std::string EncodeName(LPCWSTR name) {
  std::u16string n = name;
  for (const char16_t* prefix : {u"Local\\", u"Global\\"})
    if (n.rfind(prefix, 0) == 0) n.erase(0, std::char_traits<char16_t>::length(prefix));
  const std::string utf8 = Utf8(n.c_str());
  std::string out;
  static const char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : utf8) {
    if (std::isalnum(c) || c == '.' || c == '_' || c == '-') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  if (out.size() > 180) {
    unsigned long long h = 1469598103934665603ull;  // FNV-1a
    for (unsigned char c : utf8) h = (h ^ c) * 1099511628211ull;
    out = out.substr(0, 100) + "#" + std::to_string(h);
  }
  return out;
}

bool SetRange(int fd, short type, off_t start, bool wait) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = 1;
  int r;
  do {
    r = fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl);
  } while (r != 0 && errno == EINTR && wait);
  return r == 0;
}

// Whether path still names the file open as fd. Under the name lock (byte 0)
// of that file the answer holds: a lock file is only removed by a holder of
// its name lock.
bool StillNamed(int fd, const std::string& path) {
  struct stat open {}, named {};
  return fstat(fd, &open) == 0 && lstat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
         open.st_ino == named.st_ino;
}

// kindAndName: "<kind>-<encoded name>", as in the lock file's name.
// Keyed by the runtime folder, as the lock files are: a process of another
// folder (another session, a test's private one) would otherwise open these
// objects, or find no users in its own lock file and remove them as left by
// the dead.
std::string ShmNameOf(const std::string& dir, const std::string& kindAndName) {
  unsigned long long h = 1469598103934665603ull;  // FNV-1a
  for (unsigned char c : dir) h = (h ^ c) * 1099511628211ull;
  char folder[17];
  std::snprintf(folder, sizeof folder, "%016llx", h);
  return "/tarvello-" + std::to_string(geteuid()) + "-" + folder + "-" + kindAndName;
}

// Removes the lock files (and objects) of names nobody uses, left by
// processes that died holding them. A file is only removed under both its
// locks, and openers check after taking the name lock that the file they
// hold is still the named one, so no user can be left on a removed file.
void RemoveUnusedLockFiles(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  while (const dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    constexpr size_t kSuffix = 5;  // ".lock"
    if (name.rfind("obj-", 0) != 0 || name.size() <= 4 + kSuffix ||
        name.compare(name.size() - kSuffix, kSuffix, ".lock") != 0)
      continue;
    const std::string path = dir + "/" + name;
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) continue;
    if (SetRange(fd, F_WRLCK, 0, false)) {
      if (StillNamed(fd, path) && SetRange(fd, F_WRLCK, 1, false)) {
        shm_unlink(ShmNameOf(dir, name.substr(4, name.size() - 4 - kSuffix)).c_str());
        unlink(path.c_str());
      }
    }
    close(fd);  // drops its locks
  }
  closedir(d);
}

// One open of a named shared-memory object. A lock file beside the user's
// other runtime files carries two byte locks: byte 0 serialises open and
// close of the name, byte 1 is held shared by every user of the object. The
// closer that can take byte 1 exclusively is the last one and removes the
// object and the lock file. A process that dies drops its locks with its
// descriptors; what it leaves is removed by a later process's first open.
class SharedObjectFile {
 public:
  enum class Mode { kCreate, kOpen };
  // initialize runs under the name lock on a new object of the given size.
  template <typename Init>
  bool Open(const char* kind, LPCWSTR name, Mode mode, size_t size, Init initialize) {
    const std::string encoded = EncodeName(name);
    const std::string dir = detail::UserRuntimeDir();
    if (dir.empty()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return false;
    }
    SweepOnce(dir);
    m_shmName = ShmNameOf(dir, std::string(kind) + "-" + encoded);
    m_lockPath = dir + "/obj-" + kind + "-" + encoded + ".lock";
    for (;;) {
      m_lockFd = open(m_lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
      if (m_lockFd < 0) {
        SetLastErrorFromErrno();
        return false;
      }
      SetRange(m_lockFd, F_WRLCK, 0, true);
      if (StillNamed(m_lockFd, m_lockPath)) break;
      close(m_lockFd);  // removed by its last user meanwhile: open the name anew
    }
    bool ok = OpenLocked(mode, size, initialize);
    if (ok) ok = SetRange(m_lockFd, F_RDLCK, 1, false);
    SetRange(m_lockFd, F_UNLCK, 0, false);
    if (!ok) {
      const DWORD err = GetLastError();
      Close();
      SetLastError(err);
    }
    return ok;
  }

  ~SharedObjectFile() { Close(); }

  int fd() const { return m_fd; }
  size_t size() const { return m_size; }
  bool existed() const { return m_existed; }

 private:
  template <typename Init>
  bool OpenLocked(Mode mode, size_t size, Init initialize) {
    // Nobody holds the users lock: whatever exists under the name was left by
    // processes that died. On Windows it would be gone with them.
    if (SetRange(m_lockFd, F_WRLCK, 1, false)) {
      shm_unlink(m_shmName.c_str());
      SetRange(m_lockFd, F_UNLCK, 1, false);
    }
    m_fd = shm_open(m_shmName.c_str(), O_RDWR | O_CLOEXEC | (mode == Mode::kCreate ? O_CREAT | O_EXCL : 0), 0600);
    if (m_fd < 0 && mode == Mode::kCreate && errno == EEXIST) {
      m_existed = true;
      m_fd = shm_open(m_shmName.c_str(), O_RDWR | O_CLOEXEC, 0600);
    } else if (m_fd >= 0 && mode == Mode::kOpen) {
      m_existed = true;
    }
    if (m_fd < 0) {
      SetLastError(errno == ENOENT ? ERROR_FILE_NOT_FOUND : platform::ErrnoToWinError(errno));
      return false;
    }
    struct stat st {};
    if (fstat(m_fd, &st) != 0 || st.st_uid != geteuid()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return false;
    }
    if (!m_existed) {
      m_created = true;
      if (ftruncate(m_fd, static_cast<off_t>(size)) != 0 || !initialize(m_fd)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
      }
      m_size = size;
    } else {
      m_size = static_cast<size_t>(st.st_size);
    }
    return true;
  }

  static void SweepOnce(const std::string& dir) {
    static std::mutex lock;
    static std::string swept;
    std::lock_guard<std::mutex> g(lock);
    if (swept == dir) return;
    RemoveUnusedLockFiles(dir);
    swept = dir;
  }

  void Close() {
    if (m_lockFd < 0) return;
    SetRange(m_lockFd, F_WRLCK, 0, true);
    SetRange(m_lockFd, F_UNLCK, 1, false);
    // A failed open may hold a file removed since it let the name lock go.
    if (StillNamed(m_lockFd, m_lockPath) && SetRange(m_lockFd, F_WRLCK, 1, false)) {
      if (m_fd >= 0 || m_created) shm_unlink(m_shmName.c_str());
      unlink(m_lockPath.c_str());
    }
    if (m_fd >= 0) close(m_fd);
    close(m_lockFd);  // drops every lock of this open
    m_fd = m_lockFd = -1;
  }

  std::string m_shmName;
  std::string m_lockPath;
  int m_lockFd = -1;
  int m_fd = -1;
  size_t m_size = 0;
  bool m_existed = false;
  bool m_created = false;
};

// The holder's ids sit beside the mutex so that a waiter that gives up can
// say who keeps it (a watchdog must not blame the wrong program). Only the
// holding thread writes them: after taking the mutex, and before giving it
// up for the last time; others only read them, so they are atomic.
struct SharedMutexBlock {
  DWORD magic;
  DWORD ownerPid;  // 0 while free (or for a moment around a take or give-up)
  pthread_mutex_t mutex;
  DWORD ownerTid;
  DWORD ownerDepth;
};
constexpr DWORD kMutexMagic = 0x5854554E;  // "NUTX": the layout with the holder's ids

DWORD Load(DWORD& field) { return std::atomic_ref<DWORD>(field).load(std::memory_order_relaxed); }
void Store(DWORD& field, DWORD value) { std::atomic_ref<DWORD>(field).store(value, std::memory_order_relaxed); }

bool InitMutex(pthread_mutex_t* m, bool shared) {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
  if (shared) pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
  const bool ok = pthread_mutex_init(m, &attr) == 0;
  pthread_mutexattr_destroy(&attr);
  return ok;
}

class NamedMutex final : public KernelObject {
 public:
  NamedMutex() = default;

  bool OpenShared(LPCWSTR name, SharedObjectFile::Mode mode) {
    const bool ok = m_file.Open("mutex", name, mode, sizeof(SharedMutexBlock), [](int fd) {
      void* p = mmap(nullptr, sizeof(SharedMutexBlock), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
      if (p == MAP_FAILED) return false;
      auto* block = static_cast<SharedMutexBlock*>(p);
      const bool inited = InitMutex(&block->mutex, true);
      block->magic = inited ? kMutexMagic : 0;
      munmap(p, sizeof(SharedMutexBlock));
      return inited;
    });
    if (!ok) return false;
    if (m_file.size() < sizeof(SharedMutexBlock)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return false;
    }
    void* p = mmap(nullptr, sizeof(SharedMutexBlock), PROT_READ | PROT_WRITE, MAP_SHARED, m_file.fd(), 0);
    if (p == MAP_FAILED) {
      SetLastErrorFromErrno();
      return false;
    }
    m_block = static_cast<SharedMutexBlock*>(p);
    m_mapped = true;
    if (m_block->magic != kMutexMagic) {
      SetLastError(ERROR_INVALID_HANDLE);
      return false;
    }
    return true;
  }

  bool OpenPrivate() {
    m_block = new SharedMutexBlock{};
    m_block->magic = kMutexMagic;
    return InitMutex(&m_block->mutex, false);
  }

  bool existed() const { return m_file.existed(); }

  bool IsWaitable() const override { return true; }
  AcquireResult TryAcquireLocked() override {
    const int r = pthread_mutex_trylock(&m_block->mutex);
    if (r == 0) {
      RecordTaken(false);
      return AcquireResult::kAcquired;
    }
    if (r == EOWNERDEAD) {
      pthread_mutex_consistent(&m_block->mutex);
      RecordTaken(true);
      return AcquireResult::kAbandoned;
    }
    return AcquireResult::kNotSignalled;
  }
  void UndoAcquireLocked() override { Unlock(); }
  // Owners in other processes cannot notify us.
  DWORD PollIntervalMs() const override { return m_mapped ? 1 : 0; }

  bool ReleaseOwnership() {
    if (!Unlock()) {
      SetLastError(ERROR_NOT_OWNER);
      return false;
    }
    NotifyWaiters();
    return true;
  }

  DWORD OwnerProcessId() const { return Load(m_block->ownerPid); }

 protected:
  ~NamedMutex() override {
    if (m_mapped)
      munmap(m_block, sizeof(SharedMutexBlock));
    else
      delete m_block;
  }

 private:
  static DWORD CurrentTid() { return static_cast<DWORD>(gettid()); }
  bool Unlock() {
    // Only the holding thread finds its own id there.
    const bool mine = Load(m_block->ownerTid) == CurrentTid();
    const DWORD depth = Load(m_block->ownerDepth);
    if (mine && depth <= 1) RecordFree();
    if (mine && depth > 1) Store(m_block->ownerDepth, depth - 1);
    if (pthread_mutex_unlock(&m_block->mutex) == 0) return true;
    if (mine) RecordOwner(depth);
    return false;
  }
  // abandoned: the count of a dead holder is gone; a take by the holding thread is a level more.
  void RecordTaken(bool abandoned) {
    const DWORD depth = Load(m_block->ownerDepth);
    RecordOwner(!abandoned && depth > 0 && Load(m_block->ownerTid) == CurrentTid() ? depth + 1 : 1);
  }
  void RecordOwner(DWORD depth) {
    Store(m_block->ownerTid, CurrentTid());
    Store(m_block->ownerDepth, depth);
    Store(m_block->ownerPid, static_cast<DWORD>(getpid()));
  }
  void RecordFree() {
    Store(m_block->ownerPid, 0);
    Store(m_block->ownerDepth, 0);
    Store(m_block->ownerTid, 0);
  }

  SharedObjectFile m_file;
  SharedMutexBlock* m_block = nullptr;
  bool m_mapped = false;
};

class Section final : public KernelObject {
 public:
  bool OpenShared(LPCWSTR name, SharedObjectFile::Mode mode, size_t size) {
    return m_file.Open("section", name, mode, size, [](int) { return true; });
  }
  bool OpenPrivate(size_t size) {
    m_privateFd = memfd_create("section", MFD_CLOEXEC);
    if (m_privateFd < 0 || ftruncate(m_privateFd, static_cast<off_t>(size)) != 0) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return false;
    }
    m_privateSize = size;
    return true;
  }
  int fd() const { return m_privateFd >= 0 ? m_privateFd : m_file.fd(); }
  size_t size() const { return m_privateFd >= 0 ? m_privateSize : m_file.size(); }
  bool existed() const { return m_file.existed(); }

 protected:
  ~Section() override {
    if (m_privateFd >= 0) close(m_privateFd);
  }

 private:
  SharedObjectFile m_file;
  int m_privateFd = -1;
  size_t m_privateSize = 0;
};

struct View {
  size_t length;
  KernelRef<Section> section;
};
std::mutex g_viewsLock;
std::map<const void*, View>& Views() {
  static auto* views = new std::map<const void*, View>;
  return *views;
}

template <typename T>
HANDLE Publish(KernelRef<T> object, bool existed) {
  HANDLE h = InsertHandle(object.get());
  if (h) SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return h;
}

}  // namespace

}  // namespace platform

using platform::SharedObjectFile;

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCWSTR name) {
  auto mutex = platform::MakeKernelObject<platform::NamedMutex>();
  const bool named = name && *name;
  if (!(named ? mutex->OpenShared(name, SharedObjectFile::Mode::kCreate) : mutex->OpenPrivate())) return nullptr;
  const bool existed = mutex->existed();
  if (initialOwner && !existed) mutex->TryAcquireLocked();
  return platform::Publish(mutex, existed);
}

HANDLE OpenMutexW(DWORD, BOOL, LPCWSTR name) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto mutex = platform::MakeKernelObject<platform::NamedMutex>();
  if (!mutex->OpenShared(name, SharedObjectFile::Mode::kOpen)) return nullptr;
  return platform::Publish(mutex, false);
}

BOOL ReleaseMutex(HANDLE handle) {
  auto mutex = platform::LookupHandleAs<platform::NamedMutex>(handle);
  return mutex && mutex->ReleaseOwnership() ? TRUE : FALSE;
}

DWORD platform::MutexOwnerProcessId(HANDLE handle) {
  auto mutex = platform::LookupHandleAs<platform::NamedMutex>(handle);
  return mutex ? mutex->OwnerProcessId() : 0;
}

HANDLE CreateFileMappingW(HANDLE file, LPSECURITY_ATTRIBUTES, DWORD protect, DWORD sizeHigh, DWORD sizeLow,
                          LPCWSTR name) {
  if (file != INVALID_HANDLE_VALUE) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  const unsigned long long size = (static_cast<unsigned long long>(sizeHigh) << 32) | sizeLow;
  if (size == 0 || (protect & 0xFF) == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto section = platform::MakeKernelObject<platform::Section>();
  const bool ok = name && *name ? section->OpenShared(name, SharedObjectFile::Mode::kCreate, size)
                                : section->OpenPrivate(size);
  if (!ok) return nullptr;
  return platform::Publish(section, section->existed());
}

HANDLE OpenFileMappingW(DWORD, BOOL, LPCWSTR name) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto section = platform::MakeKernelObject<platform::Section>();
  if (!section->OpenShared(name, SharedObjectFile::Mode::kOpen, 0)) return nullptr;
  return platform::Publish(section, false);
}

LPVOID MapViewOfFile(HANDLE handle, DWORD access, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes) {
  auto section = platform::LookupHandleAs<platform::Section>(handle);
  if (!section) return nullptr;
  const unsigned long long offset = (static_cast<unsigned long long>(offsetHigh) << 32) | offsetLow;
  const size_t total = section->size();
  if (offset % static_cast<unsigned long long>(sysconf(_SC_PAGESIZE)) != 0 || offset >= total ||
      (bytes && bytes > total - offset)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const size_t length = bytes ? bytes : total - static_cast<size_t>(offset);
  const int prot = (access & (FILE_MAP_WRITE | FILE_MAP_COPY)) ? PROT_READ | PROT_WRITE : PROT_READ;
  const int flags = (access & FILE_MAP_COPY) && !(access & FILE_MAP_WRITE) ? MAP_PRIVATE : MAP_SHARED;
  void* p = mmap(nullptr, length, prot, flags, section->fd(), static_cast<off_t>(offset));
  if (p == MAP_FAILED) {
    platform::SetLastErrorFromErrno();
    return nullptr;
  }
  std::lock_guard<std::mutex> g(platform::g_viewsLock);
  platform::Views()[p] = platform::View{length, section};
  return p;
}

BOOL UnmapViewOfFile(LPCVOID address) {
  platform::View view;
  {
    std::lock_guard<std::mutex> g(platform::g_viewsLock);
    auto it = platform::Views().find(address);
    if (it == platform::Views().end()) {
      SetLastError(ERROR_INVALID_ADDRESS);
      return FALSE;
    }
    view = std::move(it->second);
    platform::Views().erase(it);
  }
  munmap(const_cast<void*>(address), view.length);
  return TRUE;
}
