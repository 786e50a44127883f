// Makes the pictures, sounds, emotions and emoji that are staged with the IM
// skin, into the folder given (the skin's "res" folder):
//   setvara_resources <out> <emoji-test.txt> <color emoji font>
//   setvara_resources --sheet <res> <png>     a contact sheet of what was made
// Everything is drawn here (QPainter, emoji glyphs of the colour font) or
// synthesised; nothing is copied from elsewhere.

#include <zip.h>

#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTextStream>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "../src/EmotionTable.h"

namespace {

// The sizes head pictures are made in; the number is part of the file name. The path manager maps
// other sizes to these, 25 to 40 for example, so a class dropped here leaves such requests without
// a file.
const int kHeadClasses[] = {20, 40, 60, 100};
// The games of the test worlds and those the IM skin's game table names (data/gameinfo.txt).
const int kGameIds[] = {1, 2, 3, 4, 5, 6, 42, 101, 102, 103, 104, 1001, 1002};
// Compared letter by letter with the group lines of the emoji test file, so the spelling has to be
// the same as there.
const char* const kEmojiGroups[] = {"Smileys & Emotion", "Animals & Nature", "Food & Drink"};
constexpr int kEmotionSize = 28;
constexpr int kEmojiSize = 24;

// Set once in main after the font is loaded. DrawEmoji reads it, so nothing with a glyph can be
// drawn before that.
QString g_emojiFamily;

bool Save(const QImage& image, const QString& file) {
  QDir().mkpath(QFileInfo(file).path());
  if (image.save(file, "PNG")) return true;
  std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
  return false;
}

// Creates missing folders and replaces an old file. A short write counts as failure, but unlike
// Save it prints no message.
bool WriteBytes(const QString& file, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(file).path());
  QFile out(file);
  return out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(bytes) == bytes.size();
}

QColor Palette(int n) {
  static const QRgb colours[] = {0xFF4A90D9, 0xFFE57373, 0xFF81C784, 0xFFFFB74D, 0xFFBA68C8, 0xFF4DB6AC,
                                 0xFFF06292, 0xFF7986CB, 0xFFA1887F, 0xFF90A4AE, 0xFFFFD54F, 0xFF64B5F6};
  // The number wraps around the 12 colours: 256 leaves 4 and gives 0xFFBA68C8. The cast to
  // unsigned keeps the index in range for a negative number as well.
  return QColor::fromRgba(colours[static_cast<unsigned>(n) % (sizeof(colours) / sizeof(colours[0]))]);
}

// Goes through UCS-4, because a code point above 0xFFFF takes two QChars.
QString Glyph(char32_t cp) { return QString::fromUcs4(&cp, 1); }

// A joined sequence whose first character is text-style by default (a heart,
// an eye) keeps its emoji selectors in the file name, but Qt splits the text
// at them and draws two glyphs; the font joins the sequence without them.
QString JoinedForm(const QString& text, const QFontMetrics& metrics) {
  // U+200D is the joiner. Without it there is nothing to join, and the emoji selectors stay as
  // they are.
  if (!text.contains(QChar(0x200D))) return text;
  QString bare = text;
  bare.remove(QChar(0xFE0F));
  // A joined sequence is one glyph and so narrower than the same glyphs side by side. If removing
  // the selectors gains no width, they did not hinder the joining and the text is left alone.
  return metrics.horizontalAdvance(bare) < metrics.horizontalAdvance(text) ? bare : text;
}

// One emoji text drawn from the colour font and scaled to size.
QImage DrawEmoji(const QString& text, int size) {
  // Colour emoji fonts carry bitmaps of about 109 pixels; draw there, then scale.
  QFont font(g_emojiFamily);
  font.setPixelSize(109);
  const QFontMetrics metrics(font);
  const QString drawn = JoinedForm(text, metrics);
  // A sequence the font cannot join is drawn whole, glyphs side by side and
  // smaller, rather than cut at the picture's edges.
  const int big = std::max(136, metrics.horizontalAdvance(drawn) + 8);
  // The square is at least 136 pixels wide and otherwise 8 wider than the text, so an advance of
  // 300 gives 308. A wide sequence thus ends up smaller after scaling, not cut off.
  QImage canvas(big, big, QImage::Format_ARGB32_Premultiplied);
  canvas.fill(Qt::transparent);
  {
    // The block ends the painter before the canvas is scaled.
    QPainter p(&canvas);
    p.setFont(font);
    p.drawText(canvas.rect(), Qt::AlignCenter, drawn);
  }
  // The canvas is square, so the result is exactly size by size and callers can centre it by
  // simple arithmetic.
  return canvas.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

QImage RoundedTile(int size, const QColor& top, const QColor& bottom) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient g(0, 0, 0, size);
  g.setColorAt(0, top);
  g.setColorAt(1, bottom);
  p.setBrush(g);
  p.setPen(Qt::NoPen);
  // The corner radius grows with the tile, 18 pixels at size 100, so the shape looks the same in
  // every size class.
  p.drawRoundedRect(QRectF(0, 0, size, size), size * 0.18, size * 0.18);
  return image;
}

