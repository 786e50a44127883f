/*
 * Unpacks the files of a zip archive into heap buffers and lists their paths, sizes and buffer
 * addresses in a request. ExtractZipToRequest opens the archive and starts the library's
 * extraction, which for each entry asks GetStream for a stream, writes to it and reports through
 * SetOperationResult. Callback and stream share the entry's EntryBuffer, whose own lock guards the
 * bytes, while m_lock guards the callback's state. Only a complete entry passes to the request;
 * otherwise its buffer is freed.
 */
#include "games/MemoryArchive.h"

#include <cstring>
#include <new>

#include "games/ArchiveStreams.h"
#include "games/SevenZipLibrary.h"
#include "platform/FileSystem.h"

using namespace sevenzip;

namespace memarchive {

COutFileStream::COutFileStream(std::shared_ptr<EntryBuffer> buffer) : m_buffer(std::move(buffer)) {}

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
  std::lock_guard<std::mutex> lock(m_buffer->lock);
  if (!m_buffer->bytes) return E_FAIL;  // already handed on
  // More bytes than the entry declared: the buffer stays as it is and the
  // entry is dropped at its result. Consuming them keeps the library going
  // with the entries after it (a failed write would end the whole run).
  // Once over, written stays past the capacity, so no later write fits.
  if (m_buffer->written > m_buffer->capacity || size > m_buffer->capacity - m_buffer->written) {
    // With capacity 10 and 8 bytes written, 3 more do not fit and written becomes 11.
    // SetOperationResult then sees 11 against 10 and drops the entry.
    m_buffer->written = m_buffer->capacity + 1;
  } else if (size > 0) {
    std::memcpy(m_buffer->bytes.get() + m_buffer->written, data, size);
    m_buffer->written += size;
  }
  if (processed) *processed = size;
  return S_OK;
}

CArchiveExtractCallback::CArchiveExtractCallback(const SevenZipLibrary& lib, IInArchive* archive,
                                                 const CRefPtr<ProtoValueCount>& request)
    : m_lib(lib), m_archive(archive), m_request(request) {
  // The callback reads item properties through this pointer during extraction, so it holds its own
  // reference until the destructor.
  if (m_archive) m_archive->AddRef();
}

CArchiveExtractCallback::~CArchiveExtractCallback() {
  if (m_archive) m_archive->Release();
}

HRESULT CArchiveExtractCallback::QueryInterface(const GUID& iid, void** out) {
  // Each identifier gets the pointer of its own base class; with several interface bases these
  // addresses can differ, so the cast must name the right one.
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
  std::uint32_t left = --m_refs;
  if (left == 0) delete this;
  return left;
}

HRESULT CArchiveExtractCallback::SetTotal(UInt64 total) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_total = total;
  return S_OK;
}

HRESULT CArchiveExtractCallback::SetCompleted(const UInt64* completed) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (completed) m_completed = *completed;
  return S_OK;
}

HRESULT CArchiveExtractCallback::GetStream(UInt32 index, ISequentialOutStream** out, Int32 askExtractMode) {
  if (!out) return E_FAIL;
  *out = nullptr;
  std::lock_guard<std::mutex> lock(m_lock);
  // Drops the previous entry first; otherwise the result of an entry that gets no stream could be
  // credited to the one before it.
  m_current.reset();
  if (askExtractMode != kExtract) return S_OK;
  try {
    return GetStreamLocked(index, out);
  } catch (...) {  // nothing may unwind into the library; the entry is left out
    m_current.reset();
    return S_OK;
  }
}

