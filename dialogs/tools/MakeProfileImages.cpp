// Draws the pictures of the profile, request, group and invite windows under
// skins/im: the head frames, sex, birthday and star-sign marks, the role
// icons, the card button, the friend boxes, the delete button and the member
// menu's icons. Run by hand when they change:
//   make_profile_images <skins/im>
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>

namespace {

// The folder all pictures are written under. main sets it before the first Save, which puts it in
// front of each relative name.
QString g_out;

// A new QImage holds undefined pixels, so the fill is needed for the parts no shape covers to come
// out transparent.
QImage Canvas(int w, int h) {
  QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  return img;
}

bool Save(const QImage& img, const QString& name) {
  // Creates the picture's own subfolder, such as userstar for userstar/star_0.png. The result is
  // not looked at here, because a missing folder makes the save below fail and that is reported.
  QDir().mkpath(QFileInfo(g_out + "/" + name).path());
  const bool ok = img.save(g_out + "/" + name, "PNG");
  if (!ok) std::fprintf(stderr, "cannot write %s\n", name.toUtf8().constData());
  return ok;
}

// The frame around a 60 px head at 4,4: light, or blue when hot.
QImage HeadFrame(bool hot) {
  QImage img = Canvas(68, 68);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(hot ? QColor(0x21, 0x84, 0xE8) : QColor(0xD8, 0xDD, 0xE3), 2));
  p.setBrush(QColor(0xF4, 0xF6, 0xF8));
  // The 2 px pen is centred on the outline, so a rectangle from 1 to 67 paints from 0 to 68 and
  // the border just fits the canvas.
  p.drawRoundedRect(QRectF(1, 1, 66, 66), 10, 10);
  return img;
}

// A sex mark: a circle with the arrow (man) or the cross (woman).
QImage Sex(int size, bool man) {
  // All measures are fractions of size, so the same drawing serves the 16 px and the 12 px mark.
  // The pen becomes 2 px and 1.5 px wide. No brush is set, which leaves the circle hollow.
  QImage img = Canvas(size, size);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor c = man ? QColor(0x2E, 0x8B, 0xE0) : QColor(0xF0, 0x5A, 0x8C);
  p.setPen(QPen(c, size / 8.0));
  const double r = size * 0.28;
  if (man) {
    // At size 16 the centre is 6.72,9.28 with radius 4.48. The shaft starts at 9.6,6.4, within the
    // ring's stroke, so no gap shows between them. The two short lines form the arrow head at the
    // shaft's far end.
    const QPointF centre(size * 0.42, size * 0.58);
    p.drawEllipse(centre, r, r);
    p.drawLine(QPointF(size * 0.6, size * 0.4), QPointF(size * 0.9, size * 0.1));
    p.drawLine(QPointF(size * 0.62, size * 0.1), QPointF(size * 0.9, size * 0.1));
    p.drawLine(QPointF(size * 0.9, size * 0.1), QPointF(size * 0.9, size * 0.38));
  } else {
    // The circle's lowest point is at 0.36 + 0.28 = 0.64 of the size, exactly where the stem
    // begins. Changing the radius means moving the stem too.
    const QPointF centre(size * 0.5, size * 0.36);
    p.drawEllipse(centre, r, r);
    p.drawLine(QPointF(size * 0.5, size * 0.64), QPointF(size * 0.5, size * 0.95));
    p.drawLine(QPointF(size * 0.32, size * 0.8), QPointF(size * 0.68, size * 0.8));
  }
  return img;
}

// Painted from back to front: the body, the stripe across it, then the candle standing on the
// body's top edge at y 8. The flame reaches from 0.6 to 3.8 and so overlaps the candle's top at 3.
QImage Cake() {
  QImage img = Canvas(16, 16);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xF5, 0xA6, 0x23));
  p.drawRoundedRect(QRectF(2, 8, 12, 7), 2, 2);
  p.setBrush(QColor(0xFF, 0xE0, 0xB0));
  p.drawRect(QRectF(2, 10, 12, 1.5));
  p.setBrush(QColor(0xE8, 0x4C, 0x3D));
  p.drawRect(QRectF(7, 3, 2, 5));
  p.drawEllipse(QPointF(8, 2.2), 1.3, 1.6);
  return img;
}

