/*
 * Builds the on-disk state that the main-window tests start from: skin archives, installed game
 * folders and list sections. Pictures are painted in memory from a name and a colour, saved into a
 * work folder beside bin and packed into a zip, so no image files need to be kept. One id, padded
 * by Id3, ties together the archive, the pictures inside it and the game folder. An installed game
 * is also registered through SetGameInstallPath.
 */
#include "GameWorld.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QImage>
#include <QPainter>
#include <cstdio>
#include <cstdlib>

#include "GameFiles.h"
#include "TestSupport.h"

namespace ldxtest {

// Pads to at least three digits: 7 gives "007" and 1234 stays "1234". The buffer holds seven
// characters and the closing zero; snprintf cuts off what is longer.
std::string Id3(int id) {
  char text[8];
  std::snprintf(text, sizeof text, "%03d", id);
  return text;
}

namespace {

void SaveImage(const QImage& image, const fs::path& path) {
  // ASSERT_TRUE returns from this function alone, so after a failed save the caller carries on
  // with its next picture.
  ASSERT_TRUE(image.save(QString::fromStdString(path.string())));
}

QImage Logo(const std::string& name, QColor colour, int state) {
  QImage image(212, 56, QImage::Format_ARGB32);
  image.fill(state == 0 ? QColor(0, 0, 0, 0) : QColor(state == 1 ? 0x1C2636 : 0x243044));
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(colour);
  p.setPen(Qt::NoPen);
  p.drawRoundedRect(QRectF(12, 8, 40, 40), 8, 8);
  p.setPen(QColor(state == 2 ? 0xFFFFFF : 0xDDE3EC));
  p.setFont(QFont("Noto Sans CJK SC", 12, QFont::Bold));
  p.drawText(QRect(64, 0, 148, 56), Qt::AlignVCenter | Qt::AlignLeft, QString::fromStdString(name));
  return image;
}

QImage Background(QColor colour) {
  QImage image(1280, 716, QImage::Format_RGB32);
  QPainter p(&image);
  QLinearGradient g(0, 0, 1280, 716);
  g.setColorAt(0, colour.darker(300));
  g.setColorAt(1, colour.darker(150));
  p.fillRect(image.rect(), g);
  return image;
}

QImage Square(QColor colour, int size) {
  QImage image(size, size, QImage::Format_ARGB32);
  image.fill(colour);
  return image;
}

// The game's first character on its colour, as the install window's logo.
QImage Emblem(const std::string& name, QColor colour, int size) {
  QImage image = Square(colour, size);
  QPainter p(&image);
  p.setPen(QColor(0xFFFFFF));
  p.setFont(QFont("Noto Sans CJK SC", size / 3, QFont::Bold));
  p.drawText(image.rect(), Qt::AlignCenter, QString::fromStdString(name).left(1));
  return image;
}

}  // namespace

void MakeSkinArchive(const fs::path& bin, int id, const std::string& name, QColor colour) {
  const fs::path work = bin.parent_path() / ("skin" + Id3(id));
  fs::create_directories(work);
  const std::string n = Id3(id);
  SaveImage(Background(colour), work / ("bg(id=" + n + ").jpg"));
  for (int state = 0; state < 3; ++state)
    SaveImage(Logo(name, colour, state), work / ("logo(id=" + n + ")00" + std::to_string(state) + ".png"));
  SaveImage(Square(colour, 40), work / ("more_icon(id=" + n + ").png"));
  SaveImage(Square(colour, 64), work / ("icon(id=" + n + ").png"));
  SaveImage(Square(colour.lighter(), 120), work / ("gametip(id=" + n + ").png"));
  SaveImage(Emblem(name, colour.darker(), 64), work / ("install_logo(id=" + n + ").png"));
  fs::create_directories(bin / "gameskin");
  // Changing into the work folder first and packing "." keeps that folder's path out of the
  // archive's entry names. The single quotes let the paths hold spaces.
  const std::string command = "cd '" + work.string() + "' && 7z a -tzip -bd -y '" +
                              (bin / "gameskin" / ("gameskin" + n + ".zip")).string() + "' . > /dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
}

fs::path MakeInstalledGame(const fs::path& root, int id, const std::string& version) {
  const fs::path folder = root / "games" / ("game" + Id3(id));
  fs::create_directories(folder);
  WriteFile(folder / "game.exe", "exe");
  WriteFile(folder / "update.ini", "[Setting]\r\nVersion=" + version + "\r\nUpdateURL=http://127.0.0.1:9/list\r\n");
  SetGameInstallPath(id, folder.u16string());
  return folder;
}

std::string PcSection(int id, const std::string& name, int mark, int recommend, const std::string& extra) {
  // Looks for the text anywhere in extra: "Process=a.exe\r\n" drops the default line, which would
  // otherwise name a second program in the same section.
  const bool ownProcess = extra.find("Process=") != std::string::npos;
  return "[g" + std::to_string(id) + "]\r\nId=" + std::to_string(id) + "\r\nName=" + name +
         (ownProcess ? "" : "\r\nProcess=game.exe") + "\r\nMark=" + std::to_string(mark) + "\r\nRecommend=" + std::to_string(recommend) +
         "\r\nIntro=" + name + "，即开即玩\r\nHistoryUrl=about:blank\r\n" + extra;
}

}  // namespace ldxtest
