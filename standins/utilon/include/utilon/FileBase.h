#pragma once
// File helpers of the maker's utility library. Paths take "\" or "/". Any
// thread.

#include <string>

class CFileBase {
 public:
  // False when the source is missing or cannot be read, when the target exists
  // and overwrite is false, or when it cannot be written.
  static bool CopyLocalFile(const std::u16string& source, const std::u16string& target, bool overwrite);
  // flags are MoveFileExW's MOVEFILE_* values; moving to another file system
  // by copy and delete is always allowed. Without MOVEFILE_REPLACE_EXISTING an
  // existing target makes it fail.
  static bool MoveLocalFile(const std::u16string& source, const std::u16string& target, unsigned int flags = 0);
  // True when the file is gone afterwards (also when it never existed); a
  // read-only file is deleted too. No flag has a meaning here.
  static bool DeleteLocalFile(const std::u16string& path, unsigned int flags = 0);
  static bool FileExists(const std::u16string& path);
  // Deletes everything inside the folder, and the folder itself when
  // withSelf. Links are removed, never followed. True when all of it went
  // (also when the folder never existed).
  static bool DeleteDirRecursive(const std::u16string& path, bool withSelf = true);
  // The shell's copy of a file or a whole folder: into target when target is
  // an existing folder, else as target. Never asks; silent has no other effect.
  static bool ShellCopy(const std::u16string& source, const std::u16string& target, bool silent = true);
  // The shell's delete of a file or a whole folder. Nothing is kept for undo
  // here, so toRecycleBin only asks for it; silent has no other effect.
  static bool ShellDelete(const std::u16string& path, bool toRecycleBin = false, bool silent = true);
};
