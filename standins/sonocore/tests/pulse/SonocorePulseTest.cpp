// The sound server devices over a real PulseAudio: a private server with null sinks (nothing is heard)
// whose monitors are recorded, started by the tests when PulseAudio is installed. A process of its own:
// the device lists are read once, so the server must be up before the engine is first used.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Pulse.h"
#include "PulseTestServer.h"
#include "sonocore/Sonocore.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using pulsetest::Eventually;
using pulsetest::RunCommand;

constexpr int kRate = 16000;
constexpr int kStep = 160;

std::vector<std::string> Names(int (*count)(), int (*name)(int, char*)) {
  std::vector<std::string> out;
  for (int i = 0; i < count(); ++i) {
    char buf[1024] = {};
    if (name(i, buf) == 0) out.emplace_back(buf);
  }
  return out;
}

// The server's index of a sink or source, as pactl lists it.
std::string IndexOf(const std::string& kind, const std::string& name) {
  const std::string list = RunCommand("pactl list short " + kind);
  const size_t at = list.find("\t" + name + "\t");
  if (at == std::string::npos) return "?";
  const size_t start = list.rfind('\n', at);
  return list.substr(start == std::string::npos ? 0 : start + 1, at - (start == std::string::npos ? 0 : start + 1));
}

// Streams of one kind ("sink-inputs", "source-outputs") attached to the device with that index.
std::vector<std::string> Streams(const std::string& kind, const std::string& deviceIndex = {}) {
  std::vector<std::string> out;
  const std::string list = RunCommand("pactl list short " + kind);
  for (size_t pos = 0; pos < list.size();) {
    size_t end = list.find('\n', pos);
    if (end == std::string::npos) end = list.size();
    const std::string line = list.substr(pos, end - pos);
    const size_t tab = line.find('\t');
    if (!line.empty() && (deviceIndex.empty() || line.compare(tab + 1, deviceIndex.size() + 1, deviceIndex + "\t") == 0))
      out.push_back(line);
    pos = end + 1;
  }
  return out;
}

// Runs `work` on a thread of its own; false when it has not finished within `limit` (the thread is then
// left behind, so a hang fails the test instead of stalling the run).
bool FinishesWithin(std::function<void()> work, std::chrono::seconds limit) {
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  std::thread([work = std::move(work), done] {
    work();
    done->set_value();
  }).detach();
  return finished.wait_for(limit) == std::future_status::ready;
}

