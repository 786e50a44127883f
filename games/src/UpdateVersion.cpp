/*
 * Parses, prints and compares version numbers of three parts with an optional fourth. ParseHead
 * reads the strict form of the update list and ParseText a looser form without a fourth part. The
 * field d holds both the valid mark and the fourth part, and the comparisons rely on that mark.
 */
#include "games/UpdateVersion.h"

#include <cstdio>
#include <tuple>

namespace {

bool IsSpace(char32_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool IsDigit(char32_t c) { return c >= '0' && c <= '9'; }

// Digits of the list form; refuses as soon as the number passes limit.
bool ReadListNumber(const char*& p, unsigned limit, std::uint16_t* out) {
  if (!IsDigit(static_cast<unsigned char>(*p))) return false;
  unsigned value = 0;
  while (IsDigit(static_cast<unsigned char>(*p))) {
    value = value * 10 + static_cast<unsigned>(*p - '0');
    // Checked after each digit, so a long run of digits cannot overflow value.
    if (value > limit) return false;
    ++p;
  }
  *out = static_cast<std::uint16_t>(value);
  return true;
}

// One "%d" of the C scanner: white space, an optional sign, digits.
bool ScanInt(const char16_t*& p, long long* out) {
  while (IsSpace(*p)) ++p;
  bool negative = false;
  if (*p == u'+' || *p == u'-') {
    negative = *p == u'-';
    ++p;
  }
  if (!IsDigit(*p)) return false;
  long long value = 0;
  while (IsDigit(*p)) {
    // Growth stops at one billion or more, so value stays below ten billion.
    if (value < 1000000000LL) value = value * 10 + (*p - u'0');  // saturates; only the range matters
    ++p;
  }
  *out = negative ? -value : value;
  return true;
}

// The fourth part ranks last: 1.2.3 comes before 1.2.3.1.
auto Key(const UpdateVersion& v) { return std::make_tuple(v.a, v.b, v.c, v.Fourth()); }

}  // namespace

bool UpdateVersion::ParseHead(const char* text, const char** end) {
  // Cleared first, so a failed parse leaves the version invalid even if some parts were already
  // stored.
  d = 0;
  const char* p = text;
  if (!p) return false;
  if (!ReadListNumber(p, 65535, &a) || *p++ != '.') return false;
  if (!ReadListNumber(p, 65535, &b) || *p++ != '.') return false;
  if (!ReadListNumber(p, 65535, &c)) return false;
  std::uint16_t fourth = 0;
  if (*p == '.') {
    ++p;
    if (!ReadListNumber(p, kMaxFourth, &fourth)) return false;
  }
  // Space or the end must follow: "1.2.3-url" and "1.2.3.4.5" are refused.
  if (*p != '\0' && !IsSpace(static_cast<unsigned char>(*p))) return false;
  // ReadListNumber capped the fourth part at kMaxFourth, which lets it share the field with the
  // mark.
  d = static_cast<std::uint16_t>(kValid | fourth);
  if (end) *end = p;
  return true;
}

bool UpdateVersion::ParseText(const std::u16string& text) { return ParseText(text.c_str()); }

bool UpdateVersion::ParseText(const char16_t* text) {
  *this = UpdateVersion{};
  if (!text) return false;
  const char16_t* p = text;
  long long n[3];
  for (int i = 0; i < 3; ++i) {
    // Space is allowed before a number but not before a dot: "1. 2.3" parses, "1 .2.3" does not.
    if (i > 0 && *p++ != u'.') return false;
    if (!ScanInt(p, &n[i]) || n[i] < 0 || n[i] > 65534) return false;
  }
  while (IsSpace(*p)) ++p;
  if (*p != u'\0') return false;
  a = static_cast<std::uint16_t>(n[0]);
  b = static_cast<std::uint16_t>(n[1]);
  c = static_cast<std::uint16_t>(n[2]);
  d = kValid;
  return true;
}

// The fourth part appears only on request and when it is not zero. The longest text has 23
// characters, which fits the buffer.
std::u16string UpdateVersion::ToText(bool fourPart) const {
  char buffer[32];
  if (fourPart && Fourth() != 0)
    std::snprintf(buffer, sizeof buffer, "%hu.%hu.%hu.%hu", a, b, c, Fourth());
  else
    std::snprintf(buffer, sizeof buffer, "%hu.%hu.%hu", a, b, c);
  std::string narrow(buffer);
  return std::u16string(narrow.begin(), narrow.end());
}

// An invalid version on either side makes each comparison false, so !(x <= y) does not imply x >
// y.
bool operator<(const UpdateVersion& x, const UpdateVersion& y) {
  return x.IsValid() && y.IsValid() && Key(x) < Key(y);
}
bool operator<=(const UpdateVersion& x, const UpdateVersion& y) {
  return x.IsValid() && y.IsValid() && Key(x) <= Key(y);
}
bool operator>(const UpdateVersion& x, const UpdateVersion& y) {
  return x.IsValid() && y.IsValid() && Key(x) > Key(y);
}
bool operator>=(const UpdateVersion& x, const UpdateVersion& y) {
  return x.IsValid() && y.IsValid() && Key(x) >= Key(y);
}
// Compares three parts only; the fourth counts in the ordering operators but not here.
bool operator==(const UpdateVersion& x, const UpdateVersion& y) {
  return x.IsValid() && y.IsValid() && x.a == y.a && x.b == y.b && x.c == y.c;
}
