// Draws the pictures of the chat rich edit's objects (skins/im/editbase):
// voice switches and bubble, the playing animation, the history tip, the
// notice card, the mention background, the selection mark, the resend mark, the voice-to-words
// button and its animation, and (in ../main) the unplayed-voice dot. Run by hand when they change:
//   make_edit_images <skins/im/editbase>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>
#include <vector>

namespace {

const QColor kBlue(0x21, 0x84, 0xE8);
const QColor kBlueHot(0x0F, 0x6C, 0xCC);
QString g_out;

QImage Canvas(int w, int h) {
  QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  return img;
}

bool Save(const QImage& img, const char* name) {
  const bool ok = img.save(g_out + "/" + name, "PNG");
  if (!ok) std::fprintf(stderr, "cannot write %s\n", name);
  return ok;
}

// A round switch: a filled circle with a play triangle or a stop square.
// `inset` keeps the round switch inside a pill drawn behind it at the same size.
QImage Switch(int size, bool stop, bool hot, int inset = 0) {
  QImage img = Canvas(size, size);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(hot ? kBlueHot : kBlue);
  p.drawEllipse(QRectF(inset + 0.5, inset + 0.5, size - 2 * inset - 1, size - 2 * inset - 1));
  p.setBrush(Qt::white);
  const double c = size / 2.0, r = (size - 2 * inset) * 0.22;
  if (stop) {
    p.drawRoundedRect(QRectF(c - r, c - r, 2 * r, 2 * r), 1, 1);
  } else {
    QPainterPath tri;
    tri.moveTo(c - r * 0.8, c - r * 1.15);
    tri.lineTo(c + r * 1.25, c);
    tri.lineTo(c - r * 0.8, c + r * 1.15);
    tri.closeSubpath();
    p.drawPath(tri);
  }
  return img;
}

// Sound waves: a dot and up to three arcs, on white for the GIF palette.
QImage Waves(int arcs) {
  QImage img(23, 18, QImage::Format_ARGB32);
  img.fill(Qt::white);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(kBlue);
  p.setPen(Qt::NoPen);
  p.drawEllipse(QRectF(3, 7, 4, 4));
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(kBlue, 1.8, Qt::SolidLine, Qt::RoundCap));
  for (int i = 1; i <= arcs; ++i) {
    const double r = 4.0 * i + 1;
    p.drawArc(QRectF(5 - r, 9 - r, 2 * r, 2 * r), -50 * 16, 100 * 16);
  }
  return img;
}

// GIF with a fixed palette (index 0 transparent white), LZW kept simple:
// a clear code before the code table grows past 9 bits.
void PutWord(std::vector<unsigned char>& out, int v) {
  out.push_back(static_cast<unsigned char>(v & 0xFF));
  out.push_back(static_cast<unsigned char>(v >> 8));
}

std::vector<unsigned char> Lzw(const std::vector<unsigned char>& pixels) {
  std::vector<unsigned char> bytes;
  unsigned acc = 0;
  int bits = 0;
  auto putCode = [&](int code) {
    acc |= static_cast<unsigned>(code) << bits;
    bits += 9;
    while (bits >= 8) {
      bytes.push_back(static_cast<unsigned char>(acc & 0xFF));
      acc >>= 8;
      bits -= 8;
    }
  };
  const int clear = 256, end = 257;
  int sinceClear = 0;
  putCode(clear);
  for (unsigned char px : pixels) {
    putCode(px);
    if (++sinceClear == 250) {
      putCode(clear);
      sinceClear = 0;
    }
  }
  putCode(end);
  if (bits > 0) bytes.push_back(static_cast<unsigned char>(acc & 0xFF));
  return bytes;
}

