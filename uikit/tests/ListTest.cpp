/*
 * Drives lists, expandable lists and combo boxes with mouse messages, key events and direct calls,
 * and checks selection, notifications, scrolling, sorting and painting. Mouse input goes in as
 * window messages through CPaintManagerUI::MessageHandler, while keys go straight to a control's
 * DoEvent. A Recorder attached as notifier keeps what the controls report, and tests read it back
 * by type. Rows mostly come from MakeRow, belong to the list once added, and are placed by a
 * layout, so UpdateLayout comes before positions are used. The expand-list tests put a tree of
 * nodes over the flat row order, and the combo tests follow a choice into the pop-up's own manager
 * and list.
 */
#include "uikit/ListUI.h"

#include <gtest/gtest.h>

#include <QDir>
#include <functional>
#include <memory>
#include <string>

#include "TestSupport.h"
#include "WinMsg.h"
#include "uikit/ComboUI.h"
#include "uikit/DialogBuilder.h"
#include "uikit/ExpandListUI.h"
#include "uikit/LabelUI.h"

using namespace DuiLib;
using kittest::W;

namespace {

// Holds the fields of one notification, copied so that they can be checked after Notify has
// returned. The sender is a plain pointer and is not owned.
struct Note {
  std::string type;
  CControlUI* sender;
  WPARAM wParam;
  LPARAM lParam;
};

// Keeps notifications in the order they arrive. It must be added with AddNotifier before the
// actions whose messages a test wants to see.
class Recorder : public INotifyUI {
 public:
  void Notify(TNotifyUI& msg) override { notes.push_back({msg.sType.ToUtf8(), msg.pSender, msg.wParam, msg.lParam}); }
  // Returns a copy in arrival order, so a result taken earlier does not grow when more
  // notifications come in; call it again to see those.
  std::vector<Note> Of(const std::string& type) const {
    std::vector<Note> out;
    for (auto& n : notes)
      if (n.type == type) out.push_back(n);
    return out;
  }
  std::vector<Note> notes;
};

// A row of two labels, as the suite's rows are made in code.
CListContainerElementUI* MakeRow(const std::string& name, const std::string& title, int height = 30) {
  // The caller owns the row until a list accepts it.
  auto* row = new CListContainerElementUI;
  row->SetName(W(name.c_str()));
  row->SetFixedHeight(height);
  // Neither label has a fixed height, so the two share the row's height. The hover test relies on
  // this: 5 pixels from the top and 5 from the bottom of a 30-pixel row are different labels.
  auto* box = new CVerticalLayoutUI;
  auto* top = new CLabelUI;
  top->SetText(W(title.c_str()));
  auto* bottom = new CLabelUI;
  bottom->SetText(W(("second line of " + title).c_str()));
  box->Add(top);
  box->Add(bottom);
  row->Add(box);
  return row;
}

class ListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CDialogBuilder builder;
    root = builder.CreateFromText(W(R"(<Window size="200,200"><VerticalLayout>
        <List name="lst" itemselectedbkcolor="#FF3399FF" itemhotbkcolor="#FFDDEEFF">
          <ListHeaderItem text="Name" width="200"/>
        </List>
      </VerticalLayout></Window>)"),
                                  nullptr, &pm);
    ASSERT_NE(root, nullptr);
    pm.AttachDialog(root);
    pm.AddNotifier(&rec);
    pm.SetClientSizeForTesting(SIZE{200, 200});
    // The list is asked for by interface name and the result checked, so later code can use the
    // typed pointer freely.
    list = static_cast<CListUI*>(pm.FindControl(u"lst")->GetInterface(u"List"));
    ASSERT_NE(list, nullptr);
    // Twenty rows of 30 make 600 pixels of content, far more than the 200-pixel window shows.
    for (int i = 0; i < 20; ++i) list->Add(MakeRow("row" + std::to_string(i), "Friend " + std::to_string(i)));
    pm.UpdateLayout();
  }
  // Takes the path of real window input: the manager finds the control under the point and passes
  // the event on. The point is packed into lParam, so it has to be in client coordinates.
  void Send(UINT msg, POINT pt, WPARAM wParam = 0) {
    LRESULT res = 0;
    pm.MessageHandler(msg, wParam, MAKELPARAM(pt.x, pt.y), res);
  }
  // Needs a layout first, and the point must be in view for a click to reach the row. Under the
  // 24-pixel header rows 0 to 4 end at 24 + 150 = 174, so they fit whole in the 200-pixel window.
  POINT CenterOf(CControlUI* c) {
    RECT r = c->GetPos();
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }

  CPaintManagerUI pm;
  Recorder rec;
  CControlUI* root = nullptr;
  CListUI* list = nullptr;
};

