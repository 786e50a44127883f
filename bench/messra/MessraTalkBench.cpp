// Two measurements against bare libstrophe clients in the same run:
// - catch-up of 10,000 archived messages into the message store (from AddFriendChatOffMsg to the last
//   event, the store written) against a bare paged archive fetch of the same messages;
// - a group of 500 members loaded at login (from LoginMd5 to the group's record with every member)
//   against a bare fetch of the same room data (information, vCard, affiliations, members' vCards).
// Each pair runs in rounds that alternate which goes first; prints each order's median and the
// ratios (no goals: they say what the stand-in adds to the protocol's cost).

#include <poll.h>
#include <strophe.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "ProcessRounds.h"
#include "ServerCaOnly.h"
#include "World.h"
#include "Xml.h"
#include "XmppSync.h"
#include "messra/IMMain.h"
#include "messra/MessageDB.h"
#include "messra_server/MessraServer.h"
#include "platform/Message.h"
#include "runtime/CodeConversion.h"
#include "runtime/MainThread.h"

namespace {

// Seeds a reader, a writer and one group on a server, fills the reader's archive from the writer,
// then runs two comparisons one after the other. MessraRun serves both, since each starts with a
// login: its catchUp flag picks what is timed. BareCatchUp and BareGroup are the counterparts, and
// each starts its clock at the same stage as MessraRun does for that measurement. Every run logs
// in as the reader and gives milliseconds, or -1 if it fell short. The archive must be complete
// before the first comparison, because both sides read the same messages from it.
constexpr int kMessages = 10000;
// Leaves out the owner and the reader, who are in the group too, so a full group is kMembers + 2 =
// 502.
constexpr int kMembers = 500;
constexpr std::uint32_t kGroup = 70001;

double Ms(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Takes a condition instead of a flag, so a wait can also end on a failed login. The condition is
// tested once more after the last dispatch, and that result is returned.
bool Pump(const std::function<bool()>& done, int ms = 300000) {
  const auto start = std::chrono::steady_clock::now();
  while (!done() && Ms(start) < ms) {
    platform::DispatchPendingMessages();
    pollfd p{platform::MessageWakeFd(), POLLIN, 0};
    ::poll(&p, 1, 5);
  }
  platform::DispatchPendingMessages();
  return done();
}

struct Listener : IMEventListener {
  int caught = 0;
  bool online = false, failed = false, offline = false, group = false;
  // Must be set before the login starts, because the group event reads the record through it.
  CIMDataMgr* data = nullptr;
  void OnIMEvent(unsigned long event, unsigned int p1, long p2, const ProtoValue&) override {
    if (event == IMEVT_FRIEND_OFFLINE_MSG) ++caught;
    if (event == IMEVT_SELF_INFO_CHANGED) online = true;
    if (event == IMEVT_LOGIN_RESULT && p1 != 0) failed = true;
    if (event == IMEVT_ONLINE_STATE_CHANGED) offline = true;
    if (event == IMEVT_GROUP_INFO_CHANGED && p2 == static_cast<long>(kGroup)) {
      const group_info* g = data->GetGroupInfo(kGroup);
      // Set anew at each event for this group, so a record that is still filling up leaves it
      // false until all 502 members are there.
      group = g && g->mapMembers.size() == kMembers + 2;
    }
  }
};

messra_xmpp::SyncOptions SyncFor(const messra_server::MessraServer& server) {
  messra_xmpp::SyncOptions o;
  o.port = server.port();
  o.domain = server.domain();
  o.caFile = server.caFile();
  o.timeoutMs = 120000;
  return o;
}

// Formats a time as UTC in the form the archive query takes: 0 gives 1970-01-01T00:00:00Z, 20
// characters, which fit the buffer.
std::string Stamp(std::time_t t) {
  char out[32];
  std::tm tm{};
  gmtime_r(&t, &tm);
  std::strftime(out, sizeof out, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return out;
}

// Logs the reader in; measures either the catch-up from `since` or the group's loading.
double MessraRun(const messra_server::MessraServer& server, const std::string& since, bool catchUp,
                 const std::string& storeDir) {
  MessraSession::Options o;
  o.caFile = server.caFile();
  o.resource = "bench";
  MessraSession session(o);
  Listener l;
  l.data = &session.Data();
  session.Main().AddListener(&l);
  // Used for the group measurement only, where the login counts. The catch-up has its own clock
  // below.
  const auto start = std::chrono::steady_clock::now();
  session.Main().LoginMd5(CodeConversion::utf82w(server.url()), 1, u"reader",
                          CodeConversion::utf82w(messra_server::World::Digest("reader-pw")), 0, u"");
  if (!catchUp) {
    if (!Pump([&] { return l.group || l.failed; }) || l.failed) return -1;
    const double ms = Ms(start);
    session.Main().Logout(3);
    Pump([&] { return l.offline; }, 10000);
    return ms;
  }
  if (!Pump([&] { return l.online || l.failed; }) || l.failed) return -1;
  // Starts each catch-up with an empty store. Otherwise later rounds would meet the messages that
  // an earlier round had written.
  std::filesystem::remove_all(storeDir);
  std::filesystem::create_directories(storeDir);
  CMessageDB& db = session.MessageDB();
  if (!db.Load(CodeConversion::utf82w(storeDir + "/message.db"), 1, false)) return -1;
  // Sets where the catch-up begins, so it has to come before AddFriendChatOffMsg. Here since keeps
  // its leading '@', which the bare fetch goes without.
  db.SetLastArchiveId("", since);
  // Started after the login and the opening of the store, so only fetching and writing are timed.
  const auto begin = std::chrono::steady_clock::now();
  session.Main().AddFriendChatOffMsg();
  if (!Pump([&] { return l.caught >= kMessages; })) return -1;
  bool written = false;
  // The messages having arrived is not enough: the clock runs on until this callback reports the
  // flush.
  db.Flush([&] { written = true; });
  Pump([&] { return written; });
  const double ms = Ms(begin);
  session.Main().Logout(3);
  Pump([&] { return l.offline; }, 10000);
  db.Close();
  return ms;
}

// Returning 1 keeps the handler in place, as one handler counts the results of all pages.
int OnResult(xmpp_conn_t*, xmpp_stanza_t*, void* userdata) {
  ++*static_cast<int*>(userdata);
  return 1;
}

double BareCatchUp(const messra_server::MessraServer& server, const std::string& since) {
  messra_xmpp::XmppSync c(SyncFor(server));
  if (!c.Login("reader", messra_server::World::Digest("reader-pw"), "bare")) return -1;
  int results = 0;
  // Added before the first query, because a page's results arrive as messages ahead of the answer
  // to its iq.
  xmpp_handler_add(c.conn(), OnResult, "urn:xmpp:mam:2", "message", nullptr, &results);
  const auto start = std::chrono::steady_clock::now();
  std::string after;
  // At 100 messages a page, 10,000 messages take about 100 pages. The limit of 1000 only stops a
  // fetch that never completes.
  for (int page = 0; page < 1000; ++page) {
    // The start time goes into every page's query, since the after element only moves within the
    // results of that filter.
    const std::string form = "<x xmlns='jabber:x:data' type='submit'><field var='FORM_TYPE' type='hidden'><value>"
                             "urn:xmpp:mam:2</value></field><field var='start'><value>" + since + "</value></field></x>";
    auto a = c.Iq("<iq type='set'><query xmlns='urn:xmpp:mam:2' queryid='b'>" + form +
                  "<set xmlns='http://jabber.org/protocol/rsm'><max>100</max>" +
                  (after.empty() ? std::string() : "<after>" + after + "</after>") + "</set></query></iq>");
    xmpp_stanza_t* fin = messra_xmpp::Child(a.get(), "fin", "urn:xmpp:mam:2");
    if (!fin) return -1;
    after = messra_xmpp::ChildText(messra_xmpp::Child(fin, "set", "http://jabber.org/protocol/rsm"), "last");
    // An empty id must end the loop too: the next query would have no after element and fetch the
    // first page again.
    if (messra_xmpp::Attr(fin, "complete") == "true" || after.empty()) break;
  }
  const double ms = Ms(start);
  return results >= kMessages ? ms : -1;
}

int OnAnswer(xmpp_conn_t*, xmpp_stanza_t*, void* userdata) {
  ++*static_cast<int*>(userdata);
  return 0;
}

double BareGroup(const messra_server::MessraServer& server) {
  messra_xmpp::XmppSync c(SyncFor(server));
  // Started before the login, as the group time in MessraRun also includes it.
  const auto start = std::chrono::steady_clock::now();
  if (!c.Login("reader", messra_server::World::Digest("reader-pw"), "bare")) return -1;
  const std::string room = std::to_string(kGroup) + "@" + server.groupsHost();
  // Only the time of this exchange matters, so the answer is dropped.
  c.Iq("<iq type='get' to='" + room + "'><query xmlns='http://jabber.org/protocol/disco#info'/></iq>");
  c.Iq("<iq type='get' to='" + room + "'><vCard xmlns='vcard-temp'/></iq>");
  std::vector<std::string> members;
  // The member list is asked for one affiliation at a time, and the three answers together must
  // name all 502 members.
  for (const char* affiliation : {"owner", "admin", "member"}) {
    auto list = c.Iq("<iq type='get' to='" + room + "'><query xmlns='http://jabber.org/protocol/muc#admin'><item affiliation='" +
                     affiliation + "'/></query></iq>");
    for (xmpp_stanza_t* i = xmpp_stanza_get_children(messra_xmpp::Child(list.get(), "query")); i; i = xmpp_stanza_get_next(i))
      if (xmpp_stanza_is_tag(i)) members.push_back(messra_xmpp::Attr(i, "jid"));
  }
  int answered = 0, sent = 0;
  for (const std::string& jid : members) {
    const std::string id = "v" + std::to_string(sent++);
    // These requests go out without waiting for one another, unlike the Iq calls above, and each
    // id (v0, v1 and so on) gets its own handler.
    xmpp_id_handler_add(c.conn(), OnAnswer, id.c_str(), &answered);
    xmpp_stanza_t* s = xmpp_stanza_new_from_string(
        c.ctx(), ("<iq type='get' id='" + id + "' to='" + messra_xmpp::Escape(jid) + "'><vCard xmlns='vcard-temp'/></iq>").c_str());
    xmpp_send(c.conn(), s);
    xmpp_stanza_release(s);
  }
  while (answered < sent && Ms(start) < 120000) xmpp_run_once(c.ctx(), 5);
  return sent == kMembers + 2 && answered == sent ? Ms(start) : -1;
}

}  // namespace

int main() {
  TrustOnlyTheServersCa();
  initializeMainThread();
  Json::Value world;
  // The password follows from the name: reader gets reader-pw, the text whose digest the login
  // functions send.
  auto account = [&](int index, const std::string& name, int uid) {
    Json::Value& a = world["accounts"][index];
    a["account"] = name;
    a["password"] = name + "-pw";
    a["uid"] = uid;
    a["nick"] = name;
  };
  account(0, "reader", 1);
  account(1, "writer", 2);
  Json::Value& g = world["groups"][0];
  g["id"] = kGroup;
  g["owner"] = "writer";
  g["name"] = "Five hundred";
  // The owner is named apart from this list, which holds the reader in slot 0 and the 500 members
  // after it.
  g["members"][0]["account"] = "reader";
  for (int i = 0; i < kMembers; ++i) {
    // Two accounts come first, so member0 is account 2 with uid 1000 and takes slot 1 of the
    // group.
    account(i + 2, "member" + std::to_string(i), 1000 + i);
    g["members"][i + 1]["account"] = "member" + std::to_string(i);
  }
  world["friends"][0]["a"] = "reader";
  world["friends"][0]["b"] = "writer";
  messra_server::ServerOptions options;
  if (const char* dir = std::getenv("MESSRA_BENCH_DIR")) options.dir = dir;
  messra_server::MessraServer server(options);
  std::string error;
  std::printf("seeding %d accounts and a group (kept for later runs of this build)...\n", kMembers + 2);
  std::fflush(stdout);
  if (!messra_server::World::StartSeeded(server, world, &error)) {
    std::fprintf(stderr, "messra_talk_bench: %s\n", error.c_str());
    return 1;
  }

  // The archive: 10,000 messages from the writer, sent while the reader is away.
  const std::string since = "@" + Stamp(std::time(nullptr) - 1);
  {
    // The block ends the writer's client before the reader logs in for the first time.
    messra_xmpp::XmppSync w(SyncFor(server));
    if (!w.Login("writer", messra_server::World::Digest("writer-pw"), "bench")) return 1;
    for (int i = 0; i < kMessages; ++i) {
      w.Send("<message type='chat' to='reader@" + server.domain() + "'><body>message " + std::to_string(i) +
             "</body></message>");
      // Waits for an answer after every 500 messages (i = 499, 999 and so on), so the sender
      // cannot run far ahead of the server.
      if (i % 500 == 499) w.Iq("<iq type='get'><ping xmlns='urn:xmpp:ping'/></iq>");
    }
    // Covers a remainder if kMessages is not a multiple of 500. The stream is handled in order, so
    // the answer shows that the server has read the messages before it.
    w.Iq("<iq type='get'><ping xmlns='urn:xmpp:ping'/></iq>");
  }
  const std::string storeDir = (std::filesystem::temp_directory_path() / "messra-talk-bench-store").string();
  // A first login takes the server's offline copies, which come again from the archive.
  MessraRun(server, since, false, storeDir);

  // Runs one pair and prints it, where run(true) is the Messra side. Returns false, with no
  // figures printed, if the rounds were not ok.
  auto compare = [&](const char* what, const char* bareName, const std::function<double(bool messra)>& run) {
    const PairedRounds r = RunPaired(
        4, [&](bool messra) { return RunOfMs(run(messra)); }, [] {}, [](bool) { return true; });
    if (!r.ok) {
      std::fprintf(stderr, "messra_talk_bench: a run of the %s did not finish\n", what);
      return false;
    }
    std::printf("%s:\n", what);
    PrintPairedRounds(r, "Messra", bareName);
    std::printf("  Messra %.1f ms, %s %.1f ms (medians); Messra / %s %.2f\n", Median(r.ourSeconds) * 1000, bareName,
                Median(r.referenceSeconds) * 1000, bareName, 1 / r.Ratio());
    return true;
  };
  // The title is a temporary string that lives until the whole call has ended, so its c_str()
  // stays valid inside compare.
  const bool caught = compare(
      ("catch-up of " + std::to_string(kMessages) + " archived messages into the store").c_str(), "bare archive fetch",
      [&](bool messra) { return messra ? MessraRun(server, since, true, storeDir) : BareCatchUp(server, since.substr(1)); });
  // Runs even if the catch-up failed, so one call reports on both. With catchUp false, MessraRun
  // does not touch storeDir.
  const bool grouped = compare(
      ("group of " + std::to_string(kMembers) + " members loaded (Messra: login to record)").c_str(), "bare fetch",
      [&](bool messra) { return messra ? MessraRun(server, since, false, storeDir) : BareGroup(server); });
  std::filesystem::remove_all(storeDir);
  return caught && grouped ? 0 : 1;
}
