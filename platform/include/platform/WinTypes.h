/*
 * Gives code written against the Win32 headers the same type names, macros and struct layouts on
 * another platform. Scalars map to fixed-width integers where the size matters, while the _PTR
 * family, WPARAM, LPARAM and LRESULT grow with the pointer size. The packing macros and the handle
 * conversions move values between those two worlds, so their casts decide whether upper bits are
 * cut off, zeroed or sign-extended. Apart from two small conversions and a GUID comparison there
 * is no behaviour and no state here.
 */
#pragma once
// The Windows scalar types, handles and plain structs the suite's code names.
// Widths follow 32-bit Windows where files, shared memory or the wire depend on
// them (DWORD, LONG, HWND values); pointer-sized types follow the machine.

#include <cstddef>
#include <cstdint>

using BOOL = int;
using BOOLEAN = unsigned char;
using BYTE = std::uint8_t;
using CHAR = char;
using UCHAR = unsigned char;
using WCHAR = char16_t;
using TCHAR = WCHAR;
using SHORT = std::int16_t;
using USHORT = std::uint16_t;
using WORD = std::uint16_t;
using INT = int;
using UINT = unsigned int;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using DWORD = std::uint32_t;
using INT32 = std::int32_t;
using UINT32 = std::uint32_t;
using INT64 = std::int64_t;
using UINT64 = std::uint64_t;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using DWORD64 = std::uint64_t;
using FLOAT = float;
using INT_PTR = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using LONG_PTR = std::intptr_t;
using ULONG_PTR = std::uintptr_t;
using DWORD_PTR = std::uintptr_t;
using SIZE_T = std::size_t;
using WPARAM = UINT_PTR;
using LPARAM = LONG_PTR;
using LRESULT = LONG_PTR;
using HRESULT = std::int32_t;
using ATOM = WORD;
using LCID = DWORD;

using LPVOID = void*;
using LPCVOID = const void*;
using PVOID = void*;
using LPBYTE = BYTE*;
using LPDWORD = DWORD*;
using LPLONG = LONG*;
using LPBOOL = BOOL*;
using LPSTR = char*;
using LPCSTR = const char*;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using LPTSTR = LPWSTR;
using LPCTSTR = LPCWSTR;
using PWSTR = LPWSTR;
using PCWSTR = LPCWSTR;

#ifndef TRUE
// BOOL is a plain int, so any nonzero value counts as true; test against FALSE or zero, not for
// equality with TRUE.
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
#ifndef MAX_PATH
#define MAX_PATH 260
#endif
#ifndef INFINITE
#define INFINITE 0xFFFFFFFFu
#endif

// The first argument is the low byte: MAKEWORD(0x34, 0x12) gives 0x1234.
#define MAKEWORD(a, b) ((WORD)(((BYTE)((DWORD_PTR)(a) & 0xff)) | ((WORD)((BYTE)((DWORD_PTR)(b) & 0xff))) << 8))
// The high half is widened to an unsigned DWORD before the shift, so a set top bit does not
// overflow a signed int. MAKELONG(1, 0x8000) has the bits 0x80000001 and is negative as a LONG.
#define MAKELONG(a, b) ((LONG)(((WORD)((DWORD_PTR)(a) & 0xffff)) | ((DWORD)((WORD)((DWORD_PTR)(b) & 0xffff))) << 16))
#define LOWORD(l) ((WORD)((DWORD_PTR)(l) & 0xffff))
#define HIWORD(l) ((WORD)((DWORD_PTR)(l) >> 16))
#define LOBYTE(w) ((BYTE)((DWORD_PTR)(w) & 0xff))
#define HIBYTE(w) ((BYTE)((DWORD_PTR)(w) >> 8))
// The step through DWORD clears the upper half of a 64-bit WPARAM; a negative LONG converted
// directly would fill it with ones.
#define MAKEWPARAM(l, h) ((WPARAM)(DWORD)MAKELONG(l, h))
#define MAKELPARAM(l, h) ((LPARAM)(DWORD)MAKELONG(l, h))
// The cast to short restores the sign, so 0xFFFF reads as -1 and not 65535; plain LOWORD would
// lose negative coordinates.
#define GET_X_LPARAM(lp) ((int)(short)LOWORD(lp))
#define GET_Y_LPARAM(lp) ((int)(short)HIWORD(lp))

// Opaque handle types, as on Windows: distinct pointer types so they do not mix.
#define SUITE_DECLARE_HANDLE(name) \
  struct name##__ {                \
    int unused;                    \
  };                               \
  using name = name##__*
