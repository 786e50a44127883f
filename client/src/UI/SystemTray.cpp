/*
 * Keeps one notification-area icon for the owner window and answers the mouse on it. Create fills
 * a single m_data record, which every later shell call reuses with its own uFlags, so a picture or
 * tip set earlier is carried along when AddIcon adds the icon. Blinking, the connecting animation,
 * retries and the hover tip share one tick counter and one timer: a state change ends in PlanTick,
 * which sleeps until the next tick with work, and OnTimer runs OnTick, which plans again. Pending
 * alerts decide whether the icon blinks and what a left click opens.
 */
#include "UI/SystemTray.h"

#include <algorithm>

#include "App/IMAgent.h"
#include "App/MainApp.h"
#include "UI/MainDlg.h"
#include "colloq/ChatDlgMap.h"
#include "dialogs/MsgTrayTipDlg.h"
#include "dialogs/NotificationAlert.h"
#include "dialogs/ResUtil.h"
#include "fundra/VKMap.h"
#include "messra/IMDataMgr.h"
#include "messra/IMSysCfgMgr.h"
#include "platform/Format.h"
#include "platform/Message.h"
#include "platform/Startup.h"
#include "platform/Time.h"
#include "setvara/AppConfig.h"
#include "uikit/MenuWnd.h"
#include "uikit/WinCursor.h"
#include "uikit/WinUser.h"
#include "utilon/WindowUtils.h"

using namespace DuiLib;

namespace {

constexpr int kAddAttempts = 20;
constexpr DWORD kAddRetryMs = 50;
constexpr std::size_t kTipChars = 127;  // the record's 128 with the terminator
constexpr UINT kSettingLeftClickFriends = 261;
constexpr UINT kSettingAlertSound = 513;
constexpr UINT kSettingHotKeyGames = 769;
constexpr UINT kSettingHotKeyFriends = 770;
// These two match the item ids 12 and 14 in ShowMenu, so a left click and the menu item post the
// same command to the owner; change them together.
constexpr WPARAM kCommandGames = 12;
constexpr WPARAM kCommandFriends = 14;
constexpr const char16_t* kSeparatorImage = u"file='main/menu_split.png' fade='254'";

// Without a self record the user counts as offline (0), which also gives the plain tip in
// UpdateTip.
std::uint8_t OwnStatus() {
  CIMDataMgr& data = CIMDataMgr::Instance();
  const user_info* self = data.GetSelfInfo();
  return self ? self->ui8State : 0;
}

// dst must hold 128 characters: longer text is cut at 127, and the terminator goes right after the
// copied part.
void CopyTip(WCHAR* dst, const std::u16string& text) {
  const std::size_t n = std::min(text.size(), kTipChars);
  std::copy_n(text.begin(), n, dst);
  dst[n] = 0;
}

// 0 means no picture for this status (4, for example), and Refresh then leaves the current icon
// alone.
UINT PresenceIcon(std::uint8_t status) {
  switch (status) {
    case 0: return CSystemTray::kIconOffline;
    case 1: return CSystemTray::kIconOnline;
    case 2: return CSystemTray::kIconAway;
    case 3: return CSystemTray::kIconBusy;
    case 5: return CSystemTray::kIconHidden;
    case 6: return CSystemTray::kIconGaming;
    default: return 0;
  }
}

// Null for an alert type not listed; Refresh then falls back to the online icon.
HICON AlertIcon(const CNotificationData& alert) {
  const auto id = static_cast<std::uint32_t>(alert.id);
  switch (alert.type) {
    case ALERT_FRIEND_MSG: return CResUtil::GenUserIcon(id);
    case ALERT_GROUP_MSG: return CResUtil::GenGroupIcon(id);
    case ALERT_TMP_GROUP_MSG: return CResUtil::GenTmpGroupIcon(id);
    case ALERT_FACTION_MSG: return CResUtil::GenFactionIcon(id);
    case ALERT_FRIEND_APPLY:
    case ALERT_SYSTEM_MSG:
    case ALERT_GROUP_APPLY: return CResUtil::GenSystemMsgIcon();
    default: return nullptr;
  }
}

HICON ProgramIcon(UINT id) { return LoadIconW(nullptr, MAKEINTRESOURCEW(id)); }

// Rounds up to a multiple and keeps a value that already is one: from 13 by 4 gives 16, and from
// 16 gives 16.
std::uint32_t NextMultiple(std::uint32_t from, std::uint32_t every) { return (from + every - 1) / every * every; }

}  // namespace