// Power of one frequency in a signal (Goertzel).
double PowerAt(const std::vector<short>& x, double hz) {
  const double c = 2 * std::cos(2 * M_PI * hz / kRate);
  double s1 = 0, s2 = 0;
  for (short v : x) {
    const double s0 = v + c * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return s1 * s1 + s2 * s2 - c * s1 * s2;
}

// What the recording device hands on, one call per clock step.
struct Recorded : Sonocore_DevRecorderCallback {
  struct Block {
    int count, rate;
    std::vector<short> samples;
  };
  void OnSamples(const short* samples, int count, int rate) override {
    {
      std::lock_guard<std::mutex> g(lock);
      blocks.push_back({count, rate, std::vector<short>(samples, samples + count)});
    }
    cv.notify_all();
  }
  // Waits for `n` blocks in all; false when they do not come in time.
  bool WaitFor(size_t n, std::chrono::seconds limit = 10s) {
    std::unique_lock<std::mutex> g(lock);
    return cv.wait_for(g, limit, [&] { return blocks.size() >= n; });
  }
  std::vector<Block> Snapshot() {
    std::lock_guard<std::mutex> g(lock);
    return blocks;
  }
  std::mutex lock;
  std::condition_variable cv;
  std::vector<Block> blocks;
};

struct Closer {
  void operator()(Sonocore_DevRecorder* r) const {
    r->Close();
    delete r;
  }
  void operator()(Sonocore_PlayChan* p) const {
    p->Close();
    delete p;
  }
};

// One RTP packet of L16 (big-endian) carrying `seconds` of a tone.
std::vector<unsigned char> TonePacket(double hz, double seconds) {
  std::vector<unsigned char> rtp = {0x80, 96, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1};
  for (int i = 0; i < static_cast<int>(kRate * seconds); ++i) {
    const auto v = static_cast<uint16_t>(static_cast<short>(12000 * std::sin(2 * M_PI * hz * i / kRate)));
    rtp.push_back(static_cast<unsigned char>(v >> 8));
    rtp.push_back(static_cast<unsigned char>(v));
  }
  return rtp;
}

// Keeps the caller's environment and puts it back.
class SavedEnv {
 public:
  explicit SavedEnv(std::vector<std::string> names) {
    for (auto& n : names) {
      const char* v = std::getenv(n.c_str());
      m_saved.emplace_back(n, v ? std::optional<std::string>(v) : std::nullopt);
    }
  }
  ~SavedEnv() {
    for (auto& [n, v] : m_saved) v ? ::setenv(n.c_str(), v->c_str(), 1) : ::unsetenv(n.c_str());
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

// Starts a server in `dir` with two null sinks (the first the default) and points this process at it.
bool StartServer(pulsetest::Server& server, const fs::path& dir) {
  const bool started = server.Start(dir,
                                    "load-module module-null-sink sink_name=testsink rate=16000 channels=1\n"
                                    "load-module module-null-sink sink_name=othersink\n"
                                    "set-default-sink testsink\n"
                                    "set-default-source testsink.monitor");
  ::setenv("HOME", (dir / "home").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", (dir / "runtime").c_str(), 1);
  ::setenv("PULSE_SERVER", server.Address().c_str(), 1);
  return started;
}

class PulseDevicesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!pulsetest::IsInstalled("pulseaudio") || !pulsetest::IsInstalled("pactl")) return;
    s_env = std::make_unique<SavedEnv>(std::vector<std::string>{"HOME", "XDG_RUNTIME_DIR", "PULSE_SERVER"});
    s_dir = fs::temp_directory_path() / ("sonocore-pulse-" + std::to_string(::getpid()));
    fs::remove_all(s_dir);
    s_server = std::make_unique<pulsetest::Server>();
    StartServer(*s_server, s_dir);
  }
  static void TearDownTestSuite() {
    s_server.reset();
    s_env.reset();
    if (!s_dir.empty()) fs::remove_all(s_dir);
  }
  void SetUp() override {
    if (!pulsetest::IsInstalled("pulseaudio") || !pulsetest::IsInstalled("pactl"))
      GTEST_SKIP() << "PulseAudio is not installed (scripts/deps.sh installs it)";
    ASSERT_TRUE(s_server && s_server->Answers()) << "the private sound server did not start";
  }
  void TearDown() override {
    Sonocore_SIP_SetSoundDevice("", "");
    EXPECT_TRUE(Eventually([] { return Streams("sink-inputs").empty() && Streams("source-outputs").empty(); }))
        << "streams left at the server";
  }

  static inline std::unique_ptr<pulsetest::Server> s_server;
  static inline std::unique_ptr<SavedEnv> s_env;
  static inline fs::path s_dir;
};

TEST_F(PulseDevicesTest, ListsTheServersDevicesAsTheWaveDevicesAreNumberedBeforeTheSilentOnes) {
  const auto play = Names(Sonocore_SIP_GetPlayDeviceCount, Sonocore_SIP_GetPlayDeviceName);
  const auto record = Names(Sonocore_SIP_GetRecordingDeviceCount, Sonocore_SIP_GetRecordingDeviceName);
  ASSERT_FALSE(play.empty());
  // The multimedia library's order: default first, monitors after the other sources (there are none).
  EXPECT_EQ(play, (std::vector<std::string>{"PulseAudio:testsink", "PulseAudio:othersink", "PulseAudio",
                                            "Silent speaker"}));
  EXPECT_EQ(record, (std::vector<std::string>{"PulseAudio:testsink.monitor", "PulseAudio:othersink.monitor",
                                              "PulseAudio", "Silent microphone"}));
}

TEST_F(PulseDevicesTest, PlayingOpensAStreamOnTheChosenSink) {
  struct Case {
    const char* device;
    const char* sink;
  } cases[] = {{"PulseAudio", "testsink"}, {"PulseAudio:othersink", "othersink"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    ASSERT_EQ(Sonocore_SIP_SetSoundDevice(c.device, ""), 0);
    const std::string sink = IndexOf("sinks", c.sink);
    EXPECT_TRUE(Eventually([&] { return Streams("sink-inputs", sink).size() == 1; })) << RunCommand("pactl list short sink-inputs");
    const auto streams = Streams("sink-inputs");
    ASSERT_EQ(streams.size(), 1u) << "one stream, on the chosen sink only";
    EXPECT_NE(streams[0].find("s16le 1ch 16000Hz"), std::string::npos) << streams[0];
  }
  EXPECT_EQ(Sonocore_SIP_SetSoundDevice("PulseAudio:nosuchsink", ""), -1) << "a device the server does not have";
  EXPECT_TRUE(Streams("sink-inputs").empty());
}

TEST_F(PulseDevicesTest, PlayedSoundIsRecordedFromTheMonitorInOrderAtItsLevel) {
  ASSERT_EQ(Sonocore_SIP_SetSoundDevice("PulseAudio:testsink", "PulseAudio:testsink.monitor"), 0);
  EXPECT_TRUE(Eventually([] { return Streams("source-outputs", IndexOf("sources", "testsink.monitor")).size() == 1; }))
      << RunCommand("pactl list short source-outputs");
  EXPECT_NE(RunCommand("pactl list short source-outputs").find("s16le 1ch 16000Hz"), std::string::npos);

  Recorded recorded;
  std::unique_ptr<Sonocore_DevRecorder, Closer> recorder(Sonocore_DevRecorder::Create(&recorded));
  ASSERT_EQ(recorder->Open(), 0);
  std::unique_ptr<Sonocore_PlayChan, Closer> player(Sonocore_PlayChan::Create(nullptr));
  ASSERT_EQ(player->Open("L16", kRate, 256000), 0);
  // A short lead-in until the path is live (the server takes a while to start it, and what is played
  // before then is lost), then a second of a low tone and one of a high one: the order shows in the
  // recording.
  constexpr double kLead = 500, kLow = 1000, kHigh = 1500;
  constexpr int kLoud = 4000;
  const auto loud = [](const std::vector<short>& s) {
    return std::count_if(s.begin(), s.end(), [](short v) { return std::abs(v) > kLoud; }) >= kStep / 4;
  };
  const auto lead = TonePacket(kLead, 0.2);
  bool live = false;
  for (int tries = 0; !live && tries < 25; ++tries) {
    ASSERT_EQ(player->InputPacket(lead.data(), static_cast<int>(lead.size())), 0);
    const size_t from = recorded.Snapshot().size();
    ASSERT_TRUE(recorded.WaitFor(from + 20));
    const auto blocks = recorded.Snapshot();
    live = std::any_of(blocks.begin() + static_cast<std::ptrdiff_t>(from), blocks.end(),
                       [&](const Recorded::Block& b) { return loud(b.samples); });
  }
  ASSERT_TRUE(live) << "the played lead-in never came back from the monitor";
  const size_t start = recorded.Snapshot().size();
  auto tone = TonePacket(kLow, 1.0);
  const auto high = TonePacket(kHigh, 1.0);
  tone.insert(tone.end(), high.begin() + 12, high.end());
  ASSERT_EQ(player->InputPacket(tone.data(), static_cast<int>(tone.size())), 0);

  // Every block the clock hands on has its size and rate. A loaded machine may leave holes where the
  // server fell behind, so the blocks are judged by what they carry, not by how many come in a row.
  std::vector<double> order;  // the tone of each full block of sound, in recording order
  std::vector<int> peaks;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  for (size_t seen = start; std::chrono::steady_clock::now() < deadline;) {
    ASSERT_TRUE(recorded.WaitFor(seen + 1));
    const auto blocks = recorded.Snapshot();
    for (; seen < blocks.size(); ++seen) {
      ASSERT_EQ(blocks[seen].count, kStep);
      ASSERT_EQ(blocks[seen].rate, kRate);
      const auto& s = blocks[seen].samples;
      if (!loud(s)) continue;  // silence, or the edge of a hole: not a full block of sound
      double tone = kLead;
      for (double hz : {kLow, kHigh})
        if (PowerAt(s, hz) > PowerAt(s, tone)) tone = hz;
      order.push_back(tone);
      int peak = 0;
      for (short v : s) peak = std::max(peak, std::abs(static_cast<int>(v)));
      peaks.push_back(peak);
    }
    // Enough of the high tone arrived, and it is over.
    const auto& last = blocks.back().samples;
    if (std::count(order.begin(), order.end(), kHigh) >= 40 &&
        std::all_of(last.begin(), last.end(), [](short v) { return v == 0; }))
      break;
  }
  const auto lows = std::count(order.begin(), order.end(), kLow);
  const auto highs = std::count(order.begin(), order.end(), kHigh);
  EXPECT_GE(lows, 40) << "of the 100 blocks of the low tone";
  EXPECT_GE(highs, 40) << "of the 100 blocks of the high tone";
  // A loaded server may rewind its sink and hand the monitor's recording a stretch twice, so a few
  // blocks of one tone can land among the other's: the order is judged by where each tone's bulk lies.
  const auto middleOf = [&](double hz) {
    std::vector<size_t> at;
    for (size_t i = 0; i < order.size(); ++i)
      if (order[i] == hz) at.push_back(i);
    return at.empty() ? size_t{0} : at[at.size() / 2];
  };
  std::string runs;
  for (size_t i = 0; i < order.size();) {
    size_t j = i;
    while (j < order.size() && order[j] == order[i]) ++j;
    runs += std::to_string(static_cast<int>(order[i])) + "x" + std::to_string(j - i) + " ";
    i = j;
  }
  EXPECT_LT(middleOf(kLow), middleOf(kHigh)) << "the tones came back out of order: " << runs;
  ASSERT_FALSE(peaks.empty());
  std::nth_element(peaks.begin(), peaks.begin() + peaks.size() / 2, peaks.end());
  EXPECT_NEAR(peaks[peaks.size() / 2], 12000, 1200) << "the level of the played tone";
}

TEST_F(PulseDevicesTest, ClosingRemovesTheStreams) {
  struct Case {
    const char* how;
    std::function<void(Sonocore_SIP&)> close;
  } cases[] = {{"choosing the silent devices", [](Sonocore_SIP&) { Sonocore_SIP_SetSoundDevice("", ""); }},
               {"stopping the session", [](Sonocore_SIP& s) { s.Stop(); }}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    Sonocore_SIP session;
    ASSERT_EQ(Sonocore_SIP_SetSoundDevice("PulseAudio", "PulseAudio"), 0);
    ASSERT_EQ(session.Start(), 0);
    EXPECT_TRUE(Eventually([] { return Streams("sink-inputs").size() == 1 && Streams("source-outputs").size() == 1; }));
    c.close(session);
    EXPECT_TRUE(Eventually([] { return Streams("sink-inputs").empty() && Streams("source-outputs").empty(); }))
        << RunCommand("pactl list short sink-inputs") << RunCommand("pactl list short source-outputs");
  }
}

// A server of its own per test, which the test takes away.
class GoneServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!pulsetest::IsInstalled("pulseaudio") || !pulsetest::IsInstalled("pactl"))
      GTEST_SKIP() << "PulseAudio is not installed (scripts/deps.sh installs it)";
    m_dir = fs::temp_directory_path() / ("sonocore-gone-" + std::to_string(::getpid()));
    fs::remove_all(m_dir);
    ASSERT_TRUE(StartServer(m_server, m_dir)) << "the private sound server did not start";
    // The engine's lists are read while a server runs.
    const auto play = Names(Sonocore_SIP_GetPlayDeviceCount, Sonocore_SIP_GetPlayDeviceName);
    ASSERT_NE(std::find(play.begin(), play.end(), "PulseAudio"), play.end());
  }
  void TearDown() override {
    Sonocore_SIP_SetSoundDevice("", "");
    if (m_server.Pid() > 0) ::kill(m_server.Pid(), SIGCONT);
    m_server.Stop();
    fs::remove_all(m_dir);
  }

  SavedEnv m_env{{"HOME", "XDG_RUNTIME_DIR", "PULSE_SERVER"}};
  pulsetest::Server m_server;
  fs::path m_dir;
};

