#include "launcher/Launcher.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "StandInRun.h"
#include "platform/KernelObject.h"
#include "platform/Profile.h"
#include "platform/Text.h"

namespace {

namespace fs = std::filesystem;
using platform::Utf8ToWide;

using standin::BuildBin;
using standin::WaitForStarts;

// Names of the direct sub-folders only, so the ini files and the launcher's copy do not show; a
// set makes the comparison independent of the directory order.
std::set<std::string> Folders(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_directory()) names.insert(e.path().filename().string());
  return names;
}

// A temporary install root holding a copy of the launcher, with the stand-in
// program copied in wherever a test puts the game centre.
class LauncherTest : public ::testing::Test {
 protected:
  void SetUp() override { MakeRoot("install_root"); }
  void TearDown() override { fs::remove_all(m_base); }

  // Also called by cases that need another root name or a new root per table row. The previous
  // base goes first, because TearDown removes only the current one.
  void MakeRoot(const std::string& name) {
    if (!m_base.empty()) fs::remove_all(m_base);
    // A fresh folder each time: a game centre a previous case started may still be running from the old
    // one, and the launcher leaves the layout alone while its game centre runs.
    m_base = fs::temp_directory_path() / ("launcher_test_" + std::to_string(getpid()) + "_" + std::to_string(++m_roots));
    m_root = m_base / name;
    fs::create_directories(m_root);
    // The launcher takes the folder of its own executable as the install root, so it has to be a
    // copy inside m_root.
    fs::copy_file(BuildBin() / "Kindral.exe", m_root / "Kindral.exe");
  }
  void PutGameCentre(const std::string& rel) {
    fs::create_directories((m_root / rel).parent_path());
    fs::copy_file(BuildBin() / "suite_test_standin", m_root / rel);
  }
  void SetIni(const char16_t* file, const char16_t* section, const char16_t* key, const std::u16string& value) {
    std::u16string path = Utf8ToWide(m_root.string()) + u"\\" + file;
    WritePrivateProfileStringW(section, key, value.c_str(), path.c_str());
  }
  // Reads "Path" back as it stands after the launcher ran; empty when the file or the entry is
  // missing.
  std::u16string GetPath() {
    WCHAR buf[300] = {};
    std::u16string ini = Utf8ToWide((m_root / "Launcher.ini").string());
    GetPrivateProfileStringW(u"Ludorix", u"Path", u"", buf, 300, ini.c_str());
    return buf;
  }
  // Runs the launcher with these arguments and returns its exit code.
  DWORD RunLauncher(const std::vector<std::u16string>& args) {
    std::u16string exe = Utf8ToWide((m_root / "Kindral.exe").string());
    // The line is a named buffer because CreateProcessW may write into it.
    std::u16string line = standin::CommandLine(exe, args);
    PROCESS_INFORMATION pi{};
    EXPECT_TRUE(CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &pi));
    return standin::ExitCode(pi, 20000);
  }

  // Holds the root and whatever a case puts beside it, such as "outside"; removed as a whole.
  fs::path m_base;
  fs::path m_root;
  // Together with the process id it makes each base name new: SetUp takes 1, the first MakeRoot
  // inside a case takes 2.
  int m_roots = 0;
};

TEST_F(LauncherTest, OlderLayoutIsMigratedOnceAndTheGameCentreGetsTheArguments) {
  PutGameCentre("1.0.0.5/Ludorix.exe");
  fs::create_directories(m_root / "1.0.0.4");
  fs::create_directories(m_root / "bin/stale");
  SetIni(u"Launcher.ini", u"Ludorix", u"Path", u"1.0.0.5\\Ludorix.exe");
  SetIni(u"mivoraupdate.ini", u"Setting", u"Version", u"1.0.0.5");

  EXPECT_EQ(RunLauncher({u"a", u"b c", u"--auto"}), 0u);
  EXPECT_EQ(WaitForStarts(m_root / "bin/started.log", 1), std::vector<std::string>{"a|b c|--auto"});
  EXPECT_EQ(Folders(m_root), std::set<std::string>{"bin"});
  EXPECT_FALSE(fs::exists(m_root / "bin/stale"));
  EXPECT_EQ(GetPath(), u"bin\\Ludorix.exe");

  // The next start finds the layout done and only starts the game centre.
  fs::create_directories(m_root / "1.0.0.6");
  EXPECT_EQ(RunLauncher({u"--auto"}), 0u);
  EXPECT_EQ(WaitForStarts(m_root / "bin/started.log", 2), (std::vector<std::string>{"a|b c|--auto", "--auto"}));
  EXPECT_EQ(Folders(m_root), std::set<std::string>{"bin"});
}

