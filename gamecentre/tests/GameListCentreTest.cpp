// The game list on the main window: skin archives made with 7z, list files
// on a temporary install root, installed games with the game library's
// "update.ini", a loopback server for the fetched list and skin downloads.
// Saves PNGs of the list, the more-games panel and each game state.

#include <gtest/gtest.h>

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <cstdlib>
#include <set>

#include "AppSettings.h"
#include "CentrePeer.h"
#include "GameFiles.h"
#include "GameWorld.h"
#include "IMAgent.h"
#include "IMTransfer.h"
#include "MainApp.h"
#include "MainFrame.h"
#include "PreferenceSettings.h"
#include "ReadProcessor.h"
#include "TVMsgBoxDlg.h"
#include "TestHttpServer.h"
#include "TestSupport.h"
#include "ToolTipWnd.h"
#include "fundra/Md5.h"
#include "games/GameCenter.h"
#include "platform/Message.h"
#include "platform/Window.h"
#include "uikit/WinUser.h"
#include "runtime/CodeConversion.h"
#include "runtime/MainThread.h"
#include "runtime/http/HttpDownloadFile.h"
#include "uikit/ButtonUI.h"
#include "uikit/LabelUI.h"
#include "uikit/ListUI.h"
#include "uikit/PaintManagerUI.h"
#include "uikit/ProgressUI.h"
#include "uikit/WindowShot.h"

namespace {

using namespace ldxtest;
using namespace DuiLib;

class GameListCentreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(PrepareWindowRun());
  }
  void TearDown() override {
    if (m_hwnd && IsWindow(m_hwnd)) SendMessageW(m_hwnd, WM_CLOSE, kRealCloseParam, kRealCloseParam);
    MSG quit{};
    while (PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
    delete m_frame;
    EndWindowRun();
  }

  // Four PC games (two installed) and a mobile game, all with skins.
  void MakeStandardWorld() {
    const fs::path bin = root.Bin();
    MakeSkinArchive(bin, 1, "星辰传说", QColor(0x3A78C8));
    MakeSkinArchive(bin, 2, "剑影江湖", QColor(0xC8503A));
    MakeSkinArchive(bin, 3, "幻想农场", QColor(0x3AA860));
    MakeSkinArchive(bin, 4, "极速赛车", QColor(0xA83AC8));
    MakeSkinArchive(bin, 1002, "口袋萌宠", QColor(0xE0A030));
    MakeInstalledGame(root.Root(), 2, "1.0.0");
    MakeInstalledGame(root.Root(), 3, "2.1.0");
    WriteFile(bin / "gamelist.ini",
              "[MoreGame]\r\nTopUrl=about:blank\r\nRightUrl=about:blank\r\n" + PcSection(1, "星辰传说", 1, 1) +
                  PcSection(2, "剑影江湖", 2, 0) + PcSection(3, "幻想农场", 0, 0) + PcSection(4, "极速赛车", 3, 1) +
                  "[m1002]\r\nId=1002\r\nName=口袋萌宠\r\nRecommend=1\r\nIntro=手机上的萌宠\r\n");
  }

  void Open() {
    UseRefusedGameList();
    m_frame = new MainFrame;
    m_hwnd = m_frame->Create(nullptr, u"Mivora游戏", 0x80CE0000, 0, 40, 30, 1024, 720);
    ASSERT_NE(m_hwnd, nullptr);
    m_frame->ShowWindow(true, false);
    // The records held by the tests must outlive the list's rebuild.
    ASSERT_TRUE(WaitForGameListAnswer(m_frame));
    Settle();
  }
  void Settle() {
    for (int i = 0; i < 3; ++i) platform::DispatchPendingMessages();
    WaitFor([] { return false; }, 50);
  }
  CControlUI* Find(const char16_t* name) { return m_frame->PaintManager().FindControl(name); }
  bool Visible(const char16_t* name) {
    CControlUI* c = Find(name);
    return c && c->IsVisible();
  }
  void Shot(const char* name) { EXPECT_TRUE(SaveWindowToPng(m_hwnd, ShotPath(name).c_str())); }

  TestRoot root;
  MainFrame* m_frame = nullptr;
  HWND m_hwnd = nullptr;
};

