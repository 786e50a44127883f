#include "uikit/RenderEngine.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QPainter>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FontMap.h"
#include "KitInternal.h"
#include "TestSupport.h"
#include "uikit/TextMeasurer.h"
#include "uikit/WinGdi.h"

using namespace DuiLib;
using kittest::Encoded;
using kittest::W;

namespace {

bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST(ImageStringTest, ParsesTheFormsLayoutsUse) {
  struct Row {
    const char* text;
    size_t layers;
    std::function<void(const std::vector<TDrawInfo>&)> check;
  };
  const Row rows[] = {
      {"bg.png", 1, [](auto& l) { EXPECT_EQ(l[0].sFile, W("bg.png")); }},
      {"file='BtnStyle/public_btn_000.png' corner='3,3,3,3'", 1,
       [](auto& l) {
         EXPECT_EQ(l[0].sFile, W("BtnStyle/public_btn_000.png"));
         EXPECT_TRUE(SameRect(l[0].rcCorner, RECT{3, 3, 3, 3}));
       }},
      {"file = 'a.png'  dest = '1,2,3,4' fade='254'", 1,
       [](auto& l) {
         EXPECT_TRUE(l[0].bDest);
         EXPECT_TRUE(SameRect(l[0].rcDest, RECT{1, 2, 3, 4}));
         EXPECT_EQ(l[0].uFade, 254);
       }},
      {"file=\"a.png\" source='0,70,542,240' stretch='false' center='true'", 1,
       [](auto& l) {
         EXPECT_TRUE(l[0].bSource);
         EXPECT_FALSE(l[0].bStretch);
         EXPECT_TRUE(l[0].bCenter);
       }},
      {"file='commonbtn/menu_sub.png' rdest='-16,-20,0,-4'", 1,
       [](auto& l) {
         EXPECT_TRUE(l[0].bRDest);
         EXPECT_TRUE(SameRect(l[0].rcRDest, RECT{-16, -20, 0, -4}));
       }},
      {"file='a.png' roundcorner='6,6' gray='true' mask='#FFFF00FF' corner='1,2,3,4,'", 1,
       [](auto& l) {
         EXPECT_EQ(l[0].szRoundCorner.cx, 6);
         EXPECT_TRUE(l[0].bGray);
         EXPECT_EQ(l[0].dwMask, 0xFFFF00FFu);
         EXPECT_TRUE(SameRect(l[0].rcCorner, RECT{1, 2, 3, 4}));
       }},
      // Later layers inherit what the earlier set until they change it.
      {"file='bk.png' centerrect='340,0,1140,716' aligntop='true' file='main_border.png' centerrect='0,0,0,0' "
       "aligntop='false' corner='1,1,1,1' hole='true' file='sizegrip.png' corner='0,0,0,0' rdest='-11,-11,-3,-3' "
       "hole='false'",
       3,
       [](auto& l) {
         EXPECT_TRUE(l[0].bCenterRect);
         EXPECT_TRUE(l[0].bAlignTop);
         EXPECT_FALSE(l[1].bCenterRect);
         EXPECT_FALSE(l[1].bAlignTop);
         EXPECT_TRUE(l[1].bHole);
         EXPECT_TRUE(SameRect(l[1].rcCorner, RECT{1, 1, 1, 1}));
         EXPECT_EQ(l[2].sFile, W("sizegrip.png"));
         EXPECT_FALSE(l[2].bHole);
         EXPECT_TRUE(l[2].bRDest);
         EXPECT_TRUE(SameRect(l[2].rcCorner, RECT{0, 0, 0, 0}));
       }},
      {"file='x.png' centerrect='364,0,880,200' source='364,0,1100,500' alignleft='true'", 1,
       [](auto& l) {
         EXPECT_TRUE(l[0].bAlignLeft);
         EXPECT_TRUE(SameRect(l[0].rcCenter, RECT{364, 0, 880, 200}));
       }},
      {"", 0, [](auto&) {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    auto layers = CRenderEngine::ParseImageString(W(row.text));
    ASSERT_TRUE(layers.has_value());
    ASSERT_EQ(layers->size(), row.layers);
    row.check(*layers);
  }
}

TEST(ImageStringTest, UnterminatedQuoteIsRejected) {
  EXPECT_FALSE(CRenderEngine::ParseImageString(W("file='a.png corner='1,1,1,1' dest='0")).has_value());
}

TEST(ColorTest, ParsesEveryNotation) {
  struct Row {
    const char* text;
    DWORD value;
  } rows[] = {
      {"#FF102030", 0xFF102030}, {"#102030", 0xFF102030}, {"0x00FFFFFF", 0x00FFFFFF},
      {"#00000000", 0},          {"16777215", 16777215},  {"bogus", 0},
  };
  for (const Row& r : rows) EXPECT_EQ(CRenderEngine::ParseColor(W(r.text)), r.value) << r.text;
}

class TextLayoutTest : public ::testing::Test {
 protected:
  kittest::ScopedFixedMeasurer measurer;
  CPaintManagerUI pm;

  RECT Calc(const char* text, int width, UINT style, bool html = false) {
    RECT rc{0, 0, width, 0};
    if (html)
      CRenderEngine::DrawHtmlText(nullptr, &pm, rc, W(text), 0, -1, style | DT_CALCRECT);
    else
      CRenderEngine::DrawText(nullptr, &pm, rc, W(text), 0, -1, style | DT_CALCRECT);
    return rc;
  }
};

TEST_F(TextLayoutTest, WrapsAtWordsAndBetweenChineseCharacters) {
  // "hello world" is 88 px: at 60 px it breaks after the blank.
  RECT rc = Calc("hello world", 60, DT_WORDBREAK);
  EXPECT_EQ(rc.bottom, 40);
  EXPECT_EQ(rc.right, 40);
  // Six CJK characters of 16 px in 50 px: three lines of three, two, one? no:
  // three per line fit (48 px), so two lines.
  rc = Calc("你好世界你好", 50, DT_WORDBREAK);
  EXPECT_EQ(rc.bottom, 40);
  EXPECT_EQ(rc.right, 48);
  // Single line ignores the width.
  rc = Calc("hello world", 60, DT_SINGLELINE);
  EXPECT_EQ(rc.bottom, 20);
  EXPECT_EQ(rc.right, 88);
}

TEST_F(TextLayoutTest, MarkupBreaksLinesAndChangesFonts) {
  pm.AddFont(1, W("Noto Sans CJK SC"), 22, false, false, false);
  // {n} breaks; the second line uses font 1 (line height 30 with the fixed measurer).
  RECT rc = Calc("ab{n}{f 1}cd{/f}", 200, DT_WORDBREAK, true);
  EXPECT_EQ(rc.bottom, 50);
  EXPECT_EQ(rc.right, 16);
  // Colour tags take no room; both forms are read.
  EXPECT_EQ(Calc("{c #FF0000}red{/c}<c #00FF00>grn</c>", 200, DT_SINGLELINE, true).right, 48);
  // Escaped user text keeps its braces as text.
  CDuiString escaped = CRenderEngine::EscapeHtmlText(W("{n}<b>"));
  EXPECT_EQ(Calc(escaped.ToUtf8().c_str(), 200, DT_SINGLELINE, true).right, 48);
}

TEST_F(TextLayoutTest, EndEllipsisKeepsTheTextInsideTheWidth) {
  SIZE full = CRenderEngine::GetTextSize(nullptr, &pm, W("abcdefghij"), -1, DT_SINGLELINE);
  EXPECT_EQ(full.cx, 80);
  RECT rc = Calc("abcdefghij", 50, DT_SINGLELINE | DT_END_ELLIPSIS);
  EXPECT_LE(rc.right, 50);
  EXPECT_EQ(rc.right, 48);  // "abc" + "..."
}

// Qt's measurer keeps fonts and widths between calls: every attribute must
// tell fonts apart, and a width read back must be what Qt measures, also
// once the cache has started again past its bound.
TEST(QtMeasurerTest, CachedWidthsAreQtsForEachFont) {
  ITextMeasurer& m = GetTextMeasurer();
  const struct {
    const char16_t* name;
    int size;
    bool bold, underline, italic;
  } fonts[] = {{u"Noto Sans CJK SC", 12, false, false, false}, {u"Noto Sans CJK SC", 12, true, false, false},
               {u"Noto Sans CJK SC", 12, false, false, true},  {u"Noto Sans CJK SC", 20, false, false, false},
               {u"微软雅黑", 12, false, true, false},           {u"宋体", 12, false, false, false}};
  const char* texts[] = {"WWW mmm", "Friend 42", "好友列表", "A signature line that is long"};
  for (int round = 0; round < 2; ++round) {
    for (const auto& f : fonts) {
      TFontInfo info;
      info.sFontName = f.name;
      info.iSize = f.size;
      info.bBold = f.bold;
      info.bUnderline = f.underline;
      info.bItalic = f.italic;
      QFont q(kit::MappedFontFamily(kit::ToQ(info.sFontName)));
      q.setPixelSize(f.size);
      q.setBold(f.bold);
      q.setUnderline(f.underline);
      q.setItalic(f.italic);
      EXPECT_EQ(kit::QFontOf(info), q) << f.size << f.bold << f.italic;
      const QFontMetrics fm(q);
      EXPECT_EQ(m.LineHeight(info), fm.height());
      for (const char* t : texts)
        EXPECT_EQ(m.TextWidth(info, CDuiString::FromUtf8(t)), fm.horizontalAdvance(QString::fromUtf8(t)))
            << t << " in " << f.size << (f.bold ? " bold" : "") << (f.italic ? " italic" : "");
    }
    // Past the bound of widths kept per font the cache starts again.
    for (int i = 0; i < 5000; ++i) m.TextWidth(kit::FontFor(nullptr, -1), CDuiString::FromUtf8(std::to_string(i).c_str()));
  }
}

TEST(RenderEngineImageTest, DrawsNinePatchLayersAndFailsOnMissingFiles) {
  CPaintManagerUI pm;
  pm.SetSkinFolder(kittest::SkinFolder().c_str());
  QImage img(40, 20, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  {
    QPainter painter(&img);
    kit::PaintDC dc{&painter, &pm};
    // red.png is a 4x4 red square; stretched over the rectangle.
    EXPECT_TRUE(CRenderEngine::DrawImageString(kit::ToHDC(&dc), &pm, RECT{0, 0, 40, 20}, RECT{0, 0, 40, 20},
                                               W("file='img/red.png' corner='1,1,1,1' hole='true'")));
    EXPECT_FALSE(CRenderEngine::DrawImageString(kit::ToHDC(&dc), &pm, RECT{0, 0, 40, 20}, RECT{0, 0, 40, 20},
                                                W("file='img/missing.png'")));
  }
  EXPECT_EQ(img.pixel(0, 0), qRgb(255, 0, 0));
  EXPECT_EQ(img.pixel(39, 19), qRgb(255, 0, 0));
  EXPECT_EQ(qAlpha(img.pixel(20, 10)), 0) << "the hole leaves the middle untouched";
}

TEST(RenderEngineImageTest, FadeBlendsAndFramesIgnoreAlpha) {
  CPaintManagerUI pm;
  pm.SetSkinFolder(kittest::SkinFolder().c_str());
  QImage img(20, 20, QImage::Format_ARGB32);
  img.fill(Qt::white);
  {
    QPainter painter(&img);
    kit::PaintDC dc{&painter, &pm};
    CRenderEngine::DrawImageString(kit::ToHDC(&dc), &pm, RECT{0, 0, 10, 20}, RECT{0, 0, 20, 20},
                                   W("file='img/red.png' fade='128'"));
    CRenderEngine::DrawRect(kit::ToHDC(&dc), RECT{10, 0, 20, 20}, 1, 0x000000FF);  // alpha 0: still drawn
    CRenderEngine::DrawColor(kit::ToHDC(&dc), RECT{12, 5, 18, 15}, 0x000000FF);    // alpha 0 fill: nothing
  }
  QColor faded = img.pixelColor(5, 5);
  EXPECT_EQ(faded.red(), 255);
  EXPECT_NEAR(faded.green(), 127, 2);
  EXPECT_EQ(img.pixel(10, 0), qRgb(0, 0, 255));
  EXPECT_EQ(img.pixel(15, 10), qRgb(255, 255, 255));
}

TEST(RenderEngineImageTest, DrawsPartsOfBitmaps) {
  HBITMAP bmp = CRenderEngine::CreateARGB32Bitmap(4, 4);
  QImage img(8, 8, QImage::Format_ARGB32);
  img.fill(Qt::white);
  {
    QPainter painter(&img);
    kit::PaintDC dc{&painter, nullptr};
    kit::FromHBITMAP(bmp)->image.fill(Qt::blue);
    CRenderEngine::DrawImage(kit::ToHDC(&dc), bmp, RECT{0, 0, 8, 8}, RECT{0, 0, 4, 8}, RECT{0, 0, 4, 4},
                             RECT{0, 0, 0, 0}, true);
  }
  EXPECT_EQ(img.pixel(3, 7), qRgb(0, 0, 255));
  EXPECT_EQ(img.pixel(4, 0), qRgb(255, 255, 255)) << "outside the paint rectangle";
  CRenderEngine::DeleteBitmap(bmp);
}

TEST(RenderEngineImageTest, TurnedImagesLandAsQtTurnsThem) {
  // Six distinct pixels, so that any turn or mirror shows.
  HBITMAP bmp = CRenderEngine::CreateARGB32Bitmap(3, 2);
  QImage& source = kit::FromHBITMAP(bmp)->image;
  const QRgb colours[6] = {qRgb(255, 0, 0), qRgb(0, 255, 0),   qRgb(0, 0, 255),
                           qRgb(255, 255, 0), qRgb(0, 255, 255), qRgb(255, 0, 255)};
  for (int i = 0; i < 6; ++i) source.setPixel(i % 3, i / 3, colours[i]);
  for (int turns = 0; turns < 4; ++turns) {
    for (int scale : {1, 3}) {
      SCOPED_TRACE("turns " + std::to_string(turns) + ", scale " + std::to_string(scale));
      const QImage turned = source.transformed(QTransform().rotate(90 * turns));
      const QImage expected = turned.scaled(turned.size() * scale, Qt::IgnoreAspectRatio, Qt::FastTransformation);
      QImage img(16, 16, QImage::Format_ARGB32);
      img.fill(Qt::white);
      const QPoint at(3, 4);
      {
        QPainter painter(&img);
        kit::PaintDC dc{&painter, nullptr};
        const RECT dest{at.x(), at.y(), at.x() + expected.width(), at.y() + expected.height()};
        CRenderEngine::DrawTurnedImage(kit::ToHDC(&dc), bmp, dest, RECT{0, 0, 16, 16}, turns);
      }
      for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
          const QPoint in = QPoint(x, y) - at;
          const QRgb want = expected.rect().contains(in) ? expected.pixel(in) : qRgb(255, 255, 255);
          ASSERT_EQ(img.pixel(x, y), want) << x << "," << y;
        }
      }
    }
  }
  // The paint rectangle bounds what is drawn.
  QImage img(8, 8, QImage::Format_ARGB32);
  img.fill(Qt::white);
  {
    QPainter painter(&img);
    kit::PaintDC dc{&painter, nullptr};
    CRenderEngine::DrawTurnedImage(kit::ToHDC(&dc), bmp, RECT{0, 0, 4, 6}, RECT{0, 0, 2, 8}, 1);
  }
  EXPECT_EQ(img.pixel(0, 0), qRgb(255, 255, 0)) << "the bottom-left pixel turns to the top left";
  EXPECT_EQ(img.pixel(2, 0), qRgb(255, 255, 255)) << "outside the paint rectangle";
  CRenderEngine::DeleteBitmap(bmp);
}

TEST(RenderEngineImageTest, LoadsImagesFromMemory) {
  QFile f(QString::fromStdU16String(kittest::SkinFolder()) + "img/red.png");
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  QByteArray bytes = f.readAll();
  TImageInfo* info = CRenderEngine::LoadImage(reinterpret_cast<const BYTE*>(bytes.constData()),
                                              static_cast<DWORD>(bytes.size()));
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->nX, 4);
  EXPECT_EQ(CRenderEngine::GetBitmapPixel(info->hBitmap, 1, 1), 0xFFFF0000u);
  CPaintManagerUI pm;
  EXPECT_EQ(pm.AddImage(W("archive/red.png"), info), info);
  EXPECT_EQ(pm.GetImage(W("archive/red.png")), info);
  EXPECT_EQ(CRenderEngine::LoadImage(reinterpret_cast<const BYTE*>("junk"), 4), nullptr);
}

TEST(RenderEngineImageTest, TgaFramesKeepTheirTransparency) {
  // An older TGA without the 2.0 footer: 2 x 1, 32 bits, top-left origin.
  const unsigned char tga[] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 32, 0x28,
                               0, 0, 0xFF, 0xFF,   // opaque red (BGRA)
                               0, 0xFF, 0, 0};     // transparent green
  TImageInfo* info = CRenderEngine::LoadImage(tga, sizeof(tga));
  ASSERT_NE(info, nullptr);
  EXPECT_TRUE(info->bAlpha);
  EXPECT_EQ(CRenderEngine::GetBitmapPixel(info->hBitmap, 0, 0), 0xFFFF0000u);
  EXPECT_EQ(CRenderEngine::GetBitmapPixel(info->hBitmap, 1, 0) >> 24, 0u);
  CRenderEngine::FreeImage(info);
}