TEST_F(LauncherTest, PruningKeepsTheInstalledVersionAndFoldersWithFewDots) {
  struct Case {
    std::u16string version;
    std::set<std::string> rootAfter;
    std::set<std::string> binAfter;
  } cases[] = {
      {u"1.0.0.5", {"bin", "1.0", "1.0.0.5"}, {"Updater(1.0.0.5)", "skin"}},
  };
  for (const auto& c : cases) {
    MakeRoot("install_root");
    PutGameCentre("bin/Ludorix.exe");
    for (const char* f : {"1.0", "1.0.0.4", "1.0.0.5"}) fs::create_directories(m_root / f);
    for (const char* f : {"Updater(1.0.0.4)", "Updater(1.0.0.5)", "skin"}) fs::create_directories(m_root / "bin" / f);
    std::ofstream(m_root / "bin/Updater(1.0.0.4)/Renovo.exe") << "x";
    // One byte is enough: Run asks only for a regular file of this name before it prunes the other
    // updaters, and does not start it.
    std::ofstream(m_root / "bin/Updater(1.0.0.5)/Renovo.exe") << "x";
    SetIni(u"Launcher.ini", u"Ludorix", u"Path", u"bin\\Ludorix.exe");
    SetIni(u"mivoraupdate.ini", u"Setting", u"Version", c.version);
    EXPECT_EQ(RunLauncher({}), 0u);
    EXPECT_EQ(WaitForStarts(m_root / "bin/started.log", 1), std::vector<std::string>{""});
    EXPECT_EQ(Folders(m_root), c.rootAfter);
    EXPECT_EQ(Folders(m_root / "bin"), c.binAfter);
  }
}

TEST_F(LauncherTest, PruningLeavesTheFolderOfAnUpdaterStillRunning) {
  PutGameCentre("bin/Ludorix.exe");
  PutGameCentre("bin/Updater(1.0.0.4)/Renovo.exe");
  for (const char* f : {"1.0.0.4", "bin/Updater(1.0.0.3)", "bin/Updater(1.0.0.5)"}) fs::create_directories(m_root / f);
  std::ofstream(m_root / "bin/Updater(1.0.0.5)/Renovo.exe") << "x";
  SetIni(u"Launcher.ini", u"Ludorix", u"Path", u"bin\\Ludorix.exe");
  SetIni(u"mivoraupdate.ini", u"Setting", u"Version", u"1.0.0.5");
  std::u16string updater = Utf8ToWide((m_root / "bin/Updater(1.0.0.4)/Renovo.exe").string());
  std::u16string line = standin::CommandLine(updater, {u"wait"});
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessW(updater.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &pi));
  // The updater must have recorded its start before the launcher runs, or its file might not be in
  // use yet.
  ASSERT_EQ(WaitForStarts(m_root / "bin/Updater(1.0.0.4)/started.log", 1).size(), 1u);

  // A folder that could not be deleted does not change the exit code, which comes from starting
  // the game centre.
  EXPECT_EQ(RunLauncher({}), 0u);
  EXPECT_EQ(Folders(m_root), (std::set<std::string>{"bin"}));
  EXPECT_EQ(Folders(m_root / "bin"), (std::set<std::string>{"Updater(1.0.0.4)", "Updater(1.0.0.5)"}));
  EXPECT_TRUE(fs::exists(m_root / "bin/Updater(1.0.0.4)/Renovo.exe"));

  // The updater has to be gone before the second pruning, which makes the same call as Run and now
  // succeeds on the folder that was left.
  TerminateProcess(pi.hProcess, 1);
  standin::ExitCode(pi, 10000);
  launcher::PruneFolders(u"", Utf8ToWide((m_root / "bin").string()), u"Updater(1.0.0.5)");
  EXPECT_EQ(Folders(m_root / "bin"), std::set<std::string>{"Updater(1.0.0.5)"});
}