TEST_F(GameListCentreTest, RowsFollowTheOrderAndTheSkinsAreLoaded) {
  MakeStandardWorld();
  Open();
  // Installed games first (2, 3), then recommended (1, 4); the mobile game
  // shares the list; game 3 is installed without being recommended.
  EXPECT_EQ(m_frame->OnlineRowIds(), (std::vector<int>{2, 3, 1, 4, -1}));
  EXPECT_EQ(m_frame->MobileRowIds(), (std::vector<int>{-1, -1, -1, -1, 1002}));
  auto* list = static_cast<CListUI*>(Find(u"lst_gamelist"));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->GetCount(), 5);
  auto* more = static_cast<CListUI*>(Find(u"lst_all_game"));
  ASSERT_NE(more, nullptr);
  EXPECT_EQ(more->GetCount(), 5);
  // The archives were read into the kit under "<archive><name>".
  const std::u16string logo = GameLogoImage(1, 0);
  EXPECT_NE(m_frame->PaintManager().GetImage(logo.c_str()), nullptr);
  EXPECT_NE(m_frame->PaintManager().GetImage(GameBgImage(2).c_str()), nullptr);
  // Row 0 (the last viewed game is unknown) is selected and its record shown.
  EXPECT_EQ(m_frame->SelectedOnlineGame(), 2);
  EXPECT_TRUE(m_frame->FindGameInfo(2)->installed);
  EXPECT_EQ(m_frame->FindGameInfo(2)->installPath, (root.Root() / "games" / "game002").u16string());
  EXPECT_FALSE(m_frame->FindGameInfo(1)->installed);
  m_frame->EndLoadingOverlay();
  GameInfo* game = m_frame->FindGameInfo(2);
  game->latestVersion = u"1.0.0";
  m_frame->RefreshGame(2, false);
  Settle();
  Shot("GameList.png");
  // The more-games panel.
  Find(u"hl_more_game")->SetVisible(true);
  Settle();
  Shot("MoreGames.png");
}

TEST_F(GameListCentreTest, RememberedGameThatVanishedFallsBackToTheFirstRow) {
  MakeStandardWorld();
  PreferenceSettings::Instance().LastViewGame = 77;
  Open();
  EXPECT_EQ(m_frame->SelectedOnlineGame(), 2) << ::testing::PrintToString(m_frame->OnlineRowIds());
  EXPECT_EQ(PreferenceSettings::Instance().LastViewGame, 2);
  m_frame->SelectGameById(1002);
  EXPECT_EQ(m_frame->SelectedMobileGame(), 1002);
  EXPECT_TRUE(Visible(u"hl_game_mobile"));
  EXPECT_FALSE(Visible(u"hl_game_online"));
  EXPECT_EQ(PreferenceSettings::Instance().LastViewGame, 1002);
}

TEST_F(GameListCentreTest, DuplicateSectionsAndPrivateGamesAreLeftOut) {
  const fs::path bin = root.Bin();
  MakeSkinArchive(bin, 5, "重复", QColor(0x808080));
  MakeSkinArchive(bin, 7, "内部", QColor(0x808080));
  MakeSkinArchive(bin, 1004, "手游", QColor(0x808080));
  WriteFile(bin / "gamelist.ini", PcSection(5, "重复", 0, 1) + PcSection(5, "重复二", 0, 1) +
                                      PcSection(7, "内部", 0, 1) + "[x]\r\nId=1004\r\nName=手游\r\n" +
                                      "[y]\r\nId=1004\r\nName=手游二\r\n[z]\r\nId=0\r\nName=无\r\n[w]\r\nId=9\r\n");
  Open();
  // Game 7 is private without the intranet marker; the second sections of 5
  // and 1004 are skipped whole.
  EXPECT_EQ(m_frame->OnlineGames().size(), 1u);
  EXPECT_EQ(m_frame->FindGameInfo(5)->name, u"重复");
  EXPECT_EQ(m_frame->FindGameInfo(7), nullptr);
  EXPECT_EQ(m_frame->MobileGames().size(), 1u);
  EXPECT_EQ(m_frame->OnlineRowIds(), (std::vector<int>{5, -1}));
  EXPECT_EQ(static_cast<CListUI*>(Find(u"lst_all_game"))->GetCount(), 2);
}

