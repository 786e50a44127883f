// The library over a real PulseAudio server: a private server with a null
// sink (the speakers) and a null source (the microphone), started by the test
// when PulseAudio is installed.

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <thread>

#include "CorvadHost.h"
#include "VolumeWatcher.h"

extern char** environ;

using namespace coreaudio;

namespace {

// Searches PATH in order for an executable file. The empty string means not found, which callers
// use to skip a test or leave the server unstarted.
std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    auto candidate = std::filesystem::path(dir) / name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return {};
}

// Makes a real connection, because a socket file on disk does not prove that a server is listening
// behind it.
bool SocketAccepts(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

// Returns standard output only, and an empty string if the command cannot be started. pclose waits
// for the command to end, so a change made through pactl has been requested before the caller goes
// on.
std::string RunCommand(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  return out;
}

// Joins bytes in little-endian order: 0x34, 0x12 gives 0x1234, and 0x00, 0x80 gives -32768. An odd
// byte at the end is dropped.
std::vector<int16_t> AsSamples(const std::vector<unsigned char>& bytes) {
  std::vector<int16_t> out(bytes.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<int16_t>(bytes[i * 2] | (bytes[i * 2 + 1] << 8));
  return out;
}

// Power of one frequency in a signal (Goertzel).
double PowerAt(const std::vector<double>& x, double rate, double hz) {
  // The recurrence needs just the last two states, so one pass over the signal measures one
  // frequency. For 1000 Hz at 48000 Hz, w is about 0.131 and c about 1.983.
  double w = 2 * M_PI * hz / rate, c = 2 * std::cos(w), s1 = 0, s2 = 0;
  for (double v : x) {
    double s0 = v + c * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return s1 * s1 + s2 * s2 - c * s1 * s2;
}

void WriteToneWav(const std::filesystem::path& file, int rate, double hz, double seconds) {
  const int channels = 2, frames = static_cast<int>(rate * seconds);
  std::vector<int16_t> pcm(static_cast<std::size_t>(frames) * channels);
  for (int i = 0; i < frames; ++i) {
    // The peak of 16000 is about half of full scale, far above the threshold of 1000 by which the
    // loopback test finds the start of the tone.
    auto v = static_cast<int16_t>(16000 * std::sin(2 * M_PI * hz * i / rate));
    pcm[static_cast<std::size_t>(i) * 2] = pcm[static_cast<std::size_t>(i) * 2 + 1] = v;
  }
  std::ofstream out(file, std::ios::binary);
  // The integers go out in the host's byte order, which must be little-endian to match RIFF.
  auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  uint32_t data = static_cast<uint32_t>(pcm.size() * 2);
  out.write("RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes: 36 bytes of remaining header plus the samples.
  // One second at 48000 Hz has 192000 bytes of samples, so 192036 is written.
  u32(36 + data);
  out.write("WAVEfmt ", 8);
  u32(16);
  u16(1);
  u16(channels);
  u32(static_cast<uint32_t>(rate));
  u32(static_cast<uint32_t>(rate * channels * 2));
  u16(channels * 2);
  u16(16);
  out.write("data", 4);
  u32(data);
  out.write(reinterpret_cast<const char*>(pcm.data()), data);
}

}  // namespace

class PulseServerTest : public CorvadHost {
 protected:
  // Starts one server for the whole suite, so volume, mute and default devices carry over from one
  // test to the next. Without PulseAudio s_server stays 0 and SetUp skips each test.
  static void SetUpTestSuite() {
    if (FindProgram("pulseaudio").empty()) return;
    s_dir = std::filesystem::temp_directory_path() / ("corvad-pulse-" + std::to_string(getpid()));
    std::filesystem::remove_all(s_dir);
    std::filesystem::create_directories(s_dir / "home");
    std::filesystem::create_directories(s_dir / "runtime");
    s_socket = (s_dir / "native").string();
    std::ofstream(s_dir / "server.pa") << "load-module module-null-sink sink_name=testsink rate=48000 channels=2\n"
                                       << "load-module module-null-source source_name=testmic\n"
                                       << "load-module module-native-protocol-unix auth-anonymous=1 socket="
                                       << s_socket << "\n"
                                       << "set-default-sink testsink\n"
                                       << "set-default-source testmic\n";
    // The server and its clients keep to the test's own folders.
    setenv("HOME", (s_dir / "home").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (s_dir / "runtime").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (s_dir / "home").c_str(), 1);
    // Set before the spawn, since the child receives environ; the library's client in this process
    // and the pactl commands find the private server through it as well.
    setenv("PULSE_SERVER", ("unix:" + s_socket).c_str(), 1);
    std::string config = (s_dir / "server.pa").string(), log = (s_dir / "server.log").string();
    // Staying in the foreground keeps the spawned pid that of the server itself, which
    // TearDownTestSuite needs for kill and waitpid.
    std::vector<std::string> args = {"pulseaudio", "-n", "-F", config, "--daemonize=no", "--exit-idle-time=-1",
                                     "--use-pid-file=no", "--disallow-exit", "--log-target=file:" + log};
    std::vector<char*> argv;
    // The pointers refer into the strings of args, so args must stay unchanged until the spawn has
    // returned.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&s_server, FindProgram("pulseaudio").c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
      s_server = 0;
      return;
    }
    // The spawn returns before the server listens. This polls for about 5 seconds at most (100
    // times 50 ms); SetUp reports a server that still does not answer.
    for (int i = 0; i < 100 && !SocketAccepts(s_socket); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }

  static void TearDownTestSuite() {
    // The check matters: kill with pid 0 would signal the test's whole process group. Waiting for
    // the exit also ensures that the server is gone before its folder is removed.
    if (s_server > 0) {
      kill(s_server, SIGTERM);
      waitpid(s_server, nullptr, 0);
      s_server = 0;
    }
    std::filesystem::remove_all(s_dir);
  }

  void SetUp() override {
    // A skip or failed check here returns before the library is loaded. TearDown still runs, and
    // Unload copes because m_library is null.
    if (FindProgram("pulseaudio").empty()) GTEST_SKIP() << "PulseAudio is not installed (scripts/deps.sh installs it)";
    ASSERT_GT(s_server, 0) << "the server did not start";
    ASSERT_TRUE(SocketAccepts(s_socket)) << "the server does not answer";
    CorvadHost::SetUp();
    // Must follow the base SetUp, which installs the in-memory backend.
    SetBackendForTesting(nullptr);  // the real server
  }

  static inline pid_t s_server = 0;
  static inline std::filesystem::path s_dir;
  static inline std::string s_socket;
};

TEST_F(PulseServerTest, SpeakerVolumeAndMuteReachTheServer) {
  Released<IVolCtrl> speakers(m_tool->GetVolCtrl(1));
  ASSERT_TRUE(speakers);
  EXPECT_EQ(speakers->SetVolume(0.3f), 1);
  EXPECT_NEAR(speakers->GetVolume(), 0.3f, 0.01f);
  EXPECT_NE(RunCommand("pactl get-sink-volume testsink").find("30%"), std::string::npos);
  EXPECT_EQ(speakers->SetMute(1), 1);
  EXPECT_EQ(speakers->GetMute(), 1);
  EXPECT_NE(RunCommand("pactl get-sink-mute testsink").find("yes"), std::string::npos);
  EXPECT_EQ(speakers->SetMute(0), 1);
  EXPECT_EQ(speakers->GetMute(), 0);
  EXPECT_EQ(speakers->SetVolume(1.2f), 0) << "levels beyond full scale are refused";
}

TEST_F(PulseServerTest, ChangesByOtherProgramsAreNotified) {
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  IMMDeviceEnumerator* enumerator = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL, IID_IMMDeviceEnumerator,
                             reinterpret_cast<void**>(&enumerator)),
            S_OK);
  IMMDevice* device = nullptr;
  ASSERT_EQ(enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &device), S_OK);
  IAudioEndpointVolume* volume = nullptr;
  ASSERT_EQ(device->Activate(IID_IAudioEndpointVolume, CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&volume)), S_OK);
  // Lives on the stack, so it has to be unregistered before the test returns.
  VolumeWatcher watcher;
  ASSERT_EQ(volume->RegisterControlChangeNotify(&watcher), S_OK);

  RunCommand("pactl set-sink-volume testsink 40%");
  EXPECT_TRUE(watcher.WaitForLevel(0.4f));
  // A change made through this interface, with an event context of its own, must reach the watcher
  // just like the change made by pactl.
  const GUID mine = {0xabcdef, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  ASSERT_EQ(volume->SetMasterVolumeLevelScalar(0.7f, &mine), S_OK);
  EXPECT_TRUE(watcher.WaitForLevel(0.7f));

  volume->UnregisterControlChangeNotify(&watcher);
  volume->Release();
  device->Release();
  enumerator->Release();
  CoUninitialize();
}

