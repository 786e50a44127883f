/*
 * Sends real datagrams over loopback from a plain socket to an RTP session and records the
 * sequence numbers it hands on, in their order. The fixture ties the two together through ports
 * chosen by the system. Each send waits for the datagram and receives it before the next, so
 * arrival order is the order written in the test.
 */
#include "Rtp.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace {

class RecordingSession : public XRTPSession {
 public:
  std::vector<uint16_t> delivered;
  void OnRTPPacket(const unsigned char*, int, int, uint16_t sequence, uint32_t) override { delivered.push_back(sequence); }
  XSocketUDP& Socket() { return m_socket; }
};

class RtpSession : public ::testing::Test {
 protected:
  // Both sides bind port 0 and then ask for the port they got. The session needs the peer's port
  // as its remote, because datagrams from another port are ignored.
  void SetUp() override {
    ASSERT_TRUE(session.Open("127.0.0.1", 0));
    port = session.LocalPort();
    peer = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(peer, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    getsockname(peer, reinterpret_cast<sockaddr*>(&a), &n);
    session.SetRemote("127.0.0.1", ntohs(a.sin_port));
  }
  void TearDown() override {
    session.Close();
    close(peer);
  }
  void Send(uint16_t seq, size_t length = 20) { SendTo(session, seq, length); }
  // Writes only the first byte and the big-endian sequence of the header. Below 4 bytes nothing is
  // written, so length 0 sends an empty datagram, which still makes the socket readable.
  void SendTo(RecordingSession& to_session, uint16_t seq, size_t length = 20) {
    std::vector<unsigned char> p(length, 0);
    if (length >= 4) {
      p[0] = 0x80;
      p[2] = static_cast<unsigned char>(seq >> 8);
      p[3] = static_cast<unsigned char>(seq);
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(to_session.LocalPort());
    sendto(peer, p.data(), p.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    ASSERT_TRUE(to_session.Socket().WaitReadable(1000));
    to_session.ReceiveOne();
  }
  RecordingSession session;
  uint16_t port = 0;
  int peer = -1;
};

}  // namespace

TEST_F(RtpSession, HoldsOneEarlyPacketAndRestoresOrder) {
  struct Case {
    std::vector<uint16_t> arrive;
    std::vector<uint16_t> delivered;
  } cases[] = {
      {{5, 7, 6}, {5, 6, 7}},                // one place early
      {{5, 6, 6, 7}, {5, 6, 6, 7}},          // a duplicate is held, then delivered with the next
      {{65534, 65535, 0, 1}, {65534, 65535, 0, 1}},  // after 65535, 0 waits for 1
      {{5, 9}, {5}},                         // held while nothing more arrives
  };
  // The first case in steps: 5 goes out at once, 7 is held because 6 is missing, and 6 then goes
  // out followed by 7. A held packet is session state, so every case needs its own session.
  for (const Case& c : cases) {
    RecordingSession fresh;  // the first packet a session sees is delivered at once
    ASSERT_TRUE(fresh.Open("127.0.0.1", 0));
    sockaddr_in a{};
    socklen_t n = sizeof a;
    getsockname(peer, reinterpret_cast<sockaddr*>(&a), &n);
    fresh.SetRemote("127.0.0.1", ntohs(a.sin_port));
    for (uint16_t seq : c.arrive) SendTo(fresh, seq);
    EXPECT_EQ(fresh.delivered, c.delivered);
    fresh.Close();
  }
}

TEST_F(RtpSession, IgnoresHeaderOnlyEmptyAndForeignDatagrams) {
  Send(1, 12);  // header only
  Send(0, 0);   // zero length: consumed, never stalls the socket
  Send(2);
  EXPECT_EQ(session.delivered, (std::vector<uint16_t>{2}));
  session.SetRemote("127.0.0.1", 9);  // now the peer is a stranger
  // 3 would be next in order after 2, so only the check on the sender can keep it back.
  Send(3);
  EXPECT_EQ(session.delivered.size(), 1u);
  EXPECT_FALSE(session.HasPendingData());
}

TEST(XSocketUDP, ClosesOnceAndReportsTheBoundAddress) {
  XSocketUDP s;
  ASSERT_TRUE(s.Open(0, 0, true, true));
  EXPECT_EQ(s.GetLocalAddress(), 0u);  // bound to any address
  char buf[16];
  EXPECT_EQ(s.ReceiveFrom(buf, sizeof buf, nullptr, nullptr), 0);  // nothing queued: at once
  EXPECT_FALSE(s.WaitReadable(0));
  EXPECT_EQ(s.Close(), 0);
  EXPECT_EQ(s.Close(), -1);
}
