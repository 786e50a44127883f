// Draws the main window's pictures of the IM skin (login view background,
// main panel background, title and tool buttons, option tab marks, presence
// marks, the login box and button) into a skin folder:
//   client_draw_main_images <skin/im folder>
// The pictures are committed; run this again after changing a drawing.

#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>
#include <cstdio>
#include <functional>

#include "DrawSupport.h"

namespace {

using drawtool::Save;

// Draws the login view, the main panel and their buttons and marks, and saves each as a PNG below
// the given folder. The helpers hold the shapes that recur: the header band, the logo, a person,
// the tab and tool marks, the presence dots and the title-bar glyphs. main loops over kinds and
// states, builds the file name from them and passes the same values to a helper inside a lambda
// that Save runs. These colours are shared, so changing one alters several pictures at once.
const QColor kBlue(0x1E, 0x6F, 0xC2);
const QColor kDeepBlue(0x12, 0x4E, 0x96);
const QColor kSky(0x4A, 0x9B, 0xE8);
const QColor kGrey(0x8A, 0x96, 0xA6);

// Soft light circles over a blue band: the look of both faces' headers.
void Band(QPainter& p, int w, int h) {
  // Runs from corner to corner, so the band lightens towards the lower right.
  QLinearGradient g(0, 0, w, h);
  g.setColorAt(0, kDeepBlue);
  g.setColorAt(1, kSky);
  p.fillRect(0, 0, w, h, g);
  // x and r are fractions of the band's width and y of its height, while alpha is the strength at
  // the centre. In the 430 by 132 login header the first circle is centred at about (353, 20) with
  // a radius of 150.5.
  const struct {
    double x, y, r;
    int alpha;
  } kCircles[] = {{0.82, 0.15, 0.35, 36}, {0.1, 0.9, 0.28, 30}, {0.55, 1.05, 0.4, 22}, {0.95, 0.85, 0.18, 40}};
  for (const auto& c : kCircles) {
    QRadialGradient rg(c.x * w, c.y * h, c.r * w);
    rg.setColorAt(0, QColor(255, 255, 255, c.alpha));
    // Fading to alpha 0 at the rim hides the circle's edge.
    rg.setColorAt(1, QColor(255, 255, 255, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(rg);
    // Circles are not clipped to h and reach below the band. On the main panel the ground there is
    // white, so white light leaves no trace; a darker ground would show it.
    p.drawEllipse(QPointF(c.x * w, c.y * h), c.r * w, c.r * w);
  }
}

// Every measure of the inner mark, heights included, is a fraction of the width, so r should be
// square. At a width of 60 the stroke is 6.6 px thick.
void Logo(QPainter& p, QRectF r) {
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawEllipse(r);
  QPainterPath m;
  const double x = r.x(), y = r.y(), s = r.width();
  m.moveTo(x + 0.24 * s, y + 0.72 * s);
  m.lineTo(x + 0.24 * s, y + 0.30 * s);
  m.lineTo(x + 0.50 * s, y + 0.56 * s);
  m.lineTo(x + 0.76 * s, y + 0.30 * s);
  m.lineTo(x + 0.76 * s, y + 0.72 * s);
  p.setPen(QPen(kBlue, s * 0.11, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  p.drawPath(m);
}

// c is the middle of the figure and s its scale. For s = 24 at (12, 12) the head is centred at y =
// 6.72 with radius 4.8, and the body arches from 22.08 up to about 14.9. The pen is left switched
// off, so a caller that draws lines afterwards must set its own.
void Person(QPainter& p, QPointF c, double s, QColor colour) {
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  p.drawEllipse(QPointF(c.x(), c.y() - s * 0.22), s * 0.2, s * 0.2);
  QPainterPath body;
  body.moveTo(c.x() - s * 0.36, c.y() + s * 0.42);
  body.cubicTo(c.x() - s * 0.36, c.y() + s * 0.02, c.x() + s * 0.36, c.y() + s * 0.02, c.x() + s * 0.36,
               c.y() + s * 0.42);
  body.closeSubpath();
  p.drawPath(body);
}

// One mark of the option tabs or tool buttons, drawn in a size-by-size box.
void Mark(QPainter& p, const QString& kind, double s, QColor c) {
  // The stroke grows with the box: 2.16 px at 24, 1.8 px at 20. A kind that matches no branch
  // below draws nothing and reports nothing, so the names in main's lists must be spelled as here.
  const QPen pen(c, s * 0.09, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  if (kind == "friend") {
    Person(p, QPointF(s / 2, s / 2), s, c);
  } else if (kind == "group") {
    // Both figures have the same colour, so where they overlap they merge into one outline; the
    // second stands a little higher and to the right.
    Person(p, QPointF(s * 0.36, s * 0.52), s * 0.8, c);
    Person(p, QPointF(s * 0.66, s * 0.46), s * 0.8, c);
  } else if (kind == "recent") {
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(s * 0.14, s * 0.18, s * 0.72, s * 0.52), s * 0.12, s * 0.12);
    QPainterPath tail;
    // The tail begins and ends at 0.70, the lower edge of the bubble (0.18 + 0.52).
    tail.moveTo(s * 0.34, s * 0.70);
    tail.lineTo(s * 0.28, s * 0.86);
    tail.lineTo(s * 0.50, s * 0.70);
    p.drawPath(tail);
  } else if (kind == "game") {
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(s * 0.10, s * 0.30, s * 0.80, s * 0.42), s * 0.2, s * 0.2);
    // The cross is centred at (0.34, 0.51), level with the middle of the body; the two buttons lie
    // 0.05 above and below that height.
    p.drawLine(QPointF(s * 0.26, s * 0.51), QPointF(s * 0.42, s * 0.51));
    p.drawLine(QPointF(s * 0.34, s * 0.43), QPointF(s * 0.34, s * 0.59));
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QPointF(s * 0.64, s * 0.46), s * 0.05, s * 0.05);
    p.drawEllipse(QPointF(s * 0.72, s * 0.56), s * 0.05, s * 0.05);
  } else if (kind == "community") {
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(s * 0.16, s * 0.16, s * 0.68, s * 0.68));
    p.drawEllipse(QRectF(s * 0.36, s * 0.36, s * 0.28, s * 0.28));
  } else if (kind == "live") {
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(s * 0.12, s * 0.22, s * 0.76, s * 0.56), s * 0.1, s * 0.1);
    QPainterPath play;
    play.moveTo(s * 0.43, s * 0.38);
    play.lineTo(s * 0.62, s * 0.50);
    play.lineTo(s * 0.43, s * 0.62);
    play.closeSubpath();
    // The frame needs the pen and the triangle only a fill, so the two are switched between them.
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPath(play);
  } else if (kind == "config") {
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    for (int i = 0; i < 3; ++i) p.drawLine(QPointF(s * 0.2, s * (0.3 + i * 0.2)), QPointF(s * 0.8, s * (0.3 + i * 0.2)));
  } else if (kind == "create_group") {
    Person(p, QPointF(s * 0.4, s * 0.5), s * 0.85, c);
    // Must come after Person, which turns the pen off; otherwise the plus would not show.
    p.setPen(pen);
    p.drawLine(QPointF(s * 0.72, s * 0.2), QPointF(s * 0.72, s * 0.46));
    p.drawLine(QPointF(s * 0.59, s * 0.33), QPointF(s * 0.85, s * 0.33));
  } else if (kind == "seek") {
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(s * 0.18, s * 0.18, s * 0.46, s * 0.46));
    // The lens is centred at 0.41 with radius 0.23, so its rim crosses the diagonal near 0.57 and
    // the handle starts right there.
    p.drawLine(QPointF(s * 0.58, s * 0.58), QPointF(s * 0.82, s * 0.82));
  } else if (kind == "bbs") {
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(s * 0.18, s * 0.16, s * 0.64, s * 0.68));
    for (int i = 0; i < 3; ++i)
      p.drawLine(QPointF(s * 0.3, s * (0.34 + i * 0.16)), QPointF(s * 0.7, s * (0.34 + i * 0.16)));
  } else if (kind == "mail") {
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(s * 0.14, s * 0.26, s * 0.72, s * 0.48));
    QPainterPath v;
    // The flap starts and ends on the upper corners of the envelope and dips to just below its
    // middle.
    v.moveTo(s * 0.14, s * 0.26);
    v.lineTo(s * 0.5, s * 0.54);
    v.lineTo(s * 0.86, s * 0.26);
    p.drawPath(v);
  }
}