// Skin archives register their pictures under "<archive path><image name>",
// with Windows separators; an image string names them the same way.
TEST(RenderEngineImageTest, ARegisteredImageKeyIsFoundAsGiven) {
  QFile f(QString::fromStdU16String(kittest::SkinFolder()) + "img/blue.png");
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray bytes = f.readAll();
  CPaintManagerUI pm;
  pm.SetSkinFolder(kittest::SkinFolder().c_str());
  // Resolved against the skin folder this name would be img/red.png.
  const CDuiString key = W("img\\red.png");
  TImageInfo* info = CRenderEngine::LoadImage(reinterpret_cast<const BYTE*>(bytes.constData()),
                                              static_cast<DWORD>(bytes.size()));
  ASSERT_NE(info, nullptr);
  ASSERT_EQ(pm.ReplaceImage(key, info), info);
  QImage img(8, 8, QImage::Format_ARGB32);
  img.fill(Qt::white);
  {
    QPainter painter(&img);
    kit::PaintDC dc{&painter, &pm};
    EXPECT_TRUE(CRenderEngine::DrawImageString(kit::ToHDC(&dc), &pm, RECT{0, 0, 8, 8}, RECT{0, 0, 8, 8},
                                               W("file='img\\red.png'")));
  }
  // Blue: the registered picture, not the red one on disk.
  EXPECT_EQ(img.pixel(4, 4), qRgb(0, 0, 255));
  EXPECT_EQ(pm.GetImageEx(key), info);
}

