/*
 * Runs the dialogs tests' shared environment and their waiting. DialogsEnvironment sets up the
 * application, the main-thread queue, the data folder and the icon before the first test, and
 * WaitFor then drives both the window messages and the Qt events while a test polls.
 */
#include "TestSupport.h"

#include "KitTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "platform/Message.h"
#include "platform/Text.h"
#include "runtime/MainThread.h"
#include "setvara/TVPathMgr.h"
#include "uikit/WinCursor.h"

namespace dialogstest {

// The condition is tested before the clock, so it is called at least once even with a timeout of
// 0.
bool WaitFor(const std::function<bool()>& cond, int timeoutMs) {
  QElapsedTimer t;
  t.start();
  while (!cond()) {
    if (t.elapsed() > timeoutMs) return false;
    platform::DispatchPendingMessages();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Qt holds back deleteLater objects while no event loop is running, and processEvents does not
    // free them, so they are sent explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  return true;
}

std::u16string TestLayout(const char* name) {
  return platform::Utf8ToWide(std::string(DIALOGS_TEST_SKIN) + "/xml/" + name);
}

std::string ShotPath(const char* name) {
  QDir().mkpath(DIALOGS_SHOTS);
  return std::string(DIALOGS_SHOTS) + "/" + name;
}

bool ShotWrittenAndNotBlank(const char* name) {
  return kittest::PictureFault(QString::fromStdString(ShotPath(name))).empty();
}

namespace {

// One application and one scratch data folder for the whole run.
class DialogsEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // QApplication keeps references to these, so they must outlive it.
    static int argc = 1;
    static char name[] = "dialogs_tests";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) new QApplication(argc, argv);
    // The IM library answers through the main-thread queue.
    initializeMainThread();
    ASSERT_TRUE(m_data.isValid());
    CTVPathMgr::Instance().SetCommonAppDataPathForTesting(m_data.path().toStdU16String());
    // The program's icon table: what a Windows program keeps as resources.
    const std::u16string icon =
        QCoreApplication::applicationDirPath().toStdU16String() + u"/skin/im/img/IM.png";
    DuiLib::SetIconResourceFile(101, icon.c_str());
  }

 private:
  // The folder is removed with this object, so it lasts as long as the environment.
  QTemporaryDir m_data;
};

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new DialogsEnvironment);

}  // namespace

}  // namespace dialogstest
