// The facade: event delivery, "update.ini", update-task bookkeeping and the
// game-list download.

#include "games/GameCenter.h"

#include <gtest/gtest.h>

#include "GameTestSupport.h"
#include "TestHttpServer.h"
#include "games/GameUpdateModule.h"
#include "platform/Message.h"
#include "runtime/http/HttpCommand.h"

namespace fs = std::filesystem;
using gametest::GameCenterTest;
using gametest::Wide;
using testutil::ReadFile;
using testutil::WriteFile;

namespace {

// Exercises the game facade as its callers see it: a call or an event goes in, and the fixture's
// listener records each callback as one line of text for comparison. Some tests pass records
// straight to OnGameEvent. Others write an update.ini into the fixture's folder and check what the
// facade reads from it or does to it. The game-list tests use real HTTP, so the outcome arrives
// later and messages must be pumped before anything is checked. The timer test replaces the tick
// clock, and each of its steps depends on the time reached by the one before.
class OtherListener : public gametest::RecordingListener {};

TEST_F(GameCenterTest, InitTwiceKeepsTheFirstListenerAndUnInitIsIdempotent) {
  OtherListener other;
  // The second call reports success although its listener is ignored, so a true result does not
  // prove that the passed listener is in use.
  EXPECT_TRUE(center().InitGame(&other));
  EXPECT_EQ(center().Listener(), &listener);
  EXPECT_EQ(center().UnInitGame(), 0);
  EXPECT_EQ(center().UnInitGame(), 0);  // not initialised any more: nothing to do
  EXPECT_EQ(center().Listener(), nullptr);
  // The facade can be initialised again after UnInitGame, which also puts the fixture's own
  // listener back.
  EXPECT_TRUE(center().InitGame(&listener));
}

TEST_F(GameCenterTest, EventRecordsReachTheirSlots) {
  struct Case {
    int eventNo;
    std::vector<std::pair<const char16_t*, ProtoValue>> keys;
    const char* line;  // empty: no call
  };
  // Fields missing from a record reach the listener as 0 or as empty text: event 8 carries only
  // game_id and gives "workdone 7 0 0", and event 4 without a message ends in a bare space. The
  // size 5000000000 is above 4294967295, so the row fails if the value passes through 32 bits
  // anywhere.
  const Case cases[] = {
      {0, {{u"game_id", 7}, {u"error_type", 0}, {u"error_code", 0}, {u"latest_version", u"1.2.3"}, {u"session", 3}},
       "latest 7 0 0 1.2.3 3"},
      {1,
       {{u"game_id", 7}, {u"latest_version", u"2.0.0"}, {u"size", std::int64_t{5000000000}}, {u"rsize1", 2},
        {u"rsize2", 3}, {u"session", 1}},
       "install 7 0 0 2.0.0 5000000000 2 3 1"},
      {2, {{u"game_id", 7}, {u"file_name", u"1.0.1.dat"}}, "dlnew 7 1.0.1.dat"},
      {3, {{u"game_id", 7}, {u"total_size", std::int64_t{10}}, {u"complete_size", 4}, {u"rate", 2}},
       "dlprogress 7 10 4 2"},
      {4, {{u"game_id", 7}, {u"error_type", 5}, {u"error_code", 28}}, "dldone 7 5 28 "},
      {5, {{u"game_id", 7}, {u"file_name", u"x.dat"}}, "patchnew 7 x.dat"},
      {6, {{u"game_id", 7}, {u"pos", 40}}, "patchprogress 7 40"},
      {7, {{u"game_id", 7}, {u"error_type", 3}, {u"error_code", 2015}, {u"error_message", u"1.0.2"}},
       "patchdone 7 3 2015 1.0.2"},
      {8, {{u"game_id", 7}}, "workdone 7 0 0"},
      {9, {{u"game_id", 7}}, ""},
      {10, {{u"game_id", 7}}, ""},
      {11, {{u"game_id", 7}, {u"error_type", 3}, {u"error_code", 2017}}, "resdone 7 3 2017"},
      {12, {{u"game_id", 7}}, "recovered 7 0 0"},
      {13, {{u"error_type", 4}, {u"error_code", 404}}, "gamelist 4 404"},
      {14, {}, ""},
      {-1, {}, ""},
  };
  for (const Case& c : cases) {
    // Without this, lines of the previous row would be compared with this one.
    listener.Clear();
    ProtoValue record(ProtoValue::ObjectType);
    for (const auto& [key, value] : c.keys) record[key] = value;
    center().OnGameEvent(c.eventNo, record);
    // An empty expectation becomes an empty vector, which demands no call at all, not a call with
    // an empty line.
    const std::vector<std::string> expected = *c.line ? std::vector<std::string>{c.line} : std::vector<std::string>{};
    EXPECT_EQ(listener.Lines(true), expected) << "event " << c.eventNo;
  }
}

TEST_F(GameCenterTest, EventsWithoutListenerAreDropped) {
  // Event 8 does reach a listener while one is set, as the table above shows, so silence here
  // comes from the missing listener alone.
  center().UnInitGame();
  ProtoValue record(ProtoValue::ObjectType);
  record[u"game_id"] = 1;
  center().OnGameEvent(8, record);
  EXPECT_TRUE(listener.Lines(true).empty());
}

// The one-read form gives what the two single reads give.
TEST_F(GameCenterTest, CurrentVersionAcceptsOnlyThreeNumbers) {
  // A null stored value stands for an empty update.ini, with neither version nor address.
  struct Case {
    const char* stored;
    const char16_t* read;
  };
  for (const Case& c : {Case{"1.2.3", u"1.2.3"}, Case{"1.2", u""}, Case{"1.2.3.4", u""}, Case{nullptr, u""},
                        Case{"x", u""}, Case{"0.0.1", u"0.0.1"}}) {
    WriteFile(dir / "update.ini",
              c.stored ? std::string("[Setting]\nVersion=") + c.stored + "\nUpdateURL=http://list/\n" : "");
    const char* name = c.stored ? c.stored : "(none)";
    EXPECT_EQ(center().GetCurrentVersion(PathOf("")), c.read) << name;
    const CGameCenter::InstalledSettings both = center().GetInstalledSettings(PathOf(""));
    EXPECT_EQ(both.version, c.read) << name;
    EXPECT_EQ(both.updateUrl, center().GetUpdateUrl(PathOf(""))) << name;
    // The address does not depend on the version: "1.2" reads as an empty version, yet the address
    // beside it is still returned.
    EXPECT_EQ(both.updateUrl, c.stored ? u"http://list/" : u"") << name;
  }
}

TEST_F(GameCenterTest, FirstUpdatePreparationReplacesTheIni) {
  const std::u16string game = PathOf("game");
  fs::create_directories(dir / "game");
  // Every value here differs from what the preparation leaves behind, so a merge with the old file
  // would show up as version 3.0.0, a leftover mm or a resource address.
  WriteFile(dir / "game/update.ini", "[Setting]\nVersion=3.0.0\nmm=1\n[Download]\nDLServerUrl=http://x\n");
  EXPECT_EQ(center().PrepareForTheFirstUpdate(game, 5, u"http://list/"), 0);
  EXPECT_TRUE(fs::is_directory(dir / "game/patch"));
  EXPECT_EQ(center().GetCurrentVersion(game), u"0.0.1");
  EXPECT_EQ(center().GetUpdateUrl(game), u"http://list/");
  EXPECT_EQ(center().GetResourceUrl(game), u"");
  EXPECT_EQ(ReadFile(dir / "game/update.ini").find("mm"), std::string::npos);

  // An empty folder, a negative id and an empty list address are each refused with 1, one bad
  // argument at a time.
  EXPECT_EQ(center().PrepareForTheFirstUpdate(u"", 5, u"http://list/"), 1);
  EXPECT_EQ(center().PrepareForTheFirstUpdate(game, -1, u"http://list/"), 1);
  EXPECT_EQ(center().PrepareForTheFirstUpdate(game, 5, u""), 1);
  // A plain file already has the folder's name, so the folder cannot be made and the call returns
  // 2019 instead of the argument error 1.
  WriteFile(dir / "blocker", "a file where the folder should go");
  EXPECT_EQ(center().PrepareForTheFirstUpdate(PathOf("blocker"), 5, u"http://list/"), 2019);

  // Shows that mm is written to this same file, which gives the earlier check for its absence a
  // meaning.
  EXPECT_EQ(center().SetMiniGame(game, true), 0);
  EXPECT_NE(ReadFile(dir / "game/update.ini").find("mm=1"), std::string::npos);
}

TEST_F(GameCenterTest, UpdateTaskArgumentsAndDuplicates) {
  const std::u16string game = PathOf("game");
  fs::create_directories(dir / "game");
  WriteFile(dir / "game/update.ini", "[Setting]\nVersion=1.0.0\nUpdateURL=http://127.0.0.1:1/list\n");
  const ProtoValue replaceLast(ProtoValue::ArrayType);
  // Results of the task calls hold two numbers: 3 in the upper 32 bits and the code in the lower
  // 32, here 12884901888 + 2001 = 12884903889. Zero means success.
  const std::uint64_t bad = (3ull << 32) | 2001;
  EXPECT_EQ(center().DoUpdate(game, -1, replaceLast, false), bad);
  EXPECT_EQ(center().DoGetLatestVersion(game, -1, nullptr), bad);
  EXPECT_EQ(center().DoGetInstallInfo(game, u"http://x", -1, nullptr), bad);
  EXPECT_EQ(center().DoGetInstallInfo(game, u"", 4, nullptr), bad);

  EXPECT_EQ(center().DoGetLatestVersion(game, 4, nullptr), 0u);
  // Task 4 still exists from the call before, and an id can have one task at a time even when the
  // kind of work differs, hence code 2003.
  EXPECT_EQ(center().DoUpdate(game, 4, replaceLast, false), (3ull << 32) | 2003);
  EXPECT_EQ(center().StopUpdateGame(4), 0u);
  // Stopping an id that has no task is also a success, so callers need not check first.
  EXPECT_EQ(center().StopUpdateGame(4), 0u);
  EXPECT_EQ(center().UpdateTaskForTesting(4), nullptr);

  // No usable version or address: the task is not kept.
  WriteFile(dir / "game/update.ini", "[Setting]\nVersion=1.0\nUpdateURL=http://x/\n");
  // "1.0" has two numbers and reads as no version, although the address is fine. The next case
  // turns this round, with a good version and no address. Both give 3 above and all one bits
  // below.
  EXPECT_EQ(center().DoGetLatestVersion(game, 4, nullptr), (3ull << 32) | 0xFFFFFFFFu);
  WriteFile(dir / "game/update.ini", "[Setting]\nVersion=1.0.0\n");
  EXPECT_EQ(center().DoGetLatestVersion(game, 4, nullptr), (3ull << 32) | 0xFFFFFFFFu);
  EXPECT_EQ(center().UpdateTaskForTesting(4), nullptr);
}

TEST_F(GameCenterTest, ATaskOfAnInstalledGameFinishesTheCleanupOfAKilledExtraction) {
  // What an install killed after its last move into place leaves: the game
  // complete and the list of its temporaries, one of them still there.
  const std::u16string game = PathOf("game");
  fs::create_directories(dir / "game/patch");
  WriteFile(dir / "game/update.ini", "[Setting]\nVersion=1.0.0\nUpdateURL=http://127.0.0.1:1/list\n");
  WriteFile(dir / "game/data.pak", "moved into place");
  WriteFile(dir / "game/left.bin.4242", "never moved");
  // One full path per line. data.pak.1717 does not exist because it was already moved to data.pak,
  // so the cleanup has to get past a missing entry to reach left.bin.4242.
  WriteFile(dir / "game/patch/extract.lst", (dir / "game/data.pak.1717").string() + "\n" +
                                                (dir / "game/left.bin.4242").string() + "\n");
  EXPECT_EQ(center().DoGetLatestVersion(game, 4, nullptr), 0u);
  // Checked with no pumping in between: the cleanup is done by the time the call returns.
  EXPECT_FALSE(fs::exists(dir / "game/patch/extract.lst"));
  EXPECT_FALSE(fs::exists(dir / "game/left.bin.4242"));
  // Only the listed temporaries go; the finished file that came from one of them stays.
  EXPECT_TRUE(fs::exists(dir / "game/data.pak"));
  EXPECT_EQ(center().StopUpdateGame(4), 0u);
}

TEST_F(GameCenterTest, GameListIsStoredAsUtf16WithoutTheUtf8Mark) {
  TestHttpServer server([](const TestRequest& request, TestConnection& c) {
    if (request.target == "/list")
      c.Respond(200, "\xEF\xBB\xBF[Game1]\nName=\xE6\xB8\xB8\xE6\x88\x8F\n");
    else
      c.Respond(404, "none");
  });
  const fs::path stored = dir / "gamelist.ini";
  center().RetrieveGameList(server.Url("/list"), Wide(stored.string()));
  // The fetch finishes in the background, so the stored file may be read only after this line has
  // arrived.
  ASSERT_TRUE(WaitForLine("gamelist"));
  EXPECT_EQ(listener.Lines(), std::vector<std::string>{"gamelist 0 0"});
  const std::string bytes = ReadFile(stored);
  std::u16string expected = u"[Game1]\nName=游戏\n";
  // The expected file starts with the little-endian mark FF FE, and each unit follows low byte
  // first: 游 is U+6E38 and becomes 38 6E.
  std::string utf16 = "\xFF\xFE";
  for (char16_t ch : expected) {
    utf16.push_back(static_cast<char>(ch & 0xFF));
    utf16.push_back(static_cast<char>(ch >> 8));
  }
  EXPECT_EQ(bytes, utf16);
  // The text kept in memory carries no mark, neither the UTF-8 one received nor the UTF-16 one
  // stored.
  EXPECT_EQ(center().GameListText(), expected);

  // A failed fetch leaves the stored list alone.
  listener.Clear();
  center().RetrieveGameList(server.Url("/missing"), Wide(stored.string()));
  ASSERT_TRUE(WaitForLine("gamelist"));
  EXPECT_EQ(listener.Lines(), std::vector<std::string>{"gamelist 4 404"});
  EXPECT_EQ(ReadFile(stored), utf16);

  // A place that cannot be written: a system error.
  listener.Clear();
  center().RetrieveGameList(server.Url("/list"), Wide((dir / "no/such/folder/list.ini").string()));
  ASSERT_TRUE(WaitForLine("gamelist"));
  // A search limited to position 0 is a prefix test. The system's own error code follows and is
  // left open.
  EXPECT_EQ(listener.Lines().at(0).rfind("gamelist 1 ", 0), 0u);
}

}  // namespace

