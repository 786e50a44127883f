// Shortcuts, pins, autostart entries, folders and processes by path.

#include <cstdint>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/Process.h"
#include "platform/Shell.h"
#include "uikit/FileDialog.h"
#include "utilon/CommonUtilsEx.h"

namespace CommonUtils {

namespace {

// Drops control characters and those Windows forbids in names, then ".." pairs, then trims the
// ends: "a/..\b. " becomes "a..b. ", then "ab. ", then "ab".
std::u16string SafeFileName(const std::u16string& name) {
  std::u16string out;
  for (char16_t c : name) {
    if (c < 0x20 || c == 0x7F || std::u16string_view(u"\\/:*?\"<>|").find(c) != std::u16string_view::npos) continue;
    out.push_back(c);
  }
  // The search starts over after each cut, so pairs formed by the cut go too; "a...b" ends as
  // "a.b".
  for (std::size_t at; (at = out.find(u"..")) != std::u16string::npos;) out.erase(at, 2);
  // Leading and trailing dots and blanks make hidden or unreachable names.
  const std::size_t first = out.find_first_not_of(u". ");
  // A name of nothing but dots and blanks comes back empty, which CreateShortCut takes as a
  // refusal.
  if (first == std::u16string::npos) return {};
  const std::size_t last = out.find_last_not_of(u". ");
  return out.substr(first, last - first + 1);
}

std::u16string Join(const std::u16string& folder, const std::u16string& name) {
  if (folder.empty()) return name;
  const char16_t last = folder.back();
  return last == u'\\' || last == u'/' ? folder + name : folder + u"\\" + name;
}

}  // namespace

unsigned int GetProcessId(const std::u16string& path, bool fullPath) {
  if (!fullPath) return GetProcessId(path);
  // The programs call this every second: a look at each program link, no handle per process.
  return platform::FindProcessByProgram(path);
}

std::u16string CreateShortCut(const std::u16string& folder, const std::u16string& name, const std::u16string& target) {
  const std::u16string safe = SafeFileName(name);
  // The folder is made last in this chain, so a call refused for an empty argument leaves no new
  // folder behind.
  if (folder.empty() || safe.empty() || target.empty() || !CreateDir(folder)) return {};
  const std::u16string link = Join(folder, safe + u".lnk");
  return CreateShortCut(target, link, u"", u"", safe) ? link : std::u16string();
}

bool CreateTaskbarPin(const std::u16string& linkPath) {
  if (!PathFileExistsW(linkPath.c_str())) return false;
  const std::u16string roaming = GetSpecialFolder(CSIDL_APPDATA);
  if (roaming.empty()) return false;
  const std::u16string folder = Join(roaming, u"Microsoft\\Internet Explorer\\Quick Launch\\User Pinned\\TaskBar");
  if (!CreateDir(folder)) return false;
  // FALSE lets the copy replace a pin of the same file name, so pinning again refreshes it.
  return CopyFileW(linkPath.c_str(), Join(folder, GetFileName(linkPath, true)).c_str(), FALSE) != FALSE;
}

std::u16string SelectFolder(HWND owner, const std::u16string& startFolder, const std::u16string& title) {
  DuiLib::CDuiString folder;
  if (!DuiLib::ChooseFolder(owner, title.c_str(), startFolder.c_str(), folder)) return {};
  return folder.Str();
}

bool ShellExploreFile(const std::u16string& path) {
  if (path.empty() || !PathFileExistsW(path.c_str())) return false;
  // A folder is opened itself; for a file the folder that holds it is opened.
  const std::u16string folder = PathIsDirectoryW(path.c_str()) ? path : GetDirPath(path);
  if (folder.empty()) return false;
  const auto result = ShellExecuteW(nullptr, u"explore", folder.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  // ShellExecuteW returns a number dressed as a handle: above 32 means success, the rest are error
  // codes.
  return reinterpret_cast<std::intptr_t>(result) > 32;
}

bool IsStartWithOS(const std::u16string& name, const std::u16string& programPath) {
  std::u16string command;
  if (name.empty() || !platform::ReadAutostartEntry(name, &command)) return false;
  const std::vector<std::u16string> words = platform::SplitCommandLine(command);
  if (words.empty()) return false;
  // The first word of the command is the program, so arguments after it don't affect the match. An
  // empty programPath accepts whatever program the entry starts.
  return programPath.empty() ||
         platform::ComparableProgramPath(words.front()) == platform::ComparableProgramPath(programPath);
}

bool SetStartWithOS(const std::u16string& name, const std::u16string& command, bool start) {
  if (name.empty()) return false;
  // Switching off needs just the name; command is ignored here and may be empty, while switching
  // on refuses an empty one.
  if (!start) return platform::RemoveAutostartEntry(name);
  return !command.empty() && platform::WriteAutostartEntry(name, command);
}

}  // namespace CommonUtils
