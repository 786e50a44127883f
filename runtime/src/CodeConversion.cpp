/*
 * Converts text between UTF-16, the ANSI code page and UTF-8, escapes and unescapes URLs, and
 * trims, splits, replaces and parses strings. URL escapes stand for UTF-8 bytes, so the wide
 * encoder converts to bytes before escaping, and the wide decoder gathers the bytes before
 * converting them back. Wide and narrow trimming and splitting share one template each, and both
 * number parsers rest on ReadInt. No state is kept between calls.
 */
#include "runtime/CodeConversion.h"

#include <climits>
#include <cstdarg>

#include "platform/Format.h"
#include "platform/Text.h"

namespace CodeConversion {

namespace {

// iswspace with the Unicode spaces a Windows build treats as blank, the
// ideographic space of Chinese input among them.
bool IsWideSpace(char16_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Bytes from 0x80 up never match, so no part of a double-byte character is trimmed away as a
// blank.
bool IsNarrowSpace(char c) { return (c >= 0x09 && c <= 0x0D) || c == 0x20; }

// Returns -1 for anything but a hex digit, so the decoders can test a digit and read it with the
// same function.
int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

// URL delimiters such as "/", "?" and "&" stay bare, so a whole address keeps its structure when
// encoded. "-" and "~" are not in the list and become "%2D" and "%7E".
bool IsUrlSafe(unsigned char c) {
  if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
  // "%" is encoded too: left bare, decoding would turn "%41" back into "A".
  static constexpr char kKept[] = "!#$&'()*+,./:;=?@[]\\_";
  for (const char* k = kKept; *k; ++k)
    if (c == static_cast<unsigned char>(*k)) return true;
  return false;
}

// Edits text in place and returns the same string for chaining. The end is measured only after the
// front has been erased; a text made up wholly of trimmed characters is already empty by then,
// which the second erase accepts.
template <class String, class IsSpace>
String& TrimWith(String& text, IsSpace isSpace) {
  std::size_t first = 0;
  while (first < text.size() && isSpace(text[first])) ++first;
  text.erase(0, first);
  std::size_t last = text.size();
  while (last > 0 && isSpace(text[last - 1])) --last;
  text.erase(last);
  return text;
}

// Each character in delimiters separates on its own, and neighbouring ones yield empty pieces:
// "a,;b" split at ",;" gives "a", "" and "b", and "a," gives "a" and "". Pieces are appended, so
// what the vector already holds stays.
template <class String, class Char>
void SplitWith(const String& text, const Char* delimiters, std::vector<String>& pieces) {
  if (text.empty()) return;
  if (!delimiters || !*delimiters) {
    pieces.push_back(text);
    return;
  }
  std::size_t start = 0;
  while (true) {
    const std::size_t at = text.find_first_of(delimiters, start);
    if (at == String::npos) {
      pieces.push_back(text.substr(start));
      return;
    }
    pieces.push_back(text.substr(start, at - start));
    start = at + 1;
  }
}

// Reads "%d" the way the C library's scanf does: blanks, a sign, digits.
// Saturates instead of overflowing. False when no digit follows.
bool ReadInt(const std::u16string& text, std::size_t& pos, long long& value) {
  while (pos < text.size() && IsWideSpace(text[pos])) ++pos;
  bool negative = false;
  if (pos < text.size() && (text[pos] == u'-' || text[pos] == u'+')) negative = text[pos++] == u'-';
  if (pos >= text.size() || text[pos] < u'0' || text[pos] > u'9') return false;
  long long n = 0;
  // Past LLONG_MAX / 100 further digits are consumed but not added. So pos still ends behind the
  // number, and the value stays far outside the int range, where t2i clamps it and version2ui64
  // refuses it.
  for (; pos < text.size() && text[pos] >= u'0' && text[pos] <= u'9'; ++pos)
    if (n <= LLONG_MAX / 100) n = n * 10 + (text[pos] - u'0');
  value = negative ? -n : n;
  return true;
}

}  // namespace

// The length is passed explicitly, so units after an embedded null are converted too. Characters
// the code page lacks become a blank, and a failed conversion gives an empty string.
std::string w2s(const std::u16string& text) {
  if (text.empty()) return {};
  // At most two bytes per unit in GBK; a pair becomes one default character.
  std::string out(2 * text.size() + 1, '\0');
  const int n = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(),
                                    static_cast<int>(out.size()), " ", nullptr);
  out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return out;
}

std::string t2s(const std::u16string& text) { return w2s(text); }

std::u16string s2w(const std::string& text) {
  if (text.empty()) return {};
  // One wide unit per input byte is room enough, since a double-byte character shrinks to one
  // unit; the string is then cut to the count really written.
  std::u16string out(text.size() + 1, u'\0');
  const int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(),
                                    static_cast<int>(out.size()));
  out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return out;
}

