// The main window's quick search on the real index: sections, the highlighted
// first row, grey heads of friends shown offline, the no-result line with the
// find-dialog row, and an empty text without recent contacts.

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <memory>

#include "ListTestEnv.h"
#include "UI/ListKinds.h"
#include "UI/MainDlg.h"
#include "UI/SearchResultElement1.h"
#include "UI/SeekFriendGroupDlg.h"
#include "colloq/ChatDlgMap.h"
#include "dialogs/BubbleTip.h"
#include "dialogs/CommonDlgMgr.h"
#include "dialogs/FacGroupInfoDlg.h"
#include "dialogs/GroupInfoDlg.h"
#include "dialogs/UserInfoDlg.h"
#include "messra/IMDataMgr.h"
#include "messra/IMMain.h"
#include "messra/IMSysCfgMgr.h"
#include "platform/Message.h"
#include "platform/Text.h"
#include "setvara/ConfigDB.h"
#include "uikit/ButtonUI.h"
#include "uikit/ContainerUI.h"
#include "uikit/ExpandListUI.h"
#include "uikit/ListUI.h"
#include "uikit/OptionUI.h"
#include "uikit/RichEditUI.h"
#include "uikit/WinInput.h"
#include "uikit/WinUser.h"
#include "uikit/WindowShot.h"

using namespace DuiLib;

