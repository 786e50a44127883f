// The head chooser: the crop square's arithmetic as tables, the grid and
// the recent heads on real offscreen windows, cropping driven by mouse
// messages, and the crop's digest file.

#include "dialogs/ChooseUserHeadDlg.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "WindowTestHelpers.h"
#include "dialogs/BubbleTip.h"
#include "dialogs/CommonDlgMgr.h"
#include "messra/IMSysCfgMgr.h"
#include "setvara/TVPathMgr.h"
#include "platform/Text.h"
#include "uikit/OptionUI.h"
#include "uikit/WinCursor.h"
#include "uikit/WinUser.h"
#include "uikit/WindowShot.h"

using namespace DuiLib;
namespace hc = headcrop;

// Found by argument lookup: RECT lives in the global namespace.
static bool operator==(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
// GoogleTest finds this by argument lookup too. Without it a failed comparison would show the
// rectangle's raw bytes instead of its edges.
static void PrintTo(const RECT& r, std::ostream* os) {
  *os << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}

namespace {

// Measures the width alone, so it stands for the side of a square just where IsSquare holds as
// well.
int Side(const RECT& r) { return r.right - r.left; }
bool IsSquare(const RECT& r) { return r.right - r.left == r.bottom - r.top; }
// Shared edges count as inside, so a square that touches the picture's border still passes.
bool Inside(const RECT& in, const RECT& out) {
  return in.left >= out.left && in.top >= out.top && in.right <= out.right && in.bottom <= out.bottom;
}

// The picture is shrunk to fit the area but not enlarged, then centred, and the first square takes
// the shorter side from the top-left corner. For 800 by 1200, fitting the width gives 400 by 600,
// still too high, so the height brings it to 200 by 300. Centred in 100 to 500 it spans 200 to
// 400, and the square is 200 wide.
TEST(HeadCrop, FitCentresThePictureAndRefusesASliver) {
  const RECT area{100, 50, 500, 350};  // 400 by 300
  struct Row {
    const char* name;
    int w, h;
    bool ok;
    RECT pic;
    RECT sel;
  };
  const Row rows[] = {
      {"small stays its size", 200, 100, true, {200, 150, 400, 250}, {200, 150, 300, 250}},
      {"wide scales to the width", 800, 200, true, {100, 150, 500, 250}, {100, 150, 200, 250}},
      {"tall scales to the height", 300, 900, true, {250, 50, 350, 350}, {250, 50, 350, 150}},
      {"wide then too high", 800, 1200, true, {200, 50, 400, 350}, {200, 50, 400, 250}},
      {"exactly 16 by 16", 16, 16, true, {292, 192, 308, 208}, {292, 192, 308, 208}},
      {"a 16 by 1000 sliver fits under 16", 16, 1000, false, {}, {}},
  };
  for (const Row& row : rows) {
    RECT pic{}, sel{};
    EXPECT_EQ(hc::FitPicture(area, row.w, row.h, pic, sel), row.ok) << row.name;
    // A refused picture has no expected rectangles. In the sliver row 1000 pixels shrink to 300,
    // which leaves a width of about 4.8, below the limit of 16.
    if (!row.ok) continue;
    EXPECT_EQ(pic, row.pic) << row.name;
    EXPECT_EQ(sel, row.sel) << row.name;
  }
}

// The right and bottom edges are exclusive: 199 still hits the square and 200 misses it. The left
// band covers 100 to 103, so 104 already means a move. The point 100,100 lies in both the left and
// the top band and has to report the corner, which is why corners are tested before edges.
TEST(HeadCrop, HandlesAreFourPixelBandsTestedCornersFirst) {
  const RECT sel{100, 100, 200, 200};
  struct Row {
    POINT pt;
    int handle;
  };
  const Row rows[] = {
      {{100, 100}, hc::kTopLeft},   {{199, 100}, hc::kTopRight},    {{100, 199}, hc::kBottomLeft},
      {{199, 199}, hc::kBottomRight}, {{101, 150}, hc::kLeft},      {{150, 102}, hc::kTop},
      {{197, 150}, hc::kRight},     {{150, 196}, hc::kBottom},      {{104, 150}, hc::kMove},
      {{150, 150}, hc::kMove},      {{99, 150}, -1},                {{200, 150}, -1},
  };
  for (const Row& row : rows)
    EXPECT_EQ(hc::HitHandle(sel, row.pt), row.handle) << row.pt.x << "," << row.pt.y;
}

// The corner opposite the dragged one stays put, and the growth is the smaller of the two outward
// steps. Top-left by -20, -30 grows by 20, and top-right by 30, 0 does not grow at all. An edge
// drag changes the side and spreads it around the centre of the other axis. The picture's border
// caps the side from above and a minimum of 15 from below.
TEST(HeadCrop, DraggingKeepsASquareInsideThePicture) {
  const RECT pic{50, 50, 350, 250};  // 300 by 200
  const RECT sel{100, 100, 200, 200};
  // The midpoint of the starting square. Edge drags hold one of its coordinates: the left edge by
  // -20 gives side 120, so y runs from 150 - 60 = 90 to 210. At the minimum side of 15 the half is
  // rounded down to 7, giving 143 to 158.
  const POINT centre{150, 150};
  struct Row {
    const char* name;
    int handle, sx, sy;
    RECT want;
  };
  const Row rows[] = {
      {"move", hc::kMove, 10, -20, {110, 80, 210, 180}},
      {"move held at the edges", hc::kMove, -500, 500, {50, 150, 150, 250}},
      {"top-left grows, bottom-right stays", hc::kTopLeft, -20, -30, {80, 80, 200, 200}},
      {"top-left past the edge", hc::kTopLeft, -200, -10, {90, 90, 200, 200}},
      {"top-left to the minimum", hc::kTopLeft, 200, 200, {185, 185, 200, 200}},
      {"top-right", hc::kTopRight, 30, 0, {100, 100, 200, 200}},
      {"top-right up", hc::kTopRight, 30, -30, {100, 70, 230, 200}},
      {"bottom-left", hc::kBottomLeft, -40, 40, {60, 100, 200, 240}},
      {"bottom-right to the picture's bottom", hc::kBottomRight, 200, 200, {100, 100, 250, 250}},
      {"bottom-right to the minimum", hc::kBottomRight, -200, -90, {100, 100, 115, 115}},
      {"left edge keeps the centre's y", hc::kLeft, -20, 0, {80, 90, 200, 210}},
      {"left edge to the minimum", hc::kLeft, 95, 0, {185, 143, 200, 158}},
      {"right edge held by the picture's height", hc::kRight, 150, 0, {100, 50, 300, 250}},
      {"top edge keeps the centre's x", hc::kTop, 0, -20, {90, 80, 210, 200}},
      {"bottom edge to the minimum", hc::kBottom, 0, -95, {143, 100, 158, 115}},
  };
  for (const Row& row : rows) {
    // Each row starts from the same square, so rows do not depend on their order.
    const RECT got = hc::DragSquare(sel, pic, row.handle, row.sx, row.sy, centre);
    EXPECT_EQ(got, row.want) << row.name;
    // These three rules hold whatever the expected rectangle says, so a mistyped row in the table
    // shows up here too.
    EXPECT_TRUE(IsSquare(got)) << row.name;
    EXPECT_TRUE(Inside(got, pic)) << row.name;
    EXPECT_GE(Side(got), hc::kMinSide) << row.name;
  }
}

// The rows above start from one comfortable square; this walk feeds each result into the next
// step, so odd positions and sizes left by one handle become the start for another.
TEST(HeadCrop, EveryDragStepKeepsTheRules) {
  // A walk of steps over every handle from a small square in a corner.
  const RECT pic{0, 0, 120, 40};
  RECT sel{0, 0, 20, 20};
  const int steps[][2] = {{-7, -7}, {30, 5}, {-50, 20}, {9, -3}, {100, 100}, {-100, -100}, {3, 17}, {-13, 2}};
  // Counts through the handle values, so it relies on them being consecutive from kMove to
  // kBottom. A handle numbered outside that range would not be walked.
  for (int handle = hc::kMove; handle <= hc::kBottom; ++handle) {
    for (const auto& s : steps) {
      // Taken anew from the current square, because the previous step may have moved or resized
      // it.
      const POINT centre{(sel.left + sel.right) / 2, (sel.top + sel.bottom) / 2};
      sel = hc::DragSquare(sel, pic, handle, s[0], s[1], centre);
      // Fatal on purpose of order: a broken square would be the input of the next step and make
      // the later failures meaningless.
      ASSERT_TRUE(IsSquare(sel)) << handle;
      ASSERT_TRUE(Inside(sel, pic)) << handle;
      ASSERT_GE(Side(sel), hc::kMinSide) << handle;
    }
  }
}

// The selection is shifted to the picture's origin and then scaled. Here 1000 / 200 is 5, so left
// 60 becomes (60 - 10) * 5 = 250 and top 40 becomes (40 - 20) * 5 = 100. An empty display
// rectangle has no scale to divide by and yields an empty square.
TEST(HeadCrop, SourceSquareScalesToPicturePixels) {
  const RECT pic{10, 20, 210, 120};  // 200 by 100 shown for 1000 by 500
  EXPECT_EQ(hc::SourceSquare(RECT{10, 20, 110, 120}, pic, 1000, 500), (RECT{0, 0, 500, 500}));
  EXPECT_EQ(hc::SourceSquare(RECT{60, 40, 90, 70}, pic, 1000, 500), (RECT{250, 100, 400, 250}));
  EXPECT_EQ(hc::SourceSquare(RECT{0, 0, 10, 10}, RECT{}, 10, 10), (RECT{0, 0, 0, 0}));
}

// Counts and end points together pin down a run of ids: 256 to 285 is 30 icons and 512 to 579 is
// 68. Groups have nothing in the second class.
TEST(HeadChooser, GridIdsPerKind) {
  struct Row {
    int kind, headClass;
    size_t count;
    int first, last, perRow;
  };
  const Row rows[] = {
      {CChooseUserHeadDlg::kSelf, 1, 30, 256, 285, 4},   {CChooseUserHeadDlg::kSelf, 2, 68, 512, 579, 4},
      {CChooseUserHeadDlg::kGroup, 1, 17, 256, 272, 5},  {CChooseUserHeadDlg::kGroup, 2, 0, 0, 0, 5},
      {CChooseUserHeadDlg::kFaction, 1, 18, 0, 256, 5},
  };
  for (const Row& row : rows) {
    const std::vector<int> ids = CChooseUserHeadDlg::GridIconIds(row.kind, row.headClass);
    ASSERT_EQ(ids.size(), row.count) << row.kind << "/" << row.headClass;
    EXPECT_EQ(CChooseUserHeadDlg::GridRowLength(row.kind), row.perRow);
    // Calling front or back on an empty vector is undefined, so the group's empty second class
    // stops here.
    if (ids.empty()) continue;
    EXPECT_EQ(ids.front(), row.first);
    EXPECT_EQ(ids.back(), row.last);
  }
  // The faction list is not in rising order, so its ends do not describe it. It starts with 0,
  // goes on with 257 to 272 at indexes 1 to 16, and puts 256 last, which makes 18.
  const std::vector<int> faction = CChooseUserHeadDlg::GridIconIds(CChooseUserHeadDlg::kFaction, 1);
  EXPECT_EQ(faction[1], 257);
  EXPECT_EQ(faction[16], 272);
}

// An entry that fails the check turns into an empty string instead of an error. The scheme is
// matched without regard to case. For numbers, 65535 is the last that fits 16 bits; a sign, a
// trailing letter or the six-digit form of 300 is dropped.
TEST(HeadChooser, RecentEntriesAreAnAddressOrA16BitId) {
  struct Row {
    const char16_t* entry;
    const char16_t* kept;
  };
  const Row rows[] = {
      {u"http://h/a.png", u"http://h/a.png"}, {u"HTTPS://h/b.png", u"HTTPS://h/b.png"},
      {u"300", u"300"},     {u"65535", u"65535"}, {u"65536", u""}, {u"000300", u""},
      {u"-1", u""},         {u"12a", u""},        {u"", u""},      {u"ftp://h/c.png", u""},
      {u"../../x", u""},
  };
  for (const Row& row : rows)
    EXPECT_EQ(CChooseUserHeadDlg::CleanHeadEntry(row.entry), row.kept) << platform::WideToUtf8(row.entry);
}

// The name is the Base64 text of the MD5 digest plus the extension. Plain Base64 may contain a
// slash, which would be read as a folder separator in a path.
TEST(HeadChooser, CropNameIsTheFileSafeDigest) {
  // MD5("") = d41d8cd98f00b204e9800998ecf8427e, "1B2M2Y8AsgTpgAmY7PhCfg==" in Base64.
  EXPECT_EQ(CChooseUserHeadDlg::CropFileName(""), u"1B2M2Y8AsgTpgAmY7PhCfg==.png");
  // Bytes whose digest's Base64 holds "/" and "+" use "_" and "-".
  for (int i = 0; i < 64; ++i) {
    // Built with a length, because the round for 0 needs a string holding one zero byte, which a
    // plain C string would turn into an empty one.
    const std::u16string name = CChooseUserHeadDlg::CropFileName(std::string(1, static_cast<char>(i)));
    EXPECT_EQ(name.find(u'/'), std::u16string::npos);
    EXPECT_EQ(name.find(u'+'), std::u16string::npos);
  }
}

// The chooser, the settings and the bubble tip belong to process-wide singletons, so the fixture
// resets them on both sides of a test. Otherwise an open chooser or a stored setting would leak
// into the next one.
class ChooserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    mgr().TablesForTesting() = CCommonDlgMgr::Tables{};
    CIMSysCfgMgr::Instance().Clear();
  }
  void TearDown() override {
    // The window is reached through the manager's table, so it has to be destroyed before the
    // table is cleared below.
    if (CChooseUserHeadDlg* d = mgr().TablesForTesting().pChooseUserHeadDlg) DestroyWindow(d->GetHWND());
    CBubbleTip::Instance().HideTips();
    dialogstest::WaitFor([] { return true; }, 50);
    mgr().TablesForTesting() = CCommonDlgMgr::Tables{};
    CIMSysCfgMgr::Instance().Clear();
  }
  static CCommonDlgMgr& mgr() { return CCommonDlgMgr::Instance(); }
  // Uses a non-fatal check because a fatal one cannot be used in a function that returns a value.
  // Saving under a name already used replaces that file, which one test relies on.
  std::u16string Save(const QImage& image, const char* name) {
    const QString path = m_dir.filePath(name);
    EXPECT_TRUE(image.save(path));
    return path.toStdU16String();
  }
  // Goes through the manager, so a chooser that is already open is set up again and returned
  // instead of a second one. The layout is updated at once so that the controls have positions
  // before clicks are sent.
  static CChooseUserHeadDlg* Open(int kind, std::uint32_t id) {
    CChooseUserHeadDlg* d = mgr().ShowChooseUserHeadDlg(kind, id, nullptr);
    if (d) d->GetPaintManager().UpdateLayout();
    return d;
  }
  // The grid is a column of rows, each row a list of cells, and the first child of a cell carries
  // the icon id as its tag. Reading row by row gives the ids in display order.
  static std::vector<int> GridTags(CChooseUserHeadDlg* d) {
    std::vector<int> tags;
    auto* grid = static_cast<CContainerUI*>(d->GetPaintManager().FindControl(u"vlt_system_head"));
    for (int r = 0; r < grid->GetCount(); ++r) {
      auto* row = static_cast<CContainerUI*>(grid->GetItemAt(r));
      for (int c = 0; c < row->GetCount(); ++c) {
        auto* cell = static_cast<CContainerUI*>(row->GetItemAt(c));
        tags.push_back(static_cast<int>(cell->GetItemAt(0)->GetTag()));
      }
    }
    return tags;
  }
  static std::u16string BubbleText() {
    // Without a tip window the text is empty, so a test that expects a message fails on the
    // comparison instead of on a null pointer.
    CBubbleTipWnd* tip = CBubbleTip::Instance().GetTipWnd();
    return tip ? std::u16string(tip->GetPaintManager().FindControl(u"tips")->GetText()) : std::u16string();
  }
  static void Shot(CChooseUserHeadDlg* d, const char* name) {
    d->GetPaintManager().UpdateLayout();
    const std::u16string path = platform::Utf8ToWide(dialogstest::ShotPath(name));
    // Saving is tried again until it succeeds or the wait gives up.
    EXPECT_TRUE(dialogstest::WaitFor([&] { return SaveWindowToPng(d->GetHWND(), path.c_str()); }));
  }
  static bool Visible(CChooseUserHeadDlg* d, const char16_t* name) {
    // The result of the lookup is used unchecked, so the name must exist in the layout.
    return d->GetPaintManager().FindControl(name)->IsVisible();
  }
  std::u16string Path(const char* name) const { return m_dir.filePath(name).toStdU16String(); }

 private:
  QTemporaryDir m_dir;
};

