/*
 * Implements the Windows registry calls on two text files, one per hive, in the user's
 * configuration folder. A call resolves its handle to a hive and a path, reads the whole hive into
 * a sorted map, works on that and, after a change, writes the whole file back. Lock() orders the
 * threads of this process and guards the set of open handles. Calls that edit a hive also take a
 * FileLock, after Lock() and before reading, to order processes. Values of the Run key bypass the
 * hive files and go to the platform's autostart functions.
 */
#include "platform/Registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/Error.h"
#include "platform/Shell.h"
#include "platform/Text.h"
#include "SvcText.h"
#include "TempBeside.h"

namespace {

// HKEY_CLASSES_ROOT has no hive of its own; Resolve maps it to Software\Classes in kUser.
enum class Hive { kUser, kMachine };

// The data is kept as raw bytes whatever the type; nothing here converts or checks it against the
// type.
struct Value {
  std::u16string name;
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
};

struct Key {
  // RegEnumKeyExW cuts child names out of this by offsets taken from the lower-cased path, so the
  // two must have the same length.
  std::u16string path;  // as first written
  std::vector<Value> values;
};

// Keys by lower-cased path ("" is the root).
using HiveData = std::map<std::u16string, Key>;

// What a handle stands for. It holds a path and no key data, so a handle outlives the deletion of
// its key, and later calls look the path up afresh.
struct OpenKey {
  Hive hive;
  std::u16string path;
};

// Must stay in lower case, since IsRunKey compares it with a lowered path. The hive is not
// compared, so the path means the same under the user and the machine root.
const std::u16string kRunKey = u"software\\microsoft\\windows\\currentversion\\run";

std::mutex& Lock() {
  static std::mutex m;
  return m;
}

std::set<OpenKey*>& OpenKeys() {  // guarded by Lock()
  // Never deleted, so the set is still there for code that closes keys while the process shuts
  // down.
  static auto* keys = new std::set<OpenKey*>;
  return *keys;
}

std::string Folder() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  // A relative XDG_CONFIG_HOME is ignored. With it unset and HOME=/home/u, the base is
  // /home/u/.config.
  std::string base = config && *config == '/' ? config : std::string(home ? home : "") + "/.config";
  return base + "/tarvello/registry";
}

// Both hives lie in the user's folder, so even machine settings belong to this user alone.
std::string HiveFile(Hive hive) { return Folder() + (hive == Hive::kUser ? "/user.reg" : "/machine.reg"); }

std::u16string Lower(std::u16string_view s) { return platform::ToLowerWide(s); }

// Joins and tidies a key path: "\" only, no empty parts.
std::u16string JoinPath(std::u16string_view base, std::u16string_view sub) {
  // The base is taken as it is and only sub is tidied: "Software" and "/A\\B/" give
  // "Software\A\B". An empty sub gives the base back.
  std::u16string out(base);
  std::u16string part;
  auto flush = [&] {
    if (part.empty()) return;
    if (!out.empty()) out += u'\\';
    out += part;
    part.clear();
  };
  for (char16_t c : sub) {
    if (c == u'\\' || c == u'/') flush();
    else part += c;
  }
  // The last part has no separator after it, so it is added here.
  flush();
  return out;
}

