// The faction group window over the IM library's data manager: the profile
// page, the member order by guild title, the rows, the menu by member and
// the tip of a role without a user.

#include "dialogs/FacGroupInfoDlg.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "ProfileTestSupport.h"
#include "TestSupport.h"
#include "WindowTestHelpers.h"
#include "dialogs/CommonDlgMgr.h"
#include "messra/GroupInfo.h"
#include "uikit/LabelUI.h"
#include "uikit/ListUI.h"
#include "uikit/OptionUI.h"
#include "uikit/WinUser.h"

using namespace DuiLib;
using namespace profiletest;
using dialogstest::WaitFor;

namespace {

constexpr std::uint32_t kFaction = 7;
constexpr std::uint32_t kLeader = 20001, kElite = 20002, kFriend = 20003;

class FacGroupInfoDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetData(true);
    AddUser(kLeader, u"Leader");  // offline
    AddUser(kElite, u"Elite").ui8State = 1;
    AddUser(kFriend, u"Pal", true).ui8State = 1;
    fac_group_info& f = CIMDataMgr::Instance().UpsertFacGroup(kFaction);
    f.ui32LocalId = kFaction;
    f.ui32GameId = 3;
    f.ui32ServId = 12;
    f.ui32FacId = 4711;
    f.strServName = u"龙腾一区";
    f.strFacName = u"血色公会";
    f.strPurpose = u"每晚八点攻城";
    f.strOwnerKey = u"k1";
    Role(u"k1", kLeader, 101, u"老大", u"帮主");
    Role(u"k2", kElite, 102, u"剑客", u"精英");
    Role(u"k3", kFriend, 103, u"医师", u"龙头");  // a title outside the list
    Role(u"k4", 0, 104, u"无名", u"");           // no user plays it; no title
    Role(u"k5", kSelf, 105, u"自己", u"精英");
    f.vctMyRoles = {u"k5"};
    f.strCurRole = u"k5";
  }
  void TearDown() override {
    dialogstest::CloseMenus();
    CloseAllWindows();
  }

  static void Role(const char16_t* key, std::uint32_t uid, std::uint32_t roleId, const char16_t* name,
                   const char16_t* title) {
    fac_group_member_info& m = CIMDataMgr::Instance().GetFacGroupInfo(kFaction)->mapMembers[key];
    m.ui32Uid = uid;
    m.ui32RoleId = roleId;
    m.strRoleName = name;
    m.strTitle = title;
  }
  CFacGroupInfoDlg* Open() {
    CFacGroupInfoDlg* dlg = CCommonDlgMgr::Instance().ShowFacGroupInfoDlg(kFaction, nullptr);
    EXPECT_NE(dlg, nullptr);
    if (dlg) h = dlg->GetHWND();
    return dlg;
  }
  std::vector<std::u16string> Keys(CFacGroupInfoDlg* dlg) {
    std::vector<std::u16string> keys;
    CListUI* list = dlg->GetMemberList();
    for (int i = 0; i < list->GetCount(); ++i)
      keys.push_back(reinterpret_cast<CFacGroupInfoDlg::MemberListData*>(list->GetItemAt(i)->GetTag())->strKey);
    return keys;
  }
  CFacMemInfoElement* Row(CFacGroupInfoDlg* dlg, const char16_t* key) {
    CListUI* list = dlg->GetMemberList();
    for (int i = 0; i < list->GetCount(); ++i) {
      auto* row = static_cast<CFacMemInfoElement*>(list->GetItemAt(i));
      if (reinterpret_cast<CFacGroupInfoDlg::MemberListData*>(row->GetTag())->strKey == key) return row;
    }
    return nullptr;
  }

  kittest::ScopedFixedMeasurer m_measurer;
  HWND h = nullptr;
};

