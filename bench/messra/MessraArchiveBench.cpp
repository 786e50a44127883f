// The private server's archive store: messages a second through the server with 0, 10,000 and 30,000
// already archived for the sending account (SQLite), beside the file store older servers used with an
// empty archive, and the cost of asking for the newest page of an archive of 100 and of 30,000. The runs
// alternate, each on a fresh server, the benchmark and the server pinned to two cores (0 and 1);
// medians of the rounds are printed, and each goal's ratio is the median of the rounds' ratios.
//
// An archive is filled by writing its messages into the database before the server starts, as the
// server archives them: sending 30,000 through it would take the run's time for nothing the figures
// need.

#include <sched.h>
#include <strophe.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "GoalLine.h"
#include "XmppSync.h"
#include "messra_server/MessraServer.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kMessages = 3000;  // a batch timed, pinged behind every 500 and at its end
constexpr int kPageQueries = 500;
constexpr int kRounds = 5;

struct Case {
  const char* name;
  bool fileStore;
  int archived;
  bool pages;  // times the newest page instead of sending
};

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

messra_xmpp::SyncOptions Options(const messra_server::MessraServer& server) {
  messra_xmpp::SyncOptions o;
  o.port = server.port();
  o.domain = server.domain();
  o.caFile = server.caFile();
  return o;
}

void Ping(messra_xmpp::XmppSync& s) { s.Iq("<iq type='get'><ping xmlns='urn:xmpp:ping'/></iq>"); }

// One run on a fresh server; the messages a second, or the seconds a newest-page query takes.
double RunCase(const Case& c) {
  messra_server::ServerOptions options;
  options.fileStore = c.fileStore;
  messra_server::MessraServer server(options);
  const std::string ben = "ben@" + server.domain();
  std::vector<std::string> history;
  for (int i = 0; i < c.archived; ++i) history.push_back("archived " + std::to_string(i));
  if (!server.RegisterAccount("ann", "ann-pw") || !server.RegisterAccount("ben", "ben-pw") ||
      (c.archived > 0 && !server.ArchiveChatsForTesting("ann", "ben", history)) || !server.Start()) {
    std::fprintf(stderr, "%s: %s\n", c.name, server.error().c_str());
    return -1;
  }
  messra_xmpp::XmppSync ann(Options(server)), receiver(Options(server));
  if (!ann.Login("ann", "ann-pw", "a") || !receiver.Login("ben", "ben-pw", "b")) return -1;
  receiver.Send("<presence/>");
  receiver.Pump(50);
  Ping(ann);
  if (c.pages) {
    // Back to back, the ping behind them answered after the last: one query at a time would time
    // mostly the round trip, which TCP's delayed acknowledgement stretches to tens of milliseconds.
    const auto start = Clock::now();
    for (int i = 0; i < kPageQueries; ++i)
      ann.Send("<iq type='set' id='page" + std::to_string(i) + "'><query xmlns='urn:xmpp:mam:2'>"
               "<set xmlns='http://jabber.org/protocol/rsm'><max>20</max><before/></set></query></iq>");
    if (!ann.Iq("<iq type='get'><ping xmlns='urn:xmpp:ping'/></iq>")) return -1;
    return Seconds(start) / kPageQueries;
  }
  const auto start = Clock::now();
  for (int i = 0; i < kMessages; ++i) {
    ann.Send("<message type='chat' to='" + ben + "'><body>message " + std::to_string(i) + "</body></message>");
    if (i % 500 == 499) {
      Ping(ann);
      receiver.Pump(0);
    }
  }
  Ping(ann);
  return kMessages / Seconds(start);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? -1 : v[v.size() / 2];
}

}  // namespace

int main() {
  cpu_set_t two;
  CPU_ZERO(&two);
  CPU_SET(0, &two);
  CPU_SET(1, &two);
  if (sched_setaffinity(0, sizeof two, &two) != 0) std::fprintf(stderr, "not pinned to cores 0 and 1\n");
  messra_xmpp::InitializeOnce();
  const std::vector<Case> cases = {
      {"file store, empty archive", true, 0, false},
      {"SQLite, empty archive", false, 0, false},
      {"SQLite, 10000 archived", false, 10000, false},
      {"SQLite, 30000 archived", false, 30000, false},
      {"SQLite, newest page of 100", false, 100, true},
      {"SQLite, newest page of 30000", false, 30000, true},
  };
  std::map<std::string, std::vector<double>> figures;
  std::map<std::string, std::map<int, double>> byRound;
  for (int round = 0; round < kRounds; ++round) {
    // Forward, then backward: no case always runs on a machine the one before it warmed.
    for (std::size_t k = 0; k < cases.size(); ++k) {
      const Case& c = cases[round % 2 == 0 ? k : cases.size() - 1 - k];
      const double v = RunCase(c);
      if (v <= 0) {
        std::printf("%s: failed\n", c.name);
        continue;
      }
      figures[c.name].push_back(v);
      byRound[c.name][round] = v;
      if (c.pages)
        std::printf("round %d, %s: %.3f ms a query (%d queries of the newest 20, back to back)\n", round + 1, c.name, v * 1e3,
                    kPageQueries);
      else
        std::printf("round %d, %s: %.0f messages/s (%d chat messages to an online account, each archived twice)\n",
                    round + 1, c.name, v, kMessages);
      std::fflush(stdout);
    }
  }
  auto median = [&](const char* name) { return Median(figures[name]); };
  // A ratio within each round, where both ran close in time, then the median of those: the load
  // others put on the two cores swings from round to round, and moves both figures of a round alike.
  auto ratio = [&](const char* a, const char* b, const std::string& goal, const char* op, double limit) {
    std::vector<double> ratios;
    for (const auto& [round, x] : byRound[a])
      if (const auto y = byRound[b].find(round); y != byRound[b].end()) ratios.push_back(x / y->second);
    std::string each;
    for (double r : ratios) each += " " + goal_line::Number(r);
    std::printf("%s over %s, each round:%s\n", a, b, each.c_str());
    if (!ratios.empty()) PrintGoal(goal, Median(ratios), "", op, limit);
    else PrintGoalNoResult(goal, "", op, limit);
  };
  for (const Case& c : cases)
    std::printf("median, %s: %s\n", c.name,
                c.pages ? (goal_line::Number(median(c.name) * 1e3) + " ms a query").c_str()
                        : (goal_line::Number(median(c.name)) + " messages/s").c_str());
  ratio("SQLite, 30000 archived", "SQLite, empty archive", "archive store: messages/s with 30000 archived over empty",
        ">=", 0.8);
  ratio("SQLite, empty archive", "file store, empty archive",
        "archive store: messages/s of SQLite over the file store, empty archives", ">=", 0.4);
  ratio("SQLite, newest page of 30000", "SQLite, newest page of 100",
        "archive store: newest MAM page's time with 30000 archived over 100", "<=", 1.5);
  return 0;
}
