// The web windows against pages of a loopback HTTP server: one web window per
// title, load reports, Tab handed to the focused control, live rooms per kind
// and the skin window's download reports as page script calls.

#include <gtest/gtest.h>

#include <QFile>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "TestHttpServer.h"
#include "TestSupport.h"
#include "WindowTestHelpers.h"
#include "dialogs/AlterSurfaceDlg.h"
#include "dialogs/BlackListDlg.h"
#include "dialogs/CommonDlgMgr.h"
#include "dialogs/IMBrowser.h"
#include "dialogs/IMWindowMsg.h"
#include "dialogs/MivoraLiveDlg.h"
#include "messra/IMMain.h"
#include "platform/Text.h"
#include "runtime/http/HttpCommand.h"
#include "setvara/AppConfig.h"
#include "uikit/ContainerUI.h"
#include "uikit/LabelUI.h"
#include "uikit/WebkitUI.h"
#include "uikit/WinUser.h"
#include "uikit/WindowShot.h"

using namespace DuiLib;

namespace {

// The two links are the only places Tab can stop on this page, and the Tab test counts on their
// number, order and texts. Another test looks for the words of the first paragraph to know that
// the page has arrived.
constexpr char kGeneralPage[] =
    "<html><head><title>公告</title></head><body><h2>Tarvello 公告</h2>"
    "<p>新版本已经上线，欢迎体验。</p><p><a href=\"/news\">查看详情</a> <a href=\"/help\">帮助</a></p>"
    "</body></html>";
constexpr char kLivePage[] =
    "<html><body><h2>Mivora 直播间</h2><p>主播正在直播：今晚一起打副本。</p></body></html>";
// The skin page keeps the last report it heard, so the test can read it back.
constexpr char kSkinPage[] =
    "<html><body><h2>更改主题</h2><p>官方皮肤 · 纯色皮肤 · 聊天气泡</p><script>"
    "var last = '';"
    "function downloadSkinProgress(id, done, total) { last = 'skin progress ' + id + ' ' + done + ' ' + total; }"
    "function downloadSkinComplete(id, result) { last = 'skin complete ' + id + ' ' + result; }"
    "function downloadBubbleProgress(id, done, total) { last = 'bubble progress ' + id + ' ' + done + ' ' + total; }"
    "function downloadBubbleComplete(id, result) { last = 'bubble complete ' + id + ' ' + result; }"
    "</script></body></html>";

constexpr DWORD kBrowserStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

// A control that records the key events it is given.
class KeyProbe : public CControlUI {
 public:
  // Notes the event first and then lets the base class handle it, so the probe still takes part in
  // focus handling like an ordinary control.
  void DoEvent(TEventUI& event) override {
    if (event.Type == UIEVENT_KEYDOWN || event.Type == UIEVENT_KEYUP || event.Type == UIEVENT_CHAR)
      events.push_back(event);
    CControlUI::DoEvent(event);
  }
  // Copies, because the event passed in is only a reference and the test reads the list after the
  // messages have been handled.
  std::vector<TEventUI> events;
};

class LiveEvents : public IMEventListener {
 public:
  // Keeps the event codes alone, in order of arrival. The live room test compares the whole list,
  // so an extra event fails it as surely as a missing one.
  void OnIMEvent(unsigned long event, unsigned int, long, const ProtoValue&) override { seen.push_back(event); }
  std::vector<unsigned long> seen;
};

// Gives each test a loopback server, a running HTTP command stack and an empty window table.
// Windows opened along the way are noted by handle, because a test may already have closed some of
// them.
class WebWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The host's one HTTP command stack, which the web view fetches with.
    ASSERT_TRUE(CHttpCommand::InitGlobalCommand());
    // Without a clean table, a window left registered under the same title or kind would be
    // returned instead of a new one.
    mgr.TablesForTesting() = CCommonDlgMgr::Tables{};
    // The configured address is kept so that TearDown can restore it; the configuration object
    // outlives the fixture.
    m_skinPage = CAppConfig::Instance().m_strSkinPageUrl;
    CAppConfig::Instance().m_strSkinPageUrl = server.Url("/skin");
  }
  // The windows go first, while the HTTP stack their web views fetch with still exists. The gate
  // is then opened many times over, so that a request still held at /slow can finish before the
  // stack is taken down.
  void TearDown() override {
    for (HWND h : m_handles) {
      if (IsWindow(h)) DestroyWindow(h);
    }
    server.OpenGate(100);
    dialogstest::WaitFor([] { return true; });
    CHttpCommand::UnInitGlobalCommand();
    CAppConfig::Instance().m_strSkinPageUrl = m_skinPage;
    mgr.TablesForTesting() = CCommonDlgMgr::Tables{};
  }

  // The window manager looks windows up by title, so a title that is already open returns the old
  // window whatever the target. Its handle is then noted twice, which does no harm because
  // TearDown asks IsWindow before destroying.
  CIMBrowser* Browser(const char* target, const char16_t* title, bool centre = true) {
    CIMBrowser* b = mgr.ShowIMBrowser(server.Url(target).c_str(), title, kBrowserStyle, 0, 50, 60, 520, 380, centre);
    if (b) Track(b->GetHWND());
    return b;
  }
  void Track(HWND h) { m_handles.push_back(h); }
  // Compares the whole target including the query, so a request for /skin?tab=2 is not counted
  // under /skin. Each match adds 1.
  int RequestsFor(const std::string& target) const {
    int n = 0;
    for (const TestRequest& r : server.Requests()) n += r.target == target;
    return n;
  }
  // Saving is tried again until it succeeds or the wait runs out, and the picture must then prove
  // not to be blank.
  static bool Shot(HWND h, const char* name) {
    const std::u16string path = platform::Utf8ToWide(dialogstest::ShotPath(name));
    return dialogstest::WaitFor([&] { return SaveWindowToPng(h, path.c_str()); }) &&
           dialogstest::ShotWrittenAndNotBlank(name);
  }
  // Finished rather than succeeded: the waiting area also disappears after a failed load. A test
  // that cares about the result must look at the page area too.
  static bool Loaded(CIMBrowser* b) {
    CControlUI* waiting = b->GetPaintManager().FindControl(u"hlt_waiting");
    return waiting && !waiting->IsVisible();
  }
  // Closing may finish only after Close() has returned, so the tests wait for the handle to become
  // invalid.
  static bool Closed(HWND h) { return dialogstest::WaitFor([h] { return !IsWindow(h); }); }

  CCommonDlgMgr& mgr = CCommonDlgMgr::Instance();
  // The handler refers to the server it belongs to. That works because it runs only when a request
  // arrives, by which time the member has been built.
  TestHttpServer server{[this](const TestRequest& request, TestConnection& connection) {
    static const std::map<std::string, const char*> pages = {
        {"/page", kGeneralPage}, {"/other", kGeneralPage}, {"/live", kLivePage},
        {"/live2", kLivePage},   {"/skin", kSkinPage},     {"/skin?tab=2", kSkinPage}};
    // This target hangs until a test calls OpenGate(), which leaves time to inspect the window
    // while its page is still on the way.
    if (request.target == "/slow") {
      // Held until the test has seen the waiting picture.
      server.WaitAtGate();
      connection.Respond(200, kGeneralPage, "Content-Type: text/html; charset=utf-8\r\n");
      return;
    }
    auto it = pages.find(request.target);
    // An unknown target gets a 404. The failed load test depends on this, so /gone must stay out
    // of the table.
    if (it == pages.end()) {
      connection.Respond(404, "missing");
      return;
    }
    connection.Respond(200, it->second, "Content-Type: text/html; charset=utf-8\r\n");
  }};

 private:
  std::vector<HWND> m_handles;
  std::u16string m_skinPage;
};

