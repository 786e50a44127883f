// The find dialog against the real IM library signed in to a private server:
// what it asks for, how answers become cards and group slots, paging, the
// member and full labels, the one instance, and what it does offline.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <functional>
#include <sstream>

#include <json/json.h>

#include "KitTestSupport.h"
#include "ListTestEnv.h"
#include "UI/SeekFriendGroupDlg.h"
#include "MessraTestEnv.h"
#include "World.h"
#include "dialogs/BubbleTip.h"
#include "messra/IMDataMgr.h"
#include "messra/IMMain.h"
#include "messra_server/MessraServer.h"
#include "platform/Message.h"
#include "platform/Text.h"
#include "runtime/MainThread.h"
#include "uikit/ButtonUI.h"
#include "uikit/ComboUI.h"
#include "uikit/ListUI.h"
#include "uikit/WinUser.h"
#include "uikit/WindowShot.h"
#include "utilon/Geography.h"

using namespace DuiLib;

namespace {


constexpr std::uint32_t kBob = 10002, kCarol = 10003;
constexpr std::uint32_t kMemberGroup = 20001, kFullGroup = 20002;
// A search asks the server about every room: its answers get the IM library tests' bound.
using messratest::kServerWaitMs;

// alice is signed in; bob is her friend; nine "Team" groups, alice in the
// first, the second full (dave and erin, at most two).
constexpr char kWorld[] = R"({
  "accounts": [
    {"account": "alice", "password": "alice-pw", "uid": 10001, "nick": "Alice", "games": [1, 2],
     "account_data": {"group": 1}},
    {"account": "bob", "password": "bob-pw", "uid": 10002, "nick": "Bob", "sex": 1, "province": 44, "city": 1,
     "games": [1]},
    {"account": "carol", "password": "carol-pw", "uid": 10003, "nick": "Carol<b>{c #ff0000}", "sex": 2,
     "province": 31, "games": [2, 1]},
    {"account": "dave", "password": "dave-pw", "uid": 10004, "nick": "Dave"},
    {"account": "erin", "password": "erin-pw", "uid": 10005, "nick": "Erin"}
  ],
  "friends": [{"a": "alice", "b": "bob"}],
  "groups": [
    {"id": 20001, "owner": "dave", "name": "Team 01", "public": 1, "type": 0, "intro": "一起开荒",
     "members": [{"account": "alice", "role": 0}]},
    {"id": 20002, "owner": "dave", "name": "Team 02 <i>", "public": 1, "type": 1, "max": 2,
     "members": [{"account": "erin", "role": 0}]},
    {"id": 20003, "owner": "dave", "name": "Team 03", "public": 1, "type": 2, "verify": 1},
    {"id": 20004, "owner": "dave", "name": "Team 04", "public": 1, "type": 3},
    {"id": 20005, "owner": "dave", "name": "Team 05", "public": 1, "type": 4},
    {"id": 20006, "owner": "dave", "name": "Team 06", "public": 1, "type": 5},
    {"id": 20007, "owner": "dave", "name": "Team 07", "public": 1, "type": 6},
    {"id": 20008, "owner": "dave", "name": "Team 08", "public": 1, "type": 0},
    {"id": 20009, "owner": "dave", "name": "Team 09", "public": 1, "type": 0}
  ],
  "recommendations": [{"to": "alice", "account": "erin", "game": 1, "role": "Mage", "time": 1700000000}]
})";

messra_server::MessraServer* server = nullptr;

// The server the first test starts stops when the program's tests end.
const auto* const g_stopServer = ::testing::AddGlobalTestEnvironment(new messratest::StopServerAtEnd(server));

bool SignIn(std::string* why) {
  if (server) return true;
  initializeMainThread();
  server = new messra_server::MessraServer();
  Json::Value world;
  Json::CharReaderBuilder builder;
  std::istringstream in(kWorld);
  std::string errors;
  if (!Json::parseFromStream(builder, in, &world, &errors)) return *why = errors, false;
  if (!messra_server::World::StartSeeded(*server, world, why)) return false;
  MessraSession::Options options;
  options.caFile = server->caFile();
  MessraSession::Default().SetOptions(options);
  if (!IMMain::Instance().LoginMd5(platform::Utf8ToWide(server->url()), 1, u"alice",
                                   platform::Utf8ToWide(messra_server::World::Digest("alice-pw")), 0, u""))
    return *why = "the login was refused", false;
  CIMDataMgr& data = CIMDataMgr::Instance();
  if (!clienttest::Pump([&] { return data.m_bOnline && data.GetUserInfo(kBob) && data.GetGroupInfo(kMemberGroup); },
                        2 * kServerWaitMs))
    return *why = "alice's world did not arrive: online " + std::to_string(data.m_bOnline) + " bob " +
                  std::to_string(data.GetUserInfo(kBob) != nullptr) + " group " +
                  std::to_string(data.GetGroupInfo(kMemberGroup) != nullptr),
           false;
  return true;
}