TEST_F(ChooserTest, EachKindOpensOnItsGridAndTheManagerReinitialises) {
  CChooseUserHeadDlg* d = Open(CChooseUserHeadDlg::kSelf, 0);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(GridTags(d).size(), 30u);
  EXPECT_TRUE(Visible(d, u"vlt_head_class"));
  // The setting holds three entries separated by semicolons, and here all three are empty.
  EXPECT_FALSE(Visible(d, u"vlt_past_heads")) << "the default \";;\" hides the recent heads";
  EXPECT_FALSE(d->GetPaintManager().FindControl(u"btn_apply")->IsEnabled());
  EXPECT_EQ(d->GetMode(), CChooseUserHeadDlg::kModeShown);
  Shot(d, "chooser-own-grid.png");

  // The same chooser takes the group and then the faction group.
  EXPECT_EQ(Open(CChooseUserHeadDlg::kGroup, 20001), d);
  EXPECT_EQ(d->GetKind(), CChooseUserHeadDlg::kGroup);
  EXPECT_EQ(d->GetOwnerId(), 20001u);
  EXPECT_EQ(GridTags(d).size(), 17u);
  EXPECT_FALSE(Visible(d, u"vlt_head_class"));
  Shot(d, "chooser-group-grid.png");
  EXPECT_EQ(Open(CChooseUserHeadDlg::kFaction, 3), d);
  const std::vector<int> tags = GridTags(d);
  ASSERT_EQ(tags.size(), 18u);
  EXPECT_EQ(tags.front(), 0);
  EXPECT_EQ(tags.back(), 256);
  Shot(d, "chooser-faction-grid.png");

  // The click is posted and handled later, so the test waits until the manager has dropped its
  // pointer instead of checking it at once.
  ASSERT_TRUE(dialogstest::PostClick(d->GetHWND(), u"btn_cancel"));
  EXPECT_TRUE(dialogstest::WaitFor([] { return mgr().TablesForTesting().pChooseUserHeadDlg == nullptr; }));
}

