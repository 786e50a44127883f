#include "utilon/PinyinMap.h"

#include <mutex>

#include "TextFile.h"

template class CSingleton<CPinyinMap>;

namespace {

bool IsPinyin(const std::u16string& syllable) {
  if (syllable.empty() || syllable.size() > 8) return false;
  for (char16_t c : syllable) {
    if (c < u'a' || c > u'z') return false;
  }
  return true;
}

bool IsHan(char32_t c) {
  return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0x20000 && c <= 0x3FFFF);
}

char32_t LowerAscii(char32_t c) { return c >= U'A' && c <= U'Z' ? c + 32 : c; }

}  // namespace

// Ordering weight of one character; compared class first, then key, then code.
struct CPinyinMap::Weight {
  int kind = 0;  // 0 symbol, 1 digit, 2 Chinese, 3 Latin, 4 other
  std::u16string key;
  char32_t code = 0;
};

bool CPinyinMap::LoadU8(const std::u16string& path) {
  std::unordered_map<char32_t, std::vector<std::u16string>> readings;
  const bool read = utilon::ForEachLine(path, [&](const std::u16string& line) {
    const std::size_t tab = line.find(u'\t');
    if (tab == std::u16string::npos || tab == 0) return;
    const std::u32string character = utilon::CodePoints(line.substr(0, tab));
    if (character.size() != 1) return;
    std::vector<std::u16string> syllables;
    for (const std::u16string& s : utilon::SplitFields(line.substr(tab + 1), u',')) {
      if (IsPinyin(s)) syllables.push_back(s);
    }
    if (!syllables.empty()) readings[character[0]] = std::move(syllables);
  });
  if (!read) return false;
  std::unique_lock<std::shared_mutex> hold(m_lock);
  m_readings.swap(readings);
  return true;
}

std::vector<std::u16string> CPinyinMap::GetPinyinVct(char32_t character) const {
  std::shared_lock<std::shared_mutex> hold(m_lock);
  auto it = m_readings.find(character);
  return it == m_readings.end() ? std::vector<std::u16string>() : it->second;
}

std::vector<std::u16string> CPinyinMap::GetPinyinVct(const std::u16string& text, std::size_t limit) const {
  if (limit == 0) return {};
  std::vector<std::u16string> combinations(1);
  std::shared_lock<std::shared_mutex> hold(m_lock);
  std::size_t unit = 0;
  for (char32_t c : utilon::CodePoints(text)) {
    const std::size_t width = c > 0xFFFF ? 2 : 1;
    auto it = m_readings.find(c);
    if (it == m_readings.end()) {
      for (std::u16string& each : combinations) each.append(text, unit, width);
    } else {
      std::vector<std::u16string> grown;
      for (const std::u16string& reading : it->second) {
        for (const std::u16string& each : combinations) {
          if (grown.size() == limit) break;
          grown.push_back(each + reading);
        }
      }
      combinations.swap(grown);
    }
    unit += width;
  }
  return combinations;
}

char16_t CPinyinMap::GetFirstLetter(const std::u16string& name) const {
  if (name.empty()) return 0;
  const std::u32string first = utilon::CodePoints(name.substr(0, 2));
  if (first.empty()) return name[0];
  std::shared_lock<std::shared_mutex> hold(m_lock);
  auto it = m_readings.find(first[0]);
  if (it != m_readings.end()) return it->second.front()[0];
  return name[0];
}

CPinyinMap::Weight CPinyinMap::WeightOf(char32_t c) const {
  Weight w;
  w.code = c;
  if (c >= U'0' && c <= U'9') {
    w.kind = 1;
  } else if ((c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z')) {
    w.kind = 3;
    w.key.push_back(static_cast<char16_t>(LowerAscii(c)));
  } else if (IsHan(c)) {
    w.kind = 2;
    auto it = m_readings.find(c);
    if (it == m_readings.end()) {
      w.key.assign(1, u'\xFFFF');  // characters without a reading after all others
    } else {
      // "v" (ü) sorts right after plain "u": lu < lü < luan.
      for (char16_t ch : it->second.front()) {
        w.key.push_back(ch == u'v' ? u'u' : ch);
        if (ch == u'v') w.key.push_back(u'\x01');
      }
    }
  } else if (c < 0x80 || (c >= 0x3000 && c <= 0x303F) || (c >= 0xFF00 && c <= 0xFF0F)) {
    w.kind = 0;
  } else {
    w.kind = 4;
  }
  return w;
}

int CPinyinMap::compare(const std::u16string& a, const std::u16string& b) const {
  const std::u32string x = utilon::CodePoints(a);
  const std::u32string y = utilon::CodePoints(b);
  std::shared_lock<std::shared_mutex> hold(m_lock);
  // First the characters' classes and readings over the whole texts, as a
  // collator's first level; only then case and code points.
  int tie = 0;
  const std::size_t n = std::min(x.size(), y.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (x[i] == y[i]) continue;
    const Weight wa = WeightOf(x[i]);
    const Weight wb = WeightOf(y[i]);
    if (wa.kind != wb.kind) return wa.kind < wb.kind ? -1 : 1;
    if (wa.key != wb.key) return wa.key < wb.key ? -1 : 1;
    if (wa.kind == 2 || wa.kind == 1 || wa.kind == 0 || wa.kind == 4) return wa.code < wb.code ? -1 : 1;
    if (tie == 0) tie = LowerAscii(x[i]) == x[i] ? -1 : 1;  // same letter, other case: lower first
  }
  if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
  return tie;
}

std::u32string CPinyinMap::SortKey(const std::u16string& text) const {
  const std::u32string chars = utilon::CodePoints(text);
  std::u32string key;
  key.reserve(chars.size() * 10 + 1);
  std::shared_lock<std::shared_mutex> hold(m_lock);
  // Per character what compare weighs first: its class (raised above the end
  // mark), its key (units raised by 2 and closed by 1, so that a shorter key
  // goes first) and its code, except for Latin letters, which differ only by
  // case, and that counts only once everything else is equal.
  for (char32_t c : chars) {
    const Weight w = WeightOf(c);
    key.push_back(static_cast<char32_t>(w.kind) + 1);
    for (char16_t k : w.key) key.push_back(static_cast<char32_t>(k) + 2);
    key.push_back(1);
    key.push_back(w.kind == 3 ? 0 : w.code + 1);
  }
  // A text that is the head of another goes first; then the cases, lower first.
  key.push_back(0);
  for (char32_t c : chars) key.push_back((c >= U'A' && c <= U'Z') ? 1 : 0);
  return key;
}

std::size_t CPinyinMap::CountForTesting() const {
  std::shared_lock<std::shared_mutex> hold(m_lock);
  return m_readings.size();
}

CPinyinMap::Table CPinyinMap::SwapTableForTesting(Table readings) {
  std::unique_lock<std::shared_mutex> hold(m_lock);
  m_readings.swap(readings);
  return readings;
}