CSystemTray::~CSystemTray() { DeleteIcon(); }

void CSystemTray::RegisterIconFiles(const std::u16string& folder) {
  // The loop runs over the numeric ids, both ends included, so the icon ids must stay consecutive;
  // id 7 would map to icon_7.png in the folder.
  for (UINT id = kIconOnline; id <= kIconConnecting2; ++id)
    SetIconResourceFile(id, platform::FormatW(u"%s/icon_%u.png", folder.c_str(), id).c_str());
}

bool CSystemTray::Create(HWND owner, HICON icon) {
  m_enabled = false;
  // m_enabled stays false after this return, which turns the later icon and tip calls into no-ops.
  if (LOBYTE(LOWORD(GetVersion())) < 4 || !IsWindow(owner)) return false;
  m_enabled = true;
  m_data = NOTIFYICONDATAW{};
  m_data.hWnd = owner;
  m_data.uID = 0;
  m_data.hIcon = icon;
  m_data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  m_data.uCallbackMessage = kCallbackMessage;
  m_data.uTimeout = 3;
  CopyTip(m_data.szTip, u"Mivora");
  AddIcon();
  // Set only once, so a second Create keeps the running rhythm. Until it is set, PlanTick returns
  // at once, which is why the plan made inside AddIcon is repeated below.
  if (m_firstTickTime == 0) m_firstTickTime = GetTickCount64() + kTickMs;
  PlanTick();
  return true;
}

// Blocks the calling thread while it waits for a notification area: 20 attempts with 19 pauses of
// 50 ms, about 950 ms at most. If all fail, m_shown stays false and blinking and retries rest
// until a later add succeeds.
void CSystemTray::AddIcon() {
  m_shown = false;
  TakeBlinkFrame();
  for (int attempt = 0; attempt < kAddAttempts; ++attempt) {
    if (attempt > 0) Sleep(kAddRetryMs);
    if (!m_enabled) return;
    // The desktop's "Program Manager" answers exactly while a notification area runs.
    if (!FindWindowW(u"Progman", u"Program Manager")) continue;
    m_data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    m_shown = Shell_NotifyIconW(NIM_ADD, &m_data) != FALSE;
    if (m_shown) {
      PlanTick();
      return;
    }
  }
}

bool CSystemTray::DeleteIcon() {
  if (!m_enabled || !m_shown) return false;
  // On failure m_shown stays true, so a later call tries the removal again.
  if (!Shell_NotifyIconW(NIM_DELETE, &m_data)) return false;
  m_shown = false;
  return true;
}

bool CSystemTray::SetIcon(HICON icon) {
  if (!m_enabled) return false;
  m_data.uFlags = NIF_ICON;
  // Stored before the shell call, so even a refused picture is in the record for the next add.
  // Null is valid and gives the blank half of a blink.
  m_data.hIcon = icon;
  const bool ok = Shell_NotifyIconW(NIM_MODIFY, &m_data) != FALSE;
  const bool wasPending = m_retryPending;
  m_retryPending = !ok;
  if (!ok) m_retryOperation = NIM_MODIFY;
  // Replans only when the pending state flips; inside OnTick the call does nothing, as OnTick
  // plans at its end.
  if (m_retryPending != wasPending) PlanTick();
  return ok;
}

bool CSystemTray::SetIconById(UINT id) { return SetIcon(ProgramIcon(id)); }