TEST_F(LauncherTest, RunningGameCentreIsStartedAgainAndTheLayoutLeftAlone) {
  PutGameCentre("bin/Ludorix.exe");
  fs::create_directories(m_root / "1.0.0.4");
  SetIni(u"Launcher.ini", u"Ludorix", u"Path", u"bin\\Ludorix.exe");
  SetIni(u"mivoraupdate.ini", u"Setting", u"Version", u"1.0.0.5");
  std::u16string exe = Utf8ToWide((m_root / "bin/Ludorix.exe").string());
  std::u16string line = u"Ludorix.exe wait";
  PROCESS_INFORMATION running{};
  ASSERT_TRUE(CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &running));
  // Once the start is recorded, the process runs under its own path and the search below can find
  // it.
  ASSERT_EQ(WaitForStarts(m_root / "bin/started.log", 1).size(), 1u);

  // The root comes with "/" and the rest with "\"; the search compares both in one separator form.
  EXPECT_EQ(launcher::FindRunningProcess(Utf8ToWide(m_root.string()) + u"\\bin\\Ludorix.exe",
                                         Utf8ToWide(m_root.string()), u"Ludorix.exe"),
            running.dwProcessId);
  EXPECT_EQ(RunLauncher({u"x"}), 0u);
  // "wait" comes from the instance started here, "x" from the one the launcher added.
  EXPECT_EQ(WaitForStarts(m_root / "bin/started.log", 2), (std::vector<std::string>{"wait", "x"}));
  EXPECT_TRUE(fs::exists(m_root / "1.0.0.4"));

  TerminateProcess(running.hProcess, 0);
  // TerminateProcess does not wait for the end, so without this the next search could still find
  // the process.
  WaitForSingleObject(running.hProcess, 10000);
  CloseHandle(running.hThread);
  CloseHandle(running.hProcess);
  EXPECT_EQ(launcher::FindRunningProcess(Utf8ToWide(m_root.string()) + u"\\bin\\Ludorix.exe",
                                         Utf8ToWide(m_root.string()), u"Ludorix.exe"),
            0u);
}

// The letters "bin" elsewhere in the install path decide nothing.
TEST_F(LauncherTest, RootWhosePathHoldsBinIsHandledByWhereTheGameCentreLies) {
  MakeRoot("Cabinet");
  PutGameCentre("1.0.0.5/Ludorix.exe");
  SetIni(u"Launcher.ini", u"Ludorix", u"Path", u"1.0.0.5\\Ludorix.exe");
  SetIni(u"mivoraupdate.ini", u"Setting", u"Version", u"1.0.0.5");
  EXPECT_EQ(RunLauncher({}), 0u);
  EXPECT_EQ(WaitForStarts(m_root / "bin/started.log", 1).size(), 1u);
  EXPECT_EQ(Folders(m_root), std::set<std::string>{"bin"});
  EXPECT_EQ(GetPath(), u"bin\\Ludorix.exe");
}

// An absent file and an empty entry both read as an empty "Path", on which Run returns 0 before
// anything else.
TEST_F(LauncherTest, NothingHappensWithoutPathAndPathIsNeverPointedAtAMissingFile) {
  EXPECT_EQ(RunLauncher({u"x"}), 0u);  // no Launcher.ini at all
  SetIni(u"Launcher.ini", u"Ludorix", u"Path", u"");
  EXPECT_EQ(RunLauncher({u"x"}), 0u);
  // No "bin" was created either.
  EXPECT_EQ(Folders(m_root), std::set<std::string>{});

  // A game centre in the root itself cannot become "bin": it is started where it is.
  PutGameCentre("Ludorix.exe");
  fs::create_directories(m_root / "1.0.0.4");
  SetIni(u"Launcher.ini", u"Ludorix", u"Path", u"Ludorix.exe");
  EXPECT_EQ(RunLauncher({u"y"}), 0u);
  // The parent folder equals the root, so nothing is renamed; "bin\Ludorix.exe" does not exist, so
  // Run starts the original target and returns before it writes "Path" or prunes.
  EXPECT_EQ(WaitForStarts(m_root / "started.log", 1), std::vector<std::string>{"y"});
  EXPECT_EQ(GetPath(), u"Ludorix.exe");
  EXPECT_TRUE(fs::exists(m_root / "1.0.0.4"));
}

