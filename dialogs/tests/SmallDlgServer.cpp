/*
 * Gives the small windows' tests a signed-in session, a record of what it sends, and helpers that
 * look into windows. SignIn runs Start once per process: it seeds a private server from kWorld,
 * logs alice in and waits for her data. OnStreamLine appends sent lines to g_sent on the network
 * thread, and the tests read them under g_lock. A test marks a point, acts, calls Flush so that
 * its requests have gone out, then asks SentWith; without the Flush, a stanza that is still queued
 * looks like one that was not sent.
 */
#include "SmallDlgServer.h"

#include <sstream>

#include <json/json.h>

#include "KitTestSupport.h"
#include "TestSupport.h"
#include "MessraTestEnv.h"
#include "World.h"
#include "messra/IMDataMgr.h"
#include "dialogs/BubbleTip.h"
#include "platform/Text.h"
#include "uikit/ControlUI.h"
#include "uikit/PaintManagerUI.h"
#include "uikit/WinUser.h"
#include "uikit/WindowShot.h"
#include "runtime/MainThread.h"

namespace dialogstest {

namespace {

// The uids and group ids must stay in step with the constants in the header, and alice's password
// with the one digested in Start. Start also waits for bob, erin, two of the discussions and a
// faction, so removing one of those makes the sign-in time out.
constexpr char kWorld[] = R"({
  "accounts": [
    {"account": "alice", "password": "alice-pw", "uid": 10001, "nick": "Alice", "games": [101, 103],
     "account_data": {"faction": 1, "group": 1, "tmpgroup": 1}},
    {"account": "bob", "password": "bob-pw", "uid": 10002, "nick": "Bob", "sign": "今晚一起下副本", "level": 12,
     "games": [101, 102]},
    {"account": "carol", "password": "carol-pw", "uid": 10003, "nick": "Carol{c #ff0000}<b>"},
    {"account": "dave", "password": "dave-pw", "uid": 10004, "nick": "Dave"},
    {"account": "erin", "password": "erin-pw", "uid": 10005, "nick": "Erin"}
  ],
  "friends": [{"a": "alice", "b": "bob"}],
  "groups": [
    {"id": 20001, "owner": "alice", "name": "Raiders{/c}", "members": [
      {"account": "bob", "role": 0, "card": "Bobby", "remark": "一区老玩家", "join": 1700000000},
      {"account": "carol", "role": 0, "card": "", "join": 1700100000}]},
    {"id": 20002, "owner": "dave", "name": "Elsewhere", "members": [
      {"account": "alice", "role": 0, "card": "", "join": 1700200000},
      {"account": "carol", "role": 0, "card": "CC", "join": 1700300000},
      {"account": "erin", "role": 2, "card": "E", "join": 1700300000}]}
  ],
  "discussions": [{"id": 30001, "creator": "alice", "name": "甲乙丙丁戊己庚辛壬癸子丑寅卯辰", "members": ["bob"]},
                  {"id": 30002, "creator": "alice", "name": "甲乙丙丁戊己庚辛壬癸子丑寅、卯", "members": ["bob"]},
                  {"id": 30003, "creator": "alice", "name": "短名", "members": ["bob"]}],
  "factions": [{"id": 40001, "game": 101, "server": 2, "faction": 3, "server_name": "S2", "name": "Wolves",
                "roles": [
                  {"role_id": 900001, "role_name": "Ragnar", "account": "alice", "owner": true},
                  {"role_id": 900002, "role_name": "Bjorn", "account": "alice"},
                  {"role_id": 900003, "role_name": "Floki", "account": "alice"},
                  {"role_id": 900004, "role_name": "Lagertha", "account": "bob"}]}]
})";

std::mutex g_lock;
std::vector<std::string> g_sent;  // guarded by g_lock; fed on the session's network thread
// Index into g_sent where the next read begins. Marking moves this index and erases nothing.
std::size_t g_mark = 0;          // guarded by g_lock
messra_server::MessraServer* g_server = nullptr;

