/*
 * Builds one quick-search row on demand and opens the chat of its contact. DoInit sets only the
 * height and kind code; BuildParts later creates the children from the public name and head
 * fields, which must be filled by then. The contact kind picks the head image, and the kind
 * together with membership picks the images and codes of the buttons.
 */
#include "UI/SearchResultElement1.h"

#include <algorithm>

#include "dialogs/PaneloraLibAgent.h"
#include "messra/IMDataMgr.h"
#include "platform/Format.h"
#include "setvara/TVPathMgr.h"
#include "uikit/ButtonUI.h"
#include "uikit/ContainerUI.h"
#include "uikit/LabelUI.h"
#include "uikit/PaintManagerUI.h"

#include "UI/ListCommon.h"
#include "UI/ListKinds.h"

using namespace DuiLib;

namespace {

constexpr int kRowHeight = 26;
constexpr int kNameMaxWidth = 200;
constexpr char16_t kInfo0[] = u"file='main/btn_check_info0.png' stretch='false' center='true' dest='4,2,26,24'";
constexpr char16_t kInfo1[] = u"file='main/btn_check_info1.png' stretch='false' center='true' dest='4,2,26,24'";
constexpr char16_t kList0[] = u"file='main/btn_check_list0.png' stretch='false' center='true' dest='4,2,26,24'";
constexpr char16_t kList1[] = u"file='main/btn_check_list1.png' stretch='false' center='true' dest='4,2,26,24'";

// A width of 0 sets no fixed width and leaves the size to the parent layout.
CHorizontalLayoutUI* Box(int width) {
  auto* box = new CHorizontalLayoutUI;
  if (width > 0) box->SetFixedWidth(width);
  return box;
}

// Images and kind code are set together so that a button's look and its action cannot drift apart.
void SetImages(CButtonUI* button, const char16_t* normal, const char16_t* hot, int kind) {
  button->SetNormalImage(normal);
  button->SetHotImage(hot);
  button->SetKindCode(kind);
}

}  // namespace

CSearchResultElement1::CSearchResultElement1(int kind, std::uint32_t id) : m_kind(kind), m_id(id) {}

CSearchResultElement1::~CSearchResultElement1() = default;

void CSearchResultElement1::DoInit() {
  // The height is fixed before any child exists, so the list can place the row without building
  // it.
  SetFixedHeight(kRowHeight);
  SetKindCode(kKindSearchRow);
}

void CSearchResultElement1::BuildParts() {
  m_content = Box(0);
  m_headBox = Box(30);
  m_spacer = Box(10);
  m_textBox = Box(175);
  m_buttonBox = Box(63);
  m_nameLabel = new CLabelUI;
  m_idLabel = new CLabelUI;
  m_profileButton = new CButtonUI;
  m_panelButton = new CButtonUI;
  m_content->Add(m_headBox);
  m_content->Add(m_spacer);
  m_content->Add(m_textBox);
  // This blank control has no fixed width; it takes up the spare room and pushes the button box to
  // the right.
  m_content->Add(new CControlUI);
  m_content->Add(m_buttonBox);
  m_textBox->Add(m_nameLabel);
  m_textBox->Add(m_idLabel);
  m_buttonBox->Add(m_profileButton);
  m_buttonBox->Add(m_panelButton);

  m_nameLabel->SetText(m_name.c_str());
  m_nameLabel->SetTextColor(0xFF333333);
  // The label is as wide as its text up to the limit: a name measuring 120 gets 120, one measuring
  // 260 gets 200.
  m_nameLabel->SetFixedWidth(std::min(listcommon::TextWidth(this, 0, m_name), kNameMaxWidth));
  const std::u16string number = platform::FormatW(u" #%u", m_id);
  m_idLabel->SetText(number.c_str());
  m_idLabel->SetTextColor(0xff808080);
  m_idLabel->SetFixedWidth(listcommon::TextWidth(this, 0, number) + 5);

  m_profileButton->SetFixedWidth(28);
  m_profileButton->SetToolTip(u"查看资料");
  m_panelButton->SetFixedWidth(28);
  m_panelButton->SetToolTip(u"到主面板中查看");
  m_buttonBox->SetVisible(false);

  const CTVPathMgr& paths = CTVPathMgr::Instance();
  std::u16string head;
  switch (m_kind) {
    case CONTACT_FRIEND: head = paths.GetUserHeadPath(m_headNumber, m_customHead, 25); break;
    case CONTACT_GROUP: head = paths.GetGroupHeadPath(m_headNumber, m_customHead, 25); break;
    case CONTACT_TMP_GROUP: head = paths.GetCommonTmpGroupHeadPath(25); break;
    case CONTACT_FACTION: head = paths.GetFactionHeadPath(m_headNumber, m_customHead, 25, 0); break;
    default: break;
  }
  std::u16string image;
  // The path is placed inside a quoted attribute, so it is checked first. An empty or refused path
  // leaves the row without a head image.
  if (!head.empty() && listcommon::IsSafeImagePath(head))
    image = platform::FormatW(u"file='%s' dest='%s' roundcorner='3,3,3,3'", head.c_str(), u"10,3,30,23");

  CIMDataMgr& data = CIMDataMgr::Instance();
  // Buttons get images and a code only when the contact library confirms the friendship or
  // membership. For other contacts they stay without either.
  if (data.IsFriend(m_id) && m_kind == CONTACT_FRIEND) {
    // The attribute is appended only to an existing image text, as it means nothing without a
    // file.
    if (!image.empty() && data.IsShownOffline(m_id)) image += u" gray='true'";
    SetImages(m_profileButton, kInfo0, kInfo1, kKindSearchUserInfo);
    SetImages(m_panelButton, kList0, kList1, kKindSearchLocateFriend);
  } else if (m_kind == CONTACT_GROUP && data.IsGroupMember(m_id)) {
    SetImages(m_profileButton, kInfo0, kInfo1, kKindSearchGroupInfo);
    SetImages(m_panelButton, kList0, kList1, kKindSearchLocateGroup);
  } else if (m_kind == CONTACT_TMP_GROUP && data.IsTmpGroupMember(m_id)) {
    // Discussion groups hide the number and set up only the panel button; there is no profile code
    // for them.
    m_idLabel->SetVisible(false);
    SetImages(m_panelButton, kList0, kList1, kKindSearchLocateTmpGroup);
  } else if (m_kind == CONTACT_FACTION && data.IsFactionMember(m_id)) {
    m_idLabel->SetVisible(false);
    SetImages(m_profileButton, kInfo0, kInfo1, kKindSearchFactionInfo);
    SetImages(m_panelButton, kList0, kList1, kKindSearchLocateFaction);
  }
  // Set after the branches because the friend branch may still add the grey attribute.
  m_headBox->SetBkImage(image.c_str());
  Join(m_content);
}

void CSearchResultElement1::OpenChat() {
  CPaneloraLibAgent& agent = CPaneloraLibAgent::Instance();
  // A kind outside these four opens nothing.
  switch (m_kind) {
    case CONTACT_FRIEND: agent.OpenUserChatDlg(m_id); break;
    case CONTACT_GROUP: agent.OpenGroupChatDlg(m_id); break;
    case CONTACT_TMP_GROUP: agent.OpenTmpGroupChatDlg(m_id); break;
    case CONTACT_FACTION: agent.OpenFacGroupChatDlg(m_id); break;
    default: break;
  }
}