// One line per row of the state table, each saved as a PNG.
TEST_F(GameListCentreTest, EachGameStateShowsItsPanel) {
  MakeStandardWorld();
  const fs::path patch = root.Root() / "partial.pak";
  WriteFile(patch, std::string(4000, 'x'));
  Open();
  m_frame->EndLoadingOverlay();
  m_frame->SelectGameById(1);
  ASSERT_EQ(m_frame->SelectedOnlineGame(), 1);
  // The table sets each state by hand: the version and install questions of
  // the detection must not answer into it.
  for (int id = 1; id <= 4; ++id) CGameCenter::Instance().StopUpdateGame(id);
  GameInfo* game = m_frame->FindGameInfo(1);
  struct Row {
    const char* shot;
    std::function<void(GameInfo&)> set;
    std::vector<const char16_t*> visible;
  };
  const Row rows[] = {
      {"StateNotInstalled.png", [](GameInfo&) {}, {u"btn_install", u"lb_find_game"}},
      {"StateInstallRequested.png", [](GameInfo& g) { g.installRequested = true; }, {u"btn_loading"}},
      {"StatePausedInstall.png",
       [&](GameInfo& g) {
         g.installRequested = false;
         g.currentPatch = patch.u16string();
         g.patchSize = 10000;
         g.resSize1 = 20000;
         g.resSize2 = 10000;
       },
       {u"btn_installing", u"btn_update_continue", u"pgs_update", u"lb_update_bar_canrun", u"lb_update_bar_best"}},
      {"StateInstalling.png",
       [](GameInfo& g) {
         g.installed = true;
         g.status = 3;
         g.version = g.latestVersion = u"1.0.0";
         g.patchDone = 10000;
         g.resDone1 = 12000;
         g.resSpeed = 3 << 20;
       },
       {u"btn_run", u"hlt_update", u"lb_update_tip_canrun", u"lb_update_tip_best"}},
      {"StateUpdateOffered.png",
       [](GameInfo& g) {
         g.status = 0;
         g.resSize1 = g.resSize2 = g.resDone1 = g.resDone2 = 0;
         g.latestVersion = u"1.1.0";
       },
       {u"btn_update", u"lb_cur_version"}},
      {"StateUpdateFailed.png", [](GameInfo& g) { g.lastUpdateFailed = true; }, {u"btn_run", u"btn_check_update"}},
      {"StateUpdating.png",
       [](GameInfo& g) {
         g.lastUpdateFailed = false;
         g.status = 1;
         g.downloadFile = u"1.1.0.pak";
         g.patchSize = 50000;
         g.patchDone = 20000;
         g.speed = 1 << 20;
       },
       {u"btn_updateing", u"pgs_update"}},
      {"StateRunning.png",
       [](GameInfo& g) {
         g.status = 0;
         g.latestVersion = u"1.0.0";
         g.running = true;
       },
       {u"btn_run", u"lb_cur_version"}},
  };
  for (const Row& row : rows) {
    row.set(*game);
    m_frame->RefreshGame(1, true);
    Settle();
    for (const char16_t* name : row.visible) EXPECT_TRUE(Visible(name)) << row.shot << " " << CodeConversion::w2utf8(name);
    Shot(row.shot);
  }
  // The row's own bar follows an install and is hidden once the game is ready.
  game->running = false;
  game->status = 3;
  game->resSize1 = 20000;
  game->resDone1 = 10000;
  m_frame->RefreshGame(1, false);
  const int row = 2;  // game 1 is the third row
  auto* element = static_cast<CContainerUI*>(static_cast<CListUI*>(Find(u"lst_gamelist"))->GetItemAt(row));
  auto* bar = static_cast<CProgressUI*>(static_cast<CContainerUI*>(element->GetItemAt(0))->GetItemAt(1));
  EXPECT_TRUE(bar->IsVisible());
  EXPECT_GT(bar->GetValue(), 0);
  game->status = 0;
  game->resDone1 = 20000;
  m_frame->RefreshGame(1, false);
  EXPECT_FALSE(bar->IsVisible());
}

