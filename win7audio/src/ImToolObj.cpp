/*
 * Writes tagged text records to one log file per tag and day, deletes outdated ones, and supplies
 * string, URL and path helpers. A record goes from LogFormat, which adds its source file and line,
 * to WriteLog, which filters it, gets the folder from LogFolder and appends it. Helpers log their
 * own failures the same way, so they and the log writer can call each other, and m_writing breaks
 * that circle. Paths may keep their Windows spelling, since NativePath translates them before a
 * system call.
 */
#include "ImToolObj.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

// The file calls under the names the log records carry.
static bool DeleteFile(const char* path) { return unlink(NativePath(path).c_str()) == 0; }
static bool CreateDirectory(const char* path, const void*) {
  // EEXIST counts as success, since another process may make the folder between the caller's
  // Exists check and this call.
  return mkdir(NativePath(path).c_str(), 0755) == 0 || errno == EEXIST;
}

CImToolObj& ImTool() {
  static CImToolObj tool;
  return tool;
}

std::string NativePath(const char* path) {
  std::string p = path ? path : "";
  if (p.size() >= 2 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':') p.erase(0, 2);
  for (char& c : p)
    if (c == '\\') c = '/';
  return p;
}

void LogFormat(const CLogRecord& record, const char* fmt, ...) {
  if (!record.tag || record.tag[0] == '\0') return;
  va_list args;
  va_start(args, fmt);
  std::string message = FormatTextV(fmt, args);
  va_end(args);
  CStrBuf text;
  text.Format("%s\r\n%s , %d\r\n", message.c_str(), record.file ? record.file : "", record.line);
  ImTool().WriteLog(record.tag, text.GetPtr(), record.level);
}

CImToolObj::CImToolObj() = default;
CImToolObj::~CImToolObj() = default;

void CImToolObj::DebugPrint(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string text = FormatTextV(fmt, args);
  va_end(args);
  // The debugger's output on this system is standard error.
  std::fputs(text.c_str(), stderr);
}

void CImToolObj::AssignN(const char* text, int n, CStrBuf* buffer) {
  if (!buffer) return;
  // Handled here because Assign takes a length below 1 as the whole text, while here it means
  // none.
  if (!text || n < 1) {
    buffer->Assign(0, nullptr);
    return;
  }
  buffer->Assign(n, text);
}

const char* CImToolObj::NextChar(const char* text) {
  if (!text || *text == '\0') return nullptr;
  // The ANSI code page is GBK: a lead byte starts a two-byte character.
  auto lead = static_cast<unsigned char>(text[0]);
  // A lead byte right before the terminator counts as one character, since a step of two would
  // jump past the end.
  if (lead >= 0x81 && lead <= 0xFE && text[1] != '\0') return text + 2;
  return text + 1;
}

int CImToolObj::IsEmptyStr(const char* text) { return !text || *text == '\0' ? 1 : 0; }

const char* CImToolObj::SafeStr(const char* text) { return text ? text : m_empty; }

int CImToolObj::IsAllSpaces(const char* text) {
  for (const char* p = SafeStr(text); *p; ++p)
    if (*p != ' ') return 0;
  return 1;
}

