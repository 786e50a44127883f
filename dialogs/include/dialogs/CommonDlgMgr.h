#pragma once
// CCommonDlgMgr: the process-wide entry through which the IM client and the
// dialogs open the library's windows, one per kind, user, group or key. It
// keeps which window is open for each, forgets an entry when the window's
// final message says so, and places windows (cascade, or at the cursor).
//
// The manager owns no window: each deletes itself on its final message, and
// the manager's destructor closes nothing. User-interface thread only.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/WinTypes.h"
#include "runtime/Singleton.h"

class CCatchScreenDlg;
class CSelfInfoDlg;
class CChooseUserHeadDlg;
class CAlterSurfaceDlg;
class CAudioConfigDlg;
class CCreateGroupDlg;
class CIMImageHelper;
class CFirstLoginTipDlg;
class CMivoraLiveDlg;
class CUserInfoDlg;
class CGroupInfoDlg;
class CGroupCardDlg;
class CFacGroupInfoDlg;
class CReportDlg;
class CIMBrowser;
class CIMMsgBoxDlg;
class CModifyCommonDlg;
class CSelectFactionRoleDlg;
class CApplyCommonDlg;
class CSetNickNameDlg;
class CTrayTipCommonDlg;
class CTrayPropelMsgDlg;
class CInviteDlg;
class ProtoValue;

// Where the placement operations read the screen. The default is the real
// screen; tests install their own monitors and cursor.
class IDlgScreen {
 public:
  virtual ~IDlgScreen() = default;
  // Work area of the monitor holding the window (the primary for none).
  virtual RECT WorkAreaOf(HWND hWnd) = 0;
  // The monitor rectangle the cursor placement keeps the window inside.
  virtual RECT MonitorRectOf(HWND hWnd) = 0;
  virtual POINT CursorPos() = 0;
};

class CCommonDlgMgr : public CSingleton<CCommonDlgMgr> {
 public:
  // Every table of open windows. The image viewer keeps the handle it was
  // opened with, so that it can be forgotten by handle.
  struct Tables {
    CCatchScreenDlg* pCatchScreenDlg = nullptr;
    CSelfInfoDlg* pSelfInfoDlg = nullptr;
    CChooseUserHeadDlg* pChooseUserHeadDlg = nullptr;
    CAlterSurfaceDlg* pAlterSurfaceDlg = nullptr;
    CAudioConfigDlg* pAudioConfigDlg = nullptr;
    CCreateGroupDlg* pCreateGroupDlg = nullptr;
    CIMImageHelper* pIMImageHelper = nullptr;
    HWND hIMImageHelper = nullptr;
    CFirstLoginTipDlg* pFirstLoginTipDlg = nullptr;
    std::map<std::uint8_t, CMivoraLiveDlg*> liveDlgs;        // by kind
    std::map<std::uint32_t, CUserInfoDlg*> userInfoDlgs;     // by user number
    std::map<std::uint32_t, CGroupInfoDlg*> groupInfoDlgs;   // by group number
    std::map<std::uint64_t, CGroupCardDlg*> groupCardDlgs;   // by MakeBigInt(group, user)
    std::map<std::uint64_t, CFacGroupInfoDlg*> facGroupDlgs;  // by faction-group number
    std::map<std::int32_t, CReportDlg*> reportDlgs;          // by target id
    std::map<std::u16string, CIMBrowser*> webDlgs;           // by title
    HWND hLastWnd = nullptr;  // the window AdjustWinPos placed last
  };

  CCommonDlgMgr(const CCommonDlgMgr&) = delete;
  CCommonDlgMgr& operator=(const CCommonDlgMgr&) = delete;

  // The skinned message box (untracked, a new one each call), centred and
  // shown with the focus; the low four bits of flags give the buttons.
  // Modeless: brought to the front and returned (null when it could not be
  // made). Modal: the number of the closing button (0 close, n + 1 button n).
  CIMMsgBoxDlg* ShowIMMsgBox(LPCTSTR text, LPCTSTR title, UINT flags, HWND hOwner);
  UINT ShowIMMsgBoxModal(LPCTSTR text, LPCTSTR title, UINT flags, HWND hOwner);
  // The step of windows that need the server: without a connection, the
  // bubble "服务器连接已断开！" centred over the window. The window opens anyway.
  void OfflineNotice(HWND hWnd);

