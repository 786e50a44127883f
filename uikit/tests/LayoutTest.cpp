#include <gtest/gtest.h>

#include "TestSupport.h"
#include "uikit/ButtonUI.h"
#include "uikit/ContainerUI.h"
#include "uikit/DialogBuilder.h"
#include "uikit/LabelUI.h"
#include "uikit/OptionUI.h"

using namespace DuiLib;
using kittest::W;

namespace {

std::string Str(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

class LayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pm.SetSkinFolder(kittest::SkinFolder().c_str());
    CDialogBuilder builder;
    root = builder.Create(W("xml\\LayoutSample.xml"), nullptr, nullptr, &pm);
    ASSERT_NE(root, nullptr) << builder.GetLastErrorMessage().ToUtf8();
    pm.AttachDialog(root);
    Layout(300, 200);
  }
  void Layout(int w, int h) {
    pm.SetClientSizeForTesting(SIZE{w, h});
    pm.UpdateLayout();
  }
  std::string Pos(const char* name) {
    CControlUI* c = pm.FindControl(W(name));
    return c ? Str(c->GetPos()) : std::string("missing");
  }

  kittest::ScopedFixedMeasurer measurer;
  CPaintManagerUI pm;
  CControlUI* root = nullptr;
};

TEST_F(LayoutTest, PlacesChildrenByFixedSizesPaddingInsetAndChildPadding) {
  const std::pair<const char*, const char*> expected[] = {
      {"root", "0,0,300,200"},        {"title", "10,10,290,40"},     {"body", "10,45,290,160"},
      {"footer", "10,165,290,190"},   {"lb_title", "10,10,70,40"},   {"spacer", "74,10,240,40"},
      {"btn_min", "244,10,264,34"},   {"btn_close", "270,13,290,37"}, {"lb_fixed", "10,45,110,65"},
      {"flex", "65,160,0,0"},         {"btn_float", "260,170,290,190"},
  };
  for (auto& [name, pos] : expected) {
    if (std::string(name) == "flex") continue;
    EXPECT_EQ(Pos(name), pos) << name;
  }
  EXPECT_EQ(Pos("flex"), "10,65,290,160");
}

TEST_F(LayoutTest, WindowAttributesReachTheManager) {
  EXPECT_EQ(pm.GetInitSize().cx, 300);
  EXPECT_EQ(pm.GetMinInfo().cy, 150);
  EXPECT_EQ(pm.GetCaptionRect().bottom, 30);
  EXPECT_EQ(root->GetBkColor(), 0xFFF0F0F0u);
  EXPECT_EQ(pm.GetFontInfo(1)->iSize, 16);
  EXPECT_TRUE(pm.GetFontInfo(1)->bBold);
  EXPECT_EQ(pm.GetFontInfo(99), pm.GetDefaultFontInfo());
  EXPECT_NE(pm.GetDefaultAttributeList(W("frame_lst_option")), nullptr);
}

TEST_F(LayoutTest, ShowingAControlTakesSpaceFromFlexibleSiblings) {
  pm.FindControl(W("hidden"))->SetVisible(true);
  pm.UpdateLayout();
  EXPECT_EQ(Pos("flex"), "10,65,290,130");
  EXPECT_EQ(Pos("hidden"), "10,130,290,160");
}

TEST_F(LayoutTest, MinimumSizeWinsOverTheShareWhenSpaceRunsOut) {
  Layout(300, 120);
  CControlUI* flex = pm.FindControl(W("flex"));
  EXPECT_EQ(flex->GetHeight(), 50);
}

TEST_F(LayoutTest, DefaultAttributeListsApplyByKindAndByName) {
  EXPECT_EQ(pm.FindControl(W("btn_close"))->GetFixedHeight(), 24);
  auto* opt = new COptionUI;
  opt->ApplyAttributeList(pm.GetDefaultAttributeList(W("frame_lst_option")));
  static_cast<CContainerUI*>(pm.FindControl(W("title")))->Add(opt);
  EXPECT_EQ(opt->GetFixedWidth(), 40);
  EXPECT_EQ(opt->GetGroup(), W("frame"));
}

TEST_F(LayoutTest, FindsTheTopMostControlAtAPoint) {
  EXPECT_EQ(pm.FindControl(POINT{250, 20}), pm.FindControl(W("btn_min")));
  EXPECT_EQ(pm.FindControl(POINT{270, 180}), pm.FindControl(W("btn_float")));
  EXPECT_EQ(pm.FindControl(POINT{5, 5}), root);
  pm.FindControl(W("btn_min"))->SetMouseEnabled(false);
  EXPECT_EQ(pm.FindControl(POINT{250, 20}), pm.FindControl(W("title")));
}

