// The game list on the main window: skin archives made with 7z, list files
// on a temporary install root, installed games with the game library's
// "update.ini", a loopback server for the fetched list and skin downloads.
// Saves PNGs of the list, the more-games panel and each game state.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <cstdlib>
#include <unistd.h>
#include <set>
#include <thread>

#include "AppSettings.h"
#include "CentrePeer.h"
#include "GameFiles.h"
#include "GameList.h"
#include "GameWorld.h"
#include "IMAgent.h"
#include "IMTransfer.h"
#include "KitTestSupport.h"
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
#include "uikit/OptionUI.h"
#include "uikit/PaintManagerUI.h"
#include "uikit/ProgressUI.h"
#include "uikit/WebkitUI.h"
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
  void Shot(const char* name) { EXPECT_EQ(kittest::SavePicture(m_hwnd, ShotPath(name)), "") << name; }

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

// Only a few skin archives are read before the first paint; every other
// listed game's archive follows on the reader's thread, whatever its id, and
// its row then draws its logo (a PC row, a mobile row; the more-games entry
// and the selected game's background come from the same archive).
TEST_F(GameListCentreTest, LogosOfGamesNotReadAtStartArriveAndAreDrawn) {
  const fs::path bin = root.Bin();
  const QColor pc(0x20C0A0), mobile(0xE04080);
  MakeSkinArchive(bin, 1, "星辰传说", QColor(0x3A78C8));
  MakeSkinArchive(bin, 23, "远航", pc);
  MakeSkinArchive(bin, 24, "更多游戏", QColor(0x8040E0));
  MakeSkinArchive(bin, 1023, "掌上远航", mobile);
  // 24 is neither installed nor recommended: a more-games entry only.
  WriteFile(bin / "gamelist.ini", "[MoreGame]\r\nTopUrl=about:blank\r\nRightUrl=about:blank\r\n" +
                                      PcSection(1, "星辰传说", 0, 1) + PcSection(23, "远航", 0, 1) +
                                      PcSection(24, "更多游戏", 0, 0) +
                                      "[m1023]\r\nId=1023\r\nName=掌上远航\r\nRecommend=1\r\n");
  Open();
  m_frame->EndLoadingOverlay();
  CPaintManagerUI& pm = m_frame->PaintManager();
  const auto has = [&](const std::u16string& image) { return pm.GetImage(image.c_str()) != nullptr; };
  ASSERT_TRUE(WaitFor([&] {
    for (int id : {23, 1023})
      for (int state = 0; state < 3; ++state)
        if (!has(GameLogoImage(id, state))) return false;
    return has(GameMoreIconImage(24)) && has(GameBgImage(23));
  })) << "the archives of games 23, 24 and 1023 were not read";

  auto* list = static_cast<CListUI*>(Find(u"lst_gamelist"));
  ASSERT_NE(list, nullptr);
  const std::vector<int>& online = m_frame->OnlineRowIds();
  const std::vector<int>& mobileIds = m_frame->MobileRowIds();
  const std::vector<std::pair<int, QColor>> rows{{23, pc}, {1023, mobile}};
  Settle();
  const std::u16string shot = ShotPath("LateLogos.png");
  ASSERT_EQ(kittest::SavePicture(m_hwnd, shot), "");
  const QImage picture(QString::fromStdU16String(shot));
  for (const auto& [id, colour] : rows) {
    int row = -1;
    for (size_t i = 0; i < online.size(); ++i)
      if (online[i] == id || mobileIds[i] == id) row = static_cast<int>(i);
    ASSERT_GE(row, 0) << "game " << id << " has no row";
    auto* element = static_cast<CContainerUI*>(list->GetItemAt(row));
    auto* column = static_cast<CContainerUI*>(element->GetItemAt(0));
    const RECT at = column->GetItemAt(0)->GetPos();
    // The logo's coloured square lies 12..52 x 8..48 inside the row's option.
    const QColor drawn = picture.pixelColor(at.left + 32, at.top + 28);
    EXPECT_EQ(drawn.rgb(), colour.rgb()) << "game " << id << " row " << row;
  }
}

