/*
 * Drives the game centre's main window from the building of its controls to the end of the
 * process. OnInit binds the skin's controls, starts the games library and the statistics, and asks
 * for the online game list behind a loading overlay. HandleMessage filters messages by sender,
 * handles menu commands and page results, and passes what is left to the base class, whose layout
 * in turn calls the size handlers. Every way out leads through ExitApp, which posts a close marked
 * as real, and OnClose then takes things down in a fixed order. An open modal window
 * (m_modalDepth) holds an exit back as m_exitPending.
 */
#include "MainFrame.h"

#include "AppSettings.h"
#include "ConfigWnd.h"
#include "GameFiles.h"
#include "IMAgent.h"
#include "IMTransfer.h"
#include "LudorixLog.h"
#include "MainApp.h"
#include "PreferenceSettings.h"
#include "TVMsgBoxDlg.h"
#include "TipWindows.h"
#include "games/GameCenter.h"
#include "games/Statistician.h"
#include "platform/FileSystem.h"
#include "platform/Format.h"
#include "platform/InstallRoot.h"
#include "platform/Message.h"
#include "platform/Profile.h"
#include "platform/Shell.h"
#include "platform/Time.h"
#include "runtime/CodeConversion.h"
#include "runtime/MainThread.h"
#include "uikit/ButtonUI.h"
#include "uikit/ContainerUI.h"
#include "uikit/LabelUI.h"
#include "uikit/ListUI.h"
#include "uikit/ProgressUI.h"
#include "uikit/RenderEngine.h"
#include "uikit/WebkitUI.h"
#include "uikit/WinCursor.h"
#include "uikit/WinUser.h"
#include "uikit/WinUserCodes.h"
#include "utilon/NetLog.h"
#include "utilon/WindowUtils.h"

using namespace DuiLib;

namespace {

constexpr int kProgramIcon = 134;
constexpr int kMinSavedWidth = 800;
constexpr int kMinSavedHeight = 600;
// A page-load notice with this value as its code is dropped before any view is looked up.
constexpr LPARAM kIgnoredLoad = -999;
constexpr int kNetLogPageError = 6;
// The message box's second button and what ShowModal returns for it.
constexpr int kExitButton = 1;
constexpr UINT kExitResult = 2;
constexpr unsigned kExitQuestionStyle = 18;  // two buttons
constexpr int kHelpItem = 12;
// How long the exit waits for the IM client's quit notice (it quits within a
// second when it runs), and how often it looks whether the client left.
constexpr DWORD kImQuitWaitMs = 3000;
constexpr UINT kImQuitPollMs = 200;

constexpr char16_t kBorderPattern34[] =
    u"file='%s' centerrect='340,0,1140,716' aligntop='true' file='main_border.png' centerrect='0,0,0,0' "
    u"aligntop='false' corner='1,1,1,1' hole='true' file='sizegrip.png' corner='0,0,0,0' rdest='-11,-11,-3,-3' "
    u"hole='false'";
constexpr char16_t kBorderPatternOther[] =
    u"file='%s' centerrect='10,0,1270,716' aligntop='true' file='main_border.png' centerrect='0,0,0,0' "
    u"aligntop='false' corner='1,1,1,1' hole='true' file='sizegrip.png' corner='0,0,0,0' rdest='-11,-11,-3,-3' "
    u"hole='false'";
// The four numbers are the left, top, right and bottom of the second picture.
constexpr char16_t kMoreBackground[] =
    u"file='moregame/more_bk.png' file='moregame/menu_bg.png' dest='%d,%d,%d,%d'";
constexpr char16_t kOfflinePage[] = u"file='offline.png' source='0,70,542,240' stretch='false' center='true'";

bool IsWebAddress(const std::u16string& url) {
  const std::u16string lower = CodeConversion::_ttolower(url);
  return lower.rfind(u"http://", 0) == 0 || lower.rfind(u"https://", 0) == 0;
}

// What ends, hides, shows or changes the game centre comes from this
// process only (its menus, its tray icon, its IM link, its own windows):
// the game centre's commands, the close (hiding or real), the window's
// size, visibility and system commands, and its registered notices. No other
// program of the suite sends them; the updater's stop has its own check.
bool IsOwnOnly(UINT message, const ludorix::RegisteredMessages& registered) {
  // The first test covers a whole range of message numbers. A new command is guarded only if its
  // number lies between these two ends, and anything placed between them becomes closed to other
  // processes.
  return (message >= WM_LDX_STATUS_MENU && message <= WM_LDX_FETCH_DETECTED) || message == WM_LDX_TRAY_CALLBACK ||
         message == WM_CLOSE || message == WM_SHOWWINDOW || message == WM_SYSCOMMAND || message == WM_SIZE ||
         message == registered.refreshGamePage || message == registered.webkitLoadUrlFinished;
}

}  // namespace