TEST_F(ListTest, ClickOnARowSendsItemClickThenItemSelectWithOldIndex) {
  CControlUI* row = list->GetItemAt(2);
  Send(WM_MOUSEMOVE, CenterOf(row));
  Send(WM_LBUTTONDOWN, CenterOf(row));
  Send(WM_LBUTTONUP, CenterOf(row));
  ASSERT_EQ(rec.Of("itemclick").size(), 1u);
  // The click is reported by the row itself, but the selection below by the list, with the new
  // index in wParam and the old one in lParam.
  EXPECT_EQ(rec.Of("itemclick")[0].sender, row);
  auto sel = rec.Of("itemselect");
  ASSERT_EQ(sel.size(), 1u);
  EXPECT_EQ(sel[0].sender, list);
  EXPECT_EQ(sel[0].wParam, 2u);
  // Narrowed to int so that "nothing was selected" compares as -1.
  EXPECT_EQ(static_cast<int>(sel[0].lParam), -1);
  EXPECT_EQ(list->GetCurSel(), 2);
  EXPECT_TRUE(static_cast<CListContainerElementUI*>(row)->IsSelected());

  // A selection made in code also notifies by default; the old index is now 2.
  list->SelectItem(3);
  EXPECT_FALSE(static_cast<CListContainerElementUI*>(row)->IsSelected());
  EXPECT_EQ(static_cast<int>(rec.Of("itemselect").back().lParam), 2);
}

TEST_F(ListTest, HoverAcrossChildLabelsIsOneHoverAndOneLeave) {
  auto* row = static_cast<CListContainerElementUI*>(list->GetItemAt(1));
  RECT r = row->GetPos();
  Send(WM_MOUSEMOVE, POINT{r.left + 5, r.top + 5});     // top label
  Send(WM_MOUSEMOVE, POINT{r.left + 5, r.bottom - 5});  // bottom label, same row
  EXPECT_TRUE(row->IsHot());
  Send(WM_MOUSEMOVE, CenterOf(list->GetItemAt(3)));
  auto hovers = rec.Of("itemhover");
  auto leaves = rec.Of("itemleave");
  // One hover for row 1 and one for row 3. The move between the two labels of row 1 adds neither a
  // hover nor a leave.
  ASSERT_EQ(hovers.size(), 2u);
  EXPECT_EQ(hovers[0].sender, row);
  ASSERT_EQ(leaves.size(), 1u);
  EXPECT_EQ(leaves[0].sender, row);
  EXPECT_FALSE(row->IsHot());
}

TEST_F(ListTest, DoubleClickAndReturnActivate) {
  CControlUI* row = list->GetItemAt(4);
  Send(WM_MOUSEMOVE, CenterOf(row));
  Send(WM_LBUTTONDOWN, CenterOf(row));
  Send(WM_LBUTTONUP, CenterOf(row));
  Send(WM_LBUTTONDBLCLK, CenterOf(row));
  ASSERT_EQ(rec.Of("itemdbclick").size(), 1u);
  EXPECT_EQ(rec.Of("itemdbclick")[0].sender, row);
  // The key event goes directly to the list, which activates its current row; the click above made
  // that row 4.
  TEventUI key;
  key.Type = UIEVENT_KEYDOWN;
  key.chKey = VK_RETURN;
  key.pSender = list;
  list->DoEvent(key);
  ASSERT_EQ(rec.Of("itemactivate").size(), 1u);
  EXPECT_EQ(rec.Of("itemactivate")[0].sender, row);
}

TEST_F(ListTest, SelectionRefusesHiddenDisabledAndMissingRows) {
  list->GetItemAt(5)->SetVisible(false);
  list->GetItemAt(6)->SetEnabled(false);
  EXPECT_FALSE(list->SelectItem(5));
  EXPECT_FALSE(list->SelectItem(6));
  EXPECT_FALSE(list->SelectItem(99));
  EXPECT_EQ(list->GetCurSel(), -1);
  EXPECT_TRUE(rec.Of("itemselect").empty());
  // Keys skip what cannot be selected.
  EXPECT_EQ(list->FindSelectable(5, true), 7);
  // Searching down from 5 passes hidden 5 and disabled 6 and stops at 7; searching up from 6
  // passes the same two and stops at 4.
  EXPECT_EQ(list->FindSelectable(6, false), 4);
  // With these arguments the selection changes silently, so the notification counted at the end
  // can only come from the key.
  list->SelectItem(4, false, false);
  EXPECT_TRUE(rec.Of("itemselect").empty());
  TEventUI key;
  key.Type = UIEVENT_KEYDOWN;
  key.chKey = VK_DOWN;
  // Down moves from row 4 to row 7 over the two that refuse selection, and this change does
  // notify.
  list->DoEvent(key);
  EXPECT_EQ(list->GetCurSel(), 7);
  // Clearing sends nothing.
  list->SelectItem(-1);
  EXPECT_EQ(list->GetCurSel(), -1);
  EXPECT_EQ(rec.Of("itemselect").size(), 1u);
}

