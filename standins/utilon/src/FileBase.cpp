#include "utilon/FileBase.h"

#include "platform/Error.h"
#include "platform/FileSystem.h"

bool CFileBase::DeleteLocalFile(const std::u16string& path) {
  if (!PathFileExistsW(path.c_str())) return true;
  SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  return DeleteFileW(path.c_str()) != FALSE;
}

bool CFileBase::FileExists(const std::u16string& path) { return PathFileExistsW(path.c_str()) != FALSE; }
