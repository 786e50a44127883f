/*
 * Renames the game centre's shortcuts and restarts programs once their running copy has gone. Run
 * parses the options and acts on them in a fixed order: shortcuts, then the 'd' program, then the
 * 'u' program with the decoded 'c' text as its command line. Before each start WaitForProgram
 * finds a running process by path, waits for it and ends it if it takes too long. Folder lookups
 * that fail give empty paths, which the later steps skip.
 */
#include "ShellHelper.h"

#include "CmdOptParser.h"
#include "platform/FileSystem.h"
#include "platform/KernelObject.h"
#include "platform/Module.h"
#include "platform/Process.h"
#include "platform/Shell.h"
#include "platform/Text.h"

namespace shellhelper {
namespace {

constexpr DWORD kModuleChars = 1024;

using GetModuleFileNameExFn = DWORD (*)(HANDLE, HMODULE, LPWSTR, DWORD);

// 'n' takes up to one argument so that stray bare words are filed there and do not stop the
// parsing.
const std::vector<OptionSpec>& OptionTable() {
  static const std::vector<OptionSpec> table = {
      {u'n', u"none", 0, 1},    {u'm', u"move", 0, 0}, {u'd', u"ludorix", 1, 1},
      {u'u', u"updater", 1, 1}, {u'c', u"cmd", 1, 1},
  };
  return table;
}

int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Empty when the folder can't be found. The id list belongs to this function and is freed whether
// or not it converts to a path.
std::u16string SpecialFolder(int csidl) {
  PIDLIST_ABSOLUTE pidl = nullptr;
  WCHAR path[MAX_PATH] = {};
  if (SUCCEEDED(SHGetSpecialFolderLocation(nullptr, csidl, &pidl)) && pidl) {
    if (!SHGetPathFromIDListW(pidl, path)) path[0] = 0;
    ILFree(pidl);
  }
  return path;
}

// Joins in a buffer as the shell calls do; empty when the folder is unknown
// or the result would not fit.
std::u16string Append(const std::u16string& folder, std::initializer_list<const char16_t*> parts,
                      size_t limit = kModuleChars) {
  if (folder.empty()) return {};
  std::u16string path = folder;
  for (const char16_t* part : parts) path += u"\\" + std::u16string(part);
  // Strictly less, to leave room for the terminator: 1023 characters at most with the default
  // limit.
  return path.size() < limit ? path : std::u16string();
}

// The result is not looked at, so one failed rename does not hold up the others.
void Move(const std::u16string& from, const std::u16string& to) {
  if (!from.empty() && !to.empty()) MoveFileW(from.c_str(), to.c_str());
}

void RenameProgramsFolder(const std::u16string& programs) {
  // The folder goes first: both links below are addressed through its new name.
  Move(Append(programs, {u"TarvelloNet", u"Tarvello游戏中心"}), Append(programs, {u"TarvelloNet", u"Mivora"}));
  Move(Append(programs, {u"TarvelloNet", u"Mivora", u"启动游戏中心.lnk"}),
       Append(programs, {u"TarvelloNet", u"Mivora", u"Mivora.lnk"}));
  Move(Append(programs, {u"TarvelloNet", u"Mivora", u"卸载游戏中心.lnk"}),
       Append(programs, {u"TarvelloNet", u"Mivora", u"卸载Mivora.lnk"}));
}

}  // namespace

// Gives the id of the first process whose program is the path or lies in the folder it names, or 0
// if there is none.
DWORD FindProcessByPath(const std::u16string& path) {
  HMODULE psapi = LoadLibraryW(u"Psapi.dll");
  if (!psapi) return 0;
  auto getModuleFileName = reinterpret_cast<GetModuleFileNameExFn>(GetProcAddress(psapi, "GetModuleFileNameExW"));
  HANDLE snapshot = getModuleFileName ? CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0) : INVALID_HANDLE_VALUE;
  DWORD found = 0;
  if (snapshot != INVALID_HANDLE_VALUE) {
    // Only the program itself or programs inside the folder named: a bare
    // prefix would also match "C:\Games\Lud" against "C:\Games\Ludorix.exe".
    const std::u16string want = platform::ComparableProgramPath(path);
    // This process may itself run from the folder named; without the skip the caller could wait
    // for it and then end it.
    const DWORD self = GetCurrentProcessId();
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless the size is set beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL ok = Process32FirstW(snapshot, &entry); ok && !found && !want.empty();
         ok = Process32NextW(snapshot, &entry)) {
      if (entry.th32ProcessID == self) continue;
      HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, entry.th32ProcessID);
      if (!process) continue;
      WCHAR module[kModuleChars] = {};
      DWORD n = getModuleFileName(process, nullptr, module, kModuleChars);
      CloseHandle(process);
      std::u16string have = platform::ComparableProgramPath(std::u16string_view(module, n));
      // The match must end at a path separator, either the last character of the wanted path or
      // the next one in the found path.
      bool inside = have.size() > want.size() && have.compare(0, want.size(), want) == 0 &&
                    (want.back() == u'/' || have[want.size()] == u'/');
      if (n && (have == want || inside)) found = entry.th32ProcessID;
    }
    CloseHandle(snapshot);
  }
  // Only now, since getModuleFileName points into the library.
  FreeLibrary(psapi);
  return found;
}

