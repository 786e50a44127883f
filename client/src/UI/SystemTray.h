#pragma once
// The client's one icon in the notification area: the own presence, a blink
// with the newest unread sender's picture, a connecting animation while a
// login runs, a tooltip with the nick name and two hot keys, the unread tip
// window while the mouse rests on it, and a menu on a right click. The main
// window owns the icon (it receives the callback message 1125) and forwards
// that message to OnTrayNotify.
//
// Process-wide, made on first use; the icon is deleted at exit when still
// shown. User-interface thread only: the 100 ms tick is a thread timer of
// that thread and the callback comes through the main window.
//
// The tick keeps one rhythm from Create on (tick n falls n * 100 ms after the
// first), but the timer wakes only for the ticks that have something to do: a
// blink step every fourth, a connecting frame every fifth, the hover check
// every tenth, a pending retry each. With none of these it is not armed, so an
// idle client is not woken ten times a second. Without a notification area
// the blink is seen by nobody and waits too; the add that follows
// "TaskbarCreated" shows the frame it has reached.

#include <cstdint>
#include <optional>

#include "platform/Message.h"
#include "runtime/Singleton.h"
#include "uikit/ShellTray.h"

namespace DuiLib {
class CMenuWnd;
}

class CSystemTray : public CSingleton<CSystemTray> {
 public:
  static constexpr UINT kCallbackMessage = 1125;  // WM_USER + 101
  static constexpr UINT kMenuReply = 1126;        // WM_USER + 102
  static constexpr UINT kTickMs = 100;
  static constexpr DWORD kClickGapMs = 500;
  // Icon numbers of the program.
  enum : UINT {
    kIconOnline = 103,
    kIconBusy = 104,
    kIconGaming = 105,
    kIconOffline = 106,
    kIconAway = 107,
    kIconHidden = 108,
    kIconConnecting1 = 109,
    kIconConnecting2 = 110,
  };

  virtual ~CSystemTray();
  // The callback: id is the icon id, message the mouse message in its low
  // word. 0 for another icon and for a left click too soon after the last.
  virtual int OnTrayNotify(UINT id, UINT message);

  // Once, by the main window. False (and every operation a no-op) before
  // Windows 4 or without an owner window.
  bool Create(HWND owner, HICON icon);
  // Adds the icon, trying for about a second while no notification area
  // runs; again after "TaskbarCreated".
  void AddIcon();
  bool SetIcon(HICON icon);
  bool SetIconById(UINT id);
  // The picture from the alert queue and the presence.
  void Refresh();
  // The tooltip from the own record and hot keys 769 and 770.
  void UpdateTip();
  // One 100 ms step: retry, blink, connecting frames, hover-tip close; then
  // arms the timer for the next step with work, if any.
  void OnTick();
  // Deletes the icon when shown; false when nothing was deleted.
  bool DeleteIcon();

  // Set by the login start, cleared by the login result.
  void SetConnecting(bool connecting);
  bool IsConnecting() const { return m_connecting; }
  bool IsEnabled() const { return m_enabled; }
  bool IsShown() const { return m_shown; }
  bool IsFlashing() const { return m_flashing; }
  bool IsTipShown() const { return m_tipShown; }
  bool IsRetryPending() const { return m_retryPending; }
  HICON GetFlashIcon() const { return m_flashIcon; }
  std::uint32_t TickCount() const { return m_tick; }
  const DuiLib::NOTIFYICONDATAW& GetIconData() const { return m_data; }

  // Builds and shows the menu of the window's state at the cursor; the menu
  // window deletes itself when it closes.
  DuiLib::CMenuWnd* ShowMenu();

  // The icon numbers' picture files ("icon_103.png" ...) in that folder.
  static void RegisterIconFiles(const std::u16string& folder);

 private:
  friend class CSingleton<CSystemTray>;
  CSystemTray() = default;

  void ShowHoverTip();
  static void CALLBACK TimerProc(HWND, UINT, UINT_PTR, DWORD);
  // The timer's tick: the step it was armed for, on the rhythm.
  void OnTimer();
  // Arms the timer for the next step with work, or disarms it.
  void PlanTick();
  // Moves the count up to the step due at `now` or after.
  void FollowRhythm(ULONGLONG now);
  // An icon the area takes afresh shows the frame the blink shows now.
  void TakeBlinkFrame();
  // The first step from m_tick on that has work; none when idle.
  std::optional<std::uint32_t> NextBusyTick() const;
  ULONGLONG TickTime(std::uint32_t tick) const { return m_firstTickTime + ULONGLONG{tick} * kTickMs; }

  bool m_enabled = false;
  bool m_shown = false;
  DuiLib::NOTIFYICONDATAW m_data;
  bool m_retryPending = false;
  DWORD m_retryOperation = DuiLib::NIM_MODIFY;
  // Borrowed: the alert-picture cache and the icon table own their icons.
  HICON m_flashIcon = nullptr;
  bool m_flashing = false;
  bool m_connecting = false;
  POINT m_cursor{-1, -1};
  bool m_tipShown = false;
  UINT_PTR m_timer = 0;                // armed only while a step has work
  ULONGLONG m_firstTickTime = 0;       // GetTickCount64 of step 0; 0 before Create
  std::uint32_t m_plannedTick = 0;     // the step the timer is armed for
  bool m_inTick = false;               // OnTick plans once, at its end
  std::uint32_t m_blinkFrom = 0;       // the first step of the running blink

  std::uint32_t m_tick = 0;            // the next step, counted on the rhythm
  int m_step = 0;
  int m_previousStep = 1;
  DWORD m_lastClick = 0;
};
