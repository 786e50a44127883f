/*
 * Expands printf-style formats with Windows meanings, such as a 32-bit %ld and UTF-16 strings, for
 * narrow and wide text. FormatV copies the argument list and runs a Formatter, which reads one
 * spec at a time, pulls the arguments it needs and appends the result to a string. The buffer
 * functions then hand that finished string to a Write helper, and these differ in how they treat
 * text that doesn't fit. Since the buffer is written after formatting has ended, an argument may
 * point into it.
 */
#include "platform/Format.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/Text.h"

namespace {

enum class Size { kDefault, kChar, kShort, kLong32, kLong64, kPtr, kLongDouble, kNarrow, kWide };

// One parsed conversion. A width of 0 means no padding, while a precision of 0 is a real value and
// differs from -1.
struct Spec {
  bool left = false;
  bool plus = false;
  bool space = false;
  bool zero = false;
  bool alt = false;
  int width = 0;
  int precision = -1;  // -1: none
  Size size = Size::kDefault;
  char conv = 0;
};

// Wraps the caller's va_list so helpers can pull arguments through a reference.
struct Args {
  // Each va_arg moves this list on, so arguments must be read in format order and with the right
  // type; one wrong read shifts those that follow.
  va_list list;
};

template <typename Char>
class Formatter {
 public:
  using String = std::basic_string<Char>;
  // True for two-byte units, that is UTF-16 output; it also decides what a plain %s or %c takes.
  static constexpr bool kWide = sizeof(Char) == 2;

  Formatter(const Char* format, Args& args) : m_format(format), m_args(args) {}

  // Copies ordinary text and hands each spec to ParseSpec and Convert. A null format gives an
  // empty string.
  String Run() {
    if (!m_format) return m_out;
    const Char* p = m_format;
    while (*p) {
      if (*p != '%') {
        m_out.push_back(*p++);
        continue;
      }
      const Char* start = p++;
      if (*p == '%') {
        m_out.push_back(*p++);
        continue;
      }
      Spec spec;
      if (!ParseSpec(p, spec)) {
        // ParseSpec leaves p past the bad letter, or on the terminator if the format ended, so the
        // loop goes on or stops correctly. "%5y" comes out as "%5y". A value already taken for a
        // '*' stays consumed.
        m_out.append(start, p);  // unknown or unfinished: keep the text as written
        continue;
      }
      Convert(spec);
    }
    return m_out;
  }

 private:
  // Reads flags, width, precision, size and letter in that fixed order, moving p along. False
  // means there is nothing to convert.
  bool ParseSpec(const Char*& p, Spec& spec) {
    for (;; ++p) {
      if (*p == '-') spec.left = true;
      else if (*p == '+') spec.plus = true;
      else if (*p == ' ') spec.space = true;
      else if (*p == '0') spec.zero = true;
      else if (*p == '#') spec.alt = true;
      else break;
    }
    if (*p == '*') {
      ++p;
      const int w = va_arg(m_args.list, int);
      // A negative '*' width means left-aligned: -8 acts like "%-8". INT_MIN has no positive
      // counterpart in an int, so it becomes INT_MAX.
      if (w < 0) {
        spec.left = true;
        spec.width = w == INT_MIN ? INT_MAX : -w;
      } else {
        spec.width = w;
      }
    } else {
      spec.width = ReadNumber(p);
    }
    if (*p == '.') {
      ++p;
      if (*p == '*') {
        ++p;
        const int prec = va_arg(m_args.list, int);
        spec.precision = prec < 0 ? -1 : prec;
      } else {
        // A dot without digits reads as precision 0, not as no precision.
        spec.precision = ReadNumber(p);
      }
    }
    ParseSize(p, spec);
    const Char c = *p;
    // Checked before strchr, which would count the terminator as a match, and before ++p, which
    // would step past the end of the format.
    if (c == 0) return false;
    ++p;
    // The range check comes before the cast to char; otherwise a wide unit such as 0x0164 would be
    // cut to 0x64 and pass for 'd'.
    if (c > 0x7F || !std::strchr("diuxXocCsSpnfFeEgGaA", static_cast<char>(c))) return false;
    spec.conv = static_cast<char>(c);
    return true;
  }

