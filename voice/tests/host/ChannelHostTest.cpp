/*
 * Runs play channels, capture channels, a mixer and a PCM file player through SonvexHost, with
 * generated sound instead of a recording device. A capture channel writes packets to its stream
 * sinks; StreamTap takes that place, keeps a copy, may drop some and hands the rest to a play
 * channel, which is itself a sink. The clock runs in real time and packets come from engine
 * threads, so tests wait for a condition with WaitFor and share data through atomics or a lock.
 * Each test body closes and deletes its channels before TearDown terminates the engine.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "SonvexHost.h"
#include "sonocore/Sonocore.h"
#include "winmm/MMSystem.h"

namespace {

// Checks every 5 ms for up to 10 seconds. The last call to done() after the deadline catches a
// condition that came true during the final sleep.
bool WaitFor(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

// Fills in the id and a name only; the other fields stay zero.
AUDIO_CodecInst Record(int id) {
  AUDIO_CodecInst c{};
  c.id = id;
  std::snprintf(c.name, sizeof c.name, "codec %d", id);
  return c;
}

// Collects stream packets; optionally forwards them, dropping some, to another sink.
struct StreamTap : AUDIO_StreamOut {
  // Guards packets alone. The two counters are atomic so that a test can read them while packets
  // still arrive.
  std::mutex lock;
  std::vector<std::vector<unsigned char>> packets;
  // Not owned: the test must keep the next sink alive for as long as packets arrive.
  AUDIO_StreamOut* next = nullptr;
  std::function<bool(const unsigned char*, int)> drop;
  std::atomic<int> dataPackets{0}, droppedData{0};
  bool WriteStream(const void* data, int length) override {
    const auto* p = static_cast<const unsigned char*>(data);
    {
      // The lock is let go before drop and next are called, so the play channel's work does not
      // block Count().
      std::lock_guard<std::mutex> g(lock);
      packets.emplace_back(p, p + length);
    }
    // Byte 8 is the first after the 8-byte header. Only packets with the top bit of byte 0 set
    // count as data, so a first byte of 0x11 is never counted; with the bit set, a value of 2 in
    // the low two bits of byte 8 rules the packet out.
    const bool isData = length > 8 && (p[0] & 0x80) && (p[8] & 3) != 2;
    // Counted before the drop is decided, so dataPackets includes the dropped ones.
    if (isData) ++dataPackets;
    if (drop && drop(p, length)) {
      if (isData) ++droppedData;
      // Reports success for a dropped packet, as the sender would see it when a network loses one.
      return true;
    }
    if (next) next->WriteStream(data, length);
    return true;
  }
  size_t Count() {
    std::lock_guard<std::mutex> g(lock);
    return packets.size();
  }
};

class ChannelHost : public ::testing::Test {
 protected:
  void SetUp() override {
    Winmm_UseModelForTesting();
    // The tests wait in real time, so the engine must not wait for a clock stepped by hand.
    Sonocore_SetManualClockForTesting(false);
    // A sawtooth that repeats every 40 samples and climbs from 0 to 39 * 300 = 11700, well inside
    // a short.
    Sonocore_SetCaptureSourceForTesting([](short* s, int n, int) {
      for (int i = 0; i < n; ++i) s[i] = static_cast<short>((i % 40) * 300);
    });
    host.Load();
    // A failed ASSERT inside Load returns from Load only; without this check SetUp would go on
    // with a library that is not loaded.
    if (HasFatalFailure()) return;
    ASSERT_EQ(host.Init(-1), 0);
    ASSERT_EQ(host.Init(0), 0);
  }
  void TearDown() override {
    // The error correction test turns this option on; it is cleared while the engine can still be
    // reached, so the next test starts without it.
    host.GetEngine().SetChanOptionB(0);
    host.Terminate();
    // Taken away only after Terminate, when the engine has stopped recording.
    Sonocore_SetCaptureSourceForTesting(nullptr);
  }
  SonvexHost host;
};

}  // namespace

TEST_F(ChannelHost, ErrorCorrectionRebuildsLostPacketsEndToEnd) {
  // No Debian library codes G.722.1; the test lends the low-level engine a plain one.
  std::atomic<int> decoded{0};
  Sonocore_RegisterCodecForTesting(
      "G7221", {[](const short* s, int n) {
                  // The lent coder copies the samples as they are, so n samples become 2n bytes.
                  std::vector<unsigned char> b(static_cast<size_t>(n) * 2);
                  std::memcpy(b.data(), s, b.size());
                  return b;
                },
                [&decoded](const unsigned char*, int n) {
                  // Runs once for each packet that gets decoded, whether it arrived or was
                  // rebuilt, which is what the test counts.
                  ++decoded;
                  return std::vector<short>(static_cast<size_t>(n / 2), 0);
                }});
  AUDIO_Engine& e = host.GetEngine();
  // Set before either channel is created, so that both work with error correction.
  e.SetChanOptionB(1);
  AUDIO_PlayChan* play = nullptr;
  e.CreatePlayChan(&play);
  ASSERT_EQ(play->Open(nullptr, nullptr), 0);
  StreamTap tap;
  tap.next = play;
  int n = 0;
  // The && stops early, so n counts data packets only. Of the first 60, numbers 7, 14 and so on up
  // to 56 are lost, which makes 8.
  tap.drop = [&n](const unsigned char* p, int length) {
    // Lose every seventh data packet (with whatever parity rides on it).
    return length > 8 && (p[8] & 3) != 2 && (++n % 7 == 0);
  };
  AUDIO_CapChan* cap = nullptr;
  e.CreateCapChan(&cap);
  const AUDIO_CodecInst codec = Record(54);
  tap.next = play;
  cap->AddStreamOut(&tap);
  ASSERT_EQ(cap->Open(&codec), 0);
  ASSERT_TRUE(WaitFor([&] { return tap.dataPackets >= 60; }));
  cap->Close();
  // Lets the play channel empty its queue before counting; the sleep after it leaves time to
  // decode the packet taken out last.
  ASSERT_TRUE(WaitFor([&] { return play->GetJitterDepth() == 0; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const int sent = tap.dataPackets, lost = tap.droppedData;
  EXPECT_GT(lost, 5);
  // Every lost packet of a completed group comes back; only the last, unfinished groups may miss.
  EXPECT_GE(decoded.load(), sent - 8);
  // The check that proves rebuilding: with 60 sent and 8 lost, 52 packets would be decoded without
  // any repair, so the count must exceed 52.
  EXPECT_GT(decoded.load(), sent - lost);
  for (auto& p : tap.packets) {
    EXPECT_EQ(p[0] & 0x90, 0x80);  // FEC flag set, frame flag clear
    EXPECT_EQ(p[1], 54);
  }
  play->Close();
  delete cap;
  delete play;
  // The lent decoder refers to the local counter, so it is replaced by an empty one before the
  // counter goes out of scope.
  Sonocore_RegisterCodecForTesting("G7221", {});
}

TEST_F(ChannelHost, CaptureChannelStampsPacketsAndDeliversEachOncePerSink) {
  AUDIO_CapChan* cap = nullptr;
  host.GetEngine().CreateCapChan(&cap);
  StreamTap tap;
  cap->AddStreamOut(&tap);
  // The second add of the same sink must have no effect; the sequence check below would see a
  // repeated number.
  cap->AddStreamOut(&tap);
  const AUDIO_CodecInst bogus = Record(2);
  EXPECT_EQ(cap->Open(&bogus), -1);
  AUDIO_CodecInst got{};
  cap->GetCodec(&got);
  EXPECT_EQ(got.id, 2);  // the record is kept even when the id fails
  cap->Close();
  const AUDIO_CodecInst pcmu = Record(0);
  ASSERT_EQ(cap->Open(&pcmu), 0);
  // Levels are capped at 200.
  cap->SetChanLevel(500);
  EXPECT_EQ(cap->GetChanLevel(), 200);
  ASSERT_TRUE(WaitFor([&] { return tap.Count() >= 10; }));
  const AUDIO_CodecInst pcma = Record(1);
  // Switches the codec while the channel is sending; numbering and timestamps have to carry on
  // across the change.
  ASSERT_EQ(cap->SetCodec(&pcma), 0);
  cap->Close();
  std::vector<std::vector<unsigned char>> packets;
  {
    std::lock_guard<std::mutex> g(tap.lock);
    packets = tap.packets;
  }
  uint32_t last = 0;
  for (size_t i = 0; i < packets.size(); ++i) {
    const auto& p = packets[i];
    // An 8-byte header and 160 bytes of one-byte samples, the same for both codecs.
    ASSERT_EQ(p.size(), 8u + 160);
    // The mask looks at bits 0, 1 and 4 only, so other flags in the byte do not matter here.
    EXPECT_EQ(p[0] & 0x13, 0x11);  // version 1, frame flag
    // The timestamp is stored with its highest byte first, like the sequence number.
    const uint32_t ts = (uint32_t(p[4]) << 24) | (p[5] << 16) | (p[6] << 8) | p[7];
    if (i > 0) {
      EXPECT_GT(ts, last);  // never repeats, never goes back
      const int seq = (p[2] << 8) | p[3], prev = (packets[i - 1][2] << 8) | packets[i - 1][3];
      // The mask makes the 16-bit wrap count as a step of one: from 65535 to 0 the difference is
      // -65535, which is 1 after masking.
      EXPECT_EQ((seq - prev) & 0xFFFF, 1);  // one sink added twice still gets each packet once
    }
    last = ts;
  }
  delete cap;
}

TEST_F(ChannelHost, DefaultMixingOffersOpenChannelsToANewMixer) {
  AUDIO_Engine& e = host.GetEngine();
  std::vector<AUDIO_PlayChan*> plays(3);
  for (auto*& p : plays) {
    e.CreatePlayChan(&p);
    p->Open(nullptr, nullptr);
  }
  AUDIO_CapChanExternal* ext = nullptr;
  e.CreateCapChanExternal(&ext);
  const AUDIO_CodecInst l16 = Record(9);
  ASSERT_EQ(ext->Open(&l16), 0);

  // A capture channel stand-in of the host counts what the mixer hands it.
  struct CountingCap : AUDIO_CapChan {
    std::vector<AUDIO_PlayChan*> added;
    int Open(const AUDIO_CodecInst*) override { return 0; }
    void Close() override {}
    int SetCodec(const AUDIO_CodecInst*) override { return 0; }
    int GetCodec(AUDIO_CodecInst*) override { return 0; }
    int EnableSend() override { return 0; }
    int DisableSend() override { return 0; }
    int IsSendEnabled() override { return 0; }
    int GetLevel() override { return 0; }
    int GetBitrate() override { return 0; }
    int AddStreamOut(AUDIO_StreamOut*) override { return 0; }
    int RemoveStreamOut(AUDIO_StreamOut*) override { return 0; }
    int SetChanLevel(int) override { return 0; }
    int GetChanLevel() override { return 0; }
    // The one method here that keeps anything; the others only satisfy the interface.
    int AddPlayChan(AUDIO_PlayChan* p) override {
      added.push_back(p);
      return 0;
    }
    int RemovePlayChan(AUDIO_PlayChan*) override { return 0; }
    int SetRecordSamples(AUDIO_RecordSamples*) override { return 0; }
    int StartAuxA(int) override { return 0; }
    void StopAuxA() override {}
    int StartAuxB(int) override { return 0; }
    void StopAuxB() override {}
    int AuxCommand(int, int, int) override { return 0; }
  };
  for (int on : {1, 0}) {
    // Set before the mixer is created, because the mixer offers the open channels by itself when
    // it opens.
    host.SetDefaultMixing(on);
    // A fresh counter for each round; it outlives the mixer, which is closed and deleted inside
    // the loop.
    CountingCap cap;
    AUDIO_Mixer* mixer = host.CreateMixer();
    // Named before Open, so the mixer can leave it out: of three open channels two are handed
    // over.
    mixer->SetSelfPlayChan(plays[1]);
    mixer->Open(&cap);
    EXPECT_EQ(cap.added.size(), on ? 2u : 0u);  // the self play channel stays out of the mix
    EXPECT_EQ(mixer->AddPlayChan(plays[1]), 0);
    EXPECT_EQ(mixer->AddCapChanExternal(ext), -1);  // only this library's capture channels link externals
    mixer->Close();
    delete mixer;
  }
  // The loop ends with default mixing off, so it is switched on again.
  host.SetDefaultMixing(1);
  AUDIO_Mixer* bare = host.CreateMixer();
  EXPECT_EQ(bare->AddPlayChan(plays[0]), -1);  // no capture channel yet
  delete bare;
  ext->Close();
  delete ext;
  for (auto* p : plays) {
    p->Close();
    delete p;
  }
}

TEST_F(ChannelHost, PcmFilePlayerRefusesOddRatesAndFinishesAFile) {
  AUDIO_PCMFilePlayer* player = host.CreatePcmPlayer();
  const std::string path = ::testing::TempDir() + "sonvex_player.pcm";
  {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::vector<short> samples(500, 1000);  // 1000 bytes: three 320-byte frames at 8000 Hz
    std::fwrite(samples.data(), 2, samples.size(), f);
    std::fclose(f);
  }
  EXPECT_EQ(player->Open(path.c_str(), 44100, 0), -1);
  // Close is called after a failed Open too, and the same player is then opened again.
  player->Close();
  ASSERT_EQ(player->Open(path.c_str(), 8000, 0), 0);
  EXPECT_TRUE(WaitFor([&] { return player->IsDone(); }));
  player->Close();
  ASSERT_EQ(player->Open(path.c_str(), 8000, 1), 0);
  // 500 samples at 8000 Hz last 62.5 ms, so a single pass would be over well within this time.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_FALSE(player->IsDone());  // a loop never ends by itself
  player->Close();
  EXPECT_EQ(player->Open("/nonexistent/file.pcm", 16000, 0), -1);
  player->Close();
  delete player;
}

namespace {
// The callback runs on an engine thread while the test reads the totals, hence the atomics.
struct RateCounter : AUDIO_RecordSamples {
  std::atomic<int> samples{0};
  std::atomic<int> rate{0};
  // Samples beyond 1000 either way, to tell real sound from silence.
  std::atomic<int> loud{0};
  void OnRecordSamples(const short* s, int count, int sampleRate, uint32_t) override {
    samples += count;
    rate = sampleRate;
    for (int i = 0; i < count; ++i)
      if (std::abs(s[i]) > 1000) ++loud;
  }
};

// Builds a packet by hand: version 1 without the frame flag, the codec id, then sequence number
// and timestamp with the highest byte first. The timestamp 1020 is 0x3FC and becomes the bytes 00
// 00 03 FC.
std::vector<unsigned char> StreamPacket(int codec, uint16_t seq, uint32_t ts, int payload) {
  std::vector<unsigned char> p(8 + static_cast<size_t>(payload), 0xFF);
  p[0] = 0x01;
  p[1] = static_cast<unsigned char>(codec);
  p[2] = static_cast<unsigned char>(seq >> 8);
  p[3] = static_cast<unsigned char>(seq);
  for (int i = 0; i < 4; ++i) p[4 + i] = static_cast<unsigned char>(ts >> (24 - 8 * i));
  return p;
}
}  // namespace

TEST_F(ChannelHost, PlayChannelCountsLossFromSequenceGaps) {
  AUDIO_PlayChan* play = nullptr;
  host.GetEngine().CreatePlayChan(&play);
  ASSERT_EQ(play->Open(nullptr, nullptr), 0);
  uint32_t ts = 1000;
  // 103 and 104 are missing. After the first packet, five numbers are expected, 101 to 105, and
  // two of them lost make 40 percent.
  for (uint16_t seq : {100, 101, 102, 105}) {
    auto p = StreamPacket(0, seq, ts += 20, 160);
    play->WriteStream(p.data(), static_cast<int>(p.size()));
  }
  ASSERT_TRUE(WaitFor([&] { return play->GetLossPercent() == 40 && play->GetJitterDepth() == 0; }));
  EXPECT_EQ(play->GetLostPackets(), 2);
  for (uint16_t seq : {205, 204}) {  // a jump of 100, then an older packet: neither counts
    auto p = StreamPacket(0, seq, ts += 20, 160);
    play->WriteStream(p.data(), static_cast<int>(p.size()));
  }
  // Nothing should change, so there is no condition to wait for; the pause gives a wrong count
  // time to show.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(play->GetLostPackets(), 2);
  EXPECT_EQ(play->GetLossPercent(), 40);
  play->SetMute(1);
  for (uint16_t seq = 300; seq < 340; ++seq) {
    auto p = StreamPacket(0, seq, ts += 20, 160);
    play->WriteStream(p.data(), static_cast<int>(p.size()));
  }
  // Read at once, without WaitFor: had the 40 packets been queued, they could not all have been
  // played yet.
  EXPECT_EQ(play->GetJitterDepth(), 0);  // a muted channel queues nothing
  // Shorter than the 8-byte header, yet WriteStream still returns true.
  const unsigned char shortPacket[5] = {1, 0, 0, 0, 0};
  EXPECT_TRUE(play->WriteStream(shortPacket, 5));
  play->Close();
  delete play;
}

TEST_F(ChannelHost, AacTravelsFromCaptureToPlayAsFortyEightKilohertzPcm) {
  Sonocore_SetCaptureSourceForTesting([](short* s, int n, int rate) {
    // The phase lives on between calls, so the 300 Hz tone has no jumps where one block ends and
    // the next begins.
    static long phase = 0;
    for (int i = 0; i < n; ++i) s[i] = static_cast<short>(9000 * std::sin(2 * M_PI * 300 * (phase++) / rate));
  });
  AUDIO_Engine& e = host.GetEngine();
  AUDIO_PlayChan* play = nullptr;
  e.CreatePlayChan(&play);
  ASSERT_EQ(play->Open(nullptr, nullptr), 0);
  RateCounter heard;
  play->SetRecordSamples(&heard);
  StreamTap tap;
  tap.next = play;
  AUDIO_CapChan* cap = nullptr;
  e.CreateCapChan(&cap);
  cap->AddStreamOut(&tap);
  AUDIO_CodecInst aac{};
  ASSERT_EQ(host.GetCodecByID(35, &aac), 0);
  ASSERT_EQ(cap->Open(&aac), 0);
  // Half a second of sound at 48000 samples per second.
  ASSERT_TRUE(WaitFor([&] { return heard.samples >= 48000 / 2; }));
  EXPECT_EQ(heard.rate, 48000);
  // Asks for far fewer loud samples than were heard, which leaves room for silence at the start.
  EXPECT_GT(heard.loud, 1000);
  cap->Close();
  {
    std::lock_guard<std::mutex> g(tap.lock);
    ASSERT_FALSE(tap.packets.empty());
    for (auto& p : tap.packets) EXPECT_EQ(p[1], 35);
  }
  // The counter is a local, so the play channel must let go of it before the test returns.
  play->SetRecordSamples(nullptr);
  play->Close();
  delete cap;
  delete play;
}
