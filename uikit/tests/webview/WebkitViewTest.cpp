// The web view against a loopback HTTP server: load reports, refused schemes,
// stopped and replaced loads, page scripts and the native functions they call.

#include <gtest/gtest.h>
#include <poll.h>

#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QWidget>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "KitInternal.h"
#include "WindowHost.h"
#include "TestHttpServer.h"
#include "platform/Message.h"
#include "platform/Window.h"
#include "runtime/MainThread.h"
#include "runtime/http/HttpCommand.h"
#include "uikit/DialogBuilder.h"
#include "uikit/WebkitUI.h"
#include "uikit/WkeScript.h"
#include "uikit/WindowImplBase.h"
#include "webview/PageScript.h"

using namespace DuiLib;

namespace {

// One message as the sink window got it: lParam holds the load's code and wParam the address of
// the handler that reported it.
struct Report {
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
};
// Filled only while platform messages are dispatched, so it lags behind g_timeline, which is
// written during the handler call itself.
std::vector<Report> g_reports;

// What happened, in order: "finished <code>" when the view reports a load
// (at the call, before the message is posted) and "<tag>" for each note().
std::vector<std::string> g_timeline;

// One script value read in five ways. The readers convert, so the fields are independent of kind:
// the string '12' has number 12 and truth true.
struct Arg {
  std::string kind;
  std::string utf8;
  std::u16string wide;
  int number = 0;
  bool truth = false;
};
std::vector<std::vector<Arg>> g_calls;  // the arguments of every note()
// Native functions receive only the exec state, so Go reaches the view through this pointer. SetUp
// points it at the fixture's view.
CWebkitUI* g_view = nullptr;

LRESULT ReportProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WebkitLoadUrlFinished) {
    g_reports.push_back(Report{msg, wParam, lParam});
    return 0;
  }
  return DefWindowProcW(hWnd, msg, wParam, lParam);
}

class RecordingHandler : public CWebkitHandler {
 public:
  void OnLoadUrlFinished(CWebkitUI* pView, LPARAM code) override {
    g_timeline.push_back("finished " + std::to_string(code));
    // The base class posts the message that WaitReports counts; without this call the waits would
    // run into their deadline.
    CWebkitHandler::OnLoadUrlFinished(pView, code);
  }
};

// note(tag, ...): records every argument through each reader.
jsValue Note(jsExecState es) {
  std::vector<Arg> args;
  for (int i = 0; i < jsArgCount(es); ++i) {
    const jsValue v = jsArg(es, i);
    Arg a;
    // The first matching test wins; null, undefined and objects match none of the three and end up
    // as "other".
    a.kind = jsIsString(v) ? "string" : jsIsNumber(v) ? "number" : jsIsBoolean(v) ? "boolean" : "other";
    a.utf8 = jsToString(es, v);
    a.wide = jsToStringW(es, v);
    a.number = jsToInt(es, v);
    a.truth = jsToBoolean(es, v);
    args.push_back(a);
  }
  // A call without arguments still leaves an entry, an empty tag. g_calls holds note() calls
  // alone, so its indexes differ from those of g_timeline, which also has "go" and "finished"
  // entries.
  g_timeline.push_back(args.empty() ? std::string() : args[0].utf8);
  g_calls.push_back(args);
  return jsBoolean(true);
}
// The result is a string whatever came in, which is why echo(5) + 1 gives "51" and not 6.
jsValue Echo(jsExecState es) { return jsString(es, jsToString(es, jsArg(es, 0))); }
jsValue Flag(jsExecState es) { return jsBoolean(jsToBoolean(es, jsArg(es, 0))); }
jsValue Nothing(jsExecState) { return jsUndefined(); }
jsValue Whence(jsExecState es) {
  // The UTF-8 and the wide reader must give the same address. A mismatch here fails the running
  // test but lets the script carry on.
  EXPECT_EQ(QString::fromUtf8(jsGetPageUrl(es)), QString::fromStdU16String(jsGetPageUrlW(es)));
  return jsString(es, jsGetPageUrl(es));
}
// stash(x) keeps the handle of x past its call; recall(y) reads it in another.
jsValue g_stashed = 0;
jsValue Stash(jsExecState es) {
  g_stashed = jsArg(es, 0);
  return jsUndefined();
}
jsValue Recall(jsExecState es) { return jsString(es, jsToString(es, g_stashed)); }
// go(url): loads another page into the view from inside a script.
jsValue Go(jsExecState es) {
  // Recorded before LoadUrl, because replacing the running load reports it from within that call:
  // the timeline then reads "go", "finished -999".
  g_timeline.push_back("go");
  g_view->LoadUrl(jsToStringW(es, jsArg(es, 0)));
  return jsBoolean(true);
}