  static int ReadNumber(const Char*& p) {
    long long n = 0;
    while (*p >= '0' && *p <= '9') {
      // Clamped at every digit, so a long run of digits stays at INT_MAX instead of overflowing.
      // No digits give 0.
      n = std::min<long long>(n * 10 + (*p - '0'), INT_MAX);
      ++p;
    }
    return static_cast<int>(n);
  }

  static void ParseSize(const Char*& p, Spec& spec) {
    switch (*p) {
      case 'h':
        ++p;
        if (*p == 'h') {
          ++p;
          spec.size = Size::kChar;
        } else {
          spec.size = Size::kShort;
        }
        return;
      case 'l':
        ++p;
        if (*p == 'l') {
          ++p;
          spec.size = Size::kLong64;
        } else {
          // A single 'l' stands for 32 bits as on Windows, whatever the size of long on the
          // platform.
          spec.size = Size::kLong32;
        }
        return;
      case 'w':
        ++p;
        spec.size = Size::kWide;
        return;
      case 'L':
        ++p;
        spec.size = Size::kLongDouble;
        return;
      case 'j':
        ++p;
        spec.size = Size::kLong64;
        return;
      case 'z':
      case 't':
        ++p;
        spec.size = Size::kPtr;
        return;
      case 'I':
        // The tests stop at the first mismatch, so a format ending in 'I' isn't read past its
        // terminator. A bare 'I' means pointer size.
        if (p[1] == '6' && p[2] == '4') {
          p += 3;
          spec.size = Size::kLong64;
        } else if (p[1] == '3' && p[2] == '2') {
          p += 3;
          spec.size = Size::kLong32;
        } else {
          ++p;
          spec.size = Size::kPtr;
        }
        return;
      default: return;
    }
  }

  void Convert(const Spec& spec) {
    switch (spec.conv) {
      case 'd':
      case 'i': return FormatSigned(spec);
      case 'u':
      case 'x':
      case 'X':
      case 'o': return FormatUnsigned(spec, ReadUnsigned(spec.size));
      case 'p': return FormatPointer(spec);
      case 'c':
      case 'C': return FormatChar(spec);
      case 's':
      case 'S': return FormatString(spec);
      // The pointer is taken to keep later arguments in step, but nothing is written through it.
      case 'n': (void)va_arg(m_args.list, void*); return;
      // ParseSpec has let through just the floating-point letters besides those above.
      default: return FormatFloat(spec);
    }
  }

  std::int64_t ReadSigned(Size size) {
    switch (size) {
      // Variadic calls promote small integers to int, so the value is read as int and then cut:
      // 300 with %hhd prints 44.
      case Size::kChar: return static_cast<signed char>(va_arg(m_args.list, int));
      case Size::kShort: return static_cast<short>(va_arg(m_args.list, int));
      case Size::kLong64: return va_arg(m_args.list, long long);
      case Size::kPtr: return va_arg(m_args.list, std::intptr_t);
      default: return va_arg(m_args.list, int);
    }
  }

  std::uint64_t ReadUnsigned(Size size) {
    switch (size) {
      case Size::kChar: return static_cast<unsigned char>(va_arg(m_args.list, unsigned));
      case Size::kShort: return static_cast<unsigned short>(va_arg(m_args.list, unsigned));
      case Size::kLong64: return va_arg(m_args.list, unsigned long long);
      case Size::kPtr: return va_arg(m_args.list, std::uintptr_t);
      default: return va_arg(m_args.list, unsigned);
    }
  }

