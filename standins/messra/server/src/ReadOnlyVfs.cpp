/*
 * Provides a SQLite VFS that opens files with O_RDONLY and answers write, truncate and delete
 * requests with an error. ReadOnlyVfs fills and registers its table once, keeping the default VFS
 * in pAppData for the path, access, randomness, sleep and time calls that are passed on. Open
 * gives a File its descriptor and method table, through which SQLite then reaches Read, FileSize
 * and Close; all three accept the descriptor -1.
 */
#include "ReadOnlyVfs.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace messra_server {
namespace {

constexpr char kName[] = "messra-read-only";

// SQLite allocates szOsFile bytes for this and passes it around as sqlite3_file*, so `base` must
// stay the first member for the casts to hold.
struct File {
  sqlite3_file base;
  int fd;  // -1: a log that is not there, read as empty
};

sqlite3_vfs* Default(sqlite3_vfs* vfs) { return static_cast<sqlite3_vfs*>(vfs->pAppData); }

int Close(sqlite3_file* file) {
  File* f = reinterpret_cast<File*>(file);
  if (f->fd >= 0) ::close(f->fd);
  f->fd = -1;
  return SQLITE_OK;
}

// Loops because pread may return less than asked. For 100 bytes at offset 0 of a 60-byte file it
// gets 60, then 0 ends the loop, the last 40 are zeroed and the short read is reported. With fd -1
// the loop is skipped and the whole buffer is zeroed.
int Read(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
  const File* f = reinterpret_cast<const File*>(file);
  char* out = static_cast<char*>(buffer);
  int got = 0;
  while (f->fd >= 0 && got < amount) {
    const ssize_t n = ::pread(f->fd, out + got, static_cast<size_t>(amount - got), offset + got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return SQLITE_IOERR_READ;
    if (n == 0) break;
    got += static_cast<int>(n);
  }
  if (got == amount) return SQLITE_OK;
  // SQLite counts on the rest of a short read being zeros.
  std::memset(out + got, 0, static_cast<size_t>(amount - got));
  return SQLITE_IOERR_SHORT_READ;
}

int Write(sqlite3_file*, const void*, int, sqlite3_int64) { return SQLITE_READONLY; }
int Truncate(sqlite3_file*, sqlite3_int64) { return SQLITE_READONLY; }
// Succeeds because no write ever goes through, so there is nothing to flush.
int Sync(sqlite3_file*, int) { return SQLITE_OK; }

int FileSize(sqlite3_file* file, sqlite3_int64* size) {
  const File* f = reinterpret_cast<const File*>(file);
  struct stat st {};
  if (f->fd >= 0 && ::fstat(f->fd, &st) != 0) return SQLITE_IOERR_FSTAT;
  *size = f->fd >= 0 ? st.st_size : 0;
  return SQLITE_OK;
}

// No lock: see the header.
int Lock(sqlite3_file*, int) { return SQLITE_OK; }
int CheckReservedLock(sqlite3_file*, int* reserved) {
  *reserved = 0;
  return SQLITE_OK;
}
// Tells SQLite that the opcode is not handled here, so it falls back on its own behaviour.
int FileControl(sqlite3_file*, int, void*) { return SQLITE_NOTFOUND; }
int SectorSize(sqlite3_file*) { return 4096; }
int DeviceCharacteristics(sqlite3_file*) { return 0; }

// Version 1: no shared memory.
sqlite3_io_methods Methods() {
  sqlite3_io_methods methods{};
  methods.iVersion = 1;
  methods.xClose = Close;
  methods.xRead = Read;
  methods.xWrite = Write;
  methods.xTruncate = Truncate;
  methods.xSync = Sync;
  methods.xFileSize = FileSize;
  methods.xLock = Lock;
  methods.xUnlock = Lock;
  methods.xCheckReservedLock = CheckReservedLock;
  methods.xFileControl = FileControl;
  methods.xSectorSize = SectorSize;
  methods.xDeviceCharacteristics = DeviceCharacteristics;
  return methods;
}
const sqlite3_io_methods kMethods = Methods();

int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
  File* f = reinterpret_cast<File*>(file);
  // SQLite calls xClose even after a failed open if pMethods is set, so it stays null until the
  // open has succeeded.
  f->base.pMethods = nullptr;
  f->fd = -1;
  if (!name) return SQLITE_CANTOPEN;
  const int fd = ::open(name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  struct stat st {};
  if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    ::close(fd);
    return SQLITE_CANTOPEN;
  }
  // A negative fd means open itself failed, with errno still its own. Only a missing log goes on,
  // with fd -1; a missing database is refused.
  if (fd < 0 && !(errno == ENOENT && (flags & SQLITE_OPEN_WAL))) return SQLITE_CANTOPEN;
  f->fd = fd;
  f->base.pMethods = &kMethods;
  // Reports read-only access whatever was asked, and leaves the other flag bits as they came.
  if (outFlags) *outFlags = (flags & ~(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) | SQLITE_OPEN_READONLY;
  return SQLITE_OK;
}

int Delete(sqlite3_vfs*, const char*, int) { return SQLITE_IOERR_DELETE; }

// The default VFS is passed to its own function in place of `vfs`, as that function may rely on
// its own pAppData.
int Access(sqlite3_vfs* vfs, const char* name, int flags, int* result) {
  return Default(vfs)->xAccess(Default(vfs), name, flags, result);
}
int FullPathname(sqlite3_vfs* vfs, const char* name, int size, char* out) {
  return Default(vfs)->xFullPathname(Default(vfs), name, size, out);
}
int Randomness(sqlite3_vfs* vfs, int size, char* out) { return Default(vfs)->xRandomness(Default(vfs), size, out); }
int Sleep(sqlite3_vfs* vfs, int microseconds) { return Default(vfs)->xSleep(Default(vfs), microseconds); }
int CurrentTime(sqlite3_vfs* vfs, double* now) { return Default(vfs)->xCurrentTime(Default(vfs), now); }
int LastError(sqlite3_vfs* vfs, int size, char* out) { return Default(vfs)->xGetLastError(Default(vfs), size, out); }

}  // namespace

const char* ReadOnlyVfs() {
  static std::once_flag once;
  // Static because SQLite keeps the pointer after registration.
  static sqlite3_vfs vfs{};
  std::call_once(once, [] {
    sqlite3_vfs* base = sqlite3_vfs_find(nullptr);
    vfs.iVersion = 1;
    vfs.szOsFile = sizeof(File);
    // Taken from the default VFS because FullPathname lets that one fill the buffer sized by this
    // limit.
    vfs.mxPathname = base->mxPathname;
    vfs.zName = kName;
    vfs.pAppData = base;
    vfs.xOpen = Open;
    vfs.xDelete = Delete;
    vfs.xAccess = Access;
    vfs.xFullPathname = FullPathname;
    vfs.xRandomness = Randomness;
    vfs.xSleep = Sleep;
    vfs.xCurrentTime = CurrentTime;
    vfs.xGetLastError = LastError;
    // The 0 keeps this from becoming the default VFS, so connections that do not name it are
    // unaffected.
    sqlite3_vfs_register(&vfs, 0);
  });
  return kName;
}

}  // namespace messra_server
