#pragma once
// Wide text and its conversions. Wide text is UTF-16 (WCHAR = char16_t,
// std::u16string); narrow text is either UTF-8 or the "ANSI" code page, which
// is always GBK as Windows code page 936 has it (single byte 0x80 is the euro
// sign). Every conversion of the suite goes through this file.
//
// Bad input never fails the convenience functions:
//  - bytes that are not valid UTF-8 or GBK become U+FFFD, one per maximal
//    invalid sequence (a GBK lead byte with a bad trail byte becomes U+FFFD and
//    the trail byte is read again as the start of the next character);
//  - an unpaired surrogate becomes U+FFFD in UTF-8 (EF BF BD);
//  - a character GBK cannot hold becomes '?' (one per code point, so a
//    surrogate pair gives one '?').
// MultiByteToWideChar / WideCharToMultiByte follow the Windows contract: a
// length of -1 means "up to and including the terminator", an output size of 0
// asks for the size needed, a too-small buffer fails with
// ERROR_INSUFFICIENT_BUFFER (the buffer holds what fitted), and the
// *_ERR_INVALID_CHARS flags turn bad input into ERROR_NO_UNICODE_TRANSLATION.
// GBK has no best-fit mappings here: only exact characters convert.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/WinTypes.h"

#define CP_ACP 0
#define CP_OEMCP 1
#define CP_THREAD_ACP 3
#define CP_GBK 936
#define CP_UTF8 65001

#define MB_PRECOMPOSED 0x00000001
#define MB_COMPOSITE 0x00000002
#define MB_USEGLYPHCHARS 0x00000004
#define MB_ERR_INVALID_CHARS 0x00000008

#define WC_COMPOSITECHECK 0x00000200
#define WC_DISCARDNS 0x00000010
#define WC_SEPCHARS 0x00000020
#define WC_DEFAULTCHAR 0x00000040
#define WC_ERR_INVALID_CHARS 0x00000080
#define WC_NO_BEST_FIT_CHARS 0x00000400

namespace platform {

std::u16string Utf8ToWide(std::string_view utf8);
std::string WideToUtf8(std::u16string_view wide);
std::u16string AnsiToWide(std::string_view gbk);
std::string WideToAnsi(std::u16string_view wide);

// Length of a zero-terminated wide string (0 for null).
std::size_t WideLength(const char16_t* s);

// Simple per-unit case mapping (Unicode simple case mapping for the BMP;
// surrogates unchanged), the same in every locale.
char16_t ToLowerWide(char16_t c);
char16_t ToUpperWide(char16_t c);
std::u16string ToLowerWide(std::u16string_view s);
std::u16string ToUpperWide(std::u16string_view s);

// Ordinal comparison after lower-casing each unit: <0, 0, >0.
int CompareNoCase(std::u16string_view a, std::u16string_view b);

}  // namespace platform

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int srcBytes, LPWSTR dst, int dstChars);
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR src, int srcChars, LPSTR dst, int dstBytes,
                        LPCSTR defaultChar, LPBOOL usedDefaultChar);

// Kernel string helpers. Null pointers count as empty strings, as on Windows.
// The comparisons are ordinal (by UTF-16 unit), the "i" forms after
// lower-casing, rather than Windows' linguistic order.
int lstrlenW(LPCWSTR s);
int lstrlenA(LPCSTR s);
int lstrcmpW(LPCWSTR a, LPCWSTR b);
int lstrcmpiW(LPCWSTR a, LPCWSTR b);
int lstrcmpA(LPCSTR a, LPCSTR b);
int lstrcmpiA(LPCSTR a, LPCSTR b);
LPWSTR lstrcpyW(LPWSTR dst, LPCWSTR src);
// Copies at most max - 1 units and always terminates (max > 0).
LPWSTR lstrcpynW(LPWSTR dst, LPCWSTR src, int max);
LPWSTR lstrcatW(LPWSTR dst, LPCWSTR src);

// The C runtime's wide string functions, on char16_t. These overload the
// wchar_t versions, so u"" literals and WCHAR buffers pick them.
std::size_t wcslen(const char16_t* s);
std::size_t wcsnlen(const char16_t* s, std::size_t max);
int wcscmp(const char16_t* a, const char16_t* b);
int wcsncmp(const char16_t* a, const char16_t* b, std::size_t n);
int _wcsicmp(const char16_t* a, const char16_t* b);
int _wcsnicmp(const char16_t* a, const char16_t* b, std::size_t n);
const char16_t* wcschr(const char16_t* s, char16_t c);
char16_t* wcschr(char16_t* s, char16_t c);
const char16_t* wcsrchr(const char16_t* s, char16_t c);
char16_t* wcsrchr(char16_t* s, char16_t c);
const char16_t* wcsstr(const char16_t* s, const char16_t* what);
char16_t* wcsstr(char16_t* s, const char16_t* what);
// Secure copies: 0 on success; on a null argument or a too-small buffer they
// return an errno value, set dst[0] to 0 when they can, and never overflow.
// count == _TRUNCATE copies what fits and returns STRUNCATE.
#ifndef _TRUNCATE
#define _TRUNCATE (static_cast<std::size_t>(-1))
#endif
#ifndef STRUNCATE
#define STRUNCATE 80
#endif
int wcscpy_s(char16_t* dst, std::size_t dstSize, const char16_t* src);
int wcsncpy_s(char16_t* dst, std::size_t dstSize, const char16_t* src, std::size_t count);
int wcscat_s(char16_t* dst, std::size_t dstSize, const char16_t* src);
template <std::size_t N>
int wcscpy_s(char16_t (&dst)[N], const char16_t* src) {
  return wcscpy_s(dst, N, src);
}
template <std::size_t N>
int wcsncpy_s(char16_t (&dst)[N], const char16_t* src, std::size_t count) {
  return wcsncpy_s(dst, N, src, count);
}
template <std::size_t N>
int wcscat_s(char16_t (&dst)[N], const char16_t* src) {
  return wcscat_s(dst, N, src);
}
// Leading blanks, a sign, decimal digits; stops at the first other unit.
// Out-of-range values clamp to the type's limits; no digits gives 0.
int _wtoi(const char16_t* s);
LONG _wtol(const char16_t* s);
std::int64_t _wtoi64(const char16_t* s);
// Digits of value in radix 2..36 (lower-case letters); a minus sign only in
// radix 10, other radixes write the value's bits as unsigned. 0 on success,
// EINVAL for no buffer or a bad radix, ERANGE when the text and its
// terminator do not fit (the buffer then holds "").
int _itow_s(int value, char16_t* buffer, std::size_t size, int radix);
int _i64tow_s(std::int64_t value, char16_t* buffer, std::size_t size, int radix);
