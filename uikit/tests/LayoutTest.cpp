/*
 * Builds small dialogs from layout files, XML text or code, lays them out at a chosen client size,
 * and checks the positions, attributes, hits and painted pixels that result. The usual path is to
 * make a CPaintManagerUI, build a tree, attach it, set the size and then lay out or render; tests
 * that read a position after a change lay out again first. LayoutTest loads one sample layout
 * afresh for each test, while StateAttributesTest takes each test's own XML and paints it. Tests
 * that depend on exact text sizes put a ScopedFixedMeasurer in place.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "uikit/ButtonUI.h"
#include "uikit/ContainerUI.h"
#include "uikit/DialogBuilder.h"
#include "uikit/LabelUI.h"
#include "uikit/ListUI.h"
#include "uikit/OptionUI.h"
#include "uikit/RenderEngine.h"

using namespace DuiLib;
using kittest::W;

namespace {

// Gives "left,top,right,bottom", so a failed comparison prints both rectangles as readable text.
std::string Str(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

class LayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder is set first because the layout's path below is relative to it.
    pm.SetSkinFolder(kittest::SkinFolder().c_str());
    CDialogBuilder builder;
    root = builder.Create(W("xml\\LayoutSample.xml"), nullptr, nullptr, &pm);
    // A fatal failure here makes gtest skip the test body, so tests may use root without checking
    // it.
    ASSERT_NE(root, nullptr) << builder.GetLastErrorMessage().ToUtf8();
    pm.AttachDialog(root);
    Layout(300, 200);
  }
  // Lays out at once, so positions can be read as soon as it returns; a test may call it again
  // with another size.
  void Layout(int w, int h) {
    pm.SetClientSizeForTesting(SIZE{w, h});
    pm.UpdateLayout();
  }
  std::string Pos(const char* name) {
    CControlUI* c = pm.FindControl(W(name));
    // An unknown name gives "missing", which equals no expected rectangle, so the test fails with
    // a message instead of using a null pointer.
    return c ? Str(c->GetPos()) : std::string("missing");
  }

  // Declared before the manager, so it is destroyed after it and stays in force for the manager's
  // whole life.
  kittest::ScopedFixedMeasurer measurer;
  CPaintManagerUI pm;
  CControlUI* root = nullptr;
};

TEST_F(LayoutTest, PlacesChildrenByFixedSizesPaddingInsetAndChildPadding) {
  // The root's children lie between 10 and 290 because of its 10-pixel inset. Title ends at 40 and
  // body starts at 45, a gap of 5; inside the title, lb_title ends at 70 and spacer starts at 74,
  // a gap of 4.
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
  // lb_fixed takes 45 to 65 of the body, and flex gets the rest, 65 to 160, over the body's full
  // width.
  EXPECT_EQ(Pos("flex"), "10,65,290,160");
}

TEST_F(LayoutTest, WindowAttributesReachTheManager) {
  EXPECT_EQ(pm.GetInitSize().cx, 300);
  EXPECT_EQ(pm.GetMinInfo().cy, 150);
  EXPECT_EQ(pm.GetCaptionRect().bottom, 30);
  EXPECT_EQ(root->GetBkColor(), 0xFFF0F0F0u);
  EXPECT_EQ(pm.GetFontInfo(1)->iSize, 16);
  EXPECT_TRUE(pm.GetFontInfo(1)->bBold);
  // An id without a font falls back to the default one; the same pointer is expected, not an equal
  // copy.
  EXPECT_EQ(pm.GetFontInfo(99), pm.GetDefaultFontInfo());
  EXPECT_NE(pm.GetDefaultAttributeList(W("frame_lst_option")), nullptr);
}

TEST_F(LayoutTest, ShowingAControlTakesSpaceFromFlexibleSiblings) {
  pm.FindControl(W("hidden"))->SetVisible(true);
  pm.UpdateLayout();
  // The shown control needs 30 pixels at the end of the body, so flex shrinks from 95 to 65 high.
  EXPECT_EQ(Pos("flex"), "10,65,290,130");
  EXPECT_EQ(Pos("hidden"), "10,130,290,160");
}

TEST_F(LayoutTest, MinimumSizeWinsOverTheShareWhenSpaceRunsOut) {
  // This is 80 pixels less than in SetUp. With title, footer and gaps unchanged the body falls
  // from 115 to 35, and lb_fixed's 20 would leave 15 for flex, less than its minimum of 50.
  Layout(300, 120);
  CControlUI* flex = pm.FindControl(W("flex"));
  EXPECT_EQ(flex->GetHeight(), 50);
}

TEST_F(LayoutTest, DefaultAttributeListsApplyByKindAndByName) {
  EXPECT_EQ(pm.FindControl(W("btn_close"))->GetFixedHeight(), 24);
  auto* opt = new COptionUI;
  opt->ApplyAttributeList(pm.GetDefaultAttributeList(W("frame_lst_option")));
  // The title takes over the option here, so the test does not delete it.
  static_cast<CContainerUI*>(pm.FindControl(W("title")))->Add(opt);
  EXPECT_EQ(opt->GetFixedWidth(), 40);
  EXPECT_EQ(opt->GetGroup(), W("frame"));
}

TEST_F(LayoutTest, FindsTheTopMostControlAtAPoint) {
  EXPECT_EQ(pm.FindControl(POINT{250, 20}), pm.FindControl(W("btn_min")));
  // This point is inside the footer's rectangle too (10 to 290 by 165 to 190), but the floating
  // button has to be found before it.
  EXPECT_EQ(pm.FindControl(POINT{270, 180}), pm.FindControl(W("btn_float")));
  // No child reaches into the 10-pixel inset, so the root itself answers.
  EXPECT_EQ(pm.FindControl(POINT{5, 5}), root);
  // With its mouse input off the button is passed over, and the point falls to the title around
  // it.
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
  // The text padding takes 2 + 3 pixels and leaves 32 for four letters, 8 each with the fixed
  // measurer.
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
  // Ten rows of 30 are 300 high in a view of 100, so 200 is the furthest scroll position; the 500
  // asked for next is held there.
  EXPECT_EQ(list->GetScrollRange().cy, 200);
  list->SetScrollPos(SIZE{0, 500});
  EXPECT_EQ(list->GetScrollPos().cy, 200);
  pm.UpdateLayout();
  // Row 9 ends at 300 in the content, and 300 - 200 puts its bottom on the view's lower edge.
  EXPECT_EQ(list->GetItemAt(9)->GetPos().bottom, 100);
  list->EnsureChildVisible(list->GetItemAt(0));
  pm.UpdateLayout();
  EXPECT_EQ(list->GetScrollPos().cy, 0);
  EXPECT_EQ(list->GetItemAt(0)->GetPos().top, 0);
}

TEST(LayoutBuilderTest, MalformedOrMissingLayoutsGiveNoTree) {
  CPaintManagerUI pm;
  CDialogBuilder builder;
  // The VerticalLayout is never closed. Such text gives a null tree rather than a partly built
  // one, and leaves an error message.
  EXPECT_EQ(builder.CreateFromText(W("<Window><VerticalLayout></Window>"), nullptr, &pm), nullptr);
  EXPECT_FALSE(builder.GetLastErrorMessage().IsEmpty());
  EXPECT_EQ(builder.Create(W("xml/NoSuchLayout.xml"), nullptr, nullptr, &pm), nullptr);
}

// Makes a vertical layout for the tag ImageList. Null for other tags tells the builder that the
// callback does not know them either.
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
  // A child of a skipped tag goes with it, while the sibling after that tag is still built.
  EXPECT_EQ(pm.FindControl(W("inner")), nullptr);
  EXPECT_NE(pm.FindControl(W("after")), nullptr);
}

}  // namespace

namespace {

// Rows [first, last] that hold any dark pixel in the columns [x0, x1).
std::pair<int, int> InkRows(const QImage& img, int x0, int x1) {
  // Both stay -1 when the columns hold no ink. Alpha is tested as well because an unpainted, fully
  // transparent pixel can have grey 0 and would pass for dark.
  int first = -1, last = -1;
  for (int y = 0; y < img.height(); ++y)
    for (int x = x0; x < x1; ++x)
      if (qGray(img.pixel(x, y)) < 128 && qAlpha(img.pixel(x, y)) > 0) {
        if (first < 0) first = y;
        last = y;
        break;
      }
  return {first, last};
}

class StateAttributesTest : public ::testing::Test {
 protected:
  // Returns null with nothing attached when the XML does not build, so callers assert on the
  // result before looking up controls.
  CControlUI* Build(const char* xml) {
    CDialogBuilder builder;
    CControlUI* root = builder.CreateFromText(W(xml), nullptr, &pm);
    if (root) pm.AttachDialog(root);
    pm.SetSkinFolder(kittest::SkinFolder().c_str());
    return root;
  }
  QImage Paint() { return kittest::Render(pm, 200, 100); }

  CPaintManagerUI pm;
};

TEST_F(StateAttributesTest, ASelectedDisabledOptionShowsItsOwnImage) {
  ASSERT_NE(Build(R"(<Window size="200,100"><HorizontalLayout>
      <Option name="opt" width="40" selected="true" selectedimage="img/blue.png"
              selecteddisabledimage="img/green.png"/>
      <CheckBox name="chk" width="40" selected="true" selectedimage="img/blue.png"/>
      </HorizontalLayout></Window>)"),
            nullptr);
  auto* opt = static_cast<COptionUI*>(pm.FindControl(u"opt"));
  auto* chk = static_cast<COptionUI*>(pm.FindControl(u"chk"));
  // Both boxes are 40 wide, so x = 20 and x = 60 are their middles. This colour, taken while they
  // are enabled, is the reference for both.
  const QRgb blue = Paint().pixel(20, 50);
  opt->SetEnabled(false);
  chk->SetEnabled(false);
  const QImage img = Paint();
  EXPECT_NE(img.pixel(20, 50), blue);
  EXPECT_GT(qGreen(img.pixel(20, 50)), qBlue(img.pixel(20, 50)));
  // Without that image a disabled selected box keeps its selected one.
  EXPECT_EQ(img.pixel(60, 50), blue);
}

TEST_F(StateAttributesTest, ButtonsTakeTheirHotAndPushedFonts) {
  ASSERT_NE(Build(R"(<Window size="200,100">
      <Font id="0" name="Noto Sans CJK SC" size="10" default="true"/>
      <Font id="1" name="Noto Sans CJK SC" size="30"/>
      <Font id="2" name="Noto Sans CJK SC" size="50"/>
      <Button name="btn" text="H" hotfont="1" pushedfont="2"/></Window>)"),
            nullptr);
  auto* btn = static_cast<CButtonUI*>(pm.FindControl(u"btn"));
  EXPECT_EQ(btn->GetHotFont(), 1);
  EXPECT_EQ(btn->GetPushedFont(), 2);
  // Grows with the glyph height. With nothing painted it gives 0, as both rows are then -1.
  auto inkHeight = [&] {
    auto [first, last] = InkRows(Paint(), 0, 200);
    return last - first;
  };
  const int normal = inkHeight();
  TEventUI e{};
  e.pSender = btn;
  e.Type = UIEVENT_MOUSEENTER;
  btn->DoEvent(e);
  const int hot = inkHeight();
  // The press comes on top of the hover, so the pushed font has to win over the hot one.
  e.Type = UIEVENT_BUTTONDOWN;
  e.ptMouse = POINT{100, 50};
  btn->DoEvent(e);
  const int pushed = inkHeight();
  // Only the order is checked, since exact glyph heights depend on the font in use.
  EXPECT_LT(normal, hot);
  EXPECT_LT(hot, pushed);
}

TEST_F(StateAttributesTest, VSpaceOpensTheLinesOfMultiLineText) {
  kittest::ScopedFixedMeasurer measurer;
  RECT rc{0, 0, 100, 0};
  CRenderEngine::DrawHtmlText(nullptr, &pm, rc, u"a{n}b{n}c", 0, -1, DT_CALCRECT, 10);
  // Three lines of 20 and two gaps of 10 make 80; no gap follows the last line.
  EXPECT_EQ(rc.bottom, 3 * 20 + 2 * 10);
  ASSERT_NE(Build(R"(<Window size="200,100"><HorizontalLayout>
      <Label name="tight" width="100" text="H{n}H" showhtml="true" multiline="true" align="top"/>
      <Label name="loose" width="100" text="H{n}H" showhtml="true" multiline="true" align="top" vspace="10"/>
      </HorizontalLayout></Window>)"),
            nullptr);
  EXPECT_EQ(static_cast<CLabelUI*>(pm.FindControl(u"loose"))->GetVSpace(), 10);
  const QImage img = Paint();
  const auto tight = InkRows(img, 0, 100), loose = InkRows(img, 100, 200);
  EXPECT_EQ(tight.first, loose.first);
  EXPECT_EQ(loose.second - tight.second, 10);
}

TEST_F(StateAttributesTest, AnAlwaysShownScrollBarKeepsItsRoomWhenTheContentFits) {
  ASSERT_NE(Build(R"(<Window size="200,100"><HorizontalLayout>
      <VerticalLayout name="plain" vscrollbar="true"><Control name="a" height="20"/></VerticalLayout>
      <VerticalLayout name="always" vscrollbar="true" alwaysvscroll="true"><Control name="b" height="20"/></VerticalLayout>
      <List name="list" vscrollbar="true" alwaysvscroll="true"><ListLabelElement name="row" text="r"/></List>
      </HorizontalLayout></Window>)"),
            nullptr);
  // Rendered for the layout it brings: nothing before this has placed the controls whose widths
  // are read below.
  Paint();
  EXPECT_EQ(pm.FindControl(u"a")->GetWidth(), pm.FindControl(u"plain")->GetWidth());
  auto* always = static_cast<CContainerUI*>(pm.FindControl(u"always"));
  EXPECT_TRUE(always->IsVScrollBarAlwaysShown());
  EXPECT_EQ(always->GetScrollRange().cy, 0);
  // The scroll range is 0, yet 8 pixels stay reserved for the bar.
  EXPECT_EQ(pm.FindControl(u"b")->GetWidth(), always->GetWidth() - 8);
  EXPECT_EQ(pm.FindControl(u"row")->GetWidth(), pm.FindControl(u"list")->GetWidth() - 8);
  // The bar fills its track.
  const QImage img = Paint();
  const RECT r = always->GetPos();
  // Four pixels from the right edge is the middle of the 8-pixel bar; it must be painted near both
  // ends.
  EXPECT_GT(qAlpha(img.pixel(r.right - 4, r.top + 2)), 0);
  EXPECT_GT(qAlpha(img.pixel(r.right - 4, r.bottom - 3)), 0);
}

// The suite's framed windows: the root's 1-pixel border goes all round, over
// the title bar, a navigation column and a grey footer that reach the edges,
// at the layout's size and grown as a long message grows its box.
TEST(FramedLayoutTest, TheRootsBorderLiesOverChildrenThatReachTheEdges) {
  struct Case {
    const char* skin;
    const char* layout;
    QRgb frame;
  };
  const Case cases[] = {
      {"gamecentre", "install.xml", 0xFF2D8CF0},        {"gamecentre", "TVMsgBox.xml", 0xFF2D8CF0},
      {"gamecentre", "global_config.xml", 0xFF2D8CF0},  {"gamecentre", "historyframe.xml", 0xFF2D8CF0},
      {"updater", "MainDlg.xml", 0xFF2D8CF0},           {"updater", "TVMsgBox.xml", 0xFF2D8CF0},
      {"im", "xml\\ContactSearchResultWnd.xml", 0xFF8FB8E0},
  };
  kittest::ScopedFixedMeasurer measurer;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.skin) + "/" + c.layout);
    CPaintManagerUI pm;
    pm.SetSkinFolder(W((std::string(SUITE_SKINS) + "/" + c.skin + "/").c_str()));
    CDialogBuilder builder;
    CControlUI* root = builder.Create(W(c.layout), nullptr, nullptr, &pm);
    ASSERT_NE(root, nullptr) << builder.GetLastErrorMessage().ToUtf8();
    pm.AttachDialog(root);
    const SIZE size = pm.GetInitSize();
    // The second size is 200 wider and 60 higher, so the border has to follow the window, not the
    // size written in the layout.
    for (const SIZE at : {size, SIZE{size.cx + 200, size.cy + 60}}) {
      // An empty string means that no fault was found in the frame.
      EXPECT_EQ(kittest::FrameFault(kittest::Render(pm, at.cx, at.cy), c.frame), "") << at.cx << "x" << at.cy;
    }
  }
}

}  // namespace
