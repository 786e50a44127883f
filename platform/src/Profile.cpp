/*
 * Answers the Windows private-profile calls on ini files, and offers a snapshot that parses a file
 * once and serves later reads from memory. A read loads and decodes the whole file into lines,
 * finds the section and then the key in them, and copies the value out. A write takes the same
 * path, edits the lines and hands the full text to ReplaceFileBeside in the encoding it was found
 * in. The free calls keep no parsed text between them, so they work from the file as it stands on
 * disk. Loads and saves happen under FileLock(), a mutex, which orders the threads of this process
 * only.
 */
#include "platform/Profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/Error.h"
#include "platform/FileSystem.h"
#include "SvcText.h"
#include "TempBeside.h"

namespace {

using platform::svc::EqualsNoCase;
using platform::svc::View;

// Remembered from load to save, so that a write gives the file back in the form it had.
enum class Encoding { kUtf8, kUtf8Bom, kUtf16Le, kGbk };

// One ini file held as its lines, so that a write keeps comments, order and layout.
struct IniText {
  Encoding encoding = Encoding::kUtf8;
  // A file that does not exist yet starts with this one; Load picks it anew for an existing file.
  std::u16string newline = u"\r\n";
  // Held without their line ends. FindSection and FindKey hand out indexes into this vector, so an
  // insert or erase makes earlier results stale.
  std::vector<std::u16string> lines;
};

// Not recursive: code that holds it must not call ReadValue or another function that locks it
// again.
std::mutex& FileLock() {
  static std::mutex m;
  return m;
}

// Decides between UTF-8 and GBK for files without a mark. The GBK bytes D6 D0 fail: D6 announces a
// two-byte sequence, but D0 is no continuation byte.
bool IsValidUtf8(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    // The leading bits give the length: 0xE4 >> 4 is 14, so three bytes. Zero marks a byte that
    // cannot start a character, such as a stray continuation byte.
    size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    // 0xC0 and 0xC1 could only begin overlong forms of ASCII characters.
    if (len == 0 || i + len > s.size() || (len == 2 && b < 0xC2)) return false;
    for (size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += len;
  }
  return true;
}

// The order matters: marks come first, then the UTF-8 check, and GBK takes whatever is left, since
// nothing in the bytes announces it.
std::u16string Decode(const std::string& bytes, Encoding& encoding) {
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE) {
    encoding = Encoding::kUtf16Le;
    std::u16string text((bytes.size() - 2) / 2, u'\0');  // an odd last byte is dropped
    // Low byte first, starting after the two-byte mark: 41 00 becomes 0x0041.
    for (size_t i = 0; i < text.size(); ++i)
      text[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 + 2 * i]) |
                                      (static_cast<unsigned char>(bytes[3 + 2 * i]) << 8));
    return text;
  }
  if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    encoding = Encoding::kUtf8Bom;
    return platform::Utf8ToWide(std::string_view(bytes).substr(3));
  }
  // Pure ASCII and empty files pass this check too, so non-ASCII text added to them later is saved
  // as UTF-8.
  if (IsValidUtf8(bytes)) {
    encoding = Encoding::kUtf8;
    return platform::Utf8ToWide(bytes);
  }
  encoding = Encoding::kGbk;
  return platform::AnsiToWide(bytes);
}

// The reverse of Decode. The marks that Decode strips are put back here, so the next load
// recognises the same encoding.
std::string Encode(const std::u16string& text, Encoding encoding) {
  switch (encoding) {
    case Encoding::kUtf16Le: {
      std::string out("\xFF\xFE");
      for (char16_t c : text) {
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>(c >> 8);
      }
      return out;
    }
    case Encoding::kUtf8Bom:
      return "\xEF\xBB\xBF" + platform::WideToUtf8(text);
    case Encoding::kGbk:
      return platform::WideToAnsi(text);
    case Encoding::kUtf8:
      break;
  }
  return platform::WideToUtf8(text);
}

