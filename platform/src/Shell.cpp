/*
 * Gives Windows shell calls a Linux desktop behind them. Folder ids become XDG paths, started
 * files are run directly or handed to xdg-open, and file operations run on std::filesystem. The
 * helpers mostly work on UTF-8 native paths, while the public functions take and return UTF-16 and
 * convert at the border. Both ShellExecute forms go through Execute, whose integer result follows
 * the Windows rule that a value above 32 means success. Errors from std::filesystem are turned
 * into Win32 codes by ErrorOf, which also sets the last error.
 */
#include "platform/Shell.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "FileUse.h"
#include "Internal.h"
#include "platform/Error.h"
#include "platform/FileSystem.h"
#include "platform/KernelObject.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "SvcText.h"

// An item list here is just the folder's path. SHGetSpecialFolderLocation allocates it and ILFree
// deletes it, so the caller owns it in between.
struct ITEMIDLIST {
  std::u16string path;
};

namespace platform {
namespace {

namespace fs = std::filesystem;

constexpr DWORD kErrorNoAssociation = 1155;  // ERROR_NO_ASSOCIATION

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

std::string Home() { return detail::HomeFolder(); }

// A value that is not absolute counts as unset: with HOME=/home/u, XDG_CONFIG_HOME=conf still
// gives /home/u/.config.
std::string XdgBase(const char* var, const char* fallback) {
  std::string v = Env(var);
  return v.empty() || v[0] != '/' ? Home() + "/" + fallback : v;
}

// A folder named in user-dirs.dirs (XDG_DESKTOP_DIR="$HOME/Desktop").
std::string UserDir(const char* key, const char* fallback) {
  std::ifstream in(XdgBase("XDG_CONFIG_HOME", ".config") + "/user-dirs.dirs");
  std::string prefix = std::string(key) + "=";
  // The first line with a usable value wins. A value that is still not absolute after $HOME is
  // replaced gets skipped and the search goes on; a missing file yields no lines, so the fallback
  // is used.
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(prefix, 0) != 0) continue;
    std::string value = line.substr(prefix.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    // Dropping the five characters of $HOME keeps the slash after it: with HOME=/home/u,
    // "$HOME/Desk" becomes /home/u/Desk.
    if (value.rfind("$HOME", 0) == 0) value = Home() + value.substr(5);
    if (!value.empty() && value[0] == '/') return value;
  }
  return Home() + "/" + fallback;
}

std::string SpecialFolderNative(int csidl) {
  // The folder id sits in the low byte; flags such as CSIDL_FLAG_CREATE lie above it and must not
  // disturb the match. An id without a case gives an empty string, which callers treat as failure.
  switch (csidl & 0xFF) {
    case CSIDL_DESKTOP:
    case CSIDL_DESKTOPDIRECTORY:
    case CSIDL_COMMON_DESKTOPDIRECTORY: return UserDir("XDG_DESKTOP_DIR", "Desktop");
    case CSIDL_PROGRAMS:
    case CSIDL_STARTMENU:
    case CSIDL_COMMON_STARTMENU:
    case CSIDL_COMMON_PROGRAMS: return XdgBase("XDG_DATA_HOME", ".local/share") + "/applications";
    case CSIDL_STARTUP:
    case CSIDL_COMMON_STARTUP: return XdgBase("XDG_CONFIG_HOME", ".config") + "/autostart";
    case CSIDL_PERSONAL:
    case CSIDL_COMMON_DOCUMENTS: return UserDir("XDG_DOCUMENTS_DIR", "Documents");
    case CSIDL_MYPICTURES:
    case CSIDL_COMMON_PICTURES: return UserDir("XDG_PICTURES_DIR", "Pictures");
    case CSIDL_APPDATA: return XdgBase("XDG_CONFIG_HOME", ".config");
    case CSIDL_LOCAL_APPDATA:
    case CSIDL_COMMON_APPDATA: return XdgBase("XDG_DATA_HOME", ".local/share");
    case CSIDL_INTERNET_CACHE: return XdgBase("XDG_CACHE_HOME", ".cache");
    case CSIDL_PROGRAM_FILES:
    case CSIDL_PROGRAM_FILESX86: return Home() + "/.local/opt";
    case CSIDL_PROFILE: return Home();
  }
  return {};
}

bool IsHttpUrl(std::u16string_view s) {
  return svc::StartsWithNoCase(s, u"http://") || svc::StartsWithNoCase(s, u"https://");
}

// "scheme:" followed by anything, where the scheme is longer than a drive letter.
bool LooksLikeUrl(std::u16string_view s) {
  size_t colon = s.find(u':');
  // In "C:\x" the colon is at index 1, so it stays a path; in "mailto:a" it is at 6 and the scheme
  // is checked. Digits, "+", "-" and "." are accepted from the second character on.
  if (colon == std::u16string_view::npos || colon < 2) return false;
  for (size_t i = 0; i < colon; ++i) {
    char16_t c = s[i];
    bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (i > 0 && ((c >= u'0' && c <= u'9') || c == u'+' ||
                                                                                  c == u'-' || c == u'.'));
    if (!ok) return false;
  }
  return true;
}

HINSTANCE Result(int code) { return reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(code)); }

