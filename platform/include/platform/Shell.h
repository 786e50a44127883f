#pragma once
// Shell services: special folders mapped to the XDG folders, starting files and
// addresses, folder-tree operations, and shortcuts as freedesktop .desktop
// files (a path ending in ".lnk" names the ".desktop" file beside it, so moving
// or deleting a shortcut by its Windows name works on the .desktop file).
//
// Special folders (the per-user and "all users" kinds map alike; there is no
// machine-wide writable place here):
//   desktop (0x00, 0x10, 0x19)          XDG_DESKTOP_DIR or ~/Desktop
//   programs, start menu (0x02, 0x0B, 0x16, 0x17)  $XDG_DATA_HOME/applications
//   startup (0x07, 0x18)                $XDG_CONFIG_HOME/autostart
//   documents (0x05, 0x2E)              XDG_DOCUMENTS_DIR or ~/Documents
//   pictures (0x27, 0x36)               XDG_PICTURES_DIR or ~/Pictures
//   roaming application data (0x1A)     $XDG_CONFIG_HOME (~/.config)
//   local and common application data (0x1C, 0x23)  $XDG_DATA_HOME (~/.local/share)
//   internet cache (0x20)               $XDG_CACHE_HOME (~/.cache)
//   program files (0x26, 0x2A)          ~/.local/opt
//   profile (0x28)                      $HOME

#include <string>
#include <string_view>
#include <vector>

#include "platform/WinTypes.h"

#define CSIDL_DESKTOP 0x0000
#define CSIDL_PROGRAMS 0x0002
#define CSIDL_PERSONAL 0x0005
#define CSIDL_STARTUP 0x0007
#define CSIDL_STARTMENU 0x000B
#define CSIDL_MYDOCUMENTS CSIDL_PERSONAL
#define CSIDL_DESKTOPDIRECTORY 0x0010
#define CSIDL_COMMON_STARTMENU 0x0016
#define CSIDL_COMMON_PROGRAMS 0x0017
#define CSIDL_COMMON_STARTUP 0x0018
#define CSIDL_COMMON_DESKTOPDIRECTORY 0x0019
#define CSIDL_APPDATA 0x001A
#define CSIDL_LOCAL_APPDATA 0x001C
#define CSIDL_INTERNET_CACHE 0x0020
#define CSIDL_COMMON_APPDATA 0x0023
#define CSIDL_PROGRAM_FILES 0x0026
#define CSIDL_MYPICTURES 0x0027
#define CSIDL_PROFILE 0x0028
#define CSIDL_PROGRAM_FILESX86 0x002A
#define CSIDL_COMMON_DOCUMENTS 0x002E
#define CSIDL_COMMON_PICTURES 0x0036
#define CSIDL_FLAG_CREATE 0x8000

struct ITEMIDLIST;
using LPITEMIDLIST = ITEMIDLIST*;
using LPCITEMIDLIST = const ITEMIDLIST*;
using PIDLIST_ABSOLUTE = ITEMIDLIST*;
using PCIDLIST_ABSOLUTE = const ITEMIDLIST*;

// The folder's path with "/" separators; FALSE / E_FAIL for a folder with no
// mapping. With CSIDL_FLAG_CREATE (or fCreate) the folder is created.
BOOL SHGetSpecialFolderPathW(HWND hwnd, LPWSTR pszPath, int csidl, BOOL fCreate);
HRESULT SHGetFolderPathW(HWND hwnd, int csidl, HANDLE hToken, DWORD dwFlags, LPWSTR pszPath);
// The item list holds the path; free it with ILFree.
HRESULT SHGetSpecialFolderLocation(HWND hwnd, int csidl, PIDLIST_ABSOLUTE* ppidl);
BOOL SHGetPathFromIDListW(PCIDLIST_ABSOLUTE pidl, LPWSTR pszPath);
void ILFree(PIDLIST_ABSOLUTE pidl);

// Creates the folder and its missing parents. ERROR_SUCCESS, ERROR_ALREADY_EXISTS
// when it was there, or the error.
int SHCreateDirectoryExW(HWND hwnd, LPCWSTR pszPath, const SECURITY_ATTRIBUTES* psa);

#define SE_ERR_FNF 2
#define SE_ERR_PNF 3
#define SE_ERR_ACCESSDENIED 5
#define SE_ERR_OOM 8
#define SE_ERR_NOASSOC 31

#define SEE_MASK_DEFAULT 0x00000000u
#define SEE_MASK_NOCLOSEPROCESS 0x00000040u
#define SEE_MASK_FLAG_NO_UI 0x00000400u
#define SEE_MASK_NOASYNC 0x00000100u

struct SHELLEXECUTEINFOW {
  DWORD cbSize;
  ULONG fMask;
  HWND hwnd;
  LPCWSTR lpVerb;
  LPCWSTR lpFile;
  LPCWSTR lpParameters;
  LPCWSTR lpDirectory;
  int nShow;
  HINSTANCE hInstApp;
  void* lpIDList;
  LPCWSTR lpClass;
  HKEY hkeyClass;
  DWORD dwHotKey;
  HANDLE hIcon;
  HANDLE hProcess;
};
using LPSHELLEXECUTEINFOW = SHELLEXECUTEINFOW*;

