// The invite window over the IM library's data manager: the letter blocks,
// choosing and unchoosing, members of the target, the search box, and what
// each kind sends and tells its owner.

#include "dialogs/InviteDlg.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <string>
#include <vector>

#include "ProfileTestSupport.h"
#include "TestSupport.h"
#include "WindowTestHelpers.h"
#include "dialogs/CommonDlgMgr.h"
#include "dialogs/IMWindowMsg.h"
#include "dialogs/PaneloraLibAgent.h"
#include "fundra/LibShareAgent.h"
#include "messra/IMDataMgr.h"
#include "platform/Format.h"
#include "setvara/TVPathMgr.h"
#include "uikit/ContainerUI.h"
#include "uikit/LabelUI.h"
#include "uikit/ListUI.h"
#include "uikit/OptionUI.h"
#include "uikit/WinUser.h"
#include "utilon/PinyinMap.h"

using namespace DuiLib;
using namespace profiletest;
using dialogstest::WaitFor;

namespace {

using Uids = std::vector<std::uint32_t>;

// The owner: what WM_INVITE_RESULT carried.
class OwnerWindow : public CWindowWnd {
 public:
  LPCTSTR GetWindowClassName() const override { return u"DialogsTestInviteOwner"; }
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override {
    if (uMsg == WM_INVITE_RESULT) {
      kinds.push_back(static_cast<int>(wParam));
      // lParam points to a list held by the sender; copying it during the message keeps chosen
      // valid after the message returns.
      chosen = *reinterpret_cast<const Uids*>(lParam);
      return 0;
    }
    return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
  }
  // Grows by one for each result, so a test can tell one message from none or two; chosen holds
  // just the latest list.
  std::vector<int> kinds;
  Uids chosen;
};

// Stands where the program would open a chat: it notes the discussion group's id and returns true
// for that event alone.
class OpenedChats : public ILibShareListener {
 public:
  bool OnLibShareEvent(int code, const ProtoValue& request, ProtoValue&) override {
    if (code != LIBSHARE_OPEN_TMP_GROUP_CHAT) return false;
    tmpGroups.push_back(static_cast<unsigned>(request[u"ui32TmpGrpId"]));
    return true;
  }
  Uids tmpGroups;
};

// Kept apart from the uids in the tests, which lie in the 11000s and 12000s, so that a mixed-up id
// shows.
constexpr std::uint32_t kGroup = 20001, kTmpGroup = 30001;

class InviteDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Just these two characters get a reading, so results don't depend on the full table: "张三"
    // falls under Z through "zhang" and has the initials zs. The former table is kept for
    // TearDown.
    m_saved = CPinyinMap::Instance().SwapTableForTesting({{U'张', {u"zhang"}}, {U'三', {u"san"}}});
    ResetData(true);
    CLibShareAgent::Instance().AddListener(&chats);
    // The owner needs a window of its own, because the dialog reports to it with a message.
    owner.Create(nullptr, u"owner", UI_WS_POPUP, 0, 0, 0, 50, 50);
  }
  void TearDown() override {
    // Windows close first, while the listener, the user data and the pinyin table they work with
    // are still in place.
    CloseAllWindows();
    if (IsWindow(owner.GetHWND())) DestroyWindow(owner.GetHWND());
    CLibShareAgent::Instance().RemoveListener(&chats);
    CIMDataMgr::Instance().ClearAllData();
    CPinyinMap::Instance().SwapTableForTesting(std::move(m_saved));
  }

  // Opens the dialog through its manager and leaves the handle in h, which the helpers below read.
  // With target 0 the record stays an empty object; otherwise the id goes into ui32GrpId for
  // groups and discussion groups alike. If opening fails, h keeps its former value.
  CInviteDlg* Open(int kind, std::uint32_t target = 0) {
    ProtoValue record(ProtoValue::ObjectType);
    if (target) record[u"ui32GrpId"] = target;
    CInviteDlg* dlg = CCommonDlgMgr::Instance().ShowInviteDlg(kind, record, owner.GetHWND());
    EXPECT_NE(dlg, nullptr);
    if (dlg) h = dlg->GetHWND();
    return dlg;
  }
  // Finds a box by its control name, such as ChkFriend11001, and gives null when that friend is
  // not shown. A search rebuilds the boxes, so look them up again instead of keeping the pointer.
  CCheckBoxUI* Box(std::uint32_t uid) {
    return static_cast<CCheckBoxUI*>(Control(h, platform::FormatW(u"ChkFriend%d", uid).c_str()));
  }
  // Null as long as the friend is not chosen.
  CControlUI* ChosenRow(std::uint32_t uid) { return Control(h, platform::FormatW(u"pElement%d", uid).c_str()); }
  CContainerUI* Blocks() { return static_cast<CContainerUI*>(Control(h, u"vlt_all_friend")); }
  // The letters of the blocks in order and the names of a block's boxes.
  std::u16string BlockLetters() {
    std::u16string letters;
    for (int i = 0; i < Blocks()->GetCount(); ++i) {
      // The header is item 1 of the column. The block of starred friends has no letter in it and
      // is written as "*" here.
      CControlUI* header = Column(i)->GetItemAt(1);
      letters += header->GetText().IsEmpty() ? std::u16string(u"*") : std::u16string(header->GetText());
    }
    return letters;
  }
  // The column is item 0 of its block. Nothing is checked on the way, so block must be less than
  // the number of blocks.
  CContainerUI* Column(int block) {
    return static_cast<CContainerUI*>(static_cast<CContainerUI*>(Blocks()->GetItemAt(block))->GetItemAt(0));
  }
  std::vector<std::vector<std::u16string>> Rows(int block) {
    std::vector<std::vector<std::u16string>> rows;
    CContainerUI* column = Column(block);
    // Items 0 to 2 are the header and its lines; the rows of friends begin at 3.
    for (int r = 3; r < column->GetCount(); ++r) {
      auto* row = static_cast<CContainerUI*>(column->GetItemAt(r));
      rows.emplace_back();
      for (int k = 0; k < row->GetCount(); ++k) rows.back().push_back(std::u16string(row->GetItemAt(k)->GetText()));
    }
    return rows;
  }

  CPinyinMap::Table m_saved;
  OpenedChats chats;
  OwnerWindow owner;
  HWND h = nullptr;
  dialogstest::ScopedTipLineMeasurer measurer;
};

