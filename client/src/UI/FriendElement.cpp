#include "UI/FriendElement.h"

#include <algorithm>

#include "messra/IMDataMgr.h"
#include "platform/Format.h"
#include "uikit/WinInput.h"
#include "setvara/TVPathMgr.h"
#include "uikit/PaintManagerUI.h"
#include "utilon/GameInfoMgr.h"

#include "UI/ListCommon.h"
#include "UI/ListKinds.h"

using namespace DuiLib;

namespace {

constexpr int kLargeHeight = 52;
constexpr int kCompactHeight = 28;
constexpr UINT kNameStyle = DT_END_ELLIPSIS | DT_BOTTOM;  // 32776
constexpr DWORD kNameColor = 0xFF333333;
constexpr DWORD kSignColor = 0xFF888888;
constexpr int kLargeNameHeight = 24;
constexpr int kLargeSignHeight = 20;

CLabelUI* MakeLabel(int height, DWORD color) {
  auto* label = new CLabelUI;
  if (height > 0) label->SetFixedHeight(height);
  label->SetFont(6);
  label->SetTextColor(color);
  label->SetTextStyle(kNameStyle);
  return label;
}

// A 7-pixel spacer over the unread badge.
CVerticalLayoutUI* MakeBadgeBox(int labelWidth, CLabelUI** badge) {
  auto* box = new CVerticalLayoutUI;
  auto* spacer = new CControlUI;
  spacer->SetFixedHeight(7);
  box->Add(spacer);
  auto* label = new CLabelUI;
  label->SetFixedWidth(labelWidth);
  label->SetFixedHeight(14);
  label->SetBkImage(listcommon::kBadgeImage);
  label->SetTextColor(0xFFFFFFFF);
  label->SetTextStyle(DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  label->SetFont(6);
  box->Add(label);
  box->SetVisible(false);
  *badge = label;
  return box;
}

// The icon sits above its caption: centred, the skin's white default text
// would land on the icon and vanish in the button's light blue. The compact
// row's 30 x 28 button has no room for both: it shows the icon alone, centred,
// and names itself in its tooltip as the other lists' ignore buttons do.
CButtonUI* MakeIgnoreButton(CControlUI* row, bool compact) {
  CButtonUI* button = listcommon::MakeIgnoreButton(kKindFriendIgnore, row);
  if (compact) {
    button->SetToolTip(u"忽略");
    return button;
  }
  button->SetText(u"忽略");
  button->SetFont(9);
  button->SetTextColor(0xFF1B5E9E);
  button->SetHotTextColor(0xFF0E4F91);
  button->SetTextStyle(DT_CENTER | DT_BOTTOM | DT_SINGLELINE);
  button->SetNormalImage(u"file='main/ignore0.png' dest='7,8,23,24'");
  button->SetHotImage(u"file='main/ignore1.png' dest='7,8,23,24'");
  button->SetTextPadding(RECT{0, 0, 0, 6});
  return button;
}

CControlUI* MakeHeadBox(int width, std::uint32_t uid) {
  auto* head = new CControlUI;
  head->SetFixedWidth(width);
  head->SetKindCode(kKindFriendHead);
  head->SetTag(uid);
  return head;
}

// The rest position and the two offsets of a shaking head.
constexpr listcommon::HeadRects kHeadRects[] = {
    {u"10,6,50,46", u"34,30,50,46", u"10,4,30,24", u"18,12,30,24"},
    {u"8,8,48,48", u"32,32,48,48", u"8,6,28,26", u"16,14,28,26"},
    {u"12,8,52,48", u"36,32,52,48", u"12,6,32,26", u"20,14,32,26"},
};

}  // namespace

CFriendElement::CFriendElement(std::uint32_t uid) : m_uid(uid) {
  SetKindCode(kKindFriendRow);
  SetFixedHeight(kLargeHeight);
}

void CFriendElement::BuildParts() {
  BuildLarge();
  BuildCompact();
  m_compact->SetVisible(false);
  Join(m_large);
  Join(m_compact);
  // In the order the list tells a row, so a late row matches an early one.
  ShowViewMode();
  if (m_namesSet) ShowNames();
  if (m_gameSet) ShowGameIcon();
  if (m_headSet) ShowHeadImages();
  ShowUnread();
  if (m_hoverSet) ShowHover();
}

void CFriendElement::BuildLarge() {
  m_large = new CHorizontalLayoutUI;
  m_largeHead = MakeHeadBox(60, m_uid);
  m_large->Add(m_largeHead);

  auto* text = new CVerticalLayoutUI;
  m_largeName = MakeLabel(kLargeNameHeight, kNameColor);
  m_largeSign = MakeLabel(kLargeSignHeight, kSignColor);
  m_largeSign->SetFont(-1);
  text->Add(m_largeName);
  text->Add(m_largeSign);
  m_large->Add(text);

  m_largeRight = new CVerticalLayoutUI;
  m_largeRight->SetFixedWidth(25);
  m_largeGame = new CControlUI;
  m_largeGame->SetFixedHeight(26);
  m_largeRight->Add(m_largeGame);
  m_largeBadgeBox = MakeBadgeBox(20, &m_largeBadge);
  m_largeRight->Add(m_largeBadgeBox);
  m_large->Add(m_largeRight);

  m_largeIgnore = MakeIgnoreButton(this, false);
  m_large->Add(m_largeIgnore);
}

void CFriendElement::BuildCompact() {
  m_compact = new CHorizontalLayoutUI;
  m_compactHead = MakeHeadBox(40, m_uid);
  m_compact->Add(m_compactHead);

  m_compactName = MakeLabel(20, kNameColor);
  m_compact->Add(m_compactName);
  m_compactSign = MakeLabel(20, kSignColor);
  m_compactSign->SetFont(-1);
  m_compact->Add(m_compactSign);

  m_compactBadgeBox = MakeBadgeBox(30, &m_compactBadge);
  m_compactBadgeBox->SetFixedWidth(30);
  m_compact->Add(m_compactBadgeBox);

  m_compactGame = new CControlUI;
  m_compactGame->SetFixedWidth(25);
  m_compact->Add(m_compactGame);

  m_compactIgnore = MakeIgnoreButton(this, true);
  m_compactIgnore->SetFixedHeight(kCompactHeight);
  m_compact->Add(m_compactIgnore);
}

bool CFriendElement::IsShownOffline() const { return CIMDataMgr::Instance().IsShownOffline(m_uid); }

bool CFriendElement::IsLargeShown() const { return m_largeMode && IsVisible(); }

void CFriendElement::SetNames(const std::u16string& name, const std::u16string& signature) {
  m_shownName = name.empty() ? platform::FormatW(u"%u", m_uid) : name;
  m_signature = signature;
  m_namesSet = true;
  if (HasParts()) ShowNames();
}

void CFriendElement::ShowNames() {
  m_largeName->SetText(m_shownName.c_str());
  m_compactName->SetText(m_shownName.c_str());
  m_compactName->SetFixedWidth(std::min(listcommon::TextWidth(this, 6, m_shownName), 120));
  m_largeSign->SetText(m_signature.c_str());
  // Without a signature the name moves down half a line: level with the head,
  // not at the top of the row.
  m_largeName->SetFixedHeight(m_signature.empty() ? kLargeNameHeight + kLargeSignHeight / 2 : kLargeNameHeight);
  m_compactSign->SetText(m_signature.empty() ? u"" : (u" " + m_signature).c_str());
}

void CFriendElement::SetUnread(int count) {
  m_unread = count;
  if (HasParts()) ShowUnread();
}

void CFriendElement::ShowUnread() {
  const int count = m_unread;
  const bool shown = count >= 1 && !m_hover;
  m_largeBadgeBox->SetVisible(shown);
  m_compactBadgeBox->SetVisible(shown);
  if (!shown) return;
  const std::u16string text = listcommon::BadgeText(count);
  m_largeBadge->SetText(text.c_str());
  m_compactBadge->SetText(text.c_str());
}

void CFriendElement::SetHover(bool hover) {
  m_hover = hover;
  m_hoverSet = true;
  if (HasParts()) ShowHover();
}

void CFriendElement::ShowHover() {
  const bool hover = m_hover;
  m_largeIgnore->SetVisible(hover);
  m_compactIgnore->SetVisible(hover);
  m_largeRight->SetVisible(!hover);
  m_compactBadgeBox->SetVisible(!hover);
  m_compactGame->SetVisible(!hover);
  ShowUnread();
  m_gameSet = true;
  ShowGameIcon();
  m_largeRight->SetVisible(m_largeGame->IsVisible() || m_largeBadgeBox->IsVisible());
}

void CFriendElement::SetViewMode(int flags) {
  m_viewFlags = flags;
  m_largeMode = (flags & 0x0F) != 0 || IsSelected();
  SetFixedHeight(m_largeMode ? kLargeHeight : kCompactHeight);
  if (HasParts()) ShowViewMode();
}

void CFriendElement::ShowViewMode() {
  m_large->SetVisible(m_largeMode);
  m_compact->SetVisible(!m_largeMode);
}

bool CFriendElement::Select(bool bSelect, bool bTriggerEvent) {
  const bool result = CListContainerElementUI::Select(bSelect, bTriggerEvent);
  SetViewMode(m_viewFlags);
  listcommon::FocusIfWindowIdle(this);
  return result;
}

void CFriendElement::SetHeadImages(int state) {
  m_headPaths[0].clear();
  ShakeHead(state);
}

void CFriendElement::ShakeHead(int state) {
  m_headState = state < 0 || state > 2 ? 0 : state;
  m_headSet = true;
  if (HasParts()) ShowHeadImages();
}

void CFriendElement::ShowHeadImages() {
  const listcommon::HeadRects& rects = kHeadRects[m_headState];
  const bool offline = IsShownOffline();
  const char16_t* largeOverlay = nullptr;
  const char16_t* compactOverlay = nullptr;
  switch (m_presence) {
    case 6:
      largeOverlay = compactOverlay = u"loginstatusimage/status_gaming.png";
      break;
    case 2:
      largeOverlay = compactOverlay = u"loginstatusimage/status_leave.png";
      break;
    case 3:
      largeOverlay = u"loginstatusimage/status_busy_max.png";
      compactOverlay = u"loginstatusimage/status_busy_min.png";
      break;
    default:
      break;
  }
  if (m_headPaths[0].empty()) {
    const CTVPathMgr& paths = CTVPathMgr::Instance();
    // A path that could close the quoted value is never put into the image string.
    auto resolve = [&](int size) {
      std::u16string path = paths.GetUserHeadPath(m_headNumber, m_customHead, size);
      return listcommon::IsSafeImagePath(path) ? path : paths.GetUserHeadPath(m_headNumber, u"", size);
    };
    m_headPaths[0] = resolve(40);
    m_headPaths[1] = resolve(20);
  }
  auto head = [&](const std::u16string& path, const char16_t* dest, const char16_t* corner) {
    std::u16string image = platform::FormatW(u"file='%s' dest='%s' roundcorner='%s'", path.c_str(), dest, corner);
    if (offline) image += u" gray='true'";
    return image;
  };
  auto overlay = [&](const char16_t* file, const char16_t* dest) {
    if (offline || !file) return std::u16string();
    return platform::FormatW(u"file='%s' dest='%s'", file, dest);
  };
  m_largeHead->SetBkImage(head(m_headPaths[0], rects.largeHead, u"6,6").c_str());
  m_compactHead->SetBkImage(head(m_headPaths[1], rects.smallHead, u"4,4").c_str());
  m_largeHead->SetForeImage(overlay(largeOverlay, rects.largeMark).c_str());
  m_compactHead->SetForeImage(overlay(compactOverlay, rects.smallMark).c_str());
}

void CFriendElement::SetGameIcon(std::uint16_t gameId, std::uint8_t device) {
  m_gameId = gameId;
  m_device = device;
  m_gameSet = true;
  if (HasParts()) ShowGameIcon();
}

void CFriendElement::ShowGameIcon() {
  const std::uint16_t gameId = m_gameId;
  const std::uint8_t device = m_device;
  if (IsShownOffline() || m_hover) {
    m_largeGame->SetVisible(false);
    m_compactGame->SetVisible(false);
    return;
  }
  m_largeGame->SetVisible(true);
  m_compactGame->SetVisible(true);
  std::u16string icon;
  std::u16string tip;
  const std::u16string game = GameInfoMgr::Instance().GetGameName(gameId);
  if (!game.empty()) {
    icon = CTVPathMgr::Instance().GetGameIconPath(gameId, 25);
    tip = platform::FormatW(u"《%s》游戏中", game.c_str());
  } else if (device == 2 || device == 3) {
    icon = u"main/platform_phone.png";
    tip = u"移动端在线";
  } else {
    icon = u"main/platform_pc.png";
    tip = u"电脑在线";
  }
  if (!listcommon::IsSafeImagePath(icon)) icon.clear();
  m_largeGame->SetBkImage(icon.empty() ? u"" : platform::FormatW(u"file='%s' dest='2,8,20,26'", icon.c_str()).c_str());
  m_compactGame->SetBkImage(icon.empty() ? u"" : platform::FormatW(u"file='%s' dest='2,5,20,23'", icon.c_str()).c_str());
  m_largeGame->SetToolTip(tip.c_str());
  m_compactGame->SetToolTip(tip.c_str());
}

namespace {

struct StarHeaderLook {
  int rowHeight;
  int labelHeight;
  const char16_t* background;
  RECT textPadding;
};
constexpr StarHeaderLook kStarLooks[] = {
    {24, 20, u"file='main/star_letter.png' dest='0,0,16,16'", {23, 3, 0, 0}},
    {29, 25, u"file='main/acc_friend_letter.png' dest='0,4,16,20'", {23, 6, 0, 0}},
};

}  // namespace

CFriendKindElement::CFriendKindElement(std::uint8_t starGroup) : m_starGroup(starGroup ? 1 : 0) {
  const StarHeaderLook& look = kStarLooks[m_starGroup];
  SetKindCode(kKindListHeader);
  SetEnabled(false);
  SetContextMenuUsed(true);
  SetFixedHeight(look.rowHeight);
  auto* column = new CVerticalLayoutUI;
  m_label = new CLabelUI;
  m_label->SetFont(0);
  m_label->SetTextStyle(0);
  // Disabling the row leaves its children enabled; the caption must draw in its disabled colour, not in the
  // window's default text colour (white under the skins).
  m_label->SetEnabled(false);
  m_label->SetDisabledTextColor(0xFF333333);
  m_label->SetFixedWidth(200);
  m_label->SetFixedHeight(look.labelHeight);
  m_label->SetPadding(RECT{10, 0, 0, 0});
  m_label->SetBkImage(look.background);
  m_label->SetTextPadding(look.textPadding);
  column->Add(m_label);
  auto* line = new CControlUI;
  line->SetFixedHeight(1);
  line->SetBkColor(0xFFCCCCCC);
  column->Add(line);
  Add(column);
  SetCounts(0, 0);
}

void CFriendKindElement::SetCounts(int online, int total) {
  const char16_t* format = m_starGroup == 0 ? u"亲密好友(%d/%d)" : u"Mivora好友(%d/%d)";
  m_label->SetText(platform::FormatW(format, online, total).c_str());
}

CLetterElement::CLetterElement(char16_t letter) {
  SetKindCode(kKindListHeader);
  SetEnabled(false);
  SetContextMenuUsed(true);
  SetFixedHeight(23);
  m_label = new CLabelUI;
  m_label->SetFixedWidth(25);
  m_label->SetFixedHeight(25);
  m_label->SetPadding(RECT{11, 0, 0, 0});
  m_label->SetText(std::u16string(1, letter).c_str());
  m_label->SetFont(8);
  m_label->SetTextStyle(0);
  m_label->SetTextPadding(RECT{0, 4, 0, 0});
  m_label->SetEnabled(false);  // same reason as the star header's caption
  m_label->SetDisabledTextColor(0xFF777777);
  Add(m_label);
}