// The rows are made from the games' files while the process list is read;
// a game then found by its running program changes the rows it joins.
TEST_F(GameListCentreTest, AGameFoundRunningTakesItsRowAmongTheInstalled) {
  MakeStandardWorld();
  const std::string program = "ldxlist" + std::to_string(::getpid()) + ".exe";
  const fs::path folder = root.Root() / "running" / "game004";
  fs::create_directories(folder);
  fs::copy_file(LUDORIX_TEST_GAME, folder / program);
  WriteFile(folder / "update.ini", "[Setting]\r\nVersion=1.2.0\r\nUpdateURL=http://127.0.0.1:9/list\r\n");
  // Game 4, recommended and found nowhere else, runs from its folder.
  WriteFile(root.Bin() / "gamelist.ini",
            "[MoreGame]\r\nTopUrl=about:blank\r\nRightUrl=about:blank\r\n" + PcSection(1, "星辰传说", 1, 1) +
                PcSection(2, "剑影江湖", 2, 0) + PcSection(3, "幻想农场", 0, 0) +
                PcSection(4, "极速赛车", 3, 1, "Process=" + program + "\r\n"));
  const pid_t pid = StartProgram(folder / program, {});
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(WaitFor([&] { return fs::exists(folder / "argv.txt"); }));
  UseRefusedGameList();
  m_frame = new MainFrame;
  m_hwnd = m_frame->Create(nullptr, u"Mivora游戏", 0x80CE0000, 0, 40, 30, 1024, 720);
  ASSERT_NE(m_hwnd, nullptr);
  // The first build's rows: the refused fetched list builds them again
  // later, from the folder this one saved.
  const std::vector<int> rows = m_frame->OnlineRowIds();
  WriteFile(folder / "stop", "");
  EXPECT_TRUE(WaitForExit(pid));
  // Installed (and running) games first, then the recommended one.
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(std::set<int>(rows.begin(), rows.begin() + 3), (std::set<int>{2, 3, 4}));
  EXPECT_EQ(rows.back(), 1);
  EXPECT_EQ(m_frame->FindGameInfo(4)->installPath, folder.u16string());
  auto* more = static_cast<CListUI*>(Find(u"lst_all_game"));
  ASSERT_NE(more, nullptr);
  EXPECT_EQ(more->GetCount(), 4) << "each game once";
  EXPECT_TRUE(WaitForGameListAnswer(m_frame));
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
// The panel's controls that belong to one state or another.
const char16_t* const kPanelControls[] = {u"btn_install", u"lb_find_game", u"btn_loading", u"btn_installing",
                                          u"btn_update_continue", u"hlt_update", u"btn_run", u"btn_update",
                                          u"btn_updateing", u"lb_cur_version"};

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
       {u"btn_installing", u"btn_update_continue", u"hlt_update", u"pgs_update", u"lb_update_bar_canrun",
        u"lb_update_bar_best"}},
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
      {"StateUpdateFailed.png", [](GameInfo& g) { g.lastUpdateFailed = true; },
       {u"btn_run", u"btn_check_update", u"lb_cur_version"}},
      {"StateUpdating.png",
       [](GameInfo& g) {
         g.lastUpdateFailed = false;
         g.status = 1;
         g.downloadFile = u"1.1.0.pak";
         g.patchSize = 50000;
         g.patchDone = 20000;
         g.speed = 1 << 20;
       },
       {u"btn_updateing", u"hlt_update", u"pgs_update"}},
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
    // The panel's other buttons and labels are hidden: one state's controls never show under another's.
    for (const char16_t* name : kPanelControls) {
      const bool shown =
          std::any_of(row.visible.begin(), row.visible.end(), [&](const char16_t* v) { return std::u16string(v) == name; });
      if (!shown) {
        EXPECT_FALSE(Visible(name)) << row.shot << " " << CodeConversion::w2utf8(name);
      }
    }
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

