// The web view against a loopback HTTP server: load reports, refused schemes,
// stopped and replaced loads, and the script functions bound by name.

#include <gtest/gtest.h>
#include <poll.h>

#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <chrono>
#include <filesystem>
#include <vector>

#include "KitInternal.h"
#include "TestHttpServer.h"
#include "platform/Message.h"
#include "platform/Window.h"
#include "runtime/MainThread.h"
#include "runtime/http/HttpCommand.h"
#include "uikit/DialogBuilder.h"
#include "uikit/WebkitUI.h"

using namespace DuiLib;

namespace {

struct Report {
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
};
std::vector<Report> g_reports;

LRESULT ReportProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WebkitLoadUrlFinished) {
    g_reports.push_back(Report{msg, wParam, lParam});
    return 0;
  }
  return DefWindowProcW(hWnd, msg, wParam, lParam);
}

const char kPage[] =
    "<html><body><p><a href=\"js:onPick('a \\'b\\'', -2.5)\">PICK PICK PICK PICK</a></p>"
    "<h1>Tarvello news</h1><p>Second <a href=\"/next\">page</a></p></body></html>";

class WebkitViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!QApplication::instance()) {
      static int argc = 1;
      static char name[] = "uikit_tests_webview";
      static char* argv[] = {name, nullptr};
      new QApplication(argc, argv);
    }
    initializeMainThread();
    CHttpCommand::InitGlobalCommand();
    g_reports.clear();
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = &ReportProc;
    wc.lpszClassName = u"WebkitViewTestSink";
    RegisterClassExW(&wc);
    m_sink = CreateWindowExW(0, u"WebkitViewTestSink", u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(m_sink, nullptr);
    m_handler.Init(m_sink, WebkitLoadUrlFinished);
    m_view.SetClientHandler(&m_handler);
    m_view.SetPos(RECT{0, 0, 400, 300}, false);
  }

  void TearDown() override {
    m_view.Stop();
    CHttpCommand::UnInitGlobalCommand();
    clearMainThreadFunctionQueue();
    DestroyWindow(m_sink);
  }

  // Runs both loops until `count` reports arrived; false after 10 s.
  bool WaitReports(size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (g_reports.size() < count) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      platform::DispatchPendingMessages();
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      pollfd p{platform::MessageWakeFd(), POLLIN, 0};
      ::poll(&p, 1, 10);
    }
    return true;
  }

  QImage Paint() {
    QImage img(400, 300, QImage::Format_ARGB32);
    img.fill(Qt::white);
    QPainter painter(&img);
    kit::PaintDC dc{&painter, nullptr};
    m_view.DoPaint(kit::ToHDC(&dc), RECT{0, 0, 400, 300});
    painter.end();
    return img;
  }

  void Click(int x, int y) {
    TEventUI e;
    e.Type = UIEVENT_BUTTONUP;
    e.ptMouse = POINT{x, y};
    m_view.DoEvent(e);
  }

  TestHttpServer m_server{[](const TestRequest& req, TestConnection& conn) {
    if (req.target == "/page")
      conn.Respond(200, kPage, "Content-Type: text/html\r\n");
    else if (req.target == "/next")
      conn.Respond(200, "<p>Next page</p>", "Content-Type: text/html\r\n");
    else if (req.target == "/slow")
      conn.Respond(200, std::string(1 << 20, 'x'));  // replaced long before it is read
    else
      conn.Respond(404, "gone");
  }};
  HWND m_sink = nullptr;
  CWebkitHandler m_handler;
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
  const auto out = std::filesystem::temp_directory_path() / "uikit_webview_page.png";
  img.save(QString::fromStdString(out.string()));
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
  const std::vector<Case> cases = {
      {m_server.Url("/missing"), 404},
      {u"file:///etc/passwd", -1},
      {u"javascript:alert(1)", -1},
      {u"not a url", -1},
      {u"", -1},
  };
  for (const Case& c : cases) {
    g_reports.clear();
    m_view.LoadUrl(c.url.c_str());
    ASSERT_TRUE(WaitReports(1)) << std::string(c.url.begin(), c.url.end());
    EXPECT_EQ(g_reports[0].lParam, c.code) << std::string(c.url.begin(), c.url.end());
    EXPECT_FALSE(m_view.IsLoading());
  }
  EXPECT_EQ(m_server.RequestCount(), 1) << "only the http address was fetched";
}