TEST_F(ListTest, RemovingAndInsertingKeepsTheSelectedRow) {
  CControlUI* chosen = list->GetItemAt(10);
  // Selection must follow the row, not the number: 10 becomes 11 after the insert at the top, then
  // 9 after two removals there, and -1 once the row itself is gone.
  list->SelectItem(10, false, false);
  list->AddAt(MakeRow("first", "First"), 0);
  EXPECT_EQ(list->GetCurSel(), 11);
  EXPECT_EQ(list->GetItemIndex(chosen), 11);
  list->RemoveAt(0);
  list->RemoveAt(0);
  EXPECT_EQ(list->GetCurSel(), 9);
  list->Remove(chosen);
  EXPECT_EQ(list->GetCurSel(), -1);
  // 20 rows, plus 1 added, less 2 taken from the top and the chosen one.
  EXPECT_EQ(list->GetCount(), 18);
  for (int i = 0; i < list->GetCount(); ++i)
    EXPECT_EQ(static_cast<CListContainerElementUI*>(list->GetItemAt(i))->GetIndex(), i);
}

// Orders rows by their tags, the larger first. The two values are control pointers passed as
// integers, and the third argument is not used.
int ByNameDescending(UINT_PTR a, UINT_PTR b, UINT_PTR) {
  auto na = reinterpret_cast<CControlUI*>(a)->GetTag();
  auto nb = reinterpret_cast<CControlUI*>(b)->GetTag();
  return na == nb ? 0 : na > nb ? -1 : 1;
}

TEST_F(ListTest, SortIsStableAndFollowsTheSelection) {
  // The threes are r1 and r3 and the ones are r0 and r4. A stable sort keeps each pair in that
  // order, which gives r1, r3, r2, r0, r4.
  const int tags[] = {1, 3, 2, 3, 1};
  list->RemoveAll();
  for (int i = 0; i < 5; ++i) {
    auto* row = MakeRow("r" + std::to_string(i), "x");
    row->SetTag(static_cast<UINT_PTR>(tags[i]));
    list->Add(row);
  }
  CControlUI* selected = list->GetItemAt(4);
  list->SelectItem(4, false, false);
  ASSERT_TRUE(list->SortItems(&ByNameDescending, 0));
  std::vector<std::string> order;
  for (int i = 0; i < list->GetCount(); ++i) order.push_back(list->GetItemAt(i)->GetName().ToUtf8());
  EXPECT_EQ(order, (std::vector<std::string>{"r1", "r3", "r2", "r0", "r4"}));
  // Compares the control and not an index, since sorting may give the selected row another number.
  EXPECT_EQ(list->GetItemAt(list->GetCurSel()), selected);
  EXPECT_FALSE(list->SortItems(nullptr, 0));
}

TEST_F(ListTest, EnsureVisibleScrollsJustEnough) {
  // 20 rows of 30 px under a 24 px header in 200 px: 176 px of view.
  list->EnsureVisible(10);
  pm.UpdateLayout();
  RECT body = list->GetList()->GetPos();
  RECT row = list->GetItemAt(10)->GetPos();
  // Row 10 spans 300 to 330 in the content. Scrolling just enough brings its lower edge to the
  // bottom of the view, at position 330 - 176 = 154.
  EXPECT_EQ(row.bottom, body.bottom);
  list->EnsureVisible(0);
  pm.UpdateLayout();
  EXPECT_EQ(list->GetScrollPos().cy, 0);
  list->EnsureVisible(19);
  pm.UpdateLayout();
  // Row 19 ends at 600, so the position is 600 - 176 = 424, the end of the range.
  EXPECT_EQ(list->GetScrollPos().cy, list->GetScrollRange().cy);
  // Rows scrolled in get their children placed with them.
  RECT last = list->GetItemAt(19)->GetPos();
  auto* lastRow = static_cast<CListContainerElementUI*>(list->GetItemAt(19));
  RECT label = static_cast<CContainerUI*>(lastRow->GetItemAt(0))->GetItemAt(1)->GetPos();
  EXPECT_EQ(label.bottom, last.bottom);
  EXPECT_GT(label.top, last.top);
  // A row already in view leaves the position alone.
  const int pos = list->GetScrollPos().cy;
  // At 424 the view covers 424 to 600 of the content, and row 18 spans 540 to 570, so nothing
  // needs to move.
  list->EnsureVisible(18);
  EXPECT_EQ(list->GetScrollPos().cy, pos);
}