std::u16string s2t(const std::string& text) { return s2w(text); }

// Straight to the converters: going through the Windows calls costs a
// zero-filled worst-case buffer and a second copy, which chat histories feel.
std::string w2utf8(const std::u16string& text) { return platform::WideToUtf8(text); }

std::u16string utf82w(const std::string& text) { return platform::Utf8ToWide(text); }

// Stops at the first null byte. A byte outside the kept set becomes "%" and two upper-case digits:
// 0xE4 gives E from its high four bits and 4 from its low four, so "%E4".
std::string EncodeUrlBytes(const std::string& bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == 0) break;
    if (IsUrlSafe(c)) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

// The flag has no effect: the escapes are those of the UTF-8 bytes either way.
std::u16string _tencodeurl(const std::u16string& text, bool /*utf8*/) {
  const std::string encoded = EncodeUrlBytes(w2utf8(text));
  return std::u16string(encoded.begin(), encoded.end());  // plain ASCII
}

// Gathers bytes instead of characters, because one character may be spread over several escapes:
// "%E4%B8%AD" yields three bytes that only together form a UTF-8 character, which _tdecodeurl then
// converts.
std::string DecodeUrlBytes(const std::u16string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    // An escape needs two hex digits behind it. A cut or malformed one such as "%4" or "%zz" falls
    // through to the next branch and keeps its "%". A "+" is not turned into a blank.
    if (c == u'%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
      i += 2;
    } else if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      // Text that was never encoded: keep it as UTF-8 rather than cutting
      // every character to its low byte.
      std::size_t len = 1;
      // A surrogate pair must be converted as a whole, since neither half is a character by
      // itself.
      if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) len = 2;
      out += w2utf8(text.substr(i, len));
      i += len - 1;
    }
  }
  return out;
}

std::u16string _tdecodeurl(const std::u16string& text) { return utf82w(DecodeUrlBytes(text)); }

