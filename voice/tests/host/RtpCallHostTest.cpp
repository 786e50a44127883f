/*
 * Drives calls created by the loaded voice library over loopback UDP, in real time instead of on a
 * manual clock. The fixture loads and initialises the library and feeds it a synthetic tone as
 * microphone input. In the traffic tests call a sends to the relay's inPort, and the relay's own
 * thread forwards the voice from outPort to the receiver while keeping telephone events for the
 * test thread. The relay needs Start before anything is forwarded, because that call supplies the
 * receiver's port.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "SonvexHost.h"
#include "sonocore/Sonocore.h"
#include "winmm/MMSystem.h"

namespace {

using Clock = std::chrono::steady_clock;

// Leaves sin_port at zero, so the kernel picks a free port; getsockname reads it back, and the
// caller gets it in host byte order. The caller owns the returned descriptor.
int BoundUdp(uint16_t* port) {
  const int s = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
  *port = ntohs(a.sin_port);
  return s;
}

void SendTo(int s, const void* data, size_t n, uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  sendto(s, data, n, 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
}

// Sits between two calls: what arrives on `in` goes out of `out` to the receiver, lost, duplicated or
// swapped with its successor by a seeded generator. Telephone events are kept aside for inspection.
class ImpairmentRelay {
 public:
  ImpairmentRelay(double loss, double duplicate, double reorder, unsigned seed)
      : m_loss(loss), m_duplicate(duplicate), m_reorder(reorder), m_rng(seed) {
    m_in = BoundUdp(&inPort);
    m_out = BoundUdp(&outPort);
  }
  // The thread must be joined before the sockets close, because Loop uses both. It sees m_stop
  // within about 20 ms, the poll timeout.
  ~ImpairmentRelay() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    close(m_in);
    close(m_out);
  }
  void Start(uint16_t receiverPort) {
    // Set before the thread exists, so Loop can read it without a lock.
    m_receiver = receiverPort;
    m_thread = std::thread([this] { Loop(); });
  }
  void SendRaw(const void* data, size_t n) { SendTo(m_out, data, n, m_receiver); }

  // Returns a copy taken under the lock, since Loop may append and reallocate the list at the same
  // time.
  std::vector<std::vector<unsigned char>> Events() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_events;
  }
  // The count is a running total since Start, not the number of new events, so after a first
  // digit's four packets a second digit needs 8.
  bool WaitEvents(size_t count) {
    std::unique_lock<std::mutex> g(m_lock);
    return m_cv.wait_for(g, std::chrono::seconds(5), [&] { return m_events.size() >= count; });
  }
  int voiceIn = 0, dropped = 0;
  uint16_t inPort = 0, outPort = 0;

 private:
  // A held packet leaves right after the next one that is actually forwarded: if 1 is held, 2 is
  // lost and 3 passes, the receiver sees 3, 1. At most one packet is held, and one still held when
  // the loop stops is not sent.
  void Loop() {
    std::vector<unsigned char> held;
    std::uniform_real_distribution<double> u(0, 1);
    while (!m_stop) {
      pollfd p{m_in, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      // Larger than the biggest UDP payload, so recv cannot cut a datagram short.
      std::vector<unsigned char> buf(70000);
      const ssize_t n = recv(m_in, buf.data(), buf.size(), 0);
      // The fixed RTP header is 12 bytes, so this skips packets without payload as well as a recv
      // error of -1.
      if (n <= 12) continue;
      buf.resize(static_cast<size_t>(n));
      // The low seven bits of the second byte are the payload type; the top bit is the marker and
      // has to be masked off. 101 is the type the tests pass to SendDTMF.
      if ((buf[1] & 0x7F) == 101) {
        std::lock_guard<std::mutex> g(m_lock);
        m_events.push_back(buf);
        m_cv.notify_all();
        continue;
      }
      ++voiceIn;
      if (u(m_rng) < m_loss) {
        ++dropped;
        continue;
      }
      if (held.empty() && u(m_rng) < m_reorder) {
        held = buf;
        continue;
      }
      SendRaw(buf.data(), buf.size());
      if (u(m_rng) < m_duplicate) SendRaw(buf.data(), buf.size());
      if (!held.empty()) {
        SendRaw(held.data(), held.size());
        held.clear();
      }
    }
  }

  double m_loss, m_duplicate, m_reorder;
  std::mt19937 m_rng;
  int m_in, m_out;
  uint16_t m_receiver = 0;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
  std::mutex m_lock;
  std::condition_variable m_cv;
  std::vector<std::vector<unsigned char>> m_events;
};

// The counters are atomic because the test polls them while the callback is still adding. With a
// tone of amplitude 8000, about five samples in six exceed the threshold of 2000, while silence
// gives none.
struct PcmCounter : AUDIO_RecordSamples {
  std::atomic<int> samples{0};
  std::atomic<int> loud{0};
  void OnRecordSamples(const short* s, int count, int, uint32_t) override {
    samples += count;
    for (int i = 0; i < count; ++i)
      if (std::abs(s[i]) > 2000) ++loud;
  }
};

class RtpCallHost : public ::testing::Test {
 protected:
  void SetUp() override {
    Winmm_UseModelForTesting();
    Sonocore_SetManualClockForTesting(false);
    // m_phase runs on across callbacks, so the 400 Hz tone has no jumps at buffer edges; at a rate
    // of 8000 one cycle takes 20 samples. The lambda captures the fixture, so TearDown has to
    // remove it.
    Sonocore_SetCaptureSourceForTesting([this](short* s, int n, int rate) {
      for (int i = 0; i < n; ++i) s[i] = static_cast<short>(8000 * std::sin(2 * M_PI * 400 * (m_phase++) / rate));
    });
    host.Load();
    // A failed ASSERT inside Load returns only from that function, so without this check SetUp
    // would go on to call a null Init.
    if (HasFatalFailure()) return;
    ASSERT_EQ(host.Init(-1), 0);
    ASSERT_EQ(host.Init(0), 0);
  }
  void TearDown() override {
    host.Terminate();
    Sonocore_SetCaptureSourceForTesting(nullptr);
  }
  // The caller must Close and delete the call. A failed Open is only recorded, and the call is
  // returned all the same.
  AUDIO_RTPCall* NewCall(uint16_t* port) {
    AUDIO_RTPCall* call = nullptr;
    host.GetEngine().CreateRTPCall(&call);
    // Port 0 binds a free port; learn it from a throwaway socket first.
    const int s = BoundUdp(port);
    close(s);
    EXPECT_EQ(call->Open("127.0.0.1", *port), 0);
    return call;
  }
  static bool WaitFor(const std::function<bool()>& done) {
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < end) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // One last look, in case the condition came true during the final sleep.
    return done();
  }
  SonvexHost host;
  long m_phase = 0;
};

}  // namespace

TEST_F(RtpCallHost, StartNeedsAnOpenCallAndAKnownPayloadType) {
  AUDIO_RTPCall* call = nullptr;
  host.GetEngine().CreateRTPCall(&call);
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(call->Start(0, "PCMU", "127.0.0.1", 9), -1);  // never opened
  EXPECT_EQ(call->SendDTMF(101, '5'), -1);
  EXPECT_EQ(call->GetPlayChan(), nullptr);
  uint16_t port;
  const int s = BoundUdp(&port);
  close(s);
  ASSERT_EQ(call->Open(nullptr, port), 0);
  EXPECT_NE(call->GetPlayChan(), nullptr);
  EXPECT_EQ(call->Start(97, "iLBC", "127.0.0.1", 9), -1);
  EXPECT_EQ(call->Start(97, nullptr, "127.0.0.1", 9), -1);
  EXPECT_EQ(call->Start(0, "PCMU", "127.0.0.1", 9), 0);
  EXPECT_NE(call->GetCapChan(), nullptr);
  EXPECT_EQ(call->Start(8, "PCMA", "127.0.0.1", 9), 0);  // codec change in place
  call->Close();
  delete call;
}

TEST_F(RtpCallHost, VoiceCrossesALossyLinkAndLossIsCounted) {
  uint16_t portA, portB;
  AUDIO_RTPCall* a = NewCall(&portA);
  AUDIO_RTPCall* b = NewCall(&portB);
  ImpairmentRelay relay(0.10, 0.05, 0.05, 1234);
  relay.Start(portB);
  PcmCounter heard;
  b->GetPlayChan()->SetRecordSamples(&heard);
  // b's own voice goes to outPort, which the relay never reads, so only the direction from a to b
  // is carried.
  ASSERT_EQ(b->Start(0, "PCMU", "127.0.0.1", relay.outPort), 0);
  const char nothing = 0;
  relay.SendRaw(&nothing, 0);  // a zero-length datagram must not stall the receiver
  ASSERT_EQ(a->Start(0, "PCMU", "127.0.0.1", relay.inPort), 0);

  AUDIO_PlayChan* play = b->GetPlayChan();
  // Out of 100 packets about ten are lost at a rate of 0.10, give or take three, which is why the
  // percentage below is checked against a wide band.
  ASSERT_TRUE(WaitFor([&] { return relay.voiceIn >= 100 && heard.samples >= 8000; }));
  EXPECT_GT(heard.loud, 1000);  // the tone arrived, not silence
  const int lost = play->GetLostPackets();
  const int percent = play->GetLossPercent();
  EXPECT_GT(lost, 0);
  EXPECT_GE(percent, 3);
  EXPECT_LE(percent, 20);

  b->GetPlayChan()->SetRecordSamples(nullptr);
  a->Close();
  b->Close();
  delete a;
  delete b;
}

TEST_F(RtpCallHost, SendsTelephoneEventsUnlessSwitchedOff) {
  uint16_t portA;
  AUDIO_RTPCall* a = NewCall(&portA);
  ImpairmentRelay relay(0, 0, 0, 1);
  uint16_t sinkPort;
  const int sink = BoundUdp(&sinkPort);
  // Nothing reads the sink; it only gives the relay a valid port for the voice packets.
  relay.Start(sinkPort);
  ASSERT_EQ(a->Start(0, "PCMU", "127.0.0.1", relay.inPort), 0);
  EXPECT_EQ(a->SendDTMF(101, 'A'), -1);
  ASSERT_EQ(a->SendDTMF(101, '5'), 0);
  ASSERT_TRUE(relay.WaitEvents(4));
  const auto events = relay.Events();
  ASSERT_EQ(events.size(), 4u);
  auto seq = [](const std::vector<unsigned char>& p) { return (p[2] << 8) | p[3]; };
  auto ts = [](const std::vector<unsigned char>& p) { return (p[4] << 24) | (p[5] << 16) | (p[6] << 8) | p[7]; };
  // Each event packet is a 12-byte RTP header plus four bytes: digit, end bit, and a two-byte
  // duration. The timestamp stays at the start of the event while the sequence number rises by
  // one, wrapping at 16 bits. At 8000 ticks a second the durations 160 and 320 are 20 and 40 ms.
  for (size_t i = 0; i < 4; ++i) {
    const auto& p = events[i];
    ASSERT_EQ(p.size(), 16u);
    EXPECT_EQ(p[12], 5);
    EXPECT_EQ(ts(p), ts(events[0]));
    EXPECT_EQ(seq(p), (seq(events[0]) + static_cast<int>(i)) & 0xFFFF);
    EXPECT_EQ(p[1] >> 7, i == 0 ? 1 : 0);
    EXPECT_EQ(p[13] >> 7, i == 0 ? 0 : 1);  // end bit on the three end packets
    EXPECT_EQ((p[14] << 8) | p[15], i == 0 ? 160 : 320);
  }
  host.GetEngine().SetRTPDTMFOff(1);
  // Success is reported although no packet leaves, so only the next digit's events can show the
  // difference: index 4 is then '#', event code 11.
  EXPECT_EQ(a->SendDTMF(101, '7'), 0);
  host.GetEngine().SetRTPDTMFOff(0);
  EXPECT_EQ(a->SendDTMF(101, '#'), 0);
  ASSERT_TRUE(relay.WaitEvents(8));
  EXPECT_EQ(relay.Events()[4][12], 11);  // the '7' was never sent
  a->Close();
  delete a;
  close(sink);
}