// Names and paths are stored with "%", "=", "[", "]" and control characters escaped.
std::string Escape(std::u16string_view s) {
  std::string utf8 = platform::WideToUtf8(s), out;
  for (unsigned char c : utf8) {
    // Escaping these keeps each entry on one line and each separator unambiguous: "a=b" becomes
    // "a%3Db". The colon needs no escape, as Read looks for it only after the "=". Bytes of
    // multi-byte UTF-8 characters pass unchanged.
    if (c < 0x20 || c == '%' || c == '=' || c == '[' || c == ']') {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::u16string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // A "%" without two hex digits after it is kept as plain text.
    if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return platform::Utf8ToWide(out);
}

// A file that cannot be opened gives a hive with just the root.
HiveData Read(Hive hive) {
  HiveData data;
  data[u""] = Key{};
  std::ifstream in(HiveFile(hive), std::ios::binary);
  Key* current = nullptr;
  for (std::string line; std::getline(in, line);) {
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      std::u16string path = JoinPath(u"", Unescape(line.substr(1, line.size() - 2)));
      // Headers that differ only in case share one entry, and the first spelling is kept. The
      // pointer stays valid as the map grows, since map nodes do not move.
      current = &data[Lower(path)];
      if (current->path.empty()) current->path = path;
      continue;
    }
    // Searching for the colon from the "=" on lets names contain colons: in "C:\x=1:3100" the "="
    // is at 4 and the colon found is at 6.
    size_t eq = line.find('='), colon = line.find(':', eq == std::string::npos ? 0 : eq);
    if (!current || eq == std::string::npos || colon == std::string::npos) continue;  // damaged line
    Value v;
    v.name = Unescape(line.substr(0, eq));
    v.type = static_cast<DWORD>(std::strtoul(line.substr(eq + 1, colon - eq - 1).c_str(), nullptr, 10));
    const std::string hex = line.substr(colon + 1);
    // Stops at the first pair that is not hex and keeps the bytes before it; a single digit left
    // at the end is dropped.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
      if (!std::isxdigit(static_cast<unsigned char>(hex[i])) || !std::isxdigit(static_cast<unsigned char>(hex[i + 1]))) break;
      v.data.push_back(static_cast<BYTE>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    current->values.push_back(std::move(v));
  }
  return data;
}

bool Write(Hive hive, const HiveData& data) {
  std::error_code ec;
  std::filesystem::create_directories(Folder(), ec);
  std::string text;
  for (const auto& [lower, key] : data) {
    // The root needs no header unless it has values. Other keys are written even when empty, or
    // they would vanish at the next read.
    if (lower.empty() && key.values.empty()) continue;
    text += "[" + Escape(key.path) + "]\n";
    for (const auto& v : key.values) {
      // The type is decimal and the data is hex: a REG_DWORD of 1 named "n" becomes
      // "n=4:01000000".
      text += Escape(v.name) + "=" + std::to_string(v.type) + ":";
      for (BYTE b : v.data) {
        char buf[3];
        std::snprintf(buf, sizeof buf, "%02x", b);
        text += buf;
      }
      text += "\n";
    }
  }
  // The user's settings are nobody else's to read.
  return platform::detail::ReplaceFileBeside(HiveFile(hive), platform::detail::TempKind::kRegistry, 0600, text);
}

// Serialises read-modify-write across processes.
class FileLock {
 public:
  explicit FileLock(Hive hive) {
    std::error_code ec;
    std::filesystem::create_directories(Folder(), ec);
    // The lock has a file of its own because Write replaces the hive file; a lock on that would
    // stay with the old file while others lock the new one.
    m_fd = open((HiveFile(hive) + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd >= 0) flock(m_fd, LOCK_EX);
  }
  ~FileLock() {
    // Closing the descriptor releases the flock.
    if (m_fd >= 0) close(m_fd);
  }
  // A copy would close the same descriptor twice.
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int m_fd = -1;
};

// A key also exists when only something below it is stored: "a\b" makes "a" exist. The added "\"
// keeps "ab" from counting as a child of "a".
bool KeyExists(const HiveData& data, const std::u16string& lower) {
  if (data.count(lower)) return true;
  std::u16string prefix = lower + u"\\";
  auto it = data.lower_bound(prefix);
  return it != data.end() && it->first.compare(0, prefix.size(), prefix) == 0;
}

// Resolves a key handle and a sub-key to a hive and a full path. Call with Lock() held.
bool Resolve(HKEY key, std::u16string_view sub, Hive* hive, std::u16string* path) {
  auto raw = reinterpret_cast<ULONG_PTR>(key);
  if (raw == reinterpret_cast<ULONG_PTR>(HKEY_CURRENT_USER)) {
    *hive = Hive::kUser;
    *path = JoinPath(u"", sub);
  } else if (raw == reinterpret_cast<ULONG_PTR>(HKEY_CLASSES_ROOT)) {
    *hive = Hive::kUser;
    *path = JoinPath(u"Software\\Classes", sub);
  } else if (raw == reinterpret_cast<ULONG_PTR>(HKEY_LOCAL_MACHINE)) {
    *hive = Hive::kMachine;
    *path = JoinPath(u"", sub);
  } else {
    auto* open = reinterpret_cast<OpenKey*>(key);
    // The set is searched by pointer value before the pointer is followed, so a closed or made-up
    // handle is refused without being read.
    if (!OpenKeys().count(open)) return false;
    *hive = open->hive;
    *path = JoinPath(open->path, sub);
  }
  return true;
}

// Call with Lock() held. The set tracks the object until RegCloseKey deletes it.
HKEY NewHandle(Hive hive, std::u16string path) {
  auto* open = new OpenKey{hive, std::move(path)};
  OpenKeys().insert(open);
  return reinterpret_cast<HKEY>(open);
}

bool IsRunKey(const std::u16string& path) { return Lower(path) == kRunKey; }

LONG CopyData(const std::vector<BYTE>& data, LPBYTE out, LPDWORD size) {
  // Without a size there is no telling how much room out has; with neither, the caller only asks
  // whether the value exists.
  if (!size) return out ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
  DWORD need = static_cast<DWORD>(data.size());
  // Reports the size needed and copies nothing: 6 bytes for a buffer of 4 set *size to 6. A null
  // out with a size just asks for the length.
  if (out && *size < need) {
    *size = need;
    return ERROR_MORE_DATA;
  }
  if (out) std::copy(data.begin(), data.end(), out);
  *size = need;
  return ERROR_SUCCESS;
}

std::vector<BYTE> StringBytes(std::u16string_view s) {
  std::vector<BYTE> bytes;
  for (char16_t c : s) {
    bytes.push_back(static_cast<BYTE>(c & 0xFF));
    bytes.push_back(static_cast<BYTE>(c >> 8));
  }
  // Registry strings carry their final zero in the data: "A" is 41 00 00 00.
  bytes.push_back(0);
  bytes.push_back(0);
  return bytes;
}

std::u16string BytesString(const BYTE* data, DWORD size) {
  std::u16string s;
  // Ends at the first zero unit or at the end of the data, so the final zero is optional and an
  // odd last byte is ignored. With size 0 the pointer is not touched.
  for (DWORD i = 0; i + 1 < size; i += 2) {
    char16_t c = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    if (c == 0) break;
    s += c;
  }
  return s;
}

LONG CopyName(std::u16string_view name, LPWSTR out, LPDWORD chars) {
  if (!out || !chars) return ERROR_INVALID_PARAMETER;
  // The room must include the final zero, so "abc" needs 4. On failure *chars is left as it was,
  // unlike the size in CopyData.
  if (*chars <= name.size()) return ERROR_MORE_DATA;
  *chars = platform::svc::CopyOut(name, out, *chars);
  return ERROR_SUCCESS;
}

}  // namespace

LONG RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, REGSAM, PHKEY phkResult) {
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;
  std::lock_guard lock(Lock());
  Hive hive;
  std::u16string path;
  if (!Resolve(hKey, platform::svc::View(lpSubKey), &hive, &path)) return ERROR_INVALID_HANDLE;
  // The Run key always opens, since it need not be stored in the hive.
  if (!IsRunKey(path) && !KeyExists(Read(hive), Lower(path))) return ERROR_FILE_NOT_FOUND;
  *phkResult = NewHandle(hive, path);
  return ERROR_SUCCESS;
}

LONG RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, LPWSTR, DWORD, REGSAM, const SECURITY_ATTRIBUTES*,
                     PHKEY phkResult, LPDWORD lpdwDisposition) {
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;
  std::lock_guard lock(Lock());
  Hive hive;
  std::u16string path;
  if (!Resolve(hKey, platform::svc::View(lpSubKey), &hive, &path)) return ERROR_INVALID_HANDLE;
  FileLock fileLock(hive);
  // Read only once the file lock is held; a copy read earlier could undo another process's change
  // when written back.
  HiveData data = Read(hive);
  bool existed = IsRunKey(path) || KeyExists(data, Lower(path));
  if (!existed) {
    // Only the key itself is stored; KeyExists and RegEnumKeyExW infer its parents from the path.
    data[Lower(path)].path = path;
    if (!Write(hive, data)) return ERROR_ACCESS_DENIED;
  }
  if (lpdwDisposition) *lpdwDisposition = existed ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
  *phkResult = NewHandle(hive, path);
  return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY hKey) {
  std::lock_guard lock(Lock());
  auto raw = reinterpret_cast<ULONG_PTR>(hKey);
  // Handles in this range are not in OpenKeys, so closing them succeeds without doing anything.
  if (raw >= 0x80000000u && raw <= 0x80000003u) return ERROR_SUCCESS;
  auto* open = reinterpret_cast<OpenKey*>(hKey);
  // Leaves the set before it is deleted; a second close finds nothing there and is refused.
  if (!OpenKeys().erase(open)) return ERROR_INVALID_HANDLE;
  delete open;
  return ERROR_SUCCESS;
}

