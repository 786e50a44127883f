/*
 * Builds and reads a typed message: an integer type plus a byte buffer of encoded CShareValue
 * items laid end to end. Writers append at the buffer's end, while readers decode at a separate
 * byte position and move it past what they took, so items must be read in the order they were
 * written. BinWrite and BinRead turn the whole message into one flat block and back, which is how
 * the agent code puts it into a queue node and takes it out.
 */
#include "sharemem/ShareMsg.h"

#include <cstring>

CShareMsg::CShareMsg() : m_type(kNoType), m_pos(0) {}

// Grows the buffer by exactly the encoded size and encodes in place, so no separator or count is
// stored between items.
void CShareMsg::WriteValue(const CShareValue& v) {
  const unsigned int need = v.BinRequire();
  if (need == 0) return;  // an item too long to encode is not appended
  const size_t at = m_buffer.size();
  m_buffer.resize(at + need);
  v.BinWrite(m_buffer.data() + at, need);
}

void CShareMsg::WriteNull() { WriteValue(CShareValue()); }
// Signed values are stored through their unsigned form, so -1 goes in as 0xFFFFFFFF, and both
// signs share one value kind.
void CShareMsg::WriteInt(int v) { WriteValue(CShareValue(static_cast<unsigned int>(v))); }
void CShareMsg::WriteUint(unsigned int v) { WriteValue(CShareValue(v)); }
void CShareMsg::WriteInt64(std::int64_t v) { WriteValue(CShareValue(static_cast<std::uint64_t>(v))); }
void CShareMsg::WriteUint64(std::uint64_t v) { WriteValue(CShareValue(v)); }
void CShareMsg::WriteString(const char* s) { WriteValue(CShareValue(s)); }
void CShareMsg::WriteChars(const char* s) { WriteValue(CShareValue(s)); }
void CShareMsg::WriteChars(const char* s, unsigned int length) { WriteValue(CShareValue(s, length)); }
void CShareMsg::WriteStr(const std::string& s) {
  WriteValue(CShareValue(s.data(), static_cast<unsigned int>(s.size())));
}
void CShareMsg::WriteWString(const WCHAR* s) { WriteValue(CShareValue(s)); }
void CShareMsg::WriteWChars(const WCHAR* s) { WriteValue(CShareValue(s)); }
void CShareMsg::WriteWChars(const WCHAR* s, unsigned int count) { WriteValue(CShareValue(s, count)); }
void CShareMsg::WriteWStr(const std::u16string& s) {
  WriteValue(CShareValue(s.data(), static_cast<unsigned int>(s.size())));
}

// Decodes the item at the read position without moving it and returns the bytes it occupies, 0 at
// the end. The bounds test also keeps the subtraction below from wrapping.
unsigned int CShareMsg::TryReadValue(CShareValue& v) const {
  if (m_pos >= m_buffer.size()) return 0;
  return v.BinRead(m_buffer.data() + m_pos, static_cast<unsigned int>(m_buffer.size()) - m_pos);
}

// Moves the position only when the item decodes, has the wanted kind and is accepted by take.
// After a failure the same item is still next, so a caller can try another kind.
template <typename F>
bool CShareMsg::ReadKind(int kind, F take) {
  CShareValue v;
  const unsigned int n = TryReadValue(v);
  if (!n || v.Type() != kind || !take(v)) return false;
  m_pos += n;
  return true;
}

// Takes an item of whatever kind; v is assigned only after a successful decode.
bool CShareMsg::ReadValue(CShareValue& v) {
  CShareValue tmp;
  const unsigned int n = TryReadValue(tmp);
  if (!n) return false;
  v = tmp;
  m_pos += n;
  return true;
}