TEST_F(WebWindowsTest, OneWebWindowPerTitle) {
  CIMBrowser* first = Browser("/page", u"公告");
  ASSERT_NE(first, nullptr);
  // The first page has to be in before requests are counted, or the count of 1 further down could
  // be read too early.
  ASSERT_TRUE(dialogstest::WaitFor([&] { return Loaded(first); }));
  EXPECT_EQ(FindWindowW(u"zevorovere", u"公告"), first->GetHWND());
  EXPECT_EQ(std::u16string(first->GetPaintManager().FindControl(u"lb_title")->GetText()), u"公告");

  // The same title: the open window comes back and nothing new is fetched.
  EXPECT_EQ(Browser("/other", u"公告"), first);
  EXPECT_EQ(first->GetUrl(), server.Url("/page"));
  // The condition is never true, so this waits the full 300 ms. A wrongly started fetch gets that
  // long to reach the server before the count is checked.
  dialogstest::WaitFor([] { return false; }, 300);
  EXPECT_EQ(RequestsFor("/other"), 0);
  EXPECT_EQ(RequestsFor("/page"), 1);

  CIMBrowser* second = Browser("/other", u"帮助");
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  EXPECT_EQ(mgr.TablesForTesting().webDlgs.size(), 2u);

  // Taken before Close(), as the window object should not be touched once the window is gone.
  const HWND h = first->GetHWND();
  first->Close();
  ASSERT_TRUE(Closed(h));
  // Fatal, because the lines below read the first entry of the table.
  ASSERT_EQ(mgr.TablesForTesting().webDlgs.size(), 1u);
  EXPECT_EQ(mgr.TablesForTesting().webDlgs.begin()->first, u"帮助");
  EXPECT_EQ(mgr.TablesForTesting().webDlgs.begin()->second, second);
}