// A person: head and shoulders.
void DrawPerson(QPainter& p, double cx, double cy, double unit, const QColor& colour) {
  p.setBrush(colour);
  p.setPen(Qt::NoPen);
  // Measured in units around cy, the head ends 0.35 above it and the shoulders begin 0.2 above it,
  // which leaves a gap of 0.15 units between them. The body is two units wide.
  p.drawEllipse(QPointF(cx, cy - unit * 0.9), unit * 0.55, unit * 0.55);
  QPainterPath body;
  body.addRoundedRect(QRectF(cx - unit, cy - unit * 0.2, unit * 2, unit * 1.6), unit * 0.7, unit * 0.7);
  p.drawPath(body);
}

// Ids from 512 get an animal on a tile, lower ones a white figure. MakeHeads calls it with 256 to
// 285 and 512 to 579; an id of 512 or more must not be so low that n below turns negative, which
// the branch ensures.
QImage UserHead(int id, int size) {
  if (id >= 512) {
    // Second class: animals and faces from the colour font.
    static const char32_t animals[] = {0x1F431, 0x1F436, 0x1F43C, 0x1F98A, 0x1F42F, 0x1F430, 0x1F43B, 0x1F428,
                                       0x1F438, 0x1F435, 0x1F981, 0x1F984, 0x1F427, 0x1F424, 0x1F419, 0x1F422,
                                       0x1F42C, 0x1F433, 0x1F985, 0x1F989, 0x1F993, 0x1F992, 0x1F418};
    QImage tile = RoundedTile(size, Palette(id).lighter(140), Palette(id));
    QPainter p(&tile);
    const int n = id - 512;
    // There are 23 animals, so id 535, with n = 23, starts again with the first one.
    const QImage glyph = DrawEmoji(Glyph(animals[n % (sizeof(animals) / sizeof(animals[0]))]), size * 3 / 4);
    p.drawImage((size - glyph.width()) / 2, (size - glyph.height()) / 2, glyph);
    if (n >= static_cast<int>(sizeof(animals) / sizeof(animals[0]))) {
      // Later heads repeat an animal on a ring of their own colour.
      p.setRenderHint(QPainter::Antialiasing);
      // The ring tells repeated animals apart. For id 535 the colour number is 23 / 3 + 5 = 12,
      // which wraps to the first colour. The line is a sixteenth of the size, 1.25 pixels at 20.
      p.setPen(QPen(Palette(n / 3 + 5), std::max(1.0, size / 16.0)));
      p.setBrush(Qt::NoBrush);
      p.drawEllipse(QRectF(size * 0.06, size * 0.06, size * 0.88, size * 0.88));
    }
    return tile;
  }
  QImage tile = RoundedTile(size, Palette(id).lighter(130), Palette(id).darker(110));
  QPainter p(&tile);
  p.setRenderHint(QPainter::Antialiasing);
  DrawPerson(p, size / 2.0, size * 0.62, size * 0.26, QColor(255, 255, 255, 235));
  return tile;
}

QImage GroupHead(int id, int size) {
  QImage tile = RoundedTile(size, Palette(id + 3).lighter(125), Palette(id + 3).darker(115));
  QPainter p(&tile);
  p.setRenderHint(QPainter::Antialiasing);
  // The two fainter figures come first, because the larger and nearly opaque one in the middle is
  // painted over them.
  DrawPerson(p, size * 0.32, size * 0.64, size * 0.17, QColor(255, 255, 255, 190));
  DrawPerson(p, size * 0.68, size * 0.64, size * 0.17, QColor(255, 255, 255, 190));
  DrawPerson(p, size * 0.5, size * 0.6, size * 0.21, QColor(255, 255, 255, 245));
  return tile;
}

QImage FactionHead(int id, int size) {
  QImage tile = RoundedTile(size, QColor(0x50, 0x3A, 0x2A), Palette(id + 7).darker(140));
  QPainter p(&tile);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath shield;
  // The shield is given in fractions of the size, so one outline serves all size classes.
  const double s = size;
  shield.moveTo(s * 0.5, s * 0.14);
  shield.lineTo(s * 0.8, s * 0.25);
  shield.cubicTo(s * 0.8, s * 0.6, s * 0.65, s * 0.78, s * 0.5, s * 0.88);
  shield.cubicTo(s * 0.35, s * 0.78, s * 0.2, s * 0.6, s * 0.2, s * 0.25);
  shield.closeSubpath();
  p.setBrush(QColor(0xE8, 0xC1, 0x5A));
  // A thirtieth of the size is 0.67 pixels at size 20, so the border is held at one pixel there.
  p.setPen(QPen(QColor(0xFF, 0xF3, 0xC4), std::max(1.0, s / 30)));
  p.drawPath(shield);
  p.setPen(Qt::NoPen);
  p.setBrush(Palette(id));
  p.drawEllipse(QPointF(s * 0.5, s * 0.47), s * 0.13, s * 0.13);
  return tile;
}

QImage SymbolTile(int size, const QColor& colour, char32_t glyph) {
  QImage tile = RoundedTile(size, colour.lighter(130), colour);
  QPainter p(&tile);
  // The division is in whole numbers: at size 20 the glyph gets 13 pixels and starts at 3, which
  // leaves 4 on the far side.
  const QImage g = DrawEmoji(Glyph(glyph), size * 2 / 3);
  p.drawImage((size - g.width()) / 2, (size - g.height()) / 2, g);
  return tile;
}

