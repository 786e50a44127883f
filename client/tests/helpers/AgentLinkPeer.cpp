// Another program of the agent centre for the IM client's link tests: the
// game centre or the skin plug-in, as the test names it.
//   AgentLinkPeer CENTRE AGENT
// Prints "init <result>" once joined, then one line per message received:
//   "msg <hex of the message's wire form>"
// and serves commands on stdin, one a line:
//   put TARGET HEX     posts the message of that wire form to TARGET: "put 1" or "put 0"
//   set64 NAME N       writes the shared value NAME as a 64-bit integer: "set 1" or "set 0"
//   get NAME           "value <kind> <number, or hex of the bytes>"; "value -1" when absent
//   send HWND MSG W L  sends the window message (decimal numbers): "sent <result>"
//   quit               leaves
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "HexText.h"
#include "platform/Message.h"
#include "sharemem/ShareAgent.h"

namespace {

using linktest::Hex;
using linktest::Unhex;

void Say(const std::string& line) {
  const std::string l = line + "\n";
  (void)!write(1, l.data(), l.size());
}

class Listener : public CShareAgentListener {
 public:
  void OnShareAgentMsg(CShareMsg& msg, HSHAREAGENT, CShareMsg*) override {
    std::string wire(msg.BinRequire(), '\0');
    msg.BinWrite(wire.data(), static_cast<unsigned int>(wire.size()));
    Say("msg " + Hex(wire));
  }
};

// False on "quit".
bool Serve(CShareAgent& agent, const std::string& line) {
  std::istringstream in(line);
  std::string verb, name, arg;
  in >> verb >> name >> arg;
  if (verb == "quit") return false;
  if (verb == "put") {
    const std::string wire = Unhex(arg);
    CShareMsg msg;
    const bool ok = msg.BinRead(wire.data(), static_cast<unsigned int>(wire.size())) != 0;
    const HSHAREAGENT target = agent.FindAgent(name.c_str());
    Say(std::string("put ") + (ok && target && agent.PutMsg(target, msg) ? "1" : "0"));
  } else if (verb == "set64") {
    const CShareValue value(static_cast<std::uint64_t>(std::strtoull(arg.c_str(), nullptr, 10)));
    Say(std::string("set ") + (agent.SetValue(name.c_str(), value) ? "1" : "0"));
  } else if (verb == "send") {
    long long wParam = 0, lParam = 0;
    in >> wParam >> lParam;
    const HWND target = reinterpret_cast<HWND>(std::strtoull(name.c_str(), nullptr, 10));
    const LRESULT result = SendMessageW(target, static_cast<UINT>(std::strtoull(arg.c_str(), nullptr, 10)),
                                        static_cast<WPARAM>(wParam), static_cast<LPARAM>(lParam));
    Say("sent " + std::to_string(result));
  } else if (verb == "get") {
    CShareValue value;
    if (!agent.GetValue(name.c_str(), value)) {
      Say("value -1");
    } else if (value.Type() == SHARE_VALUE_BYTES) {
      std::string bytes;
      value.GetStrAssign(bytes);
      Say("value 1 " + Hex(bytes));
    } else if (value.Type() == SHARE_VALUE_INT) {
      Say("value 2 " + std::to_string(value.GetInt()));
    } else {
      Say("value " + std::to_string(value.Type()) + " " + std::to_string(value.GetInt64()));
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string centreText = argv[1];
  const std::u16string centre(centreText.begin(), centreText.end());
  Listener listener;
  CShareAgent agent(centre.c_str(), argv[2], &listener, nullptr);
  Say("init " + std::to_string(agent.InitError()));
  if (agent.InitError() != 0) return 0;
  std::string pending;
  for (;;) {
    pollfd fds[2] = {{0, POLLIN, 0}, {platform::MessageWakeFd(), POLLIN, 0}};
    poll(fds, 2, 1000);
    if (!platform::DispatchPendingMessages()) return 0;
    if (!(fds[0].revents & (POLLIN | POLLHUP))) continue;
    char buffer[4096];
    const ssize_t n = read(0, buffer, sizeof buffer);
    if (n <= 0) return 0;  // the test has gone
    pending.append(buffer, static_cast<std::size_t>(n));
    for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
      const std::string line = pending.substr(0, nl);
      pending.erase(0, nl + 1);
      if (!Serve(agent, line)) return 0;
    }
  }
}
