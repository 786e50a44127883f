/*
 * Tells whether a text holds one of the words loaded from a file. Words and texts both pass
 * through Normalize, so that they meet in the same form in the tree. LoadU8 swaps in a whole new
 * tree under the exclusive lock, while FilterWords searches under the shared one.
 */
#include "utilon/WordFilter.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <mutex>

#include "TextFile.h"
#include "utilon/TrieTree.h"

template class CSingleton<CWordFilter>;

// Starts with an empty tree, so FilterWords can run before any load and finds nothing.
CWordFilter::CWordFilter() : m_words(std::make_unique<CTrieTree>()) {}
CWordFilter::~CWordFilter() = default;

// Folds case and compatibility forms, so full-width "ＡＢ" and "AB" both become "ab". If ICU fails,
// the text comes back unchanged.
std::u16string CWordFilter::Normalize(const std::u16string& text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkcCasefold = icu::Normalizer2::getNFKCCasefoldInstance(status);
  if (U_FAILURE(status)) return text;
  // Borrows the characters without copying them; text outlives this object.
  const icu::UnicodeString source(false, text.data(), static_cast<int32_t>(text.size()));
  const icu::UnicodeString folded = nfkcCasefold->normalize(source, status);
  if (U_FAILURE(status)) return text;
  return std::u16string(folded.getBuffer(), static_cast<std::size_t>(folded.length()));
}

bool CWordFilter::LoadU8(const std::u16string& path) {
  // Filled without the lock, so searches go on meanwhile, and a failed read leaves the old words
  // in use.
  auto words = std::make_unique<CTrieTree>();
  const bool read = utilon::ForEachLine(path, [&](const std::u16string& line) {
    if (!line.empty() && line[0] == u'#') return;
    // A word of blanks alone would refuse every sentence.
    const std::size_t first = line.find_first_not_of(u" \t");
    if (first == std::u16string::npos) return;
    const std::size_t last = line.find_last_not_of(u" \t");
    words->Add(Normalize(line.substr(first, last - first + 1)));
  });
  if (!read) return false;
  std::unique_lock<std::shared_mutex> hold(m_lock);
  m_words = std::move(words);
  return true;
}

bool CWordFilter::FilterWords(const std::u16string& text) const {
  const std::u16string normalized = Normalize(text);
  std::shared_lock<std::shared_mutex> hold(m_lock);
  return m_words->ContainsWord(normalized);
}
