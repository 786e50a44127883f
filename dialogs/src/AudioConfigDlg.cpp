/*
 * Shows the audio devices, volumes and voice processing options, and applies changes to them at
 * once, with no separate save step. At start the controls are looked up by name, then filled from
 * the audio manager and the system settings. After that, Notify picks a handler by event type and
 * sender; the handler passes the new value to CAudioMgr and stores it in g_UserConfigDB. The
 * audio-to-text box goes through CIMSysCfgMgr instead. Device items carry their device number in
 * the tag, which FillDeviceList writes and DeviceOfItem reads back.
 */
#include "dialogs/AudioConfigDlg.h"

#include <cmath>

#include "messra/IMDefine.h"
#include "messra/IMSysCfgMgr.h"
#include "setvara/ConfigDB.h"
#include "uikit/ComboUI.h"
#include "uikit/ListUI.h"
#include "uikit/OptionUI.h"
#include "uikit/ProgressUI.h"
#include "uikit/WinUser.h"
#include "voxbridge/AudioMgr.h"

#include "dialogs/CommonDlgMgr.h"
#include "dialogs/TestMicrophoneDlg.h"

using namespace DuiLib;

namespace {

constexpr char16_t kSection[] = u"Audio";
constexpr int kItemHeight = 23;
constexpr DWORD kCaptionStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
// Volume kinds of the audio manager.
constexpr int kSpeakerLevel = 0;
constexpr int kMicLevel = 1;
constexpr int kSpeakerControl = 2;
constexpr int kMicControl = 31;
// Only read here: a value above 0 means that boost is available, and 2 or more that level 2 may be
// set through kBoostLevel.
constexpr int kBoostSteps = 10;
constexpr int kBoostLevel = 11;

const char16_t* MissingText(int kind, int count) {
  if (kind == CAudioMgr::kCapture)
    return count == CAudioMgr::kDevicesUnreadable ? u"无法获取音频采集设备" : u"没有音频采集设备";
  return count == CAudioMgr::kDevicesUnreadable ? u"无法获取音频播放设备" : u"没有音频播放设备";
}

// The item comes from new and is handed to a combo by the caller. The tooltip repeats the text
// because FillDeviceList has long names cut with an ellipsis.
CListLabelElementUI* MakeItem(const std::u16string& text, UINT_PTR tag) {
  auto* item = new CListLabelElementUI;
  item->SetFixedHeight(kItemHeight);
  item->SetText(text.c_str());
  item->SetToolTip(text.c_str());
  item->SetTag(tag);
  return item;
}

}  // namespace

CAudioConfigDlg::CAudioConfigDlg() = default;

CDuiString CAudioConfigDlg::GetSkinFile() { return u"xml\\AudioConfigDlg.xml"; }

void CAudioConfigDlg::LoadControls() {
  m_pCombMicrophone = static_cast<CComboUI*>(m_PaintManager.FindControl(u"comb_microphone"));
  m_pCombSpeaker = static_cast<CComboUI*>(m_PaintManager.FindControl(u"comb_speaker"));
  m_pSliderMicrophone = static_cast<CSliderUI*>(m_PaintManager.FindControl(u"slider_microphone"));
  m_pSliderSpeaker = static_cast<CSliderUI*>(m_PaintManager.FindControl(u"slider_speaker"));
  m_pChkMicEnhance = static_cast<CCheckBoxUI*>(m_PaintManager.FindControl(u"chk_mic_enhance"));
  m_pChkMicDenoise = static_cast<CCheckBoxUI*>(m_PaintManager.FindControl(u"chk_mic_denoise"));
  m_pChkEchoCancel = static_cast<CCheckBoxUI*>(m_PaintManager.FindControl(u"chk_echo_cancel"));
  m_pChkAutoAudio2Text = static_cast<CCheckBoxUI*>(m_PaintManager.FindControl(u"chk_auto_audio2text"));
  m_pBtnTestMicrophone = static_cast<CButtonUI*>(m_PaintManager.FindControl(u"btn_test_microphone"));
}

// The lookup must come first: InitData skips controls whose pointers are still null.
void CAudioConfigDlg::InitIMWindow() {
  LoadControls();
  InitData();
}

int CAudioConfigDlg::VolumeToSlider(float volume) {
  // Written as a negated comparison so that NaN gives 0 too, as do zero and negative volumes.
  // Otherwise 0.256 rounds to 26, and 1.2 is held at 100.
  if (!(volume > 0.0f)) return 0;
  return std::min(100, static_cast<int>(std::lround(volume * 100.0f)));
}