  void FormatSigned(const Spec& spec) {
    const std::int64_t v = ReadSigned(spec.size);
    // Negated as unsigned because the lowest 64-bit value has no positive signed counterpart.
    const std::uint64_t magnitude = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
    std::string prefix;
    if (v < 0) prefix = "-";
    else if (spec.plus) prefix = "+";
    else if (spec.space) prefix = " ";
    EmitNumber(spec, prefix, Digits(magnitude, 10, false, spec.precision));
  }

  void FormatUnsigned(const Spec& spec, std::uint64_t v) {
    const bool upper = spec.conv == 'X';
    const unsigned base = spec.conv == 'o' ? 8 : (spec.conv == 'u' ? 10 : 16);
    std::string digits = Digits(v, base, upper, spec.precision);
    std::string prefix;
    if (spec.alt && v != 0 && base == 16) prefix = upper ? "0X" : "0x";
    // Octal '#' guarantees a leading zero without doubling it: 8 gives "010", and 0 stays "0".
    // With precision 0 the empty digits of 0 become "0".
    if (spec.alt && base == 8 && (digits.empty() || digits[0] != '0')) digits.insert(digits.begin(), '0');
    EmitNumber(spec, prefix, digits);
  }

  void FormatPointer(const Spec& spec) {
    const auto v = reinterpret_cast<std::uintptr_t>(va_arg(m_args.list, void*));
    Spec s = spec;
    // Replaces any precision given, so the digits fill the full pointer size, 16 for eight-byte
    // pointers. Having a precision also turns off zero padding in EmitNumber.
    s.precision = static_cast<int>(sizeof(void*) * 2);
    s.conv = 'X';
    EmitNumber(s, "", Digits(v, 16, true, s.precision));
  }

  // Collects digits from the lowest up, adds the missing zeros at the end and then reverses. 255
  // in base 16 with precision 4 goes "ff", "ff00", "00ff".
  static std::string Digits(std::uint64_t v, unsigned base, bool upper, int precision) {
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string d;
    while (v) {
      d.push_back(set[v % base]);
      v /= base;
    }
    if (precision < 0 && d.empty()) d = "0";  // precision 0 prints nothing for 0
    if (precision > 0 && d.size() < static_cast<std::size_t>(precision)) d.append(precision - d.size(), '0');
    std::reverse(d.begin(), d.end());
    return d;
  }

  // sign/prefix, zero padding (only without a precision), then the digits.
  void EmitNumber(const Spec& spec, const std::string& prefix, const std::string& digits) {
    const std::size_t len = prefix.size() + digits.size();
    const std::size_t pad = spec.width > 0 && static_cast<std::size_t>(spec.width) > len ? spec.width - len : 0;
    // Zeros go between sign and digits, so "%05d" of -42 has a length of 3, a pad of 2 and gives
    // "-0042". Left alignment or a precision makes the '0' flag void.
    const bool zeroPad = spec.zero && !spec.left && spec.precision < 0;
    if (!spec.left && !zeroPad) m_out.append(pad, ' ');
    AppendAscii(prefix);
    if (zeroPad) m_out.append(pad, '0');
    AppendAscii(digits);
    if (spec.left) m_out.append(pad, ' ');
  }

  void AppendAscii(std::string_view s) {
    // Goes through unsigned char so that a byte above 0x7F isn't sign-extended into a wide unit.
    for (char c : s) m_out.push_back(static_cast<Char>(static_cast<unsigned char>(c)));
  }

  // Whether a %s / %c argument is wide, from the format's width and the prefix.
  bool ArgIsWide(const Spec& spec) const {
    // A size prefix wins over the letter's case. Without one, capital %S and %C take the width
    // opposite to the format's.
    if (spec.size == Size::kShort) return false;
    if (spec.size == Size::kLong32 || spec.size == Size::kWide) return true;
    const bool upper = spec.conv == 'S' || spec.conv == 'C';
    return upper ? !kWide : kWide;
  }

