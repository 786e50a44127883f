/*
 * Converts text between UTF-16, UTF-8 and GBK, and supplies the Win32 and C string calls for
 * 16-bit characters, which the wchar_t library functions do not accept. The two Win32 conversion
 * calls check their arguments, decode or encode into a temporary string, and let Deliver apply the
 * buffer rules; the platform helpers use the same converters but replace bad input silently. GBK
 * goes through tables built once from ICU. Comparisons share one template and case folding works
 * one UTF-16 unit at a time, so it does not change a string's length.
 */
#include "platform/Text.h"

#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <type_traits>
#include <vector>

#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#include "platform/Error.h"

namespace {

constexpr char16_t kReplacement = 0xFFFD;

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// GBK as Windows code page 936, taken once from ICU's "windows-936" table so
// that the conversion loops below stay ours (replacement rules, counting).
class GbkTables {
 public:
  // The tables are built on the first call; C++ makes other threads wait until that static is
  // complete, and afterwards the object is only read.
  static const GbkTables& Get() {
    static const GbkTables tables;
    return tables;
  }

  bool IsLead(unsigned char b) const { return m_lead[b]; }
  // 0xFFFF: not a character on its own.
  char16_t Single(unsigned char b) const { return m_single[b]; }
  // 0: no character.
  char16_t Double(unsigned char lead, unsigned char trail) const { return m_double[(lead << 8) | trail]; }
  // 0: not encodable (U+0000 itself is handled by the caller); < 0x100 one byte; else lead << 8 | trail.
  std::uint16_t Encode(char16_t c) const { return m_encode[c]; }