const char kPage[] = "<html><body><h1>Tarvello news</h1><p>Second <a href=\"/next\">page</a></p></body></html>";

class WebkitViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The first test creates the application and later ones reuse it. QApplication keeps
    // references to argc and argv, hence the statics.
    if (!QApplication::instance()) {
      static int argc = 1;
      static char name[] = "uikit_tests_webview";
      static char* argv[] = {name, nullptr};
      new QApplication(argc, argv);
    }
    initializeMainThread();
    CHttpCommand::InitGlobalCommand();
    // These globals outlive the fixture object, so they are emptied here; otherwise WaitReports(1)
    // would be satisfied by a report from an earlier test.
    g_reports.clear();
    g_timeline.clear();
    g_calls.clear();
    g_view = &m_view;
    // The last argument is what a page sees as the function's length: note.length reads 1 and
    // nothing.length reads 0.
    jsBindFunction("note", &Note, 1);
    jsBindFunction("echo", &Echo, 1);
    jsBindFunction("flag", &Flag, 1);
    jsBindFunction("nothing", &Nothing, 0);
    jsBindFunction("go", &Go, 1);
    jsBindFunction("stash", &Stash, 1);
    jsBindFunction("recall", &Recall, 1);
    jsBindFunction("whence", &Whence, 0);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = &ReportProc;
    wc.lpszClassName = u"WebkitViewTestSink";
    // The result is not checked here, though this runs for each test; the ASSERT on the window
    // below decides whether the setup worked.
    RegisterClassExW(&wc);
    m_sink = CreateWindowExW(0, u"WebkitViewTestSink", u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(m_sink, nullptr);
    // The handler needs its target window and message before the view gets it, since any load from
    // then on may report through it.
    m_handler.Init(m_sink, WebkitLoadUrlFinished);
    m_view.SetClientHandler(&m_handler);
    // The same 400 by 300 area that Paint() draws. With its origin at 0,0, the points passed to
    // Click() are also positions within the view.
    m_view.SetPos(RECT{0, 0, 400, 300}, false);
    Serve("/page", kPage);
    Serve("/next", "<p>Next page</p>");
  }

  void TearDown() override {
    // Stopping a running load can itself produce a report, so this comes first, while the handler,
    // its window and the HTTP layer still exist.
    m_view.Stop();
    CHttpCommand::UnInitGlobalCommand();
    clearMainThreadFunctionQueue();
    DestroyWindow(m_sink);
    // The limit is not part of the fixture, so the 400 ms set by the runaway script test would
    // otherwise carry over into later tests.
    webview::SetScriptTimeLimitForTesting(std::chrono::seconds(5));
  }

  void Serve(const std::string& target, const std::string& body) {
    // Targets are matched exactly against the request, leading slash included. Serving the same
    // target again replaces its body.
    std::lock_guard<std::mutex> hold(m_pagesLock);
    m_pages[target] = body;
  }

  // Runs both loops until `count` reports arrived; false after 10 s.
  bool WaitReports(size_t count) {
    // One deadline covers the whole wait, however many reports are due. `count` is the total since
    // g_reports was last cleared: after one report, WaitReports(2) waits for one more.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (g_reports.size() < count) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      // Both queues have to be served: the report is a platform message, while the work leading up
      // to it may need Qt events.
      platform::DispatchPendingMessages();
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      // Sleeps for at most 10 ms and wakes early for a platform message, so the loop neither spins
      // nor leaves Qt events waiting for long.
      pollfd p{platform::MessageWakeFd(), POLLIN, 0};
      ::poll(&p, 1, 10);
    }
    return true;
  }

  // Loads `target` and waits for its report; false when it did not load.
  bool Load(const std::string& target) {
    // Counting from the present total lets a test call this repeatedly. With one report already
    // there it waits for the second and then checks the code of that one.
    const size_t before = g_reports.size();
    m_view.LoadUrl(m_server.Url(target).c_str());
    return WaitReports(before + 1) && g_reports.back().lParam == 0;
  }

  std::string RunJs(const char16_t* script) {
    CDuiString result;
    // A marker is returned instead of an empty string because a script can succeed with an empty
    // result, as `var x; x` does.
    if (!m_view.runJS(script, &result)) return "<failed>";
    return QString::fromStdU16String(std::u16string(result)).toStdString();
  }

  QImage Paint() {
    QImage img(400, 300, QImage::Format_ARGB32);
    // On a white ground, dark pixels can only come from what the view draws, which the pixel count
    // in the first test relies on.
    img.fill(Qt::white);
    QPainter painter(&img);
    kit::PaintDC dc{&painter, nullptr};
    m_view.DoPaint(kit::ToHDC(&dc), RECT{0, 0, 400, 300});
    painter.end();
    return img;
  }

  void Click(int x, int y) {
    // Only the button release is sent, straight to the view with no window involved; that is
    // enough for the view to act on a link or an onclick handler.
    TEventUI e;
    e.Type = UIEVENT_BUTTONUP;
    e.ptMouse = POINT{x, y};
    m_view.DoEvent(e);
  }

  // The lock and the pages are declared before the server, so they are destroyed after it and its
  // threads never find them gone.
  std::mutex m_pagesLock;
  std::map<std::string, std::string> m_pages;  // guarded by m_pagesLock; read by server threads
  TestHttpServer m_server{[this](const TestRequest& req, TestConnection& conn) {
    if (req.target == "/slow") {
      conn.Respond(200, std::string(1 << 20, 'x'));  // replaced long before it is read
      return;
    }
    // The page is copied out under the lock and sent after the lock is released, so a slow reader
    // of a 200 response does not hold up Serve().
    std::string body;
    {
      std::lock_guard<std::mutex> hold(m_pagesLock);
      auto it = m_pages.find(req.target);
      if (it == m_pages.end()) {
        conn.Respond(404, "gone");
        return;
      }
      body = it->second;
    }
    conn.Respond(200, body, "Content-Type: text/html\r\n");
  }};
  HWND m_sink = nullptr;
  RecordingHandler m_handler;
  CWebkitUI m_view;
};