void CSystemTray::Refresh() {
  CNotificationAlert& alerts = CNotificationAlert::Instance();
  if (alerts.Count() == 0) {
    if (const UINT id = PresenceIcon(OwnStatus())) SetIconById(id);
    if (!m_flashIcon) m_flashIcon = m_data.hIcon;
    m_flashing = false;
    PlanTick();
    return;
  }
  const CNotificationData* newest = alerts.BackMsg();
  HICON picture = newest ? AlertIcon(*newest) : nullptr;
  if (!picture) picture = ProgramIcon(kIconOnline);
  m_flashIcon = picture;
  // Only the start of a blink sets m_blinkFrom. A further alert while blinking just swaps the
  // picture and keeps the phase.
  if (!m_flashing && m_firstTickTime != 0) {
    FollowRhythm(GetTickCount64());
    m_blinkFrom = m_tick;
  }
  m_flashing = true;
  PlanTick();
}

// Puts into m_data the frame the blink would be showing now, so an icon added again does not start
// out of phase. With m_tick 14 the last step is 12, and 12 % 8 is 4, so the alert picture; with
// m_tick 11 it is 8, the blank. A step before m_blinkFrom belongs to no blink and leaves the
// picture as it is.
void CSystemTray::TakeBlinkFrame() {
  if (!m_flashing || m_firstTickTime == 0) return;
  FollowRhythm(GetTickCount64());
  // Tick 0 has no step behind it, and the unsigned m_tick - 1 below would wrap.
  if (m_tick == 0) return;
  const std::uint32_t last = (m_tick - 1) / 4 * 4;  // the last blink step passed
  if (last >= m_blinkFrom) m_data.hIcon = last % 8 == 0 ? nullptr : m_flashIcon;
}

void CSystemTray::SetConnecting(bool connecting) {
  m_connecting = connecting;
  PlanTick();
}

void CSystemTray::UpdateTip() {
  std::u16string text = u"Mivora";
  if (OwnStatus() != 0) {
    const user_info* self = CIMDataMgr::Instance().GetSelfInfo();
    const CIMSysCfgMgr& settings = CIMSysCfgMgr::Instance();
    const std::u16string games =
        CVKMap::HotKeyString(static_cast<unsigned int>(settings.GetIntValue(kSettingHotKeyGames, 0)));
    const std::u16string friends =
        CVKMap::HotKeyString(static_cast<unsigned int>(settings.GetIntValue(kSettingHotKeyFriends, 0)));
    text = platform::FormatW(u"Mivora在线：%s\nMivora游戏：%s\n好友列表：%s", self ? self->strNick.c_str() : u"",
                             games.c_str(), friends.c_str());
  }
  if (!m_enabled) return;
  // The text stays in the record, so a later AddIcon shows it too.
  CopyTip(m_data.szTip, text);
  m_data.uFlags = NIF_TIP;
  Shell_NotifyIconW(NIM_MODIFY, &m_data);
}

int CSystemTray::OnTrayNotify(UINT id, UINT message) {
  if (id != m_data.uID) return 0;
  switch (LOWORD(message)) {
    case WM_RBUTTONUP:
      ShowMenu();
      return 1;
    case WM_LBUTTONUP: {
      const DWORD now = GetTickCount();
      // A click within the gap is dropped without updating m_lastClick, so the gap counts from the
      // last accepted click. The unsigned difference stays right when GetTickCount wraps.
      if (now - m_lastClick < kClickGapMs) return 0;
      m_lastClick = now;
      if (CNotificationAlert::Instance().Count() > 0) {
        CChatDlgMap::Instance().PopFrontDlg();
      } else {
        const bool friends = CIMSysCfgMgr::Instance().GetBoolValue(kSettingLeftClickFriends, false);
        PostMessageW(m_data.hWnd, kMenuReply, friends ? kCommandFriends : kCommandGames, 0);
      }
      return 1;
    }
    case WM_MOUSEMOVE: {
      POINT pt{};
      GetCursorPos(&pt);
      // The tip needs two move messages at the same spot, so a pointer merely crossing the icon
      // does not open it. m_cursor is also what OnTick compares against to notice that the pointer
      // has left.
      const bool still = pt.x == m_cursor.x && pt.y == m_cursor.y;
      m_cursor = pt;
      if (still && !m_tipShown) {
        ShowHoverTip();
        m_tipShown = true;
        PlanTick();
      }
      return 1;
    }
    default:
      return 1;
  }
}

