#include "launcher/Launcher.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include "platform/FileSystem.h"
#include "platform/KernelObject.h"
#include "platform/Module.h"
#include "platform/Profile.h"
#include "platform/Shell.h"
#include "platform/Text.h"

namespace launcher {
namespace {

constexpr DWORD kPathChars = 256;    // "Path" and "Version" are read into 256 characters
constexpr DWORD kModuleChars = 1024;  // module paths of running processes

using GetModuleFileNameExFn = DWORD (*)(HANDLE, HMODULE, LPWSTR, DWORD);

using platform::ComparableProgramPath;

std::u16string Join(std::u16string_view a, std::u16string_view b) {
  return std::u16string(a) + u"\\" + std::u16string(b);
}

std::u16string ReadIni(const std::u16string& file, const char16_t* section, const char16_t* key) {
  WCHAR buf[kPathChars + 1] = {};
  DWORD n = GetPrivateProfileStringW(section, key, u"", buf, kPathChars, file.c_str());
  return std::u16string(buf, n);
}

void Log(const std::u16string& what, const std::u16string& detail) {
  std::fprintf(stderr, "Kindral: %s: %s\n", platform::WideToUtf8(what).c_str(), platform::WideToUtf8(detail).c_str());
}

bool StatProgram(const std::u16string& path, struct stat* st) {
  std::string native = platform::NativePath(path);
  if (stat(native.c_str(), st) == 0) return true;
  // "X.exe" names the program file "X" too.
  if (native.size() > 4 && strcasecmp(native.c_str() + native.size() - 4, ".exe") == 0) {
    native.resize(native.size() - 4);
    return stat(native.c_str(), st) == 0;
  }
  return false;
}

}  // namespace

std::u16string NormalizeRelative(std::u16string_view relative) {
  std::u16string out;
  size_t start = 0;
  while (start <= relative.size()) {
    size_t end = relative.find_first_of(u"\\/", start);
    if (end == std::u16string_view::npos) end = relative.size();
    std::u16string_view part = relative.substr(start, end - start);
    if (!part.empty() && part != u".") {
      if (!out.empty()) out += u'\\';
      out += part;
    }
    start = end + 1;
  }
  return out;
}

bool StaysInsideRoot(std::u16string_view relative) {
  if (relative.empty() || relative.front() == u'\\' || relative.front() == u'/') return false;
  if (relative.size() >= 2 && relative[1] == u':') return false;  // a drive
  size_t start = 0;
  while (start <= relative.size()) {
    size_t end = relative.find_first_of(u"\\/", start);
    if (end == std::u16string_view::npos) end = relative.size();
    std::u16string_view part = relative.substr(start, end - start);
    // Windows drops blanks at the end of a part: "..  " is "..".
    while (!part.empty() && part.back() == u' ') part.remove_suffix(1);
    if (part.size() >= 2 && part.find_first_not_of(u'.') == std::u16string_view::npos) return false;
    start = end + 1;
  }
  return true;
}

bool IsValidVersion(std::u16string_view version) {
  int parts = 0;
  size_t start = 0;
  while (start <= version.size()) {
    size_t end = version.find(u'.', start);
    if (end == std::u16string_view::npos) end = version.size();
    std::u16string_view part = version.substr(start, end - start);
    if (part.empty() || part.size() > 5 || part.find_first_not_of(u"0123456789") != std::u16string_view::npos)
      return false;
    unsigned value = 0;
    for (char16_t c : part) value = value * 10 + (c - u'0');
    ++parts;
    if (value > 65535 || (parts == 4 && value > 32766)) return false;
    start = end + 1;
  }
  return parts == 3 || parts == 4;
}

bool IsOwnProgram(const std::u16string& path) {
  struct stat self {}, other {};
  return stat("/proc/self/exe", &self) == 0 && StatProgram(path, &other) && self.st_dev == other.st_dev &&
         self.st_ino == other.st_ino;
}

DWORD StartProgram(PROCESS_INFORMATION* record, const std::u16string& program, const std::u16string& commandLine) {
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  std::u16string line = commandLine;  // CreateProcessW may write into it
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
    return GetLastError();
  if (record) *record = pi;
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return 0;
}

DWORD FindRunningProcess(const std::u16string& fullPath, const std::u16string& root, const std::u16string& fileName) {
  HMODULE psapi = LoadLibraryW(u"Psapi.dll");
  if (!psapi) return 0;
  auto getModuleFileName = reinterpret_cast<GetModuleFileNameExFn>(GetProcAddress(psapi, "GetModuleFileNameExW"));
  if (!getModuleFileName) {
    FreeLibrary(psapi);
    return 0;
  }
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) {
    FreeLibrary(psapi);
    return 0;
  }
  const std::u16string wantPath = ComparableProgramPath(fullPath);
  const std::u16string wantName = ComparableProgramPath(fileName);
  std::u16string rootPrefix = ComparableProgramPath(root);
  if (rootPrefix.empty() || rootPrefix.back() != u'/') rootPrefix += u'/';
  DWORD found = 0;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL ok = Process32FirstW(snapshot, &entry); ok && !found; ok = Process32NextW(snapshot, &entry)) {
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, entry.th32ProcessID);
    if (!process) continue;
    WCHAR module[kModuleChars] = {};
    DWORD n = getModuleFileName(process, nullptr, module, kModuleChars);
    CloseHandle(process);
    std::u16string modulePath = ComparableProgramPath(std::u16string_view(module, n));
    if (ComparableProgramPath(entry.szExeFile) == wantName && modulePath == wantPath &&
        modulePath.compare(0, rootPrefix.size(), rootPrefix) == 0)
      found = entry.th32ProcessID;
  }
  CloseHandle(snapshot);
  FreeLibrary(psapi);
  return found;
}