// A star-sign badge: a round disc of the sign's colour with its number.
QImage Star(int index) {
  // One colour for each index, which must lie between 0 and 11. The colour is all that differs
  // between the badges; the five-pointed shape is the same for each.
  static const QColor colours[12] = {{0xE8, 0x4C, 0x3D}, {0x27, 0xAE, 0x60}, {0xF3, 0x9C, 0x12}, {0x29, 0x80, 0xB9},
                                     {0xD3, 0x54, 0x00}, {0x8E, 0x44, 0xAD}, {0x16, 0xA0, 0x85}, {0xC0, 0x39, 0x2B},
                                     {0x2C, 0x3E, 0x50}, {0x7F, 0x8C, 0x8D}, {0x34, 0x98, 0xDB}, {0x9B, 0x59, 0xB6}};
  QImage img = Canvas(16, 16);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(colours[index]);
  QPainterPath star;
  // Ten corners, 36 degrees apart, alternate between the outer radius 7.5 and the inner 3.2. The
  // angle starts at -90 degrees, which is up because y grows downwards: corner 0 is at 8,1 and
  // corner 5, an inner one, at 8,11.7.
  for (int i = 0; i < 10; ++i) {
    const double angle = -M_PI / 2 + i * M_PI / 5;
    const double radius = i % 2 ? 3.2 : 7.5;
    const QPointF pt(8 + radius * std::cos(angle), 8.5 + radius * std::sin(angle));
    // The first corner has to be a moveTo, as a path otherwise begins at 0,0 and would gain a
    // stray corner there.
    if (i == 0)
      star.moveTo(pt);
    else
      star.lineTo(pt);
  }
  star.closeSubpath();
  p.drawPath(star);
  return img;
}

// The owner's crown-like mark and the manager's shield, 20 px.
QImage Role(bool owner) {
  // Both outlines mirror around x = 10, the middle of the canvas, so a corner moved on one side
  // needs its partner moved as well.
  QImage img = Canvas(20, 20);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(owner ? QColor(0xF5, 0xA6, 0x23) : QColor(0x2E, 0x8B, 0xE0));
  QPainterPath path;
  if (owner) {
    path.moveTo(3, 15);
    path.lineTo(3, 6);
    path.lineTo(7, 10);
    path.lineTo(10, 4);
    path.lineTo(13, 10);
    path.lineTo(17, 6);
    path.lineTo(17, 15);
    path.closeSubpath();
  } else {
    path.moveTo(10, 2);
    path.lineTo(17, 5);
    path.lineTo(16, 12);
    path.lineTo(10, 18);
    path.lineTo(4, 12);
    path.lineTo(3, 5);
    path.closeSubpath();
  }
  p.drawPath(path);
  return img;
}

// The card button: a pen over a card.
QImage CardButton() {
  QImage img = Canvas(20, 20);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(0x78, 0x90, 0xA8), 1.4));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(QRectF(2.5, 4.5, 13, 11), 2, 2);
  // The pen stroke is drawn after the card so that it lies over the card's outline.
  p.setPen(QPen(QColor(0x21, 0x84, 0xE8), 2.2, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(9, 12), QPointF(17, 4));
  return img;
}

// The 14 px box of a friend: empty, ticked, or ticked and greyed (already a member).
enum class Box { Empty, Ticked, Member };
QImage FriendBox(Box kind) {
  QImage img = Canvas(14, 14);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor edge = kind == Box::Member ? QColor(0xB8, 0xBE, 0xC6) : kind == Box::Ticked ? QColor(0x11, 0x9C, 0xFF)
                                                                                           : QColor(0xA8, 0xB4, 0xC0);
  const QColor fill = kind == Box::Member ? QColor(0xC8, 0xCD, 0xD3) : kind == Box::Ticked ? QColor(0x11, 0x9C, 0xFF)
                                                                                           : QColor(0xFF, 0xFF, 0xFF);
  p.setPen(QPen(edge, 1));
  p.setBrush(fill);
  // With a 1 px pen, the half pixel inset puts the border on whole pixels, from 0 to 14, which
  // keeps the straight edges sharp.
  p.drawRoundedRect(QRectF(0.5, 0.5, 13, 13), 2, 2);
  if (kind != Box::Empty) {
    p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPainterPath tick;
    tick.moveTo(3.2, 7.2);
    tick.lineTo(6, 10);
    tick.lineTo(10.8, 4.2);
    // QPainter fills an open path as if it were closed, so the brush is taken off to leave only
    // the stroke of the tick.
    p.setBrush(Qt::NoBrush);
    p.drawPath(tick);
  }
  return img;
}

// The chosen row's delete button: a cross in a circle, darker when pushed.
QImage Delete(bool pushed) {
  QImage img = Canvas(38, 38);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(pushed ? QColor(0xD9, 0x3B, 0x3B) : QColor(0xF0, 0x5A, 0x5A));
  // The disc is 16 px wide in a 38 px canvas, which leaves 11 transparent pixels on each side.
  p.drawEllipse(QPointF(19, 19), 8, 8);
  p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(16, 16), QPointF(22, 22));
  p.drawLine(QPointF(22, 16), QPointF(16, 22));
  return img;
}

