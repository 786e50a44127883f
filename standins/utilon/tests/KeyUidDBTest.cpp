#include "utilon/KeyUidDB.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/Text.h"

namespace {

class UtilonKeyUidDBTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = std::filesystem::temp_directory_path() / ("utilon-keyuid-" + std::to_string(::getpid()));
    std::filesystem::remove_all(m_dir);
    std::filesystem::create_directories(m_dir);
    m_path = platform::Utf8ToWide((m_dir / "keyuid.db").string());
  }
  void TearDown() override {
    CKeyUidDB::Instance().Close();
    std::filesystem::remove_all(m_dir);
  }
  std::filesystem::path m_dir;
  std::u16string m_path;
};

TEST_F(UtilonKeyUidDBTest, FactionsKeepTheirLocalIdsAcrossLoads) {
  CKeyUidDB& db = CKeyUidDB::Instance();
  EXPECT_EQ(db.GetDataByUidSet(1, 2, 3, true), nullptr) << "nothing open";
  EXPECT_EQ(db.SetFactionKey(1, 2, 3, u"k"), 0u);
  ASSERT_TRUE(db.Load(m_path));
  struct stat info {};
  ASSERT_EQ(::stat((m_dir / "keyuid.db").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  EXPECT_EQ(db.GetDataByUidSet(101, 7, 55, false), nullptr);
  const std::uint32_t first = db.SetFactionKey(101, 7, 55, u"fac-101-7-55");
  ASSERT_NE(first, 0u);
  const std::uint32_t second = db.SetFactionKey(101, 8, 55, u"fac' OR '1'='1");
  ASSERT_NE(second, 0u);
  EXPECT_NE(first, second);
  EXPECT_EQ(db.SetFactionKey(101, 7, 55, u"fac-101-7-55"), first) << "learning it again keeps the id";

  auto record = db.GetDataByUidSet(101, 7, 55, false);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->ui32LocalId, first);
  EXPECT_EQ(record->strKey, u"fac-101-7-55");
  EXPECT_EQ(db.GetDataByKey(u"fac' OR '1'='1")->ui32ServId, 8u);
  EXPECT_EQ(db.GetDataByLocalId(second)->ui32FacId, 55u);
  EXPECT_EQ(db.GetDataByKey(u""), nullptr);
  EXPECT_EQ(db.GetDataByKey(u"unknown"), nullptr);
  EXPECT_EQ(db.GetDataByLocalId(9999), nullptr);

  // A key that moves to another faction leaves the old one.
  EXPECT_NE(db.SetFactionKey(102, 1, 1, u"fac-101-7-55"), 0u);
  EXPECT_EQ(db.GetDataByKey(u"fac-101-7-55")->ui32GameId, 102u);
  EXPECT_EQ(db.GetDataByUidSet(101, 7, 55, false)->strKey, u"");

  const std::uint32_t created = db.GetDataByUidSet(200, 1, 1, true)->ui32LocalId;
  EXPECT_GT(created, second);
  db.Close();
  ASSERT_TRUE(db.Load(m_path));
  EXPECT_EQ(db.GetDataByUidSet(101, 7, 55, false)->ui32LocalId, first);
  EXPECT_EQ(db.GetDataByUidSet(200, 1, 1, false)->ui32LocalId, created);
}

TEST_F(UtilonKeyUidDBTest, UnopenableFileLeavesNothingOpen) {
  CKeyUidDB& db = CKeyUidDB::Instance();
  EXPECT_FALSE(db.Load(platform::Utf8ToWide((m_dir / "missing-folder/keyuid.db").string())));
  EXPECT_FALSE(db.IsOpen());
  std::filesystem::create_directories(m_dir / "folder.db");
  EXPECT_FALSE(db.Load(platform::Utf8ToWide((m_dir / "folder.db").string())));
  EXPECT_FALSE(db.IsOpen());
}

}  // namespace
