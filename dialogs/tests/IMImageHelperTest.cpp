// The picture viewer: its size, zoom, turns, previous and next, panning and
// full screen on real offscreen windows with real PNG, JPEG and GIF files,
// and the save-as step with scripted dialogs.

#include "dialogs/IMImageHelper.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "WindowTestHelpers.h"
#include "dialogs/BubbleTip.h"
#include "dialogs/CommonDlgMgr.h"
#include "platform/Text.h"
#include "uikit/MessageBox.h"
#include "uikit/PictureUI.h"
#include "uikit/WinCursor.h"
#include "uikit/WinUser.h"
#include "uikit/WindowShot.h"
#include "uikit/XImage.h"

using namespace DuiLib;

namespace {

// A screen of fixed size for the manager to ask instead of the real one, so window sizes do not
// depend on the machine. Work area and monitor are the same rectangle; a test that needs another
// size sets work before it opens a viewer.
class WorkArea : public IDlgScreen {
 public:
  RECT WorkAreaOf(HWND) override { return work; }
  RECT MonitorRectOf(HWND) override { return work; }
  POINT CursorPos() override { return POINT{0, 0}; }
  RECT work{0, 0, 1600, 1200};
};

// A small landscape: sky, sun, hills; recognisable when turned.
QImage Landscape(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  QPainter p(&image);
  QLinearGradient sky(0, 0, 0, h);
  sky.setColorAt(0, QColor(0x4F, 0x8F, 0xE0));
  sky.setColorAt(1, QColor(0xCF, 0xE6, 0xFA));
  p.fillRect(image.rect(), sky);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xFF, 0xC8, 0x3C));
  p.drawEllipse(QPointF(w * 0.78, h * 0.25), h * 0.12, h * 0.12);
  p.setBrush(QColor(0x3C, 0x8D, 0x40));
  p.drawEllipse(QRectF(-w * 0.2, h * 0.62, w * 0.9, h * 0.8));
  p.setBrush(QColor(0x2E, 0x6E, 0x33));
  p.drawEllipse(QRectF(w * 0.35, h * 0.7, w * 0.9, h * 0.7));
  // A red mark at the top-left corner tells which way the picture is turned.
  p.setBrush(QColor(0xE0, 0x30, 0x30));
  // The mark covers 12 % of each side, about 57 by 38 pixels at 480 by 320. It is one flat colour,
  // so after a lossless PNG shot a pixel inside it can be compared exactly.
  p.drawRect(QRectF(0, 0, w * 0.12, h * 0.12));
  return image;
}

// Gives each test a manager with empty tables, the fixed screen and three picture files in a
// temporary folder. The manager is a single shared instance, so whatever SetUp changes in it
// TearDown has to put back.
class ViewerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    // The manager gets the address of a member of this fixture. The earlier screen is kept so that
    // TearDown can restore it before the member goes away.
    m_previousScreen = mgr().SetScreenForTesting(&screen);
    mgr().TablesForTesting() = CCommonDlgMgr::Tables{};
    photo = Save(Landscape(480, 320), "photo.png");
    jpeg = Save(Landscape(400, 300), "photo.jpg");
    gif = platform::Utf8ToWide(std::string(DIALOGS_TEST_SKIN) + "/img/sunset.gif");
  }
  void TearDown() override {
    // The tables name the viewer still open, if there is one, so a test need not close its own.
    // This comes first, while the entry is there to be read and the test screen is still in place.
    if (CIMImageHelper* v = mgr().TablesForTesting().pIMImageHelper) DestroyWindow(v->GetHWND());
    CBubbleTip::Instance().HideTips();
    dialogstest::WaitFor([] { return true; }, 50);
    mgr().SetScreenForTesting(m_previousScreen);
    mgr().TablesForTesting() = CCommonDlgMgr::Tables{};
  }
  static CCommonDlgMgr& mgr() { return CCommonDlgMgr::Instance(); }
  std::u16string Save(const QImage& image, const char* name) {
    // QImage picks the file format from the name's suffix. The check is an EXPECT because an
    // ASSERT cannot be used in a function that returns a value.
    const QString path = m_dir.filePath(name);
    EXPECT_TRUE(image.save(path));
    return path.toStdU16String();
  }
  // Only builds a name inside the temporary folder; the file need not exist.
  std::u16string Path(const char* name) const { return m_dir.filePath(name).toStdU16String(); }
  // Opens a single picture through the manager, replacing a viewer that is already open. Null
  // means the manager gave none, so callers assert on it.
  CIMImageHelper* Open(const std::u16string& path) {
    CIMImageHelper* v = mgr().ShowIMImageHelper(path.c_str(), nullptr);
    if (v) Settle(v);
    return v;
  }
  // Brings the layout to rest in two passes. The container is sized from the list, so the list
  // needs its position first; the second pass then places the container at its new size. Tests
  // that read positions or pixels rely on this.
  static void Settle(CIMImageHelper* v) {
    v->GetPaintManager().UpdateLayout();
    dialogstest::WaitFor([v] { return v->GetImageList()->GetPos().right > 0; });
    v->ResizeImageContainer();
    v->GetPaintManager().UpdateLayout();
  }
  // Reads the text held by the bubble's control whether or not the bubble is showing, so an old
  // text remains readable after HideTips. Empty when no bubble window exists.
  static std::u16string BubbleText() {
    CBubbleTipWnd* tip = CBubbleTip::Instance().GetTipWnd();
    if (!tip) return {};
    return std::u16string(tip->GetPaintManager().FindControl(u"tips")->GetText());
  }
  static void Shot(CIMImageHelper* v, const char* name) {
    v->GetPaintManager().UpdateLayout();
    const std::u16string path = platform::Utf8ToWide(dialogstest::ShotPath(name));
    // Tried again until the window can be saved, since a first attempt may come before there is
    // something to save.
    EXPECT_TRUE(dialogstest::WaitFor([&] { return SaveWindowToPng(v->GetHWND(), path.c_str()); }));
    EXPECT_TRUE(dialogstest::ShotWrittenAndNotBlank(name)) << name;
  }

  WorkArea screen;
  std::u16string photo, jpeg, gif;

 private:
  QTemporaryDir m_dir;
  IDlgScreen* m_previousScreen = nullptr;
};

