/*
 * Exercises the Windows shell calls on real files under a temporary folder: special folders,
 * shortcuts, file operations and launching programs. A shared fixture points the environment at
 * that folder before each test and sets the variables again afterwards, so lookups resolve there.
 * Launched commands are waited for, which lets a test read their output files straight away. Paths
 * go in as UTF-16, some with backslashes, and the results are checked on disk through
 * std::filesystem.
 */
#include "platform/Shell.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/FileSystem.h"
#include "platform/KernelObject.h"
#include "platform/Text.h"

namespace {

namespace fs = std::filesystem;
using platform::Utf8ToWide;
using platform::WideToUtf8;

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A home of its own, with XDG folders and a stand-in xdg-open on the path that
// records what it was asked to open.
class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_root = fs::temp_directory_path() / ("shell_test_" + std::to_string(getpid()));
    fs::create_directories(m_root / "home/.config");
    fs::create_directories(m_root / "tools");
    // PATH has to stay last in this list: m_saved.back() below takes its old value in order to
    // extend it.
    for (const char* var : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "PATH"}) {
      const char* v = std::getenv(var);
      m_saved.emplace_back(var, v ? v : "");
    }
    setenv("HOME", (m_root / "home").c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    setenv("XDG_DATA_HOME", (m_root / "data").c_str(), 1);
    std::ofstream(m_root / "home/.config/user-dirs.dirs") << "XDG_DESKTOP_DIR=\"$HOME/桌面\"\n";
    // The script appends one line per argument. The temporary stream closes at the end of the
    // statement, so the script is complete before anything runs it.
    std::ofstream(m_root / "tools/xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"" << (m_root / "opened").string()
                                             << "\"\n";
    chmod((m_root / "tools/xdg-open").c_str(), 0755);
    setenv("PATH", ((m_root / "tools").string() + ":" + m_saved.back().second).c_str(), 1);
  }
  void TearDown() override {
    for (const auto& [var, value] : m_saved) setenv(var.c_str(), value.c_str(), 1);
    fs::remove_all(m_root);
  }
  std::u16string P(const std::string& rel) { return Utf8ToWide((m_root / rel).string()); }

  // Runs the shell verb and waits for what it started.
  INT_PTR Execute(const char16_t* verb, const std::u16string& file, const char16_t* params = nullptr) {
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // Without this flag hProcess stays null and there would be nothing to wait on.
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.lpVerb = verb;
    info.lpFile = file.c_str();
    info.lpParameters = params;
    ShellExecuteExW(&info);
    if (info.hProcess) {
      EXPECT_EQ(WaitForSingleObject(info.hProcess, 10000), WAIT_OBJECT_0);
      CloseHandle(info.hProcess);
    }
    // By the Windows convention a value above 32 means success, and an SE_ERR code of 32 or less
    // names the failure.
    return reinterpret_cast<INT_PTR>(info.hInstApp);
  }

  fs::path m_root;
  std::vector<std::pair<std::string, std::string>> m_saved;
};

TEST_F(ShellTest, SpecialFoldersMapToXdgFolders) {
  // The desktop path comes from user-dirs.dirs, while Documents has no entry there and falls back
  // to a default under HOME. With XDG_CONFIG_HOME unset, the config folder is $HOME/.config.
  std::string home = (m_root / "home").string();
  struct Case {
    int csidl;
    std::string path;
  } cases[] = {
      {CSIDL_DESKTOP, home + "/桌面"},
      {CSIDL_COMMON_DESKTOPDIRECTORY, home + "/桌面"},
      {CSIDL_PROGRAMS, (m_root / "data/applications").string()},
      {CSIDL_COMMON_PROGRAMS, (m_root / "data/applications").string()},
      {CSIDL_APPDATA, home + "/.config"},
      {CSIDL_COMMON_APPDATA, (m_root / "data").string()},
      {CSIDL_STARTUP, home + "/.config/autostart"},
      {CSIDL_PERSONAL, home + "/Documents"},
  };
  for (const auto& c : cases) {
    PIDLIST_ABSOLUTE pidl = nullptr;
    ASSERT_EQ(SHGetSpecialFolderLocation(nullptr, c.csidl, &pidl), S_OK);
    WCHAR path[MAX_PATH];
    ASSERT_TRUE(SHGetPathFromIDListW(pidl, path));
    ILFree(pidl);
    EXPECT_EQ(WideToUtf8(path), c.path) << c.csidl;
  }
  PIDLIST_ABSOLUTE none = nullptr;
  EXPECT_EQ(SHGetSpecialFolderLocation(nullptr, 0x3F, &none), E_FAIL);
  WCHAR path[MAX_PATH];
  // TRUE asks for the folder to be created: SetUp names the desktop folder but doesn't make it.
  ASSERT_TRUE(SHGetSpecialFolderPathW(nullptr, path, CSIDL_DESKTOP, TRUE));
  EXPECT_TRUE(fs::is_directory(home + "/桌面"));
}

