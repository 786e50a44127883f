/*
 * Builds one row of a list of chats and notices: a picture, a name, a line of text, and a count
 * that gives way to an ignore button on hover. DoInit makes the controls once, and Fill then
 * writes a CNotificationData into them, with the row's type choosing where name, picture and text
 * come from. The three group kinds share a tail that puts mentions in place of the message, while
 * the other kinds finish inside the switch.
 */
#include "dialogs/TrayMsgElement.h"

#include <algorithm>
#include <vector>

#include "messra/IMDataMgr.h"
#include "platform/Format.h"
#include "setvara/TVPathMgr.h"
#include "uikit/ButtonUI.h"
#include "uikit/ContainerUI.h"
#include "uikit/LabelUI.h"

#include "dialogs/NotificationAlert.h"

using namespace DuiLib;

namespace {

constexpr int kHeadSize = 30;  // picture size class
constexpr int kHeadWidth = 50;
constexpr int kNameHeight = 19;
constexpr int kLineHeight = 16;
constexpr int kCountWidth = 40;
constexpr int kCountHeight = 16;
constexpr int kCountTop = 6;
constexpr int kIgnoreWidth = 30;
constexpr UINT kBottomEllipsis = DT_END_ELLIPSIS | DT_BOTTOM;  // 0x8008
constexpr int kCountFont = 1;
constexpr DWORD kNameColor = 0xFF333333;
constexpr DWORD kLineColor = 0xFF999999;
constexpr DWORD kIgnoreBkColor = 0xFF9CDAFF;

// The image is 20 wide from x = 10, so it sits in the middle of the 40-wide count label, behind
// the centred digits.
constexpr LPCTSTR kCountImage = u"file='main/no_read_news_num.png' stretch='false' dest='10,0,30,13'";
constexpr LPCTSTR kIgnoreNormal = u"file='main/ignore0.png' stretch='false' center='true'";
constexpr LPCTSTR kIgnoreHot = u"file='main/ignore1.png' stretch='false' center='true'";

CLabelUI* MakeLabel(int height, UINT style, DWORD color) {
  auto* label = new CLabelUI;
  label->SetFixedHeight(height);
  label->SetTextStyle(style);
  label->SetTextColor(color);
  // Names and messages are other users' text: never markup.
  label->SetShowHtml(false);
  return label;
}

std::u16string Text(const ProtoValue& msg, const char16_t* key) { return static_cast<const char16_t*>(msg[key]); }
unsigned Number(const ProtoValue& msg, const char16_t* key) { return static_cast<unsigned>(msg[key]); }

// A path goes into an image attribute between quotes; one holding a quote
// would end it early.
std::u16string SafeImagePath(const std::u16string& path) {
  return path.find(u'\'') == std::u16string::npos ? path : std::u16string();
}

// "@" names of a chat entry's mentions, looked up as the sender of that kind
// is; empty when the message mentions nobody.
std::u16string MentionLine(int type, std::uint32_t chatId, const ProtoValue& msg) {
  const ProtoValue& at = msg[u"arrAt"];
  if (!at.isArray() || at.size() == 0) return u"";
  CIMDataMgr& data = CIMDataMgr::Instance();
  std::u16string line;
  for (unsigned i = 0; i < at.size(); ++i) {
    const unsigned who = static_cast<unsigned>(at[i]);
    if (i) line += u"、";
    switch (type) {
      case ALERT_GROUP_MSG: line += data.GetGroupUserName(chatId, who, true); break;
      case ALERT_TMP_GROUP_MSG: line += data.GetUserNameW(who); break;
      case ALERT_FACTION_MSG: line += data.GetFactionRoleName(chatId, who, true); break;
      default: break;
    }
  }
  // Two mentions A and B give "A、B@了你".
  return line + u"@了你";
}

}  // namespace

// Only height and kind are set here; the child controls are made in DoInit.
CTrayMsgElement::CTrayMsgElement(int type, std::uint64_t id) : m_type(type), m_id(id) {
  SetFixedHeight(kRowHeight);
  SetKindCode(kRowKind);
}