// "." parts or a game centre inside a sub-folder of "bin" are no older layout:
// "bin" stays and the game centre is started where "Path" says.
TEST_F(LauncherTest, PathWithDotPartsOrInsideBinIsNoOlderLayout) {
  // The first two paths normalize to "bin\Ludorix.exe", whose folder is "bin" itself. The third
  // lies under the prefix "bin/", which also rules out the migration; as no "Ludorix.exe" lies
  // directly in "bin", it is started from "bin\sub".
  struct Case {
    std::u16string path;
    std::string where;  // of the game centre, relative to the root
  } cases[] = {{u".\\bin\\.\\Ludorix.exe", "bin"}, {u"bin\\\\Ludorix.exe", "bin"}, {u"bin\\sub\\Ludorix.exe", "bin/sub"}};
  for (const auto& c : cases) {
    MakeRoot("install_root");
    PutGameCentre(c.where + "/Ludorix.exe");
    // Would vanish with "bin" if the path were taken for an older layout.
    PutGameCentre("bin/Updater(1.0.0)/Renovo.exe");
    SetIni(u"Launcher.ini", u"Ludorix", u"Path", c.path);
    SetIni(u"mivoraupdate.ini", u"Setting", u"Version", u"1.0.0");
    EXPECT_EQ(RunLauncher({u"x"}), 0u);
    EXPECT_EQ(WaitForStarts(m_root / c.where / "started.log", 1), std::vector<std::string>{"x"});
    EXPECT_TRUE(fs::exists(m_root / "bin/Updater(1.0.0)/Renovo.exe"));
  }
}

// Whatever the version file holds, the installed updater stays: folders go
// only for a version that reads as one.
TEST_F(LauncherTest, UnreadableVersionPrunesNothing) {
  // Puts a zero byte after each character, which is UTF-16LE for ASCII: "[" becomes 5B 00.
  auto utf16NoBom = [](const std::string& ascii) {
    std::string out;
    for (char c : ascii) out += {c, '\0'};
    return out;
  };
  // The zero-byte row gives its length, because a string built from a plain literal would end at
  // the zero: 10 for the section line, 8 for "Version=", 3 for "1.0", 1 for the zero and 3 for the
  // rest make 25. Among the readable rows, "70000" has five digits but exceeds 65535, and
  // 1.0.0.0.0 fails on its count of parts.
  struct Case {
    const char* name;
    std::string bytes;  // of mivoraupdate.ini; "" with folder set: a folder in its place
    bool folder = false;
  } cases[] = {
      {"empty", ""},
      {"junk", "\x01\x02junk\xFF\xFE\n"},
      {"utf16 without byte-order mark", utf16NoBom("[Setting]\r\nVersion=1.0.0\r\n")},
      {"carriage returns only", "[Setting]\rVersion=1.0.0\r"},
      {"a zero byte", std::string("[Setting]\nVersion=1.0\0.0\n", 25)},
      {"huge", "[Setting]\nVersion=" + std::string(5000, '9') + "\n"},
      {"five parts", "[Setting]\nVersion=1.0.0.0.0\n"},
      {"part too large", "[Setting]\nVersion=70000.0.0\n"},
      {"path-like", "[Setting]\nVersion=..\\..\n"},
      {"trailing words", "[Setting]\nVersion=1.0.0 beta\n"},
      {"a folder", "", true},
  };
  for (const auto& c : cases) {
    MakeRoot("install_root");
    PutGameCentre("bin/Ludorix.exe");
    PutGameCentre("bin/Updater(1.0.0)/Renovo.exe");
    // Both names count at least three parts, so they would go if pruning ran with a version that
    // matches nothing.
    for (const char* f : {"1.0.0.4", "bin/Updater(0.9.0)"}) fs::create_directories(m_root / f);
    SetIni(u"Launcher.ini", u"Ludorix", u"Path", u"bin\\Ludorix.exe");
    if (c.folder)
      fs::create_directories(m_root / "mivoraupdate.ini");
    else
      std::ofstream(m_root / "mivoraupdate.ini", std::ios::binary) << c.bytes;

    // The unreadable version stops only the pruning; the game centre is started all the same.
    EXPECT_EQ(RunLauncher({}), 0u) << c.name;
    EXPECT_EQ(WaitForStarts(m_root / "bin/started.log", 1), std::vector<std::string>{""}) << c.name;
    EXPECT_TRUE(fs::exists(m_root / "bin/Updater(1.0.0)/Renovo.exe")) << c.name;
    EXPECT_TRUE(fs::exists(m_root / "bin/Updater(0.9.0)")) << c.name;
    EXPECT_TRUE(fs::exists(m_root / "1.0.0.4")) << c.name;
  }
}