// The id ranges appear again in MakeSheet and in ResourcesTest.cpp and have to be changed together
// with them.
bool MakeHeads(const QString& out) {
  bool ok = true;
  std::vector<int> users;
  for (int id = 256; id <= 285; ++id) users.push_back(id);
  for (int id = 512; id <= 579; ++id) users.push_back(id);
  for (int size : kHeadClasses) {
    const QString tail = QString("_%1.png").arg(size);
    // The &= form still calls Save after an earlier failure, so one run reports every head that
    // could not be written.
    for (int id : users) ok &= Save(UserHead(id, size), out + "/head/user/" + QString::number(id) + tail);
    for (int id = 256; id <= 272; ++id)
      ok &= Save(GroupHead(id, size), out + "/head/group/" + QString::number(id) + tail);
    // Faction head 0 is the picture the path manager falls back to for a faction head it has no
    // file for, so it is needed in each size.
    ok &= Save(FactionHead(0, size), out + "/head/faction/0" + tail);
    for (int id = 256; id <= 272; ++id)
      ok &= Save(FactionHead(id, size), out + "/head/faction/" + QString::number(id) + tail);
    ok &= Save(SymbolTile(size, QColor(0x5C, 0x9D, 0xD6), 0x1F4AC), out + "/head/common/tmpgroup" + tail);
    ok &= Save(SymbolTile(size, QColor(0x66, 0xBB, 0x6A), 0x1F91D), out + "/head/common/recommend" + tail);
    ok &= Save(SymbolTile(size, QColor(0xFF, 0x98, 0x3A), 0x1F514), out + "/head/common/sysmsg" + tail);
  }
  return ok;
}

bool MakeGameIcons(const QString& out) {
  // Goes with kGameIds position by position. The assertion below catches a list that is longer
  // than the other, but not a changed order.
  static const char32_t games[] = {0x2694,  0x1F3F0, 0x1F409, 0x1F3F9, 0x1F680, 0x1F3B4, 0x1F3AF,
                                   0x1F30C, 0x1F432, 0x1F5E1, 0x1F941, 0x1F43E, 0x1F9E9};
  static_assert(sizeof(games) / sizeof(games[0]) == sizeof(kGameIds) / sizeof(kGameIds[0]));
  bool ok = true;
  for (std::size_t i = 0; i < sizeof(kGameIds) / sizeof(kGameIds[0]); ++i) {
    for (int size : {25, 40}) {
      // Steps of 5 through 12 colours do not repeat before the thirteenth icon: i = 12 gives 61,
      // which is the same colour as 1 for i = 0.
      ok &= Save(SymbolTile(size, Palette(static_cast<int>(i) * 5 + 1), games[i]),
                 QString("%1/gameicon/%2_%3.png").arg(out).arg(kGameIds[i]).arg(size));
    }
  }
  return ok;
}

bool MakeCommonPictures(const QString& out) {
  QImage loading(32, 32, QImage::Format_ARGB32_Premultiplied);
  loading.fill(Qt::transparent);
  {
    QPainter p(&loading);
    p.setRenderHint(QPainter::Antialiasing);
    // Eight dots, 45 degrees apart on a circle of radius 11, grow from alpha 60 to 228, which
    // makes the ring look as if it turned.
    for (int i = 0; i < 8; ++i) {
      const double a = i * M_PI / 4;
      p.setBrush(QColor(0x4A, 0x90, 0xD9, 60 + i * 24));
      p.setPen(Qt::NoPen);
      p.drawEllipse(QPointF(16 + 11 * std::cos(a), 16 + 11 * std::sin(a)), 3, 3);
    }
  }
  QImage failed(48, 48, QImage::Format_ARGB32_Premultiplied);
  failed.fill(Qt::transparent);
  {
    QPainter p(&failed);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x9E, 0x9E, 0x9E), 2));
    p.setBrush(QColor(0xF2, 0xF2, 0xF2));
    p.drawRoundedRect(QRectF(4, 8, 40, 32), 4, 4);
    p.setBrush(QColor(0xBD, 0xBD, 0xBD));
    p.setPen(Qt::NoPen);
    QPolygonF hill({QPointF(8, 36), QPointF(20, 22), QPointF(28, 30), QPointF(34, 24), QPointF(40, 36)});
    p.drawPolygon(hill);
    p.setPen(QPen(QColor(0xE5, 0x39, 0x35), 3));
    // The red cross is drawn last, so it lies over the frame's upper right corner.
    p.drawLine(QPointF(30, 6), QPointF(44, 20));
    p.drawLine(QPointF(44, 6), QPointF(30, 20));
  }
  return Save(loading, out + "/common/loading.png") && Save(failed, out + "/common/failed.png");
}

