/*
 * Scans option text such as "-key:value name" and matches the pieces by prefix. ReadOption and
 * ReadName move p past the token and its trailing space only on success, so another reader can try
 * the same position. Keys, values and names point into the caller's text, which must outlive them.
 */
#include "games/ParserBase.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

CParserBase::~CParserBase() = default;

void CParserBase::Clear() { m_list.clear(); }

bool CParserBase::IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool CParserBase::IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool CParserBase::IsDigit(char c) { return c >= '0' && c <= '9'; }

const char* CParserBase::SkipByteOrderMark(const char* text) {
  // The tests stop at the first difference, so a text shorter than three bytes is not read past
  // its terminator.
  if (text && static_cast<unsigned char>(text[0]) == 0xEF && static_cast<unsigned char>(text[1]) == 0xBB &&
      static_cast<unsigned char>(text[2]) == 0xBF)
    return text + 3;
  return text;
}

const char* CParserBase::SkipSpace(const char* p) {
  while (IsSpace(*p)) ++p;
  return p;
}

namespace {
bool IsWordChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}
}  // namespace

bool CParserBase::ReadOption(const char*& p, Option* option) {
  if (*p != '-') return false;
  const char* q = p + 1;
  if (!IsLetter(*q)) return false;
  option->key = q;
  while (IsWordChar(*q)) ++q;
  option->keyLength = static_cast<int>(q - option->key);
  option->value = nullptr;
  option->valueLength = 0;
  // "-size:10" gives the value "10", "-size:" a non-null value of length 0, and "-size" a null
  // value.
  if (*q == ':') {
    option->value = ++q;
    while (*q && !IsSpace(*q)) ++q;
    option->valueLength = static_cast<int>(q - option->value);
  } else if (*q && !IsSpace(*q)) {
    return false;
  }
  p = SkipSpace(q);
  return true;
}

bool CParserBase::ReadName(const char*& p, const char** name, int* length) {
  if (!IsLetter(*p)) return false;
  const char* q = p;
  while (IsWordChar(*q)) ++q;
  if (*q && !IsSpace(*q)) return false;
  *name = p;
  *length = static_cast<int>(q - p);
  p = SkipSpace(q);
  return true;
}

bool CParserBase::NameMatches(const char* name, int length, const std::string& listName) {
  // Matches a prefix without regard to ASCII case: "Ab" fits "abc", "abcd" does not, and length 0
  // fits every name.
  if (static_cast<size_t>(length) > listName.size()) return false;
  for (int i = 0; i < length; ++i) {
    char x = name[i], y = listName[static_cast<size_t>(i)];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool CParserBase::KeySelects(const char* key, int keyLength, const char* literal) {
  return static_cast<size_t>(keyLength) <= std::strlen(literal) &&
         std::strncmp(literal, key, static_cast<size_t>(keyLength)) == 0;
}

bool CParserBase::ReadNumber(const char* value, int length, long long* number) {
  // The value is not terminated at its length, so strtoll needs a copy. Text without leading
  // digits gives 0 and true; only overflow fails.
  std::string text(value ? value : "", value ? static_cast<size_t>(length) : 0);
  errno = 0;
  long long n = std::strtoll(text.c_str(), nullptr, 10);
  if (errno == ERANGE) return false;
  *number = n;
  return true;
}
