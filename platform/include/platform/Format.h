#pragma once
// The one printf-style formatter, with the Windows (MSVC runtime) rules. All
// formatting of the suite, wide and narrow, comes here.
//
// Conversions: %d %i %u %x %X %o %c %C %s %S %p %f %F %e %E %g %G %a %A %%.
//  - %s is the format's own width (wide in FormatW, narrow in FormatA) and %S
//    the other one; %hs / %hS are always narrow, %ls / %lS / %ws always wide;
//    likewise %c / %C / %hc / %lc / %wc. Text of the other width is converted
//    with the ANSI code page (GBK), as the Windows runtime does.
//  - A null string pointer prints "(null)".
//  - Size prefixes: hh, h, l (32 bits: long is 32-bit on Windows, so %ld and
//    %lu read a LONG / DWORD), ll, I64, I32, I (pointer size), j, z, t; L
//    with a floating conversion reads a long double.
//  - Flags - + space 0 #, a width and a precision, either of which may be *
//    (a negative * width means left-justify; a negative * precision means none).
//  - %p prints the pointer as 16 upper-case hex digits (pointers are 64-bit
//    here), zero-padded, as the Windows runtime prints a full pointer.
//  - Floating-point digits come from the C library.
//  - %n writes nothing (its argument is skipped), and an unknown conversion is
//    copied to the output as written: neither can corrupt memory.
// Precision limits what is read from a string argument (in its own units), so
// "%.3s" never reads past three units of an unterminated buffer.

#include <cstdarg>
#include <cstddef>
#include <string>

#include "platform/WinTypes.h"

#ifndef _TRUNCATE
#define _TRUNCATE (static_cast<std::size_t>(-1))
#endif

namespace platform {

std::u16string FormatW(const char16_t* format, ...);
std::u16string FormatVW(const char16_t* format, va_list args);
std::string FormatA(const char* format, ...);
std::string FormatVA(const char* format, va_list args);

}  // namespace platform

// Buffer writers under their Windows names. Buffer sizes are in units
// (WCHARs or chars) and include the terminator.
//
// wsprintfW: output cut to 1023 units plus terminator (the Windows limit);
// returns the units written.
int wsprintfW(LPWSTR buffer, LPCWSTR format, ...);
int wvsprintfW(LPWSTR buffer, LPCWSTR format, va_list args);
int wsprintfA(LPSTR buffer, LPCSTR format, ...);

// *printf_s: the whole text must fit; otherwise buffer[0] = 0 and -1.
int swprintf_s(WCHAR* buffer, std::size_t size, const WCHAR* format, ...);
int vswprintf_s(WCHAR* buffer, std::size_t size, const WCHAR* format, va_list args);
int sprintf_s(char* buffer, std::size_t size, const char* format, ...);
int vsprintf_s(char* buffer, std::size_t size, const char* format, va_list args);

// _sn*printf_s: at most `count` units (or as many as fit with _TRUNCATE), then
// a terminator. Returns the units written, or -1 when the text was cut; when
// count units do not fit and count is not _TRUNCATE: buffer[0] = 0 and -1.
int _snwprintf_s(WCHAR* buffer, std::size_t size, std::size_t count, const WCHAR* format, ...);
int _vsnwprintf_s(WCHAR* buffer, std::size_t size, std::size_t count, const WCHAR* format, va_list args);
int _snprintf_s(char* buffer, std::size_t size, std::size_t count, const char* format, ...);
int _vsnprintf_s(char* buffer, std::size_t size, std::size_t count, const char* format, va_list args);

// _sn*printf (old form): writes at most `count` units; adds the terminator
// only when there is room. Returns the length, or -1 when the text was cut.
int _snwprintf(WCHAR* buffer, std::size_t count, const WCHAR* format, ...);
int _vsnwprintf(WCHAR* buffer, std::size_t count, const WCHAR* format, va_list args);
int _snprintf(char* buffer, std::size_t count, const char* format, ...);
int _vsnprintf(char* buffer, std::size_t count, const char* format, va_list args);

// Standard swprintf on WCHAR: -1 (buffer terminated, cut) when it does not fit.
int swprintf(WCHAR* buffer, std::size_t size, const WCHAR* format, ...);
int vswprintf(WCHAR* buffer, std::size_t size, const WCHAR* format, va_list args);

// The array forms the suite uses with fixed buffers.
template <std::size_t N>
int swprintf_s(WCHAR (&buffer)[N], const WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = vswprintf_s(buffer, N, format, args);
  va_end(args);
  return n;
}
template <std::size_t N>
int sprintf_s(char (&buffer)[N], const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = vsprintf_s(buffer, N, format, args);
  va_end(args);
  return n;
}
template <std::size_t N>
int _snwprintf_s(WCHAR (&buffer)[N], std::size_t count, const WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = _vsnwprintf_s(buffer, N, count, format, args);
  va_end(args);
  return n;
}
template <std::size_t N>
int _snprintf_s(char (&buffer)[N], std::size_t count, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = _vsnprintf_s(buffer, N, count, format, args);
  va_end(args);
  return n;
}