TEST_F(InviteDlgTest, FriendsStandInLetterBlocksOfThreeARow) {
  kittest::ScopedQtMeasurer drawn;  // pictured: laid out in the fonts it is drawn in
  const char16_t* const aNames[] = {u"Ava", u"Amy", u"Ace", u"Ann", u"Abe", u"Ada", u"Al"};
  std::uint32_t uid = 11000;
  // Hands out 11001 for Ava, 11002 for Amy and so on up to 11007 for Al.
  for (const char16_t* n : aNames) AddUser(++uid, n, true);
  AddUser(12001, u"Zed", true).ui16Flag = 1;  // star mark: first whatever the name
  AddUser(12002, u"9lives", true);
  AddUser(12003, u"张三", true);
  AddUser(12004, u"Maximiliano Roberto", true);
  AddUser(12005, u"Stranger", false);  // not a friend
  AddUser(12006, u"bob", true).strRemark = u"Alexandra";  // the remark is the display name
  CInviteDlg* dlg = Open(CInviteDlg::INVITE_NEW_TMP_GROUP);
  ASSERT_NE(dlg, nullptr);
  // Seven from the list plus Zed, 9lives, 张三, Maximiliano Roberto and bob make 12.
  EXPECT_EQ(dlg->GetFriendCount(), 12);
  // Starred friends come first and "#" last, for names without a letter such as "9lives". There is
  // no B, because bob is filed under his remark.
  EXPECT_EQ(BlockLetters(), u"*AMZ#");
  // Seven under A: rows of 3, 3 and 1; 50 a row and 24 for the lines and header.
  EXPECT_EQ(Blocks()->GetItemAt(1)->GetFixedHeight(), 174);
  using R = std::vector<std::u16string>;
  // Names are sorted within the block, with bob among them as Alexandra. These eight fill rows of
  // 3, 3 and 2, and three rows give the height above: 3 * 50 + 24 = 174.
  EXPECT_EQ(Rows(1), (std::vector<R>{{u"Abe", u"Ace", u"Ada"}, {u"Al", u"Alexandra", u"Amy"}, {u"Ann", u"Ava"}}));
  EXPECT_EQ(Rows(0), (std::vector<R>{{u"Zed"}}));
  EXPECT_EQ(Rows(3), (std::vector<R>{{u"张三"}}));
  EXPECT_EQ(Rows(4), (std::vector<R>{{u"9lives"}}));
  // Neither a user who is no friend nor the user himself gets a box.
  EXPECT_EQ(Box(12005), nullptr);
  EXPECT_EQ(Box(kSelf), nullptr);

  CCheckBoxUI* box = Box(12004);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->GetKindCode(), CInviteDlg::kFriendBoxKind);
  EXPECT_EQ(box->GetTag(), 12004u);
  EXPECT_EQ(box->GetFixedWidth(), 150);
  EXPECT_EQ(box->GetFixedHeight(), 50);
  // Names wider than 80 px get a tooltip; this one is offline.
  EXPECT_EQ(std::u16string(box->GetToolTip()), u"Maximiliano Roberto");
  EXPECT_EQ(std::u16string(Box(12006)->GetToolTip()), u"");
  EXPECT_NE(std::u16string(box->GetNormalImage()).find(u"gray='true'"), std::u16string::npos);
  // The usual check mark; opt_many3.png is the one for members who can't be unchecked.
  EXPECT_NE(std::u16string(box->GetSelectedImage()).find(u"opt_many2.png"), std::u16string::npos);

  // Gives the list of chosen friends some rows, for the picture and for the frame check below.
  dlg->ChooseFriend(11002);
  dlg->ChooseFriend(12003);
  EXPECT_TRUE(Shot(h, "invite-window.png"));
  // The chosen rows lie inside their list's frame, not over it.
  CControlUI* chosenList = dlg->GetPaintManager().FindControl(u"lst_choosenfriend");
  // GetInterface answers null when the control is not a list, which a plain cast would not reveal.
  auto* chosen = static_cast<CListUI*>(chosenList->GetInterface(u"List"));
  ASSERT_NE(chosen, nullptr);
  ASSERT_GT(chosen->GetCount(), 0);
  const RECT frame = chosenList->GetPos();
  const RECT row = chosen->GetItemAt(0)->GetPos();
  // The comparisons are strict, so a row that merely touches the frame fails too.
  EXPECT_GT(row.top, frame.top);
  EXPECT_GT(row.left, frame.left);
  EXPECT_LT(row.right, frame.right);
}

