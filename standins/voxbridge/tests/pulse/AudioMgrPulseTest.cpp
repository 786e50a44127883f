// The audio manager against a private PulseAudio server (a process of its own: the low-level engine
// reads the server's devices once). The microphone is a pipe source the test feeds with a tone; the
// speakers a null sink whose monitor the test records with the server's own recorder.

#include <fcntl.h>
#include <signal.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "PulseTestServer.h"
#include "../VoxbridgeTestSupport.h"
#include "voxbridge/AudioMgr.h"

namespace {

namespace fs = std::filesystem;
using pulsetest::Eventually;
using pulsetest::RunCommand;
using voxtest::WaitFor;
using voxtest::Wide;

std::vector<short> Tone(int samples, int amplitude, double hz) {
  std::vector<short> s(static_cast<size_t>(samples));
  for (int i = 0; i < samples; ++i)
    s[static_cast<size_t>(i)] = static_cast<short>(std::lround(amplitude * std::sin(2 * M_PI * hz * i / 16000.0)));
  return s;
}

// Peak of half a second of what the speakers' monitor carries, recorded by the server's own recorder.
int MonitorPeak() {
  // 16000 bytes are 8000 two-byte samples, half a second at 16000 Hz. The timeout bounds the wait
  // when the monitor delivers nothing; empty output then gives a peak of 0.
  const std::string raw =
      RunCommand("timeout 5 parec --device=speakers.monitor --format=s16le --rate=16000 --channels=1 --raw "
                 "--latency-msec=20 2>/dev/null | head -c 16000");
  int peak = 0;
  for (size_t i = 0; i + 1 < raw.size(); i += 2) {
    // Both bytes pass through uint8_t, else a low byte of 0x80 or more would sign-extend over the
    // high one. Bytes 18 FC (hex) become FC18, which is -1000.
    const auto v = static_cast<short>(static_cast<uint8_t>(raw[i]) | (static_cast<uint8_t>(raw[i + 1]) << 8));
    peak = std::max(peak, std::abs(static_cast<int>(v)));
  }
  return peak;
}

// One server, one microphone thread and the process-wide manager serve the whole suite, so they
// are static and outlive each fixture object. A test that changes volumes or mute has to put them
// back for the next one.
class VoxbridgeOnSoundServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Leaves the statics empty; SetUp repeats the check because the skip has to be reported for
    // each test.
    if (!pulsetest::IsInstalled("pulseaudio") || !pulsetest::IsInstalled("parec")) return;
    s_dir = fs::temp_directory_path() / ("voxbridge-pulse-" + std::to_string(::getpid()));
    fs::remove_all(s_dir);
    s_env = std::make_unique<pulsetest::ScopedEnv>();
    // PulseAudio looks for its configuration and runtime files through these, so they are set
    // before the server starts.
    s_env->Set("HOME", (s_dir / "home").string());
    s_env->Set("XDG_RUNTIME_DIR", (s_dir / "runtime").string());
    s_server = std::make_unique<pulsetest::Server>();
    const std::string fifo = (s_dir / "mic.fifo").string();
    if (!s_server->Start(s_dir, "load-module module-null-sink sink_name=speakers rate=16000 channels=1 "
                                "sink_properties=device.description=Speakers\n"
                                "load-module module-pipe-source source_name=mic file=" + fifo +
                                    " format=s16le rate=16000 channels=1 "
                                    "source_properties=device.description=Microphone\n"
                                    "set-default-sink speakers\nset-default-source mic"))
      return;
    // Set before the manager's first start, so that the engine in this process and the pactl and
    // parec children all reach this server.
    s_env->Set("PULSE_SERVER", s_server->Address());
    ::signal(SIGPIPE, SIG_IGN);  // a server gone early fails the writes, it does not end the tests
    // The microphone: a tone while `s_speaking`, else silence, written in real time.
    s_micFd = ::open(fifo.c_str(), O_WRONLY);
    s_mic = std::thread([] {
      // 16000 samples hold exactly 440 cycles, so the tone wraps without a jump.
      const std::vector<short> tone = Tone(16000, 12000, 440);
      const std::vector<short> silence(160, 0);
      size_t pos = 0;
      auto next = std::chrono::steady_clock::now();
      while (!s_stop) {
        const short* block = silence.data();
        if (s_speaking) {
          block = tone.data() + pos;
          // A block is 160 samples, 10 ms; 160 divides 16000, so pos runs from 0 to 15840 and back
          // to 0, and no block reads past the end.
          pos = (pos + 160) % tone.size();
        }
        if (::write(s_micFd, block, 320) != 320) break;
        // Advances from the previous deadline, not from now, so a late pass is made up by the next
        // ones and the rate stays at 16000 samples a second.
        next += std::chrono::milliseconds(10);
        std::this_thread::sleep_until(next);
      }
    });
  }
  static void TearDownTestSuite() {
    // The manager shuts down while its server still runs.
    CAudioMgr::Instance().UnInitAudio();
    s_stop = true;
    // Joined before the descriptor closes, so the thread cannot write to a closed or reused one.
    // Not joinable when the setup returned early.
    if (s_mic.joinable()) s_mic.join();
    if (s_micFd >= 0) ::close(s_micFd);
    s_server.reset();
    s_env.reset();
    if (!s_dir.empty()) fs::remove_all(s_dir);
  }
  void SetUp() override {
    if (!pulsetest::IsInstalled("pulseaudio") || !pulsetest::IsInstalled("parec"))
      GTEST_SKIP() << "PulseAudio is not installed (scripts/deps.sh installs it)";
    ASSERT_TRUE(s_server && s_server->Answers()) << "the private sound server did not start";
    ASSERT_GE(s_micFd, 0);
    const std::string folder = (s_dir / "audio").string();
    // Nothing uninitialises the manager between tests, so from the second test on this call meets
    // one that is already running.
    ASSERT_TRUE(mgr.InitAudio({}, Wide(folder), Wide(folder), Wide(folder)));
    ASSERT_TRUE(mgr.SetAudioChannelOpt(ACHANNELOPT{}));  // a steady tone is what the clean-ups remove
  }
  void TearDown() override {
    // GoogleTest calls this after a failed or skipped SetUp too, so the manager may not have been
    // initialised.
    mgr.StopRecordPlayAudio();
    mgr.StopPlayAudioFile();
    // Reset here as well, since a failed ASSERT leaves a test before its own reset.
    s_speaking = false;
  }

  CAudioMgr& mgr = CAudioMgr::Instance();
  static inline fs::path s_dir;
  static inline std::unique_ptr<pulsetest::ScopedEnv> s_env;
  static inline std::unique_ptr<pulsetest::Server> s_server;
  static inline int s_micFd = -1;
  static inline std::thread s_mic;
  // Written by the test thread and read by the microphone thread, hence atomic.
  static inline std::atomic<bool> s_stop{false}, s_speaking{false};
};

}  // namespace