TEST_F(ShellTest, ShortcutsRoundTripAsDesktopEntries) {
  platform::ShellLink link;
  link.SetPath(u"/opt/游戏/bin\\Ludorix.exe");
  link.SetArguments(u"--self \"a b\" 100%");
  link.SetDescription(u"游戏中心");
  link.SetWorkingDirectory(u"/opt/游戏/bin");
  link.SetIconLocation(u"/opt/游戏/icon.png", 2);
  ASSERT_TRUE(link.Save(P("Mivora.lnk")));
  fs::path file = m_root / "Mivora.desktop";
  ASSERT_TRUE(fs::exists(file));
  EXPECT_NE(fs::status(file).permissions() & fs::perms::owner_exec, fs::perms::none);
  std::string text = ReadAll(file);
  EXPECT_NE(text.find("Name=Mivora\n"), std::string::npos) << text;
  // The backslash in the path becomes a slash, and % is doubled because a single one starts a
  // field code in an Exec line.
  EXPECT_NE(text.find("Exec=/opt/游戏/bin/Ludorix.exe --self \"a b\" 100%%\n"), std::string::npos) << text;

  platform::ShellLink back;
  ASSERT_TRUE(back.Load(P("Mivora.lnk")));
  EXPECT_EQ(back.Path(), link.Path());
  EXPECT_EQ(back.Arguments(), link.Arguments());
  EXPECT_EQ(back.Description(), link.Description());
  EXPECT_EQ(back.WorkingDirectory(), link.WorkingDirectory());
  EXPECT_EQ(back.IconPath(), link.IconPath());
  EXPECT_EQ(back.IconIndex(), 2);

  // An entry made elsewhere loads from its Exec line.
  std::ofstream(m_root / "other.desktop") << "[Desktop Entry]\nName=x\nExec=\"/opt/my game/run\" -x \"q\\\\\"uote\" %U\n"
                                          << "Path=/opt\n";
  ASSERT_TRUE(back.Load(P("other.lnk")));
  EXPECT_EQ(back.Path(), u"/opt/my game/run");
  EXPECT_EQ(back.Arguments(), u"-x \"q\\\"uote\"");
  EXPECT_FALSE(back.Load(P("missing.lnk")));
}

