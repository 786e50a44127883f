// PlaySoundW through the real sound server: a private PulseAudio with a null sink, started by the test
// when PulseAudio is installed; and what happens when no server runs.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/Text.h"
#include "WavBuilder.h"
#include "winmm/MMSystem.h"
#include "winmm/SoundOutput.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

bool IsInstalled(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

bool Answers(const std::string& socketPath) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socketPath.c_str());
  const bool ok = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  if (fd >= 0) ::close(fd);
  return ok;
}

std::string RunCommand(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    ::pclose(p);
  }
  return out;
}

// Polls an outside program's view of the server, bounded.
bool Eventually(const std::function<bool()>& condition) {
  for (int i = 0; i < 100; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return condition();
}

// Sets environment variables for one scope and puts the old values back.
class ScopedEnv {
 public:
  void Set(const char* name, const std::string& value) {
    const char* old = std::getenv(name);
    m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    ::setenv(name, value.c_str(), 1);
  }
  void Unset(const char* name) {
    const char* old = std::getenv(name);
    m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    ::unsetenv(name);
  }
  ~ScopedEnv() {
    for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it)
      it->second ? ::setenv(it->first.c_str(), it->second->c_str(), 1) : ::unsetenv(it->first.c_str());
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

class PulseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() / ("playsound-pulse-" + std::to_string(::getpid()));
    fs::create_directories(m_dir / "runtime");
    fs::create_directories(m_dir / "home");
    m_env.Set("HOME", (m_dir / "home").string());
    m_env.Set("XDG_CONFIG_HOME", (m_dir / "home").string());
    m_env.Set("XDG_RUNTIME_DIR", (m_dir / "runtime").string());
    winmm::SetSoundOutputForTesting({});
    m_file = m_dir / "tone.wav";
    wavtest::WriteFile(m_file, wavtest::Wave(wavtest::Fmt{1, 2, 44100, 16}, 4410));
  }
  void TearDown() override {
    PlaySoundW(nullptr, nullptr, 0);
    if (m_server > 0) {
      ::kill(m_server, SIGTERM);
      ::waitpid(m_server, nullptr, 0);
    }
    fs::remove_all(m_dir);
  }

  // False when the server could not be started.
  bool StartServer() {
    const std::string socket = (m_dir / "native").string();
    std::ofstream(m_dir / "server.pa") << "load-module module-null-sink sink_name=alerts\n"
                                       << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << socket
                                       << "\nset-default-sink alerts\n";
    m_env.Set("PULSE_SERVER", "unix:" + socket);
    std::vector<std::string> args = {"pulseaudio",       "-n",          "-F", (m_dir / "server.pa").string(),
                                     "--daemonize=no",   "--exit-idle-time=-1", "--use-pid-file=no",
                                     "--log-target=file:" + (m_dir / "server.log").string()};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (::posix_spawnp(&m_server, "pulseaudio", nullptr, nullptr, argv.data(), environ) != 0) m_server = 0;
    return m_server > 0 && Eventually([&] { return Answers(socket); });
  }

  std::u16string Path() const { return platform::Utf8ToWide(m_file.string()); }

  fs::path m_dir;
  fs::path m_file;
  ScopedEnv m_env;
  pid_t m_server = 0;
};

TEST_F(PulseTest, WithoutAServerNothingPlaysAndNoneIsStarted) {
  m_env.Unset("PULSE_SERVER");
  for (DWORD mode : {SND_SYNC, SND_ASYNC}) EXPECT_FALSE(PlaySoundW(Path().c_str(), nullptr, SND_FILENAME | mode));
  EXPECT_FALSE(fs::exists(m_dir / "runtime" / "pulse" / "native")) << "a server was started";

  m_env.Set("PULSE_SERVER", "unix:" + (m_dir / "nobody").string());
  for (DWORD mode : {SND_SYNC, SND_ASYNC}) EXPECT_FALSE(PlaySoundW(Path().c_str(), nullptr, SND_FILENAME | mode));
}

TEST_F(PulseTest, SoundsReachTheServerAndStopThere) {
  if (!IsInstalled("pulseaudio") || !IsInstalled("pactl")) GTEST_SKIP() << "PulseAudio is not installed";
  ASSERT_TRUE(StartServer()) << "the private sound server did not start";

  EXPECT_TRUE(PlaySoundW(Path().c_str(), nullptr, SND_FILENAME | SND_SYNC | SND_NODEFAULT));
  // Shorter than the server's prebuffer: only the drain starts it.
  const fs::path blip = m_dir / "blip.wav";
  wavtest::WriteFile(blip, wavtest::Wave(wavtest::Fmt{1, 1, 8000, 8}, 3));
  EXPECT_TRUE(PlaySoundW(platform::Utf8ToWide(blip.string()).c_str(), nullptr, SND_FILENAME | SND_SYNC));

  ASSERT_TRUE(PlaySoundW(Path().c_str(), nullptr, SND_FILENAME | SND_ASYNC | SND_LOOP | SND_NODEFAULT));
  const auto streams = [] { return RunCommand("pactl list short sink-inputs"); };
  EXPECT_TRUE(Eventually([&] { return streams().find("s16le 2ch 44100Hz") != std::string::npos; })) << streams();
  EXPECT_TRUE(PlaySoundW(nullptr, nullptr, 0));
  EXPECT_TRUE(Eventually([&] { return streams().empty(); })) << streams();
}

}  // namespace