// The command line is taken by value because CreateProcessW wants a writable buffer. On success
// the process handle passes to the caller if it asked for one, and is closed here otherwise; on
// failure *process is left alone.
bool Spawn(const std::u16string& app, std::u16string commandLine, LPCWSTR dir, HANDLE* process) {
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(app.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, dir, nullptr, &pi))
    return false;
  CloseHandle(pi.hThread);
  if (process) *process = pi.hProcess;
  else CloseHandle(pi.hProcess);
  return true;
}

// Hands a document, folder or address to the desktop's opener.
bool OpenWithDesktop(std::u16string_view target, HANDLE* process) {
  // The program name is repeated because the first word of a command line is the program itself,
  // not an argument.
  return Spawn(u"xdg-open", u"xdg-open " + QuoteArgument(target), nullptr, process);
}

// Returns 42 on success and an SE_ERR code, all of them 32 or less, on failure. The order of
// checks matters: verb and empty name, then address, then file on disk.
int Execute(LPCWSTR verb, LPCWSTR file, LPCWSTR params, LPCWSTR dir, HANDLE* process) {
  if (process) *process = nullptr;
  std::u16string_view v = svc::View(verb);
  std::u16string_view f = svc::View(file);
  bool open = v.empty() || svc::EqualsNoCase(v, u"open") || svc::EqualsNoCase(v, u"runas");
  bool explore = svc::EqualsNoCase(v, u"explore");
  // An empty name is reported before an unsupported verb, so "print" without a file gives
  // SE_ERR_FNF and with one SE_ERR_NOASSOC. An absent verb means open, and "runas" takes the same
  // path as open.
  if ((!open && !explore) || f.empty()) return f.empty() ? SE_ERR_FNF : SE_ERR_NOASSOC;
  if (LooksLikeUrl(f)) {
    // Of the addresses only http and https reach the opener; "file:" or "mailto:" is refused, and
    // so is exploring a web address.
    if (!IsHttpUrl(f) || explore) return SE_ERR_ACCESSDENIED;
    return OpenWithDesktop(f, process) ? 42 : SE_ERR_FNF;
  }
  std::string native = NativePath(f);
  struct stat st {};
  bool found = stat(native.c_str(), &st) == 0;
  // A Windows-style name may stand for a program without the extension: if "setup.exe" is missing,
  // "setup" is tried. From then on st describes the shorter name, and the mode test below relies
  // on that.
  if (!found && native.size() > 4 && strcasecmp(native.c_str() + native.size() - 4, ".exe") == 0 &&
      stat(native.substr(0, native.size() - 4).c_str(), &st) == 0)
    found = true;
  if (!found) return SE_ERR_FNF;
  // Only a regular file with the owner's execute bit is started as a program. Folders, plain
  // documents and everything under "explore" fall through to the desktop's opener, which is not
  // given params or dir.
  if (open && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR)) {
    std::u16string line = QuoteArgument(f);
    // The parameters are appended unquoted, since they are already a command line tail; only the
    // program name needs quoting.
    if (params && *params) line += u" " + std::u16string(params);
    if (!Spawn(std::u16string(f), line, dir, process)) {
      // Spawn returns straight after CreateProcessW fails, so the last error still belongs to that
      // call.
      return GetLastError() == ERROR_ACCESS_DENIED ? SE_ERR_ACCESSDENIED : SE_ERR_FNF;
    }
    return 42;
  }
  return OpenWithDesktop(Utf8ToWide(native), process) ? 42 : SE_ERR_NOASSOC;
}

