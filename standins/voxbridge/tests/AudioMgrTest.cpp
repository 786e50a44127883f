// The audio manager over the real voice engine and the low-level engine's file devices: a WAV file is the
// microphone, another one records what the speaker plays. The mixer controls are the multimedia
// library's in-memory model, so no test touches a sound server's volumes.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "VoxbridgeTestSupport.h"
#include "WavBuilder.h"
#include "sonocore/Sonocore.h"
#include "voice/Audio.h"
#include "voxbridge/AudioMgr.h"
#include "winmm/MMSystem.h"

namespace {

namespace fs = std::filesystem;
using voxtest::Wide;
using voxtest::WaitFor;
using voxtest::WriteTone;

// The samples of a 16-bit mono WAV file the low-level engine wrote (a 44-byte header).
std::vector<short> ReadWav(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<short> out;
  for (size_t i = 44; i + 1 < bytes.size(); i += 2)
    out.push_back(static_cast<short>(static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8)));
  return out;
}

DWORD Control(UINT mixer, DWORD line, DWORD type) { return Winmm_FindControlForTesting(mixer, line, type); }

class VoxbridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() / ("voxbridge-" + std::to_string(::getpid()));
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    m_in = m_dir / "in.wav";
    m_out = m_dir / "out.wav";
    WriteTone(m_in, 1.0, 16000, 440);
    // Two devices of each kind, so the file devices sit at index 1 in both the engine's device lists
    // and the mixer model.
    Winmm_UseModelForTesting();
    Winmm_SetDevicesForTesting(2, 2);
    Sonocore_SetDevicesForTesting({"Silent microphone", "file:" + m_in.string()},
                                  {"Silent speaker", "file:" + m_out.string()});
    Sonocore_SetPlaybackSinkForTesting([this](const short* s, int n, int) {
      std::lock_guard<std::mutex> g(m_playedLock);
      m_played.insert(m_played.end(), s, s + n);
    });
  }
  void TearDown() override {
    mgr.UnInitAudio();
    Sonocore_SetPlaybackSinkForTesting(nullptr);
    Sonocore_SetDevicesForTesting({"Silent microphone"}, {"Silent speaker"});
    fs::remove_all(m_dir);
  }

  void Init() {
    ASSERT_TRUE(mgr.InitAudio({u"voice.example:7000"}, Wide(m_dir / "rec"), Wide(m_dir / "rec"), Wide(m_dir / "log")));
    // The manager keeps its levels for the whole process; each test starts from full ones.
    ASSERT_EQ(mgr.SetAudioVolume(0, 1.0f), 0);
    ASSERT_EQ(mgr.SetAudioVolume(1, 1.0f), 0);
    ASSERT_EQ(mgr.SetDeviceMute(CAudioMgr::kCapture, false), 0);
    // A steady tone is what both clean-ups remove; the tests that want them turn them on.
    ASSERT_TRUE(mgr.SetAudioChannelOpt(ACHANNELOPT{}));
  }
  void InitWithFileDevices() {
    Init();
    ASSERT_EQ(mgr.SetAudioDev(CAudioMgr::kCapture, 1), 0);
    ASSERT_EQ(mgr.SetAudioDev(CAudioMgr::kPlayback, 1), 0);
  }
  // Non-silent samples the speaker played since the last call.
  size_t TakeLoudSamples(int threshold = 1000) {
    std::lock_guard<std::mutex> g(m_playedLock);
    size_t n = 0;
    for (short s : m_played) n += std::abs(static_cast<int>(s)) >= threshold;
    m_played.clear();
    return n;
  }
  std::string Log() {
    std::ifstream in(m_dir / "log" / "Voxbridge.log");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  CAudioMgr& mgr = CAudioMgr::Instance();
  fs::path m_dir, m_in, m_out;
  std::mutex m_playedLock;
  std::vector<short> m_played;
};

}  // namespace

TEST_F(VoxbridgeTest, NothingWorksBeforeInitialisation) {
  EXPECT_EQ(mgr.GetNumDevs(CAudioMgr::kCapture), CAudioMgr::kDevicesUnreadable);
  EXPECT_EQ(mgr.GetNumDevs(CAudioMgr::kPlayback), CAudioMgr::kDevicesUnreadable);
  EXPECT_EQ(mgr.SetAudioDev(CAudioMgr::kCapture, 0), -1);
  EXPECT_EQ(mgr.RecordAndPlayAudio(), -1);
  EXPECT_EQ(mgr.PlayAudioFromFile(Wide(m_in), 0), -1);
  EXPECT_EQ(mgr.GetAudioVolume(31), -1.0f);
  EXPECT_EQ(mgr.GetPlayAudioVolume(2), -1.0f);
  mgr.UnInitAudio();  // harmless
}