namespace {

// The period of the facade's timer, 0 when it is not armed.
UINT GameTimerPeriod() {
  // The facade's timer is picked out by its id, as other timers may be live too.
  for (const platform::LiveTimer& t : platform::LiveTimersForTesting(nullptr))
    if (t.id == CGameCenter::Instance().TimerForTesting()) return t.periodMs;
  return 0;
}

}  // namespace

// Idle, the timer sleeps through the odd ticks (they only release delayed
// retries) and the count keeps the 500 ms rhythm; a retry waiting out its
// delay brings the odd ticks back.
TEST_F(GameCenterTest, TheTimerWakesForOddTicksOnlyWhileARetryWaits) {
  platform::TestTickClock clock;
  // Pumps messages until the count is n; the result is false if that does not happen in time.
  auto tickIs = [&](int n) { return PumpUntil([&] { return center().TickForTesting() == n; }); };
  clock.Advance(500);
  ASSERT_TRUE(tickIs(1));
  // The next wake is now due at 1500 ms, skipping the odd tick at 1000 ms.
  EXPECT_EQ(GameTimerPeriod(), 1000u);
  clock.Advance(500);
  // An absence cannot be waited for, so messages are pumped for a short real time to give a wrong
  // wake the chance to happen.
  PumpFor(std::chrono::milliseconds(50));
  EXPECT_EQ(center().TickForTesting(), 1) << "woken for an odd tick with nothing to do";
  clock.Advance(500);
  // The single wake at 1500 ms moves the count from 1 to 3, because the tick slept through is
  // counted as well.
  ASSERT_TRUE(tickIs(3));  // tick 2 ran, on the rhythm

  // Nothing listens on the discard port: the fetch fails and waits to retry,
  // its delay still running at the next even tick.
  clock.Advance(600);
  center().RetrieveGameList(u"http://127.0.0.1:9/list", PathOf("list.ini"));
  // The clock must stand still until the retry is waiting. Otherwise the even tick at 2500 ms
  // (1500 + 600 + 400) could find nothing delayed and keep the long period.
  ASSERT_TRUE(PumpUntil([] { return CHttpCommand::HasDelayedRetry(); }));
  clock.Advance(400);
  ASSERT_TRUE(tickIs(5));
  EXPECT_EQ(GameTimerPeriod(), 500u);
  // 3000 ms is an odd tick, reached only because the period went back to 500 ms.
  clock.Advance(500);
  ASSERT_TRUE(tickIs(6));
}