// The sources of a double-zero-terminated list.
std::vector<std::u16string> NameList(LPCWSTR list) {
  std::vector<std::u16string> names;
  // Each step skips a name and its terminator: "a\0b\0\0" gives "a" and "b", then stops at the
  // empty name. A null list gives no names.
  for (const WCHAR* p = list; p && *p; p += WideLength(p) + 1) names.emplace_back(p);
  return names;
}

bool HasPattern(const std::string& name) { return name.find_first_of("*?") != std::string::npos; }

// A source name with "*"/"?" in its last part gives the entries that match.
std::vector<fs::path> Expand(const std::u16string& source) {
  // Trailing slashes go first, because the filename of "/a/b/" would be empty and the target name
  // built from it lost.
  std::string native = NativePath(source);
  while (native.size() > 1 && native.back() == '/') native.pop_back();
  fs::path path(native);
  std::string last = path.filename().string();
  // A plain name is returned even if nothing exists there, so callers have to test it. A pattern
  // without matches gives an empty list instead, which callers pass over without an error.
  if (!HasPattern(last)) return {path};
  std::vector<fs::path> out;
  WIN32_FIND_DATAW data{};
  HANDLE find = FindFirstFileW(source.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return out;
  do {
    std::string name = WideToUtf8(data.cFileName);
    // "*" can match "." and "..", and acting on those would hit the folder itself or its parent.
    // The find data holds bare names, so the folder is put back in front.
    if (name != "." && name != "..") out.push_back(path.parent_path() / name);
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return out;
}

// Gives 0 for no error and leaves the last error untouched in that case.
int ErrorOf(const std::error_code& ec) {
  if (!ec) return 0;
  SetLastErrorFromErrno(ec.value());
  return static_cast<int>(GetLastError());
}

int CopyTree(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  // The error code from this test is not looked at: the copy that follows overwrites it, so only
  // the copy's own result is returned.
  if (fs::is_directory(from, ec)) {
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
  } else {
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  }
  return ErrorOf(ec);
}

int MoveTree(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  // A rename cannot cross file systems and fails with EXDEV; then the tree is copied and the
  // source removed. The source goes only after the copy succeeded, and remove_all replaces the
  // EXDEV in ec with its own result.
  if (ec && ec.value() == EXDEV) {
    if (int err = CopyTree(from, to)) return err;
    fs::remove_all(from, ec);
  }
  return ErrorOf(ec);
}

}  // namespace

std::u16string SpecialFolderPath(int csidl) { return Utf8ToWide(SpecialFolderNative(csidl)); }

}  // namespace platform

using namespace platform;

