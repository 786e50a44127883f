/*
 * Builds and updates one row of the recent contact list: head picture, name, time, last message,
 * unread badge and a button to ignore the contact. The constructor creates the whole control tree
 * and keeps pointers to the parts that change, which the setters then fill. Contact type and id
 * are packed into one key, and both the row kind and the choice of pictures follow from the type.
 * The head path is cached between shake steps, so SetHeadImages must be called when the picture
 * may have changed. Hover and unread count share the badge, so both go through SetUnreadCount.
 */
#include "UI/RecentContactElement.h"

#include "messra/IMDataMgr.h"
#include "platform/Format.h"
#include "runtime/CommonUtils.h"
#include "setvara/TVPathMgr.h"

#include "UI/ListCommon.h"
#include "UI/ListKinds.h"

using namespace DuiLib;

namespace {

constexpr UINT kBottomEllipsis = DT_END_ELLIPSIS | DT_BOTTOM | DT_SINGLELINE;

// Target rectangles for one shake position: the 40 by 40 head and the 16 by 16 mark on its corner.
struct Marks {
  const char16_t* head;
  const char16_t* status;  // friends
  const char16_t* mute;    // groups, discussion groups, factions
};
// Index 0 is the rest position; 1 and 2 move everything by (-2, +2) and (+2, +2). Head and marks
// must shift by the same amount, or the mark slides on the picture: the head goes from 10,6 to 8,8
// and the status mark from 33,29 to 31,31.
constexpr Marks kMarks[] = {
    {u"10,6,50,46", u"33,29,49,45", u"37,32,53,48"},
    {u"8,8,48,48", u"31,31,47,47", u"35,34,51,50"},
    {u"12,8,52,48", u"35,31,51,47", u"39,34,55,50"},
};

int RowKindCode(int type) {
  switch (type) {
    case CONTACT_FRIEND:
      return kKindRecentFriend;
    case CONTACT_GROUP:
      return kKindRecentGroup;
    case CONTACT_TMP_GROUP:
      return kKindRecentTmpGroup;
    case CONTACT_FACTION:
      return kKindRecentFaction;
    case CONTACT_RECOMMEND:
      return kKindRecentRecommend;
    default:
      return kKindNone;
  }
}

CLabelUI* MakeText(DWORD color, UINT style) {
  auto* label = new CLabelUI;
  label->SetTextColor(color);
  label->SetTextStyle(style);
  return label;
}

}  // namespace

