/*
 * Unpacks an archive's items for the 7-Zip library, which calls back into this code while it
 * extracts. For an item to extract, GetStream checks the name, makes the folders and opens a
 * temporary file beside the target; the library writes through the returned stream and reports to
 * SetOperationResult. Existing files stay as they are until the caller, having looked at HasError
 * and AllItemsGood, calls Commit to rename the temporaries into place, or Discard to delete them.
 * Neither checks for errors itself, and the destructor does neither. Callback errors, the output
 * budget and write errors meet in ErrorType and ErrorCode.
 */
#include "games/ArchiveExtractCallback.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "games/EntryPath.h"
#include "games/SevenZipLibrary.h"

using namespace sevenzip;
namespace fs = std::filesystem;

namespace {

// Folds only A to Z; other characters must match exactly, so "É" and "é" differ.
bool EqualNoCase(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x - u'A' + u'a');
    if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y - u'A' + u'a');
    if (x != y) return false;
  }
  return true;
}

// Resolves against "/" only to get the spelling that GetStreamLocked compares with; a name that
// Resolve rejects comes back unchanged.
std::u16string Normalized(const std::u16string& name) {
  fs::path ignored;
  std::u16string out;
  if (!entrypath::Resolve(fs::path("/"), name, &ignored, &out)) return name;
  return out;
}

// The Unix mode sits in the high 16 bits: 0xA1FF8000 gives 0xA1FF, octal 120777, a symbolic link.
// Without the extension bit those bits mean nothing here.
bool IsLinkAttribute(std::uint64_t attrib) {
  if (!(attrib & kAttribUnixExtension)) return false;
  auto mode = static_cast<mode_t>((attrib >> 16) & 0xFFFFu);
  return S_ISLNK(mode);
}

}  // namespace

// The budget is built from m_options, since the parameter has been moved from by then; m_options
// must therefore stay declared before m_budget.
CArchiveExtractCallback::CArchiveExtractCallback(const SevenZipLibrary& lib, IInArchive* archive,
                                                 Options options)
    : m_lib(lib), m_archive(archive), m_options(std::move(options)), m_budget(m_options.maxOutputBytes) {
  if (m_archive) m_archive->AddRef();
  for (auto& name : m_options.deferredNames) name = Normalized(name);
}

CArchiveExtractCallback::~CArchiveExtractCallback() {
  if (m_archive) m_archive->Release();
}

// Each interface base has its own vtable, so the cast must pick the matching base before the
// pointer becomes void*. Success adds a reference that the receiver has to release.
HRESULT CArchiveExtractCallback::QueryInterface(const GUID& iid, void** out) {
  if (iid == IID_IUnknown || iid == IID_IProgress || iid == IID_IArchiveExtractCallback) {
    *out = static_cast<IArchiveExtractCallback*>(this);
  } else if (iid == IID_ICryptoGetTextPassword) {
    *out = static_cast<ICryptoGetTextPassword*>(this);
  } else if (iid == IID_IArchiveOpenSetSubArchiveName) {
    *out = static_cast<IArchiveOpenSetSubArchiveName*>(this);
  } else {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

std::uint32_t CArchiveExtractCallback::AddRef() { return ++m_refs; }

std::uint32_t CArchiveExtractCallback::Release() {
  // The count is copied first because no member may be read after the delete.
  std::uint32_t left = --m_refs;
  if (left == 0) delete this;
  return left;
}

bool CArchiveExtractCallback::Stopped() const {
  return m_options.stop && m_options.stop->load(std::memory_order_relaxed) != 0;
}

HRESULT CArchiveExtractCallback::SetTotal(UInt64 total) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_total = total;
  // The archive says what it unpacks to: refuse before writing anything.
  if (m_budget.Limit() != 0 && total > m_budget.Limit()) {
    m_budget.Take(total);  // marks the budget exceeded
    return FailLocked(m_options.codes.badType, m_options.codes.badCode);
  }
  return S_OK;
}

HRESULT CArchiveExtractCallback::SetCompleted(const UInt64* completed) {
  if (Stopped()) return E_ABORT;
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_errorType != 0) return E_ABORT;
  if (!completed) return S_OK;
  // Reports only after more than 1 MiB of further progress, to keep the callbacks few.
  if (*completed - m_lastReported > (1u << 20)) {
    m_lastReported = *completed;
    if (m_total != 0 && m_options.progress) {
      // 128-bit product: totals near 2^64 / 100 would overflow 64 bits.
      auto percent = static_cast<int>(static_cast<unsigned __int128>(*completed) * 100 / m_total);
      // Runs with m_lock held: a progress callback that calls HasError or another locking method
      // of this object would deadlock.
      m_options.progress(percent > 100 ? 100 : percent);
    }
  }
  m_completed = *completed;
  return S_OK;
}

