/*
 * Each test feeds literal inputs to the free functions of CodeConversion and compares exact
 * results, and no state passes from one test to the next. The inputs lean on edges: empty text,
 * zero bytes, broken sequences, surrogate pairs and characters GBK cannot hold. Where a function
 * has many cases, a local table of input and expected output is walked in one loop. Several
 * expectations depend on each other across functions: decoding has to undo encoding, and cutting
 * by GBK length has to agree with the GBK conversion.
 */
#include "runtime/CodeConversion.h"

#include <gtest/gtest.h>

namespace {

using namespace CodeConversion;

TEST(CodeConversionTest, EncodingsRoundTripAndEmptyStaysEmpty) {
  const std::u16string text = u"中文 abc \U0001F600";
  // U+1F600 is a surrogate pair in UTF-16 and four bytes in UTF-8, so the round trip also shows
  // that the pair is joined before encoding.
  EXPECT_EQ(utf82w(w2utf8(text)), text);
  EXPECT_EQ(w2utf8(u"ü"), "\xC3\xBC");
  EXPECT_EQ(w2s(u"中"), "\xD6\xD0");  // GBK
  EXPECT_EQ(s2w("\xD6\xD0"), u"中");
  EXPECT_EQ(t2s(u"a中"), w2s(u"a中"));
  EXPECT_EQ(s2t("\xD6\xD0"), u"中");
  EXPECT_EQ(utf82w(""), u"");
  EXPECT_EQ(w2utf8(u""), "");
  EXPECT_EQ(w2s(u""), "");
  EXPECT_EQ(s2w(""), u"");
}

TEST(CodeConversionTest, Utf8KeepsNulsAndReplacesWhatIsBroken) {
  // The explicit length of 3 matters: built from the bare literal, both strings would end at the
  // zero and compare just "a".
  EXPECT_EQ(w2utf8(std::u16string(u"a\0b", 3)), std::string("a\0b", 3));
  EXPECT_EQ(utf82w(std::string("a\0b", 3)), std::u16string(u"a\0b", 3));
  EXPECT_EQ(w2utf8(u"x\xD800y"), "x\xEF\xBF\xBDy");  // a lone surrogate
  // 0xC3 announces a two-byte sequence but "y" cannot continue it, so one U+FFFD stands for the
  // 0xC3 and the "y" is kept.
  EXPECT_EQ(utf82w("x\xC3y"), u"x\uFFFDy");               // a cut sequence
  EXPECT_EQ(utf82w("\xF0\x9F\x98\x80"), u"\U0001F600");
}

TEST(CodeConversionTest, CharactersGbkLacksBecomeBlanks) {
  EXPECT_EQ(w2s(u"a\u0E01b"), "a b");  // Thai is not in GBK
  // The surrogate pair gives one blank, not one for each half.
  EXPECT_EQ(w2s(u"\U0001F600"), " ");
}

TEST(CodeConversionTest, EncodesUrls) {
  struct Case {
    std::u16string in;
    std::u16string out;
  };
  // Text is escaped by its UTF-8 bytes, so "ü" (C3 BC) becomes two escapes. URL punctuation passes
  // through, while "-" and "~" are escaped.
  const Case cases[] = {
      {u"abc/DEF/09", u"abc/DEF/09"},
      {u"a b", u"a%20b"},
      {u"ü", u"%C3%BC"},
      {u"!#$&'()*+,./:;=?@[]\\_", u"!#$&'()*+,./:;=?@[]\\_"},
      {u"-~\"", u"%2D%7E%22"},
      {u"100%", u"100%25"},
      {u"%41", u"%2541"},
  };
  for (const Case& c : cases) EXPECT_EQ(_tencodeurl(c.in, true), c.out) << std::string(c.out.begin(), c.out.end());
  EXPECT_EQ(EncodeUrlBytes(std::string("a\0b", 3)), "a");  // stops at a zero byte
}

TEST(CodeConversionTest, DecodesUrls) {
  struct Case {
    std::u16string in;
    std::u16string out;
  };
  // Hex digits of either case count, and the decoded bytes are read together as UTF-8: E4 B8 AD
  // gives one character. An incomplete or non-hex escape stays as it is, and "+" is not turned
  // into a blank.
  const Case cases[] = {
      {u"%E4%b8%AD", u"中"},
      {u"%zz", u"%zz"},
      {u"a%4", u"a%4"},
      {u"a%", u"a%"},
      {u"a+b", u"a+b"},
      {u"%20", u" "},
      {u"中%20", u"中 "},  // characters never encoded survive
  };
  for (const Case& c : cases) EXPECT_EQ(_tdecodeurl(c.in), c.out);
  EXPECT_EQ(URLDecode("a%2Fb%zz%4"), "a/b%zz%4");
}

// "%41" travels as "%2541" and comes back as "%41"; were the percent sign left alone, it would
// come back as "A".
TEST(CodeConversionTest, DecodingAnEncodedTextGivesItBack) {
  // Command lines travel encoded; a "%" followed by hex digits must survive.
  for (const std::u16string text : {u"-c %41 50%", u"--cmd \"-d\" %E4%B8%AD", u"路径 100%25"})
    EXPECT_EQ(_tdecodeurl(_tencodeurl(text, true)), text);
}

TEST(CodeConversionTest, TrimsInPlace) {
  struct Case {
    std::u16string in;
    std::u16string out;
  };
  const Case cases[] = {
      {u"  \t", u""}, {u" a b ", u"a b"}, {u"\u3000名\r\n", u"名"}, {u"", u""}, {u"x", u"x"},
  };
  // The loop copies each case because trim changes its argument and the table is const.
  for (Case c : cases) {
    std::u16string& result = trim(c.in);
    EXPECT_EQ(&result, &c.in);
    EXPECT_EQ(c.in, c.out);
  }
  std::u16string name = u"\nname\n\n";
  EXPECT_EQ(trimEx(name, u'\n'), u"name");
  std::u16string set = u"\r\nline\r\n";
  EXPECT_EQ(trimEx(set, u"\r\n"), u"line");
  std::string narrow = " \tab c\n";
  EXPECT_EQ(trimA(narrow), "ab c");
}

TEST(CodeConversionTest, SplitKeepsEveryField) {
  std::vector<std::u16string> pieces;
  Split(u"a;;b;", u";", pieces);
  // Three separators give four fields, so the empty ones in the middle and at the end count.
  EXPECT_EQ(pieces, (std::vector<std::u16string>{u"a", u"", u"b", u""}));
  pieces.clear();
  // The second argument is a set of separators: the text splits at "|" and at ",".
  Split(u"1|2,3", u"|,", pieces);
  EXPECT_EQ(pieces, (std::vector<std::u16string>{u"1", u"2", u"3"}));
  pieces = {u"kept"};
  Split(u"", u";", pieces);
  EXPECT_EQ(pieces.size(), 1u);  // appends only
  std::vector<std::string> narrow;
  SplitA("x,y", ",", narrow);
  EXPECT_EQ(narrow, (std::vector<std::string>{"x", "y"}));
}

TEST(CodeConversionTest, ReplaceDoesNotRescan) {
  EXPECT_EQ(Replace(u"a\r\nb\r\n", u"\r\n", u"\t"), u"a\tb\t");
  EXPECT_EQ(Replace(u"a\tb", u"\t", u"\r\n"), u"a\r\nb");
  // Each "a" is replaced once, so three become six. Searching the inserted text again would never
  // end.
  EXPECT_EQ(Replace(u"aaa", u"a", u"aa"), u"aaaaaa");
  EXPECT_EQ(Replace(u"abc", u"", u"x"), u"abc");
}

TEST(CodeConversionTest, NumbersAndFormats) {
  EXPECT_EQ(i2t(-42), u"-42");
  EXPECT_EQ(i2s(7), "7");
  struct Case {
    std::u16string in;
    int out;
  };
  // Parsing skips leading blanks, stops at the first character that is no digit and is capped at
  // the largest int.
  const Case cases[] = {{u"123", 123}, {u"  -8x", -8}, {u"abc", 0}, {u"", 0}, {u"99999999999", 2147483647}};
  for (const Case& c : cases) EXPECT_EQ(t2i(c.in), c.out);
  EXPECT_EQ(_tformatstr(u"%s=%d", u"n", 5), u"n=5");
  EXPECT_EQ(_ttolower(u"AbC"), u"abc");
}

TEST(CodeConversionTest, VersionNumbers) {
  struct Case {
    std::u16string in;
    std::uint64_t out;
  };
  // The three parts sit 16 bits apart: 1.2.3 gives 4294967296 + 131072 + 3 = 4295098371. A part of
  // 65535 is refused although it would fit, and refused text gives 0.
  const Case cases[] = {
      {u"1.2.3", (1ull << 32) + (2ull << 16) + 3},
      {u"0.3.4", (3ull << 16) + 4},
      {u"1.2", 0},
      {u"1.65535.0", 0},
      {u"65534.65534.65534", (65534ull << 32) + (65534ull << 16) + 65534},
      {u"-1.0.0", 0},
      {u"a.b.c", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(version2ui64(c.in), c.out) << std::string(c.in.begin(), c.in.end());
  EXPECT_GT(version2ui64(u"0.3.4"), version2ui64(u"0.0.1"));
}

TEST(CodeConversionTest, CutsByGbkLength) {
  EXPECT_EQ(CutByGbkLen(u"abc", 2), u"ab");
  // Two characters take 4 bytes and a third would make 6, over the limit of 5.
  EXPECT_EQ(CutByGbkLen(u"中文字", 5), u"中文");  // two bytes each
  EXPECT_EQ(CutByGbkLen(u"a中", 2), u"a");
  // The pair fits a limit of 1 because it counts as the single blank it becomes in GBK.
  EXPECT_EQ(CutByGbkLen(u"\U0001F600x", 1), u"\U0001F600");  // the pair stays whole
  EXPECT_EQ(CutByGbkLen(u"abc", 0), u"");
}

TEST(CodeConversionTest, MatchesPrefixesAndMailAccounts) {
  EXPECT_TRUE(matchstr(u"http://x/a.png", u"http"));
  EXPECT_TRUE(matchstr(u"HTTPS://x", u"http"));
  // The prefix does occur in this text, but not at its start.
  EXPECT_FALSE(matchstr(u"C:/http/a.png", u"http"));
  EXPECT_EQ(ParseAccount(u"player@mail.example"), 1u);
  EXPECT_EQ(ParseAccount(u"player"), 0u);
  EXPECT_EQ(ParseAccount(u"@mail.example"), 0u);
}

}  // namespace
