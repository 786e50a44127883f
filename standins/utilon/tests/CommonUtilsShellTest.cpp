/*
 * Checks the helpers that reach into the desktop: shortcuts, pins, autostart, the folder dialog,
 * process lookup by path, time patterns and string encryption. Tests that write files use a
 * fixture which points the home variables at a temporary folder and puts them back afterwards. The
 * dialog test puts a scripted backend in place of the real one, so no window opens and the request
 * can be examined. Tests that change the environment or the backend restore it, since later tests
 * share the process.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <fstream>

#include "platform/Shell.h"
#include "platform/Text.h"
#include "uikit/FileDialog.h"
#include "utilon/CommonUtilsEx.h"

namespace {

namespace fs = std::filesystem;

// A home of its own: links, pins and autostart entries land in it.
class UtilonShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_home = fs::temp_directory_path() / ("utilon-home-" + std::to_string(::getpid()));
    // A run that broke off may have left a folder under the same process id.
    fs::remove_all(m_home);
    fs::create_directories(m_home / "config");
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
      const char* old = ::getenv(name);
      // Copies the value before setenv below can make the pointer invalid. An empty optional means
      // the variable was not set, which differs from being set to an empty text.
      m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    }
    ::setenv("HOME", m_home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (m_home / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (m_home / "data").c_str(), 1);
  }
  void TearDown() override {
    // A variable that was not set has to be removed again; setting it to "" would leave it
    // present.
    for (const auto& [name, value] : m_saved) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
    fs::remove_all(m_home);
  }
  // The name must be relative: joined to an absolute path, m_home would be dropped.
  std::u16string Path(const std::string& name) const { return platform::Utf8ToWide((m_home / name).string()); }

  fs::path m_home;
  std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

// Names are cut down to a plain file name before use. Slashes, colons and control characters go,
// so "a/b\\c:d" becomes "abcd", and "../../evil" loses its way up and becomes "evil". When nothing
// usable is left, as with "..", no link is made and the returned path is empty.
TEST_F(UtilonShellTest, ShortcutNamesFromTheServerStayInsideTheFolder) {
  const std::u16string folder = Path("menu/TarvelloNet");
  struct Case {
    const char16_t* name;
    const char16_t* file;  // null: nothing written
  };
  const Case cases[] = {
      {u"星海纪元", u"星海纪元.lnk"},
      {u"../../evil", u"evil.lnk"},
      {u"a/b\\c:d", u"abcd.lnk"},
      {u"bell\a\nname", u"bellname.lnk"},
      {u"..", nullptr},
      {u"", nullptr},
  };
  for (const Case& c : cases) {
    const std::u16string link = CommonUtils::CreateShortCut(folder, c.name, u"/opt/games/x/Game.exe");
    if (!c.file) {
      EXPECT_EQ(link, u"") << platform::WideToUtf8(c.name);
      continue;
    }
    // The returned path is the one really written: it carries the cleaned name, lies directly in
    // the folder and can be read back.
    EXPECT_EQ(CommonUtils::GetFileName(link, true), c.file);
    EXPECT_EQ(CommonUtils::GetDirPath(link), folder);
    EXPECT_EQ(CommonUtils::GetShortCutTarget(link), u"/opt/games/x/Game.exe");
  }
  // Nothing escaped the folder.
  for (const auto& entry : fs::recursive_directory_iterator(m_home)) {
    // Looks through the whole temporary home, so a link written in a parent folder there would
    // show up. This has to run before the pin below, which puts a link in another folder.
    if (entry.is_regular_file()) {
      EXPECT_NE(entry.path().string().find("TarvelloNet"), std::string::npos) << entry.path();
    }
  }

  // The loop has already made this link; making it again returns a usable path once more.
  const std::u16string link = CommonUtils::CreateShortCut(folder, u"星海纪元", u"/opt/games/x/Game.exe");
  ASSERT_TRUE(CommonUtils::CreateTaskbarPin(link));
  const std::u16string pinned = CommonUtils::GetSpecialFolder(CSIDL_APPDATA) +
                                u"\\Microsoft\\Internet Explorer\\Quick Launch\\User Pinned\\TaskBar\\星海纪元.lnk";
  EXPECT_EQ(CommonUtils::GetShortCutTarget(pinned), u"/opt/games/x/Game.exe");
  // A pin needs an existing link to start from.
  EXPECT_FALSE(CommonUtils::CreateTaskbarPin(Path("none.lnk")));
}

// Follows one entry from absent to present and back to absent. IsStartWithOS compares the program
// and not just the entry's name, so the same name with another path counts as not set.
TEST_F(UtilonShellTest, StartWithTheSession) {
  const std::u16string launcher = u"/opt/tarvello/Kindral.exe";
  EXPECT_FALSE(CommonUtils::IsStartWithOS(u"Ludorix-Launcher", launcher));
  // The path is quoted because arguments follow it; the check below still finds the bare program
  // path in the command.
  ASSERT_TRUE(CommonUtils::SetStartWithOS(u"Ludorix-Launcher", u"\"" + launcher + u"\" --auto", true));
  EXPECT_TRUE(fs::exists(m_home / "config/autostart/Ludorix-Launcher.desktop"));
  EXPECT_TRUE(CommonUtils::IsStartWithOS(u"Ludorix-Launcher", launcher));
  // The program matches with or without ".exe".
  EXPECT_TRUE(CommonUtils::IsStartWithOS(u"Ludorix-Launcher", u"/opt/tarvello/Kindral"));
  EXPECT_FALSE(CommonUtils::IsStartWithOS(u"Ludorix-Launcher", u"/elsewhere/Kindral.exe"));
  // Switching off needs only the name, so the command may be empty.
  EXPECT_TRUE(CommonUtils::SetStartWithOS(u"Ludorix-Launcher", u"", false));
  EXPECT_FALSE(CommonUtils::IsStartWithOS(u"Ludorix-Launcher", launcher));
  // The file itself has to be gone, not merely marked as off.
  EXPECT_FALSE(fs::exists(m_home / "config/autostart/Ludorix-Launcher.desktop"));
}

// Answers a folder request at once with a prepared path and keeps the request for the test to
// examine. An empty answer plays the user who cancels.
class ScriptedFolderDialog : public DuiLib::IFileDialogBackend {
 public:
  DuiLib::FileDialogReply Run(const DuiLib::FileDialogRequest& request) override {
    seen = request;
    DuiLib::FileDialogReply reply;
    reply.accepted = !answer.empty();
    if (reply.accepted) reply.paths.push_back(answer);
    return reply;
  }
  std::u16string answer;
  DuiLib::FileDialogRequest seen;
};

TEST_F(UtilonShellTest, SelectFolderThroughTheKitsDialog) {
  ScriptedFolderDialog dialog;
  // The kit keeps a pointer to this local object, so the former backend must be back before the
  // test ends. The checks in between are EXPECT, which go on after a failure and so still reach
  // that line.
  DuiLib::IFileDialogBackend* previous = DuiLib::SetFileDialogBackend(&dialog);
  dialog.answer = u"/games/new";
  EXPECT_EQ(CommonUtils::SelectFolder(nullptr, u"/games", u"选择文件夹"), u"/games/new");
  EXPECT_EQ(dialog.seen.kind, DuiLib::FileDialogRequest::Kind::kFolder);
  EXPECT_EQ(dialog.seen.title, u"选择文件夹");
  EXPECT_EQ(dialog.seen.initialDir, u"/games");
  dialog.answer.clear();
  // Cancelling gives an empty path and not the folder the dialog started in.
  EXPECT_EQ(CommonUtils::SelectFolder(nullptr, u"/games", u"选择文件夹"), u"") << "cancelled";
  DuiLib::SetFileDialogBackend(previous);
  // A path that does not exist is reported as a failure.
  EXPECT_FALSE(CommonUtils::ShellExploreFile(Path("missing")));
}

// With the second argument true the whole path has to match, not just the file name.
TEST(UtilonCommonUtilsTest, ProcessByFullPath) {
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = '\0';
  const std::u16string path = platform::Utf8ToWide(self);
  // Other copies of this test program may run beside it: any of them will do.
  auto runsThisProgram = [&](unsigned int pid) {
    // The link /proc/<pid>/exe names the program a process runs, so this checks the process found
    // and not only that the id is not 0.
    return pid != 0 && fs::read_symlink("/proc/" + std::to_string(pid) + "/exe") == fs::path(self);
  };
  EXPECT_TRUE(runsThisProgram(CommonUtils::GetProcessId(path, true)));
  EXPECT_TRUE(runsThisProgram(CommonUtils::GetProcessId(path + u".exe", true)));
  // The right file name in the wrong folder finds nothing, and 0 stands for no process.
  EXPECT_EQ(CommonUtils::GetProcessId(u"/elsewhere/" + CommonUtils::GetFileName(path, true), true), 0u);
  EXPECT_EQ(CommonUtils::GetProcessId(u"", true), 0u);
}

TEST(UtilonCommonUtilsTest, TimePatterns) {
  const char* oldTz = ::getenv("TZ");
  // Copied now, since the setenv below may make oldTz invalid; after that the pointer is only
  // tested for null.
  const std::string saved = oldTz ? oldTz : "";
  ::setenv("TZ", "CST-8", 1);  // China time, without needing tzdata
  ::tzset();
  // The remainder by 86400 is 7445 seconds, or 02:04:05 UTC. The sign in a TZ text is reversed, so
  // "CST-8" lies eight hours ahead and gives 10:04:05.
  const std::uint32_t t = 1772330645;  // 2026-03-01 10:04:05 in Shanghai
  struct Case {
    const char16_t* pattern;
    const char16_t* text;
  };
  // Here %M is the month and %N the minute, unlike in strftime. "%%" gives one percent sign, while
  // an unknown letter or a percent sign at the end is copied as it stands.
  for (const Case& c : {Case{u"%Y年%M月%D日", u"2026年03月01日"}, Case{u"%H:%N", u"10:04"},
                        Case{u"%Y-%M-%D %H:%N:%S", u"2026-03-01 10:04:05"}, Case{u"100%% %Q", u"100% %Q"},
                        Case{u"%", u"%"}}) {
    EXPECT_EQ(CommonUtils::FormateTime(t, c.pattern), c.text) << platform::WideToUtf8(c.pattern);
  }
  EXPECT_EQ(CommonUtils::FormateDate(t), u"2026-03-01");
  // Tests for null and not for an empty text, so a zone that was set but empty is set again.
  if (oldTz) {
    ::setenv("TZ", saved.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

TEST(UtilonCommonUtilsTest, EncryptStringIsDeterministicAndReversible) {
  const std::string token = "uid=42&time=1772330645&game=101";
  const std::string a = CommonUtils::EncryptString(token.data(), token.size(), 0x5EED1234u);
  EXPECT_EQ(a, CommonUtils::EncryptString(token.data(), token.size(), 0x5EED1234u));
  EXPECT_NE(a, CommonUtils::EncryptString(token.data(), token.size(), 0x5EED1235u));
  // Each byte becomes two lowercase hex digits, so the 31 characters of the token give 62.
  EXPECT_EQ(a.size(), token.size() * 2);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  std::string back;
  ASSERT_TRUE(CommonUtils::DecryptString(a, 0x5EED1234u, &back));
  EXPECT_EQ(back, token);
  // Repeated bytes do not show as repeated text.
  const std::string same(8, 'x');
  const std::string s = CommonUtils::EncryptString(same.data(), same.size(), 0);
  // Compares the digits of the first two bytes: equal input bytes at different places must come
  // out different.
  EXPECT_NE(s.substr(0, 2), s.substr(2, 2));
  ASSERT_TRUE(CommonUtils::DecryptString(s, 0, &back));
  EXPECT_EQ(back, same);
  std::string all;
  // Covers each byte value, zero included, so the length and not a closing zero must decide where
  // the data ends.
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  ASSERT_TRUE(CommonUtils::DecryptString(CommonUtils::EncryptString(all.data(), all.size(), 7), 7, &back));
  EXPECT_EQ(back, all);
  // Three digits make no whole number of bytes, and "zz" is not hex; both are refused.
  EXPECT_FALSE(CommonUtils::DecryptString("abc", 7, &back));
  EXPECT_FALSE(CommonUtils::DecryptString("zz", 7, &back));
  EXPECT_EQ(CommonUtils::EncryptString("", 0, 7), "");
}

}  // namespace