 private:
  // Fills the tables by probing the converter: single bytes first, which also finds the lead
  // bytes, then lead and trail pairs, and last the UTF-16 units for the opposite direction.
  // Entries that no probe fills keep their zero, meaning no mapping.
  GbkTables() : m_double(65536, 0), m_encode(65536, 0) {
    UErrorCode err = U_ZERO_ERROR;
    std::unique_ptr<UConverter, void (*)(UConverter*)> cnv(ucnv_open("windows-936-2000", &err), ucnv_close);
    if (U_FAILURE(err) || !cnv) {
      // Without ICU data only ASCII converts; everything else is replaced.
      for (int b = 0; b < 0x80; ++b) m_single[b] = static_cast<char16_t>(b);
      // Marks these bytes as invalid for DecodeGbk. No lead byte is set on this path, so each of
      // them is replaced by itself.
      for (int b = 0x80; b < 0x100; ++b) m_single[b] = 0xFFFF;
      for (int c = 1; c < 0x80; ++c) m_encode[c] = static_cast<std::uint16_t>(c);
      return;
    }
    err = U_ZERO_ERROR;
    // By default ICU substitutes a character for what it cannot map and reports success. Stopping
    // with an error instead lets the loops below tell a real mapping from a missing one.
    ucnv_setToUCallBack(cnv.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    ucnv_setFromUCallBack(cnv.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    UChar out[4];
    for (int b = 0; b < 0x100; ++b) {
      const char in = static_cast<char>(b);
      // ICU functions return at once when the incoming status is already a failure, so it has to
      // be reset before each probe.
      err = U_ZERO_ERROR;
      const int n = ucnv_toUChars(cnv.get(), out, 4, &in, 1, &err);
      m_single[b] = (U_SUCCESS(err) && n == 1) ? out[0] : 0xFFFF;
      // A lead byte alone is an unfinished character, and ICU reports that with this particular
      // error rather than as an illegal byte.
      m_lead[b] = err == U_TRUNCATED_CHAR_FOUND;
    }
    for (int lead = 0x81; lead < 0xFF; ++lead) {
      if (!m_lead[lead]) continue;
      for (int trail = 0x40; trail < 0xFF; ++trail) {
        const char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
        err = U_ZERO_ERROR;
        const int n = ucnv_toUChars(cnv.get(), out, 4, in, 2, &err);
        // Only pairs that give exactly one UTF-16 unit are kept, as a table cell holds no more.
        if (U_SUCCESS(err) && n == 1) m_double[(lead << 8) | trail] = out[0];
      }
    }
    char bytes[8];
    for (int c = 1; c < 0x10000; ++c) {
      // Half of a surrogate pair is not a character. Its entry stays 0, which sends it to the
      // default-character branch of EncodeGbk.
      if (c >= 0xD800 && c <= 0xDFFF) continue;
      const UChar u = static_cast<UChar>(c);
      err = U_ZERO_ERROR;
      const int n = ucnv_fromUChars(cnv.get(), bytes, sizeof bytes, &u, 1, &err);
      if (U_FAILURE(err)) continue;
      if (n == 1)
        m_encode[c] = static_cast<unsigned char>(bytes[0]);
      else if (n == 2)
        m_encode[c] = static_cast<std::uint16_t>((static_cast<unsigned char>(bytes[0]) << 8) |
                                                 static_cast<unsigned char>(bytes[1]));
    }
  }

  bool m_lead[256] = {};
  char16_t m_single[256] = {};
  std::vector<char16_t> m_double;
  std::vector<std::uint16_t> m_encode;
};

// Decoders append to `out` and report whether anything was replaced.
bool DecodeUtf8(std::string_view in, std::u16string& out) {
  bool invalid = false;
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  const std::size_t n = in.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char b0 = p[i];
    if (b0 < 0x80) {
      out.push_back(b0);
      ++i;
      continue;
    }
    int need;
    char32_t cp;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    // C0 and C1 could only start overlong forms of ASCII, so the two-byte range begins at C2.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      need = 1;
      cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      need = 2;
      cp = b0 & 0x0F;
      // After E0 a second byte below A0 would spell a character that fits in two bytes. The F0
      // limit below does the same for three bytes, and the F4 limit stops at U+10FFFF.
      if (b0 == 0xE0) lo = 0xA0;
      if (b0 == 0xED) hi = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      need = 3;
      cp = b0 & 0x07;
      if (b0 == 0xF0) lo = 0x90;
      if (b0 == 0xF4) hi = 0x8F;
    } else {
      out.push_back(kReplacement);
      invalid = true;
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    bool ok = true;
    for (int k = 0; k < need; ++k, ++j) {
      const unsigned char lower = k == 0 ? lo : 0x80;
      const unsigned char upper = k == 0 ? hi : 0xBF;
      if (j >= n || p[j] < lower || p[j] > upper) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (p[j] & 0x3F);
    }
    if (!ok) {
      // The maximal valid prefix counts as one bad sequence.
      out.push_back(kReplacement);
      invalid = true;
      // Resumes at the byte that broke the sequence, since it may start a valid character: E4 B8
      // 41 gives one replacement and then the letter A. As j is at least i + 1, the loop still
      // moves forward.
      i = j;
      continue;
    }
    if (cp >= 0x10000) {
      // Above U+FFFF the value is split into ten high and ten low bits: U+1F600 leaves 0xF600,
      // which gives D83D and DE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i = j;
  }
  return invalid;
}

bool DecodeGbk(std::string_view in, std::u16string& out) {
  const GbkTables& t = GbkTables::Get();
  bool invalid = false;
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  const std::size_t n = in.size();
  for (std::size_t i = 0; i < n;) {
    const unsigned char b = p[i];
    if (t.IsLead(b)) {
      // A lead byte at the very end of the input has no trail and is treated like an unmapped
      // pair.
      const char16_t c = i + 1 < n ? t.Double(b, p[i + 1]) : 0;
      if (c != 0) {
        out.push_back(c);
        i += 2;
      } else {
        out.push_back(kReplacement);
        invalid = true;
        // Skips the lead alone, so the byte after it is decoded afresh: a lead followed by a space
        // gives a replacement and then the space.
        ++i;
      }
      continue;
    }
    const char16_t c = t.Single(b);
    if (c == 0xFFFF) {
      out.push_back(kReplacement);
      invalid = true;
    } else {
      out.push_back(c);
    }
    ++i;
  }
  return invalid;
}

// The reverse of the bit packing in DecodeUtf8: the range of cp picks one to four bytes, so U+4E2D
// comes out as E4 B8 AD. It does not check for surrogates; EncodeUtf8 pairs or replaces them
// before calling.
void AppendUtf8(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Encoders append to `out` and report whether a character had to be replaced.
bool EncodeUtf8(std::u16string_view in, std::string& out) {
  bool invalid = false;
  for (std::size_t i = 0; i < in.size(); ++i) {
    const char16_t c = in[i];
    if (IsHighSurrogate(c) && i + 1 < in.size() && IsLowSurrogate(in[i + 1])) {
      // Joins the halves again: D83D and DE00 give 0x10000 + 0xF400 + 0x200, which is U+1F600.
      AppendUtf8(0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (in[i + 1] - 0xDC00), out);
      ++i;
    } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
      AppendUtf8(kReplacement, out);
      invalid = true;
    } else {
      AppendUtf8(c, out);
    }
  }
  return invalid;
}

bool EncodeGbk(std::u16string_view in, std::string& out, std::string_view defaultChar) {
  const GbkTables& t = GbkTables::Get();
  bool usedDefault = false;
  for (std::size_t i = 0; i < in.size(); ++i) {
    const char16_t c = in[i];
    // Must come before the table lookup, where 0 means not encodable and a zero in the text would
    // turn into the default character.
    if (c == 0) {
      out.push_back('\0');
      continue;
    }
    const std::uint16_t code = t.Encode(c);
    if (code == 0) {
      // Both halves of a pair are consumed here, so a character outside the table's range yields
      // one default and not two.
      if (IsHighSurrogate(c) && i + 1 < in.size() && IsLowSurrogate(in[i + 1])) ++i;
      out.append(defaultChar);
      usedDefault = true;
    } else if (code < 0x100) {
      out.push_back(static_cast<char>(code));
    } else {
      out.push_back(static_cast<char>(code >> 8));
      out.push_back(static_cast<char>(code & 0xFF));
    }
  }
  return usedDefault;
}

enum class Encoding { kGbk, kUtf8, kUnknown };

// The system default code pages all mean GBK here, whatever the locale of the host; any other page
// number is refused by the callers.
Encoding EncodingOf(UINT codePage) {
  switch (codePage) {
    case CP_ACP:
    case CP_OEMCP:
    case CP_THREAD_ACP:
    case CP_GBK: return Encoding::kGbk;
    case CP_UTF8: return Encoding::kUtf8;
    default: return Encoding::kUnknown;
  }
}

// Copies a converted result to a caller's buffer with the Windows size rules.
template <typename Char>
int Deliver(const std::basic_string<Char>& result, Char* dst, int dstSize) {
  if (result.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  const int needed = static_cast<int>(result.size());
  // Size 0 asks for the length only, and dst is not touched, so it may be null.
  if (dstSize == 0) return needed;
  if (needed > dstSize) {
    // The part that fits is still written although the call fails: five characters into a buffer
    // of three copy three and return 0. No terminating zero is added.
    std::memcpy(dst, result.data(), static_cast<std::size_t>(dstSize) * sizeof(Char));
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(dst, result.data(), result.size() * sizeof(Char));
  return needed;
}

template <typename Char>
int Compare(const Char* a, const Char* b, std::size_t n, bool noCase) {
  static const Char kEmpty[1] = {0};
  // A null string compares as an empty one: equal to another null or empty string, and before
  // anything else.
  if (!a) a = kEmpty;
  if (!b) b = kEmpty;
  for (std::size_t i = 0; i < n; ++i) {
    // Goes through the unsigned type because char may be signed; otherwise a byte such as 0xE9
    // would be negative and sort before ASCII.
    auto ca = static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<Char>>(a[i]));
    auto cb = static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<Char>>(b[i]));
    if (noCase) {
      if constexpr (sizeof(Char) == 2) {
        ca = platform::ToLowerWide(static_cast<char16_t>(ca));
        cb = platform::ToLowerWide(static_cast<char16_t>(cb));
      } else {
        if (ca >= 'A' && ca <= 'Z') ca += 'a' - 'A';
        if (cb >= 'A' && cb <= 'Z') cb += 'a' - 'A';
      }
    }
    if (ca != cb) return ca < cb ? -1 : 1;
    // Both strings end here, as the units were just found equal. This also ends the loop when the
    // limit is kNoLimit.
    if (ca == 0) return 0;
  }
  return 0;
}

constexpr std::size_t kNoLimit = static_cast<std::size_t>(-1);

template <typename Int>
Int ParseWideInt(const char16_t* s) {
  if (!s) return 0;
  while (*s == u' ' || (*s >= u'\t' && *s <= u'\r')) ++s;
  bool negative = false;
  // At most one sign is taken; a second one is not a digit, so the result is 0.
  if (*s == u'+' || *s == u'-') negative = *s++ == u'-';
  // Accumulate as a negative number so the most negative value fits.
  Int value = 0;
  constexpr Int kMin = std::numeric_limits<Int>::min();
  constexpr Int kMax = std::numeric_limits<Int>::max();
  bool overflow = false;
  for (; *s >= u'0' && *s <= u'9'; ++s) {
    const Int digit = static_cast<Int>(*s - u'0');
    // True when value * 10 - digit would pass the minimum. For a 32-bit Int and value -214748364,
    // digit 8 still fits and gives -2147483648, while digit 9 has the bound -214748363 and
    // overflows.
    if (value < (kMin + digit) / 10) {
      overflow = true;
    } else {
      value = static_cast<Int>(value * 10 - digit);
    }
  }
  // Out-of-range text clamps to the nearest limit instead of wrapping.
  if (overflow) return negative ? kMin : kMax;
  if (negative) return value;
  // The minimum has no positive counterpart, so 2147483648 without a minus becomes 2147483647 in
  // 32 bits.
  return value == kMin ? kMax : static_cast<Int>(-value);
}

}  // namespace

namespace platform {

std::u16string Utf8ToWide(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  DecodeUtf8(utf8, out);
  return out;
}

std::string WideToUtf8(std::u16string_view wide) {
  std::string out;
  // Three bytes per unit is enough: a unit on its own needs at most three, and a surrogate pair
  // needs four for two units.
  out.reserve(wide.size() * 3);
  EncodeUtf8(wide, out);
  return out;
}

std::u16string AnsiToWide(std::string_view gbk) {
  std::u16string out;
  out.reserve(gbk.size());
  DecodeGbk(gbk, out);
  return out;
}

std::string WideToAnsi(std::u16string_view wide) {
  std::string out;
  out.reserve(wide.size() * 2);
  EncodeGbk(wide, out, "?");
  return out;
}

std::size_t WideLength(const char16_t* s) {
  if (!s) return 0;
  std::size_t n = 0;
  while (s[n]) ++n;
  return n;
}

char16_t ToLowerWide(char16_t c) {
  if (c < 0x80) return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
  // A surrogate half has no case of its own, so characters outside the 16-bit range keep their
  // case.
  if (c >= 0xD800 && c <= 0xDFFF) return c;
  const UChar32 r = u_tolower(c);
  // A mapping that does not fit in one unit is ignored and c is kept, so callers can fold in
  // place.
  return r <= 0xFFFF ? static_cast<char16_t>(r) : c;
}

char16_t ToUpperWide(char16_t c) {
  if (c < 0x80) return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
  if (c >= 0xD800 && c <= 0xDFFF) return c;
  const UChar32 r = u_toupper(c);
  return r <= 0xFFFF ? static_cast<char16_t>(r) : c;
}

std::u16string ToLowerWide(std::u16string_view s) {
  std::u16string out(s);
  for (auto& c : out) c = ToLowerWide(c);
  return out;
}

std::u16string ToUpperWide(std::u16string_view s) {
  std::u16string out(s);
  for (auto& c : out) c = ToUpperWide(c);
  return out;
}

// Works by length and does not stop at a zero inside the text. When one string is a prefix of the
// other, the shorter comes first.
int CompareNoCase(std::u16string_view a, std::u16string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const char16_t ca = ToLowerWide(a[i]);
    const char16_t cb = ToLowerWide(b[i]);
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

}  // namespace platform

// Returns the number of characters, or 0 with the last error set. Bad bytes become U+FFFD unless
// the caller passes MB_ERR_INVALID_CHARS, which turns them into a failure before anything is
// written to dst.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int srcBytes, LPWSTR dst, int dstChars) {
  const Encoding enc = EncodingOf(codePage);
  if (enc == Encoding::kUnknown || !src || srcBytes == 0 || srcBytes < -1 || dstChars < 0 ||
      (dstChars > 0 && !dst)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const DWORD allowed = enc == Encoding::kUtf8 ? MB_ERR_INVALID_CHARS
                                               : (MB_PRECOMPOSED | MB_COMPOSITE | MB_USEGLYPHCHARS |
                                                  MB_ERR_INVALID_CHARS);
  if (flags & ~allowed) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  // With -1 the terminating zero is converted and counted too, so "AB" returns 3. With an explicit
  // length the output has a zero only if the input had one.
  const std::size_t len = srcBytes == -1 ? std::strlen(src) + 1 : static_cast<std::size_t>(srcBytes);
  std::u16string out;
  out.reserve(len);
  const std::string_view in(src, len);
  const bool invalid = enc == Encoding::kUtf8 ? DecodeUtf8(in, out) : DecodeGbk(in, out);
  if (invalid && (flags & MB_ERR_INVALID_CHARS)) {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return 0;
  }
  return Deliver(out, reinterpret_cast<char16_t*>(dst), dstChars);
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR src, int srcChars, LPSTR dst, int dstBytes,
                        LPCSTR defaultChar, LPBOOL usedDefaultChar) {
  const Encoding enc = EncodingOf(codePage);
  // UTF-8 can encode any valid character, so asking for a default character, or whether one was
  // used, is an invalid parameter there.
  if (enc == Encoding::kUnknown || !src || srcChars == 0 || srcChars < -1 || dstBytes < 0 ||
      (dstBytes > 0 && !dst) || (enc == Encoding::kUtf8 && (defaultChar || usedDefaultChar))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const DWORD allowed = enc == Encoding::kUtf8 ? WC_ERR_INVALID_CHARS
                                               : (WC_COMPOSITECHECK | WC_DISCARDNS | WC_SEPCHARS |
                                                  WC_DEFAULTCHAR | WC_NO_BEST_FIT_CHARS);
  if (flags & ~allowed) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  const std::size_t len =
      srcChars == -1 ? platform::WideLength(src) + 1 : static_cast<std::size_t>(srcChars);
  const std::u16string_view in(src, len);
  std::string out;
  out.reserve(len * 2);
  if (enc == Encoding::kUtf8) {
    if (EncodeUtf8(in, out) && (flags & WC_ERR_INVALID_CHARS)) {
      SetLastError(ERROR_NO_UNICODE_TRANSLATION);
      return 0;
    }
  } else {
    std::string_view fallback = "?";
    if (defaultChar && defaultChar[0]) {
      const bool isLead = GbkTables::Get().IsLead(static_cast<unsigned char>(defaultChar[0]));
      // The default may be a two-byte GBK character. The second byte is taken only when it is not
      // the terminating zero, which keeps the view inside the string.
      fallback = std::string_view(defaultChar, isLead && defaultChar[1] ? 2 : 1);
    }
    const bool used = EncodeGbk(in, out, fallback);
    // Set before Deliver runs, so a call that only asks for the length reports it as well.
    if (usedDefaultChar) *usedDefaultChar = used ? TRUE : FALSE;
  }
  return Deliver(out, dst, dstBytes);
}

int lstrlenW(LPCWSTR s) { return static_cast<int>(platform::WideLength(s)); }

int lstrlenA(LPCSTR s) { return s ? static_cast<int>(std::strlen(s)) : 0; }

int lstrcmpW(LPCWSTR a, LPCWSTR b) { return Compare(a, b, kNoLimit, false); }

int lstrcmpiW(LPCWSTR a, LPCWSTR b) { return Compare(a, b, kNoLimit, true); }

int lstrcmpA(LPCSTR a, LPCSTR b) { return Compare(a, b, kNoLimit, false); }

int lstrcmpiA(LPCSTR a, LPCSTR b) { return Compare(a, b, kNoLimit, true); }

LPWSTR lstrcpyW(LPWSTR dst, LPCWSTR src) {
  if (!dst) return nullptr;
  const std::size_t n = platform::WideLength(src);
  // A null source has length 0 and skips the copy, leaving dst an empty string. memmove allows the
  // two to overlap.
  if (n) std::memmove(dst, src, n * sizeof(WCHAR));
  dst[n] = 0;
  return dst;
}

// max counts the terminating zero: "hello" with max 4 gives "hel". A max of 0 or less leaves dst
// untouched.
LPWSTR lstrcpynW(LPWSTR dst, LPCWSTR src, int max) {
  if (!dst || max <= 0) return dst;
  std::size_t n = 0;
  if (src)
    while (n + 1 < static_cast<std::size_t>(max) && src[n]) ++n;
  if (n) std::memmove(dst, src, n * sizeof(WCHAR));
  dst[n] = 0;
  return dst;
}

LPWSTR lstrcatW(LPWSTR dst, LPCWSTR src) {
  if (!dst) return nullptr;
  lstrcpyW(dst + platform::WideLength(dst), src);
  return dst;
}

std::size_t wcslen(const char16_t* s) { return platform::WideLength(s); }

// Tests the limit before reading, so an array of max characters without a zero is not read past
// its end.
std::size_t wcsnlen(const char16_t* s, std::size_t max) {
  std::size_t n = 0;
  if (s)
    while (n < max && s[n]) ++n;
  return n;
}

int wcscmp(const char16_t* a, const char16_t* b) { return Compare(a, b, kNoLimit, false); }

int wcsncmp(const char16_t* a, const char16_t* b, std::size_t n) { return Compare(a, b, n, false); }

int _wcsicmp(const char16_t* a, const char16_t* b) { return Compare(a, b, kNoLimit, true); }

int _wcsnicmp(const char16_t* a, const char16_t* b, std::size_t n) { return Compare(a, b, n, true); }

const char16_t* wcschr(const char16_t* s, char16_t c) {
  if (!s) return nullptr;
  for (;; ++s) {
    // Compared before the end test, so searching for 0 finds the terminator instead of returning
    // null.
    if (*s == c) return s;
    if (!*s) return nullptr;
  }
}

// The cast back is sound because the result points into the caller's own writable string. The cast
// on the argument picks the const overload and avoids endless recursion.
char16_t* wcschr(char16_t* s, char16_t c) { return const_cast<char16_t*>(wcschr(static_cast<const char16_t*>(s), c)); }

const char16_t* wcsrchr(const char16_t* s, char16_t c) {
  if (!s) return nullptr;
  const char16_t* found = nullptr;
  for (;; ++s) {
    if (*s == c) found = s;
    if (!*s) return found;
  }
}

char16_t* wcsrchr(char16_t* s, char16_t c) {
  return const_cast<char16_t*>(wcsrchr(static_cast<const char16_t*>(s), c));
}

const char16_t* wcsstr(const char16_t* s, const char16_t* what) {
  if (!s || !what) return nullptr;
  const std::u16string_view hay(s);
  // An empty search string is found at position 0, so s itself is returned.
  const std::size_t at = hay.find(std::u16string_view(what));
  return at == std::u16string_view::npos ? nullptr : s + at;
}

char16_t* wcsstr(char16_t* s, const char16_t* what) {
  return const_cast<char16_t*>(wcsstr(static_cast<const char16_t*>(s), what));
}

int wcscpy_s(char16_t* dst, std::size_t dstSize, const char16_t* src) {
  if (!dst || dstSize == 0) return EINVAL;
  if (!src) {
    dst[0] = 0;
    return EINVAL;
  }
  const std::size_t n = platform::WideLength(src);
  // Equality fails too, as the zero needs a slot. The destination is emptied rather than cut
  // short.
  if (n >= dstSize) {
    dst[0] = 0;
    return ERANGE;
  }
  std::memmove(dst, src, (n + 1) * sizeof(char16_t));
  return 0;
}

// With room for 4 and the source "hello", count 3 gives "hel" and 0, count 5 empties dst and gives
// ERANGE, and _TRUNCATE gives "hel" and STRUNCATE.
int wcsncpy_s(char16_t* dst, std::size_t dstSize, const char16_t* src, std::size_t count) {
  if (!dst || dstSize == 0) return EINVAL;
  if (!src) {
    dst[0] = 0;
    return count == 0 ? 0 : EINVAL;
  }
  const bool truncateToFit = count == _TRUNCATE;
  std::size_t n = wcsnlen(src, truncateToFit ? kNoLimit : count);
  int result = 0;
  if (n >= dstSize) {
    if (!truncateToFit) {
      dst[0] = 0;
      return ERANGE;
    }
    n = dstSize - 1;
    result = STRUNCATE;
  }
  std::memmove(dst, src, n * sizeof(char16_t));
  dst[n] = 0;
  return result;
}

int wcscat_s(char16_t* dst, std::size_t dstSize, const char16_t* src) {
  if (!dst || dstSize == 0) return EINVAL;
  const std::size_t have = wcsnlen(dst, dstSize);
  // No zero within dstSize means dst holds no valid string to append to.
  if (have == dstSize || !src) {
    dst[0] = 0;
    return EINVAL;
  }
  const std::size_t n = platform::WideLength(src);
  if (have + n >= dstSize) {
    dst[0] = 0;
    return ERANGE;
  }
  std::memmove(dst + have, src, (n + 1) * sizeof(char16_t));
  return 0;
}

int _wtoi(const char16_t* s) { return ParseWideInt<int>(s); }

namespace {

// Produces digits from the lowest up and then copies them in reverse: 42 with the negative flag
// collects 2, 4 and the minus, and is written as "-42". That needs a size of 4 with the zero.
int UnsignedToWide(std::uint64_t magnitude, bool negative, char16_t* buffer, std::size_t size, int radix) {
  if (!buffer || size == 0) return EINVAL;
  if (radix < 2 || radix > 36) {
    buffer[0] = 0;
    return EINVAL;
  }
  // The longest case is 64 binary digits; the rest leaves room for a sign.
  char16_t digits[66];
  std::size_t n = 0;
  // The body runs once even for 0, which gives "0" and not an empty string.
  do {
    const int d = static_cast<int>(magnitude % static_cast<unsigned>(radix));
    digits[n++] = static_cast<char16_t>(d < 10 ? u'0' + d : u'a' + d - 10);
    magnitude /= static_cast<unsigned>(radix);
  } while (magnitude);
  if (negative) digits[n++] = u'-';
  if (n + 1 > size) {
    buffer[0] = 0;
    return ERANGE;
  }
  for (std::size_t i = 0; i < n; ++i) buffer[i] = digits[n - 1 - i];
  buffer[n] = 0;
  return 0;
}

template <typename Int>
int IntToWide(Int value, char16_t* buffer, std::size_t size, int radix) {
  using Unsigned = std::make_unsigned_t<Int>;
  // Only radix 10 shows a sign. Other radixes print the bit pattern, so a 32-bit -1 in radix 16 is
  // "ffffffff".
  const bool negative = radix == 10 && value < 0;
  // Negating through the unsigned type keeps the smallest value defined.
  const Unsigned bits = static_cast<Unsigned>(value);
  return UnsignedToWide(negative ? static_cast<Unsigned>(0u - bits) : bits, negative, buffer, size, radix);
}

}  // namespace

int _itow_s(int value, char16_t* buffer, std::size_t size, int radix) { return IntToWide(value, buffer, size, radix); }
int _i64tow_s(std::int64_t value, char16_t* buffer, std::size_t size, int radix) {
  return IntToWide(value, buffer, size, radix);
}

LONG _wtol(const char16_t* s) { return ParseWideInt<LONG>(s); }

// Clamps at the 64-bit limits, so larger positive text gives 9223372036854775807.
std::int64_t _wtoi64(const char16_t* s) { return ParseWideInt<std::int64_t>(s); }