TEST_F(VoxbridgeTest, InitCreatesTheFoldersAndLogsWithoutTheRecogniserKeys) {
  Init();
  EXPECT_TRUE(fs::is_directory(m_dir / "rec"));
  EXPECT_TRUE(fs::is_directory(m_dir / "log"));
  EXPECT_TRUE(mgr.InitAudio({}, Wide(m_dir / "rec"), Wide(m_dir / "rec"), Wide(m_dir / "log")));  // again: still on
  EXPECT_EQ(mgr.InitAudioRecognition(u"APIKEY123456789012345678", u"SECRET", Wide(m_dir / "token")), -1);
  const std::string log = Log();
  EXPECT_NE(log.find("voice.example:7000"), std::string::npos);
  EXPECT_NE(log.find("no speech recogniser"), std::string::npos);
  EXPECT_EQ(log.find("APIKEY"), std::string::npos);
  EXPECT_EQ(log.find("SECRET"), std::string::npos);
}

TEST_F(VoxbridgeTest, DevicesAreTheEngineDevicesDescribedByTheWaveLibrary) {
  Sonocore_SetDevicesForTesting({"Silent microphone", "file:" + m_in.string(), "Spare microphone"},
                                {"Silent speaker", "file:" + m_out.string()});
  Init();
  EXPECT_EQ(mgr.GetNumDevs(CAudioMgr::kCapture), 3);
  EXPECT_EQ(mgr.GetNumDevs(CAudioMgr::kPlayback), 2);
  EXPECT_EQ(mgr.GetNumDevs(3), -1);
  // The wave library describes the devices it numbers; past them the engine's own name shows.
  EXPECT_EQ(mgr.GetDevDesc(CAudioMgr::kCapture, 0), u"Microphone (Test 0)");
  EXPECT_EQ(mgr.GetDevDesc(CAudioMgr::kPlayback, 1), u"Speakers (Test 1)");
  EXPECT_EQ(mgr.GetDevDesc(CAudioMgr::kCapture, 2), u"Spare microphone");
  EXPECT_EQ(mgr.GetDevDesc(CAudioMgr::kCapture, 3), u"");
  EXPECT_EQ(mgr.GetDevDesc(CAudioMgr::kCapture, -1), u"");
  EXPECT_EQ(mgr.GetDevDesc(0, 0), u"");
  EXPECT_EQ(mgr.SetAudioDev(CAudioMgr::kCapture, 3), -1);
  EXPECT_EQ(mgr.SetAudioDev(0, 0), -1);
  ASSERT_EQ(mgr.SetAudioDev(CAudioMgr::kCapture, 1), 0);
  ASSERT_EQ(mgr.SetAudioDev(CAudioMgr::kPlayback, 1), 0);
  const SonocoreStateForTesting state = Sonocore_GetStateForTesting();
  EXPECT_EQ(state.recordDevice, "file:" + m_in.string());
  EXPECT_EQ(state.playDevice, "file:" + m_out.string());
}

TEST_F(VoxbridgeTest, VolumeKindsReachTheirControls) {
  InitWithFileDevices();
  // Mixer 1 belongs to capture device 1, mixer 3 (two wave-in devices first) to playback device 1.
  const DWORD micVolume = Control(1, MIXERLINE_COMPONENTTYPE_DST_WAVEIN, MIXERCONTROL_CONTROLTYPE_VOLUME);
  const DWORD speakerVolume = Control(3, MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, MIXERCONTROL_CONTROLTYPE_VOLUME);
  const DWORD boost = Control(1, MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, MIXERCONTROL_CONTROLTYPE_ONOFF);
  struct Case {
    int kind;
    float value;
    DWORD control;       // the mixer control it reaches, 0 for the manager's own channel levels
    DWORD mixerValue;
  } cases[] = {
      {0, 0.37f, 0, 0},
      {1, 0.5f, 0, 0},
      {2, 0.4f, speakerVolume, 26214},
      {32, 0.2f, speakerVolume, 13107},
      {31, 0.37f, micVolume, 24248},
      {11, 1.0f, boost, 1},
      {11, 0.0f, boost, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " value " << c.value);
    ASSERT_EQ(mgr.SetAudioVolume(c.kind, c.value), 0);
    EXPECT_NEAR(mgr.GetAudioVolume(c.kind), c.value, 0.006);
    if (c.control) {
      EXPECT_EQ(Winmm_GetValueForTesting(c.control, 0), c.mixerValue);
    }
  }
  EXPECT_NEAR(mgr.GetAudioVolume(2), 0.2f, 0.006);  // 2 and 32 are one control
  EXPECT_EQ(mgr.GetAudioVolume(10), 1.0f);          // one boost switch
  ASSERT_EQ(mgr.SetAudioVolume(11, 2.0f), 0);
  EXPECT_EQ(mgr.GetAudioVolume(11), 2.0f);
  EXPECT_EQ(Winmm_GetValueForTesting(boost, 0), 1u);

  struct Refused {
    int kind;
    float value;
  } refused[] = {{10, 1.0f}, {3, 0.5f}, {0, 1.5f}, {1, -0.1f}, {31, 2.0f}, {11, 3.0f}, {0, NAN}, {99, 0.5f}};
  for (const Refused& r : refused) EXPECT_EQ(mgr.SetAudioVolume(r.kind, r.value), -1) << "kind " << r.kind;
  EXPECT_EQ(mgr.GetAudioVolume(99), -1.0f);
}