// A chat bubble of 60 x height with its tail on the left or the right; the
// kit stretches it by the corners of the bubble table.
QImage Bubble(const QColor& fill, const QColor& border, bool right, int height = 40) {
  QImage image(60, height, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  // The body is 51 pixels wide on either side and leaves 8 for the tail. On the right it ends at
  // 52 and the tip is at 59; on the left it begins at 8 and the tip is at 1.
  const QRectF body = right ? QRectF(1, 1, 51, height - 2) : QRectF(8, 1, 51, height - 2);
  QPainterPath path;
  path.addRoundedRect(body, 8, 8);
  QPainterPath tail;
  // The base of the tail lies one pixel inside the body, so the two shapes overlap and can be
  // joined.
  if (right) {
    tail.moveTo(51, 12);
    tail.lineTo(59, 16);
    tail.lineTo(51, 21);
  } else {
    tail.moveTo(9, 12);
    tail.lineTo(1, 16);
    tail.lineTo(9, 21);
  }
  tail.closeSubpath();
  // Joined into one outline, so that the border does not run across the place where the tail meets
  // the body.
  path = path.united(tail);
  p.setBrush(fill);
  p.setPen(QPen(border, 1));
  p.drawPath(path);
  return image;
}

bool MakeBubbles(const QString& out) {
  // The colours of both sides and the table of one bubble. The corners in the table have to fit
  // the 60 x 40 picture: 18 + 12 leaves 30 columns to stretch, and 20 + 12 leaves 8 rows.
  struct Shipped {
    int id;
    QRgb left, right, border;
    const char* table;
  };
  // The display measures a line 8 pixels wider than it is and puts the
  // right padding after that: a received bubble's right padding is 7 less
  // than a sent bubble's left one (whose border is 1 pixel in), so both
  // show the same space beside the text.
  const Shipped shipped[] = {
      {1, 0xFFFFFFFF, 0xFFD2ECFF, 0xFFC8D4E0,
       "[Bubble]\r\nTextColor=0xFF333333\r\nMinWidth=60\r\nPaddingLeft=14\r\nPaddingRight=7\r\n"
       "CornerLeft=18\r\nCornerTop=20\r\nCornerRight=12\r\nCornerBottom=12\r\n"},
      {2, 0xFFFFF4D6, 0xFFFFE0A3, 0xFFE8C77A,
       "[Bubble]\r\nTextColor=0xFF5A3B00\r\nMinWidth=70\r\nPaddingLeft=16\r\nPaddingRight=9\r\n"
       "CornerLeft=18\r\nCornerTop=20\r\nCornerRight=12\r\nCornerBottom=12\r\n"},
  };
  bool ok = true;
  // One table serves both pictures, so left.png and right.png are stretched by the same corners.
  for (const Shipped& b : shipped) {
    const QString dir = QString("%1/bubble/%2").arg(out).arg(b.id);
    ok &= Save(Bubble(QColor::fromRgba(b.left), QColor::fromRgba(b.border), false), dir + "/left.png");
    ok &= Save(Bubble(QColor::fromRgba(b.right), QColor::fromRgba(b.border), true), dir + "/right.png");
    ok &= WriteBytes(dir + "/bubble.ini", b.table);
  }
  // Voice bubbles with words under the clip keep a 30-pixel top corner
  // and a 12-pixel bottom one: taller, so that a middle is left to stretch.
  constexpr int kVoiceHeight = 48;
  // With 48 rows, corners of 30 and 12 leave 6 to stretch; the usual 40 rows would be 2 short.
  ok &= Save(Bubble(QColor(0xFF, 0xFF, 0xFF), QColor(0xC8, 0xD4, 0xE0), false, kVoiceHeight),
             out + "/bubble/audio_left.png");
  ok &= Save(Bubble(QColor(0x9F, 0xE8, 0x8D), QColor(0x7C, 0xC4, 0x6B), true, kVoiceHeight),
             out + "/bubble/audio_right.png");
  return ok;
}

bool MakeSkins(const QString& out) {
  bool ok =
      WriteBytes(out + "/skin/1/skin.ini", "[Skin]\r\nBackground=0\r\nColor=0xFF2E8BCF\r\nTextColor=0xFFFFFFFF\r\n");
  // Background=1 needs the bk.png saved at the end. A table that promises a picture which is
  // missing loads as a skin without background.
  ok &= WriteBytes(out + "/skin/2/skin.ini", "[Skin]\r\nBackground=1\r\nColor=0xFF3C6E47\r\nTextColor=0xFFFFFFFF\r\n");
  // A hillside at dusk, as wide as the windows' background source.
  QImage bk(1100, 500, QImage::Format_RGB32);
  QPainter p(&bk);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, 0, 500);
  sky.setColorAt(0, QColor(0x2B, 0x4C, 0x7E));
  sky.setColorAt(0.6, QColor(0xF2, 0xA6, 0x5A));
  sky.setColorAt(1, QColor(0xF7, 0xD0, 0x8A));
  // A new QImage has undefined content, so the sky has to cover the whole picture before the hills
  // are drawn.
  p.fillRect(bk.rect(), sky);
  p.setPen(Qt::NoPen);
  // Three ridges from back to front. Each starts 60 pixels lower and is darker than the one
  // before, so it has to be painted later to cover its foot.
  for (int layer = 0; layer < 3; ++layer) {
    QPainterPath hill;
    hill.moveTo(0, 500);
    // 1100 is a multiple of 20, so the last point falls exactly on the right edge and no gap stays
    // there.
    for (int x = 0; x <= 1100; x += 20)
      hill.lineTo(x, 300 + layer * 60 + 40 * std::sin(x / (140.0 + layer * 40) + layer));
    hill.lineTo(1100, 500);
    hill.closeSubpath();
    p.setBrush(QColor(0x3C - layer * 10, 0x6E - layer * 12, 0x47 - layer * 8));
    p.drawPath(hill);
  }
  return ok && Save(bk, out + "/skin/2/bk.png");
}