// The type goes into the high half of the key and the id into the low half, so a friend and a
// group with the same id get different keys. GetType and GetId split it again.
CRecentContactElement::CRecentContactElement(std::uint32_t id, int type)
    : m_key(CommonUtils::MakeBigInt(static_cast<unsigned>(type), id)) {
  SetKindCode(RowKindCode(type));
  SetFixedHeight(52);
  auto* column = new CVerticalLayoutUI;
  m_content = new CHorizontalLayoutUI;
  m_head = new CControlUI;
  m_head->SetFixedWidth(62);
  if (type == CONTACT_FRIEND) {
    // Only a friend's head gets a kind code and the id as its tag, which tells it apart from the
    // row around it.
    m_head->SetKindCode(kKindRecentFriendHead);
    m_head->SetTag(id);
  }
  m_content->Add(m_head);

  auto* text = new CVerticalLayoutUI;
  text->SetInset(RECT{0, 6, 4, 6});
  auto* line1 = new CHorizontalLayoutUI;
  m_name = MakeText(0xFF333333, kBottomEllipsis);
  m_name->SetFont(6);
  line1->Add(m_name);
  m_time = MakeText(0xFF888888, DT_RIGHT | DT_BOTTOM | DT_SINGLELINE);
  m_time->SetFixedWidth(80);
  line1->Add(m_time);
  text->Add(line1);
  auto* line2 = new CHorizontalLayoutUI;
  m_message = MakeText(0xFF888888, kBottomEllipsis);
  line2->Add(m_message);
  m_badge = MakeText(0xFFFFFFFF, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  m_badge->SetFont(6);
  m_badge->SetFixedWidth(30);
  m_badge->SetFixedHeight(14);
  m_badge->SetPadding(RECT{0, 4, 0, 0});
  m_badge->SetBkImage(listcommon::kBadgeImage);
  m_badge->SetVisible(false);
  line2->Add(m_badge);
  text->Add(line2);
  m_content->Add(text);

  m_ignore = listcommon::MakeIgnoreButton(kKindRecentIgnore, this);
  // Together with the separator of height 1 this fills the row height of 52.
  m_ignore->SetFixedHeight(51);
  m_ignore->SetToolTip(u"忽略");
  m_content->Add(m_ignore);
  column->Add(m_content);

  m_separator = new CControlUI;
  m_separator->SetFixedHeight(1);
  column->Add(m_separator);
  Add(column);
  // Must come last, since it colours m_content and m_separator, which have to exist by then.
  SetPinned(false);
}

int CRecentContactElement::GetType() const { return static_cast<int>(CommonUtils::HighIntOfBigInt(m_key)); }
std::uint32_t CRecentContactElement::GetId() const { return CommonUtils::LowIntOfBigInt(m_key); }

// Left empty so that the row paints no background colour of its own; SetPinned colours m_content
// instead.
void CRecentContactElement::PaintBkColor(HDC) {}

// Tries the custom head first and falls back to the numbered one if that path is refused. The
// final check covers the other types too, so an empty result means no picture.
std::u16string CRecentContactElement::HeadPath() const {
  const CTVPathMgr& paths = CTVPathMgr::Instance();
  std::u16string path;
  switch (GetType()) {
    case CONTACT_FRIEND:
      path = paths.GetUserHeadPath(m_headNumber, m_customHead, 40);
      if (!listcommon::IsSafeImagePath(path)) path = paths.GetUserHeadPath(m_headNumber, u"", 40);
      break;
    case CONTACT_GROUP:
      path = paths.GetGroupHeadPath(m_headNumber, m_customHead, 40);
      if (!listcommon::IsSafeImagePath(path)) path = paths.GetGroupHeadPath(m_headNumber, u"", 40);
      break;
    case CONTACT_TMP_GROUP:
      path = paths.GetCommonTmpGroupHeadPath(40);
      break;
    case CONTACT_FACTION:
      path = paths.GetFactionHeadPath(m_headNumber, m_customHead, 40, GetId());
      if (!listcommon::IsSafeImagePath(path)) path = paths.GetFactionHeadPath(m_headNumber, u"", 40, GetId());
      break;
    case CONTACT_RECOMMEND:
      path = paths.GetCommonFriendRecommendHeadPath(60);
      break;
    default:
      break;
  }
  return listcommon::IsSafeImagePath(path) ? path : std::u16string();
}

void CRecentContactElement::SetHeadImages(int state) {
  // Dropping the cached path makes ShakeHead work it out again from the current head number and
  // custom head.
  m_headPath.reset();
  ShakeHead(state);
}

void CRecentContactElement::ShakeHead(int state) {
  // Keeps the index inside kMarks; an unknown state shows the rest position.
  if (state < 0 || state > 2) state = 0;
  const Marks& at = kMarks[state];
  // An empty path is cached as well, so a contact without a picture isn't looked up at every shake
  // step.
  if (!m_headPath) m_headPath = HeadPath();
  const std::u16string& path = *m_headPath;
  std::u16string head = path.empty() ? std::u16string()
                                     : platform::FormatW(u"file='%s' dest='%s' roundcorner='6,6'", path.c_str(), at.head);
  const char16_t* mark = nullptr;
  const char16_t* dest = at.mute;
  const int type = GetType();
  if (type == CONTACT_FRIEND) {
    dest = at.status;
    // Tested before m_status, so a friend shown as offline gets a grey head and no mark, whatever
    // status is stored.
    if (CIMDataMgr::Instance().IsShownOffline(GetId())) {
      if (!head.empty()) head += u" gray='true'";
    } else if (m_status == 6) {
      mark = u"loginstatusimage/status_gaming.png";
    } else if (m_status == 2) {
      mark = u"loginstatusimage/status_leave.png";
    } else if (m_status == 3) {
      mark = u"loginstatusimage/status_busy.png";
    }
  } else if (type >= CONTACT_GROUP && type <= CONTACT_FACTION) {
    const int mode = listcommon::RecvMode(type, GetId());
    mark = mode == 1 ? u"groupimage/no_tip_or_recv0.png" : (mode == 2 ? u"groupimage/no_recv0.png" : nullptr);
  }
  // Both images are set on every call, so a mark that no longer applies is cleared by the empty
  // string.
  m_head->SetBkImage(head.c_str());
  m_head->SetForeImage(mark ? platform::FormatW(u"file='%s' dest='%s'", mark, dest).c_str() : u"");
}

void CRecentContactElement::SetTexts(const std::u16string& name, const std::u16string& message,
                                     const std::u16string& time) {
  m_name->SetText(name.c_str());
  m_message->SetText(message.c_str());
  m_time->SetText(time.c_str());
}

void CRecentContactElement::SetPinned(bool pinned) {
  m_content->SetBkColor(pinned ? 0xFFD1E8FA : 0);
  m_separator->SetBkColor(pinned ? 0xE5C0DEE6 : 0xE5D7DEE5);
}

// The count is stored even while the badge is hidden. If 3 arrives during hover, nothing shows
// until the mouse leaves, and then SetHover brings up the 3.
void CRecentContactElement::SetUnreadCount(int count) {
  m_unread = count;
  const bool shown = count >= 1 && !m_hover;
  m_badge->SetVisible(shown);
  if (shown) m_badge->SetText(listcommon::BadgeText(count).c_str());
}

void CRecentContactElement::SetHover(bool hover) {
  m_ignore->SetVisible(hover);
  m_time->SetVisible(!hover);
  // Must be set before SetUnreadCount, which reads it to decide whether the badge shows.
  m_hover = hover;
  SetUnreadCount(m_unread);
}
