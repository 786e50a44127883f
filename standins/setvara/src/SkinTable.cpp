/*
 * Finds a table file in a folder, filling the folder from an archive when the file is missing. An
 * existing table ends the search, so the archive is not unpacked over it.
 */
#include "SkinTable.h"

#include "Archive.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"

namespace setvara {

std::u16string FindTable(const std::u16string& folder, const char* table, const std::u16string& archive,
                         const std::vector<std::string>& required) {
  const std::u16string file = folder + u"/" + platform::Utf8ToWide(table);
  if (PathFileExistsW(file.c_str())) return file;
  if (archive.empty() || !PathFileExistsW(archive.c_str())) return std::u16string();
  if (!UnpackArchive(platform::NativePath(archive), platform::NativePath(folder), required)) return std::u16string();
  return file;
}

}  // namespace setvara