MainFrame::MainFrame() = default;
MainFrame::~MainFrame() = default;  // the tray deletes a shown icon

// The tips follow the window, so they are placed again after each change of visibility.
void MainFrame::ShowWindow(bool bShow, bool bTakeFocus) {
  WindowImplBase::ShowWindow(bShow, bTakeFocus);
  PositionTipWindows();
}

LPCTSTR MainFrame::GetWindowClassName() const { return kLudorixWindowClass; }

CDuiString MainFrame::GetSkinFolder() { return AppSettings::Instance().skinPath.c_str(); }
CDuiString MainFrame::GetSkinFile() { return u"mainframe.xml"; }

// Escape neither closes nor hides the window; Return is left to the controls.
LRESULT MainFrame::ResponseDefaultKeyEvent(WPARAM wParam) { return wParam == VK_ESCAPE ? TRUE : FALSE; }

// Runs once the window handle is gone; the quit message ends the thread's message loop.
void MainFrame::OnFinalMessage(HWND hWnd) {
  // Skin reads still queued are for this window only.
  ludorix::CReadProcessor::Instance().ClearQueue();
  WindowImplBase::OnFinalMessage(hWnd);
  PostQuitMessage(0);
}

void MainFrame::InitWindow() {
  SetIcon(kProgramIcon);
  OnInit();
}

CControlUI* MainFrame::Find(const char16_t* name) { return m_PaintManager.FindControl(name); }

// Has to run before AttachSizeHandlers and anything else that uses the members. A control the skin
// lacks leaves a null pointer, which is why uses check first. The casts are unchecked, so a skin
// must give these names to controls of the expected type.
void MainFrame::BindControls() {
  m_vlFront = Find(u"vl_front");
  m_vlFront2 = Find(u"vl_front2");
  m_lbFront = static_cast<CLabelUI*>(Find(u"lb_front"));
  m_hlBg = Find(u"hl_bg");
  m_ctlTvLogo = Find(u"ctl_tv_logo");
  m_gameList = static_cast<CListUI*>(Find(u"lst_gamelist"));
  // With a combined list both members point to the same control, and mobile games go where the
  // online ones are.
  m_mobileList = static_cast<CListUI*>(Find(m_combinedList ? u"lst_gamelist" : u"lst_mobile_gamelist"));
  m_progress = static_cast<CProgressUI*>(Find(u"pgs_update"));
  m_vltUpdate = Find(u"vlt_update");
  m_btnRun = Find(u"btn_run");
  m_vlRight = Find(u"vl_right");
  m_hlMoreGame = Find(u"hl_more_game");
  m_hlMoreGameOpt = Find(u"hl_more_game_opt");
  m_hlReview = Find(u"hl_review");
  m_hltArrow = Find(u"hlt_arrow");
  m_btnMax = Find(u"btn_max");
  m_btnRestore = Find(u"btn_restore");
  m_wktTop = static_cast<CWebkitUI*>(Find(u"wkt_top"));
  // The second fixed page is the one that shows "RightUrl": its failure shows there.
  m_wktRight = static_cast<CWebkitUI*>(Find(u"wkt_right"));

  // Item codes tell rows and buttons apart in the command handling.
  if (m_gameList) m_gameList->SetKindCode(0x10000);
  if (m_progress) m_progress->SetKindCode(2);
  if (CControlUI* version = Find(u"lb_cur_version")) version->SetKindCode(13);
  const char16_t* stateButtons[] = {u"btn_install", u"btn_run", u"btn_update", u"btn_updateing", u"btn_installing",
                                    u"btn_downloading"};
  // Codes follow the array order: btn_install gets 7, btn_run 8, and so on to 12 for
  // btn_downloading, just below the version label's 13. The code also advances past a missing
  // button, so the others keep theirs; reordering the array would change the meaning of every
  // code.
  int code = 7;
  for (const char16_t* name : stateButtons) {
    if (CControlUI* button = Find(name)) button->SetKindCode(code);
    ++code;
  }

  // Each handler is told to report to this window with the registered message. Its own address
  // comes back as wParam, by which OnWebkitLoadFinished tells the pages apart.
  const UINT loaded = ludorix::Messages().webkitLoadUrlFinished;
  m_topHandler = std::make_unique<CWebkitHandler>();
  m_topHandler->Init(m_hWnd, loaded);
  m_rightHandler = std::make_unique<CWebkitHandler>();
  m_rightHandler->Init(m_hWnd, loaded);
  if (m_wktTop) m_wktTop->SetClientHandler(m_topHandler.get());
  if (m_wktRight) m_wktRight->SetClientHandler(m_rightHandler.get());
}

