// Installed-game search over a temporary home: .desktop shortcuts, the
// launcher ini, the registry's recently-run list, running processes (/proc)
// and folders under the drive roots.

#include "games/GameSearchStrategy.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <thread>

#include "GameTestSupport.h"
#include "games/UpdateCore.h"
#include "platform/Registry.h"
#include "utilon/CommonUtilsEx.h"

namespace fs = std::filesystem;
using gametest::Wide;
using testutil::WriteFile;
namespace gs = GameSearchStrategy;

namespace {

// Points the home folders at the temporary directory, so the lookups meet the shortcuts and ini
// files planted by the test. The environment belongs to the whole process and therefore has to be
// put back after each test.
class GameSearchTest : public gametest::GameCenterTest {
 protected:
  // The old values are copied into strings before setenv runs, because a pointer from getenv may
  // stop being valid once the environment changes. An unset variable is kept as nullopt, which
  // differs from one set to an empty text.
  void SetUp() override {
    GameCenterTest::SetUp();
    home = dir / "home";
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
      const char* old = std::getenv(name);
      saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    }
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
  }
  // The roots a test passes are a vector local to its body, gone by the time this runs, so the
  // override is cleared before anything else. Variables that were unset at the start are removed
  // rather than set to empty.
  void TearDown() override {
    gs::SetDriveRootsForTesting(nullptr);
    for (const auto& [name, value] : saved) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
    GameCenterTest::TearDown();
  }

  // A game folder with its program, its launcher and an installed version.
  fs::path Game(const std::string& where, const std::string& version = "1.0.0") {
    const fs::path folder = dir / where;
    WriteFile(folder / "game.bin", "program");
    WriteFile(folder / "launch.exe", "launcher");
    WriteFile(folder / "update.ini", "[Setting]\nVersion=" + version + "\n");
    return folder;
  }
  // Returns void because ASSERT_TRUE needs it. A failure ends this helper alone, and the calling
  // test runs on to its own checks.
  void Shortcut(const fs::path& linkFolder, const std::string& name, const fs::path& target) {
    fs::create_directories(linkFolder);
    ASSERT_TRUE(CommonUtils::CreateShortCut(Wide(target.string()), Wide((linkFolder / name).string()), u"", u"", u""));
  }
  static std::u16string W(const fs::path& p) { return Wide(p.string()); }

  fs::path home;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

TEST_F(GameSearchTest, EachPlaceFindsItsGame) {
  // The recently-run list is read once per process, with the programs known then.
  gs::AddGameApp(u"launch.exe");
  EXPECT_GE(gs::GetGameAppCount(), 1);
  const fs::path recent = Game("recent/bin");
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Microsoft\\Windows\\ShellNoRoam\\MUICache", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // The first program does not exist on disk and the second does. As the answer below is the
  // second one's folder, an entry whose program has gone must be passed over.
  for (const fs::path& program : {dir / "gone/launch.exe", recent / "launch.exe"}) {
    const std::u16string name = W(program);
    const std::u16string data = u"Game";
    // The value's name carries the program path. The length is in bytes and includes the closing
    // null: "Game" takes (4 + 1) * 2 = 10.
    RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                   static_cast<DWORD>((data.size() + 1) * 2));
  }
  RegCloseKey(key);
  EXPECT_EQ(gs::GetRecentProcessGamePath(u"LAUNCH.EXE", 0), W(recent));
  // The last argument is how many folders to climb from the program's own: 0 gives recent/bin, 1
  // gives recent.
  EXPECT_EQ(gs::GetRecentProcessGamePath(u"launch.exe", 1), W(dir / "recent"));
  EXPECT_EQ(gs::GetRecentProcessGamePath(u"other.exe", 0), u"");
  EXPECT_EQ(gs::GetRecentProcessGamePath(static_cast<const char16_t*>(nullptr), 0), u"");

  const fs::path byIni = Game("byini");
  WriteFile(home / ".local/share/TarvelloLaucher.ini", "[42]\nInstallPath=" + byIni.string() + "\n");
  EXPECT_EQ(gs::GetAppDataGamePath(42), W(byIni));
  EXPECT_EQ(gs::GetAppDataGamePath(43), u"");

