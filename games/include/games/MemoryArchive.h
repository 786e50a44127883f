#pragma once
// Extraction of a whole archive into memory for a read request (the chat
// library's background reader and the game centre's reader): every file
// entry gets a buffer of its size, and the request record lists it under
// "files" (path), "sizes" (bytes) and "buffers" (the buffer's address).
// Whoever receives the record owns the listed buffers and frees them as
// byte arrays (delete[] of unsigned char).
//
// The names are those of the reader's design; games/ has file-writing
// classes of the same names, hence the namespace. The library may call these
// objects from its worker threads: counts are atomic, state is locked.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "games/SevenZip.h"
#include "runtime/ProtoValue.h"
#include "runtime/RefPtr.h"

class SevenZipLibrary;

namespace memarchive {

// Entries above this size get no buffer: a damaged or hostile header must not
// make the reader allocate gigabytes.
constexpr std::uint64_t kMaxEntrySize = 64ull << 20;

// One entry's bytes while they are written; shared by the stream and the
// callback, which hands the buffer on once the library calls the entry good.
struct EntryBuffer {
  std::unique_ptr<unsigned char[]> bytes;
  std::size_t capacity = 0;
  std::size_t written = 0;
  std::mutex lock;  // guards the three members above
};

// An in-memory target. Bytes beyond the buffer's end are consumed but never
// stored, nor is anything written after them; the entry is then left out.
class COutFileStream final : public sevenzip::ISequentialOutStream {
 public:
  // Starts with one reference, held by the caller.
  explicit COutFileStream(std::shared_ptr<EntryBuffer> buffer);

  sevenzip::HRESULT QueryInterface(const sevenzip::GUID& iid, void** out) override;
  std::uint32_t AddRef() override;
  std::uint32_t Release() override;
  sevenzip::HRESULT Write(const void* data, sevenzip::UInt32 size, sevenzip::UInt32* processed) override;

 private:
  ~COutFileStream() = default;

  std::atomic<std::uint32_t> m_refs{1};
  std::shared_ptr<EntryBuffer> m_buffer;
};

// Extract callback bound to a request. Folders and empty entries get no
// stream; an entry is listed only when the library reports it good, else its
// buffer is freed.
class CArchiveExtractCallback final : public sevenzip::IArchiveExtractCallback,
                                      public sevenzip::ICryptoGetTextPassword,
                                      public sevenzip::IArchiveOpenSetSubArchiveName {
 public:
  // Starts with one reference, held by the caller. Holds one reference to
  // archive and one to the request.
  CArchiveExtractCallback(const SevenZipLibrary& lib, sevenzip::IInArchive* archive,
                          const CRefPtr<ProtoValueCount>& request);

  sevenzip::HRESULT QueryInterface(const sevenzip::GUID& iid, void** out) override;
  std::uint32_t AddRef() override;
  std::uint32_t Release() override;
  sevenzip::HRESULT SetTotal(sevenzip::UInt64 total) override;
  sevenzip::HRESULT SetCompleted(const sevenzip::UInt64* completed) override;
  sevenzip::HRESULT GetStream(sevenzip::UInt32 index, sevenzip::ISequentialOutStream** out,
                              sevenzip::Int32 askExtractMode) override;
  sevenzip::HRESULT PrepareOperation(sevenzip::Int32 askExtractMode) override;
  sevenzip::HRESULT SetOperationResult(sevenzip::Int32 opRes) override;
  sevenzip::HRESULT CryptoGetTextPassword(sevenzip::BSTR* password) override;
  sevenzip::HRESULT SetSubArchiveName(const wchar_t* name) override;

 private:
  struct Current {
    std::u16string path;
    std::uint64_t size = 0;
    std::shared_ptr<EntryBuffer> buffer;
  };

  ~CArchiveExtractCallback();
  sevenzip::HRESULT GetStreamLocked(sevenzip::UInt32 index, sevenzip::ISequentialOutStream** out);

  std::atomic<std::uint32_t> m_refs{1};
  const SevenZipLibrary& m_lib;
  sevenzip::IInArchive* m_archive;  // one reference held
  CRefPtr<ProtoValueCount> m_request;

  std::mutex m_lock;  // guards everything below and the request's lists
  std::uint64_t m_total = 0;
  std::uint64_t m_completed = 0;
  std::unique_ptr<Current> m_current;  // the entry being extracted
};

// Opens the Zip archive at `file` with the library and extracts every entry
// into the request's "files", "sizes" and "buffers" (set to empty arrays
// first). False, with the request untouched, when the file or the archive
// cannot be opened.
bool ExtractZipToRequest(const SevenZipLibrary& lib, const std::u16string& file, const CRefPtr<ProtoValueCount>& request);

}  // namespace memarchive
