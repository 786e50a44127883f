/*
 * Keeps one heap-allocated C string per object, with nullptr standing for empty. Format runs
 * through FormatTextV and then Assign, which builds the new text before the old one goes, and Free
 * is the single place that gives memory back.
 */
#include "StrBuf.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
bool IsTrimChar(char c) { return c == '\r' || c == '\n' || c == '\t' || c == ' '; }
}  // namespace

std::string FormatTextV(const char* fmt, va_list args) {
  if (!fmt) return {};
  char stackBuf[256];
  va_list copy;
  // The first pass uses up its argument list, so it gets the copy and args stays fresh for the
  // heap pass. A text of 255 characters still fits the stack buffer; 256 goes to the heap.
  va_copy(copy, args);
  int n = std::vsnprintf(stackBuf, sizeof stackBuf, fmt, copy);
  va_end(copy);
  if (n < 0) return {};
  if (static_cast<std::size_t>(n) < sizeof stackBuf) return std::string(stackBuf, static_cast<std::size_t>(n));
  std::vector<char> heap(static_cast<std::size_t>(n) + 1);
  std::vsnprintf(heap.data(), heap.size(), fmt, args);
  return std::string(heap.data(), static_cast<std::size_t>(n));
}

CStrBuf::~CStrBuf() { Free(); }

void CStrBuf::Free() {
  std::free(m_text);
  m_text = nullptr;
}

const char* CStrBuf::GetPtr() const { return m_text ? m_text : ""; }

bool CStrBuf::IsEmpty() const { return !m_text || m_text[0] == '\0'; }

void CStrBuf::Assign(int len, const char* text) {
  // The text may point into this buffer: copy before freeing.
  char* fresh = nullptr;
  if (text && text[0] != '\0') {
    std::size_t n = len < 1 ? std::strlen(text) : strnlen(text, static_cast<std::size_t>(len));
    fresh = static_cast<char*>(std::malloc(n + 1));
    if (fresh) {
      std::memcpy(fresh, text, n);
      fresh[n] = '\0';
    }
  }
  // If malloc failed, the buffer ends up empty.
  Free();
  m_text = fresh;
}

// Frees first, unlike Assign, so data must not point into this buffer.
int CStrBuf::AssignBytes(const void* data, int n) {
  Free();
  if (n <= 0) return 0;
  m_text = static_cast<char*>(std::calloc(static_cast<std::size_t>(n) + 1, 1));
  if (!m_text) return 0;
  if (data) std::memcpy(m_text, data, static_cast<std::size_t>(n));
  return 1;
}

void CStrBuf::Format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string text = FormatTextV(fmt, args);
  va_end(args);
  Assign(text);
}

void CStrBuf::TrimLeft() {
  if (IsEmpty()) return;
  const char* p = m_text;
  while (*p && IsTrimChar(*p)) ++p;
  if (p != m_text) Assign(0, p);
}

void CStrBuf::TrimRight() {
  if (IsEmpty()) return;
  std::size_t n = std::strlen(m_text);
  while (n > 0 && IsTrimChar(m_text[n - 1])) --n;
  // All-blank text goes back to the null state rather than keeping an empty allocation.
  if (n == 0)
    Free();
  else
    m_text[n] = '\0';
}