CTrayMsgElement::~CTrayMsgElement() = default;

void CTrayMsgElement::DoInit() {
  // Fill calls this each time, so a repeated call must do nothing; otherwise a second tree would
  // be added and the pointers would move to it.
  if (m_layout) return;
  m_layout = new CHorizontalLayoutUI;
  m_head = new CVerticalLayoutUI;
  m_head->SetFixedWidth(kHeadWidth);
  m_text = new CVerticalLayoutUI;
  m_top = new CHorizontalLayoutUI;
  m_bottom = new CHorizontalLayoutUI;
  m_name = MakeLabel(kNameHeight, kBottomEllipsis, kNameColor);
  m_line = MakeLabel(kLineHeight, kBottomEllipsis, kLineColor);
  m_count = MakeLabel(kCountHeight, DT_CENTER, 0xFFFFFFFF);
  m_count->SetFixedWidth(kCountWidth);
  m_count->SetBkImage(kCountImage);
  m_count->SetFont(kCountFont);
  m_count->SetPadding(RECT{0, kCountTop, 0, 0});

  m_ignore = new CButtonUI;
  m_ignore->SetFixedWidth(kIgnoreWidth);
  m_ignore->SetNormalImage(kIgnoreNormal);
  m_ignore->SetHotImage(kIgnoreHot);
  m_ignore->SetBkColor(kIgnoreBkColor);
  // The button carries its row's address, so a handler that gets only the button can find the row;
  // the kind code tells the button apart from a row.
  m_ignore->SetTag(reinterpret_cast<UINT_PTR>(this));
  m_ignore->SetKindCode(kIgnoreKind);
  m_ignore->SetToolTip(u"忽略");
  // A hidden control takes no room in the layout, so the text column has the full width until the
  // button is shown.
  m_ignore->SetVisible(false);

  m_top->Add(m_name);
  m_top->Add(m_count);
  m_bottom->Add(m_line);
  m_text->Add(m_top);
  m_text->Add(m_bottom);
  m_layout->Add(m_head);
  m_layout->Add(m_text);
  m_layout->Add(m_ignore);
  Add(m_layout);
}

// Draws the picture 30 by 30 at 10,5, which leaves 10 free on both sides of the 50-wide column. An
// empty path, or one refused by SafeImagePath, keeps the picture already there.
void CTrayMsgElement::SetHead(const std::u16string& path, bool gray) {
  const std::u16string safe = SafeImagePath(path);
  if (safe.empty()) return;
  const std::u16string image =
      platform::FormatW(u"%sfile='%s' dest='10,5,40,35' roundcorner='4,4'", gray ? u" gray='true' " : u" ",
                        safe.c_str());
  m_head->SetBkImage(image.c_str());
}

void CTrayMsgElement::SetTexts(const std::u16string& name, const std::u16string& line) {
  m_name->SetText(name.c_str());
  m_line->SetText(line.c_str());
}

