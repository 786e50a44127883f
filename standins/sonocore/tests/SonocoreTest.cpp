/*
 * Drives capture and play channels, codecs, tones, file devices and the wave player, and checks
 * the samples and packets that come out. The base fixture puts the library on a manual clock and
 * replaces the microphone with a constant, so advancing the clock by some milliseconds yields an
 * exact number of samples. Sinks copy what the callbacks deliver, and the tests inspect those
 * copies afterwards. Two tests switch to the real clock instead and wait on conditions with long
 * time limits. The clean-up fixture feeds played sound back into the microphone to give echo
 * cancellation something to remove.
 */
#include "sonocore/Sonocore.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <string>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "Codecs.h"
#include "Wav.h"

namespace {

struct CapSink : Sonocore_CapChanCallback {
  std::vector<std::vector<unsigned char>> packets;
  std::vector<short> samples;
  void OnPacket(const unsigned char* rtp, int n) override { packets.emplace_back(rtp, rtp + n); }
  void OnSamples(const short* s, int n) override { samples.insert(samples.end(), s, s + n); }
};

struct PlaySink : Sonocore_PlayChanCallback {
  std::vector<short> samples;
  void OnSamples(const short* s, int n) override { samples.insert(samples.end(), s, s + n); }
};

// Feeds a constant value into an external channel and adds up how many samples were requested, so
// a test can check the pull rate as well as the mix.
struct ExtSource : Sonocore_CapChanExternalCallback {
  std::vector<std::vector<unsigned char>> packets;
  short value = 0;
  int asked = 0;
  void OnPacket(const unsigned char* rtp, int n) override { packets.emplace_back(rtp, rtp + n); }
  int ReadSamples(short* buffer, int wanted) override {
    asked += wanted;
    for (int i = 0; i < wanted; ++i) buffer[i] = value;
    return wanted;
  }
};

class SonocoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Sonocore_SetManualClockForTesting(true);
    // The lambda reads m_mic on each call, so a test can change the microphone level between clock
    // steps. It holds a pointer to the fixture, which is why TearDown has to remove it.
    Sonocore_SetCaptureSourceForTesting([this](short* s, int n, int) {
      for (int i = 0; i < n; ++i) s[i] = m_mic;
    });
  }
  void TearDown() override {
    Sonocore_SetCaptureSourceForTesting(nullptr);
    Sonocore_SetPlaybackSinkForTesting(nullptr);
  }
  short m_mic = 1000;
};

// Builds a 12-byte RTP header followed by the payload: version 2 without extensions, the payload
// type, a big-endian sequence number, timestamp 0 and source 1. Sequence 0x0102 becomes the bytes
// 01 02.
std::vector<unsigned char> Rtp(int pt, uint16_t seq, const std::vector<unsigned char>& payload) {
  std::vector<unsigned char> p = {0x80, static_cast<unsigned char>(pt), static_cast<unsigned char>(seq >> 8),
                                  static_cast<unsigned char>(seq), 0, 0, 0, 0, 0, 0, 0, 1};
  p.insert(p.end(), payload.begin(), payload.end());
  return p;
}

}  // namespace

TEST(G711, RoundTripsWithinTheLawsQuantisation) {
  // A step of 97 covers the whole 16-bit range with 676 values instead of 65536.
  for (int v = -32768; v <= 32767; v += 97) {
    const auto s = static_cast<short>(v);
    // Both laws use coarser steps for louder samples, so the allowed error grows with the value:
    // 500 at 8000, but never less than 16 near zero.
    const int tolerance = std::max(16, std::abs(v) / 16);
    EXPECT_NEAR(sonocore::UlawToLinear(sonocore::LinearToUlaw(s)), v, tolerance) << v;
    EXPECT_NEAR(sonocore::AlawToLinear(sonocore::LinearToAlaw(s)), v, tolerance) << v;
  }
  // The tolerance above would accept neighbouring codes for silence, so the exact code for zero is
  // pinned for each law.
  EXPECT_EQ(sonocore::LinearToUlaw(0), 0xFF);
  EXPECT_EQ(sonocore::LinearToAlaw(0), 0xD5);
}

