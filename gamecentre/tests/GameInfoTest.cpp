// A game record against real game folders: the folder check with the game
// library's "update.ini", an interrupted first install, the resource state
// and its marker file, and the names from the list that must stay inside the
// game folder.

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "AppSettings.h"
#include "GameFiles.h"
#include "GameInfo.h"
#include "MainApp.h"
#include "MainFrame.h"
#include "TestSupport.h"
#include "games/GameSearchStrategy.h"
#include "platform/Profile.h"
#include "platform/Registry.h"
#include "platform/Shell.h"
#include "utilon/CommonUtilsEx.h"

namespace {

using namespace ldxtest;

class GameInfoTest : public ::testing::Test {
 protected:
  fs::path MakeGame(const std::string& name, const std::string& version, const std::string& url = "http://u/") {
    const fs::path folder = root.Root() / "games" / name;
    fs::create_directories(folder);
    WriteFile(folder / "game.exe", "exe");
    std::string ini = "[Setting]\r\n";
    if (!version.empty()) ini += "Version=" + version + "\r\n";
    if (!url.empty()) ini += "UpdateURL=" + url + "\r\n";
    WriteFile(folder / "update.ini", ini);
    return folder;
  }
  GameInfo Game() {
    GameInfo game;
    game.id = 5;
    game.process = u"game.exe";
    return game;
  }
  TestRoot root;
};

TEST_F(GameInfoTest, FolderCheckNeedsProgramVersionAndUpdateAddress) {
  struct Row {
    const char* what;
    std::string version;
    std::string url;
    const char16_t* process;
    bool ok;
  };
  const Row rows[] = {
      {"complete", "1.2.3", "http://u/", u"game.exe", true},
      {"unknown version", "0.0.1", "http://u/", u"game.exe", false},
      {"no version", "", "http://u/", u"game.exe", false},
      {"no update address", "1.2.3", "", u"game.exe", false},
      {"program missing", "1.2.3", "http://u/", u"other.exe", false},
      {"program outside the folder", "1.2.3", "http://u/", u"..\\b\\game.exe", false},
  };
  int n = 0;
  for (const Row& row : rows) {
    const fs::path folder = MakeGame("g" + std::to_string(n++), row.version, row.url);
    fs::create_directories(folder.parent_path() / "b");
    WriteFile(folder.parent_path() / "b" / "game.exe", "exe");
    GameInfo game = Game();
    game.process = row.process;
    EXPECT_EQ(game.CheckGameFolder(folder.u16string()), row.ok) << row.what;
    if (row.ok) {
      EXPECT_EQ(game.version, u"1.2.3");
    }
  }
  GameInfo game = Game();
  EXPECT_FALSE(game.CheckGameFolder(u""));
}

TEST_F(GameInfoTest, InterruptedInstallIsSeenAndItsAutoUpdateDropped) {
  const fs::path folder = root.Root() / "games" / "pending";
  fs::create_directories(folder / "patch");
  WriteFile(folder / "patch" / "1.0.0.pak", "partial");
  const std::u16string f = folder.u16string();
  SetTmpVersion(f, u"1.0.0");
  SetTmpPatchSize(f, 1000);
  SetTmpResSize1(f, 300);
  SetTmpResSize2(f, 200);
  SetTmpAutoUpdate(f, 1);
  SetTmpCurrentPatch(f, (folder / "patch" / "1.0.0.pak").u16string());
  GameInfo game = Game();
  EXPECT_TRUE(game.CheckPendingInstall(f));
  EXPECT_EQ(game.latestVersion, u"1.0.0");
  EXPECT_EQ(game.patchSize, 1000);
  EXPECT_EQ(game.resSize1, 300);
  EXPECT_EQ(game.resSize2, 200);
  EXPECT_EQ(ReadFile(folder / "GameTmpData.ini").find("AutoUpdate"), std::string::npos);
  EXPECT_TRUE(game.HasPatchFile());
  EXPECT_EQ(game.patchDone, 7);

  // A patch file that is gone: no interrupted install.
  fs::remove(folder / "patch" / "1.0.0.pak");
  GameInfo again = Game();
  EXPECT_FALSE(again.CheckPendingInstall(f));
  EXPECT_TRUE(again.currentPatch.empty());
  EXPECT_FALSE(Game().CheckPendingInstall(u""));
}

TEST_F(GameInfoTest, ResourceStateAndMarkerFile) {
  const fs::path folder = MakeGame("res", "1.0.0");
  const std::u16string f = folder.u16string();
  SetTmpPatchSize(f, 100);
  SetTmpResSize1(f, 400);
  SetTmpComplete1(f, 100);
  SetTmpResSize2(f, 50);
  GameInfo game = Game();
  game.installed = true;
  game.installPath = f;
  game.LoadResourceState();
  EXPECT_EQ(ReadFile(folder / "mm"), "mm");
  EXPECT_EQ(game.patchSize, 100);
  EXPECT_EQ(game.patchDone, 100);
  EXPECT_EQ(game.resSize1, 400);
  EXPECT_EQ(game.resDone1, 100);
  EXPECT_EQ(game.resSize2, 50);
  EXPECT_TRUE(game.IsResourcePending());

  // No resources at all: the folder is marked done and nothing is pending.
  const fs::path bare = MakeGame("bare", "1.0.0");
  GameInfo plain = Game();
  plain.installed = true;
  plain.installPath = bare.u16string();
  plain.LoadResourceState();
  EXPECT_TRUE(GetTmpResourceDone(bare.u16string()));
  EXPECT_FALSE(fs::exists(bare / "mm"));
  EXPECT_FALSE(plain.IsResourcePending());
}

TEST_F(GameInfoTest, FirstInstallRefusesNamesThatLeaveTheBaseFolder) {
  for (const char16_t* name : {u"..", u"../evil", u"a\\b", u"C:evil", u""}) {
    GameInfo game = Game();
    game.name = name;
    EXPECT_NE(game.PrepareInstall((root.Root() / "base").u16string()), 0);
    EXPECT_TRUE(game.installPath.empty());
    EXPECT_FALSE(fs::exists(root.Root() / "base"));
    EXPECT_TRUE(GetGameInstallPath(5).empty());
  }
}

TEST_F(GameInfoTest, StartingNothingIsAFailure) {
  GameInfo game = Game();
  EXPECT_NE(game.doRun(u""), 0);  // not installed
  game.installed = true;
  game.installPath = MakeGame("full", "1.0.0").u16string();
  game.maxProcesses = 1;
  game.processCount = 1;  // already at "MaxRun"
  EXPECT_NE(game.doRun(u""), 0);
  EXPECT_FALSE(game.running);
}

// Detection: the saved folder first, then an interrupted install in it, then
// the search, whose first step is the launcher file in the common
// application-data folder.
class DetectTest : public GameInfoTest {
 protected:
  void SetUp() override {
    EnsureApp();
    frame = std::make_unique<MainFrame>();
    MainApp::Instance().mainFrame = frame.get();
  }
  void TearDown() override { MainApp::Instance().mainFrame = nullptr; }
  void PointLauncherFileAt(const fs::path& folder) {
    const std::u16string data = CommonUtils::GetSpecialFolder(CSIDL_COMMON_APPDATA);
    fs::create_directories(fs::path(data));
    WritePrivateProfileStringW(u"5", u"InstallPath", folder.u16string().c_str(),
                               (fs::path(data) / "TarvelloLaucher.ini").u16string().c_str());
  }
  std::unique_ptr<MainFrame> frame;  // its window is never created: only the list-loading flag is read
};

TEST_F(DetectTest, SavedFolderWinsAndLosesItsTrailingSeparator) {
  const fs::path saved = MakeGame("saved", "1.0.0");
  PointLauncherFileAt(MakeGame("other", "2.0.0"));
  SetGameInstallPath(5, saved.u16string() + u"/");
  GameInfo game = Game();
  game.Detect(false, 1);
  EXPECT_TRUE(game.installed);
  EXPECT_EQ(game.installPath, saved.u16string());
  EXPECT_EQ(game.version, u"1.0.0");
}

TEST_F(DetectTest, InterruptedInstallInTheSavedFolderIsNotInstalled) {
  const fs::path folder = root.Root() / "games" / "half";
  fs::create_directories(folder);
  WriteFile(folder / "part.pak", "abc");
  SetTmpVersion(folder.u16string(), u"1.0.0");
  SetTmpPatchSize(folder.u16string(), 10);
  SetTmpCurrentPatch(folder.u16string(), (folder / "part.pak").u16string());
  SetGameInstallPath(5, folder.u16string());
  GameInfo game = Game();
  game.Detect(false, 1);
  EXPECT_FALSE(game.installed);
  EXPECT_EQ(game.installPath, folder.u16string());
  EXPECT_EQ(game.latestVersion, u"1.0.0");
}

TEST_F(DetectTest, SearchAdoptsTheFirstValidFolderAndSavesIt) {
  // The saved folder holds an unknown version: not accepted.
  SetGameInstallPath(5, MakeGame("stale", "0.0.1").u16string());
  const fs::path found = MakeGame("found", "3.0.0");
  PointLauncherFileAt(found);
  GameInfo game = Game();
  game.Detect(false, 1);
  EXPECT_TRUE(game.installed);
  EXPECT_EQ(game.installPath, found.u16string());
  EXPECT_EQ(GetGameInstallPath(5), found.u16string());
}

TEST_F(DetectTest, NothingValidLeavesTheGameNotInstalled) {
  PointLauncherFileAt(MakeGame("broken", "1.0.0", ""));
  GameInfo game = Game();
  game.Detect(false, 1);
  EXPECT_FALSE(game.installed);
  EXPECT_TRUE(game.installPath.empty());
}

// The search places from the launcher's recent runs on, in order. Every place
// holds its own copy of the game; taking them away from the front must hand
// the search to the next place each time. Running processes are covered by
// the game library's own tests.
TEST_F(DetectTest, SearchPlacesAreTriedInOrder) {
  const char* oldHome = std::getenv("HOME");
  const std::string savedHome = oldHome ? oldHome : "";
  ::setenv("HOME", (root.Root() / "home").c_str(), 1);
  ludorix::SetProgramFolderForTesting((root.Root() / "inst" / "sub" / "bin").u16string());
  const fs::path drive = root.Root() / "drive";
  const std::vector<std::u16string> drives = {drive.u16string()};
  GameSearchStrategy::SetDriveRootsForTesting(&drives);

  const fs::path roaming(CommonUtils::GetSpecialFolder(CSIDL_APPDATA));
  const fs::path quickLaunch = roaming / "Microsoft" / "Internet Explorer" / "Quick Launch";
  struct Place {
    const char* what;
    fs::path link;  // empty: the game sits in the place itself
    fs::path folder;
  };
  const fs::path grandParent(GameSearchStrategy::GetGrandParentPath(ludorix::ProgramFolder()));
  ASSERT_EQ(grandParent.string().rfind(root.Root().string(), 0), 0u) << grandParent;
  // The launcher's recently-run record, read once per process with the
  // programs known then.
  const fs::path recent = root.Root() / "g/recent";
  GameSearchStrategy::AddGameApp(u"launch.exe");
  GameSearchStrategy::ForgetRecentRunsForTesting();  // an earlier search in this process read it without ours
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Microsoft\\Windows\\ShellNoRoam\\MUICache", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const std::u16string program = (recent / "launch.exe").u16string();
  const std::u16string label = u"Game";
  RegSetValueExW(key, program.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(label.c_str()),
                 static_cast<DWORD>((label.size() + 1) * 2));
  RegCloseKey(key);
  const Place places[] = {
      {"recently run", {}, recent},
      {"beside the program folder", {}, grandParent},
      {"start menu", fs::path(CommonUtils::GetSpecialFolder(CSIDL_PROGRAMS)) / "TarvelloNet", root.Root() / "g/menu"},
      {"desktop", fs::path(CommonUtils::GetSpecialFolder(CSIDL_DESKTOPDIRECTORY)), root.Root() / "g/desk"},
      {"quick launch", quickLaunch, root.Root() / "g/quick"},
      {"task bar", quickLaunch / "User Pinned" / "TaskBar", root.Root() / "g/pin"},
      {"maker folder on a drive", {}, drive / "TarvelloNet" / "G"},
      {"game folder on a drive", {}, drive / "game" / "G"},
      {"games folder on a drive", {}, drive / "games" / "G"},
      {"drive root", {}, drive / "G"},
  };
  auto place = [](const fs::path& folder) {
    fs::create_directories(folder);
    WriteFile(folder / "game.exe", "exe");
    WriteFile(folder / "launch.exe", "launcher");
    WriteFile(folder / "update.ini", "[Setting]\r\nVersion=1.0.0\r\nUpdateURL=http://u/\r\n");
  };
  for (const Place& p : places) {
    place(p.folder);
    if (p.link.empty()) continue;
    fs::create_directories(p.link);
    ASSERT_TRUE(CommonUtils::CreateShortCut((p.folder / "launch.exe").u16string(), (p.link / "Game.lnk").u16string(),
                                            u"", u"", u""))
        << p.what;
  }
  GameInfo game = Game();
  game.oldUpdater = u"launch.exe";
  for (const Place& p : places) {
    EXPECT_EQ(game.SearchGamePath(), p.folder.u16string()) << p.what;
    // Only the game's files go: the folder above the program folder must stay.
    for (const char* file : {"game.exe", "launch.exe", "update.ini"}) fs::remove(p.folder / file);
  }
  EXPECT_EQ(game.SearchGamePath(), u"");

  GameSearchStrategy::SetDriveRootsForTesting(nullptr);
  ludorix::SetProgramFolderForTesting(root.BinU16());
  if (oldHome)
    ::setenv("HOME", savedHome.c_str(), 1);
  else
    ::unsetenv("HOME");
}

// The last places before the drives: a running game program, then its
// running updater, whose folder lies inside the game folder. Real processes
// started from temporary folders, with names no other run uses.
TEST_F(DetectTest, RunningProgramsLeadTheSearchToTheirFolders) {
  const std::vector<std::u16string> noDrives;
  GameSearchStrategy::SetDriveRootsForTesting(&noDrives);
  const std::string tag = std::to_string(::getpid());
  const std::string gameName = "ldxrun" + tag + ".exe", updaterName = "ldxupd" + tag + ".exe";
  struct Row {
    const char* what;
    fs::path folder;
    fs::path program;  // what runs
  };
  const fs::path byGame = root.Root() / "running" / "bygame";
  const fs::path byUpdater = root.Root() / "running" / "byupdater";
  const Row rows[] = {
      {"game program", byGame, byGame / gameName},
      {"updater program", byUpdater, byUpdater / "updater" / updaterName},
  };
  GameInfo game = Game();
  game.process = fs::path(gameName).u16string();
  game.updaterProcess = fs::path(updaterName).u16string();
  for (const Row& row : rows) {
    fs::create_directories(row.program.parent_path());
    fs::copy_file(LUDORIX_TEST_GAME, row.program);
    if (!fs::exists(row.folder / gameName)) WriteFile(row.folder / gameName, "exe");
    WriteFile(row.folder / "update.ini", "[Setting]\r\nVersion=1.0.0\r\nUpdateURL=http://u/\r\n");
    EXPECT_EQ(game.SearchGamePath(), u"") << row.what << ": nothing runs yet";
    const pid_t pid = ldxtest::StartProgram(row.program, {});
    ASSERT_GT(pid, 0) << row.what;
    ASSERT_TRUE(WaitFor([&] { return fs::exists(row.program.parent_path() / "argv.txt"); })) << row.what;
    EXPECT_EQ(game.SearchGamePath(), row.folder.u16string()) << row.what;
    {
      // As the list build detects: the files first, then, with the process
      // list read meanwhile, what asks it.
      GameSearchStrategy::ProcessListScope processes;
      GameInfo halves = game;
      EXPECT_TRUE(halves.DetectFiles(false, 1)) << row.what;
      EXPECT_TRUE(halves.installPath.empty()) << row.what << ": not found by its files";
      halves.DetectProcesses(false, 1);
      EXPECT_TRUE(halves.installed) << row.what;
      EXPECT_EQ(halves.installPath, row.folder.u16string()) << row.what;
      EXPECT_EQ(halves.running, row.program.filename() == gameName) << row.what;
      SetGameInstallPath(5, u"");  // found folders are saved: the next row searches again
    }
    WriteFile(row.program.parent_path() / "stop", "");
    EXPECT_TRUE(ldxtest::WaitForExit(pid)) << row.what;
    EXPECT_EQ(game.SearchGamePath(), u"") << row.what << ": ended";
  }
  GameSearchStrategy::SetDriveRootsForTesting(nullptr);
}

}  // namespace