// Subscribes to layout changes of the controls found by BindControls. Members that are still null
// are skipped, so a call before the binding would attach nothing.
void MainFrame::AttachSizeHandlers() {
  if (m_progress) m_progress->OnSize += MakeDelegate(this, &MainFrame::OnProgressSized);
  if (m_vltUpdate) m_vltUpdate->OnSize += MakeDelegate(this, &MainFrame::OnUpdateAreaSized);
  if (m_btnRun) m_btnRun->OnSize += MakeDelegate(this, &MainFrame::OnRunButtonSized);
  if (m_gameList) m_gameList->OnSize += MakeDelegate(this, &MainFrame::OnGameListSized);
  if (m_vlRight) m_vlRight->OnSize += MakeDelegate(this, &MainFrame::OnRightSized);
  if (m_hlBg) m_hlBg->OnSize += MakeDelegate(this, &MainFrame::OnBackgroundSized);
  if (m_hlMoreGameOpt) m_hlMoreGameOpt->OnSize += MakeDelegate(this, &MainFrame::OnMoreGameOptSized);
}

// Sets up everything behind the window, in an order that matters: controls before the code that
// fills them, the application's mainFrame before the games library that calls back, and the local
// games before the online list is requested.
void MainFrame::OnInit() {
  BindControls();
  AttachSizeHandlers();
  MainApp& app = MainApp::Instance();
  app.mainFrame = this;
  CGameCenter::Instance().InitGame(this);
  const AppSettings& settings = AppSettings::Instance();
  Statistician::Instance().doInit(settings.statisticUrl);
  NetLog::Instance().doInit(settings.netLogUrl, app.GetVersion(), u"LDX", u"");

  const std::u16string statFile = ludorix::ProgramFile(u"statistician.ini");
  // Receives all section names in one block, each ended by a null character. The returned length
  // excludes the final terminator, so the resize drops the unused rest.
  std::u16string sections(20480, u'\0');
  const DWORD length =
      GetPrivateProfileSectionNamesW(sections.data(), static_cast<DWORD>(sections.size()), statFile.c_str());
  sections.resize(length);
  // Walks the block name by name: for "A\0BC\0" the first pass takes "A" and moves start to 2, the
  // second takes "BC" and moves it to 5, the end. A last name without a terminator is taken to the
  // end of the text.
  for (size_t start = 0; start < sections.size();) {
    const size_t end = sections.find(u'\0', start);
    const std::u16string section = sections.substr(start, end == std::u16string::npos ? end : end - start);
    start = end == std::u16string::npos ? sections.size() : end + 1;
    if (section.empty()) continue;
    const int id = static_cast<int>(GetPrivateProfileIntW(section.c_str(), u"Id", 0, statFile.c_str()));
    char16_t name[256] = {};
    GetPrivateProfileStringW(section.c_str(), u"StatisticName", u"", name, 256, statFile.c_str());
    // A section without a StatisticName is not registered; a missing Id counts as 0.
    if (name[0]) Statistician::Instance().AddGame(id, name);
  }

  IMTransfer::Instance().SetDoneHandler([this](const ProtoValue& record, int errorType, int errorCode) {
    // The handler holds a bare this pointer. OnClose sets mainFrame to null, so a result that
    // arrives after that is ignored.
    if (MainApp::Instance().mainFrame == this) OnSkinDownloaded(record, errorType, errorCode);
  });
  std::unique_ptr<ludorix::CReadProcessor::ArchiveReads> skins = ReadSkinArchives();
  BuildAllGameInfo(skins.get());
  SelectRememberedGame();
  // Set before the request, because the answer may end the loading state; the overlay further down
  // is shown only if the flag still stands. The application timer ends the overlay after five
  // seconds when no list has come.
  m_listLoading = true;
  m_loadingStart = GetTickCount();
  CGameCenter::Instance().RetrieveGameList(
      settings.gameListUrl, ludorix::ProgramFile(u"gamelist_online.ini"));
  const auto icon = static_cast<HICON>(
      LoadImageW(CPaintManagerUI::GetInstance(), MAKEINTRESOURCEW(kProgramIcon), IMAGE_ICON, 16, 16, LR_SHARED));
  // The tray object is created in either case, and its icon is taken away again when this process
  // is not to show one.
  m_tray.Create(m_hWnd, icon);
  if (!m_ownTray) m_tray.RemoveIcon();
  if (m_listLoading && m_lbFront && m_vlFront) {
    m_lbFront->SetText(u"加载中……");
    m_vlFront->SetVisible(true);
    PositionTipWindows();
  }
}

