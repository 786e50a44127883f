#pragma once
// A version number of update lists and "update.ini": three 16-bit numbers and
// a fourth of 15 bits, whose top bit marks the value valid. Eight bytes,
// in this order, wherever it is stored.

#include <cstdint>
#include <string>

struct UpdateVersion {
  std::uint16_t a = 0;
  std::uint16_t b = 0;
  std::uint16_t c = 0;
  std::uint16_t d = 0;  // bit 15: valid; bits 0-14: the fourth number

  static constexpr std::uint16_t kValid = 0x8000;
  static constexpr std::uint16_t kMaxFourth = 32766;

  // List form: "a.b.c" or "a.b.c.d", digits only, the first three up to 65535,
  // the fourth up to 32766, followed by white space or the end. On success
  // *end is the position after the number. On failure the value is invalid.
  bool ParseHead(const char* text, const char** end);
  // Text form ("update.ini" values, entry members): as scanned by
  // " %d.%d.%d%n %n" with nothing left over; three numbers 0..65534.
  // On failure the value is all zero.
  bool ParseText(const std::u16string& text);
  bool ParseText(const char16_t* text);
  // "a.b.c"; with fourPart and a non-zero fourth number "a.b.c.d".
  std::u16string ToText(bool fourPart = false) const;

  bool IsValid() const { return (d & kValid) != 0; }
  std::uint16_t Fourth() const { return d & 0x7FFF; }
};
static_assert(sizeof(UpdateVersion) == 8);

// Ordering needs both values valid and compares all four numbers.
bool operator<(const UpdateVersion& x, const UpdateVersion& y);
bool operator<=(const UpdateVersion& x, const UpdateVersion& y);
bool operator>(const UpdateVersion& x, const UpdateVersion& y);
bool operator>=(const UpdateVersion& x, const UpdateVersion& y);
// Equality needs both values valid and ignores the fourth number.
bool operator==(const UpdateVersion& x, const UpdateVersion& y);
inline bool operator!=(const UpdateVersion& x, const UpdateVersion& y) { return !(x == y); }
