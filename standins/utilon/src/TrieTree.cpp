/*
 * Keeps a set of words as a tree with one UTF-16 unit per step and finds them inside longer texts.
 * Add builds the path of a word and marks its last node. Both searches try LongestAt at one
 * position after another; it walks down from the root and allocates nothing.
 */
#include "utilon/TrieTree.h"

CTrieTree::CTrieTree() = default;
CTrieTree::~CTrieTree() = default;

void CTrieTree::Add(const std::u16string& word) {
  // An empty word would mark the root itself, which stands for no text.
  if (word.empty()) return;
  Node* node = &m_root;
  for (char16_t c : word) {
    std::unique_ptr<Node>& child = node->next[c];
    if (!child) child = std::make_unique<Node>();
    node = child.get();
  }
  node->word = true;
}

void CTrieTree::Clear() { m_root.next.clear(); }

bool CTrieTree::IsEmpty() const { return m_root.next.empty(); }

std::size_t CTrieTree::LongestAt(const std::u16string& text, std::size_t from) const {
  const Node* node = &m_root;
  std::size_t longest = 0;
  for (std::size_t i = from; i < text.size(); ++i) {
    auto it = node->next.find(text[i]);
    if (it == node->next.end()) break;
    node = it->second.get();
    // Goes on past a match: with "ab" and "abcd" stored, "abcx" gives 2 and "abcd" gives 4.
    if (node->word) longest = i + 1 - from;
  }
  return longest;
}

bool CTrieTree::FindString(const std::u16string& text, std::vector<std::u16string>& pieces,
                           std::vector<std::u16string>& words) const {
  pieces.clear();
  words.clear();
  // Text between words is cut out whole: most texts hold no word at all.
  std::size_t pending = 0;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = LongestAt(text, i);
    if (length == 0) {
      ++i;
      continue;
    }
    if (pending < i) pieces.push_back(text.substr(pending, i - pending));
    // An empty piece holds the place of a word: with "ab" stored, "xxabyy" gives the pieces "xx",
    // "" and "yy" and the words "ab".
    pieces.emplace_back();
    words.push_back(text.substr(i, length));
    i += length;
    pending = i;
  }
  // Without a match both lists stay empty, so the caller goes on with its own text.
  if (words.empty()) return false;
  if (pending < text.size()) pieces.push_back(text.substr(pending));
  return true;
}

bool CTrieTree::ContainsWord(const std::u16string& text) const {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (LongestAt(text, i) != 0) return true;
  }
  return false;
}
