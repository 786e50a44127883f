#include "games/PatchTask.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "GameLog.h"
#include "games/ArchiveExtraction.h"
#include "games/EntryPath.h"
#include "games/Md5.h"
#include "games/PatchStream.h"
#include "games/SevenZipLibrary.h"
#include "games/TemporaryList.h"
#include "games/UpdateCore.h"
#include "games/UpdateVersion.h"
#include "platform/Error.h"
#include "platform/FileSystem.h"
#include "platform/KernelObject.h"
#include "platform/Profile.h"
#include "platform/Text.h"
#include "runtime/FileEx.h"
#include "GamePath.h"
#include "PatchReadAhead.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kHeadSize = 28;   // fixed header fields after magic, version and size
constexpr std::uint32_t kRecordSize = 300;
constexpr std::uint32_t kNameSize = 260;
constexpr std::uint32_t kPiece = 1u << 20;
// Written bytes between two starts of write-back, so the closing fsync of a
// file finds most of it on its way to disk already.
constexpr std::uint32_t kWriteBackStep = 8u << 20;
// Written files waiting for their fsync; each holds a descriptor or two.
constexpr std::size_t kSyncQueue = 32;
constexpr int kCorrupted = 2012;
constexpr int kVersionMismatch = 2013;
constexpr int kHashMismatch = 2014;
constexpr int kStopped = 2016;
constexpr int kNotFound = 2011;
constexpr int kCannotOpen = 2018;

// CFileEx mode: read an existing file; others may read, handle not inherited.
constexpr unsigned kReadMode = 0xA0;

std::uint32_t U32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint16_t U16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

struct Failure {
  int type;
  int code;
};

struct Header {
  std::uint32_t headerSize;
  std::uint32_t requiredVersion;
  std::uint16_t flags;
  std::uint8_t md5[16];
  std::uint32_t payloadSize;
};

struct Record {
  std::string rawName;   // bytes in the task's code page
  std::u16string name;   // normalized, "/" separated
  fs::path path;         // under the target folder
  std::uint8_t oldMd5[16];
  std::uint8_t newMd5[16];
  std::uint32_t fileSize;
  std::uint32_t dataSize;
  bool IsNew() const { return Md5IsZero(oldMd5); }
};

bool EqualNoCase(const std::u16string& a, const std::u16string& b) { return platform::CompareNoCase(a, b) == 0; }

std::u16string Normalized(const std::u16string& name) {
  fs::path ignored;
  std::u16string out;
  if (!entrypath::Resolve(fs::path("/"), name, &ignored, &out)) return name;
  return out;
}

int LastWinError() { return static_cast<int>(platform::ErrnoToWinError(errno)); }

