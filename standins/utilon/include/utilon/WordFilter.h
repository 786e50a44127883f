#pragma once
// CWordFilter: refuses text that holds an unacceptable word. Words and texts
// are compared after compatibility normalisation and case folding, so
// full-width and mixed-case writing match too. Loaded once at start-up;
// filtering may run on any thread.

#include <memory>
#include <shared_mutex>
#include <string>

#include "runtime/Singleton.h"

class CTrieTree;

class CWordFilter : public CSingleton<CWordFilter> {
 public:
  // One word a line (UTF-8); blank lines and lines starting with "#" are
  // skipped. Replaces the words loaded before. False when the file cannot be read.
  bool LoadU8(const std::u16string& path);
  // True when the text is unacceptable.
  bool FilterWords(const std::u16string& text) const;
  // The normalised form both sides are compared in.
  static std::u16string Normalize(const std::u16string& text);

 private:
  friend class CSingleton<CWordFilter>;
  CWordFilter();
  ~CWordFilter();

  mutable std::shared_mutex m_lock;
  std::unique_ptr<CTrieTree> m_words;  // guarded by m_lock
};

extern template class CSingleton<CWordFilter>;
