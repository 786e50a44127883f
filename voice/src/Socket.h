#pragma once
// IPv4 UDP sockets of the RTP sessions. Addresses and ports cross this interface in host byte order.
// No lock: the user serialises sends and reads from one thread.

#include <netinet/in.h>

#include <cstdint>

class XSocketInitializer {
 public:
  XSocketInitializer();
  virtual ~XSocketInitializer();
};

class XSocket {
 public:
  static constexpr int kInvalid = -1;
  XSocket() = default;
  XSocket(const XSocket&) = delete;
  XSocket& operator=(const XSocket&) = delete;
  virtual ~XSocket() = default;  // does not close
  int Close();
  bool SetNonBlocking(bool on);
  int Handle() const { return m_socket; }

 protected:
  int m_socket = kInvalid;
};

class XSocketUDP : public XSocket {
 public:
  virtual bool Open(uint32_t address, uint16_t port, bool reuseAddress, bool nonBlocking);
  virtual bool SendTo(const void* data, int length, const sockaddr_in& to);
  virtual bool SendTo(const void* data, int length, uint32_t address, uint16_t port);
  // Bytes received; 0 on error, when nothing is queued, or for a datagram larger than the buffer.
  virtual int ReceiveFrom(void* buffer, int size, uint32_t* address, uint16_t* port);
  virtual bool WaitReadable(int milliseconds);
  virtual bool Connect(uint32_t address, uint16_t port);
  virtual uint32_t GetLocalAddress();
  virtual uint16_t GetLocalPort();
  virtual bool HasPendingData();
};
