#include "UI/SearchResultElement1.h"

#include <gtest/gtest.h>

#include <string>

#include "ListTestEnv.h"
#include "UI/ListKinds.h"
#include "uikit/LabelUI.h"

using namespace DuiLib;

namespace {

constexpr int kRows = 30;
constexpr int kNameX = 45;  // inside the name, right of head and spacer

std::u16string Nick(int i) { return u"Friend " + CDuiString::FromUtf8(std::to_string(i)).Str(); }

// Rows of a long result list build their parts as they come into sight: a
// row scrolled to must look and answer the pointer as the first ones do.
TEST(SearchResultRowTest, RowsScrolledIntoSightShowTheirContactAsTheFirstOnesDo) {
  clienttest::ResetData();
  clienttest::ListPanel panel(280, 130);
  for (int i = 1; i <= kRows; ++i) {
    const std::u16string nick = Nick(i);
    clienttest::SeedFriend({static_cast<std::uint32_t>(10000 + i), nick.c_str()});
    auto* row = new CSearchResultElement1(CONTACT_FRIEND, 10000 + i);
    row->m_name = nick;
    panel.list()->Add(row);
  }
  auto nameAt = [&](int index) -> std::u16string {
    panel.Layout();
    panel.Shot("quick_search_long_list.png");
    const RECT pos = panel.list()->GetItemAt(index)->GetPos();
    auto* label = dynamic_cast<CLabelUI*>(panel.pm().FindControl(POINT{pos.left + kNameX, (pos.top + pos.bottom) / 2}));
    return label ? std::u16string(label->GetText().GetData()) : u"(no name)";
  };
  EXPECT_EQ(nameAt(0), Nick(1));
  auto* last = static_cast<CSearchResultElement1*>(panel.list()->GetItemAt(kRows - 1));
  panel.list()->EndDown();
  EXPECT_EQ(nameAt(kRows - 1), Nick(kRows));
  auto* first = static_cast<CSearchResultElement1*>(panel.list()->GetItemAt(0));
  ASSERT_TRUE(first->HeadBox() && last->HeadBox());
  EXPECT_EQ(std::u16string(last->HeadBox()->GetBkImage()), std::u16string(first->HeadBox()->GetBkImage()));
  EXPECT_FALSE(std::u16string(last->HeadBox()->GetBkImage()).empty());

  // Asked for before it is seen, a row's button box exists and is hidden.
  auto* middle = static_cast<CSearchResultElement1*>(panel.list()->GetItemAt(kRows / 2));
  ASSERT_NE(middle->ButtonBox(), nullptr);
  EXPECT_FALSE(middle->ButtonBox()->IsVisible());
}

}  // namespace