// Works on bytes alone and leaves their encoding to the caller.
std::string URLDecode(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && HexValue(static_cast<unsigned char>(text[i + 1])) >= 0 &&
        HexValue(static_cast<unsigned char>(text[i + 2])) >= 0) {
      out.push_back(static_cast<char>(HexValue(static_cast<unsigned char>(text[i + 1])) * 16 +
                                      HexValue(static_cast<unsigned char>(text[i + 2]))));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::u16string& trim(std::u16string& text) { return TrimWith(text, IsWideSpace); }

std::u16string& trimEx(std::u16string& text, char16_t ch) {
  return TrimWith(text, [ch](char16_t c) { return c == ch; });
}

// The characters form a set, not a sequence: trimming "ab" from "baxab" leaves "x".
std::u16string& trimEx(std::u16string& text, const std::u16string& chars) {
  return TrimWith(text, [&chars](char16_t c) { return chars.find(c) != std::u16string::npos; });
}

std::string& trimA(std::string& text) { return TrimWith(text, IsNarrowSpace); }

void Split(const std::u16string& text, const char16_t* delimiters, std::vector<std::u16string>& pieces) {
  SplitWith(text, delimiters, pieces);
}

void SplitA(const std::string& text, const char* delimiters, std::vector<std::string>& pieces) {
  SplitWith(text, delimiters, pieces);
}

std::u16string Replace(const std::u16string& text, const std::u16string& what, const std::u16string& with) {
  // An empty search text would be found at start again and again without moving it on, and the
  // loop would not end.
  if (what.empty()) return text;
  std::u16string out;
  std::size_t start = 0;
  // The search resumes behind each match in the source, so inserted text is not searched again:
  // replacing "aa" with "b" in "aaa" gives "ba".
  for (std::size_t at; (at = text.find(what, start)) != std::u16string::npos; start = at + what.size()) {
    out.append(text, start, at - start);
    out += with;
  }
  out.append(text, start, std::u16string::npos);
  return out;
}

std::u16string _tformatstr(const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  std::u16string out = platform::FormatVW(format, args);
  va_end(args);
  return out;
}

std::u16string _ttolower(const std::u16string& text) { return platform::ToLowerWide(text); }

std::u16string i2t(int number) {
  const std::string s = std::to_string(number);
  return std::u16string(s.begin(), s.end());
}

std::string i2s(int number) { return std::to_string(number); }

// Text behind the number is ignored, and text without one gives 0: "12px" is 12, "px" is 0.
// Numbers outside the int range are clamped to its ends.
int t2i(const std::u16string& text) {
  std::size_t pos = 0;
  long long n = 0;
  if (!ReadInt(text, pos, n)) return 0;
  if (n > INT_MAX) return INT_MAX;
  if (n < INT_MIN) return INT_MIN;
  return static_cast<int>(n);
}

// Packs three dotted parts into 16-bit fields, so comparing two results compares the versions:
// "1.2.3" gives 1 * 2^32 + 2 * 2^16 + 3 = 4295098371. Whatever follows the third part is ignored.
// A malformed version gives 0, the same as "0.0.0".
std::uint64_t version2ui64(const std::u16string& version) {
  long long parts[3];
  std::size_t pos = 0;
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      if (pos >= version.size() || version[pos] != u'.') return 0;
      ++pos;
    }
    // Negative parts are no version either.
    if (!ReadInt(version, pos, parts[i]) || parts[i] < 0 || parts[i] > 65534) return 0;
  }
  return (static_cast<std::uint64_t>(parts[0]) << 32) | (static_cast<std::uint64_t>(parts[1]) << 16) |
         static_cast<std::uint64_t>(parts[2]);
}

// Takes whole characters while their code-page bytes still fit, so neither a surrogate pair nor a
// double-byte character is split. With a limit of 2, "a" uses 1 byte, and a two-byte character
// after it would reach 3, so the result is "a". A negative limit gives an empty text.
std::u16string CutByGbkLen(const std::u16string& text, int gbkBytes) {
  std::size_t used = 0;
  std::size_t end = 0;
  while (end < text.size()) {
    std::size_t len = 1;
    if (text[end] >= 0xD800 && text[end] <= 0xDBFF && end + 1 < text.size() && text[end + 1] >= 0xDC00 &&
        text[end + 1] <= 0xDFFF)
      len = 2;
    const std::size_t bytes = text[end] < 0x80 ? 1 : w2s(text.substr(end, len)).size();
    if (gbkBytes < 0 || used + bytes > static_cast<std::size_t>(gbkBytes)) break;
    used += bytes;
    end += len;
  }
  return text.substr(0, end);
}

// A prefix test that ignores case: only the first pattern.size() units of text are compared, and
// what follows them does not matter.
bool matchstr(const std::u16string& text, const std::u16string& pattern) {
  if (pattern.size() > text.size()) return false;
  return platform::CompareNoCase(std::u16string_view(text).substr(0, pattern.size()), pattern) == 0;
}

std::uint64_t ParseAccount(const std::u16string& account) {
  const std::size_t at = account.find(u'@');
  if (at == 0 || at == std::u16string::npos || account.find(u'@', at + 1) != std::u16string::npos) return 0;
  const std::size_t dot = account.find(u'.', at + 1);
  return dot != std::u16string::npos && dot > at + 1 && dot + 1 < account.size() ? 1 : 0;
}

}  // namespace CodeConversion
