// Message throughput of a server: N clients on one libstrophe context log in (TLS, verified against
// the given CA file), each sends M chat messages to the next one, and the run ends when every message
// has arrived. With several ports (the nodes of a cluster) the clients go round them, so every message
// crosses to another node. Prints messages per second. Used by cluster_bench.sh against an ejabberd cluster and a
// Prosody side by side.
//
//   messra_throughput --host 127.0.0.1 --ports 5222[,5223] --domain d --ca ca.crt --users 200 --messages 50
//                     --prefix u --password pw [--register 1]

#include <strophe.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "XmppSync.h"

namespace {

struct Options {
  std::string host = "127.0.0.1", domain, ca, prefix = "u", password = "pw";
  std::vector<int> ports{5222};  // clients go round them: a message crosses to the next one's node
  int users = 200, messages = 50;
  bool registerFirst = false;  // in-band registration of the accounts first
};

struct Client;

struct Run {
  Options options;
  xmpp_ctx_t* ctx = nullptr;
  std::vector<Client*> clients;
  int connected = 0, failed = 0;
  long received = 0;
};

struct Client {
  Run* run = nullptr;
  int index = 0;
  xmpp_conn_t* conn = nullptr;
  bool up = false;
};

int OnMessage(xmpp_conn_t*, xmpp_stanza_t* stanza, void* userdata) {
  auto* c = static_cast<Client*>(userdata);
  if (xmpp_stanza_get_child_by_name(stanza, "body")) ++c->run->received;
  return 1;
}

void OnConn(xmpp_conn_t* conn, xmpp_conn_event_t status, int, xmpp_stream_error_t*, void* userdata) {
  auto* c = static_cast<Client*>(userdata);
  if (status == XMPP_CONN_CONNECT) {
    c->up = true;
    ++c->run->connected;
    xmpp_handler_add(conn, OnMessage, nullptr, "message", nullptr, c);
    xmpp_stanza_t* p = xmpp_presence_new(c->run->ctx);
    xmpp_send(conn, p);
    xmpp_stanza_release(p);
  } else if (!c->up) {
    ++c->run->failed;
  }
}

double Ms(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  Run run;
  Options& o = run.options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string k = argv[i], v = argv[i + 1];
    if (k == "--host") o.host = v;
    else if (k == "--port" || k == "--ports") {
      o.ports.clear();
      std::size_t at = 0;
      while (at <= v.size()) {
        const std::size_t comma = v.find(',', at);
        o.ports.push_back(std::atoi(v.substr(at, comma - at).c_str()));
        if (comma == std::string::npos) break;
        at = comma + 1;
      }
    }
    else if (k == "--domain") o.domain = v;
    else if (k == "--ca") o.ca = v;
    else if (k == "--users") o.users = std::atoi(v.c_str());
    else if (k == "--messages") o.messages = std::atoi(v.c_str());
    else if (k == "--prefix") o.prefix = v;
    else if (k == "--password") o.password = v;
    else if (k == "--register") o.registerFirst = v == "1";
  }
  if (o.domain.empty() || o.users < 2 || o.messages < 1) {
    std::fprintf(stderr, "usage: %s --domain D [--host H --port P --ca FILE --users N --messages M --prefix P --password W]\n",
                 argv[0]);
    return 2;
  }
  if (o.registerFirst) {
    messra_xmpp::SyncOptions so;
    so.host = o.host;
    so.port = o.ports.front();
    so.domain = o.domain;
    so.caFile = o.ca;
    messra_xmpp::XmppSync reg(so);
    for (int i = 0; i < o.users; ++i)
      if (!reg.Register(o.prefix + std::to_string(i), o.password)) {
        std::fprintf(stderr, "registration of %s%d failed: %s\n", o.prefix.c_str(), i, reg.error().c_str());
        return 1;
      }
  }
  xmpp_initialize();
  run.ctx = xmpp_ctx_new(nullptr, nullptr);
  // Logins go in waves: a loaded server would let some of many simultaneous handshakes time out.
  constexpr int kWave = 25;
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < o.users; ++i) {
    auto* c = new Client{&run, i, xmpp_conn_new(run.ctx), false};
    xmpp_conn_set_flags(c->conn, XMPP_CONN_FLAG_MANDATORY_TLS | XMPP_CONN_FLAG_DISABLE_SM);
    if (!o.ca.empty()) xmpp_conn_set_cafile(c->conn, o.ca.c_str());
    const std::string jid = o.prefix + std::to_string(i) + "@" + o.domain + "/tp";
    xmpp_conn_set_jid(c->conn, jid.c_str());
    xmpp_conn_set_pass(c->conn, o.password.c_str());
    const int port = o.ports[static_cast<std::size_t>(i) % o.ports.size()];
    xmpp_connect_client(c->conn, o.host.c_str(), static_cast<unsigned short>(port), OnConn, c);
    run.clients.push_back(c);
    if ((i + 1) % kWave == 0 || i + 1 == o.users)
      while (run.connected + run.failed < i + 1 && Ms(start) < 300000) xmpp_run_once(run.ctx, 5);
  }
  if (run.connected < o.users) {
    std::fprintf(stderr, "only %d of %d clients logged in\n", run.connected, o.users);
    return 1;
  }
  // Presence settles, then everybody sends at once.
  const auto settle = std::chrono::steady_clock::now();
  while (Ms(settle) < 500) xmpp_run_once(run.ctx, 5);
  const long total = static_cast<long>(o.users) * o.messages;
  start = std::chrono::steady_clock::now();
  for (int m = 0; m < o.messages; ++m)
    for (Client* c : run.clients) {
      const std::string to = o.prefix + std::to_string((c->index + 1) % o.users) + "@" + o.domain;
      xmpp_stanza_t* msg = xmpp_message_new(run.ctx, "chat", to.c_str(), nullptr);
      xmpp_message_set_body(msg, ("message " + std::to_string(m)).c_str());
      xmpp_send(c->conn, msg);
      xmpp_stanza_release(msg);
    }
  while (run.received < total && Ms(start) < 300000) xmpp_run_once(run.ctx, 1);
  const double ms = Ms(start);
  std::printf("%ld of %ld messages in %.1f ms: %.0f messages/s\n", run.received, total, ms, run.received * 1000.0 / ms);
  for (Client* c : run.clients) {
    xmpp_disconnect(c->conn);
  }
  const auto bye = std::chrono::steady_clock::now();
  while (Ms(bye) < 1000) xmpp_run_once(run.ctx, 5);
  for (Client* c : run.clients) {
    xmpp_conn_release(c->conn);
    delete c;
  }
  xmpp_ctx_free(run.ctx);
  xmpp_shutdown();
  return run.received == total ? 0 : 1;
}
