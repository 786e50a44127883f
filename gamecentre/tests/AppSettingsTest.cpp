// "app.ini", the start-up window rectangle and the application object's
// pure parts: the IM client's command line, the version and channel files.

#include <gtest/gtest.h>

#include "AppSettings.h"
#include "MainApp.h"
#include "TestSupport.h"
#include "fundra/Md5.h"
#include "platform/Message.h"
#include "platform/Process.h"
#include "runtime/CodeConversion.h"

namespace {

using namespace ldxtest;

class AppSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override { AppSettings::Instance().ResetForTesting(); }
  void TearDown() override {
    AppSettings::Instance().ResetForTesting();
    AppSettings::SetIntranetDigestForTesting(LUDORIX_INTRANET_DIGEST_FOR_TESTS);
  }
  AppSettings& Load(const std::string& ini) {
    if (!ini.empty()) WriteFile(root.Bin() / "app.ini", ini);
    AppSettings& s = AppSettings::Instance();
    s.Load();
    return s;
  }
  TestRoot root;
};

TEST_F(AppSettingsTest, MissingFileGivesTheDefaults) {
  const AppSettings& s = Load("");
  EXPECT_TRUE(s.skinPath.empty());
  EXPECT_TRUE(s.imPath.empty());
  EXPECT_EQ(s.topPeriod, 1500);
  EXPECT_EQ(s.bottomPeriod, 300);
  EXPECT_EQ(s.processTickTimeout, 30000u);
  EXPECT_FALSE(s.consoleLog);
  EXPECT_FALSE(s.fileLog);
  EXPECT_FALSE(s.intranet);
}

TEST_F(AppSettingsTest, PeriodBoundsAreRepairedAndReadLikeAtoi) {
  struct Row {
    const char* top;
    const char* bottom;
    int wantTop, wantBottom;
  };
  const Row rows[] = {
      {"100", "200", 1400, 200}, {"0", "200", 1500, 200}, {"500", "500", 1700, 500},
      {"2000", "-4", 2000, 300}, {"12ab", "5", 12, 5},    {"abc", "", 1500, 300},
  };
  for (const Row& row : rows) {
    AppSettings::Instance().ResetForTesting();
    const AppSettings& s = Load(std::string("[Setting]\r\nTopPeriod=") + row.top + "\r\nBottomPeriod=" + row.bottom +
                                "\r\n");
    EXPECT_EQ(s.topPeriod, row.wantTop) << row.top << "/" << row.bottom;
    EXPECT_EQ(s.bottomPeriod, row.wantBottom) << row.top << "/" << row.bottom;
  }
}

TEST_F(AppSettingsTest, ValuesLoadOnceAndFlagsAreNonZeroNumbers) {
  AppSettings& s = Load(
      "[Setting]\r\nSkinPath=skin\\gamecentre\r\nImPath=im\r\nProcessTickTimeout=1500\r\nGameListUrl=http://h/l\r\n"
      "[Debug]\r\nConsoleLog=0\r\nFileLog=2\r\n");
  EXPECT_EQ(s.skinPath, u"skin\\gamecentre");
  EXPECT_EQ(s.imPath, u"im");
  EXPECT_EQ(s.processTickTimeout, 1500u);
  EXPECT_EQ(s.gameListUrl, u"http://h/l");
  EXPECT_FALSE(s.consoleLog);
  EXPECT_TRUE(s.fileLog);
  WriteFile(root.Bin() / "app.ini", "[Setting]\r\nImPath=other\r\n");
  s.Load();
  EXPECT_EQ(s.imPath, u"im");  // a second load reads nothing
}