// Writes all of `data` at `offset`; 0, or the Windows error of the failure.
int WriteAllAt(int fd, const char* data, std::size_t size, std::uint64_t offset) {
  while (size > 0) {
    const ssize_t n = ::pwrite(fd, data, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return LastWinError();
    if (n == 0) return ERROR_DISK_FULL;
    data += n;
    size -= static_cast<std::size_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
  return 0;
}

// A file handle of the platform layer (its sharing holds between the suite's
// processes, as CFileEx's does) with the descriptor behind it.
class PatchFileHandle {
 public:
  PatchFileHandle() = default;
  PatchFileHandle(const PatchFileHandle&) = delete;
  PatchFileHandle& operator=(const PatchFileHandle&) = delete;
  ~PatchFileHandle() { Close(); }

  // `access` GENERIC_* bits, others may read. Windows error code on failure, else 0.
  int Open(const fs::path& path, DWORD access, DWORD disposition) {
    Close();
    const std::u16string wide = platform::Utf8ToWide(path.string());
    m_handle = CreateFileW(wide.c_str(), access, FILE_SHARE_READ, nullptr, disposition, 0, nullptr);
    if (m_handle == INVALID_HANDLE_VALUE) {
      m_handle = nullptr;
      return static_cast<int>(GetLastError());
    }
    m_fd = platform::FileDescriptor(m_handle);
    return 0;
  }
  int Fd() const { return m_fd; }
  bool IsOpen() const { return m_handle != nullptr; }
  HANDLE Release() {
    HANDLE h = m_handle;
    m_handle = nullptr;
    m_fd = -1;
    return h;
  }
  void Close() {
    if (m_handle) CloseHandle(m_handle);
    m_handle = nullptr;
    m_fd = -1;
  }

 private:
  HANDLE m_handle = nullptr;
  int m_fd = -1;
};

// Forces written files to disk on a thread of its own, in the order they
// were handed over, so the apply pass writes the next file while the last
// one's data reaches the disk. The patch thread owns it; Wait (or the
// destructor) returns once every handed file is on disk and closed.
class PatchSyncer {
 public:
  PatchSyncer() = default;
  PatchSyncer(const PatchSyncer&) = delete;
  PatchSyncer& operator=(const PatchSyncer&) = delete;
  ~PatchSyncer() {
    std::u16string ignored;
    Wait(&ignored);
  }

  // Takes the handle; blocks while many files still wait for the disk.
  void Hand(HANDLE file, const std::u16string& name) {
    std::unique_lock<std::mutex> lock(m_lock);
    if (!m_thread.joinable()) {
      try {
        m_thread = std::thread(&PatchSyncer::Loop, this);
      } catch (const std::system_error&) {
        // No thread: this file is forced here and now.
        lock.unlock();
        Force(file, name);
        return;
      }
    }
    m_roomOrDone.wait(lock, [&] { return m_queue.size() < kSyncQueue; });
    m_queue.push_back({file, name});
    m_work.notify_one();
  }

  // Waits for every handed file; the Windows error of the first that could
  // not be forced to disk (its name in `name`), else 0.
  int Wait(std::u16string* name) {
    {
      std::lock_guard<std::mutex> guard(m_lock);
      m_quit = true;
    }
    m_work.notify_one();
    if (m_thread.joinable()) m_thread.join();
    std::lock_guard<std::mutex> guard(m_lock);
    m_quit = false;
    *name = m_failedName;
    return m_failure;
  }

 private:
  struct Entry {
    HANDLE file;
    std::u16string name;
  };

  void Loop() {
    for (;;) {
      Entry entry;
      {
        std::unique_lock<std::mutex> lock(m_lock);
        m_work.wait(lock, [&] { return m_quit || !m_queue.empty(); });
        if (m_queue.empty()) return;
        entry = std::move(m_queue.front());
        m_queue.pop_front();
      }
      m_roomOrDone.notify_all();
      Force(entry.file, entry.name);
    }
  }

  void Force(HANDLE file, const std::u16string& name) {
    const int fd = platform::FileDescriptor(file);
    int code = 0;
    while (fd >= 0 && ::fsync(fd) != 0) {
      if (errno == EINTR) continue;
      if (errno != EINVAL) code = LastWinError();
      break;
    }
    CloseHandle(file);
    if (code == 0) return;
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_failure == 0) {
      m_failure = code;
      m_failedName = name;
    }
  }

  std::mutex m_lock;
  std::condition_variable m_work;        // an entry or the end, for Loop
  std::condition_variable m_roomOrDone;  // room in the queue, for Hand
  std::deque<Entry> m_queue;             // guarded by m_lock
  bool m_quit = false;                   // guarded by m_lock
  int m_failure = 0;                     // guarded by m_lock
  std::u16string m_failedName;           // guarded by m_lock
  std::thread m_thread;                  // patch thread only
};

// One run of the patch thread. Failures are thrown as Failure and reported
// by the caller; stream errors carry their own (type, code).
class PatchRun {
 public:
  explicit PatchRun(PatchTask* task) : m_task(task) {}
  Failure Run();

 private:
  void Progress(int percent) {
    if (m_task->progress) m_task->progress(m_task, percent);
  }
  bool Stopped() const { return m_task->stop.load() != 0; }
  bool Syncing() const { return !(m_task->flags & PatchTask::kNoSync); }
  // A written file is forced to disk (on the syncer's thread), unless the
  // owner waived it (fuzzing, tests); closed either way.
  void Written(PatchFileHandle& out, const std::u16string& name) {
    if (Syncing() && out.IsOpen())
      m_syncer.Hand(out.Release(), name);
    else
      out.Close();
  }
  [[noreturn]] void Fail(int type, int code, const std::u16string& message) {
    m_task->message = message;
    throw Failure{type, code};
  }
  void FailPackage(int type, int code) { Fail(type, code, m_task->patchFile); }
  // A failed payload read, in the stream's (type, code) form.
  [[noreturn]] void FailStream(std::uint64_t r) {
    GAMES_LOG(2, u"[Patch]psread %d:%d", static_cast<int>(ResultType(r)), static_cast<int>(ResultCode(r)));
    Fail(static_cast<int>(ResultType(r)), static_cast<int>(ResultCode(r)), m_task->patchFile);
  }

  void OpenPackage();
  void ReadHeader();
  void CheckRequiredVersion();
  void Verify();
  void Apply();
  void Finish();

  // Reads exactly count bytes of payload into buffer; the number read.
  std::uint32_t ReadPayload(void* buffer, std::uint32_t count);
  // Verifying: fails unless `count` more bytes fit in the declared payload.
  void CheckPayloadRoom(std::uint32_t count);
  // Reads one record head; verifying, the bytes are counted and a clean end
  // of the payload gives false.
  bool ReadRecordHead(Record* record, bool verifying);
  // Verifying: keeps decoded bytes for the apply pass.
  void Stage(const char* data, std::uint32_t size);
  // Apply pass: the next `count` bytes of the decoded copy or the stored
  // payload; the number read.
  std::uint32_t ReadSource(void* buffer, std::uint32_t count);
  std::uint64_t SourcePosition();
  void ApplyNewFile(const Record& record);
  void ApplyEdits(const Record& record);
  // A file named in the replace-last list is written under a temporary name
  // beside it (recorded for Finish); true when redirected.
  bool RedirectIfLast(const Record& record, fs::path* path);
  // Copies `size` bytes of payload to `out` at `*offset`, which it advances.
  void CopyData(PatchFileHandle& out, std::uint64_t* offset, std::uint32_t size, const Record& record);
  // Moves payload bytes straight from the decoded copy; false when the
  // file systems cannot, and the caller copies through memory.
  bool CopyRange(int out, std::uint64_t* offset, std::uint32_t size, const Record& record);
  void WaitForDisk();
  // Reads the written file back through its own handle, still open.
  void CheckWrittenHash(const Record& record, PatchFileHandle& out);
  // Access for the files the apply pass writes.
  DWORD OutputAccess() const {
    return GENERIC_WRITE | ((m_task->flags & PatchTask::kCheckHash) ? GENERIC_READ : 0u);
  }
  void ApplyProgress(unsigned piece);
  void Cleanup();

  PatchTask* m_task;
  fs::path m_target;
  CFileEx m_package;
  std::uint64_t m_packageLength = 0;
  Header m_header{};
  std::unique_ptr<CPatchStream> m_stream;
  // Verifying: decodes ahead of the checks. Declared after the stream it
  // reads, so it stops first.
  std::unique_ptr<PatchReadAhead> m_readAhead;
  std::uint64_t m_payloadRead = 0;
  std::size_t m_records = 0;
  std::vector<fs::path> m_temporaries;  // redirected files not yet moved
  // A compressed payload is decoded once: the verification pass keeps the
  // decoded bytes here and the apply pass reads them back.
  PatchFileHandle m_staging;
  std::u16string m_stagingPath;
  std::uint64_t m_stagingWritten = 0;
  std::uint64_t m_stagingRead = 0;  // apply pass position in the decoded copy
  bool m_copyRange = true;          // copy_file_range works from the decoded copy
  bool m_verifying = false;
  std::uint64_t m_applyLength = 0;  // length of what the apply pass reads
  std::vector<char> m_buffer = std::vector<char>(kPiece);
  PatchSyncer m_syncer;
};

Failure PatchRun::Run() {
  try {
    m_task->message.clear();
    GAMES_LOG(0, u"[Patch]patch %s", m_task->patchFile.c_str());
    m_target = platform::NativePath(m_task->targetFolder);
    OpenPackage();
    ReadHeader();
    if (m_task->flags & PatchTask::kCheckVersion) CheckRequiredVersion();
    Progress(0);
    Verify();
    Progress(50);
    Apply();
    Finish();
    Cleanup();
    return Failure{0, 0};
  } catch (const Failure& failure) {
    Cleanup();
    return failure;
  } catch (const CFileExException& e) {
    GAMES_LOG(2, u"[Patch]%s %d:%d", e.GetErrorMessage().c_str(), 1, e.GetErrorCode());
    Cleanup();
    if (m_task->message.empty()) m_task->message = m_task->patchFile;
    return Failure{1, e.GetErrorCode()};
  }
}

void PatchRun::OpenPackage() {
  CFileExException error;
  if (!m_package.Open(m_task->patchFile, kReadMode, &error)) {
    int code = error.GetErrorCode();
    GAMES_LOG(2, u"[Patch]open %d:%d", 1, code);
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) FailPackage(3, kNotFound);
    FailPackage(1, kCannotOpen);
  }
  m_packageLength = m_package.GetLength();
}

