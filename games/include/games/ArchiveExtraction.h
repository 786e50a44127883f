#pragma once
// One whole extraction of a package through 7-Zip's library: load, open,
// extract every item with CArchiveExtractCallback, then move the written files
// into place. Runs on the caller's (worker) thread and blocks until done.

#include <cstdint>
#include <string>

#include "games/ArchiveExtractCallback.h"
#include "games/SevenZip.h"

struct ArchiveExtractJob {
  std::u16string libraryPath;  // empty: the library beside this module
  sevenzip::GUID format = sevenzip::CLSID_Format7z;
  std::u16string archivePath;   // "\" or "/" separators
  std::u16string targetFolder;  // sets options.target
  // Deferred names, stop flag, progress... A maxOutputBytes of 0 becomes a
  // cap of 100 times the package's size, at least 64 MiB.
  CArchiveExtractCallback::Options options;
  int inputType = 1, inputCode = 2018;  // the package cannot be opened
  // Fail, changing nothing, when no deferred name was among the items (the
  // version file must come with the package).
  bool requireDeferred = false;
};

struct ArchiveExtractResult {
  int type = 0;  // 0 success
  int code = 0;
  bool libraryMissing = false;  // set with (3, 1) when the library could not be loaded
  // Set, with the bad-package codes, when the files would have passed this
  // many bytes (the caller's limit or the ratio cap); 0 otherwise.
  std::uint64_t outputLimit = 0;
};

// Outcomes: (0, 0) done; (3, 1) library not loaded or stopped; (inputType,
// inputCode) package not readable; (1, 1) not an archive of this format; the
// callback's codes; (1, system error) a file could not be moved into place.
ArchiveExtractResult ExtractArchive(const ArchiveExtractJob& job);
