// The script bridge through the real web view: pages served by a loopback
// HTTP server call the bound functions; only pages of the configured hosts
// may act.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <map>
#include <mutex>

#include "App/JsFunc.h"
#include "ListTestEnv.h"
#include "TestHttpServer.h"
#include "dialogs/AlterSurfaceDlg.h"
#include "dialogs/CommonDlgMgr.h"
#include "dialogs/MivoraLiveDlg.h"
#include "messra/IMDataMgr.h"
#include "messra/IMMain.h"
#include "messra/IMSysCfgMgr.h"
#include "platform/Message.h"
#include "platform/Text.h"
#include "runtime/MainThread.h"
#include "runtime/http/HttpCommand.h"
#include "setvara/AppConfig.h"
#include "uikit/WebkitUI.h"
#include "uikit/WinUser.h"

using namespace DuiLib;

namespace {



struct Request {
  std::string name;
  ProtoValue value;
};

// Adds its own address to IMMain's listeners for exactly its lifetime, so an instance must not be
// copied or moved. Events are kept in order of arrival, for tests that look through them after
// pumping messages.
class EventLog : public IMEventListener {
 public:
  EventLog() { IMMain::Instance().AddListener(this); }
  ~EventLog() override { IMMain::Instance().RemoveListener(this); }
  void OnIMEvent(unsigned long event, unsigned int, long, const ProtoValue& data) override {
    events.push_back({event, data});
  }
  std::vector<std::pair<unsigned long, ProtoValue>> events;
};

// Runs a real web view against a loopback server and records outgoing requests. The server is
// declared before the view and is therefore destroyed after it, so a page never outlives what it
// was loaded from.
class ScriptBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    initializeMainThread();
    CHttpCommand::InitGlobalCommand();
    clienttest::ResetData(10001);
    CIMSysCfgMgr::Instance().Clear();
    CAppConfig& config = CAppConfig::Instance();
    config.m_strWebCommunityUrl = m_server.Url("/community");
    config.m_strSkinPageUrl = u"https://shop.example.test/skins";
    config.m_strLiveUrl.clear();
    config.m_strLiveRoomUrl.clear();
    config.m_strResourceUrl = u"http://res.example.test";
    BindScriptFunctions();
    IMMain::SetRequestHookForTesting([this](const std::string& name, const ProtoValue& value) {
      requests.push_back({name, value});
    });
    m_view.SetPos(RECT{0, 0, 400, 300}, false);
  }
  void TearDown() override {
    // The hook captures this, so it is removed before anything else; a request made during the
    // rest of the teardown must not reach a fixture that is about to go away.
    IMMain::SetRequestHookForTesting(nullptr);
    m_view.Stop();
    // Closes live windows that a test left open, for example after an assertion ended it early, so
    // that the next test does not find them in the manager.
    for (int channel : {1, 2})
      if (CMivoraLiveDlg* live = CCommonDlgMgr::Instance().GetMivoraLiveDlg(static_cast<std::uint8_t>(channel)))
        DestroyWindow(live->GetHWND());
    if (CAlterSurfaceDlg* dlg = CCommonDlgMgr::Instance().GetAlterSurfaceDlg()) DestroyWindow(dlg->GetHWND());
    // The condition is never true, so this pumps messages for the full 50 ms. Work posted by the
    // windows destroyed above gets its turn before the HTTP commands and the main-thread queue are
    // shut down.
    clienttest::Pump([] { return false; }, 50);
    CHttpCommand::UnInitGlobalCommand();
    clearMainThreadFunctionQueue();
  }

  // Shows a page of `host` ("127.0.0.1" is the community's host).
  void Open(const std::string& host) {
    // The port and path are the same for either host, and localhost reaches the same server, so a
    // difference in behaviour can only come from the host name.
    const std::string url = "http://" + host + ":" + std::to_string(m_server.Port()) + "/community";
    m_view.LoadUrl(platform::Utf8ToWide(url).c_str());
    // A fatal assertion leaves only this helper; the calling test goes on, and its script calls
    // then fail on their own.
    ASSERT_TRUE(clienttest::Pump([&] { return !m_view.IsLoading(); }));
  }
  std::string Js(const std::string& script) {
    CDuiString result;
    // The marker keeps a script that could not be run apart from a bound function that answered
    // "false".
    if (!m_view.runJS(platform::Utf8ToWide(script).c_str(), &result)) return "<failed>";
    return platform::WideToUtf8(std::u16string(result));
  }
  std::vector<Request> Named(const std::string& name) const {
    std::vector<Request> out;
    for (const Request& r : requests)
      if (r.name == name) out.push_back(r);
    return out;
  }
  void OpenSkinDialog() {
    ASSERT_NE(CCommonDlgMgr::Instance().ShowAlterSurfaceDlg(nullptr, 0), nullptr);
  }

  // Answers any path with the same small page, so /community and /room both load without separate
  // handlers.
  TestHttpServer m_server{[](const TestRequest&, TestConnection& conn) {
    conn.Respond(200, "<html><body><p>Mivora</p></body></html>", "Content-Type: text/html\r\n");
  }};
  CWebkitUI m_view;
  std::vector<Request> requests;
};

