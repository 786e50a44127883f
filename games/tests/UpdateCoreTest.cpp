/*
 * Checks text conversion, folder creation, process start and path joining. The first three return
 * 0 on success and have 1 in the upper 32 bits on failure, with an error code below.
 */
#include "games/UpdateCore.h"

#include <gtest/gtest.h>

#include "../src/GamePath.h"
#include "TestHelpers.h"

namespace fs = std::filesystem;

TEST(UpdateCoreTest, MultiByteToWideRefusesBytesOutsideTheCodePage) {
  std::u16string wide;
  EXPECT_EQ(MultiByteToWide(936, "\xD3\xCE\xCF\xB7\\a.txt", &wide), 0u);
  EXPECT_EQ(wide, u"\u6E38\u620F\\a.txt");
  // An empty input must also replace the text left by the call before it.
  EXPECT_EQ(MultiByteToWide(936, "", &wide), 0u);
  EXPECT_EQ(wide, u"");
  // 0x81 opens a two-byte character, but a space can't be its second byte.
  std::uint64_t bad = MultiByteToWide(936, "\x81 ", &wide);
  EXPECT_EQ(bad >> 32, 1u);
  EXPECT_NE(bad & 0xFFFFFFFFu, 0u);
}

TEST(UpdateCoreTest, CreateSubDirsMakesEachFolderOfTheName) {
  testutil::TempDir dir;
  const std::u16string base = dir.path().u16string();
  EXPECT_EQ(CreateSubDirs(u"a\\b/c\\file.txt", base), 0u);
  EXPECT_TRUE(fs::is_directory(dir / "a/b/c"));
  EXPECT_FALSE(fs::exists(dir / "a/b/c/file.txt")) << "the last part is the file";
  EXPECT_EQ(CreateSubDirs(u"a\\b\\other.txt", base), 0u) << "existing folders are fine";
  testutil::WriteFile(dir / "plain", "x");
  // A file already stands where the first folder is needed, so the call must fail.
  EXPECT_EQ(CreateSubDirs(u"plain\\sub\\f.txt", base) >> 32, 1u);
}

TEST(UpdateCoreTest, RunProcessStartsWithoutWaiting) {
  EXPECT_EQ(RunProcess(u"/bin/true", u"true", u"/"), 0u);
  std::uint64_t missing = RunProcess(u"/nonexistent/program", u"program", u"");
  EXPECT_EQ(missing >> 32, 1u);
  EXPECT_NE(missing & 0xFFFFFFFFu, 0u);
}

// Every path the library builds in a game folder (the patch download, the
// version file, resources, the downloader) is written with "/".
TEST(UpdateCoreTest, GameFolderPathsUseTheSystemsSeparator) {
  struct Row {
    std::u16string folder, name, path;
  };
  const Row rows[] = {
      {u"/home/u/Games/星辰传说", u"patch/1.0.1.dat", u"/home/u/Games/星辰传说/patch/1.0.1.dat"},
      {u"/home/u/Games/g2/", u"update.ini", u"/home/u/Games/g2/update.ini"},
      {u"/g/resource", u"pack1\\inner\\part", u"/g/resource/pack1/inner/part"},
      {u"C:\\Games\\g3", u"Fetchra.dll", u"/Games/g3/Fetchra.dll"},  // "C:" is the root
  };
  // The rows cover a missing separator, a trailing one that must not be doubled, and backslashes
  // in either part, which come out as "/".
  for (const Row& r : rows) EXPECT_EQ(gamepath::Join(r.folder, r.name), r.path) << platform::WideToUtf8(r.path);
}
