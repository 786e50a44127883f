#include "games/GameSearchStrategy.h"

#include <algorithm>
#include <cwctype>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

#include "GameLog.h"
#include "games/GameCenter.h"
#include "platform/FileSystem.h"
#include "platform/Module.h"
#include "platform/Process.h"
#include "platform/Profile.h"
#include "platform/Registry.h"
#include "platform/Shell.h"
#include "platform/Text.h"
#include "runtime/CodeConversion.h"
#include "utilon/CommonUtilsEx.h"

namespace {

constexpr int kCommonAppData = 35;
constexpr int kPrograms = 2;
constexpr int kDesktop = 0;
constexpr int kRoamingAppData = 26;

std::vector<std::u16string> g_gameApps;
std::map<std::u16string, std::u16string> g_recent;  // lower-case file name -> program path

void FileLog(const char16_t* format, const std::u16string& a, const std::u16string& b = u"") {
  CSingleton<FileLogger>::Instance().Log(0, __LINE__, u"" __FILE__, format, a.c_str(), b.c_str());
}

bool Exists(const std::u16string& path) { return PathFileExistsW(path.c_str()) != FALSE; }

std::u16string Join(const std::u16string& folder, const std::u16string& name) {
  if (folder.empty()) return name;
  const char16_t last = folder.back();
  if (last == u'\\' || last == u'/') return folder + name;
  // Paths the system handed back use "/": keep to one separator.
  return folder + (folder.find(u'/') != std::u16string::npos ? u"/" : u"\\") + name;
}

bool EndsWithNoCase(const std::u16string& text, const std::u16string& tail) {
  if (text.size() < tail.size()) return false;
  return platform::CompareNoCase(text.substr(text.size() - tail.size()), tail) == 0;
}

// Shortcuts here are .desktop files; a Windows ".lnk" name maps to one.
bool IsShortcutName(const std::u16string& name) {
  if (name.find(u"lnk") != std::u16string::npos) return true;
  return name.size() > 8 && name.compare(name.size() - 8, 8, u".desktop") == 0;
}

void BuildRecentTable() {
  // Marker: the scan runs once per process.
  const std::u16string marker(1, u'a');
  g_recent.emplace(marker, marker);
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Microsoft\\Windows\\ShellNoRoam\\MUICache", 0, KEY_READ, &key) !=
          ERROR_SUCCESS &&
      RegOpenKeyExW(HKEY_CLASSES_ROOT, u"Local Settings\\Software\\Microsoft\\Windows\\Shell\\MUICache", 0, KEY_READ,
                    &key) != ERROR_SUCCESS)
    return;
  for (DWORD index = 0;; ++index) {
    char16_t name[260] = {};
    DWORD nameLength = 260;
    BYTE data[520];
    DWORD dataLength = sizeof data;
    DWORD type = 0;
    if (RegEnumValueW(key, index, name, &nameLength, nullptr, &type, data, &dataLength) != ERROR_SUCCESS) break;
    const std::u16string valueName(name, nameLength);
    for (const std::u16string& program : g_gameApps) {
      if (program.empty() || valueName.find(program) == std::u16string::npos || !Exists(valueName)) continue;
      g_recent[CodeConversion::_ttolower(CommonUtils::GetFileName(valueName, true))] = valueName;
    }
  }
  RegCloseKey(key);
}

// The programs of a ProcessListScope: comparable file name and folder.
struct RunningProgram {
  std::u16string name;
  std::u16string folder;
};
// The outermost ProcessListScope's list, read on a helper thread while its
// own thread goes on with what needs no list; taken on first use there.
struct ProcessListing {
  DWORD thread = 0;
  std::future<std::vector<RunningProgram>> pending;
  std::optional<std::vector<RunningProgram>> list;
};
std::unique_ptr<ProcessListing> g_processListing;
int g_processListDepth = 0;

// The scope's list on its thread, else null.
const std::vector<RunningProgram>* ScopedProcessList() {
  ProcessListing* listing = g_processListing.get();
  if (!listing || listing->thread != GetCurrentThreadId()) return nullptr;
  if (!listing->list) listing->list = listing->pending.get();
  return &*listing->list;
}