// A scroll step places only the rows that enter or leave the view: after
// every step and every change in between, rows in view must sit exactly
// where the heights put them (children too, and a click finds them), and
// rows outside it must lie outside the view.
TEST(ListScrollTest, RowsStayInPlaceThroughScrollStepsAndChanges) {
  // One change made to a scrolled list; the name goes into the failure messages.
  struct Case {
    const char* name;
    std::function<void(CListUI*)> change;
  };
  const Case cases[] = {
      {"scroll only", [](CListUI*) {}},
      {"row above the view grows", [](CListUI* l) { l->GetItemAt(1)->SetFixedHeight(75); }},
      {"row in the view shrinks", [](CListUI* l) { l->GetItemAt(8)->SetFixedHeight(10); }},
      {"row added at the top", [](CListUI* l) { l->AddAt(MakeRow("new", "New", 40), 0); }},
      {"row removed above the view", [](CListUI* l) { l->RemoveAt(2); }},
      {"row hidden above the view", [](CListUI* l) { l->GetItemAt(3)->SetVisible(false); }},
      {"rows added at the end", [](CListUI* l) {
         for (int i = 0; i < 5; ++i) l->Add(MakeRow("tail" + std::to_string(i), "Tail", 25));
       }},
      {"all rows removed but two", [](CListUI* l) {
         while (l->GetCount() > 2) l->RemoveAt(0);
       }},
  };
  // Replaced for each case, so each starts with a new manager and list. The check below holds
  // references to owner and list and so sees the current pair.
  std::unique_ptr<CPaintManagerUI> owner;
  CListUI* list = nullptr;
  auto check = [&](const std::string& at) {
    CPaintManagerUI& pm = *owner;
    CListBodyUI* body = list->GetList();
    const RECT bodyPos = body->GetPos();
    const RECT inset = body->GetInset();
    const int top = bodyPos.top + inset.top, bottom = bodyPos.bottom - inset.bottom;
    // Works out where rows belong from their heights and the scroll position alone, without asking
    // the list. Scrolled by 60, the first visible row belongs 60 pixels above the top of the view.
    int y = top - body->GetScrollPos().cy;
    for (int i = 0; i < list->GetCount(); ++i) {
      CControlUI* row = list->GetItemAt(i);
      // A hidden row takes no room, so y must not move on for it.
      if (!row->IsVisible()) continue;
      const int h = row->GetFixedHeight();
      const RECT r = row->GetPos();
      // A row counts as in view when even one pixel of it overlaps.
      if (y + h > top && y < bottom) {
        EXPECT_EQ(r.top, y) << at << ", row " << i;
        EXPECT_EQ(r.bottom, y + h) << at << ", row " << i;
        const RECT box = static_cast<CContainerUI*>(row)->GetItemAt(0)->GetPos();
        EXPECT_EQ(box.top, y) << at << ", children of row " << i;
        // Aims at the middle of the part in view, not of the row. With a view from 0 to 200, a row
        // from -20 to 30 is hit at 15.
        const POINT pt{(r.left + r.right) / 2, std::max(y, top) + (std::min(y + h, bottom) - std::max(y, top)) / 2};
        // The hit is usually a label inside the row, so the loop climbs the parents until it meets
        // the row or runs out.
        CControlUI* hit = pm.FindControl(pt);
        while (hit && hit != row) hit = hit->GetParent();
        EXPECT_EQ(hit, row) << at << ", click on row " << i;
      } else {
        // Rows outside may keep an old position, so the exact place is not checked, only that they
        // do not reach into the view.
        EXPECT_TRUE(r.bottom <= top || r.top >= bottom) << at << ", row " << i << " outside the view lies in it";
      }
      y += h;
    }
  };
  for (const Case& c : cases) {
    owner = std::make_unique<CPaintManagerUI>();
    CPaintManagerUI& pm = *owner;
    list = new CListUI;
    pm.AttachDialog(list);
    pm.SetClientSizeForTesting(SIZE{200, 200});
    // Mixed heights make a wrong offset show up: placing rows by index times one height would
    // fail. The twenty rows add up to 680 pixels.
    const int heights[] = {30, 50, 20};
    for (int i = 0; i < 20; ++i) list->Add(MakeRow("row" + std::to_string(i), "Friend", heights[i % 3]));
    pm.UpdateLayout();
    // Scrolls down first, so that the changes to the first rows happen above the view.
    for (int step = 0; step < 4; ++step) {
      list->LineDown();
      pm.UpdateLayout();
    }
    ASSERT_GT(list->GetScrollPos().cy, 0) << c.name;
    check(std::string(c.name) + ", before");
    c.change(list);
    pm.UpdateLayout();
    check(std::string(c.name) + ", after the change");
    // Goes on from the changed state, as a stale position may only show when later steps bring
    // rows in.
    for (int step = 0; step < 3; ++step) {
      list->LineDown();
      pm.UpdateLayout();
      check(std::string(c.name) + ", step " + std::to_string(step));
    }
    // The index is taken from the current count, because the cases add and remove rows.
    list->EnsureVisible(list->GetCount() - 1);
    pm.UpdateLayout();
    check(std::string(c.name) + ", far end");
    const RECT last = list->GetItemAt(list->GetCount() - 1)->GetPos();
    // Also holds when only two rows are left: rows 18 and 19 are 30 + 50 = 80 pixels high and fit
    // in the view.
    EXPECT_LE(last.bottom, list->GetList()->GetPos().bottom) << c.name;
    list->EnsureVisible(0);
    pm.UpdateLayout();
    check(std::string(c.name) + ", back at the top");
  }
}