TEST_F(WebkitViewTest, LoadedPageIsReportedAndShown) {
  m_view.LoadUrl(m_server.Url("/page").c_str());
  ASSERT_TRUE(WaitReports(1));
  EXPECT_EQ(g_reports[0].wParam, reinterpret_cast<WPARAM>(&m_handler));
  EXPECT_EQ(g_reports[0].lParam, 0);
  EXPECT_FALSE(m_view.IsLoading());
  EXPECT_NE(std::u16string(m_view.GetPageText()).find(u"Tarvello news"), std::u16string::npos);

  const QImage img = Paint();
  // The picture is kept for looking at by eye; no check reads the file.
  const auto out = std::filesystem::temp_directory_path() / "uikit_webview_page.png";
  img.save(QString::fromStdString(out.string()));
  // Counts pixels darker than mid grey in the top 120 rows, 48,000 pixels in all. The low bar of
  // 50 keeps the check independent of the font.
  int dark = 0;
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 400; ++x) dark += qGray(img.pixel(x, y)) < 128;
  EXPECT_GT(dark, 50) << "the page text is painted";
}

TEST_F(WebkitViewTest, FailedLoadsReportANonZeroCode) {
  struct Case {
    std::u16string url;
    LPARAM code;
  };
  // An HTTP failure reports its status as the code, while an address that is refused or cannot be
  // parsed reports -1. The empty address is reported too, not silently dropped.
  const std::vector<Case> cases = {
      {m_server.Url("/missing"), 404},
      {u"file:///etc/passwd", -1},
      {u"javascript:note('loaded')", -1},
      {u"not a url", -1},
      {u"", -1},
  };
  for (const Case& c : cases) {
    // Each case starts from an empty list, so g_reports[0] belongs to the address just loaded.
    g_reports.clear();
    m_view.LoadUrl(c.url.c_str());
    ASSERT_TRUE(WaitReports(1)) << std::string(c.url.begin(), c.url.end());
    EXPECT_EQ(g_reports[0].lParam, c.code) << std::string(c.url.begin(), c.url.end());
    EXPECT_FALSE(m_view.IsLoading());
  }
  EXPECT_EQ(m_server.RequestCount(), 1) << "only the http address was fetched";
  EXPECT_TRUE(g_calls.empty()) << "a javascript: address is not run as a load";
}

