#pragma once
// CTestMicrophoneDlg: the two-step sound check. Step one records the
// microphone and plays it straight back while a 21-bar meter shows the input
// level; on "no", step two plays the test sound with a second meter on the
// output level. "Yes" ends on the success page, "no" in step two on the
// failure page. The test unmutes and raises quiet volumes and leaves them so.
//
// User-interface thread only; whatever still records or plays stops on the
// final message, and the window deletes itself.

#include <string>

#include "dialogs/IMWindowBase.h"

namespace DuiLib {
class CButtonUI;
class CComboUI;
class CContainerUI;
}  // namespace DuiLib

class CTestMicrophoneDlg : public CIMWindowBase {
 public:
  static constexpr UINT kInputTimer = 10;
  static constexpr UINT kOutputTimer = 11;
  static constexpr int kBars = 21;

  CTestMicrophoneDlg();

  virtual void LoadControls();
  virtual void InitData();
  virtual void OnTimer(UINT_PTR id);

  // The 21 bars of a meter, all dark.
  void AddVolumeItem(DuiLib::CContainerUI* pLayout);
  // Lights bars 0 to level - 1.
  void SetVolume(DuiLib::CContainerUI* pLayout, int level);
  void StartRecordAndPlayAudio();
  void StopRecordAndPlayAudio();
  void StopPlayWaveSound();
  // Bars lit by a peak (0..32767): truncated |peak| / 32768 × 21.
  static int LevelOfPeak(float peak);

  DuiLib::CDuiString GetSkinFile() override;
  void InitIMWindow() override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  void OnFinalMessage(HWND hWnd) override;

 private:
  bool IsShown(DuiLib::CControlUI* pControl) const;
  void ShowTip(const char16_t* text);
  void ToStepTwo();

  DuiLib::CContainerUI* m_pVltTest = nullptr;
  DuiLib::CContainerUI* m_pVltMic = nullptr;
  DuiLib::CContainerUI* m_pVltSpeaker = nullptr;
  DuiLib::CContainerUI* m_pVltFailTip = nullptr;
  DuiLib::CContainerUI* m_pVltCompleteTip = nullptr;
  DuiLib::CContainerUI* m_pVltCombMic = nullptr;
  DuiLib::CContainerUI* m_pVltHaveVoiceTip = nullptr;
  DuiLib::CContainerUI* m_pHltMicVolume = nullptr;
  DuiLib::CContainerUI* m_pHltSpeakerVolume = nullptr;
  DuiLib::CComboUI* m_pCombSpeaker = nullptr;
  DuiLib::CComboUI* m_pCombMic = nullptr;
  DuiLib::CButtonUI* m_pBtnYes = nullptr;
  DuiLib::CButtonUI* m_pBtnNo = nullptr;
  DuiLib::CButtonUI* m_pBtnCloseTest = nullptr;
  DuiLib::CButtonUI* m_pBtnCompleteTest = nullptr;
  std::u16string m_strPendingTip;  // shown once the window is up
};