TEST_F(WebWindowsTest, PlacedAtTheGivenRectangleOrCentred) {
  // One made-up screen whose work area is 40 px shorter than the screen itself, so that centring
  // gives the same numbers on every machine.
  kittest::TestScreens screens({ScreenMonitor{RECT{0, 0, 1280, 1024}, RECT{0, 0, 1280, 984}, true}});
  CIMBrowser* placed = Browser("/page", u"不居中", false);
  ASSERT_NE(placed, nullptr);
  const RECT rc = dialogstest::WindowRect(placed->GetHWND());
  EXPECT_EQ(rc.left, 50);
  EXPECT_EQ(rc.top, 60);
  EXPECT_EQ(dialogstest::WindowSize(placed->GetHWND()).cx, 520);
  EXPECT_EQ(dialogstest::WindowSize(placed->GetHWND()).cy, 380);

  CIMBrowser* centred = Browser("/page", u"居中", true);
  ASSERT_NE(centred, nullptr);
  const RECT cr = dialogstest::WindowRect(centred->GetHWND());
  EXPECT_EQ(cr.left, (1280 - 520) / 2);
  // Centred in the work area: (984 - 380) / 2 = 302. The full screen height would give 322.
  EXPECT_EQ(cr.top, (984 - 380) / 2);
}