TEST_F(VoxbridgeTest, MicrophoneWithoutBoostHasNoSteps) {
  Winmm_RemoveControlForTesting(Control(1, MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, MIXERCONTROL_CONTROLTYPE_ONOFF));
  Init();
  // The engine keeps its device across starts: choose another one and back, so mixer 1 opens afresh.
  ASSERT_EQ(mgr.SetAudioDev(CAudioMgr::kCapture, 0), 0);
  ASSERT_EQ(mgr.SetAudioDev(CAudioMgr::kCapture, 1), 0);
  EXPECT_EQ(mgr.GetAudioVolume(10), 0.0f);
  EXPECT_EQ(mgr.GetAudioVolume(11), 0.0f);
  EXPECT_EQ(mgr.SetAudioVolume(11, 1.0f), -1);
}

TEST_F(VoxbridgeTest, RecordAndPlayCarriesTheMicrophoneFileToTheSpeakerFile) {
  InitWithFileDevices();
  ASSERT_EQ(mgr.RecordAndPlayAudio(), 0);
  EXPECT_TRUE(mgr.IsAudioRecordAndPlaying());
  // Both meters see the 16000 tone.
  ASSERT_TRUE(WaitFor([&] { return mgr.GetAudioVolume(3) > 15000; }));
  ASSERT_TRUE(WaitFor([&] { return mgr.GetPlayAudioVolume(2) > 15000; }));
  size_t heard = 0;
  ASSERT_TRUE(WaitFor([&] {
    heard += TakeLoudSamples();
    return heard > 16000;  // a second of tone heard
  }));
  mgr.StopRecordPlayAudio();
  EXPECT_FALSE(mgr.IsAudioRecordAndPlaying());
  mgr.UnInitAudio();  // closes the speaker file

  const std::vector<short> out = ReadWav(m_out);
  ASSERT_GT(out.size(), 16000u);
  int peak = 0, crossings = 0, loud = 0;
  for (size_t i = 1; i < out.size(); ++i) {
    peak = std::max(peak, std::abs(static_cast<int>(out[i])));
    if (std::abs(static_cast<int>(out[i])) > 1000) ++loud;
    if ((out[i - 1] < 0) != (out[i] < 0) && std::abs(out[i] - out[i - 1]) > 1000) ++crossings;
  }
  EXPECT_NEAR(peak, 16000, 800);
  // A 440 Hz tone crosses zero 880 times a second.
  EXPECT_NEAR(static_cast<double>(crossings) / loud * 16000, 880, 60);
}

TEST_F(VoxbridgeTest, CaptureLevelAndMuteChangeWhatIsCapturedAndHeard) {
  InitWithFileDevices();
  ASSERT_EQ(mgr.RecordAndPlayAudio(), 0);
  ASSERT_TRUE(WaitFor([&] { return mgr.GetAudioVolume(3) > 15000; }));
  ASSERT_EQ(mgr.SetAudioVolume(1, 0.5f), 0);
  EXPECT_TRUE(WaitFor([&] {
    const float p = mgr.GetAudioVolume(3);
    return p > 7000 && p < 9000;
  }));
  ASSERT_EQ(mgr.SetDeviceMute(CAudioMgr::kCapture, true), 0);
  EXPECT_TRUE(mgr.GetDeviceMute(CAudioMgr::kCapture));
  // Held silent: the meter reads nothing, twice in a row, and the speaker falls quiet.
  EXPECT_TRUE(WaitFor([&] { return mgr.GetAudioVolume(3) == 0 && mgr.GetAudioVolume(3) == 0; }));
  EXPECT_TRUE(WaitFor([&] { return mgr.GetPlayAudioVolume(2) == 0; }));
  ASSERT_EQ(mgr.SetDeviceMute(CAudioMgr::kCapture, false), 0);
  EXPECT_TRUE(WaitFor([&] { return mgr.GetAudioVolume(3) > 7000; }));
  // The play level turns down what is heard.
  ASSERT_EQ(mgr.SetAudioVolume(1, 1.0f), 0);
  ASSERT_EQ(mgr.SetAudioVolume(0, 0.25f), 0);
  EXPECT_TRUE(WaitFor([&] {
    const float p = mgr.GetPlayAudioVolume(2);
    return p > 2500 && p < 5500;
  }));
}