std::string CImToolObj::HostFolder() {
  if (m_hostFolder.IsEmpty()) {
    char exe[4096];
    // readlink adds no terminator, so the string is built from the returned length. If it fails,
    // the folder becomes ".".
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string path = n > 0 ? std::string(exe, static_cast<std::size_t>(n)) : std::string(".");
    auto slash = path.find_last_of('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    m_hostFolder.Assign(folder);
  }
  return m_hostFolder.GetPtr();
}

std::string CImToolObj::LogFolder() {
  // An absolute folder must be caught here, because ResolvePath strips a leading separator and
  // would put it under the host folder. An empty one resolves to the host folder itself.
  if (!m_logDir.IsEmpty() && HasDrive(m_logDir.GetPtr())) return m_logDir.GetPtr();
  CStrBuf resolved;
  ResolvePath(m_logDir.GetPtr(), &resolved, 0);
  return resolved.GetPtr();
}

void CImToolObj::WriteLog(const char* tag, const char* text, int level) {
  // A record needs a level of at least m_logLevel. The macros log at 10 and the threshold starts
  // at 100, so they write nothing until it is lowered to 10 or less.
  if (IsEmptyStr(tag) || IsEmptyStr(text) || level < m_logLevel) return;
  // The file must stay in the log folder: a tag is a plain name.
  if (std::strpbrk(tag, "/\\") || std::strcmp(tag, ".") == 0 || std::strcmp(tag, "..") == 0) return;
  // A record raised while writing one (a folder that cannot be made) would
  // only come back here.
  if (m_writing) return;
  m_writing = true;

  timeval now{};
  gettimeofday(&now, nullptr);
  std::tm local{};
  time_t seconds = now.tv_sec;
  localtime_r(&seconds, &local);
  int year = local.tm_year + 1900, month = local.tm_mon + 1, day = local.tm_mday;

  CStrBuf record;
  record.Format("%d-%d-%d %d:%d:%d.%d: \r\n%s\r\n", year, month, day, local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<int>(now.tv_usec / 1000), text);
  CStrBuf name;
  // DeleteOldLogs parses this name back, so both patterns must change together.
  name.Format("%s(%d-%d-%d).log", tag, year, month, day);
  CStrBuf path;
  path.Format("%s/%s", LogFolder().c_str(), name.GetPtr());

  CreateDirs(path.GetPtr());
  if (FILE* f = std::fopen(NativePath(path.GetPtr()).c_str(), "ab")) {
    std::fwrite(record.GetPtr(), 1, std::strlen(record.GetPtr()), f);
    std::fclose(f);
  }
  m_writing = false;
}

// Age comes from the date in the file name, not from the file's own times. A null tag covers the
// logs of all tags.
void CImToolObj::DeleteOldLogs(const char* tag, int days) {
  time_t now = std::time(nullptr);
  // Widened before multiplying, because 24856 days of 86400 seconds already exceed a 32-bit int.
  long long limit = static_cast<long long>(days) * 86400;
  std::string folder = LogFolder();
  if (!Exists(folder.c_str(), nullptr)) return;
  DIR* dir = opendir(NativePath(folder.c_str()).c_str());
  if (!dir) return;
  while (dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    CStrBuf full;
    full.Format("%s/%s", folder.c_str(), name);
    if (IsDir(full.GetPtr(), nullptr)) continue;
    const char* open = std::strchr(name, '(');
    if (!open) continue;
    if (tag && strncasecmp(name, tag, std::strlen(tag)) != 0) continue;
    // The prefix must also end at the bracket: tag "err" takes "err(" but not "error(".
    if (tag && static_cast<std::size_t>(open - name) != std::strlen(tag)) continue;
    // Only our own names: three numbers, then exactly ").log".
    int year = 0, month = 0, day = 0, end = -1;
    // %n does not count in the result, so 3 only shows that the numbers were read. end stays -1
    // unless ").log" matched too, and otherwise marks where the name has to stop.
    if (std::sscanf(open + 1, "%d-%d-%d).log%n", &year, &month, &day, &end) != 3 || end < 0 ||
        open[1 + end] != '\0')
      continue;
    if (year < 1900) year = 1900;
    if (month < 1 || month > 12) month = 12;
    if (day < 1 || day > 31) day = 31;
    std::tm date{};
    date.tm_year = year - 1900;
    date.tm_mon = month - 1;
    date.tm_mday = day;
    date.tm_isdst = -1;
    time_t stamp = std::mktime(&date);
    if (stamp == static_cast<time_t>(-1)) continue;
    // stamp is local midnight at the start of the file's day. With days = 7 the limit is 604800
    // seconds, and the file goes once more than that has passed since then.
    if (static_cast<long long>(stamp) + limit < static_cast<long long>(now)) DeleteFileForce(full.GetPtr());
  }
  closedir(dir);
}

namespace {
bool SameChars(const char* a, const char* b, std::size_t n, int ignoreCase) {
  for (std::size_t i = 0; i < n; ++i) {
    char x = a[i], y = b[i];
    if (ignoreCase == 1) {
      // The cast is needed because tolower is undefined for the negative values that bytes above
      // 0x7F have where char is signed.
      x = static_cast<char>(std::tolower(static_cast<unsigned char>(x)));
      y = static_cast<char>(std::tolower(static_cast<unsigned char>(y)));
    }
    if (x != y) return false;
  }
  return true;
}
}  // namespace

// Returns the index of the first match, so an entry that begins another one must come after it in
// the list. With n = -2 an entry matches when the text begins with it; with n >= 0 it must also be
// exactly n characters long; other negative values match nothing. A null pointer ends the list.
int CImToolObj::MatchListEntry(const char* text, const char* const* list, int ignoreCase, int n) {
  if (!text || !list) return -1;
  std::size_t textLen = std::strlen(text);
  for (int i = 0; list[i]; ++i) {
    std::size_t len = std::strlen(list[i]);
    bool match = false;
    if (n == -2)
      match = len <= textLen && SameChars(list[i], text, len, ignoreCase);
    else if (n >= 0)
      match = len == static_cast<std::size_t>(n) && len <= textLen && SameChars(list[i], text, len, ignoreCase);
    if (match) return i;
  }
  return -1;
}

const char* CImToolObj::FindFirstOf(const char* text, const char* const* list, const char* const* skip, int ignoreCase,
                                    int* index) {
  if (!text || !list) return nullptr;
  const char* p = text;
  while (*p) {
    if (skip) {
      int s = MatchListEntry(p, skip, ignoreCase, -2);
      if (s >= 0) {
        std::size_t len = std::strlen(skip[s]);
        // An empty skip entry matches everywhere with length 0; a step of 1 keeps the loop moving.
        p += len == 0 ? 1 : len;
        continue;
      }
    }
    int at = MatchListEntry(p, list, ignoreCase, -2);
    if (at >= 0) {
      if (index) *index = at;
      return p;
    }
    ++p;
  }
  return nullptr;
}

// Bit 1 of flags keeps the separators, 2 the texts between them, and 4 trims those texts.
// Splitting "a, b,,c" at "," gives "a", "b", "c" with flags 6, and "a", ",", " b", ",", ",", "c"
// with flags 3. Empty texts are dropped.
void CImToolObj::Split(StrList* list, const char* text, const char* const* separators, int flags, int ignoreCase) {
  if (!list) return;
  list->clear();
  if (!text) return;
  auto takeToken = [&](const char* from, std::size_t len) {
    CStrBuf token;
    token.Assign(std::string(from, len));
    if (flags & 4) {
      token.TrimLeft();
      token.TrimRight();
    }
    if (!token.IsEmpty()) list->push_back(token.GetPtr());
  };
  const char* start = text;
  const char* p = text;
  while (*p) {
    const char* matched = nullptr;
    for (int i = 0; separators && separators[i]; ++i) {
      std::size_t len = std::strlen(separators[i]);
      if (len == 0 || std::strlen(p) < len) continue;
      if (SameChars(separators[i], p, len, ignoreCase)) {
        matched = separators[i];
        break;
      }
    }
    if (!matched) {
      ++p;
      continue;
    }
    std::size_t len = std::strlen(matched);
    if ((flags & 2) && p > start) takeToken(start, static_cast<std::size_t>(p - start));
    if (flags & 1) list->push_back(std::string(p, len));
    p += len;
    start = p;
  }
  if (p > start) takeToken(start, static_cast<std::size_t>(p - start));
}

// Nothing is put between the pieces, so a list that Split made with flags 3 joins back to the
// original text.
void CImToolObj::Join(const StrList& list, CStrBuf* buffer) {
  if (!buffer) return;
  std::string all;
  for (const auto& s : list) all += s;
  buffer->Assign(all);
}

// "host:8080/a" gives "host", 8080 and "/a"; without a port it stays 80, and without a slash the
// path is "/". Whichever of ":" and "/" comes first decides, so a colon after the first slash
// belongs to the path.
int CImToolObj::ParseUrl(const char* url, CStrBuf* host, int* port, CStrBuf* path) {
  if (!url || !host || !port || !path) return 0;
  *port = 80;
  static const char* const kScheme[] = {"http://", nullptr};
  const char* p = url;
  if (MatchListEntry(p, kScheme, 1, -2) == 0) p += std::strlen(kScheme[0]);
  static const char* const kStops[] = {":", "/", nullptr};
  int which = -1;
  const char* found = FindFirstOf(p, kStops, nullptr, 1, &which);
  if (!found) {
    host->Assign(0, p);
    path->Assign(0, "/");
    return 1;
  }
  host->Assign(static_cast<int>(found - p), p);
  if (which == 0) {
    const char* pFind = found + 1;
    int uPort = 0;
    FAIL_IF(sscanf( pFind , "%d" , &uPort ) != 1) { return 0; }
    *port = uPort;
    const char* slash = std::strchr(pFind, '/');
    path->Assign(0, slash ? slash : "/");
  } else {
    path->Assign(0, found);
  }
  return 1;
}

// "/a/b/x.log" makes "/a" and "/a/b". Only text before a slash counts as a folder, so a path made
// up of folders alone has to end in one.
int CImToolObj::CreateDirs(const char* path) {
  std::string native = NativePath(path);
  CStrBuf temBuf;
  // Past the root: "/" on this system.
  for (std::size_t i = 1; i < native.size(); ++i) {
    if (native[i] != '/') continue;
    temBuf.Assign(native.substr(0, i));
    if (Exists(temBuf.GetPtr(), nullptr)) continue;
    FAIL_IF(!::CreateDirectory( temBuf.GetPtr() , NULL )) { return 0; }
  }
  return 1;
}

// This system has no short names: a path that exists is its own long and short form.
int CImToolObj::GetLongPath(const char* path, CStrBuf* buffer) {
  if (!path || !Exists(path, nullptr)) return 0;
  if (buffer) buffer->Assign(0, path);
  return static_cast<int>(std::strlen(path));
}

int CImToolObj::GetShortPath(const char* path, CStrBuf* buffer) { return GetLongPath(path, buffer); }

int CImToolObj::HasDrive(const char* path) {
  if (!path) return 0;
  if (path[0] == '/') return 1;
  return std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' ? 1 : 0;
}

int CImToolObj::ResolveToBuffer(const char* relative, char* out, int size, int type) {
  if (!out || size < 1) return 0;
  CStrBuf temp;
  ResolvePath(relative, &temp, type);
  std::size_t len = std::strlen(temp.GetPtr());
  // The terminator needs room too: ten characters take an array of eleven. On failure out is left
  // as it was.
  if (len + 1 > static_cast<std::size_t>(size)) return 0;
  std::memcpy(out, temp.GetPtr(), len + 1);
  return 1;
}

// With the host in "/opt/app", the inputs "logs", "\logs" and ".\logs" all give "/opt/app/logs".
// Type 1 asks for the short form, 2 for the long one, and other values for neither. The returned
// pointer belongs to buffer and holds until buffer changes.
const char* CImToolObj::ResolvePath(const char* relative, CStrBuf* buffer, int type) {
  if (!buffer) return m_empty;
  const char* rel = SafeStr(relative);
  if (rel[0] == '\\' || rel[0] == '/')
    ++rel;
  else if (rel[0] == '.' && (rel[1] == '\\' || rel[1] == '/'))
    rel += 2;
  const std::string folder = HostFolder();
  if (*rel == '\0') {
    CStrBuf* cache = type == 1 ? &m_hostShort : type == 2 ? &m_hostLong : nullptr;
    if (!cache) {
      buffer->Assign(folder);
      return buffer->GetPtr();
    }
    // The converted host folder is kept after the first request; if the conversion fails, the
    // plain folder is cached in its place.
    if (cache->IsEmpty()) {
      cache->Assign(folder);
      CStrBuf converted;
      if ((type == 1 ? GetShortPath(folder.c_str(), &converted) : GetLongPath(folder.c_str(), &converted)) > 0)
        cache->Assign(converted.GetPtr());
    }
    buffer->Assign(0, cache->GetPtr());
    return buffer->GetPtr();
  }
  buffer->Format("%s/%s", folder == "/" ? "" : folder.c_str(), rel);
  if (type == 1 || type == 2) {
    CStrBuf converted;
    std::string built = buffer->GetPtr();
    if ((type == 1 ? GetShortPath(built.c_str(), &converted) : GetLongPath(built.c_str(), &converted)) > 0)
      buffer->Assign(0, converted.GetPtr());
  }
  return buffer->GetPtr();
}

void CImToolObj::DeleteFileForce(const char* pFile) {
  unsigned attributes = 0;
  if (!Exists(pFile, &attributes)) return;
  std::string native = NativePath(pFile);
  if (IsReadOnlyAttr(attributes)) {
    struct stat st{};
    if (stat(native.c_str(), &st) == 0) chmod(native.c_str(), st.st_mode | S_IWUSR);
  }
  FAIL_IF(!::DeleteFile( pFile )) { LOG_ERR("del file %d , %s", errno, pFile); }
}

int CImToolObj::IsDirAttr(unsigned attributes) {
  // The invalid value has every bit set, so without the first test a missing path would pass as a
  // directory.
  return attributes != kInvalidAttributes && (attributes & kAttrDirectory) ? 1 : 0;
}

namespace {
unsigned FileAttributes(const char* path) {
  struct stat st{};
  // Any failure of stat reads as a path that does not exist, even when the cause is a lack of
  // permission.
  if (!path || stat(NativePath(path).c_str(), &st) != 0) return CImToolObj::kInvalidAttributes;
  unsigned attributes = 0;
  if (S_ISDIR(st.st_mode)) attributes |= CImToolObj::kAttrDirectory;
  if (!(st.st_mode & S_IWUSR)) attributes |= CImToolObj::kAttrReadOnly;
  return attributes == 0 ? 0x80u : attributes;  // "normal"
}
}  // namespace

int CImToolObj::IsDir(const char* path, unsigned* attributes) {
  unsigned a = FileAttributes(path);
  if (attributes) *attributes = a;
  return IsDirAttr(a);
}

int CImToolObj::ExistsAttr(unsigned attributes) { return attributes != kInvalidAttributes ? 1 : 0; }

int CImToolObj::Exists(const char* path, unsigned* attributes) {
  unsigned a = FileAttributes(path);
  if (attributes) *attributes = a;
  return ExistsAttr(a);
}

int CImToolObj::IsReadOnlyAttr(unsigned attributes) {
  return attributes != kInvalidAttributes && (attributes & kAttrReadOnly) ? 1 : 0;
}

int CImToolObj::IsReadOnly(const char* path, unsigned* attributes) {
  unsigned a = FileAttributes(path);
  if (attributes) *attributes = a;
  return IsReadOnlyAttr(a);
}

// The library stands for the Windows 7 family: always "Vista or later".
int CImToolObj::IsVistaOrLater() {
  if (m_version < 0) m_version = 6;
  return m_version > 5 ? 1 : 0;
}