TEST_F(InviteDlgTest, BoxRowAndCountMoveTogether) {
  AddUser(11001, u"Amy", true);
  AddUser(11002, u"Bob", true);
  CInviteDlg* dlg = Open(CInviteDlg::INVITE_TO_TMP_GROUP, kTmpGroup);
  ASSERT_NE(dlg, nullptr);

  // A click on a box chooses; choosing again adds no second row.
  CPaintManagerUI::FromWindow(h)->UpdateLayout();
  // The click needs up-to-date positions, hence the layout pass before it. It is posted, so the
  // row appears only after messages have been handled.
  ASSERT_TRUE(dialogstest::PostClick(h, Box(11002)));
  ASSERT_TRUE(WaitFor([&] { return ChosenRow(11002) != nullptr; }));
  dlg->ChooseFriend(11002);
  dlg->ChooseFriend(11001);
  // The order is that of choosing, not of uid or name.
  EXPECT_EQ(dlg->GetChosen(), (Uids{11002, 11001}));
  EXPECT_EQ(static_cast<CListUI*>(Control(h, u"lst_choosenfriend"))->GetCount(), 2);
  EXPECT_TRUE(Box(11001)->GetCheck());
  EXPECT_EQ(Text(h, u"lb_choosen_count"), u"已选择2/2人：");
  EXPECT_EQ(ChosenRow(11001)->GetKindCode(), CInviteDlg::kChosenRowKind);

  // Hovering a row shows its delete button; the button unchooses.
  auto* row = static_cast<CContainerUI*>(ChosenRow(11002));
  // The first item of the row is a container, whose second item is the delete button.
  CControlUI* del = static_cast<CContainerUI*>(row->GetItemAt(0))->GetItemAt(1);
  EXPECT_FALSE(del->IsVisible());
  CPaintManagerUI::FromWindow(h)->SendNotify(row, u"itemhover", 0, 0);
  EXPECT_TRUE(del->IsVisible());
  CPaintManagerUI::FromWindow(h)->SendNotify(row, u"itemleave", 0, 0);
  EXPECT_FALSE(del->IsVisible());
  // This removes the row that row and del belong to, so neither pointer is used afterwards.
  CPaintManagerUI::FromWindow(h)->SendNotify(del, u"click", 0, 0);
  EXPECT_EQ(ChosenRow(11002), nullptr);
  EXPECT_FALSE(Box(11002)->GetCheck());
  EXPECT_EQ(dlg->GetChosen(), Uids{11001});
  // Only the first number follows the choice; the second stays at 2 for the two friends on offer.
  EXPECT_EQ(Text(h, u"lb_choosen_count"), u"已选择1/2人：");
  // Unchecking the box unchooses too.
  Box(11001)->SetCheck(false);
  EXPECT_TRUE(dlg->GetChosen().empty());
  EXPECT_EQ(ChosenRow(11001), nullptr);
}