// The file's bytes; nothing when it is not a regular file that can be read
// (a folder, a device, a read error), which the calls answer like a missing file.
// Plain reads: a stream would throw from inside the read of a folder.
std::optional<std::string> ReadFileBytes(const std::string& path) {
  // O_NONBLOCK keeps the open of a pipe from waiting for a writer; the check below then turns the
  // pipe away.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  // Asks the open descriptor, not the path, so the file checked is the one that is read.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return std::nullopt;
  }
  std::string bytes;
  char buf[8192];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    // A signal interrupted the read before any data came; that is no error, so try again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return bytes;
}

std::optional<IniText> Load(const std::string& path) {
  std::optional<std::string> read = ReadFileBytes(path);
  if (!read) return std::nullopt;
  const std::string& bytes = *read;
  IniText ini;
  std::u16string text = Decode(bytes, ini.encoding);
  // One CRLF anywhere makes the whole file CRLF at the next save, and so does having no line end
  // at all. Only a file whose line ends are all bare LF keeps LF.
  ini.newline = text.find(u"\r\n") != std::u16string::npos || text.find(u'\n') == std::u16string::npos ? u"\r\n" : u"\n";
  size_t start = 0;
  // Text that ends in a line end gives no extra empty line: "a\nb" and "a\nb\n" both give two
  // lines. Otherwise each save would add a blank line at the end.
  while (start < text.size()) {
    size_t end = text.find(u'\n', start);
    if (end == std::u16string::npos) end = text.size();
    std::u16string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == u'\r') line.pop_back();
    ini.lines.push_back(std::move(line));
    start = end + 1;
  }
  return ini;
}

// Each line gets the line end, the last one included, so a file that lacked a final one gains it.
bool Save(const std::string& path, const IniText& ini) {
  std::u16string text;
  for (const auto& line : ini.lines) text += line + ini.newline;
  std::string bytes = Encode(text, ini.encoding);
  return platform::detail::ReplaceFileBeside(path, platform::detail::TempKind::kProfile, 0666, bytes);
}