BOOL SHGetSpecialFolderPathW(HWND, LPWSTR pszPath, int csidl, BOOL fCreate) {
  std::string folder = SpecialFolderNative(csidl);
  if (folder.empty() || !pszPath) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  // Creation can be asked for by argument or by flag in csidl. Its outcome is not reported; the
  // path is returned either way.
  if (fCreate || (csidl & CSIDL_FLAG_CREATE)) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
  }
  std::u16string wide = Utf8ToWide(folder);
  // MAX_PATH counts the terminator, so with its value of 260 the longest path that fits has 259
  // characters.
  if (wide.size() >= MAX_PATH) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return FALSE;
  }
  svc::CopyOut(wide, pszPath, MAX_PATH);
  return TRUE;
}

HRESULT SHGetFolderPathW(HWND hwnd, int csidl, HANDLE, DWORD, LPWSTR pszPath) {
  // FALSE does not rule out creation: CSIDL_FLAG_CREATE inside csidl is still honoured by the
  // call.
  return SHGetSpecialFolderPathW(hwnd, pszPath, csidl, FALSE) ? S_OK : E_FAIL;
}

HRESULT SHGetSpecialFolderLocation(HWND, int csidl, PIDLIST_ABSOLUTE* ppidl) {
  if (!ppidl) return E_INVALIDARG;
  *ppidl = nullptr;
  // *ppidl is already null here, so a caller that ignores the failure below finds no stale
  // pointer.
  std::u16string path = SpecialFolderPath(csidl);
  if (path.empty()) return E_FAIL;
  *ppidl = new ITEMIDLIST{std::move(path)};
  return S_OK;
}

BOOL SHGetPathFromIDListW(PCIDLIST_ABSOLUTE pidl, LPWSTR pszPath) {
  // On failure a given buffer is left as an empty string.
  if (!pidl || !pszPath || pidl->path.size() >= MAX_PATH) {
    if (pszPath) pszPath[0] = 0;
    return FALSE;
  }
  svc::CopyOut(pidl->path, pszPath, MAX_PATH);
  return TRUE;
}

void ILFree(PIDLIST_ABSOLUTE pidl) { delete pidl; }

