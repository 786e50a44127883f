#include "launcher/Launcher.h"

#include <algorithm>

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

}  // namespace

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
  const std::u16string target = Join(root, path);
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
  if (ComparableProgramPath(GetParentFolder(target)) != ComparableProgramPath(bin) &&
      ComparableProgramPath(GetParentFolder(target)) != ComparableProgramPath(root)) {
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
  WritePrivateProfileStringW(u"Ludorix", u"Path", (u"bin\\" + fileName).c_str(), launcherIni.c_str());
  PruneFolders(u"", root, version);
  PruneFolders(u"", bin, u"Updater(" + version + u")");
  return static_cast<int>(StartProgram(nullptr, newTarget, commandLine));
}

}  // namespace launcher
