/*
 * Holds the timing, layout and text helpers that list rows share. ShakeTimer keeps m_on (heads
 * should shake) apart from m_armed (a timer is set), so hiding the window can drop the timer while
 * m_nextStep still records the rhythm. LazyRow puts off BuildParts until layout, painting or an
 * accessor needs the parts. The remaining functions stand alone and lean on the IM data, the clock
 * or the paint manager's fonts.
 */
#include "UI/ListCommon.h"

#include <algorithm>
#include <ctime>

#include "messra/IMDataMgr.h"
#include "platform/Format.h"
#include "platform/Time.h"
#include "uikit/PaintManagerUI.h"
#include "uikit/TextMeasurer.h"
#include "uikit/WinInput.h"
#include "utilon/CommonUtilsEx.h"

#include "UI/ListKinds.h"

using namespace DuiLib;

namespace listcommon {

const char16_t kBadgeImage[] = u"file='main/no_read_news_num.png' stretch='false' center='true'";

bool ShakeTimer::Arm(CControlUI* list, unsigned ms) {
  m_armed = list && list->GetManager() && list->GetManager()->SetTimer(list, kShakeTimerId, ms);
  return m_armed;
}

void ShakeTimer::Start(CControlUI* list) {
  if (m_on || !list || !list->GetManager()) return;
  m_nextStep = GetTickCount64() + kShakeMs;
  m_realign = false;
  // While the window is hidden the shake counts as on without a timer; SetWindowShown arms it
  // later. If arming fails m_on stays false, so a later Start can try again.
  m_on = m_hidden || Arm(list, kShakeMs);
}

void ShakeTimer::Stop(CControlUI* list) {
  if (!m_on) return;
  if (m_armed && list && list->GetManager()) list->GetManager()->KillTimer(list, kShakeTimerId);
  m_on = m_armed = m_realign = false;
}

bool ShakeTimer::TakeTick(const TNotifyUI& msg, CControlUI* list) {
  if (!list || msg.pSender != list || msg.sType != u"timer" || msg.wParam != kShakeTimerId) return false;
  // As the queue's timers do: missed periods fold into this tick.
  const ULONGLONG now = GetTickCount64();
  m_nextStep += kShakeMs;
  // With a step due at 1000, a tick at 1010 sets the next to 1250; a tick at 1300 finds 1250
  // already past and sets 1550.
  if (m_nextStep <= now) m_nextStep = now + kShakeMs;
  // The first tick after a sleep came from a shortened period. The timer is armed again for what
  // is left up to the next step, until that is a full 250 ms.
  if (m_realign) {
    const auto wait = static_cast<unsigned>(m_nextStep - now);
    Arm(list, wait);
    m_realign = wait != kShakeMs;
  }
  return true;
}

bool ShakeTimer::SetWindowShown(CControlUI* list, bool shown) {
  if (!shown) {
    if (!m_hidden && m_armed && list && list->GetManager()) list->GetManager()->KillTimer(list, kShakeTimerId);
    m_hidden = true;
    m_armed = m_realign = false;
    return false;
  }
  if (!m_hidden) return false;
  m_hidden = false;
  if (!m_on) return false;
  const ULONGLONG now = GetTickCount64();
  ULONGLONG missed = 0;
  if (m_nextStep <= now) {
    // Step due at 1000, shown at 1600: missed is 600 / 250 + 1 = 3 (1000, 1250, 1500), the next
    // step is 1750 and wait is 150. The phase then skips 2 and the caller draws the third.
    missed = (now - m_nextStep) / kShakeMs + 1;
    m_nextStep += missed * kShakeMs;
  }
  const auto wait = static_cast<unsigned>(m_nextStep - now);
  m_on = Arm(list, wait);
  m_realign = wait != kShakeMs;
  if (!m_on || missed == 0) return false;
  // The list shows the last missed step and then moves the phase on itself.
  phase.Skip(static_cast<unsigned>((missed - 1) % 4));
  return true;
}

void FocusIfWindowIdle(CControlUI* row) {
  CPaintManagerUI* pm = row->GetManager();
  if (pm && !pm->GetFocus() && pm->GetPaintWindow() && ::GetFocus() == pm->GetPaintWindow()) row->SetFocus();
}

std::u16string BadgeText(int count) { return platform::FormatW(u"%d", std::min(count, 99)); }

CButtonUI* MakeIgnoreButton(int kindCode, CControlUI* row) {
  auto* button = new CButtonUI;
  button->SetFixedWidth(30);
  button->SetNormalImage(u"file='main/ignore0.png' stretch='false' center='true'");
  button->SetHotImage(u"file='main/ignore1.png' stretch='false' center='true'");
  button->SetBkColor(0xFF9CDAFF);
  button->SetKindCode(kindCode);
  button->SetTag(reinterpret_cast<UINT_PTR>(row));
  button->SetVisible(false);
  return button;
}

std::u16string FormatMessageTime(std::uint32_t seconds) {
  const std::time_t then = seconds;
  const std::time_t now = std::time(nullptr);
  std::tm a{};
  std::tm b{};
  localtime_r(&then, &a);
  localtime_r(&now, &b);
  // Compares calendar days, not a 24-hour span: a message of 23:59 shows its date two minutes
  // later.
  const bool today = a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday;
  return CommonUtils::FormateTime(seconds, today ? u"%H:%N" : u"%Y-%M-%D");
}

bool IsSafeImagePath(const std::u16string& path) { return path.find(u'\'') == std::u16string::npos; }

int RecvMode(int kind, std::uint32_t id) {
  CIMDataMgr& data = CIMDataMgr::Instance();
  switch (kind) {
    case CONTACT_GROUP: {
      // For a group the setting sits in the user's own member record; the other two kinds keep it
      // in the group record itself.
      const group_member_info* self = data.GetGroupMemberInfo(id, data.m_ui32SelfUid);
      return self ? self->ui8RecvMode : 0;
    }
    case CONTACT_TMP_GROUP: {
      const tmp_group_info* group = data.GetTmpGroupInfo(id);
      return group ? group->ui8RecvMode : 0;
    }
    case CONTACT_FACTION: {
      const fac_group_info* group = data.GetFacGroupInfo(id);
      return group ? group->ui8RecvMode : 0;
    }
    default:
      return 0;
  }
}

// Falls back from the requested font to the manager's default and then to a default-constructed
// TFontInfo, so a null control can still be measured for.
int TextWidth(CControlUI* control, int font, const std::u16string& text) {
  CPaintManagerUI* pm = control ? control->GetManager() : nullptr;
  TFontInfo* info = pm ? pm->GetFontInfo(font) : nullptr;
  if (!info && pm) info = pm->GetDefaultFontInfo();
  if (!info) {
    TFontInfo fallback;
    return GetTextMeasurer().TextWidth(fallback, text);
  }
  return GetTextMeasurer().TextWidth(*info, text);
}

}  // namespace listcommon