TEST_F(WebkitViewTest, StoppedAndReplacedLoadsAreIgnored) {
  // Stop() tells whether it ended a load: false when idle, true just below, where the stopped load
  // still sends its report.
  EXPECT_FALSE(m_view.Stop()) << "nothing runs yet";
  m_view.LoadUrl(m_server.Url("/slow").c_str());
  EXPECT_TRUE(m_view.Stop());
  ASSERT_TRUE(WaitReports(1));
  EXPECT_EQ(g_reports[0].lParam, CWebkitHandler::kLoadIgnored);

  g_reports.clear();
  m_view.LoadUrl(m_server.Url("/slow").c_str());
  m_view.LoadUrl(m_server.Url("/page").c_str());
  // Two loads give two reports, in order: the replaced one as ignored, then the page that took its
  // place.
  ASSERT_TRUE(WaitReports(2));
  EXPECT_EQ(g_reports[0].lParam, CWebkitHandler::kLoadIgnored);
  EXPECT_EQ(g_reports[1].lParam, 0);
  EXPECT_NE(std::u16string(m_view.GetPageText()).find(u"Tarvello"), std::u16string::npos);
}

TEST_F(WebkitViewTest, ScriptBlocksRunInOrderBeforeTheLoadIsReported) {
  Serve("/scripts",
        "<html><head><script>note('first');</script></head><body><p>Shown text</p>"
        "<script type=\"text/javascript\">throw new Error('broken block');</script>"
        "<script>note('never', 1 +);</script>"
        "<SCRIPT>var s = '</p><b>not markup</b>'; note('fourth');</SCRIPT>"
        "<script type=\"text/template\">note('template')</script>"
        "<!-- <script>note('commented')</script> -->"
        "<script>note('shims', typeof window, typeof location.href, typeof console.log); console.log('to the trace');"
        " alert('ignored'); note('last');</script></body></html>");
  ASSERT_TRUE(Load("/scripts"));
  // A block that throws or does not parse is skipped without stopping the later ones. "never" is
  // missing because its block fails to parse before anything in it runs; the template and the
  // commented block are not run at all.
  const std::vector<std::string> expected = {"first", "fourth", "shims", "last", "finished 0"};
  // This must be an ASSERT: the next line indexes the third note() call, "shims", and its
  // arguments 1 to 3.
  ASSERT_EQ(g_timeline, expected);
  const std::vector<std::string> shims = {g_calls[2][1].utf8, g_calls[2][2].utf8, g_calls[2][3].utf8};
  EXPECT_EQ(shims, (std::vector<std::string>{"object", "string", "function"}));
  const std::u16string text(m_view.GetPageText());
  EXPECT_NE(text.find(u"Shown text"), std::u16string::npos);
  EXPECT_EQ(text.find(u"not markup"), std::u16string::npos) << "script text is not shown";
}

TEST_F(WebkitViewTest, ArgumentsReachNativeFunctionsWithTheirKinds) {
  // Before any page: runJS has an empty engine with the bound functions.
  struct Case {
    // The four vectors run in parallel: entry i of each describes argument i of the call.
    const char16_t* script;
    std::vector<std::string> kinds;
    std::vector<std::string> utf8;
    std::vector<int> numbers;
    std::vector<bool> truths;
  };
  // Numbers are cut and wrapped to int: 42.9 gives 42, and 4294967297, which is 2^32 + 1, gives 1.
  // Text that is no number gives 0. An object reads as 0 yet counts as true.
  const std::vector<Case> cases = {
      {u"note('中文 text')", {"string"}, {"中文 text"}, {0}, {true}},
      {u"note('12')", {"string"}, {"12"}, {12}, {true}},
      {u"note(42.9, -1, 4294967297)", {"number", "number", "number"}, {"42.9", "-1", "4294967297"}, {42, -1, 1},
       {true, true, true}},
      {u"note(true, false)", {"boolean", "boolean"}, {"true", "false"}, {1, 0}, {true, false}},
      {u"note(null, undefined, {a: 1})", {"other", "other", "other"}, {"null", "undefined", "[object Object]"},
       {0, 0, 0}, {false, false, true}},
      {u"note()", {}, {}, {}, {}},
      {u"note('', 0, '\\u4e2d')", {"string", "number", "string"}, {"", "0", "中"}, {0, 0, 0}, {false, false, true}},
  };
  for (const Case& c : cases) {
    g_calls.clear();
    const std::string where = QString::fromStdU16String(c.script).toStdString();
    // "true" is what Note returns, so this also shows that the native result came back through the
    // script.
    ASSERT_EQ(RunJs(c.script), "true") << where;
    ASSERT_EQ(g_calls.size(), 1u) << where;
    const std::vector<Arg>& args = g_calls[0];
    // Stops before the loop could index the expected vectors past their end.
    ASSERT_EQ(args.size(), c.kinds.size()) << where;
    for (size_t i = 0; i < args.size(); ++i) {
      EXPECT_EQ(args[i].kind, c.kinds[i]) << where << " #" << i;
      EXPECT_EQ(args[i].utf8, c.utf8[i]) << where << " #" << i;
      EXPECT_EQ(args[i].wide, QString::fromStdString(c.utf8[i]).toStdU16String()) << where << " #" << i;
      EXPECT_EQ(args[i].number, c.numbers[i]) << where << " #" << i;
      EXPECT_EQ(args[i].truth, c.truths[i]) << where << " #" << i;
    }
  }
}