TEST(ScriptBridgeHosts, OnlyHttpAddressesHaveAHost) {
  // The host comes back in lower case without user name or port. A backslash ends it just as a
  // slash does, so the fourth row gives evil.test and not the name after the @. Addresses that are
  // not http or https give an empty host.
  const std::pair<const char16_t*, const char16_t*> rows[] = {
      {u"http://Live.Example.test/room?x=1", u"live.example.test"},
      {u"https://user:pw@shop.example.test:8443/a", u"shop.example.test"},
      {u"http://127.0.0.1:8080", u"127.0.0.1"},
      {u"http://evil.test\\@shop.example.test/", u"evil.test"},
      {u"file:///etc/passwd", u""},
      {u"javascript:alert(1)", u""},
      {u"about:blank", u""},
      {u"", u""},
  };
  for (const auto& [url, host] : rows) EXPECT_EQ(jsfunc::HostOf(url), host) << platform::WideToUtf8(url);

  // A plain name has no slash, backslash or colon, is not empty and is not "..", so joined to a
  // folder it stays directly inside it.
  const std::pair<const char16_t*, bool> names[] = {
      {u"default", true},  {u"face_01", true}, {u"../../x", false}, {u"a/b", false},
      {u"a\\b", false},    {u"..", false},     {u"", false},        {u"c:x", false},
  };
  for (const auto& [name, plain] : names) EXPECT_EQ(jsfunc::IsPlainFileName(name), plain) << platform::WideToUtf8(name);
}

TEST_F(ScriptBridgeTest, PagesOfOtherHostsAreRefused) {
  Open("localhost");
  // With 15 stored, the "false" expected below is a refusal and not an unset value; the same
  // getter returns 15 once the page comes from the community's host.
  CIMSysCfgMgr::Instance().SetValue(274, ProtoValue(15), false);
  for (const char* call : {"getFontSize()", "getSkinId()", "localLog('x')", "DownLoad('default')",
                           "MivoraQuanRefresh()", "MivoraLiveOpenRoom('{}', 1)", "SendMessage(10002)"})
    EXPECT_EQ(Js(call), "false") << call;
  // The answer alone does not prove a refusal, so the side effects are checked as well: no
  // download was requested and no live window opened.
  EXPECT_TRUE(Named("DownloadFile").empty());
  EXPECT_EQ(CCommonDlgMgr::Instance().GetMivoraLiveDlg(1), nullptr);

  // The same calls from the community's host act.
  Open("127.0.0.1");
  EXPECT_EQ(Js("getFontSize()"), "15");
  EXPECT_EQ(Js("DownLoad('default')"), "true");
  EXPECT_EQ(Named("DownloadFile").size(), 1u);
}

