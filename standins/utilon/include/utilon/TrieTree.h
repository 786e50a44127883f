#pragma once
// CTrieTree: a word tree that splits a text at the words it holds (emoji
// texts, for instance). Filled once, then read; reads may run on any thread
// while nobody adds.

#include <map>
#include <memory>
#include <string>
#include <vector>

class CTrieTree {
 public:
  CTrieTree();
  ~CTrieTree();
  CTrieTree(const CTrieTree&) = delete;
  CTrieTree& operator=(const CTrieTree&) = delete;

  // An empty word is ignored.
  void Add(const std::u16string& word);
  void Clear();
  bool IsEmpty() const;

  // Replaces pieces and words with the split of text, left to right: the text
  // between words becomes a piece, every word found becomes an empty piece and
  // goes to words. Where several words start at one place the longest wins.
  // When no word occurs both stay empty and the result is false.
  bool FindString(const std::u16string& text, std::vector<std::u16string>& pieces,
                  std::vector<std::u16string>& words) const;
  // True when any word occurs in text.
  bool ContainsWord(const std::u16string& text) const;

 private:
  struct Node {
    std::map<char16_t, std::unique_ptr<Node>> next;
    bool word = false;
  };
  // Length of the longest word that starts at text[from]; 0 when none.
  std::size_t LongestAt(const std::u16string& text, std::size_t from) const;

  Node m_root;
};