struct Request {
  std::string name;
  ProtoValue value;
};

class FindDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(
        CGeography::Instance().LoadU8(platform::Utf8ToWide(std::string(PARLIX_SOURCE_SKIN) + "/data/geography.txt")));
    IMMain::SetRequestHookForTesting([this](const std::string& name, const ProtoValue& value) {
      requests.push_back({name, value});
    });
  }
  void TearDown() override {
    if (CSeekFriendGroupDlg* dlg = CSeekFriendGroupDlg::GetInstance()) {
      HWND h = dlg->GetHWND();
      DestroyWindow(h);
      clienttest::Pump([] { return CSeekFriendGroupDlg::GetInstance() == nullptr; });
    }
    IMMain::SetRequestHookForTesting(nullptr);
  }
  void SignedIn() {
    std::string why;
    ASSERT_TRUE(SignIn(&why)) << why;
  }
  std::vector<Request> Named(const std::string& name) const {
    std::vector<Request> out;
    for (const Request& r : requests)
      if (r.name == name) out.push_back(r);
    return out;
  }
  CControlUI* C(const char16_t* name) { return dlg->GetPaintManager().FindControl(name); }
  std::u16string T(const char16_t* name) { return C(name)->GetText().GetData(); }
  bool V(const char16_t* name) { return C(name)->IsVisible(); }
  void Click(const char16_t* name) { dlg->GetPaintManager().SendNotify(C(name), u"click"); }
  void Shot(const char* file) {
    QDir().mkpath(PARLIX_SHOTS);
    const std::u16string path = platform::Utf8ToWide(std::string(PARLIX_SHOTS) + "/" + file);
    EXPECT_TRUE(clienttest::Pump([&] { return SaveWindowToPng(dlg->GetHWND(), path.c_str()); }));
    EXPECT_TRUE(clienttest::PictureWrittenAndNotBlank(std::string(PARLIX_SHOTS) + "/" + file)) << file;
  }
  CListUI* Cards() { return static_cast<CListUI*>(C(u"lst_search_friend")); }
  // The texts of a card's controls, depth first.
  static void Texts(CControlUI* c, std::vector<std::u16string>& out) {
    if (!c->GetText().IsEmpty()) out.push_back(c->GetText().GetData());
    if (auto* box = static_cast<CContainerUI*>(c->GetInterface(u"Container")))
      for (int i = 0; i < box->GetCount(); ++i) Texts(box->GetItemAt(i), out);
  }
  static CControlUI* FindKind(CControlUI* c, int kind) {
    if (c->GetKindCode() == kind) return c;
    if (auto* box = static_cast<CContainerUI*>(c->GetInterface(u"Container")))
      for (int i = 0; i < box->GetCount(); ++i)
        if (CControlUI* hit = FindKind(box->GetItemAt(i), kind)) return hit;
    return nullptr;
  }
  static int CountBk(CControlUI* c, const std::u16string& piece) {
    int n = std::u16string(c->GetBkImage()).find(piece) != std::u16string::npos ? 1 : 0;
    if (auto* box = static_cast<CContainerUI*>(c->GetInterface(u"Container")))
      for (int i = 0; i < box->GetCount(); ++i) n += CountBk(box->GetItemAt(i), piece);
    return n;
  }
  static ProtoValue GroupRecord(std::uint32_t id) {
    ProtoValue g(ProtoValue::ObjectType);
    g[u"ui32GrpId"] = id;
    g[u"strGrpName"] = u"G";
    g[u"ui8GrpType"] = 0u;
    g[u"ui16MemNum"] = 1u;
    g[u"ui16MaxMemNum"] = 10u;
    return g;
  }
  // A group search answered as the library does: the page, then the empty list that ends it.
  static void AnswerGroupSearch(const ProtoValue& items, unsigned total) {
    ProtoValue answer(ProtoValue::ObjectType);
    answer[u"ui16Total"] = total;
    answer[u"vctItm"] = items;
    IMMain::Instance().IMEventProcess(IMEVT_SEARCH_GROUP_RESULT, 0, 0, answer);
    answer[u"vctItm"] = ProtoValue(ProtoValue::ArrayType);
    IMMain::Instance().IMEventProcess(IMEVT_SEARCH_GROUP_RESULT, 0, 0, answer);
  }
  bool WaitSearchEnds() {
    return clienttest::Pump([&] { return C(u"btn_search_friend")->IsEnabled(); }, kServerWaitMs);
  }

  std::vector<Request> requests;
  CSeekFriendGroupDlg* dlg = nullptr;
};