// The pointer over the install bar and its milestone words shows the rich tip
// there; anywhere else it goes. One picture of the window with the tip.
TEST_F(GameListCentreTest, PointerOverTheInstallBarShowsTheRichTip) {
  MakeStandardWorld();
  Open();
  m_frame->EndLoadingOverlay();
  m_frame->SelectGameById(1);
  for (int id = 1; id <= 4; ++id) CGameCenter::Instance().StopUpdateGame(id);
  GameInfo* game = m_frame->FindGameInfo(1);
  game->installed = true;
  game->status = 3;
  game->version = game->latestVersion = u"1.0.0";
  game->patchSize = game->patchDone = 10000;
  game->resSize1 = 20000;
  game->resDone1 = 12000;
  game->resSize2 = 10000;
  m_frame->RefreshGame(1, true);
  Settle();
  ASSERT_TRUE(Visible(u"lb_update_tip_canrun"));
  auto moveTo = [&](const char16_t* name) {
    const RECT rc = Find(name)->GetPos();
    PostMessageW(m_hwnd, WM_MOUSEMOVE, 0, MAKELPARAM((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2));
    Settle();
  };
  auto tipText = [] {
    return CodeConversion::w2utf8(GetTipPair().tip->PaintManager().FindControl(u"tip_main")->GetText().GetData());
  };
  moveTo(u"lb_update_tip_canrun");
  ASSERT_NE(ExistingTipPair(), nullptr);
  const HWND layer = GetTipPair().layer->GetHWND();
  EXPECT_TRUE(IsWindowVisible(layer));
  EXPECT_NE(tipText().find("可运行"), std::string::npos);
  {
    RECT owner{}, tip{};
    ::GetWindowRect(m_hwnd, &owner);
    ::GetWindowRect(GetTipPair().tip->GetHWND(), &tip);
    const fs::path tipShot = ShotPath("RichTipAlone.png");
    Shot("RichTipOwner.png");
    ASSERT_TRUE(SaveWindowToPng(GetTipPair().tip->GetHWND(), tipShot.u16string().c_str()));
    QImage all(QString::fromStdU16String(ShotPath("RichTipOwner.png")));
    QImage piece(QString::fromStdString(tipShot.string()));
    // The tip's white is see-through on the screen.
    piece = piece.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < piece.height(); ++y)
      for (int x = 0; x < piece.width(); ++x)
        if ((piece.pixel(x, y) & 0xFFFFFF) == 0xFFFFFF) piece.setPixel(x, y, 0);
    QPainter painter(&all);
    painter.drawImage(tip.left - owner.left, tip.top - owner.top, piece);
    painter.end();
    EXPECT_TRUE(all.save(QString::fromStdU16String(ShotPath("RichTipOverTheBar.png"))));
  }
  // Over the bar: the first pack is not complete yet.
  moveTo(u"pgs_update");
  EXPECT_TRUE(IsWindowVisible(layer));
  EXPECT_NE(tipText().find("可运行"), std::string::npos);
  game->resDone1 = 20000;
  moveTo(u"lb_update_tip_best");
  EXPECT_NE(tipText().find("最佳体验"), std::string::npos);
  moveTo(u"lst_gamelist");
  EXPECT_FALSE(IsWindowVisible(layer));
  EXPECT_FALSE(IsWindowVisible(GetTipPair().tip->GetHWND()));
  ReleaseTipPair();
}

// The fetched list replaces "gamelist.ini" only when it has a usable game, and
// a mobile game unknown before raises the marker.
TEST_F(GameListCentreTest, FetchedListReplacesTheListOnlyWhenUsable) {
  MakeStandardWorld();
  MakeSkinArchive(root.Bin(), 1004, "新手游", QColor(0x30A0E0));
  std::string served = ReadFile(root.Bin() / "gamelist.ini") + "[m1004]\r\nId=1004\r\nName=新手游\r\nRecommend=1\r\n";
  TestHttpServer server([&](const TestRequest&, TestConnection& c) { c.Respond(200, served); });
  AppSettings::Instance().gameListUrl = server.Url("/gamelist.ini");
  Open();
  ASSERT_TRUE(WaitFor([&] { return !m_frame->IsListLoading(); }));
  EXPECT_NE(ReadUtf16File(root.Bin() / "gamelist.ini").find("新手游"), std::string::npos);
  EXPECT_NE(m_frame->FindMobileGameInfo(1004), nullptr);
  EXPECT_TRUE(Visible(u"lb_new_mgame"));

  // A list without a usable section keeps the current one.
  served = "[x]\r\nId=0\r\nName=\r\n";
  const std::string before = ReadFile(root.Bin() / "gamelist.ini");
  Find(u"lb_new_mgame")->SetVisible(false);
  ASSERT_TRUE(CGameCenter::Instance().RetrieveGameList(
      server.Url("/gamelist.ini"), (root.Bin() / "gamelist_online.ini").u16string()));
  ASSERT_TRUE(WaitFor([&] { return ReadUtf16File(root.Bin() / "gamelist_online.ini").find("Id=0") != std::string::npos; }));
  Settle();
  EXPECT_EQ(ReadFile(root.Bin() / "gamelist.ini"), before);
  EXPECT_FALSE(Visible(u"lb_new_mgame"));
}

