#pragma once
// Installs one downloaded update package on a thread of its own: stops the
// suite's programs (mode 2), checks the package's SHA-1, seeds the new
// version's updater folder from the current one and extracts the package
// over the install root. Files are written beside their targets and moved
// into place only after the whole package extracted cleanly; the deferred
// files ("mivoraupdate.ini" last) move after all others.
//
// Owned by the self-update module, which sets the fields while no thread
// runs and hears back only through on_progress_ and on_done_ (called on the
// worker thread; they post to the module's helper window).

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>

#include "games/ArchiveStreams.h"
#include "games/TemporaryList.h"
#include "games/UpdateVersion.h"
#include "platform/WinTypes.h"
#include "runtime/ProtoValue.h"

// Outcome codes of an installation besides system errors.
constexpr int kErrFileWrite = 2019;    // with type 1: a file cannot be read, written or copied
constexpr int kErrFolderMake = 2020;   // with type 1: a folder cannot be created
constexpr int kErrBadPackage = 2013;   // with type 3: the package is corrupt (checksum, damaged items)

class CPatchWorker {
 public:
  using ProgressFn = void (*)(CPatchWorker* worker, int percent);
  using DoneFn = void (*)(CPatchWorker* worker, int errType, int errCode);

  CPatchWorker() = default;
  CPatchWorker(const CPatchWorker&) = delete;
  CPatchWorker& operator=(const CPatchWorker&) = delete;
  // Stops a running installation and waits for its thread.
  ~CPatchWorker();

  // (type << 32 | code): (3, -1) while a thread runs or a field is missing,
  // (2, errno) when no thread can be made, else (0, 0).
  std::uint64_t Start();
  // Sets the stop flag and waits for the thread, if one exists.
  void StopAndWait();
  bool HasThread() const { return m_thread.joinable(); }

  std::u16string package_path_;
  int code_page_ = 936;
  std::u16string root_path_;
  UpdateVersion target_version_;
  UpdateVersion current_version_;
  unsigned int flags_ = 0;
  std::u16string version_file_;
  std::u16string version_section_;
  std::u16string version_key_;
  std::string expected_sha1_;
  HWND notify_window_ = nullptr;
  ProgressFn on_progress_ = nullptr;
  DoneFn on_done_ = nullptr;
  std::u16string message_;
  ProtoValue keep_files_;
  ProtoValue result_;
  StopFlag stop_flag_{0};

 private:
  void Run();
  // (type, code) of the installation; (0, 0) when done.
  std::uint64_t Install();

  std::thread m_thread;
  std::atomic<bool> m_running{false};
};

// Copies the folder tree source into target (both paths end with a
// separator); a missing source copies nothing. Each file is written beside
// its target and renamed over it, so a kill never leaves a part of a file
// under the file's name. (1, 2020) when a folder cannot be made, (1, 2019)
// when a file cannot be copied.
std::uint64_t CopyFolderTree(const std::u16string& source, const std::u16string& target,
                             TemporaryList* temporaries = nullptr);