TEST_F(WebWindowsTest, LoadReportsSetThePageAndWaitingAreas) {
  struct Row {
    const char* name;
    const char* target;
    bool pageShown;
  };
  const Row rows[] = {{"a loaded page shows", "/page", true}, {"a failed load keeps the page hidden", "/gone", false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The target doubles as the title. With one title for both rows, the second would get the
    // first window back and load nothing.
    CIMBrowser* b = Browser(row.target, platform::Utf8ToWide(row.target).c_str());
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(dialogstest::WaitFor([&] { return Loaded(b); }));
    EXPECT_EQ(b->GetPaintManager().FindControl(u"hlt_webkit")->IsVisible(), row.pageShown);
    EXPECT_TRUE(IsWindowVisible(b->GetHWND())) << "the window stays open with its title bar";
  }
}

TEST_F(WebWindowsTest, OnlyItsOwnHandlersReportsCountAndIgnoredOnesNever) {
  CIMBrowser* b = Browser("/slow", u"等待");
  ASSERT_NE(b, nullptr);
  CControlUI* page = b->GetPaintManager().FindControl(u"hlt_webkit");
  CControlUI* waiting = b->GetPaintManager().FindControl(u"hlt_waiting");
  // Once the request has reached the server the page is held at the gate, so the reports sent
  // below cannot get mixed up with the real one.
  ASSERT_TRUE(dialogstest::WaitFor([&] { return server.RequestCount() >= 1; }));
  EXPECT_TRUE(Shot(b->GetHWND(), "web-window-waiting.png"));
  // A load report names its sender by the handler's address, and that is how the window tells its
  // own view from another.
  const WPARAM own = reinterpret_cast<WPARAM>(b->GetHandler());
  struct Row {
    const char* name;
    WPARAM handler;
    LPARAM code;
    bool pageShown, waitingShown;
  };
  // The rows build on each other. The first two must leave the initial state alone, the 404 ends
  // the waiting without showing the page, and only code 0 brings the page up.
  const Row rows[] = {
      {"another view's report", own + 8, 0, false, true},
      {"an ignored report, even from its own handler", own, CWebkitHandler::kLoadIgnored, false, true},
      {"a failure", own, 404, false, false},
      {"a load", own, 0, true, false},
  };
  for (const Row& row : rows) {
    SendMessageW(b->GetHWND(), ::WebkitLoadUrlFinished, row.handler, row.code);
    EXPECT_EQ(page->IsVisible(), row.pageShown) << row.name;
    EXPECT_EQ(waiting->IsVisible(), row.waitingShown) << row.name;
  }
  // Back to the waiting state by hand, because the made-up reports have already shown the page.
  // The checks that follow then prove that the real load switches the areas itself.
  page->SetVisible(false);
  waiting->SetVisible(true);
  server.OpenGate();
  ASSERT_TRUE(dialogstest::WaitFor([&] { return Loaded(b); }));
  EXPECT_TRUE(page->IsVisible());
  // Polled separately, as the text of the page is a different matter from the window's two areas.
  EXPECT_TRUE(dialogstest::WaitFor([&] { return b->GetWebkit()->GetPageText().Find(u"新版本") >= 0; }));
  EXPECT_TRUE(Shot(b->GetHWND(), "web-window-loaded.png"));
}

TEST_F(WebWindowsTest, TabGoesToTheFocusedControlAndKeepsTheFocus) {
  CIMBrowser* b = Browser("/page", u"键盘");
  ASSERT_NE(b, nullptr);
  auto* area = static_cast<CContainerUI*>(b->GetPaintManager().FindControl(u"vlt_root"));
  // The probe is added to the window's own layout so that it can take the focus like any control
  // there.
  auto* probe = new KeyProbe;
  probe->SetName(u"probe");
  area->Add(probe);
  b->GetPaintManager().SetFocus(probe);
  ASSERT_EQ(b->GetPaintManager().GetFocus(), probe);
  const UINT messages[] = {WM_KEYDOWN, WM_CHAR, WM_KEYUP};
  // The three messages of one key press. The last parameter is an arbitrary-looking but non-zero
  // value, so that the probe can show it was passed through unchanged.
  for (UINT m : messages) SendMessageW(b->GetHWND(), m, VK_TAB, 0x000F0001);
  ASSERT_EQ(probe->events.size(), 3u);
  const int types[] = {UIEVENT_KEYDOWN, UIEVENT_CHAR, UIEVENT_KEYUP};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(probe->events[i].Type, types[i]);
    EXPECT_EQ(probe->events[i].chKey, VK_TAB);
    EXPECT_EQ(probe->events[i].wParam, static_cast<WPARAM>(VK_TAB));
    EXPECT_EQ(probe->events[i].lParam, 0x000F0001);
  }
  EXPECT_EQ(b->GetPaintManager().GetFocus(), probe) << "Tab does not move between the window's controls";
}

TEST_F(WebWindowsTest, TabWalksThePageLinksAfterAClickOnThePage) {
  CIMBrowser* b = Browser("/page", u"链接");
  ASSERT_NE(b, nullptr);
  const HWND h = b->GetHWND();
  ASSERT_TRUE(dialogstest::WaitFor([&] { return Loaded(b); }));
  CWebkitUI* view = b->GetWebkit();
  ASSERT_EQ(view->GetFocusStopCount(), 2);
  // The click gives the web view the focus. Until it has it, Tab would go to whichever control is
  // focused and the page would not see it.
  ASSERT_TRUE(dialogstest::PostClick(h, u"webkit_common"));
  ASSERT_TRUE(dialogstest::WaitFor([&] { return b->GetPaintManager().GetFocus() == view; }));
  // Sends one complete Tab press and returns the text of the link it landed on. SendMessageW
  // returns only after the window has handled each message, so no wait is needed before reading.
  auto tab = [&] {
    for (UINT m : {WM_KEYDOWN, WM_CHAR, WM_KEYUP}) SendMessageW(h, m, VK_TAB, 0);
    return view->GetFocusStopText().ToUtf8();
  };
  EXPECT_EQ(tab(), "查看详情");
  EXPECT_EQ(tab(), "帮助");
  EXPECT_EQ(b->GetPaintManager().GetFocus(), view) << "the page keeps the focus";
  EXPECT_TRUE(Shot(h, "web-window-focus-mark.png"));
}