TEST_F(InviteDlgTest, MembersOfTheTargetShowCheckedAndDisabledAndAreNotChosen) {
  kittest::ScopedQtMeasurer drawn;  // pictured: laid out in the fonts it is drawn in
  AddUser(11001, u"Amy", true);
  AddUser(11002, u"Bob", true);
  // Has to be done before the window opens, because membership decides how the box is built.
  CIMDataMgr::Instance().UpsertGroup(kGroup).mapMembers[11001].ui32Uid = 11001;
  CInviteDlg* dlg = Open(CInviteDlg::INVITE_TO_GROUP, kGroup);
  ASSERT_NE(dlg, nullptr);
  CCheckBoxUI* member = Box(11001);
  EXPECT_TRUE(member->GetCheck());
  EXPECT_FALSE(member->IsEnabled());
  EXPECT_NE(std::u16string(member->GetSelectedDisabledImage()).find(u"opt_many3.png"), std::u16string::npos);
  // The check mark on a member shows that she is already in the group. She must not count as
  // chosen, or OK would invite her again.
  EXPECT_TRUE(dlg->GetChosen().empty());
  EXPECT_EQ(ChosenRow(11001), nullptr);
  EXPECT_TRUE(Box(11002)->IsEnabled());
  dlg->ChooseFriend(11002);
  EXPECT_TRUE(Shot(h, "invite-into-group.png"));
}

TEST_F(InviteDlgTest, TheSearchBoxFiltersTheBlocks) {
  AddUser(11001, u"张三", true);
  AddUser(11002, u"Zoe", true);
  AddUser(11003, u"Amy", true);
  CInviteDlg* dlg = Open(CInviteDlg::INVITE_NEW_TMP_GROUP);
  ASSERT_NE(dlg, nullptr);
  // Chosen before the search, so that the rebuilds below have a check mark to restore.
  dlg->ChooseFriend(11003);
  Control(h, u"edit_search")->SetText(u"zs");
  EXPECT_TRUE(Visible(h, u"btn_search_close"));
  // "zs" matches the initials of zhang and san. Zoe begins with Z as well but does not match, so
  // one box is left in the block.
  EXPECT_EQ(BlockLetters(), u"Z");
  EXPECT_NE(Box(11001), nullptr);
  EXPECT_EQ(Box(11002), nullptr);
  Notify(h, u"btn_search_close", u"click");
  EXPECT_FALSE(Visible(h, u"btn_search_close"));
  EXPECT_EQ(BlockLetters(), u"AZ");
  // A rebuilt box of a chosen friend is checked again.
  EXPECT_TRUE(Box(11003)->GetCheck());
  // The choice survives a search whose results leave the friend out.
  EXPECT_EQ(dlg->GetChosen(), Uids{11003});
}