TEST_F(ListTest, PaintsSelectedAndHotRows) {
  list->SelectItem(1, false, false);
  Send(WM_MOUSEMOVE, CenterOf(list->GetItemAt(3)));
  QImage img = kittest::Render(pm, 200, 200);
  // QImage::save does not create folders, so the folder has to exist before the picture is
  // written.
  QDir().mkpath("shots");
  img.save("shots/list.png");
  auto at = [&](int row) {
    RECT r = list->GetItemAt(row)->GetPos();
    // Samples near the right edge and just below the row's top, away from the short text on the
    // left. The mask drops alpha, so only the colour is compared.
    return img.pixelColor(r.right - 20, r.top + 2).rgb() & 0xFFFFFF;
  };
  EXPECT_EQ(at(1), 0x3399FFu);
  EXPECT_EQ(at(3), 0xDDEEFFu);
}

// ---------------------------------------------------------------------------

struct Rec {
  // The first sort key; for friends it also picks the parent, h1 when it is not 0 and h0
  // otherwise.
  int group;
  // The second sort key. Headers have 0, below the ids of the friends, so a header also comes
  // first when compared with its own group.
  int id;
};

// Orders rows by the Rec behind each row's node, group first and then id. Nothing is checked for
// null, so it fits only lists whose rows have a node with a Rec as its data.
int ByRecord(UINT_PTR a, UINT_PTR b, UINT_PTR) {
  auto* na = reinterpret_cast<CListContainerElementUI*>(a)->GetNode();
  auto* nb = reinterpret_cast<CListContainerElementUI*>(b)->GetNode();
  auto* ra = static_cast<Rec*>(na->GetData());
  auto* rb = static_cast<Rec*>(nb->GetData());
  if (ra->group != rb->group) return ra->group < rb->group ? -1 : 1;
  return ra->id == rb->id ? 0 : ra->id < rb->id ? -1 : 1;
}

TEST(ExpandListTest, NodesKeepRowsUnderTheirParentsThroughSortAndRemove) {
  CPaintManagerUI pm;
  auto* list = new CExpandListUI;
  pm.AttachDialog(list);
  Rec headers[2] = {{1, 0}, {0, 0}};
  // The nodes keep pointers to these records, not copies, as the comparison with &friends[0] below
  // shows.
  Rec friends[4] = {{1, 9}, {0, 5}, {1, 2}, {0, 1}};
  CExpandNode* h1 = list->AddNode(&headers[0], nullptr, MakeRow("h1", "Group one"));
  CExpandNode* h0 = list->AddNode(&headers[1], nullptr, MakeRow("h0", "Group zero"));
  ASSERT_TRUE(h1 && h0);
  for (int i = 0; i < 4; ++i)
    list->AddNode(&friends[i], friends[i].group ? h1 : h0, MakeRow("f" + std::to_string(friends[i].id), "x"));
  auto names = [&] {
    std::string s;
    // Puts a space after each name, the last one too, so the expected strings end with a space.
    for (int i = 0; i < list->GetCount(); ++i) s += list->GetItemAt(i)->GetName().ToUtf8() + " ";
    return s;
  };
  // Friends were added in the order 9, 5, 2, 1; each goes behind the last child of its own parent,
  // not to the end of the list.
  EXPECT_EQ(names(), "h1 f9 f2 h0 f5 f1 ");
  auto* row = static_cast<CListContainerElementUI*>(list->GetItemAt(1));
  EXPECT_EQ(row->GetNode()->GetData(), &friends[0]);
  EXPECT_EQ(row->GetNode()->GetParent(), h1);

  ASSERT_TRUE(list->SortItems(&ByRecord, 0));
  // Both levels are sorted: h0 comes before h1, and the friends are in id order under their own
  // header.
  EXPECT_EQ(names(), "h0 f1 f5 h1 f2 f9 ");

  list->ExpandNode(h0, false);
  // Collapsing hides the child but leaves it in the list, so index 1 is still f1.
  EXPECT_FALSE(list->GetItemAt(1)->IsVisible());
  list->ExpandNode(h0, true);
  EXPECT_TRUE(list->GetItemAt(1)->IsVisible());

  // A row that is already placed, or a parent from elsewhere, is refused.
  EXPECT_EQ(list->AddNode(nullptr, nullptr, row), nullptr);

  list->SelectItem(4, false, false);  // f2
  // Removing a node takes its children along. The selected f2 is one of them, so the selection is
  // cleared.
  EXPECT_TRUE(list->RemoveNode(h1));
  EXPECT_EQ(names(), "h0 f1 f5 ");
  EXPECT_EQ(list->GetCurSel(), -1);
  EXPECT_EQ(list->GetRootCount(), 1);
  // Removing the header row through the plain list call has to drop its node and the children as
  // well.
  list->Remove(list->GetItemAt(0));
  EXPECT_EQ(list->GetCount(), 0);
  EXPECT_EQ(list->GetRootCount(), 0);
}