TEST_F(ChooserTest, OpeningAPictureRefusesWhatCannotBeCropped) {
  CChooseUserHeadDlg* d = Open(CChooseUserHeadDlg::kSelf, 0);
  ASSERT_NE(d, nullptr);
  ASSERT_TRUE(dialogstest::PostClick(d->GetHWND(), u"opt_user_define_head"));
  ASSERT_TRUE(dialogstest::WaitFor([&] { return Visible(d, u"vlt_user_define_head"); }));
  // The name ends in .png but the content is text, so the refusal has to come from decoding the
  // file and not from its extension.
  const std::u16string notPicture = Path("text.png");
  {
    QFile f(QString::fromStdU16String(notPicture));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("plain text");
  }
  struct Row {
    const char* name;
    std::u16string path;
    const char16_t* bubble;
  };
  // The pictures are written while the table is built, before a dialog hands out their paths. The
  // narrow one fails on its own width of 15. The sliver is 16 wide and becomes too narrow once it
  // is scaled to the height of the crop area.
  const Row rows[] = {
      {"not a picture", notPicture, u"打开图片文件失败"},
      {"15 pixels wide", Save(QImage(15, 100, QImage::Format_RGB32), "narrow.png"),
       u"打开的图片尺寸太小，请重新选择一张图片"},
      {"fits under 16 pixels", Save(QImage(16, 1000, QImage::Format_RGB32), "sliver.png"),
       u"打开的图片尺寸太小，请重新选择一张图片"},
  };
  dialogstest::ScriptedFileDialogs dialogs;
  for (const Row& row : rows) {
    // One answer is queued for one dialog, so the call below takes this row's path.
    dialogs.Queue(row.path);
    EXPECT_FALSE(d->ShowUserEditScene()) << row.name;
    EXPECT_EQ(BubbleText(), row.bubble) << row.name;
    // A refusal must leave the chooser as it was, with no picture and still in the shown mode, so
    // that the next row starts from the same state.
    EXPECT_TRUE(d->GetPicturePath().empty()) << row.name;
    EXPECT_EQ(d->GetMode(), CChooseUserHeadDlg::kModeShown) << row.name;
  }
  dialogs.QueueCancel();
  EXPECT_FALSE(d->ShowUserEditScene());
  // The index below needs at least one recorded dialog. Entry 0 is the one opened for the first
  // row.
  ASSERT_FALSE(dialogs.asked.empty());
  ASSERT_EQ(dialogs.asked[0].filters.size(), 1u);
  EXPECT_EQ(dialogs.asked[0].filters[0].first, u"图片文件 (*.jpg;*.bmp;*.png)");
  EXPECT_EQ(dialogs.asked[0].filters[0].second, u"*.jpg;*.bmp;*.png");
  // Exactly 16 by 16 is taken.
  dialogs.Queue(Save(QImage(16, 16, QImage::Format_RGB32), "tiny.png"));
  // Comes after the three refusals and the cancel, so it also shows that they do not block a later
  // picture.
  EXPECT_TRUE(d->ShowUserEditScene());
  EXPECT_EQ(d->GetMode(), CChooseUserHeadDlg::kModeCrop);
}

