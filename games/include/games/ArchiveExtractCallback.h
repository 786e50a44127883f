#pragma once
// The extract callback handed to 7-Zip's library: resolves each item under the
// target folder, refuses names that would leave it, and writes every file under
// a temporary name beside its target. Nothing replaces a file of the target
// until Commit, after the library reported every item good, so a damaged,
// truncated or stopped package leaves the folder as it was (folders created on
// the way excepted). Files named in deferredNames are moved last, so a
// version file changes only when everything else is in place.
//
// Built on the extraction thread; the library calls it from that thread and
// from its own workers, so state is guarded by m_lock.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "games/ArchiveStreams.h"
#include "games/SevenZip.h"

class SevenZipLibrary;

class CArchiveExtractCallback final : public sevenzip::IArchiveExtractCallback,
                                      public sevenzip::ICryptoGetTextPassword,
                                      public sevenzip::IArchiveOpenSetSubArchiveName {
 public:
  // (error type, code) pairs the callback records; callers pick their own.
  struct ErrorCodes {
    int fileType = 1, fileCode = 2018;      // a file cannot be created or written
    int fullCode = 112;                     // a write found the disk full (ERROR_DISK_FULL, type fileType)
    int folderType = 1, folderCode = 2019;  // a folder cannot be created
    int badType = 3, badCode = 2012;        // damaged item, hostile name, truncated data
  };
  struct Options {
    std::filesystem::path target;
    // Relative names (any case, "\" or "/") whose files move into place last.
    std::vector<std::u16string> deferredNames;
    // Percent of the archive's data done; called on library threads.
    std::function<void(int percent)> progress;
    const StopFlag* stop = nullptr;  // owned by the caller, outlives the extraction
    bool redecodeNarrowNames = false;  // zip names without the UTF-8 flag are GBK
    bool syncFiles = false;            // fsync every file before it is moved into place
    // Told each temporary file's path before the file is made, so a caller can
    // find what a killed extraction left; false fails the item.
    std::function<bool(const std::filesystem::path& temporary)> beforeTemporary;
    // Most bytes all files may take together, the archive's own total first;
    // past it the extraction fails as a bad package. 0: no limit.
    std::uint64_t maxOutputBytes = 0;
    ErrorCodes codes;
  };

  // Starts with one reference, held by the caller. Holds one reference to archive.
  CArchiveExtractCallback(const SevenZipLibrary& lib, sevenzip::IInArchive* archive, Options options);

  // After Extract has returned.
  bool HasError() const;
  int ErrorType() const;
  int ErrorCode() const;
  // Every item that got a stream was reported good by the library.
  bool AllItemsGood() const;
  // True when a deferred name was among the items.
  bool SawDeferred() const;
  // True when the files would have passed maxOutputBytes.
  bool OutputExceeded() const;
  // Moves the written files into place, deferred ones last. On false, *error
  // holds errno of the failed move and the files not yet moved are removed.
  bool Commit(int* error);
  // Removes every temporary file written (after a failure).
  void Discard();
  // Parallel lists of the deferred items' temporary and target paths.
  std::vector<std::u16string> DeferredTemps() const;
  std::vector<std::u16string> DeferredTargets() const;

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
  struct Written {
    std::filesystem::path temp;
    std::filesystem::path target;
    bool deferred;
  };

  ~CArchiveExtractCallback();
  sevenzip::HRESULT GetStreamLocked(sevenzip::UInt32 index, sevenzip::ISequentialOutStream** out);
  sevenzip::HRESULT FailLocked(int type, int code);
  bool Stopped() const;

  std::atomic<std::uint32_t> m_refs{1};
  const SevenZipLibrary& m_lib;
  sevenzip::IInArchive* m_archive;  // one reference held
  Options m_options;
  std::atomic<int> m_writeError{0};  // errno of a failed write, set by the streams
  OutputBudget m_budget;             // shared by the streams

  mutable std::mutex m_lock;  // guards everything below
  std::uint64_t m_total = 0;
  std::uint64_t m_completed = 0;
  std::uint64_t m_lastReported = 0;
  int m_errorType = 0;
  int m_errorCode = 0;
  std::uint32_t m_streams = 0;     // items handed a stream
  std::uint32_t m_goodResults = 0;  // items the library reported good
  bool m_sawDeferred = false;
  std::vector<Written> m_written;  // in extraction order
};
