// Draws the chat windows' pictures into skins/im/chat; run by hand when they change:
//   colloq_chat_images <repo>/skins/im/chat
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <functional>

namespace {

// Paints one square picture and writes it into dir, which must already exist because QImage::save
// creates no folders. The suffix of name picks the file format.
void Save(const QString& dir, const char* name, int size, const std::function<void(QPainter&)>& draw) {
  QImage image(size, size, QImage::Format_ARGB32);
  // A new QImage holds undefined pixels, so whatever draw leaves untouched has to be cleared
  // first.
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  draw(p);
  p.end();
  image.save(dir + "/" + name);
}

// A rounded tile with a white bust on it.
void Head(QPainter& p, int size, QColor colour, int people) {
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  p.drawRoundedRect(QRectF(0, 0, size, size), size / 6.0, size / 6.0);
  p.setBrush(Qt::white);
  for (int i = 0; i < people; ++i) {
    // Two people in a 48 tile get centres 16.32 and 31.68 with radius 6.24: the heads stay apart
    // while the shoulders, 11.86 to each side, overlap. The factors suit one or two people; a
    // third centre would land at 0.98 of the width.
    const double cx = people == 1 ? size / 2.0 : size * (0.34 + 0.32 * i);
    const double r = size * (people == 1 ? 0.17 : 0.13);
    p.drawEllipse(QPointF(cx, size * 0.38), r, r);
    QPainterPath body;
    body.addEllipse(QPointF(cx, size * 0.95), r * 1.9, r * 1.6);
    // The shoulder ellipse reaches below the tile, in a 36 tile from about 24.4 to 44, so it is
    // cut to the background's rounded outline and the corners stay transparent.
    p.drawPath(body.intersected([&] {
      QPainterPath clip;
      clip.addRoundedRect(QRectF(0, 0, size, size), size / 6.0, size / 6.0);
      return clip;
    }()));
  }
}

void Tool(QPainter& p, const std::function<void(QPainter&)>& draw) {
  p.setPen(QPen(QColor("#5A6B7D"), 1.6));
  p.setBrush(Qt::NoBrush);
  draw(p);
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  const QString dir = argc > 1 ? argv[1] : ".";
  Save(dir, "head_peer.png", 36, [](QPainter& p) { Head(p, 36, QColor("#4A90D9"), 1); });
  Save(dir, "head_self.png", 36, [](QPainter& p) { Head(p, 36, QColor("#E58A3A"), 1); });
  Save(dir, "head_big.png", 48, [](QPainter& p) { Head(p, 48, QColor("#4A90D9"), 1); });
  Save(dir, "head_group.png", 48, [](QPainter& p) { Head(p, 48, QColor("#3AAE7A"), 2); });
  Save(dir, "tool_face.png", 24, [](QPainter& p) {
    Tool(p, [](QPainter& q) {
      q.drawEllipse(QPointF(12, 12), 8, 8);
      // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock; 200 to
      // 340 degrees is the lower curve, a smile.
      q.drawArc(QRectF(8, 9, 8, 7), 200 * 16, 140 * 16);
      q.drawPoint(QPointF(9.5, 10));
      q.drawPoint(QPointF(14.5, 10));
    });
  });
  Save(dir, "tool_image.png", 24, [](QPainter& p) {
    Tool(p, [](QPainter& q) {
      q.drawRoundedRect(QRectF(3.5, 5.5, 17, 13), 2, 2);
      q.drawPolyline(QPolygonF({QPointF(5, 17), QPointF(10, 11), QPointF(13, 14), QPointF(15, 12), QPointF(19, 17)}));
      q.drawEllipse(QPointF(16, 9), 1.5, 1.5);
    });
  });
  Save(dir, "tool_history.png", 24, [](QPainter& p) {
    Tool(p, [](QPainter& q) {
      q.drawEllipse(QPointF(12, 12), 8, 8);
      q.drawLine(QPointF(12, 12), QPointF(12, 7));
      q.drawLine(QPointF(12, 12), QPointF(16, 14));
    });
  });
  Save(dir, "tool_profile.png", 24, [](QPainter& p) {
    Tool(p, [](QPainter& q) {
      q.drawEllipse(QPointF(12, 8), 4, 4);
      // Just the upper half of the ellipse is drawn, y 13 to 20, so its box may run past the 24
      // pixel canvas.
      q.drawArc(QRectF(4, 13, 16, 14), 0, 180 * 16);
    });
  });
  Save(dir, "close.png", 24, [](QPainter& p) {
    p.setPen(QPen(Qt::white, 1.8));
    p.drawLine(QPointF(7, 7), QPointF(17, 17));
    p.drawLine(QPointF(17, 7), QPointF(7, 17));
  });
  Save(dir, "min.png", 24, [](QPainter& p) {
    p.setPen(QPen(Qt::white, 1.8));
    p.drawLine(QPointF(7, 13), QPointF(17, 13));
  });
  return 0;
}