TEST_F(FindDialogTest, OneDialogPerProcessAskingForRecommendationsWithRunningPages) {
  SignedIn();
  dlg = CSeekFriendGroupDlg::Open();
  ASSERT_NE(dlg, nullptr);
  EXPECT_TRUE(IsWindowVisible(dlg->GetHWND()));
  EXPECT_EQ(T(u"lb_title"), u"查找好友/群");
  ShowWindow(dlg->GetHWND(), SW_MINIMIZE);
  ASSERT_TRUE(clienttest::Pump([&] { return IsIconic(dlg->GetHWND()) != FALSE; }));
  EXPECT_EQ(CSeekFriendGroupDlg::Open(), dlg);
  EXPECT_TRUE(clienttest::Pump([&] { return !IsIconic(dlg->GetHWND()); }));

  // The recommended user arrives as a card.
  ASSERT_TRUE(clienttest::Pump([&] { return Cards()->GetCount() == 1; }, kServerWaitMs));
  EXPECT_EQ(dlg->FoundUsers()[0][u"ui32Uid"].integer(), 10005u);

  Click(u"btn_seek_group");
  EXPECT_TRUE(V(u"seek_group"));
  EXPECT_FALSE(V(u"seek_friend"));
  ASSERT_TRUE(clienttest::Pump([&] { return dlg->Groups().size() == 4; }, kServerWaitMs));
  EXPECT_EQ(T(u"lb_find_group_ret"), u"群推荐：");
  EXPECT_TRUE(V(u"btn_group_rec_change"));
  EXPECT_FALSE(V(u"btn_group_nextpage"));
  Shot("find_group_recommend.png");
  Click(u"btn_group_rec_change");
  Click(u"btn_friend_rec_change");

  // Each request sends the running page; the window's start and an empty group tab reset it.
  const auto friends = Named("FriendRecommend");
  const auto groups = Named("GroupRecommend");
  ASSERT_EQ(friends.size(), 2u);
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(friends[0].value[u"ui16Page"].integer(), 0u);
  EXPECT_EQ(friends[1].value[u"ui16Page"].integer(), 1u);
  EXPECT_EQ(groups[0].value[u"ui16Page"].integer(), 0u);
  EXPECT_EQ(groups[1].value[u"ui16Page"].integer(), 1u);
  EXPECT_EQ(groups[1].value[u"ui8NumPerPage"].integer(), 4u);
}

