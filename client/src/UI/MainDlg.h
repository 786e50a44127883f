#pragma once
// The IM client's one main window, built from "xml\MainDlg.xml". Its main tab
// "tb_main" shows the main panel (page 0, resizable, remembered position) or
// the login view (page 1, fixed 430 by 322, centred); the login view's own tab
// "tb_login_style" shows the form (0), the logging-in page (1) or the wait for
// the start-up update check (2).
//
// The window is the client's hub: it listens to the IM library, the alert
// queue, the per-user stores and the background reader, and it owns the four
// list controllers. Created once by the start-up code before the message loop
// and destroyed after it; a WM_CLOSE without the 4399 mark only hides it;
// every quit path runs ShutDown (once) and posts the quit message.
//
// Member functions live in several files: MainDlg.cpp (structure, views,
// position and view settings, shut-down) and one file per concern beside it
// (login, IM events, tray and heads; re-login timer, updates and search).
// Each concern declares its members in its own marked block below.
//
// User-interface thread only.

#include <array>
#include <optional>
#include <cstdint>
#include <string>
#include <vector>

#include "dialogs/ContactSearchTool.h"
#include "dialogs/IMWindowBase.h"
#include "dialogs/NotificationAlert.h"
#include "messra/IMDefine.h"
#include "messra/MessageDB.h"
#include "richedit/ReadFileMgr.h"
#include "uikit/ImageList.h"
#include "runtime/ProtoValue.h"
#include "runtime/RefPtr.h"

#include "UI/FriendList.h"
#include "UI/FriendRecommendList.h"
#include "UI/GroupList.h"
#include "UI/RecentContactList.h"

namespace DuiLib {
class CButtonUI;
class CCheckBoxUI;
class CContainerUI;
class CControlUI;
class CEditUI;
class CExpandListUI;
class CHorizontalLayoutUI;
class CLabelUI;
class CListUI;
class CMenuWnd;
class CMenuElementUI;
struct TNotifyUI;
class COptionUI;
class CPictureUI;
class CRichEditUI;
class CTabLayoutUI;
class CVerticalLayoutUI;
class CWebkitUI;
}  // namespace DuiLib
class CTrayTipCommonDlg;
class CIMMsgBoxDlg;

// The WM_CLOSE parameter that really closes the main window.
inline constexpr WPARAM kMainDlgRealClose = 4399;

// What waits for the start-up update check to end.
enum LoginPendingState : int {
  kLoginPendingNone = 0,
  kLoginPendingAuto = 1,     // the automatic login of the start
  kLoginPendingOffline = 2,  // the offline mode
  kLoginPendingManual = 3,   // a login the user asked for
};

// Pages of the two tab layouts.
enum MainTabPage : int { kMainPanelPage = 0, kLoginViewPage = 1 };
enum LoginStylePage : int { kLoginFormPage = 0, kLoggingInPage = 1, kUpdateCheckPage = 2 };

// Window faces and the stored geometry of the main panel.
namespace maindlg {

inline constexpr int kLoginWidth = 430;
inline constexpr int kLoginHeight = 322;
inline constexpr int kPanelMinWidth = 280;
inline constexpr int kPanelMinHeight = 600;
inline constexpr int kDefaultPanelSize = (800 << 16) | 280;  // height high, width low

// View-setting bits of system setting 265.
inline constexpr int kViewRowsMask = 0x00F;  // 1 normal rows, 0 compact
inline constexpr int kViewLetters = 0x010;
inline constexpr int kViewHideOffline = 0x100;
// The icon column of the client's menus: square with the 28-pixel items of
// the menu layout (the kit draws no icons without one).
inline constexpr int kMenuIconColumn = 28;
// Items of the view menus.
enum ViewItem : int { kViewNormal = 22, kViewCompact = 23, kViewByLetter = 24, kViewHideOfflineItem = 25 };

// The main panel's rectangle for the stored "LastWndPos" (top high, left low)
// and "LastWndSize" (height high, width low), pulled inside the monitor.
RECT PlacePanel(const RECT& monitor, std::uint32_t storedPos, std::uint32_t storedSize);
// The default "LastWndPos" for a monitor: 100 below its top, 480 left of its right.
std::uint32_t DefaultPanelPos(const RECT& monitor);
// The stored forms of a window rectangle: {position, size}; a negative left or
// top is stored as 0, each half as 16 bits.
std::pair<std::uint32_t, std::uint32_t> PackPanelRect(const RECT& window);
// Setting 265 after one view-menu item; other items leave it as it is.
int ApplyViewItem(int viewFlags, int item);

}  // namespace maindlg

