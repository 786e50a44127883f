#pragma once
// Small fixtures shared by the game library's tests.

#include <filesystem>
#include <map>
#include <string>

namespace testutil {

// A fresh folder under the system temp folder, removed with its contents.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return m_path; }
  std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

 private:
  std::filesystem::path m_path;
};

void WriteFile(const std::filesystem::path& path, const std::string& bytes);
std::string ReadFile(const std::filesystem::path& path);
// Every file and folder under root: relative path -> contents ("<dir>" for folders,
// "<link>" for symbolic links).
std::map<std::string, std::string> Snapshot(const std::filesystem::path& root);
// Runs a shell command in folder; returns its exit status.
int Run(const std::string& command, const std::filesystem::path& folder = {});
std::string Quote(const std::filesystem::path& path);
// Deterministic bytes that compress poorly.
std::string NoiseBytes(size_t size, unsigned seed);

}  // namespace testutil
