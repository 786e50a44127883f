/*
 * Holds one tagged value (nothing, a 32-bit or 64-bit number, a byte string or a wide string) and
 * converts it to and from a compact binary item. The kind set last decides which getters succeed
 * and which item layout applies. Numbers live in m_number, while strings are a borrowed pointer
 * and a length, so the caller's buffer has to outlive the value. BinRequire gives the item size,
 * BinWrite fills a buffer of at least that size, and BinRead takes an item back, leaving a string
 * value pointing into the source buffer.
 */
#include "sharemem/ShareValue.h"

#include <cstring>

namespace {

// Assembles the number low byte first, so the item format depends neither on the host's byte order
// nor on alignment (item fields start at offset 1). Bytes 2C 01 00 00 give 300.
std::uint32_t Load32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void Store32(unsigned char* p, std::uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}

// Counts WCHAR units up to the zero, so a surrogate pair counts as two; null counts as 0.
unsigned int WideLength(const WCHAR* s) {
  unsigned int n = 0;
  if (s)
    while (s[n]) ++n;
  return n;
}

}  // namespace

CShareValue::CShareValue() : m_kind(SHARE_VALUE_NULL), m_number(0), m_ptr(nullptr), m_length(0) {}
CShareValue::CShareValue(unsigned int v) : CShareValue() { Set(v); }
CShareValue::CShareValue(std::uint64_t v) : CShareValue() { Set(v); }
CShareValue::CShareValue(const char* s) : CShareValue() { Set(s); }
CShareValue::CShareValue(const char* s, unsigned int length) : CShareValue() { Set(s, length); }
CShareValue::CShareValue(const WCHAR* s) : CShareValue() { Set(s); }
CShareValue::CShareValue(const WCHAR* s, unsigned int count) : CShareValue() { Set(s, count); }

// The other setters come through here first, so no pointer or length of an earlier string survives
// in a later number.
void CShareValue::Set() { *this = CShareValue(); }
// A negative number is kept zero-extended: -1 becomes 0xFFFFFFFF in the 64-bit m_number, and
// GetInt's cast turns it back into -1.
void CShareValue::Set(int v) { Set(static_cast<unsigned int>(v)); }
void CShareValue::Set(unsigned int v) {
  Set();
  m_kind = SHARE_VALUE_INT;
  m_number = v;
}
void CShareValue::Set(std::int64_t v) { Set(static_cast<std::uint64_t>(v)); }
void CShareValue::Set(std::uint64_t v) {
  Set();
  m_kind = SHARE_VALUE_INT64;
  m_number = v;
}
// A null string becomes an empty byte string, which is still SHARE_VALUE_BYTES and not
// SHARE_VALUE_NULL.
void CShareValue::Set(const char* s) { Set(s, s ? static_cast<unsigned int>(std::strlen(s)) : 0u); }
void CShareValue::Set(const char* s, unsigned int length) {
  Set();
  m_kind = SHARE_VALUE_BYTES;
  m_ptr = s;
  m_length = length;
}
void CShareValue::Set(const WCHAR* s) { Set(s, WideLength(s)); }
// The count is in WCHARs, not bytes; the size in bytes is worked out only where data is copied or
// written.
void CShareValue::Set(const WCHAR* s, unsigned int count) {
  Set();
  m_kind = SHARE_VALUE_WSTRING;
  m_ptr = s;
  m_length = count;
}

// Kinds are not converted: a 64-bit 5 read through GetInt gives 0. Use Get to tell a stored 0 from
// a wrong kind.
int CShareValue::GetInt() const { return m_kind == SHARE_VALUE_INT ? static_cast<int>(m_number) : 0; }
int CShareValue::GetUInt() const { return GetInt(); }
std::int64_t CShareValue::GetInt64() const { return m_kind == SHARE_VALUE_INT64 ? static_cast<std::int64_t>(m_number) : 0; }
std::uint64_t CShareValue::GetUInt64() const { return m_kind == SHARE_VALUE_INT64 ? m_number : 0; }

std::string CShareValue::GetString() const {
  std::string s;
  GetStrAssign(s);
  return s;
}

std::u16string CShareValue::GetWString() const {
  std::u16string s;
  GetWStrAssign(s);
  return s;
}

// The Get overloads leave their outputs untouched when the kind does not match.
bool CShareValue::Get(int& v) const {
  if (m_kind != SHARE_VALUE_INT) return false;
  v = static_cast<int>(m_number);
  return true;
}
bool CShareValue::Get(unsigned int& v) const {
  if (m_kind != SHARE_VALUE_INT) return false;
  v = static_cast<unsigned int>(m_number);
  return true;
}
bool CShareValue::Get(std::int64_t& v) const {
  if (m_kind != SHARE_VALUE_INT64) return false;
  v = static_cast<std::int64_t>(m_number);
  return true;
}
bool CShareValue::Get(std::uint64_t& v) const {
  if (m_kind != SHARE_VALUE_INT64) return false;
  v = m_number;
  return true;
}
bool CShareValue::Get(const char*& s, unsigned int& length) const {
  if (m_kind != SHARE_VALUE_BYTES) return false;
  s = static_cast<const char*>(m_ptr);
  length = m_length;
  return true;
}
bool CShareValue::Get(const WCHAR*& s, unsigned int& count) const {
  if (m_kind != SHARE_VALUE_WSTRING) return false;
  s = static_cast<const WCHAR*>(m_ptr);
  count = m_length;
  return true;
}