// The picture viewer pans a zoomed picture: one row wider and taller than the
// list, scrolled both ways.
TEST(ListScrollTest, WideRowsScrollSidewaysWhenEnabled) {
  CPaintManagerUI pm;
  auto* list = new CListUI;
  pm.AttachDialog(list);
  pm.SetClientSizeForTesting(SIZE{200, 200});
  auto* row = new CListContainerElementUI;
  row->SetFixedWidth(500);
  row->SetFixedHeight(400);
  row->SetBkColor(0xFFFF0000);
  list->Add(row);
  pm.UpdateLayout();
  EXPECT_EQ(list->GetScrollRange().cx, 0);  // not enabled: the row is cut

  list->EnableScrollBar(true, true);
  pm.UpdateLayout();
  const int bar = list->GetHScrollBarHeight();
  ASSERT_GT(bar, 0);
  const SIZE range = list->GetScrollRange();
  // Each bar takes room from the other direction. With bars of 8 pixels the view would be 192 by
  // 192 and the range 308 by 208.
  EXPECT_EQ(range.cx, 500 - (200 - list->GetVScrollBarWidth()));
  EXPECT_EQ(range.cy, 400 - (200 - bar));
  list->SetScrollPos(SIZE{100, 50});
  pm.UpdateLayout();
  // The list starts at 0,0 and shows no header here, so the row's corner is simply the scroll
  // position negated.
  EXPECT_EQ(row->GetPos().left, -100);
  EXPECT_EQ(row->GetPos().top, -50);
  list->LineDown();  // steps keep the sideways position
  EXPECT_EQ(list->GetScrollPos().cx, 100);
  // Held at both ends: 9999 comes down to the range and -5 goes up to 0.
  list->SetScrollPos(SIZE{9999, -5});
  EXPECT_EQ(list->GetScrollPos().cx, range.cx);
  EXPECT_EQ(list->GetScrollPos().cy, 0);

  // The row stops above the bar, whose thumb sits at the right end.
  QImage img = kittest::Render(pm, 200, 200);
  EXPECT_EQ(img.pixel(20, 200 - bar - 1) & 0xFFFFFF, 0xFF0000u);
  EXPECT_NE(img.pixel(20, 200 - bar / 2) & 0xFFFFFF, 0xFF0000u);
  EXPECT_NE(img.pixel(200 - bar - 2, 200 - bar / 2) & 0xFFFFFF, 0xFF0000u);
}

// Rows made in code build their children in DoInit and may ask for their
// list and node there.
class InitProbeRow : public CListContainerElementUI {
 public:
  // Copies what the row can see at this moment, so the test can check that the links were in place
  // when DoInit ran and not just afterwards.
  void DoInit() override {
    owner = GetOwner();
    node = GetNode();
    index = GetIndex();
  }
  IListOwnerUI* owner = nullptr;
  CExpandNode* node = nullptr;
  // Starts at a value the test does not expect, so a DoInit that never ran cannot pass for index
  // 0.
  int index = -2;
};

