#pragma once
// The game centre's main window: the skinned window of "mainframe.xml" with
// the game lists, the selected game's page and update area, the IM user's
// state, the loading overlay and the own tray icon. Built by the start-up
// code before the message loop and destroyed by it after the loop; closing
// the window only hides it, ExitApp really closes it. It receives the game
// library's events and the background reader's results.
//
// User-interface thread only.

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "GameInfo.h"
#include "GameList.h"
#include "ReadProcessor.h"
#include "SystemTray.h"
#include "games/GameEventListener.h"
#include "runtime/ProtoValue.h"
#include "runtime/RefPtr.h"
#include "uikit/WindowImplBase.h"

namespace DuiLib {
class CWebkitHandler;
class CWebkitUI;
class CLabelUI;
class CListUI;
class CProgressUI;
class CListContainerElementUI;
class COptionUI;
}  // namespace DuiLib
class CCfgTipWnd;
class CGameTipDlg;

// Private window messages of the game centre.
enum : UINT {
  WM_LDX_STATUS_MENU = 0x84E,
  WM_LDX_EXIT = 0x84F,
  WM_LDX_OPEN = 0x850,
  WM_LDX_SETTINGS = 0x851,
  WM_LDX_MAIN_MENU = 0x853,
  WM_LDX_TRAY_MENU = 0x854,
  WM_LDX_BUBBLE_SHOW = 0x855,
  WM_LDX_FETCH_DETECTED = 0x856,
  WM_LDX_TRAY_CALLBACK = WM_USER + 101,
};

// Every window of the game centre registers this class.
inline constexpr char16_t kLudorixWindowClass[] = u"ludorix_LanuchWin";
inline constexpr char16_t kAlreadyInstalledText[] = u"您已安装了该游戏，请确认更新或开始游戏！";

// The WM_CLOSE parameters that really close the main window.
inline constexpr WPARAM kRealCloseParam = 4399;

// The web page of one game row. The view and its handler are made when the
// row's game is first shown: most rows' pages are never opened.
struct NewsView {
  DuiLib::CWebkitUI* view = nullptr;  // owned by its layout; null until shown
  std::unique_ptr<DuiLib::CWebkitHandler> handler;
  bool mobile = false;
  bool loaded = false;
  int gameId = 0;
  DWORD loadedAt = 0;
};

class MainFrame : public DuiLib::WindowImplBase, public IGameEventListener, public ludorix::IReadNotify {
 public:
  MainFrame();
  ~MainFrame() override;