// A missing skin is fetched into the archive path and kept there once its
// digest matches; a later start finds it and fetches nothing.
TEST_F(GameListCentreTest, FirstSkinDownloadIsKept) {
  MakeSkinArchive(root.Bin(), 8, "下载皮肤", QColor(0x40C0C0));
  const fs::path made = root.Bin() / "gameskin" / "gameskin008.zip";
  const std::string skin = ReadFile(made);
  fs::remove(made);
  const std::u16string hash = CMd5::FromBytes(skin);
  TestHttpServer server([&](const TestRequest&, TestConnection& c) { c.Respond(200, skin); });
  WriteFile(root.Bin() / "gamelist.ini",
            PcSection(8, "下载皮肤", 0, 1,
                      "SkinUrl=" + server.NarrowUrl("/skin8.zip") + "\r\nSkinHash=" + CodeConversion::w2utf8(hash) +
                          "\r\n"));
  Open();
  ASSERT_TRUE(WaitFor([&] { return fs::exists(made) && !fs::exists(made.string() + ".tmp"); }));
  WaitFor([] { return false; }, 500);
  EXPECT_TRUE(fs::exists(made));
  EXPECT_EQ(ReadFile(made), skin);
  EXPECT_EQ(server.RequestCount(), 1);
}

// A row's news page: the empty page is a finished load that shows the page
// area; an address the view refuses ends in the offline picture.
TEST_F(GameListCentreTest, NewsPageLoadsTheEmptyPageAndRefusesLocalFiles) {
  const fs::path bin = root.Bin();
  MakeSkinArchive(bin, 1, "星辰传说", QColor(0x3A78C8));
  MakeSkinArchive(bin, 4, "极速赛车", QColor(0xA83AC8));
  WriteFile(bin / "gamelist.ini", PcSection(1, "星辰传说", 0, 1, "NewsUrl=about:blank\r\n") +
                                      PcSection(4, "极速赛车", 0, 1, "NewsUrl=file:///etc/hostname\r\n"));
  Open();
  struct Row {
    int id;
    bool page;
  };
  for (const Row row : {Row{1, true}, Row{4, false}, Row{1, true}}) {
    SCOPED_TRACE(row.id);
    m_frame->SelectGameById(row.id);
    EXPECT_TRUE(WaitFor([&] { return !Visible(u"hlt_gif_1"); }));
    EXPECT_EQ(Visible(u"hlt_webkit_1"), row.page);
    EXPECT_EQ(Visible(u"hlt_offline1"), !row.page);
  }
}

// The demo's game data as the demo ships it: every game that gets a row must
// show its logo, which only the archives read at start provide.
TEST_F(GameListCentreTest, DemoGameDataGivesEveryRowItsLogo) {
  const fs::path program = root.Root() / "program";
  WriteFile(program, "exe");
  const std::string command = std::string("python3 '") + LUDORIX_DEMO_GAMEDATA + "' '" +
                              (root.Root() / "server").string() + "' '" + root.Bin().string() +
                              "' http://127.0.0.1:9 '" + program.string() + "' > /dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  Open();
  const std::vector<int>& online = m_frame->OnlineRowIds();
  const std::vector<int>& mobile = m_frame->MobileRowIds();
  ASSERT_EQ(online.size(), mobile.size());
  ASSERT_FALSE(online.empty());
  for (size_t row = 0; row < online.size(); ++row) {
    const int id = online[row] >= 0 ? online[row] : mobile[row];
    for (int state = 0; state < 3; ++state)
      EXPECT_NE(m_frame->PaintManager().GetImage(GameLogoImage(id, state).c_str()), nullptr)
          << "row " << row << " game " << id << " state " << state;
  }
  Shot("DemoGameList.png");
  // A running game is known by its program's name: each PC game has its own.
  std::set<std::u16string> programs;
  size_t pcGames = 0;
  for (const auto& game : m_frame->OnlineGames()) {
    if (game->IsMobile()) continue;
    ++pcGames;
    EXPECT_FALSE(game->process.empty()) << "game " << game->id;
    EXPECT_TRUE(programs.insert(CodeConversion::_ttolower(game->process)).second)
        << "game " << game->id << " shares " << CodeConversion::w2utf8(game->process);
  }
  EXPECT_GT(pcGames, 1u);
}

}  // namespace