// Menu icons, 16 px.
QImage SendMessage() {
  QImage img = Canvas(16, 16);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(0x21, 0x84, 0xE8), 1.4));
  p.setBrush(QColor(0xE3, 0xEF, 0xFB));
  QPainterPath bubble;
  bubble.addRoundedRect(QRectF(1.5, 2.5, 13, 9), 3, 3);
  // Starts a second subpath for the tail at the body's bottom edge, y = 2.5 + 9 = 11.5. It is left
  // open, so it is filled but gets no line of its own along that edge.
  bubble.moveTo(4.5, 11.5);
  bubble.lineTo(4, 14.5);
  bubble.lineTo(7.5, 11.5);
  p.drawPath(bubble);
  return img;
}

QImage AddFriend() {
  QImage img = Canvas(16, 16);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x2E, 0x8B, 0xE0));
  p.drawEllipse(QPointF(6, 5), 3, 3);
  // Angles are in sixteenths of a degree, counted anticlockwise from three o'clock, so 180 * 16
  // gives the upper half. The shoulders therefore end at y 13.5, although the rectangle reaches
  // down to 18.5, below the canvas.
  p.drawPie(QRectF(1, 8.5, 10, 10), 0, 180 * 16);
  p.setPen(QPen(QColor(0x3C, 0xB3, 0x71), 2, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(12.5, 6), QPointF(12.5, 12));
  p.drawLine(QPointF(9.5, 9), QPointF(15.5, 9));
  return img;
}

// Unlike the owner's mark in Role, this crown has a darker outline, and it mirrors around x = 8.
QImage SetAdmin() {
  QImage img = Canvas(16, 16);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(0xC9, 0x8A, 0x10), 1));
  p.setBrush(QColor(0xF5, 0xB8, 0x2E));
  QPainterPath crown;
  crown.moveTo(2, 12.5);
  crown.lineTo(2, 5);
  crown.lineTo(5.5, 8.5);
  crown.lineTo(8, 3);
  crown.lineTo(10.5, 8.5);
  crown.lineTo(14, 5);
  crown.lineTo(14, 12.5);
  crown.closeSubpath();
  p.drawPath(crown);
  return img;
}

}  // namespace

int main(int argc, char** argv) {
  // Must come before the application object, which picks its platform plugin when it is
  // constructed. The offscreen one lets the tool run without a display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  // Checked after the application is built, because Qt takes the options it knows out of argc and
  // argv.
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_profile_images <skins/im>\n");
    return 2;
  }
  g_out = QString::fromLocal8Bit(argv[1]);
  // The first failed save ends the work: each later step is guarded by ok, so nothing more is
  // drawn or written. Pictures saved before that stay on disk.
  bool ok = Save(HeadFrame(false), "big_head_0.png") && Save(HeadFrame(true), "big_head_1.png");
  ok = ok && Save(Sex(16, true), "userinfoimage/man.png") && Save(Sex(16, false), "userinfoimage/women.png");
  ok = ok && Save(Cake(), "userinfoimage/cake.png");
  for (int i = 0; i < 12; ++i) ok = ok && Save(Star(i), QString("userstar/star_%1.png").arg(i));
  ok = ok && Save(Sex(12, true), "seekfriendgroup/sex_man.png") && Save(Sex(12, false), "seekfriendgroup/sex_women.png");
  ok = ok && Save(Role(true), "editbase/master.png") && Save(Role(false), "editbase/admin.png");
  ok = ok && Save(CardButton(), "groupinfo/see_member_info.png");
  // The digits in the file names are not the enum's values: Ticked is 1 in Box but goes to
  // opt_many2.png, and Member is 2 but goes to opt_many3.png.
  ok = ok && Save(FriendBox(Box::Empty), "creategroupimage/opt_many0.png") &&
       Save(FriendBox(Box::Ticked), "creategroupimage/opt_many2.png") &&
       Save(FriendBox(Box::Member), "creategroupimage/opt_many3.png");
  ok = ok && Save(Delete(false), "creategroupimage/delete_0.png") && Save(Delete(true), "creategroupimage/delete_2.png");
  ok = ok && Save(SendMessage(), "groupimage/send_message.png") && Save(AddFriend(), "groupimage/add_friend.png") &&
       Save(SetAdmin(), "groupimage/set_admin.png");
  // 1 stands for a picture that could not be written, apart from the 2 given for wrong arguments.
  return ok ? 0 : 1;
}