int SHCreateDirectoryExW(HWND, LPCWSTR pszPath, const SECURITY_ATTRIBUTES*) {
  if (!pszPath || !*pszPath) return ERROR_BAD_PATHNAME;
  std::string native = NativePath(pszPath);
  struct stat st {};
  // An existing entry is an error even when it is a folder; the two codes let callers tell a
  // folder from a file in the way. Missing parents are created below.
  if (stat(native.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? ERROR_ALREADY_EXISTS : ERROR_FILE_EXISTS;
  std::error_code ec;
  std::filesystem::create_directories(native, ec);
  int err = ErrorOf(ec);
  if (err) SetLastError(static_cast<DWORD>(err));
  return err;
}

// Callers log GetLastError after a failed start; both forms set it.
static void SetExecuteError(int code) {
  // SE_ERR_FNF (2) and SE_ERR_ACCESSDENIED (5) equal the Win32 errors of the same meaning and pass
  // through. SE_ERR_NOASSOC is 31, which means something else as a Win32 error, so it is
  // translated.
  SetLastError(code == SE_ERR_NOASSOC ? kErrorNoAssociation : static_cast<DWORD>(code));
}

HINSTANCE ShellExecuteW(HWND, LPCWSTR lpOperation, LPCWSTR lpFile, LPCWSTR lpParameters, LPCWSTR lpDirectory, INT) {
  const int code = Execute(lpOperation, lpFile, lpParameters, lpDirectory, nullptr);
  if (code <= 32) SetExecuteError(code);
  return Result(code);
}

BOOL ShellExecuteExW(SHELLEXECUTEINFOW* info) {
  if (!info) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  HANDLE process = nullptr;
  int code = Execute(info->lpVerb, info->lpFile, info->lpParameters, info->lpDirectory,
                     (info->fMask & SEE_MASK_NOCLOSEPROCESS) ? &process : nullptr);
  info->hInstApp = Result(code);
  // Null unless SEE_MASK_NOCLOSEPROCESS was set and a process started; the caller then has to
  // close it. For a document or address it is the handle of xdg-open, not of the program that
  // shows it.
  info->hProcess = process;
  if (code <= 32) {
    SetExecuteError(code);
    return FALSE;
  }
  return TRUE;
}

// Returns 0 or a Win32 error code. Names are checked as the work proceeds, so entries handled
// before a failure stay copied, moved or deleted.
int SHFileOperationW(LPSHFILEOPSTRUCTW op) {
  if (!op) return ERROR_INVALID_PARAMETER;
  op->fAnyOperationsAborted = FALSE;
  std::vector<std::u16string> sources = NameList(op->pFrom);
  std::vector<std::u16string> targets = NameList(op->pTo);
  if (sources.empty()) return ERROR_INVALID_PARAMETER;
  namespace fs = std::filesystem;
  std::error_code ec;
  if (op->wFunc == FO_DELETE) {
    // Files in use stay, as on Windows, and so do the folders that hold them;
    // the rest goes. The running programs are looked up once for the lot.
    const detail::FilesInUse inUse = detail::FilesInUse::Scan();
    DWORD first = 0;
    for (const auto& source : sources)
      for (const auto& path : Expand(source)) {
        // symlink_status looks at the link itself, so a dangling link still counts as existing. A
        // missing name ends the whole delete, and an earlier error takes precedence over this one.
        if (!fs::exists(fs::symlink_status(path, ec))) return first ? static_cast<int>(first) : ERROR_FILE_NOT_FOUND;
        const DWORD err = detail::DeleteTreeAt(AT_FDCWD, path.c_str(), inUse);
        // The first error is kept while deletion goes on with the remaining entries.
        if (!first) first = err;
      }
    if (first) SetLastError(first);
    return static_cast<int>(first);
  }
  if (targets.empty()) return ERROR_INVALID_PARAMETER;
  if (op->wFunc == FO_RENAME) {
    // One name to one new name, never over an existing entry.
    std::string from = NativePath(sources[0]), to = NativePath(targets[0]);
    while (from.size() > 1 && from.back() == '/') from.pop_back();
    while (to.size() > 1 && to.back() == '/') to.pop_back();
    if (!fs::exists(fs::symlink_status(from, ec))) return ERROR_FILE_NOT_FOUND;
    // This test is needed because a rename would silently replace an existing file.
    if (fs::exists(fs::symlink_status(to, ec))) return ERROR_ALREADY_EXISTS;
    fs::rename(from, to, ec);
    return ErrorOf(ec);
  }
  if (op->wFunc != FO_COPY && op->wFunc != FO_MOVE) return ERROR_INVALID_PARAMETER;
  // Targets are paired with sources by index only when the counts agree; otherwise the first
  // target serves them all.
  bool multi = (op->fFlags & FOF_MULTIDESTFILES) && targets.size() == sources.size();
  for (size_t i = 0; i < sources.size(); ++i) {
    std::string target = NativePath(targets[multi ? i : 0]);
    while (target.size() > 1 && target.back() == '/') target.pop_back();
    for (const auto& path : Expand(sources[i])) {
      if (!fs::exists(fs::symlink_status(path, ec))) return ERROR_FILE_NOT_FOUND;
      // An existing folder receives the entry under its own name: /a/f.txt to folder /b gives
      // /b/f.txt. Otherwise the target is itself the new name.
      fs::path to = fs::is_directory(target, ec) ? fs::path(target) / path.filename() : fs::path(target);
      fs::create_directories(to.parent_path(), ec);
      int err = op->wFunc == FO_COPY ? CopyTree(path, to) : MoveTree(path, to);
      if (err) return err;
    }
  }
  return 0;
}

// Accepts notifications and does nothing with them.
void SHChangeNotify(LONG, UINT, LPCVOID, LPCVOID) {}

namespace platform::detail {

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  // An empty HOME counts as unset, and the root folder takes its place.
  return home && *home ? std::string(home) : std::string("/");
}

}  // namespace platform::detail