// What a ProcessListScope keeps for its thread besides the process list: the
// special folders, the app-data list and each searched folder's shortcut
// targets, read once for all the games instead of once a game.
struct SearchCache {
  DWORD thread = 0;
  std::map<int, std::u16string> specialFolders;
  std::map<std::u16string, std::unique_ptr<platform::ProfileSnapshot>> lists;
  std::map<std::u16string, std::vector<std::u16string>> shortcutTargets;
};
std::unique_ptr<SearchCache> g_searchCache;

SearchCache* CacheHere() {
  return g_searchCache && g_searchCache->thread == GetCurrentThreadId() ? g_searchCache.get() : nullptr;
}

std::u16string SpecialFolder(int which) {
  SearchCache* cache = CacheHere();
  if (!cache) return CommonUtils::GetSpecialFolder(which);
  auto found = cache->specialFolders.find(which);
  if (found == cache->specialFolders.end())
    found = cache->specialFolders.emplace(which, CommonUtils::GetSpecialFolder(which)).first;
  return found->second;
}

// Calls visit (comparable file name, program path or empty when it cannot be
// read) for every process, until it returns false.
void ForEachProcess(const std::function<bool(const std::u16string&, const std::u16string&)>& visit) {
  HMODULE psapi = LoadLibraryW(u"Psapi.dll");
  if (!psapi) return;
  using ModulePath = DWORD (*)(HANDLE, HMODULE, LPWSTR, DWORD);
  auto modulePath = reinterpret_cast<ModulePath>(GetProcAddress(psapi, "GetModuleFileNameExW"));
  HANDLE snapshot = modulePath ? CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0) : INVALID_HANDLE_VALUE;
  if (snapshot != INVALID_HANDLE_VALUE && snapshot) {
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    bool more = true;
    for (BOOL ok = Process32FirstW(snapshot, &entry); ok && more; ok = Process32NextW(snapshot, &entry)) {
      char16_t path[1024] = {};
      if (HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, entry.th32ProcessID)) {
        if (modulePath(process, nullptr, path, 1024) == 0) path[0] = 0;
        CloseHandle(process);
      }
      more = visit(platform::ComparableProgramPath(entry.szExeFile), path);
    }
    CloseHandle(snapshot);
  }
  FreeLibrary(psapi);
}

std::vector<std::u16string> g_driveRootsForTesting;
bool g_driveRootsReplaced = false;

std::vector<std::u16string> FixedDriveRoots() {
  if (g_driveRootsReplaced) return g_driveRootsForTesting;
  std::vector<std::u16string> roots;
  const DWORD mask = GetLogicalDrives();
  for (int i = 0; i < 26; ++i) {
    if (!(mask & (1u << i))) continue;
    const std::u16string root = {static_cast<char16_t>(u'A' + i), u':', u'\\'};
    // Searched and logged as the system names the drive's folder.
    if (GetDriveTypeW(root.c_str()) == DRIVE_FIXED) roots.push_back(platform::Utf8ToWide(platform::NativePath(root)));
  }
  return roots;
}

}  // namespace

