// The microphone test over the real audio manager: a WAV file is the
// microphone, another one takes what the speaker plays.

#include <gtest/gtest.h>

#include "SmallDlgServer.h"
#include "TestSupport.h"
#include "VoiceTestSupport.h"
#include "WindowTestHelpers.h"
#include "dialogs/AudioConfigDlg.h"
#include "dialogs/CommonDlgMgr.h"
#include "dialogs/TestMicrophoneDlg.h"
#include "uikit/ComboUI.h"
#include "uikit/ContainerUI.h"
#include "uikit/WinUser.h"

using namespace DuiLib;

namespace dialogstest {
namespace {

// Compared as a whole string, so the blank before the equals sign has to match what the dialog
// sets.
constexpr char16_t kBarOn[] = u"file ='audioconfig/volume_1.png' corner='2,3,2,3'";

// Opens the dialog the way a user does and reads its meters by counting lit bars. The tests
// compare these with what the audio manager reports, so the window and the sound are checked
// together.
class TestMicrophoneDlgTest : public VoiceTest {
 protected:
  // Through the voice settings' button, as the user opens it.
  CTestMicrophoneDlg* Open() {
    CAudioConfigDlg* settings = CCommonDlgMgr::Instance().ShowAudioConfigDlg(nullptr);
    if (!settings) return nullptr;
    // Registered before the microphone window is looked for, so the settings are closed even when
    // that window does not appear.
    windows.Add(settings->GetHWND());
    settings->GetPaintManager().SendNotify(settings->GetPaintManager().FindControl(u"btn_test_microphone"), u"click");
    // The click hands back no pointer, so the new window is found by its class and title. One left
    // open from before could be found instead, which is why tests that loop close theirs first.
    const HWND h = FindWindowW(u"zevorovere", u"试麦");
    if (!h) return nullptr;
    windows.Add(h);
    // Null if the window found belongs to another class.
    return dynamic_cast<CTestMicrophoneDlg*>(CWindowWnd::FromHandle(h));
  }
  // The cast is unchecked: the name must be that of a container.
  static CContainerUI* Meter(CTestMicrophoneDlg* dlg, const char16_t* name) {
    return static_cast<CContainerUI*>(dlg->GetPaintManager().FindControl(name));
  }
  // Counts lit bars wherever they stand; which ones are lit is checked apart, in the layout test.
  static int Lit(CContainerUI* meter) {
    int lit = 0;
    for (int k = 0; k < meter->GetCount(); ++k) lit += std::u16string(meter->GetItemAt(k)->GetBkImage()) == kBarOn;
    return lit;
  }
  static void Click(CTestMicrophoneDlg* dlg, const char16_t* name) {
    dlg->GetPaintManager().SendNotify(dlg->GetPaintManager().FindControl(name), u"click");
  }
  OpenWindows windows;
};

TEST_F(TestMicrophoneDlgTest, PeaksLightBarsByTruncation) {
  struct Row {
    float peak;
    int bars;
  };
  const Row rows[] = {{16384, 10}, {1500, 0}, {1561, 1}, {32767, 20}, {-16384, 10}, {0, 0}, {-1, 0}};
  for (const Row& row : rows) EXPECT_EQ(CTestMicrophoneDlg::LevelOfPeak(row.peak), row.bars) << row.peak;
}

TEST_F(TestMicrophoneDlgTest, TheMeterHasTwentyOneBarsStandingOnItsBottom) {
  StartWithFileDevices();
  CTestMicrophoneDlg* dlg = Open();
  ASSERT_NE(dlg, nullptr);
  // The positions read below come from the layout, so it is brought up to date first.
  dlg->GetPaintManager().UpdateLayout();
  CContainerUI* meter = Meter(dlg, u"hlt_mic_volume");
  ASSERT_EQ(meter->GetCount(), CTestMicrophoneDlg::kBars);
  const RECT box = meter->GetPos();
  for (int k = 0; k < CTestMicrophoneDlg::kBars; ++k) {
    SCOPED_TRACE(k);
    const RECT bar = meter->GetItemAt(k)->GetPos();
    // Bars are 6 wide and start 10 apart, which leaves gaps of 4. Heights grow by 2 from 10, so
    // bar 0 is 10 high and bar 20 is 50.
    EXPECT_EQ(bar.left, box.left + 10 * k);
    EXPECT_EQ(bar.right - bar.left, 6);
    EXPECT_EQ(bar.bottom, box.bottom);
    EXPECT_EQ(bar.top, box.bottom - 10 - 2 * k);
  }
  // Seven lit bars are items 0 to 6, hence the checks on both sides of that edge. The message loop
  // does not run in between, so no timer tick can overwrite the level.
  dlg->SetVolume(meter, 7);
  EXPECT_EQ(Lit(meter), 7);
  EXPECT_EQ(std::u16string(meter->GetItemAt(6)->GetBkImage()), kBarOn);
  EXPECT_NE(std::u16string(meter->GetItemAt(7)->GetBkImage()), kBarOn);
}

TEST_F(TestMicrophoneDlgTest, StepOneShowsTheVoiceAndYesEndsIt) {
  StartWithFileDevices();
  CTestMicrophoneDlg* dlg = Open();
  ASSERT_NE(dlg, nullptr);
  // Kept because the checks after closing need a handle and must not touch dlg.
  const HWND h = dlg->GetHWND();
  EXPECT_TRUE(audio.IsAudioRecordAndPlaying());
  // The tone of half the full scale lights ten bars once the meter has read it.
  CContainerUI* meter = Meter(dlg, u"hlt_mic_volume");
  ASSERT_TRUE(WaitFor([&] { return Lit(meter) == 10; }, 10000));
  // Once a voice is heard, the tip takes the place of the device list.
  EXPECT_FALSE(ControlVisible(h, u"vlt_comb_mic"));
  EXPECT_TRUE(ControlVisible(h, u"vlt_have_voice_tip"));
  EXPECT_TRUE(Shot(h, "mic-test-step-one.png"));
  Click(dlg, u"btn_yes");
  EXPECT_FALSE(ControlVisible(h, u"vlt_test"));
  EXPECT_TRUE(ControlVisible(h, u"vlt_complete_tip"));
  EXPECT_TRUE(Shot(h, "mic-test-success.png"));
  ASSERT_TRUE(PostClick(h, u"btn_complete_test"));
  EXPECT_TRUE(Gone(h));
  EXPECT_FALSE(audio.IsAudioRecordAndPlaying()) << "closing stops the recording";
}

TEST_F(TestMicrophoneDlgTest, AQuietMicrophoneLightsNothingAndKeepsTheList) {
  // An amplitude of 1500 comes to 0.96 of a bar, just too little to light the first. The file is
  // rewritten before the devices start.
  m_amplitude = 1500;
  voxtest::WriteTone(m_in, 2.0, m_amplitude, 440);
  StartWithFileDevices();
  CTestMicrophoneDlg* dlg = Open();
  ASSERT_NE(dlg, nullptr);
  const HWND h = dlg->GetHWND();
  // The sound reaches the speaker, so the meter has had it to read.
  ASSERT_TRUE(WaitFor([&] { return audio.GetPlayAudioVolume(2) > 500; }, 10000));
  // Lets the dialog's own timer run for a while, then one more reading is forced by hand, so the
  // zero below is not just a meter that was never read.
  Settle(350);
  dlg->OnTimer(CTestMicrophoneDlg::kInputTimer);
  EXPECT_EQ(Lit(Meter(dlg, u"hlt_mic_volume")), 0);
  EXPECT_TRUE(ControlVisible(h, u"vlt_comb_mic"));
  EXPECT_FALSE(ControlVisible(h, u"vlt_have_voice_tip"));
  EXPECT_EQ(ControlText(h, u"comb_mic"), u"Microphone (Test 0)");
}

// A microphone below 0.3 is raised to 0.3, a speaker below 0.3 to 0.5, and 0.3 itself is left
// alone. So 0.29 on the speaker becomes 0.5 while 0.3 stays.
TEST_F(TestMicrophoneDlgTest, QuietVolumesAreRaisedAndMutesLifted) {
  StartWithFileDevices();
  struct Row {
    float mic, speaker;
    float micAfter, speakerAfter;
  };
  const Row rows[] = {{0.1f, 0.2f, 0.3f, 0.5f}, {0.3f, 0.3f, 0.3f, 0.3f}, {0.8f, 0.29f, 0.8f, 0.5f}};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.mic << " " << row.speaker);
    // In these calls 31 takes the microphone's volume and 32 the speaker's. Both devices are muted
    // as well, so each row also shows that opening the dialog lifts the mutes.
    ASSERT_EQ(audio.SetAudioVolume(31, row.mic), 0);
    ASSERT_EQ(audio.SetAudioVolume(32, row.speaker), 0);
    ASSERT_EQ(audio.SetDeviceMute(CAudioMgr::kCapture, true), 0);
    ASSERT_EQ(audio.SetDeviceMute(CAudioMgr::kPlayback, true), 0);
    CTestMicrophoneDlg* dlg = Open();
    ASSERT_NE(dlg, nullptr);
    EXPECT_NEAR(audio.GetAudioVolume(31), row.micAfter, 0.006);
    EXPECT_NEAR(audio.GetAudioVolume(32), row.speakerAfter, 0.006);
    EXPECT_FALSE(audio.GetDeviceMute(CAudioMgr::kCapture));
    EXPECT_FALSE(audio.GetDeviceMute(CAudioMgr::kPlayback));
    const HWND h = dlg->GetHWND();
    dlg->Close();
    // The window must be gone before the next row, as Open finds it by title.
    ASSERT_TRUE(Gone(h));
    // Closing leaves the raised volumes as they are.
    EXPECT_NEAR(audio.GetAudioVolume(32), row.speakerAfter, 0.006);
  }
}