LONG RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
  std::lock_guard lock(Lock());
  Hive hive;
  std::u16string path;
  if (!Resolve(hKey, u"", &hive, &path)) return ERROR_INVALID_HANDLE;
  std::u16string_view name = platform::svc::View(lpValueName);
  if (IsRunKey(path)) {
    std::u16string command;
    if (!platform::ReadAutostartEntry(name, &command)) return ERROR_FILE_NOT_FOUND;
    if (lpType) *lpType = REG_SZ;
    return CopyData(StringBytes(command), lpData, lpcbData);
  }
  HiveData data = Read(hive);
  auto key = data.find(Lower(path));
  // A key that exists only through its children has no entry and thus no values.
  if (key == data.end()) return ERROR_FILE_NOT_FOUND;
  for (const auto& v : key->second.values) {
    if (!platform::svc::EqualsNoCase(v.name, name)) continue;
    // Set before the copy, so the caller learns the type even when the buffer is too small.
    if (lpType) *lpType = v.type;
    return CopyData(v.data, lpData, lpcbData);
  }
  return ERROR_FILE_NOT_FOUND;
}

LONG RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData, DWORD cbData) {
  if (!lpData && cbData) return ERROR_INVALID_PARAMETER;
  std::lock_guard lock(Lock());
  Hive hive;
  std::u16string path;
  if (!Resolve(hKey, u"", &hive, &path)) return ERROR_INVALID_HANDLE;
  std::u16string_view name = platform::svc::View(lpValueName);
  if (IsRunKey(path)) {
    // An autostart entry is a command line, so only text types are accepted.
    if (dwType != REG_SZ && dwType != REG_EXPAND_SZ) return ERROR_INVALID_PARAMETER;
    return platform::WriteAutostartEntry(name, BytesString(lpData, cbData)) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
  }
  FileLock fileLock(hive);
  HiveData data = Read(hive);
  // Creates the entry when it is missing, so setting a value through a handle whose key was
  // deleted brings the key back.
  Key& key = data[Lower(path)];
  // A new entry has no path yet, and Write takes its header from it.
  if (key.path.empty()) key.path = path;
  Value value{std::u16string(name), dwType, std::vector<BYTE>(lpData, lpData + cbData)};
  auto it = std::find_if(key.values.begin(), key.values.end(),
                         [&](const Value& v) { return platform::svc::EqualsNoCase(v.name, name); });
  // Replaces the name as well, so the latest spelling is kept.
  if (it != key.values.end()) *it = std::move(value);
  else key.values.push_back(std::move(value));
  return Write(hive, data) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

LONG RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName) {
  std::lock_guard lock(Lock());
  Hive hive;
  std::u16string path;
  if (!Resolve(hKey, u"", &hive, &path)) return ERROR_INVALID_HANDLE;
  std::u16string_view name = platform::svc::View(lpValueName);
  if (IsRunKey(path)) return platform::RemoveAutostartEntry(name) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
  FileLock fileLock(hive);
  HiveData data = Read(hive);
  auto key = data.find(Lower(path));
  if (key == data.end()) return ERROR_FILE_NOT_FOUND;
  auto& values = key->second.values;
  auto it = std::find_if(values.begin(), values.end(),
                         [&](const Value& v) { return platform::svc::EqualsNoCase(v.name, name); });
  if (it == values.end()) return ERROR_FILE_NOT_FOUND;
  // The key stays, even when this was its last value.
  values.erase(it);
  return Write(hive, data) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

namespace {

LONG DeleteKey(HKEY hKey, LPCWSTR lpSubKey, bool tree) {
  std::lock_guard lock(Lock());
  Hive hive;
  std::u16string path;
  if (!Resolve(hKey, platform::svc::View(lpSubKey), &hive, &path)) return ERROR_INVALID_HANDLE;
  if (path.empty()) return ERROR_ACCESS_DENIED;  // never a whole hive
  FileLock fileLock(hive);
  HiveData data = Read(hive);
  std::u16string lower = Lower(path), prefix = lower + u"\\";
  if (!KeyExists(data, lower)) return ERROR_FILE_NOT_FOUND;
  // The map is sorted, so all keys below this one lie side by side from here on: for "a", the run
  // holds "a\b" and "a\b\c" but not "ab".
  auto first = data.lower_bound(prefix);
  bool hasChildren = first != data.end() && first->first.compare(0, prefix.size(), prefix) == 0;
  // Without tree, only a key with no children may go.
  if (hasChildren && !tree) return ERROR_ACCESS_DENIED;
  auto last = first;
  while (last != data.end() && last->first.compare(0, prefix.size(), prefix) == 0) ++last;
  data.erase(first, last);
  // The prefix ends in "\", so the key itself is not in that run. A key known only through its
  // children has no entry, and this does nothing.
  data.erase(lower);
  return Write(hive, data) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

}  // namespace

LONG RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey) { return DeleteKey(hKey, lpSubKey, false); }
LONG RegDeleteTreeW(HKEY hKey, LPCWSTR lpSubKey) { return DeleteKey(hKey, lpSubKey, true); }

LONG RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName, LPDWORD, LPDWORD lpType,
                   LPBYTE lpData, LPDWORD lpcbData) {
  std::lock_guard lock(Lock());
  Hive hive;
  std::u16string path;
  if (!Resolve(hKey, u"", &hive, &path)) return ERROR_INVALID_HANDLE;
  // Built anew on each call, so adding or deleting values between calls shifts what an index
  // means.
  std::vector<Value> values;
  if (IsRunKey(path)) {
    for (const auto& name : platform::AutostartEntries()) {
      std::u16string command;
      if (platform::ReadAutostartEntry(name, &command)) values.push_back(Value{name, REG_SZ, StringBytes(command)});
    }
  } else {
    HiveData data = Read(hive);
    auto key = data.find(Lower(path));
    if (key != data.end()) values = key->second.values;
  }
  if (dwIndex >= values.size()) return ERROR_NO_MORE_ITEMS;
  const Value& v = values[dwIndex];
  // A name buffer that is too small ends the call before type or data are set.
  if (LONG rc = CopyName(v.name, lpValueName, lpcchValueName)) return rc;
  if (lpType) *lpType = v.type;
  return CopyData(v.data, lpData, lpcbData);
}