TEST_F(WebkitViewTest, ResultsOfNativeFunctionsReachThePage) {
  ASSERT_TRUE(Load("/page"));
  struct Case {
    const char16_t* script;
    std::string result;
  };
  // Each script's last expression is its result. In the stash case both calls sit in one script,
  // yet the handle taken by the first already reads as undefined in the second.
  const std::vector<Case> cases = {
      {u"echo('中文') === '中文'", "true"},
      {u"typeof echo(5)", "string"},
      {u"echo(5) + 1", "51"},
      {u"flag(1) === true && flag('') === false", "true"},
      {u"typeof nothing()", "undefined"},
      {u"note.length + ',' + nothing.length", "1,0"},
      {u"typeof unboundName", "undefined"},
      {u"stash('kept'), recall('other')", "undefined"},  // a handle does not outlive its call
      // The engine gives pages nothing beyond the language and our functions.
      {u"[typeof Qt, typeof print, typeof require, typeof XMLHttpRequest, typeof setTimeout].join()",
       "undefined,undefined,undefined,undefined,undefined"},
      {u"location.href = 'http://elsewhere/'; location.href === location.toString()", "true"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RunJs(c.script), c.result) << QString::fromStdU16String(c.script).toStdString();
  // The last case assigned another address to location.href; reading it again still gives the
  // page's own.
  EXPECT_EQ(RunJs(u"location.href"), QString::fromStdU16String(m_server.Url("/page")).toStdString());
  EXPECT_FALSE(m_view.IsLoading()) << "a script cannot navigate through location";
}

TEST_F(WebkitViewTest, RunJsCallsPageFunctionsAndReportsErrors) {
  Serve("/skin",
        "<p>Skins</p><script>var done = [];"
        "function downloadSkinComplete(id, result) { done.push(id + ':' + result); note('complete', id, result);"
        " return done.join(); }</script>");
  ASSERT_TRUE(Load("/skin"));
  // The page returns its whole list joined with commas, so the second call shows the first entry
  // as well, which only works if both run in the same engine.
  EXPECT_EQ(RunJs(u"downloadSkinComplete(\"7\",\"0\")"), "7:0");
  EXPECT_EQ(RunJs(u"downloadSkinComplete(\"8\",\"1\")"), "7:0,8:1") << "page globals persist between calls";
  ASSERT_EQ(g_calls.size(), 2u);
  EXPECT_EQ(g_calls[1][1].utf8, "8");
  EXPECT_EQ(g_calls[1][1].kind, "string");

  // A syntax error, a thrown Error, a thrown plain string, an unknown name and a property read on
  // null: each has to make runJS return false.
  const std::vector<const char16_t*> failing = {
      u"1 +", u"throw new Error('x')", u"throw 'text'", u"missingFunction()", u"(function () { null.x; })()",
  };
  for (const char16_t* script : failing) {
    // Preset so that the check below can tell an untouched result from one that was emptied.
    CDuiString result(u"unchanged");
    EXPECT_FALSE(m_view.runJS(script, &result)) << QString::fromStdU16String(script).toStdString();
    EXPECT_EQ(std::u16string(result), u"unchanged");
  }
  EXPECT_FALSE(m_view.runJS(nullptr));
  // Still the two entries pushed above. The next line shows that a script ending in undefined
  // succeeds with an empty string, not with the word "undefined".
  EXPECT_EQ(RunJs(u"done.length"), "2") << "errors leave the page's engine usable";
  EXPECT_EQ(RunJs(u"var x; x"), "");
}

TEST_F(WebkitViewTest, EachLoadGetsFreshGlobals) {
  Serve("/one", "<p>One</p><script>var leftover = 'old'; window.shared = 1;</script>");
  Serve("/two", "<p>Two</p><script>note(typeof leftover, typeof shared);</script>");
  ASSERT_TRUE(Load("/one"));
  // A var and a property set on window both become plain globals: 'old' + 1 gives "old1".
  EXPECT_EQ(RunJs(u"leftover + shared"), "old1");
  ASSERT_TRUE(Load("/two"));
  // Only /two calls note(), so its single call is the first entry.
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0][0].utf8, "undefined");
  EXPECT_EQ(g_calls[0][1].utf8, "undefined");
  EXPECT_EQ(RunJs(u"typeof leftover"), "undefined");
}

