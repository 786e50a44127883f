/*
 * Feeds small hand-written tables and the shipped data files to the geography and game loaders,
 * then checks the lookups. Both loaders are singletons, so a loaded table outlives its test, and
 * each test loads its own before looking anything up. The hand-written tables mix good rows with
 * bad ones to show that a bad row is dropped while the rest still load.
 */
#include "utilon/Geography.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/Text.h"
#include "utilon/GameInfoMgr.h"

namespace {

// Returns the path as UTF-16 for the loaders. The file stays until the caller removes it.
std::u16string WriteTemp(const std::string& name, const std::string& content) {
  const auto path = std::filesystem::temp_directory_path() / (name + std::to_string(::getpid()));
  std::ofstream(path, std::ios::binary) << content;
  return platform::Utf8ToWide(path.string());
}

TEST(UtilonGeographyTest, SkipsMalformedLinesAndOrphanCities) {
  // A row is province id, city id and name, parted by tabs. City id 0 names the province itself:
  // "13 0" opens province 13 and "13 1" then adds city 1 to it.
  const std::u16string path = WriteTemp("utilon-geo-",
                                        "# header\n"
                                        "13\t0\t河北\n"
                                        "13\t1\t石家庄\n"
                                        "13\t1\t重复\n"     // repeated city id
                                        "13\tx\t坏行\n"     // not a number
                                        "13\t2\n"           // no name
                                        "300\t0\t太大\n"    // above a byte
                                        "11\t0\t北京\n"
                                        "13\t3\t孤儿\n"     // not after its province
                                        "11\t0\t又一个\n");  // repeated province id
  CGeography& geo = CGeography::Instance();
  ASSERT_TRUE(geo.LoadU8(path));
  const CGeoCountry* china = geo.GetChinaData();
  // Three rows survive: province 13, its city 1 and province 11, which makes two provinces.
  ASSERT_EQ(china->GetStates().size(), 2u);
  const CGeoState* hebei = geo.GetChinaState(13);
  ASSERT_NE(hebei, nullptr);
  EXPECT_EQ(hebei->GetName(), u"河北");
  ASSERT_EQ(hebei->GetCities().size(), 1u);
  EXPECT_EQ(hebei->FindCity(1)->GetName(), u"石家庄");
  EXPECT_EQ(hebei->FindCity(u"石家庄")->GetId(), 1);
  // City 3 of province 13 came after province 11 had begun, so it was attached to neither.
  EXPECT_EQ(hebei->FindCity(3), nullptr);
  // Id 0 marks the province's own row and never finds a city.
  EXPECT_EQ(hebei->FindCity(0), nullptr);
  EXPECT_EQ(china->FindState(u"北京")->GetId(), 11);
  EXPECT_TRUE(china->FindState(11)->GetCities().empty());
  EXPECT_EQ(geo.GetChinaState(0), nullptr);
  EXPECT_EQ(geo.GetChinaState(99), nullptr);
  EXPECT_EQ(china->FindState(u"火星"), nullptr);
  EXPECT_FALSE(geo.LoadU8(u"/nonexistent/geo.txt"));
  EXPECT_NE(geo.GetChinaState(13), nullptr) << "a failed load keeps the table";
  std::filesystem::remove(platform::WideToUtf8(path));
}

TEST(UtilonGeographyTest, ShippedTableHoldsEveryProvince) {
  CGeography& geo = CGeography::Instance();
  ASSERT_TRUE(geo.LoadU8(platform::Utf8ToWide(UTILON_DATA_DIR "/geography.txt")));
  EXPECT_EQ(geo.GetChinaData()->GetStates().size(), 34u);
  EXPECT_EQ(geo.GetChinaState(44)->FindCity(3)->GetName(), u"深圳");
  EXPECT_EQ(geo.GetChinaState(11)->GetName(), u"北京");
}

TEST(UtilonGameInfoTest, GamesInFileOrder) {
  // The columns are PC flag, game id, shown flag and name. Only 101 and 1001 survive: the other
  // rows repeat id 101, use id 0, have a shown flag of 2 or lack the name.
  const std::u16string path = WriteTemp("utilon-games-",
                                        "# header\n1\t101\t1\t星海纪元\n0\t1001\t0\t口袋萌宠\n"
                                        "1\t101\t0\t重复\n1\t0\t1\t零号\n1\t7\t2\t坏标志\n1\t8\t1\n");
  GameInfoMgr& games = GameInfoMgr::Instance();
  ASSERT_TRUE(games.LoadU8(path));
  ASSERT_EQ(games.GetGameList().size(), 2u);
  EXPECT_EQ(games.GetGameList()[1].id, 1001);
  EXPECT_EQ(games.GetGameList()[1].shown, 0);
  EXPECT_EQ(games.GetGameName(101), u"星海纪元");
  EXPECT_TRUE(games.IsPcGame(101));
  EXPECT_FALSE(games.IsPcGame(1001));
  // An unknown id gives an empty name and counts as no PC game.
  EXPECT_EQ(games.GetGameName(5), u"");
  EXPECT_FALSE(games.IsPcGame(5));
  EXPECT_TRUE(games.LoadU8(platform::Utf8ToWide(UTILON_DATA_DIR "/gameinfo.txt")));
  EXPECT_FALSE(games.GetGameList().empty());
  std::filesystem::remove(platform::WideToUtf8(path));
}

}  // namespace