bool SaveGif(const std::vector<QImage>& frames, int delayCs, const char* name) {
  // Palette: white (transparent) then shades from white to the blue.
  std::vector<QRgb> palette;
  for (int i = 0; i < 256; ++i) {
    const double t = i / 255.0;
    palette.push_back(qRgb(static_cast<int>(255 + (kBlue.red() - 255) * t), static_cast<int>(255 + (kBlue.green() - 255) * t),
                           static_cast<int>(255 + (kBlue.blue() - 255) * t)));
  }
  const int w = frames[0].width(), h = frames[0].height();
  std::vector<unsigned char> out = {'G', 'I', 'F', '8', '9', 'a'};
  PutWord(out, w);
  PutWord(out, h);
  out.insert(out.end(), {0xF7, 0, 0});
  for (QRgb c : palette) out.insert(out.end(), {static_cast<unsigned char>(qRed(c)), static_cast<unsigned char>(qGreen(c)), static_cast<unsigned char>(qBlue(c))});
  const unsigned char loop[] = {0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 0, 0, 0};
  out.insert(out.end(), loop, loop + sizeof(loop));
  for (const QImage& f : frames) {
    out.insert(out.end(), {0x21, 0xF9, 4, 0x09});
    PutWord(out, delayCs);
    out.insert(out.end(), {0, 0});
    out.push_back(0x2C);
    PutWord(out, 0);
    PutWord(out, 0);
    PutWord(out, w);
    PutWord(out, h);
    out.push_back(0);
    std::vector<unsigned char> pixels;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // How far the pixel is from white towards the blue.
        const QRgb c = f.pixel(x, y);
        const int t = std::min(255, (255 - qRed(c)) * 255 / std::max(1, 255 - kBlue.red()));
        pixels.push_back(static_cast<unsigned char>(std::max(0, t)));
      }
    out.push_back(8);
    const std::vector<unsigned char> data = Lzw(pixels);
    for (size_t i = 0; i < data.size(); i += 255) {
      const size_t n = std::min<size_t>(255, data.size() - i);
      out.push_back(static_cast<unsigned char>(n));
      out.insert(out.end(), data.begin() + static_cast<long>(i), data.begin() + static_cast<long>(i + n));
    }
    out.push_back(0);
  }
  out.push_back(0x3B);
  QFile file(g_out + "/" + name);
  if (!file.open(QIODevice::WriteOnly)) return false;
  return file.write(reinterpret_cast<const char*>(out.data()), static_cast<qint64>(out.size())) == static_cast<qint64>(out.size());
}

QImage RoundBox(int w, int h, double radius, QColor fill, QColor border) {
  QImage img = Canvas(w, h);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(border.isValid() ? QPen(border, 1) : QPen(Qt::NoPen));
  p.setBrush(fill);
  p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), radius, radius);
  return img;
}

QImage HistoryTip() {
  QImage img = Canvas(150, 20);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xE9, 0xEE, 0xF3));
  p.drawRoundedRect(QRectF(0, 0, 150, 20), 10, 10);
  QFont font("Noto Sans CJK SC");
  font.setPixelSize(12);
  p.setFont(font);
  p.setPen(QColor(0x8A, 0x96, 0xA3));
  p.drawText(QRect(0, 0, 150, 20), Qt::AlignCenter, QString::fromUtf8("以上是历史消息"));
  return img;
}

QImage NoticeCard() {
  QImage img = Canvas(90, 90);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(0xD8, 0xE1, 0xEA), 1));
  p.setBrush(Qt::white);
  p.drawRoundedRect(QRectF(0.5, 0.5, 89, 89), 6, 6);
  // The footer strip under the divider: 40 pixels, the bottom corner.
  p.setPen(QPen(QColor(0xE6, 0xEB, 0xF0), 1));
  p.drawLine(QPointF(10, 59.5), QPointF(80, 59.5));
  return img;
}

// The red round mark with "!" of a message that failed to go out.
QImage FailedMark() {
  QImage img = Canvas(16, 16);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xE8, 0x3B, 0x3B));
  p.drawEllipse(QRectF(0.5, 0.5, 15, 15));
  p.setBrush(Qt::white);
  p.drawRoundedRect(QRectF(7, 3.5, 2, 6), 1, 1);
  p.drawEllipse(QRectF(7, 11, 2, 2));
  return img;
}

