/*
 * Copies, moves and deletes files and folders along two paths: direct system calls, and shell
 * operations that can show progress and use the recycle bin. The shell path turns its names into
 * zero-ended lists and its options into flags before one common call. Nothing is kept between
 * calls, and failure is reported as false. The direct deletes count a target that is already gone
 * as success.
 */
#include "utilon/FileBase.h"

#include <filesystem>
#include <system_error>

#include "platform/Error.h"
#include "platform/FileSystem.h"
#include "platform/Shell.h"

namespace {

// pFrom and pTo are lists: each name ends with a zero, and the list with one more.
std::u16string NameList(const std::u16string& path) {
  // One zero is added here and c_str() supplies the second, which ends the list; without it the
  // shell would read on past the name.
  std::u16string list = path;
  list.push_back(u'\0');
  return list;
}

int ShellOperation(UINT operation, const std::u16string& from, const std::u16string* to, WORD flags) {
  // Both lists must stay alive until SHFileOperationW returns, because op holds bare pointers into
  // them.
  const std::u16string fromList = NameList(from);
  const std::u16string toList = to ? NameList(*to) : std::u16string();
  SHFILEOPSTRUCTW op{};
  op.wFunc = operation;
  op.pFrom = fromList.c_str();
  op.pTo = to ? toList.c_str() : nullptr;
  // Confirmation questions are off even when the caller did not ask for silence; silent further
  // hides progress and error boxes.
  op.fFlags = static_cast<WORD>(flags | FOF_NOCONFIRMATION);
  return SHFileOperationW(&op);
}

WORD SilentFlags(bool silent) { return silent ? static_cast<WORD>(FOF_SILENT | FOF_NOERRORUI) : 0; }

}  // namespace

bool CFileBase::CopyLocalFile(const std::u16string& source, const std::u16string& target, bool overwrite) {
  if (source.empty() || target.empty()) return false;
  // CopyFileW asks whether to fail on an existing target, the reverse of overwrite.
  return CopyFileW(source.c_str(), target.c_str(), overwrite ? FALSE : TRUE) != FALSE;
}

bool CFileBase::MoveLocalFile(const std::u16string& source, const std::u16string& target, unsigned int flags) {
  if (source.empty() || target.empty()) return false;
  // The added flag lets a file move to another volume, where a plain rename would fail.
  return MoveFileExW(source.c_str(), target.c_str(), flags | MOVEFILE_COPY_ALLOWED) != FALSE;
}

bool CFileBase::DeleteLocalFile(const std::u16string& path, unsigned int /*flags*/) {
  if (!PathFileExistsW(path.c_str())) return true;
  // DeleteFileW refuses read-only files, so the attributes are reset first.
  SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  return DeleteFileW(path.c_str()) != FALSE;
}

bool CFileBase::FileExists(const std::u16string& path) { return PathFileExistsW(path.c_str()) != FALSE; }

bool CFileBase::DeleteDirRecursive(const std::u16string& path, bool withSelf) {
  if (path.empty()) return false;
  const std::filesystem::path native = platform::NativePath(path);
  std::error_code error;
  // symlink_status looks at the link itself, which lets the next checks tell a link from a real
  // folder.
  const auto status = std::filesystem::symlink_status(native, error);
  if (!std::filesystem::exists(status)) return true;
  // A link in the folder's place is removed itself, never what it points to.
  if (!std::filesystem::is_directory(status)) return withSelf && std::filesystem::remove(native, error);
  if (withSelf) {
    std::filesystem::remove_all(native, error);
    return !error;
  }
  bool all = true;
  for (const auto& entry : std::filesystem::directory_iterator(native, error)) {
    // Each entry has its own error, so one that can't be removed doesn't stop the others but still
    // makes the result false.
    std::error_code one;
    std::filesystem::remove_all(entry.path(), one);
    all = all && !one;
  }
  return all && !error;
}

bool CFileBase::ShellCopy(const std::u16string& source, const std::u16string& target, bool silent) {
  if (source.empty() || target.empty()) return false;
  return ShellOperation(FO_COPY, source, &target, SilentFlags(silent)) == 0;
}

bool CFileBase::ShellDelete(const std::u16string& path, bool toRecycleBin, bool silent) {
  if (path.empty()) return false;
  const WORD undo = toRecycleBin ? static_cast<WORD>(FOF_ALLOWUNDO) : 0;
  return ShellOperation(FO_DELETE, path, nullptr, static_cast<WORD>(SilentFlags(silent) | undo)) == 0;
}