// Resets the label's text as well as hiding the overlay: WM_SHOWWINDOW brings the overlay back for
// as long as the label has text.
void MainFrame::EndLoadingOverlay() {
  m_listLoading = false;
  if (m_lbFront && !m_lbFront->GetText().IsEmpty()) m_lbFront->SetText(u"");
  if (m_vlFront) m_vlFront->SetVisible(false);
}

// Valid only while a message is being handled, since it asks about the sender of the current one.
bool MainFrame::IsFromInstallRoot() const {
  return platform::IsProcessInInstallRoot(platform::CurrentMessageSenderProcessId());
}

// The order of the checks is the rule here. The updater's stop is judged by install root, then the
// own-only messages are refused from other processes, and only what passes reaches the commands. A
// break goes on to the base class, while a return ends the handling.
LRESULT MainFrame::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  const ludorix::RegisteredMessages& registered = ludorix::Messages();
  if (uMsg == registered.renovoMsg) {
    // Only the suite's own programs may end the game centre this way.
    if (!IsFromInstallRoot()) {
      LDX_FILE_LOG(ludorix::kLogWarning, u"RENOVO_MSG_ID from pid %d outside the install root ignored",
                   static_cast<int>(platform::CurrentMessageSenderProcessId()));
      return 0;
    }
    LDX_FILE_LOG(ludorix::kLogWarning, u"uMsg == WM_RENOVO_BEGIN OnExit");
    ExitApp();
    return 0;
  }
  if (IsOwnOnly(uMsg, registered) && platform::CurrentMessageSenderProcessId() != GetCurrentProcessId()) {
    LDX_FILE_LOG(ludorix::kLogWarning, u"command 0x%x from pid %d ignored", uMsg,
                 static_cast<int>(platform::CurrentMessageSenderProcessId()));
    return 0;
  }
  if (uMsg == registered.taskbarCreated) {
    if (m_ownTray) m_tray.ShowIconWithRetry();
    return 0;
  }
  if (uMsg == registered.refreshGamePage) {
    RefreshGame(static_cast<int>(wParam), false);
  } else if (uMsg == registered.webkitLoadUrlFinished) {
    if (lParam == kIgnoredLoad) return 0;
    OnWebkitLoadFinished(wParam, lParam);
  }
  switch (uMsg) {
    case WM_MOUSEMOVE:
      OnMouseMoveOver(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
      break;
    case WM_SIZE:
      // Marks both controls for this resize; the layout done by the base class then calls their
      // size handlers, which act only on a marked control and clear the mark.
      if (m_progress) m_progress->SetTag(1);
      if (m_vltUpdate) m_vltUpdate->SetTag(1);
      break;
    case WM_CLOSE:
      // Only a close that carries the mark in both parameters goes on to the base class and
      // OnClose. Any other, such as the one from the title bar, just hides the window and leaves
      // the program running.
      if (wParam == kRealCloseParam && lParam == static_cast<LPARAM>(kRealCloseParam)) break;
      if (m_vlFront) m_vlFront->SetVisible(false);
      ShowWindow(false, true);
      return 0;
    case WM_LDX_FETCH_DETECTED:
      // A hidden window has no paint to wait for.
      if (m_painted || !IsWindowVisible(m_hWnd)) FetchDetectedGames();
      return 0;
    case WM_SHOWWINDOW:
      // The overlay follows the window's visibility for as long as it has a text to show.
      if (m_lbFront && !m_lbFront->GetText().IsEmpty() && m_vlFront) {
        m_vlFront->SetVisible(wParam != 0);
        PositionTipWindows();
      }
      break;
    case WM_LDX_STATUS_MENU:
      // Menu items and status values are numbered differently: item 2 sets status 5, item 3 sets
      // 3, item 4 sets 2 and item 6 sets 1.
      switch (wParam) {
        case 2: CIMAgent::Instance().ChangeStatus(5); break;
        case 3: CIMAgent::Instance().ChangeStatus(3); break;
        case 4: CIMAgent::Instance().ChangeStatus(2); break;
        case 6: CIMAgent::Instance().ChangeStatus(1); break;
        case 8: CIMAgent::Instance().Logout(0); break;
        default: break;
      }
      break;
    case WM_LDX_MAIN_MENU:
      switch (wParam) {
        case 9: CIMAgent::Instance().Logout(0); break;
        case 10: CIMAgent::Instance().Logout(1); break;
        // Posted rather than called, so the menu command is finished before the settings window
        // opens; wParam 0 becomes the page.
        case 11: PostMessageW(m_hWnd, WM_LDX_SETTINGS, 0, 0); break;
        case kHelpItem: OpenHelpPage(); break;
        case 13: OpenHistoryWindow(); break;
        case 14: AskToExit(); break;
        default: break;
      }
      break;
    case WM_LDX_TRAY_MENU:
      switch (wParam) {
        // The tray's exit asks no question, unlike item 14 of the main menu.
        case 17: RunExitSteps(); break;
        case 15: MainApp::Instance().ShowFrame(); break;
        case 16:
          PositionTipWindows();
          OpenConfigWnd(0);
          break;
        default: break;
      }
      break;
    default:
      break;
  }
  return WindowImplBase::HandleMessage(uMsg, wParam, lParam);
}