TEST(ViewerSize, WindowSizeFollowsThePictureWithinTheWorkArea) {
  struct Row {
    const char* name;
    SIZE picture;
    SIZE work;
    SIZE window;
  };
  const SIZE minSize{400, 300};
  // A picture 586 wide gets 40 more, 626; at 585 the sum is 625, the same as the small width. A
  // height of 1000 gets 86 more, 1086. The cap comes before these margins, so 1290 by 840 may
  // exceed a 1280 by 800 work area. In the last row 700 + 40 would be 740, but the capped picture
  // falls back to the small size.
  const Row rows[] = {
      {"wide enough to pass the small width", {586, 100}, {1600, 1200}, {626, 455}},
      {"one pixel narrower keeps the small width", {585, 1000}, {1600, 1200}, {625, 1086}},
      {"a placeholder takes the small size", {40, 40}, {1600, 1200}, {625, 455}},
      {"a huge picture is held to the work area", {3000, 2000}, {1280, 800}, {1290, 840}},
      {"a small work area caps before the margins", {700, 700}, {500, 400}, {625, 455}},
  };
  for (const Row& row : rows) {
    const SIZE got = CIMImageHelper::ChooseWindowSize(row.picture, minSize, row.work);
    EXPECT_EQ(got.cx, row.window.cx) << row.name;
    EXPECT_EQ(got.cy, row.window.cy) << row.name;
  }
}

TEST(ViewerSize, FitZoomTakesTheFirstStepThatFits) {
  struct Row {
    SIZE picture;
    SIZE window;
    int zoom;
  };
  // The scaled width has to be below the window's width less 10, here 615, and zoom falls in steps
  // of 5. For 1000 wide, 65 % gives 650, too much, and 60 % gives 600. The answer 0 says that no
  // step fits.
  const Row rows[] = {
      {{500, 300}, {625, 455}, 100},
      {{1000, 400}, {625, 455}, 60},   // 1000 * 60 % = 600 < 615
      {{615, 100}, {625, 455}, 95},    // 615 is not below 615
      {{20000, 100}, {625, 455}, 0},   // even 10 % is too wide
  };
  for (const Row& row : rows) EXPECT_EQ(CIMImageHelper::FitZoom(row.picture, row.window), row.zoom);
}

TEST_F(ViewerTest, OpensSizedToThePicture) {
  const std::u16string wide = Save(Landscape(586, 100), "wide.png");
  CIMImageHelper* v = Open(wide);
  ASSERT_NE(v, nullptr);
  SIZE size = dialogstest::WindowSize(v->GetHWND());
  EXPECT_EQ(size.cx, 626);
  EXPECT_EQ(size.cy, 455);
  EXPECT_EQ(v->GetRequireSize().cx, 586);

  const std::u16string tall = Save(Landscape(585, 1000), "tall.png");
  // The manager replaces the first viewer with a new one sized for this picture, so the old
  // pointer is dropped here.
  v = Open(tall);
  ASSERT_NE(v, nullptr);
  size = dialogstest::WindowSize(v->GetHWND());
  EXPECT_EQ(size.cx, 625);
  EXPECT_EQ(size.cy, 1086);
}