  void FormatChar(const Spec& spec) {
    String text;
    if (ArgIsWide(spec)) {
      const char16_t c = static_cast<char16_t>(va_arg(m_args.list, unsigned));
      text = FromWide(std::u16string_view(&c, 1));
    } else {
      const char c = static_cast<char>(va_arg(m_args.list, int));
      text = FromNarrow(std::string_view(&c, 1));
    }
    Pad(spec, text);
  }

  void FormatString(const Spec& spec) {
    // Precision limits the units read from the argument, before conversion, so a string without a
    // terminator is fine if it has at least that many units.
    const std::size_t limit = spec.precision < 0 ? static_cast<std::size_t>(-1) : spec.precision;
    String text;
    if (ArgIsWide(spec)) {
      const auto* s = va_arg(m_args.list, const char16_t*);
      text = s ? FromWide(std::u16string_view(s, wcsnlen(s, limit))) : Null(limit);
    } else {
      const auto* s = va_arg(m_args.list, const char*);
      text = s ? FromNarrow(std::string_view(s, strnlen(s, limit))) : Null(limit);
    }
    Pad(spec, text);
  }

  String Null(std::size_t limit) const {
    String text;
    // Precision cuts this text too: a null pointer with "%.3s" prints "(nu".
    for (const char* p = "(null)"; *p && text.size() < limit; ++p) text.push_back(static_cast<Char>(*p));
    return text;
  }

  static String FromWide(std::u16string_view s) {
    if constexpr (kWide)
      return String(s);
    else
      return platform::WideToAnsi(s);
  }

  static String FromNarrow(std::string_view s) {
    if constexpr (kWide)
      return platform::AnsiToWide(s);
    else
      return String(s);
  }

  void Pad(const Spec& spec, const String& text) {
    // Width is measured on the converted text, in output units.
    const std::size_t pad =
        spec.width > 0 && static_cast<std::size_t>(spec.width) > text.size() ? spec.width - text.size() : 0;
    // The '0' flag fills text as well: "%05s" of "ab" gives "000ab".
    const Char fill = spec.zero && !spec.left ? '0' : ' ';
    if (!spec.left) m_out.append(pad, fill);
    m_out.append(text);
    if (spec.left) m_out.append(pad, ' ');
  }

  void FormatFloat(const Spec& spec) {
    // Rebuild a narrow spec for the C library; width and precision go as arguments.
    std::string f = "%";
    if (spec.left) f += '-';
    if (spec.plus) f += '+';
    if (spec.space) f += ' ';
    if (spec.zero) f += '0';
    if (spec.alt) f += '#';
    // A width of 0 adds no padding and a precision of -1 counts as omitted, so defaults can be
    // passed on as they are.
    f += "*.*";
    const bool isLong = spec.size == Size::kLongDouble;
    if (isLong) f += 'L';
    f += spec.conv;
    auto print = [&](auto value) {
      char small[128];
      const int n = std::snprintf(small, sizeof small, f.c_str(), spec.width, spec.precision, value);
      if (n <= 0) return;
      // snprintf returns the full length even when it had to cut. 1e200 with %f needs 208
      // characters, so it is printed again into a string of 209.
      if (n < static_cast<int>(sizeof small)) return AppendAscii(std::string_view(small, n));
      std::string big(n + 1, '\0');
      std::snprintf(big.data(), big.size(), f.c_str(), spec.width, spec.precision, value);
      AppendAscii(std::string_view(big.data(), n));
    };
    if (isLong)
      print(va_arg(m_args.list, long double));
    else
      print(va_arg(m_args.list, double));
  }

  // The limit is tested before the unit is read, so s[max] is left untouched.
  static std::size_t wcsnlen(const char16_t* s, std::size_t max) {
    std::size_t n = 0;
    while (n < max && s[n]) ++n;
    return n;
  }