// A valid version without its updater keeps the updater folders too: its
// folder may be missing, or there without the program (a broken install).
TEST_F(LauncherTest, VersionWithoutItsUpdaterKeepsTheOthers) {
  // Each row stages "Updater(1.0.1)" differently, and in none does it hold a regular file
  // "Renovo.exe". In the last row the name exists as a folder, which a mere existence test would
  // accept; Run also asks for S_ISREG.
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> stage;  // the installed version's updater folder
  } cases[] = {
      {"no folder", [](const fs::path&) {}},
      {"empty folder", [](const fs::path& f) { fs::create_directories(f); }},
      {"other files only", [](const fs::path& f) { fs::create_directories(f / "skin"); std::ofstream(f / "a.dll") << "x"; }},
      {"a folder named like the program", [](const fs::path& f) { fs::create_directories(f / "Renovo.exe"); }},
  };
  for (const Case& c : cases) {
    MakeRoot("install_root");
    PutGameCentre("bin/Ludorix.exe");
    PutGameCentre("bin/Updater(1.0.0)/Renovo.exe");
    fs::create_directories(m_root / "1.0.0.4");
    // Has to run before the launcher, which looks for the installed updater during its start.
    c.stage(m_root / "bin/Updater(1.0.1)");
    SetIni(u"Launcher.ini", u"Ludorix", u"Path", u"bin\\Ludorix.exe");
    SetIni(u"mivoraupdate.ini", u"Setting", u"Version", u"1.0.1");
    EXPECT_EQ(RunLauncher({}), 0u) << c.name;
    // The only updater present is of another version; pruning "bin" with "Updater(1.0.1)" as the
    // name to keep would have deleted it.
    EXPECT_TRUE(fs::exists(m_root / "bin/Updater(1.0.0)/Renovo.exe")) << c.name;
    EXPECT_EQ(Folders(m_root), std::set<std::string>{"bin"}) << c.name;  // old version folders still go
  }
}

// "Path" leaving the root, or naming the launcher, does nothing at all: no
// folder is deleted, nothing is started, and the launcher never runs again.
TEST_F(LauncherTest, PathOutsideTheRootOrToTheLauncherItselfIsRefused) {
  const std::u16string outsideAbs = Utf8ToWide((m_base / "outside/Ludorix.exe").string());
  // A ".." part is refused wherever it stands, and so is a leading separator. The two launcher
  // names do stay inside the root; they are refused later, because device and inode equal those of
  // the running program.
  const std::u16string paths[] = {u"..\\outside\\Ludorix.exe", u"bin\\..\\..\\outside\\Ludorix.exe", outsideAbs,
                                  u"\\outside\\Ludorix.exe", u"Kindral.exe", u".\\Kindral.exe"};
  for (const auto& path : paths) {
    MakeRoot("install_root");
    fs::create_directories(m_base / "outside");
    // A real program outside the root, so that a start from there would leave a "started.log" to
    // find.
    fs::copy_file(BuildBin() / "suite_test_standin", m_base / "outside/Ludorix.exe");
    PutGameCentre("bin/Updater(1.0.0)/Renovo.exe");
    fs::create_directories(m_root / "1.0.0.4");
    SetIni(u"Launcher.ini", u"Ludorix", u"Path", path);
    SetIni(u"mivoraupdate.ini", u"Setting", u"Version", u"1.0.0");

    EXPECT_EQ(RunLauncher({u"x"}), 0u);
    EXPECT_EQ(Folders(m_root), (std::set<std::string>{"bin", "1.0.0.4"}));
    EXPECT_TRUE(fs::exists(m_root / "bin/Updater(1.0.0)/Renovo.exe"));
    EXPECT_FALSE(fs::exists(m_base / "outside/started.log"));
    EXPECT_FALSE(fs::exists(m_root / "started.log"));
    EXPECT_EQ(GetPath(), path);
    std::u16string self = Utf8ToWide((m_root / "Kindral.exe").string());
    // No process from the launcher's file is left, as there would be if it had started itself.
    EXPECT_EQ(launcher::FindRunningProcess(self, Utf8ToWide(m_root.string()), u"Kindral.exe"), 0u);
  }
}