TEST_F(ChooserTest, APictureChangedAtTheSamePathIsReadAgain) {
  CChooseUserHeadDlg* d = Open(CChooseUserHeadDlg::kSelf, 0);
  ASSERT_NE(d, nullptr);
  ASSERT_TRUE(dialogstest::PostClick(d->GetHWND(), u"opt_user_define_head"));
  ASSERT_TRUE(dialogstest::WaitFor([&] { return Visible(d, u"vlt_user_define_head"); }));
  dialogstest::ScriptedFileDialogs dialogs;
  const std::u16string path = Save(QImage(200, 100, QImage::Format_RGB32), "again.png");
  dialogs.Queue(path);
  ASSERT_TRUE(d->ShowUserEditScene());
  // Replaces the file while the chooser still has the earlier picture loaded from the same path.
  Save(QImage(300, 120, QImage::Format_RGB32), "again.png");
  dialogs.Queue(path);
  ASSERT_TRUE(d->ShowUserEditScene());
  // The image is looked up by its path. An entry kept from the first opening would still report
  // 200 by 100.
  const DuiLib::TImageInfo* image = d->GetPaintManager().GetImage(path.c_str());
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->nX, 300);
  EXPECT_EQ(image->nY, 120);
  // Now the file is too small. A chooser that judged it by the remembered 300 by 120 would accept
  // it.
  Save(QImage(10, 10, QImage::Format_RGB32), "again.png");
  dialogs.Queue(path);
  EXPECT_FALSE(d->ShowUserEditScene());
  EXPECT_EQ(BubbleText(), u"打开的图片尺寸太小，请重新选择一张图片");
}