// A ".cur" with one 32 x 32 image of 32 bits and its hot spot.
QByteArray Cursor(const QImage& picture, int hotX, int hotY) {
  // The loops below read 32 x 32 pixels, so the picture must be at least that large; a larger one
  // would lose the rest.
  const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
  QByteArray dib;
  // Writes the low byte first, as the format demands on every platform: 0x1234 becomes 34 12.
  auto put16 = [](QByteArray& b, int v) { b.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF)); };
  auto put32 = [&](QByteArray& b, quint32 v) { put16(b, v & 0xFFFF), put16(b, v >> 16); };
  // Start of the bitmap header, whose first field is its own length. The fields up to the bit
  // depth take 16 bytes, and the six zeros after them fill it up to 40.
  put32(dib, 40);
  put32(dib, 32);
  put32(dib, 64);  // colour and mask rows
  put16(dib, 1);
  put16(dib, 32);
  for (int i = 0; i < 6; ++i) put32(dib, 0);
  // Bitmap rows are stored from the bottom up. Written low byte first, an ARGB pixel ends up in
  // the order blue, green, red, alpha.
  for (int y = 31; y >= 0; --y) {
    for (int x = 0; x < 32; ++x) put32(dib, image.pixel(x, y));
  }
  for (int y = 31; y >= 0; --y) {  // AND mask: 1 where transparent
    // 32 pixels make 4 bytes, which is already the multiple of four a mask row must have, so no
    // padding is needed.
    for (int byte = 0; byte < 4; ++byte) {
      int bits = 0;
      for (int bit = 0; bit < 8; ++bit) {
        // The leftmost pixel of a group of eight is the highest bit.
        if (qAlpha(image.pixel(byte * 8 + bit, y)) == 0) bits |= 0x80 >> bit;
      }
      dib.append(char(bits));
    }
  }
  QByteArray file;
  put16(file, 0);
  put16(file, 2);  // cursor
  put16(file, 1);
  file.append(char(32)).append(char(32)).append(char(0)).append(char(0));
  // The hot spot goes where an icon would have its planes and bit depth, so the type 2 above
  // decides how these four bytes are read.
  put16(file, hotX);
  put16(file, hotY);
  // Always 4264 for this size: 40 for the header, 4096 of colour and 128 of mask.
  put32(file, dib.size());
  // Where the bitmap begins: 6 bytes of file header plus one directory entry of 16.
  put32(file, 22);
  return file + dib;
}

bool MakeCursors(const QString& out) {
  auto canvas = [] {
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    return image;
  };
  QImage arrow = canvas(), move = canvas(), pen = canvas();
  {
    QPainter p(&arrow);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::white);
    p.setPen(QPen(Qt::black, 1.2));
    // The tip is the corner at (1, 1), the same point that is passed as hot spot when the file is
    // written.
    p.drawPolygon(QPolygonF({QPointF(1, 1), QPointF(1, 22), QPointF(6.5, 17), QPointF(10, 25), QPointF(13.5, 23.5),
                             QPointF(10, 16), QPointF(17, 16)}));
  }
  {
    QPainter p(&move);
    p.setRenderHint(QPainter::Antialiasing);
    // A wide white line under a thin black one leaves a white edge, so the cross can be seen on
    // dark and light ground.
    p.setPen(QPen(Qt::white, 4));
    p.drawLine(16, 3, 16, 29);
    p.drawLine(3, 16, 29, 16);
    p.setPen(QPen(Qt::black, 2));
    p.drawLine(16, 3, 16, 29);
    p.drawLine(3, 16, 29, 16);
    p.setBrush(Qt::black);
    p.setPen(Qt::NoPen);
    for (QPolygonF head : {QPolygonF({QPointF(16, 1), QPointF(11, 7), QPointF(21, 7)}),
                           QPolygonF({QPointF(16, 31), QPointF(11, 25), QPointF(21, 25)}),
                           QPolygonF({QPointF(1, 16), QPointF(7, 11), QPointF(7, 21)}),
                           QPolygonF({QPointF(31, 16), QPointF(25, 11), QPointF(25, 21)})})
      p.drawPolygon(head);
  }
  {
    QPainter p(&pen);
    p.setRenderHint(QPainter::Antialiasing);
    // Moves the origin to (2, 30), the hot spot, and turns the x axis up to the right. The pen can
    // then be drawn lying flat with its tip at (0, 0).
    p.translate(2, 30);
    p.rotate(-45);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(QColor(0xFF, 0xC1, 0x07));
    p.drawRect(QRectF(6, -3, 22, 6));
    p.setBrush(QColor(0xF5, 0xDE, 0xB3));
    p.drawPolygon(QPolygonF({QPointF(0, 0), QPointF(6, -3), QPointF(6, 3)}));
  }
  return WriteBytes(out + "/cursor/1.cur", Cursor(arrow, 1, 1)) &&
         WriteBytes(out + "/cursor/6.cur", Cursor(move, 16, 16)) &&
         WriteBytes(out + "/cursor/7.cur", Cursor(pen, 2, 30));
}