TEST_F(ViewerTest, ManagerKeepsOneViewerAndRefusesAnIndexOutsideTheList) {
  CIMImageHelper* first = Open(photo);
  ASSERT_NE(first, nullptr);
  // The handle is kept because the later check asks whether the window is gone, which must not go
  // through the viewer object.
  const HWND firstWnd = first->GetHWND();
  // Valid indexes run from 0 to count - 1: 2 is one past a list of two, 0 has nothing to name in
  // an empty list, and -1 is below the start.
  EXPECT_EQ(mgr().ShowIMImageHelper(2, {photo, jpeg}, nullptr), nullptr);
  EXPECT_EQ(mgr().ShowIMImageHelper(0, {}, nullptr), nullptr);
  EXPECT_EQ(mgr().ShowIMImageHelper(-1, {photo}, nullptr), nullptr);
  EXPECT_EQ(mgr().TablesForTesting().pIMImageHelper, first) << "a refused request leaves the open viewer";

  CIMImageHelper* second = mgr().ShowIMImageHelper(1, {photo, jpeg}, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(mgr().TablesForTesting().pIMImageHelper, second);
  EXPECT_EQ(second->GetIndex(), 1);
  EXPECT_EQ(second->GetCount(), 2);
  EXPECT_EQ(second->GetPath(), jpeg);
  EXPECT_EQ(second->GetXImage()->GetType(), static_cast<DWORD>(CXIMAGE_FORMAT_JPG));
  // The first one closes and does not take the new one's entry with it.
  EXPECT_TRUE(dialogstest::WaitFor([&] { return !IsWindow(firstWnd); }));
  EXPECT_EQ(mgr().TablesForTesting().pIMImageHelper, second);
  SendMessageW(second->GetHWND(), WM_CLOSE, 0, 0);
  EXPECT_TRUE(dialogstest::WaitFor([&] { return mgr().TablesForTesting().pIMImageHelper == nullptr; }));
}

TEST_F(ViewerTest, ZoomStopsAtItsBoundsAndShowsEveryStep) {
  CIMImageHelper* v = Open(photo);
  ASSERT_NE(v, nullptr);
  CImageContainer* c = v->GetImageContainer();
  // Steps are 5 %, so 80 presses reach 500 from 100 and 98 more reach 10 from there; 120 goes past
  // the bound both ways.
  for (int i = 0; i < 120; ++i) v->ZoomIn();
  EXPECT_EQ(c->GetZoom(), 500);
  EXPECT_EQ(BubbleText(), u"500%") << "the bound shows too";
  // The required size follows the zoom: 480 wide at 500 % is 2400, and at 10 % it is 48.
  EXPECT_EQ(v->GetRequireSize().cx, 2400);
  for (int i = 0; i < 120; ++i) v->ZoomOut();
  EXPECT_EQ(c->GetZoom(), 10);
  EXPECT_EQ(BubbleText(), u"10%");
  EXPECT_EQ(v->GetRequireSize().cx, 48);
  v->ZoomOriginal();
  EXPECT_EQ(c->GetZoom(), 100);
  EXPECT_EQ(BubbleText(), u"100%");

  // The wheel over the picture zooms as the buttons do.
  const RECT list = v->GetImageList()->GetPos();
  RECT wr = dialogstest::WindowRect(v->GetHWND());
  // A wheel message carries screen coordinates, unlike the mouse moves in other tests, so the
  // window's origin is added to the list's centre.
  const LPARAM screenAt = MAKELPARAM(wr.left + (list.left + list.right) / 2, wr.top + (list.top + list.bottom) / 2);
  // The high word holds the wheel distance, 120 for one notch, and one notch is one zoom step from
  // the 100 % set above.
  SendMessageW(v->GetHWND(), WM_MOUSEWHEEL, MAKEWPARAM(0, 120), screenAt);
  EXPECT_EQ(c->GetZoom(), 105);
  // The cast keeps the bits of the negative distance in the high word. Two notches down lead from
  // 105 to 95.
  SendMessageW(v->GetHWND(), WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-120)), screenAt);
  SendMessageW(v->GetHWND(), WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-120)), screenAt);
  EXPECT_EQ(c->GetZoom(), 95);
}

TEST_F(ViewerTest, TurningResetsZoomAndSwapsTheSize) {
  CIMImageHelper* v = Open(photo);
  ASSERT_NE(v, nullptr);
  CImageContainer* c = v->GetImageContainer();
  // Two steps put the zoom at 110, so the first turn has something to reset.
  v->ZoomIn();
  v->ZoomIn();
  struct Row {
    int rotation;
    SIZE size;
  };
  // Rotation counts quarter turns and wraps from 3 to 0. Odd values swap the sides, 480 by 320
  // becoming 320 by 480.
  const Row turns[] = {{1, {320, 480}}, {2, {480, 320}}, {3, {320, 480}}, {0, {480, 320}}};
  for (const Row& row : turns) {
    v->TurnRight();
    EXPECT_EQ(c->GetZoom(), 100);
    EXPECT_EQ(c->GetRotation(), row.rotation);
    EXPECT_EQ(v->GetRequireSize().cx, row.size.cx) << row.rotation;
    EXPECT_EQ(v->GetRequireSize().cy, row.size.cy) << row.rotation;
  }
}

TEST_F(ViewerTest, AGifPlaysAndCannotTurn) {
  CIMImageHelper* v = Open(gif);
  ASSERT_NE(v, nullptr);
  CImageContainer* c = v->GetImageContainer();
  ASSERT_TRUE(c->IsGif());
  ASSERT_NE(c->GetGifPicture(), nullptr);
  EXPECT_GT(c->GetGifPicture()->GetFrameCount(), 1);
  EXPECT_FALSE(v->GetPaintManager().FindControl(u"btn_right_turn")->IsEnabled());
  // A direct call gets round the disabled button, so TurnRight has to refuse a GIF by itself.
  v->TurnRight();
  EXPECT_EQ(c->GetRotation(), 0);
  // Centred in the element by its inset.
  v->GetPaintManager().UpdateLayout();
  const RECT pic = c->GetGifPicture()->GetPos();
  const RECT all = c->GetPos();
  EXPECT_NEAR(pic.right - pic.left, 160, 1);
  // Halving whole pixels can shift the centre by one, hence the tolerance.
  EXPECT_NEAR((pic.left + pic.right) / 2, (all.left + all.right) / 2, 1);
  Shot(v, "viewer-gif.png");
}