TEST_F(FindDialogTest, UserSearchesBecomeCards) {
  SignedIn();
  dlg = CSeekFriendGroupDlg::Open();
  struct Row {
    const char16_t* text;
    std::uint32_t uid;
    std::u16string name, location, add;
    const char16_t* sexImage;
  };
  const Row rows[] = {
      {u"10002", kBob, u"{f 4}{c #333333}Bob{/c}{/f}{f 3}{c #666666} #10002{/c}{/f}", u"广东 广州", u"{f 3}发送消息{/f}",
       u"sex_man.png"},
      // Markup in a nickname is shown as typed.
      {u"Carol", kCarol, u"{f 4}{c #333333}Carol<<b>{{c #ff0000}{/c}{/f}{f 3}{c #666666} #10003{/c}{/f}", u"上海",
       u"+ {f 3}好友{/f}", u"sex_women.png"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(platform::WideToUtf8(row.text));
    dlg->SearchFriendText(row.text);
    EXPECT_FALSE(C(u"btn_search_friend")->IsEnabled());
    EXPECT_FALSE(V(u"vlt_bg"));
    ASSERT_TRUE(WaitSearchEnds());
    ASSERT_EQ(Cards()->GetCount(), 1);
    EXPECT_EQ(T(u"lb_find_friend_ret"), u"{c #000000}为您找到相关用户{/c}{c #ff0000}1{/c}{c #000000}个{/c}");
    EXPECT_FALSE(V(u"lb_unfind_friend_tip"));
    EXPECT_TRUE(V(u"btn_return"));
    EXPECT_FALSE(V(u"btn_friend_rec_change"));
    std::vector<std::u16string> texts;
    Texts(Cards()->GetItemAt(0), texts);
    ASSERT_GE(texts.size(), 5u);
    EXPECT_EQ(texts[0], row.name);
    EXPECT_EQ(texts[1], row.location);
    EXPECT_EQ(texts[2], u"查看资料");
    EXPECT_EQ(texts.back(), row.add);
    EXPECT_EQ(CountBk(Cards()->GetItemAt(0), row.sexImage), 1);
    // Games both played come after the list: one icon per game, in id order.
    EXPECT_TRUE(clienttest::Pump([&] { return CountBk(Cards()->GetItemAt(0), u"/gameicon/") >= 1; }, kServerWaitMs));
    EXPECT_EQ(dlg->FoundUsers()[0][u"ui8State"].integer(), 1u);
  }
  EXPECT_EQ(CountBk(Cards()->GetItemAt(0), u"/gameicon/"), 2);
  Shot("find_user_cards.png");
  // "查看资料" ends where the add button under it does.
  auto* profile = static_cast<CLabelUI*>(FindKind(Cards()->GetItemAt(0), kKindSeekViewProfile));
  CControlUI* add = FindKind(Cards()->GetItemAt(0), kKindSeekAddFriend);
  ASSERT_TRUE(profile && add);
  EXPECT_EQ(profile->GetPos().right, add->GetPos().right);
  EXPECT_EQ(profile->GetTextStyle() & DT_RIGHT, static_cast<UINT>(DT_RIGHT));

  const auto finds = Named("FindFriends");
  ASSERT_EQ(finds.size(), 2u);
  EXPECT_EQ(finds[1].value[u"strSearch"].string(), u"Carol");

  // Nobody found: the tip, no cards; an empty box sends nothing.
  dlg->SearchFriendText(u"nobody-here");
  ASSERT_TRUE(WaitSearchEnds());
  EXPECT_EQ(Cards()->GetCount(), 0);
  EXPECT_TRUE(V(u"lb_unfind_friend_tip"));
  dlg->SearchFriendText(u"");
  EXPECT_EQ(Named("FindFriends").size(), 3u);
  EXPECT_TRUE(C(u"btn_search_friend")->IsEnabled());
}

TEST_F(FindDialogTest, SeveralFoundUsersAreSeparatedButTheLast) {
  SignedIn();
  dlg = CSeekFriendGroupDlg::Open();
  ASSERT_TRUE(clienttest::Pump([&] { return Cards()->GetCount() == 1; }, kServerWaitMs));  // the recommendation first
  ProtoValue users(ProtoValue::ArrayType);
  for (std::uint32_t uid : {kBob, kCarol, 10004u}) {
    ProtoValue u(ProtoValue::ObjectType);
    u[u"ui32Uid"] = uid;
    u[u"strNick"] = u"User";
    users.append(u);
  }
  Click(u"btn_search_friend");  // empty box: nothing sent, nothing cleared
  EXPECT_EQ(Cards()->GetCount(), 1);
  ProtoValue batch(ProtoValue::ObjectType);
  batch[u"vctItm"] = users;
  IMMain::Instance().IMEventProcess(IMEVT_FIND_FRIENDS_RESULT, 0, 0, batch);
  batch[u"vctItm"] = ProtoValue(ProtoValue::ArrayType);
  IMMain::Instance().IMEventProcess(IMEVT_FIND_FRIENDS_RESULT, 0, 0, batch);
  ASSERT_TRUE(clienttest::Pump([&] { return Cards()->GetCount() == 4; }));
  for (int i = 0; i < 4; ++i) {
    auto* card = static_cast<CContainerUI*>(Cards()->GetItemAt(i));
    auto* column = static_cast<CContainerUI*>(card->GetItemAt(0));
    // A card is its row, plus the separator line under all but the last.
    EXPECT_EQ(column->GetCount(), i == 3 ? 1 : 2) << i;
    EXPECT_EQ(FindKind(card, kKindSeekAddFriend)->GetTag(), static_cast<UINT_PTR>(i));
  }

  // Common games fill the cards that exist and skip users not found.
  ProtoValue common(ProtoValue::ArrayType);
  for (std::uint32_t uid : {kCarol, 99999u}) {
    ProtoValue c(ProtoValue::ObjectType);
    c[u"ui32Uid"] = uid;
    c[u"arrCommPlayedGames"] = ProtoValue(ProtoValue::ArrayType);
    c[u"arrCommPlayedGames"].append(2u);
    c[u"arrCommPlayedGames"].append(1u);
    c[u"arrCommPlayedGames"].append(2u);
    common.append(c);
  }
  ProtoValue games(ProtoValue::ObjectType);
  games[u"vctItm"] = common;
  IMMain::Instance().IMEventProcess(IMEVT_COMM_PLAYED_GAMES_RESULT, 0, 0, games);
  ASSERT_TRUE(clienttest::Pump([&] { return CountBk(Cards()->GetItemAt(2), u"/gameicon/") == 2; }));
  EXPECT_EQ(CountBk(Cards()->GetItemAt(2), u"/gameicon/1_25.png"), 1);
  EXPECT_EQ(CountBk(Cards()->GetItemAt(1), u"/gameicon/"), 0);
  EXPECT_EQ(dlg->FoundUsers().size(), 4u);
}

TEST_F(FindDialogTest, GroupSearchPagesThroughTheServer) {
  SignedIn();
  dlg = CSeekFriendGroupDlg::Open();
  dlg->ShowGroupTab(false);
  EXPECT_TRUE(Named("GroupRecommend").empty());
  dlg->SearchGroupText(u"Team");
  ASSERT_TRUE(clienttest::Pump([&] { return V(u"btn_group_nextpage"); }, kServerWaitMs));
  EXPECT_EQ(dlg->GroupTotal(), 9);
  EXPECT_EQ(T(u"lb_find_group_ret"), u"{c #000000}为您找到相关群{/c}{c #ff0000}9{/c}{c #000000}个{/c}");
  EXPECT_TRUE(V(u"vlt_returngrprec"));
  EXPECT_FALSE(V(u"btn_group_rec_change"));
  for (const char16_t* slot : {u"vlt_group1", u"vlt_group2", u"vlt_group3", u"vlt_group4"}) EXPECT_TRUE(V(slot));
  EXPECT_EQ(T(u"group1_name"), u"{f 5}{c #333333}Team 01{/c}{/f}{c #666666} #20001{/c}");
  EXPECT_EQ(T(u"group2_name"), u"{f 5}{c #333333}Team 02 <<i>{/c}{/f}{c #666666} #20002{/c}");
  EXPECT_EQ(T(u"group1_type"), u"游戏");
  EXPECT_EQ(T(u"group3_type"), u"情感");
  EXPECT_EQ(T(u"group2_member_num"), u"2/2人");
  // A member writes to the group; a full group cannot be joined.
  EXPECT_EQ(T(u"group1_apply_group"), u"{f 3}发送消息{/f}");
  EXPECT_TRUE(C(u"group1_apply_group")->IsEnabled());
  EXPECT_EQ(T(u"group2_apply_group"), u"{f 3}人数已满{/f}");
  EXPECT_FALSE(C(u"group2_apply_group")->IsEnabled());
  EXPECT_EQ(T(u"group3_apply_group"), u"+ {f 3}加群{/f}");
  Shot("find_group_search.png");

  // Next pages come from the server and repeat the first page's text and type. A page shows when
  // its answer has ended; clicked again while it is on its way, nothing more is asked.
  static_cast<CComboUI*>(C(u"comb_grouptype"))->SelectItem(2, false, false);
  C(u"edit_search_group")->SetText(u"changed");
  int answers = dlg->GroupAnswers();
  Click(u"btn_group_nextpage");
  Click(u"btn_group_nextpage");
  ASSERT_TRUE(clienttest::Pump([&] { return dlg->GroupAnswers() > answers; }, kServerWaitMs));
  ASSERT_EQ(dlg->Groups().size(), 8u);
  EXPECT_EQ(dlg->GroupPage(), 1);
  EXPECT_EQ(T(u"group4_name"), u"{f 5}{c #333333}Team 08{/c}{/f}{c #666666} #20008{/c}");
  answers = dlg->GroupAnswers();
  Click(u"btn_group_nextpage");
  ASSERT_TRUE(clienttest::Pump([&] { return dlg->GroupAnswers() == answers + 1; }, kServerWaitMs));
  ASSERT_EQ(dlg->Groups().size(), 9u);
  EXPECT_EQ(dlg->GroupPage(), 2);
  EXPECT_FALSE(V(u"vlt_group2"));
  EXPECT_TRUE(V(u"vlt_group1"));
  EXPECT_EQ(T(u"group1_name"), u"{f 5}{c #333333}Team 09{/c}{/f}{c #666666} #20009{/c}");
  const auto searches = Named("SearchGroup");
  ASSERT_EQ(searches.size(), 3u);
  for (unsigned page = 0; page < 3; ++page) {
    EXPECT_EQ(searches[page].value[u"strSearch"].string(), u"Team");
    EXPECT_EQ(searches[page].value[u"ui8GrpType"].integer(), 100u);  // the first entry: any type
    EXPECT_EQ(searches[page].value[u"ui16Page"].integer(), page);
  }
  // Everything is here: the last page goes nowhere, earlier pages need no server.
  Click(u"btn_group_nextpage");
  Click(u"btn_group_prepage");
  EXPECT_EQ(dlg->GroupPage(), 1);
  EXPECT_EQ(T(u"group1_name"), u"{f 5}{c #333333}Team 05{/c}{/f}{c #666666} #20005{/c}");
  EXPECT_EQ(Named("SearchGroup").size(), 3u);

  // The second type entry sends type 0; a search empties what was stored.
  C(u"edit_search_group")->SetText(u"Team 0");
  Click(u"btn_search_group");
  EXPECT_TRUE(dlg->Groups().empty());
  ASSERT_EQ(Named("SearchGroup").size(), 4u);
  EXPECT_EQ(Named("SearchGroup")[3].value[u"ui8GrpType"].integer(), 1u);
  EXPECT_EQ(Named("SearchGroup")[3].value[u"ui16Page"].integer(), 0u);
}

TEST_F(FindDialogTest, PagesOfStoredGroupsAndTheNextFromTheServer) {
  SignedIn();
  dlg = CSeekFriendGroupDlg::Open();
  dlg->ShowGroupTab(false);
  dlg->SearchGroupText(u"Fake");
  // The server's own (empty) answer first, so it cannot land among the pages below.
  ASSERT_TRUE(clienttest::Pump([&] { return V(u"lb_unfind_group_tip"); }, kServerWaitMs));
  requests.clear();
  // Nine groups of twelve stored (the library answers page by page).
  ProtoValue items(ProtoValue::ArrayType);
  for (unsigned i = 0; i < 9; ++i) {
    ProtoValue g = GroupRecord(30100 + i);
    if (i == 8) {
      g[u"ui8GrpType"] = 9u;  // no such type
      g[u"ui16MemNum"] = 5u;
      g[u"ui16MaxMemNum"] = 4u;  // more than room for: full
    }
    items.append(g);
  }
  AnswerGroupSearch(items, 12);
  ASSERT_TRUE(clienttest::Pump([&] { return dlg->Groups().size() == 9 && V(u"vlt_group4"); }));
  Click(u"btn_group_nextpage");
  Click(u"btn_group_nextpage");
  EXPECT_EQ(dlg->GroupPage(), 2);
  EXPECT_TRUE(V(u"vlt_group1"));
  for (const char16_t* slot : {u"vlt_group2", u"vlt_group3", u"vlt_group4"}) EXPECT_FALSE(V(slot));
  EXPECT_EQ(T(u"group1_type"), u"");
  EXPECT_EQ(T(u"group1_apply_group"), u"{f 3}人数已满{/f}");
  EXPECT_TRUE(Named("SearchGroup").empty());
  Click(u"btn_group_nextpage");
  ASSERT_EQ(Named("SearchGroup").size(), 1u);
  EXPECT_EQ(Named("SearchGroup")[0].value[u"ui16Page"].integer(), 3u);
  EXPECT_EQ(Named("SearchGroup")[0].value[u"strSearch"].string(), u"Fake");

  // A change of the group relabels its button on the page shown: the user,
  // now a member of the full group, can write to it.
  CIMDataMgr& data = CIMDataMgr::Instance();
  group_info& joined = data.UpsertGroup(30108);
  joined.ui32GrpId = 30108;
  joined.mapMembers[data.m_ui32SelfUid].ui32Uid = data.m_ui32SelfUid;
  ProtoValue change(ProtoValue::ObjectType);
  change[u"ui32GrpId"] = 30108u;
  IMMain::Instance().IMEventProcess(IMEVT_GROUP_MEMBER_CHANGED, 0, 0, change);
  ASSERT_TRUE(clienttest::Pump([&] { return T(u"group1_apply_group") == u"{f 3}发送消息{/f}"; }));
  EXPECT_TRUE(C(u"group1_apply_group")->IsEnabled());
  data.RemoveGroup(30108);
}

// Page 1 of twelve shown (eight stored); the next page is asked for and fails:
// answered as "nothing" by the library (as it answers a failed query) or refused
// by it outright. The dialog stays on the page it shows, and its slots and the
// previous-page button go on working from there.
TEST_F(FindDialogTest, ALaterPageThatFailsLeavesThePageShown) {
  SignedIn();
  dlg = CSeekFriendGroupDlg::Open();
  dlg->ShowGroupTab(false);
  CIMDataMgr& data = CIMDataMgr::Instance();
  const struct {
    const char* how;
    bool refused;  // the library sends nothing and no answer comes
  } rows[] = {{"answered with nothing", false}, {"refused by the library", true}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.how);
    dlg->SearchGroupText(u"Fake");
    ASSERT_TRUE(clienttest::Pump([&] { return V(u"lb_unfind_group_tip"); }, kServerWaitMs));
    ProtoValue items(ProtoValue::ArrayType);
    for (unsigned i = 0; i < 8; ++i) items.append(GroupRecord(30200 + i));
    AnswerGroupSearch(items, 12);
    ASSERT_TRUE(clienttest::Pump([&] { return dlg->Groups().size() == 8 && V(u"vlt_group4"); }));
    Click(u"btn_group_nextpage");
    ASSERT_EQ(dlg->GroupPage(), 1);

    requests.clear();
    const int answers = dlg->GroupAnswers();
    if (r.refused) data.m_bOnline = false;
    Click(u"btn_group_nextpage");
    data.m_bOnline = true;
    ASSERT_EQ(Named("SearchGroup").size(), 1u);
    EXPECT_EQ(Named("SearchGroup")[0].value[u"ui16Page"].integer(), 2u);
    if (!r.refused) {
      ASSERT_TRUE(clienttest::Pump([&] { return dlg->GroupAnswers() == answers + 1; }, kServerWaitMs));
    }
    EXPECT_EQ(dlg->GroupPage(), 1);
    // The total found stays, and "next" asks for the page again.
    EXPECT_EQ(dlg->GroupTotal(), 12);
    requests.clear();
    Click(u"btn_group_nextpage");
    ASSERT_EQ(Named("SearchGroup").size(), 1u);
    EXPECT_EQ(Named("SearchGroup")[0].value[u"ui16Page"].integer(), 2u);
    ASSERT_TRUE(clienttest::Pump([&] { return dlg->GroupAnswers() == answers + (r.refused ? 1 : 2); }, kServerWaitMs));
    EXPECT_EQ(dlg->GroupPage(), 1);
    for (const char16_t* slot : {u"vlt_group1", u"vlt_group2", u"vlt_group3", u"vlt_group4"}) EXPECT_TRUE(V(slot));
    EXPECT_EQ(T(u"group1_name"), u"{f 5}{c #333333}G{/c}{/f}{c #666666} #30204{/c}");
    EXPECT_EQ(C(u"group4_apply_group")->GetTag(), 7u);
    Click(u"btn_group_prepage");
    EXPECT_EQ(dlg->GroupPage(), 0);
    EXPECT_EQ(T(u"group1_name"), u"{f 5}{c #333333}G{/c}{/f}{c #666666} #30200{/c}");
  }
}