// A list past the bound is never read: the saved one is set aside at start,
// the fetched one is refused unread and leaves nothing behind, and the next
// normal list is taken again.
TEST_F(GameListCentreTest, OversizedListsAreSetAsideAndRefused) {
  MakeStandardWorld();
  const std::string normal = ReadFile(root.Bin() / "gamelist.ini");
  const std::string padding = ";" + std::string(kGameListFileMaxBytes, 'x') + "\r\n";
  WriteFile(root.Bin() / "gamelist.ini", normal + padding);
  std::string served = normal + std::string(CGameCenter::kGameListMaxBytes, ';');
  TestHttpServer server([&](const TestRequest&, TestConnection& c) { c.Respond(200, served); });
  AppSettings::Instance().gameListUrl = server.Url("/gamelist.ini");
  Open();
  ASSERT_TRUE(WaitFor([&] { return !m_frame->IsListLoading(); }));
  EXPECT_FALSE(fs::exists(root.Bin() / "gamelist.ini"));
  EXPECT_FALSE(fs::exists(root.Bin() / "gamelist_online.ini"));
  int aside = 0;
  for (const auto& entry : fs::directory_iterator(root.Bin()))
    if (entry.path().filename().string().rfind("gamelist.ini.bad-", 0) == 0) ++aside;
  EXPECT_EQ(aside, 1);
  EXPECT_EQ(m_frame->FindGameInfo(1), nullptr);

  served = normal;
  ASSERT_TRUE(CGameCenter::Instance().RetrieveGameList(
      server.Url("/gamelist.ini"), (root.Bin() / "gamelist_online.ini").u16string()));
  ASSERT_TRUE(WaitFor([&] { return m_frame->FindGameInfo(1) != nullptr; }));
  EXPECT_NE(ReadUtf16File(root.Bin() / "gamelist.ini").find("星辰传说"), std::string::npos);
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

// A row's page view is made when its game is first shown, and kept: the
// holder gains one view per game shown, and only the shown game's is visible.
TEST_F(GameListCentreTest, RowPagesAreMadeWhenTheirGameIsFirstShown) {
  MakeStandardWorld();
  Open();
  auto* holder = static_cast<CContainerUI*>(Find(u"hlt_webkit_1"));
  ASSERT_NE(holder, nullptr);
  auto shownViews = [&] {
    std::vector<int> visible;
    for (int i = 0; i < holder->GetCount(); ++i)
      if (holder->GetItemAt(i)->IsVisible()) visible.push_back(i);
    return visible;
  };
  // Only the selected row's game has been shown.
  EXPECT_EQ(holder->GetCount(), 1);
  struct Step {
    int id;
    int views;
    int visibleView;
  };
  for (const Step step : {Step{4, 2, 1}, Step{1, 3, 2}, Step{4, 3, 1}, Step{2, 3, 0}}) {
    SCOPED_TRACE(step.id);
    // As a click on the row's option does.
    const std::vector<int> ids = m_frame->OnlineRowIds();
    const int row = static_cast<int>(std::find(ids.begin(), ids.end(), step.id) - ids.begin());
    auto* element = static_cast<CContainerUI*>(static_cast<CListUI*>(Find(u"lst_gamelist"))->GetItemAt(row));
    ASSERT_NE(element, nullptr);
    auto* option = static_cast<COptionUI*>(static_cast<CContainerUI*>(element->GetItemAt(0))->GetItemAt(0));
    ASSERT_NE(option, nullptr);
    option->Activate();
    Settle();
    EXPECT_EQ(m_frame->SelectedOnlineGame(), step.id);
    EXPECT_EQ(holder->GetCount(), step.views);
    EXPECT_EQ(shownViews(), std::vector<int>{step.visibleView});
  }
}

std::string Utf8(const char16_t* text) { return CodeConversion::w2utf8(text ? text : u""); }

// Pages of a loopback server, each a heading of its own.
std::string Page(const std::string& heading) {
  return "<html><head><meta charset='utf-8'></head><body style='background:#1d2a3a;color:#e8eef5'><h2>" + heading +
         "</h2><p>本周活动与公告</p></body></html>";
}

bool Inside(CControlUI* control, const char16_t* ancestor) {
  for (CControlUI* c = control ? control->GetParent() : nullptr; c; c = c->GetParent())
    if (c->GetName() == ancestor) return true;
  return false;
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// The fetched list rebuilds the rows at start while the selected row's page
// may still load. The removed page views live on until the window's delayed
// cleanup, their handlers do not: a page that arrives in between (its answer
// queued right behind the list's) must neither report to its freed handler
// nor load on.
TEST_F(GameListCentreTest, PageArrivingAfterTheListRebuiltTheRowsReportsToNoFreedHandler) {
  MakeStandardWorld();
  TestHttpServer* self = nullptr;
  TestHttpServer server([&self](const TestRequest&, TestConnection& c) {
    self->WaitAtGate();
    c.Respond(200, Page("剑影江湖"), "Content-Type: text/html; charset=utf-8\r\n");
  });
  self = &server;
  std::string list = ReadFile(root.Bin() / "gamelist.ini");
  ReplaceAll(list, PcSection(2, "剑影江湖", 2, 0),
             PcSection(2, "剑影江湖", 2, 0, "NewsUrl=" + server.NarrowUrl("/news2.html") + "\r\n"));
  WriteFile(root.Bin() / "gamelist.ini", list);
  WriteFile(root.Bin() / "gamelist_online.ini", list);
  Open();
  ASSERT_EQ(m_frame->SelectedOnlineGame(), 2);
  auto* holder = static_cast<CContainerUI*>(Find(u"hlt_webkit_1"));
  ASSERT_NE(holder, nullptr);
  ASSERT_EQ(holder->GetCount(), 1);
  auto* removed = static_cast<CWebkitUI*>(holder->GetItemAt(0));
  ASSERT_TRUE(server.WaitForRequests(1));
  ASSERT_TRUE(removed->IsLoading());

  m_frame->onGameListRetrieveDone(0, 0);
  // The rebuilt row's page asks again; the removed view waits for the
  // window's cleanup, which only the window kit's own loop runs. Until then
  // only the platform's queue (the main-thread tasks) is served here.
  EXPECT_EQ(holder->GetCount(), 1);
  EXPECT_NE(holder->GetItemAt(0), removed);
  EXPECT_FALSE(removed->IsLoading()) << "a removed row's page goes on loading";
  EXPECT_EQ(removed->GetClientHandler(), nullptr) << "a removed row's page keeps its freed handler";
  server.OpenGate(2);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (removed->IsLoading() && std::chrono::steady_clock::now() < end) {
    platform::DispatchPendingMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_FALSE(removed->IsLoading());
  // The rebuilt row's page loads and shows.
  ASSERT_TRUE(WaitFor([&] { return Visible(u"hlt_webkit_1"); }));
  EXPECT_EQ(m_frame->SelectedOnlineGame(), 2);
}

// The more-games panel holds the list's two pages: the top page above the
// line its background draws at y 222, the right page beside the games below
// it. A page that cannot load shows the offline picture; the window's
// buttons stay above the panel.
TEST_F(GameListCentreTest, MoreGamesPanelHoldsTheTopAndRightPages) {
  MakeStandardWorld();
  TestHttpServer server([](const TestRequest&, TestConnection& c) {
    c.Respond(200, Page("热门活动"), "Content-Type: text/html; charset=utf-8\r\n");
  });
  std::string list = ReadFile(root.Bin() / "gamelist.ini");
  ReplaceAll(list, "TopUrl=about:blank", "TopUrl=" + server.NarrowUrl("/top.html"));
  ReplaceAll(list, "RightUrl=about:blank", "RightUrl=http://127.0.0.1:9/right.html");
  WriteFile(root.Bin() / "gamelist.ini", list);
  Open();
  m_frame->EndLoadingOverlay();
  // The game page itself carries neither page.
  EXPECT_TRUE(Inside(Find(u"wkt_top"), u"hl_more_game"));
  EXPECT_TRUE(Inside(Find(u"wkt_right"), u"hl_more_game"));

  ASSERT_TRUE(static_cast<CButtonUI*>(Find(u"btn_more_game"))->Activate());
  ASSERT_TRUE(Visible(u"hl_more_game"));
  auto* top = static_cast<CWebkitUI*>(Find(u"wkt_top"));
  auto* right = static_cast<CWebkitUI*>(Find(u"wkt_right"));
  ASSERT_TRUE(WaitFor([&] {
    return !top->IsLoading() && !right->IsLoading() && *right->GetBkImage() != 0;
  }));
  EXPECT_NE(Utf8(top->GetPageText()).find("热门活动"), std::string::npos);
  EXPECT_EQ(Utf8(top->GetBkImage()), "");
  EXPECT_EQ(Utf8(right->GetBkImage()), "file='offline.png' source='0,70,542,240' stretch='false' center='true'");
  Settle();

  const RECT panel = Find(u"hl_more_game")->GetPos();
  EXPECT_LE(top->GetPos().bottom - panel.top, 222);
  EXPECT_GE(Find(u"lst_all_game")->GetPos().top - panel.top, 225);
  EXPECT_GE(right->GetPos().top - panel.top, 225);
  EXPECT_LE(Find(u"btn_close")->GetPos().bottom, panel.top);
  EXPECT_NE(Utf8(static_cast<CButtonUI*>(Find(u"btn_more_game"))->GetNormalImage()).find("btn_more_game_002.png"),
            std::string::npos);
  const fs::path shot = ShotPath("MoreGamesPages.png");
  EXPECT_TRUE(SaveWindowToPng(m_hwnd, shot.u16string().c_str()));
  EXPECT_TRUE(IsDrawnPicture(shot));

  ASSERT_TRUE(static_cast<CButtonUI*>(Find(u"btn_more_game"))->Activate());
  EXPECT_FALSE(Visible(u"hl_more_game"));
}

// A game's update history covers the window: its title above the line of the
// overlay's background (y 80), the page below it, inside the line's column.
TEST_F(GameListCentreTest, UpdateHistoryCoversTheWindowUnderItsTitle) {
  MakeStandardWorld();
  TestHttpServer server([](const TestRequest&, TestConnection& c) {
    c.Respond(200, Page("1.0.0：首个版本"), "Content-Type: text/html; charset=utf-8\r\n");
  });
  std::string list = ReadFile(root.Bin() / "gamelist.ini");
  ReplaceAll(list, "HistoryUrl=about:blank", "HistoryUrl=" + server.NarrowUrl("/history.html"));
  WriteFile(root.Bin() / "gamelist.ini", list);
  Open();
  m_frame->EndLoadingOverlay();
  ASSERT_EQ(m_frame->SelectedOnlineGame(), 2);
  // Up to date: the version line offers the history.
  m_frame->FindGameInfo(2)->latestVersion = u"1.0.0";
  m_frame->RefreshGame(2, false);
  Settle();
  ASSERT_TRUE(static_cast<CButtonUI*>(Find(u"btn_check_update"))->Activate());
  ASSERT_TRUE(Visible(u"vl_front2"));
  EXPECT_EQ(Utf8(Find(u"lb_history")->GetText()), "《剑影江湖》更新日志");
  auto* page = static_cast<CWebkitUI*>(Find(u"wkt_history"));
  ASSERT_TRUE(WaitFor([&] { return !page->IsLoading() && !page->GetPageText().IsEmpty(); }));
  Settle();

  const RECT overlay = Find(u"vl_front2")->GetPos();
  const int column = (overlay.right - overlay.left - 853) / 2;  // the 1024-wide window's
  for (const char16_t* name : {u"lb_history", u"btn_history_close"}) {
    EXPECT_TRUE(Inside(Find(name), u"vl_front2")) << Utf8(name);
    EXPECT_LE(Find(name)->GetPos().bottom - overlay.top, 80) << Utf8(name);
  }
  EXPECT_TRUE(Inside(page, u"vl_front2"));
  EXPECT_GE(page->GetPos().top - overlay.top, 83);
  EXPECT_GE(page->GetPos().left - overlay.left, column);
  EXPECT_LE(overlay.right - page->GetPos().right, overlay.right - overlay.left - column);
  EXPECT_GE(overlay.right - Find(u"btn_history_close")->GetPos().right, column);
  const fs::path shot = ShotPath("UpdateHistory.png");
  EXPECT_TRUE(SaveWindowToPng(m_hwnd, shot.u16string().c_str()));
  EXPECT_TRUE(IsDrawnPicture(shot));

  ASSERT_TRUE(static_cast<CButtonUI*>(Find(u"btn_history_close"))->Activate());
  EXPECT_FALSE(Visible(u"vl_front2"));
}

// The mobile-games tab: the spinner centred while its page loads, then the page.
TEST_F(GameListCentreTest, MobileTabShowsTheMobileGamePage) {
  MakeStandardWorld();
  TestHttpServer* self = nullptr;
  // The page waits until the spinner has been pictured.
  TestHttpServer server([&self](const TestRequest&, TestConnection& c) {
    self->WaitAtGate();
    c.Respond(200, Page("口袋萌宠"), "Content-Type: text/html; charset=utf-8\r\n");
  });
  self = &server;
  std::string list = ReadFile(root.Bin() / "gamelist.ini");
  ReplaceAll(list, "Intro=手机上的萌宠\r\n", "Intro=手机上的萌宠\r\nNewsUrl=" + server.NarrowUrl("/m1002.html") + "\r\n");
  WriteFile(root.Bin() / "gamelist.ini", list);
  Open();
  m_frame->EndLoadingOverlay();
  EXPECT_NE(Utf8(Find(u"hlt_gif_2")->GetBkImage()).find("center='true'"), std::string::npos);
  // The first row holds a PC game and is selected: the tab shows the first
  // mobile game of the combined list, and that row is the one marked.
  auto* rows = static_cast<CListUI*>(Find(u"lst_gamelist"));
  auto rowOption = [&](int row) {
    auto* element = static_cast<CContainerUI*>(rows->GetItemAt(row));
    return static_cast<COptionUI*>(static_cast<CContainerUI*>(element->GetItemAt(0))->GetItemAt(0));
  };
  auto tab = [&](const char16_t* name) { return static_cast<COptionUI*>(Find(name)); };
  ASSERT_EQ(m_frame->SelectedOnlineGame(), 2);
  ASSERT_TRUE(rowOption(0)->IsSelected());
  ASSERT_TRUE(tab(u"op_game_mobile")->Activate());
  EXPECT_EQ(m_frame->SelectedMobileGame(), 1002);
  EXPECT_EQ(m_frame->MobileRowIds()[4], 1002);
  EXPECT_EQ(rows->GetCurSel(), 4);
  EXPECT_TRUE(rowOption(4)->IsSelected());
  EXPECT_FALSE(rowOption(0)->IsSelected());
  EXPECT_TRUE(tab(u"op_game_mobile")->IsSelected());
  ASSERT_TRUE(server.WaitForRequests(1));
  Settle();
  EXPECT_TRUE(Visible(u"hlt_gif_2"));
  const fs::path loading = ShotPath("MobileGamesLoading.png");
  EXPECT_TRUE(SaveWindowToPng(m_hwnd, loading.u16string().c_str()));
  EXPECT_TRUE(IsDrawnPicture(loading));
  server.OpenGate();
  ASSERT_TRUE(WaitFor([&] { return Visible(u"hlt_webkit_2"); }));
  EXPECT_TRUE(Visible(u"hl_game_mobile"));
  EXPECT_FALSE(Visible(u"hl_game_online"));
  EXPECT_EQ(m_frame->SelectedMobileGame(), 1002);
  Settle();
  const fs::path shot = ShotPath("MobileGames.png");
  EXPECT_TRUE(SaveWindowToPng(m_hwnd, shot.u16string().c_str()));
  EXPECT_TRUE(IsDrawnPicture(shot));

  // Rows of either kind pick the tab of the page they show.
  rowOption(1)->Activate();
  EXPECT_EQ(m_frame->SelectedOnlineGame(), 3);
  EXPECT_TRUE(tab(u"op_game_online")->IsSelected());
  EXPECT_TRUE(Visible(u"hl_game_online"));
  rowOption(4)->Activate();
  EXPECT_EQ(m_frame->SelectedMobileGame(), 1002);
  EXPECT_TRUE(tab(u"op_game_mobile")->IsSelected());
  EXPECT_TRUE(rowOption(4)->IsSelected());
  // The PC tab, with a mobile row chosen, shows the first PC game.
  ASSERT_TRUE(tab(u"op_game_online")->Activate());
  EXPECT_TRUE(Visible(u"hl_game_online"));
  EXPECT_FALSE(Visible(u"hl_game_mobile"));
  EXPECT_EQ(m_frame->SelectedOnlineGame(), 2);
  EXPECT_TRUE(rowOption(0)->IsSelected());
  EXPECT_TRUE(tab(u"op_game_online")->IsSelected());
}

// A game's background covers the whole window, edge to edge, at 1280 wide
// (where the wide games' kept part once left 100 pixels bare), taller than
// the picture, and at the smallest size; PC and mobile backgrounds alike.
TEST_F(GameListCentreTest, GameBackgroundFillsTheWindowAtEverySize) {
  MakeStandardWorld();
  Open();
  m_frame->EndLoadingOverlay();
  struct Row {
    SIZE size;
    int row;  // 0: game 2, a wide PC background; 4: game 1002, the mobile one
    const char* shot;
  };
  const Row rows[] = {
      {{1280, 720}, 0, "GameBackground1280.png"},
      {{1280, 720}, 4, "GameBackground1280Mobile.png"},
      {{1280, 1000}, 0, "GameBackground1280Tall.png"},
      {{800, 600}, 0, "GameBackgroundSmallest.png"},
      {{800, 600}, 4, "GameBackgroundSmallestMobile.png"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.shot);
    ::MoveWindow(m_hwnd, 10, 10, r.size.cx, r.size.cy, TRUE);
    ASSERT_TRUE(WaitFor([&] {
      const RECT bg = Find(u"hl_bg")->GetPos();
      return bg.right - bg.left == r.size.cx && bg.bottom - bg.top == r.size.cy;
    }));
    m_frame->SelectGameByRow(r.row);
    Settle();
    Shot(r.shot);
    const QImage picture(QString::fromStdU16String(ShotPath(r.shot)));
    ASSERT_EQ(picture.size(), QSize(r.size.cx, r.size.cy));
    // Both games' pictures are red-orange; the bare window is blue-grey. The
    // points lie in the page's margins and under the update area's veil.
    const int w = r.size.cx, h = r.size.cy;
    for (const QPoint at : {QPoint(236, 40), QPoint(w - 3, 40), QPoint(w - 3, h / 2), QPoint(236, h - 3),
                            QPoint(w / 2, h - 3), QPoint(w - 20, h - 3)}) {
      const QRgb seen = picture.pixel(at);
      EXPECT_GT(qRed(seen), qBlue(seen)) << at.x() << "," << at.y();
    }
  }
}

// The TV logo sits in the update area's corner, inside the window and clear
// of the size grip drawn in the window's last 11 pixels, at any size.
TEST_F(GameListCentreTest, TvLogoStaysInsideAndClearOfTheSizeGrip) {
  MakeStandardWorld();
  Open();
  m_frame->EndLoadingOverlay();
  m_frame->FindGameInfo(2)->latestVersion = u"1.0.0";
  m_frame->RefreshGame(2, false);
  ASSERT_TRUE(Visible(u"ctl_tv_logo"));
  // The picture is drawn 60 x 24 in the control's top-left.
  EXPECT_NE(Utf8(Find(u"ctl_tv_logo")->GetBkImage()).find("dest='0,0,60,24'"), std::string::npos);
  for (const SIZE size : {SIZE{1024, 720}, SIZE{900, 640}, SIZE{1280, 800}}) {
    ::MoveWindow(m_hwnd, 10, 10, size.cx, size.cy, TRUE);
    ASSERT_TRUE(WaitFor([&] {
      const RECT bg = Find(u"hl_bg")->GetPos();
      const RECT logo = Find(u"ctl_tv_logo")->GetPos();
      return bg.right - bg.left == size.cx && bg.bottom - bg.top == size.cy && logo.right > bg.right - 20;
    })) << size.cx;
    const RECT bg = Find(u"hl_bg")->GetPos();
    const RECT logo = Find(u"ctl_tv_logo")->GetPos();
    EXPECT_LE(logo.right, bg.right) << size.cx;
    EXPECT_LE(logo.bottom, bg.bottom) << size.cx;
    EXPECT_LE(logo.left + 60, bg.right - 11) << size.cx;
    EXPECT_LE(logo.top + 24, bg.bottom - 11) << size.cx;
  }
  Settle();
  const fs::path shot = ShotPath("TvLogoCorner.png");
  EXPECT_TRUE(SaveWindowToPng(m_hwnd, shot.u16string().c_str()));
  EXPECT_TRUE(IsDrawnPicture(shot));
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