std::u16string GetFileName(std::u16string_view path) {
  std::u16string p(path);
  std::replace(p.begin(), p.end(), u'/', u'\\');
  if (!p.empty() && p.back() == u'\\') p.pop_back();
  size_t cut = p.rfind(u'\\');
  return cut == std::u16string::npos ? p : p.substr(cut + 1);
}

std::u16string GetParentFolder(std::u16string_view path) {
  std::u16string p(path);
  std::replace(p.begin(), p.end(), u'/', u'\\');
  if (!p.empty() && p.back() == u'\\') p.pop_back();
  size_t cut = p.rfind(u'\\');
  return cut == std::u16string::npos ? std::u16string() : p.substr(0, cut);
}

bool DeleteFolderTree(const std::u16string& folder) {
  if (!PathFileExistsW(folder.c_str())) return true;
  WIN32_FIND_DATAW data{};
  HANDLE find = FindFirstFileW((folder + u"*.*").c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      std::u16string name = data.cFileName;
      if (name == u"." || name == u"..") continue;
      bool isFolder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                      !(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
      if (isFolder) {
        DeleteFolderTree(folder + name + u"\\");
      } else if (!DeleteFileW((folder + name).c_str())) {
        break;  // the first file that stays ends this folder
      }
    } while (FindNextFileW(find, &data));
    FindClose(find);
  }
  return RemoveDirectoryW(folder.c_str()) != FALSE;
}

bool RenameFolder(const std::u16string& source, const std::u16string& target) {
  if (!PathFileExistsW(source.c_str())) return false;
  auto listOf = [](std::u16string path) {
    if (!path.empty() && (path.back() == u'\\' || path.back() == u'/')) path.pop_back();
    path.append(2, u'\0');  // a list of one name
    return path;
  };
  std::u16string from = listOf(source), to = listOf(target);
  SHFILEOPSTRUCTW op{};
  op.wFunc = FO_RENAME;
  op.pFrom = from.c_str();
  op.pTo = to.c_str();
  op.fFlags = FOF_SILENT | FOF_NOCONFIRMATION;
  return SHFileOperationW(&op) == 0;
}

int CountDotParts(std::u16string_view name) {
  return static_cast<int>(std::count(name.begin(), name.end(), u'.')) + 1;
}

void PruneFolders(std::u16string_view filter, const std::u16string& folder, std::u16string_view keep) {
  WCHAR pattern[MAX_PATH] = {};
  if (folder.size() >= MAX_PATH) return;
  std::copy(folder.begin(), folder.end(), pattern);
  if (!PathAppendW(pattern, u"*.*")) return;
  WIN32_FIND_DATAW data{};
  HANDLE find = FindFirstFileW(pattern, &data);
  if (find == INVALID_HANDLE_VALUE) return;
  std::vector<std::u16string> doomed;
  do {
    std::u16string name = data.cFileName;
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || name == u"." || name == u"..") continue;
    bool remove = filter.empty() ? platform::CompareNoCase(name, keep) != 0 && CountDotParts(name) > 2
                                 : platform::CompareNoCase(name, filter) == 0;
    if (remove) doomed.push_back(name);
  } while (FindNextFileW(find, &data));
  FindClose(find);
  for (const auto& name : doomed) DeleteFolderTree(folder + u"\\" + name + u"\\");
}