TEST_F(SonocoreTest, CaptureChannelPacketsByFactorOfTenMilliseconds) {
  CapSink sink;
  std::unique_ptr<Sonocore_CapChan> cap(Sonocore_CapChan::Create(&sink));
  ASSERT_EQ(cap->Open("PCMU", 8000, 64000, 2), 0);
  Sonocore_AdvanceClockForTesting(100);
  // Factor 2 means 20 ms per packet, so 100 ms gives 5. Each carries 160 samples at 8000 Hz, one
  // byte apiece, behind the 12-byte header.
  ASSERT_EQ(sink.packets.size(), 5u);
  for (size_t i = 0; i < sink.packets.size(); ++i) {
    const auto& p = sink.packets[i];
    EXPECT_EQ(p.size(), 12u + 160);
    EXPECT_EQ(p[1] & 0x7F, 0);
    // Numbers are compared with the first packet's, so the test does not depend on where the
    // sequence starts.
    EXPECT_EQ((p[2] << 8 | p[3]) - (sink.packets[0][2] << 8 | sink.packets[0][3]), static_cast<int>(i));
  }
  EXPECT_EQ(sink.samples.size(), 800u);
  EXPECT_EQ(sink.samples[5], 1000);
  cap->SetLevel(20);  // double gain
  Sonocore_AdvanceClockForTesting(10);
  EXPECT_EQ(sink.samples.back(), 2000);
  cap->Close();
  Sonocore_AdvanceClockForTesting(50);
  // 800 samples from the first 100 ms plus 80 from the next 10 ms. The 50 ms after Close must add
  // nothing.
  EXPECT_EQ(sink.samples.size(), 880u);
}

// Packets counted on the pacing thread, waited for on the test's.
struct CountingSink : Sonocore_CapChanCallback {
  std::mutex lock;
  std::condition_variable arrived;
  int packets = 0;
  void OnPacket(const unsigned char*, int) override {
    std::lock_guard<std::mutex> g(lock);
    ++packets;
    arrived.notify_all();
  }
  void OnSamples(const short*, int) override {}
  // The predicate is checked under the lock before sleeping, so packets that arrived before the
  // call count too. Returns false if n packets have not come within 20 seconds.
  bool WaitFor(int n) {
    std::unique_lock<std::mutex> g(lock);
    return arrived.wait_for(g, std::chrono::seconds(20), [&] { return packets >= n; });
  }
};

TEST_F(SonocoreTest, RealClockStepsOnlyWhileSomethingIsOpen) {
  Sonocore_SetManualClockForTesting(false);
  CountingSink sink;
  std::unique_ptr<Sonocore_CapChan> cap(Sonocore_CapChan::Create(&sink));
  // Opened, closed and opened again: the clock pauses in between and picks up again.
  for (int round = 1; round <= 2; ++round) {
    ASSERT_TRUE(Sonocore_WaitClockIdleForTesting(20000)) << "round " << round;
    ASSERT_EQ(cap->Open("PCMU", 8000, 64000, 1), 0);
    // The count is not reset between rounds, so the second round waits for a total of six.
    EXPECT_TRUE(sink.WaitFor(3 * round)) << "round " << round;
    cap->Close();
  }
  EXPECT_TRUE(Sonocore_WaitClockIdleForTesting(20000));
  // A tone alone is work too: it plays out, then the clock rests again.
  std::vector<short> played;
  std::mutex playedLock;
  std::condition_variable toneHeard;
  // Runs on the pacing thread, hence the lock. Only non-zero samples are kept, because blocks of
  // silence would otherwise pass for a tone. The lambda refers to locals of this test, so it has
  // to be removed before they go out of scope.
  Sonocore_SetPlaybackSinkForTesting([&](const short* s, int n, int) {
    std::lock_guard<std::mutex> g(playedLock);
    for (int i = 0; i < n; ++i)
      if (s[i] != 0) played.push_back(s[i]);
    toneHeard.notify_all();
  });
  ASSERT_EQ(Sonocore_SIP_PlayDTMF(5), 0);
  {
    std::unique_lock<std::mutex> g(playedLock);
    EXPECT_TRUE(toneHeard.wait_for(g, std::chrono::seconds(20), [&] { return !played.empty(); }));
  }
  // Hearing the first samples is not the end of the tone; this waits until it has played out and
  // the clock has stopped.
  EXPECT_TRUE(Sonocore_WaitClockIdleForTesting(20000));
  Sonocore_SetPlaybackSinkForTesting(nullptr);
  Sonocore_SetManualClockForTesting(true);
}