TEST_F(FindDialogTest, OfflineSearchesTellTheUserAndSendNothing) {
  // Not signed in: the library has no link.
  CIMDataMgr::Instance().m_bConnected = false;
  dlg = CSeekFriendGroupDlg::Open();
  auto bubble = [] {
    CBubbleTipWnd* tip = CBubbleTip::Instance().GetTipWnd();
    if (!tip || !IsWindowVisible(tip->GetHWND())) return std::u16string();
    CControlUI* text = tip->GetPaintManager().FindControl(u"tips");
    return text ? std::u16string(text->GetText().GetData()) : std::u16string();
  };
  // The bubble shows through a posted message.
  EXPECT_TRUE(clienttest::Pump([&] { return bubble() == u"服务器连接已断开！"; }));
  CBubbleTip::Instance().HideTips();

  C(u"edit_search_friend")->SetText(u"bob");
  dlg->GetPaintManager().SendNotify(C(u"edit_search_friend"), u"return");
  EXPECT_TRUE(clienttest::Pump([&] { return bubble() == u"服务器连接已断开！"; }));
  EXPECT_TRUE(C(u"btn_search_friend")->IsEnabled());
  CBubbleTip::Instance().HideTips();
  Click(u"btn_search_friend");
  EXPECT_TRUE(clienttest::Pump([&] { return bubble() == u"服务器连接已断开！"; }));
  EXPECT_TRUE(C(u"btn_search_friend")->IsEnabled());
  dlg->SearchGroupText(u"Team");
  EXPECT_TRUE(Named("FindFriends").empty());
  EXPECT_TRUE(Named("SearchGroup").empty());

  // Closing forgets the one dialog.
  Click(u"btn_close");
  EXPECT_TRUE(clienttest::Pump([] { return CSeekFriendGroupDlg::GetInstance() == nullptr; }));
}