// 16-bit mono PCM at 16 kHz: each note (Hz, ms) with a soft attack and decay.
QByteArray Wave(const std::vector<std::pair<double, int>>& notes) {
  constexpr int kRate = 16000;
  std::vector<qint16> samples;
  for (const auto& [hz, ms] : notes) {
    // The number of samples for the note: 300 ms give 4800.
    const int n = kRate * ms / 1000;
    for (int i = 0; i < n; ++i) {
      const double t = double(i) / kRate;
      // The attack takes 160 samples, which is 10 ms, and the decay falls to about a twentieth by
      // the end of the note. Starting or stopping at full strength would be heard as a click.
      const double envelope = std::min(1.0, i / 160.0) * std::exp(-3.0 * i / n);
      // A tone and its octave at 0.3 of the strength; a frequency of 0 stands for a rest.
      const double v =
          hz > 0 ? 0.45 * envelope * (std::sin(2 * M_PI * hz * t) + 0.3 * std::sin(4 * M_PI * hz * t)) : 0.0;
      // The two sines together can reach 1.3. Dividing by that and keeping the factor 0.45 holds
      // samples within about 14745, well inside 16 bits.
      samples.push_back(static_cast<qint16>(std::lround(v * 32767 / 1.3)));
    }
  }
  QByteArray file;
  auto put16 = [&file](int v) { file.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF)); };
  auto put32 = [&](quint32 v) { put16(v & 0xFFFF), put16(v >> 16); };
  // Two bytes per sample. The test sound lasts 2700 ms, so it has 43200 samples and 86400 bytes.
  const quint32 bytes = static_cast<quint32>(samples.size() * 2);
  file.append("RIFF");
  // The length counts what follows this field: the 44 bytes of header less the first 8, plus the
  // samples.
  put32(36 + bytes);
  file.append("WAVEfmt ");
  // The format chunk has 16 bytes: plain PCM, one channel, the rate, bytes per second, bytes per
  // sample frame and bits per sample. The rate times 2 and the 2 after it must change if the
  // sample size or the number of channels does.
  put32(16);
  put16(1);
  put16(1);
  put32(kRate);
  put32(kRate * 2);
  put16(2);
  put16(16);
  file.append("data");
  put32(bytes);
  for (qint16 s : samples) put16(s);
  return file;
}

bool MakeSounds(const QString& out) {
  return WriteBytes(out + "/sound/test.wav", Wave({{523.25, 300},
                                                   {659.25, 300},
                                                   {783.99, 300},
                                                   {1046.5, 600},
                                                   {0, 200},
                                                   {783.99, 300},
                                                   {1046.5, 700}})) &&
         WriteBytes(out + "/sound/alert.wav", Wave({{880, 140}, {1318.5, 260}}));
}

// Uncompressed 32-bit TGA, top-left origin.
QByteArray Tga(const QImage& picture) {
  const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
  // The header starts as zeros, so the fields not set below mean no colour map, no name and no
  // offset.
  QByteArray file(18, '\0');
  // Type 2 is uncompressed true colour.
  file[2] = 2;
  // Width and height are two bytes each, low byte first; 28 pixels give 1C 00.
  file[12] = char(image.width() & 0xFF);
  file[13] = char(image.width() >> 8);
  file[14] = char(image.height() & 0xFF);
  file[15] = char(image.height() >> 8);
  file[16] = 32;
  file[17] = 0x28;  // 8 alpha bits, top-left origin
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QRgb c = image.pixel(x, y);
      // TGA stores a pixel as blue, green, red, alpha. A 28 x 28 frame takes 18 + 3136 bytes.
      file.append(char(qBlue(c))).append(char(qGreen(c))).append(char(qRed(c))).append(char(qAlpha(c)));
    }
  }
  return file;
}

// The frame number indexes kScale and must be 0, 1 or 2.
QImage EmotionFrame(const setvara::EmotionGlyph& e, int frame) {
  // A small bounce: the glyph grows, settles and rests.
  static const double kScale[] = {0.86, 1.0, 0.93};
  QImage image(kEmotionSize, kEmotionSize, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  // The scales give 24, 28 and 26 pixels in turn.
  const int size = static_cast<int>(std::lround(kEmotionSize * kScale[frame]));
  const QImage glyph = DrawEmoji(Glyph(e.glyph), size);
  // Centred across but standing on the lower edge, so that the glyph grows upwards and does not
  // jump.
  p.drawImage((kEmotionSize - glyph.width()) / 2, kEmotionSize - glyph.height(), glyph);
  // A mark other than 0 is drawn as a number in a red disc at the top right. The disc keeps its
  // size and place over the three frames while the glyph below changes.
  if (e.mark) {
    p.setRenderHint(QPainter::Antialiasing);
    QFont font;
    font.setPixelSize(13);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xD3, 0x2F, 0x2F));
    p.drawEllipse(QRectF(kEmotionSize - 14, 0, 14, 14));
    p.setPen(Qt::white);
    p.drawText(QRectF(kEmotionSize - 14, 0, 14, 14), Qt::AlignCenter, QString::number(e.mark));
  }
  return image;
}

