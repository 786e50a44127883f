/*
 * Lets the user pick how speech is triggered and adjust the microphone options. Init copies the
 * stored mode, hotkey and microphone state into the controls found by LoadControls. After that,
 * Notify stores a new mode as soon as its option is selected and hands microphone changes to
 * CAudioConfigDlg, while HandleMessage turns key presses in a focused rich edit into hotkey text.
 */
#include "dialogs/FreeTalkConfig.h"

#include "fundra/VKMap.h"
#include "messra/IMDefine.h"
#include "messra/IMSysCfgMgr.h"
#include "setvara/ConfigDB.h"
#include "uikit/OptionUI.h"
#include "uikit/RichEditUI.h"
#include "uikit/WinUser.h"

#include "dialogs/AudioConfigDlg.h"

using namespace DuiLib;

namespace {

constexpr char16_t kSection[] = u"Audio";

// Compares class names ignoring ASCII case, so "RichEditUI" matches. A null name is read as empty
// and fails the length test.
bool IsRichEditClass(LPCTSTR cls) {
  const std::u16string name(cls ? cls : u"");
  const std::u16string wanted = u"richeditui";
  if (name.size() != wanted.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    char16_t c = name[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c != wanted[i]) return false;
  }
  return true;
}

}  // namespace

CFreeTalkConfig::CFreeTalkConfig() = default;

CDuiString CFreeTalkConfig::GetSkinFile() { return u"xml\\FreeTalkConfig.xml"; }

void CFreeTalkConfig::LoadControls() {
  m_pOptKeyboard = static_cast<COptionUI*>(m_PaintManager.FindControl(u"opt_keyboard"));
  m_pOptMouse = static_cast<COptionUI*>(m_PaintManager.FindControl(u"opt_mouse"));
  m_pOptFree = static_cast<COptionUI*>(m_PaintManager.FindControl(u"opt_free"));
  m_pChkMicEnhance = static_cast<CCheckBoxUI*>(m_PaintManager.FindControl(u"chk_mic_enhance"));
  m_pChkMicDenoise = static_cast<CCheckBoxUI*>(m_PaintManager.FindControl(u"chk_mic_denoise"));
  m_pEditKeyboard = static_cast<CRichEditUI*>(m_PaintManager.FindControl(u"edit_keyboard"));
}

void CFreeTalkConfig::InitIMWindow() {
  LoadControls();
  Init();
}

LRESULT CFreeTalkConfig::OnCreate(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  CIMWindowBase::OnCreate(uMsg, wParam, lParam, bHandled);
  Init();
  return 0;
}

void CFreeTalkConfig::Init() {
  // Init is called from both InitIMWindow and OnCreate, so it must be repeatable and must tolerate
  // controls that are not loaded yet. This one pointer stands for all of them, because
  // LoadControls looks them up together.
  if (!m_pOptKeyboard) return;
  switch (g_UserConfigDB.GetIntValue(kSection, u"SpeakMode", kFree)) {
    case kKeyboard: m_pOptKeyboard->Selected(true, false); break;
    case kMouse: m_pOptMouse->Selected(true, false); break;
    case kFree: m_pOptFree->Selected(true, false); break;
    // An unknown stored mode leaves the options as the skin set them.
    default: break;
  }
  const auto code = static_cast<unsigned int>(CIMSysCfgMgr::Instance().GetIntValue(SYSCFG_SPEAK_HOTKEY, 0));
  m_pEditKeyboard->SetText(CVKMap::HotKeyString(code).c_str());
  CAudioConfigDlg::ShowBoostAndDenoise(m_pChkMicEnhance, m_pChkMicDenoise);
}

void CFreeTalkConfig::CloseConfig() { Close(1); }

LRESULT CFreeTalkConfig::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  // Windows reports F10 and keys pressed with Alt as WM_SYSKEYDOWN, so both messages are needed to
  // catch them.
  if (uMsg == WM_KEYDOWN || uMsg == WM_SYSKEYDOWN) {
    CControlUI* focus = m_PaintManager.GetFocus();
    if (focus && focus->IsEnabled() && IsRichEditClass(focus->GetClass())) {
      // The key alone: the speaking key is held down, so modifiers make no sense.
      const auto vk = static_cast<unsigned int>(wParam);
      focus->SetText(CVKMap::HotKeyString(false, false, false, vk).c_str());
      // The text is for display; the tag holds the key in its numeric form.
      if (focus->GetName() == u"edit_keyboard") focus->SetTag(CVKMap::CalculateHotkey(false, false, false, vk, true));
    }
  }
  return CIMWindowBase::HandleMessage(uMsg, wParam, lParam);
}

void CFreeTalkConfig::Notify(TNotifyUI& msg) {
  if (msg.sType != u"selectchanged" || !msg.pSender) return;
  CControlUI* sender = msg.pSender;
  if (sender == m_pChkMicEnhance) {
    CAudioConfigDlg::OnEnhanceChanged(m_pChkMicEnhance, m_pChkMicDenoise);
  } else if (sender == m_pChkMicDenoise) {
    CAudioConfigDlg::OnChannelOptChanged(m_pChkMicDenoise, false);
  } else if (sender == m_pOptKeyboard || sender == m_pOptMouse || sender == m_pOptFree) {
    // The option that loses the selection may report a change too. Without this test, going from
    // mouse to free could store the mouse mode again.
    if (!static_cast<COptionUI*>(sender)->IsSelected()) return;
    const int mode = sender == m_pOptKeyboard ? kKeyboard : sender == m_pOptMouse ? kMouse : kFree;
    g_UserConfigDB.SetValue(kSection, u"SpeakMode", mode);
  }
}

void CFreeTalkConfig::OnFinalMessage(HWND hWnd) { EndFinalMessage(hWnd, nullptr); }