// centerrect keeps its part in the middle but never uncovers an edge of the
// destination: a background wider than its window still fills it, and one
// whose kept part is its whole height fills a taller window too.
TEST(RenderEngineImageTest, CentreRectKeepsItsPartInViewAndCoversTheDestination) {
  QImage source(100, 10, QImage::Format_RGB32);
  for (int x = 0; x < 100; ++x)
    for (int y = 0; y < 10; ++y) source.setPixel(x, y, qRgb(x, 0, 200));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
  ASSERT_TRUE(source.save(&buffer, "PNG"));
  struct Row {
    const char* what;
    int width, height;
    const char* keep;
    int leftColumn, rightColumn;  // source columns seen at the two edges, -1: any but the page's white
    bool bottomCovered;
  };
  const Row rows[] = {
      {"as wide: the kept part would leave the right edge bare", 100, 10, "40,0,90,10", 0, 99, true},
      {"narrower: the kept part is centred", 60, 10, "40,0,90,10", 35, 94, true},
      {"wider: scaled up to the width", 200, 10, "40,0,90,10", -1, -1, true},
      {"taller, the whole height kept: scaled up to the height", 100, 25, "40,0,90,10", -1, -1, true},
      {"taller, the top kept: drawn at its size from the top", 100, 25, "40,0,90,6", 0, 99, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    CPaintManagerUI pm;
    pm.SetSkinFolder(kittest::SkinFolder().c_str());
    TImageInfo* info =
        CRenderEngine::LoadImage(reinterpret_cast<const BYTE*>(bytes.constData()), static_cast<DWORD>(bytes.size()));
    ASSERT_NE(info, nullptr);
    pm.ReplaceImage(W("bg.png"), info);
    QImage page(r.width, r.height, QImage::Format_RGB32);
    page.fill(Qt::white);
    {
      QPainter painter(&page);
      kit::PaintDC dc{&painter, &pm};
      const RECT rc{0, 0, r.width, r.height};
      const std::string image = std::string("file='bg.png' centerrect='") + r.keep + "' aligntop='true'";
      EXPECT_TRUE(CRenderEngine::DrawImageString(kit::ToHDC(&dc), &pm, rc, rc,
                                                 CDuiString::FromUtf8(image).GetData()));
    }
    EXPECT_EQ(page.pixel(r.width / 2, r.height - 1) != qRgb(255, 255, 255), r.bottomCovered);
    for (const auto& [x, column] : {std::pair{0, r.leftColumn}, std::pair{r.width - 1, r.rightColumn}}) {
      SCOPED_TRACE(x);
      const QRgb seen = page.pixel(x, 5);
      EXPECT_NE(seen, qRgb(255, 255, 255));
      if (column >= 0) {
        EXPECT_EQ(qRed(seen), column);
      }
    }
  }
}

}  // namespace

