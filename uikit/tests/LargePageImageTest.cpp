#include "LargePageImage.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include "TestSupport.h"

namespace {

QImage DrawnPicture(int w, int h, QImage::Format format) {
  QImage image(w, h, QImage::Format_ARGB32);
  QPainter p(&image);
  QLinearGradient g(0, 0, w, h);
  g.setColorAt(0, QColor(200, 40, 90, 255));
  g.setColorAt(1, QColor(20, 160, 230, 120));
  p.fillRect(image.rect(), g);
  p.setPen(Qt::white);
  p.drawEllipse(QPoint(w / 3, h / 2), w / 5, h / 4);
  p.end();
  return image.convertToFormat(format);
}

QImage DecodedBytes(const QByteArray& bytes) {
  return DuiLib::DecodeImageBytes(reinterpret_cast<const uchar*>(bytes.constData()), bytes.size());
}

// Pictures of every size and kind decode to what Qt's own reader gives:
// same format, same pixels (large ones land in memory of our own, whose row
// length and format must be those the reader writes).
TEST(DecodeImageBytesTest, GivesWhatQtsReaderGives) {
  const struct {
    const char* name;
    QImage image;
    const char* format;
  } cases[] = {
      {"large colour jpeg", DrawnPicture(1280, 716, QImage::Format_RGB32), "JPG"},
      {"large grey jpeg", DrawnPicture(1500, 1500, QImage::Format_Grayscale8), "JPG"},
      {"large png with alpha", DrawnPicture(1024, 600, QImage::Format_ARGB32), "PNG"},
      {"large opaque png", DrawnPicture(1000, 700, QImage::Format_RGB32), "PNG"},
      {"large palette png", DrawnPicture(2100, 1100, QImage::Format_Indexed8), "PNG"},
      {"odd width bmp", DrawnPicture(1203, 601, QImage::Format_RGB888), "BMP"},
      {"small png", DrawnPicture(96, 96, QImage::Format_ARGB32), "PNG"},
      {"small jpeg", DrawnPicture(212, 56, QImage::Format_RGB32), "JPG"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QByteArray bytes = kittest::Encoded(c.image, c.format);
    ASSERT_FALSE(bytes.isEmpty());
    const QImage expected = QImage::fromData(bytes);
    ASSERT_FALSE(expected.isNull());
    const QImage ours = DecodedBytes(bytes);
    EXPECT_EQ(ours.format(), expected.format());
    EXPECT_EQ(ours.size(), expected.size());
    EXPECT_TRUE(ours == expected);
  }
}

// A damaged file gets what Qt's reader makes of it, never pixels of ours
// left unwritten or a crash: a cut JPEG (libjpeg fills the rest), a PNG cut
// in its data, a header with no picture after it, and junk.
TEST(DecodeImageBytesTest, DamagedFilesGetWhatQtsReaderMakesOfThem) {
  const QByteArray jpeg = kittest::Encoded(DrawnPicture(1280, 716, QImage::Format_RGB32), "JPG");
  const QByteArray png = kittest::Encoded(DrawnPicture(1024, 600, QImage::Format_ARGB32), "PNG");
  const struct {
    const char* name;
    QByteArray bytes;
  } cases[] = {
      {"jpeg cut in half", jpeg.left(jpeg.size() / 2)},
      {"png cut in half", png.left(png.size() / 2)},
      {"png header only", png.left(60)},
      {"junk", QByteArray(5000, 'x')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QImage expected = QImage::fromData(c.bytes);
    const QImage ours = DecodedBytes(c.bytes);
    EXPECT_EQ(ours.isNull(), expected.isNull());
    if (!expected.isNull()) {
      EXPECT_TRUE(ours == expected);
    }
  }
}

// The memory outlives the decoding call, goes with the last copy, and a
// copy that is changed leaves the picture it came from alone.
TEST(DecodeImageBytesTest, LargePicturesLiveAsLongAsTheirCopies) {
  const QImage source = DrawnPicture(1280, 716, QImage::Format_ARGB32);
  QImage first = DuiLib::LargePageImage(source.size(), QImage::Format_ARGB32);
  ASSERT_FALSE(first.isNull());
  ASSERT_EQ(first.bytesPerLine(), source.bytesPerLine());
  {
    QPainter p(&first);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(0, 0, source);
  }
  QImage copy = first;
  first = QImage();
  EXPECT_TRUE(copy == source);
  QImage changed = copy;
  changed.setPixel(5, 5, qRgba(1, 2, 3, 4));
  EXPECT_EQ(copy.pixel(5, 5), source.pixel(5, 5));
  EXPECT_TRUE(DuiLib::LargePageImage(QSize(64, 64), QImage::Format_ARGB32).isNull()) << "below one huge page";
  EXPECT_TRUE(DuiLib::LargePageImage(QSize(100000, 100000), QImage::Format_ARGB32).isNull())
      << "beyond what Qt's reader would allocate";
}

}  // namespace