// The result points into the caller's text and must not outlive it.
std::u16string_view Trim(std::u16string_view s) {
  auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\f' || c == u'\v'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// A section header gives its name; anything else gives nothing.
std::optional<std::u16string_view> SectionName(std::u16string_view line) {
  line = Trim(line);
  if (line.empty() || line.front() != u'[') return std::nullopt;
  line.remove_prefix(1);
  size_t close = line.find(u']');
  // Text after "]" is ignored, and without a "]" the rest of the line is the name: "[a] x" and
  // "[a" both give "a". "[]" is still a header, with an empty name.
  return Trim(close == std::u16string_view::npos ? line : line.substr(0, close));
}

// Both views point into the parsed line, so they are good only while that line is unchanged.
struct KeyLine {
  std::u16string_view key;
  std::u16string_view value;
};

std::optional<KeyLine> ParseKey(std::u16string_view line) {
  std::u16string_view t = Trim(line);
  // Only a leading ";" makes a comment; a later one stays part of the value.
  if (t.empty() || t.front() == u';') return std::nullopt;
  size_t eq = t.find(u'=');
  if (eq == std::u16string_view::npos) return std::nullopt;
  // Split at the first "=": "a = b = c" gives key "a" and value "b = c".
  return KeyLine{Trim(t.substr(0, eq)), Trim(t.substr(eq + 1))};
}

// Line index range [begin, end) of the body of the first section with this name.
std::optional<std::pair<size_t, size_t>> FindSection(const IniText& ini, std::u16string_view name) {
  for (size_t i = 0; i < ini.lines.size(); ++i) {
    auto sec = SectionName(ini.lines[i]);
    if (!sec || !EqualsNoCase(*sec, name)) continue;
    size_t end = i + 1;
    while (end < ini.lines.size() && !SectionName(ini.lines[end])) ++end;
    // The header itself sits at begin - 1; deleting a section relies on that. Later sections of
    // the same name are not looked at.
    return std::make_pair(i + 1, end);
  }
  return std::nullopt;
}

// Gives an index into ini.lines, not an offset within the body. Of duplicate keys the first wins.
std::optional<size_t> FindKey(const IniText& ini, std::pair<size_t, size_t> body, std::u16string_view key) {
  for (size_t i = body.first; i < body.second; ++i) {
    auto kv = ParseKey(ini.lines[i]);
    if (kv && EqualsNoCase(kv->key, key)) return i;
  }
  return std::nullopt;
}

// Zero-separated list with a final zero, cut as Windows cuts it.
DWORD CopyList(const std::vector<std::u16string>& items, LPWSTR buffer, DWORD size) {
  if (!buffer || size == 0) return 0;
  if (size == 1) {
    buffer[0] = 0;
    return 0;
  }
  DWORD pos = 0;
  for (const auto& item : items) {
    // One place stays reserved for the final zero. With "ab" and "cd" and size 6, "ab" fits (3 <=
    // 5) but "cd" does not (6 > 5): only "c" is kept, two zeros follow, and the result is 4. Size
    // 7 holds it all and gives 6.
    if (pos + item.size() + 1 > size - 1) {
      // Cut inside this item: keep what fits and end with two zeros.
      for (size_t k = 0; pos < size - 2 && k < item.size(); ++k) buffer[pos++] = item[k];
      buffer[size - 2] = 0;
      buffer[size - 1] = 0;
      return size - 2;
    }
    for (char16_t c : item) buffer[pos++] = c;
    buffer[pos++] = 0;
  }
  buffer[pos] = 0;
  return pos;
}

std::u16string Unquote(std::u16string_view v) {
  // Takes off one matching pair only, which lets a value keep blanks at its ends. A lone quote or
  // an unmatched pair stays as it is.
  if (v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front())
    v = v.substr(1, v.size() - 2);
  return std::u16string(v);
}

std::optional<std::u16string> ReadValue(LPCWSTR app, LPCWSTR key, LPCWSTR file) {
  std::lock_guard lock(FileLock());
  auto ini = Load(platform::NativePath(View(file)));
  if (!ini) return std::nullopt;
  auto body = FindSection(*ini, View(app));
  if (!body) return std::nullopt;
  auto line = FindKey(*ini, *body, View(key));
  if (!line) return std::nullopt;
  // FindKey only returns lines that parse, so the result can be dereferenced. The value is copied
  // because the lines go away with ini.
  return Unquote(ParseKey(ini->lines[*line])->value);
}

// Decimal with an optional sign, or hexadecimal after "0x", up to the first other character.
UINT ParseProfileInt(std::u16string_view value) {
  std::u16string_view v = Trim(value);
  bool negative = false;
  if (!v.empty() && (v.front() == u'-' || v.front() == u'+')) {
    negative = v.front() == u'-';
    v.remove_prefix(1);
  }
  unsigned base = 10;
  if (v.size() >= 2 && v[0] == u'0' && (v[1] == u'x' || v[1] == u'X')) {
    base = 16;
    v.remove_prefix(2);
  }
  // "0x1F" gives 1 * 16 + 15 = 31 and "12abc" gives 12. Text with no leading digit gives 0, not
  // the caller's default.
  UINT result = 0;
  for (char16_t c : v) {
    // Above both bases, so any character that is no digit ends the loop.
    unsigned digit = 99;
    if (c >= u'0' && c <= u'9') digit = c - u'0';
    else if (base == 16 && c >= u'a' && c <= u'f') digit = c - u'a' + 10;
    else if (base == 16 && c >= u'A' && c <= u'F') digit = c - u'A' + 10;
    if (digit >= base) break;
    result = result * base + digit;
  }
  // Negative numbers come back in unsigned form: "-1" gives 0xFFFFFFFF, which a cast to INT turns
  // back into -1.
  return negative ? 0u - result : result;
}

// A missing key gives the default without trailing blanks.
std::u16string DefaultValue(LPCWSTR lpDefault) {
  // Only spaces are cut here; a trailing tab stays.
  std::u16string_view def = View(lpDefault);
  while (!def.empty() && def.back() == u' ') def.remove_suffix(1);
  return std::u16string(def);
}

std::vector<std::u16string> SectionNames(const IniText& ini) {
  std::vector<std::u16string> names;
  for (const auto& line : ini.lines)
    if (auto sec = SectionName(line)) names.emplace_back(*sec);
  return names;
}

// A missing section gives an empty list, just like a section without keys.
std::vector<std::u16string> KeyNames(const IniText& ini, std::u16string_view app) {
  std::vector<std::u16string> keys;
  auto body = FindSection(ini, app);
  if (!body) return keys;
  for (size_t i = body->first; i < body->second; ++i)
    if (auto kv = ParseKey(ini.lines[i])) keys.emplace_back(kv->key);
  return keys;
}

}  // namespace