namespace {

// A window background that tops its window a row or two short of it is
// drawn at its size, its last row over the band: not scaled for so few rows.
// Further short, it is scaled as before.
TEST(RenderEngineImageTest, ABackgroundAFewRowsShortIsNotScaledForThem) {
  QImage source(100, 200, QImage::Format_RGB32);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 100; ++x) source.setPixel(x, y, qRgb(x, y, 200));
  const QByteArray bytes = Encoded(source, "PNG");
  struct Row {
    int height;
    int greenAtRow150;  // the source row seen there
    int within;
  };
  const Row rows[] = {{202, 150, 0}, {230, 130, 1}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.height);
    CPaintManagerUI pm;
    TImageInfo* info =
        CRenderEngine::LoadImage(reinterpret_cast<const BYTE*>(bytes.constData()), static_cast<DWORD>(bytes.size()));
    ASSERT_NE(info, nullptr);
    pm.ReplaceImage(W("bg.png"), info);
    QImage page(100, r.height, QImage::Format_RGB32);
    page.fill(Qt::white);
    {
      QPainter painter(&page);
      kit::PaintDC dc{&painter, &pm};
      const RECT rc{0, 0, 100, r.height};
      EXPECT_TRUE(CRenderEngine::DrawImageString(kit::ToHDC(&dc), &pm, rc, rc,
                                                 W("file='bg.png' centerrect='0,0,100,200' aligntop='true'")));
    }
    EXPECT_NEAR(qGreen(page.pixel(50, 150)), r.greenAtRow150, r.within);
    EXPECT_EQ(qGreen(page.pixel(50, r.height - 1)), 199) << "the bottom is covered by the last row";
    EXPECT_EQ(qGreen(page.pixel(50, 0)), 0);
  }
}