// Calls the pure helpers directly, since their edge cases are hard to tell apart from the outcome
// of a whole run.
TEST(LauncherPartsTest, NamesCommandLinesAndDots) {
  // One trailing separator goes before the cut: "C:\a\b\" becomes "C:\a\b", which splits into "b"
  // and "C:\a". A bare name has no separator and so an empty parent.
  struct PathCase {
    std::u16string path, file, parent;
  } paths[] = {
      {u"C:/a/b/Ludorix.exe", u"Ludorix.exe", u"C:\\a\\b"},
      {u"C:\\a\\b\\", u"b", u"C:\\a"},
      {u"Ludorix.exe", u"Ludorix.exe", u""},
  };
  for (const auto& p : paths) {
    EXPECT_EQ(launcher::GetFileName(p.path), p.file);
    EXPECT_EQ(launcher::GetParentFolder(p.path), p.parent);
  }
  // Dots are counted wherever they stand, so "a.b." gives 2 + 1 = 3 although nothing follows the
  // last one, and an empty name gives 1.
  struct DotCase {
    std::u16string name;
    int parts;
  } dots[] = {{u"", 1}, {u"skin", 1}, {u"1.0", 2}, {u"1.0.0.5", 4}, {u"a.b.", 3}, {u"Updater(1.0.0.4)", 4}};
  for (const auto& d : dots) EXPECT_EQ(launcher::CountDotParts(d.name), d.parts);

  // The fourth number has a lower limit than the others: 32767 fails there, while 65535 passes in
  // first place. An empty text fails because it reads as one empty part, as does the gap in
  // "1..0".
  struct VersionCase {
    std::u16string text;
    bool valid;
  } versions[] = {{u"1.0.0", true},     {u"1.0.0.5", true},   {u"65535.0.0", true}, {u"1.0.0.32767", false},
                  {u"1.0", false},      {u"1.0.0.0.0", false}, {u"", false},         {u"1..0", false},
                  {u"1.0.0 ", false},   {u"-1.0.0", false},   {u"65536.0.0", false}};
  for (const auto& v : versions) EXPECT_EQ(launcher::IsValidVersion(v.text), v.valid) << v.text.size();

  // Each word comes back exactly, quotes and trailing backslashes included.
  std::vector<std::u16string> args{u"a", u"b c", u"--auto", u"say \"hi\"", u"C:\\dir\\", u""};
  std::u16string line = launcher::BuildCommandLine(args);
  // Even "a" is quoted, though it holds no blank. The 13 characters are 4 for the first word, 6
  // for the second and 3 for the start of the third, each with its leading blank.
  EXPECT_EQ(line.substr(0, 13), u" \"a\" \"b c\" \"-");
  std::vector<std::u16string> back = platform::SplitCommandLine(line);
  // The line begins with a blank, so the place of the program name reads as an empty word and the
  // arguments follow from index 1.
  EXPECT_EQ(back[0], u"");
  EXPECT_EQ(std::vector<std::u16string>(back.begin() + 1, back.end()), args);
}

TEST(LauncherPartsTest, FolderTreeDeletionRemovesLinksWithoutFollowingThem) {
  fs::path base = fs::temp_directory_path() / ("launcher_tree_" + std::to_string(getpid()));
  fs::create_directories(base / "tree/sub/deeper");
  fs::create_directories(base / "outside");
  std::ofstream(base / "outside/keep.txt") << "keep";
  std::ofstream(base / "tree/sub/deeper/f.txt") << "x";
  // The link is a folder by its target but carries the reparse point attribute, so it is deleted
  // like a file and "outside" is not entered.
  fs::create_directory_symlink(base / "outside", base / "tree/link");
  // The trailing "\" is needed because DeleteFolderTree appends the names straight to the text it
  // is given.
  EXPECT_TRUE(launcher::DeleteFolderTree(Utf8ToWide((base / "tree").string()) + u"\\"));
  EXPECT_FALSE(fs::exists(base / "tree"));
  EXPECT_TRUE(fs::exists(base / "outside/keep.txt"));
  // A folder that was never there counts as deleted.
  EXPECT_TRUE(launcher::DeleteFolderTree(Utf8ToWide((base / "never").string()) + u"\\"));
  fs::remove_all(base);
}

}  // namespace