// A null section name lists the sections, a null key name lists the keys of the section, and with
// both given one value is read.
DWORD GetPrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpDefault, LPWSTR lpReturnedString,
                               DWORD nSize, LPCWSTR lpFileName) {
  if (!lpReturnedString || nSize == 0) return 0;
  if (!lpAppName || !lpKeyName) {
    std::vector<std::u16string> items;
    {
      std::lock_guard lock(FileLock());
      // An unreadable file leaves the list empty, so the caller gets an empty string and 0.
      if (auto ini = Load(platform::NativePath(View(lpFileName))))
        items = lpAppName ? KeyNames(*ini, View(lpAppName)) : SectionNames(*ini);
    }
    return CopyList(items, lpReturnedString, nSize);
  }
  std::optional<std::u16string> value = ReadValue(lpAppName, lpKeyName, lpFileName);
  // Only a missing key, section or file gets the default; "key=" is present and gives an empty
  // string.
  if (!value) value = DefaultValue(lpDefault);
  return platform::svc::CopyOut(*value, lpReturnedString, nSize);
}

UINT GetPrivateProfileIntW(LPCWSTR lpAppName, LPCWSTR lpKeyName, INT nDefault, LPCWSTR lpFileName) {
  if (!lpAppName || !lpKeyName) return static_cast<UINT>(nDefault);
  std::optional<std::u16string> value = ReadValue(lpAppName, lpKeyName, lpFileName);
  if (!value) return static_cast<UINT>(nDefault);
  return ParseProfileInt(*value);
}

