/*
 * Maps Windows-style paths onto the Linux file tree and builds path, attribute, copy, move,
 * search, volume and stream-opening calls on top. Names that are to be found on disk go through
 * NativePath, which resolves a drive letter with DriveMountPoint and turns the separators round,
 * while calls such as PathAppendW edit the text alone. CopyFileData serves both CopyFileW and
 * moves across file systems. A search runs from FindFirstFileW through FindNextFileW to FindClose,
 * and the handle is a pointer to the FindState they share.
 */
#include "platform/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "FileUse.h"
#include "Internal.h"
#include "platform/Error.h"
#include "SvcText.h"
#include "TempBeside.h"

namespace platform {
namespace {

bool IsSep(char16_t c) { return c == u'\\' || c == u'/'; }

// Volumes that get drive letters after D: (the user's own folder): removable
// media and extra mounts, in name order, so the letters stay put while nothing
// changes.
std::vector<std::string> ExtraVolumes() {
  std::vector<std::string> volumes;
  std::ifstream mounts("/proc/self/mounts");
  std::string device, dir, rest;
  // The getline takes up the remaining fields of the entry, so that the next round starts at the
  // next device.
  while (mounts >> device >> dir && std::getline(mounts, rest)) {
    if (dir.rfind("/media/", 0) == 0 || dir.rfind("/run/media/", 0) == 0 || dir.rfind("/mnt/", 0) == 0)
      volumes.push_back(dir);
  }
  std::sort(volumes.begin(), volumes.end());
  // unique drops only neighbouring repeats, so the sort has to come first; a folder mounted over
  // twice would otherwise take two letters.
  volumes.erase(std::unique(volumes.begin(), volumes.end()), volumes.end());
  if (volumes.size() > 22) volumes.resize(22);  // E: to Z:
  return volumes;
}

char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? c - 32 : c; }

}  // namespace

// An empty result means that the letter has no volume. The mounts are read again on each call for
// E: to Z:, so a letter can move when a volume comes or goes. With /media/a and /mnt/b mounted, E:
// is /media/a, F: is /mnt/b and G: is empty.
std::string DriveMountPoint(char16_t letter) {
  letter = Upper(letter);
  if (letter == u'C') return "/";
  // Where a Windows user keeps data apart from the system, so defaults that
  // pick D: land in a folder of the user's own, not on some other mount.
  if (letter == u'D') return detail::HomeFolder();
  if (letter < u'E' || letter > u'Z') return {};
  auto volumes = ExtraVolumes();
  size_t index = letter - u'E';
  return index < volumes.size() ? volumes[index] : std::string();
}

// Drops the long-path prefix, swaps the drive for its mount point, then converts the rest
// character by character. "C:\a\\b" becomes "/a/b" and "C:\x.lnk" becomes "/x.desktop". A letter
// without a volume is left in the text, so "Q:\a" becomes the relative path "Q:/a".
std::string NativePath(std::u16string_view path) {
  std::u16string p(path);
  // "\\?\C:\..." long-path prefix.
  if (p.size() >= 4 && IsSep(p[0]) && IsSep(p[1]) && p[2] == u'?' && IsSep(p[3])) p.erase(0, 4);
  std::string prefix;
  if (p.size() >= 2 && p[1] == u':' && ((p[0] >= u'A' && p[0] <= u'Z') || (p[0] >= u'a' && p[0] <= u'z'))) {
    std::string mount = DriveMountPoint(p[0]);
    if (!mount.empty()) {
      prefix = mount;
      p.erase(0, 2);
      if (!prefix.empty() && prefix.back() != '/') prefix += '/';
    }
  }
  std::string out = prefix;
  std::string rest = WideToUtf8(p);
  for (char c : rest) {
    if (c == '\\') c = '/';
    // Runs of separators shrink to one. This also swallows the separator after the drive, since
    // the prefix already ends in a slash.
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out += c;
  }
  // Shortcuts are desktop entries here.
  if (out.size() > 4 && strcasecmp(out.c_str() + out.size() - 4, ".lnk") == 0)
    out.replace(out.size() - 4, 4, ".desktop");
  return out;
}

}  // namespace platform

using platform::NativePath;
using platform::svc::View;