// On entry length is the capacity of dest, on success the number of bytes copied. The terminator
// is written only if there is room: "abc" fits a capacity of 3 without one, and a capacity of 4
// also gets dest[3] = 0.
bool CShareValue::GetCharsCopy(char* dest, unsigned int& length) const {
  if (m_kind != SHARE_VALUE_BYTES || length < m_length) return false;
  if (m_length) std::memcpy(dest, m_ptr, m_length);
  if (m_length < length) dest[m_length] = 0;
  length = m_length;
  return true;
}

bool CShareValue::GetWCharsCopy(WCHAR* dest, unsigned int& count) const {
  if (m_kind != SHARE_VALUE_WSTRING || count < m_length) return false;
  if (m_length) std::memcpy(dest, m_ptr, m_length * sizeof(WCHAR));
  if (m_length < count) dest[m_length] = 0;
  count = m_length;
  return true;
}

bool CShareValue::GetStrAssign(std::string& out) const {
  if (m_kind != SHARE_VALUE_BYTES) return false;
  if (m_ptr && m_length)
    out.assign(static_cast<const char*>(m_ptr), m_length);
  else
    out.clear();
  return true;
}

bool CShareValue::GetWStrAssign(std::u16string& out) const {
  if (m_kind != SHARE_VALUE_WSTRING) return false;
  out.resize(m_ptr ? m_length : 0);
  // Copied bytewise because m_ptr may come from BinRead, which points 5 bytes into an item and so
  // need not be aligned for WCHAR.
  if (!out.empty()) std::memcpy(out.data(), m_ptr, out.size() * sizeof(WCHAR));
  return true;
}

unsigned int CShareValue::BinRequire() const {
  // Sizes are 32-bit: a length whose item would not fit gives 0 (no item has
  // size 0), so no caller sizes a buffer by a wrapped-around number.
  std::uint64_t need = 1;
  switch (m_kind) {
    // Kind byte, 4-byte length, the data and one zero byte: "abc" needs 1 + 4 + 3 + 1 = 9.
    case SHARE_VALUE_BYTES: need = std::uint64_t{m_length} + 6; break;
    case SHARE_VALUE_INT: need = 5; break;
    case SHARE_VALUE_INT64: need = 9; break;
    // As for bytes, but with two bytes per unit and a two-byte terminator: two units need 1 + 4 +
    // 4 + 2 = 11.
    case SHARE_VALUE_WSTRING: need = 2 * std::uint64_t{m_length} + 7; break;
    default: break;
  }
  return need > 0xFFFFFFFFu ? 0 : static_cast<unsigned int>(need);
}

unsigned int CShareValue::BinWrite(void* dest, unsigned int size) const {
  const unsigned int need = BinRequire();
  if (need == 0 || size < need) return 0;
  auto* p = static_cast<unsigned char*>(dest);
  switch (m_kind) {
    case SHARE_VALUE_BYTES:
      p[0] = SHARE_VALUE_BYTES;
      Store32(p + 1, m_length);
      if (m_length) std::memcpy(p + 5, m_ptr, m_length);
      p[5 + m_length] = 0;
      break;
    case SHARE_VALUE_INT:
      p[0] = SHARE_VALUE_INT;
      Store32(p + 1, static_cast<std::uint32_t>(m_number));
      break;
    case SHARE_VALUE_INT64:
      p[0] = SHARE_VALUE_INT64;
      Store32(p + 1, static_cast<std::uint32_t>(m_number));
      Store32(p + 5, static_cast<std::uint32_t>(m_number >> 32));
      break;
    case SHARE_VALUE_WSTRING:
      p[0] = SHARE_VALUE_WSTRING;
      Store32(p + 1, m_length);
      // The 32-bit product cannot wrap here, since BinRequire has already shown that 2 * m_length
      // + 7 fits.
      if (m_length) std::memcpy(p + 5, m_ptr, 2 * m_length);
      p[5 + 2 * m_length] = 0;
      p[6 + 2 * m_length] = 0;
      break;
    default: p[0] = SHARE_VALUE_NULL; break;
  }
  return need;
}

// Returns the bytes consumed, so a caller can step to the next item, or 0 on failure. Each size
// check comes before Set, so a failed read leaves the old value in place.
unsigned int CShareValue::BinRead(const void* src, unsigned int size) {
  const auto* p = static_cast<const unsigned char*>(src);
  if (size < 1) return 0;
  switch (p[0]) {
    case SHARE_VALUE_NULL: Set(); return 1;
    case SHARE_VALUE_INT:
      if (size < 5) return 0;
      Set(static_cast<unsigned int>(Load32(p + 1)));
      return 5;
    case SHARE_VALUE_INT64:
      if (size < 9) return 0;
      Set(static_cast<std::uint64_t>(Load32(p + 1)) | static_cast<std::uint64_t>(Load32(p + 5)) << 32);
      return 9;
    case SHARE_VALUE_BYTES: {
      if (size < 6) return 0;
      const std::uint32_t n = Load32(p + 1);
      if (n > size - 6) return 0;  // the terminator must lie inside too
      Set(reinterpret_cast<const char*>(p + 5), n);
      return n + 6;
    }
    case SHARE_VALUE_WSTRING: {
      if (size < 7) return 0;
      const std::uint32_t n = Load32(p + 1);
      // Dividing the space left avoids overflow from a huge n, which 2 * n + 7 would not. With
      // size 10 at most one unit is accepted, and 9 bytes are consumed.
      if (n > (size - 7) / 2) return 0;
      Set(reinterpret_cast<const WCHAR*>(p + 5), n);
      return 2 * n + 7;
    }
    default: return 0;
  }
}
