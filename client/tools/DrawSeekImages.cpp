// Draws the find dialog's add and join buttons of the IM skin into a skin
// folder:
//   client_draw_seek_images <skin/im folder>
// The pictures are committed; run this again after changing a drawing.

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstdio>

namespace {

bool Button(const QString& root, const char* name, QColor fill) {
  QImage img(12, 12, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  {
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(0, 0, 12, 12), 2.5, 2.5);
  }
  QDir().mkpath(root + "/seekfriendgroup");
  if (img.save(root + "/seekfriendgroup/" + name)) return true;
  std::fprintf(stderr, "cannot write %s\n", name);
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: client_draw_seek_images <skin/im folder>\n");
    return 2;
  }
  const QString root = QString::fromLocal8Bit(argv[1]);
  const bool ok = Button(root, "btn_add_0.png", QColor(0x2E, 0xA8, 0xE6)) &&
                  Button(root, "btn_add_1.png", QColor(0x4C, 0xBC, 0xF2)) &&
                  Button(root, "btn_add_2.png", QColor(0x1E, 0x8C, 0xC4)) &&
                  // A muted slate under the full group's pale blue text (#BDE4F3), 4.5:1.
                  Button(root, "btn_add_d.png", QColor(0x43, 0x64, 0x79));
  return ok ? 0 : 1;
}
