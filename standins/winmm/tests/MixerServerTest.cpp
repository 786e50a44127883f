// The wave devices and mixers over the real sound server: a private PulseAudio with null sinks and
// sources, started by the test when PulseAudio is installed; and what the calls give without a server.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "PulseTestServer.h"
#include "winmm/MMSystem.h"

namespace {

namespace fs = std::filesystem;
using pulsetest::Eventually;
using pulsetest::IsInstalled;
using pulsetest::RunCommand;
using pulsetest::ScopedEnv;

// Ten ASCII bytes followed by twelve 2-byte characters. The characters start at offsets 10, 12,
// and so on up to 32, so keeping 31 bytes would end on the lone first byte of the one at offset
// 30. The longest whole cut is 30 bytes, ten of the twelve characters, which is what the device
// list test expects.
const std::string kLongName = "Mikrofon__\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
                              "\xC3\xA9\xC3\xA9\xC3\xA9";  // 34 bytes: a cut at 31 would split a character

// pactl ends its output with a newline; stripping it lets a test compare the whole answer with
// EXPECT_EQ rather than search in it.
std::string Trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

// Mono 16-bit PCM at 16 kHz. The derived fields must agree: a block is 1 channel * 2 bytes = 2,
// and 16000 blocks a second give 32000 bytes.
const WAVEFORMATEX kFormat{WAVE_FORMAT_PCM, 1, 16000, 32000, 2, 16, 0};

// The mixer of a wave device, reached as the voice engine reaches it: open the device, ask its mixer id.
HMIXER OpenMixerOf(bool capture, UINT device) {
  // The wave device is needed only to learn the id, so it is closed before the mixer opens, on the
  // failure path too. Any failing step gives nullptr, and the caller closes the mixer it gets.
  UINT id = 0;
  if (capture) {
    HWAVEIN wave = nullptr;
    if (waveInOpen(&wave, device, &kFormat, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR) return nullptr;
    const MMRESULT r = mixerGetID(reinterpret_cast<HMIXEROBJ>(wave), &id, MIXER_OBJECTF_HWAVEIN);
    waveInClose(wave);
    if (r != MMSYSERR_NOERROR) return nullptr;
  } else {
    HWAVEOUT wave = nullptr;
    if (waveOutOpen(&wave, device, &kFormat, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR) return nullptr;
    const MMRESULT r = mixerGetID(reinterpret_cast<HMIXEROBJ>(wave), &id, MIXER_OBJECTF_HWAVEOUT);
    waveOutClose(wave);
    if (r != MMSYSERR_NOERROR) return nullptr;
  }
  HMIXER mixer = nullptr;
  return mixerOpen(&mixer, id, 0, 0, 0) == MMSYSERR_NOERROR ? mixer : nullptr;
}

// The first control of a type on the line of a component type; 0 when there is none.
DWORD FindControl(HMIXER mixer, DWORD componentType, DWORD controlType, DWORD* items = nullptr) {
  // Takes two queries: the line info gives the line's id and its control count, which then size
  // the array for the second call. A line without controls returns early. Callers take 0 as "not
  // found", so the tests rely on real control ids not being 0.
  auto* obj = reinterpret_cast<HMIXEROBJ>(mixer);
  MIXERLINEA line{};
  line.cbStruct = sizeof line;
  line.dwComponentType = componentType;
  if (mixerGetLineInfoA(obj, &line, MIXER_GETLINEINFOF_COMPONENTTYPE) != MMSYSERR_NOERROR || line.cControls == 0) return 0;
  std::vector<MIXERCONTROLA> controls(line.cControls);
  MIXERLINECONTROLSA lc{};
  lc.cbStruct = sizeof lc;
  lc.dwLineID = line.dwLineID;
  lc.cControls = line.cControls;
  lc.cbmxctrl = sizeof(MIXERCONTROLA);
  lc.pamxctrl = controls.data();
  if (mixerGetLineControlsA(obj, &lc, MIXER_GETLINECONTROLSF_ALL) != MMSYSERR_NOERROR) return 0;
  for (const auto& c : controls)
    if (c.dwControlType == controlType) {
      // Written only on a match; otherwise the caller's initial value stays.
      if (items) *items = c.cMultipleItems;
      return c.dwControlID;
    }
  return 0;
}

// The size of the vector on entry decides how many items are asked for, so a selector needs one
// element per item. The mixer API wants cMultipleItems to be 0 for a plain control, hence a single
// element is not passed as 1. cbDetails is the size of one item, not of the whole buffer.
MMRESULT GetValues(HMIXER mixer, DWORD control, std::vector<DWORD>* values) {
  MIXERCONTROLDETAILS d{};
  d.cbStruct = sizeof d;
  d.dwControlID = control;
  d.cChannels = 1;
  d.cMultipleItems = values->size() > 1 ? static_cast<DWORD>(values->size()) : 0;
  d.cbDetails = sizeof(DWORD);
  d.paDetails = values->data();
  return mixerGetControlDetailsA(reinterpret_cast<HMIXEROBJ>(mixer), &d, MIXER_GETCONTROLDETAILSF_VALUE);
}

// Takes the vector by value because paDetails is a non-const pointer; the call works on a private
// copy, and tests can pass a braced list.
MMRESULT SetValues(HMIXER mixer, DWORD control, std::vector<DWORD> values) {
  MIXERCONTROLDETAILS d{};
  d.cbStruct = sizeof d;
  d.dwControlID = control;
  d.cChannels = 1;
  d.cMultipleItems = values.size() > 1 ? static_cast<DWORD>(values.size()) : 0;
  d.cbDetails = sizeof(DWORD);
  d.paDetails = values.data();
  return mixerSetControlDetails(reinterpret_cast<HMIXEROBJ>(mixer), &d, MIXER_SETCONTROLDETAILSF_VALUE);
}

// Reads a single-item control. A failed read gives 0xDEAD, which no test expects, so the caller's
// comparison fails instead of passing on a stale value.
DWORD Value(HMIXER mixer, DWORD control) {
  std::vector<DWORD> v(1, 0xDEAD);
  return GetValues(mixer, control, &v) == MMSYSERR_NOERROR ? v[0] : 0xDEAD;
}

// Lists names in device id order, so the result also shows which device is id 0. A device whose
// capabilities can't be read is left out.
std::vector<std::string> Names(bool capture) {
  std::vector<std::string> out;
  const UINT n = capture ? waveInGetNumDevs() : waveOutGetNumDevs();
  for (UINT i = 0; i < n; ++i) {
    if (capture) {
      WAVEINCAPSA caps{};
      if (waveInGetDevCapsA(i, &caps, sizeof caps) == MMSYSERR_NOERROR) out.emplace_back(caps.szPname);
    } else {
      WAVEOUTCAPSA caps{};
      if (waveOutGetDevCapsA(i, &caps, sizeof caps) == MMSYSERR_NOERROR) out.emplace_back(caps.szPname);
    }
  }
  return out;
}

// Two null sinks (the second the default) and two null sources (the second the default).
class MixerServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side apart, and the removal clears what
    // an earlier process with the same id left.
    m_dir = fs::temp_directory_path() / ("winmm-mixer-" + std::to_string(::getpid()));
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    m_env.Set("HOME", (m_dir / "home").string());
    m_env.Set("XDG_RUNTIME_DIR", (m_dir / "runtime").string());
    // Points PulseAudio clients, both the code under test and pactl, at a socket in the private
    // directory, so the tests don't change the devices of the user's own server.
    m_env.Set("PULSE_SERVER", "unix:" + (m_dir / "native").string());
    Winmm_UseSoundServerForTesting();
  }
  void TearDown() override {
    // Runs after tests that never started the server and after the one that stops it itself, so
    // Stop has to accept both. The server goes first because its files are in the directory
    // removed next.
    m_server.Stop();
    fs::remove_all(m_dir);
  }

  // Skips the test when PulseAudio is not installed.
  bool StartServer() {
    // Gives false for a missing tool as well as for a server that did not start. The skip itself
    // is in REQUIRE_SERVER, which checks the tools again to tell the two apart.
    if (!IsInstalled("pulseaudio") || !IsInstalled("pactl")) return false;
    // The defaults are set last because they name devices the earlier lines create. Making the
    // second of each kind the default means that plain load order would fail the "default first"
    // check.
    return m_server.Start(m_dir,
                          "load-module module-null-sink sink_name=speakers sink_properties=device.description=Speakers\n"
                          "load-module module-null-sink sink_name=headset sink_properties=device.description=Headset\n"
                          "load-module module-null-source source_name=mic description=" +
                              kLongName +
                              "\n"
                              "load-module module-null-source source_name=webcam "
                              "description=Webcam\n"
                              "set-default-sink headset\nset-default-source webcam");
  }

  fs::path m_dir;
  ScopedEnv m_env;
  pulsetest::Server m_server;
};

// A macro rather than a function, because GTEST_SKIP and ASSERT_TRUE return only from the function
// they are written in; inside a helper the test body would carry on. A missing PulseAudio skips
// the test, while an installed one that does not start fails it.
#define REQUIRE_SERVER()                                                                 \
  do {                                                                                   \
    if (!IsInstalled("pulseaudio") || !IsInstalled("pactl"))                             \
      GTEST_SKIP() << "PulseAudio is not installed (scripts/deps.sh installs it)";       \
    ASSERT_TRUE(StartServer()) << "the private sound server did not start";              \
  } while (0)

TEST_F(MixerServerTest, DevicesAreTheServersWithTheDefaultFirst) {
  REQUIRE_SERVER();
  const std::string cut = kLongName.substr(0, 30);  // 31 bytes would end inside a character
  // Each null sink also brings a monitor source, so the server has four sources here and only two
  // may be listed.
  EXPECT_EQ(Names(true), (std::vector<std::string>{"Webcam", cut})) << "sources, no sink monitors";
  EXPECT_EQ(Names(false), (std::vector<std::string>{"Headset", "Speakers"}));
  WAVEOUTCAPSA out{};
  ASSERT_EQ(waveOutGetDevCapsA(WAVE_MAPPER, &out, sizeof out), MMSYSERR_NOERROR);
  EXPECT_STREQ(out.szPname, "Headset");
  // With two sources the valid ids are 0 and 1, so 2 is the first one out of range.
  WAVEINCAPSA in{};
  EXPECT_EQ(waveInGetDevCapsA(2, &in, sizeof in), MMSYSERR_BADDEVICEID);

  // The list follows the server.
  RunCommand("pactl set-default-sink speakers");
  EXPECT_EQ(Names(false), (std::vector<std::string>{"Speakers", "Headset"}));
}

TEST_F(MixerServerTest, VolumeAndMuteAreTheDevicesOwn) {
  REQUIRE_SERVER();
  struct Case {
    bool capture;
    UINT device;
    const char* kind;  // as pactl names it
    const char* name;
    DWORD line;
  } cases[] = {{false, WAVE_MAPPER, "sink", "headset", MIXERLINE_COMPONENTTYPE_DST_SPEAKERS},
               {false, 1, "sink", "speakers", MIXERLINE_COMPONENTTYPE_DST_SPEAKERS},
               {true, 1, "source", "mic", MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HMIXER mixer = OpenMixerOf(c.capture, c.device);
    ASSERT_NE(mixer, nullptr);
    const DWORD volume = FindControl(mixer, c.line, MIXERCONTROL_CONTROLTYPE_VOLUME);
    const DWORD mute = FindControl(mixer, c.line, MIXERCONTROL_CONTROLTYPE_MUTE);
    ASSERT_NE(volume, 0u);
    ASSERT_NE(mute, 0u);
    const std::string get = std::string("pactl get-") + c.kind + "-";
    const std::string set = std::string("pactl set-") + c.kind + "-";

    // Each control is checked in both directions: set through the mixer and read with pactl, then
    // the reverse. 32768 of 65535 is 50 %, and 25 % reads back as 16384.
    ASSERT_EQ(SetValues(mixer, volume, {32768}), MMSYSERR_NOERROR);
    EXPECT_NE(RunCommand(get + "volume " + c.name).find("50%"), std::string::npos) << RunCommand(get + "volume " + c.name);
    RunCommand(set + "volume " + c.name + " 25%");
    EXPECT_EQ(Value(mixer, volume), 16384u);
    RunCommand(set + "volume " + c.name + " 150%");
    EXPECT_EQ(Value(mixer, volume), 65535u) << "an amplified device reads as full scale";

    // First pass: the mixer mutes, pactl reports yes and unmutes, the mixer reads 0. The second
    // pass runs the other way round and leaves the device muted.
    for (const bool on : {true, false}) {
      ASSERT_EQ(SetValues(mixer, mute, {on ? 1u : 0u}), MMSYSERR_NOERROR);
      EXPECT_EQ(Trimmed(RunCommand(get + "mute " + c.name)), on ? "Mute: yes" : "Mute: no");
      RunCommand(set + "mute " + c.name + (on ? " 0" : " 1"));
      EXPECT_EQ(Value(mixer, mute), on ? 0u : 1u) << "a change made elsewhere reads back";
    }
    EXPECT_EQ(mixerClose(mixer), MMSYSERR_NOERROR);
  }
}

TEST_F(MixerServerTest, TheSelectorChoosesTheDefaultSource) {
  REQUIRE_SERVER();
  HMIXER mixer = OpenMixerOf(true, 1);  // "mic", not the default source
  ASSERT_NE(mixer, nullptr);
  DWORD items = 0;
  const DWORD selector = FindControl(mixer, MIXERLINE_COMPONENTTYPE_DST_WAVEIN, MIXERCONTROL_CONTROLTYPE_MUX, &items);
  ASSERT_NE(selector, 0u);
  ASSERT_EQ(items, 2u) << "the microphone and the mix of what plays";
  // Filled with 7, a value neither item can have, so the zeros below prove that both items were
  // written.
  std::vector<DWORD> v(2, 7);
  ASSERT_EQ(GetValues(mixer, selector, &v), MMSYSERR_NOERROR);
  EXPECT_EQ(v, (std::vector<DWORD>{0, 0})) << "another source is the default";

  // Item 0 is the source this mixer was opened on, item 1 the monitor of the default sink. The
  // third case goes back to the microphone, so switching is shown in both directions.
  struct Case {
    std::vector<DWORD> set;
    const char* source;
  } cases[] = {{{1, 0}, "mic"}, {{0, 1}, "headset.monitor"}, {{1, 0}, "mic"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    ASSERT_EQ(SetValues(mixer, selector, c.set), MMSYSERR_NOERROR);
    EXPECT_EQ(Trimmed(RunCommand("pactl get-default-source")), c.source);
    ASSERT_EQ(GetValues(mixer, selector, &v), MMSYSERR_NOERROR);
    EXPECT_EQ(v, c.set);
  }
  // The mix line's volume is the monitor's.
  const DWORD mix = FindControl(mixer, MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, MIXERCONTROL_CONTROLTYPE_VOLUME);
  ASSERT_NE(mix, 0u);
  ASSERT_EQ(SetValues(mixer, mix, {65535}), MMSYSERR_NOERROR);
  EXPECT_NE(RunCommand("pactl get-source-volume headset.monitor").find("100%"), std::string::npos);
  mixerClose(mixer);
}

TEST_F(MixerServerTest, BoostRaisesTheSourceAndKeepsTheLinesVolume) {
  REQUIRE_SERVER();
  HMIXER mixer = OpenMixerOf(true, WAVE_MAPPER);
  ASSERT_NE(mixer, nullptr);
  const DWORD volume = FindControl(mixer, MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, MIXERCONTROL_CONTROLTYPE_VOLUME);
  const DWORD boost = FindControl(mixer, MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, MIXERCONTROL_CONTROLTYPE_ONOFF);
  ASSERT_NE(boost, 0u);
  // Asks the server on each call, since the source's real volume includes the boost and the
  // mixer's reading does not.
  const auto serverVolume = [] { return RunCommand("pactl get-source-volume webcam"); };
  ASSERT_EQ(SetValues(mixer, volume, {32768}), MMSYSERR_NOERROR);
  EXPECT_EQ(Value(mixer, boost), 0u);
  ASSERT_EQ(SetValues(mixer, boost, {1}), MMSYSERR_NOERROR);
  // PulseAudio volumes are cubic, so 12 dB is a factor of 10^(12/60), about 1.585: 50 % becomes 79
  // %, and the full scale set below becomes 158 %.
  EXPECT_NE(serverVolume().find("79%"), std::string::npos) << "50 % raised by 12 dB: " << serverVolume();
  EXPECT_EQ(Value(mixer, boost), 1u);
  EXPECT_EQ(Value(mixer, volume), 32768u) << "the line's volume leaves the boost out";
  ASSERT_EQ(SetValues(mixer, volume, {65535}), MMSYSERR_NOERROR);
  EXPECT_NE(serverVolume().find("158%"), std::string::npos) << serverVolume();
  // Were the boost applied a second time, switching it off once would leave 158 % instead of the
  // 100 % checked next.
  ASSERT_EQ(SetValues(mixer, boost, {1}), MMSYSERR_NOERROR);  // already on: nothing more
  ASSERT_EQ(SetValues(mixer, boost, {0}), MMSYSERR_NOERROR);
  EXPECT_NE(serverVolume().find("100%"), std::string::npos) << serverVolume();
  EXPECT_EQ(Value(mixer, volume), 65535u);
  mixerClose(mixer);
}

TEST_F(MixerServerTest, WithoutAServerThereAreNoDevicesAndTheCallsFail) {
  // A mixer opened while the server ran fails once it is gone.
  HMIXER mixer = nullptr;
  DWORD volume = 0;
  // No REQUIRE_SERVER here: without PulseAudio the mixer stays null and the remaining checks still
  // run.
  if (StartServer()) {
    mixer = OpenMixerOf(false, WAVE_MAPPER);
    ASSERT_NE(mixer, nullptr);
    volume = FindControl(mixer, MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, MIXERCONTROL_CONTROLTYPE_VOLUME);
    ASSERT_NE(volume, 0u);
    m_server.Stop();
  }
  EXPECT_EQ(waveInGetNumDevs(), 0u);
  EXPECT_EQ(waveOutGetNumDevs(), 0u);
  WAVEOUTCAPSA caps{};
  EXPECT_NE(waveOutGetDevCapsA(0, &caps, sizeof caps), MMSYSERR_NOERROR);
  HWAVEOUT wave = nullptr;
  // The mapper names no particular device, so the missing server is the error; a numbered id is
  // simply out of range in an empty list.
  EXPECT_EQ(waveOutOpen(&wave, WAVE_MAPPER, &kFormat, 0, 0, CALLBACK_NULL), MMSYSERR_NODRIVER);
  HWAVEIN in = nullptr;
  EXPECT_EQ(waveInOpen(&in, 0, &kFormat, 0, 0, CALLBACK_NULL), MMSYSERR_BADDEVICEID);
  HMIXER none = nullptr;
  EXPECT_EQ(mixerOpen(&none, 0, 0, 0, 0), MMSYSERR_BADDEVICEID);
  if (mixer) {
    std::vector<DWORD> v(1);
    // An open mixer keeps its handle but reaches no server, so reads and writes fail while closing
    // still succeeds.
    EXPECT_EQ(GetValues(mixer, volume, &v), MMSYSERR_NODRIVER);
    EXPECT_EQ(SetValues(mixer, volume, {100}), MMSYSERR_NODRIVER);
    EXPECT_EQ(mixerClose(mixer), MMSYSERR_NOERROR);
  }
  // A PulseAudio client may start a server of its own when it finds none, and its socket would
  // appear here under XDG_RUNTIME_DIR.
  EXPECT_FALSE(fs::exists(m_dir / "runtime" / "pulse" / "native")) << "a server was started";
}

}  // namespace
