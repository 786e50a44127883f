/*
 * Cuts paths, finds running programs, reads a hardware address and writes or reads shortcuts,
 * keeping no state between calls. The path functions work on the text alone, except the existence
 * check, which asks the system. Program lookups share one walk over a process snapshot and compare
 * names in one reduced form, so a count and an id lookup agree on what matches. Shortcuts go
 * through a platform link object that is filled first and saved last.
 */
#include "utilon/CommonUtilsEx.h"

#include <dirent.h>

#include <fstream>

#include "platform/FileSystem.h"
#include "platform/Process.h"
#include "platform/Shell.h"
#include "platform/Text.h"

namespace CommonUtils {

namespace {

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// Both sides of a comparison must pass through here: "Game.EXE" and "game" both give "game". A
// name that is just ".exe" is kept, since cutting it would leave an empty key.
std::u16string ProgramKey(const std::u16string& name) {
  std::u16string key;
  for (char16_t c : name) key.push_back(c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c);
  if (key.size() > 4 && key.compare(key.size() - 4, 4, u".exe") == 0) key.resize(key.size() - 4);
  return key;
}

// Calls visit for each process until it returns false. A failed snapshot looks the same as no
// processes.
template <class Visit>
void ForEachProcess(Visit visit) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE || !snapshot) return;
  PROCESSENTRY32W entry{};
  // Process32FirstW fails unless the size is set beforehand.
  entry.dwSize = sizeof entry;
  for (BOOL ok = Process32FirstW(snapshot, &entry); ok; ok = Process32NextW(snapshot, &entry)) {
    // Leaves the loop rather than the function, so the snapshot handle is still closed.
    if (!visit(entry)) break;
  }
  CloseHandle(snapshot);
}

}  // namespace

std::u16string GetSpecialFolder(int csidl) { return platform::SpecialFolderPath(csidl); }

std::u16string GetDirPath(const std::u16string& path) {
  std::size_t end = path.size();
  while (end > 1 && IsSeparator(path[end - 1])) --end;
  // Trailing separators are already passed over: for "a\b\" end is 3, cut stops at 2 and the
  // result is "a".
  std::size_t cut = end;
  while (cut > 0 && !IsSeparator(path[cut - 1])) --cut;
  if (cut == 0) return {};
  if (cut == 1) return path.substr(0, 1);  // the root "/"
  return path.substr(0, cut - 1);
}

std::u16string GetPathExt(const std::u16string& path, const std::u16string& dot) {
  if (dot.empty()) return {};
  std::size_t start = path.size();
  while (start > 0 && !IsSeparator(path[start - 1])) --start;
  const std::size_t at = path.rfind(dot);
  // A match before the last component belongs to a folder: in "a.b\c" it is at 1 but the name
  // starts at 4.
  if (at == std::u16string::npos || at < start) return {};
  return path.substr(at);
}

bool IsPathExists(const std::u16string& path) { return !path.empty() && PathFileExistsW(path.c_str()) != FALSE; }

std::u16string GetFileName(const std::u16string& path, bool withExtension) {
  std::size_t end = path.size();
  while (end > 0 && IsSeparator(path[end - 1])) --end;
  std::size_t start = end;
  while (start > 0 && !IsSeparator(path[start - 1])) --start;
  std::u16string name = path.substr(start, end - start);
  if (!withExtension) {
    const std::size_t dot = name.rfind(u'.');
    // A leading dot is part of the name, so ".profile" stays whole.
    if (dot != std::u16string::npos && dot > 0) name.resize(dot);
  }
  return name;
}

std::u16string FormatDirPath(const std::u16string& path) {
  if (path.empty()) return path;
  std::u16string out = path;
  while (out.size() > 1 && IsSeparator(out.back())) out.pop_back();
  if (IsSeparator(out.back())) return out;
  out.push_back(out.find(u'\\') != std::u16string::npos ? u'\\' : u'/');
  return out;
}

int GameRunningCount(const std::u16string& name) {
  if (name.empty()) return 0;
  const std::u16string key = ProgramKey(name);
  int count = 0;
  ForEachProcess([&](const PROCESSENTRY32W& entry) {
    if (ProgramKey(entry.szExeFile) == key) ++count;
    return true;
  });
  return count;
}

unsigned int GetProcessId(const std::u16string& name) {
  const std::u16string key = ProgramKey(name);
  unsigned int id = 0;
  ForEachProcess([&](const PROCESSENTRY32W& entry) {
    if (ProgramKey(entry.szExeFile) != key) return true;
    id = entry.th32ProcessID;
    return false;
  });
  return id;
}

std::u16string GetMacAddr() {
  if (DIR* dir = ::opendir("/sys/class/net")) {
    std::string found;
    while (dirent* e = ::readdir(dir)) {
      const std::string name = e->d_name;
      if (name == "." || name == ".." || name == "lo") continue;
      std::ifstream in("/sys/class/net/" + name + "/address");
      std::string address;
      if (!(in >> address) || address.size() != 17 || address == "00:00:00:00:00:00") continue;
      // Directory order is not fixed, so the lowest adapter name wins, "eth0" before "wlan0".
      // found holds the 17-character address, a space, then the name from offset 18.
      if (found.empty() || name < found.substr(18)) found = address + " " + name;
    }
    ::closedir(dir);
    if (!found.empty()) {
      std::u16string out;
      for (char c : found.substr(0, 17)) out.push_back(c == ':' ? u'-' : static_cast<char16_t>(std::toupper(c)));
      return out;
    }
  }
  std::ifstream id("/etc/machine-id");
  std::string text;
  id >> text;
  return platform::Utf8ToWide(text);
}

bool CreateShortCut(const std::u16string& target, const std::u16string& linkPath, const std::u16string& arguments,
                    const std::u16string& workDir, const std::u16string& description) {
  platform::ShellLink link;
  link.SetPath(target);
  link.SetArguments(arguments);
  // Without a workDir the program starts in its own folder.
  link.SetWorkingDirectory(workDir.empty() ? GetDirPath(target) : workDir);
  link.SetDescription(description);
  link.SetIconLocation(target, 0);
  return link.Save(linkPath);
}

std::u16string GetShortCutTarget(const std::u16string& linkPath) {
  platform::ShellLink link;
  if (!link.Load(linkPath)) return {};
  return link.Path();
}

}  // namespace CommonUtils