TEST_F(ScriptBridgeTest, GettersReadTheSettingsWithTheirDefaults) {
  Open("127.0.0.1");
  // The uid equals the one SetUp passes to ResetData, so this is the record of the logged-in user.
  user_info& self = CIMDataMgr::Instance().UpsertUser(10001);
  self.ui16Level = 27;
  struct Row {
    const char* call;
    const char* empty;
    unsigned setting;
    int value;
    const char* stored;
  };
  const Row rows[] = {
      {"getFontSize()", "13", 274, 16, "16"},
      {"getSkinId()", "1", 263, 3, "3"},
      {"getBubbleId()", "1", 262, 4, "4"},
      {"getUseSelfSkin()", "0", 273, 1, "1"},
  };
  // Skin and bubble share the default 1, so this pass cannot tell them apart. All four values, 16,
  // 3, 4 and 1, are therefore stored before any is read again, and a getter using a neighbour's
  // setting would show the wrong one.
  for (const Row& r : rows) EXPECT_EQ(Js(r.call), r.empty) << r.call;
  for (const Row& r : rows) CIMSysCfgMgr::Instance().SetValue(r.setting, ProtoValue(r.value), false);
  for (const Row& r : rows) EXPECT_EQ(Js(r.call), r.stored) << r.call;
  EXPECT_EQ(Js("getUserLevel()"), "27");
}

TEST_F(ScriptBridgeTest, SkinDialogFunctionsNeedTheDialogAndCheckTheirArguments) {
  Open("127.0.0.1");
  for (const char* call : {"setFontSize('15')", "setUseSelfSkin('1')", "downloadSkin('1')", "downloadBubble('1')"})
    EXPECT_EQ(Js(call), "false") << "no dialog: " << call;
  // 13 is the fallback passed in, so getting it back shows that the refused setFontSize('15')
  // stored nothing.
  EXPECT_EQ(CIMSysCfgMgr::Instance().GetIntValue(274, 13), 13);

  OpenSkinDialog();
  CIMSysCfgMgr& settings = CIMSysCfgMgr::Instance();
  struct Row {
    const char* call;
    const char* result;
    unsigned setting;
    std::int64_t after;
  };
  // The rows share one store and must run in this order: a refused call is expected to leave what
  // an earlier row stored. The last number is 2^32 + 2, whose low 32 bits are 2; storing it whole
  // would show up in the 64-bit read.
  const Row rows[] = {
      {"setFontSize('0')", "false", 274, 13},
      {"setFontSize('big')", "false", 274, 13},
      {"setFontSize(15)", "false", 274, 13},  // a number, not a text
      {"setFontSize('15')", "true", 274, 15},
      {"setUseSelfSkin('5')", "true", 273, 1},
      {"setUseSelfSkin('0')", "true", 273, 0},
      {"setUseSelfSkin()", "false", 273, 0},
      {"downloadSkin()", "false", 263, 1},  // skin 0 is never installed
      {"downloadSkin('2')", "true", 263, 2},
      {"downloadSkin('4294967298')", "true", 263, 2},  // the low 32 bits
  };
  for (const Row& r : rows) {
    EXPECT_EQ(Js(r.call), r.result) << r.call;
    // The nested choice supplies the fallback for a setting not stored yet: 13 for 274, 1 for 263
    // and 0 for 273.
    EXPECT_EQ(settings.GetInt64Value(r.setting, r.setting == 274 ? 13 : (r.setting == 263 ? 1 : 0)), r.after)
        << r.call;
  }

  // A bubble not on disk is fetched and still chosen.
  EXPECT_EQ(Js("downloadBubble('7')"), "true");
  const auto downloads = Named("DownloadFile");
  ASSERT_EQ(downloads.size(), 1u);
  EXPECT_EQ(downloads[0].value[u"ui32CallType"].integer(), 7u);
  EXPECT_EQ(downloads[0].value[u"objUserData"][u"id"].integer(), 7u);
  EXPECT_EQ(settings.GetInt64Value(262, 1), 7);
}