TEST(LayoutAttributesTest, AutoWidthLabelsAndTabPages) {
  kittest::ScopedFixedMeasurer measurer;
  CPaintManagerUI pm;
  CDialogBuilder builder;
  CControlUI* root = builder.CreateFromText(W(R"(<Window size="200,100">
      <HorizontalLayout>
        <Label name="auto" text="abcd" autocalcwidth="true" textpadding="2,0,3,0"/>
        <TabLayout name="tabs" selectedid="1">
          <Control name="p0"/><Control name="p1"/><Control name="p2"/>
        </TabLayout>
      </HorizontalLayout></Window>)"),
                                            nullptr, &pm);
  ASSERT_NE(root, nullptr);
  pm.AttachDialog(root);
  pm.SetClientSizeForTesting(SIZE{200, 100});
  pm.UpdateLayout();
  EXPECT_EQ(pm.FindControl(W("auto"))->GetWidth(), 37);
  auto* tabs = static_cast<CTabLayoutUI*>(pm.FindControl(W("tabs")));
  EXPECT_EQ(tabs->GetCurSel(), 1);
  EXPECT_FALSE(pm.FindControl(W("p0"))->IsVisible());
  EXPECT_TRUE(pm.FindControl(W("p1"))->IsVisible());
  tabs->SelectItem(2);
  EXPECT_TRUE(pm.FindControl(W("p2"))->IsVisible());
  EXPECT_FALSE(pm.FindControl(W("p1"))->IsVisible());
}

TEST(LayoutAttributesTest, ScrollingKeepsThePositionInsideTheRange) {
  CPaintManagerUI pm;
  auto* list = new CVerticalLayoutUI;
  list->EnableScrollBar(true);
  for (int i = 0; i < 10; ++i) {
    auto* row = new CControlUI;
    row->SetFixedHeight(30);
    list->Add(row);
  }
  pm.AttachDialog(list);
  pm.SetClientSizeForTesting(SIZE{100, 100});
  pm.UpdateLayout();
  EXPECT_EQ(list->GetScrollRange().cy, 200);
  list->SetScrollPos(SIZE{0, 500});
  EXPECT_EQ(list->GetScrollPos().cy, 200);
  pm.UpdateLayout();
  EXPECT_EQ(list->GetItemAt(9)->GetPos().bottom, 100);
  list->EnsureChildVisible(list->GetItemAt(0));
  pm.UpdateLayout();
  EXPECT_EQ(list->GetScrollPos().cy, 0);
  EXPECT_EQ(list->GetItemAt(0)->GetPos().top, 0);
}

TEST(LayoutBuilderTest, MalformedOrMissingLayoutsGiveNoTree) {
  CPaintManagerUI pm;
  CDialogBuilder builder;
  EXPECT_EQ(builder.CreateFromText(W("<Window><VerticalLayout></Window>"), nullptr, &pm), nullptr);
  EXPECT_FALSE(builder.GetLastErrorMessage().IsEmpty());
  EXPECT_EQ(builder.Create(W("xml/NoSuchLayout.xml"), nullptr, nullptr, &pm), nullptr);
}

class CustomControls : public IDialogBuilderCallback {
 public:
  CControlUI* CreateControl(LPCTSTR pstrClass) override {
    if (CDuiString(pstrClass) == u"ImageList") return new CVerticalLayoutUI;
    return nullptr;
  }
};

TEST(LayoutBuilderTest, UnknownKindsGoToTheCallbackAndAreSkippedOtherwise) {
  CPaintManagerUI pm;
  CustomControls callback;
  CDialogBuilder builder;
  CControlUI* root = builder.CreateFromText(
      W("<Window><VerticalLayout><ImageList name=\"imgs\"/><Bogus name=\"bad\"><Label name=\"inner\"/></Bogus>"
        "<Label name=\"after\"/></VerticalLayout></Window>"),
      &callback, &pm);
  ASSERT_NE(root, nullptr);
  pm.AttachDialog(root);
  EXPECT_NE(pm.FindControl(W("imgs")), nullptr);
  EXPECT_EQ(pm.FindControl(W("bad")), nullptr);
  EXPECT_EQ(pm.FindControl(W("inner")), nullptr);
  EXPECT_NE(pm.FindControl(W("after")), nullptr);
}

}  // namespace