void PatchRun::ReadHeader() {
  unsigned char head[8 + kHeadSize];
  unsigned got = 0;
  while (got < sizeof head) {
    unsigned n = m_package.Read(head + got, static_cast<unsigned>(sizeof head - got));
    if (n == 0) break;
    got += n;
  }
  if (got < sizeof head || std::memcmp(head, "ZEPA", 4) != 0 || U16(head + 4) != 1 || U16(head + 6) < kHeadSize) {
    GAMES_LOG(2, u"[Patch]corrupted");
    FailPackage(3, kCorrupted);
  }
  m_header.headerSize = U16(head + 6);
  m_header.requiredVersion = U32(head + 8);
  m_header.flags = U16(head + 12);
  std::memcpy(m_header.md5, head + 14, 16);
  m_header.payloadSize = U32(head + 32);
  if (8ull + m_header.headerSize > m_packageLength) {
    GAMES_LOG(2, u"[Patch]corrupted");
    FailPackage(3, kCorrupted);
  }
}

void PatchRun::CheckRequiredVersion() {
  std::u16string ini = m_task->targetFolder + u"/" + m_task->iniFile;
  WCHAR text[32] = {};
  GetPrivateProfileStringW(m_task->iniSection.c_str(), m_task->iniKey.c_str(), u"", text, 32, ini.c_str());
  const std::uint32_t required = m_header.requiredVersion;
  UpdateVersion have;
  bool ok = have.ParseText(text) && have.a == required / 1000000 && have.b == required / 1000 % 1000 &&
            have.c == required % 1000;
  if (!ok) {
    char wanted[40];
    std::snprintf(wanted, sizeof wanted, "%u.%u.%u", required / 1000000, required / 1000 % 1000, required % 1000);
    std::u16string wantedText = platform::Utf8ToWide(wanted);
    GAMES_LOG(2, u"[Patch]check ver failed, %s!=%s", text, wantedText.c_str());
    FailPackage(3, kVersionMismatch);
  }
}

