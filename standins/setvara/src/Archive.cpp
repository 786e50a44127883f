/*
 * Unpacks a zip archive into a folder beside the target and moves that folder into place once it
 * is complete. UnpackArchive opens the archive and prepares the folder, WriteEntries checks and
 * writes the entries one after another, and the required files are looked for last. A refusal is
 * logged through Refuse and ends the writing.
 */
#include "Archive.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>

#include "platform/Text.h"
#include "runtime/FileLogger.h"

namespace setvara {
namespace {

namespace fs = std::filesystem;

// Refuses a part that is exactly "..": "a/../b" fails, "a/..b" passes. A colon is refused because
// Windows reads it as a drive or stream mark.
bool IsSafeEntryName(const std::string& name) {
  if (name.empty() || name[0] == '/' || name.find('\\') != std::string::npos || name.find(':') != std::string::npos)
    return false;
  std::size_t start = 0;
  while (start < name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    const std::string part = name.substr(start, end - start);
    if (part == "..") return false;
    start = end + 1;
  }
  return true;
}

// Attributes that cannot be read count as a link, so the entry is refused. For entries made on
// Unix the file mode is in the upper 16 bits.
bool IsLink(zip_t* zip, zip_uint64_t index) {
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(zip, index, 0, &system, &attributes) != 0) return true;
  return system == ZIP_OPSYS_UNIX && S_ISLNK(attributes >> 16);
}

struct ZipCloser {
  void operator()(zip_t* zip) const { zip_discard(zip); }
};

bool Refuse(const std::string& archive, const char16_t* why) {
  FileLogger::Instance().Log(BaseLogger::kWarning, u"setvara: archive %s refused: %s",
                             platform::Utf8ToWide(archive).c_str(), why);
  return false;
}

// Writes every entry under folder; false on the first refusal or failure.
bool WriteEntries(zip_t* zip, const std::string& archive, const fs::path& folder, const ArchiveLimits& limits) {
  const zip_int64_t count = zip_get_num_entries(zip, 0);
  if (count < 0 || static_cast<std::size_t>(count) > limits.maxEntries) return Refuse(archive, u"entry count");
  std::size_t total = 0;
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
    zip_stat_t st;
    if (zip_stat_index(zip, i, 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME) || !(st.valid & ZIP_STAT_SIZE))
      return Refuse(archive, u"unreadable entry");
    const std::string name = st.name;
    if (!IsSafeEntryName(name) || IsLink(zip, i)) return Refuse(archive, u"entry leaves its folder");
    if (name.back() == '/') {
      fs::create_directories(folder / name);
      continue;
    }
    // An entry over its own limit is not added to the sum. With the default limits four entries of
    // 8 MiB make exactly 32 MiB and pass; a fifth is refused. Both checks come before the buffer
    // is allocated.
    if (st.size > limits.maxEntryBytes || (total += st.size) > limits.maxTotalBytes)
      return Refuse(archive, u"entry too large");
    std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> file(zip_fopen_index(zip, i, 0), zip_fclose);
    if (!file) return Refuse(archive, u"entry cannot be read");
    std::string bytes(st.size, '\0');
    const zip_int64_t got = bytes.empty() ? 0 : zip_fread(file.get(), bytes.data(), bytes.size());
    if (got != static_cast<zip_int64_t>(bytes.size())) return Refuse(archive, u"truncated entry");
    const fs::path out = folder / name;
    fs::create_directories(out.parent_path());
    std::ofstream stream(out, std::ios::binary | std::ios::trunc);
    stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The stream keeps its error state, so this also catches a failed open or write.
    if (!stream.flush()) return Refuse(archive, u"cannot write");
  }
  return true;
}

}  // namespace

bool UnpackArchive(const std::string& archive, const std::string& target, const std::vector<std::string>& required,
                   const ArchiveLimits& limits) {
  int error = 0;
  std::unique_ptr<zip_t, ZipCloser> zip(zip_open(archive.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error));
  if (!zip) return Refuse(archive, u"not a readable archive");
  std::error_code ec;
  // Lies beside the target so that the later rename stays on one file system; the process id keeps
  // two processes apart. A leftover folder must go first, as create_directories returns false when
  // the folder exists.
  const fs::path temp = target + ".unpack-" + std::to_string(::getpid());
  fs::remove_all(temp, ec);
  if (!fs::create_directories(temp, ec)) return Refuse(archive, u"cannot make the folder");
  bool ok = WriteEntries(zip.get(), archive, temp, limits);
  for (const std::string& name : required) {
    if (ok && !fs::is_regular_file(temp / name)) ok = Refuse(archive, u"a required file is missing");
  }
  if (ok) {
    // The target is first touched here. The old folder has to go because a rename does not replace
    // a folder that has contents.
    fs::remove_all(target, ec);
    fs::rename(temp, target, ec);
    ok = !ec;
  }
  if (!ok) fs::remove_all(temp, ec);
  return ok;
}

}  // namespace setvara