namespace GameSearchStrategy {

void ForgetRecentRunsForTesting() { g_recent.clear(); }

void SetDriveRootsForTesting(const std::vector<std::u16string>* roots) {
  g_driveRootsReplaced = roots != nullptr;
  g_driveRootsForTesting = roots ? *roots : std::vector<std::u16string>();
}

std::u16string GetAppDataGamePath(int gameId) {
  const std::u16string ini = Join(SpecialFolder(kCommonAppData), u"TarvelloLaucher.ini");
  char16_t value[1024] = {};
  if (SearchCache* cache = CacheHere()) {
    std::unique_ptr<platform::ProfileSnapshot>& list = cache->lists[ini];
    if (!list) list = std::make_unique<platform::ProfileSnapshot>(ini.c_str());
    list->GetString(CodeConversion::i2t(gameId).c_str(), u"InstallPath", u"", value, 1024);
  } else {
    GetPrivateProfileStringW(CodeConversion::i2t(gameId).c_str(), u"InstallPath", u"", value, 1024, ini.c_str());
  }
  const std::u16string result = value;
  FileLog(u"搜索app data目录:%s (%s)", ini, result);
  return result;
}

std::u16string GetRecentProcessGamePath(const char16_t* programName, int levelUp) {
  if (g_recent.empty()) BuildRecentTable();
  if (!programName || !*programName) return {};
  auto it = g_recent.find(CodeConversion::_ttolower(programName));
  if (it == g_recent.end()) return {};
  std::u16string folder = CommonUtils::GetDirPath(it->second);
  if (levelUp) folder = CommonUtils::GetDirPath(folder);
  return folder;
}

std::u16string GetRecentProcessGamePath(const wchar_t* programName, int levelUp) {
  if (!programName) return GetRecentProcessGamePath(static_cast<const char16_t*>(nullptr), levelUp);
  std::u16string name;
  for (const wchar_t* p = programName; *p; ++p) name.push_back(static_cast<char16_t>(*p));
  return GetRecentProcessGamePath(name.c_str(), levelUp);
}

std::u16string GetGrandParentPath(const std::u16string& path) {
  return CommonUtils::GetDirPath(CommonUtils::GetDirPath(path));
}

namespace {
// The existing targets of the folder's shortcuts, in the folder's order.
std::vector<std::u16string> ShortcutTargets(const std::u16string& folder) {
  std::vector<std::u16string> targets;
  WIN32_FIND_DATAW data{};
  HANDLE find = FindFirstFileW(Join(folder, u"*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return targets;
  do {
    const std::u16string name = data.cFileName;
    if (name == u"." || name == u".." || data.dwFileAttributes == FILE_ATTRIBUTE_DIRECTORY) continue;
    if (!IsShortcutName(name)) continue;
    const std::u16string path = Join(folder, name);
    if (!Exists(path)) continue;
    platform::ShellLink link;
    if (!link.Load(path)) continue;
    std::u16string target = link.Path();
    if (!target.empty() && Exists(target)) targets.push_back(std::move(target));
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return targets;
}
}  // namespace

std::u16string GetGamePath(const std::u16string& folder, const std::u16string& linkName) {
  // No program name names no program: it would match every shortcut.
  if (linkName.empty()) return {};
  std::vector<std::u16string> own;
  const std::vector<std::u16string>* targets = &own;
  if (SearchCache* cache = CacheHere()) {
    auto found = cache->shortcutTargets.find(folder);
    if (found == cache->shortcutTargets.end())
      found = cache->shortcutTargets.emplace(folder, ShortcutTargets(folder)).first;
    targets = &found->second;
  } else {
    own = ShortcutTargets(folder);
  }
  for (const std::u16string& target : *targets)
    if (target.size() > linkName.size() && EndsWithNoCase(target, linkName)) return CommonUtils::GetDirPath(target);
  return {};
}

std::u16string GetStartMenuGamePath(const std::u16string& subFolder, const std::u16string& linkName) {
  const std::u16string programs = SpecialFolder(kPrograms);
  const std::u16string result = programs.empty() ? u"" : GetGamePath(Join(programs, subFolder), linkName);
  FileLog(u"搜索开始菜单  结果:(%s)", result);
  return result;
}

std::u16string GetDesktopGamePath(const std::u16string& linkName) {
  const std::u16string desktop = SpecialFolder(kDesktop);
  const std::u16string result = desktop.empty() ? u"" : GetGamePath(desktop, linkName);
  FileLog(u"桌面快捷方式 结果:(%s)", result);
  return result;
}

namespace {
std::u16string QuickLaunchFolder() {
  const std::u16string roaming = SpecialFolder(kRoamingAppData);
  if (roaming.empty()) return {};
  return Join(roaming, u"Microsoft\\Internet Explorer\\Quick Launch");
}
}  // namespace

std::u16string GetQuickLaunchGamePath(const std::u16string& linkName) {
  const std::u16string folder = QuickLaunchFolder();
  const std::u16string result = folder.empty() ? u"" : GetGamePath(folder, linkName);
  FileLog(u"QuickLaunch搜索 结果：(%s)", result);
  return result;
}

std::u16string GetTaskPinGamePath(const std::u16string& linkName) {
  const std::u16string folder = QuickLaunchFolder();
  const std::u16string result = folder.empty() ? u"" : GetGamePath(Join(folder, u"User Pinned\\TaskBar"), linkName);
  FileLog(u"TaskPin搜索  结果：(%s)", result);
  return result;
}

std::u16string GetProcessGamePath(const std::u16string& processName) {
  const std::u16string wanted = platform::ComparableProgramPath(processName);
  if (const std::vector<RunningProgram>* list = ScopedProcessList()) {
    for (const RunningProgram& program : *list)
      if (program.name == wanted && !program.folder.empty()) return program.folder;
    return {};
  }
  std::u16string result;
  ForEachProcess([&](const std::u16string& name, const std::u16string& path) {
    if (name == wanted && !path.empty()) result = CommonUtils::GetDirPath(path);
    return result.empty();
  });
  return result;
}

ProcessListScope::ProcessListScope() {
  if (g_processListDepth++ > 0) return;
  g_searchCache = std::make_unique<SearchCache>();
  g_searchCache->thread = GetCurrentThreadId();
  auto read = [] {
    std::vector<RunningProgram> list;
    ForEachProcess([&](const std::u16string& name, const std::u16string& path) {
      list.push_back({name, path.empty() ? std::u16string() : CommonUtils::GetDirPath(path)});
      return true;
    });
    return list;
  };
  g_processListing = std::make_unique<ProcessListing>();
  g_processListing->thread = GetCurrentThreadId();
  try {
    g_processListing->pending = std::async(std::launch::async, read);
  } catch (const std::system_error&) {  // no thread to be had: read here
    g_processListing->list = read();
  }
}

ProcessListScope::~ProcessListScope() {
  if (--g_processListDepth > 0) return;
  g_processListing.reset();  // waits for a list never asked for
  g_searchCache.reset();
}

bool CountInProcessList(const std::u16string& processName, int* count) {
  const std::vector<RunningProgram>* list = ScopedProcessList();
  if (!list) return false;
  const std::u16string wanted = platform::ComparableProgramPath(processName);
  *count = static_cast<int>(
      std::count_if(list->begin(), list->end(), [&](const RunningProgram& p) { return p.name == wanted; }));
  return true;
}

std::u16string GetUpdaterProcessGamePath(const std::u16string& updaterName) {
  const std::u16string result = CommonUtils::GetDirPath(GetProcessGamePath(updaterName));
  FileLog(u"搜索进程 结果:(%s)", result);
  return result;
}

std::u16string GetSpecialLocation(const std::u16string& subFolder, const std::u16string& linkName) {
  std::u16string result;
  // An empty name would take any folder for the game's.
  for (const std::u16string& root : linkName.empty() ? std::vector<std::u16string>() : FixedDriveRoots()) {
    const std::u16string base = subFolder.empty() ? root : Join(root, subFolder);
    WIN32_FIND_DATAW data{};
    HANDLE find = FindFirstFileW(Join(base, u"*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) continue;
    do {
      const std::u16string name = data.cFileName;
      if (name == u"." || name == u".." || !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
      const std::u16string candidate = Join(Join(base, name), linkName);
      if (Exists(candidate)) result = CommonUtils::GetDirPath(candidate);
    } while (result.empty() && FindNextFileW(find, &data));
    FindClose(find);
    if (!result.empty()) break;
  }
  FileLog(u"硬盘搜索结果 x:/TarvelloNet (%s)", result);
  return result;
}

void AddGameApp(const std::u16string& name) { g_gameApps.push_back(name); }

int GetGameAppCount() { return static_cast<int>(g_gameApps.size()); }

}  // namespace GameSearchStrategy

bool CGameCenter::CheckGamePath(const std::u16string& folder, const std::u16string& fileName) {
  if (folder.empty() || !Exists(Join(folder, fileName))) return false;
  const std::u16string version = GetCurrentVersion(folder);
  return !version.empty() && version != u"0.0.1";
}

std::u16string CGameCenter::SearchLegalPath(int gameId, const std::u16string& processName,
                                            const std::u16string& linkName, const std::u16string& updaterName) {
  using namespace GameSearchStrategy;
  struct Step {
    const char16_t* log;
    std::u16string (*find)(int, const std::u16string&, const std::u16string&, const std::u16string&);
  };
  static const Step kSteps[] = {
      {u"appdata检测到安装 gameid:%d gamepath:%s",
       [](int id, const std::u16string&, const std::u16string&, const std::u16string&) {
         return GetAppDataGamePath(id);
       }},
      {u"更新器最近使用检测 gameid:%d gamepath:%s", nullptr},  // two tries, below
      {u"父目录检测 gameid:%d gamepath:%s",
       [](int, const std::u16string&, const std::u16string&, const std::u16string&) {
         return GetGrandParentPath(CommonUtils::GetAppPath());
       }},
      {u"开始菜单检测 gameid:%d gamepath:%s",
       [](int, const std::u16string&, const std::u16string& link, const std::u16string&) {
         return GetStartMenuGamePath(u"TarvelloNet", link);
       }},
      {u"桌面快捷方式检测  gameid:%d gamepath:%s",
       [](int, const std::u16string&, const std::u16string& link, const std::u16string&) {
         return GetDesktopGamePath(link);
       }},
      {u"QuickLaunch方式检测  gameid:%d gamepath:%s",
       [](int, const std::u16string&, const std::u16string& link, const std::u16string&) {
         return GetQuickLaunchGamePath(link);
       }},
      {u"TaskbarPin方式检测  gameid:%d gamepath:%s",
       [](int, const std::u16string&, const std::u16string& link, const std::u16string&) {
         return GetTaskPinGamePath(link);
       }},
      {u"游戏进程检测 gameid:%d gamepath:%s",
       [](int, const std::u16string& process, const std::u16string&, const std::u16string&) {
         return GetProcessGamePath(process);
       }},
      {u"旧更新器进程检测 gameid:%d gamepath:%s",
       [](int, const std::u16string&, const std::u16string&, const std::u16string& updater) {
         return GetUpdaterProcessGamePath(updater);
       }},
      {u"磁盘根目录/TarvelloNet gameid:%d gamepath:%s",
       [](int, const std::u16string&, const std::u16string& link, const std::u16string&) {
         return GetSpecialLocation(u"TarvelloNet", link);
       }},
      {u"磁盘根目录/game gameid:%d gamepath:%s",
       [](int, const std::u16string&, const std::u16string& link, const std::u16string&) {
         return GetSpecialLocation(u"game", link);
       }},
      {u"磁盘根目录/games gameid:%d gamepath:%s",
       [](int, const std::u16string&, const std::u16string& link, const std::u16string&) {
         return GetSpecialLocation(u"games", link);
       }},
      {u"磁盘根目录 gameid:%d gamepath:%s",
       [](int, const std::u16string&, const std::u16string& link, const std::u16string&) {
         return GetSpecialLocation(u"", link);
       }},
  };
  for (const Step& step : kSteps) {
    std::u16string candidate;
    if (step.find) {
      candidate = step.find(gameId, processName, linkName, updaterName);
    } else {
      candidate = GetRecentProcessGamePath(linkName.c_str(), 0);
      if (candidate.empty() || !CheckGamePath(candidate, processName))
        candidate = GetRecentProcessGamePath(updaterName.c_str(), 1);
    }
    if (candidate.empty() || !CheckGamePath(candidate, processName)) continue;
    GAMES_LOG(0, step.log, gameId, candidate.c_str());
    return candidate;
  }
  return {};
}