  // Window base.
  void ShowWindow(bool bShow = true, bool bTakeFocus = true) override;
  LPCTSTR GetWindowClassName() const override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void OnFinalMessage(HWND hWnd) override;
  void InitWindow() override;
  DuiLib::CDuiString GetSkinFolder() override;
  DuiLib::CDuiString GetSkinFile() override;
  LRESULT ResponseDefaultKeyEvent(WPARAM wParam) override;
  LRESULT OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  LRESULT OnSize(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  LRESULT OnMove(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  LRESULT OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  LRESULT OnSetFocus(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;
  DuiLib::CControlUI* CreateControl(LPCTSTR pstrClass) override;
  void Notify(DuiLib::TNotifyUI& msg) override;

  void OnInit();
  void ExitApp();
  void EndLoadingOverlay();
  void SetGameBackground(int gameId);
  void OnReadResult(const CRefPtr<ProtoValueCount>& request) override;
  void ShowProgressTip(const GameInfo& game);
  // The pointer is over control (null: over none): the rich tip over the
  // progress bar and its marks, hidden anywhere else.
  void ShowHoverTip(DuiLib::CControlUI* control);

  // Game library events.
  void onUpdateLatestVersionGot(int gameId, int errorType, int errorCode, const std::u16string& latestVersion,
                                void* session) override;
  void onInstallInfoGot(int gameId, int errorType, int errorCode, const std::u16string& latestVersion,
                        std::uint64_t size, std::uint64_t rsize1, std::uint64_t rsize2, void* session) override;
  void onUpdateDownloadNew(int gameId, const std::u16string& fileName) override;
  void onUpdateDownloadCurProgress(int gameId, std::int64_t totalSize, std::int64_t completeSize,
                                   std::int64_t rate) override;
  void onUpdateDownloadDone(int gameId, int errorType, int errorCode, const std::u16string& errorMessage) override;
  void onUpdatePatchNew(int gameId, const std::u16string& fileName) override;
  void onResourceProgress(int gameId, std::uint64_t total1, std::uint64_t done1, std::uint64_t total2,
                          std::uint64_t done2, int rate, int reserved) override;
  void onResourceWorkDone(int gameId, int errorType, int errorCode) override;
  void onUpdatePatchCurProgress(int gameId, int pos) override;
  void onUpdatePatchDone(int gameId, int errorType, int errorCode, const std::u16string& errorMessage) override;
  void onUpdateWorkDone(int gameId, int errorType, int errorCode) override;
  void onGameProcessChanged(int reserved, int gameId, int runningCount) override;
  void onNetworkRecovered(int gameId, int, int) override;
  void onGameListRetrieveDone(int errorType, int errorCode) override;

  // Install, update and launch. Sessions of the version and install
  // questions (returned with the answer).
  enum Session : int {
    kSessionDetect = 1,
    kSessionNetworkBack = 2,
    kSessionPeriodic = 3,
    kSessionUserInstall = 4,
    kSessionBeforeStart = 6,
  };
  static constexpr int kSelfUpdateGame = 999999;
  bool MayAutoUpdate(int gameId);
  void TryUpdateGame(GameInfo& game);
  void TryDownloadResource(GameInfo& game);
  void StartGameUpdate(int gameId);
  void StartGameResource(int gameId);
  int StopGameUpdate(int gameId);
  int StopGameResource(int gameId);
  void ResumeDeferredWork();
  void SuspendAllWork();
  void ForcePendingUpdate(int gameId);
  // 0 when the game started; else non-zero. *started tells a start apart
  // from nothing done (unknown or not the selected game).
  int LaunchGame(int gameId, const std::u16string& argument, bool* started = nullptr);
  void InstallGameAt(int gameId, const std::u16string& folder);
  bool IsMainWindowActive();
  // Builds the start argument and starts the game; account and token empty
  // for the short form.
  void OnGameLoginKeyGot(const std::u16string& account, int gameId, const std::u16string& token);
  // The start after a version answer or the start button: with the account
  // and a fresh token when nothing of the game runs and the IM client signs
  // the user in by itself.
  // While the IM settings cannot be read (the section is held elsewhere),
  // the start waits and is tried again: a game is never started signed out
  // for want of a read.
  void StartWithLoginWhenAllowed(GameInfo& game);
  // The install window for a game whose install information arrived.
  void OpenInstallWindow(GameInfo& game, const std::u16string& latestVersion, std::uint64_t size,
                         std::uint64_t rsize1, std::uint64_t rsize2);
  void ShowInstallErrorBox(const GameInfo& game);
  // Asks to restart through the shell helper; true when the game centre is
  // on its way out.
  bool RestartElevated(const std::u16string& title);
  // The operating system's major version and the rights test (tests set them).
  static void SetSystemSourcesForTesting(int (*osMajorVersion)(), bool (*isAdministrator)());

  // Commands.
  void BeginModal();
  void EndModal();
  int ModalDepth() const { return m_modalDepth; }
  void RequestInstall(GameInfo& game);
  void StartSelectedGame();
  void LocateGameFolder();
  void ToggleMoreGames();
  void OnMoreGameEntryButton(int gameId);
  // The background of a mobile game's page and review window.
  static std::u16string ReviewBackground(int gameId);
  void ShowMainMenu(POINT at);
  void ShowStatusMenu(POINT at);
  void OpenHistoryWindow();
  // The game tip over the more-games panel (present while it is open).
  class CGameTipDlg* GameTip() const { return m_gameTip.Get(); }
  // A feature tip closed itself (kind 1 or 2).
  void OnFeatureTipClosed(int kind);

  // Filled by the game list, the commands, the install flow, the IM view and
  // the tray; until then each leaves everything as it is.
  void SelectGameById(int gameId);
  void RelocateGameAt(int gameId, const std::u16string& folder);
  // The tray menu's quit item follows the modal depth.
  void EnableTrayQuit(bool enabled);
  void PositionTipWindows();
  void OnIMInfoChanged();
  void ShowLoggedOutView();
  void OnImGetMsgtCfg(bool changed);
  void OpenConfigWnd(int page);
  // Game state display.
  void RefreshGame(int gameId, bool withProgressText);
  void HideGameStateControls();
  void ShowGameState(int gameId);
  void ShowGameState(GameInfo& game);
  void ShowRunButton(bool updateFailed);
  void ShowVersionLabel(GameInfo& game);
  void ShowUpdateProgress(GameInfo& game);
  void ShowInstallProgress(GameInfo& game);
  void RefreshGameRow(GameInfo& game);
  void UpdateRowProgress(GameInfo& game);

  // Starts decoding the pictures of the game's page background.
  void DecodeBackgroundAhead(int gameId);
  // Game list. Start-up skins being read are handed over as soon as the
  // order is known, to decode the first page's background meanwhile.
  bool BuildAllGameInfo(ludorix::CReadProcessor::ArchiveReads* startupSkins = nullptr);
  void SelectRememberedGame();
  bool CheckOnlineGameInfo();
  void AddGameListElement(int gameId);
  void AddMoreGameEntry(int gameId);
  void UpdateMoreGameButton(int gameId);
  void SetFriendsPlayingLabel(int gameId, int count);
  void ClearGameLists();
  // The list rows and more-games entries alone, with their news views.
  void ClearGameRows();
  // What the rows show of a game: made again when it changes.
  struct ShownGame {
    int id;
    bool inMainList;
    bool inMoreGames;
    std::u16string installPath;
    bool operator==(const ShownGame&) const = default;
  };
  std::vector<ShownGame> ShownAs(const std::vector<GameOrderEntry>& order);
  void AddGameRows(const std::vector<GameOrderEntry>& order);
  GameInfo* FindGameInfo(int gameId);
  GameInfo* FindMobileGameInfo(int gameId);
  // Work that needs the IM settings while the section is held elsewhere:
  // kept, and done again every kSettingsRetryMs until the read succeeds.
  void RetryWhenSettingsReadable();
  static void CALLBACK OnSettingsRetryTimer(HWND, UINT, UINT_PTR timer, DWORD);
  void RetrySettingsWork();
  bool AddGameInfo(std::unique_ptr<GameInfo>& game);
  bool AddMobileGameInfo(std::unique_ptr<GameInfo>& game);
  void ClearGameInfos();
  void ClearMobileGameInfos();
  int GetRunningGameCount() const;
  NewsView* FindNewsView(int gameId);
  bool SelectGameByRow(int row);
  void SelectMobileGameByRow(int row);
  // The row a tab opens on: the selected row when it holds a game of the
  // tab's kind (`ids` being the tab's row ids), else the first that does, 0
  // when none does.
  static int TabRow(const std::vector<int>& ids, int selected);
  // The main window's end of a finished skin download.
  void OnSkinDownloaded(const ProtoValue& record, int errorType, int errorCode);
  // The IM client reports a completed login: the watchdog starts watching
  // for types 0 and 2 and the IM-started flag clears; the view is the IM
  // presence's.
  void OnLoginCompleted(int code, int type);
  // The own tray icon: shown while no signed-in IM client runs.
  void ShowTrayIcon(bool offline);
  void GiveUpOwnTray();

  bool IsListLoading() const { return m_listLoading; }
  DWORD LoadingStart() const { return m_loadingStart; }
  bool OwnTray() const { return m_ownTray; }
  int ForcedUpdateGame() const { return m_forcedUpdateGame; }
  void SetForcedUpdateGame(int gameId) { m_forcedUpdateGame = gameId; }
  const std::vector<std::unique_ptr<GameInfo>>& OnlineGames() const { return m_onlineGames; }
  const std::vector<std::unique_ptr<GameInfo>>& MobileGames() const { return m_mobileGames; }
  const std::vector<int>& OnlineRowIds() const { return m_onlineIds; }
  const std::vector<int>& MobileRowIds() const { return m_mobileIds; }
  int SelectedOnlineGame() const { return m_selectedOnlineGame; }
  int SelectedMobileGame() const { return m_selectedMobileGame; }
  std::vector<std::unique_ptr<GameInfo>>& OnlineGamesForTesting() { return m_onlineGames; }
  DuiLib::CPaintManagerUI& PaintManager() { return m_PaintManager; }
  CSystemTray& Tray() { return m_tray; }
  class CCfgTipWnd* FeatureTipForTesting(int index) const { return m_featureTips[index].Get(); }

 private:
  void BindControls();
  void AttachSizeHandlers();
  void OnWebkitLoadFinished(WPARAM handler, LPARAM code);
  void RunExitSteps();
  void OpenHelpPage();
  void AskToExit();
  // After the IM client was asked to quit: its quit notice ends this window;
  // a client that is gone, stopped or hung must not keep it, so the exit
  // steps run when it leaves the centre or the wait is over.
  void AwaitImQuit();
  static void CALLBACK OnImQuitTimer(HWND, UINT, UINT_PTR timer, DWORD);
  void SaveWindowPosWhenLargeEnough();
  void ShowMaxOrRestoreButton();
  bool IsFromInstallRoot() const;
  bool OnProgressSized(void* param);
  bool OnUpdateAreaSized(void* param);
  bool OnRunButtonSized(void* param);
  bool OnGameListSized(void* param);
  bool OnRightSized(void* param);
  bool OnBackgroundSized(void* param);
  bool OnMoreGameOptSized(void* param);

  DuiLib::CControlUI* Find(const char16_t* name);
  bool IgnoreSelfUpdate(int gameId);
  void OnMouseMoveOver(POINT pt);
  void ShowControl(const char16_t* name, bool visible);
  // Starts reading the start-up skin archives; finishing hands their pictures over.
  std::unique_ptr<ludorix::CReadProcessor::ArchiveReads> ReadSkinArchives();
  // Reads, on the reader's thread, the skin archives of the listed games that
  // were not read yet; each repaints the window as it arrives.
  void ReadListedSkins();
  // The version and install requests of the games a build detected: held
  // back until the window first painted (or now, when it is hidden), as
  // their answers come later anyway and each request takes a large buffer.
  void FetchDetectedGames();
  // Hands an undecoded archive read's pictures to the window's images.
  void StoreSkinPictures(ProtoValue& value);
  // The row's page view, made when the row's game is first shown.
  DuiLib::CWebkitUI* NewsViewOf(NewsView& news);
  void ShowNews(std::vector<NewsView>& views, int gameId, const char16_t* webkit, const char16_t* gif,
                const char16_t* offline);
  void OnListPageLoaded(NewsView& news, LPARAM code);
  DuiLib::CListContainerElementUI* FindMoreGameEntry(int gameId);
  DuiLib::CProgressUI* RowProgress(int gameId);
  void SelectTabOption(const char16_t* name);
  // The option of a row of `list` (the PC list when none).
  DuiLib::COptionUI* RowOption(int row, DuiLib::CListUI* list = nullptr);
  void PlaceMarker(const char16_t* name, RECT rc);
  void PlaceCheckUpdateButton(const std::u16string& measured);
  // The account area.
  void ShowSignedInControls();
  void SetNameAndFriends(const struct IMUserInfo& user, unsigned int onlineFriends, const std::u16string& hotkey);
  void SetHeadImages(const std::u16string& normal, const std::u16string& hot);
  void ShowFriendsPlaying(const struct IMUserInfo& user);
  void OfferFeatureTips();
  // Null when the tip's window was refused.
  CCfgTipWnd* CreateFeatureTip(const char16_t* background, int closeX, int closeY, int kind);

  // Controls bound by name in OnInit; owned by the paint manager.
  DuiLib::CControlUI* m_vlFront = nullptr;
  DuiLib::CControlUI* m_vlFront2 = nullptr;
  DuiLib::CLabelUI* m_lbFront = nullptr;
  DuiLib::CControlUI* m_hlBg = nullptr;
  DuiLib::CControlUI* m_ctlTvLogo = nullptr;
  DuiLib::CListUI* m_gameList = nullptr;
  DuiLib::CListUI* m_mobileList = nullptr;
  DuiLib::CProgressUI* m_progress = nullptr;
  DuiLib::CControlUI* m_vltUpdate = nullptr;
  DuiLib::CControlUI* m_btnRun = nullptr;
  DuiLib::CControlUI* m_vlRight = nullptr;
  DuiLib::CControlUI* m_hlMoreGame = nullptr;
  DuiLib::CControlUI* m_hlMoreGameOpt = nullptr;
  DuiLib::CControlUI* m_hlReview = nullptr;
  DuiLib::CControlUI* m_hltArrow = nullptr;
  DuiLib::CControlUI* m_btnMax = nullptr;
  DuiLib::CControlUI* m_btnRestore = nullptr;
  DuiLib::CWebkitUI* m_wktTop = nullptr;
  DuiLib::CWebkitUI* m_wktRight = nullptr;
  std::unique_ptr<DuiLib::CWebkitHandler> m_topHandler;
  std::unique_ptr<DuiLib::CWebkitHandler> m_rightHandler;

  std::vector<int> m_onlineIds;
  std::vector<int> m_mobileIds;
  int m_selectedOnlineIndex = -1;
  int m_selectedOnlineGame = -1;
  int m_selectedMobileIndex = -1;
  int m_selectedMobileGame = -1;
  bool m_ownTray = false;
  CSystemTray m_tray;
  bool m_listLoading = false;
  DWORD m_loadingStart = 0;
  bool m_painted = false;  // the first layout for a paint happened
  std::vector<int> m_unfetchedGames;
  std::set<int> m_skinsRead;  // games whose skin archive was read or is being read
  int m_forcedUpdateGame = 0;
  std::u16string m_topUrl;
  std::u16string m_rightUrl;
  std::vector<std::unique_ptr<GameInfo>> m_onlineGames;
  std::vector<std::unique_ptr<GameInfo>> m_mobileGames;
  bool m_combinedList = true;
  std::vector<NewsView> m_onlineNews;
  std::vector<NewsView> m_mobileNews;
  int m_modalDepth = 0;
  // An exit asked for inside a modal loop runs once the loop is over.
  bool m_exitPending = false;
  // The tips close themselves (their close buttons, a fade, any WM_CLOSE)
  // and are deleted with their windows.
  DuiLib::CWindowPtr<CGameTipDlg> m_gameTip;
  // The feature tips beside "btn_run" and "btn_main_dropdown"; the IM view
  // creates and places them.
  DuiLib::CWindowPtr<CCfgTipWnd> m_featureTips[2];
  bool m_featureTipsShown = false;
  std::vector<int> m_startsAwaitingSettings;  // games whose start waits for the IM settings
  std::optional<bool> m_settingsNewsAwaiting;   // a settings notice not yet acted on, with its flag
  UINT_PTR m_settingsRetryTimer = 0;
  UINT_PTR m_imQuitTimer = 0;
  DWORD m_imQuitAsked = 0;  // tick of the quit request
  // The menu tip is offered once per run and its fade armed when first shown.
  bool m_menuTipCreated = false;
  bool m_menuTipTimed = false;
};

// Moves the window so that its bottom-right corner sits left of the point,
// kept on the window's monitor.
void PlaceWindowAtPoint(HWND window, int x, int y);
