/*
 * Gives the tests a private install root, file helpers, an event-pumping wait and control over
 * child processes. TestRoot redirects the XDG folders and the program folder into a fresh
 * temporary directory and undoes the program folder on destruction. WaitFor creates the Qt
 * application if needed and pumps both Qt events and platform messages, so callbacks run on the
 * waiting thread. StartProgram returns a child that WaitForExit later reaps.
 */
#include "TestSupport.h"

#include "KitTestSupport.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "AppSettings.h"
#include "WindowTestSupport.h"
#include "platform/Message.h"
#include "runtime/CodeConversion.h"

namespace ldxtest {

void EnsureApp() {
  // QApplication keeps references to argc and argv, so they are static like the application, which
  // is created once and not deleted.
  static int argc = 1;
  static char name[] = "gamecentre_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  (void)app;
}

bool IsDrawnPicture(const fs::path& png) { return kittest::PictureFault(QString::fromStdString(png.string())).empty(); }

TestRoot::TestRoot() {
  std::random_device rd;
  // The process id and a random number keep test runs side by side out of each other's folders.
  m_root = fs::temp_directory_path() / ("ldx-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
  fs::create_directories(Bin());
  fs::create_directories(Xdg());
  for (const char* var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
    setenv(var, Xdg().c_str(), 1);
  ludorix::SetProgramFolderForTesting(BinU16());
  m_copiedRoot = std::make_unique<testsupport::CopiedRootForTesting>(m_root);
}

TestRoot::~TestRoot() {
  // Undone in reverse order of the constructor, before the folder is deleted.
  m_copiedRoot.reset();
  ludorix::SetProgramFolderForTesting(u"");
  std::error_code ec;
  // The error code overload reports failure without throwing, which a destructor must not do.
  fs::remove_all(m_root, ec);
}

fs::path TestRoot::InstallImStandIn(const std::string& sub) const {
  const fs::path folder = sub.empty() ? Bin() : Bin() / sub;
  fs::create_directories(folder);
  const fs::path target = folder / "Parlix.exe";
  fs::copy_file(LUDORIX_IM_STANDIN, target, fs::copy_options::overwrite_existing);
  return target;
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  // The temporary stream closes at the end of the statement, so the bytes are written before the
  // function returns.
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadFile(const fs::path& path) {
  std::stringstream text;
  // A missing file reads as an empty string.
  text << std::ifstream(path, std::ios::binary).rdbuf();
  return text.str();
}

std::string ReadUtf16File(const fs::path& path) {
  const std::string bytes = ReadFile(path);
  // Pairs are read low byte first, so 41 00 gives "A"; an odd last byte is dropped.
  std::u16string wide(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < wide.size(); ++i)
    wide[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                    (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  return CodeConversion::w2utf8(wide);
}

std::vector<std::string> ReadLines(const fs::path& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool WaitFor(const std::function<bool()>& cond, int timeoutMs) {
  EnsureApp();
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // The condition is tested before the clock, so one that already holds succeeds even with a
  // timeout of 0.
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    platform::DispatchPendingMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

bool ProcessAlive(pid_t pid) {
  if (pid <= 0 || kill(pid, 0) != 0) return false;
  // A zombie has ended; only its parent has not reaped it yet.
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  // The program name stands in brackets and may itself contain one, so the last is searched; the
  // state letter follows two characters later.
  const auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

pid_t StartProgram(const fs::path& program, const std::vector<std::string>& args) {
  std::vector<std::string> words{program.string()};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // Pointers are taken only once "words" is complete, since growing it could move the strings.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, program.parent_path().c_str());
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

bool WaitForExit(pid_t pid, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    // This also reaps the child, so a second wait for the same pid would not succeed.
    if (waitpid(pid, &status, WNOHANG) == pid) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace ldxtest