// The small red dot beside a voice message nobody played yet.
QImage UnplayedDot() {
  QImage img = Canvas(8, 8);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xF0, 0x44, 0x3C));
  p.drawEllipse(QRectF(0.5, 0.5, 7, 7));
  return img;
}

// The voice-to-words button: a rounded square with the character for "text".
QImage WordsButton(QColor fill, QColor ink) {
  QImage img = Canvas(21, 21);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(0xC5, 0xD0, 0xDC), 1));
  p.setBrush(fill);
  p.drawRoundedRect(QRectF(0.5, 0.5, 20, 20), 4, 4);
  QFont font("Noto Sans CJK SC");
  font.setPixelSize(13);
  p.setFont(font);
  p.setPen(ink);
  p.drawText(QRect(0, 0, 21, 21), Qt::AlignCenter, QString::fromUtf8("文"));
  return img;
}

// A turning arc for "converting", on white for the GIF palette.
QImage Spinner(int step) {
  QImage img(21, 21, QImage::Format_ARGB32);
  img.fill(Qt::white);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(kBlue, 2.2, Qt::SolidLine, Qt::RoundCap));
  p.drawArc(QRectF(4, 4, 13, 13), (90 - step * 90) * 16, -270 * 16);
  return img;
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_edit_images <folder>\n");
    return 2;
  }
  g_out = QString::fromLocal8Bit(argv[1]);
  bool ok = true;
  ok &= Save(Switch(18, false, false), "audio_play0.png");
  ok &= Save(Switch(18, false, true), "audio_play1.png");
  ok &= Save(Switch(18, true, false), "audio_stop0.png");
  ok &= Save(Switch(18, true, true), "audio_stop1.png");
  ok &= Save(Switch(23, false, false, 2), "audio_big_play0.png");
  ok &= Save(Switch(23, false, true, 2), "audio_big_play1.png");
  ok &= Save(Switch(23, true, false, 2), "audio_big_stop0.png");
  ok &= Save(Switch(23, true, true, 2), "audio_big_stop1.png");
  QImage line = Canvas(21, 18);
  {
    QPainter p(&line);
    p.fillRect(QRect(10, 2, 1, 14), QColor(0xB8, 0xC4, 0xD0));
  }
  ok &= Save(line, "audio_line.png");
  ok &= Save(RoundBox(40, 23, 11, QColor(0xE8, 0xF1, 0xFC), QColor(0xC5, 0xDA, 0xF3)), "audio_bg.png");
  ok &= Save(RoundBox(24, 20, 5, QColor(0xE3, 0xEF, 0xFD), QColor()), "@bg.png");
  ok &= Save(RoundBox(12, 12, 3, QColor(0x33, 0x99, 0xFF, 0x48), QColor(0x33, 0x99, 0xFF, 0xB0)), "selection.png");
  ok &= Save(HistoryTip(), "history_tip.png");
  ok &= Save(NoticeCard(), "group_notice_ole.png");
  ok &= SaveGif({Waves(1), Waves(2), Waves(3)}, 30, "audio.gif");
  ok &= Save(FailedMark(), "tips.png");
  ok &= Save(WordsButton(Qt::white, QColor(0x66, 0x70, 0x7A)), "audio2words0.png");
  ok &= Save(WordsButton(QColor(0xEE, 0xF5, 0xFD), kBlue), "audio2words1.png");
  ok &= Save(WordsButton(QColor(0xDC, 0xEA, 0xFA), kBlueHot), "audio2words2.png");
  ok &= SaveGif({Spinner(0), Spinner(1), Spinner(2), Spinner(3)}, 12, "audio2words.gif");
  ok &= Save(UnplayedDot(), "../main/audio_warn.png");
  return ok ? 0 : 1;
}
