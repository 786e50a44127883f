#pragma once
// One item of the shared-memory messaging library: a kind and a number, or a
// pointer with a length. A value never owns or copies the bytes it points to.
//
// Encoded item (little-endian, unaligned): tag byte (the kind), then
//   byte string: 32-bit length n, n bytes, a zero byte      (n + 6 bytes)
//   32-bit int:  4 bytes                                     (5)
//   64-bit int:  low 32 bits, high 32 bits                   (9)
//   wide string: 32-bit count n, 2n bytes, a zero unit       (2n + 7)
//   null:        nothing                                     (1)
// A decoded string points into the source bytes; read it with memcpy or the
// copying getters, as it may be unaligned.

#include <cstdint>
#include <string>

#include "platform/WinTypes.h"

enum ShareValueKind {
  SHARE_VALUE_NULL = 0,
  SHARE_VALUE_BYTES = 1,
  SHARE_VALUE_INT = 2,
  SHARE_VALUE_INT64 = 3,
  SHARE_VALUE_WSTRING = 4,
};

class CShareValue {
 public:
  CShareValue();
  explicit CShareValue(unsigned int v);
  explicit CShareValue(std::uint64_t v);
  explicit CShareValue(const char* s);
  CShareValue(const char* s, unsigned int length);
  explicit CShareValue(const WCHAR* s);
  CShareValue(const WCHAR* s, unsigned int count);
  CShareValue(const CShareValue&) = default;
  CShareValue& operator=(const CShareValue&) = default;
  ~CShareValue() = default;

  void Set();
  void Set(int v);
  void Set(unsigned int v);
  void Set(std::int64_t v);
  void Set(std::uint64_t v);
  void Set(const char* s);
  void Set(const char* s, unsigned int length);
  void Set(const WCHAR* s);
  void Set(const WCHAR* s, unsigned int count);
  void SetInt(int v) { Set(v); }
  void SetUInt(unsigned int v) { Set(v); }
  void SetInt64(std::int64_t v) { Set(v); }
  void SetUInt64(std::uint64_t v) { Set(v); }
  void SetString(const char* s) { Set(s); }
  void SetBytes(const char* s, unsigned int length) { Set(s, length); }
  void SetWString(const WCHAR* s) { Set(s); }
  void SetWBytes(const WCHAR* s, unsigned int count) { Set(s, count); }

  bool IsNull() const { return m_kind == SHARE_VALUE_NULL; }
  int Type() const { return m_kind; }

  // Defaults (0, empty) on another kind. The 64-bit getters return all 64 bits.
  int GetInt() const;
  int GetUInt() const;
  std::int64_t GetInt64() const;
  std::uint64_t GetUInt64() const;
  std::string GetString() const;
  std::u16string GetWString() const;

  // False on another kind, outputs untouched.
  bool Get(int& v) const;
  bool Get(unsigned int& v) const;
  bool Get(std::int64_t& v) const;
  bool Get(std::uint64_t& v) const;
  bool Get(const char*& s, unsigned int& length) const;
  bool Get(const WCHAR*& s, unsigned int& count) const;

  // Kind 1 (or 4 for the W forms): false when *length is smaller than the
  // value; else copies it, adds a terminator when there is room, stores the
  // copied length in *length.
  bool GetCharsCopy(char* dest, unsigned int& length) const;
  bool GetWCharsCopy(WCHAR* dest, unsigned int& count) const;
  bool GetStrAssign(std::string& out) const;
  bool GetWStrAssign(std::u16string& out) const;

  // The item's size; 0 when a length makes it too large for 32 bits.
  unsigned int BinRequire() const;
  // Bytes written, 0 when size is too small or the item too large.
  unsigned int BinWrite(void* dest, unsigned int size) const;
  // Bytes taken, 0 when the tag is unknown or the item overruns size.
  unsigned int BinRead(const void* src, unsigned int size);

 private:
  int m_kind;
  std::uint64_t m_number;  // kinds 2 (low 32 bits) and 3
  const void* m_ptr;       // kinds 1 and 4
  std::uint32_t m_length;  // bytes for kind 1, UTF-16 units for kind 4
};