// The server the first test starts stops when the program's tests end.
const auto* const g_stopServer = ::testing::AddGlobalTestEnvironment(new messratest::StopServerAtEnd(g_server));
// Gives each Flush a probe number of its own, so that an earlier probe cannot satisfy a later
// wait.
unsigned g_flushes = 0;

// Keeps what follows the tag, wherever the tag stands in the line, and drops lines without it. The
// 6 is the tag's length with its blank: "x SENT: abc" is stored as "abc".
void OnStreamLine(const std::string& line) {
  const auto at = line.find("SENT: ");
  if (at == std::string::npos) return;
  std::lock_guard<std::mutex> g(g_lock);
  g_sent.push_back(line.substr(at + 6));
}

// The order matters: the server must be up before its CA file and URL can be read, and the session
// needs its options before it logs in. On failure the reason goes into why.
bool Start(std::string* why) {
  initializeMainThread();
  g_server = new messra_server::MessraServer();
  Json::Value world;
  Json::CharReaderBuilder builder;
  std::istringstream in(kWorld);
  std::string errors;
  if (!Json::parseFromStream(builder, in, &world, &errors)) {
    *why = "world: " + errors;
    return false;
  }
  if (!messra_server::World::StartSeeded(*g_server, world, why)) return false;
  MessraSession::Options options;
  options.caFile = g_server->caFile();
  // Handed over before the login, so the record can begin with the sign-in's own stanzas.
  options.debugSink = OnStreamLine;
  MessraSession::Default().SetOptions(options);
  IMMain& im = IMMain::Instance();
  im.SetServerDebugByIMMain(true);
  const std::u16string url = platform::Utf8ToWide(g_server->url());
  const std::u16string digest = platform::Utf8ToWide(messra_server::World::Digest("alice-pw"));
  if (!im.LoginMd5(url, 1, u"alice", digest, 0, u"")) {
    *why = "the login was refused";
    return false;
  }
  CIMDataMgr& data = CIMDataMgr::Instance();
  // Signed in with the rooms joined: the discussion and the faction come last.
  if (!WaitFor(
          [&] {
            // LoginMd5 returning true is not yet a finished sign-in, so this polls for the data
            // the tests rely on. kTmpGroup + 2 is 30003, the last discussion in kWorld.
            return data.m_bOnline && data.GetGroupMemberInfo(kOwnGroup, kBob) &&
                   data.GetGroupMemberInfo(kOtherGroup, kErin) && data.GetTmpGroupInfo(kTmpGroup) && data.GetTmpGroupInfo(kTmpGroup + 2) &&
                   !data.FacGroups().empty() && data.GetUserInfo(kBob);
          },
          30000)) {
    *why = "alice's world did not arrive";
    return false;
  }
  return true;
}

}  // namespace

OpenWindows::~OpenWindows() {
  // A test may have closed a window itself, so handles that are no longer windows are passed over.
  for (HWND h : m_handles)
    if (IsWindow(h)) DestroyWindow(h);
  WaitFor([] { return true; });
}

namespace {

// Null when the window has no paint manager or the layout has no control of that name; the callers
// below handle both.
DuiLib::CControlUI* Control(HWND h, const char16_t* name) {
  DuiLib::CPaintManagerUI* pm = DuiLib::CPaintManagerUI::FromWindow(h);
  return pm ? pm->FindControl(name) : nullptr;
}

}  // namespace

std::u16string ControlText(HWND h, const char16_t* name) {
  DuiLib::CControlUI* c = Control(h, name);
  // The marker keeps a control that was not found apart from one whose text is empty.
  return c ? std::u16string(c->GetText()) : std::u16string(u"<missing>");
}

// A missing control counts as not visible, so expecting false here does not prove that the control
// exists.
bool ControlVisible(HWND h, const char16_t* name) {
  DuiLib::CControlUI* c = Control(h, name);
  return c && c->IsVisible();
}

