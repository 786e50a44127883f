// Draws the contact lists' small pictures of the IM skin (badges, buttons,
// header marks, presence overlays, device marks), the notification-area
// icons, the tray menu's pictures and the quick-search rows' buttons into a
// skin folder:
//   client_draw_list_images <skin/im folder>
// The pictures are committed; run this again after changing a drawing.

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>
#include <functional>

#include "DrawSupport.h"

namespace {

using drawtool::Save;

// Paints the small list, presence and tray pictures one after another, each with a lambda that
// Save runs for a given path and pixel size. Most coordinates are absolute, so they hold only for
// the size passed beside them; this helper and the mute marks scale with a size instead. Pictures
// that come in variants are made in loops whose index or id ends up in the file name and picks the
// colours or the size. Results gather in ok, which decides the exit code.
void Dot(QPainter& p, int size, QColor fill) {
  // The pen straddles the outline, which sits 1 px inside the picture. At size 16 the 2 px rim
  // reaches exactly to the edge; at 12 a 1 px rim stays half a pixel short of it.
  p.setPen(QPen(Qt::white, size > 12 ? 2 : 1));
  p.setBrush(fill);
  p.drawEllipse(QRectF(1, 1, size - 2, size - 2));
}

}  // namespace

int main(int argc, char** argv) {
  // Built before the arguments are read, because Qt takes its own options out of argc and argv.
  QGuiApplication app(argc, argv);
  const char* folder = drawtool::SkinFolderArg(argc, argv);
  if (!folder) return 2;
  const QString root = QString::fromLocal8Bit(folder);
  // Stays true only while every Save succeeds. The &= below still calls Save after a failure, so
  // one bad picture does not hold back the rest.
  bool ok = true;
  ok &= Save(root, "main/no_read_news_num.png", 20, 14, [](QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xF2, 0x4B, 0x4B));
    // A corner radius of 7 is half the height, which makes both ends full half circles.
    p.drawRoundedRect(QRectF(0, 0, 20, 14), 7, 7);
  });
  for (int hot = 0; hot < 2; ++hot) {
    ok &= Save(root, QString("main/ignore%1.png").arg(hot), 16, 16, [hot](QPainter& p) {
      p.setPen(QPen(hot ? QColor(0x11, 0x66, 0xCC) : QColor(0x55, 0x77, 0x99), 2));
      p.drawEllipse(QRectF(2, 2, 12, 12));
      p.drawLine(QPointF(5, 5), QPointF(11, 11));
    });
  }
  ok &= Save(root, "main/star_letter.png", 16, 16, [](QPainter& p) {
    QPainterPath star;
    for (int i = 0; i < 10; ++i) {
      const double r = i % 2 ? 3.2 : 7.5;
      const double a = -M_PI / 2 + i * M_PI / 5;
      const QPointF pt(8 + r * std::cos(a), 8.5 + r * std::sin(a));
      // The first corner has to start the path with moveTo; the other nine extend it. Radii
      // alternate between 7.5 and 3.2, beginning at the top point (8, 1).
      i ? star.lineTo(pt) : star.moveTo(pt);
    }
    star.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xFF, 0xB4, 0x00));
    p.drawPath(star);
  });
  ok &= Save(root, "main/acc_friend_letter.png", 16, 16, [](QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x2D, 0x8C, 0xE6));
    p.drawEllipse(QRectF(4.5, 1, 7, 7));
    // The body starts at y = 9, one pixel below the head, so the two shapes stay apart.
    p.drawRoundedRect(QRectF(1.5, 9, 13, 7), 3.5, 3.5);
  });
  ok &= Save(root, "main/platform_pc.png", 18, 18, [](QPainter& p) {
    p.setPen(QPen(QColor(0x4A, 0x90, 0xD9), 1.6));
    p.setBrush(QColor(0xDD, 0xEE, 0xFF));
    p.drawRoundedRect(QRectF(1.5, 2.5, 15, 10), 1.5, 1.5);
    // The stand runs from the screen's lower edge, 2.5 + 10 = 12.5, down to the foot.
    p.drawLine(QPointF(9, 12.5), QPointF(9, 15.5));
    p.drawLine(QPointF(5, 16), QPointF(13, 16));
  });
  ok &= Save(root, "main/platform_phone.png", 18, 18, [](QPainter& p) {
    p.setPen(QPen(QColor(0x3C, 0xB3, 0x71), 1.6));
    p.setBrush(QColor(0xE2, 0xF7, 0xEA));
    p.drawRoundedRect(QRectF(4.5, 1.5, 9, 15), 2, 2);
    // A point is as wide as the pen, so this leaves a 1.6 px dot near the bottom of the case.
    p.drawPoint(QPointF(9, 14));
  });
  ok &= Save(root, "loginstatusimage/status_gaming.png", 16, 16, [](QPainter& p) { Dot(p, 16, QColor(0x8E, 0x44, 0xAD)); });
  ok &= Save(root, "loginstatusimage/status_leave.png", 16, 16, [](QPainter& p) { Dot(p, 16, QColor(0xF5, 0xA6, 0x23)); });
  ok &= Save(root, "loginstatusimage/status_busy_max.png", 16, 16, [](QPainter& p) { Dot(p, 16, QColor(0xE0, 0x3C, 0x31)); });
  // The 12 px picture passes its own size to Dot, which gives it the thinner rim; the two other
  // busy pictures are drawn alike at 16 px.
  ok &= Save(root, "loginstatusimage/status_busy_min.png", 12, 12, [](QPainter& p) { Dot(p, 12, QColor(0xE0, 0x3C, 0x31)); });
  ok &= Save(root, "loginstatusimage/status_busy.png", 16, 16, [](QPainter& p) { Dot(p, 16, QColor(0xE0, 0x3C, 0x31)); });
  for (int hot = 0; hot < 2; ++hot) {
    ok &= Save(root, QString("main/add%1.png").arg(hot), 16, 16, [hot](QPainter& p) {
      p.setPen(QPen(hot ? QColor(0x11, 0x66, 0xCC) : QColor(0x55, 0x77, 0x99), 2.4));
      p.drawLine(QPointF(8, 2), QPointF(8, 14));
      p.drawLine(QPointF(2, 8), QPointF(14, 8));
    });
  }
  // Sex marks: a small head in the colour of each.
  const QColor sexes[] = {QColor(0x3A, 0x8E, 0xE6), QColor(0xF0, 0x6C, 0x9B)};
  // Runs parallel to sexes: entry i here is painted in colour i there. A new entry needs both
  // arrays and the loop bound changed.
  const char* sexNames[] = {"editbase/man_head.png", "editbase/woman_head.png"};
  for (int i = 0; i < 2; ++i) {
    ok &= Save(root, sexNames[i], 14, 14, [c = sexes[i]](QPainter& p) {
      p.setPen(Qt::NoPen);
      p.setBrush(c);
      p.drawEllipse(QRectF(4, 0.5, 6, 6));
      p.drawRoundedRect(QRectF(1.5, 7.5, 11, 6), 3, 3);
    });
  }
  // Mute marks: 0 the large (16 px), 1 the small (12 px) of each.
  for (int small = 0; small < 2; ++small) {
    // The strokes below are fractions of this size, so both sizes share one drawing: a bar from
    // 4.8 to 11.2 at 16 px runs from 3.6 to 8.4 at 12 px.
    const int size = small ? 12 : 16;
    ok &= Save(root, QString("groupimage/no_tip_or_recv%1.png").arg(small), size, size, [size](QPainter& p) {
      Dot(p, size, QColor(0x90, 0x9A, 0xA6));
      // Dot leaves its rim pen set, so the stroke needs its own: 2 px wide at size 16, 1.5 px at
      // 12.
      p.setPen(QPen(Qt::white, size / 8.0));
      p.drawLine(QPointF(size * 0.3, size * 0.5), QPointF(size * 0.7, size * 0.5));
    });
    ok &= Save(root, QString("groupimage/no_recv%1.png").arg(small), size, size, [size](QPainter& p) {
      Dot(p, size, QColor(0xD9, 0x53, 0x4F));
      p.setPen(QPen(Qt::white, size / 8.0));
      p.drawLine(QPointF(size * 0.3, size * 0.3), QPointF(size * 0.7, size * 0.7));
      p.drawLine(QPointF(size * 0.7, size * 0.3), QPointF(size * 0.3, size * 0.7));
    });
  }
  // Notification-area icons by program icon number: the logo with a presence
  // dot; 109 and 110 the two connecting frames.
  struct TrayIcon {
    // Becomes part of the file name and also selects the special cases in the drawing: 106 has a
    // grey tile, 109 and 110 an arc instead of a dot.
    int id;
    QColor dot;
    // True for a white dot with a ring in the dot colour, false for a solid dot.
    bool ring;
  };
  // 106 and 108 share the same grey dot colour. They differ by the grey tile of 106 and the ring
  // of 108.
  const TrayIcon trayIcons[] = {
      {103, QColor(0x3C, 0xB3, 0x4A), false}, {104, QColor(0xD9, 0x3B, 0x3B), false},
      {105, QColor(0x2F, 0x7F, 0xE0), false}, {106, QColor(0x9A, 0xA0, 0xA6), false},
      {107, QColor(0xF0, 0xA0, 0x20), false}, {108, QColor(0x9A, 0xA0, 0xA6), true},
      {109, QColor(0x3C, 0xB3, 0x4A), false}, {110, QColor(0x3C, 0xB3, 0x4A), false},
  };
  for (const TrayIcon& icon : trayIcons) {
    ok &= Save(root, QString("tray/icon_%1.png").arg(icon.id), 16, 16, [icon](QPainter& p) {
      const bool grey = icon.id == 106;
      p.setPen(Qt::NoPen);
      p.setBrush(grey ? QColor(0x8A, 0x90, 0x96) : QColor(0x1B, 0x6E, 0xC2));
      // The tile ends at 13 so that the presence mark, which reaches to 15.5, can stick out at the
      // lower right corner.
      p.drawRoundedRect(QRectF(0, 0, 13, 13), 3, 3);
      p.setPen(QPen(Qt::white, 1.6));
      p.drawPolyline(QPolygonF({QPointF(3, 10), QPointF(3, 3.5), QPointF(6.5, 7), QPointF(10, 3.5), QPointF(10, 10)}));
      if (icon.id == 109 || icon.id == 110) {
        // A quarter arc that turns from frame to frame.
        p.setPen(QPen(icon.dot, 2));
        p.setBrush(Qt::NoBrush);
        // Start and span are in sixteenths of a degree, counter-clockwise from three o'clock. 109
        // starts at 0 and shows the upper half of the circle, 110 starts at 180 degrees and shows
        // the lower half.
        p.drawArc(QRectF(8, 8, 7, 7), icon.id == 109 ? 0 : 180 * 16, 180 * 16);
        // Leaves only this picture's drawing, so that no presence dot is painted over the arc.
        return;
      }
      p.setPen(QPen(Qt::white, 1));
      p.setBrush(icon.ring ? QBrush(Qt::white) : QBrush(icon.dot));
      p.drawEllipse(QRectF(8.5, 8.5, 7, 7));
      if (icon.ring) {
        p.setPen(QPen(icon.dot, 1.5));
        p.setBrush(Qt::NoBrush);
        // Both circles are centred on (12, 12), which leaves an even white margin around the ring.
        p.drawEllipse(QRectF(10, 10, 4, 4));
      }
    });
  }
  // Tray menu pictures.
  const QColor menuInk(0x4A, 0x5A, 0x6A);
  ok &= Save(root, "main/menu_split.png", 120, 9, [](QPainter& p) {
    p.setPen(QPen(QColor(0xDD, 0xE2, 0xE8), 1));
    // A 1 px pen at y = 4.5 fills exactly the middle one of the nine rows; an integer y would
    // spread it over two. The line keeps 8 px clear at either end.
    p.drawLine(QPointF(8, 4.5), QPointF(112, 4.5));
  });
  ok &= Save(root, "main/menu_exit.png", 16, 16, [menuInk](QPainter& p) {
    p.setPen(QPen(menuInk, 1.6, Qt::SolidLine, Qt::RoundCap));
    // Starts at 120 degrees and sweeps 300, ending at 60, so the opening is centred at the top,
    // where the upright stroke goes.
    p.drawArc(QRectF(3, 3.5, 10, 10), 120 * 16, 300 * 16);
    p.drawLine(QPointF(8, 2), QPointF(8, 8));
  });
  ok &= Save(root, "main/menu_config.png", 16, 16, [menuInk](QPainter& p) {
    p.setPen(QPen(menuInk, 2.2, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < 4; ++i) {
      // save and restore keep each turn separate; without them the translations and rotations
      // would add up from one pass to the next.
      p.save();
      p.translate(8, 8);
      p.rotate(45.0 * i);
      // Each line crosses the centre and makes two opposite teeth, so four turns of 45 degrees
      // give eight.
      p.drawLine(QPointF(0, -6.5), QPointF(0, 6.5));
      p.restore();
    }
    p.setPen(Qt::NoPen);
    p.setBrush(menuInk);
    // The disc has to follow the teeth to cover their crossing, and the white hole has to come
    // last.
    p.drawEllipse(QRectF(3.5, 3.5, 9, 9));
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(6, 6, 4, 4));
  });
  ok &= Save(root, "main/menu_main_dlg.png", 16, 16, [menuInk](QPainter& p) {
    p.setPen(QPen(menuInk, 1.4));
    p.drawRoundedRect(QRectF(1.5, 3.5, 13, 9), 2, 2);
    p.drawLine(QPointF(5, 8), QPointF(7, 8));
    p.drawLine(QPointF(6, 7), QPointF(6, 9));
    // Set only now, so that the body above remains an outline while the button is filled.
    p.setBrush(menuInk);
    p.drawEllipse(QRectF(10, 6.5, 1.5, 1.5));
  });
  ok &= Save(root, "main/menu_friend_list.png", 16, 16, [menuInk](QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(menuInk);
    p.drawEllipse(QRectF(5, 1.5, 6, 6));
    p.drawRoundedRect(QRectF(2, 9, 12, 6), 3, 3);
  });
  ok &= Save(root, "main/menu_selected.png", 16, 16, [](QPainter& p) {
    p.setPen(QPen(QColor(0x1B, 0x6E, 0xC2), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF({QPointF(3, 8.5), QPointF(6.5, 12), QPointF(13, 4.5)}));
  });
  // Marks of the main window's tabs and tool buttons: the unread warning
  // dot and the selected tab's pointer.
  ok &= Save(root, "main/msg_warn.png", 44, 38, [](QPainter& p) {
    p.setPen(QPen(Qt::white, 1.5));
    p.setBrush(QColor(0xF2, 0x4B, 0x4B));
    // The mark sits in the upper right of a 44 by 38 picture, so its place is part of the image.
    // Moving it here moves it wherever the whole picture is shown.
    p.drawEllipse(QRectF(31, 5, 8, 8));
  });
  ok &= Save(root, "main/select_triangle.png", 44, 38, [](QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x1B, 0x6E, 0xC2));
    // The base lies on the bottom edge and the tip at x = 22, half the width, so the pointer rises
    // from the middle of the lower edge.
    p.drawPolygon(QPolygonF({QPointF(17, 38), QPointF(22, 33), QPointF(27, 38)}));
  });
  // Quick-search rows: the highlighted row's button strip, its profile and
  // show-in-the-panel buttons (normal, hot), and the find-dialog row.
  ok &= Save(root, "public_list_item_2.png", 63, 26, [](QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xC2, 0xDB, 0xF5));
    p.drawRoundedRect(QRectF(2, 2, 59, 22), 3, 3);
  });
  ok &= Save(root, "public_list_item_1.png", 40, 30, [](QPainter& p) {
    p.fillRect(0, 0, 40, 30, QColor(0xF4, 0xF8, 0xFC));
    p.setPen(QColor(0xE1, 0xE9, 0xF2));
    // y = 0.5 puts the 1 px rule exactly on the top row, over the ground filled before it.
    p.drawLine(QPointF(0, 0.5), QPointF(40, 0.5));
  });
  for (int hot = 0; hot < 2; ++hot) {
    const QColor ink = hot ? QColor(0x1B, 0x6E, 0xC2) : QColor(0x6A, 0x7C, 0x90);
    // With alpha 0 the normal state's rounded box leaves no mark, so both states can share the
    // same drawing steps.
    const QColor ground = hot ? QColor(0xFF, 0xFF, 0xFF) : QColor(0, 0, 0, 0);
    ok &= Save(root, QString("main/btn_check_info%1.png").arg(hot), 22, 22, [ink, ground](QPainter& p) {
      p.setPen(Qt::NoPen);
      p.setBrush(ground);
      p.drawRoundedRect(QRectF(0, 0, 22, 22), 4, 4);
      p.setPen(QPen(ink, 1.4));
      p.setBrush(Qt::NoBrush);
      p.drawRoundedRect(QRectF(3.5, 5.5, 15, 11), 2, 2);
      p.setPen(Qt::NoPen);
      p.setBrush(ink);
      p.drawEllipse(QRectF(6, 8, 3.6, 3.6));
      // The upper half of the ellipse forms the shoulders under the head, from y = 11.4 to 13.9.
      p.drawPie(QRectF(5, 11.4, 5.6, 5), 0, 180 * 16);
      p.setPen(QPen(ink, 1.2, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(12, 9.5), QPointF(16, 9.5));
      p.drawLine(QPointF(12, 12.5), QPointF(15, 12.5));
    });
    ok &= Save(root, QString("main/btn_check_list%1.png").arg(hot), 22, 22, [ink, ground](QPainter& p) {
      p.setPen(Qt::NoPen);
      p.setBrush(ground);
      p.drawRoundedRect(QRectF(0, 0, 22, 22), 4, 4);
      for (int row = 0; row < 3; ++row) {
        // Rows fall at 6.5, 11 and 15.5, centred on the middle of the 22 px picture.
        const double y = 6.5 + row * 4.5;
        // The rule at the end of the previous row left a pen set, which would thicken this row's
        // bullet.
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawEllipse(QRectF(4.5, y - 1.3, 2.6, 2.6));
        p.setPen(QPen(ink, 1.4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(9, y), QPointF(17.5, y));
      }
    });
  }
  // 0 when every picture was saved, 1 when at least one was not; 2, above, means no folder was
  // given.
  return ok ? 0 : 1;
}