LONG RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD, LPWSTR lpClass,
                   LPDWORD lpcchClass, FILETIME* lpftLastWriteTime) {
  std::lock_guard lock(Lock());
  Hive hive;
  std::u16string path;
  if (!Resolve(hKey, u"", &hive, &path)) return ERROR_INVALID_HANDLE;
  HiveData data = Read(hive);
  // Under the root each stored path counts, so the prefix is empty there.
  std::u16string prefix = path.empty() ? u"" : Lower(path) + u"\\";
  // Merges the descendants of one child: "a\b" and "a\c" both yield "a", which is listed once.
  std::map<std::u16string, std::u16string> children;  // lower name -> name
  for (auto it = data.lower_bound(prefix); it != data.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it) {
    // Skips the root's own entry, whose empty path matches the empty prefix.
    if (it->first.size() == prefix.size()) continue;
    size_t end = it->first.find(u'\\', prefix.size());
    // For a direct child there is no further "\"; end is then npos, and the length is still large
    // enough to take the rest.
    std::u16string lower = it->first.substr(prefix.size(), end - prefix.size());
    std::u16string name = it->second.path.substr(prefix.size(), lower.size());
    children.emplace(lower, name);
  }
  if (dwIndex >= children.size()) return ERROR_NO_MORE_ITEMS;
  // The index follows the order of the lower-cased names, not that of creation.
  auto child = std::next(children.begin(), dwIndex);
  if (LONG rc = CopyName(child->second, lpName, lpcchName)) return rc;
  if (lpClass && lpcchClass && *lpcchClass) {
    lpClass[0] = 0;
    *lpcchClass = 0;
  }
  // The hive files store no times, so zero is reported.
  if (lpftLastWriteTime) *lpftLastWriteTime = FILETIME{0, 0};
  return ERROR_SUCCESS;
}