  // Web windows. The skin window is one per process (an open one comes to
  // the front with its tab unchanged); a web window is one per title (an open
  // one comes to the front and is not reloaded); a live room is one per kind
  // (an open one only loads the new address).
  CAlterSurfaceDlg* ShowAlterSurfaceDlg(HWND hOwner, int nBubbleTab);
  CAlterSurfaceDlg* GetAlterSurfaceDlg() { return m_tables.pAlterSurfaceDlg; }
  CIMBrowser* ShowIMBrowser(LPCTSTR url, LPCTSTR title, DWORD dwStyle, DWORD dwExStyle, int x, int y, int cx,
                            int cy, bool bCenter);
  CMivoraLiveDlg* GetMivoraLiveDlg(std::uint8_t kind);
  CMivoraLiveDlg* ShowMivoraLiveDlg(std::uint8_t kind, LPCTSTR url, std::int32_t channelId, HWND hOwner);

  // Small editors, cards, reports and voice settings. The remark and group
  // nickname editors and the role popup are new on each call; the group card
  // is one per group and member, the report one per target, the create-group
  // and voice settings windows one per process (an open one comes to the
  // front). The editors and the report give the offline notice.
  CModifyCommonDlg* ShowModifyRemarkDlg(std::uint32_t uid, HWND hOwner);
  CModifyCommonDlg* ShowModifyGroupNameDlg(std::uint32_t groupId, std::uint32_t uid, HWND hOwner);
  CGroupCardDlg* ShowGroupCardDlg(std::uint32_t groupId, std::uint32_t uid, HWND hOwner);
  CCreateGroupDlg* ShowCreateGroupDlg(HWND hOwner);
  // Top-left corner at the screen point, shown without a size change.
  CSelectFactionRoleDlg* ShowSelectFactionRoleDlg(std::uint32_t localFactionId, POINT pt, HWND hOwner);
  CReportDlg* ShowReportDlg(std::uint32_t targetId, std::uint32_t targetType, HWND hOwner);
  CAudioConfigDlg* ShowAudioConfigDlg(HWND hOwner);
  // Only while the entry of the id is this window.
  void RemoveReportDlg(std::uint32_t targetId, const CReportDlg* pDlg);

  // Profiles, requests and group information. A profile is one per user
  // number (the own number opens the own profile, a friend's the friend
  // profile); a new one is cascaded. The request windows are new each call
  // and null where there is nothing to ask (already a friend or a member).
  CUserInfoDlg* ShowUserInfoDlg(std::uint32_t uid, HWND hOwner);
  CUserInfoDlg* GetUserInfoDlg(std::uint32_t uid);
  CSelfInfoDlg* ShowSelfInfoDlg(HWND hOwner);
  CSetNickNameDlg* ShowSetNickNameDlg(std::uint32_t uid, HWND hOwner);
  CApplyCommonDlg* ShowAddFriendDlg(std::uint32_t uid, HWND hOwner);
  CApplyCommonDlg* ShowApplyGroupDlg(std::uint32_t groupId, HWND hOwner);
  CApplyCommonDlg* ShowAddFriendReplyDlg(std::uint32_t uid, HWND hOwner);
  CApplyCommonDlg* ShowApplyGroupReplyDlg(std::uint32_t number, HWND hOwner);
  // One per group number.
  CGroupInfoDlg* ShowGroupInfoDlg(std::uint32_t groupId, HWND hOwner);

