#pragma once
// An owned narrow heap string, null when empty.

#include <cstdarg>
#include <string>

class CStrBuf {
 public:
  CStrBuf() = default;
  ~CStrBuf();
  CStrBuf(const CStrBuf&) = delete;
  CStrBuf& operator=(const CStrBuf&) = delete;

  const char* GetPtr() const;  // never null
  bool IsEmpty() const;
  // Copies len characters (the whole text when len < 1), never past its end.
  void Assign(int len, const char* text);
  void Assign(const std::string& text) { Assign(static_cast<int>(text.size()), text.c_str()); }
  // Raw bytes; 0 when n < 1. A terminator follows them so GetPtr stays safe.
  int AssignBytes(const void* data, int n);
  void Format(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  void TrimLeft();
  void TrimRight();

 private:
  void Free();
  char* m_text = nullptr;
};

// printf-style formatting into a string: a 256-byte stack buffer first, the
// heap only for longer texts.
std::string FormatTextV(const char* fmt, va_list args);
