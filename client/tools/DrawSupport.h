#pragma once
// What the skin drawing tools share: one antialiased picture drawn on a
// transparent ground and saved under the skin folder.

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QString>
#include <cstdio>
#include <functional>

namespace drawtool {

inline bool Save(const QString& root, const QString& name, int w, int h,
                 const std::function<void(QPainter&)>& draw) {
  QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  {
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    draw(p);
  }
  QDir().mkpath(QFileInfo(root + "/" + name).path());
  if (img.save(root + "/" + name)) return true;
  std::fprintf(stderr, "cannot write %s\n", qPrintable(name));
  return false;
}

// The skin folder of the command line, or null after printing the usage.
inline const char* SkinFolderArg(int argc, char** argv) {
  if (argc == 2) return argv[1];
  std::fprintf(stderr, "usage: %s <skin folder>\n", argv[0]);
  return nullptr;
}

}  // namespace drawtool