TEST(ExpandListTest, ARowsDoInitSeesItsListNodeAndIndex) {
  CPaintManagerUI pm;
  auto* list = new CExpandListUI;
  pm.AttachDialog(list);
  auto* first = new InitProbeRow;
  CExpandNode* node = list->AddNode(nullptr, nullptr, first);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(first->owner, static_cast<IListOwnerUI*>(list));
  EXPECT_EQ(first->node, node);
  EXPECT_EQ(first->index, 0);
  auto* plain = new InitProbeRow;
  ASSERT_TRUE(list->AddAt(plain, 0));
  EXPECT_EQ(plain->owner, static_cast<IListOwnerUI*>(list));
  EXPECT_EQ(plain->index, 0);
  // The row inserted at 0 pushes the first one to index 1.
  EXPECT_EQ(first->GetIndex(), 1);
  auto* refused = new InitProbeRow;
  // The list has two rows, so 7 is out of range. A refused row gets no owner and stays with the
  // caller, which has to delete it.
  EXPECT_FALSE(list->AddAt(refused, 7));
  EXPECT_EQ(refused->GetOwner(), nullptr);
  delete refused;
}

// The group list's shape: hidden kind headers at the root, the groups under
// them. Only collapsing hides child rows, also after the list's tab was hidden.
TEST(ExpandListTest, ChildrenOfAHiddenHeaderShowAndCollapseSurvivesATabSwitch) {
  CPaintManagerUI pm;
  auto* tab = new CVerticalLayoutUI;
  auto* list = new CExpandListUI;
  tab->Add(list);
  pm.AttachDialog(tab);
  pm.SetClientSizeForTesting(SIZE{200, 300});
  CListContainerElementUI* header = MakeRow("groups", "Groups");
  CExpandNode* groups = list->AddNode(nullptr, nullptr, header);
  // Hidden before its children are added: they must show all the same, because only collapsing a
  // node hides them.
  header->SetVisible(false);
  CExpandNode* other = list->AddNode(nullptr, nullptr, MakeRow("tmp", "Discussions"));
  CListContainerElementUI* g1 = MakeRow("g1", "One");
  CListContainerElementUI* g2 = MakeRow("g2", "Two");
  ASSERT_TRUE(list->AddNode(nullptr, groups, g1));
  CListContainerElementUI* t1 = MakeRow("t1", "Three");
  ASSERT_TRUE(list->AddNode(nullptr, other, t1));
  list->ExpandNode(other, false);
  // Added after another node was collapsed, which must not affect this one.
  ASSERT_TRUE(list->AddNode(nullptr, groups, g2));
  pm.UpdateLayout();
  EXPECT_TRUE(g1->IsVisible());
  EXPECT_TRUE(g2->IsVisible());
  // Being visible is not enough; the row must also have been given a height by the layout.
  EXPECT_GT(g2->GetPos().bottom, g2->GetPos().top);
  EXPECT_FALSE(t1->IsVisible());

  // Hiding and showing the parent must bring back each row's own state: g1 shows, while the hidden
  // header and the collapsed t1 stay hidden.
  tab->SetVisible(false);
  tab->SetVisible(true);
  EXPECT_TRUE(g1->IsVisible());
  EXPECT_FALSE(header->IsVisible());
  EXPECT_FALSE(t1->IsVisible());
  list->ExpandNode(other, true);
  EXPECT_TRUE(t1->IsVisible());
}

// An "itemleave" handler that unselects its row: the list lets go of it too.
TEST_F(ListTest, ARowUnselectedByItselfIsNoLongerCurrent) {
  CControlUI* c = list->GetItemAt(3);
  auto* row = static_cast<IListItemUI*>(c->GetInterface(u"ListItem"));
  ASSERT_TRUE(list->SelectItem(3));
  // The row is told directly, not through the list, and the list's current index has to follow.
  row->Select(false);
  EXPECT_EQ(list->GetCurSel(), -1);
  EXPECT_TRUE(list->SelectItem(3));
  EXPECT_TRUE(row->IsSelected());
  // The two selections notify once each; the row's own unselect sends no "itemselect".
  EXPECT_EQ(rec.Of("itemselect").size(), 2u);
}

// ---------------------------------------------------------------------------