TEST_F(ViewerTest, PreviousAndNextTellTheEnds) {
  // A single picture: next does nothing, previous tells on its second press.
  CIMImageHelper* v = Open(photo);
  ASSERT_NE(v, nullptr);
  CControlUI* left = v->GetPaintManager().FindControl(u"btn_left");
  CControlUI* right = v->GetPaintManager().FindControl(u"btn_right");
  CBubbleTip::Instance().HideTips();
  SendMessageW(v->GetHWND(), WM_KEYDOWN, VK_RIGHT, 0);
  EXPECT_EQ(v->GetPath(), photo);
  EXPECT_EQ(std::u16string(right->GetToolTip()), u"下一张");
  SendMessageW(v->GetHWND(), WM_KEYDOWN, VK_LEFT, 0);
  EXPECT_EQ(std::u16string(left->GetToolTip()), u"上一张");
  SendMessageW(v->GetHWND(), WM_KEYDOWN, VK_LEFT, 0);
  EXPECT_EQ(std::u16string(left->GetToolTip()), u"已经是第一张");
  EXPECT_EQ(BubbleText(), u"已经是第一张");

  // A list of three from the middle.
  const std::u16string big = Save(Landscape(1200, 900), "big.png");
  // Replaces the viewer, so the button pointers taken from the first one are looked up again
  // below.
  v = mgr().ShowIMImageHelper(1, {photo, jpeg, big}, nullptr);
  ASSERT_NE(v, nullptr);
  Settle(v);
  left = v->GetPaintManager().FindControl(u"btn_left");
  right = v->GetPaintManager().FindControl(u"btn_right");
  struct Step {
    WPARAM key;
    int index;
    const char16_t* leftTip;
    const char16_t* rightTip;
    const char16_t* bubble;  // null: none new
  };
  // The steps run in order, each from the index the last one left, starting at 1. At an end the
  // index stays, that side's tip changes and the bubble shows the same words; a move to another
  // picture restores the normal tips.
  const Step steps[] = {
      {VK_RIGHT, 2, u"上一张", u"下一张", nullptr},
      {VK_RIGHT, 2, u"上一张", u"已经是最后一张", u"已经是最后一张"},
      {VK_LEFT, 1, u"上一张", u"下一张", nullptr},
      {VK_LEFT, 0, u"上一张", u"下一张", nullptr},
      {VK_LEFT, 0, u"已经是第一张", u"下一张", u"已经是第一张"},
  };
  for (const Step& step : steps) {
    CBubbleTip::Instance().HideTips();
    // Hiding leaves the old text in the control, and BubbleText would return it; clearing it makes
    // an empty result mean that this step showed nothing.
    if (CBubbleTipWnd* tip = CBubbleTip::Instance().GetTipWnd()) tip->GetPaintManager().FindControl(u"tips")->SetText(u"");
    SendMessageW(v->GetHWND(), WM_KEYDOWN, step.key, 0);
    EXPECT_EQ(v->GetIndex(), step.index);
    EXPECT_EQ(std::u16string(left->GetToolTip()), step.leftTip) << step.index;
    EXPECT_EQ(std::u16string(right->GetToolTip()), step.rightTip) << step.index;
    EXPECT_EQ(BubbleText(), step.bubble ? step.bubble : u"") << step.index;
  }
  // The big picture came in zoomed to fit the window it was opened with.
  SendMessageW(v->GetHWND(), WM_KEYDOWN, VK_RIGHT, 0);
  SendMessageW(v->GetHWND(), WM_KEYDOWN, VK_RIGHT, 0);
  EXPECT_EQ(v->GetPath(), big);
  EXPECT_LT(v->GetImageContainer()->GetZoom(), 100);
  // The same margin of 10 as in FitZoom.
  EXPECT_LT(v->GetRequireSize().cx, dialogstest::WindowSize(v->GetHWND()).cx - 10);
}