// A picture without alpha is drawn as a copy. Faded it still blends, and once
// a memory context may have drawn on it, its alpha counts again.
TEST(RenderEngineImageTest, OpaquePicturesAreCopiedUntilAContextDrawsOnThem) {
  QImage blue(8, 8, QImage::Format_RGB32);
  blue.fill(qRgb(0, 0, 255));
  const QByteArray bytes = Encoded(blue, "PNG");
  TImageInfo* info =
      CRenderEngine::LoadImage(reinterpret_cast<const BYTE*>(bytes.constData()), static_cast<DWORD>(bytes.size()));
  ASSERT_NE(info, nullptr);
  CPaintManagerUI pm;
  pm.ReplaceImage(W("pic.png"), info);
  auto drawn = [&](const char* image) {
    QImage page(8, 8, QImage::Format_RGB32);
    page.fill(qRgb(255, 0, 0));
    {
      QPainter painter(&page);
      kit::PaintDC dc{&painter, &pm};
      EXPECT_TRUE(CRenderEngine::DrawImageString(kit::ToHDC(&dc), &pm, RECT{0, 0, 8, 8}, RECT{0, 0, 8, 8},
                                                 CDuiString::FromUtf8(image).GetData()));
    }
    return page.pixel(4, 4);
  };
  EXPECT_EQ(drawn("file='pic.png'"), qRgb(0, 0, 255));
  const QRgb faded = drawn("file='pic.png' fade='128'");
  EXPECT_NEAR(qRed(faded), 127, 2);
  EXPECT_NEAR(qBlue(faded), 128, 2);
  HDC memory = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(memory, info->hBitmap);
  QPainter* painter = kit::PainterOf(memory);
  ASSERT_NE(painter, nullptr);
  painter->setCompositionMode(QPainter::CompositionMode_Source);
  painter->fillRect(0, 0, 8, 8, Qt::transparent);
  SelectObject(memory, old);
  DeleteDC(memory);
  EXPECT_EQ(drawn("file='pic.png'"), qRgb(255, 0, 0)) << "cleared to transparent: the page shows";
}

