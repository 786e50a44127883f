// Fuzz target: datagrams from a peer, as a call receives them. Each input is
// a run of datagrams (two bytes of length, big-endian, then the bytes) sent
// over loopback to an RTP session; what the session delivers goes into an
// error-correction decoder the way a play channel feeds it. Recovered
// payloads must lie within a packet slot.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Fec.h"
#include "Rtp.h"

namespace {

constexpr int kSlotBytes = 1500;

class Sink : public FEC_DecoderCallback {
 public:
  int OnFECRecovered(FEC_Decoder*, const unsigned char* payload, int length, uint16_t, int) override {
    if (length < 0 || length > kSlotBytes) std::abort();
    unsigned sum = 0;
    for (int i = 0; i < length; ++i) sum += payload[i];  // every byte must be readable
    total += sum;
    return 0;
  }
  unsigned total = 0;
};

class Session : public XRTPSession {
 public:
  explicit Session(FEC_Decoder* fec) : m_fec(fec) {}
  void OnRTPPacket(const unsigned char* payload, int length, int, uint16_t, uint32_t) override {
    if (length < 0) std::abort();
    m_fec->Input(payload, length);
  }
  XSocketUDP& Socket() { return m_socket; }

 private:
  FEC_Decoder* m_fec;
};

// The peer's socket, made once: it only sends.
int Peer(uint16_t* port) {
  static int fd = -1;
  static uint16_t bound = 0;
  if (fd < 0) {
    fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) std::abort();
    socklen_t n = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    bound = ntohs(a.sin_port);
  }
  *port = bound;
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  uint16_t peerPort = 0;
  const int peer = Peer(&peerPort);
  Sink sink;
  FEC_Decoder* fec = CreateFECDecoder(&sink);
  if (!fec || fec->Open() != 0) std::abort();
  {
    Session session(fec);
    if (!session.Open("127.0.0.1", 0)) std::abort();
    session.SetRemote("127.0.0.1", peerPort);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(session.LocalPort());
    std::size_t at = 0;
    while (at + 2 <= size) {
      std::size_t length = (static_cast<std::size_t>(data[at]) << 8) | data[at + 1];
      at += 2;
      if (length > size - at) length = size - at;
      ::sendto(peer, data + at, length, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
      at += length;
      // Loopback queues the datagram before sendto returns.
      while (session.HasPendingData() && session.ReceiveOne()) {
      }
    }
    session.Close();
  }
  fec->Recover();
  fec->FinishGroup();
  fec->Close();
  delete fec;
  return 0;
}