void PatchRun::CheckPayloadRoom(std::uint32_t count) {
  // Nothing past the declared payload is decoded (or kept): a payload that
  // runs on is damaged whatever follows.
  if (m_payloadRead + count > m_header.payloadSize) {
    GAMES_LOG(2, u"[Patch]corrupted");
    FailPackage(3, kCorrupted);
  }
}

void PatchRun::Stage(const char* data, std::uint32_t size) {
  const int code = WriteAllAt(m_staging.Fd(), data, size, m_stagingWritten);
  if (code != 0) {
    GAMES_LOG(2, u"[Patch]%s %d:%d", m_stagingPath.c_str(), 1, code);
    FailPackage(1, code);
  }
  m_stagingWritten += size;
}

std::uint32_t PatchRun::ReadPayload(void* buffer, std::uint32_t count) {
  if (!m_verifying) return ReadSource(buffer, count);
  CheckPayloadRoom(count);
  std::uint64_t r = m_readAhead->Read(buffer, count);
  if (ResultType(r) != 0) FailStream(r);
  return ResultCode(r);
}

std::uint32_t PatchRun::ReadSource(void* buffer, std::uint32_t count) {
  if (!m_staging.IsOpen()) {
    std::uint64_t r = m_stream->Read(buffer, count);
    if (ResultType(r) != 0) FailStream(r);
    return ResultCode(r);
  }
  std::uint32_t done = 0;
  auto* out = static_cast<char*>(buffer);
  while (done < count) {
    const ssize_t n = ::pread(m_staging.Fd(), out + done, count - done, static_cast<off_t>(m_stagingRead));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) FailPackage(1, LastWinError());
    if (n == 0) break;
    done += static_cast<std::uint32_t>(n);
    m_stagingRead += static_cast<std::uint64_t>(n);
  }
  return done;
}

std::uint64_t PatchRun::SourcePosition() { return m_staging.IsOpen() ? m_stagingRead : m_stream->Position(); }

bool PatchRun::ReadRecordHead(Record* record, bool verifying) {
  if (verifying && m_payloadRead == m_header.payloadSize) {
    // The declared payload is read: the stream must end here too.
    char probe;
    std::uint64_t r = m_readAhead->Read(&probe, 1);
    if (ResultType(r) == 0 && ResultCode(r) == 0) return false;
    GAMES_LOG(2, u"[Patch]corrupted");
    FailPackage(3, kCorrupted);
  }
  unsigned char head[kRecordSize];
  std::uint32_t got = ReadPayload(head, kRecordSize);
  if (verifying && got == 0) return false;
  if (verifying) m_payloadRead += got;
  if (got != kRecordSize) {
    GAMES_LOG(2, u"[Patch]r!=read");
    FailPackage(3, kCorrupted);
  }
  const void* nul = std::memchr(head, 0, kNameSize);
  if (!nul) {
    GAMES_LOG(2, u"[Patch]corrupted");
    FailPackage(3, kCorrupted);
  }
  record->rawName.assign(reinterpret_cast<const char*>(head), static_cast<const unsigned char*>(nul) - head);
  std::memcpy(record->oldMd5, head + 260, 16);
  std::memcpy(record->newMd5, head + 276, 16);
  record->fileSize = U32(head + 292);
  record->dataSize = U32(head + 296);

  std::u16string wide;
  std::uint64_t converted = MultiByteToWide(m_task->codePage, record->rawName, &wide);
  if (ResultType(converted) != 0) {
    GAMES_LOG(2, u"[Patch]c2t:%s-%d %d:%d", platform::AnsiToWide(record->rawName).c_str(), m_task->codePage,
              static_cast<int>(ResultType(converted)), static_cast<int>(ResultCode(converted)));
    Fail(static_cast<int>(ResultType(converted)), static_cast<int>(ResultCode(converted)), m_task->patchFile);
  }
  // A name that would leave the game folder marks a damaged or hostile package.
  if (!entrypath::Resolve(m_target, wide, &record->path, &record->name) ||
      !entrypath::HasNoLinkBelow(m_target, fs::path(record->name))) {
    GAMES_LOG(2, u"[Patch]bad name: %s", wide.c_str());
    FailPackage(3, kCorrupted);
  }
  return true;
}

