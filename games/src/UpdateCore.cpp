/*
 * Small helpers of the updater for text conversion, folder creation and process start. Each
 * returns 0 on success and otherwise a MakeResult value that carries the system error.
 */
#include "games/UpdateCore.h"

#include "games/PatchStream.h"
#include "platform/Error.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"
#include "runtime/CommonUtils.h"
#include "GamePath.h"

std::uint64_t MultiByteToWide(int codePage, const std::string& text, std::u16string* wide) {
  wide->clear();
  if (text.empty()) return 0;
  const int size = static_cast<int>(text.size());
  const auto page = static_cast<UINT>(codePage);
  // Invalid bytes make the measuring call fail, so bad text is reported instead of being replaced
  // by substitute characters. On failure *wide is empty.
  int needed = MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
  if (needed <= 0) return MakeResult(1, GetLastError());
  wide->resize(static_cast<size_t>(needed));
  if (MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, text.data(), size, wide->data(), needed) != needed) {
    wide->clear();
    return MakeResult(1, GetLastError());
  }
  return 0;
}

// Creates a folder for each separator, parents first. What follows the last separator is taken as
// a file name: "a/b/c.txt" creates a and then a/b under base.
std::uint64_t CreateSubDirs(const std::u16string& relative, const std::u16string& base) {
  for (size_t i = 0; i < relative.size(); ++i) {
    if (relative[i] != u'\\' && relative[i] != u'/') continue;
    std::u16string folder = gamepath::Join(base, relative.substr(0, i));
    if (!CreateDirectoryW(folder.c_str(), nullptr)) {
      DWORD error = GetLastError();
      // Existing folders are expected, as several files share their parents.
      if (error != ERROR_ALREADY_EXISTS) return MakeResult(1, error);
    }
  }
  return 0;
}

std::uint64_t RunProcess(const std::u16string& application, const std::u16string& commandLine,
                         const std::u16string& currentFolder) {
  // The runtime's start logs the program and the error, never the command line.
  int error = CommonUtils::RunProcess(application, commandLine, nullptr,
                                      currentFolder.empty() ? nullptr : currentFolder.c_str());
  return error == 0 ? 0 : MakeResult(1, static_cast<std::uint32_t>(error));
}
