// The unread-message tray popup over the real alert queue, the IM library's
// data manager and the library bus: what each row shows, which senders get a
// row, how the window follows the queue, and when it hides.

#include "dialogs/MsgTrayTipDlg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "WindowTestHelpers.h"
#include "dialogs/IMWindowMsg.h"
#include "dialogs/NotificationAlert.h"
#include "dialogs/PaneloraLibAgent.h"
#include "dialogs/TrayMsgElement.h"
#include "fundra/LibShareAgent.h"
#include "messra/IMDataMgr.h"
#include "messra/IMMain.h"
#include "platform/Text.h"
#include "uikit/ButtonUI.h"
#include "uikit/LabelUI.h"
#include "uikit/ListUI.h"
#include "uikit/MenuWnd.h"
#include "uikit/WinUser.h"
#include "uikit/WindowShot.h"
#include "utilon/WindowUtils.h"

using namespace DuiLib;
using dialogstest::WaitFor;
using dialogstest::WindowRect;

namespace {

constexpr std::uint32_t kAlice = 10001, kBob = 10002, kCarol = 10003;
constexpr std::uint32_t kGroup = 20001, kTmpGroup = 30001, kFaction = 40001;

// What the chat library hears on the bus: the popped entries, as they were
// when they came.
class ChatSide : public ILibShareListener {
 public:
  bool OnLibShareEvent(int code, const ProtoValue& request, ProtoValue&) override {
    if (code != LIBSHARE_POP_MSG_DLG) return false;
    auto* entry = reinterpret_cast<CNotificationData*>(static_cast<std::uint64_t>(request[u"pData"]));
    const auto& list = CNotificationAlert::Instance().GetMsgList();
    const bool queued = std::find(list.begin(), list.end(), entry) != list.end();
    popped.push_back(queued ? std::to_string(entry->type) + ":" + std::to_string(entry->id) : "gone");
    if (onPop) onPop();
    return true;
  }
  std::vector<std::string> popped;
  std::function<void()> onPop;
};

class ImEvents : public IMEventListener {
 public:
  void OnIMEvent(unsigned long event, unsigned int, long, const ProtoValue&) override { seen.push_back(event); }
  std::vector<unsigned long> seen;
};

ProtoValue Msg(const char16_t* text, std::uint32_t uid = 0) {
  ProtoValue m(ProtoValue::ObjectType);
  m[u"strMsg"] = text;
  if (uid) m[u"ui32Uid"] = uid;
  return m;
}

std::u16string Text(CControlUI* c) { return c ? std::u16string(c->GetText()) : u"<none>"; }

class TrayPopupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    queue.Clear();
    CIMDataMgr& data = CIMDataMgr::Instance();
    data.ClearAllData();
    user_info& alice = data.UpsertUser(kAlice);
    alice.strNick = u"Alice";
    alice.strRemark = u"小艾";
    alice.ui8State = IMSTATE_ONLINE;
    data.UpsertUser(kBob).strNick = u"Bob";
    data.UpsertUser(kCarol).strNick = u"Carol";  // offline
    group_info& group = data.UpsertGroup(kGroup);
    group.strGrpName = u"周末副本群";
    group.mapMembers[kBob].ui32Uid = kBob;
    group.mapMembers[kBob].strNick = u"队长";
    data.UpsertTmpGroup(kTmpGroup).strGrpName = u"三人讨论组";
    fac_group_info& faction = data.UpsertFacGroup(kFaction);
    faction.strFacName = u"血色公会";
    faction.mapMembers[u"r7"].ui32RoleId = 7;
    faction.mapMembers[u"r7"].strRoleName = u"剑客";
    faction.mapMembers[u"r8"].ui32RoleId = 8;
    faction.mapMembers[u"r8"].strRoleName = u"医师";
    CLibShareAgent::Instance().AddListener(&chat);
  }
  void TearDown() override {
    CLibShareAgent::Instance().RemoveListener(&chat);
    dialogstest::CloseMenus();
    if (CMsgTrayTipDlg::s_pDlg) DestroyWindow(CMsgTrayTipDlg::s_pDlg->GetHWND());
    WaitFor([] { return !CMsgTrayTipDlg::s_pDlg; });
    for (const auto& [type, id] : m_muted) queue.SetMsgIgnored(type, id, false);
    queue.Clear();
    CIMDataMgr::Instance().ClearAllData();
  }

  // A fresh popup over what the queue holds now.
  CMsgTrayTipDlg* Show() {
    EXPECT_TRUE(WaitFor([] { return !CMsgTrayTipDlg::s_pDlg; }));
    CMsgTrayTipDlg* dlg = CMsgTrayTipDlg::ShowDlg();
    EXPECT_NE(dlg, nullptr);
    return dlg;
  }
  void Mute(int type, std::uint64_t id) {
    queue.SetMsgIgnored(type, id, true);
    m_muted.emplace_back(type, id);
  }
  static bool Gone(HWND h) { return WaitFor([h] { return !IsWindow(h); }); }

  CNotificationAlert& queue = CNotificationAlert::Instance();
  ChatSide chat;
  kittest::TestScreens screens{{ScreenMonitor{RECT{0, 0, 1280, 1024}, RECT{0, 0, 1280, 984}, true}}};

 private:
  std::vector<std::pair<int, std::uint64_t>> m_muted;
};