  static std::size_t strnlen(const char* s, std::size_t max) {
    std::size_t n = 0;
    while (n < max && s[n]) ++n;
    return n;
  }

  const Char* m_format;
  Args& m_args;
  String m_out;
};

template <typename Char>
std::basic_string<Char> FormatV(const Char* format, va_list args) {
  Args a;
  // Works on a copy, leaving the caller's list where it was.
  va_copy(a.list, args);
  std::basic_string<Char> out = Formatter<Char>(format, a).Run();
  va_end(a.list);
  return out;
}

// The *_s rule: all of it fits with its terminator, or buffer[0] = 0 and -1.
template <typename Char>
int WriteWhole(Char* buffer, std::size_t size, const std::basic_string<Char>& text) {
  if (!buffer || size == 0) {
    errno = EINVAL;
    return -1;
  }
  if (text.size() >= size) {
    buffer[0] = 0;
    errno = ERANGE;
    return -1;
  }
  std::memcpy(buffer, text.c_str(), (text.size() + 1) * sizeof(Char));
  return static_cast<int>(text.size());
}

// Obeys both the buffer size and a limit on the text. With size 4 and "abcdef", count 3 stores
// "abc" and returns -1, count 5 empties the buffer with ERANGE, and _TRUNCATE stores "abc" and
// returns -1.
template <typename Char>
int WriteCounted(Char* buffer, std::size_t size, std::size_t count, const std::basic_string<Char>& text) {
  if (!buffer || size == 0) {
    errno = EINVAL;
    return -1;
  }
  if (count == _TRUNCATE) {
    if (text.size() < size) return WriteWhole(buffer, size, text);
    std::memcpy(buffer, text.data(), (size - 1) * sizeof(Char));
    buffer[size - 1] = 0;
    return -1;
  }
  const std::size_t n = std::min(text.size(), count);
  if (n >= size) {
    buffer[0] = 0;
    errno = ERANGE;
    return -1;
  }
  std::memcpy(buffer, text.data(), n * sizeof(Char));
  buffer[n] = 0;
  return text.size() > count ? -1 : static_cast<int>(n);
}

// The old _snprintf rule: no terminator when the text fills the buffer.
template <typename Char>
int WriteOld(Char* buffer, std::size_t count, const std::basic_string<Char>& text) {
  if (!buffer && count) {
    errno = EINVAL;
    return -1;
  }
  const std::size_t n = std::min(text.size(), count);
  // Skipped for zero units, since a null buffer is accepted when count is 0.
  if (n) std::memcpy(buffer, text.data(), n * sizeof(Char));
  // With count 3, "ab" is terminated and returns 2, "abc" returns 3 without a terminator, and
  // "abcd" stores "abc" and returns -1.
  if (text.size() < count) buffer[text.size()] = 0;
  return text.size() > count ? -1 : static_cast<int>(text.size());
}

// The C99 rule: always terminated; -1 when cut.
template <typename Char>
int WriteStandard(Char* buffer, std::size_t size, const std::basic_string<Char>& text) {
  if (!buffer || size == 0) return -1;
  // Size 0 has been turned away above, so the subtraction can't wrap.
  const std::size_t n = std::min(text.size(), size - 1);
  std::memcpy(buffer, text.data(), n * sizeof(Char));
  buffer[n] = 0;
  return text.size() > n ? -1 : static_cast<int>(n);
}

constexpr std::size_t kWsprintfLimit = 1024;  // units, terminator included

// Takes no buffer size, so the caller must provide room for up to kWsprintfLimit units. Longer
// text is cut to 1023 units and that length is returned, not -1.
template <typename Char>
int WriteWsprintf(Char* buffer, std::basic_string<Char> text) {
  if (!buffer) return 0;
  if (text.size() >= kWsprintfLimit) text.resize(kWsprintfLimit - 1);
  std::memcpy(buffer, text.c_str(), (text.size() + 1) * sizeof(Char));
  return static_cast<int>(text.size());
}

}  // namespace