// Heads are looked up once per head while the blocks are built; a custom
// head stored after one build (a download) shows at the next.
TEST_F(InviteDlgTest, EachBoxShowsItsFriendsHeadAndAStoredHeadShowsAtTheNextBuild) {
  // Amy and Ann share a head and Ava has another, so a remembered head given to the wrong friend
  // would be noticed. Abe also names a custom head that is not on disk yet.
  AddUser(11001, u"Amy", true).ui16IconId = 257;
  AddUser(11002, u"Ann", true).ui16IconId = 257;
  AddUser(11003, u"Ava", true).ui16IconId = 258;
  user_info& late = AddUser(11004, u"Abe", true);
  late.ui16IconId = 257;
  late.strIconFile = u"http://heads.test/invite-late-head.png";
  const QDir folder(QString::fromStdU16String(CTVPathMgr::Instance().GetUserHeadPath()));
  const QString stored = folder.filePath(u"invite-late-head.png"_qs);
  // A file left by an earlier run would make Abe show the custom head at once.
  QFile::remove(stored);
  ASSERT_NE(Open(CInviteDlg::INVITE_NEW_TMP_GROUP), nullptr);
  // The quotes are part of the search, so the whole path has to match and not just a piece of a
  // longer one.
  auto shows = [&](std::uint32_t uid, const std::u16string& head) {
    return std::u16string(Box(uid)->GetNormalImage()).find(u"'" + head + u"'") != std::u16string::npos;
  };
  const std::u16string stock257 = CTVPathMgr::Instance().GetUserHeadPath(257, u"", 60);
  const std::u16string stock258 = CTVPathMgr::Instance().GetUserHeadPath(258, u"", 60);
  // If both ids gave the same path, the check on Ava would prove nothing.
  ASSERT_NE(stock257, stock258);
  EXPECT_TRUE(shows(11001, stock257));
  EXPECT_TRUE(shows(11002, stock257));
  EXPECT_TRUE(shows(11003, stock258));
  // Until the custom head is stored, the stock head of the icon id takes its place.
  EXPECT_TRUE(shows(11004, stock257));

  ASSERT_TRUE(QDir().mkpath(folder.path()));
  QFile file(stored);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // Not a real picture: the checks look at the path in the box, not at what is drawn.
  file.write("png");
  file.close();
  // All four names begin with A, so the search keeps every friend while it forces a new build.
  Control(h, u"edit_search")->SetText(u"a");
  EXPECT_TRUE(shows(11001, stock257));
  EXPECT_TRUE(shows(11004, stored.toStdU16String()));
  QFile::remove(stored);
}

