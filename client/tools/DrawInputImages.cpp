// Draws the pictures of the main window's menus and of the saved-account
// drop-down into a skin folder:
//   client_draw_input_images <skin/im folder>
// The pictures are committed; run this again after changing a drawing.

#include <QGuiApplication>
#include <QPainterPath>
#include <QPolygonF>
#include <cmath>

#include "DrawSupport.h"

namespace {

using drawtool::Save;

// Paints small vector pictures and stores them as PNG files below the folder named on the command
// line. main gives Save a relative path, a pixel size and a lambda that does the painting, and
// gathers the results in ok. The close marks and the people use coordinates fixed for the picture
// sizes main asks for, so a size and its drawing must change together; the star takes its centre
// and radius from the caller.
const QColor kBlue(0x1E, 0x6F, 0xC2);
const QColor kGrey(0x8A, 0x96, 0xA6);
const QColor kGold(0xF2, 0xB1, 0x2C);

// Ten corners, 36 degrees apart starting at the top, alternate between r and 0.45 r. With centre
// (8, 8.5) and r 7 the first corner is (8, 1.5) and the inner ones lie 3.15 from the centre. The
// first corner is not repeated at the end, because drawPolygon closes the outline.
QPolygonF Star(double cx, double cy, double r) {
  QPolygonF poly;
  for (int i = 0; i < 10; ++i) {
    const double a = -M_PI / 2 + i * M_PI / 5;
    const double rr = i % 2 ? r * 0.45 : r;
    poly << QPointF(cx + rr * std::cos(a), cy + rr * std::sin(a));
  }
  return poly;
}

// A round close mark: quiet, hot, pressed.
void CloseButton(QPainter& p, int state) {
  // state indexes this table, so it must be 0 to 2. Entry 0 is fully transparent, which leaves the
  // quiet mark as a bare grey cross.
  const QColor ground[] = {QColor(0, 0, 0, 0), QColor(0xE8, 0x4C, 0x3D), QColor(0xC0, 0x39, 0x2B)};
  p.setPen(Qt::NoPen);
  p.setBrush(ground[state]);
  p.drawEllipse(QRectF(3.5, 3.5, 16, 16));
  p.setPen(QPen(state ? Qt::white : kGrey, 1.8, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(8.5, 8.5), QPointF(14.5, 14.5));
  p.drawLine(QPointF(14.5, 8.5), QPointF(8.5, 14.5));
}

// Two heads side by side (a group), or three small ones (a discussion).
void People(QPainter& p, int heads) {
  p.setPen(Qt::NoPen);
  p.setBrush(kBlue);
  const double step = heads == 2 ? 6 : 5;
  const double r = heads == 2 ? 2.6 : 2.1;
  for (int i = 0; i < heads; ++i) {
    // Spreads the heads evenly about x = 8: two land at 5 and 11, three at 3, 8 and 13.
    const double cx = 8 - step * (heads - 1) / 2 + step * i;
    p.drawEllipse(QPointF(cx, 5.5), r, r);
    // Qt counts angles in sixteenths of a degree, so this keeps the upper half of the ellipse as
    // shoulders.
    p.drawChord(QRectF(cx - r * 1.6, 9, r * 3.2, r * 3.6), 0, 180 * 16);
  }
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  const char* arg = drawtool::SkinFolderArg(argc, argv);
  if (!arg) return 2;
  const QString root = QString::fromLocal8Bit(arg);
  bool ok = true;

  // &= does not short-circuit, so one failed picture does not stop the others from being drawn; it
  // only turns the exit code into 1.
  for (int state = 0; state < 3; ++state)
    ok &= Save(root, QString("commonbtn/btn_close00%1.png").arg(state), 23, 23,
               [state](QPainter& p) { CloseButton(p, state); });

  ok &= Save(root, "commonbtn/menu_sub.png", 16, 16, [](QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x55, 0x5F, 0x6B));
    p.drawPolygon(QPolygonF({QPointF(6, 4), QPointF(11, 8), QPointF(6, 12)}));
  });
  ok &= Save(root, "main/menu_send_msg.png", 16, 16, [](QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(kBlue);
    QPainterPath bubble;
    bubble.addRoundedRect(QRectF(1.5, 2.5, 13, 9), 3, 3);
    bubble.addPolygon(QPolygonF({QPointF(4, 11), QPointF(4, 14.5), QPointF(8, 11)}));
    p.drawPath(bubble.simplified());
    p.setBrush(Qt::white);
    for (int i = 0; i < 3; ++i) p.drawEllipse(QPointF(5 + 3 * i, 7), 1, 1);
  });
  ok &= Save(root, "main/menu_msg_mgr.png", 16, 16, [](QPainter& p) {
    p.setPen(QPen(kBlue, 1.4));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(2.5, 1.5, 11, 13), 1.5, 1.5);
    for (int i = 0; i < 3; ++i) p.drawLine(QPointF(5, 5.5 + 3 * i), QPointF(11, 5.5 + 3 * i));
  });
  ok &= Save(root, "main/menu_modify_remark.png", 16, 16, [](QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(kBlue);
    p.drawPolygon(QPolygonF({QPointF(3, 13), QPointF(3.5, 10), QPointF(11, 2.5), QPointF(13.5, 5), QPointF(6, 12.5)}));
    p.setPen(QPen(kGrey, 1.2));
    p.drawLine(QPointF(8, 14.5), QPointF(14, 14.5));
  });
  ok &= Save(root, "main/menu_star.png", 16, 16, [](QPainter& p) {
    p.setPen(QPen(kGold.darker(120), 0.8));
    p.setBrush(kGold);
    p.drawPolygon(Star(8, 8.5, 7));
  });
  ok &= Save(root, "main/menu_unstar.png", 16, 16, [](QPainter& p) {
    p.setPen(QPen(kGrey, 1.1));
    p.setBrush(Qt::NoBrush);
    p.drawPolygon(Star(8, 8.5, 6.5));
  });
  ok &= Save(root, "main/menu_group.png", 16, 16, [](QPainter& p) { People(p, 2); });
  ok &= Save(root, "main/menu_tem_group.png", 16, 16, [](QPainter& p) { People(p, 3); });
  return ok ? 0 : 1;
}
