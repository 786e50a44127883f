/*
 * Wraps a std::u16string behind an interface that takes raw pointers and int positions. Null
 * pointers are accepted by the inline members and count as empty text, and an index out of range
 * is harmless in GetAt and SetAt. Text taken from a bare pointer ends at its terminator, while a
 * copy from another string object or with an explicit length keeps embedded zeros.
 */
#pragma once
// The kit's wide string: UTF-16 text, as the suite's windows pass it around.
// Positions and lengths count UTF-16 units.

#include <string>
#include <string_view>

#include "platform/WinTypes.h"

namespace DuiLib {

class CDuiString {
 public:
  CDuiString() = default;
  CDuiString(const WCHAR* text) : m_text(text ? text : u"") {}  // NOLINT: implicit, as the suite uses it
  // A negative length means up to the terminator; otherwise exactly that many units are copied, so
  // they must all be readable. For u"abcd", length 2 gives "ab" and -1 gives "abcd".
  CDuiString(const WCHAR* text, int length) : m_text(text ? std::u16string(text, length < 0 ? std::char_traits<char16_t>::length(text) : length) : std::u16string()) {}
  CDuiString(std::u16string text) : m_text(std::move(text)) {}  // NOLINT
  CDuiString(std::u16string_view text) : m_text(text) {}  // NOLINT
  // Explicit, so that a lone character never turns into a string unasked.
  explicit CDuiString(WCHAR ch) : m_text(1, ch) {}

  // UTF-8 in and out, for logs and tests.
  static CDuiString FromUtf8(std::string_view utf8);
  std::string ToUtf8() const;

  // Valid only until the string is changed or destroyed.
  const WCHAR* GetData() const { return m_text.c_str(); }
  operator const WCHAR*() const { return m_text.c_str(); }  // NOLINT
  const std::u16string& Str() const { return m_text; }
  int GetLength() const { return static_cast<int>(m_text.size()); }
  bool IsEmpty() const { return m_text.empty(); }
  void Empty() { m_text.clear(); }
  // Returns by value, so writing goes through SetAt. In "ab", index 2 or -1 gives 0.
  WCHAR GetAt(int index) const { return index >= 0 && index < GetLength() ? m_text[index] : 0; }
  WCHAR operator[](int index) const { return GetAt(index); }
  // Replaces existing units only: an index equal to the length is ignored and does not append.
  void SetAt(int index, WCHAR ch) {
    if (index >= 0 && index < GetLength()) m_text[index] = ch;
  }
  void Append(const WCHAR* text) {
    if (text) m_text += text;
  }
  // Builds the new text before replacing the old, so text may point into this very string: on
  // "abcd", Assign(GetData() + 1, 2) leaves "bc".
  void Assign(const WCHAR* text, int length = -1) { *this = CDuiString(text, length); }

  CDuiString& operator+=(const CDuiString& other) {
    m_text += other.m_text;
    return *this;
  }
  CDuiString& operator+=(const WCHAR* text) {
    Append(text);
    return *this;
  }
  CDuiString& operator+=(WCHAR ch) {
    m_text += ch;
    return *this;
  }
  friend CDuiString operator+(const CDuiString& a, const CDuiString& b) { return CDuiString(a.m_text + b.m_text); }
  friend CDuiString operator+(const CDuiString& a, const WCHAR* b) { return a + CDuiString(b); }
  friend bool operator==(const CDuiString& a, const CDuiString& b) { return a.m_text == b.m_text; }
  friend bool operator==(const CDuiString& a, const WCHAR* b) { return a.m_text == (b ? b : u""); }
  // Orders by UTF-16 unit value, regardless of case or language: "Z" (0x5A) comes before "a"
  // (0x61).
  friend bool operator<(const CDuiString& a, const CDuiString& b) { return a.m_text < b.m_text; }

  int Compare(const WCHAR* text) const { return m_text.compare(text ? text : u""); }
  int CompareNoCase(const WCHAR* text) const;
  CDuiString Left(int length) const;
  CDuiString Mid(int pos, int length = -1) const;
  CDuiString Right(int length) const;
  int Find(WCHAR ch, int pos = 0) const;
  int Find(const WCHAR* text, int pos = 0) const;
  int ReverseFind(WCHAR ch) const;
  int Replace(const WCHAR* from, const WCHAR* to);
  void MakeUpper();
  void MakeLower();

 private:
  std::u16string m_text;
};

}  // namespace DuiLib