TEST_F(TrayPopupTest, EachAlertTypeFillsItsRow) {
  ProtoValue at = Msg(u"集合了", kBob);
  at[u"arrAt"] = ProtoValue(ProtoValue::ArrayType);
  at[u"arrAt"].append(kAlice);
  at[u"arrAt"].append(kBob);
  ProtoValue facAt = Msg(u"开团");
  facAt[u"ui32RoleId"] = 7u;
  facAt[u"arrAt"] = ProtoValue(ProtoValue::ArrayType);
  facAt[u"arrAt"].append(8u);
  ProtoValue fac = Msg(u"今晚攻城");
  fac[u"ui32RoleId"] = 7u;
  ProtoValue apply(ProtoValue::ObjectType);
  apply[u"strNick"] = u"Carol";
  apply[u"ui32Uid"] = kCarol;
  ProtoValue invite(ProtoValue::ObjectType);
  invite[u"bInvite"] = 1u;
  invite[u"strAdminNick"] = u"老王";
  invite[u"ui32AdminUid"] = 10009u;
  invite[u"strGrpName"] = u"新手村";
  invite[u"ui32GrpId"] = 20005u;
  ProtoValue join(ProtoValue::ObjectType);
  join[u"bInvite"] = 0u;
  join[u"strNick"] = u"Carol";
  join[u"ui32Uid"] = kCarol;
  join[u"ui32GrpId"] = kGroup;
  ProtoValue joinUnknown = join;
  joinUnknown[u"ui32GrpId"] = 29999u;

  struct Row {
    const char* name;
    int type;
    std::uint64_t id;
    ProtoValue msg;
    std::u16string rowName, line;
    const char16_t* head;  // part of the head picture's path; null: no picture
    bool gray;
  };
  const Row rows[] = {
      {"friend online, remark as name", 1, kAlice, Msg(u"<b>在吗</b>"), u"小艾", u"<b>在吗</b>", u"head/user/", false},
      {"friend offline is gray", 1, kCarol, Msg(u"晚安"), u"Carol", u"晚安", u"head/user/", true},
      {"unknown friend: empty row", 1, 10077, Msg(u"hi"), u"", u"", nullptr, false},
      {"group: card name of the sender", 2, kGroup, Msg(u"开打", kBob), u"周末副本群", u"队长：开打", u"head/group/",
       false},
      {"group mentions replace the line", 2, kGroup, at, u"周末副本群", u"小艾、队长@了你", u"head/group/", false},
      {"unknown group: empty row", 2, 29999, Msg(u"x", kBob), u"", u"", nullptr, false},
      {"discussion group", 3, kTmpGroup, Msg(u"好的", kAlice), u"三人讨论组", u"小艾：好的", u"tmpgroup_", false},
      {"faction: role name", 4, kFaction, fac, u"血色公会", u"剑客：今晚攻城", u"head/faction/", false},
      {"faction mentions by role", 4, kFaction, facAt, u"血色公会", u"医师@了你", u"head/faction/", false},
      {"friend request", 5, kCarol, apply, u"好友申请", u"Carol #10003申请加为好友", u"sysmsg_", false},
      {"system message", 6, 7, Msg(u"维护通知"), u"系统消息", u"维护通知", u"sysmsg_", false},
      {"group invitation", 7, 1, invite, u"入群邀请", u"老王 #10009邀请你加入群新手村 #20005", u"sysmsg_", false},
      {"group application", 7, 2, join, u"入群申请", u"Carol #10003申请加入群周末副本群 #20001", u"sysmsg_",
       false},
      {"application to a group not known", 7, 3, joinUnknown, u"入群申请", u"Carol #10003申请加入群 #29999",
       u"sysmsg_", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    queue.Clear();
    queue.AddMsgAlert(row.type, row.id, row.msg);
    CMsgTrayTipDlg* dlg = Show();
    ASSERT_NE(dlg, nullptr);
    CTrayMsgElement* r = dlg->GetRow(0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->GetKindCode(), 0x70002);
    EXPECT_EQ(Text(r->NameLabel()), row.rowName);
    EXPECT_EQ(Text(r->LineLabel()), row.line);
    EXPECT_EQ(Text(r->CountLabel()), u"1");
    const std::u16string head(r->HeadColumn()->GetBkImage());
    if (!row.head) {
      EXPECT_EQ(head, u"");
    } else {
      EXPECT_NE(head.find(row.head), std::u16string::npos) << platform::WideToUtf8(head);
      EXPECT_NE(head.find(u"dest='10,5,40,35' roundcorner='4,4'"), std::u16string::npos);
      EXPECT_EQ(head.find(u"gray='true'") != std::u16string::npos, row.gray);
    }
  }
}

TEST_F(TrayPopupTest, CountsAboveNinetyNineShowNinetyNine) {
  struct Row {
    int messages;
    const char16_t* shown;
  };
  for (const Row& row : {Row{1, u"1"}, Row{99, u"99"}, Row{150, u"99"}}) {
    SCOPED_TRACE(row.messages);
    queue.Clear();
    for (int i = 0; i < row.messages; ++i) queue.AddFriendMsgAlert(kAlice, Msg(u"在吗"));
    CMsgTrayTipDlg* dlg = Show();
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(Text(dlg->GetRow(0)->CountLabel()), row.shown);
    EXPECT_EQ(dlg->GetTotal(), row.messages);
  }
}

TEST_F(TrayPopupTest, ShowsTheNewestFiveUnmutedSenders) {
  // Oldest first; Bob (muted) sits between the newest ones.
  queue.AddFriendMsgAlert(kAlice, Msg(u"1"));
  queue.AddMsgAlert(6, 1, Msg(u"2"));
  queue.AddMsgAlert(6, 2, Msg(u"3"));
  queue.AddMsgAlert(6, 3, Msg(u"4"));
  queue.AddFriendMsgAlert(kBob, Msg(u"5"));
  queue.AddMsgAlert(6, 4, Msg(u"6"));
  queue.AddMsgAlert(6, 5, Msg(u"7"));
  Mute(1, kBob);
  CMsgTrayTipDlg* dlg = Show();
  ASSERT_NE(dlg, nullptr);
  std::vector<std::u16string> lines;
  for (int i = 0; i < dlg->GetList()->GetCount(); ++i) lines.push_back(Text(dlg->GetRow(i)->LineLabel()));
  EXPECT_EQ(lines, (std::vector<std::u16string>{u"7", u"6", u"4", u"3", u"2"}));
  EXPECT_EQ(WindowRect(dlg->GetHWND()).bottom - WindowRect(dlg->GetHWND()).top, 5 * 40 + 71);
}

TEST_F(TrayPopupTest, HeightFollowsTheRowsWithTheBottomKept) {
  queue.AddFriendMsgAlert(kAlice, Msg(u"1"));
  CMsgTrayTipDlg* dlg = Show();
  ASSERT_NE(dlg, nullptr);
  HWND h = dlg->GetHWND();
  SetWindowPos(h, nullptr, 1000, 700, 260, 111, SWP_NOZORDER | SWP_NOACTIVATE);
  struct Row {
    const char* name;
    std::function<void()> change;
    int rows;
  };
  const Row rows[] = {
      {"a second sender", [&] { queue.AddFriendMsgAlert(kBob, Msg(u"2")); }, 2},
      {"a third", [&] { queue.AddMsgAlert(6, 9, Msg(u"3")); }, 3},
      {"one muted", [&] { Mute(6, 9); }, 2},
      {"one read elsewhere", [&] { queue.RemoveFriendMsgAlert(kBob); }, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    row.change();
    const RECT rc = WindowRect(h);
    EXPECT_EQ(dlg->GetList()->GetCount(), row.rows);
    EXPECT_EQ(rc.bottom - rc.top, row.rows * 40 + 71);
    EXPECT_EQ(rc.bottom, 811);
    EXPECT_EQ(rc.left, 1000);
    EXPECT_EQ(rc.right - rc.left, 260);
  }
  queue.RemoveFriendMsgAlert(kAlice);
  EXPECT_TRUE(Gone(h));
  EXPECT_EQ(CMsgTrayTipDlg::s_pDlg, nullptr);
}

TEST_F(TrayPopupTest, AnEmptyQueueGivesNoPopupThatStays) {
  CMsgTrayTipDlg* dlg = CMsgTrayTipDlg::ShowDlg();
  ASSERT_NE(dlg, nullptr);
  EXPECT_TRUE(Gone(dlg->GetHWND()));
  EXPECT_EQ(CMsgTrayTipDlg::s_pDlg, nullptr);
}

TEST_F(TrayPopupTest, ClearingTheQueueDropsTheRowsAndCloses) {
  queue.AddFriendMsgAlert(kAlice, Msg(u"1"));
  queue.AddFriendMsgAlert(kBob, Msg(u"2"));
  CMsgTrayTipDlg* dlg = Show();
  ASSERT_NE(dlg, nullptr);
  HWND h = dlg->GetHWND();
  queue.Clear();
  // No row may be left over a freed entry, even before the window goes.
  EXPECT_EQ(dlg->GetList()->GetCount(), 0);
  EXPECT_TRUE(Gone(h));
}

TEST_F(TrayPopupTest, HoverSwapsTheCountForTheIgnoreButton) {
  queue.AddFriendMsgAlert(kAlice, Msg(u"1"));
  CMsgTrayTipDlg* dlg = Show();
  ASSERT_NE(dlg, nullptr);
  CTrayMsgElement* row = dlg->GetRow(0);
  CButtonUI* ignore = row->IgnoreButton();
  EXPECT_FALSE(ignore->IsVisible());
  EXPECT_EQ(std::u16string(ignore->GetToolTip()), u"忽略");
  EXPECT_EQ(ignore->GetKindCode(), 0x70003);
  dlg->GetPaintManager().UpdateLayout();
  const RECT rc = row->GetPos();
  PostMessageW(dlg->GetHWND(), WM_MOUSEMOVE, 0, MAKELPARAM(rc.left + 20, rc.top + 20));
  EXPECT_TRUE(WaitFor([&] { return ignore->IsVisible(); }));
  EXPECT_FALSE(row->CountLabel()->IsVisible());
  PostMessageW(dlg->GetHWND(), WM_MOUSEMOVE, 0, MAKELPARAM(rc.left + 20, 5));
  EXPECT_TRUE(WaitFor([&] { return !ignore->IsVisible(); }));
  EXPECT_TRUE(row->CountLabel()->IsVisible());
}

TEST_F(TrayPopupTest, IgnoringTheLastRowTakesItOutAndCloses) {
  queue.AddFriendMsgAlert(kAlice, Msg(u"1"));
  queue.AddFriendMsgAlert(kBob, Msg(u"2"));
  CMsgTrayTipDlg* dlg = Show();
  ASSERT_NE(dlg, nullptr);
  HWND h = dlg->GetHWND();
  for (std::uint32_t uid : {kBob, kAlice}) {
    SCOPED_TRACE(uid);
    CTrayMsgElement* row = dlg->GetRow(0);
    ASSERT_NE(row, nullptr);
    ASSERT_EQ(row->GetAlertId(), uid);
    row->SetHover(true);
    ASSERT_TRUE(dialogstest::PostClick(h, row->IgnoreButton()));
    ASSERT_TRUE(WaitFor([&] { return !queue.GetMsg(1, uid, false); }));
    EXPECT_TRUE(chat.popped.empty());
  }
  EXPECT_TRUE(Gone(h));
}

TEST_F(TrayPopupTest, ChoosingARowPopsItsChatWithTheEntryStillQueued) {
  queue.AddFriendMsgAlert(kAlice, Msg(u"1"));
  queue.AddMsgAlert(6, 5, Msg(u"2"));
  CMsgTrayTipDlg* dlg = Show();
  ASSERT_NE(dlg, nullptr);
  ASSERT_TRUE(dialogstest::PostClick(dlg->GetHWND(), dlg->GetRow(1)));
  ASSERT_TRUE(WaitFor([&] { return !chat.popped.empty(); }));
  EXPECT_EQ(chat.popped, std::vector<std::string>{"1:10001"});
  EXPECT_NE(queue.GetMsg(1, kAlice, false), nullptr);
}

TEST_F(TrayPopupTest, OpenAllSkipsEntriesTheChatSideTookMeanwhile) {
  queue.AddFriendMsgAlert(kAlice, Msg(u"1"));
  queue.AddFriendMsgAlert(kBob, Msg(u"2"));
  queue.AddFriendMsgAlert(kCarol, Msg(u"3"));
  CMsgTrayTipDlg* dlg = Show();
  ASSERT_NE(dlg, nullptr);
  // Opening Alice's chat reads Bob's messages too.
  chat.onPop = [&] { queue.RemoveFriendMsgAlert(kBob); };
  ASSERT_TRUE(dialogstest::PostClick(dlg->GetHWND(), u"btn_open_tip"));
  ASSERT_TRUE(WaitFor([&] { return chat.popped.size() >= 2; }));
  EXPECT_EQ(chat.popped, (std::vector<std::string>{"1:10001", "1:10003"}));
}

TEST_F(TrayPopupTest, MarkAllReadEmptiesTheQueueAndKeepsTheMuted) {
  queue.AddFriendMsgAlert(kAlice, Msg(u"1"));
  queue.AddFriendMsgAlert(kBob, Msg(u"2"));
  Mute(1, kBob);
  CMsgTrayTipDlg* dlg = Show();
  ASSERT_NE(dlg, nullptr);
  HWND h = dlg->GetHWND();
  ASSERT_TRUE(dialogstest::PostClick(h, u"btn_cancel_tip"));
  EXPECT_TRUE(Gone(h));
  EXPECT_TRUE(queue.GetMsgList().empty());
  EXPECT_TRUE(queue.IsMsgIgnored(1, kBob));
}

TEST_F(TrayPopupTest, HidesOnlyWhenThePointerStaysAway) {
  queue.AddFriendMsgAlert(kAlice, Msg(u"1"));
  CMsgTrayTipDlg* dlg = Show();
  ASSERT_NE(dlg, nullptr);
  HWND h = dlg->GetHWND();
  auto post = [h](UINT msg) {
    PostMessageW(h, msg, 0, MAKELPARAM(5, 5));
    WaitFor([] { return false; }, 30);
  };
  // The client's hide when the pointer leaves the icon, then the pointer
  // arrives on the popup within the 300 ms.
  CMsgTrayTipDlg::HideDlg();
  EXPECT_TRUE(dlg->IsHidePending());
  EXPECT_EQ(dialogstest::TimerPeriod(h, CMsgTrayTipDlg::kHideTimer), 300u);
  post(WM_MOUSEMOVE);
  EXPECT_TRUE(dlg->IsPointerInside());
  EXPECT_FALSE(dlg->IsHidePending());
  EXPECT_EQ(dialogstest::TimerPeriod(h, CMsgTrayTipDlg::kHideTimer), 0u);
  CMsgTrayTipDlg::HideDlg();  // the pointer is inside: no hide
  EXPECT_FALSE(dlg->IsHidePending());
  post(WM_MOUSELEAVE);
  EXPECT_FALSE(dlg->IsPointerInside());
  EXPECT_TRUE(dlg->IsHidePending());
  EXPECT_EQ(dialogstest::TimerPeriod(h, CMsgTrayTipDlg::kHideTimer), 300u);
  // Back over the caption: a non-client move cancels it too.
  post(WM_NCMOUSEMOVE);
  EXPECT_FALSE(dlg->IsHidePending());
  post(WM_NCMOUSELEAVE);
  EXPECT_TRUE(dlg->IsHidePending());
  // The icon is pointed at again before the time is up.
  EXPECT_EQ(CMsgTrayTipDlg::ShowDlg(), dlg);
  EXPECT_FALSE(dlg->IsHidePending());
  EXPECT_TRUE(IsWindow(h));
  post(WM_MOUSELEAVE);
  SendMessageW(h, WM_TIMER, CMsgTrayTipDlg::kHideTimer, 0);
  EXPECT_TRUE(Gone(h));
}

TEST_F(TrayPopupTest, TheSettingsMenuHoldsThePopupOpen) {
  queue.AddFriendMsgAlert(kAlice, Msg(u"1"));
  CMsgTrayTipDlg* dlg = Show();
  ASSERT_NE(dlg, nullptr);
  HWND h = dlg->GetHWND();
  ImEvents im;
  IMMain::Instance().AddListener(&im);
  struct Row {
    const char* name;
    bool choose;  // else dismissed without a choice
  };
  for (const Row& row : {Row{"dismissed", false}, Row{"item chosen", true}}) {
    SCOPED_TRACE(row.name);
    PostMessageW(h, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
    ASSERT_TRUE(dialogstest::PostClick(h, u"btn_config"));
    ASSERT_TRUE(WaitFor([] { return dialogstest::OpenMenu() != nullptr; }));
    CMenuWnd* menu = dialogstest::OpenMenu();
    ASSERT_EQ(menu->GetItemCount(), 1);
    EXPECT_EQ(std::u16string(menu->GetItemAt(0)->GetText()), u"消息设置");
    EXPECT_EQ(menu->GetItemAt(0)->GetItemId(), 133u);
    EXPECT_TRUE(dlg->IsMenuOpen());
    const RECT button = dlg->GetPaintManager().FindControl(u"btn_config")->GetPos();
    POINT below{button.left - 75, button.bottom};
    ClientToScreen(h, &below);
    const RECT mr = menu->GetWindowRect();
    EXPECT_EQ(mr.left, below.x);
    EXPECT_EQ(mr.top, below.y);
    if (!row.choose) {
      const std::u16string path = platform::Utf8ToWide(dialogstest::ShotPath("tray-popup-settings-menu.png"));
      EXPECT_TRUE(WaitFor([&] { return SaveWindowToPng(menu->GetHWND(), path.c_str()); }));
      EXPECT_TRUE(dialogstest::ShotWrittenAndNotBlank("tray-popup-settings-menu.png"));
    }
    // The pointer goes onto the menu: the popup stays.
    screens.SetCursor(POINT{mr.left + 5, mr.top + 5});
    SendMessageW(h, WM_MOUSELEAVE, 0, 0);
    EXPECT_FALSE(dlg->IsHidePending());
    if (row.choose) {
      menu->SelectItem(menu->GetItemAt(0));
      ASSERT_TRUE(WaitFor([&] { return std::count(im.seen.begin(), im.seen.end(), 101ul) == 1; }));
    } else {
      dialogstest::CloseMenus();
    }
    ASSERT_TRUE(WaitFor([&] { return !dlg->IsMenuOpen(); }));
    // The menu is gone: leaving now arms the hide, and nothing reads the
    // freed menu.
    SendMessageW(h, WM_MOUSELEAVE, 0, 0);
    EXPECT_TRUE(dlg->IsHidePending());
    dlg->KillTimerHide();
    screens.SetCursor(POINT{0, 0});
  }
  IMMain::Instance().RemoveListener(&im);
}

TEST_F(TrayPopupTest, ShotOfFiveRowsWithOneHovered) {
  ProtoValue at = Msg(u"集合了", kBob);
  at[u"arrAt"] = ProtoValue(ProtoValue::ArrayType);
  at[u"arrAt"].append(kAlice);
  ProtoValue apply(ProtoValue::ObjectType);
  apply[u"strNick"] = u"Carol";
  apply[u"ui32Uid"] = kCarol;
  ProtoValue fac = Msg(u"今晚八点攻城，全员上线");
  fac[u"ui32RoleId"] = 7u;
  queue.AddMsgAlert(6, 1, Msg(u"服务器将于今晚维护两小时"));
  queue.AddMsgAlert(5, kCarol, apply);
  queue.AddFactionMsgAlert(kFaction, fac);
  queue.AddGroupMsgAlert(kGroup, at);
  for (int i = 0; i < 150; ++i) queue.AddFriendMsgAlert(kAlice, Msg(u"周末一起打副本吗？"));
  CMsgTrayTipDlg* dlg = Show();
  ASSERT_NE(dlg, nullptr);
  HWND h = dlg->GetHWND();
  const RECT tray = WindowUtils::GetWindowTrayRect(h);
  MoveWindow(h, tray.left, tray.top, tray.right - tray.left, tray.bottom - tray.top, FALSE);
  dlg->GetPaintManager().UpdateLayout();
  const RECT rc = dlg->GetRow(1)->GetPos();
  PostMessageW(h, WM_MOUSEMOVE, 0, MAKELPARAM(rc.left + 60, rc.top + 20));
  ASSERT_TRUE(WaitFor([&] { return dlg->GetRow(1)->IgnoreButton()->IsVisible(); }));
  const std::u16string path = platform::Utf8ToWide(dialogstest::ShotPath("tray-popup.png"));
  EXPECT_TRUE(WaitFor([&] { return SaveWindowToPng(h, path.c_str()); }));
}

}  // namespace