void PatchRun::Verify() {
  const bool bzip2 = (m_header.flags & 1) != 0;
  const std::uint64_t start = 8ull + m_header.headerSize;
  if (bzip2) {
    auto stream = std::make_unique<CBz2PatchStream>();
    if (!stream->Open(&m_package, start)) FailPackage(1, ERROR_NOT_ENOUGH_MEMORY);
    m_stream = std::move(stream);
    std::u16string suffix;
    entrypath::TemporaryBeside(platform::NativePath(m_task->patchFile), &suffix);
    m_stagingPath = m_task->patchFile + suffix;
    const int code =
        m_staging.Open(platform::NativePath(m_stagingPath), GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS);
    if (code != 0) {
      GAMES_LOG(2, u"[Patch]open %d:%d", 1, code);
      m_stagingPath.clear();
      FailPackage(1, kCannotOpen);
    }
  } else {
    auto stream = std::make_unique<CRawPatchStream>();
    stream->Open(&m_package, start);
    m_stream = std::move(stream);
  }

  // Every decoded byte is hashed and kept as the decoder delivers it: the
  // checks below refuse a payload with a byte more or less than declared, so
  // what was hashed is then exactly the payload.
  Md5 md5;
  const std::uint64_t payloadSize = m_header.payloadSize;
  try {
    m_readAhead = std::make_unique<PatchReadAhead>(m_stream.get(), payloadSize + 1,
                                                   [this, &md5](const char* data, std::uint32_t size) {
                                                     md5.Update(data, size);
                                                     if (m_staging.IsOpen()) Stage(data, size);
                                                   });
  } catch (const std::system_error& e) {
    GAMES_LOG(2, u"[Patch]bthrd %d:%d", 2, e.code().value());
    FailPackage(2, e.code().value());
  }
  m_verifying = true;
  auto progress = [&] {
    if (payloadSize) Progress(static_cast<int>(m_payloadRead * 50 / payloadSize));
  };
  for (;;) {
    if (Stopped()) FailPackage(3, kStopped);
    Record record;
    if (!ReadRecordHead(&record, true)) break;
    std::uint64_t consumed = 0;
    std::uint64_t written = 0;  // keep + length over the record
    unsigned piece = 0;
    auto readData = [&](std::uint64_t size) {
      while (size > 0) {
        if (Stopped()) FailPackage(3, kStopped);
        // Looked at in place: the sink has hashed and kept it already.
        const auto want = static_cast<std::uint32_t>(std::min<std::uint64_t>(size, kPiece));
        CheckPayloadRoom(want);
        const char* data = nullptr;
        const std::uint64_t r = m_readAhead->Take(&data, want);
        if (ResultType(r) != 0) FailStream(r);
        const std::uint32_t got = ResultCode(r);
        m_payloadRead += got;
        if (got == 0) {
          GAMES_LOG(2, u"[Patch]psread !=read");
          FailPackage(3, kCorrupted);
        }
        if (piece++ % 8 == 0) progress();
        size -= got;
      }
    };
    if (record.IsNew()) {
      if (record.fileSize != record.dataSize) {
        GAMES_LOG(2, u"[Patch]filesize!=datasize");
        FailPackage(3, kCorrupted);
      }
      readData(record.dataSize);
      // A folder in the file's place would stop the apply pass half-way.
      struct stat st {};
      if (lstat(record.path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        GAMES_LOG(2, u"[Patch]open %d:%d", 1, static_cast<int>(ERROR_ACCESS_DENIED));
        Fail(1, kCannotOpen, record.name);
      }
    } else {
      while (consumed < record.dataSize) {
        if (record.dataSize - consumed < 8) {
          GAMES_LOG(2, u"[Patch]tfs pass end");
          FailPackage(3, kCorrupted);
        }
        unsigned char edit[8];
        std::uint32_t got = ReadPayload(edit, 8);
        m_payloadRead += got;
        if (got != 8) {
          GAMES_LOG(2, u"[Patch]psread !=read");
          FailPackage(3, kCorrupted);
        }
        consumed += 8;
        std::uint32_t keep = U32(edit), length = U32(edit + 4);
        if (length > record.dataSize - consumed) {
          GAMES_LOG(2, u"[Patch]data pass end");
          FailPackage(3, kCorrupted);
        }
        written += static_cast<std::uint64_t>(keep) + length;
        if (written > record.fileSize) {
          GAMES_LOG(2, u"[Patch]read>filesize");
          FailPackage(3, kCorrupted);
        }
        readData(length);
        consumed += length;
      }
      // Editing a file that is not there would fail half-way through the
      // apply pass: refuse before anything is written.
      struct stat st {};
      if (stat(record.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        GAMES_LOG(2, u"[Patch]open %d:%d", 1, static_cast<int>(platform::ErrnoToWinError(errno)));
        Fail(1, kCannotOpen, record.name);
      }
    }
    ++m_records;
    progress();
  }
  if (m_payloadRead != payloadSize) {
    GAMES_LOG(2, u"[Patch]corrupted");
    FailPackage(3, kCorrupted);
  }
  m_verifying = false;
  m_readAhead.reset();
  std::uint8_t digest[16];
  md5.Finish(digest);
  if (std::memcmp(digest, m_header.md5, 16) != 0) {
    GAMES_LOG(2, u"[Patch]hash failed.\n Expect:%s\n Calc:%s", Md5ToHex(m_header.md5).c_str(),
              Md5ToHex(digest).c_str());
    FailPackage(3, kCorrupted);
  }
}

void PatchRun::ApplyProgress(unsigned piece) {
  if (piece % 8 == 0 && m_applyLength)
    Progress(50 + static_cast<int>(std::min<std::uint64_t>(SourcePosition(), m_applyLength) * 50 / m_applyLength));
}

bool PatchRun::CopyRange(int out, std::uint64_t* offset, std::uint32_t size, const Record& record) {
  if (!m_staging.IsOpen() || !m_copyRange) return false;
  auto from = static_cast<off64_t>(m_stagingRead);
  auto to = static_cast<off64_t>(*offset);
  std::uint32_t left = size;
  while (left > 0) {
    const ssize_t n = ::copy_file_range(m_staging.Fd(), &from, out, &to, left, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && left == size && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
      m_copyRange = false;  // across file systems, or one that cannot: through memory from now on
      return false;
    }
    if (n < 0) {
      const int code = LastWinError();
      GAMES_LOG(2, u"[Patch]%s %d:%d", record.name.c_str(), 1, code);
      Fail(1, code, record.name);
    }
    if (n == 0) {
      // The decoded copy ends early: it is not what was verified.
      GAMES_LOG(2, u"[Patch]early eof");
      Fail(3, kCorrupted, record.name);
    }
    left -= static_cast<std::uint32_t>(n);
  }
  m_stagingRead += size;
  *offset += size;
  return true;
}

void PatchRun::CopyData(PatchFileHandle& out, std::uint64_t* offset, std::uint32_t size, const Record& record) {
  unsigned piece = 0;
  std::uint64_t writeBackFrom = *offset;
  while (size > 0) {
    if (Stopped()) {
      Written(out, record.name);
      FailPackage(3, kStopped);
    }
    const std::uint32_t want = std::min(size, kPiece);
    if (!CopyRange(out.Fd(), offset, want, record)) {
      const std::uint32_t got = ReadSource(m_buffer.data(), want);
      if (got != want) {
        GAMES_LOG(2, u"[Patch]early eof");
        Fail(3, kCorrupted, record.name);
      }
      const int code = WriteAllAt(out.Fd(), m_buffer.data(), got, *offset);
      if (code != 0) {
        GAMES_LOG(2, u"[Patch]%s %d:%d", record.name.c_str(), 1, code);
        Fail(1, code, record.name);
      }
      *offset += got;
    }
    size -= want;
    if (Syncing() && (*offset - writeBackFrom >= kWriteBackStep || size == 0)) {
      // Only starts the writing; the syncer's fsync waits for the end of it.
      ::sync_file_range(out.Fd(), static_cast<off64_t>(writeBackFrom), static_cast<off64_t>(*offset - writeBackFrom),
                        SYNC_FILE_RANGE_WRITE);
      writeBackFrom = *offset;
    }
    ApplyProgress(piece++);
  }
}

void PatchRun::ApplyNewFile(const Record& record) {
  GAMES_LOG(0, u"[Patch]new file: %s", gamepath::Join(m_task->targetFolder, record.name).c_str());
  fs::path relative(record.name);
  if (!entrypath::CreateFoldersBelow(m_target, relative.parent_path())) {
    int code = static_cast<int>(platform::ErrnoToWinError(errno));
    GAMES_LOG(2, u"[Patch]createsubdirs %d:%d", 1, code);
    Fail(1, code, record.name);
  }
  fs::path path = record.path;
  RedirectIfLast(record, &path);
  PatchFileHandle out;
  if (const int code = out.Open(path, OutputAccess(), CREATE_ALWAYS); code != 0) {
    GAMES_LOG(2, u"[Patch]open %d:%d", 1, code);
    Fail(1, kCannotOpen, record.name);
  }
  std::uint64_t offset = 0;
  CopyData(out, &offset, record.dataSize, record);
  GAMES_LOG(0, u"[Patch]new file %s ok", record.name.c_str());
  if (m_task->flags & PatchTask::kCheckHash) CheckWrittenHash(record, out);
  Written(out, record.name);
}

void PatchRun::ApplyEdits(const Record& record) {
  GAMES_LOG(0, u"[Patch]existed file: %s", gamepath::Join(m_task->targetFolder, record.name).c_str());
  fs::path target = record.path;
  // A file replaced last is edited in a copy, so it changes only once the
  // whole package has applied.
  if (RedirectIfLast(record, &target)) {
    std::error_code copyError;
    fs::copy_file(record.path, target, fs::copy_options::overwrite_existing, copyError);
    if (copyError) {
      GAMES_LOG(2, u"[Patch]open %d:%d", 1, copyError.value());
      Fail(1, kCannotOpen, record.name);
    }
  }
  const std::u16string path = platform::Utf8ToWide(target.string());
  SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  PatchFileHandle out;
  if (const int code = out.Open(target, OutputAccess(), OPEN_EXISTING); code != 0) {
    GAMES_LOG(2, u"[Patch]open %d:%d", 1, code);
    Fail(1, kCannotOpen, record.name);
  }
  std::uint64_t consumed = 0;
  std::uint64_t offset = 0;
  while (consumed < record.dataSize) {
    if (Stopped()) {
      Written(out, record.name);
      FailPackage(3, kStopped);
    }
    unsigned char edit[8];
    if (ReadPayload(edit, 8) != 8) {
      GAMES_LOG(2, u"[Patch]not enough tfs");
      Fail(3, kCorrupted, record.name);
    }
    consumed += 8;
    std::uint32_t keep = U32(edit), length = U32(edit + 4);
    offset += keep;
    CopyData(out, &offset, length, record);
    consumed += length;
  }
  GAMES_LOG(0, u"[Patch]existed file %s ok", record.name.c_str());
  if (m_task->flags & PatchTask::kCheckHash) CheckWrittenHash(record, out);
  Written(out, record.name);
}

bool PatchRun::RedirectIfLast(const Record& record, fs::path* path) {
  for (unsigned i = 0; i < m_task->replaceLast.size(); ++i) {
    const ProtoValue& entry = m_task->replaceLast[i];
    if (!entry.isString() || !EqualNoCase(Normalized(entry.string()), record.name)) continue;
    std::u16string suffix;
    *path = entrypath::TemporaryBeside(record.path, &suffix);
    ProtoValue moved(ProtoValue::ObjectType);
    moved[u"orig_name"] = record.name;
    moved[u"new_name"] = record.name + suffix;
    m_task->movedFiles.append(moved);
    m_temporaries.push_back(*path);
    GAMES_LOG(0, u"[Patch]reserve file: %s -> %s", record.name.c_str(), (record.name + suffix).c_str());
    return true;
  }
  return false;
}

void PatchRun::CheckWrittenHash(const Record& record, PatchFileHandle& out) {
  GAMES_LOG(0, u"[Patch]chkhash:%s", record.name.c_str());
  Md5 md5;
  for (std::uint64_t offset = 0;;) {
    const ssize_t got = ::pread(out.Fd(), m_buffer.data(), kPiece, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int code = LastWinError();
      GAMES_LOG(2, u"[Patch] %d:%d", 1, code);
      Fail(1, code, record.name);
    }
    if (got == 0) break;
    md5.Update(m_buffer.data(), static_cast<std::size_t>(got));
    offset += static_cast<std::uint64_t>(got);
  }
  std::uint8_t digest[16];
  md5.Finish(digest);
  if (std::memcmp(digest, record.newMd5, 16) != 0) {
    GAMES_LOG(2, u"[Patch]hash failed.\n Expect:%s\n Calc:%s", Md5ToHex(record.newMd5).c_str(),
              Md5ToHex(digest).c_str());
    Written(out, record.name);
    Fail(3, kHashMismatch, record.name);
  }
  GAMES_LOG(0, u"[Patch]chkhash %s ok", record.name.c_str());
}

void PatchRun::Apply() {
  if (m_staging.IsOpen()) {
    // The decoded copy is temporary and read straight back: the page cache
    // serves it, a crash only means applying the package again, so it is
    // never forced to disk.
    m_stream->Close();
    m_stagingRead = 0;
    m_applyLength = m_stagingWritten;
  } else {
    m_stream->Reset();
    m_applyLength = m_packageLength;
  }
  for (std::size_t i = 0; i < m_records; ++i) {
    if (Stopped()) FailPackage(3, kStopped);
    Record record;
    ReadRecordHead(&record, false);
    if (record.IsNew())
      ApplyNewFile(record);
    else
      ApplyEdits(record);
  }
  WaitForDisk();
  Progress(100);
}

void PatchRun::WaitForDisk() {
  std::u16string name;
  const int code = m_syncer.Wait(&name);
  if (code != 0) {
    GAMES_LOG(2, u"[Patch]%s %d:%d", name.c_str(), 1, code);
    Fail(1, code, name);
  }
}

void PatchRun::Finish() {
  GAMES_LOG(0, u"[Patch]%s ok", m_task->patchFile.c_str());
  for (unsigned i = 0; i < m_task->movedFiles.size(); ++i) {
    const ProtoValue& moved = m_task->movedFiles[i];
    const std::u16string from = m_task->targetFolder + u"/" + moved[u"new_name"].string();
    const std::u16string to = m_task->targetFolder + u"/" + moved[u"orig_name"].string();
    GAMES_LOG(0, u"processing reserve worked file %s -> %s", from.c_str(), to.c_str());
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED)) {
      int code = static_cast<int>(GetLastError());
      GAMES_LOG(2, u"恢复文件失败 %d:%d ", 1, code);
      throw Failure{1, code};
    }
  }
  m_temporaries.clear();
  Progress(100);
  m_task->movedFiles = ProtoValue(ProtoValue::ArrayType);
  m_task->message.clear();
}

