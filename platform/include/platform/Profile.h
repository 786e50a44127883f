#pragma once
// The ini profile API, with the matching Windows applies: section and key names
// compare without case and with surrounding blanks trimmed, lines starting with
// ";" are comments, the first of duplicate sections or keys wins, and a value
// enclosed in matching quotes loses them.
//
// Files are read as UTF-16LE (byte-order mark), UTF-8 (with or without mark) or
// GBK, and written back in the form they had; a new file is UTF-8 with CR LF.
// A write replaces the file in one rename, so a reader in another process sees
// either the old or the new file. Any thread; calls on one file are serialised
// inside this process.

#include <memory>

#include "platform/WinTypes.h"

// Returns the characters copied without the terminating zero. A null section
// lists the section names, a null key the key names of the section, each
// zero-terminated with one more zero at the end; when the list does not fit it
// is cut and the result is size - 2. A value that does not fit is cut and the
// result is size - 1. A missing key gives the default without trailing blanks.
DWORD GetPrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpDefault, LPWSTR lpReturnedString,
                               DWORD nSize, LPCWSTR lpFileName);

// Decimal with an optional sign, or hexadecimal after "0x"; reading stops at the
// first other character (so "12ab" is 12 and "abc" is 0). Missing key: nDefault.
UINT GetPrivateProfileIntW(LPCWSTR lpAppName, LPCWSTR lpKeyName, INT nDefault, LPCWSTR lpFileName);

// Null value deletes the key, null key deletes the whole section. Creates the
// file and the section as needed; deleting from a missing file creates nothing.
BOOL WritePrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpString, LPCWSTR lpFileName);

// Same list as GetPrivateProfileStringW with a null section.
DWORD GetPrivateProfileSectionNamesW(LPWSTR lpszReturnBuffer, DWORD nSize, LPCWSTR lpFileName);

namespace platform {

// One ini file read and indexed once, for a reader of many keys: each call
// above reads the whole file again. The same rules as those calls; later
// changes of the file are not seen. One thread at a time.
class ProfileSnapshot {
 public:
  explicit ProfileSnapshot(LPCWSTR lpFileName);
  ProfileSnapshot(const ProfileSnapshot&) = delete;
  ProfileSnapshot& operator=(const ProfileSnapshot&) = delete;
  ~ProfileSnapshot();

  // False when the file is missing or cannot be read; it then reads as empty.
  bool IsLoaded() const;
  DWORD GetString(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpDefault, LPWSTR lpReturnedString,
                  DWORD nSize) const;
  UINT GetInt(LPCWSTR lpAppName, LPCWSTR lpKeyName, INT nDefault) const;
  DWORD GetSectionNames(LPWSTR lpszReturnBuffer, DWORD nSize) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace platform