TEST_F(WebWindowsTest, TitleButtonsMinimiseAndClose) {
  CIMBrowser* b = Browser("/page", u"按钮");
  ASSERT_NE(b, nullptr);
  const HWND h = b->GetHWND();
  ASSERT_TRUE(dialogstest::PostClick(h, u"btn_min"));
  EXPECT_TRUE(dialogstest::WaitFor([h] { return IsIconic(h) != FALSE; }));
  // The window is restored so that its close button can be clicked on a window of normal size.
  ShowWindow(h, SW_RESTORE);
  ASSERT_TRUE(dialogstest::PostClick(h, u"btn_close"));
  EXPECT_TRUE(Closed(h));
  EXPECT_TRUE(mgr.TablesForTesting().webDlgs.empty());
}

TEST_F(WebWindowsTest, ExtendedStylesAboveSixteenBitsAreKept) {
  // The second flag lies above bit 15, so a parameter cut to 16 bits would keep the tool window
  // style and lose this one.
  constexpr DWORD kExStyle = WS_EX_TOOLWINDOW | 0x00080000;  // the second is WS_EX_LAYERED
  CIMBrowser* b = mgr.ShowIMBrowser(server.Url("/page").c_str(), u"样式", kBrowserStyle, kExStyle, 0, 0, 400, 300,
                                    false);
  ASSERT_NE(b, nullptr);
  // This window is not opened through Browser(), so it has to be noted for TearDown by hand.
  Track(b->GetHWND());
  // Masked to the two requested flags, since the system may add others of its own.
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(b->GetHWND(), GWL_EXSTYLE)) & kExStyle, kExStyle);
}

// Checks that each kind of live room has one window of its own: different kinds exist side by
// side, while a repeated request reuses the open room. It ends by closing both to see which of
// them reports to the IM client.
TEST_F(WebWindowsTest, LiveRoomsOnePerKind) {
  LiveEvents events;
  IMMain::Instance().AddListener(&events);
  CMivoraLiveDlg* one = mgr.ShowMivoraLiveDlg(1, server.Url("/live").c_str(), 1001, nullptr);
  CMivoraLiveDlg* two = mgr.ShowMivoraLiveDlg(2, server.Url("/live").c_str(), 2002, nullptr);
  ASSERT_NE(one, nullptr);
  ASSERT_NE(two, nullptr);
  Track(one->GetHWND());
  Track(two->GetHWND());
  EXPECT_NE(one, two);
  EXPECT_EQ(mgr.GetMivoraLiveDlg(1), one);
  EXPECT_EQ(mgr.GetMivoraLiveDlg(2), two);
  EXPECT_EQ(mgr.GetMivoraLiveDlg(3), nullptr);
  EXPECT_NE(FindWindowW(u"zevorovere", u"Mivora直播"), nullptr);
  EXPECT_EQ(dialogstest::WindowSize(two->GetHWND()).cx, 850);
  EXPECT_EQ(dialogstest::WindowSize(two->GetHWND()).cy, 550);
  // Kind 2 was cascaded from kind 1 before it was resized.
  const RECT r1 = dialogstest::WindowRect(one->GetHWND()), r2 = dialogstest::WindowRect(two->GetHWND());
  // The offset of 30 px each way comes from the first room's position, so both windows have to be
  // open when it is measured.
  EXPECT_EQ(r2.left - r1.left, 30);
  EXPECT_EQ(r2.top - r1.top, 30);

  // The same kind again: the open room loads the new address.
  EXPECT_EQ(mgr.ShowMivoraLiveDlg(1, server.Url("/live2").c_str(), 1002, nullptr), one);
  // The channel id must move to 1002 along with the address, or the reused room would still answer
  // for the old channel.
  EXPECT_EQ(one->GetChannelId(), 1002);
  EXPECT_TRUE(dialogstest::WaitFor([&] { return RequestsFor("/live2") == 1; }));
  ASSERT_TRUE(dialogstest::WaitFor([&] { return two->GetWebkit()->GetPageText().Find(u"直播间") >= 0; }));
  EXPECT_TRUE(Shot(two->GetHWND(), "live-room-kind2.png"));
  CPaintManagerUI& pm2 = two->GetPaintManager();
  EXPECT_EQ(std::u16string(pm2.FindControl(u"lb_title")->GetText()), u"Mivora直播");
  EXPECT_TRUE(pm2.FindControl(u"btn_close")->IsVisible());

  // Its own close button closes it.
  const HWND h2 = two->GetHWND();
  ASSERT_TRUE(dialogstest::PostClick(h2, u"btn_close"));
  ASSERT_TRUE(Closed(h2));
  EXPECT_EQ(mgr.GetMivoraLiveDlg(2), nullptr);
  const HWND h1 = one->GetHWND();
  one->Close();
  ASSERT_TRUE(Closed(h1));
  EXPECT_EQ(mgr.GetMivoraLiveDlg(1), nullptr);
  // Only the kind-1 room tells the IM client.
  EXPECT_TRUE(dialogstest::WaitFor([&] { return !events.seen.empty(); }));
  // The first event has been seen by now. Another 200 ms go by so that an unwanted event from the
  // kind 2 room would have time to show up in the list.
  dialogstest::WaitFor([] { return false; }, 200);
  EXPECT_EQ(events.seen, std::vector<unsigned long>{CMivoraLiveDlg::kLiveClosedEvent});
  // The listener is a local of this test, so it must be taken off before it goes out of scope.
  IMMain::Instance().RemoveListener(&events);
}

