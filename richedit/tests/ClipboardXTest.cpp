// The chat control's clipboard formats crossing processes through a real X
// clipboard: one program copies, another pastes, on a private Xvfb.
#include <gtest/gtest.h>

#include <QProcess>
#include <filesystem>

#include "TestSupport.h"
#include "XvfbServer.h"

namespace {

// Two runs of the peer program share one private display: the first copies text, a mention and a
// picture, the second pastes them and prints what it got. The test waits for the copier to report
// that it is ready before it starts the paster, then checks the printed text and the picture file.
TEST(ClipboardXTest, ContentCopiedInOneProgramPastesInAnother) {
  if (!kittest::XvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
  kittest::XvfbServer server;
  ASSERT_TRUE(server.Start());
  retest::TempDir dir;
  const auto picture = dir.Write("pic.png", retest::PictureBytes("png"));
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("DISPLAY", QString::fromStdString(server.Name()));
  env.insert("QT_QPA_PLATFORM", "xcb");

  QProcess copier;
  copier.setProcessEnvironment(env);
  copier.start(RICHEDIT_PEER, {"copy", QString::fromStdString(picture.string())});
  ASSERT_TRUE(copier.waitForStarted(20000));
  std::string said;
  // Output is gathered because the word can arrive in pieces. The loop also ends after 30 seconds
  // of silence.
  while (said.find("ready") == std::string::npos && copier.waitForReadyRead(30000))
    said += copier.readAllStandardOutput().toStdString();
  ASSERT_NE(said.find("ready"), std::string::npos) << copier.readAllStandardError().toStdString();

  QProcess paster;
  paster.setProcessEnvironment(env);
  const auto images = dir.path() / "images";
  std::filesystem::create_directories(images);
  paster.start(RICHEDIT_PEER, {"paste", QString::fromStdString(images.string())});
  ASSERT_TRUE(paster.waitForFinished(60000));
  const std::string pasted = paster.readAllStandardOutput().toStdString();
  // The copier stays alive until the paste is done, because under X the owning program serves the
  // clipboard data itself.
  copier.closeWriteChannel();
  copier.waitForFinished(20000);
  // The picture is stored again under its digest name in the paster's folder.
  const std::string prefix = "hi [12]@Mira<picture>|" + images.string() + "/";
  ASSERT_EQ(pasted.substr(0, prefix.size()), prefix) << paster.readAllStandardError().toStdString();
  // The last character of the output is cut off to leave the bare file name.
  const std::string stored = pasted.substr(prefix.size(), pasted.size() - prefix.size() - 1);
  EXPECT_EQ(stored.substr(stored.size() - 4), ".png");
  EXPECT_TRUE(std::filesystem::is_regular_file(images / stored));
}

}  // namespace