TEST_F(WebkitViewTest, StoppedAndReplacedLoadsAreIgnored) {
  EXPECT_FALSE(m_view.Stop()) << "nothing runs yet";
  m_view.LoadUrl(m_server.Url("/slow").c_str());
  EXPECT_TRUE(m_view.Stop());
  ASSERT_TRUE(WaitReports(1));
  EXPECT_EQ(g_reports[0].lParam, CWebkitHandler::kLoadIgnored);

  g_reports.clear();
  m_view.LoadUrl(m_server.Url("/slow").c_str());
  m_view.LoadUrl(m_server.Url("/page").c_str());
  ASSERT_TRUE(WaitReports(2));
  EXPECT_EQ(g_reports[0].lParam, CWebkitHandler::kLoadIgnored);
  EXPECT_EQ(g_reports[1].lParam, 0);
  EXPECT_NE(std::u16string(m_view.GetPageText()).find(u"Tarvello"), std::u16string::npos);
}

TEST_F(WebkitViewTest, RunJsCallsBoundFunctionsOnly) {
  std::vector<TJsArg> got;
  CWebkitUI::BindFunction(u"setSkin", [&](const std::vector<TJsArg>& args) {
    got = args;
    return CDuiString(u"ok");
  }, 3);
  CDuiString result;
  ASSERT_TRUE(m_view.runJS(u" setSkin('dark', \"x\\u0041\\n\", -12.5e1); ", &result));
  EXPECT_EQ(std::u16string(result), u"ok");
  ASSERT_EQ(got.size(), 3u);
  EXPECT_FALSE(got[0].bNumber);
  EXPECT_EQ(std::u16string(got[0].text), u"dark");
  EXPECT_EQ(std::u16string(got[1].text), u"xA\n");
  EXPECT_TRUE(got[2].bNumber);
  EXPECT_DOUBLE_EQ(got[2].number, -125.0);

  const std::vector<std::u16string> refused = {
      u"setSkin('a', 'b')",              // wrong argument count
      u"other('a')",                     // not bound
      u"setSkin('a', 'b', 1); evil()",   // more than one call
      u"setSkin('a', 'b', 1 + 1)",       // expressions
      u"setSkin('a', b, 1)",             // names as arguments
      u"setSkin('a, 'b', 1)",            // broken string
      u"setSkin('a', 'b', 1",            // unclosed
      u"",
  };
  for (const auto& script : refused) {
    got.clear();
    EXPECT_FALSE(m_view.runJS(script.c_str())) << std::string(script.begin(), script.end());
    EXPECT_TRUE(got.empty());
  }
  CWebkitUI::UnbindFunction(u"setSkin");
  EXPECT_FALSE(m_view.runJS(u"setSkin('a', 'b', 1)"));
}

TEST_F(WebkitViewTest, LinksCallBoundFunctionsOrOpenPages) {
  std::vector<TJsArg> got;
  CWebkitUI::BindFunction(u"onPick", [&](const std::vector<TJsArg>& args) {
    got = args;
    return CDuiString();
  }, 2);
  m_view.LoadUrl(m_server.Url("/page").c_str());
  ASSERT_TRUE(WaitReports(1));
  Click(10, 8);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(std::u16string(got[0].text), u"a 'b'");
  EXPECT_DOUBLE_EQ(got[1].number, -2.5);
  CWebkitUI::UnbindFunction(u"onPick");

  // A relative link opens in the view, resolved against the page address.
  const QImage img = Paint();
  (void)img;
  for (int y = 60; y < 300 && !m_view.IsLoading(); y += 2)
    for (int x = 0; x < 200 && !m_view.IsLoading(); x += 4) Click(x, y);
  ASSERT_TRUE(m_view.IsLoading());
  ASSERT_TRUE(WaitReports(2));
  EXPECT_EQ(g_reports[1].lParam, 0);
  EXPECT_EQ(std::u16string(m_view.GetUrl()), m_server.Url("/next"));
  EXPECT_NE(std::u16string(m_view.GetPageText()).find(u"Next page"), std::u16string::npos);
}

TEST_F(WebkitViewTest, LayoutsNameTheControlWebkit) {
  std::unique_ptr<CControlUI> control(CDialogBuilder::CreateKitControl(u"Webkit"));
  ASSERT_NE(control, nullptr);
  EXPECT_NE(control->GetInterface(u"Webkit"), nullptr);
}

}  // namespace