TEST_F(VoxbridgeTest, NoCaptureDeviceRefusesRecordAndPlay) {
  Sonocore_SetDevicesForTesting({}, {"Silent speaker"});
  Init();
  EXPECT_EQ(mgr.GetNumDevs(CAudioMgr::kCapture), 0);
  EXPECT_EQ(mgr.RecordAndPlayAudio(), CAudioMgr::kNoCaptureDevice);
  EXPECT_FALSE(mgr.IsAudioRecordAndPlaying());
}

TEST_F(VoxbridgeTest, SpeakerMuteIsTheSpeakerControls) {
  InitWithFileDevices();
  const DWORD mute = Control(3, MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, MIXERCONTROL_CONTROLTYPE_MUTE);
  ASSERT_EQ(mgr.SetDeviceMute(CAudioMgr::kPlayback, true), 0);
  EXPECT_TRUE(mgr.GetDeviceMute(CAudioMgr::kPlayback));
  EXPECT_EQ(Winmm_GetValueForTesting(mute, 0), 1u);
  ASSERT_EQ(mgr.SetDeviceMute(CAudioMgr::kPlayback, false), 0);
  EXPECT_FALSE(mgr.GetDeviceMute(CAudioMgr::kPlayback));
  EXPECT_EQ(mgr.SetDeviceMute(7, true), -1);
}

TEST_F(VoxbridgeTest, FilePlaysOnceOrRepeatsUntilStopped) {
  const fs::path blip = m_dir / "blip.wav";
  WriteTone(blip, 0.1, 12000, 1000);  // 1600 samples, about 1500 of them loud
  InitWithFileDevices();
  EXPECT_EQ(mgr.PlayAudioFromFile(Wide(m_dir / "missing.wav"), 0), -1);

  ASSERT_EQ(mgr.PlayAudioFromFile(Wide(blip), 0), 0);
  size_t heard = 0;
  ASSERT_TRUE(WaitFor([&] {
    heard += TakeLoudSamples();
    return heard >= 1400;
  }));
  // Once: the speaker falls silent and stays so.
  ASSERT_TRUE(WaitFor([&] { return mgr.GetPlayAudioVolume(2) == 0; }));
  heard += TakeLoudSamples();
  EXPECT_LT(heard, 1700u);

  ASSERT_EQ(mgr.PlayAudioFromFile(Wide(blip), -1), 0);
  heard = 0;
  ASSERT_TRUE(WaitFor([&] {
    heard += TakeLoudSamples();
    return heard > 5000;  // more than three times the file
  }));
  mgr.StopPlayAudioFile();
  EXPECT_TRUE(WaitFor([&] { return mgr.GetPlayAudioVolume(2) == 0 && TakeLoudSamples() == 0; }));
}

TEST_F(VoxbridgeTest, ChannelOptionsAreTheEngineSwitches) {
  Init();
  struct Case {
    int noise, echo;
  } cases[] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  for (const Case& c : cases) {
    ACHANNELOPT opt;
    opt.nNoiseSuppress = c.noise;
    opt.nEchoCancel = c.echo;
    ASSERT_TRUE(mgr.SetAudioChannelOpt(opt));
    ACHANNELOPT back;
    ASSERT_TRUE(mgr.GetAudioChannelOpt(back));
    EXPECT_EQ(back.nNoiseSuppress, c.noise);
    EXPECT_EQ(back.nEchoCancel, c.echo);
    EXPECT_EQ(AUDIO_GetEngine().GetChanOptionA(), c.noise);
    EXPECT_EQ(Sonocore_GetStateForTesting().aec.at(4), c.echo);
  }
}

TEST_F(VoxbridgeTest, NoiseSuppressionLowersANoiseFilesLevel) {
  WriteTone(m_in, 1.0, 3000, 0);
  InitWithFileDevices();
  ASSERT_EQ(mgr.RecordAndPlayAudio(), 0);
  auto peakReaches = [&](float low, float high) {
    return WaitFor([&] {
      const float p = mgr.GetAudioVolume(3);
      return p >= low && p <= high;
    });
  };
  EXPECT_TRUE(peakReaches(2800, 3000));
  ACHANNELOPT opt;
  opt.nNoiseSuppress = 1;
  ASSERT_TRUE(mgr.SetAudioChannelOpt(opt));
  EXPECT_TRUE(peakReaches(1, 1500)) << "the suppressor learns the noise and takes it down";
  opt.nNoiseSuppress = 0;
  ASSERT_TRUE(mgr.SetAudioChannelOpt(opt));
  EXPECT_TRUE(peakReaches(2800, 3000));
}
