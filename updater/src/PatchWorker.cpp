/*
 * Runs one package installation on a worker thread. Start checks the fields and launches Run; Run
 * calls Install and turns its outcome, or an exception, into an on_done_ call. Install stops the
 * programs, clears leftovers, checks the digest, copies the current updater folder and extracts
 * the archive, and returns a (type, code) pair at the first failure. stop_flag_ carries a stop
 * request from the owner to the extraction, while m_running tells Start whether the previous
 * thread has finished its work.
 */
#include "PatchWorker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "MainApp.h"
#include "Sha1Hasher.h"
#include "UpdaterLog.h"
#include "games/ArchiveExtraction.h"
#include "games/EntryPath.h"
#include "games/SevenZipLibrary.h"
#include "runtime/CodeConversion.h"
#include "runtime/CommonUtils.h"

namespace fs = std::filesystem;

namespace {

// Type goes in the high half and code in the low half, so success is the plain value 0, which
// callers compare against. A code of -1 becomes 0xFFFFFFFF here and is -1 again after the cast to
// int in Run.
std::uint64_t Pair(int type, int code) {
  return CommonUtils::MakeBigInt(static_cast<unsigned>(type), static_cast<unsigned>(code));
}

fs::path PathOf(const std::u16string& text) {
  // A backslash is an ordinary file name character on POSIX systems, so Windows separators must be
  // turned before the path is split into folders.
  std::u16string copy = text;
  for (auto& c : copy)
    if (c == u'\\') c = u'/';
  return fs::path(copy);
}

}  // namespace

CPatchWorker::~CPatchWorker() { StopAndWait(); }

void CPatchWorker::StopAndWait() {
  if (!m_thread.joinable()) return;
  // Within Install only the extraction is handed this flag, so a stop during hashing or copying
  // waits for those steps to end. Must not be called from on_progress_ or on_done_: they run on
  // the worker thread, which cannot join itself.
  stop_flag_.exchange(1);
  m_thread.join();
}

std::uint64_t CPatchWorker::Start() {
  if (m_thread.joinable()) {
    // A finished thread stays joinable until it is joined, and assigning over a joinable
    // std::thread ends the process. m_running tells a working thread, which is refused, from a
    // finished one, which is joined here.
    if (m_running.load()) return Pair(3, -1);
    m_thread.join();
  }
  const bool needVersion = (flags_ & 1) != 0;
  if (package_path_.empty() || root_path_.empty() || !on_progress_ || !on_done_ ||
      (needVersion && (version_file_.empty() || version_section_.empty() || version_key_.empty())))
    return Pair(3, -1);
  stop_flag_.exchange(0);
  // Set before the thread exists: set afterwards, it could overwrite the false that a quick Run
  // has already stored.
  m_running = true;
  try {
    m_thread = std::thread([this] { Run(); });
  } catch (const std::system_error& e) {
    m_running = false;
    const int err = e.code().value();
    UPD_CONSOLE(kLogError, u"[Patch]开线程 %d", err);
    UPD_FILE_LOG(kLogError, u"[Patch]bthrd %d:%d", 2, err);
    return Pair(2, err);
  }
  return Pair(0, 0);
}

void CPatchWorker::Run() {
  // Stands as the result when Install throws. The exception must be caught here, since one that
  // leaves a thread function terminates the process.
  std::uint64_t result = Pair(3, 1);
  try {
    result = Install();
  } catch (const std::exception& e) {
    UPD_LOG(kLogError, u"[Patch]install failed unexpectedly: %s", CodeConversion::s2t(e.what()).c_str());
  } catch (...) {
    UPD_LOG(kLogError, u"[Patch]install failed unexpectedly");
  }
  // Cleared before the report, so that a Start made in answer to on_done_ joins this thread
  // instead of being refused with (3, -1).
  m_running = false;
  on_done_(this, static_cast<int>(CommonUtils::HighIntOfBigInt(result)),
           static_cast<int>(CommonUtils::LowIntOfBigInt(result)));
}