SUITE_DECLARE_HANDLE(HWND);
SUITE_DECLARE_HANDLE(HINSTANCE);
SUITE_DECLARE_HANDLE(HICON);
SUITE_DECLARE_HANDLE(HBITMAP);
SUITE_DECLARE_HANDLE(HDC);
SUITE_DECLARE_HANDLE(HFONT);
SUITE_DECLARE_HANDLE(HBRUSH);
SUITE_DECLARE_HANDLE(HPEN);
SUITE_DECLARE_HANDLE(HRGN);
SUITE_DECLARE_HANDLE(HMENU);
SUITE_DECLARE_HANDLE(HCURSOR);
SUITE_DECLARE_HANDLE(HMONITOR);
SUITE_DECLARE_HANDLE(HKEY);
SUITE_DECLARE_HANDLE(HGLOBAL);
SUITE_DECLARE_HANDLE(HIMC);
using HMODULE = HINSTANCE;
using HGDIOBJ = void*;
using HANDLE = void*;
using HLOCAL = HANDLE;
#undef SUITE_DECLARE_HANDLE

// All bits set, hence not null: a null check does not catch it.
#define INVALID_HANDLE_VALUE ((HANDLE)(LONG_PTR)-1)

// Window handles are 32-bit numbers unique in the user's session, so they can
// travel in shared memory and on command lines.
inline DWORD HandleToUlong(const void* h) { return static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(h)); }
// Zero-extends, so a 32-bit window number survives the round trip through HandleToUlong.
inline HWND UlongToHwnd(DWORD v) { return reinterpret_cast<HWND>(static_cast<ULONG_PTR>(v)); }

struct POINT {
  LONG x;
  LONG y;
};
using LPPOINT = POINT*;

struct SIZE {
  LONG cx;
  LONG cy;
};
using LPSIZE = SIZE*;

struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};
using LPRECT = RECT*;
using LPCRECT = const RECT*;

// Aligned for DWORD only, so join the halves arithmetically instead of casting to a 64-bit
// pointer. High 1 with low 0 means 4294967296 units.
struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};
using LPFILETIME = FILETIME*;

struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};
using LPSYSTEMTIME = SYSTEMTIME*;

// The halves overlay QuadPart in little-endian order, and the sign lives in HighPart: QuadPart -1
// reads as LowPart 0xFFFFFFFF and HighPart -1.
union LARGE_INTEGER {
  struct {
    DWORD LowPart;
    LONG HighPart;
  } u;
  LONGLONG QuadPart;
};

union ULARGE_INTEGER {
  struct {
    DWORD LowPart;
    DWORD HighPart;
  } u;
  ULONGLONG QuadPart;
};

struct SECURITY_ATTRIBUTES {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
};
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;
using PSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

struct GUID {
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];
};
using IID = GUID;
using CLSID = GUID;
using REFIID = const IID&;
using REFCLSID = const CLSID&;
// IID and CLSID are aliases of GUID, so this one overload compares them too.
inline bool operator==(const GUID& a, const GUID& b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.Data4[i] != b.Data4[i]) return false;
  return true;
}

#define S_OK ((HRESULT)0)
#define S_FALSE ((HRESULT)1)
// As a 64-bit long this constant would be positive; the cast to 32-bit HRESULT makes it negative,
// which FAILED relies on.
#define E_NOTIMPL ((HRESULT)0x80004001L)
#define E_NOINTERFACE ((HRESULT)0x80004002L)
#define E_POINTER ((HRESULT)0x80004003L)
#define E_ABORT ((HRESULT)0x80004004L)
#define E_FAIL ((HRESULT)0x80004005L)
#define E_UNEXPECTED ((HRESULT)0x8000FFFFL)
#define E_OUTOFMEMORY ((HRESULT)0x8007000EL)
#define E_INVALIDARG ((HRESULT)0x80070057L)
// Tests the sign only, so S_FALSE (1) also counts as success; comparing with S_OK is stricter.
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)

// Show commands (ShowWindow, ShellExecuteW, CreateProcessW's startup info).
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
// Same value as SW_SHOWNORMAL, so one switch cannot have a case for both; SW_SHOWMAXIMIZED and
// SW_MAXIMIZE pair up likewise.
#define SW_NORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_MAXIMIZE 3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWMINNOACTIVE 7
#define SW_SHOWNA 8
#define SW_RESTORE 9
#define SW_SHOWDEFAULT 10
