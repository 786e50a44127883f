#pragma once
// Shared by the game centre's tests: a temporary install root with its own
// XDG folders, the Qt application of the run, waits on the Qt loop and the
// platform queue, and file helpers.

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {
class CopiedRootForTesting;
}

namespace ldxtest {

namespace fs = std::filesystem;

// A fresh install root "<tmp>/ldx-…/" with "bin" (the program folder) and
// "xdg" (every XDG folder of this process points there while it lives); the
// program folder of the game centre's classes is "bin". Programs copied
// into it and this test's programs may message each other. Removed at the end.
class TestRoot {
 public:
  TestRoot();
  ~TestRoot();
  TestRoot(const TestRoot&) = delete;
  TestRoot& operator=(const TestRoot&) = delete;
  const fs::path& Root() const { return m_root; }
  fs::path Bin() const { return m_root / "bin"; }
  fs::path Xdg() const { return m_root / "xdg"; }
  std::u16string BinU16() const { return Bin().u16string(); }
  // Copies the IM client stand-in to "bin/<sub>/Parlix.exe".
  fs::path InstallImStandIn(const std::string& sub = "") const;

 private:
  fs::path m_root;
  std::unique_ptr<testsupport::CopiedRootForTesting> m_copiedRoot;
};

void WriteFile(const fs::path& path, const std::string& bytes);
std::string ReadFile(const fs::path& path);
// A UTF-16LE file (the log) as UTF-8.
std::string ReadUtf16File(const fs::path& path);
std::vector<std::string> ReadLines(const fs::path& path);

// A window picture a test saved: the file is there and shows more than one
// colour (a window that drew nothing is one flat colour).
bool IsDrawnPicture(const fs::path& png);

// Runs the Qt loop and the platform queue until cond holds or the time is up.
bool WaitFor(const std::function<bool()>& cond, int timeoutMs = 20000);
void EnsureApp();

bool ProcessAlive(pid_t pid);
// Starts a program as a child of the test (its folder the working folder);
// -1 when it cannot be started. WaitForExit reaps it, false when it is still
// running after the time is up.
pid_t StartProgram(const fs::path& program, const std::vector<std::string>& args);
bool WaitForExit(pid_t pid, int timeoutMs = 20000);

}  // namespace ldxtest