  // Lets one loop drive lookups with different parameters: the lambdas capture nothing, so they
  // convert to a plain function pointer, and the start menu one adds the folder name itself.
  struct LinkCase {
    const char* name;
    fs::path linkFolder;
    std::u16string (*find)(const std::u16string&);
  };
  const LinkCase links[] = {
      {"desktop", home / "Desktop", [](const std::u16string& l) { return gs::GetDesktopGamePath(l); }},
      {"start menu", home / ".local/share/applications/TarvelloNet",
       [](const std::u16string& l) { return gs::GetStartMenuGamePath(u"TarvelloNet", l); }},
      {"quick launch", home / ".config/Microsoft/Internet Explorer/Quick Launch",
       [](const std::u16string& l) { return gs::GetQuickLaunchGamePath(l); }},
      {"task bar", home / ".config/Microsoft/Internet Explorer/Quick Launch/User Pinned/TaskBar",
       [](const std::u16string& l) { return gs::GetTaskPinGamePath(l); }},
  };
  // The lookup must be empty before the links exist. For the task bar this also shows that links
  // in its parent folder are not taken, since the quick launch case has already put Game.lnk
  // there.
  for (const LinkCase& c : links) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.find(u"launch.exe"), u"");
    const fs::path game = Game(std::string("links/") + c.name);
    // A shortcut to something else does not count; the match ignores case.
    Shortcut(c.linkFolder, "Other.lnk", game / "game.bin");
    Shortcut(c.linkFolder, "Game.lnk", game / "launch.exe");
    EXPECT_EQ(c.find(u"LAUNCH.exe"), W(game));
    EXPECT_EQ(c.find(u"missing.exe"), u"");
    EXPECT_EQ(c.find(u""), u"") << "no program name";
  }

  // Under every fixed drive: <root>\<sub folder>\<any folder>\<link name>.
  const fs::path rootC = dir / "c", rootD = dir / "d";
  const fs::path below = Game("c/games/Some Game");
  const fs::path top = Game("d/TopGame");
  const std::vector<std::u16string> roots = {W(rootC) + u"/", W(rootD) + u"/"};
  gs::SetDriveRootsForTesting(&roots);
  EXPECT_EQ(gs::GetSpecialLocation(u"games", u"launch.exe"), W(below));
  // With no sub folder the search looks one level below each root: c/games holds no launch.exe
  // itself, so c gives nothing and d/TopGame answers.
  EXPECT_EQ(gs::GetSpecialLocation(u"", u"launch.exe"), W(top));
  EXPECT_EQ(gs::GetSpecialLocation(u"TarvelloNet", u"launch.exe"), u"");
  // A game without that program name: no folder is taken for it.
  EXPECT_EQ(gs::GetSpecialLocation(u"", u""), u"");

  EXPECT_EQ(gs::GetGrandParentPath(u"/a/b/c/prog"), u"/a/b");
}

// In a scope each place is read once for many games: every name asked still
// gets its own answer, as it does without the scope.
TEST_F(GameSearchTest, AScopeAnswersEachGameAsTheSystemDoes) {
  // Both folders hold launch.exe and game.bin, but each link points at one program. The name of
  // the link's target decides, so "launch.exe" gives first and "GAME.BIN" gives second.
  const fs::path first = Game("first"), second = Game("second");
  const fs::path desktop = home / "Desktop";
  Shortcut(desktop, "First.lnk", first / "launch.exe");
  Shortcut(desktop, "Second.lnk", second / "game.bin");
  Shortcut(desktop, "Gone.lnk", dir / "gone" / "old.exe");
  WriteFile(home / ".local/share/TarvelloLaucher.ini",
            "[1]\nInstallPath=" + first.string() + "\n[2]\nInstallPath=" + second.string() + "\n");
  struct Case {
    std::u16string (*find)();
    std::u16string expected;
  };
  const Case cases[] = {
      {[] { return gs::GetDesktopGamePath(u"launch.exe"); }, W(first)},
      {[] { return gs::GetDesktopGamePath(u"GAME.BIN"); }, W(second)},
      {[] { return gs::GetDesktopGamePath(u"old.exe"); }, u""},
      {[] { return gs::GetDesktopGamePath(u"missing.exe"); }, u""},
      {[] { return gs::GetAppDataGamePath(2); }, W(second)},
      {[] { return gs::GetAppDataGamePath(1); }, W(first)},
      {[] { return gs::GetAppDataGamePath(3); }, u""},
  };
  // The last round, again without a scope, shows that the scoped one leaves nothing behind to
  // change later answers. The optional destroys its scope at the end of its round.
  for (const bool scoped : {false, true, false}) {
    std::optional<gs::ProcessListScope> scope;
    if (scoped) scope.emplace();
    for (size_t i = 0; i < std::size(cases); ++i)
      EXPECT_EQ(cases[i].find(), cases[i].expected) << "case " << i << (scoped ? " scoped" : "");
  }
}

