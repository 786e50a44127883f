#pragma once
// CFileEx: the suite's file object, opened with a mode word, throwing
// CFileExException when a read, write, seek, flush or close fails. One
// thread at a time.
//
// Mode word: access (mask 0x3) 0 read, 1 write, 2 both, 3 neither; sharing
// (mask 0x70) 0x20 others may read, 0x30 write, 0x40 both, anything else
// none; 0x80 not inherited by child processes; 0x1000 create (with 0x2000
// keep an existing file, without it empty it), else open an existing file
// only; 0x8000 ignored.
//
// Sharing is honoured between the suite's own processes (and CFileEx objects
// of one process) through advisory locks: an open that the sharing of an
// earlier open forbids fails with ERROR_SHARING_VIOLATION before touching the
// file, and while it is open the file cannot be deleted (DeleteFileW fails
// with ERROR_SHARING_VIOLATION). Other programs are not bound by it.

#include <cstdint>
#include <string>

class IException {
 public:
  IException() = default;
  virtual ~IException() = default;
  virtual bool handleException() { return false; }
  virtual bool exceptionMsgBox(const std::u16string& /*title*/) { return false; }
};

class CFileExException : public IException {
 public:
  // The code -12 marks a write that wrote fewer bytes than asked.
  static constexpr int kShortWrite = -12;

  CFileExException() = default;
  CFileExException(int errorCode, std::u16string message) : m_errorCode(errorCode), m_message(std::move(message)) {}

  int GetErrorCode() const { return m_errorCode; }
  const std::u16string& GetErrorMessage() const { return m_message; }

  int m_errorCode = 0;        // the Windows error code
  std::u16string m_message;   // the file name, "INVALID_HANDLE_VALUE" or empty
};

class CFileEx {
 public:
  enum OpenFlags : unsigned int {
    modeRead = 0x0000,
    modeWrite = 0x0001,
    modeReadWrite = 0x0002,
    shareExclusive = 0x0010,
    shareDenyWrite = 0x0020,
    shareDenyRead = 0x0030,
    shareDenyNone = 0x0040,
    modeNoInherit = 0x0080,
    modeCreate = 0x1000,
    modeNoTruncate = 0x2000,
    typeBinary = 0x8000,
  };
  enum SeekPosition : unsigned int { begin = 0, current = 1, end = 2 };

  CFileEx() = default;
  CFileEx(const CFileEx&) = delete;
  CFileEx& operator=(const CFileEx&) = delete;
  virtual ~CFileEx();

  virtual std::uint64_t GetPosition();
  // 1 on success; 0 on failure, with the error code and "INVALID_HANDLE_VALUE"
  // stored in `error` when given. Never throws.
  virtual int Open(const std::u16string& path, unsigned int mode, CFileExException* error = nullptr);
  virtual long Seek(long offset, unsigned int origin);
  virtual void SetLength(std::uint64_t length);
  virtual std::uint64_t GetLength() const;
  // Bytes read, 0 at the end of the file.
  virtual unsigned int Read(void* buffer, unsigned int count);
  virtual void Write(const void* buffer, unsigned int count);
  // Closes without throwing; for handlers after a failed operation.
  virtual void Abort();
  virtual void Flush();
  virtual void Close();
  // The file keeps no buffer of its own.
  virtual unsigned int QueryBuffer(unsigned int, unsigned int, unsigned int, unsigned int) { return 0; }

  void SeekToBegin() { Seek(0, begin); }
  std::uint64_t SeekToEnd() { return static_cast<std::uint64_t>(Seek(0, end)); }

  bool IsOpen() const { return m_fd >= 0; }
  const std::u16string& GetFilePath() const { return m_fileName; }

 private:
  [[noreturn]] void ThrowLastError(int errnoValue, bool withName) const;
  bool AcquireSharing(unsigned int access, unsigned int share, int& error);
  void ReleaseHandles();

  int m_fd = -1;                 // the open file, -1 while closed
  int m_lockFd = -1;             // holds the sharing locks, -1 when none
  bool m_closeOnDelete = false;  // set by a successful Open, cleared by close
  std::u16string m_fileName;     // the path of the last Open, emptied on close
};