TEST_F(ViewerTest, ArrowsFollowThePointerAndDraggingPans) {
  const std::u16string big = Save(Landscape(1400, 1000), "pan.png");
  // Set before the viewer opens, because the window takes its size from the work area at that
  // time.
  screen.work = RECT{0, 0, 900, 700};
  CIMImageHelper* v = mgr().ShowIMImageHelper(0, {big, photo}, nullptr);
  ASSERT_NE(v, nullptr);
  Settle(v);
  const HWND h = v->GetHWND();
  CControlUI* left = v->GetPaintManager().FindControl(u"btn_left");
  CControlUI* right = v->GetPaintManager().FindControl(u"btn_right");
  const RECT list = v->GetImageList()->GetPos();
  const int midY = (list.top + list.bottom) / 2;
  // 20 pixels inside the list's left edge. Only the arrow on the pointer's side shows, and in the
  // middle neither does.
  SendMessageW(h, WM_MOUSEMOVE, 0, MAKELPARAM(list.left + 20, midY));
  EXPECT_TRUE(left->IsVisible());
  EXPECT_FALSE(right->IsVisible());
  // Showing a control does not give it its position at once; the width is read after a layout
  // pass.
  v->GetPaintManager().UpdateLayout();
  EXPECT_EQ(left->GetPos().right - left->GetPos().left, 40);
  Shot(v, "viewer-list-left-arrow.png");
  SendMessageW(h, WM_MOUSEMOVE, 0, MAKELPARAM(list.right - 20, midY));
  EXPECT_FALSE(left->IsVisible());
  EXPECT_TRUE(right->IsVisible());
  SendMessageW(h, WM_MOUSEMOVE, 0, MAKELPARAM((list.left + list.right) / 2, midY));
  EXPECT_FALSE(left->IsVisible());
  EXPECT_FALSE(right->IsVisible());

  // 1400 by 1000 in a 900 by 700 work area: the list scrolls both ways.
  v->ZoomOriginal();
  v->GetPaintManager().UpdateLayout();
  const int x = (list.left + list.right) / 2, y = midY;
  // Starts away from 0 on both axes so that a drag can move the content either way. A range that
  // was too small would clip these values, so the range is printed if they do not hold.
  v->GetImageList()->SetScrollPos(SIZE{300, 200});
  ASSERT_EQ(v->GetImageList()->GetScrollPos().cx, 300) << v->GetImageList()->GetScrollRange().cx;
  ASSERT_EQ(v->GetImageList()->GetScrollPos().cy, 200) << v->GetImageList()->GetScrollRange().cy;
  SendMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
  EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_SIZEALL));
  // The content follows the pointer, so the scroll position moves the opposite way: 300 - 50 = 250
  // and 200 - 30 = 170.
  SendMessageW(h, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x + 50, y + 30));
  SIZE pos = v->GetImageList()->GetScrollPos();
  EXPECT_EQ(pos.cx, 250);
  EXPECT_EQ(pos.cy, 170);
  // Never before the start.
  SendMessageW(h, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x + 400, y + 300));
  pos = v->GetImageList()->GetScrollPos();
  EXPECT_EQ(pos.cx, 0);
  EXPECT_EQ(pos.cy, 0);
  SendMessageW(h, WM_LBUTTONUP, 0, MAKELPARAM(x + 400, y + 300));
  EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_ARROW));
  SendMessageW(h, WM_MOUSEMOVE, 0, MAKELPARAM(x, y));
  EXPECT_EQ(v->GetImageList()->GetScrollPos().cx, 0) << "no pan after the button is up";

  // A double-click on the picture closes the viewer.
  SendMessageW(h, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(x, y));
  EXPECT_TRUE(dialogstest::WaitFor([&] { return !IsWindow(h); }));
}

TEST_F(ViewerTest, FullScreenAndTopmostSwapTheirButtons) {
  CIMImageHelper* v = Open(photo);
  ASSERT_NE(v, nullptr);
  CPaintManagerUI& pm = v->GetPaintManager();
  struct Row {
    const char16_t* click;
    const char16_t* shown;
    const char16_t* hidden;
  };
  // The order matters: each pair switches a state on and off again, and a button can be clicked
  // only when the row before has left it showing.
  const Row rows[] = {
      {u"btn_topmost", u"btn_notopmost", u"btn_topmost"},
      {u"btn_notopmost", u"btn_topmost", u"btn_notopmost"},
      {u"btn_full_screen", u"btn_cancel_full_screen", u"btn_full_screen"},
      {u"btn_cancel_full_screen", u"btn_full_screen", u"btn_cancel_full_screen"},
  };
  for (const Row& row : rows) {
    ASSERT_TRUE(dialogstest::PostClick(v->GetHWND(), row.click));
    // The click is posted, so the change is waited for. Both buttons change in the same step,
    // which is why the hidden one is checked without a wait.
    EXPECT_TRUE(dialogstest::WaitFor([&] { return pm.FindControl(row.shown)->IsVisible(); })) << platform::WideToUtf8(row.shown);
    EXPECT_FALSE(pm.FindControl(row.hidden)->IsVisible());
  }
  // Going full screen takes the "next" arrow off its old place; the pointer
  // at the right of the full screen shows it at the right edge.
  const HWND h = v->GetHWND();
  CControlUI* right = pm.FindControl(u"btn_right");
  const RECT small = dialogstest::WindowRect(h);
  // Mouse moves use coordinates within the window, so the point comes from its width and height,
  // not from its place on the screen.
  SendMessageW(h, WM_MOUSEMOVE, 0, MAKELPARAM(small.right - small.left - 30, (small.bottom - small.top) / 2));
  EXPECT_TRUE(right->IsVisible());
  ASSERT_TRUE(dialogstest::PostClick(h, u"btn_full_screen"));
  ASSERT_TRUE(dialogstest::WaitFor([&] { return IsZoomed(h) != FALSE; }));
  // The window has a new size, and the list and container need the new layout before positions are
  // read.
  Settle(v);
  EXPECT_FALSE(right->IsVisible());
  const RECT full = dialogstest::WindowRect(h);
  const int fullWidth = full.right - full.left, fullHeight = full.bottom - full.top;
  SendMessageW(h, WM_MOUSEMOVE, 0, MAKELPARAM(fullWidth - 30, fullHeight / 2));
  ASSERT_TRUE(right->IsVisible());
  pm.UpdateLayout();
  // The arrow is 40 wide, so a left edge within 80 of the window's right side shows that it moved
  // along with the edge.
  EXPECT_GT(right->GetPos().left, fullWidth - 80);
  EXPECT_LE(right->GetPos().right, fullWidth);
  Shot(v, "viewer-full-screen.png");
}

