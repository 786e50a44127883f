/*
 * Runs the CFileBase copy, move and delete calls on real files and checks the disk afterwards.
 * Each test works in a fresh scratch folder that the fixture makes and removes. Write and Read
 * reach it through std::filesystem, while Path turns the same short name into the UTF-16 text that
 * CFileBase takes. Later steps of a test build on the files earlier steps left, so their order
 * matters.
 */
#include "utilon/FileBase.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/FileSystem.h"
#include "platform/Text.h"

namespace {

namespace fs = std::filesystem;

class UtilonFileBaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs running at the same time out of each other's folder.
    m_dir = fs::temp_directory_path() / ("utilon-files-" + std::to_string(::getpid()));
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
  }
  void TearDown() override { fs::remove_all(m_dir); }

  std::u16string Path(const std::string& name) const { return platform::Utf8ToWide((m_dir / name).string()); }
  void Write(const std::string& name, const std::string& content) const {
    // A stream does not create folders, so the parents are made first; "tree/a/b/c.txt" then needs
    // only one call.
    fs::create_directories((m_dir / name).parent_path());
    std::ofstream(m_dir / name, std::ios::binary) << content;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(m_dir / name, std::ios::binary);
    // A file that cannot be opened reads as an empty string, so absence has to be checked with
    // fs::exists.
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path m_dir;
};

TEST_F(UtilonFileBaseTest, CopyAndMoveRespectAnExistingTarget) {
  Write("a", "new");
  Write("b", "old");
  EXPECT_FALSE(CFileBase::CopyLocalFile(Path("a"), Path("b"), false));
  EXPECT_EQ(Read("b"), "old");
  EXPECT_TRUE(CFileBase::CopyLocalFile(Path("a"), Path("b"), true));
  EXPECT_EQ(Read("b"), "new");
  EXPECT_TRUE(CFileBase::CopyLocalFile(Path("a"), Path("c"), false));
  EXPECT_FALSE(CFileBase::CopyLocalFile(Path("missing"), Path("d"), true));
  EXPECT_FALSE(fs::exists(m_dir / "d"));

  // The copy above left "new" in b; with "old" back in it, a refused move can be told from one
  // that went through.
  Write("b", "old");
  EXPECT_FALSE(CFileBase::MoveLocalFile(Path("a"), Path("b"), 0));
  EXPECT_EQ(Read("b"), "old");
  EXPECT_TRUE(CFileBase::MoveLocalFile(Path("a"), Path("e"), 0));
  EXPECT_FALSE(fs::exists(m_dir / "a"));
  EXPECT_EQ(Read("e"), "new");
  EXPECT_TRUE(CFileBase::MoveLocalFile(Path("e"), Path("b"), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(Read("b"), "new");
}

TEST_F(UtilonFileBaseTest, DeleteDirRecursiveRemovesLinksNotTheirTargets) {
  Write("outside/keep.txt", "x");
  Write("tree/a/b/c.txt", "x");
  Write("tree/top.txt", "x");
  // The link sits inside the tree but leads to a folder beside it, so a delete that followed it
  // would take keep.txt too.
  fs::create_directory_symlink(m_dir / "outside", m_dir / "tree/a/link");

  // With false the folder itself stays and only its contents go; with true, as below, the folder
  // goes as well.
  EXPECT_TRUE(CFileBase::DeleteDirRecursive(Path("tree"), false));
  EXPECT_TRUE(fs::is_directory(m_dir / "tree"));
  EXPECT_TRUE(fs::is_empty(m_dir / "tree"));
  EXPECT_TRUE(fs::exists(m_dir / "outside/keep.txt"));

  Write("tree/again.txt", "x");
  EXPECT_TRUE(CFileBase::DeleteDirRecursive(Path("tree"), true));
  EXPECT_FALSE(fs::exists(m_dir / "tree"));
  EXPECT_TRUE(CFileBase::DeleteDirRecursive(Path("tree"), true)) << "already gone";

  fs::create_directory_symlink(m_dir / "outside", m_dir / "dirlink");
  EXPECT_TRUE(CFileBase::DeleteDirRecursive(Path("dirlink"), true));
  // symlink_status looks at the link itself. A plain exists would follow it and report on the
  // target.
  EXPECT_FALSE(fs::exists(fs::symlink_status(m_dir / "dirlink")));
  EXPECT_TRUE(fs::exists(m_dir / "outside/keep.txt"));
}

TEST_F(UtilonFileBaseTest, ShellCopyAndDeleteWholeFolders) {
  Write("users/1/a.db", "data");
  ASSERT_TRUE(CFileBase::ShellCopy(Path("users"), Path("moved"), true));
  EXPECT_EQ(Read("moved/1/a.db"), "data");
  EXPECT_TRUE(CFileBase::ShellDelete(Path("users"), false, true));
  EXPECT_FALSE(fs::exists(m_dir / "users"));
  EXPECT_FALSE(CFileBase::ShellCopy(Path("users"), Path("again"), true));
  EXPECT_TRUE(CFileBase::DeleteLocalFile(Path("moved/1/a.db"), 0));
  EXPECT_FALSE(fs::exists(m_dir / "moved/1/a.db"));
}

}  // namespace
