// The message display's layout pass and paint: bubble resolution, formats
// per kind, bubble, head, resend and voice control rectangles, highlights,
// links, the bottom tip, pictures from the background reader and the entry
// for older messages.
#include <QImage>
#include <functional>

#include "DisplayFixture.h"
#include "richedit/OleControls.h"
#include "richedit/PictureOleObject.h"
#include "richedit/ReadFileMgr.h"
#include "runtime/MainThread.h"
#include "runtime/ProtoValue.h"
#include "uikit/PaintManagerUI.h"
#include "uikit/RenderEngine.h"
#include "uikit/XImage.h"

using namespace DuiLib;

namespace {

using retest::DisplayTest;
using retest::RectText;

bool EndsWith(const std::u16string& text, const std::u16string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

int CountColour(const QImage& img, QRgb colour) {
  int n = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) n += (img.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF);
  return n;
}

TEST_F(DisplayTest, BubbleTableRecordsGiveImageColourPaddingAndCorners) {
  struct Case {
    const char* name;
    int kind;
    int request;
    int bubbleId, pending;
    const char16_t* image;  // tail of the image path, empty for none
    DWORD colour;
    int minWidth;
    RECT padding, corner;
  } cases[] = {
      {"received", 0, 1, 1, 0, u"/bubble/1/left.png", 0x333333, 60, {0, 0, 7, 0}, {18, 20, 12, 12}},
      {"sent: corners swapped", 1, 1, 1, 0, u"/bubble/1/right.png", 0x333333, 60, {14, 0, 0, 0}, {12, 20, 18, 12}},
      {"notice: colour and width only", 2, 2, 2, 0, u"", 0x003B5A, 70, {0, 0, 0, 0}, {0, 0, 0, 0}},
      {"unknown id stays pending", 0, 999, 0, 999, u"", 0x333333, 40, {0, 0, 0, 0}, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    ParaInfo para;
    para.kind = c.kind;
    para.requestBubbleId = c.request;
    Text(u"嗯", para);
  }
  d->UpdateLayout();
  auto it = d->GetParaList().begin();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ParaInfo& p = *it++;
    EXPECT_EQ(p.bubbleId, c.bubbleId);
    EXPECT_EQ(p.requestBubbleId, c.pending);
    if (*c.image) EXPECT_TRUE(EndsWith(p.bubbleImage.Str(), c.image)) << retest::Utf8(p.bubbleImage.Str());
    else EXPECT_TRUE(p.bubbleImage.IsEmpty());
    EXPECT_EQ(p.textColor, c.colour);
    EXPECT_EQ(p.minBubbleWidth, c.minWidth);
    EXPECT_EQ(RectText(p.bubblePadding), RectText(c.padding));
    EXPECT_EQ(RectText(p.bubbleCorner), RectText(c.corner));
  }
}

TEST_F(DisplayTest, BubblesHeadsAndResendMarksStandWhereTheRulesPutThem) {
  ParaInfo tight = Message(0, 5);
  tight.bubblePadding = RECT{0, 0, 0, 0};
  tight.spaceBefore = tight.spaceAfter = 0;
  tight.fontSize = 10;
  ParaInfo failedReceived = Message(0, 6);
  failedReceived.state = 2;
  ParaInfo failedSent = Message(1, 7);
  failedSent.state = 2;
  ParaInfo greyNoTag = Message(0, 8);
  greyNoTag.headGrey = true;
  greyNoTag.headTag = 0;
  Text(u"好", Message(1, 1));
  Text(u"好的，副本我来开，你们先去集合点等我。", Message(1, 2));
  Text(u"嗯", Message(0, 3));
  Text(std::u16string(60, u'长'), Message(0, 4));
  Text(u"短", tight);
  Text(u"没收到", failedReceived);
  Text(u"没发出去", failedSent);
  Text(u"灰色头像", greyNoTag);
  Paint();

  const RECT edit = Edit();
  const int length = d->GetTextLength();
  for (const ParaInfo& p : d->GetParaList()) {
    SCOPED_TRACE("message " + std::to_string(p.msgKey));
    ASSERT_NE(p.bubble, nullptr);
    ASSERT_NE(p.headButton, nullptr);
    const RECT b = p.bubble->GetPos();
    const POINT p1 = d->PosFromChar(p.firstPos);
    const POINT last = d->PosFromChar(p.EndIn(length) - 1);
    const POINT next = d->PosFromChar(p.EndIn(length));
    EXPECT_EQ(p.bubble->GetKindCode(), 0x30001);
    EXPECT_FALSE(p.bubble->IsMouseEnabled());
    EXPECT_EQ(b.top, p1.y - p.bubblePadding.top);
    // The bubble holds its last line and stops short of the next paragraph's text.
    EXPECT_GT(b.bottom - p.bubblePadding.bottom, last.y);
    if (b.bottom - b.top > 28 && p.EndIn(length) < length) {
      EXPECT_LE(b.bottom - p.bubblePadding.bottom, next.y);
    }
    EXPECT_GE(b.bottom - b.top, 28);
    EXPECT_GE(b.right - b.left, p.minBubbleWidth);
    const RECT h = p.headButton->GetPos();
    EXPECT_EQ(h.top, p1.y + p.headTopOffset);
    EXPECT_EQ(h.bottom - h.top, 36);
    EXPECT_EQ(h.right - h.left, 36);
    if (p.kind == 1) {
      EXPECT_EQ(b.right, edit.right - p.bubbleSideMargin);
      EXPECT_EQ(b.left, std::min<LONG>(p1.x - p.bubblePadding.left, b.right - p.minBubbleWidth));
      EXPECT_EQ(h.right, edit.right - p.headSideMargin);
    } else {
      EXPECT_EQ(b.left, edit.left + p.bubbleSideMargin);
      EXPECT_EQ(h.left, edit.left + p.headSideMargin);
    }
    const bool resend = p.kind == 1 && p.state == 2;
    EXPECT_EQ(p.resendButton != nullptr, resend);
    if (resend) {
      EXPECT_EQ(RectText(p.resendButton->GetPos()), RectText(RECT{b.left - 21, b.top + 5, b.left - 5, b.top + 21}));
      EXPECT_EQ(p.resendButton->GetTag(), static_cast<UINT_PTR>(p.msgKey));
      EXPECT_EQ(p.resendButton->GetKindCode(), 0x30009);
    }
    EXPECT_EQ(p.headButton->IsEnabled(), p.headTag != 0);
    EXPECT_EQ(std::u16string(p.headButton->GetNormalImage()).find(u"gray='true'") != std::u16string::npos, p.headGrey);
  }
  auto para = [&](int key) -> const ParaInfo& {
    for (const ParaInfo& p : d->GetParaList())
      if (p.msgKey == key) return p;
    throw std::runtime_error("no record");
  };
  // Short messages on either side take the minimum width.
  EXPECT_EQ(para(1).bubble->GetPos().right - para(1).bubble->GetPos().left, 60);
  EXPECT_EQ(para(3).bubble->GetPos().right - para(3).bubble->GetPos().left, 60);
  // A longer sent line starts its bubble at the text.
  EXPECT_EQ(para(2).bubble->GetPos().left, d->PosFromChar(para(2).firstPos).x - 14);
  // Wrapped text: the bubble is as wide as the text area between the indents
  // plus a measured line's slack and the bubble table's right padding.
  const ParaInfo& wrapped = para(4);
  EXPECT_EQ(wrapped.bubble->GetPos().right,
            d->PosFromChar(wrapped.firstPos).x +
                static_cast<int>(edit.right - edit.left - wrapped.leftIndent - wrapped.rightIndent) + 8 +
                wrapped.bubblePadding.right);
  // A bubble without padding is still 28 pixels high.
  EXPECT_EQ(para(5).bubble->GetPos().bottom - para(5).bubble->GetPos().top, 28);
}

// The clear pixels between a bubble's border and its text on each side, as
// painted: on every row with text, the run of fill from the border inwards up
// to the first pixel of ink; the least over the rows.
struct InnerPadding {
  int left = 1 << 20, right = 1 << 20;
};
InnerPadding PaddingInPicture(const QImage& img, const RECT& b, QRgb fill) {
  InnerPadding pad;
  const auto run = [&](int y, int from, int step) {
    const auto inside = [&](int x) { return x >= b.left && x < b.right; };
    int x = from;
    // A received bubble's inside is the display's white: up to the border, over it.
    while (inside(x) && img.pixel(x, y) == fill) x += step;
    while (inside(x) && img.pixel(x, y) != fill) x += step;
    int n = 0;
    for (; x >= b.left && x < b.right && img.pixel(x, y) == fill; x += step) ++n;
    return n;
  };
  const auto inked = [&](int y) {
    for (int x = std::max<int>(b.left, 0); x < std::min<int>(b.right, img.width()); ++x)
      if (qGray(img.pixel(x, y)) < 128) return true;
    return false;
  };
  for (int y = std::max<int>(b.top, 0); y < std::min<int>(b.bottom, img.height()); ++y) {
    if (!inked(y)) continue;
    pad.left = std::min(pad.left, run(y, b.left, 1));
    pad.right = std::min(pad.right, run(y, b.right - 1, -1));
  }
  return pad;
}

// Received and sent bubbles keep the same clear space beside their text on
// both sides, whether the text is one short line or wraps: a wrapped line may
// reach the edge of the text area, and still keeps the space of a short one.
TEST_F(DisplayTest, BubblesKeepTheSameSpaceBesideShortAndWrappedText) {
  struct Row {
    const char* what;
    int kind;
    std::u16string text;
    QRgb fill;  // the shipped bubble's inside
  };
  const std::u16string wraps(300, u'x');
  const Row rows[] = {
      {"received, short", 0, u"晚上一起打副本吗", 0xFFFFFFFF},
      {"received, wraps", 0, wraps, 0xFFFFFFFF},
      {"sent, short", 1, u"好的副本我来开", 0xFFD2ECFF},
      {"sent, wraps", 1, wraps, 0xFFD2ECFF},
  };
  int key = 0;
  for (const Row& r : rows) Text(r.text, Message(r.kind, ++key));
  const QImage picture = Paint();
  // A wrapped line ends short of the text area by less than one glyph; ink
  // measures also differ by the glyphs' side bearings (a pixel or two).
  constexpr int kBearings = 2;
  auto it = d->GetParaList().begin();
  int shortLeft = -1;
  for (const Row& r : rows) {
    const ParaInfo& p = *it++;
    ASSERT_NE(p.bubble, nullptr) << r.what;
    const InnerPadding pad = PaddingInPicture(picture, p.bubble->GetPos(), r.fill);
    const bool wrapped = d->LineFromChar(p.EndIn(d->GetTextLength()) - 1) > d->LineFromChar(p.firstPos);
    ASSERT_EQ(wrapped, r.text == wraps) << r.what;
    SCOPED_TRACE(std::string(r.what) + ": left " + std::to_string(pad.left) + ", right " + std::to_string(pad.right));
    if (shortLeft < 0) shortLeft = pad.left;
    EXPECT_NEAR(pad.left, shortLeft, kBearings);
    if (wrapped) {
      const int glyph = d->PosFromChar(p.firstPos + 1).x - d->PosFromChar(p.firstPos).x;
      EXPECT_GE(pad.right, pad.left - kBearings);
      EXPECT_LE(pad.right, pad.left + glyph + kBearings);
    } else {
      EXPECT_NEAR(pad.right, pad.left, kBearings);
    }
  }
}

TEST_F(DisplayTest, EachKindIsFormattedOnItsSide) {
  ParaInfo left;
  left.leftIndent = 30;
  ParaInfo right;
  right.kind = 1;
  right.rightIndent = 40;
  ParaInfo centred;
  centred.kind = 2;
  ParaInfo hidden;
  hidden.kind = 3;
  Text(u"左边的消息", left);
  Text(u"右边的消息", right);
  Text(u"居中的通知", centred);
  Text(std::u16string(80, u'藏'), hidden);
  Text(u"最后一行", ParaInfo{});
  d->UpdateLayout();

  const RECT edit = Edit();
  std::vector<const ParaInfo*> p;
  for (const ParaInfo& para : d->GetParaList()) p.push_back(&para);
  EXPECT_EQ(d->PosFromChar(p[0]->firstPos).x, edit.left + 30);
  // Right: the line ends within the slack of the right indent.
  const LONG rightEnd = d->PosFromChar(p[1]->lastPos).x;
  EXPECT_LE(rightEnd, edit.right - 40);
  EXPECT_GE(rightEnd, edit.right - 40 - 8 - 1);
  // Centred: as much room on either side.
  const LONG gapLeft = d->PosFromChar(p[2]->firstPos).x - edit.left;
  const LONG gapRight = edit.right - d->PosFromChar(p[2]->lastPos).x;
  EXPECT_NEAR(gapLeft, gapRight - 8, 2);
  // Hidden: out of view, and no tall empty band where it stands.
  EXPECT_GE(d->PosFromChar(p[3]->firstPos).x, edit.right);
  const LONG band = d->PosFromChar(p[4]->firstPos).y - d->PosFromChar(p[3]->firstPos).y;
  EXPECT_LE(band, 3 * d->GetLineHeight()) << "the hidden text stands " << band << " pixels high";
}

TEST_F(DisplayTest, KeywordsAreHighlightedOnlyInsideTheirParagraph) {
  constexpr DWORD kGreen = 0x00FF00;  // 0x00BBGGRR
  ParaInfo marked;
  marked.highlight = true;
  marked.highlightText = u"副本";
  marked.highlightColor = kGreen;
  Text(u"副本 副本", marked);
  Text(u"没有关键词", ParaInfo{});
  const QImage once = Paint();
  const int twice = CountColour(once, 0x00FF00);
  EXPECT_GT(twice, 100);

  // A record reaching to the end (-1) gets no highlights.
  d->Clear();
  marked.lastPos = -1;
  d->GetParaList().clear();
  d->ActionReplaceText(u"副本 副本\n", false);
  marked.firstPos = 0;
  d->GetParaList().push_back(marked);
  EXPECT_EQ(CountColour(Paint(), 0x00FF00), 0);
}

TEST_F(DisplayTest, LinksStartAtTheEarliestPrefix) {
  d->InitUrlList();
  struct Case {
    const char16_t* text;
    int at;  // -1 none
    const char16_t* prefix;
    int length;
  } cases[] = {
      {u"see www.a.cn then http://b.org", 4, u"www.", 8},
      {u"http://www.x.cn/y z", 0, u"http://", 17},
      {u"ftp://f\tg", 0, u"ftp://", 7},
      {u"go https://s.io\nnext", 3, u"https://", 12},
      {u"nothing here", -1, u"", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(retest::Utf8(c.text));
    std::u16string prefix;
    int length = 0;
    const char16_t* at = d->NextUrlLink(c.text, &prefix, &length);
    if (c.at < 0) {
      EXPECT_EQ(at, nullptr);
      continue;
    }
    ASSERT_NE(at, nullptr);
    EXPECT_EQ(at - c.text, c.at);
    EXPECT_EQ(prefix, c.prefix);
    EXPECT_EQ(length, c.length);
  }

  ParaInfo links;
  links.detectLinks = true;
  ParaInfo plain;
  Text(u"先看 WWW.A.CN 再看 http://b.org/x 好", links);
  Text(u"www.not.marked", plain);
  ParaInfo toEnd = links;
  const int start = d->GetTextLength();
  d->SetSel(start, start);
  d->ActionReplaceText(u"http://end.cn", false);
  toEnd.firstPos = start;
  toEnd.lastPos = -1;
  d->GetParaList().push_back(toEnd);
  d->UpdateLink();
  std::vector<std::string> found;
  for (const auto& [at, link] : d->GetLinkMap())
    found.push_back(retest::Utf8(Text().substr(link.start, link.end - link.start)) + "/" + std::to_string(link.state));
  EXPECT_EQ(found, (std::vector<std::string>{"WWW.A.CN/0", "http://b.org/x/0"}));
}

TEST_F(DisplayTest, BottomTipGoesAtTheEndAndTheEndStaysOnResize) {
  for (int i = 0; i < 40; ++i) Text(u"第" + std::u16string(1, static_cast<char16_t>(u'0' + i % 10)) + u"条", Message(i % 2, i + 1));
  Paint();
  ASSERT_GT(d->GetScrollRange().cy, 100);
  d->SetScrollPos(SIZE{0, 50});
  d->ShowBottomTip(u"有新消息");
  CControlUI* tip = d->GetBottomTip();
  ASSERT_NE(tip, nullptr);
  const RECT edit = Edit();
  EXPECT_TRUE(tip->IsVisible());
  EXPECT_EQ(RectText(tip->GetPos()), RectText(RECT{edit.left, edit.bottom - 30, edit.right, edit.bottom}));
  d->ShowBottomTip(u"又有新消息");
  EXPECT_EQ(tip->GetPos().top, edit.bottom - 24);
  d->LineDown();
  EXPECT_TRUE(tip->IsVisible());
  d->EndDown();
  EXPECT_FALSE(tip->IsVisible());

  // Narrower while at the end: still at the end, bubbles placed anew.
  RECT rc = d->GetPos();
  rc.right -= 200;
  d->SetPos(rc);
  EXPECT_EQ(d->GetScrollPos().cy, d->GetScrollRange().cy);
  EXPECT_TRUE(d->IsLayoutDirty());
  w.Shot();
  const ParaInfo& last = d->GetParaList().back();
  ASSERT_EQ(last.kind, 1);
  EXPECT_EQ(last.bubble->GetPos().right, Edit().right - last.bubbleSideMargin);
  EXPECT_EQ(last.bubble->GetPos().top, d->PosFromChar(last.firstPos).y - last.bubblePadding.top);
}

// A paint looks only at the children near it: wherever the view goes, and
// from wherever it came, every head wholly in view is painted, as the first.
TEST_F(DisplayTest, EveryHeadInViewIsPaintedWhereverTheViewScrolls) {
  for (int i = 0; i < 120; ++i) Text(i % 3 ? u"上下滚动" : u"滚动\n两行", Message(i % 2, i + 1));
  Paint();
  const RECT view = d->GetPos();
  const int range = d->GetScrollRange().cy;
  ASSERT_GT(range, 4 * (view.bottom - view.top));
  for (int to : {range, 0, range / 2 - 1, range / 2 + 1, range, range / 3, 2 * range / 3, 0, range - 30}) {
    d->SetScrollPos(SIZE{0, to});
    SCOPED_TRACE(to);
    const QImage shot = w.Shot();
    ASSERT_FALSE(shot.isNull());
    QImage first;
    int heads = 0;
    for (const ParaInfo& p : d->GetParaList()) {
      if (!p.headButton) continue;
      const RECT h = p.headButton->GetPos();
      if (h.top < view.top || h.bottom > view.bottom || h.top != d->PosFromChar(p.firstPos).y + p.headTopOffset)
        continue;
      const QImage head = shot.copy(h.left, h.top, h.right - h.left, h.bottom - h.top);
      if (first.isNull()) {
        first = head;
        // A painted head is not a plain field.
        EXPECT_NE(head.pixel(0, 0), head.pixel(head.width() / 2, head.height() / 2));
      }
      EXPECT_EQ(head, first) << "message " << p.msgKey;
      ++heads;
    }
    EXPECT_GT(heads, 2);
  }
}

// The heads shown in the view, after checking that each head whose text is
// in the view stands at it and that none stands in the view elsewhere.
int HeadsInViewAtTheirText(CRichEditExUI* d) {
  const RECT view = d->GetPos();
  int inView = 0;
  for (const ParaInfo& p : d->GetParaList()) {
    const LONG at = d->PosFromChar(p.firstPos).y + p.headTopOffset;
    const bool textInView = at + p.headSize.cy > view.top && at < view.bottom;
    if (!p.headButton) {
      EXPECT_FALSE(textInView && !p.headImage.IsEmpty()) << "no head in the view, message " << p.msgKey;
      continue;
    }
    const RECT h = p.headButton->GetPos();
    const bool shows = h.bottom > view.top && h.top < view.bottom;
    if (h.top == at) {
      inView += shows;
    } else {
      EXPECT_FALSE(shows) << "a head out of place in the view, message " << p.msgKey;
    }
    if (textInView) {
      EXPECT_EQ(h.top, at) << "message " << p.msgKey;
    }
  }
  return inView;
}

// Only the children of records near the view follow a scroll: wherever the
// view goes, a head in it stands at its text, and one that does not stands
// out of the view.
TEST_F(DisplayTest, ChildrenInViewStandAtTheirTextWhereverTheViewScrolls) {
  for (int i = 0; i < 80; ++i) Text(i % 3 ? u"上下滚动" : u"滚动\n两行", Message(i % 2, i + 1));
  Paint();
  const RECT view = d->GetPos();
  const int range = d->GetScrollRange().cy;
  ASSERT_GT(range, 3 * (view.bottom - view.top));
  for (int to : {0, range / 2, range, range / 2 + 7, 0, range / 3, range / 3 - 40, range}) {
    d->SetScrollPos(SIZE{0, to});
    SCOPED_TRACE(to);
    EXPECT_GT(HeadsInViewAtTheirText(d), 0);
  }
}

// Records are placed as they come near the view, not all by the pass that
// lays them out: after a pass that moves every record (another width) or one
// over new messages, wherever the view then goes, by a scroll or a paint,
// its heads stand at their text and none stands there out of place.
TEST_F(DisplayTest, RecordsPlacedWhenTheyComeNearStandAtTheirTextAfterEveryPass) {
  int key = 0;
  auto write = [&](int count) {
    for (int i = 0; i < count; ++i, ++key)
      Text(key % 3 ? u"上下滚动" : u"滚动\n两行\n三行", Message(key % 2, key + 1));
  };
  write(200);
  Paint();
  const RECT wide = d->GetPos();
  const struct {
    const char* pass;
    std::function<void()> run;
  } passes[] = {
      {"narrower", [&] { d->SetPos(RECT{wide.left, wide.top, wide.right - 260, wide.bottom}); }},
      {"messages written at the end", [&] {
         write(30);
         d->UpdateLayoutSoon();
         d->SetScrollToEndPending();
       }},
      {"wider again", [&] { d->SetPos(wide); }},
      {"a whole pass", [&] { d->UpdateLayout(); }},
  };
  for (const auto& pass : passes) {
    SCOPED_TRACE(pass.pass);
    pass.run();
    w.Shot();
    const int range = d->GetScrollRange().cy;
    for (int to : {range, 0, range / 2, range / 5, range - 1}) {
      SCOPED_TRACE(to);
      d->SetScrollPos(SIZE{0, to});
      EXPECT_GT(HeadsInViewAtTheirText(d), 0);
      w.Shot();
      EXPECT_GT(HeadsInViewAtTheirText(d), 0);
    }
  }
}

TEST_F(DisplayTest, BubblesMoveWithTheText) {
  for (int i = 0; i < 30; ++i) Text(u"滚动", Message(1, i + 1));
  Paint();
  const ParaInfo& first = d->GetParaList().front();
  const LONG top = first.bubble->GetPos().top;
  d->SetScrollPos(SIZE{0, 37});
  const int moved = d->GetScrollPos().cy;
  EXPECT_EQ(first.bubble->GetPos().top, top - moved);
  EXPECT_EQ(first.headButton->GetPos().top, d->PosFromChar(first.firstPos).y + first.headTopOffset);
}

class ReloadImageTest : public DisplayTest {
 protected:
  void SetUp() override {
    QImage img(40, 30, QImage::Format_ARGB32);
    img.fill(QColor(0x40, 0x90, 0xE0));
    path = dir.u16() + u"/arrived.png";
    img.save(QString::fromStdU16String(path));
    auto* image = new ContentImage;
    image->m_localPath = path;
    Add(ContentList{image}, Message(0, 1));
    d->RecountOleMap();
    ASSERT_NE(Picture(), nullptr);
    ASSERT_TRUE(Picture()->IsLoadingImage());
    ASSERT_TRUE(d->IsImageLoadPending());
  }
  static std::uint64_t Address(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }
  // Looked up each time: a picture whose size changes is replaced by a new object.
  CPictureOleObject* Picture() const {
    return d->GetOleMap().empty() ? nullptr : dynamic_cast<CPictureOleObject*>(d->GetOleMap().begin()->second);
  }

  retest::TempDir dir;
  std::u16string path;
};

TEST_F(ReloadImageTest, ArrivedPicturesAreShownAndTakenOver) {
  CRefPtr<ProtoValueCount> result = new ProtoValueCount;
  result->value[u"ximg"] = Address(CPaintManagerUI::LoadxImage(path.c_str(), true));
  result->value[u"imageinfo"] = Address(CRenderEngine::LoadImage(path.c_str(), nullptr, 0));
  // Paths compare without case.
  std::u16string upper = path;
  for (char16_t& c : upper) c = c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
  d->ReloadImage(upper, result.get());
  EXPECT_FALSE(Picture()->IsLoadingImage());
  EXPECT_FALSE(d->IsImageLoadPending());
  EXPECT_NE(w.GetPaintManager().GetImage(CDuiString(path)), nullptr);
  EXPECT_EQ(static_cast<std::uint64_t>(result->value[u"ximg"]), 0u);
  EXPECT_EQ(static_cast<std::uint64_t>(result->value[u"imageinfo"]), 0u);
  EXPECT_TRUE(d->IsLayoutDirty());
}

TEST_F(ReloadImageTest, OtherOutcomesKeepWaiting) {
  struct Case {
    const char* name;
    bool otherPath;
    bool emptyResult;
    bool failed;
  } cases[] = {
      {"another path is still awaited", true, false, false},
      {"a read that gave nothing fails the picture", false, true, true},
      {"no result asks the reader again", false, false, true},
  };
  struct : IReadNotify {
    void OnReadFileResult(const CRefPtr<ProtoValueCount>&) override {}
  } reader;
  d->SetReadNotify(&reader);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CRefPtr<ProtoValueCount> empty = new ProtoValueCount;
    empty->value[u"ximg"] = std::uint64_t{0};
    empty->value[u"imageinfo"] = std::uint64_t{0};
    d->ReloadImage(c.otherPath ? dir.u16() + u"/other.png" : path, c.emptyResult ? empty.get() : nullptr);
    EXPECT_TRUE(d->IsImageLoadPending());
    ASSERT_NE(Picture(), nullptr);
    EXPECT_TRUE(Picture()->IsLoadingImage());
    EXPECT_EQ(Picture()->IsLoadFail(), c.failed);
  }
  d->SetReadNotify(nullptr);
  // Once the paint manager holds it, the picture shows without a result.
  w.GetPaintManager().AddxImage(CDuiString(path));
  w.GetPaintManager().AddImage(CDuiString(path));
  d->ReloadImage(path, nullptr);
  EXPECT_FALSE(Picture()->IsLoadingImage());
  EXPECT_FALSE(d->IsImageLoadPending());
  // Nothing pending: nothing happens.
  d->ReloadImage(path, nullptr);
  EXPECT_FALSE(d->IsImageLoadPending());
}

TEST_F(DisplayTest, StopAudioPlayStopsThePlayingClip) {
  Add(ContentList{Voice(1, u"a"), new ContentString(u"\n")}, Message(0, 1));
  Add(ContentList{Voice(2, u"b"), new ContentString(u"\n")}, Message(0, 2));
  Paint();
  Paint();  // clips build their controls when first drawn
  std::vector<CAudioOle*> clips;
  for (const auto& [pos, object] : d->GetOleMap())
    if (auto* clip = dynamic_cast<CAudioOle*>(object)) clips.push_back(clip);
  ASSERT_EQ(clips.size(), 2u);
  clips[1]->SetPlaying(true);
  d->StopAudioPlay();
  EXPECT_FALSE(clips[0]->IsPlaying());
  EXPECT_FALSE(clips[1]->IsPlaying());
}

TEST_F(DisplayTest, OlderMessagesAreAskedForFromTheTop) {
  Add(ContentList{new ContentMoreContent}, Bare());
  for (int i = 0; i < 30; ++i) Text(u"历史", Message(0, i + 1));
  d->SetMoreMessageCaption(u"更多对话记录");
  Paint();
  d->EndDown();
  d->LineUp();
  EXPECT_EQ(w.Count(u"moremessage", 0), 0);
  d->HomeUp();
  d->LineUp();
  EXPECT_EQ(w.Count(u"moremessage", 0), 1);
}

TEST_F(DisplayTest, LayoutAskedForByManyMessagesRunsOnceFromTheQueueOrAtThePaint) {
  initializeMainThread();
  // Three messages written at once: one pass, after the queue's earlier work.
  for (int key = 1; key <= 3; ++key) {
    Text(u"嗯", Message(0, key));
    d->UpdateLayoutSoon();
  }
  EXPECT_TRUE(d->IsLayoutPending());
  EXPECT_EQ(d->GetParaList().back().bubbleId, 0);
  ASSERT_TRUE(retest::PumpUntil([&] { return !d->IsLayoutPending(); }, 5000));
  for (const ParaInfo& p : d->GetParaList()) EXPECT_EQ(p.bubbleId, 1) << p.msgKey;

  // A paint before the queue gets to it lays the text out first.
  Text(u"好", Message(1, 4));
  d->UpdateLayoutSoon();
  const QImage shot = w.Shot();
  EXPECT_FALSE(shot.isNull());
  EXPECT_FALSE(d->IsLayoutPending());
  // Bubble placed by that same paint.
  ASSERT_NE(d->GetParaList().back().bubble, nullptr);
  EXPECT_EQ(d->GetParaList().back().bubbleId, 1);

  // A display gone before its pass leaves a task that does nothing.
  auto* gone = new CRichEditExUI;
  gone->UpdateLayoutSoon();
  delete gone;
  retest::PumpUntil([] { return false; }, 50);
}

}  // namespace
