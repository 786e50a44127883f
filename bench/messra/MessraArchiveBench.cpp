// The private server's archive store: messages a second through the server with 0, 10,000 and 30,000
// already archived for the sending account (SQLite), beside the file store older servers used with an
// empty archive, and the cost of asking for the newest page of an archive of 100 and of 30,000. The runs
// alternate, each on a fresh server, the benchmark and the server pinned to two cores (0 and 1);
// medians of the rounds are printed.
//
// An archive is filled by copying one archived message into the database while the server is stopped:
// sending 30,000 through it would take the run's time for nothing the figures need.

#include <sched.h>
#include <sqlite3.h>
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
constexpr int kMessages = 2000;  // a batch timed, pinged behind every 500 and at its end
constexpr int kPageQueries = 200;
constexpr int kRounds = 3;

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

// Copies each account's one archived message until it has `count`, older than the original.
bool FillArchives(const std::string& database, int count) {
  sqlite3* db = nullptr;
  bool ok = sqlite3_open(database.c_str(), &db) == SQLITE_OK;
  const char* sql =
      "INSERT INTO prosodyarchive (host, user, store, \"when\", \"with\", key, type, value) "
      "SELECT host, user, store, \"when\" - ?1, \"with\", 'fill-' || ?1 || '-' || user, type, value "
      "FROM prosodyarchive WHERE store = 'archive' AND key NOT LIKE 'fill-%'";
  sqlite3_stmt* stmt = nullptr;
  ok = ok && sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK &&
       sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK;
  for (int i = 1; ok && i < count; ++i) {
    sqlite3_bind_int(stmt, 1, i);
    ok = sqlite3_step(stmt) == SQLITE_DONE && sqlite3_reset(stmt) == SQLITE_OK;
  }
  sqlite3_finalize(stmt);
  ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return ok;
}

// One run on a fresh server; the messages a second, or the seconds a newest-page query takes.
double RunCase(const Case& c) {
  messra_server::ServerOptions options;
  options.fileStore = c.fileStore;
  messra_server::MessraServer server(options);
  const std::string ben = "ben@" + server.domain();
  if (!server.RegisterAccount("ann", "ann-pw") || !server.RegisterAccount("ben", "ben-pw") || !server.Start()) {
    std::fprintf(stderr, "%s: %s\n", c.name, server.error().c_str());
    return -1;
  }
  if (c.archived > 0) {
    messra_xmpp::XmppSync ann(Options(server));
    if (!ann.Login("ann", "ann-pw", "fill")) return -1;
    ann.Send("<message type='chat' to='" + ben + "'><body>the first</body></message>");
    Ping(ann);
    ann.Disconnect();
    server.Stop();
    if (!FillArchives(server.databaseFile(), c.archived) || !server.Start()) return -1;
  }
  messra_xmpp::XmppSync ann(Options(server)), receiver(Options(server));
  if (!ann.Login("ann", "ann-pw", "a") || !receiver.Login("ben", "ben-pw", "b")) return -1;
  receiver.Send("<presence/>");
  receiver.Pump(50);
  Ping(ann);
  if (c.pages) {
    const auto start = Clock::now();
    for (int i = 0; i < kPageQueries; ++i)
      if (!ann.Iq("<iq type='set'><query xmlns='urn:xmpp:mam:2'><set xmlns='http://jabber.org/protocol/rsm'>"
                  "<max>20</max><before/></set></query></iq>"))
        return -1;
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
      if (c.pages)
        std::printf("round %d, %s: %.3f ms a query (%d queries of the newest 20)\n", round + 1, c.name, v * 1e3,
                    kPageQueries);
      else
        std::printf("round %d, %s: %.0f messages/s (%d chat messages to an online account, each archived twice)\n",
                    round + 1, c.name, v, kMessages);
      std::fflush(stdout);
    }
  }
  auto median = [&](const char* name) { return Median(figures[name]); };
  auto ratio = [&](const char* a, const char* b, const std::string& goal, const char* op, double limit) {
    const double x = median(a), y = median(b);
    if (x > 0 && y > 0) PrintGoal(goal, x / y, "", op, limit);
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
