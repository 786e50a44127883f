#pragma once
// Whether a file may go: the sharing locks of the suite's opens and the files
// running processes hold as programs or code. Not exported.

#include <sys/stat.h>
#include <sys/types.h>

#include <set>
#include <utility>

#include "platform/WinTypes.h"

namespace platform::detail {

// Does an open of the file (any of the suite's processes) deny deleting it?
// `fd` is a descriptor of the file kept for this: it holds the file's sharing
// flock from here until it is closed, so no open slips in before the delete.
bool DeleteDenied(int fd);

// Files that live processes have as their program (/proc/<pid>/exe) or map as
// executable code (/proc/<pid>/maps). Only processes we may look into count:
// other users' are out of sight, as they are out of reach.
class FilesInUse {
 public:
  static FilesInUse Scan();
  bool Contains(const struct stat& st) const { return m_files.count({st.st_dev, st.st_ino}) != 0; }

 private:
  std::set<std::pair<dev_t, ino_t>> m_files;
};

// Deletes the entry `name` (relative to dirfd, or AT_FDCWD) unless it is in
// use; a link goes itself. 0 or the Windows error. Without `inUse` the running
// files are looked up for this one file.
DWORD DeleteFileAt(int dirfd, const char* name, const FilesInUse* inUse);

// Deletes the tree at `name` without following links, going on past what
// cannot go; the folders that still hold something stay. 0 when all went,
// else the first error.
DWORD DeleteTreeAt(int dirfd, const char* name, const FilesInUse& inUse);

}  // namespace platform::detail