TEST_F(WebkitViewTest, BindingsMadeAfterALoadReachThePage) {
  Serve("/own", "<p>Own</p><script>function late() { return 'page'; }</script>");
  ASSERT_TRUE(Load("/page"));
  EXPECT_EQ(RunJs(u"typeof late"), "undefined");
  // The page is already loaded, so the new name has to reach its live engine and not just the next
  // one.
  jsBindFunction("late", &Echo, 1);
  EXPECT_EQ(RunJs(u"late('bound')"), "bound");
  // Binding a null function removes the name again.
  jsBindFunction("late", nullptr, 0);
  EXPECT_EQ(RunJs(u"typeof late"), "undefined");

  // A page's own function of the same name is not removed with the binding.
  jsBindFunction("late", &Echo, 1);
  ASSERT_TRUE(Load("/own"));
  // The page's declaration wins over the binding: Echo would have returned "x".
  EXPECT_EQ(RunJs(u"late('x')"), "page");
  jsBindFunction("late", nullptr, 0);
  EXPECT_EQ(RunJs(u"late('x')"), "page");
}

TEST_F(WebkitViewTest, LinksAndOnclickHandlersRunScripts) {
  // One clickable line per element, far enough apart to click each alone.
  Serve("/click",
        "<html><body style=\"font-size:20px\">"
        "<p><a href=\"javascript:note('link','%E4%B8%AD%20x')\">LINK LINK LINK</a></p>"
        "<p><span onclick=\"note('span', 3); return false;\">SPAN SPAN SPAN</span></p>"
        "<p><button onclick='note(&quot;button&quot;, true)'>BUTTON BUTTON</button></p>"
        "<p><a href=\"/next\" onclick=\"note('cancel'); return false\">CANCEL CANCEL</a></p>"
        "<p><img src=\"none.png\" width=\"120\" height=\"20\" onclick=\"note('image')\"></p>"
        "<p><a href=\"#top\" onclick=\"note('anchor')\">ANCHOR ANCHOR</a></p>"
        "<p><a href=\"/next\" onclick=\"note('follow')\">FOLLOW FOLLOW</a></p>"
        "</body></html>");
  m_view.SetPos(RECT{0, 0, 400, 800}, false);  // every line in view, whatever the font
  ASSERT_TRUE(Load("/click"));
  // Drops the "finished 0" of loading /click, so that only the clicks below are compared.
  g_timeline.clear();
  // Clicks down the left edge every 2 pixels until a load starts. The cancelled link and the
  // "#top" link must therefore not start one: either would end the loop early and leave the later
  // tags out.
  for (int y = 0; y < 800 && !m_view.IsLoading(); y += 2) Click(8, y);
  ASSERT_TRUE(m_view.IsLoading()) << "the last link loads its page";
  // Each line is clicked a few times over; keep the first of each run.
  std::vector<std::string> tags;
  for (const std::string& t : g_timeline)
    if (tags.empty() || tags.back() != t) tags.push_back(t);
  // The last onclick does not return false, so its link is followed after the note, unlike the
  // "cancel" one.
  const std::vector<std::string> expected = {"link", "span", "button", "cancel", "image", "anchor", "follow"};
  EXPECT_EQ(tags, expected);
  EXPECT_EQ(g_calls[0][1].utf8, "中 x") << "javascript: code is percent-decoded";
  // The first report is that of /click, the second that of the page the last link opened.
  ASSERT_TRUE(WaitReports(2));
  EXPECT_EQ(g_reports[1].lParam, 0);
  EXPECT_EQ(std::u16string(m_view.GetUrl()), m_server.Url("/next"));
  EXPECT_NE(std::u16string(m_view.GetPageText()).find(u"Next page"), std::u16string::npos);
}