TEST_F(ChooserTest, CroppingFollowsTheMouseAndTheCropFileIsStable) {
  QImage photo(640, 480, QImage::Format_RGB32);
  {
    // The inner block ends the painter before the photo is saved.
    QPainter p(&photo);
    p.fillRect(photo.rect(), QColor(0x5B, 0x9B, 0xE6));
    p.setBrush(QColor(0xFF, 0xC8, 0x3C));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(320, 240), 150, 150);
  }
  const std::u16string path = Save(photo, "face.png");
  CChooseUserHeadDlg* d = Open(CChooseUserHeadDlg::kSelf, 0);
  ASSERT_NE(d, nullptr);
  const HWND h = d->GetHWND();
  ASSERT_TRUE(dialogstest::PostClick(h, u"opt_user_define_head"));
  ASSERT_TRUE(dialogstest::WaitFor([&] { return Visible(d, u"vlt_user_define_head"); }));
  EXPECT_FALSE(Visible(d, u"hlt_system_head"));
  Shot(d, "chooser-own-picture-tip.png");
  dialogstest::ScriptedFileDialogs dialogs;
  // Queued before the click, because the button's handler opens the dialog.
  dialogs.Queue(path);
  ASSERT_TRUE(dialogstest::PostClick(h, u"btn_local_pic"));
  ASSERT_TRUE(dialogstest::WaitFor([&] { return d->GetMode() == CChooseUserHeadDlg::kModeCrop; }));
  EXPECT_TRUE(d->GetPaintManager().FindControl(u"btn_apply")->IsEnabled());
  EXPECT_TRUE(d->IsCropPreview());
  const RECT pic = d->GetPictureRect();
  RECT sel = d->GetSelection();
  const RECT table = d->GetPaintManager().FindControl(u"hlt_pic_table")->GetPos();
  // The picture is fitted into this table, so its rectangle shares the window coordinates used for
  // the mouse messages below.
  EXPECT_TRUE(Inside(pic, table));
  EXPECT_EQ(sel.top, pic.top);
  EXPECT_EQ(Side(sel), pic.bottom - pic.top) << "a landscape's square is as high as the picture";

  // Drag the bottom-right handle up and left, then move the square right.
  SendMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(sel.right - 2, sel.bottom - 2));
  // Two pixels in from the corner lies within the four-pixel band, so pressing there picks the
  // bottom-right handle and shows its diagonal cursor.
  EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_SIZENWSE));
  SendMessageW(h, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(sel.right - 62, sel.bottom - 42));
  SendMessageW(h, WM_LBUTTONUP, 0, MAKELPARAM(sel.right - 62, sel.bottom - 42));
  // The mouse goes from 2 to 62 pixels inside the right edge and from 2 to 42 inside the bottom, a
  // step of -60, -40. When shrinking, the larger reduction wins, so the side loses 60. This is
  // computed before the old selection is overwritten on the next line.
  const int side = Side(sel) - 60;
  sel = d->GetSelection();
  EXPECT_EQ(Side(sel), side);
  EXPECT_TRUE(IsSquare(sel));
  // The middle of the shrunken square is far from its edge bands, so the press there starts a
  // move.
  const POINT inside{(sel.left + sel.right) / 2, (sel.top + sel.bottom) / 2};
  SendMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(inside.x, inside.y));
  EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_SIZEALL));
  SendMessageW(h, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(inside.x + 40, inside.y + 20));
  SendMessageW(h, WM_LBUTTONUP, 0, MAKELPARAM(inside.x + 40, inside.y + 20));
  const RECT moved = d->GetSelection();
  // The move is not held back by the picture: the square began as high as the picture and lost 60,
  // which leaves more room than the 20 down and 40 right used here.
  EXPECT_EQ(moved.left, sel.left + 40);
  EXPECT_EQ(moved.top, sel.top + 20);
  // The crop container keeps its own copy of the selection, which has to follow the drag.
  EXPECT_EQ(d->GetCropContainer()->m_rcSelect, moved);
  Shot(d, "chooser-own-crop.png");

  // The crop is stored as a 100 by 100 PNG named by its digest; the same
  // crop again gives the same file.
  EXPECT_EQ(d->SaveSelectImage(), 0) << "not signed in: stored, nothing applied";
  const std::u16string folder = CTVPathMgr::Instance().GetUserHeadPath();
  QDir dir(QString::fromStdU16String(folder));
  const QStringList files = dir.entryList(QStringList{"*.png"}, QDir::Files);
  // The folder must hold no earlier PNG, or the count is off and the first entry may be another
  // crop.
  ASSERT_EQ(files.size(), 1);
  QFile stored(dir.filePath(files[0]));
  ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
  const QByteArray bytes = stored.readAll();
  EXPECT_EQ(QImage::fromData(bytes).size(), QSize(100, 100));
  // The digest is taken over the bytes of the stored file, so the name can be worked out again
  // from the content.
  EXPECT_EQ(files[0].toStdU16String(), CChooseUserHeadDlg::CropFileName(bytes.toStdString()));
  EXPECT_EQ(d->SaveSelectImage(), 0);
  // An unchanged list means that the second save landed on the same name instead of adding a file.
  EXPECT_EQ(dir.entryList(QStringList{"*.png"}, QDir::Files), files);
  // The heads folder lies outside the fixture's temporary directory, so it is cleared here to keep
  // the count above right for later runs.
  dir.removeRecursively();
}