TEST_F(AppSettingsTest, IntranetMarkerMustMatchTheBuiltInDigest) {
  const std::string marker = "office network\n";
  AppSettings::SetIntranetDigestForTesting(CodeConversion::w2utf8(CMd5::FromBytes(marker)));
  struct Row {
    const char* content;  // null: no file
    bool intranet;
  };
  for (const Row& row : {Row{nullptr, false}, Row{"office network\n", true}, Row{"office network", false}}) {
    AppSettings::Instance().ResetForTesting();
    fs::remove(root.Bin() / "intranet");
    if (row.content) WriteFile(root.Bin() / "intranet", row.content);
    EXPECT_EQ(Load("").intranet, row.intranet) << (row.content ? row.content : "(none)");
  }
}

TEST(FitWindowToScreenTest, RectanglesAreCutCentredAndPulledBack) {
  struct Row {
    int x, y, w, h;
    int wantX, wantY, wantW, wantH;
  };
  const Row rows[] = {
      {-999999, -999999, 1024, 720, 448, 180, 1024, 720},  // centred on 1920 x 1080
      {-999999, -999999, 2500, 1200, 0, 0, 1920, 1080},    // cut to the screen
      {-5, -999999, 800, 600, 10, 10, 800, 600},           // one of the two only: no centring
      {1500, 900, 800, 600, 1110, 470, 800, 600},          // right and bottom edges pulled back
      {100, 100, 1915, 1075, 0, 0, 1915, 1075},            // pulled back below 0: 0
  };
  for (const Row& row : rows) {
    int x = row.x, y = row.y, w = row.w, h = row.h;
    ludorix::FitWindowToScreen(x, y, w, h, 1920, 1080);
    EXPECT_EQ(x, row.wantX) << row.x << "," << row.y;
    EXPECT_EQ(y, row.wantY) << row.x << "," << row.y;
    EXPECT_EQ(w, row.wantW);
    EXPECT_EQ(h, row.wantH);
  }
}

TEST_F(AppSettingsTest, ImCommandLineKeepsPathAndCmdTextOneWordEach) {
  struct Row {
    int gameId;
    bool show;
    std::u16string cmd;
    std::vector<std::u16string> words;  // after the program path
  };
  const std::u16string exe = u"/opt/Tarvello Net/bin/Parlix.exe";
  const Row rows[] = {
      {5, true, u"-d", {u"--gameid", u"5", u"-c", u"-d"}},
      {0, false, u"", {u"--hide"}},
      {-3, true, u"say \"hi\" there", {u"-c", u"say \"hi\" there"}},
      {12, false, u"a\\\" --hide", {u"--hide", u"--gameid", u"12", u"-c", u"a\\\" --hide"}},
  };
  for (const Row& row : rows) {
    const std::u16string line = MainApp::BuildIMCommandLine(exe, row.gameId, row.show, row.cmd);
    int count = 0;
    LPWSTR* words = CommandLineToArgvW(line.c_str(), &count);
    std::vector<std::u16string> got(words, words + count);
    LocalFree(words);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.front(), exe);
    EXPECT_EQ(std::vector<std::u16string>(got.begin() + 1, got.end()), row.words) << CodeConversion::w2utf8(line);
  }
  // The plain case keeps the documented form.
  EXPECT_EQ(MainApp::BuildIMCommandLine(u"C:\\p\\Parlix.exe", 5, true, u"-d"),
            u"\"C:\\p\\Parlix.exe\" --gameid 5 -c \"-d\"");
}

TEST_F(AppSettingsTest, ImPathWithOrWithoutSeparatorNamesTheSameProgram) {
  for (const char* ini : {"[Setting]\r\nImPath=im\r\n", "[Setting]\r\nImPath=im\\\r\n"}) {
    AppSettings::Instance().ResetForTesting();
    Load(ini);
    EXPECT_EQ(MainApp::Instance().ImProgramPath(), root.BinU16() + u"/im/Parlix.exe") << ini;
  }
  AppSettings::Instance().ResetForTesting();
  Load("[Setting]\r\n");
  EXPECT_EQ(MainApp::Instance().ImProgramPath(), root.BinU16() + u"/Parlix.exe");
}