TEST_F(ScriptBridgeTest, EmotionPackagesAreFetchedByPlainName) {
  Open("127.0.0.1");
  // A rejected name or a non-text argument still answers "true", so only the recorded requests
  // tell whether a download was started.
  EXPECT_EQ(Js("DownLoad('../../etc/x')"), "true");
  EXPECT_EQ(Js("DownLoad(5)"), "true");
  EXPECT_TRUE(Named("DownloadFile").empty());
  EXPECT_EQ(Js("DownLoad('spring')"), "true");
  const auto downloads = Named("DownloadFile");
  ASSERT_EQ(downloads.size(), 1u);
  // The address is the configured resource URL, then /face/, the package name and .zip.
  EXPECT_EQ(downloads[0].value[u"strUrl"].string(), u"http://res.example.test/face/spring.zip");
  EXPECT_EQ(downloads[0].value[u"ui32CallType"].integer(), 9u);
  EXPECT_EQ(downloads[0].value[u"objUserData"][u"id"].integer(), 1u);
  EXPECT_EQ(downloads[0].value[u"objUserData"][u"callProgress"].integer(), 1u);
}

TEST_F(ScriptBridgeTest, LiveRoomsOpenFromJsonAndTheirWindowsFollowThePage) {
  Open("127.0.0.1");
  EventLog log;
  CAppConfig::Instance().m_strLiveRoomUrl = m_server.Url("/room");
  // Broken JSON opens nothing; the call still succeeds.
  EXPECT_EQ(Js("MivoraLiveOpenRoom('{url:', 1)"), "true");
  EXPECT_EQ(Js("MivoraLiveOpenRoom('{}', '1')"), "true");
  EXPECT_EQ(CCommonDlgMgr::Instance().GetMivoraLiveDlg(1), nullptr);

  const std::string room = platform::WideToUtf8(m_server.Url("/room"));
  // The channel is cut to 8 bits: 257 is 256 + 1, so the window is found under channel 1.
  EXPECT_EQ(Js("MivoraLiveOpenRoom('{\"url\": \"" + room + "\", \"title\": \"今晚\", \"id\": \"12\"}', 257)"), "true");
  CMivoraLiveDlg* live = CCommonDlgMgr::Instance().GetMivoraLiveDlg(1);
  ASSERT_NE(live, nullptr);
  // The event arrives only while messages are pumped. Waiting for it here also keeps the title
  // check below from passing over an empty log.
  ASSERT_TRUE(clienttest::Pump([&] {
    for (const auto& e : log.events)
      if (e.first == 99) return true;
    return false;
  }));
  for (const auto& e : log.events)
    if (e.first == 99) {
      EXPECT_EQ(e.second[u"strTitle"].string(), u"今晚");
    }

  // The script call returns before the window has changed state, so each step is followed by
  // pumping until the effect is visible.
  EXPECT_EQ(Js("Minimize(1)"), "true");
  EXPECT_TRUE(clienttest::Pump([&] { return IsIconic(live->GetHWND()) != FALSE; }));
  EXPECT_EQ(Js("Maximize(1, 1)"), "true");  // not a boolean: restore
  EXPECT_TRUE(clienttest::Pump([&] { return !IsIconic(live->GetHWND()); }));
  EXPECT_EQ(Js("Close(1)"), "true");
  // Looks the window up by channel again, because the live pointer must not be used once the
  // window has closed.
  EXPECT_TRUE(clienttest::Pump([] { return CCommonDlgMgr::Instance().GetMivoraLiveDlg(1) == nullptr; }));

  EXPECT_EQ(Js("MivoraQuanRefresh()"), "true");
  EXPECT_TRUE(clienttest::Pump([&] {
    for (const auto& e : log.events)
      if (e.first == 89 && e.second[u"ui8Result"].integer() == 0) return true;
    return false;
  }));
}

}  // namespace
