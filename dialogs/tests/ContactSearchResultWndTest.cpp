// The search result popup over the IM library's data manager and the library
// bus: what each row shows, how keys and clicks pick a row, and what the
// owner hears.

#include "dialogs/ContactSearchResultWnd.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "TestSupport.h"
#include "WindowTestHelpers.h"
#include "dialogs/IMWindowMsg.h"
#include "dialogs/PaneloraLibAgent.h"
#include "fundra/LibShareAgent.h"
#include "messra/IMDataMgr.h"
#include "messra/IMDefine.h"
#include "platform/Text.h"
#include "uikit/LabelUI.h"
#include "uikit/WinUser.h"
#include "uikit/WinUserCodes.h"
#include "uikit/WindowShot.h"

using namespace DuiLib;
using dialogstest::WaitFor;

namespace {

// The ids differ between kinds, so an expected string such as "2:30001" shows both which chat was
// asked for and for whom.
constexpr std::uint32_t kOnline = 10001, kOffline = 10002, kGroup = 20001, kTmpGroup = 30001, kFaction = 40001;

// The chats the library asked for on the bus, as "code:id".
class ChatSide : public ILibShareListener {
 public:
  // The event code doubles as the index into the key names, so their order must follow the codes:
  // code 1 reads ui32GrpId. The range check has to come before the lookup, and other events are
  // left unrecorded with false.
  bool OnLibShareEvent(int code, const ProtoValue& request, ProtoValue&) override {
    static const char16_t* const keys[] = {u"ui32Uid", u"ui32GrpId", u"ui32TmpGrpId", u"ui32FacGrpId"};
    if (code < LIBSHARE_OPEN_USER_CHAT || code > LIBSHARE_OPEN_FAC_GROUP_CHAT) return false;
    opened.push_back(std::to_string(code) + ":" + std::to_string(static_cast<unsigned>(request[keys[code]])));
    return true;
  }
  std::vector<std::string> opened;
};

// The owner: records WM_SEARCH_RESULT_CHOSEN.
class OwnerWindow : public CWindowWnd {
 public:
  LPCTSTR GetWindowClassName() const override { return u"DialogsTestSearchOwner"; }
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override {
    if (uMsg == WM_SEARCH_RESULT_CHOSEN) {
      heard.push_back(static_cast<int>(wParam));
      return 0;
    }
    return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
  }
  // The wParam values in order of arrival: the tests expect 0 after a row is chosen and 1 after a
  // close request.
  std::vector<int> heard;
};

using Result = CContactSearchTool::SearchResult;

// Puts a real popup under a real owner window, with one contact of each kind plus a second,
// offline user in the data manager. Tests feed results through Refresh and then look at the rows,
// the bus requests in chat and the messages in owner.
class SearchPopupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CIMDataMgr& data = CIMDataMgr::Instance();
    data.ClearAllData();
    user_info& on = data.UpsertUser(kOnline);
    on.strNick = u"Alice";
    // With both names set, the row is expected to show the remark rather than the nick.
    on.strRemark = u"小艾";
    on.ui8State = IMSTATE_ONLINE;
    // No state is set for this user, and the row test expects a gray head for it.
    data.UpsertUser(kOffline).strNick = u"Bob";
    data.UpsertGroup(kGroup).strGrpName = u"周末副本群";
    data.UpsertTmpGroup(kTmpGroup).strGrpName = u"三人讨论组";
    data.UpsertFacGroup(kFaction).strFacName = u"血色公会";
    CLibShareAgent::Instance().AddListener(&chat);
    // The owner comes first because the popup needs its handle. It spans y 50 to 90, so the popup
    // placed at 50,90 sits directly below it.
    owner.Create(nullptr, u"owner", UI_WS_POPUP, 0, 50, 50, 300, 40);
    popup = new CContactSearchResultWnd;
    hPopup = popup->Create(owner.GetHWND(), u"", UI_WS_POPUP, UI_WS_EX_TOOLWINDOW | UI_WS_EX_NOACTIVATE);
    ASSERT_NE(hPopup, nullptr);
    popup->SetWndPos(owner.GetHWND(), 50, 90, 240, 100);
    popup->ShowWindow(true, false);
  }
  void TearDown() override {
    // The listener is a fixture member and must leave the bus before it is destroyed.
    CLibShareAgent::Instance().RemoveListener(&chat);
    // Teardown goes by the handle and does not touch the popup pointer, as the window may already
    // be gone. The contact data is cleared last, after the wait for the popup to disappear.
    if (IsWindow(hPopup)) DestroyWindow(hPopup);
    if (IsWindow(owner.GetHWND())) DestroyWindow(owner.GetHWND());
    WaitFor([this] { return !IsWindow(hPopup); });
    CIMDataMgr::Instance().ClearAllData();
  }

  // The cast relies on the list holding search rows; the index must be below the list's count.
  CSearchResultElement* Row(int i) const { return static_cast<CSearchResultElement*>(popup->GetList()->GetItemAt(i)); }
  // Sent, not posted, so the key has been handled when the call returns and the results can be
  // checked at once.
  void Key(WPARAM vk) { SendMessageW(hPopup, WM_KEYDOWN, vk, 0); }

  ChatSide chat;
  OwnerWindow owner;
  CContactSearchResultWnd* popup = nullptr;
  HWND hPopup = nullptr;
};