namespace listcommon {

void LazyRow::SetPos(RECT rc, bool bNeedInvalidate) {
  // Rows laid out outside the list's view wait until it scrolls to them.
  const RECT view = m_pParent ? m_pParent->GetPos() : rc;
  // The test is strict: in a view from 0 to 400, a row at 400 to 440 stays unbuilt. Building comes
  // before the base call so that it lays out the new parts too.
  if (!m_built && rc.bottom > view.top && rc.top < view.bottom) BuildPartsNow();
  CListContainerElementUI::SetPos(rc, bNeedInvalidate);
}

void LazyRow::DoPaint(HDC hDC, const RECT& rcPaint) {
  // Parts built this late have no place yet, so the row is laid out again in its own rectangle,
  // without asking for another paint.
  if (BuildPartsNow()) CListContainerElementUI::SetPos(GetPos(), false);
  CListContainerElementUI::DoPaint(hDC, rcPaint);
}

bool LazyRow::BuildPartsNow() {
  if (m_built || !m_pManager) return false;
  // Set before BuildParts, so an accessor used while building returns at once instead of building
  // again.
  m_built = true;
  BuildParts();
  return true;
}

void LazyRow::Join(DuiLib::CControlUI* part) {
  m_pManager->InitControls(part, this);
  m_items.push_back(part);
  part->SetInternVisible(IsVisible());
}

}  // namespace listcommon