TEST_F(AppSettingsTest, VersionAndChannelComeFromTheInstallRoot) {
  MainApp& app = MainApp::Instance();
  EXPECT_EQ(app.GetVersion(), u"");
  WriteFile(root.Root() / "mivoraupdate.ini", "[Setting]\r\nVersion=1.4.2\r\nSubVersion=7\r\n");
  EXPECT_EQ(app.GetVersion(), u"1.4.2");
  EXPECT_EQ(app.GetSubVersion(), u"7");

  const int before = app.GetChannelId();
  WriteFile(root.Root() / "tv.id", "  42\n");
  EXPECT_EQ(app.GetChannelId(), 42);
  WriteFile(root.Root() / "tv.id", "none");
  EXPECT_EQ(app.GetChannelId(), 42);  // an unreadable file keeps the last value
  fs::remove(root.Root() / "tv.id");
  EXPECT_EQ(app.GetChannelId(), 42);
  (void)before;
}

TEST(UpdatePeriodTest, PeriodsStayBetweenTheBounds) {
  for (int i = 0; i < 2000; ++i) {
    const int period = MainApp::DrawUpdatePeriod(300, 1500);
    ASSERT_GE(period, 300);
    ASSERT_LT(period, 1500);
  }
  EXPECT_EQ(MainApp::DrawUpdatePeriod(300, 300), 300);
}

// Settings that were never loaded hold no bounds: the period drawn from them
// is zero, and the next tick must still count instead of dividing by it.
TEST_F(AppSettingsTest, UpdateTicksGoOnWhenTheSettingsWereNeverLoaded) {
  MainApp& app = MainApp::Instance();
  ASSERT_FALSE(AppSettings::Instance().loaded);
  MainFrame* const frame = app.mainFrame;
  const int period = app.updatePeriod;
  const int tick = app.updateTick;
  app.mainFrame = nullptr;
  app.CheckGameUpdate(true);
  EXPECT_EQ(app.updatePeriod, 0);
  for (int i = 0; i < 3; ++i) app.CheckGameUpdate(false);
  EXPECT_EQ(app.updateTick, 2);
  app.mainFrame = frame;
  app.updatePeriod = period;
  app.updateTick = tick;
}

// The application timer and the games library's timer tick once a second
// each when idle, at phases of their own. Half a second apart they would wake
// the idle game centre twice a second; the application timer moves onto the
// other's phase, so both share one wake-up, and ticks once a second again.
TEST(MainAppTimerTest, TheApplicationTimerMovesOntoTheOtherOneSecondTimer) {
  platform::TestTickClock clock;
  const TIMERPROC none = [](HWND, UINT, UINT_PTR, DWORD) {};
  for (const int offset : {120, 450, 500, 880}) {
    SCOPED_TRACE(offset);
    const UINT_PTR games = SetTimer(nullptr, 0, 1000, none);  // stands for the games library's idle tick
    clock.Advance(static_cast<ULONGLONG>(offset));
    MainApp& app = MainApp::Instance();
    ASSERT_TRUE(app.StartTimer());
    ULONGLONG gamesDue = 0, appDue = 0;
    UINT appPeriod = 0;
    for (int step = 0; step < 400; ++step) {  // 20 s
      clock.Advance(50);
      platform::DispatchPendingMessages();
    }
    for (const platform::LiveTimer& t : platform::LiveTimersForTesting(nullptr)) {
      if (t.id == games) gamesDue = t.dueTick;
      if (t.id == app.timerId) {
        appDue = t.dueTick;
        appPeriod = t.periodMs;
      }
    }
    EXPECT_EQ(appPeriod, MainApp::kTimerPeriodMs);
    EXPECT_LE(appDue > gamesDue ? appDue - gamesDue : gamesDue - appDue, 100u) << "they share a wake-up";
    KillTimer(nullptr, app.timerId);
    app.timerId = 0;
    KillTimer(nullptr, games);
  }
}

}  // namespace