TEST_F(WebWindowsTest, SkinWindowOpensOnItsTab) {
  struct Row {
    int tab;
    const char* target;
  };
  // Only tab 1 adds a query to the address. Tabs 0 and 2 both load the plain page.
  const Row rows[] = {{0, "/skin"}, {1, "/skin?tab=2"}, {2, "/skin"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.tab);
    // The first and last rows fetch the same target, so the check is for one request more than
    // before and not for a total.
    const int before = RequestsFor(row.target);
    CAlterSurfaceDlg* dlg = mgr.ShowAlterSurfaceDlg(nullptr, row.tab);
    ASSERT_NE(dlg, nullptr);
    Track(dlg->GetHWND());
    EXPECT_EQ(mgr.GetAlterSurfaceDlg(), dlg);
    EXPECT_EQ(FindWindowW(u"zevorovere", u"更改主题"), dlg->GetHWND());
    EXPECT_TRUE(dialogstest::WaitFor([&] { return RequestsFor(row.target) == before + 1; }));
    // An open one comes back as it is.
    EXPECT_EQ(mgr.ShowAlterSurfaceDlg(nullptr, 1 - row.tab), dlg);
    EXPECT_EQ(dlg->GetBubbleTab(), row.tab);
    const HWND h = dlg->GetHWND();
    dlg->Close();
    ASSERT_TRUE(Closed(h));
    EXPECT_EQ(mgr.GetAlterSurfaceDlg(), nullptr);
  }
}

