/*
 * Walks the user through a two-step sound test: first the microphone, with a meter driven by the
 * recording's peak, then the speaker, with a test sound and a second meter. InitData starts the
 * recording as soon as the controls are found, and a timer for each step polls CAudioMgr and
 * updates that step's bars. The Yes and No buttons serve both steps, so the visible page is what
 * tells where the test stands. Whatever still runs when the window goes is stopped in
 * OnFinalMessage.
 */
#include "dialogs/TestMicrophoneDlg.h"

#include <cmath>

#include "platform/Format.h"
#include "setvara/TVPathMgr.h"
#include "uikit/ButtonUI.h"
#include "uikit/ComboUI.h"
#include "uikit/ContainerUI.h"
#include "uikit/WinUser.h"
#include "voxbridge/AudioMgr.h"

#include "dialogs/AudioConfigDlg.h"
#include "dialogs/BubbleTip.h"

using namespace DuiLib;

namespace {

constexpr UINT kMeterMs = 100;
constexpr int kBarWidth = 6;
constexpr int kBarStep = 10;     // from one bar's left edge to the next
constexpr int kBarBase = 10;     // the first bar's height
constexpr int kBarGrowth = 2;    // each bar is this much taller than the one before
constexpr float kPeakFull = 32768.0f;
constexpr char16_t kBarOff[] = u"file ='audioconfig/volume_0.png' corner='2,3,2,3'";
constexpr char16_t kBarOn[] = u"file ='audioconfig/volume_1.png' corner='2,3,2,3'";
// Volume kinds of the audio manager.
constexpr int kInputPeak = 3;
constexpr int kMicControl = 31;
constexpr int kSpeakerControl = 32;
constexpr int kOutputPeak = 2;
constexpr float kQuiet = 0.3f;
constexpr float kMicRaised = 0.3f;
constexpr float kSpeakerRaised = 0.5f;
// RecordAndPlayAudio's results.
constexpr int kRecordFailed = -1;
// Shows a failure's bubble once the window is up: the test starts while the
// window is being made, and a hidden window gets no bubble.
constexpr UINT kShowPendingTip = WM_APP + 39;

}  // namespace

CTestMicrophoneDlg::CTestMicrophoneDlg() = default;

CDuiString CTestMicrophoneDlg::GetSkinFile() { return u"xml\\TestMicrophoneDlg.xml"; }

void CTestMicrophoneDlg::LoadControls() {
  // static_cast checks nothing at run time, so the skin must give each of these names to a control
  // of the matching class. A null result stays null through the cast.
  auto find = [this](const char16_t* name) { return static_cast<CContainerUI*>(m_PaintManager.FindControl(name)); };
  m_pVltTest = find(u"vlt_test");
  m_pVltMic = find(u"vlt_mic");
  m_pVltSpeaker = find(u"vlt_speaker");
  m_pVltFailTip = find(u"vlt_fail_tip");
  m_pVltCompleteTip = find(u"vlt_complete_tip");
  m_pVltCombMic = find(u"vlt_comb_mic");
  m_pVltHaveVoiceTip = find(u"vlt_have_voice_tip");
  m_pHltMicVolume = find(u"hlt_mic_volume");
  m_pHltSpeakerVolume = find(u"hlt_speaker_volume");
  m_pCombSpeaker = static_cast<CComboUI*>(m_PaintManager.FindControl(u"comb_speaker"));
  m_pCombMic = static_cast<CComboUI*>(m_PaintManager.FindControl(u"comb_mic"));
  m_pBtnYes = static_cast<CButtonUI*>(m_PaintManager.FindControl(u"btn_yes"));
  m_pBtnNo = static_cast<CButtonUI*>(m_PaintManager.FindControl(u"btn_no"));
  m_pBtnCloseTest = static_cast<CButtonUI*>(m_PaintManager.FindControl(u"btn_close_test"));
  m_pBtnCompleteTest = static_cast<CButtonUI*>(m_PaintManager.FindControl(u"btn_complete_test"));
}

void CTestMicrophoneDlg::InitIMWindow() {
  LoadControls();
  InitData();
}

