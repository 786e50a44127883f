// PlaySoundW through the real sound server: a private PulseAudio with a null sink, started by the test
// when PulseAudio is installed; and what happens when no server runs.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "PulseTestServer.h"
#include "platform/Text.h"
#include "WavBuilder.h"
#include "winmm/MMSystem.h"
#include "winmm/SoundOutput.h"

namespace {

namespace fs = std::filesystem;
using pulsetest::Eventually;
using pulsetest::IsInstalled;
using pulsetest::RunCommand;
using pulsetest::ScopedEnv;

// Plays generated files with PlaySoundW against a private PulseAudio server, or against none, and
// checks what the caller gets back and which streams the server lists. Setup points the home and
// runtime variables at a folder of the test's own before anything plays; a test then clears
// PULSE_SERVER, sets it to a dead address or starts the server. Teardown stops the sound before
// the server it plays on, and removes the folder last.
class PulseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() / ("playsound-pulse-" + std::to_string(::getpid()));
    fs::create_directories(m_dir / "runtime");
    fs::create_directories(m_dir / "home");
    m_env.Set("HOME", (m_dir / "home").string());
    m_env.Set("XDG_CONFIG_HOME", (m_dir / "home").string());
    m_env.Set("XDG_RUNTIME_DIR", (m_dir / "runtime").string());
    // An empty opener selects the real output in place of a recording one.
    winmm::SetSoundOutputForTesting({});
    m_file = m_dir / "tone.wav";
    wavtest::WriteFile(m_file, wavtest::Wave(wavtest::Fmt{1, 2, 44100, 16}, 4410));
  }
  void TearDown() override {
    PlaySoundW(nullptr, nullptr, 0);
    m_server.Stop();
    fs::remove_all(m_dir);
  }

  // False when the server could not be started.
  bool StartServer() {
    const bool started = m_server.Start(m_dir, "load-module module-null-sink sink_name=alerts\nset-default-sink alerts");
    // Set after Start, which decides the socket path that the address is built from.
    m_env.Set("PULSE_SERVER", m_server.Address());
    return started;
  }

  std::u16string Path() const { return platform::Utf8ToWide(m_file.string()); }

  fs::path m_dir;
  fs::path m_file;
  ScopedEnv m_env;
  pulsetest::Server m_server;
};

TEST_F(PulseTest, WithoutAServerNothingPlaysAndNoneIsStarted) {
  m_env.Unset("PULSE_SERVER");
  for (DWORD mode : {SND_SYNC, SND_ASYNC}) EXPECT_FALSE(PlaySoundW(Path().c_str(), nullptr, SND_FILENAME | mode));
  // The place where a server started on demand would put its socket, given the runtime folder set
  // above.
  EXPECT_FALSE(fs::exists(m_dir / "runtime" / "pulse" / "native")) << "a server was started";

  // A path at which no socket exists, so connecting fails at once.
  m_env.Set("PULSE_SERVER", "unix:" + (m_dir / "nobody").string());
  for (DWORD mode : {SND_SYNC, SND_ASYNC}) EXPECT_FALSE(PlaySoundW(Path().c_str(), nullptr, SND_FILENAME | mode));
}

TEST_F(PulseTest, SoundsReachTheServerAndStopThere) {
  if (!IsInstalled("pulseaudio") || !IsInstalled("pactl")) GTEST_SKIP() << "PulseAudio is not installed";
  ASSERT_TRUE(StartServer()) << "the private sound server did not start";

  EXPECT_TRUE(PlaySoundW(Path().c_str(), nullptr, SND_FILENAME | SND_SYNC | SND_NODEFAULT));
  // Shorter than the server's prebuffer: only the drain starts it.
  const fs::path blip = m_dir / "blip.wav";
  // Three frames of one byte each.
  wavtest::WriteFile(blip, wavtest::Wave(wavtest::Fmt{1, 1, 8000, 8}, 3));
  EXPECT_TRUE(PlaySoundW(platform::Utf8ToWide(blip.string()).c_str(), nullptr, SND_FILENAME | SND_SYNC));

  // The file lasts only 4410 / 44100 = 0.1 seconds; looping keeps the stream listed long enough
  // for the polling to see it.
  ASSERT_TRUE(PlaySoundW(Path().c_str(), nullptr, SND_FILENAME | SND_ASYNC | SND_LOOP | SND_NODEFAULT));
  const auto streams = [] { return RunCommand("pactl list short sink-inputs"); };
  EXPECT_TRUE(Eventually([&] { return streams().find("s16le 2ch 44100Hz") != std::string::npos; })) << streams();
  EXPECT_TRUE(PlaySoundW(nullptr, nullptr, 0));
  // Polled, because the server's list is read through a separate program and may lag behind the
  // stop.
  EXPECT_TRUE(Eventually([&] { return streams().empty(); })) << streams();
}

}  // namespace