// Verbs "open" (or none), "runas" (elevation does not exist here: the program
// simply starts) and "explore". A program (an executable file) is started with
// the parameters in the given folder; a document, folder or http/https address
// goes to xdg-open. Addresses of other schemes are refused (SE_ERR_ACCESSDENIED),
// other verbs are not supported (SE_ERR_NOASSOC). Success is a value above 32.
HINSTANCE ShellExecuteW(HWND hwnd, LPCWSTR lpOperation, LPCWSTR lpFile, LPCWSTR lpParameters, LPCWSTR lpDirectory,
                        INT nShowCmd);
// SEE_MASK_NOCLOSEPROCESS hands back the process handle of the started program
// (of xdg-open when the file or address went there).
BOOL ShellExecuteExW(SHELLEXECUTEINFOW* pExecInfo);

#define FO_MOVE 0x0001u
#define FO_COPY 0x0002u
#define FO_DELETE 0x0003u
#define FO_RENAME 0x0004u
#define FOF_MULTIDESTFILES 0x0001u
#define FOF_SILENT 0x0004u
#define FOF_RENAMEONCOLLISION 0x0008u
#define FOF_NOCONFIRMATION 0x0010u
#define FOF_ALLOWUNDO 0x0040u
#define FOF_FILESONLY 0x0080u
#define FOF_SIMPLEPROGRESS 0x0100u
#define FOF_NOCONFIRMMKDIR 0x0200u
#define FOF_NOERRORUI 0x0400u

struct SHFILEOPSTRUCTW {
  HWND hwnd;
  UINT wFunc;
  LPCWSTR pFrom;  // names, each zero-terminated, with one more zero at the end
  LPCWSTR pTo;
  WORD fFlags;
  BOOL fAnyOperationsAborted;
  LPVOID hNameMappings;
  LPCWSTR lpszProgressTitle;
};
using LPSHFILEOPSTRUCTW = SHFILEOPSTRUCTW*;

// Never asks and never shows anything (the flags that silence Windows are the
// only behaviour here). Copy and move put a source into pTo when pTo is an
// existing folder, else make pTo the new name; rename fails when the target
// exists; delete removes whole trees without following links, but files in
// use (see DeleteFileW) stay with the folders that hold them while the rest
// goes, and the first such error is returned. "*" / "?" in the last part of a
// source name are patterns. 0 on success, else a Windows error code.
int SHFileOperationW(LPSHFILEOPSTRUCTW lpFileOp);

#define SHCNE_ATTRIBUTES 0x00000800L
#define SHCNE_UPDATEITEM 0x00002000L
#define SHCNE_ASSOCCHANGED 0x08000000L
#define SHCNE_INTERRUPT 0x80000000L
#define SHCNF_IDLIST 0x0000u
#define SHCNF_PATHW 0x0005u
#define SHCNF_FLUSH 0x1000u
// Desktops watch their folders themselves: nothing to tell them.
void SHChangeNotify(LONG wEventId, UINT uFlags, LPCVOID dwItem1, LPCVOID dwItem2);

namespace platform {

// The folder a CSIDL maps to, "/" separators, no trailing separator; empty
// when there is none.
std::u16string SpecialFolderPath(int csidl);

// A shortcut, kept as a .desktop file. The Windows fields are stored beside the
// desktop keys, so what is saved loads back exactly; a .desktop file made by
// someone else loads from its Exec, Path, Icon and Comment keys.
class ShellLink {
 public:
  void SetPath(std::u16string path) { m_path = std::move(path); }
  void SetArguments(std::u16string args) { m_arguments = std::move(args); }
  void SetDescription(std::u16string text) { m_description = std::move(text); }
  void SetWorkingDirectory(std::u16string dir) { m_workingDirectory = std::move(dir); }
  void SetIconLocation(std::u16string path, int index) {
    m_iconPath = std::move(path);
    m_iconIndex = index;
  }
  const std::u16string& Path() const { return m_path; }
  const std::u16string& Arguments() const { return m_arguments; }
  const std::u16string& Description() const { return m_description; }
  const std::u16string& WorkingDirectory() const { return m_workingDirectory; }
  const std::u16string& IconPath() const { return m_iconPath; }
  int IconIndex() const { return m_iconIndex; }

  // The file name may end in ".lnk" or ".desktop"; the display name is the
  // file name without its ending.
  bool Save(std::u16string_view file) const;
  bool Load(std::u16string_view file);

 private:
  std::u16string m_path;
  std::u16string m_arguments;  // Windows command-line text
  std::u16string m_description;
  std::u16string m_workingDirectory;
  std::u16string m_iconPath;
  int m_iconIndex = 0;
};

// The desktop-entry Exec value for a program and its Windows arguments: each
// word quoted by the desktop-entry rules, "%" doubled.
std::string DesktopExec(std::u16string_view program, std::u16string_view windowsArguments);

}  // namespace platform

namespace platform {

// "Start with the session" entries: $XDG_CONFIG_HOME/autostart/<name>.desktop
// whose Exec runs the Windows command line given (split by the Windows rules).
// The command text itself is kept in the entry and read back unchanged.
bool WriteAutostartEntry(std::u16string_view name, std::u16string_view command);
bool ReadAutostartEntry(std::u16string_view name, std::u16string* command);
bool RemoveAutostartEntry(std::u16string_view name);
// Names of the entries written by WriteAutostartEntry, in name order.
std::vector<std::u16string> AutostartEntries();

}  // namespace platform