// Shows or removes the offline picture of a page. The address in the message is only compared with
// the known handlers and never followed; one that matches no fixed page and no news view is
// dropped.
void MainFrame::OnWebkitLoadFinished(WPARAM handler, LPARAM code) {
  // Pages of the game list are the list's; the two fixed pages are here.
  auto* fixed = reinterpret_cast<CWebkitHandler*>(handler);
  CWebkitUI* view = nullptr;
  const std::u16string* url = nullptr;
  if (fixed && fixed == m_topHandler.get()) {
    view = m_wktTop;
    url = &m_topUrl;
  } else if (fixed && fixed == m_rightHandler.get()) {
    view = m_wktRight;
    url = &m_rightUrl;
  }
  if (!view) {
    for (auto* views : {&m_onlineNews, &m_mobileNews})
      for (NewsView& news : *views)
        if (news.handler.get() == fixed) {
          OnListPageLoaded(news, code);
          return;
        }
    return;
  }
  if (code != 0) {
    NetLog::Instance().Log(kNetLogPageError, static_cast<int>(code), u"网页加载失败 %s", url->c_str());
    LDX_FILE_LOG(ludorix::kLogError, u"网页加载失败 %s", url->c_str());
    view->SetBkImage(kOfflinePage);
  } else {
    // Replaces the offline picture that an earlier failed load may have left.
    view->SetBkImage(u"");
  }
}

void MainFrame::OpenHelpPage() {
  // A web page only: the setting never names a program to run.
  if (IsWebAddress(AppSettings::Instance().helpUrl))
    ShellExecuteW(nullptr, u"open", AppSettings::Instance().helpUrl.c_str(), nullptr, nullptr, SW_SHOWMAXIMIZED);
}

// The exit without a question, reached from the tray, from WM_LDX_EXIT and from the end of the
// wait for the IM client. The wait's timer is stopped before the modal check; otherwise it would
// come back here every 200 ms while a modal window is open.
void MainFrame::RunExitSteps() {
  if (m_imQuitTimer != 0) {
    KillTimer(nullptr, m_imQuitTimer);
    m_imQuitTimer = 0;
  }
  if (m_modalDepth > 0) {
    // Only remembered: EndModal takes the exit up when the modal window closes.
    m_exitPending = true;
    return;
  }
  if (m_ownTray) m_tray.RemoveIcon();
  for (const DuiLib::CWindowPtr<CCfgTipWnd>& tip : m_featureTips)
    if (tip) tip->Close(0);
  ExitApp();
}