// Entries that get nothing are answered S_OK with no stream: any other answer
// ends the whole extraction.
HRESULT CArchiveExtractCallback::GetStreamLocked(UInt32 index, ISequentialOutStream** out) {
  auto current = std::make_unique<Current>();
  bool isDir = false;
  if (!GetItemPath(m_lib, m_archive, index, &current->path, true) ||
      !GetItemBool(m_lib, m_archive, index, kpidIsDir, &isDir) ||
      !GetItemUInt64(m_lib, m_archive, index, kpidSize, &current->size))
    return S_OK;
  // Folders, empty files and entries above the size limit get no buffer and so do not appear in
  // the lists.
  if (isDir || current->size == 0 || current->size > kMaxEntrySize) return S_OK;
  auto buffer = std::make_shared<EntryBuffer>();
  buffer->capacity = static_cast<std::size_t>(current->size);
  // Not cleared: the entry is handed on only once every byte was written.
  buffer->bytes.reset(new (std::nothrow) unsigned char[buffer->capacity]);
  if (!buffer->bytes) return S_OK;
  current->buffer = buffer;
  // Set before the stream is created: if that allocation throws, GetStream's handler resets
  // m_current and the buffer goes with it.
  m_current = std::move(current);
  *out = new COutFileStream(std::move(buffer));
  return S_OK;
}

HRESULT CArchiveExtractCallback::PrepareOperation(Int32) { return S_OK; }

HRESULT CArchiveExtractCallback::SetOperationResult(Int32 opRes) {
  std::lock_guard<std::mutex> lock(m_lock);
  // Taken out of m_current at once, so every return below ends this entry and frees its buffer
  // unless it was released.
  std::unique_ptr<Current> current = std::move(m_current);
  if (!current || opRes != kOpOK) return S_OK;  // a bad entry's buffer goes with it
  try {
    std::lock_guard<std::mutex> bufferLock(current->buffer->lock);
    // A shorter entry would expose uninitialised bytes, and a longer one has written past
    // capacity; both are dropped.
    if (current->buffer->written != current->buffer->capacity) return S_OK;
    ProtoValue& value = m_request->value;
    value[u"files"].append(ProtoValue(current->path));
    value[u"sizes"].append(ProtoValue(static_cast<std::uint64_t>(current->size)));
    value[u"buffers"].append(
        ProtoValue(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(current->buffer->bytes.get()))));
    // Released after the appends, so if one of them throws, the unique pointer still frees the
    // memory. A late Write then finds bytes null and fails.
    current->buffer->bytes.release();  // the request's receiver owns it now
  } catch (...) {
  }
  return S_OK;
}

HRESULT CArchiveExtractCallback::CryptoGetTextPassword(BSTR* password) {
  // No password is ever supplied; E_ABORT refuses the library's request.
  if (password) *password = nullptr;
  return E_ABORT;
}

HRESULT CArchiveExtractCallback::SetSubArchiveName(const wchar_t*) { return S_OK; }

bool ExtractZipToRequest(const SevenZipLibrary& lib, const std::u16string& file, const CRefPtr<ProtoValueCount>& request) {
  SevenZipRef<IInArchive> archive;
  if (lib.CreateObject(CLSID_FormatZip, IID_IInArchive, archive.OutVoid()) != S_OK || !archive) return false;
  SevenZipRef<CInFileStream> input(new CInFileStream(platform::NativePath(file), nullptr));
  if (!input->Open()) return false;
  SevenZipRef<CArchiveOpenCallback> openCallback(new CArchiveOpenCallback);
  if (archive->Open(input.Get(), nullptr, openCallback.Get()) != S_OK) return false;
  ProtoValue& value = request->value;
  // Three parallel arrays: the same index in each describes one file. Creating them first leaves
  // empty arrays when no entry qualifies.
  for (const char16_t* list : {u"files", u"sizes", u"buffers"}) value[list] = ProtoValue(ProtoValue::ArrayType);
  SevenZipRef<CArchiveExtractCallback> callback(new CArchiveExtractCallback(lib, archive.Get(), request));
  // A null index list with the count 0xFFFFFFFF selects all entries. The result is not examined,
  // so true from this function means the archive opened, not that every entry came out.
  archive->Extract(nullptr, 0xFFFFFFFFu, 0, callback.Get());
  archive->Close();
  return true;
}

}  // namespace memarchive