// The UI polls the meters on its own thread while the pacing thread plays: a looped wave at half of full
// scale shows as 50, the test's microphone as active, and both rest at 0 once the clock stops.
TEST_F(SonocoreTest, LevelMetersCanBePolledWhileTheRealClockPlays) {
  const std::string path = ::testing::TempDir() + "sonocore_level.wav";
  {
    auto w = sonocore::WavWriter::Create(path, 16000);
    // 16384 is half of 32768, which the speaker meter should show as 50. The 1600 samples last
    // only 100 ms, so the wave has to loop to keep the level up while the test polls.
    std::vector<short> half(1600, 16384);
    w->Write(half.data(), static_cast<int>(half.size()));
  }
  Sonocore_SetManualClockForTesting(false);
  Sonocore_SIP sip;
  auto meters = [&sip] {
    // Starting at -1 keeps an output that was never filled in from looking like a meter at rest.
    int speaker = -1, mic = -1;
    Sonocore_GetSpeakerLevel(&speaker);
    sip.GetMicrophoneVolumeState(mic);
    return std::make_pair(speaker, mic);
  };
  std::unique_ptr<Sonocore_WavePlayer> player(Sonocore_WavePlayer::Create());
  ASSERT_EQ(player->Open(path.c_str()), 0);
  player->SetPlayParam(1);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::pair<int, int> seen;
  // Both meters must show the expected values in the same poll. The last pair is kept in seen, so
  // a timeout reports what was actually read.
  while ((seen = meters()) != std::make_pair(50, 1) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(seen, std::make_pair(50, 1));
  player->Close();
  EXPECT_TRUE(Sonocore_WaitClockIdleForTesting(20000));
  EXPECT_EQ(meters(), std::make_pair(0, 0));
  Sonocore_SetManualClockForTesting(true);
}

TEST_F(SonocoreTest, RefusesCodecsItCannotCode) {
  CapSink sink;
  std::unique_ptr<Sonocore_CapChan> cap(Sonocore_CapChan::Create(&sink));
  // One channel object is used for all the names, so a refused Open is followed by further
  // attempts on the same object.
  for (const char* name : {"iLBC", "G7221", "EVRC", "SILK/16000", "bogus"})
    EXPECT_EQ(cap->Open(name, 16000, 24000, 1), -1) << name;
  EXPECT_EQ(cap->Open("G729", 8000, 8000, 2), -1);  // Debian decodes G.729 but cannot encode it
  EXPECT_EQ(cap->Open("PCMU", 8000, 64000, 5), -1);  // factor out of range
  PlaySink ps;
  std::unique_ptr<Sonocore_PlayChan> play(Sonocore_PlayChan::Create(&ps));
  EXPECT_EQ(play->Open("G7221", 32000, 24000), -1);
}

TEST_F(SonocoreTest, PlayChannelPlaysPacketsAndMixesIntoALinkedCaptureChannel) {
  CapSink capSink;
  std::unique_ptr<Sonocore_CapChan> cap(Sonocore_CapChan::Create(&capSink));
  ASSERT_EQ(cap->Open("L16", 16000, 256000, 1), 0);
  PlaySink playSink;
  std::unique_ptr<Sonocore_PlayChan> play(Sonocore_PlayChan::Create(&playSink));
  ASSERT_EQ(play->Open("L16", 16000, 256000), 0);
  std::vector<short> heard;
  Sonocore_SetPlaybackSinkForTesting([&](const short* s, int n, int) { heard.insert(heard.end(), s, s + n); });
  std::vector<unsigned char> payload;
  // 160 samples are 10 ms at 16000 Hz, exactly one clock step. L16 is sent high byte first: 0x01F4
  // is 500.
  for (int i = 0; i < 160; ++i) {
    payload.push_back(0x01);  // 500 big-endian
    payload.push_back(0xF4);
  }
  auto rtp = Rtp(play->GetPayloadType(), 1, payload);
  ASSERT_EQ(play->InputPacket(rtp.data(), static_cast<int>(rtp.size())), 0);
  play->LinkCapChan(cap->GetChanID());
  // With the microphone silent, anything in the capture mix can only come from the linked play
  // channel.
  m_mic = 0;
  Sonocore_AdvanceClockForTesting(10);
  ASSERT_EQ(playSink.samples.size(), 160u);
  EXPECT_EQ(playSink.samples[10], 500);
  ASSERT_FALSE(heard.empty());
  EXPECT_EQ(heard[10], 500);
  EXPECT_EQ(capSink.samples.back(), 500);  // what the linked play channel played is in the capture mix
  Sonocore_AdvanceClockForTesting(10);
  EXPECT_EQ(playSink.samples.size(), 160u);  // nothing more queued: nothing played
  EXPECT_EQ(capSink.samples.back(), 0);
  // Two bytes cannot hold the 12-byte RTP header, so the packet must be refused.
  const unsigned char shortPacket[] = {0x80, 0x60};
  EXPECT_EQ(play->InputPacket(shortPacket, 2), -1);
}

TEST_F(SonocoreTest, ExternalChannelPullsSamplesAndMixesWhenLinked) {
  CapSink capSink;
  std::unique_ptr<Sonocore_CapChan> cap(Sonocore_CapChan::Create(&capSink));
  ASSERT_EQ(cap->Open("PCMA", 8000, 64000, 1), 0);
  ExtSource src;
  src.value = 300;
  std::unique_ptr<Sonocore_CapChanExternal> ext(Sonocore_CapChanExternal::Create(&src));
  ASSERT_EQ(ext->Open("L16", 8000, 128000), 0);
  ext->LinkCapChan(cap->GetChanID());
  m_mic = 100;
  Sonocore_AdvanceClockForTesting(40);
  // 40 ms at 8000 Hz is 320 samples, pulled by the clock and not pushed by the source.
  EXPECT_EQ(src.asked, 320);
  EXPECT_EQ(src.packets.size(), 2u);  // 20 ms packets
  // The microphone's 100 plus the external source's 300. After unlinking, only the 100 is left.
  EXPECT_EQ(capSink.samples.back(), 400);
  ext->UnlinkCapChan(cap->GetChanID());
  Sonocore_AdvanceClockForTesting(10);
  EXPECT_EQ(capSink.samples.back(), 100);
}

TEST_F(SonocoreTest, FileDevicesReadAndWriteWav) {
  const std::string in = ::testing::TempDir() + "sonocore_in.wav";
  const std::string out = ::testing::TempDir() + "sonocore_out.wav";
  {
    auto w = sonocore::WavWriter::Create(in, 16000);
    std::vector<short> tone(1600, 1234);
    w->Write(tone.data(), 1600);
  }
  // SetUp installed a constant microphone; it has to go so that the capture device is really read
  // from the file.
  Sonocore_SetCaptureSourceForTesting(nullptr);
  Sonocore_SetDevicesForTesting({"file:" + in}, {"file:" + out});
  char name[1024] = {};
  ASSERT_EQ(Sonocore_SIP_GetRecordingDeviceName(0, name), 0);
  EXPECT_EQ(Sonocore_SIP_GetRecordingDeviceName(1, name), -1);
  // The play device comes first and the recording device second, the reverse of the order in
  // SetDevicesForTesting.
  Sonocore_SIP_SetSoundDevice(("file:" + out).c_str(), ("file:" + in).c_str());
  CapSink sink;
  std::unique_ptr<Sonocore_CapChan> cap(Sonocore_CapChan::Create(&sink));
  ASSERT_EQ(cap->Open("L16", 16000, 256000, 1), 0);
  ASSERT_EQ(Sonocore_SIP_PlayDTMF(5), 0);
  EXPECT_EQ(Sonocore_SIP_PlayDTMF(13), -1);
  Sonocore_AdvanceClockForTesting(30);
  EXPECT_EQ(sink.samples[0], 1234);
  cap->Close();
  // Moves away from the file devices before the recording is read back, and the next line restores
  // silent devices for the tests that follow.
  Sonocore_SIP_SetSoundDevice("", "");
  Sonocore_SetDevicesForTesting({"Silent microphone"}, {"Silent speaker"});
  auto r = sonocore::WavReader::Open(out);
  ASSERT_NE(r, nullptr);
  const std::vector<short> played = r->ReadAll(16000);
  // 30 ms at 16000 Hz is 480 samples, so each clock step must have written one full block of 160.
  ASSERT_EQ(played.size(), 480u);
  int peak = 0;
  for (short s : played) peak = std::max(peak, std::abs(int(s)));
  EXPECT_GT(peak, 4000);  // the DTMF tone reached the play device
}

// Parameters are the codec name, its sample rate and the samples per frame. Both sets below use 20
// ms frames: 160 at 8000 Hz and 320 at 16000 Hz.
class LibraryCodecs : public ::testing::TestWithParam<std::tuple<const char*, int, int>> {};

TEST_P(LibraryCodecs, RoundTripATone) {
  const auto [name, rate, frame] = GetParam();
  auto codec = sonocore::MakeCodec(name, rate);
  ASSERT_NE(codec, nullptr) << name;
  std::vector<short> in(static_cast<size_t>(frame) * 10);
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<short>(8000 * std::sin(2 * M_PI * 440 * double(i) / rate));
  std::vector<short> out;
  // One codec object handles the ten frames in order, so state it carries from frame to frame is
  // exercised as well.
  for (size_t pos = 0; pos < in.size(); pos += static_cast<size_t>(frame)) {
    auto bytes = codec->Encode(in.data() + pos, frame);
    ASSERT_FALSE(bytes.empty());
    auto pcm = codec->Decode(bytes.data(), static_cast<int>(bytes.size()));
    out.insert(out.end(), pcm.begin(), pcm.end());
  }
  ASSERT_EQ(out.size(), in.size());
  double energyIn = 0, energyOut = 0;
  // Skips the first five frames, giving the codec time to settle. Energy is compared instead of
  // single samples, because a lossy codec may delay or reshape the wave while keeping its
  // loudness.
  for (size_t i = in.size() / 2; i < in.size(); ++i) {
    energyIn += double(in[i]) * in[i];
    energyOut += double(out[i]) * out[i];
  }
  EXPECT_NEAR(energyOut / energyIn, 1.0, 0.5) << name;  // the tone survives the codec
  const unsigned char junk[7] = {1, 2, 3, 4, 5, 6, 7};
  codec->Decode(junk, 7);  // a damaged payload must not crash
}

INSTANTIATE_TEST_SUITE_P(Debian, LibraryCodecs,
                         ::testing::Values(std::make_tuple("GSM", 8000, 160), std::make_tuple("G722", 16000, 320)));

namespace {

// Deterministic white noise.
struct Noise {
  uint32_t seed = 12345;
  short Next(int amplitude) {
    seed = seed * 1664525u + 1013904223u;
    // Takes the upper 16 bits, since the low bits of such a generator repeat quickly. For
    // amplitude 3000 the remainder is 0 to 6000, and subtracting 3000 gives -3000 to 3000.
    return static_cast<short>(static_cast<int>(seed >> 16) % (2 * amplitude + 1) - amplitude);
  }
};

// Root mean square from index `from` to the end, which lets a caller leave out the settling time.
// Returns 0 when nothing lies behind that index.
double Rms(const std::vector<short>& s, size_t from) {
  double sum = 0;
  for (size_t i = from; i < s.size(); ++i) sum += double(s[i]) * s[i];
  return s.size() > from ? std::sqrt(sum / double(s.size() - from)) : 0;
}

// The microphone hears what the play device played two steps earlier, at half its level, plus whatever
// the test says; the speaker plays looping noise from a file.
class CleanUpTest : public SonocoreTest {
 protected:
  void SetUp() override {
    SonocoreTest::SetUp();
    Sonocore_AdvanceClockForTesting(500);  // whatever an earlier test left playing ends
    Sonocore_SetCaptureSourceForTesting([this](short* s, int n, int) {
      // Each playback call appends one block, so the third from the end is the delayed echo. Until
      // three blocks exist the echo is silent, and a block shorter than n is filled up with zeros.
      const std::vector<short> echo = m_played.size() > 2 ? m_played[m_played.size() - 3] : std::vector<short>();
      for (int i = 0; i < n; ++i)
        s[i] = static_cast<short>((i < int(echo.size()) ? echo[i] / 2 : 0) + (m_nearEnd ? m_nearEnd(i) : 0));
    });
    Sonocore_SetPlaybackSinkForTesting([this](const short* s, int n, int) { m_played.emplace_back(s, s + n); });
  }
  void TearDown() override {
    // The AEC settings outlive a single test, so cancellation is switched off again here; the
    // fifth argument is the on flag.
    Sonocore_SetAEC(500, 3, 2, 1, 0, 2);
    SonocoreTest::TearDown();
  }
  // Writes one second of repeatable noise and starts it looping. The player is a member so that it
  // keeps playing after this helper returns. The ASSERT leaves only this helper, not the calling
  // test.
  void PlayNoise() {
    const std::string path = ::testing::TempDir() + "sonocore_noise.wav";
    {
      auto w = sonocore::WavWriter::Create(path, 16000);
      Noise noise;
      std::vector<short> s(16000);
      for (auto& v : s) v = noise.Next(8000);
      w->Write(s.data(), static_cast<int>(s.size()));
    }
    m_player.reset(Sonocore_WavePlayer::Create());
    ASSERT_EQ(m_player->Open(path.c_str()), 0);
    m_player->SetPlayParam(1);
  }
  std::vector<std::vector<short>> m_played;
  std::function<short(int)> m_nearEnd;
  std::unique_ptr<Sonocore_WavePlayer> m_player;
};

}  // namespace

TEST_F(CleanUpTest, EchoCancellationRemovesWhatWasPlayedOnlyWhileOn) {
  PlayNoise();
  // The off run comes first and proves that the echo really reaches the microphone; without it, a
  // silent setup would pass the on run.
  for (int on : {0, 1}) {
    SCOPED_TRACE(on ? "echo cancellation on" : "off");
    Sonocore_SetAEC(500, 3, 2, 1, on, 2);
    CapSink sink;
    std::unique_ptr<Sonocore_CapChan> cap(Sonocore_CapChan::Create(&sink));
    ASSERT_EQ(cap->Open("L16", 16000, 256000, 1), 0);
    Sonocore_AdvanceClockForTesting(4000);
    // Evenly spread noise of amplitude a has an RMS of a / sqrt(3), here about 2309. With
    // cancellation on, less than about 462 may remain.
    const double echo = 4000 / std::sqrt(3.0);  // noise of amplitude 8000, heard at half level
    // Only the last of the four seconds is measured, after the canceller has had three to adapt.
    const double left = Rms(sink.samples, sink.samples.size() - 16000);
    if (on)
      EXPECT_LT(left, echo / 5) << "at least 14 dB less echo once the canceller has learnt the path";
    else
      EXPECT_NEAR(left, echo, echo / 10);
  }
}

TEST_F(CleanUpTest, EchoCancellationLeavesTheMicrophoneAloneWhileNothingPlays) {
  Sonocore_SetAEC(500, 3, 2, 1, 1, 2);
  // A ramp from 0 to 7950 in each block, so a changed gain, a shift or any filtering would show in
  // the exact comparison.
  m_nearEnd = [](int i) { return static_cast<short>(i * 50); };
  CapSink sink;
  std::unique_ptr<Sonocore_CapChan> cap(Sonocore_CapChan::Create(&sink));
  ASSERT_EQ(cap->Open("L16", 16000, 256000, 1), 0);
  Sonocore_AdvanceClockForTesting(100);
  ASSERT_EQ(sink.samples.size(), 1600u);
  // The index passed to m_nearEnd starts again with each 10 ms block of 160 samples, hence the
  // remainder.
  for (size_t i = 0; i < sink.samples.size(); ++i) ASSERT_EQ(sink.samples[i], short((i % 160) * 50)) << i;
}

TEST_F(CleanUpTest, NoiseSuppressionLowersSteadyNoiseOnlyOnItsChannel) {
  Noise noise;
  m_nearEnd = [&noise](int) { return noise.Next(3000); };
  CapSink plain, cleaned;
  std::unique_ptr<Sonocore_CapChan> a(Sonocore_CapChan::Create(&plain));
  std::unique_ptr<Sonocore_CapChan> b(Sonocore_CapChan::Create(&cleaned));
  ASSERT_EQ(a->Open("L16", 16000, 256000, 1), 0);
  ASSERT_EQ(b->Open("L16", 16000, 256000, 1), 0);
  // Only b gets the option. Both channels capture the same microphone, so a serves as the
  // untouched reference.
  b->SetOptionA(1);
  Sonocore_AdvanceClockForTesting(3000);
  const double in = 3000 / std::sqrt(3.0);
  // Three seconds give 48000 samples; skipping 32000 measures the last second. The expected RMS is
  // about 1732, and the cleaned channel must fall below 866.
  EXPECT_NEAR(Rms(plain.samples, 32000), in, in / 10);
  EXPECT_LT(Rms(cleaned.samples, 32000), in / 2) << "at least 6 dB less noise";
  b->SetOptionA(0);
  // Drops the suppressed samples, so the next 100 ms alone show that the noise is back at full
  // level once the option is off.
  cleaned.samples.clear();
  Sonocore_AdvanceClockForTesting(100);
  EXPECT_NEAR(Rms(cleaned.samples, 0), in, in / 10);
}
