// The usage report: what it gathers, its JSON, and its post to a loopback server.

#include "games/Statistician.h"

#include <gtest/gtest.h>
#include <json/reader.h>

#include "GameTestSupport.h"
#include "TestHttpServer.h"
#include "utilon/CommonUtilsEx.h"

namespace {

using gametest::Narrow;

class StatisticianTest : public gametest::GameCenterTest {
 protected:
  Statistician& stats() { return Statistician::Instance(); }
};

TEST_F(StatisticianTest, ReportsGatherEachNameOncePerPost) {
  TestHttpServer server([](const TestRequest&, TestConnection& c) { c.Respond(200, "{\"ret\":0}"); });
  stats().SetPassValue(u"0F1E2D3C-AAAA-BBBB-CCCC-001122334455");
  stats().SetScreenSize(1920, 1080);
  ASSERT_TRUE(stats().doInit(server.Url("/stat?")));
  EXPECT_EQ(stats().ReportAddress(), server.Url("/stat?") + u"pass=0F1E2D3C-AAAA-BBBB-CCCC-001122334455&" +
                                         u"act=submitdata&equipment=" + CommonUtils::GetMacAddr());

  stats().AddGame(1, u"游戏一");
  stats().AddGame(2, u"Old");
  stats().AddGame(2, u"Second");  // replaces the name
  EXPECT_TRUE(stats().GameLaunched(1));
  EXPECT_TRUE(stats().GameLaunched(1));
  EXPECT_TRUE(stats().GamePreviewed(2));
  EXPECT_FALSE(stats().GameInstalled(3));  // never registered
  EXPECT_FALSE(stats().PendingReport().isMember("installgames"));

  ASSERT_TRUE(stats().Statistic());
  EXPECT_TRUE(stats().IsPostRunning());
  // While the post runs nothing else goes out and new events wait.
  EXPECT_TRUE(stats().GameLaunched(1));
  EXPECT_FALSE(stats().Statistic());
  ASSERT_TRUE(server.WaitForRequests(1));
  ASSERT_TRUE(PumpUntil([&] { return !stats().IsPostRunning(); }));

  const TestRequest first = server.Requests().at(0);
  EXPECT_EQ(first.method, "POST");
  EXPECT_NE(first.target.find("pass=0F1E2D3C-AAAA-BBBB-CCCC-001122334455&act=submitdata&equipment="),
            std::string::npos);
  // Names go out in the ANSI code page (GBK), as the server reads them.
  EXPECT_NE(first.body.find("\xD3\xCE\xCF\xB7\xD2\xBB"), std::string::npos);
  EXPECT_EQ(first.body.rfind("{\n   \"install\" : \"install\",", 0), 0u) << first.body;
  EXPECT_EQ(first.body.back(), '\n');
  Json::Value report;
  Json::Reader reader;
  ASSERT_TRUE(reader.parse(first.body, report));
  EXPECT_EQ(report["resolution"].asString(), "1920*1080");
  EXPECT_EQ(report["start"].asString(), "start");
  EXPECT_EQ(report["startgames"].size(), 1u);
  EXPECT_EQ(report["previewgames"][0].asString(), "Second");
  EXPECT_FALSE(report.isMember("installgames"));

  // The next report carries only what gathered since.
  ASSERT_TRUE(stats().Statistic());
  ASSERT_TRUE(server.WaitForRequests(2));
  ASSERT_TRUE(PumpUntil([&] { return !stats().IsPostRunning(); }));
  Json::Value second;
  ASSERT_TRUE(reader.parse(server.Requests().at(1).body, second));
  EXPECT_FALSE(second.isMember("install"));
  EXPECT_EQ(second["startgames"].size(), 1u);
  EXPECT_FALSE(stats().Statistic());  // nothing pending

  // After doUnInit nothing is posted.
  stats().GameInstalled(1);
  EXPECT_TRUE(stats().doUnInit());
  EXPECT_FALSE(stats().Statistic());
  EXPECT_EQ(server.RequestCount(), 2);
}

// Without a report address from the settings nothing is posted anywhere.
TEST_F(StatisticianTest, NoAddressNoPost) {
  stats().SetPassValue(u"0F1E2D3C-AAAA-BBBB-CCCC-001122334455");
  ASSERT_TRUE(stats().doInit(u""));
  EXPECT_EQ(stats().ReportAddress(), u"");
  stats().AddGame(1, u"Game");
  EXPECT_TRUE(stats().GameLaunched(1));
  EXPECT_FALSE(stats().Statistic());
  EXPECT_FALSE(stats().IsPostRunning());
}

}  // namespace
