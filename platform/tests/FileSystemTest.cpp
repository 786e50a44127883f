/*
 * Runs Windows-named path and file calls against the native file system and checks that they keep
 * Windows semantics there. The path tests compare tables of input and expected text, plus a few
 * drive queries whose answers depend on the host. The file tests create entries in a temporary
 * folder, act on them, and judge the outcome by return value, GetLastError and file contents.
 */
#include "platform/FileSystem.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "platform/Error.h"
#include "platform/Text.h"

namespace {

namespace fs = std::filesystem;
using platform::Utf8ToWide;
using platform::WideToUtf8;

TEST(PathTest, NativePathMapsSeparatorsAndDriveC) {
  struct Case {
    std::u16string in;
    std::string out;
  } cases[] = {
      {u"C:\\Users\\a\\x.ini", "/Users/a/x.ini"},
      {u"c:/tmp", "/tmp"},
      {u"/opt/root\\bin\\\\Ludorix.exe", "/opt/root/bin/Ludorix.exe"},
      {u"\\\\?\\C:\\long", "/long"},
      {u"relative\\sub", "relative/sub"},
      {u"中文\\名", "中文/名"},
      {u"C:\\Users\\Desktop\\Mivora.lnk", "/Users/Desktop/Mivora.desktop"},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::NativePath(c.in), c.out);
  // GetLogicalDrives returns one bit per letter with A: at bit 0, so C: is bit 2 and D: is bit 3.
  EXPECT_TRUE(GetLogicalDrives() & (1u << 2));
  EXPECT_EQ(GetDriveTypeW(u"C:\\"), DRIVE_FIXED);
  // D: is the user's own folder, whatever else is mounted: defaults that pick
  // it stay with the user.
  EXPECT_EQ(platform::DriveMountPoint(u'd'), std::getenv("HOME"));
  EXPECT_EQ(platform::NativePath(u"D:\\TarvelloNet"), std::string(std::getenv("HOME")) + "/TarvelloNet");
  EXPECT_TRUE(GetLogicalDrives() & (1u << 3));
  EXPECT_EQ(GetDriveTypeW(u"D:\\"), DRIVE_FIXED);
  // Whether Q: exists depends on the machine running the test, so the expected type is derived
  // from the mount lookup: an empty mount point means no root directory.
  EXPECT_EQ(GetDriveTypeW(u"Q:\\"), platform::DriveMountPoint(u'Q').empty() ? DRIVE_NO_ROOT_DIR : DRIVE_REMOVABLE);
}

TEST(PathTest, ShellPathHelpers) {
  struct Append {
    std::u16string base, more, out;
  } appends[] = {
      {u"C:\\root", u"bin", u"C:\\root\\bin"},
      {u"/r/", u"bin", u"/r/bin"},
      {u"/r", u"\\Updater(1.0)", u"/r\\Updater(1.0)"},
      {u"", u"x", u"x"},
  };
  for (const auto& a : appends) {
    WCHAR buf[MAX_PATH];
    std::copy(a.base.begin(), a.base.end(), buf);
    // std::copy writes the characters without a terminator, and PathAppendW needs one to find the
    // end of the base.
    buf[a.base.size()] = 0;
    ASSERT_TRUE(PathAppendW(buf, a.more.c_str()));
    EXPECT_EQ(std::u16string(buf), a.out);
  }
  struct Remove {
    std::u16string in, out;
  } removes[] = {
      {u"/r/bin/Kindral.exe", u"/r/bin"}, {u"C:\\r\\x.exe", u"C:\\r"}, {u"C:\\x.exe", u"C:\\"},
      {u"/x", u"/"},                      {u"x.exe", u""},             {u"/r\\bin/x", u"/r\\bin"},
  };
  // The cut falls at the last separator of either kind, so /r\bin/x leaves /r\bin. A root keeps
  // its separator (C:\x.exe gives C:\), and a bare file name leaves an empty string.
  for (const auto& r : removes) {
    WCHAR buf[MAX_PATH];
    std::copy(r.in.begin(), r.in.end(), buf);
    buf[r.in.size()] = 0;
    PathRemoveFileSpecW(buf);
    EXPECT_EQ(std::u16string(buf), r.out);
  }
  EXPECT_EQ(std::u16string(PathFindFileNameW(u"/a\\b/c.exe")), u"c.exe");
}

// Gives each test a folder that is removed with its contents afterwards. The process id in the
// name keeps test processes running side by side apart.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() / ("files_test_" + std::to_string(getpid()));
    fs::create_directories(m_dir);
  }
  void TearDown() override { fs::remove_all(m_dir); }
  // An empty name yields the folder with a trailing slash, because appending an empty path adds a
  // separator; patterns built from it hold a slash followed by a backslash.
  std::u16string P(const std::string& name) { return Utf8ToWide((m_dir / name).string()); }
  void Write(const std::string& name, const std::string& text) { std::ofstream(m_dir / name) << text; }
  // A file that cannot be opened reads as an empty string, the same as an empty file.
  std::string Read(const std::string& name) {
    std::ifstream in(m_dir / name);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  fs::path m_dir;
};