// A missing picture is none, even beside a file of its name with a
// picture's suffix added (where Qt's reader would look next).
TEST(RenderEngineImageTest, AMissingPictureFileIsNotLookedForUnderOtherNames) {
  const QString folder = QDir::tempPath() + QStringLiteral("/kit-missing-%1").arg(QCoreApplication::applicationPid());
  ASSERT_TRUE(QDir().mkpath(folder));
  QImage image(4, 4, QImage::Format_RGB32);
  image.fill(Qt::green);
  ASSERT_TRUE(image.save(folder + QStringLiteral("/logo.png"), "PNG"));
  const CDuiString present = kit::FromQ(folder + QStringLiteral("/logo.png"));
  const CDuiString missing = kit::FromQ(folder + QStringLiteral("/logo"));
  TImageInfo* found = CRenderEngine::LoadImage(present.GetData());
  EXPECT_NE(found, nullptr);
  CRenderEngine::FreeImage(found);
  EXPECT_EQ(CRenderEngine::LoadImage(missing.GetData()), nullptr);
  QDir(folder).removeRecursively();
}

// Whatever a decoder hands back (opaque 32-bit, 24-bit, indexed), the kit's
// pictures are ARGB with opaque pixels where the file has no alpha.
TEST(RenderEngineImageTest, PicturesWithoutAlphaLoadOpaque) {
  QImage indexed(4, 4, QImage::Format_Indexed8);
  indexed.setColorTable({qRgb(0x20, 0x60, 0xA0)});
  indexed.fill(0);
  const struct {
    const char* format;
    QImage image;
  } cases[] = {
      {"JPG", [] { QImage i(16, 16, QImage::Format_RGB32); i.fill(QColor(0x20, 0x60, 0xA0)); return i; }()},
      {"BMP", [] { QImage i(4, 4, QImage::Format_RGB888); i.fill(QColor(0x20, 0x60, 0xA0)); return i; }()},
      {"PNG", [] { QImage i(4, 4, QImage::Format_RGB32); i.fill(QColor(0x20, 0x60, 0xA0)); return i; }()},
      {"PNG", indexed},  // a palette PNG reads back indexed
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    const QByteArray bytes = Encoded(c.image, c.format);
    TImageInfo* info =
        CRenderEngine::LoadImage(reinterpret_cast<const BYTE*>(bytes.constData()), static_cast<DWORD>(bytes.size()));
    ASSERT_NE(info, nullptr);
    const DWORD pixel = CRenderEngine::GetBitmapPixel(info->hBitmap, 2, 2);
    EXPECT_EQ(pixel >> 24, 0xFFu);
    EXPECT_NEAR(static_cast<int>((pixel >> 16) & 0xFF), 0x20, 3);
    EXPECT_NEAR(static_cast<int>((pixel >> 8) & 0xFF), 0x60, 3);
    EXPECT_NEAR(static_cast<int>(pixel & 0xFF), 0xA0, 3);
    CRenderEngine::FreeImage(info);
  }
}

// A picture file of one colour.
std::vector<BYTE> SolidFile(int width, int height, QRgb color, const char* format) {
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(color);
  const QByteArray bytes = Encoded(image, format);
  return std::vector<BYTE>(bytes.begin(), bytes.end());
}