TEST_F(ViewerTest, Pictures) {
  CIMImageHelper* v = Open(photo);
  ASSERT_NE(v, nullptr);
  Shot(v, "viewer-photo.png");
  v->TurnRight();
  Settle(v);
  Shot(v, "viewer-turned.png");
  // Four steps of 5 % from the 100 that the turn left give the 120 % in the bubble.
  v->ZoomIn();
  v->ZoomIn();
  v->ZoomIn();
  v->ZoomIn();
  Settle(v);
  // The scene below combines two windows, so the bubble has to be visible before it is taken.
  ASSERT_TRUE(dialogstest::WaitFor([] {
    CBubbleTipWnd* tip = CBubbleTip::Instance().GetTipWnd();
    return tip && IsWindowVisible(tip->GetHWND());
  }));
  EXPECT_EQ(BubbleText(), u"120%");
  EXPECT_TRUE(dialogstest::SaveScene(v->GetHWND(), CBubbleTip::Instance().GetTipWnd()->GetHWND(),
                                     "viewer-zoom-bubble.png"));
  // A clockwise turn takes the red corner to the top right.
  QImage shot(QString::fromStdString(dialogstest::ShotPath("viewer-turned.png")));
  ASSERT_FALSE(shot.isNull());
  const RECT item = v->GetImageContainer()->GetPos();
  // The shot being read was taken at 100 %, before the zoom steps, so the drawn size is the turned
  // 320 by 480. Where the item is larger than that the picture sits centred in it, otherwise it
  // starts at the item's edge.
  const SIZE d{320, 480};
  const int left = item.right - item.left > d.cx ? item.left + (item.right - item.left - d.cx) / 2 : item.left;
  const int top = item.bottom - item.top > d.cy ? item.top + (item.bottom - item.top - d.cy) / 2 : item.top;
  // Four pixels in from the corner keeps clear of the edge and well within the mark.
  EXPECT_EQ(QColor(shot.pixel(left + d.cx - 4, top + 4)), QColor(0xE0, 0x30, 0x30));
  EXPECT_NE(QColor(shot.pixel(left + 4, top + 4)), QColor(0xE0, 0x30, 0x30));
}

TEST_F(ViewerTest, EachTurnTakesTheMarkedCornerRoundClockwise) {
  // Small enough that the turned picture fits the list whole.
  CIMImageHelper* v = Open(Save(Landscape(240, 160), "small.png"));
  ASSERT_NE(v, nullptr);
  const QColor red(0xE0, 0x30, 0x30);
  // Where the top-left corner of the picture goes after 1, 2, 3 and 4 turns.
  struct Corner {
    bool right, bottom;
  };
  // Indexed by the number of turns less one; the fourth turn brings the mark back to the top left.
  const Corner corners[] = {{true, false}, {true, true}, {false, true}, {false, false}};
  for (int turn = 0; turn < 4; ++turn) {
    v->TurnRight();
    // Checks each turn at full size and again at 80 %. The next TurnRight resets the zoom to 100,
    // so the steps do not add up from one turn to the next.
    for (int zoomOuts : {0, 4}) {
      SCOPED_TRACE("turn " + std::to_string(turn + 1) + ", zoom outs " + std::to_string(zoomOuts));
      for (int i = 0; i < zoomOuts; ++i) v->ZoomOut();
      Settle(v);
      const std::string name = "viewer-turn-" + std::to_string(turn + 1) + "-" + std::to_string(zoomOuts) + ".png";
      Shot(v, name.c_str());
      const QImage shot(QString::fromStdString(dialogstest::ShotPath(name.c_str())));
      ASSERT_FALSE(shot.isNull());
      const RECT item = v->GetImageContainer()->GetPos();
      const SIZE d = v->GetRequireSize();
      // After an odd number of turns the width is the old height: 160, or 160 * 80 / 100 = 128
      // after four steps. After an even number it is 240 or 192.
      ASSERT_EQ(d.cx, (turn % 2 == 0 ? 160 : 240) * (100 - 5 * zoomOuts) / 100);
      const int left = item.left + (item.right - item.left - d.cx) / 2;
      const int top = item.top + (item.bottom - item.top - d.cy) / 2;
      for (const Corner& c : corners) {
        // The last column is left + d.cx - 1, so -4 on the far side and +3 on the near side are
        // both three pixels inside.
        const int x = c.right ? left + d.cx - 4 : left + 3, y = c.bottom ? top + d.cy - 4 : top + 3;
        // True for one corner in each shot, so the other three are also checked for not being red.
        const bool marked = c.right == corners[turn].right && c.bottom == corners[turn].bottom;
        EXPECT_EQ(QColor(shot.pixel(x, y)) == red, marked) << "corner " << c.right << "," << c.bottom;
      }
    }
  }
}