TEST_F(WebWindowsTest, DownloadReportsCallThePageScripts) {
  CAlterSurfaceDlg* dlg = mgr.ShowAlterSurfaceDlg(nullptr, 0);
  ASSERT_NE(dlg, nullptr);
  Track(dlg->GetHWND());
  CWebkitUI* view = dlg->GetWebkit();
  ASSERT_NE(view, nullptr);
  // Waits until the page's own script has defined its functions. A report made earlier would call
  // a function that does not exist yet and leave no trace.
  ASSERT_TRUE(dialogstest::WaitFor([&] {
    CDuiString type;
    return !view->IsLoading() && view->runJS(u"typeof downloadSkinProgress", &type) && type == u"function";
  }));
  constexpr std::uint64_t kMax = UINT64_MAX;
  // The same report seen twice: script is the call text the window should build, and seen is what
  // the page's function made of it.
  struct Row {
    std::function<void()> report;
    std::u16string script;
    std::u16string seen;  // what the page's function heard
  };
  // The methods take the total before the amount done, while the page functions want the amount
  // done first: (7, 4096, 1024) must arrive as 1024 of 4096. The numbers are passed as quoted
  // strings because a JavaScript number cannot hold 18446744073709551614 exactly; unquoted, the
  // largest values would be rounded.
  const Row rows[] = {
      {[&] { dlg->DownloadSkinProgress(7, 4096, 1024); }, u"downloadSkinProgress(\"7\",\"1024\",\"4096\")",
       u"skin progress 7 1024 4096"},
      {[&] { dlg->DownloadSkinProgress(4294967295u, kMax, kMax - 1); },
       u"downloadSkinProgress(\"4294967295\",\"18446744073709551614\",\"18446744073709551615\")",
       u"skin progress 4294967295 18446744073709551614 18446744073709551615"},
      {[&] { dlg->DownloadSkinComplete(7, 0); }, u"downloadSkinComplete(\"7\",\"0\")", u"skin complete 7 0"},
      {[&] { dlg->DownloadBubbleProgress(12, 5000000000ull, 0); },
       u"downloadBubbleProgress(\"12\",\"0\",\"5000000000\")", u"bubble progress 12 0 5000000000"},
      {[&] { dlg->DownloadBubbleComplete(12, 1); }, u"downloadBubbleComplete(\"12\",\"1\")",
       u"bubble complete 12 1"},
  };
  // The script builders take the numbers in the page's order, done and then total, the reverse of
  // the Download methods.
  EXPECT_EQ(CAlterSurfaceDlg::ProgressScript(u"downloadSkinProgress", 7, 1024, 4096), rows[0].script);
  EXPECT_EQ(CAlterSurfaceDlg::ProgressScript(u"downloadSkinProgress", 4294967295u, kMax - 1, kMax), rows[1].script);
  EXPECT_EQ(CAlterSurfaceDlg::CompleteScript(u"downloadSkinComplete", 7, 0), rows[2].script);
  EXPECT_EQ(CAlterSurfaceDlg::ProgressScript(u"downloadBubbleProgress", 12, 0, 5000000000ull), rows[3].script);
  EXPECT_EQ(CAlterSurfaceDlg::CompleteScript(u"downloadBubbleComplete", 12, 1), rows[4].script);
  for (const Row& row : rows) {
    row.report();
    CDuiString last;
    // The page keeps only its latest report, so it has to be read after each call, before the next
    // row overwrites it.
    ASSERT_TRUE(view->runJS(u"last", &last));
    EXPECT_EQ(std::u16string(last.GetData()), row.seen);
  }
  EXPECT_TRUE(Shot(dlg->GetHWND(), "skin-window.png"));
}

// Both ways out have to work, the window's own method and the title bar button, so each pass
// creates a new window and closes it differently.
TEST_F(WebWindowsTest, BlackListWindowIsAnEmptyWindowThatCloses) {
  for (const bool byButton : {false, true}) {
    auto* dlg = new CBlackListDlg;
    const HWND h = dlg->Create(nullptr, u"黑名单", kBrowserStyle, 0, 0, 0, 0, 0);
    ASSERT_NE(h, nullptr);
    // Created directly and not through the dialog manager; noting the handle lets TearDown remove
    // the window if a check fails before it is closed.
    Track(h);
    dlg->CenterWindow();
    dlg->ShowWindow(true, true);
    CPaintManagerUI& pm = dlg->GetPaintManager();
    EXPECT_EQ(std::u16string(pm.FindControl(u"lb_title")->GetText()), u"黑名单");
    if (!byButton) {
      EXPECT_TRUE(Shot(h, "black-list-window.png"));
      dlg->CloseConfig();
    } else {
      // Sends the click notification straight to the window, so this tests how it is handled and
      // not where the button lies.
      pm.SendNotify(pm.FindControl(u"btn_close"), u"click");
    }
    EXPECT_TRUE(Closed(h)) << (byButton ? "the title bar's close button" : "CloseConfig");
  }
}

}  // namespace
