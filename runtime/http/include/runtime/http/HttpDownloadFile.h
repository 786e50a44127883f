#pragma once
// CHttpDownloadFile: downloads one URL into a local file, continuing a
// partial file with a byte range, checking the local and the server's length
// against the size the caller expects (0: not known, the whole body is
// fetched and not checked), reporting progress once a second, retrying
// transport failures from where the file ends and reporting the outcome once.
// DownloadWriteFile: the stream that writes the body into the file.
//
// User-interface thread, like every request (see HttpCommand.h); the worker
// thread writes the file. Both callbacks run on the user-interface thread; the
// done callback may stop or destroy the download. Type 0 in the done callback
// means the whole file is on disk and closed. One object may download several
// files in turn, each with the full retry allowance.

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "runtime/BufferStream.h"
#include "runtime/FileEx.h"
#include "runtime/http/HttpCommand.h"

class DownloadWriteFile : public OBaseStream {
 public:
  static constexpr int kErrorNotOpen = 2001;    // type 3
  static constexpr int kErrorCannotOpen = 2020; // type 1

  DownloadWriteFile() = default;
  ~DownloadWriteFile() override = default;

  // Opens (creating, never truncating) for writing at the end; false with
  // (1, 2020) recorded when it cannot.
  bool Open(const std::u16string& path);
  // Bytes are gathered in memory and written in large pieces.
  int Write(const void* bytes, int n) override;
  // Writes what is gathered; false with the error recorded when it cannot.
  bool Flush();
  // Writes what is gathered, closes the file and clears the recorded error.
  void Close() override;
  // Empties the open file (writing starts over at 0), or deletes the closed one.
  void Reset() override;

  bool IsOpen() const { return m_file.IsOpen(); }

 private:
  void Record(int type, int code) {
    m_error = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(type)) << 32) | static_cast<std::uint32_t>(code);
  }
  void LogFileError(int code);
  bool WriteThrough(const void* bytes, std::size_t n);

  std::u16string m_path;
  CFileEx m_file;
  std::vector<char> m_pending;  // received, not yet written
};

class CHttpDownloadFile : public CHttpBase {
 public:
  static constexpr int kErrorLengthMismatch = 2007;  // type 3

  using DoneCallback = void (*)(void* user, int errorType, int code);
  using ProgressCallback = void (*)(void* user, std::uint64_t total, std::uint64_t done, unsigned int speed);

  CHttpDownloadFile();
  ~CHttpDownloadFile() override;

  // False when running or when the download stack does not exist.
  bool DownloadFile(const std::u16string& url, const std::u16string& localPath, std::uint64_t expectedSize,
                    DoneCallback done, ProgressCallback progress, void* user);
  std::u16string GetLocalPath() const { return m_localPath; }

  std::uint64_t Start() override;
  bool Stop() override;
  void Done(int result, int detail) override;
  void ReveiveHeader(int status) override;
  void UpdateProgress() override;
  void AddCompleteSize(std::uint64_t bytes) override;

  static bool InitGlobalDownload();
  static bool UnInitGlobalDownload();
  static void TimerProc(int tick);
  // Whether a download of the stack waits out its retry delay: only then has
  // an odd tick anything to do.
  static bool HasDelayedRetry();

 private:
  // Stop, then the one report of the outcome.
  void Report(int errorType, int code);
  bool Relist();

  std::u16string m_localPath;
  std::uint64_t m_expectedSize = 0;
  DoneCallback m_done = nullptr;
  ProgressCallback m_progress = nullptr;
  void* m_user = nullptr;
  std::uint64_t m_completed = 0;       // bytes of this attempt counted into progress
  std::uint32_t m_currentSecond = 0;   // bytes since the last progress report
  std::uint64_t m_contentLength = 0;   // of this attempt's response; 0 while none
  std::deque<std::uint32_t> m_speedSamples;  // bytes per second, oldest first, at most 10
};
