// Login of an account with 1,000 friends: from LoginMd5 to the friend list being loaded (event 6,
// every friend's vCard in), against a bare libstrophe client fetching the same data (login, roster,
// all vCards pipelined) in the same run, in rounds that alternate which goes first. Prints each
// order's median and the ratio (no goal: it says what the stand-in adds to the protocol's cost).

#include <poll.h>
#include <strophe.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ProcessRounds.h"
#include "ServerCaOnly.h"
#include "World.h"
#include "Xml.h"
#include "XmppSync.h"
#include "messra/IMMain.h"
#include "messra_server/MessraServer.h"
#include "platform/Message.h"
#include "runtime/CodeConversion.h"
#include "runtime/MainThread.h"

namespace {

// Times the hub's login in two ways on one seeded server and compares them. main builds the world
// and starts the server once, then RunPaired calls MessraLogin or BareLogin as its flag says.
// MessraLogin hands the work to a MessraSession and pumps messages until a Listener flag turns
// true, while BareLogin sends the requests itself and counts the answers. Both give milliseconds,
// or -1 when the wait ran out or the friends do not number kFriends, the constant that seeding and
// checks share.
constexpr int kFriends = 1000;

double Ms(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The flags only go from false to true, so each login needs a Listener of its own.
struct Listener : IMEventListener {
  bool loaded = false;
  bool failed = false;
  bool offline = false;
  void OnIMEvent(unsigned long event, unsigned int p1, long, const ProtoValue&) override {
    if (event == IMEVT_FRIEND_LIST_LOADED) loaded = true;
    if (event == IMEVT_LOGIN_RESULT && p1 != 0) failed = true;
    if (event == IMEVT_ONLINE_STATE_CHANGED) offline = true;
  }
};

// Takes the flag by reference, so a change made by an event handler ends the loop at its next
// test. False means the time ran out.
bool Pump(const bool& flag, int ms = 120000) {
  const auto start = std::chrono::steady_clock::now();
  while (!flag && Ms(start) < ms) {
    platform::DispatchPendingMessages();
    // The 5 ms limit lets the loop test its deadline even when no message wakes it.
    pollfd p{platform::MessageWakeFd(), POLLIN, 0};
    ::poll(&p, 1, 5);
  }
  platform::DispatchPendingMessages();
  return flag;
}

double MessraLogin(const messra_server::MessraServer& server) {
  MessraSession::Options o;
  o.caFile = server.caFile();
  MessraSession session(o);
  Listener l;
  session.Main().AddListener(&l);
  const auto start = std::chrono::steady_clock::now();
  session.Main().LoginMd5(CodeConversion::utf82w(server.url()), 1, u"hub",
                          CodeConversion::utf82w(messra_server::World::Digest("hub-pw")), 0, u"");
  if (!Pump(l.loaded) || l.failed) return -1;
  // Read before the size check and the logout, so neither is part of the figure.
  const double ms = Ms(start);
  if (session.Data().Friends().size() != kFriends) return -1;
  session.Main().Logout(3);
  // The result is ignored: a slow logout delays the next run by at most about 10 s but does not
  // void this one.
  Pump(l.offline, 10000);
  return ms;
}

// Returning 0 makes libstrophe drop the handler, so each id is counted once.
int OnAnswer(xmpp_conn_t*, xmpp_stanza_t*, void* userdata) {
  ++*static_cast<int*>(userdata);
  return 0;
}

double BareLogin(const messra_server::MessraServer& server) {
  messra_xmpp::SyncOptions o;
  o.port = server.port();
  o.domain = server.domain();
  o.caFile = server.caFile();
  messra_xmpp::XmppSync c(o);
  const auto start = std::chrono::steady_clock::now();
  if (!c.Login("hub", messra_server::World::Digest("hub-pw"), "bare")) return -1;
  auto roster = c.Iq("<iq type='get'><query xmlns='jabber:iq:roster'/></iq>");
  xmpp_stanza_t* q = messra_xmpp::Child(roster.get(), "query", "jabber:iq:roster");
  int sent = 0, answered = 0;
  // Without a query the loop is skipped, sent stays 0 and the run ends as -1.
  for (xmpp_stanza_t* item = q ? xmpp_stanza_get_children(q) : nullptr; item; item = xmpp_stanza_get_next(item)) {
    // Text nodes between the items have no jid to ask for.
    if (!xmpp_stanza_is_tag(item)) continue;
    const std::string id = "b" + std::to_string(sent++);
    // Registered before the send, so the answer cannot arrive without its handler.
    xmpp_id_handler_add(c.conn(), OnAnswer, id.c_str(), &answered);
    const std::string xml = "<iq type='get' id='" + id + "' to='" + messra_xmpp::Escape(messra_xmpp::Attr(item, "jid")) +
                            "'><vCard xmlns='vcard-temp'/></iq>";
    xmpp_stanza_t* s = xmpp_stanza_new_from_string(c.ctx(), xml.c_str());
    xmpp_send(c.conn(), s);
    // xmpp_send does not take over the caller's reference, so it is released here.
    xmpp_stanza_release(s);
  }
  while (answered < sent && Ms(start) < 120000) xmpp_run_once(c.ctx(), 5);
  const double ms = Ms(start);
  return sent == kFriends && answered == sent ? ms : -1;
}

}  // namespace

int main() {
  TrustOnlyTheServersCa();
  initializeMainThread();
  Json::Value world;
  Json::Value& hub = world["accounts"][0];
  hub["account"] = "hub";
  hub["password"] = "hub-pw";
  hub["uid"] = 1;
  hub["nick"] = "Hub";
  for (int i = 0; i < kFriends; ++i) {
    // Slot 0 is the hub, so friend i sits at i + 1.
    Json::Value& a = world["accounts"][i + 1];
    a["account"] = "friend" + std::to_string(i);
    a["password"] = "pw" + std::to_string(i);
    a["uid"] = 1000 + i;
    a["nick"] = "Friend " + std::to_string(i);
    a["sign"] = "signature of friend " + std::to_string(i);
    // Levels and games cycle to vary the data: friend 52 gets level 2 and game 3.
    a["level"] = i % 50;
    a["games"].append(i % 7);
    Json::Value& f = world["friends"][i];
    f["a"] = "hub";
    f["b"] = a["account"];
  }
  messra_server::ServerOptions options;
  if (const char* dir = std::getenv("MESSRA_BENCH_DIR")) options.dir = dir;  // keeps the server folder
  messra_server::MessraServer server(options);
  std::string error;
  std::printf("seeding %d accounts (kept for later runs of this build)...\n", kFriends + 1);
  // Shows the line before the long seeding starts, even when stdout is a pipe.
  std::fflush(stdout);
  if (!messra_server::World::StartSeeded(server, world, &error)) {
    std::fprintf(stderr, "messra_bench: %s\n", error.c_str());
    return 1;
  }
  const PairedRounds r = RunPaired(
      4, [&](bool messra) { return RunOfMs(messra ? MessraLogin(server) : BareLogin(server)); }, [] {},
      [](bool) { return true; });
  if (!r.ok) {
    std::fprintf(stderr, "messra_bench: a login did not load %d friends\n", kFriends);
    return 1;
  }
  std::printf("login to friend list with %d friends:\n", kFriends);
  PrintPairedRounds(r, "Messra", "bare libstrophe");
  // The ratio is inverted to put Messra on top: a Ratio() of 0.5 prints as 2.00.
  std::printf("  Messra %.1f ms, bare libstrophe %.1f ms (medians); Messra / bare %.2f\n", Median(r.ourSeconds) * 1000,
              Median(r.referenceSeconds) * 1000, 1 / r.Ratio());
  return 0;
}