// Picture files given as bytes are decoded on the first lookup of their
// name, once; replacing or removing the name before that drops the bytes.
TEST(RenderEngineImageTest, PictureBytesAreDecodedOnFirstLookup) {
  auto solid = [](QRgb color) { return SolidFile(6, 3, color, "PNG"); };
  const CDuiString key = W("skin.zipp0.png");
  CPaintManagerUI pm;
  pm.ReplaceImageData(key, solid(qRgb(0, 0, 255)));
  const TImageInfo* blue = pm.GetImage(key);
  ASSERT_NE(blue, nullptr);
  EXPECT_EQ(blue->nX, 6);
  EXPECT_EQ(blue->nY, 3);
  EXPECT_EQ(CRenderEngine::GetBitmapPixel(blue->hBitmap, 1, 1), 0xFF0000FFu);
  EXPECT_EQ(pm.GetImageEx(key), blue);
  // An image string draws it under its name.
  QImage drawn(6, 3, QImage::Format_ARGB32);
  drawn.fill(Qt::white);
  {
    QPainter painter(&drawn);
    kit::PaintDC dc{&painter, &pm};
    EXPECT_TRUE(CRenderEngine::DrawImageString(kit::ToHDC(&dc), &pm, RECT{0, 0, 6, 3}, RECT{0, 0, 6, 3},
                                               W("file='skin.zipp0.png'")));
  }
  EXPECT_EQ(drawn.pixel(3, 1), qRgb(0, 0, 255));

  // Newer bytes replace a decoded picture.
  pm.ReplaceImageData(key, solid(qRgb(255, 0, 0)));
  ASSERT_NE(pm.GetImage(key), nullptr);
  EXPECT_EQ(CRenderEngine::GetBitmapPixel(pm.GetImage(key)->hBitmap, 1, 1), 0xFFFF0000u);

  // A decoded picture replaces bytes not decoded yet.
  pm.ReplaceImageData(key, solid(qRgb(0, 255, 0)));
  const QByteArray png = Encoded(QImage(2, 2, QImage::Format_ARGB32), "PNG");
  TImageInfo* given =
      CRenderEngine::LoadImage(reinterpret_cast<const BYTE*>(png.constData()), static_cast<DWORD>(png.size()));
  ASSERT_EQ(pm.ReplaceImage(key, given), given);
  EXPECT_EQ(pm.GetImage(key), given);

  // Removed before being decoded, or bytes that are no picture: no image.
  pm.ReplaceImageData(key, solid(qRgb(0, 255, 0)));
  EXPECT_TRUE(pm.RemoveImage(key));
  EXPECT_EQ(pm.GetImage(key), nullptr);
  pm.ReplaceImageData(W("junk.png"), {'j', 'u', 'n', 'k'});
  EXPECT_EQ(pm.GetImage(W("junk.png")), nullptr);
  pm.ReplaceImageData(W("later.png"), solid(qRgb(0, 255, 0)));
  pm.RemoveAllImages();
  EXPECT_EQ(pm.GetImage(W("later.png")), nullptr);
}

// Bytes handed over by a reader (not copied) behave as copied ones.
TEST(RenderEngineImageTest, HandedOverPictureBytesAreDecodedOnFirstLookup) {
  auto handed = [](const std::vector<BYTE>& bytes) {
    auto buffer = std::make_unique<BYTE[]>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), buffer.get());
    return buffer;
  };
  QImage red(5, 4, QImage::Format_ARGB32);
  red.fill(qRgb(255, 0, 0));
  const QByteArray encoded = Encoded(red, "PNG");
  const std::vector<BYTE> png(encoded.begin(), encoded.end());
  const CDuiString key = W("skin.zipbg.png");
  CPaintManagerUI pm;
  pm.ReplaceImageData(key, handed(png), png.size());
  const TImageInfo* first = pm.GetImageEx(key);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->nX, 5);
  EXPECT_EQ(first->nY, 4);
  EXPECT_EQ(CRenderEngine::GetBitmapPixel(first->hBitmap, 2, 2), 0xFFFF0000u);
  EXPECT_EQ(pm.GetImage(key), first) << "decoded once";

  // Newer handed bytes replace the decoded picture; junk or no buffer leaves none.
  QImage blue(5, 4, QImage::Format_ARGB32);
  blue.fill(qRgb(0, 0, 255));
  const QByteArray blueEncoded = Encoded(blue, "PNG");
  const std::vector<BYTE> bluePng(blueEncoded.begin(), blueEncoded.end());
  pm.ReplaceImageData(key, handed(bluePng), bluePng.size());
  ASSERT_NE(pm.GetImage(key), nullptr);
  EXPECT_EQ(CRenderEngine::GetBitmapPixel(pm.GetImage(key)->hBitmap, 2, 2), 0xFF0000FFu);
  pm.ReplaceImageData(key, handed({'j', 'u', 'n', 'k'}), 4);
  EXPECT_EQ(pm.GetImage(key), nullptr);
  pm.ReplaceImageData(key, nullptr, 100);
  EXPECT_EQ(pm.GetImage(key), nullptr);
}

