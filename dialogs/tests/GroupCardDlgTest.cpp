// The group card against the real IM library: who may edit it, what closing
// sends, which buttons close it, one card per group and member.

#include <gtest/gtest.h>

#include "ProfileTestSupport.h"
#include "SmallDlgServer.h"
#include "platform/Text.h"
#include "TestSupport.h"
#include "WindowTestHelpers.h"
#include "dialogs/CommonDlgMgr.h"
#include "dialogs/GroupCardDlg.h"
#include "fundra/LibShareAgent.h"
#include "messra/IMDataMgr.h"
#include "uikit/RichEditUI.h"
#include "uikit/WinUser.h"
#include "utilon/CommonUtilsEx.h"

using namespace DuiLib;

namespace dialogstest {
namespace {

// Listens on the shared library agent for as long as the object lives and notes the code and the
// ui32Uid of each event it gets. The destructor takes the listener off again, because the agent
// lives on after the test and would otherwise hold a pointer to a dead local.
class ChatBus : public ILibShareListener {
 public:
  ChatBus() { CLibShareAgent::Instance().AddListener(this); }
  ~ChatBus() { CLibShareAgent::Instance().RemoveListener(this); }
  bool OnLibShareEvent(int code, const ProtoValue& request, ProtoValue&) override {
    opened.push_back({code, static_cast<unsigned int>(request[u"ui32Uid"])});
    return true;
  }
  std::vector<std::pair<int, unsigned int>> opened;
};

// Cards are opened through the shared dialog manager, and their handles go into windows, so a test
// may leave a card open. The tests change what the member records hold, so the order of rows
// inside a test matters.
class GroupCardDlgTest : public SignedInTest {
 protected:
  // A repeated call for the same group and member can return a card that is already open. The
  // result may be null, and callers check it before use.
  CGroupCardDlg* Card(std::uint32_t groupId, std::uint32_t uid) {
    CGroupCardDlg* dlg = mgr.ShowGroupCardDlg(groupId, uid, nullptr);
    if (dlg) windows.Add(dlg->GetHWND());
    return dlg;
  }
  // A new card asks for the member's current data and fills itself again
  // when it comes; edits are typed after that.
  CGroupCardDlg* SettledCard(std::uint32_t groupId, std::uint32_t uid) {
    // The log has to exist before the card opens. The opening itself brings on the change event,
    // and a log made afterwards could miss it.
    EventLog log;
    CGroupCardDlg* dlg = Card(groupId, uid);
    log.WaitFor(IMEVT_GROUP_MEMBER_CHANGED, groupId, static_cast<long>(uid), 5000);
    // The log may see the event before the card has handled it. This pause lets the card refill
    // first; otherwise the refill could overwrite text that the test types next.
    Settle(50);
    return dlg;
  }
  // Puts text in from code, not through the keyboard, so it reaches a read-only field as well. The
  // named control must exist, since the lookup is used unchecked.
  static void SetText(CGroupCardDlg* dlg, const char16_t* name, const char16_t* text) {
    dlg->GetPaintManager().FindControl(name)->SetText(text);
  }
  CCommonDlgMgr& mgr = CCommonDlgMgr::Instance();
  CIMDataMgr& data = CIMDataMgr::Instance();
  OpenWindows windows;
};

TEST_F(GroupCardDlgTest, RightsFollowTheViewersRole) {
  // The nickname a card without a name falls back to is the data manager's.
  IMMain::Instance().GetUserInfoEx(kCarol, true);
  // Carol's row in the own group has no card name and expects her nickname. That can only be shown
  // once her user record has arrived.
  ASSERT_TRUE(WaitFor([&] { return data.GetUserInfo(kCarol) != nullptr; }, kServerWaitMs));
  struct Row {
    const char* name;
    std::uint32_t groupId, uid;
    bool editable;
    std::u16string shownName, title, remark;
    std::uint32_t joined;
    bool addFriend, sendMsg, userInfo;
  };
  // The own card has the plain title, while another member's title begins with the shown name:
  // Bobby gives Bobby的群名片. Carol's nickname contains text that looks like markup and has to come
  // out letter for letter in the fields and in the title.
  const Row rows[] = {
      {"the own card is the member's to edit", kOtherGroup, kAlice, true, u"Alice", u"群名片", u"", 1700200000,
       false, false, false},
      {"the owner edits a friend's card", kOwnGroup, kBob, true, u"Bobby", u"Bobby的群名片", u"一区老玩家",
       1700000000, false, true, true},
      {"the owner edits a card without a name: the nickname shows", kOwnGroup, kCarol, true, u"Carol{c #ff0000}<b>",
       u"Carol{c #ff0000}<b>的群名片", u"", 1700100000, true, false, true},
      {"a plain member only reads another's card", kOtherGroup, kCarol, false, u"CC", u"CC的群名片", u"",
       1700300000, true, false, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CGroupCardDlg* dlg = Card(row.groupId, row.uid);
    ASSERT_NE(dlg, nullptr);
    const HWND h = dlg->GetHWND();
    EXPECT_EQ(dlg->IsEditable(), row.editable);
    // The editor and the label are both filled with the same name, and the right to edit decides
    // which one is visible. That is why the texts further down are compared for both in each row.
    EXPECT_EQ(ControlVisible(h, u"edit_nick"), row.editable);
    EXPECT_EQ(ControlVisible(h, u"lb_nick"), !row.editable);
    EXPECT_EQ(ControlVisible(h, u"lb_remark_words"), row.editable);
    auto* remark = static_cast<CRichEditUI*>(dlg->GetPaintManager().FindControl(u"edit_remark"));
    EXPECT_EQ(remark->IsReadOnly(), !row.editable);
    // An editable remark has no background colour of its own (0), and a read-only one gets an
    // opaque light grey.
    EXPECT_EQ(remark->GetBkColor(), row.editable ? 0u : 0xFFF5F7FAu);
    EXPECT_EQ(ControlText(h, u"edit_nick"), row.shownName);
    EXPECT_EQ(ControlText(h, u"lb_nick"), row.shownName);
    EXPECT_EQ(ControlText(h, u"label_title"), row.title);
    EXPECT_EQ(ControlText(h, u"edit_remark"), row.remark);
    EXPECT_EQ(ControlText(h, u"lb_join_time"), CommonUtils::FormateDate(row.joined));
    EXPECT_EQ(ControlVisible(h, u"btn_addfriend"), row.addFriend);
    EXPECT_EQ(ControlVisible(h, u"btn_sendmsg"), row.sendMsg);
    EXPECT_EQ(ControlVisible(h, u"btn_userinfo"), row.userInfo);
    // Just one row is Bob's and just one is not editable, so each picture is written once.
    if (row.uid == kBob) {
      EXPECT_TRUE(Shot(h, "group-card-editable.png"));
    }
    if (!row.editable) {
      EXPECT_TRUE(Shot(h, "group-card-read-only.png"));
    }
  }
}

// Each row opens a card, types into it, closes it with the button and looks at what went out. The
// first row expects Alice's own name to be empty, so it must run before the last row, which sets
// that name.
TEST_F(GroupCardDlgTest, ClosingSendsOnlyWhatWasEdited) {
  struct Row {
    const char* name;
    std::uint32_t groupId, uid;
    const char16_t* nick;    // typed, or null
    const char16_t* remark;  // typed, or null
    bool sends;
    std::u16string nickAfter, remarkAfter;
  };
  const Row rows[] = {
      // The card put the nickname into the empty name field; that is no edit.
      {"an unchanged card with no name keeps it empty", kOtherGroup, kAlice, nullptr, nullptr, false, u"", u""},
      {"a read-only card sends nothing", kOtherGroup, kCarol, u"改不了", u"也改不了", false, u"CC", u""},
      {"the name alone", kOwnGroup, kBob, u"鲍勃", nullptr, true, u"鲍勃", u"一区老玩家"},
      {"the remark alone", kOwnGroup, kCarol, nullptr, u"二区新人", true, u"", u"二区新人"},
      {"the own name", kOtherGroup, kAlice, u"艾丽丝", nullptr, true, u"艾丽丝", u""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Marking comes before the card opens, so that the later search covers this row's traffic and
    // not a set request from an earlier row.
    SmallServer::Mark();
    CGroupCardDlg* dlg = SettledCard(row.groupId, row.uid);
    ASSERT_NE(dlg, nullptr);
    const HWND h = dlg->GetHWND();
    // A null text leaves the field as the card filled it. In the read-only row the text does get
    // into the controls, so it is the closing code that must hold it back.
    if (row.nick) SetText(dlg, u"edit_nick", row.nick);
    if (row.remark) SetText(dlg, u"edit_remark", row.remark);
    ASSERT_TRUE(PostClick(h, u"btn_close"));
    // The click is only posted, so the window goes a little later. From here on dlg must not be
    // used, which is why the handle was copied first.
    ASSERT_TRUE(Gone(h));
    if (row.sends) {
      // What the server is asked to keep: the room's member list for others' cards,
      // the registration for the own one.
      ASSERT_TRUE(SmallServer::Flush());
      // An edited name takes the untouched remark along: for Bob the request must contain both 鲍勃
      // and remark="一区老玩家".
      std::vector<std::string> pieces = {"type=\"set\"", "@groups.", platform::WideToUtf8(row.nickAfter)};
      if (row.uid != kAlice) pieces.push_back("remark=\"" + platform::WideToUtf8(row.remarkAfter) + "\"");
      EXPECT_TRUE(SmallServer::SentWith(pieces));
    } else {
      ASSERT_TRUE(SmallServer::Flush());
      EXPECT_FALSE(SmallServer::SentWith({"type=\"set\"", "@groups."}));
      // When nothing is sent, the stored record must also be as before: still CC for Carol in the
      // other group, still empty for Alice.
      const group_member_info* m = data.GetGroupMemberInfo(row.groupId, row.uid);
      ASSERT_NE(m, nullptr);
      EXPECT_EQ(m->strNick, row.nickAfter);
    }
  }
}

// The comparison must not take a difference in line ends for an edit, not even with a closing CR
// LF. A real edit goes out with the line ends of the stored text: typed with LF over a CR LF
// remark, 一区老玩家\n偶尔 is sent as 一区老玩家\r\n偶尔.
TEST_F(GroupCardDlgTest, AMultiLineRemarkIsSentOnlyWhenItsTextChanged) {
  struct Row {
    const char* name;
    const char16_t* stored;
    const char16_t* typed;  // null: left as filled in
    const char16_t* sent;   // null: nothing sent
  };
  const Row rows[] = {
      {"LF lines left alone", u"一区老玩家\n常驻", nullptr, nullptr},
      {"CR LF lines left alone", u"一区老玩家\r\n常驻\r\n", nullptr, nullptr},
      {"CR LF lines edited", u"一区老玩家\r\n常驻", u"一区老玩家\n偶尔", u"一区老玩家\r\n偶尔"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CGroupCardDlg* dlg = SettledCard(kOwnGroup, kBob);
    ASSERT_NE(dlg, nullptr);
    const HWND h = dlg->GetHWND();
    // The stored text is written straight into the record and UpdateData fills the card from it.
    // This follows the settling, since member data arriving later could replace the row's text.
    data.GetGroupMemberInfo(kOwnGroup, kBob)->strRemark = row.stored;
    dlg->UpdateData();
    if (row.typed) SetText(dlg, u"edit_remark", row.typed);
    // Made afresh in each row and only after the card is filled, so it holds the requests of the
    // closing alone.
    profiletest::RequestLog requests;
    ASSERT_TRUE(PostClick(h, u"btn_close"));
    ASSERT_TRUE(Gone(h));
    const auto sent = requests.Named("ModifyGroupMemInfo");
    if (!row.sent) {
      EXPECT_TRUE(sent.empty());
      continue;
    }
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].value[u"strRemark"].string(), row.sent);
    EXPECT_FALSE(sent[0].value.has_member(u"strNick"));
  }
}

// A name is typed in each row before the button or key is used, so a path that saved the edit on
// its way out would show up as a set request.
TEST_F(GroupCardDlgTest, WhichButtonsAndKeysClose) {
  ChatBus bus;
  struct Row {
    const char* name;
    std::uint32_t uid;
    const char16_t* button;  // null: Escape
    bool closes;
  };
  const Row rows[] = {
      {"the profile keeps the card", kCarol, u"btn_userinfo", false},
      {"a chat closes it", kBob, u"btn_sendmsg", true},
      {"a friend request closes it", kCarol, u"btn_addfriend", true},
      {"Escape closes it without sending", kBob, nullptr, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SmallServer::Mark();
    CGroupCardDlg* dlg = SettledCard(kOwnGroup, row.uid);
    ASSERT_NE(dlg, nullptr);
    const HWND h = dlg->GetHWND();
    SetText(dlg, u"edit_nick", u"不该发出");
    if (row.button) {
      ASSERT_TRUE(PostClick(h, row.button));
    } else {
      PostMessageW(h, WM_KEYDOWN, VK_ESCAPE, 0);
    }
    if (row.closes) {
      EXPECT_TRUE(Gone(h));
    } else {
      // A window that stays gives nothing to wait for, so the click gets time to act before the
      // check. The card is then destroyed, because a later row asks for Carol again and would be
      // handed this same card.
      Settle();
      EXPECT_TRUE(IsWindow(h));
      DestroyWindow(h);
    }
    ASSERT_TRUE(SmallServer::Flush());
    EXPECT_FALSE(SmallServer::SentWith({"type=\"set\"", "@groups."}));
  }
  // The listener spans the whole loop. Of the four rows only the chat row may report, with code 0
  // and Bob's number.
  ASSERT_EQ(bus.opened.size(), 1u);
  EXPECT_EQ(bus.opened[0], std::make_pair(0, static_cast<unsigned int>(kBob)));
}

// The key is the pair of group and member: changing either one gives another card, and repeating
// both gives the same one.
TEST_F(GroupCardDlgTest, OneCardPerGroupAndMember) {
  CGroupCardDlg* first = Card(kOwnGroup, kBob);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(Card(kOwnGroup, kBob), first);
  CGroupCardDlg* other = Card(kOwnGroup, kCarol);
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other, first);
  EXPECT_NE(Card(kOtherGroup, kCarol), other);
  const HWND h = first->GetHWND();
  first->Close();
  ASSERT_TRUE(Gone(h));
  // The table entry has to go with the window, or the next request for this pair would find a card
  // that no longer exists.
  EXPECT_EQ(mgr.TablesForTesting().groupCardDlgs.count(CommonUtils::MakeBigInt(kOwnGroup, kBob)), 0u);
  CGroupCardDlg* again = Card(kOwnGroup, kBob);
  ASSERT_NE(again, nullptr);
  // Handles are compared and not pointers, because a new object may be placed at the address of
  // the old one.
  EXPECT_NE(again->GetHWND(), h);
}

}  // namespace
}  // namespace dialogstest