// The account as shown to others: three characters, up to three asterisks,
// then the at sign and the domain; accounts with fewer than four characters
// before the at sign, or none, unchanged.
std::u16string MaskAccount(const std::u16string& account);

class MainDlg : public CIMWindowBase,
                public IMEventListener,
                public IMsgAlertNotify,
                public IIMDBListener,
                public IReadNotify {
 public:
  MainDlg();
  ~MainDlg() override;
  MainDlg(const MainDlg&) = delete;
  MainDlg& operator=(const MainDlg&) = delete;

  // ---- Window base (MainDlg.cpp).
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  // The lists' head shakes sleep while the window is hidden.
  void SetListsShown(bool shown);
  void OnFinalMessage(HWND hWnd) override;
  DuiLib::CDuiString GetSkinFile() override;
  // Escape is taken (it closes nothing); Enter goes to the focused control.
  LRESULT ResponseDefaultKeyEvent(WPARAM wParam) override;
  LRESULT OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  LRESULT OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  // Leaving the window empties the quick-search index; it is built again
  // when the search box takes the focus.
  LRESULT OnKillFocus(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  DuiLib::CControlUI* CreateControl(LPCTSTR pstrClass) override;
  void InitIMWindow() override;

  // ---- Structure and views (MainDlg.cpp).
  void LoadControls();
  // Redraws the own-profile area from the IM library's own record, stores the
  // last status and head, and publishes the profile to the game centre.
  void UpdateSelfInfo();
  bool IsLoginViewShown() const;
  void ShowLoginStyle(LoginStylePage page);
  // Back to the (hidden) login view with everything of the user cleared.
  void LogoutToLoginView();
  // From the login view to the main panel at its remembered place.
  void ShowMainPanel();
  void ChangeStatus(std::uint8_t status);
  void RequestLogout(int reason);
  void SetStatusImage(std::uint8_t status);
  void SaveWindowPos();
  void RestoreWindowPos();
  void SetLoginBackground(int gameId);
  void SelectMainPage(int page);
  void RefreshGroupGuide();
  // One of the view-menu items 22 to 25.
  void ChangeViewSetting(int item);

  // ---- Quitting (MainDlg.cpp).
  // The clean-up before the program quits: position, automatic login,
  // listeners, stores, agent notice, queued tasks, tray, chat windows and the
  // process's own pop-ups. Later calls return at once (the updater reports its
  // install result twice).
  void ShutDown();
  bool HasShutDown() const { return m_shutDown; }
  // The exit command; with ask, after the user confirms in a message box.
  void ExitWithConfirm(bool ask);
  CIMMsgBoxDlg* ExitConfirmBoxForTesting() const { return m_exitBox; }

  // ---- Listeners; the bodies come with the IM events, head pictures and
  // ---- login work (MainDlgPending.cpp holds what is not there yet).
  void OnIMEvent(unsigned long event, unsigned int param1, long param2, const ProtoValue& data) override;
  void OnMsgAlertNotify(int event, CNotificationData* pData) override;
  void OnDBResult(int kind, const ProtoValue& result) override;
  void OnReadFileResult(const CRefPtr<ProtoValueCount>& result) override;

  // ==== BEGIN login, IM events, tray, hot keys, head pictures ====
  // (MainDlgLogin.cpp, MainDlgIMEvent.cpp, MainDlgHead.cpp.) OnReadFileResult
  // above puts images into this window's cache and emotion packs into the
  // path manager's table.
  // Download the custom head picture when the local copy is missing or has
  // the wrong size.
  void FetchUserHead(std::uint32_t uid);
  void FetchGroupHead(std::uint32_t id);
  void FetchFactionHead(std::uint32_t id);
  bool Login(bool automatic);
  bool ReLogin(bool reconnect);
  // The tray icon: added at initialisation with icon 106, removed at
  // shut-down, its tooltip and presence picture refreshed with the profile.
  void CreateTrayIcon();
  void DeleteTrayIcon();
  void RefreshTrayStatus();
  static constexpr UINT kLoginFailPromptMessage = 1154;  // WM_LOGIN_FAIL_PROMPT
  static constexpr UINT kDeferredMsgBoxMessage = 1224;   // WM_USER + 200
  // The login result (IM event 1) and the report that the client went
  // offline (IM event 65, after its own checks).
  void OnLoginResult(unsigned int category, int code, const ProtoValue& data);
  void OnOnlineStateChanged(unsigned int reason, const ProtoValue& data);
  // The per-user stores opened by IM events 5, 8 and 9.
  void OpenMessageDB();
  void OpenContactDBs();
  void ReopenContactDB();
  // After the whole settings set: skin, view flags and the tab order (277).
  void ApplyViewSettings();
  void UpdateFriendCounts();
  // "TaskbarCreated", the tray callback (1125), the login-failure prompt
  // (1154) and the deferred message boxes; true when the message counts as
  // handled.
  bool HandleTrayAndLoginMessage(UINT uMsg, WPARAM wParam, LPARAM lParam);
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  const std::array<int, 6>& GetTabOrder() const { return m_tabOrder; }
  bool IsLoggedIn() const { return m_loggedIn; }
  // ==== END login, IM events, tray, hot keys, head pictures ====

  // ==== BEGIN re-login timer, updates, quick search, find dialog ====
  // (MainDlgUpdate.cpp, MainDlgSearch.cpp.)
  static constexpr UINT_PTR kTimerUpdateCheck = 2;  // 20 s wait for the check before a login
  static constexpr UINT_PTR kTimerRestart = 4;      // 1 s steps of the restart countdown
  // True when the start-up update check started (the login then waits for it).
  bool StartStartupUpdateCheck();
  // The login drop-down's "检测更新": the check without a waiting login.
  void StartManualUpdateCheck();
  // The updater's report of a run: wParam the mode, lParam the result.
  void OnUpdateNotify(int mode, int result);
  // Timer 2: the check before a login did not answer in time.
  void OnUpdateCheckTimeout();
  // Timer 4: one second of the restart countdown.
  void OnRestartCountdownTick();
  // WM_RENOVO_EVENT from this process or the updater it started, and the
  // update timers; true when the message was one of them.
  bool HandleUpdateMessage(UINT uMsg, WPARAM wParam, LPARAM lParam);
  // Seconds left before the restart (5 at start, never reset).
  static int RestartCountdown();
  CTrayTipCommonDlg* RestartTipForTesting() const { return RestartTip(); }

  // Quick search of the own contacts in "edit_search": the index, the result
  // list (sections, suggestions from the recent contacts, or the no-result
  // line with the find-dialog row) and what its notifications do.
  void BuildSearchIndex();
  void ClearSearch();
  void DoLocalSearch();
  void ShowSearchSuggestions();
  void FillSearchResults(const std::vector<CContactSearchTool::SearchResult>& results);
  void ShowSearchPanel();
  void HideSearchPanel();
  void OnSearchBoxClicked();
  void OnSearchTextChanged();
  void OnSearchKillFocus();
  void OnSearchRowHover(DuiLib::CControlUI* row);
  void OnSearchRowLeave(DuiLib::CControlUI* row);
  void OnSearchRowClick(DuiLib::CControlUI* row);
  // The find-dialog row (click, or Enter on the no-result line): digits go to
  // the user search, any other text to the group search.
  void HandOverSearchToFindDialog();
  void LocateFriend();
  void LocateGroup();
  // Notifications of the search box, the result rows and their buttons, the
  // find-dialog entries and the update mark; false for any other sender.
  bool OnSearchNotify(DuiLib::TNotifyUI& msg);
  // Enter and Up/Down for the result list, a press on the search box's close
  // button and the update mark under the mouse; the message goes on after.
  void OnSearchInputMessage(UINT uMsg, WPARAM wParam, LPARAM lParam);
  // The current result row one step up or down, over the section headers.
  void MoveSearchSelection(bool down);
  // Coming back to the window with the search box focused refills the index.
  LRESULT OnSetFocus(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  bool IsSearchNoResultShown() const { return m_noResultShown; }
  bool AreSearchSuggestionsShown() const { return m_suggestionsShown; }
  std::uint32_t HighlightedSearchResult() const { return m_highlightedResult; }
  // ==== END re-login timer, updates, quick search, find dialog ====

  // ==== BEGIN input: messages, commands, menus, saved accounts ====
  // (MainDlgCommands.cpp, MainDlgMenus.cpp, MainDlgMessages.cpp.)
  // Puts an account into the login form: caret at its end, focus to the
  // password field.
  void SetLoginAccount(const std::u16string& account);
  // Every control notification of the window (MainDlgCommands.cpp).
  void Notify(DuiLib::TNotifyUI& msg) override;
  // Messages of this file's concern, before the kit's handling: menu replies
  // (only from this process), the Down key to the saved accounts, timer 3.
  // True when handled, with the result.
  bool HandleInputMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& result);
  // Pop-up menus (MainDlgMenus.cpp); each returns the menu shown, or null.
  DuiLib::CMenuWnd* ShowContextMenu(DuiLib::TNotifyUI& msg);
  DuiLib::CMenuWnd* ShowButtonMenu(const std::u16string& button);
  // The submenu of an opening item (wParam 0x10000 + its id, lParam the item).
  DuiLib::CMenuWnd* ShowSubMenu(UINT reply, WPARAM wParam, LPARAM lParam);
  // A chosen menu item (reply numbers 1126 to 1140); true when the reply
  // counts as handled (1126 and 1131).
  bool OnMenuCommand(UINT uMsg, WPARAM wParam, LPARAM lParam);
  // The own status is above 0; otherwise the bubble tip says the link is gone.
  bool CheckOnline();
  bool UsesLastStatus() const { return m_useLastStatus; }
  // The registration page, with "?tvaccount=" and the game centre's account
  // (URL-encoded) when there is one.
  static std::u16string RegistrationAddress(const std::u16string& base, const std::u16string& account);
  // ==== END input: messages, commands, menus, saved accounts ====

  // ==== BEGIN tab drag and window moves ====
  // (MainDlgTabDrag.cpp.) Sees the mouse, activation, move, focus and
  // destroy messages ahead of the kit and never takes them: a press on an
  // option tab and a move of more than 3 pixels drag the tab as a picture;
  // the drop moves it and stores the order (setting 277); deactivation
  // cancels. Moving the window hands the focus to the search box.
  void TrackWindowInput(UINT uMsg, WPARAM wParam, LPARAM lParam);
  LRESULT OnSize(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  LRESULT OnMove(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  bool IsTabDragging() const { return m_dragImage != nullptr; }
  // The pressed tab's index in "hlt_opt_items", -1 when none.
  int PressedTab() const { return m_draggedTab; }
  // ==== END tab drag and window moves ====

  // Controls of the layout, found once by LoadControls; owned by the layout.
  struct Controls {
    DuiLib::CTabLayoutUI* tbMain = nullptr;
    DuiLib::CTabLayoutUI* tbLoginStyle = nullptr;
    // Login view.
    DuiLib::CLabelUI* labelLoginTitle = nullptr;
    DuiLib::CHorizontalLayoutUI* hltAccBorder = nullptr;
    DuiLib::CVerticalLayoutUI* vltAccAndPsw = nullptr;
    DuiLib::CVerticalLayoutUI* vltLoginFrameBk = nullptr;
    DuiLib::CRichEditUI* editAccount = nullptr;
    DuiLib::CEditUI* editPsw = nullptr;
    DuiLib::CCheckBoxUI* chkAutoLogin = nullptr;
    DuiLib::CLabelUI* lbLockTip = nullptr;
    DuiLib::CPictureUI* aniLoginLogo = nullptr;
    DuiLib::CButtonUI* btnLogin = nullptr;
    DuiLib::CButtonUI* btnLoginDropTriangle = nullptr;
    DuiLib::CButtonUI* btnCancelLogin = nullptr;
    DuiLib::CButtonUI* btnLoginStatus = nullptr;
    DuiLib::CButtonUI* btnAccDropdown = nullptr;
    DuiLib::CButtonUI* btnRegisterAcc = nullptr;
    DuiLib::CButtonUI* btnSeekPassword = nullptr;
    DuiLib::CLabelUI* lbLoginAccount = nullptr;
    DuiLib::CButtonUI* fbtnLogo = nullptr;
    // Own profile.
    DuiLib::CLabelUI* labelTitle = nullptr;
    DuiLib::CLabelUI* labelNick = nullptr;
    DuiLib::CButtonUI* btnLevel = nullptr;
    DuiLib::CButtonUI* btnLv = nullptr;
    DuiLib::CRichEditUI* editSign = nullptr;
    DuiLib::CButtonUI* btnHead = nullptr;
    DuiLib::CButtonUI* updateTip = nullptr;
    DuiLib::CButtonUI* btnMax = nullptr;
    DuiLib::CButtonUI* btnRestore = nullptr;
    // Tool buttons.
    DuiLib::CButtonUI* btnBbs = nullptr;
    DuiLib::CButtonUI* btnMivoraq = nullptr;
    DuiLib::CButtonUI* btnMail = nullptr;
    DuiLib::CButtonUI* btnMainConfig = nullptr;
    DuiLib::CButtonUI* btnStatusConfig = nullptr;
    DuiLib::CButtonUI* btnCreateGroup = nullptr;
    DuiLib::CButtonUI* btnGameCenter = nullptr;
    DuiLib::CButtonUI* btnSeekFriendGroup = nullptr;
    // Option tabs.
    DuiLib::CHorizontalLayoutUI* hltOptItems = nullptr;
    DuiLib::COptionUI* optFriend = nullptr;
    DuiLib::COptionUI* optGroup = nullptr;
    DuiLib::COptionUI* optRecentContact = nullptr;
    DuiLib::COptionUI* optGame = nullptr;
    DuiLib::COptionUI* optMivoraquan = nullptr;
    DuiLib::COptionUI* optLive = nullptr;
    DuiLib::COptionUI* optTypeGroup = nullptr;
    DuiLib::COptionUI* optTypeTemGroup = nullptr;
    DuiLib::COptionUI* optTypeFactionGroup = nullptr;
    // Pages.
    DuiLib::CVerticalLayoutUI* vltMainListDlg = nullptr;
    DuiLib::CVerticalLayoutUI* vltList = nullptr;
    DuiLib::CVerticalLayoutUI* vltUnconnect = nullptr;
    DuiLib::CButtonUI* btnRefresh = nullptr;
    DuiLib::CHorizontalLayoutUI* hltFriend = nullptr;
    DuiLib::CHorizontalLayoutUI* hltGroup = nullptr;
    DuiLib::CHorizontalLayoutUI* hltRecentContact = nullptr;
    DuiLib::CHorizontalLayoutUI* hltGame = nullptr;
    DuiLib::CHorizontalLayoutUI* hltMivoraquan = nullptr;
    DuiLib::CHorizontalLayoutUI* hltLive = nullptr;
    DuiLib::CHorizontalLayoutUI* hltLiveWeb = nullptr;
    DuiLib::CHorizontalLayoutUI* hltLiveTip = nullptr;
    DuiLib::CLabelUI* labelPlayTitle = nullptr;
    DuiLib::CButtonUI* btnPlayQuit = nullptr;
    // Lists.
    DuiLib::CExpandListUI* lstFriend = nullptr;
    DuiLib::CExpandListUI* lstGroup = nullptr;
    DuiLib::CListUI* lstRecentContact = nullptr;
    DuiLib::CListUI* lstFriendRecommend = nullptr;
    DuiLib::CHorizontalLayoutUI* hltLstRecentContact = nullptr;
    DuiLib::CVerticalLayoutUI* vltLstFriendRecommend = nullptr;
    DuiLib::CButtonUI* btnBack = nullptr;
    DuiLib::CButtonUI* btnClear = nullptr;
    // Group guides.
    DuiLib::CHorizontalLayoutUI* hltGuide = nullptr;
    DuiLib::CLabelUI* lbGuideGroup = nullptr;
    DuiLib::CButtonUI* btnAddGroup = nullptr;
    DuiLib::CButtonUI* btnSeekGroup = nullptr;
    DuiLib::CLabelUI* lbGuideTemGroup = nullptr;
    DuiLib::CButtonUI* btnAddTemGroup = nullptr;
    DuiLib::CLabelUI* lbGuideFactionGroup = nullptr;
    // Game page: one button per game.
    DuiLib::CButtonUI* btnQv = nullptr;
    DuiLib::CButtonUI* btnZk = nullptr;
    DuiLib::CButtonUI* btnZk2 = nullptr;
    // Quick search.
    DuiLib::CHorizontalLayoutUI* hltSearch = nullptr;
    DuiLib::CVerticalLayoutUI* vltSearchEdit = nullptr;
    DuiLib::CVerticalLayoutUI* vltSearchOperator = nullptr;
    DuiLib::CButtonUI* btnSearchClose = nullptr;
    DuiLib::CVerticalLayoutUI* vltSearchResultDlg = nullptr;
    DuiLib::CListUI* lstMainSearchResult = nullptr;
  };
  const Controls& GetControls() const { return m_ui; }
  // Names of the control table that the layout lacks.
  const std::vector<std::u16string>& MissingControls() const { return m_missingControls; }

  CFriendList& FriendList() { return m_friendList; }
  CGroupList& GroupList() { return m_groupList; }
  CRecentContactList& RecentContactList() { return m_recentContactList; }
  CFriendRecommendList& FriendRecommendList() { return m_friendRecommendList; }
  std::uint8_t GetLoginStatus() const { return m_loginStatus; }
  int GetPendingLogin() const { return m_pendingLogin; }
  const std::u16string& GetAccount() const { return m_account; }
  CContactSearchTool& SearchTool() { return m_searchTool; }

 private:
  void ShowOnly(std::initializer_list<DuiLib::CControlUI*> shown, std::initializer_list<DuiLib::CControlUI*> all);
  void SetTitle(const char16_t* title);

  // Member table, in the order the other files rely on.
  Controls m_ui;
  std::vector<std::u16string> m_missingControls;
  DuiLib::CRichEditUI* m_searchEdit = nullptr;     // "edit_search"
  DuiLib::CButtonUI* m_findDialogRow = nullptr;    // last row of the search results
  CFriendList m_friendList;
  CGroupList m_groupList;
  CRecentContactList m_recentContactList;
  CFriendRecommendList m_friendRecommendList;
  DuiLib::CWebkitUI* m_communityWeb = nullptr;     // page of "hlt_mivoraquan"
  DuiLib::CWebkitUI* m_liveWeb = nullptr;          // page of "hlt_live_web"
  std::uint8_t m_loginStatus = 1;                  // presence to log in with
  std::u16string m_account;                        // of the current or last login
  std::u16string m_pswDigest;                      // sent with the login; never logged
  bool m_useLastStatus = true;                     // next login reads [LastLogoutStatus]
  bool m_loggedIn = false;
  int m_pendingLogin = kLoginPendingNone;          // LoginPendingState
  std::array<int, 4> m_resultCounts{};             // quick-search rows per kind
  std::array<int, 4> m_sectionRows{};              // first row of each kind's section
  std::uint32_t m_highlightedResult = 0;
  int m_hoveredIndex = 0;
  bool m_suggestionsShown = false;
  bool m_noResultShown = false;
  CContactSearchTool m_searchTool;                 // names, ids and pinyin of all contacts
  POINT m_dragPoint{};
  HIMAGELIST m_dragImage = nullptr;                // picture of a dragged tab
  int m_draggedTab = -1;
  bool m_dragging = false;
  std::array<int, 6> m_tabOrder{0, 1, 2, 3, 4, 5};
  // The restart countdown's tip, held by handle: the tip deletes itself when
  // it is closed (its own button, the popups of a logout, a shutdown).
  HWND m_restartTipWnd = nullptr;
  CTrayTipCommonDlg* RestartTip() const;  // null once the tip is gone

  // ==== BEGIN members: login, IM events, tray, hot keys, head pictures ====
  void OnLoginSucceeded(int code);
  void OnLoginFailed(unsigned int category, int code, const ProtoValue& data);
  void ShowOfflinePanel();
  void OnLoginFailPrompt();
  void OnUserInfoChanged(std::uint32_t uid);
  bool OnGroupEvent(unsigned long event, unsigned int param1, long param2, const ProtoValue& data);
  bool OnMessageEvent(unsigned long event, long param2);
  bool OnServiceEvent(unsigned long event, unsigned int param1, long param2, const ProtoValue& data);
  void OnSysConfig(unsigned int param1, const ProtoValue& data);
  void ApplyTabOrder();
  void OnWebLoginResult(const ProtoValue& data);
  void OnDownloadEvent(unsigned long event, unsigned int result, const ProtoValue& data);
  void OnBadgeEvent(unsigned long event, long param2, const ProtoValue& data);
  void OnRecommendAdded(const ProtoValue& data);
  void OnRecommendRemoved(std::uint32_t uid);
  void UpdateRecommendRow();
  void OnRecentContactRows(const ProtoValue& rows);
  void RemoveGroupEverywhere(int kind, std::uint32_t id);
  // Modal boxes asked for inside an event handler open once it has returned.
  void QueueMsgBox(const std::u16string& text, const std::u16string& title, UINT style);
  void ShowQueuedMsgBox();
  struct QueuedBox {
    std::u16string text;
    std::u16string title;
    UINT style;
  };
  std::vector<QueuedBox> m_queuedBoxes;
  // The text of the login-failure prompt this window posted to itself (1154
  // carries no pointer); empty when none waits.
  std::optional<std::u16string> m_loginFailPrompt;
  // ==== END members: login, IM events, tray, hot keys, head pictures ====

  // ==== BEGIN members: re-login timer, updates, quick search, find dialog ====
  // Enter: the login on the login view; in the result list the find dialog
  // for the no-result line, else the current row's chat.
  void OnSearchEnter();
  // ==== END members: re-login timer, updates, quick search, find dialog ====

  // ==== BEGIN members: input: messages, commands, menus, saved accounts ====
  DuiLib::CMenuWnd* NewMenu(UINT reply);
  // Yes on button 1 of a modal box (style 18) with its own button text.
  bool Confirm(const std::u16string& text, const char16_t* caption, const char16_t* button);
  void CreateGroupOrNotice();
  void CreateTmpGroupOrNotice();
  void InviteWithFriend(std::uint32_t uid);
  void ToggleStar(std::uint32_t uid);
  void WebLoginFor(int type, std::uint32_t uid, bool community);
  void AddRecommendedFriend(std::uint32_t uid);
  bool DeleteFriendConfirmed(std::uint32_t uid);
  // Group items shared by the group menus and the recent menus.
  void OnGroupItem(UINT item, std::uint32_t id);
  void OnFriendItem(UINT item, std::uint32_t uid);
  void OnRecentItem(UINT item);
  void OnMainMenuItem(UINT item);
  void OnTrayItem(UINT item);
  void OnLoginMenuItem(UINT item);
  void OnLoginStatusItem(UINT item);
  void ClearSearchBox();
  // Commands of the "click" notification; false for a sender not handled.
  bool OnClickCommand(DuiLib::TNotifyUI& msg);
  void OnPageSelected(DuiLib::CControlUI* sender);
  void RemoveWebViews();
  void RequestGameFriends();
  void ShowInMainPanel(int kind);
  void OnEditNotify(DuiLib::TNotifyUI& msg);
  void OnListItem(DuiLib::TNotifyUI& msg);
  void OpenContactChat(int type, std::uint32_t id);
  void OpenRegistrationPage();
  void OpenAccountDropDown();
  bool OnLoginKey(WPARAM key);
  // Typing on the login view lands in the account field unless the password
  // field has the focus.
  void FocusLoginFieldForKey();
  std::uint32_t SelectedGroupId() const;
  void OnRowHover(DuiLib::CControlUI* sender, bool enter);
  // "btn_play_quit": the live page hears of the closing, then the room closes.
  void CloseLiveChannel();
  // The hover card over friend heads and the level text, as the pointer moves.
  void OnPointerMove(POINT pt);
  // 1150: a contact search result window chose (wParam not 0) or closed.
  void OnSearchResultChosen(WPARAM chosen);
  // 1161: the own profile opens on its nickname editor for lParam 2 or 10.
  void OnEditNicknameRequest(LPARAM what);
  // ==== END members: input: messages, commands, menus, saved accounts ====

  // ==== BEGIN members: tab drag and window moves ====
  // Index of the visible option tab under a client point, -1 when none.
  int TabAt(POINT pt);
  void PressTab(POINT pt);
  void MoveTabDrag(POINT pt);
  void BeginTabDrag(POINT pt);
  // Ends a running drag (dropping at pt when drop) and forgets the press.
  void ReleaseTab(POINT pt, bool drop);
  void DropTab(POINT pt);
  void OnWindowMoved();
  void OnWindowKillFocus();
  // ==== END members: tab drag and window moves ====

  CIMMsgBoxDlg* m_exitBox = nullptr;  // the open exit confirmation, if any
  bool m_shutDown = false;
};

// The hash of a downloaded head picture (status 0: "base64" and "userdata"
// with "calltype" and "strUrl"): the file takes its digest name, is recorded
// in the image store, and the views are told to redraw.
void OnHeadPictureHashed(int status, const std::u16string& path, const ProtoValue& result);