// A second search sent before the first one's answer came: only the second's
// answer is shown, whatever the first one brings meanwhile.
TEST_F(FindDialogTest, TheAnswerToAnEarlierSearchDoesNotMixIntoTheLaterOne) {
  SignedIn();
  dlg = CSeekFriendGroupDlg::Open();
  dlg->ShowGroupTab(false);
  const int answers = dlg->GroupAnswers();
  dlg->SearchGroupText(u"Team");
  dlg->SearchGroupText(u"NoSuchTeam");
  ASSERT_EQ(Named("SearchGroup").size(), 2u);
  ASSERT_TRUE(clienttest::Pump([&] { return dlg->GroupAnswers() == answers + 1; }, kServerWaitMs));
  EXPECT_TRUE(dlg->Groups().empty());
  EXPECT_EQ(dlg->GroupTotal(), 0);
  EXPECT_TRUE(V(u"lb_unfind_group_tip"));
  for (const char16_t* slot : {u"vlt_group1", u"vlt_group2", u"vlt_group3", u"vlt_group4"}) EXPECT_FALSE(V(slot));

  // The next search is answered as usual.
  dlg->SearchGroupText(u"Team");
  ASSERT_TRUE(clienttest::Pump([&] { return dlg->GroupAnswers() == answers + 2; }, kServerWaitMs));
  EXPECT_EQ(dlg->Groups().size(), 4u);
  EXPECT_EQ(dlg->GroupTotal(), 9);
}