// SavePicture answers with a fault text, empty on success. The picture is taken again until it
// succeeds or the default wait of WaitFor runs out.
bool Shot(HWND h, const char* name) {
  const std::u16string path = platform::Utf8ToWide(ShotPath(name));
  // Written, and showing more than one colour.
  return WaitFor([&] { return kittest::SavePicture(h, path).empty(); });
}

std::u16string BubbleText() {
  CBubbleTipWnd* tip = CBubbleTip::Instance().GetTipWnd();
  if (!tip || !IsWindowVisible(tip->GetHWND())) return u"";
  DuiLib::CControlUI* text = tip->GetPaintManager().FindControl(u"tips");
  return text ? std::u16string(text->GetText()) : std::u16string();
}

bool Gone(HWND h) { return WaitFor([h] { return !IsWindow(h); }); }

// The condition can't become true, so the loop runs for the whole time given.
void Settle(int ms) { WaitFor([] { return false; }, ms); }

EventLog::EventLog() { IMMain::Instance().AddListener(this); }
EventLog::~EventLog() { IMMain::Instance().RemoveListener(this); }

void EventLog::OnIMEvent(unsigned long event, unsigned int p1, long p2, const ProtoValue& data) {
  events.push_back({event, p1, p2, data});
}

// Events recorded before the call count too, so one that has already come ends the wait at once.
// As 0 matches any value, a parameter that must be 0 cannot be asked for. The namespace is spelled
// out because this member hides the free function.
bool EventLog::WaitFor(unsigned long id, unsigned int p1, long p2, int ms) {
  return dialogstest::WaitFor(
      [&] {
        for (const Event& e : events)
          if (e.id == id && (!p1 || e.p1 == p1) && (!p2 || e.p2 == p2)) return true;
        return false;
      },
      ms);
}

bool EventLog::Seen(unsigned long id) const {
  for (const Event& e : events)
    if (e.id == id) return true;
  return false;
}

// The result of the one attempt is kept: after a failure, later tests get the same reason at once
// and do not start a second server.
bool SmallServer::SignIn(std::string* why) {
  static bool started = false;
  static bool ok = false;
  static std::string reason;
  if (!started) {
    started = true;
    ok = Start(&reason);
  }
  if (!ok) *why = reason;
  return ok;
}

messra_server::MessraServer& SmallServer::Server() { return *g_server; }

void SmallServer::Mark() {
  std::lock_guard<std::mutex> g(g_lock);
  g_mark = g_sent.size();
}

std::vector<std::string> SmallServer::SentSinceMark() {
  std::lock_guard<std::mutex> g(g_lock);
  // Returns a copy made under the lock, so the caller can walk it while the network thread
  // appends. The std::min keeps the start within the vector.
  return std::vector<std::string>(g_sent.begin() + static_cast<long>(std::min(g_mark, g_sent.size())), g_sent.end());
}

bool SmallServer::Flush() {
  // Requests go out in the order they were asked for; a vCard query of an
  // unlikely number marks the end.
  const std::uint32_t probe = 90000 + (++g_flushes);
  IMMain::Instance().GetUserInfoEx(probe, true);
  const std::string token = std::to_string(probe);
  return WaitFor([&] {
    for (const std::string& s : SentSinceMark())
      if (s.find(token) != std::string::npos) return true;
    return false;
  }, dialogstest::kServerWaitMs);
}

// All pieces must be in one and the same stanza, in any order. Pieces spread over two stanzas do
// not match, and an empty list matches as soon as anything was sent.
bool SmallServer::SentWith(const std::vector<std::string>& pieces) {
  for (const std::string& s : SentSinceMark()) {
    bool all = true;
    for (const std::string& p : pieces) all = all && s.find(p) != std::string::npos;
    if (all) return true;
  }
  return false;
}

}  // namespace dialogstest
