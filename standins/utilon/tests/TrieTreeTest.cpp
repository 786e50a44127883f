/*
 * Checks how a tree of words cuts a text into the words found in it and the pieces around them.
 * FindString fills two lists: the words in order, and the pieces, where an empty entry marks the
 * place of a word among the runs of plain text. Without a match both lists stay empty.
 */
#include "utilon/TrieTree.h"

#include <gtest/gtest.h>

#include "platform/Text.h"

namespace {

using Texts = std::vector<std::u16string>;

TEST(UtilonTrieTreeTest, SplitsTextAtTheWordsItHolds) {
  CTrieTree tree;
  for (const char16_t* word : {u"[smile]", u"[sm]", u"ab", u"bc", u"\U0001F600"}) tree.Add(word);
  tree.Add(u"");
  struct Case {
    const char16_t* text;
    Texts pieces;
    Texts words;
  };
  const Case cases[] = {
      {u"hi[smile]there", {u"hi", u"", u"there"}, {u"[smile]"}},
      {u"[smile][sm]", {u"", u""}, {u"[smile]", u"[sm]"}},               // adjacent
      {u"[smi", {}, {}},                                                // a word's beginning only
      {u"abc", {u"", u"c"}, {u"ab"}},                                   // overlapping: the first wins
      {u"x\U0001F600", {u"x", u""}, {u"\U0001F600"}},                   // surrogate pair
      {u"[sm][smile", {u"", u"[smile"}, {u"[sm]"}},                     // longest that is whole
      {u"plain text", {}, {}},
      {u"", {}, {}},
  };
  for (const Case& c : cases) {
    // Both lists start with an entry, so the comparison fails unless FindString empties them, even
    // when nothing matches.
    Texts pieces{u"stale"};
    Texts words{u"stale"};
    EXPECT_EQ(tree.FindString(c.text, pieces, words), !c.words.empty()) << platform::WideToUtf8(c.text);
    EXPECT_EQ(pieces, c.pieces) << platform::WideToUtf8(c.text);
    EXPECT_EQ(words, c.words) << platform::WideToUtf8(c.text);
  }
}

TEST(UtilonTrieTreeTest, LongestWordWinsWhereSeveralStart) {
  CTrieTree tree;
  tree.Add(u"a");
  tree.Add(u"aaa");
  Texts pieces, words;
  ASSERT_TRUE(tree.FindString(u"aaaa", pieces, words));
  // At the first letter "aaa" beats "a"; the search goes on behind it, where one letter remains
  // and matches "a".
  EXPECT_EQ(words, (Texts{u"aaa", u"a"}));
  EXPECT_EQ(pieces, (Texts{u"", u""}));
  tree.Clear();
  EXPECT_TRUE(tree.IsEmpty());
  EXPECT_FALSE(tree.FindString(u"aaaa", pieces, words));
}

}  // namespace