// A null key deletes the section and a null string deletes the key. The lock is held from load to
// save, so two threads cannot overwrite each other's edits.
BOOL WritePrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpString, LPCWSTR lpFileName) {
  if (!lpAppName || !lpFileName) return FALSE;
  std::string path = platform::NativePath(View(lpFileName));
  std::lock_guard lock(FileLock());
  std::optional<IniText> loaded = Load(path);
  // Something there that cannot be read (a folder, say) is never replaced by a new file.
  struct stat st {};
  // lstat does not follow links, so a link that leads nowhere also counts as something there.
  if (!loaded && lstat(path.c_str(), &st) == 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  bool deleting = !lpKeyName || !lpString;
  // Deleting from a missing file succeeds without creating one.
  if (!loaded && deleting) return TRUE;
  IniText ini = loaded ? std::move(*loaded) : IniText{};
  std::u16string_view app = Trim(View(lpAppName));
  auto body = FindSection(ini, app);
  if (!lpKeyName) {
    if (!body) return TRUE;
    // Starts one line before the body to take the header too. Comments and blank lines of the
    // section go with it.
    ini.lines.erase(ini.lines.begin() + (body->first - 1), ini.lines.begin() + body->second);
    return Save(path, ini);
  }
  std::u16string_view key = Trim(View(lpKeyName));
  constexpr size_t kNone = static_cast<size_t>(-1);
  size_t line = body ? FindKey(ini, *body, key).value_or(kNone) : kNone;
  if (!lpString) {
    if (line == kNone) return TRUE;
    ini.lines.erase(ini.lines.begin() + static_cast<std::ptrdiff_t>(line));
    return Save(path, ini);
  }
  // Replaces the whole line, so "a = 1" becomes "a=2" without its blanks. Quotes are not added.
  std::u16string text = std::u16string(key) + u"=" + std::u16string(View(lpString));
  if (line != kNone) {
    // A write that changes nothing leaves the file alone: settings are saved
    // whole, often with one value new, and each save replaces the file.
    if (ini.lines[line] == text) return TRUE;
    ini.lines[line] = text;
  } else if (body) {
    // After the last key of the section, so blank lines before the next section stay there.
    size_t at = body->second;
    while (at > body->first && Trim(ini.lines[at - 1]).empty()) --at;
    // With the lines "[A]", "x=1", "", "[B]" the body is [1, 3); stepping back over the blank line
    // gives 2, right after "x=1".
    ini.lines.insert(ini.lines.begin() + at, text);
  } else {
    ini.lines.push_back(u"[" + std::u16string(app) + u"]");
    ini.lines.push_back(text);
  }
  return Save(path, ini);
}

DWORD GetPrivateProfileSectionNamesW(LPWSTR lpszReturnBuffer, DWORD nSize, LPCWSTR lpFileName) {
  return GetPrivateProfileStringW(nullptr, nullptr, nullptr, lpszReturnBuffer, nSize, lpFileName);
}

// ---- ProfileSnapshot ----

namespace platform {

// Filled by the constructor and only read afterwards, so the getters need no lock.
struct ProfileSnapshot::Impl {
  struct Section {
    std::unordered_map<std::u16string, std::u16string> values;  // folded key -> value, first wins
  };
  bool loaded = false;
  std::vector<std::u16string> names;  // every section header, in file order
  std::unordered_map<std::u16string, Section> sections;  // folded name -> first section of that name

  // Folds names as the constructor does; the two must stay alike or lookups miss. The pointer
  // stays good as long as the snapshot.
  const std::u16string* Find(LPCWSTR app, LPCWSTR key) const {
    const auto section = sections.find(ToLowerWide(View(app)));
    if (section == sections.end()) return nullptr;
    const auto value = section->second.values.find(ToLowerWide(View(key)));
    return value == section->second.values.end() ? nullptr : &value->second;
  }
};

ProfileSnapshot::ProfileSnapshot(LPCWSTR lpFileName) : m_impl(std::make_unique<Impl>()) {
  std::optional<IniText> ini;
  {
    std::lock_guard lock(FileLock());
    ini = Load(NativePath(View(lpFileName)));
  }
  if (!ini) return;
  m_impl->loaded = true;
  Impl::Section* current = nullptr;  // null: before the first section, or in a later duplicate
  for (const std::u16string& line : ini->lines) {
    if (auto name = SectionName(line)) {
      m_impl->names.emplace_back(*name);
      // A repeated section name is still listed, but its keys are skipped, which matches
      // FindSection's use of the first one.
      auto [it, added] = m_impl->sections.try_emplace(ToLowerWide(*name));
      current = added ? &it->second : nullptr;
      continue;
    }
    if (!current) continue;
    if (auto kv = ParseKey(line)) current->values.try_emplace(ToLowerWide(kv->key), Unquote(kv->value));
  }
}

// Defined here because destroying Impl needs its full definition.
ProfileSnapshot::~ProfileSnapshot() = default;

// False when the file could not be read; the getters then answer with the caller's defaults.
bool ProfileSnapshot::IsLoaded() const { return m_impl->loaded; }

DWORD ProfileSnapshot::GetString(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpDefault, LPWSTR lpReturnedString,
                                 DWORD nSize) const {
  // Null names do not ask for a list here, unlike in GetPrivateProfileStringW: the result is 0 and
  // the buffer is left untouched.
  if (!lpReturnedString || nSize == 0 || !lpAppName || !lpKeyName) return 0;
  const std::u16string* value = m_impl->Find(lpAppName, lpKeyName);
  return svc::CopyOut(value ? *value : DefaultValue(lpDefault), lpReturnedString, nSize);
}

UINT ProfileSnapshot::GetInt(LPCWSTR lpAppName, LPCWSTR lpKeyName, INT nDefault) const {
  const std::u16string* value = lpAppName && lpKeyName ? m_impl->Find(lpAppName, lpKeyName) : nullptr;
  return value ? ParseProfileInt(*value) : static_cast<UINT>(nDefault);
}

DWORD ProfileSnapshot::GetSectionNames(LPWSTR lpszReturnBuffer, DWORD nSize) const {
  return CopyList(m_impl->names, lpszReturnBuffer, nSize);
}

}  // namespace platform