TEST_F(FacGroupInfoDlgTest, ProfileAndMembersByTitle) {
  kittest::ScopedQtMeasurer drawn;  // pictured: laid out in the fonts it is drawn in
  CFacGroupInfoDlg* dlg = Open();
  ASSERT_NE(dlg, nullptr);
  EXPECT_EQ(Text(h, u"redit_title"), u"血色公会 #4711");
  EXPECT_EQ(Text(h, u"redit_sign"), u"龙腾一区 - 自己");
  EXPECT_EQ(Text(h, u"redit_fac_owner"), u"老大 #101");
  EXPECT_EQ(Text(h, u"redit_fac_id"), u"4711");
  EXPECT_EQ(Text(h, u"lb_member_num"), u"总共{c #119cff} 5 {/c}个成员");
  // The offline leader first; self first among the elite; titles outside the list last.
  EXPECT_EQ(Keys(dlg), (std::vector<std::u16string>{u"k1", u"k5", u"k2", u"k3", u"k4"}));
  EXPECT_EQ(std::u16string(Row(dlg, u"k4")->Title()->GetText()), u"帮众");
  EXPECT_EQ(std::u16string(Row(dlg, u"k2")->RoleName()->GetText()), u"剑客");
  EXPECT_TRUE(Shot(h, "faction-info.png"));
  Notify(h, u"opt_member_list", u"click");
  EXPECT_TRUE(Visible(h, u"vlt_member_list"));
  EXPECT_FALSE(Visible(h, u"vlt_fac_info"));
  // The open page's tab, not the first, stands out.
  EXPECT_TRUE(static_cast<COptionUI*>(Control(h, u"opt_member_list"))->IsSelected());
  EXPECT_FALSE(static_cast<COptionUI*>(Control(h, u"opt_fac_info"))->IsSelected());
  EXPECT_TRUE(Shot(h, "faction-members.png"));

  // A second call brings the same window; closing forgets it.
  EXPECT_EQ(CCommonDlgMgr::Instance().ShowFacGroupInfoDlg(kFaction, nullptr), dlg);
  const HWND hDlg = h;
  Notify(h, u"btn_close", u"click");
  EXPECT_TRUE(WaitFor([hDlg] { return !IsWindow(hDlg); }));
  EXPECT_EQ(CCommonDlgMgr::Instance().TablesForTesting().facGroupDlgs.count(kFaction), 0u);
}

TEST_F(FacGroupInfoDlgTest, ALongPurposeIsShownWhole) {
  std::u16string purpose;
  for (int i = 0; i < 10; ++i) purpose += u"第" + std::u16string(1, static_cast<char16_t>(u'0' + i)) + u"条\r\n";
  CIMDataMgr::Instance().GetFacGroupInfo(kFaction)->strPurpose = purpose;
  CFacGroupInfoDlg* dlg = Open();
  ASSERT_NE(dlg, nullptr);
  EXPECT_GT(Control(h, u"hlt_fac_purpose")->GetFixedHeight(), 74);
  CIMDataMgr::Instance().GetFacGroupInfo(kFaction)->strPurpose = u"短";
  IMMain::Instance().IMEventProcess(IMEVT_FACTION_GROUP_INFO_CHANGED, 0, kFaction, ProtoValue());
  Drain();
  // One line: its height, 4 a line and 14 around it.
  const int oneLine = Control(h, u"hlt_fac_purpose")->GetFixedHeight();
  EXPECT_GE(oneLine, 30);
  EXPECT_LT(oneLine, 74);
}