void PatchRun::Cleanup() {
  // The decoding thread may be inside a read of the package: it stops before
  // the descriptor is closed, or it could read a file opened under the same
  // number meanwhile.
  m_readAhead.reset();
  // Files written before a failure still reach the disk, as they would have
  // had the failure come later.
  std::u16string ignored;
  m_syncer.Wait(&ignored);
  // Redirected files that never reached their place are of no further use.
  for (const auto& path : m_temporaries) ::unlink(path.c_str());
  m_temporaries.clear();
  if (m_stream) m_stream->Close();
  m_package.Abort();
  m_staging.Close();
  if (!m_stagingPath.empty()) ::unlink(platform::NativePath(m_stagingPath).c_str());
  m_stagingPath.clear();
}

void RunPatchThread(PatchTask* task) {
  Failure result{0, 0};
  try {
    PatchRun run(task);
    result = run.Run();
  } catch (...) {  // nothing may leave the thread
    result = Failure{1, ERROR_NOT_ENOUGH_MEMORY};
  }
  task->done(task, result.type, result.code);
  task->running.store(false);
}

fs::path ExtractionListPath(const fs::path& packageFolder) { return packageFolder / "extract.lst"; }

void RemoveLeftovers(const fs::path& target, const fs::path& packageFolder) {
  const fs::path list = ExtractionListPath(packageFolder);
  std::error_code ec;
  if (!fs::exists(list, ec)) return;
  for (const fs::path& path : TemporaryList(list).RemoveLeftovers(target))
    GAMES_LOG(0, u"[Patch]left over removed %s", path.u16string().c_str());
}