// Entries are read from the end: "258;259;address" puts the address first, then 259, then 258. A
// single entry without separators is also the last one and becomes the first recent head. Entries
// that fail the check count as empty, and if none is left the whole block is hidden.
TEST_F(ChooserTest, RecentHeadsComeFromTheSettingMostRecentLast) {
  struct Row {
    const char16_t* setting;
    bool shown;
    const char16_t* recent1;
    const char16_t* recent2;
    const char16_t* recent3;
  };
  const Row rows[] = {
      {u";;", false, u"", u"", u""},
      {u"258;259;http://heads.example/a.png", true, u"http://heads.example/a.png", u"259", u"258"},
      {u";;300", true, u"300", u"", u""},
      {u"abc;99999;", false, u"", u"", u""},
      {u"260", true, u"260", u"", u""},
  };
  for (const Row& row : rows) {
    // Stored before Open, as the chooser stays open from row to row and takes up the new setting
    // when it is set up again.
    CIMSysCfgMgr::Instance().SetValue(264, ProtoValue(row.setting), false);
    CChooseUserHeadDlg* d = Open(CChooseUserHeadDlg::kSelf, 0);
    ASSERT_NE(d, nullptr);
    d->PreviewPastHead();
    const std::string name = platform::WideToUtf8(row.setting);
    EXPECT_EQ(Visible(d, u"vlt_past_heads"), row.shown) << name;
    EXPECT_EQ(d->GetRecent(1), row.recent1) << name;
    EXPECT_EQ(d->GetRecent(2), row.recent2) << name;
    EXPECT_EQ(d->GetRecent(3), row.recent3) << name;
    // A first character of zero means an empty string, so a button is expected just where its
    // entry exists.
    EXPECT_EQ(Visible(d, u"btn_1st_past_head"), row.recent1[0] != 0) << name;
    EXPECT_EQ(Visible(d, u"btn_3th_past_head"), row.recent3[0] != 0) << name;
  }
  // Choosing a recent icon previews it in the shown mode.
  CIMSysCfgMgr::Instance().SetValue(264, ProtoValue(u"258;259;260"), false);
  CChooseUserHeadDlg* d = Open(CChooseUserHeadDlg::kSelf, 0);
  d->PreviewPastHead();
  d->GetPaintManager().UpdateLayout();
  ASSERT_TRUE(dialogstest::PostClick(d->GetHWND(), u"btn_2nd_past_head"));
  // In "258;259;260" the second recent head is the middle entry.
  ASSERT_TRUE(dialogstest::WaitFor([&] { return d->GetIconId() == 259; }));
  EXPECT_EQ(d->GetMode(), CChooseUserHeadDlg::kModeShown);
  Shot(d, "chooser-own-recent.png");
  // A group has no recent heads.
  Open(CChooseUserHeadDlg::kGroup, 20001);
  // The same window showed recent heads a moment ago, so switching to a group has to hide the
  // block and clear the entries.
  EXPECT_FALSE(Visible(d, u"vlt_past_heads"));
  EXPECT_TRUE(d->GetRecent(1).empty());
}

