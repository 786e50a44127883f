// The main window's quick search on the real index: sections, the highlighted
// first row, grey heads of friends shown offline, the no-result line with the
// find-dialog row, and an empty text without recent contacts.

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <memory>

#include "ListTestEnv.h"
#include "UI/ListKinds.h"
#include "UI/MainDlg.h"
#include "UI/SearchResultElement1.h"
#include "dialogs/BubbleTip.h"
#include "messra/IMDataMgr.h"
#include "messra/IMSysCfgMgr.h"
#include "platform/Message.h"
#include "platform/Text.h"
#include "setvara/ConfigDB.h"
#include "uikit/ContainerUI.h"
#include "uikit/ListUI.h"
#include "uikit/RichEditUI.h"
#include "uikit/WinUser.h"
#include "uikit/WindowShot.h"

using namespace DuiLib;

namespace {

constexpr std::uint32_t kSelf = 7;

class QuickSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_stores.isValid());
    ASSERT_TRUE(g_GlobalConfigDB.Load(m_stores.filePath("global.db").toStdU16String()));
    ASSERT_TRUE(g_UserConfigDB.Load(m_stores.filePath("user.db").toStdU16String()));
    clienttest::ResetData(kSelf);
    CIMSysCfgMgr::Instance().Clear();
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
    clienttest::Pump([] { return false; }, 50);
  }
  void TearDown() override {
    if (dlg && dlg->GetHWND()) {
      dlg->ShutDown();
      DestroyWindow(dlg->GetHWND());
    }
    for (int i = 0; i < 10 && platform::DispatchPendingMessages(); ++i) {
    }
    dlg.reset();
    g_GlobalConfigDB.Close();
    g_UserConfigDB.Close();
  }
  CListUI* List() { return dlg->GetControls().lstMainSearchResult; }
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
  void Shot(const char* name) {
    dlg->GetPaintManager().UpdateLayout();
    QDir().mkpath(PARLIX_SHOTS);
    const std::u16string path = platform::Utf8ToWide(std::string(PARLIX_SHOTS) + "/" + name);
    EXPECT_TRUE(clienttest::Pump([&] { return SaveWindowToPng(dlg->GetHWND(), path.c_str()); })) << name;
  }

  QTemporaryDir m_stores;
  std::unique_ptr<MainDlg> dlg;
};

TEST_F(QuickSearchTest, ResultsComeInSectionsWithTheFirstRowHighlighted) {
  dlg->BuildSearchIndex();
  struct Row {
    const char16_t* text;
    std::vector<std::u16string> rows;
  };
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
    EXPECT_EQ(dlg->HighlightedSearchResult(), first->GetId());
    EXPECT_TRUE(dlg->GetControls().btnSearchClose->IsVisible());
  }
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
  dlg->OnSearchRowHover(second);
  EXPECT_EQ(dlg->HighlightedSearchResult(), 10002u);
  dlg->OnSearchRowLeave(second);
  EXPECT_FALSE(dynamic_cast<CSearchResultElement1*>(second)->ButtonBox()->IsVisible());
}

TEST_F(QuickSearchTest, NoResultOffersTheFindDialogWhichNeedsTheServer) {
  dlg->BuildSearchIndex();
  Type(u"zzz");
  EXPECT_TRUE(dlg->IsSearchNoResultShown());
  EXPECT_EQ(Rows(), (std::vector<std::u16string>{u"无本地搜索结果...", u"到查找界面找“zzz”"}));
  EXPECT_EQ(List()->GetItemAt(1)->GetKindCode(), kKindSearchFindDialog);
  Shot("quick_search_no_result.png");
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
  EXPECT_TRUE(dlg->IsSearchNoResultShown());
}

TEST_F(QuickSearchTest, AnEmptyTextWithoutRecentContactsGivesTheListsBack) {
  dlg->OnSearchBoxClicked();
  EXPECT_TRUE(dlg->AreSearchSuggestionsShown());
  EXPECT_EQ(Rows(), std::vector<std::u16string>{u"你可能想找"});
  EXPECT_FALSE(PanelShown());
  EXPECT_TRUE(dlg->GetControls().vltMainListDlg->IsVisible());
}

}  // namespace