TEST_F(PulseServerTest, MicrophoneBoostRidesAboveTheVolume) {
  Released<IVolCtrl> mic(m_tool->GetVolCtrl(2));
  ASSERT_TRUE(mic);
  EXPECT_EQ(mic->GetMicBoostStepCount(), 4.0f);
  EXPECT_EQ(mic->SetVolume(0.5f), 1);
  // Two steps are the 6 dB worked out below. The server's scale is cubic: 6 dB is a factor of
  // about 2 in amplitude, whose cube root is 1.26, and 0.5 * 1.26 = 0.63.
  EXPECT_EQ(mic->SetMicBoostVolume(2), 1);
  EXPECT_EQ(mic->GetMicBoostVolume(), 2.0f);
  EXPECT_NEAR(mic->GetVolume(), 0.5f, 0.01f) << "the boost does not move the volume";
  // 50 % with +6 dB is about 63 % of the server's scale.
  EXPECT_NE(RunCommand("pactl get-source-volume testmic").find("63%"), std::string::npos)
      << RunCommand("pactl get-source-volume testmic");
  EXPECT_EQ(mic->SetVolume(0.25f), 1);
  EXPECT_EQ(mic->GetMicBoostVolume(), 2.0f) << "the volume does not move the boost";
  EXPECT_EQ(mic->SetMicBoostVolume(0), 1);
  EXPECT_NEAR(mic->GetVolume(), 0.25f, 0.01f);
  EXPECT_EQ(mic->CreateBGRecorder(), nullptr) << "a microphone is not recorded in loopback";
}