TEST_F(FacGroupInfoDlgTest, MenuAndTipFollowTheMembersUser) {
  CFacGroupInfoDlg* dlg = Open();
  ASSERT_NE(dlg, nullptr);
  Notify(h, u"opt_member_list", u"click");
  CPaintManagerUI::FromWindow(h)->UpdateLayout();
  struct Case {
    const char16_t* key;
    std::vector<unsigned int> items;
  };
  const Case cases[] = {
      {u"k3", {89, 95}},  // a friend
      {u"k2", {96, 95}},  // anyone else
      {u"k5", {95}},      // self
      {u"k4", {95}},      // no user
  };
  CListUI* list = dlg->GetMemberList();
  for (const Case& c : cases) {
    list->SelectItem(list->GetItemIndex(Row(dlg, c.key)), false, false);
    EXPECT_EQ(dlg->MemberMenuItems(), c.items);
  }
  // Over the head of a role without a user: a tip instead of the card.
  CControlUI* head = Row(dlg, u"k4")->Head();
  const RECT rc = head->GetPos();
  SendMessageW(h, WM_MOUSEMOVE, 0, MAKELPARAM((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2));
  EXPECT_EQ(std::u16string(head->GetToolTip()), u"该用户长期未上线，无法获取用户信息");
}

// A member change names the member by its role id: that row is written
// again and put where its title now ranks, a role not shown yet brings the
// whole list again, another faction's change is not this window's.
TEST_F(FacGroupInfoDlgTest, MemberChangesRewriteAndPlaceTheRowOfTheirRole) {
  CFacGroupInfoDlg* dlg = Open();
  ASSERT_NE(dlg, nullptr);
  fac_group_info& f = *CIMDataMgr::Instance().GetFacGroupInfo(kFaction);
  using Order = std::vector<std::u16string>;
  struct Step {
    const char* what;
    std::function<void()> change;
    unsigned int p1;
    std::uint32_t role;
    const char16_t* key;
    const char16_t* name;   // the row's role name afterwards; null: not looked at
    const char16_t* title;  // the row's title afterwards; null: not looked at
    Order order;            // empty: not looked at
  };
  const Step rows[] = {
      {"a role of this faction", [&] { f.mapMembers[u"k2"].strRoleName = u"剑圣"; }, kFaction, 102, u"k2", u"剑圣",
       nullptr, {}},
      {"any faction (0)", [&] { f.mapMembers[u"k3"].strRoleName = u"药师"; }, 0, 103, u"k3", u"药师", nullptr, {}},
      {"another faction", [&] { f.mapMembers[u"k2"].strRoleName = u"不是"; }, kFaction + 1, 102, u"k2", u"剑圣",
       nullptr, {}},
      {"a role not shown yet", [] { Role(u"k6", kElite, 106, u"新人", u"帮众"); }, kFaction, 106, u"k6", u"新人",
       nullptr, {u"k1", u"k5", u"k2", u"k6", u"k3", u"k4"}},
      {"a promotion", [&] { f.mapMembers[u"k2"].strTitle = u"副帮主"; }, kFaction, 102, u"k2", nullptr, u"副帮主",
       {u"k1", u"k2", u"k5", u"k6", u"k3", u"k4"}},
      {"a new role of a higher title", [] { Role(u"k7", 0, 107, u"长者", u"长老"); }, kFaction, 107, u"k7", nullptr,
       u"长老", {u"k1", u"k2", u"k7", u"k5", u"k6", u"k3", u"k4"}},
      {"a promotion another faction's event names", [&] { f.mapMembers[u"k3"].strTitle = u"帮主"; }, kFaction + 1,
       103, u"k3", nullptr, u"龙头", {u"k1", u"k2", u"k7", u"k5", u"k6", u"k3", u"k4"}},
      // Two leaders: the online one first.
      {"the same promotion for any faction", [] {}, 0, 103, u"k3", nullptr, u"帮主",
       {u"k3", u"k1", u"k2", u"k7", u"k5", u"k6", u"k4"}},
  };
  for (const Step& r : rows) {
    SCOPED_TRACE(r.what);
    r.change();
    IMMain::Instance().IMEventProcess(IMEVT_FACTION_MEMBER_CHANGED, r.p1, static_cast<long>(r.role), ProtoValue());
    Drain();
    CFacMemInfoElement* row = Row(dlg, r.key);
    ASSERT_NE(row, nullptr);
    if (r.name) {
      EXPECT_EQ(std::u16string(row->RoleName()->GetText()), r.name);
    }
    if (r.title) {
      EXPECT_EQ(std::u16string(row->Title()->GetText()), r.title);
    }
    if (!r.order.empty()) {
      EXPECT_EQ(Keys(dlg), r.order);
    }
  }
  EXPECT_EQ(dlg->GetMemberList()->GetCount(), 7);
}

}  // namespace
