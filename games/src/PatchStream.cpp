/*
 * Delivers patch data from a position inside an already open file, either byte for byte or through
 * a bzip2 decoder. Open remembers the file and start offset, Read hands out the next bytes, and
 * Reset goes back to the start offset. The file stays the caller's: Close only drops the pointer.
 * Read reports bzip2 errors in the same return value as the byte count, so callers must tell the
 * two apart.
 */
#include "games/PatchStream.h"

#include <cstring>

#include "runtime/FileEx.h"

namespace {
constexpr std::uint32_t kCorrupted = 2012;
}  // namespace

CPatchStream::~CPatchStream() = default;

std::uint64_t CPatchStream::Position() { return m_file ? m_file->GetPosition() : 0; }

CRawPatchStream::~CRawPatchStream() = default;

void CRawPatchStream::Open(CFileEx* file, std::uint64_t start) {
  m_file = file;
  m_start = start;
  m_file->Seek(static_cast<long>(start), CFileEx::begin);
}

void CRawPatchStream::Reset() {
  if (m_file) m_file->Seek(static_cast<long>(m_start), CFileEx::begin);
}

std::uint64_t CRawPatchStream::Read(void* buffer, std::uint32_t count) {
  if (!m_file || count == 0) return 0;
  // A short file is delivered as it is; the applier checks the sizes.
  std::uint32_t total = 0;
  auto* out = static_cast<char*>(buffer);
  while (total < count) {
    unsigned got = m_file->Read(out + total, count - total);
    if (got == 0) break;
    total += got;
  }
  return total;
}

void CRawPatchStream::Close() {
  m_file = nullptr;
  m_start = 0;
}

CBz2PatchStream::~CBz2PatchStream() { EndDecoder(); }

bool CBz2PatchStream::StartDecoder() {
  std::memset(&m_bz, 0, sizeof m_bz);
  if (BZ2_bzDecompressInit(&m_bz, 0, 0) != BZ_OK) {
    m_flags = kEnded;
    return false;
  }
  m_flags = kInitialised;
  return true;
}

// Read adds kEnded without clearing kInitialised, so a finished decoder is still released here.
// Afterwards only kEnded remains, which makes a second call harmless.
void CBz2PatchStream::EndDecoder() {
  if (m_flags & kInitialised) BZ2_bzDecompressEnd(&m_bz);
  m_flags = kEnded;
}

bool CBz2PatchStream::Open(CFileEx* file, std::uint64_t start) {
  // Ends a decoder left from an earlier Open before StartDecoder wipes m_bz.
  Close();
  m_input.reset(new char[kInputSize]);
  m_inputPos = m_inputEnd = 0;
  if (!StartDecoder()) return false;
  m_file = file;
  m_start = start;
  m_file->Seek(static_cast<long>(start), CFileEx::begin);
  return true;
}

void CBz2PatchStream::Reset() {
  if (!m_file) return;
  // Buffered input belongs to the old position and must not reach the new decoder.
  m_inputPos = m_inputEnd = 0;
  EndDecoder();
  StartDecoder();
  m_file->Seek(static_cast<long>(m_start), CFileEx::begin);
}

std::uint64_t CBz2PatchStream::Read(void* buffer, std::uint32_t count) {
  if ((m_flags & kEnded) || count == 0 || !m_file) return 0;
  auto* out = static_cast<char*>(buffer);
  std::uint32_t done = 0;
  while (done < count) {
    if (m_inputPos >= m_inputEnd) {
      m_inputPos = 0;
      m_inputEnd = m_file->Read(m_input.get(), kInputSize);
      // The file ended inside the compressed stream.
      if (m_inputEnd == 0) return MakeResult(3, kCorrupted);
    }
    m_bz.next_in = m_input.get() + m_inputPos;
    m_bz.avail_in = m_inputEnd - m_inputPos;
    m_bz.next_out = out + done;
    m_bz.avail_out = count - done;
    int rc = BZ2_bzDecompress(&m_bz);
    // avail_in is what the decoder left over: with m_inputEnd 4096 and 1000 left, the next call
    // resumes at 3096.
    m_inputPos = m_inputEnd - m_bz.avail_in;
    done = count - m_bz.avail_out;
    if (rc == BZ_STREAM_END) {
      m_flags |= kEnded;
      return done;
    }
    if (rc != BZ_OK) return MakeResult(3, kCorrupted);
  }
  return done;
}

void CBz2PatchStream::Close() {
  m_input.reset();
  m_inputPos = m_inputEnd = 0;
  EndDecoder();
  m_file = nullptr;
  m_start = 0;
}