namespace platform {

std::u16string FormatVW(const char16_t* format, va_list args) { return FormatV(format, args); }

std::string FormatVA(const char* format, va_list args) { return FormatV(format, args); }

std::u16string FormatW(const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  std::u16string out = FormatV(format, args);
  va_end(args);
  return out;
}

std::string FormatA(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string out = FormatV(format, args);
  va_end(args);
  return out;
}

}  // namespace platform

// Forms the whole body of a variadic function, return included. The last named parameter must be
// called format, and call must use args.
#define SUITE_FORWARD_VARARGS(call) \
  va_list args;                     \
  va_start(args, format);           \
  const int n = call;               \
  va_end(args);                     \
  return n

int wsprintfW(LPWSTR buffer, LPCWSTR format, ...) { SUITE_FORWARD_VARARGS(wvsprintfW(buffer, format, args)); }

int wvsprintfW(LPWSTR buffer, LPCWSTR format, va_list args) { return WriteWsprintf(buffer, FormatV(format, args)); }

int wsprintfA(LPSTR buffer, LPCSTR format, ...) {
  SUITE_FORWARD_VARARGS(WriteWsprintf(buffer, FormatV(format, args)));
}

int swprintf_s(WCHAR* buffer, std::size_t size, const WCHAR* format, ...) {
  SUITE_FORWARD_VARARGS(vswprintf_s(buffer, size, format, args));
}

int vswprintf_s(WCHAR* buffer, std::size_t size, const WCHAR* format, va_list args) {
  return WriteWhole(buffer, size, FormatV(format, args));
}

int sprintf_s(char* buffer, std::size_t size, const char* format, ...) {
  SUITE_FORWARD_VARARGS(vsprintf_s(buffer, size, format, args));
}

int vsprintf_s(char* buffer, std::size_t size, const char* format, va_list args) {
  return WriteWhole(buffer, size, FormatV(format, args));
}

int _snwprintf_s(WCHAR* buffer, std::size_t size, std::size_t count, const WCHAR* format, ...) {
  SUITE_FORWARD_VARARGS(_vsnwprintf_s(buffer, size, count, format, args));
}

int _vsnwprintf_s(WCHAR* buffer, std::size_t size, std::size_t count, const WCHAR* format, va_list args) {
  return WriteCounted(buffer, size, count, FormatV(format, args));
}

int _snprintf_s(char* buffer, std::size_t size, std::size_t count, const char* format, ...) {
  SUITE_FORWARD_VARARGS(_vsnprintf_s(buffer, size, count, format, args));
}

int _vsnprintf_s(char* buffer, std::size_t size, std::size_t count, const char* format, va_list args) {
  return WriteCounted(buffer, size, count, FormatV(format, args));
}

int _snwprintf(WCHAR* buffer, std::size_t count, const WCHAR* format, ...) {
  SUITE_FORWARD_VARARGS(_vsnwprintf(buffer, count, format, args));
}

int _vsnwprintf(WCHAR* buffer, std::size_t count, const WCHAR* format, va_list args) {
  return WriteOld(buffer, count, FormatV(format, args));
}

int _snprintf(char* buffer, std::size_t count, const char* format, ...) {
  SUITE_FORWARD_VARARGS(_vsnprintf(buffer, count, format, args));
}

int _vsnprintf(char* buffer, std::size_t count, const char* format, va_list args) {
  return WriteOld(buffer, count, FormatV(format, args));
}

// Here size includes the terminator, whereas the count of _snwprintf may be filled entirely with
// text.
int swprintf(WCHAR* buffer, std::size_t size, const WCHAR* format, ...) {
  SUITE_FORWARD_VARARGS(vswprintf(buffer, size, format, args));
}

int vswprintf(WCHAR* buffer, std::size_t size, const WCHAR* format, va_list args) {
  return WriteStandard(buffer, size, FormatV(format, args));
}