TEST_F(VoxbridgeOnSoundServer, ListsTheServersDevicesAndStartsOnItsDefaults) {
  EXPECT_EQ(mgr.GetNumDevs(CAudioMgr::kCapture), 4);
  EXPECT_EQ(mgr.GetDevDesc(CAudioMgr::kCapture, 0), u"Microphone");  // the wave device's description
  // A sink's monitor is not a wave-in device, so the wave library has no description for index 1
  // and the engine's own name shows.
  EXPECT_EQ(mgr.GetDevDesc(CAudioMgr::kCapture, 1), u"PulseAudio:speakers.monitor");
  EXPECT_EQ(mgr.GetNumDevs(CAudioMgr::kPlayback), 3);
  EXPECT_EQ(mgr.GetDevDesc(CAudioMgr::kPlayback, 0), u"Speakers");
  // The first devices are chosen at start: the engine holds a stream on each.
  EXPECT_TRUE(Eventually([] { return !RunCommand("pactl list short source-outputs").empty(); }));
  EXPECT_TRUE(Eventually([] { return !RunCommand("pactl list short sink-inputs").empty(); }));
}

TEST_F(VoxbridgeOnSoundServer, ControlVolumesAndMuteAreTheServersDevices) {
  ASSERT_EQ(mgr.SetAudioVolume(2, 0.4f), 0);
  EXPECT_TRUE(Eventually([] { return RunCommand("pactl get-sink-volume speakers").find("40%") != std::string::npos; }))
      << RunCommand("pactl get-sink-volume speakers");
  // Written as kind 2 and read as kind 32: both reach the speaker control.
  EXPECT_NEAR(mgr.GetAudioVolume(32), 0.4f, 0.011);
  ASSERT_EQ(mgr.SetAudioVolume(31, 0.3f), 0);
  EXPECT_TRUE(Eventually([] { return RunCommand("pactl get-source-volume mic").find("30%") != std::string::npos; }))
      << RunCommand("pactl get-source-volume mic");
  ASSERT_EQ(mgr.SetDeviceMute(CAudioMgr::kPlayback, true), 0);
  EXPECT_TRUE(Eventually([] { return RunCommand("pactl get-sink-mute speakers").find("yes") != std::string::npos; }));
  ASSERT_EQ(mgr.SetDeviceMute(CAudioMgr::kPlayback, false), 0);
  EXPECT_TRUE(Eventually([] { return RunCommand("pactl get-sink-mute speakers").find("no") != std::string::npos; }));
  // Back to full level, as the later tests compare peaks against the amplitude of their tones.
  ASSERT_EQ(mgr.SetAudioVolume(2, 1.0f), 0);
  ASSERT_EQ(mgr.SetAudioVolume(31, 1.0f), 0);
}

TEST_F(VoxbridgeOnSoundServer, RecordAndPlayCarriesTheMicrophoneToTheSpeakers) {
  s_speaking = true;
  ASSERT_EQ(mgr.RecordAndPlayAudio(), 0);
  EXPECT_TRUE(WaitFor([&] { return mgr.GetAudioVolume(3) > 10000; })) << "the input meter sees the tone";
  EXPECT_TRUE(Eventually([] { return MonitorPeak() > 10000; })) << "the speakers carry it";
  s_speaking = false;
  // Asks for two zero readings in one pass, so a single empty reading does not pass for silence.
  EXPECT_TRUE(WaitFor([&] { return mgr.GetAudioVolume(3) == 0 && mgr.GetAudioVolume(3) == 0; }));
}

TEST_F(VoxbridgeOnSoundServer, FilePlaysOnTheSpeakers) {
  const fs::path file = s_dir / "test.wav";
  voxtest::WriteTone(file, 1.0, 9000, 1000);
  // Repeats until stopped: each recording takes half a second, and a single pass of the one-second
  // file could end before a retry.
  ASSERT_EQ(mgr.PlayAudioFromFile(Wide(file), -1), 0);
  EXPECT_TRUE(WaitFor([&] { return mgr.GetPlayAudioVolume(2) > 8000; }));
  EXPECT_TRUE(Eventually([] { return MonitorPeak() > 8000; }));
  mgr.StopPlayAudioFile();
  // Each try records afresh, so a first one that still catches the tail of the tone does not fail
  // the test.
  EXPECT_TRUE(Eventually([] { return MonitorPeak() < 100; }));
}