void MainFrame::AskToExit() {
  if (m_modalDepth > 0) return;  // one modal window at a time
  auto* box = new CTVMsgBoxDlg(kExitQuestionStyle, u"确定要退出Mivora？", u"退出");
  HWND h = box->CreateDlg(m_hWnd);
  POINT cursor{};
  GetCursorPos(&cursor);
  PlaceWindowAtPoint(h, cursor.x, cursor.y);
  if (CButtonUI* exit = box->Button(kExitButton)) exit->SetText(u"退出");
  // ShowModal handles messages while it waits, so an exit command can arrive inside it. The raised
  // depth makes such a command wait instead of closing the window under the box.
  BeginModal();
  const UINT answer = box->ShowModal();
  EndModal();
  // An exit asked for meanwhile follows from EndModal, whatever the answer.
  if (m_exitPending || answer != kExitResult) return;
  // With the request in the IM client's queue, its quit notice ends this window.
  if (CIMAgent::Instance().QuitIM()) {
    AwaitImQuit();
    return;
  }
  RunExitSteps();
}

// Starts the wait for the IM client's quit notice. A second request restarts the three seconds but
// keeps the running timer, so there is one poll at a time.
void MainFrame::AwaitImQuit() {
  m_imQuitAsked = GetTickCount();
  if (m_imQuitTimer == 0) m_imQuitTimer = SetTimer(nullptr, 0, kImQuitPollMs, &OnImQuitTimer);
}

void CALLBACK MainFrame::OnImQuitTimer(HWND, UINT, UINT_PTR timer, DWORD) {
  MainFrame* frame = MainApp::Instance().mainFrame;
  // A tick can still be in the queue after its timer was stopped or the window closed. Such a tick
  // has no frame or another id, and only stops its own timer.
  if (!frame || frame->m_imQuitTimer != timer) {
    KillTimer(nullptr, timer);
    return;
  }
  const bool gone = !CIMAgent::Instance().HasImClient();
  // Unsigned subtraction stays right when the tick count wraps: asked at 0xFFFFFF00 and now 0x100
  // gives 512 ms, so the wait goes on. A client that has left ends it early.
  if (!gone && GetTickCount() - frame->m_imQuitAsked < kImQuitWaitMs) return;
  LDX_LOG(ludorix::kLogWarning, gone ? u"IM已离开，游戏中心自行退出" : u"IM未按请求退出，游戏中心自行退出");
  frame->RunExitSteps();
}

namespace {
// Windows of other processes (the IM client's) are not the game centre's to close.
BOOL CALLBACK CloseOtherPopup(HWND window, LPARAM param) {
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  // Three conditions must hold: a window of this process, not the main window (passed as param),
  // and a popup style. The close is posted, so no window is destroyed during the enumeration.
  if (pid == GetCurrentProcessId() && window != reinterpret_cast<HWND>(param) &&
      (GetWindowLongW(window, GWL_STYLE) & WS_POPUP))
    PostMessageW(window, WM_CLOSE, 0, 0);
  // TRUE keeps the enumeration going to the last window.
  return TRUE;
}
}  // namespace

// Checks the modal depth itself, because the updater's stop comes here without passing through
// RunExitSteps.
void MainFrame::ExitApp() {
  // Closing under a modal window would free what its creator still uses.
  if (m_modalDepth > 0) {
    m_exitPending = true;
    return;
  }
  if (m_ownTray && m_tray.IsAdded()) m_tray.RemoveIcon();
  EnumWindows(&CloseOtherPopup, reinterpret_cast<LPARAM>(m_hWnd));
  // Posted after the closes of the popups, so those queued for the same thread are handled first.
  // The doubled parameter is what HandleMessage accepts as a real close.
  PostMessageW(m_hWnd, WM_CLOSE, kRealCloseParam, static_cast<LPARAM>(kRealCloseParam));
}

// Reached by real closes only. The timer and the mainFrame pointer go first, so that ticks and
// callbacks find no window; then the games library, the statistics and the downloads are stopped,
// and the game lists are emptied after them. The base class comes last, as it carries on with the
// close itself.
LRESULT MainFrame::OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  MainApp& app = MainApp::Instance();
  if (app.timerId != 0) {
    KillTimer(nullptr, app.timerId);
    app.timerId = 0;
  }
  app.mainFrame = nullptr;
  if (CBubbleTipWnd* bubble = CBubbleTipWnd::Instance()) bubble->Close(0);
  CGameCenter& games = CGameCenter::Instance();
  games.ForceToStopAllUpdate();
  games.ForceToStopAllResource();
  Statistician::Instance().doUnInit();
  NetLog::Instance().doUnInit();
  // Comes after the updates and resources are stopped, so functions queued for this thread up to
  // then are dropped instead of running against a closing window.
  clearMainThreadFunctionQueue();
  games.UnInitGame();
  IMTransfer::Instance().Clear();
  IMTransfer::Instance().SetDoneHandler(nullptr);
  m_onlineGames.clear();
  m_mobileGames.clear();
  if (m_ownTray && m_tray.IsAdded()) m_tray.RemoveIcon();
  return WindowImplBase::OnClose(uMsg, wParam, lParam, bHandled);
}