// Deals with one process, the first match. Returns at once when none is found or it can't be
// opened.
void WaitForProgram(const std::u16string& path, DWORD timeoutMs) {
  DWORD pid = FindProcessByPath(path);
  if (!pid) return;
  HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pid);
  if (!process) return;
  if (WaitForSingleObject(process, timeoutMs) == WAIT_TIMEOUT) {
    TerminateProcess(process, 0);
    // TerminateProcess does not wait for the process to be gone, so this does, for a limited time.
    WaitForSingleObject(process, kWaitForProgramMs);
  }
  CloseHandle(process);
}

// Undoes EncodeCmd: "%2D" gives 2 * 16 + 13 = 45, a "-". A "%" without two hex digits after it
// stays as it is. Bytes are gathered first and converted at the end, because one character may
// span several escapes.
std::u16string DecodeCmd(std::u16string_view text) {
  std::string bytes;
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    int hi = i + 2 < text.size() && c == u'%' ? HexDigit(text[i + 1]) : -1;
    int lo = hi >= 0 ? HexDigit(text[i + 2]) : -1;
    if (c == u'%' && hi >= 0 && lo >= 0) {
      bytes += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else if (c < 0x80) {
      bytes += static_cast<char>(c);
    } else {
      // Text the encoder left as it was stays itself, not its low byte.
      bytes += platform::WideToUtf8(text.substr(i, 1));
    }
  }
  return platform::Utf8ToWide(bytes);
}

// Everything but ASCII letters and digits is escaped, so "-a b" becomes "%2Da%20b". With no dash,
// slash or space left, the option parser takes the text as one argument and not as an option.
std::u16string EncodeCmd(std::u16string_view text) {
  std::u16string out;
  // Unsigned, so that c >> 4 stays within 0 to 15 for bytes above 0x7F.
  for (unsigned char c : platform::WideToUtf8(text)) {
    bool plain = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (plain) {
      out += static_cast<char16_t>(c);
    } else {
      out += u'%';
      out += u"0123456789ABCDEF"[c >> 4];
      out += u"0123456789ABCDEF"[c & 0xF];
    }
  }
  return out;
}

void MoveShortcuts() {
  const int desktops[] = {CSIDL_COMMON_DESKTOPDIRECTORY, CSIDL_DESKTOP};
  const int programs[] = {CSIDL_COMMON_PROGRAMS, CSIDL_PROGRAMS};
  const int appData[] = {CSIDL_COMMON_APPDATA, CSIDL_APPDATA};
  for (int csidl : desktops) {
    std::u16string folder = SpecialFolder(csidl);
    Move(Append(folder, {u"Tarvello游戏中心.lnk"}), Append(folder, {u"Mivora.lnk"}));
  }
  for (int csidl : appData) {
    std::u16string folder = SpecialFolder(csidl);
    Move(Append(folder, {u"Microsoft", u"Internet Explorer", u"Quick Launch", u"Tarvello游戏中心.lnk"}),
         Append(folder, {u"Microsoft", u"Internet Explorer", u"Quick Launch", u"Mivora.lnk"}));
  }
  // Unpinning needs the link under its old folder name, so it comes before RenameProgramsFolder.
  for (int csidl : programs) {
    std::u16string link = Append(SpecialFolder(csidl), {u"TarvelloNet", u"Tarvello游戏中心", u"启动游戏中心.lnk"});
    if (!link.empty()) ShellExecuteW(nullptr, u"TaskbarUnpin", link.c_str(), nullptr, nullptr, SW_HIDE);
  }
  for (int csidl : appData) {
    std::u16string pinned = Append(SpecialFolder(csidl), {u"Microsoft", u"Internet Explorer", u"Quick Launch",
                                                          u"User Pinned", u"TaskBar", u"启动游戏中心.lnk"},
                                   MAX_PATH);
    if (!pinned.empty()) DeleteFileW(pinned.c_str());
  }
  RenameProgramsFolder(SpecialFolder(CSIDL_COMMON_PROGRAMS));
  RenameProgramsFolder(SpecialFolder(CSIDL_PROGRAMS));
  // Last, so that the shell looks again when the new names are in place.
  for (LONG event : {SHCNE_INTERRUPT, SHCNE_ASSOCCHANGED, SHCNE_UPDATEITEM, SHCNE_ATTRIBUTES})
    SHChangeNotify(event, SHCNF_FLUSH, nullptr, nullptr);
}

// Options read before a parse error still take effect, and the result is 0 either way. waitMs is
// the limit for each of the two waits.
int Run(const std::vector<std::u16string>& argv, DWORD waitMs) {
  CmdOptParser parser(OptionTable());
  parser.Parse(argv);
  if (parser.Has(u'm')) MoveShortcuts();
  std::u16string ludorix = parser.Value(u'd');
  if (!ludorix.empty()) {
    WaitForProgram(ludorix, waitMs);
    ShellExecuteW(nullptr, u"open", ludorix.c_str(), u"--self", nullptr, SW_SHOW);
  }
  std::u16string updater = parser.Value(u'u');
  if (!updater.empty()) {
    WaitForProgram(updater, waitMs);
    // Without a 'c' option this is empty and the updater starts with no arguments.
    std::u16string cmd = DecodeCmd(parser.Value(u'c'));
    ShellExecuteW(nullptr, u"open", updater.c_str(), cmd.c_str(), nullptr, SW_SHOW);
  }
  return 0;
}

}  // namespace shellhelper