TEST_F(WebkitViewTest, ExternalScriptsRunInDocumentOrder) {
  Serve("/ext",
        "<p>Ext</p><script>note('1')</script><script src=\"/a.js\"></script><script>note('3')</script>"
        "<script src=\"missing.js\"></script><script src=\"file:///etc/hostname\"></script>"
        "<script src=\"/broken.js\"></script><script>note('5', typeof fromA)</script>");
  Serve("/a.js", "var fromA = 1; note('2');");
  Serve("/broken.js", "note('4'); }");
  ASSERT_TRUE(Load("/ext"));
  // "4" is missing although its note() comes before the stray brace: a file that does not parse
  // runs no part of itself. The missing file and the file: address add nothing and do not fail the
  // load.
  const std::vector<std::string> expected = {"1", "2", "3", "5", "finished 0"};
  EXPECT_EQ(g_timeline, expected);
  // The last call is note('5', typeof fromA), so a variable set by an external file is visible to
  // a later inline block.
  EXPECT_EQ(g_calls.back()[1].utf8, "number");
}

TEST_F(WebkitViewTest, AScriptThatLoadsAnotherPageEndsItsOwnLoad) {
  Serve("/hop", "<p>Hop</p><script>note('a'); go(location.href.replace('/hop', '/page'));</script>"
                "<script>note('b')</script>");
  m_view.LoadUrl(m_server.Url("/hop").c_str());
  ASSERT_TRUE(WaitReports(2));
  // "b" does not appear: once go() has replaced the load, the remaining blocks of the old page are
  // dropped.
  const std::vector<std::string> expected = {"a", "go", "finished -999", "finished 0"};
  EXPECT_EQ(g_timeline, expected);
  EXPECT_NE(std::u16string(m_view.GetPageText()).find(u"Tarvello news"), std::u16string::npos);
}

TEST_F(WebkitViewTest, ARunawayScriptIsStoppedAndTheLoadGoesOn) {
  // Set before the load, as the first script block already runs into it; the short limit keeps the
  // test quick.
  webview::SetScriptTimeLimitForTesting(std::chrono::milliseconds(400));
  Serve("/loop", "<p>Loop</p><script>while (true) {}</script><script>note('after')</script>");
  ASSERT_TRUE(Load("/loop"));
  const std::vector<std::string> expected = {"after", "finished 0"};
  EXPECT_EQ(g_timeline, expected);
  // The same limit applies to runJS, here with a loop that keeps entering a native function.
  EXPECT_FALSE(m_view.runJS(u"for (;;) { nothing(); }"));
  EXPECT_EQ(RunJs(u"1 + 1"), "2") << "the engine runs again after a stop";
}

TEST_F(WebkitViewTest, LayoutsNameTheControlWebkit) {
  std::unique_ptr<CControlUI> control(CDialogBuilder::CreateKitControl(u"Webkit"));
  ASSERT_NE(control, nullptr);
  EXPECT_NE(control->GetInterface(u"Webkit"), nullptr);
}

TEST_F(WebkitViewTest, BoundFunctionsKnowWhichPageCalledThem) {
  EXPECT_EQ(RunJs(u"whence()"), "about:blank");
  ASSERT_TRUE(Load("/page"));
  EXPECT_EQ(QString::fromStdString(RunJs(u"whence()")).toStdU16String(), m_server.Url("/page"));
  // A null state yields an empty string, not a null pointer, from which std::string could not be
  // built.
  EXPECT_EQ(std::string(jsGetPageUrl(nullptr)), "");
}

TEST_F(WebkitViewTest, AboutBlankIsAnEmptyPageWithoutAFetch) {
  ASSERT_TRUE(Load("/page"));
  // Taken after /page was fetched, so an equal count below means that about:blank asked the server
  // for nothing.
  const int requests = m_server.RequestCount();
  m_view.LoadUrl(u"about:blank");
  ASSERT_TRUE(WaitReports(2));
  EXPECT_EQ(g_reports[1].lParam, 0);
  EXPECT_TRUE(m_view.GetPageText().IsEmpty());
  EXPECT_EQ(m_server.RequestCount(), requests);
  EXPECT_EQ(RunJs(u"whence()"), "about:blank");
}

// A real window, so that Tab passes through the window's focus handling. The test expects its
// layout to hold a control named "web" and, next in Tab order, one named "after".
class WebWindow : public WindowImplBase {
 public:
  LPCTSTR GetWindowClassName() const override { return u"WebTest"; }
  CDuiString GetSkinFolder() override { return CDuiString::FromUtf8(UIKIT_TEST_SKIN) + u"/"; }
  CDuiString GetSkinFile() override { return u"xml/WebSample.xml"; }
};