TEST_F(ShellTest, FileOperationsRenameDeleteAndCopyTrees) {
  fs::create_directories(m_root / "1.0.0.5/skin");
  std::ofstream(m_root / "1.0.0.5/skin/a.xml") << "a";
  fs::create_directories(m_root / "taken");
  SHFILEOPSTRUCTW op{};
  op.wFunc = FO_RENAME;
  op.fFlags = FOF_SILENT | FOF_NOCONFIRMATION;
  // pFrom and pTo are lists closed by an empty string: the explicit null ends the one path, and
  // the null from c_str() ends the list.
  std::u16string from = P("1.0.0.5\\") + std::u16string(1, u'\0');
  std::u16string to = P("taken") + std::u16string(1, u'\0');
  op.pFrom = from.c_str();
  op.pTo = to.c_str();
  EXPECT_NE(SHFileOperationW(&op), 0);  // never over an existing folder
  to = P("bin") + std::u16string(1, u'\0');
  // The pointer is taken again because assigning to the string may move its buffer.
  op.pTo = to.c_str();
  EXPECT_EQ(SHFileOperationW(&op), 0);
  EXPECT_EQ(ReadAll(m_root / "bin/skin/a.xml"), "a");

  op.wFunc = FO_COPY;
  from = P("bin\\skin") + std::u16string(1, u'\0');
  to = P("taken") + std::u16string(1, u'\0');
  op.pFrom = from.c_str();
  op.pTo = to.c_str();
  // The destination exists, so the source folder goes inside it as taken/skin instead of taking
  // its name.
  EXPECT_EQ(SHFileOperationW(&op), 0);
  EXPECT_EQ(ReadAll(m_root / "taken/skin/a.xml"), "a");

  op.wFunc = FO_DELETE;
  // Two entries in one list: the contents of taken, then bin itself. The pattern *.* also has to
  // match skin, which has no dot, as it does on Windows.
  from = P("taken\\*.*") + std::u16string(1, u'\0') + P("bin") + std::u16string(1, u'\0');
  op.pFrom = from.c_str();
  EXPECT_EQ(SHFileOperationW(&op), 0);
  EXPECT_TRUE(fs::exists(m_root / "taken"));
  EXPECT_TRUE(fs::is_empty(m_root / "taken"));
  EXPECT_FALSE(fs::exists(m_root / "bin"));

  EXPECT_EQ(SHCreateDirectoryExW(nullptr, P("x\\y\\z").c_str(), nullptr), ERROR_SUCCESS);
  EXPECT_EQ(SHCreateDirectoryExW(nullptr, P("x\\y").c_str(), nullptr), ERROR_ALREADY_EXISTS);
}

TEST_F(ShellTest, ExecuteOpensWebAddressesAndDocumentsAndStartsPrograms) {
  EXPECT_GT(Execute(u"open", u"https://example.com/a?b=1"), 32);
  EXPECT_GT(Execute(nullptr, u"http://example.com/"), 32);
  std::ofstream(m_root / "doc.txt") << "x";
  EXPECT_GT(Execute(u"open", P("doc.txt")), 32);
  // The lines come in call order because Execute waits for each started script to end before it
  // returns.
  EXPECT_EQ(ReadAll(m_root / "opened"),
            "https://example.com/a?b=1\nhttp://example.com/\n" + (m_root / "doc.txt").string() + "\n");

  EXPECT_EQ(Execute(u"open", u"mailto:a@b.c"), SE_ERR_ACCESSDENIED);
  EXPECT_EQ(Execute(u"open", u"file:///etc/passwd"), SE_ERR_ACCESSDENIED);
  EXPECT_EQ(Execute(u"TaskbarUnpin", P("doc.txt")), SE_ERR_NOASSOC);
  EXPECT_EQ(Execute(u"open", P("missing.exe")), SE_ERR_FNF);
  // The plain form reports the failure through GetLastError too.
  SetLastError(0);
  const std::u16string missing = P("missing.exe");
  EXPECT_EQ(reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, u"open", missing.c_str(), nullptr, nullptr, SW_SHOW)),
            SE_ERR_FNF);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(SE_ERR_FNF));

  // A program runs with its parameters, also by "runas".
  std::string child = (fs::read_symlink("/proc/self/exe").parent_path() / "platform_test_child").string();
  std::u16string params = u"args \"" + P("args.txt") + u"\" \"x y\"";
  EXPECT_GT(Execute(u"runas", Utf8ToWide(child), params.c_str()), 32);
  // The quotes group x y into one argument and are gone when the child sees it, so the file has
  // four lines, program path first.
  EXPECT_EQ(ReadAll(m_root / "args.txt"), child + "\nargs\n" + (m_root / "args.txt").string() + "\nx y\n");
}

}  // namespace