// The tests index rows by this order: row 2 is the group and row 4 the faction, which has neither
// a head picture nor a chat.
const std::vector<Result> kAllKinds = {
    {kOnline, SEARCH_KIND_USER, 9}, {kOffline, SEARCH_KIND_USER, 8}, {kGroup, SEARCH_KIND_GROUP, 7},
    {kTmpGroup, SEARCH_KIND_TMP_GROUP, 6}, {kFaction, SEARCH_KIND_FAC_GROUP, 5}};

TEST_F(SearchPopupTest, RowsShowEachKindAndThePopupKeepsItsHeight) {
  popup->Refresh(kAllKinds);
  ASSERT_EQ(popup->GetList()->GetCount(), 5);
  struct Expect {
    const char16_t* name;
    bool head;
    bool gray;
  };
  const Expect rows[] = {{u"小艾", true, false},
                         {u"Bob", true, true},
                         {u"周末副本群", true, false},
                         {u"三人讨论组", true, false},
                         {u"血色公会", false, false}};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    CSearchResultElement* row = Row(i);
    EXPECT_EQ(row->GetKindCode(), CSearchResultElement::kRowKind);
    EXPECT_EQ(row->GetFixedHeight(), 22);
    EXPECT_TRUE(row->GetShowName() == rows[i].name);
    EXPECT_TRUE(std::u16string(row->NameLabel()->GetText()) == rows[i].name);
    const std::u16string head = row->Head()->GetBkImage();
    EXPECT_EQ(!head.empty(), rows[i].head);
    EXPECT_EQ(head.find(u"gray='true'") != std::u16string::npos, rows[i].gray);
    if (rows[i].head) {
      // The picture is 20 by 20 pixels, which leaves one pixel above and below it in a row of 22.
      EXPECT_NE(head.find(u"dest='2,1,22,21'"), std::u16string::npos);
    }
  }
  // The popup is as high as its rows and its 1-pixel frame above and below,
  // keeps its width, and stops growing at its greatest height.
  struct Fit {
    size_t rows;
    int height;
  };
  // Five rows need 5 * 22 + 2 = 112 pixels. An empty result still keeps the height of one row, 24,
  // and forty rows would need 882 but get kHeight.
  const Fit fits[] = {{5, 5 * 22 + 2}, {1, 22 + 2}, {0, 22 + 2}, {40, CContactSearchResultWnd::kHeight}};
  for (const Fit& f : fits) {
    SCOPED_TRACE(f.rows);
    std::vector<Result> results;
    // The kinds repeat to fill the longer lists, so the same contact occurs several times and must
    // get a row each time.
    for (size_t i = 0; i < f.rows; ++i) results.push_back(kAllKinds[i % kAllKinds.size()]);
    popup->Refresh(results);
    EXPECT_EQ(popup->GetList()->GetCount(), static_cast<int>(f.rows));
    EXPECT_EQ(dialogstest::WindowSize(hPopup).cy, f.height);
    EXPECT_EQ(dialogstest::WindowSize(hPopup).cx, 240);
  }

  // The last case left forty rows, so the list is filled again before the picture is taken.
  popup->Refresh(kAllKinds);
  popup->GetList()->SelectItem(1);
  const std::u16string path = platform::Utf8ToWide(dialogstest::ShotPath("search-popup.png"));
  EXPECT_TRUE(WaitFor([&] { return SaveWindowToPng(hPopup, path.c_str()); }));
}