// Both sides must reach the minimum: 800 by 600 is saved, 799 by 900 is not, and the last stored
// position then stays.
void MainFrame::SaveWindowPosWhenLargeEnough() {
  const RECT rc = GetWindowRect();
  const int width = rc.right - rc.left;
  const int height = rc.bottom - rc.top;
  if (width >= kMinSavedWidth && height >= kMinSavedHeight)
    PreferenceSettings::Instance().SaveWindowPos(rc.left, rc.top, width, height);
}

LRESULT MainFrame::OnSize(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  const LRESULT result = WindowImplBase::OnSize(uMsg, wParam, lParam, bHandled);
  // Minimised and maximised sizes are not stored here.
  if (wParam == SIZE_RESTORED) SaveWindowPosWhenLargeEnough();
  // The window system may zoom after the command returns: the size says when.
  if (wParam == SIZE_RESTORED || wParam == SIZE_MAXIMIZED) ShowMaxOrRestoreButton();
  return result;
}

LRESULT MainFrame::OnMove(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  const LRESULT result = WindowImplBase::OnMove(uMsg, wParam, lParam, bHandled);
  SaveWindowPosWhenLargeEnough();
  // A minimised window is parked off the screen, and tips placed against it would follow it there.
  if (!IsIconic()) PositionTipWindows();
  return result;
}

LRESULT MainFrame::OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  const LRESULT result = WindowImplBase::OnSysCommand(uMsg, wParam, lParam, bHandled);
  // Read after the base class has carried out the command, since a maximise or restore changes the
  // zoomed state.
  ShowMaxOrRestoreButton();
  return result;
}

void MainFrame::ShowMaxOrRestoreButton() {
  const bool zoomed = IsZoomed();
  if (m_btnRestore) m_btnRestore->SetVisible(zoomed);
  if (m_btnMax) m_btnMax->SetVisible(!zoomed);
}

LRESULT MainFrame::OnSetFocus(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  // Left unhandled, so the default handling of the focus still takes place.
  bHandled = FALSE;
  return 0;
}

LRESULT MainFrame::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  // Assumed handled; the default branch takes that back, so that unknown messages go on to the
  // usual handling.
  bHandled = TRUE;
  switch (uMsg) {
    case WM_LDX_TRAY_CALLBACK:
      if (m_ownTray) m_tray.OnTrayNotification(wParam, lParam);
      return 0;
    case WM_LDX_EXIT:
      RunExitSteps();
      return 0;
    case WM_LDX_OPEN:
      WindowUtils::SetForegroundWindowEx(m_hWnd, false);
      PositionTipWindows();
      return 0;
    case WM_LDX_SETTINGS:
      PositionTipWindows();
      OpenConfigWnd(static_cast<int>(wParam));
      return 0;
    default:
      bHandled = FALSE;
      return 0;
  }
}

LRESULT MainFrame::MessageHandler(UINT, WPARAM, LPARAM, bool& bHandled) {
  bHandled = false;
  return 0;
}

CControlUI* MainFrame::CreateControl(LPCTSTR) { return nullptr; }

// Shows the selected game's state again after a window resize. The mark set on WM_SIZE is cleared
// first, so a layout caused by ShowGameState itself does not start another round.
bool MainFrame::OnProgressSized(void*) {
  if (!m_progress || m_progress->GetTag() == 0) return true;
  m_progress->SetTag(0);
  // Ids from 1000 up are mobile games, and a negative id means no selection; neither has a state
  // to show here.
  if (m_selectedOnlineGame >= 0 && m_selectedOnlineGame < 1000) {
    // Hidden first, so controls of the earlier state do not remain beside the new ones.
    HideGameStateControls();
    ShowGameState(m_selectedOnlineGame);
  }
  return true;
}

bool MainFrame::OnUpdateAreaSized(void*) {
  if (!m_vltUpdate || m_vltUpdate->GetTag() == 0) return true;
  m_vltUpdate->SetTag(0);
  const RECT area = m_vltUpdate->GetPos();
  // Tests the right edge in the window, not the width of the area; at 700 or less the logo keeps
  // its old offset.
  if (area.right > 700 && m_ctlTvLogo) {
    const int width = m_ctlTvLogo->GetFixedWidth();
    // The offset counts from the area's top left corner and puts the logo at the bottom right: an
    // area from 100,50 to 900,650 with a logo of 200 by 80 gives 600,520.
    const int height = m_ctlTvLogo->GetFixedHeight();
    // A floating child: its offset is laid out right after this handler.
    m_ctlTvLogo->SetFixedXY(SIZE{area.right - area.left - width, area.bottom - area.top - height});
  }
  return true;
}

