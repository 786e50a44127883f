#pragma once
// Places where an installed game may be found, tried in a fixed order by
// CGameCenter::SearchLegalPath (and by the game centre itself). Each returns
// a folder, empty when nothing is found. User-interface thread; the
// known-program list and the recently-run table are process-wide and
// unguarded.
//
// Names of a game: processName, its program file name; linkName, the program
// its shortcuts start, relative to the game folder; updaterName, its updater.

#include <string>
#include <vector>

namespace GameSearchStrategy {

// [<gameId>] InstallPath of "TarvelloLaucher.ini" in the common application-data folder.
std::u16string GetAppDataGamePath(int gameId);
// Folder of a recently run program of that file name (one more level up with
// levelUp). The table is built once per process from the shell's MUICache.
std::u16string GetRecentProcessGamePath(const wchar_t* programName, int levelUp);
std::u16string GetRecentProcessGamePath(const char16_t* programName, int levelUp);
std::u16string GetGrandParentPath(const std::u16string& path);
std::u16string GetStartMenuGamePath(const std::u16string& subFolder, const std::u16string& linkName);
std::u16string GetDesktopGamePath(const std::u16string& linkName);
std::u16string GetQuickLaunchGamePath(const std::u16string& linkName);
std::u16string GetTaskPinGamePath(const std::u16string& linkName);
// Shortcut scan of one folder: the folder of the first target that ends in linkName.
std::u16string GetGamePath(const std::u16string& folder, const std::u16string& linkName);
std::u16string GetProcessGamePath(const std::u16string& processName);
std::u16string GetUpdaterProcessGamePath(const std::u16string& updaterName);
// <drive root>\<subFolder>\<any folder>\<linkName> on every fixed drive.
std::u16string GetSpecialLocation(const std::u16string& subFolder, const std::u16string& linkName);
void AddGameApp(const std::u16string& name);
int GetGameAppCount();

// While one lives, GetProcessGamePath and GetUpdaterProcessGamePath read the
// process list taken when it began instead of walking the system's once per
// name: building the game list asks for every listed game's programs at once.
// The list is read on a helper thread meanwhile, and the first question waits
// for it: the scope's thread can do what needs no list first.
// On the scope's thread the special folders, the app-data list and each
// searched folder's shortcuts are read once as well.
// User-interface thread; scopes may nest (the outermost one's list is used).
class ProcessListScope {
 public:
  ProcessListScope();
  ~ProcessListScope();
  ProcessListScope(const ProcessListScope&) = delete;
  ProcessListScope& operator=(const ProcessListScope&) = delete;
};

// On the thread of a living ProcessListScope: true, with the number of its
// processes of that program file name; false otherwise.
bool CountInProcessList(const std::u16string& processName, int* count);

// Replaces the fixed drives that GetSpecialLocation walks (null: the real ones).
void SetDriveRootsForTesting(const std::vector<std::u16string>* roots);

// Forgets the recently-run record, so the next search reads it again.
void ForgetRecentRunsForTesting();

}  // namespace GameSearchStrategy