bool CShareMsg::ReadNull() {
  return ReadKind(SHARE_VALUE_NULL, [](const CShareValue&) { return true; });
}
// There is no widening: a 64-bit item fails here and stays unread.
bool CShareMsg::ReadInt(int& v) {
  return ReadKind(SHARE_VALUE_INT, [&](const CShareValue& x) { return x.Get(v); });
}
bool CShareMsg::ReadUint(unsigned int& v) {
  return ReadKind(SHARE_VALUE_INT, [&](const CShareValue& x) { return x.Get(v); });
}
bool CShareMsg::ReadInt64(std::int64_t& v) {
  return ReadKind(SHARE_VALUE_INT64, [&](const CShareValue& x) { return x.Get(v); });
}
bool CShareMsg::ReadUint64(std::uint64_t& v) {
  return ReadKind(SHARE_VALUE_INT64, [&](const CShareValue& x) { return x.Get(v); });
}
bool CShareMsg::ReadChars(const char*& s, unsigned int& length) {
  return ReadKind(SHARE_VALUE_BYTES, [&](const CShareValue& x) { return x.Get(s, length); });
}
bool CShareMsg::ReadWChars(const WCHAR*& s, unsigned int& count) {
  return ReadKind(SHARE_VALUE_WSTRING, [&](const CShareValue& x) { return x.Get(s, count); });
}
bool CShareMsg::ReadCharsCopy(char* dest, unsigned int& length) {
  return ReadKind(SHARE_VALUE_BYTES, [&](const CShareValue& x) { return x.GetCharsCopy(dest, length); });
}
bool CShareMsg::ReadWCharsCopy(WCHAR* dest, unsigned int& count) {
  return ReadKind(SHARE_VALUE_WSTRING, [&](const CShareValue& x) { return x.GetWCharsCopy(dest, count); });
}
bool CShareMsg::ReadStrAssign(std::string& out) {
  return ReadKind(SHARE_VALUE_BYTES, [&](const CShareValue& x) { return x.GetStrAssign(out); });
}
bool CShareMsg::ReadWStrAssign(std::u16string& out) {
  return ReadKind(SHARE_VALUE_WSTRING, [&](const CShareValue& x) { return x.GetWStrAssign(out); });
}

// Consumes the item whatever its kind. A result of 0 can also mean that nothing was left to read.
std::int64_t CShareMsg::ReadIntValue() {
  CShareValue v;
  if (!ReadValue(v)) return 0;
  if (v.Type() == SHARE_VALUE_INT) return v.GetInt();
  return v.GetInt64();
}

std::string CShareMsg::ReadString() {
  CShareValue v;
  return ReadValue(v) ? v.GetString() : std::string();
}

std::u16string CShareMsg::ReadWString() {
  CShareValue v;
  return ReadValue(v) ? v.GetWString() : std::u16string();
}

// The message type is kept.
void CShareMsg::ClearData() {
  m_buffer.clear();
  m_pos = 0;
}

// Writes the type as four bytes, lowest first, then the items: type 0x0102 becomes 02 01 00 00. A
// destination that is too small gets nothing and the result is 0.
unsigned int CShareMsg::BinWrite(void* dest, unsigned int size) const {
  if (BinRequire() == 0 || size < BinRequire()) return 0;
  auto* p = static_cast<unsigned char*>(dest);
  const auto type = static_cast<std::uint32_t>(m_type);
  p[0] = static_cast<unsigned char>(type);
  p[1] = static_cast<unsigned char>(type >> 8);
  p[2] = static_cast<unsigned char>(type >> 16);
  p[3] = static_cast<unsigned char>(type >> 24);
  if (!m_buffer.empty()) std::memcpy(p + 4, m_buffer.data(), m_buffer.size());
  return BinRequire();
}

// Leaves the read position alone, so a reused message needs ResetPos afterwards, as TakeNode does.
// Under 4 bytes the message stays unchanged; a size of 10 gives 6 bytes of items, which are not
// checked until they are read.
unsigned int CShareMsg::BinRead(const void* src, unsigned int size) {
  if (size < 4) return 0;
  const auto* p = static_cast<const unsigned char*>(src);
  m_type = static_cast<int>(static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                            static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24);
  m_buffer.assign(reinterpret_cast<const char*>(p + 4), size - 4);
  return size;
}