void RunExtractionThread(PatchTask* task) {
  ArchiveExtractResult result;
  try {
    // Beside the package: what a killed extraction of this game left is
    // removed before the next one starts.
    const fs::path packageFolder = fs::path(platform::NativePath(task->patchFile)).parent_path();
    RemoveLeftovers(platform::NativePath(task->targetFolder), packageFolder);
    TemporaryList temporaries(ExtractionListPath(packageFolder));
    ArchiveExtractJob job;
    job.libraryPath = task->sevenZipPath;
    job.format = sevenzip::CLSID_Format7z;
    job.archivePath = task->patchFile;
    job.targetFolder = task->targetFolder;
    job.options.deferredNames = {u"update.ini"};
    job.options.stop = &task->stop;
    job.options.progress = [task](int percent) {
      if (task->progress) task->progress(task, percent);
    };
    job.requireDeferred = true;
    job.options.beforeTemporary = [&temporaries](const fs::path& temporary) { return temporaries.Note(temporary); };
    result = ExtractArchive(job);
    // Moved into place or removed, whatever the outcome.
    temporaries.Forget();
    if (result.outputLimit != 0)
      GAMES_LOG(2, u"[Patch]%s unpacks to more than %I64u bytes: refused", task->patchFile.c_str(),
                static_cast<unsigned long long>(result.outputLimit));
    if (result.libraryMissing) {
      std::u16string path = task->sevenZipPath.empty() ? SevenZipLibrary::PathBesideThisModule() : task->sevenZipPath;
      GAMES_LOG(2, u"加载失败 ……%s %d ", path.c_str(), 1);
    } else if (result.type == 1 && result.code != 2018 && result.code != 2019 && result.code != 1) {
      GAMES_LOG(2, u"恢复文件失败 %d:%d ", 1, result.code);
    }
    if (result.type == 0) {
      if (task->progress) task->progress(task, 100);
      task->message.clear();
    }
  } catch (...) {
    result.type = 1;
    result.code = ERROR_NOT_ENOUGH_MEMORY;
  }
  task->done(task, result.type, result.code);
  task->running.store(false);
}

}  // namespace

