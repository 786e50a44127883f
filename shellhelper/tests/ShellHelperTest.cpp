#include "ShellHelper.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "StandInRun.h"
#include "platform/KernelObject.h"
#include "platform/Process.h"
#include "platform/Text.h"

namespace {

namespace fs = std::filesystem;
using platform::Utf8ToWide;

using standin::BuildBin;
using standin::Lines;
using standin::WaitForStarts;

// A folder with a copy of the stand-in program, which the helper is asked to
// wait for and restart.
class ShellHelperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the folder name keeps test processes that run at the same time apart, so a
    // helper finds only its own test's program.
    m_dir = fs::temp_directory_path() / ("shellhelper_test_" + std::to_string(getpid())) / "bin";
    fs::create_directories(m_dir);
    fs::copy_file(BuildBin() / "suite_test_standin", m_dir / "Ludorix.exe");
    m_program = Utf8ToWide((m_dir / "Ludorix.exe").string());
  }
  // Removes the parent of "bin", which also takes the "home" folder of the shortcut test.
  void TearDown() override { fs::remove_all(m_dir.parent_path()); }

  PROCESS_INFORMATION StartProgram(const std::u16string& words) {
    // The first word stands for the program's name; CreateProcessW may write to this buffer, hence
    // a local string passed through data().
    std::u16string line = u"Ludorix.exe " + words;
    PROCESS_INFORMATION pi{};
    EXPECT_TRUE(CreateProcessW(m_program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &pi));
    WaitForStarts(m_dir / "started.log", Lines(m_dir / "started.log").size() + 1);
    return pi;
  }
  // Runs Tendrix as a program, with the given wait before it stops a program.
  void RunHelper(const std::vector<std::u16string>& args, DWORD waitMs) {
    // Set before the helper is created, because it inherits this process's environment.
    setenv("TENDRIX_WAIT_MS_FOR_TESTING", std::to_string(waitMs).c_str(), 1);
    std::u16string exe = Utf8ToWide((BuildBin() / "Tendrix.exe").string());
    std::u16string line = standin::CommandLine(exe, args);
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &pi));
    // Holds for runs with bad options too, as the "--bogus" run below needs.
    EXPECT_EQ(standin::ExitCode(pi, 20000), 0u);
  }
  static DWORD ExitCode(PROCESS_INFORMATION& pi) { return standin::ExitCode(pi, 10000); }

  fs::path m_dir;
  std::u16string m_program;
};

TEST_F(ShellHelperTest, HungGameCentreIsStoppedAfterTheWaitAndStartedWithSelf) {
  PROCESS_INFORMATION old = StartProgram(u"wait");
  RunHelper({u"--ludorix", m_program}, 200);
  // A timeout of 0 only asks for the state: the old process must already have ended when the
  // helper exits.
  EXPECT_EQ(WaitForSingleObject(old.hProcess, 0), WAIT_OBJECT_0);  // stopped before the restart
  EXPECT_EQ(WaitForStarts(m_dir / "started.log", 2), (std::vector<std::string>{"wait", "--self"}));
  ExitCode(old);
}

TEST_F(ShellHelperTest, GameCentreEndingInTimeIsNotStopped) {
  PROCESS_INFORMATION old = StartProgram(u"linger=300");
  RunHelper({u"-d", m_program}, 10000);
  // Termination by the helper would give exit code 0, so 7 can only come from the program, which
  // lingers 300 ms against a wait of 10000.
  EXPECT_EQ(ExitCode(old), 7u);  // ended on its own
  EXPECT_EQ(WaitForStarts(m_dir / "started.log", 2), (std::vector<std::string>{"linger=300", "--self"}));
}

