#pragma once
// The voice windows' tests run the real audio manager on the low-level
// engine's file devices (a WAV file is the microphone, another records what
// the speaker plays) and on the multimedia library's in-memory mixer, with the
// user's settings in a scratch store.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <string>
#include <vector>

#include "VoxbridgeTestSupport.h"
#include "platform/Text.h"
#include "setvara/ConfigDB.h"
#include "sonocore/Sonocore.h"
#include "voxbridge/AudioMgr.h"
#include "winmm/MMSystem.h"

namespace dialogstest {

class VoiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    m_in = Path("in.wav");
    m_out = Path("out.wav");
    voxtest::WriteTone(m_in, 2.0, m_amplitude, 440);
    ASSERT_TRUE(g_UserConfigDB.Load(platform::Utf8ToWide(Path("user.db").string())));
  }
  void TearDown() override {
    audio.UnInitAudio();
    Sonocore_SetDevicesForTesting({"Silent microphone"}, {"Silent speaker"});
    g_UserConfigDB.Close();
  }
  std::filesystem::path Path(const char* name) const { return std::filesystem::path(m_dir.path().toStdString()) / name; }

  // Two devices of each kind with the files second, as the mixer model numbers them.
  void StartWithFileDevices() {
    Winmm_UseModelForTesting();
    Winmm_SetDevicesForTesting(2, 2);
    Sonocore_SetDevicesForTesting({"Silent microphone", "file:" + m_in.string()},
                                  {"Silent speaker", "file:" + m_out.string()});
    Start();
    ASSERT_EQ(audio.SetAudioDev(CAudioMgr::kCapture, 1), 0);
    ASSERT_EQ(audio.SetAudioDev(CAudioMgr::kPlayback, 1), 0);
  }
  void Start() {
    const std::u16string rec = platform::Utf8ToWide(Path("rec").string());
    ASSERT_TRUE(audio.InitAudio({u"127.0.0.1:7000"}, rec, rec, platform::Utf8ToWide(Path("log").string())));
    // The manager keeps its levels for the process; each test starts from full ones, clean-ups off.
    ASSERT_EQ(audio.SetAudioVolume(0, 1.0f), 0);
    ASSERT_EQ(audio.SetAudioVolume(1, 1.0f), 0);
    ASSERT_EQ(audio.SetDeviceMute(CAudioMgr::kCapture, false), 0);
    ASSERT_TRUE(audio.SetAudioChannelOpt(ACHANNELOPT{}));
  }

  CAudioMgr& audio = CAudioMgr::Instance();
  QTemporaryDir m_dir;
  std::filesystem::path m_in, m_out;
  int m_amplitude = 16384;
};

}  // namespace dialogstest
