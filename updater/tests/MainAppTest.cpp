// The application object's pieces that need no window: options, the "-d"
// strip, the hand-over command line and stopping the programs under "bin".

#include "MainApp.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

#include "MainDlg.h"
#include "PeerProcess.h"
#include "UpdaterTestSupport.h"
#include "platform/KernelObject.h"
#include "platform/Process.h"
#include "runtime/CodeConversion.h"

namespace {

using namespace updtest;

// MainApp is one per process: each test sets what it reads.
void ResetApp() {
  MainApp& app = MainApp::Instance();
  app.path_.clear();
  app.launcher_.clear();
  app.rely_.clear();
  app.cmd_.clear();
  app.window_ = nullptr;
  app.mode_ = 0;
  app.hide_ = app.debug_ = false;
}

int Parse(std::vector<std::u16string> words) {
  words.insert(words.begin(), u"Renovo");
  std::vector<const char16_t*> argv;
  for (auto& w : words) argv.push_back(w.c_str());
  return MainApp::Instance().ParseCommandLine(static_cast<int>(argv.size()), argv.data());
}

TEST(MainAppTest, ReadsTheOptions) {
  ResetApp();
  MainApp& app = MainApp::Instance();
  EXPECT_EQ(Parse({u"-m", u"2", u"-p", u"/opt/Mivora Suite/", u"-l", u"  Kindral ", u"-w", u"131074", u"-r",
                   u"bin/Parlix", u"-c", u"%2Dd", u"-h", u"-d"}),
            MainApp::kOptionsOk);
  EXPECT_EQ(app.mode_, 2);
  EXPECT_EQ(app.path_, u"/opt/Mivora Suite");
  EXPECT_EQ(app.launcher_, u"Kindral");
  EXPECT_EQ(HandleToUlong(app.window_), 131074u);
  EXPECT_EQ(app.rely_, u"bin/Parlix");
  EXPECT_EQ(app.cmd_, u"%2Dd");
  EXPECT_TRUE(app.hide_);
  EXPECT_TRUE(app.debug_);
  // Quoted, so the path with a blank comes back whole.
  const auto words = platform::SplitCommandLine(app.command_line_);
  ASSERT_GE(words.size(), 4u);
  EXPECT_EQ(words[3], u"/opt/Mivora Suite/");

  ResetApp();
  EXPECT_EQ(Parse({u"-m", u"1"}), MainApp::kNoPath);
  ResetApp();
  EXPECT_EQ(Parse({u"-p", u"/root"}), MainApp::kNoMode);
  ResetApp();
  EXPECT_EQ(Parse({u"-p", u"/root", u"-m", u"x7"}), MainApp::kOptionsOk);
  EXPECT_EQ(MainApp::Instance().mode_, 0);
}

TEST(MainAppTest, SuccessDropsTheDebugOptionFromTheCallersCommand) {
  struct {
    const char16_t* cmd;
    const char16_t* expected;
  } cases[] = {
      {u"", u""},
      {u"%2Dd", u""},
      {u"%2Dd%20--gameid%201", u"%2D%2Dgameid%201"},
      {u"%2Ddebug%20%2Dx%20%2Dd", u"%2Dx"},
      {u"%2Dc%20%22a%20b%22", u"%2Dc%20a%20b"},
  };
  for (const auto& c : cases) {
    MainApp::Instance().cmd_ = c.cmd;
    MainApp::Instance().StripDebugOption();
    EXPECT_EQ(MainApp::Instance().cmd_, c.expected) << CodeConversion::w2utf8(c.cmd);
  }
}

TEST(MainAppTest, HandOverCarriesTheWholeCommandLineThroughBlanks) {
  ResetApp();
  ASSERT_EQ(Parse({u"-m", u"2", u"-p", u"/opt/Mivora Suite", u"-l", u"Kindral"}), MainApp::kOptionsOk);
  EXPECT_EQ(CMainDlg::HandOverHelper(), u"/opt/Mivora Suite/bin/Tendrix.exe");
  const auto words = platform::SplitCommandLine(CMainDlg::HandOverParameters());
  ASSERT_EQ(words.size(), 4u);
  EXPECT_EQ(words[0], u"--updater");
  EXPECT_EQ(words[2], u"--cmd");
  // What the helper hands back to the updater parses to the same options.
  const auto again = platform::SplitCommandLine(CodeConversion::_tdecodeurl(words[3]));
  EXPECT_EQ(again, (std::vector<std::u16string>{u"-m", u"2", u"-p", u"/opt/Mivora Suite", u"-l", u"Kindral"}));
}

TEST(MainAppTest, StopsProgramsUnderBinOnlyAndOnlyInModeTwo) {
  TempDir dir;
  const fs::path root = dir.Path() / "root";
  const fs::path quit = dir.Path() / "quit";
  fs::create_directories(root / "bin");
  fs::create_directories(root / "binary");
  // The program under bin runs until it is asked to end (the marker file), so
  // it is still there when mode 1 must leave it alone, however slow the machine.
  fs::copy_file("/bin/sh", root / "bin" / "napper");
  fs::copy_file("/bin/sleep", root / "binary" / "napper");
  auto start = [](const fs::path& exe, const std::vector<std::u16string>& args) {
    std::u16string line = platform::QuoteArgument(exe.u16string());
    for (const auto& arg : args) line += u" " + platform::QuoteArgument(arg);
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    EXPECT_TRUE(CreateProcessW(exe.u16string().c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &si, &pi));
    return pi;
  };
  PROCESS_INFORMATION inBin = start(
      root / "bin" / "napper", {u"-c", u"while [ ! -e '" + quit.u16string() + u"' ]; do sleep 0.05; done"});
  PROCESS_INFORMATION beside = start(root / "binary" / "napper", {u"infinity"});
  struct Reaper {
    PROCESS_INFORMATION* list[2];
    ~Reaper() {
      for (PROCESS_INFORMATION* pi : list) {
        if (!pi->hProcess) continue;
        TerminateProcess(pi->hProcess, 0);
        CloseHandle(pi->hProcess);
        CloseHandle(pi->hThread);
      }
    }
  } reaper{{&inBin, &beside}};
  ASSERT_TRUE(WaitFor([&] { return FindProcessByPath((root / "bin" / "napper").u16string(), false) != 0; }));
  EXPECT_EQ(FindProcessByPath((root / "bin").u16string() + u"/", false), inBin.dwProcessId);

  ResetApp();
  MainApp& app = MainApp::Instance();
  app.path_ = root.u16string();
  app.mode_ = 1;
  app.StopBinPrograms();
  EXPECT_NE(FindProcessByPath((root / "bin").u16string() + u"/", false), 0u);
  app.mode_ = 2;
  WriteFile(quit, "");
  app.StopBinPrograms();  // waits for it to end
  EXPECT_EQ(FindProcessByPath((root / "bin").u16string() + u"/", false), 0u);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(beside.hProcess, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
}

// The caller that started the updater may have left its loop and hang as it
// ends, its window still there: the report to it and the stop that follows
// must end all the same, as they must when its program is gone.
TEST(MainAppTest, StoppingTheProgramsEndsWhenTheCallersWindowNeverAnswersOrIsGone) {
  struct Case {
    const char* name;
    bool callerGone;
  };
  for (const Case& c : {Case{"caller stuck", false}, Case{"caller gone", true}}) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path root = dir.Path() / "root";
    fs::create_directories(root / "bin");
    fs::copy_file("/bin/sleep", root / "bin" / "napper");
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION napper{};
    std::u16string line = platform::QuoteArgument((root / "bin" / "napper").u16string()) + u" infinity";
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &napper));
    // A window whose thread never takes its messages, like a program past its loop.
    testsupport::PeerProcess caller(RENOVO_LIB_DIR "/platform_msg_peer", {"stuck"});
    const std::string handle = caller.ReadLine(30000);
    ASSERT_FALSE(handle.empty());
    if (c.callerGone) caller.Kill();

    ResetApp();
    MainApp& app = MainApp::Instance();
    app.path_ = root.u16string();
    app.mode_ = 2;
    app.window_ = UlongToHwnd(static_cast<DWORD>(std::stoul(handle)));
    auto stopped = std::async(std::launch::async, [&] { app.StopBinPrograms(); });
    // The bound only ends a hang; a passing run takes the updater's own waits.
    const bool ended = stopped.wait_for(std::chrono::seconds(120)) == std::future_status::ready;
    EXPECT_TRUE(ended) << "StopBinPrograms still waits for the caller's window";
    caller.Kill();  // a send still waiting ends with its peer
    stopped.wait();
    EXPECT_EQ(WaitForSingleObject(napper.hProcess, 0), WAIT_OBJECT_0);
    TerminateProcess(napper.hProcess, 0);
    CloseHandle(napper.hProcess);
    CloseHandle(napper.hThread);
    app.window_ = nullptr;
  }
}

}  // namespace