// The caller holds m_lock. The first error is kept, so failures that follow from it cannot hide
// the cause; E_ABORT asks the library to stop.
HRESULT CArchiveExtractCallback::FailLocked(int type, int code) {
  if (m_errorType == 0) {
    m_errorType = type;
    m_errorCode = code;
  }
  return E_ABORT;
}

HRESULT CArchiveExtractCallback::GetStream(UInt32 index, ISequentialOutStream** out, Int32 askExtractMode) {
  if (!out) return E_FAIL;
  *out = nullptr;
  if (Stopped()) return E_ABORT;
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_errorType != 0) return E_ABORT;
  // Success with a null stream tells the library that nothing is to be written for this item.
  if (askExtractMode != kExtract) return S_OK;
  try {
    return GetStreamLocked(index, out);
  } catch (...) {  // nothing may unwind into the library
    return FailLocked(m_options.codes.fileType, m_options.codes.fileCode);
  }
}

HRESULT CArchiveExtractCallback::GetStreamLocked(UInt32 index, ISequentialOutStream** out) {
  const ErrorCodes& codes = m_options.codes;
  std::u16string name;
  bool isDir = false;
  std::uint64_t attrib = 0;
  if (!GetItemPath(m_lib, m_archive, index, &name, m_options.redecodeNarrowNames) ||
      !GetItemBool(m_lib, m_archive, index, kpidIsDir, &isDir) ||
      !GetItemUInt64(m_lib, m_archive, index, kpidAttrib, &attrib))
    return FailLocked(codes.badType, codes.badCode);

  fs::path full;
  std::u16string normalized;
  if (!entrypath::Resolve(m_options.target, name, &full, &normalized) || IsLinkAttribute(attrib))
    return FailLocked(codes.badType, codes.badCode);
  fs::path relative = fs::path(normalized);

  if (isDir) {
    // Folders are made at once, not at Commit, and Discard leaves them in place.
    if (!entrypath::CreateFoldersBelow(m_options.target, relative)) {
      if (errno == ELOOP) return FailLocked(codes.badType, codes.badCode);
      return FailLocked(codes.folderType, codes.folderCode);
    }
    return S_OK;
  }

  if (!entrypath::CreateFoldersBelow(m_options.target, relative.parent_path())) {
    if (errno == ELOOP) return FailLocked(codes.badType, codes.badCode);
    return FailLocked(codes.folderType, codes.folderCode);
  }
  // A folder where the file goes could never be replaced at Commit.
  struct stat st {};
  // lstat does not follow links, so a link to a folder passes here and the rename replaces the
  // link itself.
  if (lstat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return FailLocked(codes.fileType, codes.fileCode);

  bool deferred = false;
  for (const auto& d : m_options.deferredNames) {
    if (!EqualNoCase(d, normalized)) continue;
    // Names differing only in case are one file where packages are made:
    // the item lands on the file spelt as the caller names it.
    deferred = true;
    full = m_options.target / fs::path(d);
  }
  // The file gets the mode the archive recorded (programs stay runnable);
  // without one it keeps the mode of the file it replaces.
  mode_t mode = 0666;
  const bool recorded = (attrib & kAttribUnixExtension) != 0;
  struct stat old {};
  const bool replaces = lstat(full.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  // Only the permission bits are taken: 0x81ED8000 holds octal 100755 and gives 0755.
  if (recorded)
    mode = static_cast<mode_t>((attrib >> 16) & 0777);
  else if (replaces)
    mode = old.st_mode & 0777;
  int fd = -1;
  fs::path temp;
  // O_EXCL makes open fail with EEXIST when the name is taken, and only then is another tried.
  // beforeTemporary runs before the file exists, so that it can be listed first; its refusal ends
  // the attempts and fails the item.
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temp = entrypath::TemporaryBeside(full);
    if (m_options.beforeTemporary && !m_options.beforeTemporary(temp)) break;
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode | S_IWUSR);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return FailLocked(codes.fileType, codes.fileCode);
  // open applied the umask and the added owner write bit; this restores the replaced file's exact
  // mode, such as 0444.
  if (!recorded && replaces) fchmod(fd, mode);

  m_written.push_back(Written{temp, full, deferred});
  if (deferred) m_sawDeferred = true;
  ++m_streams;
  *out = new COutFileStream(fd, m_options.stop, &m_writeError, m_options.syncFiles, &m_budget);
  return S_OK;
}

HRESULT CArchiveExtractCallback::PrepareOperation(Int32) { return S_OK; }

HRESULT CArchiveExtractCallback::SetOperationResult(Int32 opRes) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (opRes == kOpOK) {
    ++m_goodResults;
    return S_OK;
  }
  // A damaged item fails the whole package; going on would only waste time.
  return FailLocked(m_options.codes.badType, m_options.codes.badCode);
}

