/*
 * Wraps POSIX IPv4 datagram sockets around one shared descriptor, m_socket, where kInvalid means
 * none. Open creates and binds it, Connect creates one on demand, and the send, receive and query
 * calls then work on it. Addresses and ports are converted to and from network order here, next to
 * each system call.
 */
#include "Socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

XSocketInitializer::XSocketInitializer() = default;  // sockets need no start-up here
XSocketInitializer::~XSocketInitializer() = default;

// Returns -1 when nothing is open. The descriptor is forgotten even if close fails, because its
// number may already belong to another file.
int XSocket::Close() {
  if (m_socket == kInvalid) return -1;
  const int r = ::close(m_socket);
  m_socket = kInvalid;
  return r;
}

// Reads the current flags first so that only O_NONBLOCK changes.
bool XSocket::SetNonBlocking(bool on) {
  const int flags = fcntl(m_socket, F_GETFL, 0);
  if (flags < 0) return false;
  return fcntl(m_socket, F_SETFL, on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK)) == 0;
}

bool XSocketUDP::Open(uint32_t address, uint16_t port, bool reuseAddress, bool nonBlocking) {
  m_socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  if (m_socket < 0) {
    m_socket = kInvalid;
    return false;
  }
  // Has to precede bind, which is where address reuse is decided.
  if (reuseAddress) {
    const int one = 1;
    setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  }
  sockaddr_in local{};
  local.sin_family = AF_INET;
  // The loopback address arrives as 0x7F000001. Port 0 lets the kernel choose; GetLocalPort then
  // tells which.
  local.sin_addr.s_addr = htonl(address);
  local.sin_port = htons(port);
  if (::bind(m_socket, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) return false;
  const int tos = 0xA0;
  setsockopt(m_socket, IPPROTO_IP, IP_TOS, &tos, sizeof tos);
  if (nonBlocking) SetNonBlocking(true);
  return true;
}

// True means the kernel accepted the datagram, not that it arrived. Length 0 is allowed and sends
// an empty datagram.
bool XSocketUDP::SendTo(const void* data, int length, const sockaddr_in& to) {
  if (m_socket == kInvalid || length < 0) return false;
  return ::sendto(m_socket, data, static_cast<size_t>(length), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to),
                  sizeof to) >= 0;
}

bool XSocketUDP::SendTo(const void* data, int length, uint32_t address, uint16_t port) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(address);
  to.sin_port = htons(port);
  return SendTo(data, length, to);
}

int XSocketUDP::ReceiveFrom(void* buffer, int size, uint32_t* address, uint16_t* port) {
  if (m_socket == kInvalid || !buffer || size <= 0) return 0;
  sockaddr_in from{};
  socklen_t fromLength = sizeof from;
  // MSG_TRUNC reports a datagram's real size, so one larger than the buffer is dropped, not cut.
  const ssize_t n = ::recvfrom(m_socket, buffer, static_cast<size_t>(size), MSG_TRUNC,
                               reinterpret_cast<sockaddr*>(&from), &fromLength);
  // With a 1500-byte buffer, a 1600-byte datagram gives n = 1600 and is discarded. The address and
  // port outputs stay untouched whenever 0 is returned here.
  if (n < 0 || n > size) return 0;
  if (address) *address = ntohl(from.sin_addr.s_addr);
  if (port) *port = ntohs(from.sin_port);
  return static_cast<int>(n);
}

// A negative time becomes 0, since poll would take it as an endless wait.
bool XSocketUDP::WaitReadable(int milliseconds) {
  if (m_socket == kInvalid) return false;
  pollfd p{m_socket, POLLIN, 0};
  return ::poll(&p, 1, milliseconds < 0 ? 0 : milliseconds) > 0 && (p.revents & POLLIN);
}

// Connecting UDP sends nothing: it fixes the peer and makes the kernel pick the local address,
// which GetLocalAddress can then report.
bool XSocketUDP::Connect(uint32_t address, uint16_t port) {
  if (m_socket == kInvalid) {
    m_socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (m_socket < 0) {
      m_socket = kInvalid;
      return false;
    }
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(address);
  to.sin_port = htons(port);
  return ::connect(m_socket, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
}

// Also 0 while the socket is bound to the wildcard address.
uint32_t XSocketUDP::GetLocalAddress() {
  if (m_socket == kInvalid) return 0;
  sockaddr_in local{};
  socklen_t length = sizeof local;
  if (getsockname(m_socket, reinterpret_cast<sockaddr*>(&local), &length) != 0) return 0;
  return ntohl(local.sin_addr.s_addr);
}

uint16_t XSocketUDP::GetLocalPort() {
  if (m_socket == kInvalid) return 0;
  sockaddr_in local{};
  socklen_t length = sizeof local;
  if (getsockname(m_socket, reinterpret_cast<sockaddr*>(&local), &length) != 0) return 0;
  return ntohs(local.sin_port);
}

bool XSocketUDP::HasPendingData() {
  // A queued zero-length datagram counts too: FIONREAD alone would report 0 bytes and leave it stuck.
  return WaitReadable(0);
}