  // Inviting friends (CInviteDlg::INVITE_TYPE; the record names the target
  // group), a new window each call made without an owner window: the owner
  // given hears the result. Null when it could not be made.
  CInviteDlg* ShowInviteDlg(int type, const ProtoValue& record, HWND hOwner);
  // One per local faction id.
  CFacGroupInfoDlg* ShowFacGroupInfoDlg(std::uint32_t localFacId, HWND hOwner);
  // The screen capture, one per process: a new one freezes the monitor under
  // the cursor and lies over it; an open one comes to the front. The owner
  // hears WM_CAPTURE_DONE after a copy. Null when it could not be made.
  CCatchScreenDlg* ShowCatchScreenDlg(HWND hOwner);
  void RemoveCatchScreenDlg();

  // Tray tips. The common tip and the pushed notices are new windows each
  // call, placed at the notification area; the first-login tip is one per
  // process (an open one comes to the front). Null when a window could not
  // be made.
  CTrayTipCommonDlg* ShowCommonTrayTip(LPCTSTR text, LPCTSTR title, UINT flags);
  CFirstLoginTipDlg* ShowFirstLoginTipDlg(HWND hOwner);
  CTrayPropelMsgDlg* ShowTrayPropelMsgDlg(LPCTSTR text, LPCTSTR url);
  // Web mode; shown once the page has loaded.
  CTrayPropelMsgDlg* ShowTrayPropelMsgWebDlg(LPCTSTR url, int type, int width, int height);

  // The picture viewer, one per process: an open one is closed and
  // forgotten first. The list form shows the picture at index; an index
  // outside the list (or an empty list) opens nothing and gives null.
  CIMImageHelper* ShowIMImageHelper(LPCTSTR path, HWND hOwner);
  CIMImageHelper* ShowIMImageHelper(int index, const std::vector<std::u16string>& paths, HWND hOwner);
  // The head chooser, one per process: an open one made for another kind or
  // id takes the new ones, and comes to the front.
  CChooseUserHeadDlg* ShowChooseUserHeadDlg(int kind, std::uint32_t id, HWND hOwner);
  // The work area of the monitor nearest the window (the test screen's when
  // one is installed).
  RECT WorkAreaOf(HWND hWnd) { return Screen().WorkAreaOf(hWnd); }

  // Forgetting, from the windows' final messages; each clears only its own
  // entry and does nothing when it is absent.
  void RemoveSelfInfoDlg();
  void RemoveChooseUserHeadDlg();
  void RemoveCreateGroupDlg();
  void RemoveAlterSurfaceDlg();
  void RemoveAudioConfigDlg();
  void RemoveFirstLoginDlg();
  void RemoveUserInfoDlg(std::uint32_t uid);
  void RemoveGroupInfoDlg(std::uint32_t groupId);
  void RemoveFacGroupInfoDlg(std::uint64_t facGroupId);
  void RemoveGroupCardDlg(std::uint32_t groupId, std::uint32_t uid);
  void RemoveMivoraLiveDlg(std::uint8_t kind);
  // The first web-window entry holding this window.
  void RemoveWebDlg(const CIMBrowser* pDlg);
  // Only when the open viewer has this handle.
  void RemoveIMImageHelperDlg(HWND hWnd);
  // Only when the last cascaded window is this handle.
  void RemoveLastWnd(HWND hWnd);

  // Cascade: 30 px right and down from the last cascaded window while that
  // fits the work area, else at 30 % / 15 % of the work area's free room.
  void AdjustWinPos(HWND hWnd);
  // To the cursor, kept 10 px inside the monitor; no size, z-order or
  // activation change.
  void AdjustWinowsPos(HWND hWnd);

  Tables& TablesForTesting() { return m_tables; }
  // Borrowed; null restores the real screen. Returns the previous one.
  IDlgScreen* SetScreenForTesting(IDlgScreen* screen);

 private:
  friend class CSingleton<CCommonDlgMgr>;
  CCommonDlgMgr();
  ~CCommonDlgMgr();

  // Brings a window up: restored, shown, raised and active.
  static void BringToFront(HWND hWnd);
  IDlgScreen& Screen();

  Tables m_tables;
  IDlgScreen* m_screen = nullptr;  // borrowed test screen, or null
};

extern template class CSingleton<CCommonDlgMgr>;