TEST_F(TestMicrophoneDlgTest, StepTwoPlaysTheTestSoundAndNoEndsOnTheFailurePage) {
  StartWithFileDevices();
  CTestMicrophoneDlg* dlg = Open();
  ASSERT_NE(dlg, nullptr);
  const HWND h = dlg->GetHWND();
  // The same button serves both steps: here it leads from the microphone to the speaker, and the
  // second click further down ends on the failure page.
  Click(dlg, u"btn_no");
  EXPECT_FALSE(audio.IsAudioRecordAndPlaying()) << "step two stops the recording";
  EXPECT_FALSE(ControlVisible(h, u"vlt_mic"));
  EXPECT_TRUE(ControlVisible(h, u"vlt_speaker"));
  auto* speakers = static_cast<CComboUI*>(dlg->GetPaintManager().FindControl(u"comb_speaker"));
  EXPECT_EQ(speakers->GetCount(), 2);
  EXPECT_EQ(speakers->GetCurSel(), 0);
  CContainerUI* meter = Meter(dlg, u"hlt_speaker_volume");
  ASSERT_EQ(meter->GetCount(), CTestMicrophoneDlg::kBars);
  ASSERT_TRUE(WaitFor([&] { return Lit(meter) > 0; }, 10000)) << "the test sound lights the output meter";
  EXPECT_TRUE(Shot(h, "mic-test-step-two.png"));
  // Choosing the second speaker while the sound plays must move the playback to that device, here
  // the output file.
  speakers->SelectItem(1);
  EXPECT_EQ(Sonocore_GetStateForTesting().playDevice, "file:" + m_out.string());
  Click(dlg, u"btn_no");
  EXPECT_FALSE(ControlVisible(h, u"vlt_test"));
  EXPECT_TRUE(ControlVisible(h, u"vlt_fail_tip"));
  EXPECT_TRUE(WaitFor([&] { return audio.GetPlayAudioVolume(2) == 0; }, 10000)) << "the sound stopped";
  EXPECT_TRUE(Shot(h, "mic-test-failure.png"));
  ASSERT_TRUE(PostClick(h, u"btn_close_test"));
  EXPECT_TRUE(Gone(h));
}

