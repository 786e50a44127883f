/*
 * Builds and updates the rows of the group list. A group row creates a large and a small layout at
 * construction, and its setters write to both, so switching between them only changes visibility
 * and height. Parts that a kind lacks stay null, and setters for them do nothing. View flags,
 * unread count and hover state are remembered because they decide together what is visible:
 * selection enlarges a row, and hovering swaps badges, time and the large game icon for the ignore
 * buttons.
 */
#include "UI/GroupElement.h"

#include <algorithm>

#include "messra/IMDataMgr.h"
#include "platform/Format.h"
#include "setvara/TVPathMgr.h"
#include "uikit/PaintManagerUI.h"
#include "uikit/WinInput.h"
#include "utilon/GameInfoMgr.h"

#include "UI/ListCommon.h"
#include "UI/ListKinds.h"

using namespace DuiLib;

namespace {

constexpr int kLargeHeight = 46;
constexpr int kSmallHeight = 28;
constexpr UINT kEllipsis = DT_END_ELLIPSIS | DT_SINGLELINE;

CLabelUI* MakeText(DWORD color, UINT style = kEllipsis | DT_VCENTER) {
  auto* label = new CLabelUI;
  label->SetTextColor(color);
  label->SetTextStyle(style);
  return label;
}

// Starts hidden; SetUnreadCount shows it and fills in the number.
CLabelUI* MakeBadge() {
  auto* badge = new CLabelUI;
  badge->SetFixedWidth(30);
  badge->SetFixedHeight(14);
  badge->SetPadding(RECT{0, 7, 0, 0});
  badge->SetBkImage(listcommon::kBadgeImage);
  badge->SetTextColor(0xFFFFFFFF);
  badge->SetTextStyle(DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  badge->SetFont(6);
  badge->SetVisible(false);
  return badge;
}

CButtonUI* MakeIgnore(CControlUI* row) {
  CButtonUI* button = listcommon::MakeIgnoreButton(kKindGroupIgnore, row);
  button->SetToolTip(u"忽略");
  return button;
}

// Sized to the text plus 5 pixels.
void FitToText(CLabelUI* label, const std::u16string& text) {
  // Measured in the label's own font, so a font change has to come before this call.
  label->SetText(text.c_str());
  label->SetFixedWidth(listcommon::TextWidth(label, label->GetFont(), text) + 5);
}

// Any kind other than the two named is treated as a faction, as in HeadPath.
int RowKindCode(int kind) {
  switch (kind) {
    case CONTACT_GROUP:
      return kKindGroupRow;
    case CONTACT_TMP_GROUP:
      return kKindTmpGroupRow;
    default:
      return kKindFactionRow;
  }
}

// One line per shake state: at rest, then 2 pixels left and down, then 2 right and down. Head and
// mark move together: the large head goes from 10,3 to 8,5 and its mark from 35,28 to 33,30. Heads
// are 40 and 20 pixels square, the sizes ShakeHead asks HeadPath for.
constexpr listcommon::HeadRects kHeadRects[] = {
    {u"10,3,50,43", u"35,28,51,44", u"10,4,30,24", u"19,13,31,25"},
    {u"8,5,48,45", u"33,30,49,46", u"8,6,28,26", u"17,15,29,27"},
    {u"12,5,52,45", u"37,30,53,46", u"12,6,32,26", u"21,15,33,27"},
};

}  // namespace

CGroupTypeElement::CGroupTypeElement(int kind) : m_kind(kind) {
  // Discussion groups and factions share one header code, so the code alone does not tell them
  // apart.
  SetKindCode(kind == CONTACT_GROUP ? kKindGroupHeader : kKindTmpOrFactionHeader);
  const bool tall = kind == CONTACT_TMP_GROUP;
  SetFixedHeight(tall ? 29 : 24);
  auto* column = new CVerticalLayoutUI;
  m_label = new CLabelUI;
  m_label->SetText(kind == CONTACT_GROUP ? u"群" : (tall ? u"讨论组" : u"帮派"));
  m_label->SetTextPadding(tall ? RECT{15, 2, 0, 0} : RECT{15, 0, 0, 0});
  m_label->SetFixedHeight(tall ? 25 : 20);
  m_label->SetFont(0);
  m_label->SetTextColor(0xFF000000);
  m_label->SetDisabledTextColor(0xFF000000);
  column->Add(m_label);
  auto* line = new CControlUI;
  line->SetFixedHeight(1);
  line->SetBkColor(0xFFCCCCCC);
  column->Add(line);
  Add(column);
  SetContextMenuUsed(true);
  // Headers only group and order the rows.
  SetVisible(false);
}

// Starts in the large layout, which agrees with the initial m_viewFlags of 1.
CGroupElement::CGroupElement(int kind, std::uint32_t id) : m_kind(kind), m_id(id) {
  SetKindCode(RowKindCode(kind));
  SetFixedHeight(kLargeHeight);
  BuildLarge();
  BuildSmall();
  m_small->SetVisible(false);
}

// A plain group has only a name. The other kinds have two lines that fill 45 of the 46 pixels: 4 +
// 20 + 18 + 3 for a discussion group, 0 + 24 + 18 + 3 for a faction.
void CGroupElement::BuildLarge() {
  m_large = new CHorizontalLayoutUI;
  auto* content = new CVerticalLayoutUI;
  if (m_kind == CONTACT_GROUP) {
    m_largeName = MakeText(0xFF000000, kEllipsis | DT_TOP);
    m_largeName->SetFixedHeight(35);
    m_largeName->SetTextPadding(RECT{60, 12, 0, 0});
    content->Add(m_largeName);
  } else {
    // The right inset keeps the time off the row's edge.
    content->SetInset(RECT{60, m_kind == CONTACT_FACTION ? 0 : 4, 10, 3});
    auto* line1 = new CHorizontalLayoutUI;
    line1->SetFixedHeight(m_kind == CONTACT_FACTION ? 24 : 20);
    m_largeName = MakeText(0xFF333333, kEllipsis | DT_BOTTOM);
    line1->Add(m_largeName);
    if (m_kind == CONTACT_TMP_GROUP) {
      m_largeCount = MakeText(0xFF888888, DT_SINGLELINE | DT_BOTTOM);
      line1->Add(m_largeCount);
      line1->Add(new CControlUI);  // pushes the time to the right
      m_time = MakeText(0xFF888888, DT_SINGLELINE | DT_BOTTOM | DT_RIGHT);
      m_time->SetVisible(false);
      line1->Add(m_time);
      m_message = MakeText(0xFF888888, kEllipsis | DT_BOTTOM);
    } else {
      m_largeGame = new CLabelUI;
      m_largeGame->SetFixedWidth(30);
      m_largeGame->SetVisible(false);
      line1->Add(m_largeGame);
      m_largeRole = MakeText(0xFF888888, kEllipsis | DT_BOTTOM);
    }
    content->Add(line1);
    // Exactly one of the two exists here: the message for a discussion group, the role for a
    // faction.
    CLabelUI* line2 = m_message ? m_message : m_largeRole;
    line2->SetFixedHeight(18);
    content->Add(line2);
  }
  m_large->Add(content);
  m_largeBadge = MakeBadge();
  m_large->Add(m_largeBadge);
  m_largeIgnore = MakeIgnore(this);
  m_large->Add(m_largeIgnore);
  Add(m_large);
}

void CGroupElement::BuildSmall() {
  m_small = new CHorizontalLayoutUI;
  m_small->SetInset(RECT{40, 4, 0, 4});
  m_smallName = MakeText(0xFF333333);
  m_small->Add(m_smallName);
  if (m_kind == CONTACT_TMP_GROUP) {
    m_smallCount = MakeText(0xFF888888, DT_SINGLELINE | DT_VCENTER);
    m_small->Add(m_smallCount);
  } else if (m_kind == CONTACT_FACTION) {
    m_smallRole = MakeText(0xFF888888, DT_SINGLELINE | DT_VCENTER);
    m_small->Add(m_smallRole);
  }
  // Takes up the free width, so that what follows sits at the right edge.
  m_small->Add(new CControlUI);
  m_smallBadge = MakeBadge();
  // The 28-pixel row less its insets of 4 leaves 20, so 3 pixels on top centre the 14-pixel badge.
  m_smallBadge->SetPadding(RECT{0, 3, 0, 0});
  m_small->Add(m_smallBadge);
  if (m_kind == CONTACT_FACTION) {
    m_smallGame = new CLabelUI;
    m_smallGame->SetFixedWidth(30);
    m_smallGame->SetVisible(false);
    m_small->Add(m_smallGame);
  }
  m_smallIgnore = MakeIgnore(this);
  m_smallIgnore->SetFixedHeight(kSmallHeight);
  m_small->Add(m_smallIgnore);
  Add(m_small);
}

void CGroupElement::SetName(const std::u16string& name) {
  m_largeName->SetText(name.c_str());
  m_smallName->SetText(name.c_str());
  // Beside a count, a time or a game icon a name takes its own width, up to about half the row.
  if (m_kind != CONTACT_GROUP) {
    // A name measured at 90 pixels gets 92; one at 200 gets 130 and ends in an ellipsis.
    const int width = std::min(listcommon::TextWidth(this, -1, name) + 2, 130);
    m_largeName->SetFixedWidth(width);
    m_smallName->SetFixedWidth(width);
  }
}

void CGroupElement::SetLastMessage(const std::u16string& text) {
  if (m_message) m_message->SetText(text.c_str());
}

void CGroupElement::SetMemberCount(int count) {
  // The two count labels are made for the same kind, so testing one covers both.
  if (!m_largeCount) return;
  if (count <= 0) {
    m_largeCount->SetVisible(false);
    return;
  }
  const std::u16string text = platform::FormatW(u"(%d人)", count);
  m_largeCount->SetVisible(true);
  FitToText(m_largeCount, text);
  FitToText(m_smallCount, text);
}

void CGroupElement::SetRoleTexts(const std::u16string& large, const std::u16string& small) {
  // Large and small role labels also exist together. Only the small one is fitted to its text; the
  // large one has a line to itself.
  if (!m_largeRole) return;
  m_largeRole->SetText(large.c_str());
  FitToText(m_smallRole, small);
}

void CGroupElement::SetMessageTime(std::uint32_t seconds) {
  if (!m_time) return;
  if (seconds == 0) {
    // The text must be cleared as well as hidden: SetHover brings back the time whenever the label
    // has text.
    m_time->SetText(u"");
    m_time->SetVisible(false);
    return;
  }
  // During a hover the time is filled in but stays hidden until the pointer leaves.
  m_time->SetVisible(!m_hover);
  FitToText(m_time, listcommon::FormatMessageTime(seconds));
}

void CGroupElement::SetGameIcon(std::uint32_t gameId) {
  // Without an id or a usable path the row keeps the icon it had. A non-empty background image
  // later tells SetHover and SetUnreadCount that an icon exists.
  if (!m_largeGame || gameId == 0) return;
  const std::u16string path = CTVPathMgr::Instance().GetGameIconPath(static_cast<int>(gameId), 25);
  if (path.empty() || !listcommon::IsSafeImagePath(path)) return;
  const std::u16string image = platform::FormatW(u"file='%s' dest='6,5,24,23'", path.c_str());
  const std::u16string name = GameInfoMgr::Instance().GetGameName(gameId);
  for (CLabelUI* icon : {m_largeGame, m_smallGame}) {
    icon->SetBkImage(image.c_str());
    icon->SetToolTip(name.c_str());
    icon->SetVisible(true);
  }
  m_largeGame->SetVisible(!m_hover);
  // The small layout shows either the badge or the icon, so with 3 unread messages only the large
  // icon appears.
  m_smallGame->SetVisible(!m_hover && m_unread < 1);
}

// A rejected custom head is looked up once more by number alone. The result is empty when no path
// passes the check.
std::u16string CGroupElement::HeadPath(int size) const {
  const CTVPathMgr& paths = CTVPathMgr::Instance();
  std::u16string path;
  switch (m_kind) {
    case CONTACT_GROUP:
      path = paths.GetGroupHeadPath(m_headNumber, m_customHead, size);
      if (!listcommon::IsSafeImagePath(path)) path = paths.GetGroupHeadPath(m_headNumber, u"", size);
      break;
    case CONTACT_TMP_GROUP:
      path = paths.GetCommonTmpGroupHeadPath(size);
      break;
    default:
      path = paths.GetFactionHeadPath(m_headNumber, m_customHead, size, m_id);
      if (!listcommon::IsSafeImagePath(path)) path = paths.GetFactionHeadPath(m_headNumber, u"", size, m_id);
      break;
  }
  return listcommon::IsSafeImagePath(path) ? path : std::u16string();
}

// Dropping the cached path makes ShakeHead resolve both sizes again, which is needed after the
// head changes.
void CGroupElement::SetHeadImages(int state) {
  m_headPaths[0].clear();
  ShakeHead(state);
}

void CGroupElement::ShakeHead(int state) {
  // The state indexes kHeadRects, so anything outside 0 to 2 is drawn at rest.
  if (state < 0 || state > 2) state = 0;
  // The large path stands for both: while it is empty, each call looks the two up again.
  if (m_headPaths[0].empty()) {
    m_headPaths[0] = HeadPath(40);
    m_headPaths[1] = HeadPath(20);
  }
  const listcommon::HeadRects& rects = kHeadRects[state];
  // Asked on every call and not cached with the paths, so a changed mode shows at the next step.
  // Modes other than 1 and 2 have no mark.
  const int mode = listcommon::RecvMode(m_kind, m_id);
  const char16_t* largeMark = mode == 1 ? u"groupimage/no_tip_or_recv0.png" : (mode == 2 ? u"groupimage/no_recv0.png" : nullptr);
  const char16_t* smallMark = mode == 1 ? u"groupimage/no_tip_or_recv1.png" : (mode == 2 ? u"groupimage/no_recv1.png" : nullptr);
  m_large->SetBkImage(platform::FormatW(u"file='%s' dest='%s' roundcorner='6,6'", m_headPaths[0].c_str(), rects.largeHead).c_str());
  m_small->SetBkImage(platform::FormatW(u"file='%s' dest='%s' roundcorner='4,4'", m_headPaths[1].c_str(), rects.smallHead).c_str());
  m_large->SetForeImage(largeMark ? platform::FormatW(u"file='%s' dest='%s'", largeMark, rects.largeMark).c_str() : u"");
  m_small->SetForeImage(smallMark ? platform::FormatW(u"file='%s' dest='%s'", smallMark, rects.smallMark).c_str() : u"");
}

void CGroupElement::ApplyViewFlags(int flags) {
  m_viewFlags = flags;
  // A selected row is large whatever the flags say. Otherwise the low four bits decide: 0x11 gives
  // 46 pixels, 0x10 gives 28.
  const bool large = (flags & 0x0F) != 0 || IsSelected();
  m_large->SetVisible(large);
  m_small->SetVisible(!large);
  SetFixedHeight(large ? kLargeHeight : kSmallHeight);
}

bool CGroupElement::IsLargeShown() const { return m_large->IsVisible(); }

bool CGroupElement::Select(bool bSelect, bool bTriggerEvent) {
  const bool result = CListContainerElementUI::Select(bSelect, bTriggerEvent);
  // Runs after the base call because it reads IsSelected; the stored flags return a deselected row
  // to the list's layout.
  ApplyViewFlags(m_viewFlags);
  listcommon::FocusIfWindowIdle(this);
  return result;
}

void CGroupElement::SetUnreadCount(int count) {
  // Kept even while the badge is hidden, so that SetHover can restore it.
  m_unread = count;
  const bool shown = count >= 1 && !m_hover;
  m_largeBadge->SetVisible(shown);
  m_smallBadge->SetVisible(shown);
  if (shown) {
    const std::u16string text = listcommon::BadgeText(count);
    m_largeBadge->SetText(text.c_str());
    m_smallBadge->SetText(text.c_str());
  }
  if (m_smallGame && !m_smallGame->GetBkImage()[0]) return;  // no game icon was made
  // Badge and small icon take turns: a count of 5 hides the icon, a count of 0 brings it back.
  if (m_smallGame && !m_hover) m_smallGame->SetVisible(!shown);
}

void CGroupElement::SetHover(bool hover) {
  m_largeIgnore->SetVisible(hover);
  m_smallIgnore->SetVisible(hover);
  // Provisional when the hover ends: this shows the badges even for a count of 0, and
  // SetUnreadCount below hides them again.
  m_largeBadge->SetVisible(!hover);
  m_smallBadge->SetVisible(!hover);
  if (m_time) m_time->SetVisible(!hover && !m_time->GetText().IsEmpty());
  if (m_largeGame && m_largeGame->GetBkImage()[0]) m_largeGame->SetVisible(!hover);
  // Must be set before SetUnreadCount, which reads it to decide whether the badges may show.
  m_hover = hover;
  SetUnreadCount(m_unread);
}
