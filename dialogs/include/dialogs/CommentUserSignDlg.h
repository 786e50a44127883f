#pragma once
// CCommentUserSignDlg: the small popup under a friend's signature in the
// friend profile while the circle feature is on: "个性签名更新：" and the
// signature, with a button that comments on it. One per process, reached
// through the static operations; it shows a second after it is asked for
// and closes a second after the mouse leaves it (or the signature).
//
// Deletes itself on its final message and clears s_pDlg. User-interface
// thread only.

#include <cstdint>
#include <string>

#include "messra/IMDefine.h"
#include "runtime/ProtoValue.h"

#include "dialogs/IMWindowBase.h"

namespace DuiLib {
class CControlUI;
class CRichEditUI;
}  // namespace DuiLib

class CCommentUserSignDlg : public CIMWindowBase, public IMEventListener {
 public:
  static constexpr UINT kTimerShow = 1;
  static constexpr UINT kTimerHide = 2;
  static constexpr UINT kTimerDelay = 1000;
  static constexpr int kWidth = 183;

  static CCommentUserSignDlg* s_pDlg;  // the popup, or null
  static HWND s_hOwner;                // the window of the last ShowDlg
  static std::uint32_t s_ui32Uid;      // the user of the last ShowDlg

  // Records owner and user, makes the (hidden) popup when there is none, and
  // arms the show timer while it is hidden; cancels a pending hide.
  static CCommentUserSignDlg* ShowDlg(std::uint32_t uid, HWND hOwner);
  // Hides a second later; nothing without a popup.
  static void HideDlg();
  static void CloseDlg();

  std::uint32_t GetUserId() const { return m_uid; }
  void InitData() { UpdateData(); }
  void UpdateData();
  void SetTipPos(POINT pt, HWND hWndUnused);
  // Beside the owner window, on the side nearer pt.x, kept on its monitor.
  void SetTipPosByOriPt(POINT pt, POINT pt2);
  void SetTimerShow();
  void SetTimerHide();
  void KillTimerShow();
  void KillTimerHide();
  SIZE GetTextSize(const std::u16string& text);

  DuiLib::CDuiString GetSkinFile() override;
  void InitIMWindow() override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  void OnFinalMessage(HWND hWnd) override;
  void OnIMEvent(unsigned long event, unsigned int param1, long param2, const ProtoValue& data) override;

  bool IsShowTimerArmed() const { return m_bShowTimer; }
  bool IsHideTimerArmed() const { return m_bHideTimer; }

 private:
  CCommentUserSignDlg() = default;
  ~CCommentUserSignDlg() override = default;

  DuiLib::CControlUI* m_pComment = nullptr;    // "btn_comment"
  DuiLib::CRichEditUI* m_pSign = nullptr;      // "edit_user_sign"
  bool m_bMouseIn = false;
  bool m_bShowTimer = false;
  bool m_bHideTimer = false;
  std::uint32_t m_uid = 0;
  POINT m_lastPos{-1, -1};
};
