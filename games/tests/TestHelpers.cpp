/*
 * Gives tests real files, shell commands and repeatable noise. Failed set-up and failed writes
 * throw, while ReadFile returns an empty string for a file it can't open.
 */
#include "TestHelpers.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace testutil {

TempDir::TempDir() {
  // mkdtemp replaces the six X characters in place, so the buffer must be writable and afterwards
  // holds the real name.
  std::string pattern = (fs::temp_directory_path() / "games-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  m_path = pattern;
}

TempDir::~TempDir() {
  // The error code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  fs::remove_all(m_path, ec);
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("write failed: " + path.string());
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::map<std::string, std::string> Snapshot(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    std::string rel = it->path().lexically_relative(root).generic_string();
    // Links are tested first because is_directory follows them: a link to a folder would otherwise
    // be recorded as "<dir>".
    if (it->is_symlink())
      out[rel] = "<link>";
    else if (it->is_directory())
      out[rel] = "<dir>";
    else
      out[rel] = ReadFile(it->path());
  }
  return out;
}

int Run(const std::string& command, const fs::path& folder) {
  std::string line = folder.empty() ? command : "cd " + Quote(folder) + " && " + command;
  int status = std::system((line + " >/dev/null 2>&1").c_str());
  // -1 means the shell could not be started or did not exit normally.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Quote(const fs::path& path) {
  std::string s = "'";
  for (char c : path.string()) {
    // A quote can't be escaped inside single quotes, so the string is closed, an escaped quote
    // added and the string reopened: it's becomes 'it'\''s'.
    if (c == '\'')
      s += "'\\''";
    else
      s += c;
  }
  return s + "'";
}

// The standard fixes the output of mt19937, so a seed gives the same bytes everywhere.
std::string NoiseBytes(size_t size, unsigned seed) {
  std::mt19937 gen(seed);
  std::string out(size, '\0');
  for (auto& c : out) c = static_cast<char>(gen() & 0xFF);
  return out;
}

}  // namespace testutil