void CTestMicrophoneDlg::InitData() {
  AddVolumeItem(m_pHltMicVolume);
  CAudioMgr& audio = CAudioMgr::Instance();
  // A muted device would leave the test silent, so both directions are unmuted before anything
  // starts.
  for (int kind : {CAudioMgr::kCapture, CAudioMgr::kPlayback}) {
    if (audio.GetDeviceMute(kind)) audio.SetDeviceMute(kind, false);
  }
  // Only levels below 0.3 are touched: at 0.1 the microphone goes to 0.3 and the speaker to 0.5,
  // while 0.3 or more stays as it was.
  if (audio.GetAudioVolume(kMicControl) < kQuiet) audio.SetAudioVolume(kMicControl, kMicRaised);
  if (audio.GetAudioVolume(kSpeakerControl) < kQuiet) audio.SetAudioVolume(kSpeakerControl, kSpeakerRaised);
  CAudioConfigDlg::FillDeviceList(m_pCombMic, CAudioMgr::kCapture);
  StartRecordAndPlayAudio();
}

void CTestMicrophoneDlg::AddVolumeItem(CContainerUI* pLayout) {
  if (!pLayout) return;
  pLayout->RemoveAll();
  // Placed from the layout's own height, so the meter stands on its bottom
  // edge whether or not the window has been laid out yet.
  const int height = pLayout->GetFixedHeight() > 0 ? pLayout->GetFixedHeight() : pLayout->GetHeight();
  for (int k = 0; k < kBars; ++k) {
    auto* bar = new CControlUI;
    // For k = 3 in a layout 40 high: height 16, left 30, top 24, so pos is 30,24,36,40.
    const int barHeight = kBarBase + kBarGrowth * k;
    bar->SetFloat(true);
    bar->SetFixedWidth(kBarWidth);
    bar->SetFixedHeight(barHeight);
    const int left = kBarStep * k;
    const int top = height - kBarBase - kBarGrowth * k;
    bar->SetAttribute(u"pos", platform::FormatW(u"%d,%d,%d,%d", left, top, left + kBarWidth, height).c_str());
    bar->SetBkImage(kBarOff);
    pLayout->Add(bar);
  }
}

// Lights bars from the left and turns off the rest: level 3 lights bars 0, 1 and 2, level 0 lights
// none.
void CTestMicrophoneDlg::SetVolume(CContainerUI* pLayout, int level) {
  if (!pLayout) return;
  for (int k = 0; k < pLayout->GetCount(); ++k) pLayout->GetItemAt(k)->SetBkImage(k < level ? kBarOn : kBarOff);
}

// Scales a peak to 0..kBars lit bars, dropping the fraction: 8192 is a quarter of kPeakFull and
// lights a quarter of the bars, while a peak under 32768 / kBars lights none. The sign doesn't
// matter, and a peak past kPeakFull is held at kBars.
int CTestMicrophoneDlg::LevelOfPeak(float peak) {
  // Has to come before the cast: converting a NaN to int is undefined, and the clamp below
  // couldn't mend it.
  if (!(peak == peak)) return 0;  // NaN
  const int level = static_cast<int>(std::fabs(peak) / kPeakFull * kBars);
  return std::clamp(level, 0, kBars);
}

void CTestMicrophoneDlg::StartRecordAndPlayAudio() {
  const int result = CAudioMgr::Instance().RecordAndPlayAudio();
  if (result == 0) {
    SetTimer(m_hWnd, kInputTimer, kMeterMs, nullptr);
  } else if (result == CAudioMgr::kNoCaptureDevice) {
    ShowTip(u"没有接麦克风，或者录音声音太低");
  } else if (result == kRecordFailed) {
    ShowTip(u"录音失败，请检查麦克风是否连接正常");
  }
}

void CTestMicrophoneDlg::ShowTip(const char16_t* text) {
  if (IsWindowVisible(m_hWnd)) {
    CBubbleTip::Instance().ShowTips(m_hWnd, text);
    return;
  }
  // Kept in a member because the message is handled later; a second tip before then replaces the
  // first.
  m_strPendingTip = text;
  PostMessage(kShowPendingTip);
}

void CTestMicrophoneDlg::StopRecordAndPlayAudio() {
  CAudioMgr& audio = CAudioMgr::Instance();
  if (!audio.IsAudioRecordAndPlaying()) return;
  KillTimer(m_hWnd, kInputTimer);
  audio.StopRecordPlayAudio();
}

void CTestMicrophoneDlg::StopPlayWaveSound() {
  KillTimer(m_hWnd, kOutputTimer);
  CAudioMgr::Instance().StopPlayAudioFile();
}

// A missing control counts as hidden, so callers needn't test for null first.
bool CTestMicrophoneDlg::IsShown(CControlUI* pControl) const { return pControl && pControl->IsVisible(); }