// Rebuilds the list from nothing, so it can be run again on a filled combo. When there is no
// device to list, one item with tag 0 tells the user why.
void CAudioConfigDlg::FillDeviceList(CComboUI* pCombo, int kind) {
  if (!pCombo) return;
  pCombo->RemoveAll();
  pCombo->SetAttribute(u"textpadding", u"0,0,25,0");
  pCombo->GetListInfo()->uTextStyle = DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS;
  CAudioMgr& audio = CAudioMgr::Instance();
  const int count = audio.GetNumDevs(kind);
  if (count < 1) {
    pCombo->Add(MakeItem(MissingText(kind, count), 0));
  } else {
    for (int device = 0; device < count; ++device) {
      const std::u16string desc = audio.GetDevDesc(kind, device);
      // The item keeps its device: skipped devices shift the list's positions.
      if (!desc.empty()) pCombo->Add(MakeItem(desc, static_cast<UINT_PTR>(device) + 1));
    }
  }
  // The list can still be empty here, if no device gave a description.
  if (pCombo->GetCount() > 0) pCombo->SelectItem(0, false, false);
}

// Undoes the tag's offset of one. If device 1 of three was skipped, item 1 has tag 3 and gives
// device 2. A null combo, a missing item or the tag 0 of the notice gives -1.
int CAudioConfigDlg::DeviceOfItem(CComboUI* pCombo, int item) {
  CControlUI* control = pCombo ? pCombo->GetItemAt(item) : nullptr;
  return control && control->GetTag() > 0 ? static_cast<int>(control->GetTag() - 1) : -1;
}

void CAudioConfigDlg::ShowBoostAndDenoise(CCheckBoxUI* pEnhance, CCheckBoxUI* pDenoise) {
  CAudioMgr& audio = CAudioMgr::Instance();
  if (pEnhance) {
    const bool supported = audio.GetAudioVolume(kBoostSteps) > 0.0f;
    pEnhance->SetEnabled(supported);
    // Passing false keeps this refresh from raising selectchanged, which would send the value just
    // read back through OnEnhanceChanged. Without boost support the box is disabled and its mark
    // left alone.
    if (supported) pEnhance->Selected(audio.GetAudioVolume(kBoostLevel) > 0.0f, false);
  }
  ACHANNELOPT opt;
  if (pDenoise && audio.GetAudioChannelOpt(opt)) pDenoise->Selected(opt.nNoiseSuppress != 0, false);
}

void CAudioConfigDlg::OnEnhanceChanged(CCheckBoxUI* pEnhance, CCheckBoxUI* pDenoise) {
  CAudioMgr& audio = CAudioMgr::Instance();
  const float steps = audio.GetAudioVolume(kBoostSteps);
  if (!(steps > 0.0f)) return;
  int level = 0;
  if (pEnhance->IsSelected()) {
    // Uses level 2 where the device has it: steps of 3 give 2, steps of 1 give 1. Clearing the box
    // gives 0.
    level = steps >= 2.0f ? 2 : 1;
    // Boost without noise suppression only amplifies the noise.
    if (pDenoise) pDenoise->Selected(true);
  }
  audio.SetAudioVolume(kBoostLevel, static_cast<float>(level));
  g_UserConfigDB.SetValue(kSection, u"MicEnhance", level);
}

void CAudioConfigDlg::OnChannelOptChanged(CCheckBoxUI* pBox, bool bEcho) {
  CAudioMgr& audio = CAudioMgr::Instance();
  ACHANNELOPT opt;
  // The current options are read first because both are written back together; changing one box
  // must leave the other option as it is.
  audio.GetAudioChannelOpt(opt);
  const int on = pBox->IsSelected() ? 1 : 0;
  (bEcho ? opt.nEchoCancel : opt.nNoiseSuppress) = on;
  audio.SetAudioChannelOpt(opt);
  g_UserConfigDB.SetValue(kSection, bEcho ? u"EchoCancel" : u"MicDenoise", on);
}

void CAudioConfigDlg::InitData() {
  CAudioMgr& audio = CAudioMgr::Instance();
  m_fMicVolume = audio.GetAudioVolume(kMicLevel);
  m_fSpeakerVolume = audio.GetAudioVolume(kSpeakerLevel);
  if (m_pSliderMicrophone) m_pSliderMicrophone->SetValue(VolumeToSlider(m_fMicVolume));
  if (m_pSliderSpeaker) m_pSliderSpeaker->SetValue(VolumeToSlider(m_fSpeakerVolume));
  FillDeviceList(m_pCombMicrophone, CAudioMgr::kCapture);
  FillDeviceList(m_pCombSpeaker, CAudioMgr::kPlayback);
  ShowBoostAndDenoise(m_pChkMicEnhance, m_pChkMicDenoise);
  ACHANNELOPT opt;
  if (m_pChkEchoCancel && audio.GetAudioChannelOpt(opt)) m_pChkEchoCancel->Selected(opt.nEchoCancel != 0, false);
  if (m_pChkAutoAudio2Text)
    m_pChkAutoAudio2Text->Selected(CIMSysCfgMgr::Instance().GetIntValue(SYSCFG_AUDIO_TO_TEXT, 0) != 0, false);
}