bool MainFrame::OnRunButtonSized(void*) {
  PositionTipWindows();
  return true;
}

bool MainFrame::OnGameListSized(void*) {
  // The arrow shows only while the list is longer than its visible part, that is, while there is
  // something to scroll.
  if (m_hltArrow && m_gameList) m_hltArrow->SetVisible(m_gameList->GetScrollRange().cy >= 1);
  return true;
}

// The more-games and review panels lie over the right-hand column, so they take its rectangle at
// each layout.
bool MainFrame::OnRightSized(void*) {
  if (!m_vlRight) return true;
  const RECT pos = m_vlRight->GetPos();
  if (m_hlMoreGame) m_hlMoreGame->SetPos(pos);
  if (m_hlReview) m_hlReview->SetPos(pos);
  return true;
}

bool MainFrame::OnBackgroundSized(void*) {
  if (!m_hlBg) return true;
  const RECT pos = m_hlBg->GetPos();
  const int width = pos.right - pos.left;
  if (m_vlFront) m_vlFront->SetPos(pos);
  if (m_lbFront) m_lbFront->SetFixedHeight(pos.bottom - pos.top);
  if (m_vlFront2) {
    m_vlFront2->SetPos(pos);
    // Centres a strip about 853 wide: a width of 1053 gives d = 100 and a picture from 100 to 953.
    // Below 854 there is no margin, and the strip takes the full width.
    const int d = width < 854 ? 0 : (width - 853) / 2;
    m_vlFront2->SetBkImage(platform::FormatW(kMoreBackground, d, 80, width - d, 173).c_str());
    // Its title and page keep to the column the line of its background spans.
    auto* column = dynamic_cast<CContainerUI*>(m_vlFront2);
    // Set only when it differs, because a new inset asks for another layout and this code runs
    // during one.
    if (column && column->GetInset().left != d) column->SetInset(RECT{d, 0, d, 0});
  }
  return true;
}

bool MainFrame::OnMoreGameOptSized(void*) {
  if (!m_hlMoreGame || !m_hlMoreGameOpt || !m_vlRight) return true;
  const RECT right = m_vlRight->GetPos();
  // Keeps 5 pixels free on each side: a column 600 wide gives a picture from 5 to 595.
  m_hlMoreGame->SetBkImage(platform::FormatW(kMoreBackground, 5, 222, right.right - right.left - 5, 314).c_str());
  return true;
}

namespace {
// The image text of a game's page background; a mobile game shows game 1's.
std::u16string GameBackgroundText(int gameId) {
  // Done before the pattern is chosen, so id 1000 gets both the picture and the frame layout of
  // game 1.
  if (gameId > 999) gameId = 1;
  const bool wide = gameId == 2 || gameId == 3 || gameId == 4;
  // Built whole: a cut would break the image text of a long program folder.
  return platform::FormatW(wide ? kBorderPattern34 : kBorderPatternOther, GameBgImage(gameId).c_str());
}
}  // namespace

// Sets the picture text first and then starts the decoding, which has to parse the same text to
// warm the right files.
void MainFrame::SetGameBackground(int gameId) {
  if (m_hlBg) m_hlBg->SetBkImage(GameBackgroundText(gameId).c_str());
  DecodeBackgroundAhead(gameId);
}

void MainFrame::DecodeBackgroundAhead(int gameId) {
  // The largest pictures of the next paint: decoded while the rest of the
  // change (or the window's first showing) goes on.
  std::vector<std::u16string> pictures;
  // One image text names several files (the game's picture, the border, the size grip), and each
  // layer's file is added. A text that cannot be parsed adds none.
  if (const auto layers = CRenderEngine::ParseImageString(GameBackgroundText(gameId).c_str()))
    for (const TDrawInfo& layer : *layers) pictures.push_back(layer.sFile.GetData());
  m_PaintManager.DecodeAhead(pictures);
}

// The leading :: selects the free function; without it the method would call itself without end.
void MainFrame::OpenConfigWnd(int page) { ::OpenConfigWnd(page); }
