/*
 * Checks how CxImage loads, saves, scales and converts pictures, and how the paint manager caches
 * them. The fixture writes a few small pictures into a temporary folder; the tests open them by
 * path or decode them from memory, then compare type, size and pixels. GetPixelColor gives the
 * alpha in the top byte and the colour below it, so some checks mask or shift the value. The cache
 * tests reach the same files through a paint manager, which owns the images it stores, while
 * images from LoadxImage and handles from MakeBitmap or MakeIcon are the test's to release.
 */
#include "uikit/XImage.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <memory>
#include <thread>
#include <utility>

#include "KitInternal.h"
#include "TestSupport.h"
#include "uikit/PaintManagerUI.h"
#include "uikit/RenderEngine.h"

using namespace DuiLib;
using kittest::W;

namespace {

// A 1x1 red GIF and a 2x2 uncompressed top-left TGA (red, green / blue, white).
const unsigned char kGif[] = {'G',  'I',  'F',  '8',  '9',  'a',  1,    0,    1,    0,    0x80, 0,    0,    0xff,
                              0,    0,    0,    0,    0,    '!',  0xf9, 4,    1,    0,    0,    0,    0,    ',',
                              0,    0,    0,    0,    1,    0,    1,    0,    0,    2,    2,    0x44, 1,    0,    ';'};
const unsigned char kTga[] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 24, 0x20,
                              0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255};
// 2x2 run-length TGA, bottom-up: one run of four green pixels.
const unsigned char kTgaRle[] = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 24, 0, 0x83, 0, 255, 0};

class XImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    QImage img(8, 6, QImage::Format_ARGB32);
    img.fill(QColor(255, 0, 0));
    // One half-transparent blue corner on opaque red: it shows whether alpha survives a conversion
    // and whether (0, 0) really is the top left.
    img.setPixelColor(0, 0, QColor(0, 0, 255, 128));
    ASSERT_TRUE(img.save(Path("src.png")));
    ASSERT_TRUE(img.save(Path("src.jpg"), "JPEG", 95));
    ASSERT_TRUE(img.save(Path("src.bmp")));
    Write("src.gif", kGif, sizeof(kGif));
    Write("src.tga", kTga, sizeof(kTga));
    Write("rle.tga", kTgaRle, sizeof(kTgaRle));
    // The run-length picture cut two bytes before its end, for the tests that need a file which
    // must not load.
    Write("short.tga", kTgaRle, sizeof(kTgaRle) - 2);
  }
  QString Path(const char* name) const { return dir.filePath(name); }
  std::u16string WPath(const char* name) const { return Path(name).toStdU16String(); }
  // ASSERT_TRUE only returns from the function it stands in, so a failed open leaves Write but not
  // SetUp; gtest still skips the test body after it. The data is on disk once f is destroyed at
  // the end of the call.
  void Write(const char* name, const unsigned char* data, size_t size) {
    QFile f(Path(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
  }
  QTemporaryDir dir;
};

TEST_F(XImageTest, LoadsEachFormatFromFileAndMemoryAndDetectsItsType) {
  struct Case {
    const char* file;
    DWORD type;
    DWORD width, height;
    // 0 means the corner colour is not checked, as for the JPEG and the BMP.
    DWORD topLeftRgb;
  };
  const Case cases[] = {
      {"src.png", CXIMAGE_FORMAT_PNG, 8, 6, 0x0000FF},  {"src.jpg", CXIMAGE_FORMAT_JPG, 8, 6, 0},
      {"src.bmp", CXIMAGE_FORMAT_BMP, 8, 6, 0},         {"src.gif", CXIMAGE_FORMAT_GIF, 1, 1, 0xFF0000},
      {"src.tga", CXIMAGE_FORMAT_TGA, 2, 2, 0xFF0000},  {"rle.tga", CXIMAGE_FORMAT_TGA, 2, 2, 0x00FF00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    CxImage img;
    ASSERT_TRUE(img.Load(WPath(c.file).c_str()));
    EXPECT_EQ(img.GetType(), c.type);
    EXPECT_EQ(img.GetWidth(), c.width);
    EXPECT_EQ(img.GetHeight(), c.height);
    if (c.topLeftRgb) {
      // The mask drops the alpha: the PNG's corner reads 0x800000FF and is compared as 0x0000FF.
      EXPECT_EQ(img.GetPixelColor(0, 0) & 0xFFFFFF, c.topLeftRgb);
    }

    QFile f(Path(c.file));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray bytes = f.readAll();
    CxImage mem;
    ASSERT_TRUE(mem.Decode(reinterpret_cast<const BYTE*>(bytes.constData()), static_cast<DWORD>(bytes.size())));
    bytes.fill('\0');  // the image keeps its own pixels
    EXPECT_EQ(mem.GetType(), c.type);
    EXPECT_EQ(mem.GetWidth(), c.width);
    // Compared whole, alpha included, so decoding from memory must give exactly what loading the
    // file gave.
    EXPECT_EQ(mem.GetPixelColor(0, 0), img.GetPixelColor(0, 0));
  }
}

TEST_F(XImageTest, SavesAndEncodesPngJpegBmpAndRefusesOtherTypes) {
  CxImage img(WPath("src.png").c_str());
  ASSERT_TRUE(img.IsValid());
  for (DWORD type : {CXIMAGE_FORMAT_PNG, CXIMAGE_FORMAT_JPG, CXIMAGE_FORMAT_BMP}) {
    SCOPED_TRACE(type);
    // The name has no extension, so the type read back can only come from the content. The type's
    // number is part of the name, and the alpha check after the loop relies on it when it opens
    // out4 as the PNG.
    const std::u16string out = WPath(("out" + std::to_string(type)).c_str());
    ASSERT_TRUE(img.Save(out.c_str(), type));
    CxImage back(out.c_str());
    EXPECT_EQ(back.GetType(), type);
    EXPECT_EQ(back.GetWidth(), 8u);
    EXPECT_EQ(back.GetHeight(), 6u);
    // Masking the low four bits of each channel allows small errors: 0xFE0102 becomes 0xF00000 and
    // passes. The pixel lies away from the blue corner, whose colour JPEG may spread to its
    // neighbours.
    EXPECT_EQ(back.GetPixelColor(4, 4) & 0xF0F0F0, 0xF00000u);  // red, within JPEG's loss

    BYTE* buffer = nullptr;
    int32_t size = 0;
    ASSERT_TRUE(img.Encode(buffer, size, type));
    CxImage decoded;
    EXPECT_TRUE(decoded.Decode(buffer, static_cast<DWORD>(size)));
    EXPECT_EQ(decoded.GetType(), type);
    // Encode hands over a buffer that the caller must give back through FreeMemory, after Decode
    // has read it.
    CxImage::FreeMemory(buffer);
  }
  // PNG keeps the alpha, JPEG cannot.
  CxImage png(WPath("out4").c_str());
  EXPECT_EQ(png.GetPixelColor(0, 0) >> 24, 128u);
  EXPECT_FALSE(img.Save(WPath("out.gif").c_str(), CXIMAGE_FORMAT_GIF));
  // A refused type must not leave an empty or partial file behind.
  EXPECT_FALSE(QFile::exists(Path("out.gif")));
  std::vector<BYTE> none;
  EXPECT_FALSE(CxImage().Encode(none, CXIMAGE_FORMAT_PNG));
}

TEST_F(XImageTest, BadInputLeavesAnInvalidImage) {
  CxImage img(WPath("src.png").c_str());
  const BYTE junk[] = {1, 2, 3, 4, 5};
  // img holds a good picture here, so a failed Decode has to drop it rather than keep the old
  // pixels.
  EXPECT_FALSE(img.Decode(junk, sizeof(junk)));
  EXPECT_FALSE(img.IsValid());
  EXPECT_FALSE(img.Decode(nullptr, 10));
  EXPECT_FALSE(img.Load(WPath("missing.png").c_str()));
  EXPECT_FALSE(img.Load(nullptr));
  EXPECT_FALSE(img.Load(WPath("short.tga").c_str(), CXIMAGE_FORMAT_TGA));
  // A truncated PNG does not decode.
  QFile f(Path("src.png"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // A PNG has an 8-byte signature and a 25-byte header chunk, so 30 bytes include the width and
  // height but stop inside that chunk's checksum.
  QByteArray half = f.readAll().left(30);
  EXPECT_FALSE(img.Decode(reinterpret_cast<const BYTE*>(half.constData()), static_cast<DWORD>(half.size())));
  // After the failed calls img is empty, and whatever needs pixels must refuse instead of making
  // an empty result.
  EXPECT_FALSE(img.Resample(10, 10));
  EXPECT_EQ(img.MakeBitmap(), nullptr);
  EXPECT_EQ(img.MakeIcon(), nullptr);
}

TEST_F(XImageTest, ResamplesBilinearAndIntoAnotherImage) {
  CxImage img(WPath("src.png").c_str());
  CxImage small;
  // With a target given, the result goes there and img keeps its own size.
  ASSERT_TRUE(img.Resample(100, 100, 1, &small));
  EXPECT_EQ(small.GetWidth(), 100u);
  EXPECT_EQ(img.GetWidth(), 8u);
  EXPECT_FALSE(img.Resample(0, 5));
  // Without a target the picture is scaled in place. This also shows that the refused zero width
  // left img usable.
  ASSERT_TRUE(img.Resample(4, 3, 0));
  EXPECT_EQ(img.GetHeight(), 3u);
}

TEST_F(XImageTest, BitmapHandlesAndIconsKeepPixelsAndAlpha) {
  CxImage img(WPath("src.png").c_str());
  HBITMAP bmp = img.MakeBitmap(nullptr, true);
  ASSERT_NE(bmp, nullptr);
  EXPECT_EQ(CRenderEngine::GetBitmapSize(bmp).cx, 8);
  CxImage copy;
  ASSERT_TRUE(copy.CreateFromHBITMAP(bmp, nullptr, true));
  // The corner is the half-transparent pixel, so comparing the whole value checks the alpha
  // together with the colour.
  EXPECT_EQ(copy.GetPixelColor(0, 0), img.GetPixelColor(0, 0));
  CRenderEngine::DeleteBitmap(bmp);
  EXPECT_FALSE(copy.CreateFromHBITMAP(nullptr));

  ASSERT_TRUE(img.Resample(16, 16, 1));
  HICON icon = img.MakeIcon(nullptr, true);
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(GetXIconSize(icon).cx, 16);
  HBITMAP fromIcon = XIconToBitmap(icon);
  CxImage back;
  ASSERT_TRUE(back.CreateFromHBITMAP(fromIcon, nullptr, true));
  EXPECT_TRUE(back.AlphaIsValid());
  // Scaling 8x6 up to 16x16 can mix the corner with its opaque neighbours, so the test asks only
  // for some transparency, not for exactly 128.
  EXPECT_LT(back.GetPixelColor(0, 0) >> 24, 255u);
  // The bitmap made from the icon is a handle of its own, so both it and the icon have to be
  // released.
  CRenderEngine::DeleteBitmap(fromIcon);
  DestroyXIcon(icon);
}

// A drawn copy made from a decoded picture instead of decoding the file again
// (an opaque photo shares the picture's pixels): it must read as the file's
// own, keep its pixels when the picture goes, and a write to either must not
// show in the other.
TEST_F(XImageTest, ADrawnCopyOfAPictureReadsAsTheFileAndStaysApart) {
  for (const char* name : {"src.jpg", "src.png", "src.gif"}) {
    SCOPED_TRACE(name);
    // Held by pointer so that the picture can be destroyed halfway through, while the copy is
    // still in use.
    auto picture = std::make_unique<CxImage>(WPath(name).c_str());
    ASSERT_TRUE(picture->IsValid());
    TImageInfo* copy = CRenderEngine::LoadImage(*picture);
    TImageInfo* file = CRenderEngine::LoadImage(WPath(name).c_str());
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(copy->nX, file->nX);
    EXPECT_EQ(copy->nY, file->nY);
    EXPECT_EQ(copy->bAlpha, file->bAlpha);
    // The first and the last pixel: (0, 0) and (7, 5) for the 8x6 pictures, and (0, 0) twice for
    // the 1x1 GIF.
    for (auto [x, y] : {std::pair{0, 0}, std::pair{copy->nX - 1, copy->nY - 1}})
      EXPECT_EQ(CRenderEngine::GetBitmapPixel(copy->hBitmap, x, y), CRenderEngine::GetBitmapPixel(file->hBitmap, x, y));

    const DWORD before = picture->GetPixelColor(0, 0);
    // Writes straight into the copy's pixels. Where they are shared with the picture, they must
    // separate first, or the picture's corner would change too.
    kit::FromHBITMAP(copy->hBitmap)->image.setPixel(0, 0, qRgb(1, 2, 3));
    EXPECT_EQ(picture->GetPixelColor(0, 0), before);
    // From here on, a copy that had only borrowed the picture's pixels would read freed memory.
    picture.reset();
    EXPECT_EQ(CRenderEngine::GetBitmapPixel(copy->hBitmap, 0, 0), qRgb(1, 2, 3));
    EXPECT_EQ(CRenderEngine::GetBitmapPixel(copy->hBitmap, 1, 1), CRenderEngine::GetBitmapPixel(file->hBitmap, 1, 1));
    CRenderEngine::FreeImage(copy);
    CRenderEngine::FreeImage(file);
  }
}

// The paint manager's CxImage cache: callers keep the pointers it hands out.
class XImageCacheTest : public XImageTest {
 protected:
  void SetUp() override {
    XImageTest::SetUp();
    // The base SetUp has to run first, since it makes the files that relative names are looked up
    // among.
    pm.SetSkinFolder((Path("") + "/").toStdU16String().c_str());
  }
  CPaintManagerUI pm;
};

TEST_F(XImageCacheTest, LoadsAFileOnceUnderItsName) {
  // GetxImage only looks a name up and does not load it, so an existing file gives null until
  // AddxImage has run.
  EXPECT_EQ(pm.GetxImage(u"src.png"), nullptr);
  CxImage* img = pm.AddxImage(u"src.png");  // relative to the skin folder
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(img->GetWidth(), 8u);
  EXPECT_EQ(img->GetType(), CXIMAGE_FORMAT_PNG);
  EXPECT_EQ(pm.GetxImage(u"src.png"), img);
  EXPECT_EQ(pm.AddxImage(u"src.png"), img);
  // The same file under its full path is another name.
  CxImage* full = pm.AddxImage(WPath("src.png").c_str());
  ASSERT_NE(full, nullptr);
  EXPECT_NE(full, img);
  // The bitmap cache is separate.
  EXPECT_EQ(pm.GetImage(u"src.png"), nullptr);
}

TEST_F(XImageCacheTest, AFileThatDoesNotLoadIsNotRemembered) {
  EXPECT_EQ(pm.AddxImage(u"late.png"), nullptr);
  EXPECT_EQ(pm.AddxImage(u"short.tga"), nullptr);
  EXPECT_EQ(pm.AddxImage(u""), nullptr);
  EXPECT_EQ(pm.AddxImage(nullptr), nullptr);
  // The name failed above while no such file existed. Had that failure been cached, the load below
  // would still give null.
  ASSERT_TRUE(QFile::copy(Path("src.bmp"), Path("late.png")));
  CxImage* img = pm.AddxImage(u"late.png");
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(img->GetType(), CXIMAGE_FORMAT_BMP);  // the content decides
}

TEST_F(XImageCacheTest, TakesDecodedImagesAndKeepsTheFirstOfAName) {
  auto* first = new CxImage;
  ASSERT_TRUE(first->Decode(kGif, sizeof(kGif)));
  // No such file exists on disk: with an image passed in, the name is only a key, and the manager
  // takes over the image.
  EXPECT_EQ(pm.AddxImage(u"archive/dot.gif", first), first);
  // A second image of the name is deleted; the caller goes on with the first.
  auto* second = new CxImage;
  ASSERT_TRUE(second->Decode(kTga, sizeof(kTga)));
  EXPECT_EQ(pm.AddxImage(u"archive/dot.gif", second), first);
  // Adding the stored image again must not delete it as a duplicate; the next line still reads it.
  EXPECT_EQ(pm.AddxImage(u"archive/dot.gif", first), first);
  EXPECT_EQ(pm.GetxImage(u"archive/dot.gif")->GetType(), CXIMAGE_FORMAT_GIF);
  EXPECT_EQ(pm.AddxImage(u"archive/none", nullptr), nullptr);
}

TEST_F(XImageCacheTest, ReplacedAndRemovedImagesStayValidForTheirHolders) {
  CxImage* old = pm.AddxImage(u"src.png");
  ASSERT_NE(old, nullptr);
  auto* fresh = new CxImage(WPath("src.gif").c_str());
  EXPECT_EQ(pm.ReplacexImage(u"src.png", fresh), fresh);
  EXPECT_EQ(pm.GetxImage(u"src.png"), fresh);
  // Replacing an image with itself must keep it, as the lookups and size check below go on using
  // it.
  EXPECT_EQ(pm.ReplacexImage(u"src.png", fresh), fresh);
  EXPECT_EQ(pm.ReplacexImage(u"new", nullptr), nullptr);
  EXPECT_EQ(old->GetWidth(), 8u);  // a viewer may still be drawing it

  EXPECT_TRUE(pm.RemovexImage(u"src.png"));
  EXPECT_FALSE(pm.RemovexImage(u"src.png"));
  EXPECT_EQ(pm.GetxImage(u"src.png"), nullptr);
  // Removing a name only ends the lookup; the pointer handed out earlier must still be readable.
  EXPECT_EQ(fresh->GetWidth(), 1u);
  // The name can be loaded again afterwards.
  CxImage* again = pm.AddxImage(u"src.png");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->GetWidth(), 8u);
}

TEST_F(XImageCacheTest, LoadxImageHandsANewImageToTheCallerFromAnyThread) {
  std::unique_ptr<CxImage> full(CPaintManagerUI::LoadxImage(WPath("src.jpg").c_str(), true));
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(full->GetType(), CXIMAGE_FORMAT_JPG);
  EXPECT_EQ(CPaintManagerUI::LoadxImage(WPath("missing.png").c_str(), true), nullptr);
  EXPECT_EQ(CPaintManagerUI::LoadxImage(nullptr, true), nullptr);

  // The file reader decodes on its worker and hands the image to a manager.
  std::unique_ptr<CxImage> fromWorker;
  // Only the worker touches fromWorker until join returns, so no lock is needed.
  std::thread worker([&] { fromWorker.reset(CPaintManagerUI::LoadxImage(WPath("src.tga").c_str(), true)); });
  worker.join();
  ASSERT_NE(fromWorker, nullptr);
  // Ownership is released before AddxImage takes the image; otherwise both the pointer and the
  // manager would delete it.
  CxImage* raw = fromWorker.release();
  EXPECT_EQ(pm.AddxImage(WPath("src.tga").c_str(), raw), raw);

  // Without bFullPath a relative path starts at the resource path.
  const CDuiString previous = CPaintManagerUI::GetResourcePath();
  CPaintManagerUI::SetResourcePath(Path("").toStdU16String().c_str());
  std::unique_ptr<CxImage> rel(CPaintManagerUI::LoadxImage(u"src.bmp", false));
  // The resource path is static, shared by the whole program, so it is put back before the ASSERT
  // below can leave the test early.
  CPaintManagerUI::SetResourcePath(previous);
  ASSERT_NE(rel, nullptr);
  EXPECT_EQ(rel->GetType(), CXIMAGE_FORMAT_BMP);
}

}  // namespace