TEST_F(TestMicrophoneDlgTest, ClosingInStepTwoStopsTheSound) {
  StartWithFileDevices();
  CTestMicrophoneDlg* dlg = Open();
  ASSERT_NE(dlg, nullptr);
  const HWND h = dlg->GetHWND();
  Click(dlg, u"btn_no");
  // The sound has to be heard first; otherwise the zero at the end would also hold for one that
  // had not started.
  ASSERT_TRUE(WaitFor([&] { return audio.GetPlayAudioVolume(2) > 0; }, 10000));
  ASSERT_TRUE(PostClick(h, u"btn_close"));
  ASSERT_TRUE(Gone(h));
  EXPECT_TRUE(WaitFor([&] { return audio.GetPlayAudioVolume(2) == 0; }, 10000));
}

// Each row pairs a cause with two texts: what the bubble says and what stands in the device list.
// The dialog still opens, but nothing records.
TEST_F(TestMicrophoneDlgTest, RecordingThatCannotStartSaysWhy) {
  struct Row {
    const char* name;
    bool initialised;
    std::u16string bubble, list;
  };
  const Row rows[] = {
      {"no microphone", true, u"没有接麦克风，或者录音声音太低", u"没有音频采集设备"},
      {"the manager is not running", false, u"录音失败，请检查麦克风是否连接正常", u"无法获取音频采集设备"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Winmm_UseModelForTesting();
    // No capture device and one speaker, so a failure in the first row comes from the microphone
    // side.
    Sonocore_SetDevicesForTesting({}, {"Silent speaker"});
    if (row.initialised) {
      Start();
    } else {
      audio.UnInitAudio();
    }
    CTestMicrophoneDlg* dlg = Open();
    ASSERT_NE(dlg, nullptr);
    EXPECT_TRUE(WaitFor([&] { return BubbleText() == row.bubble; }));
    EXPECT_EQ(ControlText(dlg->GetHWND(), u"comb_mic"), row.list);
    EXPECT_FALSE(audio.IsAudioRecordAndPlaying());
    const HWND h = dlg->GetHWND();
    // Closed in each row so that Open cannot pick up this window in the next.
    dlg->Close();
    ASSERT_TRUE(Gone(h));
  }
}

}  // namespace
}  // namespace dialogstest