TEST_F(FilesTest, MoveAndCopyRespectExistingTargets) {
  Write("a", "A");
  Write("b", "B");
  EXPECT_FALSE(MoveFileW(P("a").c_str(), P("b").c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_TRUE(MoveFileExW(P("a").c_str(), P("b").c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED));
  EXPECT_EQ(Read("b"), "A");
  EXPECT_FALSE(PathFileExistsW(P("a").c_str()));
  // The last argument is fail-if-exists: the first copy passes because c is absent, the second is
  // refused because c is now there.
  EXPECT_TRUE(CopyFileW(P("b").c_str(), P("c").c_str(), TRUE));
  EXPECT_FALSE(CopyFileW(P("b").c_str(), P("c").c_str(), TRUE));
  Write("b", "new");
  EXPECT_TRUE(CopyFileW(P("b").c_str(), P("c").c_str(), FALSE));
  EXPECT_EQ(Read("c"), "new");
  EXPECT_FALSE(MoveFileW(P("missing").c_str(), P("d").c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // Folders move under their new name, as the launcher's migration needs.
  ASSERT_TRUE(CreateDirectoryW(P("1.0.0.5").c_str(), nullptr));
  Write("1.0.0.5/Ludorix.exe", "x");
  EXPECT_TRUE(MoveFileW(P("1.0.0.5").c_str(), P("bin").c_str()));
  EXPECT_EQ(Read("bin/Ludorix.exe"), "x");
  EXPECT_FALSE(RemoveDirectoryW(P("bin").c_str()));  // not empty
  EXPECT_FALSE(DeleteFileW(P("bin").c_str()));
}

TEST_F(FilesTest, FindListsEntriesWithAttributes) {
  Write("x.ini", "12345");
  Write("y.txt", "");
  fs::create_directories(m_dir / "sub.d");
  fs::create_directory_symlink(m_dir / "sub.d", m_dir / "link");
  WIN32_FIND_DATAW data{};
  std::set<std::string> all, dirs;
  HANDLE h = FindFirstFileW((P("") + u"\\*.*").c_str(), &data);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // FindFirstFileW has already filled data with the first entry, so the body must run before
  // FindNextFileW overwrites it.
  do {
    std::string name = WideToUtf8(data.cFileName);
    all.insert(name);
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) dirs.insert(name);
    // A link to a folder is marked, so tree deletion removes the link, not what it points to.
    EXPECT_EQ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0, name == "link") << name;
    if (name == "x.ini") {
      EXPECT_EQ(data.nFileSizeLow, 5u);
    }
  } while (FindNextFileW(h, &data));
  // Read before FindClose, which could change the last error.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
  FindClose(h);
  EXPECT_EQ(all, (std::set<std::string>{".", "..", "x.ini", "y.txt", "sub.d", "link"}));
  EXPECT_EQ(dirs, (std::set<std::string>{".", "..", "sub.d", "link"}));

  h = FindFirstFileW((P("") + u"\\*.INI").c_str(), &data);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(WideToUtf8(data.cFileName), "x.ini");
  EXPECT_FALSE(FindNextFileW(h, &data));
  FindClose(h);
  EXPECT_EQ(FindFirstFileW((P("nowhere") + u"\\*.*").c_str(), &data), INVALID_HANDLE_VALUE);

  // Shortcuts are desktop entries, listed back under the names the caller used.
  Write("Game.desktop", "[Desktop Entry]\n");
  h = FindFirstFileW((P("") + u"\\*.lnk").c_str(), &data);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(WideToUtf8(data.cFileName), "Game.lnk");
  EXPECT_FALSE(FindNextFileW(h, &data));
  FindClose(h);
  EXPECT_TRUE(PathFileExistsW((P("") + u"\\Game.lnk").c_str()));
}

TEST_F(FilesTest, AttributesAndFreeSpace) {
  Write("f", "1");
  // INVALID_FILE_ATTRIBUTES has every bit set, so a failed query would fail this check too.
  EXPECT_EQ(GetFileAttributesW(P("f").c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
  EXPECT_TRUE(GetFileAttributesW(P("").c_str()) & FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(GetFileAttributesW(P("none").c_str()), INVALID_FILE_ATTRIBUTES);
  ASSERT_TRUE(SetFileAttributesW(P("f").c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_TRUE(GetFileAttributesW(P("f").c_str()) & FILE_ATTRIBUTE_READONLY);
  // FILE_ATTRIBUTE_NORMAL means no other attributes, so setting it clears read-only.
  ASSERT_TRUE(SetFileAttributesW(P("f").c_str(), FILE_ATTRIBUTE_NORMAL));
  EXPECT_FALSE(GetFileAttributesW(P("f").c_str()) & FILE_ATTRIBUTE_READONLY);
  ULARGE_INTEGER avail{}, total{};
  ASSERT_TRUE(GetDiskFreeSpaceExW(P("").c_str(), &avail, &total, nullptr));
  EXPECT_GT(total.QuadPart, 0u);
  EXPECT_LE(avail.QuadPart, total.QuadPart);
}

}  // namespace