// SaveFile: the dialog's filter and name, the type from the filter or the
// typed extension, replacing, cancelling and failing.
class SaveFileTest : public ViewerTest {
 protected:
  // Reads the first n bytes. A file that cannot be opened gives an empty array, which Kind reports
  // as "?", so a missing file fails the comparison without stopping the test.
  static QByteArray Head(const std::u16string& path, int n) {
    QFile f(QString::fromStdU16String(path));
    return f.open(QIODevice::ReadOnly) ? f.read(n) : QByteArray();
  }
  // Tells the format by its opening bytes and not by the name, because several tests write content
  // that differs from what the extension says.
  static const char* Kind(const QByteArray& head) {
    if (head.startsWith("\x89PNG")) return "png";
    if (head.startsWith("\xFF\xD8")) return "jpg";
    if (head.startsWith("BM")) return "bmp";
    if (head.startsWith("GIF8")) return "gif";
    return "?";
  }
};

TEST_F(SaveFileTest, TheTypeFollowsTheFilterOrTheTypedExtension) {
  CxImage image(photo.c_str());
  struct Row {
    const char* typed;
    int filterIndex;  // 0-based as the backend answers
    const char* written;
    const char* kind;
  };
  // Without an extension the filter decides and its extension is added: "b" with index 1 becomes
  // "b.jpg". A known extension wins over the filter, whatever its case, and the name stays as
  // typed. An unknown one is kept too, but the content is PNG even with the JPEG filter chosen, as
  // "v.tiff" shows.
  const Row rows[] = {
      {"a", 0, "a.png", "png"},   {"b", 1, "b.jpg", "jpg"},         {"c", 2, "c.bmp", "bmp"},
      {"x.jpg", 0, "x.jpg", "jpg"}, {"y.JPEG", 0, "y.JPEG", "jpg"}, {"z.bmp", 1, "z.bmp", "bmp"},
      {"w.png", 2, "w.png", "png"}, {"v.tiff", 1, "v.tiff", "png"},
  };
  for (const Row& row : rows) {
    // A new script for each row, so asked holds just this row's request.
    dialogstest::ScriptedFileDialogs dialogs;
    dialogs.Queue(Path(row.typed), row.filterIndex);
    EXPECT_EQ(CIMImageHelper::SaveFile(photo, &image, nullptr), 1) << row.typed;
    EXPECT_STREQ(Kind(Head(Path(row.written), 8)), row.kind) << row.typed;
    EXPECT_EQ(BubbleText(), u"图片保存成功");
    ASSERT_EQ(dialogs.asked.size(), 1u);
    const FileDialogRequest& asked = dialogs.asked[0];
    EXPECT_EQ(asked.kind, FileDialogRequest::Kind::kSave);
    EXPECT_EQ(asked.title, u"另存为");
    // A reverse search that may start only at 0 matches just a prefix; the rest of the suggested
    // name is left open.
    EXPECT_EQ(asked.initialName.rfind(u"Mivora图片", 0), 0u);
    ASSERT_EQ(asked.filters.size(), 3u);
    EXPECT_EQ(asked.filters[0].second, u"*.png");
    EXPECT_EQ(asked.filters[1].second, u"*.jpg");
    EXPECT_EQ(asked.filters[2].second, u"*.bmp");
  }
}

TEST_F(SaveFileTest, AGifIsCopiedExactly) {
  CxImage image(gif.c_str());
  ASSERT_EQ(image.GetType(), static_cast<DWORD>(CXIMAGE_FORMAT_GIF));
  // "anim" gets ".gif" added, while "anim2.png" keeps its name although GIF bytes go into it. No
  // other type is offered, and the typed extension does not cause a conversion.
  for (const char* typed : {"anim", "anim2.png"}) {
    dialogstest::ScriptedFileDialogs dialogs;
    dialogs.Queue(Path(typed));
    EXPECT_EQ(CIMImageHelper::SaveFile(gif, &image, nullptr), 1);
    ASSERT_EQ(dialogs.asked.size(), 1u);
    ASSERT_EQ(dialogs.asked[0].filters.size(), 1u);
    EXPECT_EQ(dialogs.asked[0].filters[0].second, u"*.gif");
  }
  QFile source(QString::fromStdU16String(gif));
  ASSERT_TRUE(source.open(QIODevice::ReadOnly));
  // Comparing whole files shows a copy rather than a new encoding, which could lose frames or
  // timing.
  const QByteArray bytes = source.readAll();
  for (const char* written : {"anim.gif", "anim2.png"}) {
    QFile copy(QString::fromStdU16String(Path(written)));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly)) << written;
    EXPECT_EQ(copy.readAll(), bytes) << written;
  }
}

