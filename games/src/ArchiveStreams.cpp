/*
 * Gives the 7-Zip library its view of the disk: a readable archive file, writable output files and
 * a callback for opening. The objects count their references and delete themselves when the last
 * one is released, so they must live on the heap. A shared stop flag ends reads, seeks and writes
 * with E_ABORT, while a shared error slot and an OutputBudget carry the reason for a failed write
 * past the plain HRESULT.
 */
#include "games/ArchiveStreams.h"

#include <unistd.h>

#include <cerrno>

using namespace sevenzip;

namespace {
// A null flag means the work cannot be stopped. Relaxed order is enough because no other data is
// read on the strength of the flag.
bool Stopped(const StopFlag* stop) { return stop && stop->load(std::memory_order_relaxed) != 0; }
}  // namespace

CInFileStream::CInFileStream(const std::filesystem::path& path, const StopFlag* stop)
    : m_path(path), m_stop(stop) {}

CInFileStream::~CInFileStream() {
  if (m_file) std::fclose(m_file);
}

bool CInFileStream::Open() {
  if (m_file) std::fclose(m_file);
  m_file = std::fopen(m_path.c_str(), "rb");
  return m_file != nullptr;
}

HRESULT CInFileStream::QueryInterface(const GUID& iid, void** out) {
  if (iid == IID_IUnknown || iid == IID_ISequentialInStream || iid == IID_IInStream) {
    *out = static_cast<IInStream*>(this);
    // The caller receives a reference of its own and has to release it.
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

std::uint32_t CInFileStream::AddRef() { return ++m_refs; }

std::uint32_t CInFileStream::Release() {
  // The count is kept in a local because m_refs is gone once the object has deleted itself.
  std::uint32_t left = --m_refs;
  if (left == 0) delete this;
  return left;
}

// A short read is a success: with 10 bytes left and 64 asked for, processed becomes 10, and the
// next call gives 0, which marks the end. Only a short read with the stream's error flag set is a
// failure.
HRESULT CInFileStream::Read(void* data, UInt32 size, UInt32* processed) {
  if (processed) *processed = 0;
  if (Stopped(m_stop)) return E_ABORT;
  if (!m_file) return E_FAIL;
  size_t got = size ? std::fread(data, 1, size, m_file) : 0;
  if (got < size && std::ferror(m_file)) return E_FAIL;
  if (processed) *processed = static_cast<UInt32>(got);
  return S_OK;
}

HRESULT CInFileStream::Seek(Int64 offset, UInt32 origin, UInt64* newPosition) {
  if (Stopped(m_stop)) return E_ABORT;
  if (!m_file || origin > 2) return E_FAIL;
  // Origins 0, 1 and 2 mean start, current position and end; the range test above keeps the index
  // inside this table.
  static const int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  if (fseeko(m_file, offset, kWhence[origin]) != 0) return E_FAIL;
  if (newPosition) {
    off_t at = ftello(m_file);
    if (at < 0) return E_FAIL;
    *newPosition = static_cast<UInt64>(at);
  }
  return S_OK;
}

// Charges n bytes before they are written and stays refused once the limit was passed. With a
// limit of 100 and 90 used, Take(20) raises the count to 110 and fails, and so does each later
// call. The second comparison catches a sum that wrapped around. A limit of 0 means no limit.
bool OutputBudget::Take(std::uint64_t n) {
  if (m_limit == 0) return true;
  const std::uint64_t before = m_used.fetch_add(n);
  if (before + n > m_limit || before + n < before) m_exceeded.store(true);
  return !m_exceeded.load();
}

COutFileStream::COutFileStream(int fd, const StopFlag* stop, std::atomic<int>* writeError, bool syncOnClose,
                               OutputBudget* budget)
    : m_fd(fd), m_stop(stop), m_writeError(writeError), m_syncOnClose(syncOnClose), m_budget(budget) {}

// The stream owns the descriptor. Errors that show up only at fsync or close have no return value
// left to travel in, so they go to the shared slot.
COutFileStream::~COutFileStream() {
  if (m_fd < 0) return;
  if (m_syncOnClose && fsync(m_fd) != 0 && m_writeError) {
    // The exchange succeeds only while the slot is still 0, so the first error is the one that is
    // kept.
    int expected = 0;
    m_writeError->compare_exchange_strong(expected, errno);
  }
  if (close(m_fd) != 0 && m_writeError) {
    int expected = 0;
    m_writeError->compare_exchange_strong(expected, errno);
  }
}

HRESULT COutFileStream::QueryInterface(const GUID& iid, void** out) {
  if (iid == IID_IUnknown || iid == IID_ISequentialOutStream) {
    *out = static_cast<ISequentialOutStream*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

std::uint32_t COutFileStream::AddRef() { return ++m_refs; }

std::uint32_t COutFileStream::Release() {
  std::uint32_t left = --m_refs;
  if (left == 0) delete this;
  return left;
}

HRESULT COutFileStream::Write(const void* data, UInt32 size, UInt32* processed) {
  if (processed) *processed = 0;
  if (Stopped(m_stop)) return E_ABORT;
  // The whole block is charged first, so a block over the limit writes nothing. The error slot
  // stays untouched here; the budget itself remembers the reason.
  if (m_budget && !m_budget->Take(size)) return E_FAIL;
  const char* bytes = static_cast<const char*>(data);
  size_t left = size;
  while (left > 0) {
    // At most 256 KiB per call: on a busy machine 1 MiB writes cost the
    // kernel several times as much per byte.
    size_t piece = left < (1u << 18) ? left : (1u << 18);
    // The kernel may take less than offered, so the loop advances by what was written. A block of
    // 600 KiB goes out as 256, 256 and 88 KiB if each call takes its full piece.
    ssize_t wrote = ::write(m_fd, bytes, piece);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      // A write of 0 bytes sets no errno, so it is reported as a full disk.
      int err = wrote < 0 ? errno : ENOSPC;
      if (m_writeError) {
        int expected = 0;
        m_writeError->compare_exchange_strong(expected, err);
      }
      return E_FAIL;
    }
    bytes += wrote;
    left -= static_cast<size_t>(wrote);
  }
  if (processed) *processed = size;
  return S_OK;
}

// The object has two interface bases, and each cast picks the matching one; returning plain this
// would hand out the wrong table of functions for one of them.
HRESULT CArchiveOpenCallback::QueryInterface(const GUID& iid, void** out) {
  if (iid == IID_IUnknown || iid == IID_IArchiveOpenCallback) {
    *out = static_cast<IArchiveOpenCallback*>(this);
  } else if (iid == IID_ICryptoGetTextPassword) {
    *out = static_cast<ICryptoGetTextPassword*>(this);
  } else {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

std::uint32_t CArchiveOpenCallback::AddRef() { return ++m_refs; }

std::uint32_t CArchiveOpenCallback::Release() {
  std::uint32_t left = --m_refs;
  if (left == 0) delete this;
  return left;
}

HRESULT CArchiveOpenCallback::SetTotal(const UInt64*, const UInt64*) { return S_OK; }
HRESULT CArchiveOpenCallback::SetCompleted(const UInt64*, const UInt64*) { return S_OK; }

HRESULT CArchiveOpenCallback::CryptoGetTextPassword(BSTR* password) {
  // No password is known: refuse rather than try an empty one.
  if (password) *password = nullptr;
  return E_ABORT;
}