namespace {

// Reads errno, so nothing that may change it can run between the failed call and this one. The
// false result lets callers fail in a single return.
bool Fail() {
  platform::SetLastErrorFromErrno();
  return false;
}

FILETIME ToFileTime(const timespec& ts) {
  // 100 ns ticks since 1601-01-01.
  ULONGLONG ticks = (static_cast<ULONGLONG>(ts.tv_sec) + 11644473600ULL) * 10000000ULL + ts.tv_nsec / 100;
  // The tick count is split into low and high halves. Unix time 0 is 116444736000000000 ticks, and
  // 250 ns add 2 because the division cuts.
  return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

// Read-only follows the owner's write bit alone, and hidden follows a leading dot, with "." and
// ".." excepted. For a link, st describes the target where it could be reached, so a link to a
// folder carries both the directory and the reparse flag.
DWORD AttributesOf(const struct stat& st, const std::string& name, bool isLink) {
  DWORD attrs = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
  if (isLink) attrs |= FILE_ATTRIBUTE_REPARSE_POINT;
  if (!(st.st_mode & S_IWUSR)) attrs |= FILE_ATTRIBUTE_READONLY;
  if (!name.empty() && name[0] == '.' && name != "." && name != "..") attrs |= FILE_ATTRIBUTE_HIDDEN;
  return attrs;
}

bool CopyFileData(const std::string& from, const std::string& to, bool failIfExists) {
  int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return Fail();
  struct stat st {};
  fstat(in, &st);
  if (S_ISDIR(st.st_mode)) {
    close(in);
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  // Write beside the target and rename, so a reader never sees half a file.
  std::string tmp;
  // The mask passes on the source's permission bits but not its set-id and sticky bits.
  int out = platform::detail::CreateTempBeside(to, platform::detail::TempKind::kCopy, st.st_mode & 0777, &tmp);
  if (out < 0) {
    // close may change errno, and Fail still needs the reason why no temporary file was made.
    int err = errno;
    close(in);
    errno = err;
    return Fail();
  }
  char buf[65536];
  bool ok = true;
  for (;;) {
    ssize_t n = read(in, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    if (!platform::detail::WriteAll(out, buf, static_cast<size_t>(n))) {
      ok = false;
      break;
    }
  }
  // Keeps the reason of a failed read or write across the close calls; a failed link or rename
  // replaces it below.
  int err = errno;
  close(in);
  if (close(out) != 0) ok = false;
  // link refuses an existing target in one step, which is how failIfExists holds even if the
  // target appears during the copy. rename replaces the target instead.
  if (ok && failIfExists && link(tmp.c_str(), to.c_str()) != 0) {
    err = errno;
    ok = false;
  } else if (ok && !failIfExists && rename(tmp.c_str(), to.c_str()) != 0) {
    err = errno;
    ok = false;
  }
  unlink(tmp.c_str());  // gone already after rename; after link it drops the extra name
  if (!ok) {
    errno = err;
    return Fail();
  }
  return true;
}

// One running search. The directory stream keeps the place between calls, and FindClose releases
// both the stream and this object.
struct FindState {
  DIR* dir = nullptr;
  std::string folder;
  std::string pattern;
  bool shortcutNames = false;  // the caller asked for "*.lnk": desktop entries are named back as ".lnk"
};

// "*.*" also matches names without a dot, as on Windows, so it cannot be left to fnmatch. Other
// patterns are compared with both sides in lower case.
bool Matches(const std::string& pattern, const std::string& name) {
  if (pattern == "*.*" || pattern == "*") return true;
  std::string p = pattern, n = name;
  for (auto& c : p) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (auto& c : n) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return fnmatch(p.c_str(), n.c_str(), 0) == 0;
}

// Moves the stream on to the next matching entry and describes it in data. The entries "." and
// ".." are not filtered out, so a caller that walks folders must skip them.
bool FillFind(FindState& state, WIN32_FIND_DATAW* data) {
  while (dirent* e = readdir(state.dir)) {
    std::string name = e->d_name;
    if (!Matches(state.pattern, name)) continue;
    struct stat st {}, link {};
    std::string full = state.folder + "/" + name;
    // An entry may be deleted between readdir and here; it is passed over instead of ending the
    // search.
    if (lstat(full.c_str(), &link) != 0) continue;
    bool isLink = S_ISLNK(link.st_mode);
    // Size, times and type come from a link's target, or from the link itself when the target
    // cannot be reached.
    if (!isLink || stat(full.c_str(), &st) != 0) st = link;
    std::memset(data, 0, sizeof *data);
    data->dwFileAttributes = AttributesOf(st, name, isLink);
    data->ftCreationTime = ToFileTime(st.st_ctim);
    data->ftLastAccessTime = ToFileTime(st.st_atim);
    data->ftLastWriteTime = ToFileTime(st.st_mtim);
    ULONGLONG size = S_ISDIR(st.st_mode) ? 0 : static_cast<ULONGLONG>(st.st_size);
    data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
    data->nFileSizeLow = static_cast<DWORD>(size);
    // NativePath turned the caller's "*.lnk" into "*.desktop", and this turns the found name back:
    // "x.desktop" is reported as "x.lnk". A file called just ".desktop" keeps its name.
    if (state.shortcutNames && name.size() > 8 && name.compare(name.size() - 8, 8, ".desktop") == 0)
      name.replace(name.size() - 8, 8, ".lnk");
    platform::svc::CopyOut(platform::Utf8ToWide(name), data->cFileName, MAX_PATH);
    return true;
  }
  SetLastError(ERROR_NO_MORE_FILES);
  return false;
}

}  // namespace

// stat follows links, so a link whose target is gone counts as missing.
BOOL PathFileExistsW(LPCWSTR pszPath) {
  if (!pszPath) return FALSE;
  struct stat st {};
  return stat(NativePath(View(pszPath)).c_str(), &st) == 0 ? TRUE : Fail();
}

BOOL PathIsDirectoryW(LPCWSTR pszPath) {
  if (!pszPath) return FALSE;
  struct stat st {};
  return stat(NativePath(View(pszPath)).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The buffer must have room for MAX_PATH characters, as its size is not passed in. Leading
// separators of the added part are dropped, so "C:\a" with "\b" gives "C:\a\b".
BOOL PathAppendW(LPWSTR pszPath, LPCWSTR pszMore) {
  if (!pszPath || !pszMore) return FALSE;
  std::u16string path(pszPath);
  std::u16string_view more(pszMore);
  while (!more.empty() && platform::IsSep(more.front())) more.remove_prefix(1);
  if (!path.empty() && !more.empty() && !platform::IsSep(path.back())) path += u'\\';
  path += more;
  // A length equal to MAX_PATH already fails, because the terminator needs a place too. The
  // caller's path is emptied in that case.
  if (path.size() >= MAX_PATH) {
    pszPath[0] = 0;
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return FALSE;
  }
  platform::svc::CopyOut(path, pszPath, MAX_PATH);
  return TRUE;
}

// Cuts the text in place and keeps a root: "C:\a\b" gives "C:\a", "C:\a" gives "C:\", "C:a" gives
// "C:" and "a" gives an empty string. FALSE means there was nothing to cut, as for "C:\".
BOOL PathRemoveFileSpecW(LPWSTR pszPath) {
  if (!pszPath) return FALSE;
  std::u16string_view path(pszPath);
  size_t cut = path.find_last_of(u"\\/");
  size_t len;
  if (cut == std::u16string_view::npos) {
    len = path.size() >= 2 && path[1] == u':' ? 2 : 0;
  } else if (cut == 0 || (cut == 2 && path[1] == u':')) {
    len = cut + 1;  // keep the root
  } else {
    len = cut;
  }
  if (len == path.size()) return FALSE;
  pszPath[len] = 0;
  return TRUE;
}

LPCWSTR PathFindFileNameW(LPCWSTR pszPath) {
  if (!pszPath) return pszPath;
  std::u16string_view path(pszPath);
  // A trailing separator belongs to the last name ("a\b\" gives "b\").
  size_t end = path.size();
  while (end > 0 && platform::IsSep(path[end - 1])) --end;
  // The search stops before trailing separators, yet the result points into the caller's full
  // string and so still includes them. A path made of separators alone comes back whole.
  size_t cut = path.substr(0, end).find_last_of(u"\\/");
  return cut == std::u16string_view::npos ? pszPath : pszPath + cut + 1;
}

LPWSTR PathFindFileNameW(LPWSTR pszPath) {
  // The cast selects the const overload; without it this function would call itself without end.
  return const_cast<LPWSTR>(PathFindFileNameW(static_cast<LPCWSTR>(pszPath)));
}

DWORD GetFileAttributesW(LPCWSTR lpFileName) {
  if (!lpFileName) return INVALID_FILE_ATTRIBUTES;
  std::string path = NativePath(View(lpFileName));
  struct stat st {}, link {};
  if (lstat(path.c_str(), &link) != 0) {
    platform::SetLastErrorFromErrno();
    return INVALID_FILE_ATTRIBUTES;
  }
  bool isLink = S_ISLNK(link.st_mode);
  if (!isLink || stat(path.c_str(), &st) != 0) st = link;
  // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is the
  // name.
  std::string name = path.substr(path.find_last_of('/') + 1);
  return AttributesOf(st, name, isLink);
}

BOOL SetFileAttributesW(LPCWSTR lpFileName, DWORD dwFileAttributes) {
  if (!lpFileName) return FALSE;
  std::string path = NativePath(View(lpFileName));
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return Fail();
  mode_t mode = st.st_mode & 07777;
  // Only the read-only flag has an effect. Setting it removes write permission for everybody,
  // clearing it gives it back to the owner alone: 0664 becomes 0444 and then 0644.
  mode = (dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? (mode & ~mode_t(0222)) : (mode | S_IWUSR);
  return chmod(path.c_str(), mode) == 0 ? TRUE : Fail();
}

BOOL DeleteFileW(LPCWSTR lpFileName) {
  if (!lpFileName) return FALSE;
  // The error comes back as the return value, with 0 for success, so errno plays no part here.
  DWORD err = platform::detail::DeleteFileAt(AT_FDCWD, NativePath(View(lpFileName)).c_str(), nullptr);
  if (err) SetLastError(err);
  return err ? FALSE : TRUE;
}

BOOL CreateDirectoryW(LPCWSTR lpPathName, void*) {
  if (!lpPathName) return FALSE;
  // Makes one level only, so the parent must exist; the process umask narrows the 0777.
  return mkdir(NativePath(View(lpPathName)).c_str(), 0777) == 0 ? TRUE : Fail();
}

BOOL RemoveDirectoryW(LPCWSTR lpPathName) {
  if (!lpPathName) return FALSE;
  return rmdir(NativePath(View(lpPathName)).c_str()) == 0 ? TRUE : Fail();
}

BOOL CopyFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, BOOL bFailIfExists) {
  if (!lpExistingFileName || !lpNewFileName) return FALSE;
  return CopyFileData(NativePath(View(lpExistingFileName)), NativePath(View(lpNewFileName)), bFailIfExists);
}

BOOL MoveFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName) {
  return MoveFileExW(lpExistingFileName, lpNewFileName, 0);
}

// Tries a rename first and falls back to copy and delete only across file systems, when the flags
// allow it and the source is not a folder.
BOOL MoveFileExW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, DWORD dwFlags) {
  if (!lpExistingFileName || !lpNewFileName) return FALSE;
  std::string from = NativePath(View(lpExistingFileName));
  std::string to = NativePath(View(lpNewFileName));
  struct stat st {};
  if (lstat(from.c_str(), &st) != 0) return Fail();
  if (!(dwFlags & MOVEFILE_REPLACE_EXISTING)) {
    // renameat2 with RENAME_NOREPLACE keeps the check and the move one step.
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return TRUE;
    if (errno != EXDEV && errno != EINVAL) return Fail();
    // A file system may not support RENAME_NOREPLACE and answer EINVAL. The look at the target and
    // the plain rename are then two separate steps.
    if (errno == EINVAL) {
      struct stat target {};
      if (lstat(to.c_str(), &target) == 0) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return FALSE;
      }
      if (rename(from.c_str(), to.c_str()) == 0) return TRUE;
      if (errno != EXDEV) return Fail();
    }
  } else {
    struct stat target {};
    // A file may not replace a folder, nor a folder a file; lstat makes a link count as itself and
    // not as its target.
    if (lstat(to.c_str(), &target) == 0 && S_ISDIR(target.st_mode) != S_ISDIR(st.st_mode)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    if (rename(from.c_str(), to.c_str()) == 0) return TRUE;
    if (errno != EXDEV) return Fail();
  }
  // Another file system: only files, and only when copying is allowed.
  if (!(dwFlags & MOVEFILE_COPY_ALLOWED) || S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_NOT_SAME_DEVICE);
    return FALSE;
  }
  if (!CopyFileData(from, to, !(dwFlags & MOVEFILE_REPLACE_EXISTING))) return FALSE;
  // The source goes only after the copy is complete. If it cannot be removed the call fails, and
  // both files exist.
  return unlink(from.c_str()) == 0 ? TRUE : Fail();
}

HANDLE FindFirstFileW(LPCWSTR lpFileName, LPWIN32_FIND_DATAW lpFindFileData) {
  if (!lpFileName || !lpFindFileData) return INVALID_HANDLE_VALUE;
  std::string full = NativePath(View(lpFileName));
  size_t cut = full.find_last_of('/');
  auto state = std::make_unique<FindState>();
  state->folder = cut == std::string::npos ? "." : (cut == 0 ? "/" : full.substr(0, cut));
  state->pattern = cut == std::string::npos ? full : full.substr(cut + 1);
  std::u16string_view asked(lpFileName);
  // Tested on the name as the caller gave it, since NativePath has already replaced the ending in
  // full.
  state->shortcutNames = asked.size() > 4 && platform::CompareNoCase(asked.substr(asked.size() - 4), u".lnk") == 0;
  if (state->pattern.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  state->dir = opendir(state->folder.c_str());
  if (!state->dir) {
    // A missing folder is passed on as ENOTDIR, which maps to ERROR_PATH_NOT_FOUND and so differs
    // from a folder without a match.
    platform::SetLastErrorFromErrno(errno == ENOENT ? ENOTDIR : errno);
    return INVALID_HANDLE_VALUE;
  }
  if (!FillFind(*state, lpFindFileData)) {
    closedir(state->dir);
    // Replaces the ERROR_NO_MORE_FILES that FillFind has set, which is meant for a search that
    // found something before.
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // Ownership passes to the caller, and FindClose takes it back; the handle must not be used after
  // that.
  return state.release();
}

BOOL FindNextFileW(HANDLE hFindFile, LPWIN32_FIND_DATAW lpFindFileData) {
  if (!hFindFile || hFindFile == INVALID_HANDLE_VALUE || !lpFindFileData) return FALSE;
  return FillFind(*static_cast<FindState*>(hFindFile), lpFindFileData);
}

BOOL FindClose(HANDLE hFindFile) {
  if (!hFindFile || hFindFile == INVALID_HANDLE_VALUE) return FALSE;
  auto* state = static_cast<FindState*>(hFindFile);
  closedir(state->dir);
  delete state;
  return TRUE;
}

BOOL GetDiskFreeSpaceExW(LPCWSTR lpDirectoryName, ULARGE_INTEGER* lpFreeBytesAvailableToCaller,
                         ULARGE_INTEGER* lpTotalNumberOfBytes, ULARGE_INTEGER* lpTotalNumberOfFreeBytes) {
  std::string path = lpDirectoryName ? NativePath(View(lpDirectoryName)) : std::string(".");
  struct statvfs vfs {};
  if (statvfs(path.c_str(), &vfs) != 0) return Fail();
  // f_bavail is what ordinary users may still fill, while f_bfree below also counts blocks
  // reserved for root. Both are in units of f_frsize.
  if (lpFreeBytesAvailableToCaller) lpFreeBytesAvailableToCaller->QuadPart = ULONGLONG(vfs.f_bavail) * vfs.f_frsize;
  if (lpTotalNumberOfBytes) lpTotalNumberOfBytes->QuadPart = ULONGLONG(vfs.f_blocks) * vfs.f_frsize;
  if (lpTotalNumberOfFreeBytes) lpTotalNumberOfFreeBytes->QuadPart = ULONGLONG(vfs.f_bfree) * vfs.f_frsize;
  return TRUE;
}

DWORD GetLogicalDrives() {
  // Bit 0 stands for A:, so these are C: and D:, and extra volumes follow from bit 4. Two of them
  // give 0x3C.
  DWORD mask = (1u << 2) | (1u << 3);
  size_t extra = platform::ExtraVolumes().size();
  for (size_t i = 0; i < extra; ++i) mask |= 1u << (4 + i);
  return mask;
}

UINT GetDriveTypeW(LPCWSTR lpRootPathName) {
  std::u16string_view root = View(lpRootPathName);
  if (root.empty() || (root.size() == 1 && platform::IsSep(root[0]))) return DRIVE_FIXED;
  if (root.size() < 2 || root[1] != u':') return DRIVE_NO_ROOT_DIR;
  std::string mount = platform::DriveMountPoint(root[0]);
  if (mount.empty()) return DRIVE_NO_ROOT_DIR;
  if (mount == "/" || mount == platform::detail::HomeFolder()) return DRIVE_FIXED;
  // Of the extra volumes, those under /mnt/ count as fixed, and the /media/ and /run/media/ ones
  // as removable.
  return mount.rfind("/mnt/", 0) == 0 ? DRIVE_FIXED : DRIVE_REMOVABLE;
}

DWORD GetTempPathW(DWORD nBufferLength, LPWSTR lpBuffer) {
  const char* env = std::getenv("TMPDIR");
  std::string dir = env && *env ? env : "/tmp";
  if (dir.back() != '/') dir += '/';
  std::u16string wide = platform::Utf8ToWide(dir);
  // A buffer that is too small gets the size it would need, terminator included: "/tmp/" has 5
  // characters, so a buffer of 5 returns 6 and is left untouched.
  if (!lpBuffer || nBufferLength <= wide.size()) return static_cast<DWORD>(wide.size() + 1);
  return platform::svc::CopyOut(wide, lpBuffer, nBufferLength);
}

// Opens the descriptor itself so that sharing can be settled before a stream exists. Failures are
// reported through a null result and errno.
FILE* _wfopen(const WCHAR* filename, const WCHAR* mode) {
  if (!filename || !mode) {
    errno = EINVAL;
    return nullptr;
  }
  std::string m = platform::WideToUtf8(View(mode));
  // Text and binary are one here; "ccs=" and other Windows extras are dropped.
  std::string clean;
  // "wt, ccs=UTF-8" comes out as "w" and "r+b" as "r+".
  for (char c : m) {
    if (c == ',') break;
    if (c != 't' && c != 'b') clean += c;
  }
  // The test for empty is needed, because strchr would find the terminator of "rwa" for a zero
  // character.
  if (clean.empty() || std::strchr("rwa", clean[0]) == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  const bool update = clean.find('+') != std::string::npos;
  DWORD access = update ? GENERIC_READ | GENERIC_WRITE : clean[0] == 'r' ? GENERIC_READ : GENERIC_WRITE;
  // Close on exec: a started program must not inherit the file.
  int flags = O_CLOEXEC | (clean[0] == 'w' ? O_CREAT : clean[0] == 'a' ? O_CREAT | O_APPEND : 0);
  if (clean[0] == 'w' && clean.find('x') != std::string::npos) flags |= O_EXCL;
  // The sharing locks sit on the stream's own descriptor, so fclose ends them;
  // they want one that can read. A file we may only write carries no sharing.
  std::string path = NativePath(View(filename));
  bool shared = true;
  // Write modes ask for read access too, for the locks' sake; the stream's mode below is still
  // write-only unless "+" was given.
  int fd = open(path.c_str(), flags | ((access & GENERIC_WRITE) ? O_RDWR : O_RDONLY), 0666);
  if (fd < 0 && errno == EACCES && !(access & GENERIC_READ)) {
    shared = false;
    fd = open(path.c_str(), flags | O_WRONLY, 0666);
  }
  if (fd < 0) return nullptr;
  int err = 0;
  // Emptying waits for the sharing check, so a refused "w" leaves the contents alone.
  // FILE_SHARE_DELETE is not granted, so the stream holds the lock that denies deletion.
  if (shared && !platform::TakeFileSharing(fd, access, FILE_SHARE_READ | FILE_SHARE_WRITE)) err = EACCES;
  else if (clean[0] == 'w' && ftruncate(fd, 0) != 0) err = errno;
  FILE* file = err ? nullptr : fdopen(fd, (std::string(1, clean[0]) + (update ? "+" : "")).c_str());
  if (!file) {
    // close may overwrite errno, so the reason is kept and put back after it.
    if (!err) err = errno;
    close(fd);
    errno = err;
  }
  return file;
}
