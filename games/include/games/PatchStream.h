#pragma once
// Reads the payload of a patch file, stored as is or as one bzip2 stream.
// The file is borrowed: it must stay open while the stream is used. File
// exceptions (CFileExException) pass through to the caller. One thread.

#include <bzlib.h>

#include <cstdint>
#include <memory>

class CFileEx;

class CPatchStream {
 public:
  CPatchStream() = default;
  CPatchStream(const CPatchStream&) = delete;
  CPatchStream& operator=(const CPatchStream&) = delete;
  virtual ~CPatchStream();

  // Back to the start of the payload.
  virtual void Reset() = 0;
  // High half 0 and the low half the bytes delivered (0 at the end of the
  // payload); else the high half the error type and the low half the code.
  virtual std::uint64_t Read(void* buffer, std::uint32_t count) = 0;
  // Releases what the stream holds and forgets the file.
  virtual void Close() = 0;
  // Position in the package file (not in the decoded payload).
  virtual std::uint64_t Position();

 protected:
  CFileEx* m_file = nullptr;  // borrowed
  std::uint64_t m_start = 0;  // payload offset in the file
};

class CRawPatchStream : public CPatchStream {
 public:
  ~CRawPatchStream() override;
  void Open(CFileEx* file, std::uint64_t start);
  void Reset() override;
  std::uint64_t Read(void* buffer, std::uint32_t count) override;
  void Close() override;
};

class CBz2PatchStream : public CPatchStream {
 public:
  static constexpr std::uint32_t kInputSize = 1u << 20;  // compressed input read per file read

  ~CBz2PatchStream() override;
  // False when the decoder cannot be set up.
  bool Open(CFileEx* file, std::uint64_t start);
  void Reset() override;
  std::uint64_t Read(void* buffer, std::uint32_t count) override;
  void Close() override;

 private:
  enum : unsigned { kInitialised = 1, kEnded = 2 };
  bool StartDecoder();
  void EndDecoder();

  unsigned m_flags = kEnded;
  bz_stream m_bz{};
  std::unique_ptr<char[]> m_input;
  std::uint32_t m_inputPos = 0;
  std::uint32_t m_inputEnd = 0;
};

// (type, code) in the 64-bit form of results.
inline std::uint64_t MakeResult(std::uint32_t type, std::uint32_t code) {
  return (static_cast<std::uint64_t>(type) << 32) | code;
}
inline std::uint32_t ResultType(std::uint64_t r) { return static_cast<std::uint32_t>(r >> 32); }
inline std::uint32_t ResultCode(std::uint64_t r) { return static_cast<std::uint32_t>(r); }
