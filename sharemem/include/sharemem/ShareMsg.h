#pragma once
// A message of the shared-memory messaging library: an application-chosen
// 32-bit type and a buffer of encoded items (see ShareValue.h), appended one
// after another and read back in order. Its wire form is the type (4 bytes,
// little-endian) followed by the buffer.
//
// Readers return true and advance past the item, or return false and stay put
// on a wrong kind or a truncated item; ReadIntValue, ReadString and
// ReadWString advance past any item that decodes.

#include <cstdint>
#include <string>

#include "sharemem/ShareValue.h"

class CShareMsg {
 public:
  static constexpr int kNoType = static_cast<int>(0xDEADBEEF);

  CShareMsg();

  void SetType(int type) { m_type = type; }
  int GetType() const { return m_type; }

  void WriteNull();
  void WriteInt(int v);
  void WriteUint(unsigned int v);
  void WriteInt64(std::int64_t v);
  void WriteUint64(std::uint64_t v);
  void WriteString(const char* s);
  void WriteChars(const char* s);
  void WriteChars(const char* s, unsigned int length);
  void WriteStr(const std::string& s);
  void WriteWString(const WCHAR* s);
  void WriteWChars(const WCHAR* s);
  void WriteWChars(const WCHAR* s, unsigned int count);
  void WriteWStr(const std::u16string& s);
  void WriteValue(const CShareValue& v);

  bool ReadValue(CShareValue& v);
  bool ReadNull();
  bool ReadInt(int& v);
  bool ReadUint(unsigned int& v);
  bool ReadInt64(std::int64_t& v);
  bool ReadUint64(std::uint64_t& v);
  // Points into this message's buffer (possibly unaligned).
  bool ReadChars(const char*& s, unsigned int& length);
  bool ReadWChars(const WCHAR*& s, unsigned int& count);
  bool ReadCharsCopy(char* dest, unsigned int& length);
  bool ReadWCharsCopy(WCHAR* dest, unsigned int& count);
  bool ReadStrAssign(std::string& out);
  bool ReadWStrAssign(std::u16string& out);
  std::int64_t ReadIntValue();
  std::string ReadString();
  std::u16string ReadWString();

  void ResetPos() { m_pos = 0; }
  unsigned int RemainLength() const { return m_buffer.size() > m_pos ? static_cast<unsigned int>(m_buffer.size()) - m_pos : 0; }
  void ClearData();

  // 0 when the wire form would not fit in 32 bits.
  unsigned int BinRequire() const {
    return m_buffer.size() > 0xFFFFFFFFu - 4 ? 0 : static_cast<unsigned int>(m_buffer.size()) + 4;
  }
  unsigned int BinWrite(void* dest, unsigned int size) const;
  unsigned int BinRead(const void* src, unsigned int size);

 private:
  unsigned int TryReadValue(CShareValue& v) const;
  template <typename F>
  bool ReadKind(int kind, F take);

  int m_type;
  std::string m_buffer;
  unsigned int m_pos;
};
