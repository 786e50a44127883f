/*
 * Exercises the CKeyUidDB singleton on a real database file: it ties a text key to a game, server
 * and faction id, and gives each such triple a local id. The fixture makes a fresh folder for each
 * test and closes the store before deleting it. The tests cover ids that survive a reopen, a key
 * that moves between factions, a damaged file that is replaced and paths that cannot be opened.
 */
#include "utilon/KeyUidDB.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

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
    // The singleton outlives the test, so it is closed here; the next test may count on nothing
    // being open.
    CKeyUidDB::Instance().Close();
    std::filesystem::remove_all(m_dir);
  }
  std::filesystem::path m_dir;
  std::u16string m_path;
};

TEST_F(UtilonKeyUidDBTest, FactionsKeepTheirLocalIdsAcrossLoads) {
  CKeyUidDB& db = CKeyUidDB::Instance();
  // Even with the create flag set there is no record without an open store, and SetFactionKey
  // reports the same failure as id 0.
  EXPECT_EQ(db.GetDataByUidSet(1, 2, 3, true), nullptr) << "nothing open";
  EXPECT_EQ(db.SetFactionKey(1, 2, 3, u"k"), 0u);
  ASSERT_TRUE(db.Load(m_path));
  struct stat info {};
  ASSERT_EQ(::stat((m_dir / "keyuid.db").c_str(), &info), 0);
  // Only the owner may read or write the file; the mask drops the file type bits from the mode.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // The last argument false means look up only, so an unknown triple gives null and no record is
  // made.
  EXPECT_EQ(db.GetDataByUidSet(101, 7, 55, false), nullptr);
  const std::uint32_t first = db.SetFactionKey(101, 7, 55, u"fac-101-7-55");
  ASSERT_NE(first, 0u);
  // Quotes and SQL words in a key have to be kept as plain text; the lookup by this key below
  // depends on it.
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
  // The old faction keeps its record and local id and loses only the key, as the check after the
  // reload confirms.
  EXPECT_EQ(db.GetDataByUidSet(101, 7, 55, false)->strKey, u"");

  // With true an unseen triple gets a record and a local id at once, before any key is known.
  const std::uint32_t created = db.GetDataByUidSet(200, 1, 1, true)->ui32LocalId;
  EXPECT_GT(created, second);
  // After a close and a new load, the ids below can only come from the file.
  db.Close();
  ASSERT_TRUE(db.Load(m_path));
  EXPECT_EQ(db.GetDataByUidSet(101, 7, 55, false)->ui32LocalId, first);
  EXPECT_EQ(db.GetDataByUidSet(200, 1, 1, false)->ui32LocalId, created);
}

// A damaged store is moved aside with its time and a fresh one made: the
// keys are learnt again, where keeping it would lose every one from then on.
TEST_F(UtilonKeyUidDBTest, DamagedStoreIsMovedAsideAndAFreshOneServes) {
  CKeyUidDB& db = CKeyUidDB::Instance();
  const std::filesystem::path file = m_dir / "keyuid.db";
  const struct {
    const char* name;
    std::function<void()> damage;
  } cases[] = {
      {"cut",
       [&] {
         ASSERT_TRUE(db.Load(m_path));
         // Three hundred keys of over 200 characters make the file big enough that cutting it in
         // half loses stored rows.
         for (std::uint32_t i = 1; i <= 300; ++i) 
           db.SetFactionKey(1, 1, i, std::u16string(200, u'k') + platform::Utf8ToWide(std::to_string(i)));
         db.Close();
         std::filesystem::resize_file(file, std::filesystem::file_size(file) / 2);
       }},
      {"garbled", [&] { std::ofstream(file, std::ios::binary) << std::string(5000, '\x17'); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty folder for each case makes the count of files moved aside start from zero.
    std::filesystem::remove_all(m_dir);
    std::filesystem::create_directories(m_dir);
    c.damage();
    ASSERT_TRUE(db.Load(m_path));
    std::vector<std::string> aside;
    for (const auto& e : std::filesystem::directory_iterator(m_dir))
      if (e.path().filename().string().rfind("keyuid.db.damaged-", 0) == 0) aside.push_back(e.path().filename().string());
    EXPECT_EQ(aside.size(), 1u);
    // In the "cut" case faction 5 was among the 300 stored, so null here shows a fresh store and
    // not a partly read one.
    EXPECT_EQ(db.GetDataByUidSet(1, 1, 5, false), nullptr);
    EXPECT_NE(db.SetFactionKey(1, 1, 5, u"again"), 0u);
    EXPECT_EQ(db.GetDataByKey(u"again")->ui32FacId, 5u);
    db.Close();
  }
}

TEST_F(UtilonKeyUidDBTest, UnopenableFileLeavesNothingOpen) {
  CKeyUidDB& db = CKeyUidDB::Instance();
  EXPECT_FALSE(db.Load(platform::Utf8ToWide((m_dir / "missing-folder/keyuid.db").string())));
  EXPECT_FALSE(db.IsOpen());
  // A folder bearing the store's name exists but cannot be opened as a database.
  std::filesystem::create_directories(m_dir / "folder.db");
  EXPECT_FALSE(db.Load(platform::Utf8ToWide((m_dir / "folder.db").string())));
  EXPECT_FALSE(db.IsOpen());
}

}  // namespace
