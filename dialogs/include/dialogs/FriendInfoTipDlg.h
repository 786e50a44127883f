#pragma once
// CFriendInfoTipDlg: the friend hover card. It shows one second after the
// mouse rests on a friend (in the IM client's list or a group's member list)
// and goes one second after the mouse has left both the row and the card. It
// holds the friend's head, names, level, signature or platform line, offline
// time, games, the role played now and, while the circle feature is on, a
// fold-out panel with the friend's circle page.
//
// At most one card per process, reached through the statics. User-interface
// thread only; an IM listener from InitIMWindow to its final message, when it
// deletes itself and clears s_pDlg.

#include <cstdint>
#include <memory>
#include <string>

#include "dialogs/IMWindowBase.h"
#include "messra/IMDefine.h"

namespace DuiLib {
class CButtonUI;
class CContainerUI;
class CControlUI;
class CLabelUI;
class CWebkitHandler;
class CWebkitUI;
}  // namespace DuiLib

class CFriendInfoTipDlg : public CIMWindowBase, public IMEventListener {
 public:
  static constexpr UINT kShowTimer = 1;
  static constexpr UINT kHideTimer = 2;
  static constexpr UINT kDelayMs = 1000;
  // A press on the circle panel longer than this opens nothing.
  static constexpr DWORD kPressMs = 5000;
  static constexpr int kWidth = 300;
  static constexpr int kBaseHeight = 120;
  static constexpr int kRoleHeight = 200;

  static CFriendInfoTipDlg* s_pDlg;
  static HWND s_hOwner;
  static std::uint32_t s_ui32Uid;

  // Creates the card when there is none (hidden) and arms the show.
  static CFriendInfoTipDlg* ShowDlg(std::uint32_t uid, HWND hOwner);
  static void HideDlg();
  static void CloseDlg();

  CFriendInfoTipDlg();
  ~CFriendInfoTipDlg() override;

  // Takes the uid of the last ShowDlg; nothing when the card shows it already.
  void InitData();
  // Left of the point, or right of the anchor window when that leaves the monitor.
  void SetTipPos(POINT pt, HWND hAnchor);
  // Right of the owner window, or left of pt2 when that leaves the monitor.
  void SetTipPosByOriPt(POINT pt, POINT pt2);
  void SetTimerShow();
  void SetTimerHide();
  void KillTimerShow();
  void KillTimerHide();
  std::uint32_t GetUserId() const { return m_uid; }

  void UpdateData();
  void ShowOnlineGamingRole(const ProtoValue& extra);
  void ShowGameIcon(const ProtoValue& extra);
  void ShowMivoraQuan();
  void CalcPosOfMivoraQ(int baseHeight);

  void InitIMWindow() override;
  DuiLib::CDuiString GetSkinFile() override;
  bool GetSkinInfo(unsigned int skinId, DuiLib::DuiSkinInfo& info) override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  void OnFinalMessage(HWND hWnd) override;
  void OnIMEvent(unsigned long event, unsigned int param1, long param2, const ProtoValue& data) override;

  bool IsFoldedOut() const { return m_bFoldOut; }
  const std::u16string& GetCircleUrl() const { return m_strCircleUrl; }
  DuiLib::CWebkitUI* GetWebkit() const { return m_pWebkit; }
  bool IsShowTimerArmed() const { return m_bShowTimer; }
  bool IsHideTimerArmed() const { return m_bHideTimer; }

  // The offline line for a number of days offline; empty below three days.
  static std::u16string OfflineText(unsigned int days);
  // The game list: played games (ascending, once each), then the other listed games.
  struct GameSlot {
    unsigned int id;
    bool played;
  };
  static std::vector<GameSlot> GameSlots(const ProtoValue& extra);

 private:
  static bool CircleOn();
  // The work area of the card's monitor.
  RECT WorkArea() const;
  void MoveTo(int x, int y);
  void ToggleFold();
  bool OnButtonDown(POINT pt);
  bool OnButtonUp(POINT pt);
  void AskForDetails();

  DuiLib::CButtonUI* m_pBtnUserIcon = nullptr;
  DuiLib::CLabelUI* m_pLbUserName = nullptr;
  DuiLib::CLabelUI* m_pLbUserId = nullptr;
  DuiLib::CLabelUI* m_pLbUserLevel = nullptr;
  DuiLib::CLabelUI* m_pLbUserSign = nullptr;
  DuiLib::CLabelUI* m_pLbPlatform = nullptr;
  DuiLib::CContainerUI* m_pVltSign = nullptr;
  DuiLib::CLabelUI* m_pLbOfflineDay = nullptr;
  DuiLib::CContainerUI* m_pHltGame = nullptr;
  DuiLib::CContainerUI* m_pVltOnlineGamingRole = nullptr;
  DuiLib::CLabelUI* m_pLbOnlineGamingIcon = nullptr;
  DuiLib::CLabelUI* m_pLbOnlineGamingName = nullptr;
  DuiLib::CLabelUI* m_pLbRoleName = nullptr;
  DuiLib::CLabelUI* m_pLbRoleLevel = nullptr;
  DuiLib::CLabelUI* m_pLbRoleOtherInfo = nullptr;
  DuiLib::CContainerUI* m_pHltMivoraqTarvello = nullptr;
  DuiLib::CButtonUI* m_pBtnMivoraqTitle = nullptr;
  DuiLib::CLabelUI* m_pLbMivoraqJint = nullptr;
  DuiLib::CContainerUI* m_pVltMivoraqBody = nullptr;
  DuiLib::CContainerUI* m_pHltMivoraqTitle = nullptr;
  DuiLib::CWebkitUI* m_pWebkit = nullptr;  // owned by the body once added
  std::unique_ptr<DuiLib::CWebkitHandler> m_pHandler;
  bool m_bMouseIn = false;
  bool m_bShowTimer = false;
  bool m_bHideTimer = false;
  std::uint32_t m_uid = 0;
  POINT m_lastPos{INT32_MIN, INT32_MIN};
  bool m_bFoldOut = false;
  int m_nCircleHeight = 0;  // "ui32High" of the zone answer, kept inside the monitor
  int m_nOfflineExtra = 0;  // 0, or 12 with the offline line
  std::u16string m_strCircleUrl;
  DuiLib::CControlUI* m_pPressed = nullptr;  // the body while a press on it lasts
  DWORD m_dwPressTick = 0;
};
