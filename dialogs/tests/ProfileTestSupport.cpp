/*
 * Gives the window tests their two starting points and their tools. ResetData fills the data
 * manager by hand and needs no server, while ServerSuite starts a private server and signs in for
 * real, once per suite. RequestLog records what the windows ask of the IM library, and the
 * remaining helpers find controls, send notifications and run the window loop. The data manager,
 * the IM library and the session are singletons, so their state passes from test to test unless it
 * is reset.
 */
#include "ProfileTestSupport.h"

#include <cstdlib>
#include <ctime>

#include "MessraTestEnv.h"
#include "TestSupport.h"
#include "messra/IMSysCfgMgr.h"
#include "platform/Message.h"
#include "platform/Text.h"
#include "uikit/WinUser.h"
#include "uikit/WindowShot.h"
#include "uikit/WindowWnd.h"
#include "utilon/GameInfoMgr.h"
#include "utilon/Geography.h"
#include "utilon/WordFilter.h"

namespace profiletest {

RequestLog::RequestLog() : m_requests(std::make_shared<std::vector<Request>>()) {
  // The hook holds its own share of the list and not `this`, so the list lives as long as the hook
  // does.
  auto requests = m_requests;
  IMMain::SetRequestHookForTesting(
      [requests](const std::string& name, const ProtoValue& value) { requests->push_back({name, value}); });
}

// Clears the hook without asking who set it, so logs are to be used one at a time.
RequestLog::~RequestLog() { IMMain::SetRequestHookForTesting(nullptr); }

std::vector<Request> RequestLog::Named(const std::string& name) const {
  std::vector<Request> out;
  for (const Request& r : *m_requests)
    if (r.name == name) out.push_back(r);
  return out;
}

void UseChinaZone() {
  // POSIX counts the offset westwards, so "CST-8" is eight hours ahead of UTC. tzset() makes the
  // change take effect.
  setenv("TZ", "CST-8", 1);
  tzset();
}

void ResetData(bool connected, std::uint32_t now) {
  UseChinaZone();
  CIMDataMgr& data = CIMDataMgr::Instance();
  data.ClearAllData();
  data.m_ui32SelfUid = kSelf;
  data.m_bConnected = connected;
  // Stores the distance from the real clock, so time still runs on from `now`. With a real time of
  // 1781490000 and `now` 1781496000 the offset is 6000; the signed 64-bit types let it be
  // negative.
  data.SetServerTimeOffset(static_cast<std::int64_t>(now) - static_cast<std::int64_t>(std::time(nullptr)));
  user_info& self = data.UpsertUser(kSelf);
  self.strNick = u"Self";
  self.ui8State = 1;
}

user_info& AddUser(std::uint32_t uid, const std::u16string& nick, bool isFriend) {
  CIMDataMgr& data = CIMDataMgr::Instance();
  user_info& u = data.UpsertUser(uid);
  u.strNick = nick;
  data.SetFriend(uid, isFriend);
  return u;
}

void LoadUtilityData() {
  const std::u16string dir = platform::Utf8ToWide(DIALOGS_DATA);
  // Loaded once per process. The chain stops at the first file that fails, and that result is
  // kept, so later calls fail as well.
  static bool loaded = CGeography::Instance().LoadU8(dir + u"/geography.txt") &&
                       CWordFilter::Instance().LoadU8(dir + u"/wordfilter.txt") &&
                       GameInfoMgr::Instance().LoadU8(dir + u"/gameinfo.txt");
  ASSERT_TRUE(loaded);
}

DuiLib::CControlUI* Control(HWND hWnd, const char16_t* name) {
  DuiLib::CPaintManagerUI* pm = DuiLib::CPaintManagerUI::FromWindow(hWnd);
  return pm ? pm->FindControl(name) : nullptr;
}

std::u16string Text(HWND hWnd, const char16_t* name) {
  DuiLib::CControlUI* c = Control(hWnd, name);
  // A control that is not there reads differently from one with empty text.
  return c ? std::u16string(c->GetText()) : u"<missing>";
}

bool Visible(HWND hWnd, const char16_t* name) {
  DuiLib::CControlUI* c = Control(hWnd, name);
  return c && c->IsVisible();
}

void Notify(HWND hWnd, const char16_t* name, const char16_t* type, WPARAM wParam) {
  DuiLib::CPaintManagerUI* pm = DuiLib::CPaintManagerUI::FromWindow(hWnd);
  DuiLib::CControlUI* c = pm ? pm->FindControl(name) : nullptr;
  // On a missing control this fails the test but returns from the helper alone; the caller goes
  // on.
  ASSERT_NE(c, nullptr) << platform::WideToUtf8(name);
  pm->SendNotify(c, type, wParam, 0);
}

void Drain() {
  // The condition never holds, so each wait runs its full 30 ms, about 90 ms in all. It is a fixed
  // time, so slower answers need a wait of their own.
  for (int i = 0; i < 3; ++i) dialogstest::WaitFor([] { return false; }, 30);
}

bool Shot(HWND hWnd, const char* name) {
  DuiLib::CPaintManagerUI* pm = DuiLib::CPaintManagerUI::FromWindow(hWnd);
  // Brings pending layout changes into the picture before it is taken.
  if (pm) pm->UpdateLayout();
  const std::u16string path = platform::Utf8ToWide(dialogstest::ShotPath(name));
  return DuiLib::SaveWindowToPng(hWnd, path.c_str()) && dialogstest::ShotWrittenAndNotBlank(name);
}

void CloseAllWindows() {
  std::vector<HWND> open;
  // Searches afresh after each close, because closing one window may take others with it.
  for (HWND h = FindWindowW(u"zevorovere", nullptr); h; h = FindWindowW(u"zevorovere", nullptr)) {
    DestroyWindow(h);
    dialogstest::WaitFor([h] { return !IsWindow(h); }, 2000);
    // A window that survives two seconds would be found again and again, so the loop gives up.
    if (IsWindow(h)) break;
  }
  Drain();
}

void ServerSuite::SetUpTestSuite() {
  initializeMainThread();
  s_server = new messra_server::MessraServer();
  messratest::StartWorld(*s_server, R"({
    "accounts": [
      {"account": "alice", "password": "alice-pw", "uid": 10001, "nick": "Alice", "sign": "hello",
       "birthday": 19990503, "sex": 2, "province": 11, "nick_changes": 2},
      {"account": "bob", "password": "bob-pw", "uid": 10002, "nick": "Bob", "sign": "bob here"},
      {"account": "carol", "password": "carol-pw", "uid": 10003, "nick": "Carol"},
      {"account": "dave", "password": "dave-pw", "uid": 10004, "nick": "Dave"}
    ],
    "friends": [{"a": "alice", "b": "bob"}],
    "groups": [{"id": 20001, "owner": "dave", "name": "Raiders", "intro": "we raid", "note": "Friday",
                "public": 1, "verify": 1, "type": 0}]
  })");
  // A fatal failure inside StartWorld returns from that function only, so it has to be checked for
  // here.
  if (::testing::Test::HasFatalFailure()) return;
  MessraSession::Options options;
  // The session needs the private server's CA file before the login opens the connection.
  options.caFile = s_server->caFile();
  MessraSession::Default().SetOptions(options);
  CIMDataMgr& data = CIMDataMgr::Instance();
  data.ClearAllData();
  ASSERT_TRUE(IMMain::Instance().LoginMd5(messratest::W(s_server->url()), 1, u"alice",
                                          messratest::W(messra_server::World::Digest("alice-pw")), 0, u""));
  // A login call that returned true is not yet a finished sign-in: the tests need the online
  // state, alice's own record and the friend list with bob, for which up to 20 seconds are
  // allowed.
  ASSERT_TRUE(dialogstest::WaitFor([&] { return data.m_bOnline && data.GetSelfInfo() && data.IsFriend(10002); },
                                   20000));
}

// Windows go first, then the session logs out and is given up to 5 seconds to disconnect, and the
// server is deleted last, so nothing uses it while it goes.
void ServerSuite::TearDownTestSuite() {
  CloseAllWindows();
  CIMDataMgr& data = CIMDataMgr::Instance();
  if (data.m_bConnected) {
    IMMain::Instance().Logout(3);
    dialogstest::WaitFor([&] { return !data.m_bConnected; }, 5000);
  }
  delete s_server;
  s_server = nullptr;
}

}  // namespace profiletest
