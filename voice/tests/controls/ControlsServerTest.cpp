// The microphone and speaker controls over the real sound server: what a caller sets reaches the
// server's default source and sink, and what changes there reaches the caller. A private PulseAudio
// with a null sink and a null source, started by the test when PulseAudio is installed.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "PulseTestServer.h"
#include "voice/Audio.h"
#include "winmm/MMSystem.h"

// With 1 passed, the tests see mixer changes only when they call Sonvex_PollForTesting, which
// makes the moment of each callback predictable.
extern "C" void Sonvex_SetManualPollForTesting(int manual);
extern "C" void Sonvex_PollForTesting();
extern "C" int Sonvex_InitCountForTesting();

namespace {

namespace fs = std::filesystem;
using pulsetest::RunCommand;

struct MicWatcher : AUDIO_MicCtrl {
  std::vector<int> volumes;
  void OnMicVolumeChanged(int v) override { volumes.push_back(v); }
};

struct SpeakerWatcher : AUDIO_SpeakerCtrl {
  std::vector<int> volumes;
  void OnSpeakerVolumeChanged(int v) override { volumes.push_back(v); }
};

// A plain substring search over the whole output, so the text must not also occur in the answer
// that would mean failure.
bool Says(const std::string& command, const std::string& text) {
  return RunCommand(command).find(text) != std::string::npos;
}

class ControlsOnServer : public ::testing::Test {
 protected:
  // GoogleTest runs TearDown even after a skip or a failed ASSERT here, so TearDown has to cope
  // with a server that was not started.
  void SetUp() override {
    if (!pulsetest::IsInstalled("pulseaudio") || !pulsetest::IsInstalled("pactl"))
      GTEST_SKIP() << "PulseAudio is not installed (scripts/deps.sh installs it)";
    // The process id keeps test processes that run side by side out of each other's directory;
    // remove_all then clears what an earlier run with the same id left.
    m_dir = fs::temp_directory_path() / ("sonvex-controls-" + std::to_string(::getpid()));
    fs::remove_all(m_dir);
    m_env.Set("HOME", (m_dir / "home").string());
    m_env.Set("XDG_RUNTIME_DIR", (m_dir / "runtime").string());
    ASSERT_TRUE(m_server.Start(m_dir,
                               "load-module module-null-sink sink_name=speakers\n"
                               "load-module module-null-source source_name=mic\n"
                               "set-default-sink speakers\nset-default-source mic"));
    // PulseAudio clients, pactl among them, read this variable to find their server. It has to be
    // set before AUDIO_Init, or the controls would open on another server.
    m_env.Set("PULSE_SERVER", m_server.Address());
    Winmm_UseSoundServerForTesting();
    Sonvex_SetManualPollForTesting(1);
    mic.Attach();
    speaker.Attach();
    ASSERT_EQ(AUDIO_Init(-1), 0);
    ASSERT_EQ(AUDIO_Init(0), 0);  // opens both controls on the default devices
  }
  void TearDown() override {
    mic.Detach();
    speaker.Detach();
    while (Sonvex_InitCountForTesting() > 0) AUDIO_Terminate();
    Sonvex_SetManualPollForTesting(0);
    Winmm_UseModelForTesting();
    // The server goes only after the engine has been terminated, and its directory only after the
    // server.
    m_server.Stop();
    fs::remove_all(m_dir);
  }

  fs::path m_dir;
  pulsetest::ScopedEnv m_env;
  // Declared after m_env, so it is destroyed before it.
  pulsetest::Server m_server;
  MicWatcher mic;
  SpeakerWatcher speaker;
};

TEST_F(ControlsOnServer, SpeakerVolumeAndMuteAreTheSinks) {
  ASSERT_EQ(speaker.SetSpeakerVolume(40), 0);
  EXPECT_TRUE(Says("pactl get-sink-volume speakers", "40%")) << RunCommand("pactl get-sink-volume speakers");
  // Changes the sink behind the library's back, so only the poll can bring the 70 to the watcher.
  RunCommand("pactl set-sink-volume speakers 70%");
  Sonvex_PollForTesting();
  EXPECT_EQ(speaker.volumes.back(), 70) << "a change made elsewhere reaches the caller at the next poll";
  for (const bool on : {true, false}) {
    ASSERT_EQ(speaker.SetSpeakerMute(on), 0);
    EXPECT_TRUE(Says("pactl get-sink-mute speakers", on ? "yes" : "no"));
    EXPECT_EQ(speaker.GetSpeakerMute(), on ? 1 : 0);
  }
}

TEST_F(ControlsOnServer, MicrophoneVolumeBoostAndInputAreTheSources) {
  ASSERT_EQ(mic.SetMicVolume(30), 0);
  EXPECT_TRUE(Says("pactl get-source-volume mic", "30%")) << RunCommand("pactl get-source-volume mic");
  EXPECT_EQ(mic.GetMicVolume(), 30);
  RunCommand("pactl set-source-volume mic 55%");
  Sonvex_PollForTesting();
  EXPECT_EQ(mic.volumes.back(), 55);

  ASSERT_EQ(mic.SetMicBoost(1), 0);
  EXPECT_EQ(mic.GetMicBoost(), 1);
  EXPECT_EQ(mic.GetMicVolume(), 55) << "the boost is not part of the volume";
  // Taking the boost away must leave the server at the 55% it had before, not at a value scaled by
  // the boost.
  ASSERT_EQ(mic.SetMicBoost(0), 0);
  EXPECT_TRUE(Says("pactl get-source-volume mic", "55%")) << RunCommand("pactl get-source-volume mic");

  EXPECT_EQ(mic.GetMicInputType(), AUDIO_MicCtrl::MIC_INPUT_MICROPHONE);
  // Recording what is played means making the monitor of the speakers sink the default source.
  ASSERT_EQ(mic.SetMicInputType(AUDIO_MicCtrl::MIC_INPUT_WAVEOUT), 0);
  EXPECT_TRUE(Says("pactl get-default-source", "speakers.monitor"));
  EXPECT_EQ(mic.GetMicInputType(), AUDIO_MicCtrl::MIC_INPUT_WAVEOUT);
  ASSERT_EQ(mic.SetMicInputType(AUDIO_MicCtrl::MIC_INPUT_MICROPHONE), 0);
  // "speakers.monitor" does not contain "mic", so this match proves the switch back.
  EXPECT_TRUE(Says("pactl get-default-source", "mic"));
}

}  // namespace
