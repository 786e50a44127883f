#pragma once
// What a chat window needs in a benchmark process, as the client sets it up:
// the main thread's queue, a data folder of its own (removed at the end), the
// skins beside the program and the background picture reader.

#include <QCoreApplication>
#include <QTemporaryDir>
#include <filesystem>
#include <string>

#include "BenchPictures.h"

#include "richedit/ReadFileMgr.h"
#include "runtime/MainThread.h"
#include "setvara/TVPathMgr.h"

class ChatBenchEnv {
 public:
  // After the application object.
  ChatBenchEnv() {
    initializeMainThread();
    CTVPathMgr::Instance().SetCommonAppDataPathForTesting(m_data.path().toStdU16String());
    CTVPathMgr::Instance().SetAppPathForTesting(QCoreApplication::applicationDirPath().toStdU16String());
    CReadFileMgr::Instance().Start();
  }
  ~ChatBenchEnv() { CReadFileMgr::Instance().Close(); }
  ChatBenchEnv(const ChatBenchEnv&) = delete;
  ChatBenchEnv& operator=(const ChatBenchEnv&) = delete;

  QString FilePath(const QString& name) const { return m_data.filePath(name); }

  // Content of a received picture message whose picture (message i's own)
  // is already in the user's picture folder, as after an earlier download.
  // Call once the user is known (signed in or not).
  static std::u16string PictureJson(int i) {
    namespace fs = std::filesystem;
    const fs::path source = benchpictures::Picture(i);
    const std::string digest = benchpictures::DigestName(source);
    const fs::path folder = fs::path(CTVPathMgr::Instance().GetUserDataPath()) / "image";
    const fs::path target = folder / (digest + ".png");
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (!fs::exists(target, ec)) {
      fs::create_hard_link(source, target, ec);
      if (ec) fs::copy_file(source, target, ec);
    }
    const std::string json = "[[1,{\"hash\":\"" + digest + "\"}]]";
    return std::u16string(json.begin(), json.end());
  }

 private:
  QTemporaryDir m_data;
};