TEST_F(GameSearchTest, RunningProgramsGiveTheirFolders) {
  // The process id in the name keeps the count at one when several runs of the tests share a
  // machine.
  const std::string name = "srch_" + std::to_string(::getpid());
  const fs::path folder = dir / "running/updater";
  fs::create_directories(folder);
  fs::copy_file(GAMES_TEST_GAME, folder / name);
  // The program gets the path of a "stop" file as its argument and runs until that file appears,
  // which lets the test choose when it ends.
  ASSERT_EQ(RunProcess(W(folder / name), Wide(name + " " + (dir / "stop").string()), W(folder)), 0u);
  ASSERT_TRUE(PumpUntil([&] { return CommonUtils::GameRunningCount(Wide(name)) == 1; }));
  // The program lies in running/updater: the plain lookup returns that folder, while the updater
  // one returns its parent, running. The added ".EXE" must not keep the name from matching.
  auto expectFound = [&](const char* how) {
    EXPECT_EQ(gs::GetProcessGamePath(Wide(name) + u".EXE"), W(folder)) << how;
    EXPECT_EQ(gs::GetUpdaterProcessGamePath(Wide(name)), W(dir / "running")) << how;
    EXPECT_EQ(gs::GetProcessGamePath(u"not-running-anywhere"), u"") << how;
  };
  expectFound("system list");
  {
    // One list for many questions: the same answers, and the list stays
    // that of the outer scope's start.
    gs::ProcessListScope outer;
    gs::ProcessListScope inner;
    expectFound("scope list");
    int count = 0;
    EXPECT_TRUE(gs::CountInProcessList(Wide(name), &count));
    EXPECT_EQ(count, 1);
    // The list is the scope's thread's: another asks the system.
    std::thread([&] {
      int other = 0;
      EXPECT_FALSE(gs::CountInProcessList(Wide(name), &other));
    }).join();
    // Ending the program separates the two sources: the scope still answers from its list, and
    // once it closes the same question goes to the system and finds nothing. The wait gives the
    // process time to go first.
    WriteFile(dir / "stop", "");
    PumpUntil([&] { return CommonUtils::GameRunningCount(Wide(name)) == 0; });
    EXPECT_EQ(gs::GetProcessGamePath(Wide(name)), W(folder)) << "taken at the start";
  }
  EXPECT_EQ(gs::GetProcessGamePath(Wide(name)), u"") << "scope over";
  int count = 0;
  EXPECT_FALSE(gs::CountInProcessList(Wide(name), &count));
}

TEST_F(GameSearchTest, OnlyInstalledFoldersAreAcceptedInTheFixedOrder) {
  struct Case {
    const char* version;  // nullptr: no "update.ini"
    bool program;
    bool accepted;
  };
  // The first case is a complete install. The others are turned down for one reason each: version
  // 0.0.1, a version of two numbers, no update.ini, and no program file.
  for (const Case& c : {Case{"1.0.0", true, true}, Case{"0.0.1", true, false}, Case{"1.0", true, false},
                        Case{nullptr, true, false}, Case{"1.0.0", false, false}}) {
    const fs::path folder = dir / "check";
    fs::remove_all(folder);
    fs::create_directories(folder);
    if (c.program) WriteFile(folder / "game.bin", "program");
    if (c.version) WriteFile(folder / "update.ini", std::string("[Setting]\nVersion=") + c.version + "\n");
    EXPECT_EQ(center().CheckGamePath(W(folder), u"game.bin"), c.accepted) << (c.version ? c.version : "none");
  }
  EXPECT_FALSE(center().CheckGamePath(u"", u"game.bin"));

  // The same game below "games" on the first drive and below "TarvelloNet" on
  // the second: the TarvelloNet place is tried first.
  const fs::path onC = Game("c/games/G");
  const fs::path onD = Game("d/TarvelloNet/G");
  const std::vector<std::u16string> roots = {W(dir / "c"), W(dir / "d")};
  gs::SetDriveRootsForTesting(&roots);
  // The c root is listed first and also has a valid game, yet d wins: the order of the places
  // outranks the order of the drives.
  EXPECT_EQ(center().SearchLegalPath(42, u"game.bin", u"launch.exe", u"updater.bin"), W(onD));

  // The launcher's record comes first, but only for an installed game.
  const fs::path recorded = Game("recorded", "0.0.1");
  WriteFile(home / ".local/share/TarvelloLaucher.ini", "[42]\nInstallPath=" + recorded.string() + "\n");
  // The recorded folder has version 0.0.1, so it is refused and the search goes on to the drives.
  // Once its update.ini says 2.0.0 the same record wins.
  EXPECT_EQ(center().SearchLegalPath(42, u"game.bin", u"launch.exe", u"updater.bin"), W(onD));
  WriteFile(recorded / "update.ini", "[Setting]\nVersion=2.0.0\n");
  EXPECT_EQ(center().SearchLegalPath(42, u"game.bin", u"launch.exe", u"updater.bin"), W(recorded));

  fs::remove_all(dir / "c");
  fs::remove_all(dir / "d");
  // The ini still names this folder for game 42, so the empty answer shows that a record alone is
  // not enough.
  fs::remove_all(recorded);
  EXPECT_EQ(center().SearchLegalPath(42, u"game.bin", u"launch.exe", u"updater.bin"), u"");
}

}  // namespace