TEST_F(WebkitViewTest, TabWalksThePagesLinksAndEnterFollowsTheFocusedOne) {
  Serve("/tabs",
        "<html><body style=\"font-size:20px\"><p>Plain text first</p>"
        "<p><a href=\"javascript:note('one')\">ONE</a> and "
        "<span onclick=\"note('two'); return false\">TWO</span></p>"
        "<p><a href=\"/next\">THREE</a></p></body></html>");
  WebWindow wnd;
  HWND h = wnd.Create(nullptr, u"web", UI_WS_POPUP | UI_WS_VISIBLE, 0);
  QWidget* w = kit::WidgetOf(h);
  // Key and mouse events and the grabbed pictures below need the window to be on screen.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
  CPaintManagerUI& pm = wnd.GetPaintManager();
  auto* view = static_cast<CWebkitUI*>(pm.FindControl(u"web"));
  ASSERT_NE(view, nullptr);
  // This view comes from the layout and is not m_view; sharing the fixture's handler is what lets
  // WaitReports see its loads.
  view->SetClientHandler(&m_handler);
  view->LoadUrl(m_server.Url("/tabs").c_str());
  ASSERT_TRUE(WaitReports(1));
  // Two links and the span with an onclick; the plain text is no stop.
  EXPECT_EQ(view->GetFocusStopCount(), 3);

  // A click on the page gives the view the window's focus.
  const RECT vr = view->GetPos();
  // The point lies away from the links, near the bottom, so the view takes the focus without any
  // stop becoming current.
  QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(vr.left + 200, vr.bottom - 10));
  EXPECT_EQ(pm.GetFocus(), view);
  EXPECT_EQ(view->GetFocusStop(), -1);
  auto texts = [&] {
    std::vector<std::string> out;
    for (int i = 0; i < 5; ++i) {
      QTest::keyClick(w, Qt::Key_Tab);
      // Records the stop's text while the view has the focus, otherwise the name of the focused
      // control; the last "" in the expected list is a control without a name.
      out.push_back(pm.GetFocus() == view ? view->GetFocusStopText().ToUtf8() : pm.GetFocus()->GetName().ToUtf8());
    }
    return out;
  };
  // Past the last stop the focus goes on to the button, then round again.
  EXPECT_EQ(texts(), (std::vector<std::string>{"ONE", "TWO", "THREE", "after", ""}));
  QTest::keyClick(w, Qt::Key_Tab);
  EXPECT_EQ(view->GetFocusStopText().ToUtf8(), "ONE");

  // The focus mark shows around the current stop.
  w->grab().save(QString::fromStdString((std::filesystem::temp_directory_path() / "uikit_webview_focus.png").string()));
  // Counts the pixels of the grabbed window that have exactly the focus mark's colour.
  auto marked = [&] {
    const QImage img = w->grab().toImage();
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) n += img.pixel(x, y) == qRgb(0xCC, 0xE4, 0xF7);
    return n;
  };
  EXPECT_GT(marked(), 20);

  QTest::keyClick(w, Qt::Key_Tab);
  // Removes the report of the page load, so the exact comparisons below see only the notes made by
  // Enter.
  g_timeline.clear();
  QTest::keyClick(w, Qt::Key_Return);
  EXPECT_EQ(g_timeline, std::vector<std::string>{"two"});
  QTest::keyClick(w, Qt::Key_Tab, Qt::ShiftModifier);
  EXPECT_EQ(view->GetFocusStopText().ToUtf8(), "ONE");
  QTest::keyClick(w, Qt::Key_Return);
  EXPECT_EQ(g_timeline, (std::vector<std::string>{"two", "one"}));
  QTest::keyClick(w, Qt::Key_Tab, Qt::ShiftModifier);
  EXPECT_EQ(view->GetFocusStop(), -1) << "before the first stop";
  EXPECT_NE(pm.GetFocus(), view);
  EXPECT_EQ(marked(), 0);

  // Enter on a link loads it.
  pm.SetFocus(view);
  // Focus starts before the first stop, so three Tabs go through ONE and TWO to THREE.
  for (int i = 0; i < 3; ++i) QTest::keyClick(w, Qt::Key_Tab);
  EXPECT_EQ(view->GetFocusStopText().ToUtf8(), "THREE");
  QTest::keyClick(w, Qt::Key_Return);
  ASSERT_TRUE(WaitReports(2));
  EXPECT_EQ(std::u16string(view->GetUrl()), m_server.Url("/next"));
  // The handler belongs to the fixture, so the window's view lets go of it before the window
  // closes.
  view->SetClientHandler(nullptr);
  wnd.SendMessage(WM_CLOSE);
}

}  // namespace
