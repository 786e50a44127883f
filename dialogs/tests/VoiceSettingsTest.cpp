// The voice settings and free-talk windows over the real audio manager.

#include <gtest/gtest.h>

#include "SmallDlgServer.h"
#include "TestSupport.h"
#include "VoiceTestSupport.h"
#include "WindowTestHelpers.h"
#include "dialogs/AudioConfigDlg.h"
#include "dialogs/CommonDlgMgr.h"
#include "dialogs/FreeTalkConfig.h"
#include "fundra/VKMap.h"
#include "messra/IMDefine.h"
#include "messra/IMSysCfgMgr.h"
#include "uikit/ComboUI.h"
#include "uikit/OptionUI.h"
#include "uikit/ProgressUI.h"
#include "uikit/WinUser.h"

using namespace DuiLib;

namespace dialogstest {
namespace {

// Adds window handling to the audio set-up of VoiceTest. Opening a window and starting the audio
// manager stay separate steps, because one test needs a window over a manager that was never
// started.
class VoiceSettingsTest : public VoiceTest {
 protected:
  // Goes through the dialog manager, so a second call while the window is open returns the same
  // object. Only a non-null result has its handle noted.
  CAudioConfigDlg* Open() {
    CAudioConfigDlg* dlg = CCommonDlgMgr::Instance().ShowAudioConfigDlg(nullptr);
    if (dlg) windows.Add(dlg->GetHWND());
    return dlg;
  }
  template <class T>
  static T* Find(CIMWindowBase* wnd, const char16_t* name) {
    // The cast is unchecked: the name must exist in the window's layout and T must fit the
    // control's class, or the caller ends up with a pointer it cannot use.
    return static_cast<T*>(wnd->GetPaintManager().FindControl(name));
  }
  // Sets the box through the control itself, and the tests rely on the window reacting as it would
  // to a user, storing the choice and passing it to the audio manager.
  static void Tick(CIMWindowBase* wnd, const char16_t* box, bool on) {
    Find<COptionUI>(wnd, box)->Selected(on);
  }
  // The default of -1 tells a key that was never written from one stored as 0.
  static int Stored(const char16_t* key, int def = -1) { return g_UserConfigDB.GetIntValue(u"Audio", key, def); }
  static std::vector<std::u16string> Items(CComboUI* combo) {
    std::vector<std::u16string> texts;
    for (int i = 0; i < combo->GetCount(); ++i) texts.emplace_back(combo->GetItemAt(i)->GetText());
    return texts;
  }
  // The handle is taken first because the window object may not outlive Close(). Waiting until it
  // is gone matters: a later Open() must build a new window, not get this one back. The assertion
  // ends only this helper, not the test that called it.
  void Close(CAudioConfigDlg* dlg) {
    const HWND h = dlg->GetHWND();
    dlg->Close();
    ASSERT_TRUE(Gone(h));
  }
  OpenWindows windows;
};

TEST_F(VoiceSettingsTest, ShowsTheManagersStateAndIsOnePerProcess) {
  StartWithFileDevices();
  // Kind 1 is the microphone and kind 0 the speaker. The two levels differ, so sliders wired the
  // wrong way round would be noticed.
  ASSERT_EQ(audio.SetAudioVolume(1, 0.37f), 0);
  ASSERT_EQ(audio.SetAudioVolume(0, 0.53f), 0);
  ACHANNELOPT opt;
  opt.nNoiseSuppress = 1;
  ASSERT_TRUE(audio.SetAudioChannelOpt(opt));
  // This setting lives in a process-wide manager that the fixture does not reset, so the test puts
  // it back to 0 at its end.
  CIMSysCfgMgr::Instance().SetValue(SYSCFG_AUDIO_TO_TEXT, ProtoValue(1u), false);
  CAudioConfigDlg* dlg = Open();
  ASSERT_NE(dlg, nullptr);
  EXPECT_NE(FindWindowW(u"zevorovere", u"语音设置"), nullptr);
  // 0.53 as a float is just below it: the slider shows 53 all the same.
  EXPECT_EQ(Find<CSliderUI>(dlg, u"slider_microphone")->GetValue(), 37);
  EXPECT_EQ(Find<CSliderUI>(dlg, u"slider_speaker")->GetValue(), 53);
  auto* mics = Find<CComboUI>(dlg, u"comb_microphone");
  ASSERT_EQ(mics->GetCount(), 2);
  EXPECT_EQ(mics->GetCurSel(), 0);
  EXPECT_EQ(Find<CComboUI>(dlg, u"comb_speaker")->GetCount(), 2);
  EXPECT_TRUE(Find<CCheckBoxUI>(dlg, u"chk_mic_enhance")->IsEnabled());
  EXPECT_FALSE(Find<CCheckBoxUI>(dlg, u"chk_mic_enhance")->GetCheck());
  EXPECT_TRUE(Find<CCheckBoxUI>(dlg, u"chk_mic_denoise")->GetCheck());
  EXPECT_FALSE(Find<CCheckBoxUI>(dlg, u"chk_echo_cancel")->GetCheck());
  EXPECT_TRUE(Find<CCheckBoxUI>(dlg, u"chk_auto_audio2text")->GetCheck());
  EXPECT_TRUE(Shot(dlg->GetHWND(), "voice-settings.png"));
  EXPECT_EQ(Open(), dlg);
  Close(dlg);
  // Closing must also clear the manager's entry, or the next request would be answered with a
  // pointer to a window that is gone.
  EXPECT_EQ(CCommonDlgMgr::Instance().TablesForTesting().pAudioConfigDlg, nullptr);
  CIMSysCfgMgr::Instance().SetValue(SYSCFG_AUDIO_TO_TEXT, ProtoValue(0u), false);
}

TEST_F(VoiceSettingsTest, SliderPositionsAreStoredTimesTenAndShownAgainExactly) {
  StartWithFileDevices();
  // One slider position, the key it is stored under, and the two volume kinds that must both
  // reflect it afterwards.
  struct Row {
    const char16_t* slider;
    int n;
    const char16_t* key;
    int channelKind, controlKind;
  };
  // 29, 53 and 57 hundredths have no exact float and come out slightly low, so cutting off the
  // fraction would show 28, 52 and 56. The ends 0 and 100 are covered as well.
  const Row rows[] = {
      {u"slider_microphone", 37, u"MicVolume", 1, 31}, {u"slider_microphone", 53, u"MicVolume", 1, 31},
      {u"slider_microphone", 29, u"MicVolume", 1, 31}, {u"slider_speaker", 53, u"SpeakerVolume", 0, 2},
      {u"slider_speaker", 57, u"SpeakerVolume", 0, 2}, {u"slider_speaker", 100, u"SpeakerVolume", 0, 2},
      {u"slider_speaker", 0, u"SpeakerVolume", 0, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << platform::WideToUtf8(row.slider) << " " << row.n);
    CAudioConfigDlg* dlg = Open();
    auto* slider = Find<CSliderUI>(dlg, row.slider);
    slider->SetValue(row.n);
    // The notification is sent by hand, since it is what makes the window act on the new position.
    dlg->GetPaintManager().SendNotify(slider, u"valuechanged");
    // Position 53 is stored as 530. The same position reaches the manager as 0.53; the second
    // reading may differ by up to 0.006, a little over half a slider step.
    EXPECT_EQ(Stored(row.key), row.n * 10);
    EXPECT_NEAR(audio.GetAudioVolume(row.channelKind), row.n / 100.0f, 1e-6);
    EXPECT_NEAR(audio.GetAudioVolume(row.controlKind), row.n / 100.0f, 0.006);
    Close(dlg);
    // A new window has to get its position from what was kept, so this checks the way back. The
    // pointer is not saved here, which is why the next line fetches it from the manager's table.
    EXPECT_EQ(Find<CSliderUI>(Open(), row.slider)->GetValue(), row.n) << "shown again";
    Close(CCommonDlgMgr::Instance().TablesForTesting().pAudioConfigDlg);
  }
}

TEST_F(VoiceSettingsTest, DeviceItemsKeepTheirDeviceWhenOthersAreSkipped) {
  // The second device of each kind has no description, neither the wave
  // library's nor the engine's, and is not listed.
  Winmm_UseModelForTesting();
  // Three devices of each kind, numbered from 0. Device 1 loses its name everywhere; device 2
  // loses only the wave library's and falls back on the engine's, the file name.
  Winmm_SetDevicesForTesting(3, 3);
  Winmm_SetDeviceNameForTesting(1, 1, "");
  Winmm_SetDeviceNameForTesting(0, 1, "");
  Winmm_SetDeviceNameForTesting(1, 2, "");
  Winmm_SetDeviceNameForTesting(0, 2, "");
  Sonocore_SetDevicesForTesting({"Silent microphone", "", "file:" + m_in.string()},
                                {"Silent speaker", "", "file:" + m_out.string()});
  Start();
  CAudioConfigDlg* dlg = Open();
  auto* mics = Find<CComboUI>(dlg, u"comb_microphone");
  auto* speakers = Find<CComboUI>(dlg, u"comb_speaker");
  const std::u16string micFile = platform::Utf8ToWide("file:" + m_in.string());
  const std::u16string speakerFile = platform::Utf8ToWide("file:" + m_out.string());
  EXPECT_EQ(Items(mics), (std::vector<std::u16string>{u"Microphone (Test 0)", micFile}));
  EXPECT_EQ(Items(speakers), (std::vector<std::u16string>{u"Speakers (Test 0)", speakerFile}));
  // Item 1 of the list stands for device 2, because device 1 was left out. Storing the list
  // position would give 1 and open the wrong device.
  mics->SelectItem(1);
  EXPECT_EQ(Stored(u"MicDevice"), 2);
  speakers->SelectItem(1);
  EXPECT_EQ(Stored(u"SpeakerDevice"), 2);
  // The engine opens the devices chosen: the files.
  ASSERT_EQ(audio.RecordAndPlayAudio(), 0);
  EXPECT_EQ(Sonocore_GetStateForTesting().recordDevice, "file:" + m_in.string());
  EXPECT_EQ(Sonocore_GetStateForTesting().playDevice, "file:" + m_out.string());
  audio.StopRecordPlayAudio();
}

TEST_F(VoiceSettingsTest, WithoutDevicesTheListsSaySo) {
  struct Row {
    const char* name;
    bool initialised;
    std::u16string mic, speaker;
  };
  // The order matters: once Start() has run, the manager stays initialised until TearDown, so the
  // row without it has to come first.
  const Row rows[] = {
      {"the manager cannot read them", false, u"无法获取音频采集设备", u"无法获取音频播放设备"},
      {"there are none", true, u"没有音频采集设备", u"没有音频播放设备"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Sonocore_SetDevicesForTesting({}, {});
    if (row.initialised) Start();
    CAudioConfigDlg* dlg = Open();
    auto* mics = Find<CComboUI>(dlg, u"comb_microphone");
    EXPECT_EQ(Items(mics), std::vector<std::u16string>{row.mic});
    EXPECT_EQ(Items(Find<CComboUI>(dlg, u"comb_speaker")), std::vector<std::u16string>{row.speaker});
    EXPECT_EQ(mics->GetItemAt(0)->GetFixedHeight(), 23);
    // Choosing the message changes nothing.
    mics->SelectItem(0);
    // Still the default, so nothing was written: the message is an ordinary list item but must not
    // be taken for device 0.
    EXPECT_EQ(Stored(u"MicDevice"), -1);
    if (!row.initialised) {
      EXPECT_TRUE(Shot(dlg->GetHWND(), "voice-settings-no-devices.png"));
    }
    Close(dlg);
  }
}

TEST_F(VoiceSettingsTest, BoostNoiseAndEchoBoxes) {
  StartWithFileDevices();
  CAudioConfigDlg* dlg = Open();
  auto* enhance = Find<CCheckBoxUI>(dlg, u"chk_mic_enhance");
  auto* denoise = Find<CCheckBoxUI>(dlg, u"chk_mic_denoise");
  ASSERT_EQ(audio.GetAudioVolume(10), 1.0f) << "the model's microphone has one boost switch";
  // One step: level 1, and noise suppression comes with it.
  Tick(dlg, u"chk_mic_enhance", true);
  // Kind 10 above tells what boost the microphone offers, kind 11 the level in force.
  EXPECT_EQ(audio.GetAudioVolume(11), 1.0f);
  EXPECT_EQ(Stored(u"MicEnhance"), 1);
  EXPECT_TRUE(denoise->GetCheck());
  ACHANNELOPT opt;
  ASSERT_TRUE(audio.GetAudioChannelOpt(opt));
  EXPECT_EQ(opt.nNoiseSuppress, 1);
  EXPECT_EQ(Stored(u"MicDenoise"), 1);
  // Clearing it leaves noise suppression as it is.
  Tick(dlg, u"chk_mic_enhance", false);
  EXPECT_EQ(audio.GetAudioVolume(11), 0.0f);
  EXPECT_EQ(Stored(u"MicEnhance"), 0);
  EXPECT_TRUE(denoise->GetCheck());
  Tick(dlg, u"chk_echo_cancel", true);
  ASSERT_TRUE(audio.GetAudioChannelOpt(opt));
  EXPECT_EQ(opt.nEchoCancel, 1);
  // The options are passed to the manager as one structure. A change to echo cancelling must
  // therefore carry the current noise setting along, and the reverse holds a few lines below.
  EXPECT_EQ(opt.nNoiseSuppress, 1);
  EXPECT_EQ(Stored(u"EchoCancel"), 1);
  Tick(dlg, u"chk_mic_denoise", false);
  ASSERT_TRUE(audio.GetAudioChannelOpt(opt));
  EXPECT_EQ(opt.nNoiseSuppress, 0);
  EXPECT_EQ(opt.nEchoCancel, 1);
  EXPECT_EQ(Stored(u"MicDenoise"), 0);
  Tick(dlg, u"chk_auto_audio2text", true);
  // The default passed is the opposite of the expected value here and in the check below, so a
  // missing setting cannot pass for a stored one.
  EXPECT_EQ(CIMSysCfgMgr::Instance().GetIntValue(SYSCFG_AUDIO_TO_TEXT, 0), 1);
  Tick(dlg, u"chk_auto_audio2text", false);
  EXPECT_EQ(CIMSysCfgMgr::Instance().GetIntValue(SYSCFG_AUDIO_TO_TEXT, 1), 0);
  (void)enhance;
}

TEST_F(VoiceSettingsTest, WithoutBoostTheBoxIsOff) {
  Winmm_UseModelForTesting();
  Winmm_SetDevicesForTesting(2, 2);
  // Takes the on/off boost control off the microphone line, leaving the rest of the mixer model as
  // it was.
  Winmm_RemoveControlForTesting(
      Winmm_FindControlForTesting(1, MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, MIXERCONTROL_CONTROLTYPE_ONOFF));
  Sonocore_SetDevicesForTesting({"Silent microphone", "file:" + m_in.string()},
                                {"Silent speaker", "file:" + m_out.string()});
  Start();
  // Going to device 0 and back makes the choice of device 1 a real change, made after the control
  // was removed.
  ASSERT_EQ(audio.SetAudioDev(CAudioMgr::kCapture, 0), 0);
  ASSERT_EQ(audio.SetAudioDev(CAudioMgr::kCapture, 1), 0);
  ASSERT_EQ(audio.GetAudioVolume(10), 0.0f);
  CAudioConfigDlg* dlg = Open();
  auto* enhance = Find<CCheckBoxUI>(dlg, u"chk_mic_enhance");
  EXPECT_FALSE(enhance->IsEnabled());
  // Selecting a disabled box from code must have no effect: no level is stored, and noise
  // suppression is not switched on with it as it would be for a working box.
  enhance->Selected(true);
  EXPECT_EQ(Stored(u"MicEnhance"), -1);
  EXPECT_FALSE(Find<CCheckBoxUI>(dlg, u"chk_mic_denoise")->GetCheck());
}

class FreeTalkTest : public VoiceSettingsTest {
 protected:
  // Creates the window directly, so there is no entry in the dialog manager and each call makes a
  // new one. It is created with an empty rectangle and then centred; null means that creation
  // failed.
  CFreeTalkConfig* OpenFreeTalk() {
    auto* dlg = new CFreeTalkConfig;
    const HWND h = dlg->Create(nullptr, u"自由通话", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0);
    if (!h) return nullptr;
    windows.Add(h);
    dlg->CenterWindow();
    dlg->ShowWindow(true, true);
    return dlg;
  }
};

TEST_F(FreeTalkTest, SpeakModeAndKeyShowWhatIsStored) {
  StartWithFileDevices();
  struct Row {
    int stored;  // 0: absent
    const char16_t* selected;
  };
  // A missing mode and mode 3 both select free talk, so the absent case needs its own row.
  const Row rows[] = {{0, u"opt_free"}, {1, u"opt_keyboard"}, {2, u"opt_mouse"}, {3, u"opt_free"}};
  CIMSysCfgMgr::Instance().SetValue(SYSCFG_SPEAK_HOTKEY, ProtoValue(CVKMap::CalculateHotkey(true, false, false, 'B', true)),
                                     false);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.stored);
    if (row.stored) {
      g_UserConfigDB.SetValue(u"Audio", u"SpeakMode", row.stored);
    } else {
      // The key is removed instead of being set to 0, since the row is about a mode that was never
      // stored.
      g_UserConfigDB.DelValue(u"Audio", u"SpeakMode");
    }
    CFreeTalkConfig* dlg = OpenFreeTalk();
    ASSERT_NE(dlg, nullptr);
    EXPECT_TRUE(Find<COptionUI>(dlg, row.selected)->IsSelected());
    EXPECT_EQ(ControlText(dlg->GetHWND(), u"edit_keyboard"), u"Ctrl+B");
    // Showing the stored mode stores nothing.
    EXPECT_EQ(Stored(u"SpeakMode", 0), row.stored);
    if (row.stored == 1) {
      EXPECT_TRUE(Shot(dlg->GetHWND(), "free-talk-settings.png"));
    }
    const HWND h = dlg->GetHWND();
    dlg->CloseConfig();
    EXPECT_TRUE(Gone(h));
  }
  CIMSysCfgMgr::Instance().SetValue(SYSCFG_SPEAK_HOTKEY, ProtoValue(0u), false);
}

TEST_F(FreeTalkTest, ChoicesAreStoredAtOnce) {
  StartWithFileDevices();
  CFreeTalkConfig* dlg = OpenFreeTalk();
  ASSERT_NE(dlg, nullptr);
  // The same numbers as in the display test above, so a choice made here is the one shown at the
  // next opening.
  const std::pair<const char16_t*, int> modes[] = {{u"opt_keyboard", 1}, {u"opt_mouse", 2}, {u"opt_free", 3}};
  for (const auto& [option, mode] : modes) {
    Tick(dlg, option, true);
    EXPECT_EQ(Stored(u"SpeakMode"), mode);
  }
  Tick(dlg, u"chk_mic_enhance", true);
  EXPECT_EQ(Stored(u"MicEnhance"), 1);
  // The boost box brings noise suppression with it in this window just as in the voice settings
  // window.
  EXPECT_TRUE(Find<CCheckBoxUI>(dlg, u"chk_mic_denoise")->GetCheck());
  EXPECT_EQ(Stored(u"MicDenoise"), 1);
}

TEST_F(FreeTalkTest, APressedKeyBecomesTheSpeakingKeyWithoutModifiers) {
  StartWithFileDevices();
  CFreeTalkConfig* dlg = OpenFreeTalk();
  ASSERT_NE(dlg, nullptr);
  const HWND h = dlg->GetHWND();
  CControlUI* edit = dlg->GetPaintManager().FindControl(u"edit_keyboard");
  // Keys count only while this field has the focus; the last lines of the test take the focus away
  // and press Q to show it.
  dlg->GetPaintManager().SetFocus(edit);
  struct Row {
    UINT message;
    WPARAM vk;
    std::u16string text;
  };
  const Row rows[] = {
      {WM_KEYDOWN, 0xBA, u";"},           // a punctuation key
      {WM_KEYDOWN, 'K', u"K"},            // with Ctrl held: the key alone
      {WM_SYSKEYDOWN, 'J', u"J"},         // with Alt held
      {WM_KEYDOWN, VK_F13, u"F13"},
      {WM_KEYDOWN, VK_PAUSE, u"Pause"},
      {WM_KEYDOWN, VK_CAPITAL, u"CapsLock"},
      {WM_KEYDOWN, VK_NUMPAD7, u"Num 7"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(platform::WideToUtf8(row.text));
    SendMessageW(h, row.message, row.vk, 0);
    EXPECT_EQ(ControlText(h, u"edit_keyboard"), row.text);
    // The text is for the user, while the tag holds the value to be stored. It is computed with
    // all three modifiers off, whichever message the key arrived by.
    EXPECT_EQ(edit->GetTag(), CVKMap::CalculateHotkey(false, false, false, static_cast<unsigned int>(row.vk), true));
  }
  // The window leaves the stored key alone; its caller takes the tag.
  EXPECT_EQ(CIMSysCfgMgr::Instance().GetIntValue(SYSCFG_SPEAK_HOTKEY, 0), 0);
  // Without the focus on the field keys change nothing.
  dlg->GetPaintManager().SetFocus(nullptr);
  SendMessageW(h, WM_KEYDOWN, 'Q', 0);
  // Still the text from the last row, so Q was ignored.
  EXPECT_EQ(ControlText(h, u"edit_keyboard"), u"Num 7");
}

}  // namespace
}  // namespace dialogstest
