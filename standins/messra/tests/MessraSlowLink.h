#pragma once
// A loopback relay that holds every chunk for a fixed time each way, as a link across a real network
// does: a session that connects through it gets its answers that much later, whatever the machine's
// load. One thread serves all its connections; the destructor stops it and closes them.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace messratest {

class SlowLink {
 public:
  // Relays to 127.0.0.1:`to`, holding each chunk `delay` in either direction.
  SlowLink(int to, std::chrono::milliseconds delay) : m_to(to), m_delay(delay) {
    m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = Loopback(0);
    socklen_t len = sizeof a;
    if (m_listen < 0 || bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(m_listen, 8) != 0 ||
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      return;
    m_port = ntohs(a.sin_port);
    m_stop = eventfd(0, EFD_CLOEXEC);
    m_thread = std::thread([this] { Run(); });
  }
  SlowLink(const SlowLink&) = delete;
  SlowLink& operator=(const SlowLink&) = delete;
  ~SlowLink() {
    if (m_thread.joinable()) {
      const std::uint64_t one = 1;
      if (write(m_stop, &one, sizeof one) != sizeof one) std::abort();
      m_thread.join();
    }
    for (const auto& c : m_conns) {
      close(c->up.from);
      close(c->down.from);
    }
    if (m_stop >= 0) close(m_stop);
    if (m_listen >= 0) close(m_listen);
  }

  // 0 when the relay could not listen.
  int port() const { return m_port; }
  // The server's address through this relay.
  std::string Url(const std::string& domain) const {
    return "xmpp://127.0.0.1:" + std::to_string(m_port) + "/" + domain;
  }

 private:
  using Clock = std::chrono::steady_clock;
  struct Chunk {
    Clock::time_point due;
    std::string bytes;
  };
  // One direction of a connection.
  struct Way {
    int from = -1;
    int to = -1;
    std::deque<Chunk> held;
    bool ended = false;  // `from` closed: `to` is shut for writing once `held` is out
    bool shut = false;
  };
  struct Conn {
    Way up;    // client to server
    Way down;  // server to client
  };

  static sockaddr_in Loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    return a;
  }

  void Accept() {
    const int client = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in a = Loopback(m_to);
    if (server < 0 || connect(server, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
      close(client);
      if (server >= 0) close(server);
      return;
    }
    auto c = std::make_unique<Conn>();
    c->up.from = c->down.to = client;
    c->down.from = c->up.to = server;
    m_conns.push_back(std::move(c));
  }

  // Passes on what is due; the time until the next chunk is, -1 when none is held.
  static int Deliver(Way& w, Clock::time_point now) {
    while (!w.held.empty() && w.held.front().due <= now) {
      const std::string& bytes = w.held.front().bytes;
      for (std::size_t sent = 0; sent < bytes.size();) {
        const ssize_t n = send(w.to, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {  // the other end is gone: drop the rest
          w.held.clear();
          w.ended = true;
          return -1;
        }
        sent += static_cast<std::size_t>(n);
      }
      w.held.pop_front();
    }
    if (w.held.empty()) {
      if (w.ended && !w.shut) shutdown(w.to, SHUT_WR);
      w.shut = w.ended;
      return -1;
    }
    return static_cast<int>(
        std::chrono::ceil<std::chrono::milliseconds>(w.held.front().due - now).count());
  }

  void Take(Way& w) {
    char buf[16384];
    const ssize_t n = read(w.from, buf, sizeof buf);
    if (n <= 0)
      w.ended = true;
    else
      w.held.push_back({Clock::now() + m_delay, std::string(buf, static_cast<std::size_t>(n))});
  }

  void Run() {
    for (;;) {
      const Clock::time_point now = Clock::now();
      int wait = -1;
      for (const auto& c : m_conns)
        for (Way* w : {&c->up, &c->down})
          if (const int due = Deliver(*w, now); due >= 0) wait = wait < 0 ? due : std::min(wait, due);
      std::vector<pollfd> fds = {{m_stop, POLLIN, 0}, {m_listen, POLLIN, 0}};
      std::vector<Way*> ways;
      for (const auto& c : m_conns)
        for (Way* w : {&c->up, &c->down})
          if (!w->ended) {
            fds.push_back({w->from, POLLIN, 0});
            ways.push_back(w);
          }
      if (poll(fds.data(), fds.size(), wait) < 0) continue;
      if (fds[0].revents) return;
      if (fds[1].revents & POLLIN) Accept();
      for (std::size_t i = 0; i < ways.size(); ++i)
        if (fds[i + 2].revents) Take(*ways[i]);
    }
  }

  const int m_to;
  const std::chrono::milliseconds m_delay;
  int m_listen = -1;
  int m_stop = -1;  // an eventfd the destructor makes readable
  int m_port = 0;
  std::vector<std::unique_ptr<Conn>> m_conns;  // the relay thread's, until it is joined
  std::thread m_thread;
};

}  // namespace messratest