// The else branch takes any other slider for the speaker's, so Notify must pass only these two.
// Each change sets both the level and the control kind of the audio manager; position 37 is stored
// as 370.
void CAudioConfigDlg::OnSlider(CSliderUI* pSlider) {
  // Worked from the slider's integer, so that the stored value and the
  // position shown again are exactly n × 10 and n.
  const int n = pSlider->GetValue();
  const float volume = SliderToVolume(n);
  CAudioMgr& audio = CAudioMgr::Instance();
  if (pSlider == m_pSliderMicrophone) {
    m_fMicVolume = volume;
    audio.SetAudioVolume(kMicLevel, volume);
    audio.SetAudioVolume(kMicControl, volume);
    g_UserConfigDB.SetValue(kSection, u"MicVolume", n * 10);
  } else {
    m_fSpeakerVolume = volume;
    audio.SetAudioVolume(kSpeakerLevel, volume);
    audio.SetAudioVolume(kSpeakerControl, volume);
    g_UserConfigDB.SetValue(kSection, u"SpeakerVolume", n * 10);
  }
}

void CAudioConfigDlg::OnDeviceSelected(CComboUI* pCombo, int kind, const char16_t* key) {
  const int device = DeviceOfItem(pCombo, pCombo->GetCurSel());
  CAudioMgr& audio = CAudioMgr::Instance();
  // The device count is asked for again, since a device may have gone after the list was filled.
  // The notice item gives -1 and also ends here, with nothing applied or stored.
  if (device < 0 || device >= audio.GetNumDevs(kind)) return;
  audio.SetAudioDev(kind, device);
  g_UserConfigDB.SetValue(kSection, key, device);
}

void CAudioConfigDlg::Notify(TNotifyUI& msg) {
  if (!msg.pSender) return;
  CControlUI* sender = msg.pSender;
  if (msg.sType == u"click") {
    const CDuiString name = sender->GetName();
    if (name == u"btn_close") {
      Close(1);
    } else if (name == u"btn_min") {
      SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
    } else if (name == u"btn_test_microphone") {
      auto* test = new CTestMicrophoneDlg;
      if (test->Create(nullptr, u"试麦", kCaptionStyle, 0)) {
        test->CenterWindow();
        test->ShowWindow(true, true);
      }
    }
  } else if (msg.sType == u"valuechanged") {
    if (sender == m_pSliderMicrophone || sender == m_pSliderSpeaker) OnSlider(static_cast<CSliderUI*>(sender));
  } else if (msg.sType == u"itemselect") {
    // Senders are compared by pointer, and the capture or playback kind is passed with the key
    // under which the choice is stored.
    if (sender == m_pCombMicrophone) OnDeviceSelected(m_pCombMicrophone, CAudioMgr::kCapture, u"MicDevice");
    else if (sender == m_pCombSpeaker) OnDeviceSelected(m_pCombSpeaker, CAudioMgr::kPlayback, u"SpeakerDevice");
  } else if (msg.sType == u"selectchanged") {
    if (sender == m_pChkMicEnhance) {
      OnEnhanceChanged(m_pChkMicEnhance, m_pChkMicDenoise);
    } else if (sender == m_pChkMicDenoise) {
      OnChannelOptChanged(m_pChkMicDenoise, false);
    } else if (sender == m_pChkEchoCancel) {
      OnChannelOptChanged(m_pChkEchoCancel, true);
    } else if (sender == m_pChkAutoAudio2Text) {
      CIMSysCfgMgr& settings = CIMSysCfgMgr::Instance();
      // The new value has to be in the settings before UpdateServer is called.
      settings.SetValue(SYSCFG_AUDIO_TO_TEXT, ProtoValue(m_pChkAutoAudio2Text->IsSelected() ? 1u : 0u));
      settings.UpdateServer();
    }
  }
}

void CAudioConfigDlg::OnFinalMessage(HWND hWnd) {
  // The callback captures nothing, so it does not depend on this object when it runs.
  EndFinalMessage(hWnd, [] { CCommonDlgMgr::Instance().RemoveAudioConfigDlg(); });
}
