#pragma once
// CAudioConfigDlg: the voice settings window. Devices, volumes, microphone
// boost, noise suppression, echo cancellation and automatic voice-to-text go
// to the audio manager and the user's "Audio" settings at once; there is no
// OK or cancel. CFreeTalkConfig shares the boost and noise handling.
//
// User-interface thread only; the dialog manager keeps the one window, which
// tells it and deletes itself on its final message.

#include <string>

#include "dialogs/IMWindowBase.h"

namespace DuiLib {
class CButtonUI;
class CCheckBoxUI;
class CComboUI;
class CSliderUI;
}  // namespace DuiLib

class CAudioConfigDlg : public CIMWindowBase {
 public:
  CAudioConfigDlg();

  virtual void LoadControls();
  virtual void InitData();

  DuiLib::CDuiString GetSkinFile() override;
  void InitIMWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  void OnFinalMessage(HWND hWnd) override;

  // Shared with the free-talk and microphone test windows.
  //
  // Fills a device list of a kind (1 capture, 2 playback): one item per device
  // with a description, each keeping its device index; the message item when
  // there is none; selects the first item.
  static void FillDeviceList(DuiLib::CComboUI* pCombo, int kind);
  // The device index the item at position `item` stands for; -1 for the message item.
  static int DeviceOfItem(DuiLib::CComboUI* pCombo, int item);
  // The boost and noise boxes from the audio manager.
  static void ShowBoostAndDenoise(DuiLib::CCheckBoxUI* pEnhance, DuiLib::CCheckBoxUI* pDenoise);
  // A change of the boost box: level to the manager and "MicEnhance"; ticking
  // it ticks noise suppression too. Nothing without boost steps.
  static void OnEnhanceChanged(DuiLib::CCheckBoxUI* pEnhance, DuiLib::CCheckBoxUI* pDenoise);
  // A change of the noise (or echo) box: the channel option and its key.
  static void OnChannelOptChanged(DuiLib::CCheckBoxUI* pBox, bool bEcho);
  // Volume from a slider position n: n / 100 to the manager, n × 10 stored.
  static float SliderToVolume(int n) { return static_cast<float>(n) / 100.0f; }
  // The slider position of a volume read back, rounded (a float of n / 100 may lie just below it).
  static int VolumeToSlider(float volume);

 private:
  void OnSlider(DuiLib::CSliderUI* pSlider);
  void OnDeviceSelected(DuiLib::CComboUI* pCombo, int kind, const char16_t* key);

  DuiLib::CComboUI* m_pCombMicrophone = nullptr;
  DuiLib::CComboUI* m_pCombSpeaker = nullptr;
  DuiLib::CSliderUI* m_pSliderMicrophone = nullptr;
  DuiLib::CSliderUI* m_pSliderSpeaker = nullptr;
  DuiLib::CCheckBoxUI* m_pChkMicEnhance = nullptr;
  DuiLib::CCheckBoxUI* m_pChkMicDenoise = nullptr;
  DuiLib::CCheckBoxUI* m_pChkEchoCancel = nullptr;
  DuiLib::CCheckBoxUI* m_pChkAutoAudio2Text = nullptr;
  DuiLib::CButtonUI* m_pBtnTestMicrophone = nullptr;
  float m_fMicVolume = 0.0f;
  float m_fSpeakerVolume = 0.0f;
};
