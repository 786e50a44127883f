#pragma once
// What the tests of the real programs (client_centre_tests) share: the Qt
// application, a wait that keeps the test's agents served, and files.

#include <QCoreApplication>
#include <QGuiApplication>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "platform/Message.h"
#include "runtime/CodeConversion.h"

namespace centretest {

inline void EnsureApp() {
  static int argc = 1;
  static char name[] = "client_centre_tests";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* app = new QGuiApplication(argc, argv);
  (void)app;
}

// Keeps the test's agents served while it waits.
inline bool WaitFor(const std::function<bool()>& cond, int timeoutMs = 60000) {
  EnsureApp();
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    platform::DispatchPendingMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A log file of the programs (UTF-16), as UTF-8.
inline std::string ReadUtf16File(const std::filesystem::path& path) {
  const std::string bytes = ReadFile(path);
  std::u16string wide(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < wide.size(); ++i)
    wide[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                    (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  return CodeConversion::w2utf8(wide);
}

inline void WriteFile(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace centretest