// Writes an entry into the row and may be called again with newer data. If the user or group isn't
// known it returns early: the count is already new, but picture and texts stay as they were.
void CTrayMsgElement::Fill(const CNotificationData& entry) {
  DoInit();
  // Larger counts show as kMaxShownCount itself, with no sign that there are more.
  m_count->SetText(platform::FormatW(u"%d", std::min(entry.count, kMaxShownCount)).c_str());
  const ProtoValue& msg = entry.lastMsg;
  CIMDataMgr& data = CIMDataMgr::Instance();
  const CTVPathMgr& paths = CTVPathMgr::Instance();
  // The chat lookups take 32-bit ids, so only the low half of m_id is used here.
  const auto chatId = static_cast<std::uint32_t>(m_id);
  const std::u16string text = Text(msg, u"strMsg");
  std::u16string name, line;
  switch (m_type) {
    case ALERT_FRIEND_MSG: {
      const user_info* user = data.GetUserInfo(chatId);
      if (!user) return;
      SetHead(paths.GetUserHeadPath(user->ui16IconId, user->strIconFile, kHeadSize), data.IsShownOffline(chatId));
      SetTexts(user->GetShowName(), text);
      return;
    }
    case ALERT_GROUP_MSG: {
      const group_info* group = data.GetGroupInfo(chatId);
      if (!group) return;
      SetHead(paths.GetGroupHeadPath(group->ui16IconId, group->strIconFile, kHeadSize), false);
      name = group->strGrpName;
      // Names and messages go in as arguments, never as the format, so a percent sign in them
      // stays plain text.
      line = platform::FormatW(u"%s：%s", data.GetGroupUserName(chatId, Number(msg, u"ui32Uid"), true).c_str(),
                               text.c_str());
      break;
    }
    case ALERT_TMP_GROUP_MSG: {
      const tmp_group_info* group = data.GetTmpGroupInfo(chatId);
      if (!group) return;
      SetHead(paths.GetCommonTmpGroupHeadPath(kHeadSize), false);
      name = group->strGrpName;
      line = platform::FormatW(u"%s：%s", data.GetUserNameW(Number(msg, u"ui32Uid")).c_str(), text.c_str());
      break;
    }
    case ALERT_FACTION_MSG: {
      const fac_group_info* group = data.GetFacGroupInfo(chatId);
      if (!group) return;
      SetHead(paths.GetFactionHeadPath(group->ui16IconId, group->strIconFile, kHeadSize, chatId), false);
      name = group->strFacName;
      line = platform::FormatW(u"%s：%s", data.GetFactionRoleName(chatId, Number(msg, u"ui32RoleId"), true).c_str(),
                               text.c_str());
      break;
    }
    case ALERT_FRIEND_APPLY:
      SetHead(paths.GetSystemMsgImagePath(kHeadSize), false);
      SetTexts(u"好友申请", platform::FormatW(u"%s #%u申请加为好友", Text(msg, u"strNick").c_str(),
                                               Number(msg, u"ui32Uid")));
      return;
    case ALERT_SYSTEM_MSG:
      SetHead(paths.GetSystemMsgImagePath(kHeadSize), false);
      SetTexts(u"系统消息", text);
      return;
    case ALERT_GROUP_APPLY:
      SetHead(paths.GetSystemMsgImagePath(kHeadSize), false);
      // An invitation brings the group's name in the message. For an application the group is
      // looked up by id, and an unknown one leaves the name empty: "Li #12申请加入群 #34".
      if (static_cast<int>(msg[u"bInvite"]) != 0) {
        SetTexts(u"入群邀请", platform::FormatW(u"%s #%u邀请你加入群%s #%u", Text(msg, u"strAdminNick").c_str(),
                                                 Number(msg, u"ui32AdminUid"), Text(msg, u"strGrpName").c_str(),
                                                 Number(msg, u"ui32GrpId")));
      } else {
        const unsigned groupId = Number(msg, u"ui32GrpId");
        const group_info* group = data.GetGroupInfo(groupId);
        SetTexts(u"入群申请", platform::FormatW(u"%s #%u申请加入群%s #%u", Text(msg, u"strNick").c_str(),
                                                 Number(msg, u"ui32Uid"), group ? group->strGrpName.c_str() : u"",
                                                 groupId));
      }
      return;
    default:
      return;
  }
  // Group kinds: the chat's name, and the mentions in place of the line.
  const std::u16string mentions = MentionLine(m_type, chatId, msg);
  SetTexts(name, mentions.empty() ? line : mentions);
}

void CTrayMsgElement::SetHover(bool hover) {
  // DoInit makes both controls together, so this one test covers m_count too. Just one of the two
  // shows at a time, and the count comes back when the hover ends.
  if (!m_ignore) return;
  m_ignore->SetVisible(hover);
  m_count->SetVisible(!hover);
}
