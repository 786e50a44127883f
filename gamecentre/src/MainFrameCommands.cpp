// What the clicks on the main window do: the buttons and list rows, the main
// and status menus, the more-games panel with its game tip, installs, starts
// and locating a game, and the modal depth that holds back an exit.

#include "AppSettings.h"
#include "GameFiles.h"
#include "GameStart.h"
#include "IMAgent.h"
#include "LudorixLog.h"
#include "MainApp.h"
#include "MainFrame.h"
#include "PreferenceSettings.h"
#include "SecondaryWindows.h"
#include "TipWindows.h"
#include "games/GameCenter.h"
#include "platform/FileSystem.h"
#include "platform/Format.h"
#include "platform/Shell.h"
#include "runtime/CommonUtils.h"
#include "uikit/ButtonUI.h"
#include "uikit/ListUI.h"
#include "uikit/MenuWnd.h"
#include "uikit/WebkitUI.h"
#include "uikit/WinUser.h"
#include "uikit/WinUserCodes.h"
#include "utilon/CommonUtilsEx.h"
#include "utilon/FileBase.h"

using namespace DuiLib;

namespace {

// A list row's kind code is this value plus its zero-based index, so 0x10003 means row 2. The
// range up to kRowCodeLast must stay clear of the two more-games codes below.
constexpr int kRowCodeFirst = 0x10001;
constexpr int kRowCodeLast = 0x1FFFF;
// Controls with either more-games code carry the game id in their tag. This code is looked for
// under the mouse to place the game tip, the next one on a click.
constexpr int kMoreEntryCode = 0x50001;
constexpr int kMoreButtonCode = 0x50000;
constexpr int kScrollStep = 99;
constexpr UINT kMainMenuReply = 2131;
constexpr UINT kStatusMenuReply = 2126;
constexpr int kMenuIconColumn = 28;
constexpr char16_t kMenuSeparator[] = u"file='menu/menu_split.png' fade='254'";
constexpr char16_t kWrongFolder[] = u"该文件夹未包含该游戏的正确版本，请检查安装路径再重试。";

struct MoreButtonImages {
  const char16_t* normal;
  const char16_t* hot;
  const char16_t* pushed;
};
// The open set is the closed set with its normal and pushed images exchanged, so at rest the
// button of an open panel looks pressed.
constexpr MoreButtonImages kMoreOpen = {u"file='moregame/btn_more_game_002.png' corner='150,20,0,10'",
                                        u"file='moregame/btn_more_game_001_2.png' corner='150,20,0,10'",
                                        u"file='moregame/btn_more_game_000.png' corner='150,20,0,10'"};
constexpr MoreButtonImages kMoreClosed = {u"file='moregame/btn_more_game_000.png' corner='150,20,0,10'",
                                          u"file='moregame/btn_more_game_001.png' corner='150,20,0,10'",
                                          u"file='moregame/btn_more_game_002.png' corner='150,20,0,10'"};

// The cast does not check the type, so the control must really be a button. A null control stays
// null through the cast and is ignored, which lets callers pass the result of Find directly.
void SetMoreButtonImages(CControlUI* control, const MoreButtonImages& images) {
  auto* button = static_cast<CButtonUI*>(control);
  if (!button) return;
  button->SetNormalImage(images.normal);
  button->SetHotImage(images.hot);
  button->SetPushedImage(images.pushed);
}

}  // namespace

// Calls nest and must be paired with EndModal around every modal window. The quit item of the tray
// stays disabled until the outermost window has ended.
void MainFrame::BeginModal() {
  ++m_modalDepth;
  if (m_modalDepth > 0) EnableTrayQuit(false);
}

void MainFrame::EndModal() {
  --m_modalDepth;
  if (m_modalDepth > 0) return;
  // A surplus EndModal would leave the depth at -1. The next BeginModal would then only reach 0
  // and would not disable the quit item, so the count is put back to zero.
  m_modalDepth = 0;
  EnableTrayQuit(true);
  // The creator of the modal window finishes first; the exit follows.
  if (m_exitPending) PostMessageW(m_hWnd, WM_LDX_EXIT, 0, 0);
}