TEST_F(GoneServerTest, OpenStreamsGoSilentAndOpensFail) {
  ASSERT_EQ(Sonocore_SIP_SetSoundDevice("PulseAudio", "PulseAudio"), 0);
  Recorded recorded;
  std::unique_ptr<Sonocore_DevRecorder, Closer> recorder(Sonocore_DevRecorder::Create(&recorded));
  ASSERT_EQ(recorder->Open(), 0);
  ASSERT_EQ(Sonocore_SIP_PlayDTMF(1), 0);
  ASSERT_TRUE(recorded.WaitFor(5));
  m_server.Stop();

  // The clock keeps running over the dead streams.
  ASSERT_TRUE(recorded.WaitFor(recorded.Snapshot().size() + 20));
  ASSERT_EQ(Sonocore_SIP_PlayDTMF(2), 0);
  int result = 0;
  ASSERT_TRUE(FinishesWithin([&] { result = Sonocore_SIP_SetSoundDevice("PulseAudio", "PulseAudio:testsink.monitor"); }, 10s))
      << "closing or opening hangs";
  EXPECT_EQ(result, -1);
  ASSERT_TRUE(recorded.WaitFor(recorded.Snapshot().size() + 5));
  const auto blocks = recorded.Snapshot();
  const auto& last = blocks.back().samples;
  EXPECT_TRUE(std::all_of(last.begin(), last.end(), [](short v) { return v == 0; })) << "nothing is recorded";
  EXPECT_EQ(sonocore::PulseDevice::ListDevices(), std::nullopt);
  EXPECT_EQ(sonocore::PulseDevice::OpenPlay(kRate), nullptr);
  EXPECT_EQ(sonocore::PulseDevice::OpenRecord(kRate), nullptr);
}

TEST_F(GoneServerTest, AServerThatNoLongerAnswersNeitherHoldsClosesNorOpens) {
  ASSERT_EQ(Sonocore_SIP_SetSoundDevice("PulseAudio", "PulseAudio"), 0);
  ::kill(m_server.Pid(), SIGSTOP);
  int result = -1;
  ASSERT_TRUE(FinishesWithin([&] { result = Sonocore_SIP_SetSoundDevice("", ""); }, 10s)) << "the close hangs";
  EXPECT_EQ(result, 0);
  std::unique_ptr<sonocore::PulseDevice> device;
  ASSERT_TRUE(FinishesWithin([&] { device = sonocore::PulseDevice::OpenPlay(kRate); }, 10s)) << "the open hangs";
  EXPECT_EQ(device, nullptr);
}

}  // namespace
