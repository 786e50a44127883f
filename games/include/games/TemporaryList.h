#pragma once
// The temporary files of an installation or extraction, each listed in a
// file before it is made, so that the next run removes what a killed one left
// behind. Used by one run at a time.

#include <filesystem>
#include <vector>

class TemporaryList {
 public:
  explicit TemporaryList(std::filesystem::path file) : m_file(std::move(file)) {}
  // False when the name cannot be listed (the file is then not made).
  bool Note(const std::filesystem::path& temporary);
  // Removes the listed files still there (only "<name>.<digits>" files below
  // root) and the list; returns the files removed.
  std::vector<std::filesystem::path> RemoveLeftovers(const std::filesystem::path& root);
  // Drops the list once none of its files can be left.
  void Forget();

 private:
  std::filesystem::path m_file;
};