void CSystemTray::ShowHoverTip() {
  if (CNotificationAlert::Instance().Count() < 1) return;
  CMsgTrayTipDlg* tip = CMsgTrayTipDlg::ShowDlg();
  if (tip) {
    const RECT rc = WindowUtils::GetWindowTrayRect(tip->GetHWND());
    SetWindowPos(tip->GetHWND(), nullptr, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }
  if (!m_enabled) return;
  // The system tooltip would cover the tip window.
  m_data.szTip[0] = 0;
  m_data.uFlags = NIF_TIP;
  Shell_NotifyIconW(NIM_MODIFY, &m_data);
}

void CALLBACK CSystemTray::TimerProc(HWND, UINT, UINT_PTR, DWORD) { Instance().OnTimer(); }

// m_plannedTick is the step this timer was set for; the max keeps the count from running
// backwards.
void CSystemTray::OnTimer() {
  // Late by a period or more (a busy thread): the rhythm goes on from now,
  // as a periodic timer's would.
  const ULONGLONG now = GetTickCount64();
  if (now >= TickTime(m_plannedTick) + kTickMs) m_firstTickTime = now - ULONGLONG{m_plannedTick} * kTickMs;
  m_tick = std::max(m_tick, m_plannedTick);
  OnTick();
}

// The earliest tick at or after m_tick that has work, or nothing, which lets PlanTick drop the
// timer. At m_tick 13 with a visible blink and an open tip, the candidates are 16 and 20, so 16.
// The intervals 4, 5 and 10 must agree with the modulo tests in OnTick, or it would wake with
// nothing to do.
std::optional<std::uint32_t> CSystemTray::NextBusyTick() const {
  std::optional<std::uint32_t> next;
  auto consider = [&](std::uint32_t every) {
    const std::uint32_t tick = NextMultiple(m_tick, every);
    if (!next || tick < *next) next = tick;
  };
  // A change to an icon the area never took cannot succeed; the add that
  // follows "TaskbarCreated" carries the picture, and the retry waits for it.
  if (m_retryPending && m_shown) consider(1);
  // A blink nobody sees (no area shows the icon) waits for the add.
  if (m_flashing) {
    if (m_shown) consider(4);
  } else if (m_connecting) {
    consider(5);
  }
  if (m_tipShown) consider(10);
  return next;
}

void CSystemTray::FollowRhythm(ULONGLONG now) {
  // The steps passed while the timer slept had nothing to do; the count
  // follows the rhythm, so a blink starts in the phase it always had.
  if (now > m_firstTickTime) {
    // Rounds up, so m_tick becomes the first step not yet past: 2.5 periods after the first tick
    // gives 3, exactly 2 periods gives 2.
    const ULONGLONG passed = (now - m_firstTickTime + kTickMs - 1) / kTickMs;
    if (passed > m_tick) m_tick = static_cast<std::uint32_t>(passed);
  }
  // Further off than a period: the tick source was replaced (as the queue
  // judges its timers); the next step is a period from now.
  if (TickTime(m_tick) > now + kTickMs) m_firstTickTime = now + kTickMs - ULONGLONG{m_tick} * kTickMs;
}

void CSystemTray::PlanTick() {
  // During OnTick the count has not advanced yet, so planning here would pick the same tick again.
  if (m_inTick || m_firstTickTime == 0) return;
  const ULONGLONG now = GetTickCount64();
  FollowRhythm(now);
  const std::optional<std::uint32_t> next = NextBusyTick();
  if (!next) {
    if (m_timer) KillTimer(nullptr, m_timer);
    m_timer = 0;
    return;
  }
  m_plannedTick = *next;
  const ULONGLONG due = TickTime(*next);
  const UINT wait = due > now ? static_cast<UINT>(due - now) : 0;
  // Passing the old id replaces the running timer instead of adding a second one; an overdue step
  // gets a wait of 0.
  m_timer = SetTimer(nullptr, m_timer, wait, &CSystemTray::TimerProc);
}

void CSystemTray::OnTick() {
  m_inTick = true;
  if (m_retryPending) m_retryPending = !Shell_NotifyIconW(m_retryOperation, &m_data);
  if (m_flashing) {
    // Blank on multiples of 8, the picture on the other multiples of 4. The tests are needed
    // because a retry or the tip can wake the timer on ticks between.
    if (m_tick % 4 == 0) SetIcon(m_tick % 8 == 0 ? nullptr : m_flashIcon);
  } else if (m_connecting && m_tick % 5 == 0) {
    SetIconById(m_step == 1 ? kIconConnecting1 : m_step == 2 ? kIconConnecting2 : kIconOnline);
    const int shown = m_step;
    // The frames cycle connecting 1, online, connecting 2, online: m_previousStep tells the online
    // frame which connecting icon came before it, so the other follows.
    m_step = (shown == 1 || shown == 2) ? 0 : (m_previousStep == 1 ? 2 : 1);
    m_previousStep = shown;
  }
  if (m_tipShown && m_tick % 10 == 0) {
    POINT pt{};
    GetCursorPos(&pt);
    if (pt.x != m_cursor.x || pt.y != m_cursor.y) {
      m_tipShown = false;
      CMsgTrayTipDlg::HideDlg();
      // Brings back the system tooltip text that ShowHoverTip blanked.
      UpdateTip();
    }
  }
  ++m_tick;
  m_inTick = false;
  PlanTick();
}

CMenuWnd* CSystemTray::ShowMenu() {
  POINT pt{};
  GetCursorPos(&pt);
  auto* menu = new CMenuWnd(m_data.hWnd);
  menu->Init(nullptr, CAppConfig::Instance().m_strSkinFolder.c_str(), u"xml\\MenuCommon.xml", kMenuReply);
  menu->SetItemImageWidth(maindlg::kMenuIconColumn);
  const MainDlg* main = MainApp::Instance().mainDlg;
  // Without a main window the menu is the login one. In that view an agent that is not reported
  // gets only the exit item.
  const bool loginView = !main || main->IsLoginViewShown();
  if (loginView && !CIMAgent::Instance().IsReported()) {
    menu->AddMenuItem(16, u"退出", u"main/menu_exit.png");
  } else if (loginView) {
    menu->AddMenuItem(10, u"登录");
    menu->AddMenuItem(0, u"", kSeparatorImage);
    menu->AddMenuItem(12, u"Mivora游戏", u"");
    menu->AddMenuItem(13, u"系统设置", u"main/menu_config.png");
    menu->AddMenuItem(0, u"", kSeparatorImage);
    menu->AddMenuItem(16, u"退出", u"main/menu_exit.png");
  } else {
    const bool soundOff = CIMSysCfgMgr::Instance().GetBoolValue(kSettingAlertSound, false);
    menu->AddMenuItem(12, u"Mivora游戏", u"main/menu_main_dlg.png");
    menu->AddMenuItem(14, u"好友列表", u"main/menu_friend_list.png");
    menu->AddMenuItem(13, u"系统设置", u"main/menu_config.png");
    menu->AddMenuItem(0, u"", kSeparatorImage);
    menu->AddMenuItem(8, u"离线模式");
    menu->AddMenuItem(9, u"切换账号");
    menu->AddMenuItem(15, u"关闭声音提示", soundOff ? nullptr : u"main/menu_selected.png");
    menu->AddMenuItem(0, u"", kSeparatorImage);
    menu->AddMenuItem(16, u"退出", u"main/menu_exit.png");
  }
  menu->ShowMenu(pt);
  return menu;
}