void RemoveExtractionLeftovers(const std::u16string& targetFolder, const std::u16string& patchFolder) {
  RemoveLeftovers(platform::NativePath(targetFolder), platform::NativePath(patchFolder));
}

PatchTask::~PatchTask() { StopPatchTask(this); }

std::uint64_t StartPatchTask(PatchTask* task) {
  const std::uint64_t refused = MakeResult(3, 0xFFFFFFFFu);
  if (task->running.load()) return refused;
  if (task->thread.joinable()) task->thread.join();
  const bool needsIni = (task->flags & PatchTask::kCheckVersion) != 0;
  if (task->patchFile.empty() || task->targetFolder.empty() || !task->progress || !task->done ||
      (needsIni && (task->iniFile.empty() || task->iniSection.empty() || task->iniKey.empty())))
    return refused;
  task->stop.store(0);
  task->running.store(true);
  try {
    if (task->flags & PatchTask::kFullPackage)
      task->thread = std::thread(RunExtractionThread, task);
    else
      task->thread = std::thread(RunPatchThread, task);
  } catch (const std::system_error& e) {
    task->running.store(false);
    GAMES_LOG(2, u"[Patch]开线程 %d", e.code().value());
    GAMES_LOG(2, u"[Patch]bthrd %d:%d", 2, e.code().value());
    return MakeResult(2, static_cast<std::uint32_t>(e.code().value()));
  }
  return 0;
}

void StopPatchTask(PatchTask* task) {
  task->stop.store(1);
  if (task->thread.joinable()) task->thread.join();
}

void JoinPatchTask(PatchTask* task) {
  if (task->thread.joinable()) task->thread.join();
}