// Handles the first paint and clicks, and drops other notifications. A click is matched by control
// name or by kind code in one chain where the first match wins, so a named button must not carry a
// row code that is tested earlier.
void MainFrame::Notify(TNotifyUI& msg) {
  if (msg.sType == u"windowinit") {
    m_painted = true;
    FetchDetectedGames();
    // The archives not read at start: after the first paint, which waits for none of them.
    ReadListedSkins();
    return;
  }
  if (msg.sType != u"click" || !msg.pSender) return;
  CControlUI* sender = msg.pSender;
  const CDuiString& name = sender->GetName();
  const int code = sender->GetKindCode();
  PreferenceSettings& preferences = PreferenceSettings::Instance();
  if (name == u"btn_close") {
    // With CloseAction set the close button ends the program. Otherwise it hides the window and
    // the program goes on running.
    if (preferences.CloseAction)
      ExitApp();
    else
      ShowWindow(false, true);
  } else if (name == u"btn_main_dropdown") {
    const RECT rc = sender->GetPos();
    // The control's position is relative to the window, so the lower left corner is converted to
    // screen coordinates before the menu opens there.
    POINT at{rc.left, rc.bottom};
    ClientToScreen(m_hWnd, &at);
    ShowMainMenu(at);
  } else if (code == kMoreButtonCode) {
    OnMoreGameEntryButton(static_cast<int>(sender->GetTag()));
  } else if (name == u"btn_review_back") {
    ShowControl(u"hl_review", false);
  } else if (name == u"btn_help") {
    OpenHelpPage();
  } else if (name == u"btn_min") {
    SendMessageW(m_hWnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  } else if (name == u"btn_max") {
    SendMessageW(m_hWnd, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  } else if (name == u"btn_restore") {
    SendMessageW(m_hWnd, WM_SYSCOMMAND, SC_RESTORE, 0);
  } else if (name == u"btn_more_game") {
    ToggleMoreGames();
  } else if (name == u"op_game_online") {
    CControlUI* online = Find(u"hl_game_online");
    // A click on the tab that already shows does nothing, so the current selection is not loaded
    // again.
    if (online && !online->IsVisible()) {
      ShowControl(u"hl_game_mobile", false);
      online->SetVisible(true);
      // In the combined list the selected row may hold a mobile game: then
      // the first PC game is shown.
      SelectGameByRow(TabRow(m_onlineIds, m_selectedOnlineIndex));
    }
  } else if (name == u"op_game_mobile") {
    CControlUI* mobile = Find(u"hl_game_mobile");
    if (mobile && !mobile->IsVisible()) {
      mobile->SetVisible(true);
      ShowControl(u"hl_game_online", false);
      SelectMobileGameByRow(TabRow(m_mobileIds, m_selectedMobileIndex));
    }
  } else if (code >= kRowCodeFirst && code <= kRowCodeLast) {
    // Choosing a row hides the panel directly and not through ToggleMoreGames, so the button
    // images have to be set back to the closed set here as well.
    SetMoreButtonImages(Find(u"btn_more_game"), kMoreClosed);
    if (CBubbleTipWnd* bubble = CBubbleTipWnd::Instance()) bubble->HideTips();
    const int row = code - kRowCodeFirst;
    if (row != m_selectedOnlineIndex) SelectGameByRow(row);
    ShowControl(u"hl_more_game", false);
    ShowControl(u"hl_review", false);
  } else if (name == u"btn_install") {
    if (GameInfo* game = FindGameInfo(m_selectedOnlineGame)) RequestInstall(*game);
  } else if (name == u"btn_run") {
    StartSelectedGame();
  } else if (name == u"btn_update") {
    if (GameInfo* game = FindGameInfo(m_selectedOnlineGame)) {
      // The user starts the update by hand, so the deferred request is dropped. Otherwise
      // ResumeDeferredWork could start the update a second time later.
      game->resumeUpdate = false;
      StartGameUpdate(game->id);
    }
  } else if (name == u"btn_arrow_up" || name == u"btn_arrow_down") {
    if (m_gameList) {
      SIZE pos = m_gameList->GetScrollPos();
      // The sum is made in signed numbers and held at zero: from position 60, one step up gives
      // -39 and thus 0.
      pos.cy = std::max<int>(0, static_cast<int>(pos.cy) + (name == u"btn_arrow_up" ? -kScrollStep : kScrollStep));
      m_gameList->SetScrollPos(pos);
    }
  } else if (name == u"btn_update_stop") {
    if (GameInfo* game = FindGameInfo(m_selectedOnlineGame)) {
      // Status 3 on an installed game is a resource download, which is ended by a different call
      // than an update. Clearing the matching resume flag makes the stop last, as
      // ResumeDeferredWork would otherwise start the work again once no game runs.
      if (game->installed && game->status == 3) {
        game->resumeResource = false;
        StopGameResource(game->id);
      } else {
        game->resumeUpdate = false;
        StopGameUpdate(game->id);
      }
      RefreshGame(game->id, false);
    }
  } else if (name == u"btn_update_continue") {
    if (GameInfo* game = FindGameInfo(m_selectedOnlineGame)) {
      // While the game waits for the network nothing is started and the flags stay as they are;
      // onNetworkRecovered takes the work up again. After that, pending resources of an installed
      // game come before an update.
      if (game->waitingForNetwork) {
        ShowBubbleTip(m_hWnd, u"无法连接服务器，请检查网络后再尝试", 0, 0, 0);
      } else if (game->installed && game->IsResourcePending()) {
        game->resumeResource = false;
        StartGameResource(game->id);
      } else {
        game->resumeUpdate = false;
        StartGameUpdate(game->id);
      }
    }
  } else if (name == u"lb_find_game") {
    LocateGameFolder();
  } else if (name == u"btn_check_update") {
    if (GameInfo* game = FindGameInfo(m_selectedOnlineGame)) {
      if (auto* history = static_cast<CWebkitUI*>(Find(u"wkt_history"))) history->LoadUrl(game->historyUrl.c_str());
      ShowControl(u"vl_front2", true);
      if (CControlUI* title = Find(u"lb_history"))
        title->SetText(platform::FormatW(u"《%s》更新日志", game->name.c_str()).c_str());
    }
  } else if (name == u"btn_history_close") {
    ShowControl(u"vl_front2", false);
  } else if (name == u"btn_logo") {
    CControlUI* login = Find(u"btn_login");
    // A visible login button leads to the same steps as a click on it: StartIMOnce, then this
    // window is hidden. Otherwise StartIM is called and the window stays.
    if (login && login->IsVisible()) {
      MainApp::Instance().StartIMOnce(0, true, u"");
      ShowWindow(false, true);
    } else {
      MainApp::Instance().StartIM(0, true, u"");
    }
  } else if (name == u"btn_login") {
    MainApp::Instance().StartIMOnce(0, true, u"");
    ShowWindow(false, true);
  } else if (name == u"btn_users") {
    MainApp::Instance().StartIM(0, true, u"");
  } else if (name == u"btn_status") {
    const RECT rc = sender->GetPos();
    POINT at{rc.left + 2, rc.bottom + 1};
    ClientToScreen(m_hWnd, &at);
    ShowStatusMenu(at);
  } else if (name == u"btn_unread") {
    CIMAgent::Instance().PopChat();
  }
}

void MainFrame::ShowMainMenu(POINT at) {
  auto* menu = new CMenuWnd(m_hWnd);
  menu->Init(nullptr, GetSkinFolder(), u"MenuCommon.xml", kMainMenuReply);
  menu->SetItemImageWidth(kMenuIconColumn);
  // Commands have the ids 9 to 14, apart from the 2, 3 and 6 of the status menu. Separators are
  // added as items with id 0 and no text.
  menu->AddMenuItem(9, u"离线模式");
  menu->AddMenuItem(10, u"切换账号");
  menu->AddMenuItem(0, u"", kMenuSeparator);
  menu->AddMenuItem(11, u"系统设置", u"menu/menu_config.png");
  menu->AddMenuItem(12, u"帮助中心");
  menu->AddMenuItem(13, u"更新日志");
  menu->AddMenuItem(0, u"", kMenuSeparator);
  menu->AddMenuItem(14, u"退出", u"menu/menu_exit.png");
  menu->ShowMenu(at);
}

void MainFrame::ShowStatusMenu(POINT at) {
  auto* menu = new CMenuWnd(m_hWnd);
  menu->Init(nullptr, GetSkinFolder(), u"MenuCommon.xml", kStatusMenuReply);
  menu->SetItemImageWidth(kMenuIconColumn);
  menu->AddMenuItem(6, u"在线", u"loginstatusimage/status_online.png");
  menu->AddMenuItem(3, u"忙碌", u"loginstatusimage/status_busy.png");
  menu->AddMenuItem(2, u"隐身", u"loginstatusimage/status_hide.png");
  menu->ShowMenu(at);
}

// Flips the panel and ties the game tip to it: the tip window is created when the panel opens and
// closed when it closes. Both web pages are loaded again on either change.
void MainFrame::ToggleMoreGames() {
  CControlUI* panel = Find(u"hl_more_game");
  if (!panel) return;
  const bool open = !panel->IsVisible();
  panel->SetVisible(open);
  ShowControl(u"hl_review", false);
  if (auto* top = static_cast<CWebkitUI*>(Find(u"wkt_top"))) top->LoadUrl(m_topUrl.c_str());
  if (auto* right = static_cast<CWebkitUI*>(Find(u"wkt_right"))) right->LoadUrl(m_rightUrl.c_str());
  SetMoreButtonImages(Find(u"btn_more_game"), open ? kMoreOpen : kMoreClosed);
  if (open && !m_gameTip) {
    auto* tip = new CGameTipDlg;
    if (!tip->Create(m_hWnd, u"", 0x80000000, 0x80)) {
      delete tip;  // no handle was made, so no final message deleted it
      return;
    }
    m_gameTip = tip;
    tip->CenterWindow();
    // The tip stays hidden at first; OnMouseMoveOver shows it when the mouse reaches an entry.
    tip->ShowWindow(false, false);
  } else if (!open) {
    // The window may be gone already, so the pointer is tested before Close. Resetting m_gameTip
    // lets the next opening create a new tip.
    if (CGameTipDlg* tip = m_gameTip.Get()) tip->Close(0);
    m_gameTip = nullptr;
  }
}

void MainFrame::OnMouseMoveOver(POINT pt) {
  CControlUI* control = m_PaintManager.FindControl(pt);
  if (control && control->GetKindCode() == kMoreEntryCode) {
    const int gameId = static_cast<int>(control->GetTag());
    // The control under the mouse can be a part inside the row. Climbing to the enclosing list
    // element places the tip at the row's edge, whichever part was hit; without such a parent the
    // tip is left alone.
    CControlUI* entry = control;
    while (entry && entry->GetClass() != CDuiString(u"ListContainerElementUI")) entry = entry->GetParent();
    if (CGameTipDlg* tip = m_gameTip.Get(); tip && entry) {
      const RECT rc = entry->GetPos();
      POINT at{rc.left, rc.top + 3};
      ClientToScreen(m_hWnd, &at);
      // Content and place are set before the window is shown, so it does not appear with the
      // previous game or at the previous row.
      tip->SetGame(gameId);
      tip->PlaceAt(at.x, at.y);
      tip->ShowWindow(true, true);
    }
  } else if (CGameTipDlg* tip = m_gameTip.Get(); tip && IsWindowVisible(tip->GetHWND())) {
    tip->ShowWindow(false, false);
  }
  ShowHoverTip(control);
}

void MainFrame::OnMoreGameEntryButton(int gameId) {
  // Ids below 1000 are games for the PC list, the rest are mobile games: 999 leads to an install
  // request, 1000 opens the review window.
  if (gameId < 1000) {
    AddGameListElement(gameId);
    GameInfo* game = FindGameInfo(gameId);
    if (!game) return;
    // Detection comes first, so a game that is already installed is reported and refreshed and no
    // install is requested for it.
    game->Detect(false, kSessionDetect);
    if (game->installed) {
      ShowBubbleTip(m_hWnd, kAlreadyInstalledText, 0, 0, 0);
      game->Detect(true, kSessionDetect);
      RefreshGame(gameId, false);
    } else {
      RequestInstall(*game);
    }
    return;
  }
  GameInfo* game = FindMobileGameInfo(gameId);
  if (!game) return;
  const std::u16string news = game->newsUrl;
  ShowControl(u"vl_front", true);
  PositionTipWindows();
  auto review = std::make_unique<CGameReviewDlg>();
  review->Create(m_hWnd, u"", 0x80CF0000, 0);
  review->ShowReview(GetWindowRect(), ReviewBackground(gameId), news);
  review->CenterWindow();
  BeginModal();
  review->ShowModal();
  EndModal();
  // With an exit pending, EndModal has already posted the exit message, so the controls are not
  // touched any more.
  if (m_exitPending) return;
  ShowControl(u"vl_front", false);
  PositionTipWindows();
}

// Asks for the install data and returns; the install window opens later, when onInstallInfoGot
// receives the answer. A game found to be installed gets a tip instead.
void MainFrame::RequestInstall(GameInfo& game) {
  game.Detect(false, kSessionDetect);
  if (game.installed) {
    ShowBubbleTip(m_hWnd, kAlreadyInstalledText, 0, 0, 0);
    game.Detect(true, kSessionDetect);
  } else {
    game.installPath = GetGameInstallPath(game.id);
    // The flag is set only when the query was accepted with 0. onInstallInfoGot opens the window
    // only if this flag and the user-install session both hold, so a plain detection answer cannot
    // open it.
    if (CGameCenter::Instance().DoGetInstallInfo(game.installPath, game.installUrl, game.id,
                                                 reinterpret_cast<void*>(kSessionUserInstall)) == 0)
      game.installRequested = true;
  }
  HideGameStateControls();
  ShowGameState(game);
}

void MainFrame::StartSelectedGame() {
  GameInfo* game = FindGameInfo(m_selectedOnlineGame);
  if (!game) return;
  if (game->installed) {
    // The channel file goes along with the game when it is missing there.
    const std::u16string source = ludorix::InstallRootFile(u"tv.id");
    const std::u16string target = ludorix::JoinPath(game->installPath, u"tv.id");
    if (!PathFileExistsW(target.c_str()) && PathFileExistsW(source.c_str()))
      CFileBase::CopyLocalFile(source, target, false);
  }
  // Asks for the newest version before the start if the game is idle, its latest version is known
  // and the network is not awaited. onUpdateLatestVersionGot then either updates or starts the
  // game. If a condition fails or the query is refused, the start goes ahead at once.
  if (game->installed && !game->latestVersion.empty() && !game->waitingForNetwork && game->status != 1 &&
      game->status != 2 && game->status != 3 && !game->running &&
      CGameCenter::Instance().DoGetLatestVersion(game->installPath, game->id,
                                                 reinterpret_cast<void*>(kSessionBeforeStart)) == 0)
    return;  // the start follows the answer
  StartWithLoginWhenAllowed(*game);
}

void MainFrame::LocateGameFolder() {
  BeginModal();
  std::u16string folder = CommonUtils::SelectFolder(m_hWnd, PreferenceSettings::Instance().GameInstallPath,
                                                    u"选择文件夹");
  EndModal();
  if (m_exitPending || folder.empty()) return;
  // One trailing separator is removed, so "D:\Games\" becomes "D:\Games" before the path is handed
  // on.
  if (folder.back() == u'\\' || folder.back() == u'/') folder.pop_back();
  // The record is looked up after the folder dialog has closed, because the selection and the
  // records can change while it is open.
  GameInfo* game = FindGameInfo(m_selectedOnlineGame);
  if (!game) return;
  if (!game->ChangeGamePath(folder)) {
    ShowBubbleTip(m_hWnd, kWrongFolder, 0, 0, 0);
    return;
  }
  RefreshGame(game->id, false);
}

// This window has no owner and is not counted by BeginModal, so it does not hold back an exit.
void MainFrame::OpenHistoryWindow() {
  auto* history = new HistoryWnd;
  history->Create(nullptr, u"Mivora更新日志", 0x90CE0000, 0);
  history->CenterWindow();
  history->ShowWindow(true, true);
}

void MainFrame::OnFeatureTipClosed(int kind) {
  if (kind == 1) m_featureTipsShown = false;
}

void MainFrame::EnableTrayQuit(bool enabled) { m_tray.EnableQuitItem(enabled); }