namespace {

// The user's own id. ResetData, the group memberships and SetOnline all use it, so they speak of
// the same account.
constexpr std::uint32_t kSelf = 7;

// Every test gets a fresh main window over its own two settings databases and a small set of
// contacts. Tests read the result list through Rows and RowText. They drive the window through
// direct calls, kit notifications (Send) or window messages (Key, ClickAt).
class QuickSearchTest : public ::testing::Test {
 protected:
  // The databases and contacts are set up before the window is created, so the window never starts
  // on another test's data. A failed ASSERT here skips the test body but not TearDown, which
  // therefore has to cope with a missing window.
  void SetUp() override {
    ASSERT_TRUE(m_stores.isValid());
    ASSERT_TRUE(g_GlobalConfigDB.Load(m_stores.filePath("global.db").toStdU16String()));
    ASSERT_TRUE(g_UserConfigDB.Load(m_stores.filePath("user.db").toStdU16String()));
    clienttest::ResetData(kSelf);
    CIMSysCfgMgr::Instance().Clear();
    // The names are picked for their overlap: "al" fits Alice, Alina and Alpine Club but not Bob,
    // while "alp" fits the group alone.
    clienttest::SeedFriend({10001, u"Alice"});
    clienttest::SeedFriend({10002, u"Alina", 0});  // offline
    clienttest::SeedFriend({10003, u"Bob"});
    group_info& g = CIMDataMgr::Instance().UpsertGroup(20001);
    g.ui32GrpId = 20001;
    g.strGrpName = u"Alpine Club";
    g.mapMembers[kSelf].ui32Uid = kSelf;
    dlg = std::make_unique<MainDlg>();
    ASSERT_NE(dlg->Create(nullptr, u"Mivora", 0x800a0000, 0, 0, 0, 0, 0), nullptr);
    dlg->ShowWindow(true, true);
    dlg->ShowMainPanel();
    // The condition never holds, so this only lets events run until the time limit.
    clienttest::Pump([] { return false; }, 50);
  }
  // The order matters: first the request hook, whose lambda writes into this fixture, then the
  // dialogs a test may have opened, then the main window, and last the databases.
  void TearDown() override {
    IMMain::SetRequestHookForTesting(nullptr);
    if (CSeekFriendGroupDlg* find = CSeekFriendGroupDlg::GetInstance()) DestroyWindow(find->GetHWND());
    CChatDlgMap::Instance().CloseAllChatDlg();
    CCommonDlgMgr::Tables& tables = CCommonDlgMgr::Instance().TablesForTesting();
    // The handles are gathered before any window is destroyed. A dialog that took itself out of
    // its table on closing would otherwise invalidate the iterator of the running loop.
    std::vector<HWND> opened;
    for (const auto& [id, d] : tables.userInfoDlgs) opened.push_back(d->GetHWND());
    for (const auto& [id, d] : tables.groupInfoDlgs) opened.push_back(d->GetHWND());
    for (const auto& [id, d] : tables.facGroupDlgs) opened.push_back(d->GetHWND());
    for (HWND h : opened) DestroyWindow(h);
    if (CBubbleTip::Instance().GetTipWnd()) CBubbleTip::Instance().Close();
    clienttest::Pump([] { return false; }, 50);
    // The pointer is null, or the handle is, when SetUp gave up early.
    if (dlg && dlg->GetHWND()) {
      dlg->ShutDown();
      DestroyWindow(dlg->GetHWND());
    }
    // Messages still queued are handled while the window object exists. The loop ends at the first
    // round with nothing to dispatch, and the limit of ten keeps messages that post new ones from
    // holding it forever.
    for (int i = 0; i < 10 && platform::DispatchPendingMessages(); ++i) {
    }
    dlg.reset();
    // The files are closed here because the temporary folder holding them is removed when the
    // fixture is destroyed, after TearDown.
    g_GlobalConfigDB.Close();
    g_UserConfigDB.Close();
  }
  CListUI* List() { return dlg->GetControls().lstMainSearchResult; }
  // Calls the search handler itself, so the search runs whether or not the box reports the change.
  // Tests that are about that report use Box()->SetText instead.
  void Type(const char16_t* text) {
    dlg->GetPaintManager().FindControl(u"edit_search")->SetText(text);
    dlg->OnSearchTextChanged();
  }
  std::u16string RowText(int i) {
    CControlUI* c = List()->GetItemAt(i);
    if (auto* row = dynamic_cast<CSearchResultElement1*>(c)) return u"row " + row->m_name;
    return c ? std::u16string(c->GetText().GetData()) : u"<none>";
  }
  std::vector<std::u16string> Rows() {
    std::vector<std::u16string> rows;
    for (int i = 0; i < List()->GetCount(); ++i) rows.push_back(RowText(i));
    return rows;
  }
  bool PanelShown() { return dlg->GetControls().vltSearchResultDlg->IsVisible(); }
  bool Shown(const char16_t* name) { return dlg->GetPaintManager().FindControl(name)->IsVisible(); }
  CRichEditUI* Box() { return static_cast<CRichEditUI*>(dlg->GetPaintManager().FindControl(u"edit_search")); }
  // Null for a section header or hint line, so callers can use it to tell contacts from the other
  // lines.
  CSearchResultElement1* Row(int i) { return dynamic_cast<CSearchResultElement1*>(List()->GetItemAt(i)); }
  // Sets the user's own state and the connection flag together, so the two never disagree within a
  // test.
  void SetOnline(bool online) {
    user_info& self = CIMDataMgr::Instance().UpsertUser(kSelf);
    self.ui32Uid = kSelf;
    self.ui8State = online ? 1 : 0;
    CIMDataMgr::Instance().m_bConnected = online;
  }
  // A discussion group and a faction the user is in, both matching "al".
  void SeedMoreGroups() {
    tmp_group_info& t = CIMDataMgr::Instance().UpsertTmpGroup(30001);
    t.ui32GrpId = 30001;
    t.strGrpName = u"Alps talk";
    // Lists the user and Alice as members.
    t.vctMembers = {kSelf, 10001};
    fac_group_info& f = CIMDataMgr::Instance().UpsertFacGroup(40001);
    f.ui32LocalId = 40001;
    f.strFacName = u"Alfa guild";
    f.vctMyRoles = {u"role"};
  }
  // What the kit sends the window.
  void Send(const char16_t* type, CControlUI* sender, WPARAM wParam = 0) {
    // Value-initialised, so the fields a test does not fill are zero. Notify is called directly,
    // which means no mouse position or hit test decides who the sender is.
    TNotifyUI msg{};
    msg.sType = type;
    msg.pSender = sender;
    msg.wParam = wParam;
    dlg->Notify(msg);
  }
  // SendMessageW returns only after the window has handled the key, so a test can check the
  // outcome on the next line.
  void Key(WPARAM key) { SendMessageW(dlg->GetHWND(), WM_KEYDOWN, key, 0); }
  // Goes through real mouse messages, unlike Send, so the control must be visible and not covered.
  // The layout is updated first because GetPos would otherwise return an outdated rectangle. The
  // click lands in the middle: edges 10 and 30 give 20.
  void ClickAt(CControlUI* control) {
    dlg->GetPaintManager().UpdateLayout();
    const RECT rc = control->GetPos();
    const LPARAM at = MAKELPARAM((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
    SendMessageW(dlg->GetHWND(), WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(dlg->GetHWND(), WM_LBUTTONUP, 0, at);
  }
  // Keeps the names of requests in the order they are made and drops their content. The lambda
  // holds this fixture, which is why TearDown removes the hook.
  void RecordRequests() {
    IMMain::SetRequestHookForTesting([this](const std::string& name, const ProtoValue&) { requests.push_back(name); });
  }
  // Waits up to two seconds for a tip window that both exists and is visible, and returns false
  // when none appeared.
  bool BubbleShown() {
    return clienttest::Pump([] {
      CBubbleTipWnd* tip = CBubbleTip::Instance().GetTipWnd();
      return tip && IsWindowVisible(tip->GetHWND());
    }, 2000);
  }
  std::vector<std::string> requests;
  // Saving is tried again while events run, and the test fails under the picture's name if it
  // never succeeds.
  void Shot(const char* name) {
    dlg->GetPaintManager().UpdateLayout();
    QDir().mkpath(PARLIX_SHOTS);
    const std::u16string path = platform::Utf8ToWide(std::string(PARLIX_SHOTS) + "/" + name);
    EXPECT_TRUE(clienttest::Pump([&] { return SaveWindowToPng(dlg->GetHWND(), path.c_str()); })) << name;
  }

  // Declared before the window, so it is destroyed after it and the folder outlives everything
  // that uses its files.
  QTemporaryDir m_stores;
  std::unique_ptr<MainDlg> dlg;
};

// Runs several texts through one index. Each must give its sections in order, with the first
// contact selected and its buttons showing.
TEST_F(QuickSearchTest, ResultsComeInSectionsWithTheFirstRowHighlighted) {
  dlg->BuildSearchIndex();
  struct Row {
    const char16_t* text;
    std::vector<std::u16string> rows;
  };
  // The last entry finds Bob by his number instead of his name. A section without a match loses
  // its header too, so "bob" leaves two lines.
  const Row rows[] = {
      {u"al", {u"Mivora好友", u"row Alice", u"row Alina", u"Mivora群", u"row Alpine Club"}},
      {u"alp", {u"Mivora群", u"row Alpine Club"}},  // no friend: its header goes
      {u"bob", {u"Mivora好友", u"row Bob"}},
      {u"10003", {u"Mivora好友", u"row Bob"}},
  };
  for (const Row& r : rows) {
    Type(r.text);
    SCOPED_TRACE(platform::WideToUtf8(r.text));
    EXPECT_TRUE(PanelShown());
    EXPECT_FALSE(dlg->IsSearchNoResultShown());
    EXPECT_EQ(Rows(), r.rows);
    auto* first = dynamic_cast<CSearchResultElement1*>(List()->GetItemAt(1));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(List()->GetCurSel(), 1);
    EXPECT_TRUE(first->ButtonBox()->IsVisible());
    // The highlight is reported as the contact's id, not as a line number.
    EXPECT_EQ(dlg->HighlightedSearchResult(), first->GetId());
    EXPECT_TRUE(dlg->GetControls().btnSearchClose->IsVisible());
  }
  // The loop ended on Bob's number, so the fuller list has to be searched again for the picture
  // and the checks by line below.
  Type(u"al");
  Shot("quick_search_sections.png");
  // A friend shown offline has a grey head; the others do not.
  auto head = [&](int i) {
    return std::u16string(dynamic_cast<CSearchResultElement1*>(List()->GetItemAt(i))->HeadBox()->GetBkImage());
  };
  EXPECT_EQ(head(1).find(u"gray='true'"), std::u16string::npos);
  EXPECT_NE(head(2).find(u"gray='true'"), std::u16string::npos);
  EXPECT_EQ(dynamic_cast<CSearchResultElement1*>(List()->GetItemAt(4))->GetContactKind(), CONTACT_GROUP);

  // Hover moves the highlight; leaving hides the buttons again.
  CControlUI* second = List()->GetItemAt(2);
  // The handlers are called directly here; another test sends the matching notifications.
  dlg->OnSearchRowHover(second);
  EXPECT_EQ(dlg->HighlightedSearchResult(), 10002u);
  dlg->OnSearchRowLeave(second);
  EXPECT_FALSE(dynamic_cast<CSearchResultElement1*>(second)->ButtonBox()->IsVisible());
}

// Without a match the list holds two lines: the message, and a row that repeats the typed text and
// leads to the find dialog.
TEST_F(QuickSearchTest, NoResultOffersTheFindDialogWhichNeedsTheServer) {
  dlg->BuildSearchIndex();
  Type(u"zzz");
  EXPECT_TRUE(dlg->IsSearchNoResultShown());
  EXPECT_EQ(Rows(), (std::vector<std::u16string>{u"无本地搜索结果...", u"到查找界面找“zzz”"}));
  EXPECT_EQ(List()->GetItemAt(1)->GetKindCode(), kKindSearchFindDialog);
  Shot("quick_search_no_result.png");
  // With the connection down, the hand-over must show a tip and leave the search panel open.
  CIMDataMgr::Instance().m_bConnected = false;
  dlg->HandOverSearchToFindDialog();
  EXPECT_TRUE(clienttest::Pump([] {
    CBubbleTipWnd* tip = CBubbleTip::Instance().GetTipWnd();
    return tip && IsWindowVisible(tip->GetHWND());
  }));
  EXPECT_TRUE(PanelShown());

  // The index empties when the window loses the focus.
  dlg->ClearSearch();
  Type(u"al");
  // "al" would match three contacts, so the no-result line proves that ClearSearch emptied the
  // index.
  EXPECT_TRUE(dlg->IsSearchNoResultShown());
}

// The suggestion state is on and its header is in the list, yet the panel stays hidden because no
// contact follows the header. The state says what the list holds, not whether it can be seen.
TEST_F(QuickSearchTest, AnEmptyTextWithoutRecentContactsGivesTheListsBack) {
  dlg->OnSearchBoxClicked();
  EXPECT_TRUE(dlg->AreSearchSuggestionsShown());
  EXPECT_EQ(Rows(), std::vector<std::u16string>{u"你可能想找"});
  EXPECT_FALSE(PanelShown());
  EXPECT_TRUE(dlg->GetControls().vltMainListDlg->IsVisible());
}

// BuildSearchIndex is not called in this test. The search for "al" further down still finds
// contacts, so the click into the box has to bring the index.
TEST_F(QuickSearchTest, AClickIntoTheBoxSuggestsTheFiveNewestRecentContacts) {
  // Six contacts for five places. Their times run from 1000 to 1005, so Alice is the oldest and
  // must be the one left out.
  const std::uint32_t kUids[] = {10001, 10002, 10003, 10004, 10005, 10006};
  const char16_t* const kNicks[] = {u"Alice", u"Alina", u"Bob", u"Carl", u"Dora", u"Emil"};
  for (int i = 0; i < 6; ++i) {
    clienttest::SeedFriend({kUids[i], kNicks[i]});
    ProtoValue message(ProtoValue::ObjectType);
    message[u"strMsg"] = u"hi";
    message[u"ui32Time"] = static_cast<std::uint32_t>(1000 + i);
    dlg->RecentContactList().UpdateContact(kUids[i], message, CONTACT_FRIEND, false, true);
  }
  // A real press in the box, in contrast to the direct call of OnSearchBoxClicked in the test
  // before.
  ClickAt(Box());
  EXPECT_TRUE(dlg->AreSearchSuggestionsShown());
  EXPECT_TRUE(PanelShown());
  EXPECT_TRUE(dlg->GetControls().btnSearchClose->IsVisible());
  EXPECT_EQ(Rows(), (std::vector<std::u16string>{u"你可能想找", u"row Emil", u"row Dora", u"row Carl", u"row Bob",
                                                  u"row Alina"}));
  EXPECT_TRUE(Row(1)->ButtonBox()->IsVisible());
  Shot("quick_search_suggestions.png");

  // Typing reaches the search through the box's change notice.
  Box()->SetText(u"al");
  EXPECT_EQ(Rows(), (std::vector<std::u16string>{u"Mivora好友", u"row Alice", u"row Alina", u"Mivora群",
                                                  u"row Alpine Club"}));
  // The mouse moves the highlight; leaving the box with no row highlighted
  // gives the lists back.
  Send(u"itemhover", Row(2));
  EXPECT_EQ(dlg->HighlightedSearchResult(), 10002u);
  EXPECT_TRUE(Row(2)->ButtonBox()->IsVisible());
  Send(u"itemleave", Row(2));
  // No row is highlighted from here on, which is the condition for the next step: losing the focus
  // then closes the panel.
  EXPECT_FALSE(Row(2)->ButtonBox()->IsVisible());
  Send(u"killfocus", Box());
  EXPECT_FALSE(PanelShown());

  // A click on a row opens its chat and closes the panel.
  Box()->SetText(u"bob");
  ASSERT_TRUE(PanelShown());
  Send(u"itemclick", Row(1));
  EXPECT_FALSE(PanelShown());
  // The chat is waited for, since it need not be open when the click returns.
  EXPECT_TRUE(clienttest::Pump([] { return CChatDlgMap::Instance().IsChatDlgOpen(CONTACT_FRIEND, 10003); }));
}

TEST_F(QuickSearchTest, UpAndDownStepOverTheSectionHeaders) {
  SeedMoreGroups();
  dlg->BuildSearchIndex();
  Box()->SetFocus();
  Box()->SetText(u"al");
  ASSERT_EQ(Rows(), (std::vector<std::u16string>{u"Mivora好友", u"row Alice", u"row Alina", u"Mivora群",
                                                  u"row Alpine Club", u"讨论组", u"row Alps talk", u"帮派",
                                                  u"row Alfa guild"}));
  // Down from 2 lands on 4 because 3 is a header. At the ends nothing moves: up from 1 stays on 1
  // and down from 8 stays on 8.
  const struct {
    int from;
    WPARAM key;
    int to;
  } kSteps[] = {
      {1, VK_UP, 1},   {1, VK_DOWN, 2}, {2, VK_DOWN, 4}, {4, VK_UP, 2}, {4, VK_DOWN, 6},
      {6, VK_UP, 4},   {6, VK_DOWN, 8}, {8, VK_UP, 6},   {8, VK_DOWN, 8},
  };
  for (const auto& step : kSteps) {
    SCOPED_TRACE(testing::Message() << step.from << (step.key == VK_UP ? " up" : " down"));
    // Selection and buttons are both put on the starting line by hand, so a step does not depend
    // on where the one before ended.
    List()->SelectItem(step.from, false, false);
    for (int i = 1; i < List()->GetCount(); ++i)
      if (Row(i)) Row(i)->ButtonBox()->SetVisible(i == step.from);
    Key(step.key);
    EXPECT_EQ(List()->GetCurSel(), step.to);
    for (int i = 1; i < List()->GetCount(); ++i)
      if (Row(i)) {
        // The buttons must follow the selection: the target row shows them and the other contacts
        // do not.
        EXPECT_EQ(Row(i)->ButtonBox()->IsVisible(), i == step.to) << i;
      }
  }
}

// Enter acts on the highlighted line. A contact opens its chat, and a text without a match goes to
// the find dialog, whose page depends on whether the text is all digits.
TEST_F(QuickSearchTest, EnterOpensTheRowsChatAndOnlyTheNoResultLineGoesToTheFindDialog) {
  ProtoValue message(ProtoValue::ObjectType);
  message[u"ui32Time"] = 1000u;
  // Makes Bob the only recent contact, so he is the highlighted suggestion when the text is empty.
  dlg->RecentContactList().UpdateContact(10003, message, CONTACT_FRIEND, false, true);
  const struct {
    const char* what;
    const char16_t* text;
    bool online;
    bool byClick;       // the find-dialog row clicked instead of Enter
    std::uint32_t chat;  // the friend whose chat opens, 0 none
    const char* request;  // what the find dialog asks, null when it stays shut
    bool groupTab;
  } kCases[] = {
      {"a result row", u"al", true, false, 10002, nullptr, false},
      {"a suggestion", u"", true, false, 10003, nullptr, false},
      {"letters", u"zzz", true, false, 0, "SearchGroup", true},
      {"digits", u"123", true, false, 0, "FindFriends", false},
      {"digits clicked", u"123", true, true, 0, "FindFriends", false},
      {"letters among digits clicked", u"12a", true, true, 0, "SearchGroup", true},
      {"offline", u"zzz", false, false, 0, nullptr, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    SetOnline(c.online);
    RecordRequests();
    requests.clear();
    dlg->BuildSearchIndex();
    Box()->SetFocus();
    // Starts each case from an empty box, so a text equal to the previous case's still counts as a
    // change.
    Box()->SetText(u"");
    Box()->SetText(c.text);
    if (c.chat == 10002) Key(VK_DOWN);
    ASSERT_TRUE(PanelShown());
    if (c.byClick) {
      ASSERT_EQ(List()->GetItemAt(1)->GetKindCode(), kKindSearchFindDialog);
      Send(u"click", List()->GetItemAt(1));
    } else {
      Key(VK_RETURN);
    }
    // Every case closes the panel except the offline one, where the user keeps the text and the
    // list.
    EXPECT_EQ(PanelShown(), !c.online);
    if (c.chat) {
      EXPECT_TRUE(clienttest::Pump([&] { return CChatDlgMap::Instance().IsChatDlgOpen(CONTACT_FRIEND, c.chat); }));
    }
    CSeekFriendGroupDlg* find = CSeekFriendGroupDlg::GetInstance();
    EXPECT_EQ(find != nullptr, c.request != nullptr);
    if (c.request) {
      // Other requests may be recorded as well, so only the presence of the expected one is
      // checked.
      EXPECT_NE(std::find(requests.begin(), requests.end(), c.request), requests.end());
      // "123" leads to the friends' page, while the single letter in "12a" is enough for the group
      // page.
      EXPECT_EQ(find->GetPaintManager().FindControl(u"seek_group")->IsVisible(), c.groupTab);
    }
    if (!c.online) {
      EXPECT_TRUE(BubbleShown());
    }
    // The dialog is reached through one shared instance, so it has to be gone before the next case
    // can tell whether it opened one itself.
    if (find) DestroyWindow(find->GetHWND());
    CChatDlgMap::Instance().CloseAllChatDlg();
    clienttest::Pump([] { return CSeekFriendGroupDlg::GetInstance() == nullptr; });
  }
}

// Each contact row carries two buttons, one for the profile and one that shows the contact in the
// main panel. The four kinds of contact are checked in turn on the same window.
TEST_F(QuickSearchTest, RowButtonsOpenTheProfileOrShowTheContactInThePanel) {
  SeedMoreGroups();
  SetOnline(true);
  // Only Alina and Alpine Club are put into the main lists here, so only these two can be checked
  // for a selected row at the end.
  dlg->FriendList().UpdateFriend(1, 10001);
  dlg->FriendList().UpdateFriend(1, 10002);
  dlg->GroupList().UpdateGroup(CONTACT_GROUP, 20001, ProtoValue());
  const struct {
    const char16_t* text;
    std::uint32_t id;
    int profileKind;  // 0: the row has no profile button
    int panelKind;
    const char16_t* page;
    const char16_t* option;
    const char16_t* groupKindOption;  // null for friends
  } kCases[] = {
      {u"alina", 10002, kKindSearchUserInfo, kKindSearchLocateFriend, u"hlt_friend", u"opt_friend", nullptr},
      {u"alpine", 20001, kKindSearchGroupInfo, kKindSearchLocateGroup, u"hlt_group", u"opt_group", u"opt_type_group"},
      {u"alfa", 40001, kKindSearchFactionInfo, kKindSearchLocateFaction, u"hlt_group", u"opt_group",
       u"opt_type_faction_group"},
      {u"alps", 30001, 0, kKindSearchLocateTmpGroup, u"hlt_group", u"opt_group", u"opt_type_tem_group"},
  };
  CCommonDlgMgr::Tables& tables = CCommonDlgMgr::Instance().TablesForTesting();
  for (const auto& c : kCases) {
    SCOPED_TRACE(platform::WideToUtf8(c.text));
    dlg->BuildSearchIndex();
    Box()->SetText(c.text);
    ASSERT_NE(Row(1), nullptr);
    ASSERT_EQ(Row(1)->GetId(), c.id);
    auto* buttons = static_cast<CContainerUI*>(Row(1)->ButtonBox());
    // The buttons are found by position: 0 is the profile, 1 the panel. A discussion group's row
    // has kind 0 in the first place, and the test does not click it.
    CControlUI* profile = buttons->GetItemAt(0);
    CControlUI* panel = buttons->GetItemAt(1);
    EXPECT_EQ(profile->GetKindCode(), c.profileKind);
    EXPECT_EQ(panel->GetKindCode(), c.panelKind);
    if (c.profileKind) {
      Send(u"click", profile);
      // User and group dialogs are looked up by contact id. For the faction it is enough that its
      // table is no longer empty, since no earlier case opens such a dialog.
      const bool opened = c.profileKind == kKindSearchUserInfo    ? tables.userInfoDlgs.count(c.id) > 0
                          : c.profileKind == kKindSearchGroupInfo ? tables.groupInfoDlgs.count(c.id) > 0
                                                                  : !tables.facGroupDlgs.empty();
      EXPECT_TRUE(opened);
    }
    // Another page first: the button takes the panel to the contact's page.
    Send(u"selectchanged", dlg->GetPaintManager().FindControl(u"opt_game"));
    Send(u"click", panel);
    // Showing the contact also ends the search: the text, the panel and the close button all go.
    EXPECT_TRUE(Box()->GetText().IsEmpty());
    EXPECT_FALSE(PanelShown());
    EXPECT_FALSE(dlg->GetControls().btnSearchClose->IsVisible());
    for (const char16_t* page : {u"hlt_friend", u"hlt_group", u"hlt_recent_contact", u"hlt_game", u"hlt_live"})
      EXPECT_EQ(Shown(page), std::u16string(page) == c.page) << platform::WideToUtf8(page);
    auto option = [&](const char16_t* name) {
      return static_cast<COptionUI*>(dlg->GetPaintManager().FindControl(name))->IsSelected();
    };
    EXPECT_TRUE(option(c.option));
    // The chosen page is stored as 0 for friends and 1 for the three group kinds. The default of
    // -1 makes a setting that was never written fail the check.
    EXPECT_EQ(g_UserConfigDB.GetIntValue(u"Main", u"LastSelectedPage", -1), c.groupKindOption ? 1 : 0);
    if (c.groupKindOption) {
      EXPECT_TRUE(option(c.groupKindOption));
    }
    // The contact's row is selected in its list when the list shows it.
    CListUI* list = c.groupKindOption ? static_cast<CListUI*>(dlg->GetControls().lstGroup)
                                      : static_cast<CListUI*>(dlg->GetControls().lstFriend);
    if (c.id == 10002 || c.id == 20001) {
      // Stops the test when nothing is selected, because the value is used as an index right
      // after.
      ASSERT_GE(list->GetCurSel(), 0);
      EXPECT_EQ(list->GetItemAt(list->GetCurSel())->GetKindCode(),
                c.id == 10002 ? kKindFriendRow : kKindGroupRow);
    }
  }
}

// Offline, both buttons give a tip and no dialog. Online, each opens the find dialog on its own
// page.
TEST_F(QuickSearchTest, FindButtonsOpenTheFindDialogOnlyOnline) {
  RecordRequests();
  const struct {
    const char16_t* button;
    bool online;
    bool groupTab;
  } kCases[] = {
      {u"btn_seek_friend_group", false, false},
      {u"btn_seek_group", false, false},
      {u"btn_seek_friend_group", true, false},
      {u"btn_seek_group", true, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << platform::WideToUtf8(c.button) << " online " << c.online);
    SetOnline(c.online);
    // Requests from the previous case would otherwise be counted for this one.
    requests.clear();
    Send(u"click", dlg->GetPaintManager().FindControl(c.button));
    CSeekFriendGroupDlg* find = CSeekFriendGroupDlg::GetInstance();
    ASSERT_EQ(find != nullptr, c.online);
    if (!find) {
      EXPECT_TRUE(BubbleShown());
      continue;
    }
    EXPECT_EQ(find->GetPaintManager().FindControl(u"seek_group")->IsVisible(), c.groupTab);
    // The group page asks for its recommendations when it has no group yet.
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "GroupRecommend"), c.groupTab ? 1 : 0);
    // The shared instance must be gone before the next case, or its null check would see the old
    // dialog.
    DestroyWindow(find->GetHWND());
    clienttest::Pump([] { return CSeekFriendGroupDlg::GetInstance() == nullptr; });
  }
}

// Uses a real mouse click, so the button has to be visible and laid out, not just wired to the
// right handler.
TEST_F(QuickSearchTest, ThePressedCloseButtonEmptiesTheBoxAndGivesTheListsBack) {
  dlg->BuildSearchIndex();
  Box()->SetText(u"al");
  ASSERT_TRUE(PanelShown());
  CControlUI* close = dlg->GetControls().btnSearchClose;
  ASSERT_TRUE(close->IsVisible());
  ClickAt(close);
  EXPECT_TRUE(Box()->GetText().IsEmpty());
  EXPECT_FALSE(close->IsVisible());
  EXPECT_FALSE(PanelShown());
  EXPECT_TRUE(dlg->GetControls().vltMainListDlg->IsVisible());
}

// The window drops the index when it loses the focus. It gets the index back on return only if the
// search box holds the keyboard focus inside the window.
TEST_F(QuickSearchTest, TheIndexGoesWithTheWindowsFocusAndComesBackWithTheBoxFocused) {
  const HWND h = dlg->GetHWND();
  const struct {
    const char* what;
    bool boxFocused;
    bool found;
  } kCases[] = {
      {"the box has the keyboard focus", true, true},
      {"another control has it", false, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    dlg->BuildSearchIndex();
    // Sent straight to the window, so the test does not depend on which window the desktop has
    // active.
    SendMessageW(h, WM_KILLFOCUS, 0, 0);
    Box()->SetText(u"al");
    EXPECT_TRUE(dlg->IsSearchNoResultShown()) << "the index went with the focus";
    if (c.boxFocused)
      Box()->SetFocus();
    else
      dlg->GetPaintManager().FindControl(u"edit_sign")->SetFocus();
    // The inner focus is set before this message, because what the window does on it depends on
    // which control has the focus.
    SendMessageW(h, WM_SETFOCUS, 0, 0);
    // The box already holds "al", so it is emptied first to make the next line a change that
    // searches again.
    Box()->SetText(u"");
    Box()->SetText(u"al");
    EXPECT_EQ(dlg->IsSearchNoResultShown(), !c.found);
  }
}

}  // namespace
