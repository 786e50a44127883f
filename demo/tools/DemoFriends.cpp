// demo-friends: keeps some of the demo user's friends signed in while the demo runs, each with the
// status its script gives and its signature from the world file, and lets them talk to the user.
//   demo-friends --port N --ca-file FILE --domain NAME --world WORLD.json --script FRIENDS.json
// Script: {"user": "demo", "friends": [{"account": "lin", "status": "online", "says": "...",
//                                        "answers": "..."}, {"account": "chen", "status": "away"}]}
// Commands on standard input, one a line: "say" (every friend with "says" sends it to the user).
// A chat message from the user is answered with the friend's "answers". Progress lines go to standard
// output ("online lin", "said lin", "heard lin: <text>", "answered lin"); the program ends at the end
// of its input or when a link goes down (status 1).
#include <poll.h>
#include <unistd.h>

#include <json/json.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Xml.h"
#include "XmppSync.h"

namespace {

using messra_xmpp::Attr;
using messra_xmpp::Escape;

struct Friend {
  std::string account, status, says, answers, sign;
  std::unique_ptr<messra_xmpp::XmppSync> link;
  std::string userJid;  // bare
};

bool ReadJson(const std::string& path, Json::Value& out) {
  std::ifstream in(path);
  Json::CharReaderBuilder builder;
  std::string errors;
  return in && Json::parseFromStream(builder, in, &out, &errors);
}

// The presence the IM library sends: the show, the signature as status, and its state byte.
std::string PresenceOf(const Friend& f) {
  const bool away = f.status == "away";
  return std::string("<presence>") + (away ? "<show>away</show>" : "") + "<status>" + Escape(f.sign) +
         "</status><x xmlns='" + messra_xmpp::kNs + "' state='" + (away ? "2" : "1") + "' device='1'/></presence>";
}

void Send(Friend& f, const std::string& text) {
  f.link->Send("<message type='chat' to='" + Escape(f.userJid) + "'><body>" + Escape(text) + "</body></message>");
}

int OnMessage(xmpp_conn_t*, xmpp_stanza_t* message, void* data) {
  auto& f = *static_cast<Friend*>(data);
  const std::string type = Attr(message, "type");
  const std::string body = messra_xmpp::ChildText(message, "body");
  // Only live chat from the user: archived copies and receipts carry no new words.
  if (messra_xmpp::BareJid(Attr(message, "from")) != f.userJid || body.empty() ||
      (type != "chat" && !type.empty()) || messra_xmpp::Child(message, "delay", "urn:xmpp:delay"))
    return 1;
  std::printf("heard %s: %s\n", f.account.c_str(), body.c_str());
  if (!f.answers.empty()) {
    Send(f, f.answers);
    std::printf("answered %s\n", f.account.c_str());
  }
  std::fflush(stdout);
  return 1;
}

int Usage(const char* self) {
  std::fprintf(stderr, "usage: %s --port N --ca-file FILE --domain NAME --world WORLD.json --script FRIENDS.json\n",
               self);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  messra_xmpp::SyncOptions options;
  std::string worldFile, scriptFile;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--port") options.port = std::atoi(argv[i + 1]);
    else if (arg == "--ca-file") options.caFile = argv[i + 1];
    else if (arg == "--domain") options.domain = argv[i + 1];
    else if (arg == "--world") worldFile = argv[i + 1];
    else if (arg == "--script") scriptFile = argv[i + 1];
    else return Usage(argv[0]);
  }
  if (options.port <= 0 || options.caFile.empty() || options.domain.empty() || worldFile.empty() ||
      scriptFile.empty())
    return Usage(argv[0]);
  Json::Value world, script;
  if (!ReadJson(worldFile, world) || !ReadJson(scriptFile, script)) {
    std::fprintf(stderr, "demo-friends: cannot read %s or %s\n", worldFile.c_str(), scriptFile.c_str());
    return 1;
  }
  const std::string userJid = messra_xmpp::EscapeNode(script["user"].asString()) + "@" + options.domain;
  messra_xmpp::InitializeOnce();
  std::vector<std::unique_ptr<Friend>> friends;
  for (const Json::Value& entry : script["friends"]) {
    auto f = std::make_unique<Friend>();
    f->account = entry["account"].asString();
    f->status = entry.get("status", "online").asString();
    f->says = entry["says"].asString();
    f->answers = entry["answers"].asString();
    f->userJid = userJid;
    std::string password;
    for (const Json::Value& a : world["accounts"])
      if (a["account"].asString() == f->account) {
        password = a["password"].asString();
        f->sign = a["sign"].asString();
      }
    f->link = std::make_unique<messra_xmpp::XmppSync>(options);
    // The client sends the MD5 of the password, as the IM library does.
    if (password.empty() || !f->link->Login(messra_xmpp::EscapeNode(f->account), messra_xmpp::Md5Hex(password), "demo")) {
      std::fprintf(stderr, "demo-friends: %s cannot sign in: %s\n", f->account.c_str(),
                   password.empty() ? "not in the world file" : f->link->error().c_str());
      return 1;
    }
    xmpp_handler_add(f->link->conn(), OnMessage, nullptr, "message", nullptr, f.get());
    f->link->Send(PresenceOf(*f));
    std::printf("%s %s\n", f->status == "away" ? "away" : "online", f->account.c_str());
    std::fflush(stdout);
    friends.push_back(std::move(f));
  }

  std::string pending;
  for (;;) {
    for (auto& f : friends) {
      f->link->Pump(50);
      if (!f->link->IsConnected()) {
        std::fprintf(stderr, "demo-friends: %s lost its link: %s\n", f->account.c_str(), f->link->error().c_str());
        return 1;
      }
    }
    pollfd in{STDIN_FILENO, POLLIN, 0};
    if (::poll(&in, 1, 0) <= 0) continue;
    char buffer[512];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) break;
    pending.append(buffer, static_cast<std::size_t>(n));
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
      const std::string command = pending.substr(0, end);
      if (command != "say") {
        std::fprintf(stderr, "demo-friends: unknown command '%s'\n", command.c_str());
        continue;
      }
      for (auto& f : friends)
        if (!f->says.empty()) {
          Send(*f, f->says);
          std::printf("said %s\n", f->account.c_str());
        }
      std::fflush(stdout);
    }
  }
  for (auto& f : friends) f->link->Disconnect();
  return 0;
}