void CTestMicrophoneDlg::OnTimer(UINT_PTR id) {
  CAudioMgr& audio = CAudioMgr::Instance();
  if (id == kInputTimer) {
    if (!IsShown(m_pVltMic) || !IsShown(m_pHltMicVolume)) return;
    const int level = LevelOfPeak(audio.GetAudioVolume(kInputPeak));
    // One-way: the first peak that lights a bar swaps m_pVltCombMic for m_pVltHaveVoiceTip, and
    // later silence doesn't swap them back.
    if (level > 0) {
      m_pVltCombMic->SetVisible(false);
      m_pVltHaveVoiceTip->SetVisible(true);
    }
    SetVolume(m_pHltMicVolume, level);
  } else if (id == kOutputTimer) {
    if (!IsShown(m_pVltSpeaker) || !IsShown(m_pHltSpeakerVolume)) return;
    SetVolume(m_pHltSpeakerVolume, LevelOfPeak(audio.GetPlayAudioVolume(kOutputPeak)));
  }
}

LRESULT CTestMicrophoneDlg::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_TIMER) OnTimer(wParam);
  if (uMsg == kShowPendingTip) {
    if (!m_strPendingTip.empty()) CBubbleTip::Instance().ShowTips(m_hWnd, m_strPendingTip.c_str());
    m_strPendingTip.clear();
    return 0;
  }
  return CIMWindowBase::HandleMessage(uMsg, wParam, lParam);
}

// Moves from the microphone page to the speaker page. Recording stops first, so the test sound
// isn't played while the recording loop runs, and the page is made visible before the timer is
// set, since OnTimer skips a hidden page.
void CTestMicrophoneDlg::ToStepTwo() {
  StopRecordAndPlayAudio();
  m_pVltMic->SetVisible(false);
  m_pVltSpeaker->SetVisible(true);
  CAudioMgr& audio = CAudioMgr::Instance();
  if (audio.PlayAudioFromFile(CTVPathMgr::Instance().GetTestSoundPath(), -1) == 0)
    SetTimer(m_hWnd, kOutputTimer, kMeterMs, nullptr);
  CAudioConfigDlg::FillDeviceList(m_pCombSpeaker, CAudioMgr::kPlayback);
  AddVolumeItem(m_pHltSpeakerVolume);
}

void CTestMicrophoneDlg::Notify(TNotifyUI& msg) {
  if (!msg.pSender) return;
  const CDuiString name = msg.pSender->GetName();
  if (msg.sType == u"click") {
    if (name == u"btn_close" || name == u"btn_close_test" || name == u"btn_complete_test") {
      Close(1);
    } else if (name == u"btn_min") {
      SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
    } else if (name == u"btn_yes") {
      StopPlayWaveSound();
      m_pVltTest->SetVisible(false);
      m_pVltCompleteTip->SetVisible(true);
    } else if (name == u"btn_no") {
      StopPlayWaveSound();
      // Has to be one if/else chain: ToStepTwo shows the speaker page, so a separate second test
      // would succeed at once and show the failure page for the same click.
      if (IsShown(m_pVltMic)) {
        ToStepTwo();
      } else if (IsShown(m_pVltSpeaker)) {
        m_pVltTest->SetVisible(false);
        m_pVltFailTip->SetVisible(true);
      }
    }
  } else if (msg.sType == u"itemselect" && msg.pSender == m_pCombSpeaker) {
    const int device = CAudioConfigDlg::DeviceOfItem(m_pCombSpeaker, m_pCombSpeaker->GetCurSel());
    CAudioMgr& audio = CAudioMgr::Instance();
    // The index is held against the current device count: with two devices only 0 and 1 are passed
    // on.
    if (device >= 0 && device < audio.GetNumDevs(CAudioMgr::kPlayback)) audio.SetAudioDev(CAudioMgr::kPlayback, device);
  }
}

void CTestMicrophoneDlg::OnFinalMessage(HWND hWnd) {
  // Does the work of the two stop methods on the handle passed in, as those use m_hWnd. This
  // covers a window closed in the middle of either step.
  CAudioMgr& audio = CAudioMgr::Instance();
  if (audio.IsAudioRecordAndPlaying()) {
    KillTimer(hWnd, kInputTimer);
    audio.StopRecordPlayAudio();
  }
  KillTimer(hWnd, kOutputTimer);
  audio.StopPlayAudioFile();
  EndFinalMessage(hWnd, nullptr);
}