// Laid out for a 16 px picture. hollow and bar are separate switches, but both marks are white and
// centred on (8, 8), so a bar would vanish inside the hollow; the callers set at most one.
void Presence(QPainter& p, QColor fill, bool hollow, bool bar) {
  p.setPen(QPen(Qt::white, 1.5));
  p.setBrush(fill);
  p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
  if (hollow) {
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(5, 5, 6, 6));
  }
  if (bar) {
    p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(5, 8), QPointF(11, 8));
  }
}

// Title-bar glyphs: white on the blue header, a light box when hot.
void TitleButton(QPainter& p, const QString& kind, int hot, bool closeBox) {
  // hot 0 paints no box, 1 a lighter and 2 a stronger one. The close box is red with alpha 220 or
  // 255, the others white with alpha 60 or 90. The 28 by 24 box must match the size main gives
  // Save.
  if (hot) p.fillRect(0, 0, 28, 24, closeBox ? QColor(0xE8, 0x4B, 0x4B, hot == 2 ? 255 : 220)
                                             : QColor(255, 255, 255, hot == 2 ? 90 : 60));
  p.setPen(QPen(Qt::white, 1.4));
  p.setBrush(Qt::NoBrush);
  if (kind == "min") p.drawLine(QPointF(9, 12.5), QPointF(19, 12.5));
  if (kind == "max") p.drawRect(QRectF(9.5, 7.5, 9, 9));
  if (kind == "restore") {
    p.drawRect(QRectF(9.5, 9.5, 8, 8));
    // Only the part of the rear square that shows behind the front one is traced, ending at x =
    // 17.5 on the front square's right edge.
    p.drawPolyline(QPolygonF({QPointF(11.5, 9.5), QPointF(11.5, 7.5), QPointF(19.5, 7.5), QPointF(19.5, 15.5),
                              QPointF(17.5, 15.5)}));
  }
  if (kind == "close") {
    p.drawLine(QPointF(9.5, 7.5), QPointF(18.5, 16.5));
    p.drawLine(QPointF(18.5, 7.5), QPointF(9.5, 16.5));
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Has to exist before any text is drawn, as the level badge below needs Qt's fonts. It also
  // removes Qt's own options from argc and argv before the folder is looked up.
  QGuiApplication app(argc, argv);
  const char* folder = drawtool::SkinFolderArg(argc, argv);
  if (!folder) return 2;
  const QString root = QString::fromLocal8Bit(folder);
  // Combined with &=, which always evaluates its right side, so later pictures are still attempted
  // after a failure.
  bool ok = true;

  // Login view: blue header with the logo's light, white form area below.
  ok &= Save(root, "logindlg/login_frame_bk0.png", 430, 322, [](QPainter& p) {
    p.fillRect(0, 0, 430, 322, QColor(0xF7, 0xFA, 0xFD));
    Band(p, 430, 132);
    QPainterPath wave;
    wave.moveTo(0, 118);
    // The area between this curve and y = 132 is painted over the band, which turns its straight
    // lower edge into a wave. Its fill must equal the ground colour above, or the patch would
    // show.
    wave.cubicTo(120, 96, 300, 146, 430, 112);
    wave.lineTo(430, 132);
    wave.lineTo(0, 132);
    wave.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xF7, 0xFA, 0xFD));
    p.drawPath(wave);
    p.setPen(QPen(QColor(0x1E, 0x6F, 0xC2, 90), 1));
    p.setBrush(Qt::NoBrush);
    // Drawn last so that nothing covers it. The half-pixel inset puts the 1 px line exactly on the
    // outermost pixels.
    p.drawRect(QRectF(0.5, 0.5, 429, 321));
  });
  // Main panel: header band behind title, profile and search; white lists.
  ok &= Save(root, "main/main_panel_bk.png", 280, 800, [](QPainter& p) {
    p.fillRect(0, 0, 280, 800, Qt::white);
    Band(p, 280, 148);
    p.setPen(QPen(QColor(0x1E, 0x6F, 0xC2, 90), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(0.5, 0.5, 279, 799));
  });
  ok &= Save(root, "logindlg/login_logo.png", 72, 72, [](QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 70));
    p.drawEllipse(QRectF(0, 0, 72, 72));
    // A 60 px logo inset by 6 leaves an even, translucent halo around it.
    Logo(p, QRectF(6, 6, 60, 60));
  });
  ok &= Save(root, "logindlg/logo_small.png", 22, 22, [](QPainter& p) { Logo(p, QRectF(1, 1, 20, 20)); });
  // 0 neither field focused, 1 the account, 2 the password: the focused row gets a blue rule under it.
  for (int focused = 0; focused < 3; ++focused) {
    ok &= Save(root, QString("logindlg/acc_and_psw%1.png").arg(focused), 232, 66, [focused](QPainter& p) {
      // Either focused field turns the whole outline blue; which one it is shows only in the rule
      // further down.
      p.setPen(QPen(focused ? kBlue : QColor(0xC8, 0xD0, 0xDA), 1));
      p.setBrush(Qt::white);
      p.drawRoundedRect(QRectF(0.5, 0.5, 231, 65), 4, 4);
      p.setPen(QPen(QColor(0xE2, 0xE7, 0xEE), 1));
      p.drawLine(QPointF(1, 33), QPointF(231, 33));
      // Ends the drawing only; Save still gets the finished picture without a rule.
      if (focused == 0) return;
      p.setPen(QPen(QColor(0x9C, 0xC8, 0xF2), 1));
      // The rows meet at y = 33, so 32.5 lies at the foot of the upper row; 63.5 stays just inside
      // the bottom border.
      const double y = focused == 1 ? 32.5 : 63.5;
      p.drawLine(QPointF(8, y), QPointF(224, y));
    });
  }
  // Indexed by state, so the table and the loop bound of 4 must agree. Entry n becomes
  // btn_login_n.png.
  const QColor kLoginFill[] = {kBlue, QColor(0x2C, 0x82, 0xD8), kDeepBlue, QColor(0xA8, 0xBE, 0xD6)};
  for (int state = 0; state < 4; ++state) {
    ok &= Save(root, QString("logindlg/btn_login_%1.png").arg(state), 232, 36, [&, state](QPainter& p) {
      p.setPen(Qt::NoPen);
      p.setBrush(kLoginFill[state]);
      p.drawRoundedRect(QRectF(0, 0, 232, 36), 4, 4);
    });
  }
  for (int hot = 0; hot < 2; ++hot) {
    ok &= Save(root, QString("logindlg/drop_triangle%1.png").arg(hot), 16, 16, [hot](QPainter& p) {
      QPainterPath t;
      t.moveTo(4, 6);
      t.lineTo(12, 6);
      t.lineTo(8, 11);
      t.closeSubpath();
      p.setPen(Qt::NoPen);
      p.setBrush(hot ? kBlue : kGrey);
      p.drawPath(t);
    });
  }
  // Four kinds in three states make twelve pictures. The kind goes both into the file name and to
  // TitleButton, so renaming one here also means changing it there.
  for (const char* kind : {"min", "max", "restore", "close"}) {
    for (int hot = 0; hot < 3; ++hot) {
      ok &= Save(root, QString("main/btn_%1_%2.png").arg(kind).arg(hot), 28, 24,
                 [kind, hot](QPainter& p) { TitleButton(p, kind, hot, QString(kind) == "close"); });
    }
  }
  // Option tabs: grey when not chosen, blue when chosen.
  for (const char* kind : {"friend", "group", "recent", "game", "community", "live"}) {
    for (int selected = 0; selected < 2; ++selected) {
      ok &= Save(root, QString("main/tab_%1_%2.png").arg(kind).arg(selected), 24, 24,
                 [kind, selected](QPainter& p) { Mark(p, kind, 24, selected ? kBlue : kGrey); });
    }
  }
  // "game" and "community" also occur among the tabs; Mark draws them here in a 20 px box instead
  // of 24.
  for (const char* kind : {"config", "create_group", "seek", "game", "bbs", "community", "mail"}) {
    for (int hot = 0; hot < 2; ++hot) {
      ok &= Save(root, QString("main/tool_%1_%2.png").arg(kind).arg(hot), 20, 20,
                 [kind, hot](QPainter& p) { Mark(p, kind, 20, hot ? kBlue : QColor(0x5A, 0x68, 0x7A)); });
    }
  }
  ok &= Save(root, "loginstatusimage/status_online.png", 16, 16,
             [](QPainter& p) { Presence(p, QColor(0x3C, 0xC0, 0x5A), false, false); });
  ok &= Save(root, "loginstatusimage/status_hide.png", 16, 16, [](QPainter& p) { Presence(p, kGrey, true, false); });
  ok &= Save(root, "loginstatusimage/status_offline.png", 16, 16,
             [](QPainter& p) { Presence(p, QColor(0xB8, 0xC0, 0xCA), false, true); });
  ok &= Save(root, "main/lv.png", 20, 14, [](QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xFF, 0xB4, 0x00));
    p.drawRoundedRect(QRectF(0, 0, 20, 14), 3, 3);
    // If this font is not installed Qt substitutes another, so the lettering can differ between
    // machines.
    QFont f("Noto Sans", 7);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRectF(0, 0, 20, 14), Qt::AlignCenter, "Lv");
  });
  // The offline panel: a broken link.
  ok &= Save(root, "main/unconnect.png", 72, 72, [](QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xEE, 0xF3, 0xF9));
    p.drawEllipse(QRectF(0, 0, 72, 72));
    p.setPen(QPen(kGrey, 5, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // From 90 degrees the half turn runs counter-clockwise through the left side; the other arc
    // starts at -90 and takes the right side. With the straight ends they form two open links
    // facing each other.
    p.drawArc(QRectF(14, 24, 24, 24), 90 * 16, 180 * 16);
    p.drawLine(QPointF(26, 24), QPointF(31, 24));
    p.drawLine(QPointF(26, 48), QPointF(31, 48));
    p.drawArc(QRectF(34, 24, 24, 24), -90 * 16, 180 * 16);
    p.drawLine(QPointF(41, 24), QPointF(46, 24));
    p.drawLine(QPointF(41, 48), QPointF(46, 48));
    p.setPen(QPen(QColor(0xE8, 0x4B, 0x4B), 3, Qt::SolidLine, Qt::RoundCap));
    // The links stop at x = 31 and 41, and this stroke passes through the gap between them,
    // centred on the picture at (36, 36).
    p.drawLine(QPointF(33, 18), QPointF(39, 54));
  });
  ok &= Save(root, "main/search_icon.png", 16, 16, [](QPainter& p) {
    p.setPen(QPen(QColor(255, 255, 255, 220), 1.6, Qt::SolidLine, Qt::RoundCap));
    p.drawEllipse(QRectF(2, 2, 9, 9));
    p.drawLine(QPointF(10, 10), QPointF(14, 14));
  });
  for (int hot = 0; hot < 2; ++hot) {
    ok &= Save(root, QString("main/search_close%1.png").arg(hot), 16, 16, [hot](QPainter& p) {
      p.setPen(QPen(hot ? kBlue : kGrey, 1.6, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(4.5, 4.5), QPointF(11.5, 11.5));
      p.drawLine(QPointF(11.5, 4.5), QPointF(4.5, 11.5));
    });
  }
  // 1 tells the caller that at least one picture could not be saved, though the others may have
  // been written.
  return ok ? 0 : 1;
}
