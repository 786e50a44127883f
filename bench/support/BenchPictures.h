#pragma once
// Pictures for benchmarks of message displays: each message's picture a
// file of its own, of its own size and content (a chat history's pictures
// are all different, so no decoded picture serves two messages). Made once
// per machine in the temporary folder and kept for later runs.

#include <unistd.h>

#include <QCryptographicHash>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <filesystem>
#include <string>

namespace benchpictures {

// The picture of message i (a PNG of 120-319 by 80-239 pixels).
inline std::filesystem::path Picture(int i) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::temp_directory_path() / "richedit-display-bench";
  const fs::path path = folder / ("picture-" + std::to_string(i) + ".png");
  if (fs::exists(path)) return path;
  fs::create_directories(folder);
  const int w = 120 + i * 37 % 200, h = 80 + i * 53 % 160;
  QImage img(w, h, QImage::Format_ARGB32);
  QPainter p(&img);
  QLinearGradient g(0, 0, w, h);
  g.setColorAt(0, QColor::fromHsv(i * 37 % 360, 200, 220));
  g.setColorAt(1, QColor::fromHsv(i * 53 % 360, 150, 90));
  p.fillRect(img.rect(), g);
  for (int k = 0; k < 30; ++k) {
    p.setPen(QColor::fromHsv((i + k) * 29 % 360, 180, 230));
    p.drawEllipse(QPoint((k * 97 + i * 13) % w, (k * 61 + i * 7) % h), 4 + k % 20, 3 + k % 14);
  }
  p.end();
  // Written aside and renamed: a run beside this one never reads half a file.
  const fs::path part = path.string() + "." + std::to_string(::getpid()) + ".part";
  img.save(QString::fromStdString(part.string()), "PNG");
  fs::rename(part, path);
  return path;
}

// The name a chat stores a received picture under: the file's MD5 digest in
// URL-safe Base64.
inline std::string DigestName(const std::filesystem::path& file) {
  QFile in(QString::fromStdString(file.string()));
  if (!in.open(QIODevice::ReadOnly)) return {};
  return QCryptographicHash::hash(in.readAll(), QCryptographicHash::Md5)
      .toBase64(QByteArray::Base64UrlEncoding)
      .toStdString();
}

}  // namespace benchpictures
