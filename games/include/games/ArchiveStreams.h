#pragma once
// Stream and open-callback objects handed to 7-Zip's library. The library may
// call them from its own worker threads (multi-block archives), so reference
// counts are atomic. Each object frees itself when its last reference goes.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "games/SevenZip.h"

// Set to non-zero by the owner to stop a running extraction.
using StopFlag = std::atomic<std::int32_t>;

// The bytes that all files of one extraction may take together, shared by its
// streams (on library threads), so a small package that unpacks to gigabytes
// stops at the limit.
class OutputBudget {
 public:
  explicit OutputBudget(std::uint64_t limit) : m_limit(limit) {}
  // False, and IsExceeded() from then on, when n more bytes would pass the limit.
  bool Take(std::uint64_t n);
  bool IsExceeded() const { return m_exceeded.load(); }
  std::uint64_t Limit() const { return m_limit; }

 private:
  const std::uint64_t m_limit;  // 0: none
  std::atomic<std::uint64_t> m_used{0};
  std::atomic<bool> m_exceeded{false};
};

// Reads the package file. A set stop flag makes every read and seek fail.
class CInFileStream final : public sevenzip::IInStream {
 public:
  // Starts with one reference, held by the caller.
  CInFileStream(const std::filesystem::path& path, const StopFlag* stop);
  bool Open();  // false when the file cannot be opened for reading (errno set)

  sevenzip::HRESULT QueryInterface(const sevenzip::GUID& iid, void** out) override;
  std::uint32_t AddRef() override;
  std::uint32_t Release() override;
  sevenzip::HRESULT Read(void* data, sevenzip::UInt32 size, sevenzip::UInt32* processed) override;
  sevenzip::HRESULT Seek(sevenzip::Int64 offset, sevenzip::UInt32 origin,
                         sevenzip::UInt64* newPosition) override;

 private:
  ~CInFileStream();

  std::atomic<std::uint32_t> m_refs{1};
  std::filesystem::path m_path;
  std::FILE* m_file = nullptr;
  const StopFlag* m_stop;  // owned by the task, which outlives the extraction
};

// Writes one extracted file into an already opened descriptor, which it owns.
// A write that fails (a full disk) or would pass the budget fails the
// extraction instead of retrying.
class COutFileStream final : public sevenzip::ISequentialOutStream {
 public:
  // writeError receives errno of a failed write; it and the budget (which may
  // be null) must outlive the stream.
  COutFileStream(int fd, const StopFlag* stop, std::atomic<int>* writeError, bool syncOnClose,
                 OutputBudget* budget = nullptr);

  sevenzip::HRESULT QueryInterface(const sevenzip::GUID& iid, void** out) override;
  std::uint32_t AddRef() override;
  std::uint32_t Release() override;
  sevenzip::HRESULT Write(const void* data, sevenzip::UInt32 size, sevenzip::UInt32* processed) override;

 private:
  ~COutFileStream();

  std::atomic<std::uint32_t> m_refs{1};
  int m_fd;
  const StopFlag* m_stop;
  std::atomic<int>* m_writeError;
  bool m_syncOnClose;
  OutputBudget* m_budget;
};

// Open callback: no progress, no password (an encrypted package is refused).
class CArchiveOpenCallback final : public sevenzip::IArchiveOpenCallback,
                                   public sevenzip::ICryptoGetTextPassword {
 public:
  CArchiveOpenCallback() = default;

  sevenzip::HRESULT QueryInterface(const sevenzip::GUID& iid, void** out) override;
  std::uint32_t AddRef() override;
  std::uint32_t Release() override;
  sevenzip::HRESULT SetTotal(const sevenzip::UInt64* files, const sevenzip::UInt64* bytes) override;
  sevenzip::HRESULT SetCompleted(const sevenzip::UInt64* files, const sevenzip::UInt64* bytes) override;
  sevenzip::HRESULT CryptoGetTextPassword(sevenzip::BSTR* password) override;

 private:
  ~CArchiveOpenCallback() = default;

  std::atomic<std::uint32_t> m_refs{1};
};