TEST_F(SaveFileTest, ReplacingAsksAndNoOpensTheDialogAgain) {
  CxImage image(photo.c_str());
  // Only 4 by 4 and a BMP, so both its size and its kind tell whether it was replaced by the 480
  // by 320 photo.
  const std::u16string existing = Save(QImage(4, 4, QImage::Format_RGB32), "old.bmp");
  {
    // No, then another name.
    dialogstest::ScriptedFileDialogs dialogs;
    CScriptedMessageBox box;
    box.Queue(IDNO);
    dialogs.Queue(existing, 0);
    dialogs.Queue(Path("other"), 0);
    EXPECT_EQ(CIMImageHelper::SaveFile(photo, &image, nullptr), 1);
    // After No the dialog comes up again and takes the second queued answer. That name is new, so
    // only one question was asked.
    EXPECT_EQ(dialogs.asked.size(), 2u);
    ASSERT_EQ(box.Questions().size(), 1u);
    EXPECT_EQ(std::u16string(box.Questions()[0].text), existing + u"已存在。\n要替换它吗？");
    EXPECT_EQ(std::u16string(box.Questions()[0].caption), u"图片另存为");
    EXPECT_EQ(box.Questions()[0].uType, static_cast<UINT>(MB_YESNO));
    EXPECT_STREQ(Kind(Head(existing, 8)), "bmp") << "the old file stays";
    EXPECT_STREQ(Kind(Head(Path("other.png"), 8)), "png");
  }
  {
    // No, then cancel: nothing written.
    dialogstest::ScriptedFileDialogs dialogs;
    CScriptedMessageBox box;
    box.Queue(IDNO);
    // One answer for two dialogs: the second finds the queue empty, which counts as a cancel, so
    // SaveFile returns 0.
    dialogs.Queue(existing, 0);
    EXPECT_EQ(CIMImageHelper::SaveFile(photo, &image, nullptr), 0);
    EXPECT_STREQ(Kind(Head(existing, 8)), "bmp");
  }
  {
    // Yes replaces it, as its typed type.
    dialogstest::ScriptedFileDialogs dialogs;
    CScriptedMessageBox box;
    box.Queue(IDYES);
    // Filter 0 is PNG, but the typed ".bmp" decides the type, as with names that do not exist yet.
    dialogs.Queue(existing, 0);
    EXPECT_EQ(CIMImageHelper::SaveFile(photo, &image, nullptr), 1);
    EXPECT_EQ(QImage(QString::fromStdU16String(existing)).size(), QSize(480, 320));
  }
}

TEST_F(SaveFileTest, NothingToSaveCancelAndAFailedWrite) {
  CxImage image(photo.c_str());
  {
    dialogstest::ScriptedFileDialogs dialogs;
    // An empty path and a null image are both turned away before a dialog is shown, with 0 as the
    // result.
    EXPECT_EQ(CIMImageHelper::SaveFile(u"", &image, nullptr), 0);
    EXPECT_EQ(BubbleText(), u"图片加载失败");
    EXPECT_EQ(CIMImageHelper::SaveFile(photo, nullptr, nullptr), 0);
    EXPECT_TRUE(dialogs.asked.empty()) << "no dialog without a picture";
    dialogs.QueueCancel();
    EXPECT_EQ(CIMImageHelper::SaveFile(photo, &image, nullptr), 0);
  }
  {
    dialogstest::ScriptedFileDialogs dialogs;
    dialogs.Queue(Path("no-such-folder/x.png"));
    // The result is 1 although nothing was written: it says that the dialog was answered, not that
    // the save worked. Only the bubble tells of the failure.
    EXPECT_EQ(CIMImageHelper::SaveFile(photo, &image, nullptr), 1);
    EXPECT_EQ(BubbleText(), u"图片保存失败");
  }
}

TEST_F(SaveFileTest, TheViewersButtonSavesTheShownPicture) {
  CIMImageHelper* v = Open(jpeg);
  ASSERT_NE(v, nullptr);
  // Kept for both halves of the test, so the count at the end covers both clicks.
  dialogstest::ScriptedFileDialogs dialogs;
  dialogs.Queue(Path("from-viewer"), 0);
  ASSERT_TRUE(dialogstest::PostClick(v->GetHWND(), u"btn_save_as"));
  ASSERT_TRUE(dialogstest::WaitFor([&] { return !dialogs.asked.empty(); }));
  // The viewer is the dialog's owner, so the dialog belongs to the window whose button was
  // pressed.
  EXPECT_EQ(dialogs.asked[0].owner, v->GetHWND());
  // The shown JPEG is 400 by 300; saved under the first filter it becomes a PNG of the same size.
  EXPECT_EQ(QImage(QString::fromStdU16String(Path("from-viewer.png"))).size(), QSize(400, 300));
  // An unreadable picture: a placeholder and no save.
  QFile f(QString::fromStdU16String(Path("broken.png")));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("not a picture");
  // Closed so that the bytes are on disk before the viewer reads the file.
  f.close();
  v = Open(Path("broken.png"));
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->GetRequireSize().cx, 40);
  EXPECT_EQ(v->GetRequireSize().cy, 40);
  ASSERT_TRUE(dialogstest::PostClick(v->GetHWND(), u"btn_save_as"));
  // The condition is never met, so this spends the full 100 ms and gives the posted click time to
  // be handled. The count staying at 1 then means that no dialog was asked for.
  dialogstest::WaitFor([] { return false; }, 100);
  EXPECT_EQ(dialogs.asked.size(), 1u);
}

}  // namespace