// A search that finds nothing (the library answers a failed query the same
// way) after one that found groups: the earlier slots go, the tip says so and
// there is no page to fetch; by the button and by Enter alike.
TEST_F(FindDialogTest, AGroupSearchFindingNothingClearsTheEarlierResults) {
  SignedIn();
  dlg = CSeekFriendGroupDlg::Open();
  dlg->ShowGroupTab(false);
  const struct {
    const char* how;
    std::function<void()> search;
  } rows[] = {
      {"the button", [&] { dlg->SearchGroupText(u"NoSuchTeam"); }},
      {"Enter", [&] {
         C(u"edit_search_group")->SetText(u"NoSuchTeam");
         dlg->GetPaintManager().SendNotify(C(u"edit_search_group"), u"return");
       }},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.how);
    dlg->SearchGroupText(u"Team");
    ASSERT_TRUE(clienttest::Pump([&] { return dlg->Groups().size() == 4 && V(u"vlt_group4"); }, kServerWaitMs));
    ASSERT_FALSE(V(u"lb_unfind_group_tip"));
    r.search();
    ASSERT_TRUE(clienttest::Pump([&] { return V(u"lb_unfind_group_tip"); }, kServerWaitMs));
    EXPECT_TRUE(dlg->Groups().empty());
    EXPECT_EQ(dlg->GroupTotal(), 0);
    EXPECT_EQ(T(u"lb_find_group_ret"), u"{c #000000}为您找到相关群{/c}{c #ff0000}0{/c}{c #000000}个{/c}");
    for (const char16_t* slot : {u"vlt_group1", u"vlt_group2", u"vlt_group3", u"vlt_group4"}) EXPECT_FALSE(V(slot));
    requests.clear();
    Click(u"btn_group_nextpage");
    EXPECT_TRUE(Named("SearchGroup").empty());
  }
}

}  // namespace