// The chosen item's text stands in the box at the box's text padding plus the
// items' own, as it does in the list.
TEST(ComboTest, TheChosenItemKeepsItsTextPaddingInTheBox) {
  struct Case {
    const char* itemPadding;
    int firstInk;  // leftmost text column at least
  } cases[] = {{"0,0,0,0", 0}, {"6,0,6,0", 6}, {"12,0,0,0", 12}};
  for (const Case& c : cases) {
    CPaintManagerUI pm;
    CDialogBuilder builder;
    // The box's own left padding is 0, so the text's left edge comes from the item padding alone.
    // The white background keeps empty pixels from counting as ink.
    const std::string xml = std::string(R"(<Window size="160,40"><VerticalLayout>
        <Combo name="comb" height="24" bkcolor="#FFFFFFFF" textpadding="0,0,25,0" itemtextcolor="#FF000000"
               itemtextpadding=")") + c.itemPadding + R"(">
          <ListLabelElement text="Speakers"/></Combo><Control/></VerticalLayout></Window>)";
    CControlUI* root = builder.CreateFromText(W(xml.c_str()), nullptr, &pm);
    ASSERT_NE(root, nullptr);
    pm.AttachDialog(root);
    pm.SetClientSizeForTesting(SIZE{160, 40});
    pm.UpdateLayout();
    auto* combo = static_cast<CComboUI*>(pm.FindControl(u"comb")->GetInterface(u"Combo"));
    ASSERT_TRUE(combo && combo->SelectItem(0));
    const QImage img = kittest::Render(pm, 160, 40);
    int ink = -1;
    // Goes column by column from the left and stops at the first dark pixel, within the box's 24
    // rows.
    for (int x = 0; x < 160 && ink < 0; ++x)
      for (int y = 0; y < 24; ++y)
        if (qGray(img.pixel(x, y)) < 128) {
          ink = x;
          break;
        }
    ASSERT_GE(ink, 0) << c.itemPadding;
    EXPECT_GE(ink, c.firstInk) << c.itemPadding;
    // Allows 3 pixels for the blank space a glyph may have on its left: with padding 12 the ink
    // must start between 12 and 15.
    EXPECT_LE(ink, c.firstInk + 3) << c.itemPadding;
  }
}

TEST(ComboTest, SelectionKeysAndDropDown) {
  CPaintManagerUI pm;
  Recorder rec;
  CDialogBuilder builder;
  CControlUI* root = builder.CreateFromText(W(R"(<Window size="160,120"><VerticalLayout>
        <Combo name="comb_month" height="24" bkcolor="#FFFFFFFF" bordercolor="#FF888888" bordersize="1"
               itemtextcolor="#FF202020">
          <ListLabelElement text="January"/><ListLabelElement text="February"/>
          <ListLabelElement text="March" enabled="false"/><ListLabelElement text="April"/>
        </Combo><Control/></VerticalLayout></Window>)"),
                                            nullptr, &pm);
  ASSERT_NE(root, nullptr);
  pm.AttachDialog(root);
  pm.AddNotifier(&rec);
  pm.SetClientSizeForTesting(SIZE{160, 120});
  pm.UpdateLayout();
  auto* combo = static_cast<CComboUI*>(pm.FindControl(u"comb_month")->GetInterface(u"Combo"));
  ASSERT_NE(combo, nullptr);
  ASSERT_EQ(combo->GetCount(), 4);
  // Nothing is chosen until a selection is made.
  EXPECT_EQ(combo->GetCurSel(), -1);

  EXPECT_TRUE(combo->SelectItem(1));
  EXPECT_EQ(combo->GetText(), W("February"));
  auto sel = rec.Of("itemselect");
  ASSERT_EQ(sel.size(), 1u);
  EXPECT_EQ(sel[0].sender, combo);
  EXPECT_EQ(sel[0].wParam, 1u);
  EXPECT_FALSE(combo->SelectItem(2));  // disabled

  TEventUI key;
  key.Type = UIEVENT_KEYDOWN;
  key.chKey = VK_DOWN;
  combo->DoEvent(key);  // skips the disabled month
  EXPECT_EQ(combo->GetCurSel(), 3);

  QImage img = kittest::Render(pm, 160, 120);
  QDir().mkpath("shots");
  img.save("shots/combo.png");

  combo->Activate();
  EXPECT_EQ(rec.Of("dropdown").size(), 1u);
  ASSERT_NE(combo->GetDropDownWindow(), nullptr);
  // The pop-up has a manager of its own, so its positions and messages belong to that manager and
  // not to pm.
  CPaintManagerUI* popup = CPaintManagerUI::FromWindow(combo->GetDropDownWindow());
  ASSERT_NE(popup, nullptr);
  popup->UpdateLayout();
  auto* inner = static_cast<CListUI*>(popup->GetRoot()->GetInterface(u"List"));
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->GetCount(), 4);
  // The pop-up's list opens with the combo's current item selected.
  EXPECT_EQ(inner->GetCurSel(), 3);
  // A click on "January" in the pop-up selects it and closes the pop-up.
  RECT r = inner->GetItemAt(0)->GetPos();
  LRESULT res = 0;
  POINT pt{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  popup->MessageHandler(WM_MOUSEMOVE, 0, MAKELPARAM(pt.x, pt.y), res);
  // Pressing the button is enough to choose; no button-up message is sent.
  popup->MessageHandler(WM_LBUTTONDOWN, 0, MAKELPARAM(pt.x, pt.y), res);
  EXPECT_EQ(combo->GetCurSel(), 0);
  // The choice takes effect at once, but the window may close a little later, so the test waits
  // for it.
  EXPECT_TRUE(kittest::WaitFor([&] { return combo->GetDropDownWindow() == nullptr; }));
}

}  // namespace
