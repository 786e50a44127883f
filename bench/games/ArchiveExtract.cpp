// archive_extract ARCHIVE FOLDER [NAME]: extracts a 7z package (a zip one when
// ARCHIVE ends in ".zip", as the suite's updater gets) into FOLDER
// the way the updaters do (NAME, the version file, goes into place last), so
// the benchmark can time it as a process against `7z x`. It links only the
// extraction code and the platform layer, as a small program of ours would.

#include <cstdio>
#include <filesystem>
#include <string>

#include "games/ArchiveExtraction.h"
#include "platform/Text.h"

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: archive_extract ARCHIVE FOLDER [NAME]\n");
    return 2;
  }
  ArchiveExtractJob job;
  job.archivePath = platform::Utf8ToWide(argv[1]);
  const std::string archive = argv[1];
  if (archive.size() > 4 && archive.compare(archive.size() - 4, 4, ".zip") == 0) job.format = sevenzip::CLSID_FormatZip;
  job.targetFolder = platform::Utf8ToWide(argv[2]);
  if (argc == 4) {
    job.options.deferredNames = {platform::Utf8ToWide(argv[3])};
    job.requireDeferred = true;
  }
  std::error_code ec;
  std::filesystem::create_directories(argv[2], ec);  // as `7z x -o` does
  const ArchiveExtractResult result = ExtractArchive(job);
  if (result.type != 0) {
    std::fprintf(stderr, "archive_extract: failed, type %d code %d\n", result.type, result.code);
    return 1;
  }
  return 0;
}