TEST_F(SearchPopupTest, ASingleResultIsPreselectedSoEnterOpensIt) {
  popup->Refresh({{kGroup, SEARCH_KIND_GROUP, 1}});
  EXPECT_EQ(popup->GetList()->GetCurSel(), 0);
  Key(VK_RETURN);
  EXPECT_EQ(chat.opened, std::vector<std::string>{"1:20001"});
  EXPECT_EQ(owner.heard, std::vector<int>{0});
}

TEST_F(SearchPopupTest, ArrowsMoveAndEnterOpensTheChosenKind) {
  popup->Refresh(kAllKinds);
  ASSERT_EQ(popup->GetList()->GetCurSel(), 0);
  struct Step {
    std::vector<WPARAM> keys;
    int selected;
    std::vector<std::string> opened;  // after Enter
  };
  // The steps run on from one another, each starting at the row the previous one left selected, so
  // their order matters. In the last step Down finds nothing below row 4 and Up then moves to 3.
  const Step steps[] = {
      {{VK_UP}, 0, {"0:10001"}},                            // nothing above the first row
      {{VK_DOWN}, 1, {"0:10002"}},
      {{VK_DOWN}, 2, {"1:20001"}},
      {{VK_DOWN}, 3, {"2:30001"}},
      {{VK_DOWN, VK_LEFT}, 4, {}},                          // a faction opens no chat
      {{VK_DOWN, VK_UP}, 3, {"2:30001"}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.selected);
    // Both records are emptied so that a step sees just its own Enter.
    chat.opened.clear();
    owner.heard.clear();
    for (WPARAM k : s.keys) Key(k);
    EXPECT_EQ(popup->GetList()->GetCurSel(), s.selected);
    Key(VK_RETURN);
    EXPECT_EQ(chat.opened, s.opened);
    // The owner hears of every choice, a faction's too.
    EXPECT_EQ(owner.heard, std::vector<int>{0});
  }
}

TEST_F(SearchPopupTest, CloseOnlyTellsTheOwnerAndAClickPicks) {
  popup->Refresh(kAllKinds);
  SendMessageW(hPopup, WM_CLOSE, 0, 0);
  // A close request leaves the window alive; hiding or destroying it is up to the owner, which
  // hears 1.
  EXPECT_TRUE(IsWindow(hPopup));
  EXPECT_EQ(owner.heard, std::vector<int>{1});
  EXPECT_TRUE(chat.opened.empty());

  owner.heard.clear();
  // The click is aimed at the row's position, so the layout has to be current first.
  popup->GetPaintManager().UpdateLayout();
  ASSERT_TRUE(dialogstest::PostClick(hPopup, Row(2)));
  // The click is posted, hence the wait. It ends with the owner's message, so the chat must have
  // been requested by then for the next check to hold.
  ASSERT_TRUE(WaitFor([&] { return !owner.heard.empty(); }));
  EXPECT_EQ(chat.opened, std::vector<std::string>{"1:20001"});
  EXPECT_EQ(owner.heard, std::vector<int>{0});
  // The focus never moves into the popup.
  EXPECT_EQ(SendMessageW(hPopup, WM_SETFOCUS, 0, 0), 0);
}

}  // namespace