TEST_F(ShellHelperTest, UpdaterIsRestartedWithItsDecodedCommandLine) {
  // The quotes keep the path with a space one word, and the "%20" must reach the program
  // undecoded; the log joins the words with "|".
  std::u16string command = u"-p \"/opt/游戏 根\" -m 2 -c \"-d%20x\"";
  RunHelper({u"--updater", m_program, u"--cmd", shellhelper::EncodeCmd(command)}, 200);
  EXPECT_EQ(WaitForStarts(m_dir / "started.log", 1),
            std::vector<std::string>{"-p|/opt/游戏 根|-m|2|-c|-d%20x"});
}

TEST_F(ShellHelperTest, OnlyTheProgramOrProgramsInsideTheFolderAreStopped) {
  PROCESS_INFORMATION running = StartProgram(u"wait");
  // A bare prefix of the program's path names neither the program nor a folder it lies in.
  RunHelper({u"-d", m_program.substr(0, m_program.size() - 8)}, 100);
  EXPECT_EQ(WaitForSingleObject(running.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  // The folder is given without a trailing separator and still matches the program inside it.
  EXPECT_EQ(shellhelper::FindProcessByPath(Utf8ToWide(m_dir.string())), running.dwProcessId);
  // A backslash as separator and an extension in capitals still name the same program.
  EXPECT_EQ(shellhelper::FindProcessByPath(Utf8ToWide(m_dir.string()) + u"\\Ludorix.EXE"), running.dwProcessId);
  TerminateProcess(running.hProcess, 0);
  // Termination is not immediate: the process's end is awaited first, or the lookup below could
  // still find it.
  ExitCode(running);
  EXPECT_EQ(shellhelper::FindProcessByPath(m_program), 0u);
}

// Old shortcuts in every place the older product used, over temporary XDG folders.
TEST_F(ShellHelperTest, ShortcutsOfTheOlderProductAreMoved) {
  fs::path home = m_dir.parent_path() / "home";
  // The helper inherits these folders, so the user's real shortcuts are not touched.
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
  setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
  fs::path desktop = home / "Desktop";
  fs::path quick = home / ".config/Microsoft/Internet Explorer/Quick Launch";
  fs::path apps = home / ".local/share/applications/TarvelloNet";
  for (const fs::path& dir : {desktop, quick / "User Pinned/TaskBar", apps / "Tarvello游戏中心"}) fs::create_directories(dir);
  for (const fs::path& file : {desktop / "Tarvello游戏中心.desktop", quick / "Tarvello游戏中心.desktop",
                               quick / "User Pinned/TaskBar/启动游戏中心.desktop", apps / "Tarvello游戏中心/启动游戏中心.desktop",
                               apps / "Tarvello游戏中心/卸载游戏中心.desktop"})
    std::ofstream(file) << "[Desktop Entry]\n";

  RunHelper({u"--move", u"--ludorix"}, 100);  // the later error does not undo the move
  EXPECT_TRUE(fs::exists(desktop / "Mivora.desktop"));
  EXPECT_FALSE(fs::exists(desktop / "Tarvello游戏中心.desktop"));
  EXPECT_TRUE(fs::exists(quick / "Mivora.desktop"));
  // For the taskbar only the disappearance of the old shortcut is checked.
  EXPECT_FALSE(fs::exists(quick / "User Pinned/TaskBar/启动游戏中心.desktop"));
  EXPECT_TRUE(fs::exists(apps / "Mivora/Mivora.desktop"));
  // The uninstall shortcut keeps its prefix and gets the new product name, so it stays distinct
  // from the start shortcut beside it.
  EXPECT_TRUE(fs::exists(apps / "Mivora/卸载Mivora.desktop"));
  EXPECT_FALSE(fs::exists(apps / "Tarvello游戏中心"));

  // An unknown option before "--move" stops the parse: nothing moves.
  std::ofstream(desktop / "Tarvello游戏中心.desktop") << "[Desktop Entry]\n";
  RunHelper({u"--bogus", u"--move"}, 100);
  // The first run moved this file away, so it was written anew; it would be gone again had
  // "--move" been carried out.
  EXPECT_TRUE(fs::exists(desktop / "Tarvello游戏中心.desktop"));
}

}  // namespace
