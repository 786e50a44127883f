#pragma once
// CPinyinMap: the readings of Chinese characters, loaded once at start-up
// from the pinyin table (UTF-8, one character a line: the character, a tab,
// its readings without tone marks separated by ","; the usual reading first,
// "ü" written "v"). Loading replaces what was loaded; lookups may run on any
// thread.

#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/Singleton.h"

class CPinyinMap : public CSingleton<CPinyinMap> {
 public:
  // False when the file cannot be read; malformed lines are skipped.
  bool LoadU8(const std::u16string& path);
  // Every reading of the character, the usual one first; empty when it has none.
  std::vector<std::u16string> GetPinyinVct(char32_t character) const;
  // The readings of a whole text, one per combination of its characters'
  // readings (the usual ones first), at most limit of them: a name of many
  // polyphonic characters would otherwise make thousands. A character
  // without a reading stands for itself.
  std::vector<std::u16string> GetPinyinVct(const std::u16string& text, std::size_t limit) const;
  // The initial of the name's first character: the first letter of its usual
  // reading for a Chinese character, else the character itself; 0 for "".
  char16_t GetFirstLetter(const std::u16string& name) const;
  // Negative, 0 or positive as a sorts before, with or after b: symbols, then
  // digits, then Chinese characters by reading, then Latin letters ignoring
  // case, then the rest; ties go to lower case first, then to code points.
  int compare(const std::u16string& a, const std::u16string& b) const;
  // A key that orders texts as compare does: SortKey(a) < SortKey(b)
  // exactly when compare(a, b) < 0. Made once per text, it spares a long
  // sort the readings' look-ups on every comparison.
  std::u32string SortKey(const std::u16string& text) const;
  std::size_t CountForTesting() const;
  // Puts `readings` in place of the loaded table and hands back the table it
  // replaced, so a test can run on a small table of its own and restore.
  using Table = std::unordered_map<char32_t, std::vector<std::u16string>>;
  Table SwapTableForTesting(Table readings);

 private:
  friend class CSingleton<CPinyinMap>;
  CPinyinMap() = default;

  struct Weight;
  Weight WeightOf(char32_t c) const;

  mutable std::shared_mutex m_lock;
  std::unordered_map<char32_t, std::vector<std::u16string>> m_readings;  // guarded by m_lock
};

extern template class CSingleton<CPinyinMap>;
