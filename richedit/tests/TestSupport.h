#pragma once
// Helpers shared by the library's tests.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "PathServices.h"
#include "richedit/ContentBase.h"
#include "utilon/TrieTree.h"

namespace retest {

// A fresh folder under the system's temporary folder, removed at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return m_path; }
  std::u16string u16() const { return m_path.u16string(); }
  // Writes bytes to a file under the folder (parents made); its full path.
  std::filesystem::path Write(const std::string& relative, const std::string& bytes) const;

 private:
  std::filesystem::path m_path;
};

// The emoji word tree and emotion files of the tests: every emoji text in the
// list is found; emotion n is the file "<n>.gif" in emotionFolder.
class FakePaths : public quillon::PathServices {
 public:
  explicit FakePaths(std::vector<std::u16string> emojis, std::u16string emotionFolder = u"/emotions");
  ~FakePaths() override;
  void SplitEmoji(const std::u16string& text, std::vector<std::u16string>* pieces,
                  std::vector<std::u16string>* emojis) override;
  std::u16string SysEmotionFile(int emotionId) override;

 private:
  CTrieTree m_tree;
  std::u16string m_emotionFolder;
  quillon::PathServices* m_before;
};

// "type:text" of every item, for comparing whole lists at a glance.
std::vector<std::string> Describe(ContentList& list);
std::u16string U16(const char* utf8);
std::string Utf8(const std::u16string& text);
// Compact JSON text of a value.
std::string JsonText(const Json::Value& value);
// A small picture file of the given kind ("png", "gif", "bmp"); its bytes.
std::string PictureBytes(const char* format, unsigned rgb = 0xFF0000);
// Handles the calling thread's messages (main-thread tasks among them) until
// done() holds or the bound passes.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 20000);

}  // namespace retest