std::uint64_t CPatchWorker::Install() {
  MainApp::Instance().StopBinPrograms();
  // Every other updater is stopped now: what the list names is left over.
  TemporaryList temporaries(PathOf(root_path_) / "patch" / "temporaries.lst");
  for (const fs::path& path : temporaries.RemoveLeftovers(PathOf(root_path_)))
    UPD_FILE_LOG(kLogInfo, u"[Patch]left over removed %s", path.u16string().c_str());

  const std::u16string libraryPath = CommonUtils::GetAppPath() + u"/" + SevenZipLibrary::kFileName;
  if (!SevenZipLibrary::Load(libraryPath)) {
    UPD_FILE_LOG(kLogError, u"加载失败 ……%s %d ", libraryPath.c_str(), 1);
    // The same pair stands for a stop and for an unexpected exception; the log line is what marks
    // this case.
    return Pair(3, 1);
  }

  UPD_LOG(kLogInfo, u"ReportHash3");
  Sha1Hasher hasher;
  if (!hasher.HashFile(package_path_.c_str())) {
    UPD_LOG(kLogError, u"校验sha1失败……%s %d ", package_path_.c_str(), 1);
    // A package that cannot be read stays on disk; only a digest mismatch below deletes it.
    return Pair(1, kErrFileWrite);
  }
  UPD_LOG(kLogInfo, u"ReportHash");
  const std::string digest = hasher.HexDigest();
  UPD_LOG(kLogInfo, u"ReportHash2");
  // An exact text comparison, so the expected digest must use the letter case that HexDigest
  // produces. An empty expected digest is a mismatch too.
  if (digest != expected_sha1_) {
    // A corrupt or altered download: drop it so the next run fetches it again.
    UPD_LOG(kLogError, u"校验sha1错误……%s %s ", CodeConversion::s2t(digest).c_str(),
            CodeConversion::s2t(expected_sha1_).c_str());
    std::error_code ec;
    fs::remove(PathOf(package_path_), ec);
    return Pair(3, kErrBadPackage);
  }

  const std::u16string bin = root_path_ + u"/bin/";
  // With version texts 1.2.3 and 1.2.4, bin/Updater(1.2.3)/ is copied to bin/Updater(1.2.4)/. This
  // comes before the extraction, so that files from the package replace the copies and not the
  // other way round.
  std::uint64_t copied = CopyFolderTree(bin + u"Updater(" + current_version_.ToText() + u")/",
                                        bin + u"Updater(" + target_version_.ToText() + u")/", &temporaries);
  if (copied != 0) return copied;

  ArchiveExtractJob job;
  job.libraryPath = libraryPath;
  job.format = sevenzip::CLSID_FormatZip;
  job.archivePath = package_path_;
  job.targetFolder = root_path_;
  job.inputType = 1;
  job.inputCode = kErrFileWrite;
  job.options.stop = &stop_flag_;
  job.options.syncFiles = true;
  job.options.redecodeNarrowNames = true;
  job.options.codes.fileType = 1;
  job.options.codes.fileCode = kErrFileWrite;
  job.options.codes.folderType = 1;
  job.options.codes.folderCode = kErrFolderMake;
  job.options.codes.badType = 3;
  job.options.codes.badCode = kErrBadPackage;
  // The version file goes last: a failed move of any other deferred file then
  // leaves the old version recorded, so the next run installs again.
  std::u16string versionName;
  if (keep_files_.isArray()) {
    for (unsigned i = 0; i < keep_files_.size(); ++i) {
      const ProtoValue& name = keep_files_[i];
      if (!name.isString() || name.string().empty()) continue;
      if (!version_file_.empty() && name.string() == version_file_)
        versionName = name.string();
      else
        job.options.deferredNames.push_back(name.string());
    }
  }
  if (!versionName.empty()) job.options.deferredNames.push_back(versionName);
  // 100 is held back because the extraction can still end in an error or a stop; Install sends it
  // itself once the result is known to be good.
  job.options.progress = [this](int percent) {
    if (percent < 100) on_progress_(this, percent);
  };
  job.options.beforeTemporary = [&temporaries](const fs::path& temporary) { return temporaries.Note(temporary); };

  UPD_LOG(kLogInfo, u"sPatchProc 4");
  ArchiveExtractResult extracted = ExtractArchive(job);
  // Moved into place or removed, whatever the outcome.
  temporaries.Forget();
  UPD_LOG(kLogInfo, u"sPatchProc 5");
  // Tested before the extraction's own result, so a requested stop is reported as (3, 1) even if
  // the extraction succeeded or failed for another reason.
  if (stop_flag_.load() != 0) return Pair(3, 1);
  if (extracted.type != 0) {
    if (extracted.outputLimit != 0)
      UPD_LOG(kLogError, u"[Patch]%s unpacks to more than %I64u bytes: refused", package_path_.c_str(),
              static_cast<unsigned long long>(extracted.outputLimit));
    UPD_LOG(kLogError, u"[Patch]extract %s %d:%d", package_path_.c_str(), extracted.type, extracted.code);
    return Pair(extracted.type, extracted.code);
  }
  on_progress_(this, 100);
  message_.clear();
  return Pair(0, 0);
}

std::uint64_t CopyFolderTree(const std::u16string& source, const std::u16string& target,
                             TemporaryList* temporaries) {
  // Calls itself for each subfolder and hands the first failure up unchanged. Files copied before
  // that failure stay in the target.
  std::error_code ec;
  const fs::path from = PathOf(source), to = PathOf(target);
  if (!fs::is_directory(from, ec)) return Pair(0, 0);
  if (!fs::is_directory(to, ec) && !CommonUtils::CreateDir(to.u16string())) {
    UPD_LOG(kLogError, u"%s %dcreatedir failed\n", target.c_str(), kErrFolderMake);
    return Pair(1, kErrFolderMake);
  }
  for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path name = it->path().filename();
    if (it->is_symlink(ec)) continue;  // never follow links out of the tree
    if (it->is_directory(ec)) {
      const fs::path sub = to / name;
      if (!fs::is_directory(sub, ec) && !fs::create_directory(sub, ec)) {
        UPD_LOG(kLogError, u"%s %dcreatedir failed\n", sub.u16string().c_str(), kErrFolderMake);
        return Pair(1, kErrFolderMake);
      }
      std::uint64_t r = CopyFolderTree((from / name).u16string() + u"/", sub.u16string() + u"/", temporaries);
      if (r != 0) return r;
    } else {
      std::error_code copyError;
      const fs::path temporary = entrypath::TemporaryBeside(to / name);
      // The name is recorded before the file is created, so a kill in between still leaves an
      // entry for RemoveLeftovers at the next installation. If it cannot be recorded, the file is
      // not copied and the copy fails.
      if (temporaries && !temporaries->Note(temporary)) copyError = std::make_error_code(std::errc::io_error);
      if (!copyError) fs::copy_file(it->path(), temporary, copyError);
      if (!copyError) fs::rename(temporary, to / name, copyError);
      if (copyError) {
        fs::remove(temporary, ec);
        UPD_LOG(kLogError, u"%s->%s %d CopyFile failed\n", it->path().u16string().c_str(),
                (to / name).u16string().c_str(), kErrFileWrite);
        return Pair(1, kErrFileWrite);
      }
    }
  }
  return Pair(0, 0);
}
