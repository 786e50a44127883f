// The process watch with a small program standing in for a game, and the
// network probes against a loopback server.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "GameTestSupport.h"
#include "TestHttpServer.h"
#include "games/UpdateCore.h"
#include "utilon/CommonUtilsEx.h"

namespace fs = std::filesystem;
using gametest::Wide;

namespace {

class GameProcessTest : public gametest::GameCenterTest {
 protected:
  void SetUp() override {
    GameCenterTest::SetUp();
    // A name of its own, so parallel tests do not count each other's copies.
    program = "game_" + std::to_string(::getpid());
    fs::copy_file(GAMES_TEST_GAME, dir / program);
    fs::permissions(dir / program, fs::perms::owner_all);
  }
  void TearDown() override {
    testutil::WriteFile(dir / "stop", "");
    PumpUntil([this] { return CommonUtilsCount() == 0; }, std::chrono::seconds(10));
    center().ClearProcessWatchForTesting();
    GameCenterTest::TearDown();
  }

  int CommonUtilsCount() { return CommonUtils::GameRunningCount(Wide(program)); }
  std::u16string Line() const { return Wide(program + " " + (dir / "stop").string()); }

  std::string program;
};

TEST_F(GameProcessTest, StartedGameIsWatchedUntilItsCopiesEnd) {
  ASSERT_EQ(center().StartProcess(PathOf(""), Wide(program), 5, 0, 17, Line()), 0);
  ASSERT_EQ(center().ProcessWatchForTesting().size(), 1u);
  EXPECT_EQ(center().ProcessWatchForTesting().front().runningCount, 1);
  EXPECT_EQ(center().ProcessWatchForTesting().front().tag, 17);
  center().CheckProcess();
  EXPECT_TRUE(listener.Lines(true).empty());

  // A second copy started by someone else is noticed.
  ASSERT_EQ(RunProcess(Wide((dir / program).string()), Line(), PathOf("")), 0u);
  ASSERT_TRUE(PumpUntil([this] {
    center().CheckProcess();
    return listener.Has("process 0 5 2");
  }));

  // The facade's timer notices the end by itself.
  testutil::WriteFile(dir / "stop", "");
  ASSERT_TRUE(WaitForLine("process 0 5 0"));
  EXPECT_TRUE(center().ProcessWatchForTesting().empty());
}

TEST_F(GameProcessTest, BadArgumentsAndFailedStartsChangeNothing) {
  EXPECT_EQ(center().GetProcessCount(u"", Wide(program), 5, 0), 0);
  EXPECT_EQ(center().GetProcessCount(PathOf(""), u"", 5, 0), 0);
  EXPECT_EQ(center().StartProcess(PathOf(""), Wide(program), -1, 0, 0, Line()), 1);
  EXPECT_EQ(center().StartProcess(u"", Wide(program), 5, 0, 0, Line()), 1);
  // ERROR_FILE_NOT_FOUND; the command line (which may carry a token) is not logged.
  EXPECT_EQ(center().StartProcess(PathOf(""), u"no-such-game", 5, 0, 0, u"no-such-game token=SECRET"), 2);
  EXPECT_TRUE(center().ProcessWatchForTesting().empty());
}

TEST_F(GameProcessTest, AnEntryKeepsItsFirstNameAndTakesTheLatestCount) {
  EXPECT_EQ(center().GetProcessCount(PathOf(""), u"first-name", 6, 0), 0);
  EXPECT_EQ(center().GetProcessCount(PathOf(""), Wide(program), 6, 0), 0);
  ASSERT_EQ(center().ProcessWatchForTesting().size(), 1u);
  EXPECT_EQ(center().ProcessWatchForTesting().front().programName, u"first-name");
  center().AddRunningProcess(PathOf(""), u"other", 6, 3, 9);
  EXPECT_EQ(center().ProcessWatchForTesting().front().runningCount, 3);
  // Three copies assumed, none running: reported as ended and dropped.
  center().CheckProcess();
  EXPECT_EQ(listener.Lines(true), std::vector<std::string>{"process 0 6 0"});
  EXPECT_TRUE(center().ProcessWatchForTesting().empty());
}

// A look at the count between two checks must not hide an exit from the watch.
TEST_F(GameProcessTest, AnExitSeenByACountIsStillReported) {
  ASSERT_EQ(center().StartProcess(PathOf(""), Wide(program), 5, 0, 17, Line()), 0);
  testutil::WriteFile(dir / "stop", "");
  // No message pumping: the facade's own timer would check first.
  for (int i = 0; i < 1000 && CommonUtilsCount() != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(CommonUtilsCount(), 0);
  EXPECT_EQ(center().GetProcessCount(PathOf(""), Wide(program), 5, 4), 0);
  ASSERT_EQ(center().ProcessWatchForTesting().size(), 1u);
  EXPECT_EQ(center().ProcessWatchForTesting().front().runningCount, 1);
  EXPECT_EQ(center().ProcessWatchForTesting().front().tag, 4);
  center().CheckProcess();
  EXPECT_EQ(listener.Lines(true), std::vector<std::string>{"process 0 5 0"});
  EXPECT_TRUE(center().ProcessWatchForTesting().empty());
}

TEST_F(GameProcessTest, ProbesReportRecoveryOnceTheServerAnswers) {
  // Dropped until the test lets it answer: a transfer library may quietly retry a dropped request on a
  // fresh connection, so a single drop would not keep the probe failing.
  std::atomic<bool> flakyAnswers{false};
  TestHttpServer server([&](const TestRequest& request, TestConnection& c) {
    if (request.target == "/flaky" && !flakyAnswers) return;  // closed without an answer
    if (request.target == "/missing") {
      c.Respond(404, "none");
      return;
    }
    c.Respond(200, "ok");
  });
  // An HTTP error status is an answer too.
  center().AddPingUrl(1, server.Url("/missing"));
  center().AddPingUrl(1, server.Url("/ok"));  // the first probe stays
  ASSERT_TRUE(WaitForLine("recovered 1"));
  EXPECT_FALSE(center().HasProbeForTesting(1));
  for (const TestRequest& r : server.Requests()) EXPECT_EQ(r.target, "/missing");

  // No answer: the probe stays and is repeated.
  listener.Clear();
  center().AddPingUrl(2, server.Url("/flaky"));
  ASSERT_TRUE(server.WaitForRequests(2));
  PumpFor(std::chrono::milliseconds(200));
  EXPECT_FALSE(listener.Has("recovered"));
  EXPECT_TRUE(center().HasProbeForTesting(2));
  flakyAnswers = true;
  center().CheckPingUrl();
  ASSERT_TRUE(WaitForLine("recovered 2 0 0"));
  EXPECT_FALSE(center().HasProbeForTesting(2));

  EXPECT_TRUE(center().DeletePingUrl(3));
  center().AddPingUrl(3, server.Url("/flaky"));
  EXPECT_TRUE(center().DeletePingUrl(3));
  EXPECT_FALSE(center().HasProbeForTesting(3));
}

}  // namespace
