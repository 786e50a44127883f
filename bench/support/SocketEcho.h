#pragma once
// The reference of the round-trip benchmarks: a plain Unix-socket ping-pong
// with an echoing child process, up for the whole run.

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

class SocketEcho {
 public:
  SocketEcho() {
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, m_socket) != 0) return;
    m_echo = fork();
    if (m_echo == 0) {
      close(m_socket[0]);
      char buf[64];
      for (;;) {
        const ssize_t n = read(m_socket[1], buf, sizeof buf);
        if (n <= 0 || write(m_socket[1], buf, static_cast<size_t>(n)) != n) _exit(0);
      }
    }
    close(m_socket[1]);
  }
  SocketEcho(const SocketEcho&) = delete;
  SocketEcho& operator=(const SocketEcho&) = delete;
  ~SocketEcho() {
    if (m_echo <= 0) return;
    close(m_socket[0]);
    waitpid(m_echo, nullptr, 0);
  }
  pid_t pid() const { return m_echo; }
  bool Ready() const { return m_echo > 0; }
  // trips ping-pongs of 32 bytes, about a message's payload.
  bool Trips(int trips) {
    char buf[33] = "0123456789abcdef0123456789abcdef";
    for (int i = 0; i < trips; ++i)
      if (write(m_socket[0], buf, 32) != 32 || read(m_socket[0], buf, 32) != 32) return false;
    return true;
  }

 private:
  int m_socket[2] = {-1, -1};
  pid_t m_echo = -1;
};
