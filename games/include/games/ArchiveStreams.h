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
// A write that fails (a full disk) fails the extraction instead of retrying.
class COutFileStream final : public sevenzip::ISequentialOutStream {
 public:
  // writeError receives errno of a failed write; it must outlive the stream.
  COutFileStream(int fd, const StopFlag* stop, std::atomic<int>* writeError, bool syncOnClose);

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
