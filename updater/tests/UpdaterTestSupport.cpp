/*
 * Gives the updater's tests real files to work on and an event loop to wait in. A temporary folder
 * lives as long as its object; archives are built inside a folder the caller supplies and handed
 * back as bytes, with the working files deleted on success. Waiting creates the one application
 * object on first use, so a test that makes windows must wait once beforehand.
 */
#include "UpdaterTestSupport.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "platform/Message.h"

namespace updtest {

namespace {
QApplication& App() {
  // QApplication keeps references to argc and argv, so they are static and outlive this call.
  static int argc = 1;
  static char name[] = "updater_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}
}  // namespace

TempDir::TempDir() {
  std::random_device rd;
  m_path = fs::temp_directory_path() / ("renovo-test-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
  fs::create_directories(m_path);
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  fs::remove_all(m_path, ec);
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string MakeZip(const fs::path& workDir, const std::map<std::string, std::string>& files) {
  const fs::path src = workDir / "zipsrc";
  fs::remove_all(src);
  fs::create_directories(src);
  for (const auto& [name, content] : files) WriteFile(src / name, content);
  const fs::path zip = workDir / "package.zip";
  // 7z adds to an archive that already exists, so a leftover one would pass its old entries on.
  fs::remove(zip);
  const std::string command = "cd '" + src.string() + "' && 7z a -tzip -bd -bso0 -bsp0 '" + zip.string() + "' . >/dev/null";
  if (std::system(command.c_str()) != 0) return std::string();
  std::string bytes = ReadFile(zip);
  fs::remove_all(src);
  fs::remove(zip);
  return bytes;
}

std::string Sha1Hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha1(), nullptr);
  std::string hex;
  char two[3];
  // Two lowercase digits per byte, so 10 becomes "0a" and the 20 bytes of SHA-1 give 40 digits.
  for (unsigned i = 0; i < size; ++i) {
    std::snprintf(two, sizeof(two), "%02x", digest[i]);
    hex += two;
  }
  return hex;
}

bool WaitFor(const std::function<bool()>& cond, int timeoutMs) {
  App();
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

}  // namespace updtest