TEST_F(PulseServerTest, LoopbackRecordsAToneThatIsPlayed) {
  if (FindProgram("paplay").empty()) GTEST_SKIP() << "paplay is not installed";
  Released<IVolCtrl> speakers(m_tool->GetVolCtrl(1));
  ASSERT_TRUE(speakers);
  // Earlier tests share this server and may have left it at another level, so full volume and no
  // mute are set explicitly.
  speakers->SetVolume(1.0f);
  speakers->SetMute(0);
  Released<IBGRecorder> rec(speakers->CreateBGRecorder());
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->GetSampleRate(), 48000);
  EXPECT_EQ(rec->GetChannels(), 2);
  EXPECT_EQ(rec->GetBitsPerSample(), 16);
  CollectingSink sink;
  rec->SetSink(&sink);
  ASSERT_EQ(rec->Start(), 1);

  auto wav = s_dir / "tone.wav";
  WriteToneWav(wav, 48000, 1000.0, 1.0);
  // RunCommand blocks until the tone has been played, so it runs on its own thread while this one
  // collects.
  std::thread player([&] { RunCommand("paplay --device=testsink " + wav.string()); });
  // Wait for a stretch of sound (not the silence before the tone).
  std::vector<double> left;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (left.size() < 24000 && std::chrono::steady_clock::now() < deadline) {
    // Asks for one byte more than there is now, and gives up after 200 ms so that the loop can
    // check its deadline even if nothing arrives.
    sink.WaitFor(sink.Bytes().size() + 1, std::chrono::milliseconds(200));
    auto samples = AsSamples(sink.Bytes());
    left.clear();
    // Takes every second sample, the left channel. The first one beyond 1000 opens the stretch;
    // after that all are kept, including the quiet ones where the wave crosses zero.
    for (std::size_t i = 0; i + 1 < samples.size(); i += 2)
      if (!left.empty() || std::abs(samples[i]) > 1000) left.push_back(samples[i]);
  }
  rec->Stop();
  // Joined before the assertion below, which may return: destroying a thread that is still
  // joinable ends the process.
  player.join();
  ASSERT_GE(left.size(), 24000u) << "half a second of the tone was recorded";

  double best = 0, bestHz = 0;
  // Tries every 10 Hz, a grid that contains 1000 exactly, and keeps the strongest; the tolerance
  // below allows two grid steps either way.
  for (double hz = 100; hz <= 5000; hz += 10) {
    double p = PowerAt(left, 48000, hz);
    if (p > best) best = p, bestHz = hz;
  }
  EXPECT_NEAR(bestHz, 1000.0, 20.0);
}

TEST_F(PulseServerTest, SinkMonitorIsNoMicrophone) {
  RunCommand("pactl set-default-source testsink.monitor");
  EXPECT_EQ(m_tool->GetVolCtrl(2), nullptr);
  // Restores the shared server's default for later tests, and shows that the default is looked up
  // anew for each request.
  RunCommand("pactl set-default-source testmic");
  Released<IVolCtrl> mic(m_tool->GetVolCtrl(2));
  EXPECT_TRUE(mic) << "the next request sees the new default";
}

class NoPulseServerTest : public CorvadHost {
 protected:
  void SetUp() override {
    CorvadHost::SetUp();
    // Replaces any address left in the environment by the suite above, and is set before the
    // in-memory backend is taken away.
    setenv("PULSE_SERVER", "unix:/nonexistent/corvad/native", 1);
    SetBackendForTesting(nullptr);
  }
};

TEST_F(NoPulseServerTest, ControlsAreRefusedWithALogRecord) {
  LogEverything();
  EXPECT_EQ(m_tool->GetVolCtrl(1), nullptr);
  EXPECT_EQ(m_tool->GetVolCtrl(2), nullptr);
  EXPECT_NE(LogText("err").find("(FAILED(hr)) is true"), std::string::npos);
}