HRESULT CArchiveExtractCallback::CryptoGetTextPassword(BSTR* password) {
  if (password) *password = nullptr;
  return E_ABORT;
}

HRESULT CArchiveExtractCallback::SetSubArchiveName(const wchar_t*) { return S_OK; }

bool CArchiveExtractCallback::HasError() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_errorType != 0 || m_writeError.load() != 0 || m_budget.IsExceeded();
}

// The recorded error goes first, then the budget, then write errors. ErrorCode must test in the
// same order, or type and code would describe different failures.
int CArchiveExtractCallback::ErrorType() const {
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_errorType == 0 && m_budget.IsExceeded()) return m_options.codes.badType;
  if (m_errorType == 0 && m_writeError.load() != 0) return m_options.codes.fileType;
  return m_errorType;
}

int CArchiveExtractCallback::ErrorCode() const {
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_errorType == 0 && m_budget.IsExceeded()) return m_options.codes.badCode;
  const int writeError = m_writeError.load();
  // A full disk or an exhausted quota gets its own code, while the type stays that of a file
  // error.
  if (m_errorType == 0 && (writeError == ENOSPC || writeError == EDQUOT)) return m_options.codes.fullCode;
  if (m_errorType == 0 && writeError != 0) return m_options.codes.fileCode;
  return m_errorCode;
}

bool CArchiveExtractCallback::OutputExceeded() const { return m_budget.IsExceeded(); }

bool CArchiveExtractCallback::AllItemsGood() const {
  std::lock_guard<std::mutex> lock(m_lock);
  // Good results for items without a stream, such as folders, count too, so they may outnumber the
  // streams. Write errors are left to HasError.
  return m_errorType == 0 && m_goodResults >= m_streams;
}

bool CArchiveExtractCallback::SawDeferred() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_sawDeferred;
}

// Not all or nothing: if the third of five renames fails, the first two files stay replaced and
// the other three temporaries are deleted. With deferred names {x, y}, items y, a, x move as a, x,
// y.
bool CArchiveExtractCallback::Commit(int* error) {
  std::lock_guard<std::mutex> lock(m_lock);
  std::vector<const Written*> order;
  for (const auto& w : m_written)
    if (!w.deferred) order.push_back(&w);
  // Deferred files move in the order the caller named them, so the one that
  // marks the install as done can come last.
  for (const auto& d : m_options.deferredNames)
    for (const auto& w : m_written)
      if (w.deferred && w.target == m_options.target / fs::path(d) &&
          std::find(order.begin(), order.end(), &w) == order.end())
        order.push_back(&w);
  for (size_t i = 0; i < order.size(); ++i) {
    if (std::rename(order[i]->temp.c_str(), order[i]->target.c_str()) != 0) {
      // Saved before the unlink calls, which may change errno.
      if (error) *error = errno;
      for (size_t j = i; j < order.size(); ++j) ::unlink(order[j]->temp.c_str());
      m_written.clear();
      return false;
    }
  }
  m_written.clear();
  return true;
}

void CArchiveExtractCallback::Discard() {
  std::lock_guard<std::mutex> lock(m_lock);
  for (const auto& w : m_written) ::unlink(w.temp.c_str());
  m_written.clear();
}

// Must be called before Commit or Discard, which empty the list. Entries pair by index with those
// of DeferredTargets, as both walk m_written in the same order.
std::vector<std::u16string> CArchiveExtractCallback::DeferredTemps() const {
  std::lock_guard<std::mutex> lock(m_lock);
  std::vector<std::u16string> out;
  for (const auto& w : m_written)
    if (w.deferred) out.push_back(w.temp.u16string());
  return out;
}

std::vector<std::u16string> CArchiveExtractCallback::DeferredTargets() const {
  std::lock_guard<std::mutex> lock(m_lock);
  std::vector<std::u16string> out;
  for (const auto& w : m_written)
    if (w.deferred) out.push_back(w.target.u16string());
  return out;
}