// A picture decoded ahead on another thread is the one a lookup would have
// decoded, taken once; whatever changes the name meanwhile wins over the
// decode under way, and a manager ended mid-decode waits for it.
TEST(RenderEngineImageTest, PictureDecodedAheadIsTakenOnceAndYieldsToLaterChanges) {
  auto solid = [](QRgb color) { return SolidFile(640, 360, color, "JPG"); };
  auto colour = [](const TImageInfo* info) {
    return info ? CRenderEngine::GetBitmapPixel(info->hBitmap, 320, 180) & 0xFFFFFFu : 0xDEADu;
  };
  auto near = [](DWORD got, DWORD want) {
    for (int shift : {0, 8, 16})
      if (std::abs(static_cast<int>((got >> shift) & 0xFF) - static_cast<int>((want >> shift) & 0xFF)) > 4) return false;
    return true;
  };
  const CDuiString key = W("skin.zipbg(id=001).jpg");
  {
    CPaintManagerUI pm;
    pm.DecodeAhead(key);  // no bytes under the name and no such file: nothing
    EXPECT_EQ(pm.GetImage(key), nullptr);
    pm.ReplaceImageData(key, solid(qRgb(0, 0, 255)));
    pm.DecodeAhead(key);
    pm.DecodeAhead(key);  // a second call while one runs changes nothing
    const TImageInfo* ahead = pm.GetImageEx(key);
    ASSERT_NE(ahead, nullptr);
    EXPECT_EQ(ahead->nX, 640);
    EXPECT_TRUE(near(colour(ahead), 0x0000FF)) << std::hex << colour(ahead);
    EXPECT_EQ(pm.GetImage(key), ahead) << "taken once";
  }
  const QByteArray small = Encoded(QImage(2, 2, QImage::Format_ARGB32), "PNG");
  struct Change {
    const char* what;
    std::function<void(CPaintManagerUI&)> change;
    int width;  // of the picture afterwards, 0 for none
  };
  const std::vector<Change> changes = {
      {"newer bytes (red)", [&](CPaintManagerUI& pm) { pm.ReplaceImageData(key, solid(qRgb(255, 0, 0))); }, 640},
      {"a decoded picture",
       [&](CPaintManagerUI& pm) {
         TImageInfo* given = CRenderEngine::LoadImage(reinterpret_cast<const BYTE*>(small.constData()),
                                                      static_cast<DWORD>(small.size()));
         pm.ReplaceImage(key, given);
       },
       2},
      {"removed", [&](CPaintManagerUI& pm) { EXPECT_TRUE(pm.RemoveImage(key)); }, 0},
      {"all removed", [&](CPaintManagerUI& pm) { pm.RemoveAllImages(); }, 0},
      {"ended", nullptr, 0},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    CPaintManagerUI pm;
    pm.ReplaceImageData(key, solid(qRgb(0, 0, 255)));
    pm.DecodeAhead(key);
    if (!c.change) continue;  // the manager ends with the decode under way
    c.change(pm);
    const TImageInfo* after = pm.GetImage(key);
    ASSERT_EQ(after ? after->nX : 0, c.width);
    if (c.width == 640) {
      EXPECT_TRUE(near(colour(after), 0xFF0000)) << std::hex << colour(after);
    }
  }
}

// Several pictures decoded ahead on one thread: each name takes its own
// (from its bytes, else from its file), a name given twice is passed over,
// and a change to one while the others decode wins as it does for one.
TEST(RenderEngineImageTest, PicturesDecodedAheadTogetherAreEachTheirOwn) {
  const struct {
    const char* name;
    int width;
  } pictures[] = {{"a.png", 3}, {"b.png", 5}, {"c.jpg", 7}};
  CPaintManagerUI pm;
  for (const auto& p : pictures) pm.ReplaceImageData(W(p.name), SolidFile(p.width, 2, qRgb(0, 128, 0), "PNG"));
  pm.DecodeAhead(std::vector<std::u16string>{u"a.png", u"none.png", u"b.png", u"a.png", u"c.jpg"});
  pm.ReplaceImageData(W("b.png"), SolidFile(9, 2, qRgb(0, 128, 0), "PNG"));
  for (const auto& p : pictures) {
    SCOPED_TRACE(p.name);
    const TImageInfo* info = pm.GetImageEx(W(p.name));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->nX, std::string(p.name) == "b.png" ? 9 : p.width);
  }
  EXPECT_EQ(pm.GetImage(W("none.png")), nullptr);
  // A name without bytes is read from its file, as drawing would read it.
  CPaintManagerUI files;
  files.SetSkinFolder(kittest::SkinFolder().c_str());
  files.DecodeAhead(std::vector<std::u16string>{u"img/red.png", u"img/missing.png"});
  const TImageInfo* red = files.GetImage(W("img/red.png"));
  ASSERT_NE(red, nullptr);
  EXPECT_EQ(red->nX, 4);
  EXPECT_EQ(files.GetImage(W("img/missing.png")), nullptr);
  // A manager may end while a batch runs.
  CPaintManagerUI ending;
  for (const auto& p : pictures) ending.ReplaceImageData(W(p.name), SolidFile(640, 360, qRgb(0, 0, 255), "JPG"));
  ending.DecodeAhead(std::vector<std::u16string>{u"a.png", u"b.png", u"c.jpg"});
}

}  // namespace