bool AddToZip(zip_t* zip, const QString& name, const QByteArray& bytes) {
  void* copy = std::malloc(bytes.size());
  std::memcpy(copy, bytes.data(), bytes.size());
  // libzip reads the data when the archive is closed, long after the caller's temporary is gone,
  // so it gets a copy. The last argument 1 makes it free that copy itself.
  zip_source_t* source = zip_source_buffer(zip, copy, bytes.size(), 1);
  if (!source) return false;
  if (zip_file_add(zip, name.toUtf8().constData(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
    // The archive takes over the source only if adding it succeeds; otherwise it has to be freed
    // here.
    zip_source_free(source);
    return false;
  }
  return true;
}

bool MakeEmotions(const QString& out) {
  const QString archive = out + "/emotion/system.zip";
  QDir().mkpath(out + "/emotion");
  QFile::remove(archive);
  int error = 0;
  zip_t* zip = zip_open(archive.toUtf8().constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!zip) return false;
  bool ok = true;
  static const int kDurations[] = {120, 160, 400};
  for (const setvara::EmotionGlyph& e : setvara::kEmotions) {
    // Builds the index next to the frames: a first line SPR1, then one line per frame with entry
    // name and duration, such as "frame 183/0.tga 120". ParseEmotionPath reads this form and
    // refuses other headers, so both sides have to change together.
    QByteArray spr = "SPR1\n";
    for (int frame = 0; frame < 3; ++frame) {
      const QImage image = EmotionFrame(e, frame);
      const QString entry = QString("%1/%2.tga").arg(e.id).arg(frame);
      ok &= AddToZip(zip, entry, Tga(image));
      spr += QString("frame %1 %2\n").arg(entry).arg(kDurations[frame]).toUtf8();
      // Frame 1 has scale 1.0 and is also saved as a loose PNG, the still picture of the emotion.
      if (frame == 1) ok &= Save(image, QString("%1/emotion/%2.png").arg(out).arg(e.id));
    }
    ok &= AddToZip(zip, QString("%1.spr").arg(e.id), spr);
  }
  // The entries are written only now, so errors with the disk show up here. A failed close leaves
  // the archive open, and it must be discarded to free it.
  if (zip_close(zip) != 0) {
    zip_discard(zip);
    return false;
  }
  return ok;
}

// Fully-qualified sequences of a few groups of the emoji test file.
bool MakeEmoji(const QString& out, const QString& testFile) {
  QFile in(testFile);
  if (!in.open(QIODevice::ReadOnly | QIODevice::Text)) {
    std::fprintf(stderr, "cannot read %s\n", qPrintable(testFile));
    return false;
  }
  QTextStream lines(&in);
  QString group;
  QByteArray table = "# Emoji staged with the skin: code points in hex, joined by \"-\"; <name>.png beside.\n";
  bool ok = true;
  int count = 0;
  while (!lines.atEnd()) {
    const QString line = lines.readLine();
    // Has to come before the test for comments below, because a group line starts with # as well.
    if (line.startsWith("# group: ")) {
      group = line.mid(9).trimmed();
      continue;
    }
    const bool wanted =
        std::any_of(std::begin(kEmojiGroups), std::end(kEmojiGroups), [&group](const char* g) { return group == g; });
    // Other forms of the same emoji are also listed in the file; taking the fully-qualified ones
    // alone gives one picture for each.
    if (!wanted || line.startsWith('#') || !line.contains("; fully-qualified")) continue;
    // The code points stand before the semicolon, so "1F600 ; fully-qualified" gives 1F600.
    const QStringList points = line.section(';', 0, 0).trimmed().split(' ', Qt::SkipEmptyParts);
    QString text, name;
    for (const QString& hex : points) {
      const char32_t cp = hex.toUInt(nullptr, 16);
      text += Glyph(cp);
      // The name keeps each code point in small letters, selectors included, as in 2764-fe0f, even
      // if DrawEmoji leaves a selector out when it draws.
      name += (name.isEmpty() ? "" : "-") + hex.toLower();
    }
    ok &= Save(DrawEmoji(text, kEmojiSize), out + "/emoji/" + name + ".png");
    table += name.toUtf8() + "\n";
    ++count;
  }
  ok &= WriteBytes(out + "/emoji/emoji.txt", table);
  // A file without one wanted line, such as a wrong one, would otherwise pass as success with an
  // empty table.
  return ok && count > 0;
}

// The contact sheet: heads, emotion frames, bubbles, cursors and a line of
// emoji, for a person to look at.
int MakeSheet(const QString& res, const QString& png) {
  QImage sheet(1040, 1120, QImage::Format_ARGB32_Premultiplied);
  sheet.fill(QColor(0xF4, 0xF6, 0xF8));
  QPainter p(&sheet);
  QFont title;
  title.setPixelSize(14);
  title.setBold(true);
  // Shared by the two helpers below: both draw at y and move it down past what they drew, so the
  // order of the calls is the layout.
  int y = 10;
  auto heading = [&](const QString& text) {
    p.setFont(title);
    p.setPen(QColor(0x33, 0x33, 0x33));
    p.drawText(10, y + 14, text);
    y += 22;
  };
  auto row = [&](const QStringList& files, int size, int perLine) {
    int x = 10, n = 0;
    for (const QString& f : files) {
      QImage image(f);
      // A picture that is missing or cannot be read shows as a red square, so a gap is seen at
      // once.
      if (image.isNull()) image = QImage(size, size, QImage::Format_ARGB32), image.fill(Qt::red);
      p.drawImage(QRect(x, y, size, size), image);
      x += size + 4;
      // After a full line the position moves down here. A last line that is not full is finished
      // after the loop, so an exact multiple of perLine adds no empty line.
      if (++n % perLine == 0) x = 10, y += size + 4;
    }
    if (n % perLine) y += size + 4;
    y += 6;
  };
  QStringList own, group, faction, games, emotions, emoji;
  for (int id = 256; id <= 285; ++id) own << QString("%1/head/user/%2_40.png").arg(res).arg(id);
  for (int id = 512; id <= 579; ++id) own << QString("%1/head/user/%2_40.png").arg(res).arg(id);
  for (int id = 256; id <= 272; ++id) group << QString("%1/head/group/%2_40.png").arg(res).arg(id);
  faction << res + "/head/faction/0_40.png";
  for (int id = 256; id <= 272; ++id) faction << QString("%1/head/faction/%2_40.png").arg(res).arg(id);
  for (int id : kGameIds) games << QString("%1/gameicon/%2_40.png").arg(res).arg(id);
  for (const setvara::EmotionGlyph& e : setvara::kEmotions) emotions << QString("%1/emotion/%2.png").arg(res).arg(e.id);
  {
    // In the table's order, which is the emoji test file's.
    QFile table(res + "/emoji/emoji.txt");
    table.open(QIODevice::ReadOnly | QIODevice::Text);
    // 36 is also the line length given to row, so the sample fills a single line.
    while (!table.atEnd() && emoji.size() < 36) {
      const QString line = QString::fromUtf8(table.readLine()).trimmed();
      if (!line.isEmpty() && !line.startsWith('#')) emoji << res + "/emoji/" + line + ".png";
    }
  }

  heading("Own heads 256-285, 512-579 (40 px)");
  // 23 pictures of 40 pixels with gaps of 4 take 1012 pixels and fit the width of 1040.
  row(own, 40, 23);
  heading("Group heads 256-272, faction heads 0, 256-272");
  row(group + faction, 40, 23);
  heading("Discussion group, recommendations, system messages (20, 40, 60, 100); game icons");
  {
    int x = 10;
    for (int size : kHeadClasses) {
      for (const char* c : {"tmpgroup", "recommend", "sysmsg"}) {
        p.drawImage(QRect(x, y, size, size), QImage(QString("%1/head/common/%2_%3.png").arg(res, c).arg(size)));
        x += size + 4;
      }
    }
    for (const QString& g : games) p.drawImage(QRect(x, y, 40, 40), QImage(g)), x += 44;
    y += 110;
  }
  heading("System emotions (first frames, 28 px)");
  row(emotions, 28, 30);
  heading("Bubbles 1, 2 and voice bubbles; loading and failed; cursors 1, 6, 7");
  {
    int x = 10;
    for (const char* b : {"1/left", "1/right", "2/left", "2/right", "audio_left", "audio_right"}) {
      p.drawImage(QRect(x, y, 120, 80), QImage(res + "/bubble/" + QString(b) + ".png"));
      x += 126;
    }
    p.drawImage(QRect(x, y, 32, 32), QImage(res + "/common/loading.png"));
    p.drawImage(QRect(x + 40, y, 48, 48), QImage(res + "/common/failed.png"));
    x += 96;
    for (int id : {1, 6, 7}) {
      // A grey ground makes the white parts of the cursors visible.
      p.fillRect(QRect(x, y, 32, 32), QColor(0xDD, 0xDD, 0xDD));
      p.drawImage(x, y, QImage(QString("%1/cursor/%2.cur").arg(res).arg(id)));
      x += 38;
    }
    y += 90;
  }
  heading("Emoji (24 px)");
  row(emoji, 24, 36);
  heading("Skin 2 background");
  p.drawImage(QRect(10, y, 440, 200), QImage(res + "/skin/2/bk.png"));
  // The painter has to finish before the image is copied.
  p.end();
  QDir().mkpath(QFileInfo(png).path());
  // Cuts the sheet below the last picture, which is 200 high, with 10 pixels to spare. The result
  // is the exit code, so 0 means success.
  return sheet.copy(0, 0, 1040, y + 210).save(png) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Fonts and text drawing in Qt need the application object, so it comes before anything else.
  QGuiApplication app(argc, argv);
  // Tested first, because both forms have three arguments and --sheet would otherwise be taken for
  // the output folder. This form only reads finished pictures and needs no emoji font.
  if (argc == 4 && QString(argv[1]) == "--sheet") return MakeSheet(argv[2], argv[3]);
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <out> <emoji-test.txt> <emoji font> | --sheet <res> <png>\n", argv[0]);
    return 2;
  }
  const int font = QFontDatabase::addApplicationFont(argv[3]);
  // The id is negative if the file cannot be loaded. A font without a family name is refused too,
  // since DrawEmoji picks it by that name.
  if (font < 0 || QFontDatabase::applicationFontFamilies(font).isEmpty()) {
    std::fprintf(stderr, "cannot load the emoji font %s\n", argv[3]);
    return 1;
  }
  g_emojiFamily = QFontDatabase::applicationFontFamilies(font).first();
  const QString out = argv[1];
  // The groups run in turn and the first one that fails stops the rest, so after an exit code of 1
  // the folder may be incomplete. Wrong arguments give 2.
  const bool ok = MakeHeads(out) && MakeGameIcons(out) && MakeCommonPictures(out) && MakeBubbles(out) &&
                  MakeSkins(out) && MakeCursors(out) && MakeSounds(out) && MakeEmotions(out) && MakeEmoji(out, argv[2]);
  return ok ? 0 : 1;
}