std::u16string BuildCommandLine(const std::vector<std::u16string>& args) {
  std::u16string line;
  for (const auto& arg : args) line += u" " + platform::QuoteArgument(arg, true);
  return line;
}

int Run(const std::u16string& root, const std::vector<std::u16string>& args) {
  const std::u16string launcherIni = Join(root, u"Launcher.ini");
  const std::u16string path = ReadIni(launcherIni, u"Ludorix", u"Path");
  if (path.empty()) return 0;
  // Everything the launcher moves, deletes or starts lies inside the root.
  if (!StaysInsideRoot(path)) {
    Log(u"Path leaves the install root; nothing done", path);
    return 0;
  }
  // "." parts and doubled separators would make the game centre's own folder
  // look like another one.
  const std::u16string target = Join(root, NormalizeRelative(path));
  if (IsOwnProgram(target)) {
    Log(u"Path names the launcher itself; nothing started", path);
    return 0;
  }
  const std::u16string fileName = GetFileName(target);
  const std::u16string commandLine = BuildCommandLine(args);

  if (FindRunningProcess(target, root, fileName)) {
    // The running game centre takes the new command line over through its own
    // single-instance hand-over; the layout stays as it is.
    return static_cast<int>(StartProgram(nullptr, target, commandLine));
  }

  const std::u16string bin = Join(root, u"bin");
  // Migrated already when the game centre lies in the root's "bin" folder: the
  // question is where it lies, not whether the letters "bin" occur in its path.
  // A folder inside "bin" is not an older layout: renaming it would first
  // delete it with "bin".
  const std::u16string folder = ComparableProgramPath(GetParentFolder(target));
  const std::u16string binPrefix = ComparableProgramPath(bin) + u"/";
  if (folder != ComparableProgramPath(bin) && folder != ComparableProgramPath(root) &&
      folder.compare(0, binPrefix.size(), binPrefix) != 0) {
    DeleteFolderTree(bin + u"\\");
    if (!RenameFolder(GetParentFolder(target), bin)) return 0;
  }

  const std::u16string version = ReadIni(Join(root, u"mivoraupdate.ini"), u"Setting", u"Version");
  WCHAR newTarget[MAX_PATH] = {};
  std::u16string_view binView(bin);
  if (binView.size() < MAX_PATH) std::copy(binView.begin(), binView.end(), newTarget);
  if (!PathAppendW(newTarget, fileName.c_str()) || !PathFileExistsW(newTarget)) {
    // "Path" names a file that is not where the layout puts it: leave the
    // record and the folders as they are, and start what "Path" names.
    return static_cast<int>(StartProgram(nullptr, target, commandLine));
  }
  if (IsOwnProgram(newTarget)) {
    Log(u"the game centre's place holds the launcher itself; nothing started", newTarget);
    return 0;
  }
  WritePrivateProfileStringW(u"Ludorix", u"Path", (u"bin\\" + fileName).c_str(), launcherIni.c_str());
  // Folders go only for a version that reads as one: anything else would keep
  // a name that matches nothing and delete every version and the updater.
  if (!IsValidVersion(version)) {
    Log(u"installed version unreadable; no folder pruned", version);
  } else {
    // The installed files live in "bin" (just checked), so every version
    // folder but the installed one's is old.
    PruneFolders(u"", root, version);
    // Only an updater that is there replaces the others: its folder alone
    // (left empty by a broken install) would take the only working one away.
    const std::u16string updater = u"Updater(" + version + u")";
    struct stat program {};
    if (StatProgram(Join(Join(bin, updater), u"Renovo.exe"), &program) && S_ISREG(program.st_mode))
      PruneFolders(u"", bin, updater);
    else
      Log(u"no updater of the installed version; updater folders kept", updater);
  }
  return static_cast<int>(StartProgram(nullptr, newTarget, commandLine));
}

}  // namespace launcher
