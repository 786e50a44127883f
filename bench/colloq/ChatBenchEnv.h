#pragma once
// What a chat window needs in a benchmark process, as the client sets it up:
// the main thread's queue, a data folder of its own (removed at the end), the
// skins beside the program and the background picture reader.

#include <QCoreApplication>
#include <QTemporaryDir>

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

 private:
  QTemporaryDir m_data;
};