TEST_F(ChooserTest, PickingAnIconPreviewsItAndEnablesApply) {
  CChooseUserHeadDlg* d = Open(CChooseUserHeadDlg::kSelf, 0);
  ASSERT_NE(d, nullptr);
  ASSERT_TRUE(dialogstest::PostClick(d->GetHWND(), u"opt_head_class_2"));
  // The count tells when the grid has been rebuilt: the first class has 30 icons and the second
  // 68.
  ASSERT_TRUE(dialogstest::WaitFor([&] { return GridTags(d).size() == 68u; }));
  auto* grid = static_cast<CContainerUI*>(d->GetPaintManager().FindControl(u"vlt_system_head"));
  // Row 0, cell 1, child 0. The second class starts at 512, so this option stands for 513.
  CControlUI* first = static_cast<CContainerUI*>(static_cast<CContainerUI*>(grid->GetItemAt(0))->GetItemAt(1))->GetItemAt(0);
  EXPECT_EQ(first->GetKindCode(), CChooseUserHeadDlg::kIconOptionKind);
  TNotifyUI click;
  click.sType = u"click";
  click.pSender = first;
  // The notification is handed over directly instead of being posted, so its effects can be
  // checked without a wait.
  d->Notify(click);
  EXPECT_EQ(d->GetIconId(), 513);
  EXPECT_EQ(d->GetMode(), CChooseUserHeadDlg::kModeIcon);
  EXPECT_TRUE(d->GetPaintManager().FindControl(u"btn_apply")->IsEnabled());
  const std::u16string big(d->GetPaintManager().FindControl(u"lb_preview_big_head")->GetBkImage());
  EXPECT_NE(big.find(u"/head/user/513_100.png"), std::u16string::npos) << platform::WideToUtf8(big);
  // Nobody is signed in: applying sends nothing and keeps the recent heads.
  EXPECT_EQ(d->Apply(), 0);
  // Apply turns the button off again even though nothing was sent.
  EXPECT_FALSE(d->GetPaintManager().FindControl(u"btn_apply")->IsEnabled());
  // SetUp emptied the settings, so getting the fallback back shows that no recent head was
  // written.
  EXPECT_EQ(CIMSysCfgMgr::Instance().GetStringValue(264, u";;"), u";;");
}

}  // namespace
