#pragma once
// Shared by the updater's tests: temporary install roots, package archives
// made with the 7z tool, SHA-1 of files, and a Qt application for the run.

#include <filesystem>
#include <functional>
#include <map>
#include <string>

namespace updtest {

namespace fs = std::filesystem;

// A fresh empty folder under the system's temporary folder, removed at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const fs::path& Path() const { return m_path; }
  std::u16string U16() const { return m_path.u16string(); }

 private:
  fs::path m_path;
};

void WriteFile(const fs::path& path, const std::string& bytes);
std::string ReadFile(const fs::path& path);
// A zip archive of the given files (relative name -> content), made with 7z.
std::string MakeZip(const fs::path& workDir, const std::map<std::string, std::string>& files);
std::string Sha1Hex(const std::string& bytes);
// Runs the Qt loop (and the platform queue) until cond holds or the time is up. The default bound is
// one a loaded machine meets: it ends a failing test, never a passing one.
bool WaitFor(const std::function<bool()>& cond, int timeoutMs = 60000);

}  // namespace updtest