TEST_F(InviteDlgTest, OkSendsEachKindsRequestAndTellsTheOwner) {
  AddUser(11001, u"Amy", true);
  AddUser(11002, u"Bob", true);
  struct Case {
    int kind;
    const char* request;
    const char* items;  // "vctItm": numbers, or uid/type of objects
  };
  // The two discussion group kinds send plain uids, while a group gets objects with a uid and a
  // type, here 0. The order is that of choosing.
  const Case cases[] = {
      {CInviteDlg::INVITE_NEW_TMP_GROUP, "CreateTmpGroup", "11002 11001 "},
      {CInviteDlg::INVITE_TO_TMP_GROUP, "InviteMemJoinTmpGroup", "11002 11001 "},
      {CInviteDlg::INVITE_TO_GROUP, "InviteMemJoinGroup", "11002/0 11001/0 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    // A new log for each case, so that the count of 1 below covers this case's request alone.
    RequestLog log;
    owner.kinds.clear();
    CInviteDlg* dlg = Open(c.kind, c.kind == CInviteDlg::INVITE_NEW_TMP_GROUP ? 0 : kGroup);
    ASSERT_NE(dlg, nullptr);
    dlg->ChooseFriend(11002);
    dlg->ChooseFriend(11001);
    const HWND hDlg = h;
    Notify(h, u"btn_ok", u"click");
    ASSERT_EQ(log.All().size(), 1u);
    EXPECT_EQ(log.All()[0].name, c.request);
    const ProtoValue& items = log.All()[0].value[u"vctItm"];
    std::string seen;
    for (unsigned i = 0; i < items.size(); ++i) {
      // Brings both forms into one string, "11002 " for a number and "11002/0 " for an object, so
      // one column of the table serves all kinds.
      if (items[i].isInt()) {
        seen += std::to_string(static_cast<unsigned>(items[i])) + " ";
      } else {
        seen += std::to_string(static_cast<unsigned>(items[i][u"ui32Uid"])) + "/" +
                std::to_string(static_cast<unsigned>(items[i][u"ui8Type"])) + " ";
      }
    }
    EXPECT_EQ(seen, c.items);
    EXPECT_EQ(owner.kinds, std::vector<int>{c.kind});
    EXPECT_EQ(owner.chosen, (Uids{11002, 11001}));
    // The request and the owner's message are there once Notify returns, but the window may go
    // later, hence the wait.
    EXPECT_TRUE(WaitFor([hDlg] { return !IsWindow(hDlg); }));
  }
}

TEST_F(InviteDlgTest, NewDiscussionGroupNamesAndExistingOnes) {
  AddUser(11001, u"甲乙丙丁戊己庚辛壬癸", true);
  AddUser(11002, u"子丑", true);
  AddUser(11003, u"Amy", true);
  {
    // "Self、" and ten characters make 26 bytes; the cut at 28 ends on "、", which goes.
    RequestLog log;
    CInviteDlg* dlg = Open(CInviteDlg::INVITE_NEW_TMP_GROUP);
    ASSERT_NE(dlg, nullptr);
    dlg->ChooseFriend(11001);
    dlg->ChooseFriend(11002);
    Notify(h, u"btn_ok", u"click");
    ASSERT_EQ(log.Named("CreateTmpGroup").size(), 1u);
    // At two bytes for a Chinese character the name counts 4 + 2 + 20 = 26. The next "、" brings it
    // to 28, so nothing of "子丑" fits.
    EXPECT_EQ(std::u16string(static_cast<const char16_t*>(log.Named("CreateTmpGroup")[0].value[u"strGrpName"])),
              u"Self、甲乙丙丁戊己庚辛壬癸");
  }
  {
    // The same people already talk in a discussion group: its chat opens instead.
    tmp_group_info& t = CIMDataMgr::Instance().UpsertTmpGroup(kTmpGroup);
    // The group's list includes the user himself and has the others in the reverse of the order
    // chosen below, so the comparison must add him and ignore order.
    t.vctMembers = {kSelf, 11003, 11002};
    RequestLog log;
    // The OK of the block before has already told the owner once.
    owner.kinds.clear();
    CInviteDlg* dlg = Open(CInviteDlg::INVITE_NEW_TMP_GROUP);
    ASSERT_NE(dlg, nullptr);
    dlg->ChooseFriend(11002);
    dlg->ChooseFriend(11003);
    const HWND hDlg = h;
    Notify(h, u"btn_ok", u"click");
    EXPECT_EQ(chats.tmpGroups, Uids{kTmpGroup});
    // Opening the existing chat replaces the whole invitation: no request goes out and the owner
    // hears nothing.
    EXPECT_TRUE(log.All().empty());
    EXPECT_TRUE(owner.kinds.empty());
    EXPECT_TRUE(WaitFor([hDlg] { return !IsWindow(hDlg); }));
  }
  {
    // Nobody chosen: the window only closes.
    RequestLog log;
    Open(CInviteDlg::INVITE_TO_GROUP, kGroup);
    const HWND hDlg = h;
    Notify(h, u"btn_ok", u"click");
    EXPECT_TRUE(WaitFor([hDlg] { return !IsWindow(hDlg); }));
    // Checked after the window has closed, so that a request sent while closing would be caught as
    // well.
    EXPECT_TRUE(log.All().empty());
    EXPECT_TRUE(owner.kinds.empty());
  }
}

}  // namespace
