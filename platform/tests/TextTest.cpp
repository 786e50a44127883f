/*
 * Checks conversion between UTF-16 and either UTF-8 or code page 936 bytes at two levels: string
 * helpers that return whole strings, and Windows-style calls that fill a caller's buffer and
 * report through GetLastError. Valid text must round-trip, broken input must turn into U+FFFD or
 * '?', and the strict flags must turn such input into an error instead. Later tests cover
 * null-tolerant string helpers, char16_t runtime functions, and number parsing and formatting. The
 * table-driven tests label each row with SCOPED_TRACE. The thread's last error outlives a call, so
 * it is cleared before the calls whose error code is checked.
 */
#include "platform/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/Error.h"

namespace {

using platform::AnsiToWide;
using platform::Utf8ToWide;
using platform::WideToAnsi;
using platform::WideToUtf8;

// One text in three encodings. A row is checked in four directions, so its characters must exist
// in GBK as well as in Unicode.
struct TextCase {
  const char* name;
  std::u16string wide;
  std::string utf8;
  std::string gbk;
};

// Characters both encodings hold round-trip exactly.
const std::vector<TextCase>& RoundTripCases() {
  // Built once, on the first call, so the returned reference stays valid. Literals such as "\xAD"
  // "b" are split because a hex escape takes as many hex digits as follow, and the b would join
  // it. The embedded nul row passes a length of 3, since a plain literal would stop at the nul.
  static const std::vector<TextCase> cases = {
      {"empty", u"", "", ""},
      {"ascii", u"Hello, 1+1=2", "Hello, 1+1=2", "Hello, 1+1=2"},
      {"chinese", u"\u4E2D\u6587", "\xE4\xB8\xAD\xE6\x96\x87", "\xD6\xD0\xCE\xC4"},
      {"mixed", u"a\u4E2Db", "a\xE4\xB8\xAD" "b", "a\xD6\xD0" "b"},
      {"euro is one byte in 936", u"\u20AC", "\xE2\x82\xAC", "\x80"},
      {"full-width comma", u"\uFF0C", "\xEF\xBC\x8C", "\xA3\xAC"},
      {"embedded nul", std::u16string(u"a\0b", 3), std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  return cases;
}

TEST(Text, KnownTextsConvertBothWaysInBothEncodings) {
  for (const TextCase& c : RoundTripCases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Utf8ToWide(c.utf8), c.wide);
    EXPECT_EQ(WideToUtf8(c.wide), c.utf8);
    EXPECT_EQ(AnsiToWide(c.gbk), c.wide);
    EXPECT_EQ(WideToAnsi(c.wide), c.gbk);
  }
}

TEST(Text, EveryGbkCharacterRoundTrips) {
  // Every double-byte sequence that decodes must encode back to itself.
  int decoded = 0;
  // 126 lead bytes times 191 trail bytes gives 24066 pairs, more than GBK fills, so some of them
  // must be skipped below.
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    for (int trail = 0x40; trail <= 0xFE; ++trail) {
      const std::string bytes = {static_cast<char>(lead), static_cast<char>(trail)};
      const std::u16string wide = AnsiToWide(bytes);
      // Not a character: the pair gave a replacement, or more than one unit because the trail was
      // read again by itself.
      if (wide.size() != 1 || wide[0] == 0xFFFD) continue;
      ++decoded;
      // ASSERT stops at the first mismatch, so one broken table does not print thousands of
      // failures.
      ASSERT_EQ(WideToAnsi(wide), bytes) << std::hex << lead << " " << trail;
    }
  }
  // Without this bound a decoder that rejected each pair would skip the whole loop body and pass.
  EXPECT_GT(decoded, 21000);  // GBK holds 21886 characters
}

TEST(Text, SupplementaryCharactersSurviveUtf8) {
  // U+1F600 is the surrogate pair D83D DE00 in UTF-16 and four bytes in UTF-8. The x after it
  // shows that exactly the pair was consumed.
  const std::u16string emoji = u"\U0001F600x";
  EXPECT_EQ(WideToUtf8(emoji), "\xF0\x9F\x98\x80x");
  EXPECT_EQ(Utf8ToWide("\xF0\x9F\x98\x80x"), emoji);
}

// Checked in one direction only, because U+FFFD cannot be turned back into the bytes it replaced.
struct BadUtf8Case {
  const char* name;
  std::string utf8;
  std::u16string wide;
};

TEST(Text, BadUtf8BecomesReplacementCharacters) {
  // A correct beginning that is cut short becomes a single U+FFFD, as with E4 B8. Bytes that can
  // form no legal sequence are replaced one by one: C0 AF gives two, and ED A0 80 gives three
  // because A0 may not follow ED.
  const std::vector<BadUtf8Case> cases = {
      {"lone continuation", "a\x80" "b", u"a\uFFFDb"},
      {"truncated three-byte at end", "a\xE4\xB8", u"a\uFFFD"},
      {"truncated sequence then ascii", "\xE4\xB8z", u"\uFFFDz"},
      {"overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"invalid lead byte", "\xFF", u"\uFFFD"},
  };
  for (const BadUtf8Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Utf8ToWide(c.utf8), c.wide);
  }
}

TEST(Text, BadGbkAndUnmappableWideAreReplaced) {
  // A lead byte with a bad trail: the lead is replaced and the trail read again.
  EXPECT_EQ(AnsiToWide("\x81 A"), u"\uFFFD A");
  EXPECT_EQ(AnsiToWide("ab\xD6"), u"ab\uFFFD");  // cut in the middle of a character
  EXPECT_EQ(AnsiToWide("\xFF"), u"\uF8F5");      // 936's private-use single byte
  EXPECT_EQ(WideToAnsi(u"a\U0001F600b"), "a?b");  // one '?' for the whole pair
  EXPECT_EQ(WideToAnsi(u"\xD800x"), "?x");
  EXPECT_EQ(WideToUtf8(u"\xDC00x"), "\xEF\xBF\xBDx");
}

TEST(Text, MultiByteToWideCharFollowsWindowsSizeRules) {
  const char* text = "\xE4\xB8\xAD" "ab";  // 3 characters, 5 bytes
  SetLastError(0);
  // A null buffer of size 0 only asks for the needed size. Length -1 reads up to and including the
  // terminator, so 3 characters become 4.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0), 4);  // terminator counted
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, text, 5, nullptr, 0), 3);

  WCHAR buf[8];
  // The marker shows which units the next call leaves alone: after 3 converted units, the fourth
  // must still be '#'.
  std::fill(std::begin(buf), std::end(buf), u'#');
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, text, 5, buf, 8), 3);
  EXPECT_EQ(std::u16string(buf, 4), u"\u4E2Dab#");  // no terminator added

  // Four units are needed with the terminator and only three are offered, so the call fails with
  // 0.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, text, -1, buf, 3), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));

  // One character and the terminator make 2, so buf can be read as a terminated string afterwards.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "\xD6\xD0", -1, buf, 8), 2);
  EXPECT_EQ(std::u16string(buf), u"\u4E2D");
}

TEST(Text, ConversionCallsRejectBadArgumentsAndStrictBadInput) {
  WCHAR wbuf[8];
  char buf[8];
  struct Case {
    const char* name;
    std::function<int()> call;
    DWORD error;
  };
  // A length of zero is an error here, not an empty conversion. The strict rows feed input that
  // would be replaced without the flag, such as a lone lead byte 0x81.
  const Case cases[] = {
      {"zero length", [&] { return MultiByteToWideChar(CP_UTF8, 0, "a", 0, wbuf, 8); }, ERROR_INVALID_PARAMETER},
      {"null source", [&] { return MultiByteToWideChar(CP_UTF8, 0, nullptr, 1, wbuf, 8); }, ERROR_INVALID_PARAMETER},
      {"unknown code page", [&] { return MultiByteToWideChar(1252, 0, "a", 1, wbuf, 8); }, ERROR_INVALID_PARAMETER},
      {"strict bad utf-8", [&] { return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "\xC0", 1, wbuf, 8); },
       ERROR_NO_UNICODE_TRANSLATION},
      {"strict bad gbk", [&] { return MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, "\x81", 1, wbuf, 8); },
       ERROR_NO_UNICODE_TRANSLATION},
      {"default char with utf-8", [&] { return WideCharToMultiByte(CP_UTF8, 0, u"a", 1, buf, 8, " ", nullptr); },
       ERROR_INVALID_PARAMETER},
      {"strict lone surrogate",
       [&] { return WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, u"\xD800", 1, buf, 8, nullptr, nullptr); },
       ERROR_NO_UNICODE_TRANSLATION},
      {"utf-8 only flag on gbk",
       [&] { return WideCharToMultiByte(CP_ACP, WC_ERR_INVALID_CHARS, u"a", 1, buf, 8, nullptr, nullptr); },
       ERROR_INVALID_FLAGS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared for each row, so a code left by the previous row cannot satisfy the check.
    SetLastError(0);
    EXPECT_EQ(c.call(), 0);
    EXPECT_EQ(GetLastError(), c.error);
  }
}

TEST(Text, WideCharToMultiByteUsesTheGivenDefaultCharacter) {
  char buf[16] = {};
  BOOL used = FALSE;
  // An explicit length of 3 adds no terminator, so the result is read with n: 1 byte for a, 1 for
  // the blank and 2 for the last character.
  const int n = WideCharToMultiByte(CP_ACP, 0, u"a\uAC00\u4E2D", 3, buf, sizeof buf, " ", &used);
  // Hangul is not in GBK; the runtime asks for a blank in its place.
  EXPECT_EQ(std::string(buf, n), "a \xD6\xD0");
  EXPECT_TRUE(used);
  // used is still TRUE from the call above, so this also shows that a clean conversion writes
  // FALSE to it.
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"ab", 2, buf, sizeof buf, nullptr, &used), 2);
  EXPECT_FALSE(used);
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"\u4E2D", -1, nullptr, 0, nullptr, nullptr), 3);
}

TEST(Text, KernelStringHelpersTreatNullAsEmpty) {
  EXPECT_EQ(lstrlenW(nullptr), 0);
  EXPECT_EQ(lstrlenW(u"abc"), 3);
  EXPECT_EQ(lstrcmpW(nullptr, u""), 0);
  EXPECT_LT(lstrcmpW(u"abc", u"abd"), 0);
  EXPECT_GT(lstrcmpW(u"abc", u"ab"), 0);
  // Case folding has to reach beyond ASCII: U+00C9 and U+00E9 are the two cases of one letter.
  EXPECT_EQ(lstrcmpiW(u"Hello\u00C9", u"hELLO\u00E9"), 0);
  EXPECT_EQ(lstrcmpiA("ABC", "abc"), 0);

  WCHAR buf[8];
  // The count includes the terminator, so 4 leaves room for three characters.
  lstrcpynW(buf, u"abcdefghij", 4);
  EXPECT_EQ(std::u16string(buf), u"abc");
  lstrcatW(buf, u"XY");
  EXPECT_EQ(std::u16string(buf), u"abcXY");
}

TEST(Text, RuntimeWideStringFunctionsWorkOnChar16) {
  const char16_t* s = u"path\\to\\file.txt";
  EXPECT_EQ(wcslen(s), 16u);
  EXPECT_EQ(wcschr(s, u'\\'), s + 4);
  EXPECT_EQ(wcsrchr(s, u'\\'), s + 7);
  EXPECT_EQ(wcsstr(s, u"file"), s + 8);
  EXPECT_EQ(wcsstr(s, u"none"), nullptr);
  EXPECT_EQ(_wcsicmp(u"FILE.TXT", u"file.txt"), 0);
  // Only the first four units are compared, so the differing X and Y are not reached.
  EXPECT_EQ(_wcsnicmp(u"FILEX", u"fileY", 4), 0);

  char16_t small[4];
  EXPECT_EQ(wcscpy_s(small, u"abc"), 0);
  // Four characters and a terminator need five units, one more than small has.
  EXPECT_NE(wcscpy_s(small, u"abcd"), 0);
  EXPECT_EQ(small[0], 0);  // never left half-copied
  // _TRUNCATE keeps what fits and reports STRUNCATE, where a plain copy would fail and empty the
  // buffer.
  EXPECT_EQ(wcsncpy_s(small, u"abcdef", _TRUNCATE), STRUNCATE);
  EXPECT_EQ(std::u16string(small), u"abc");
  EXPECT_EQ(wcscpy_s(small, u"ab"), 0);
  EXPECT_NE(wcscat_s(small, u"cd"), 0);
}

TEST(Text, WideToIntegerParsesLikeTheRuntime) {
  struct Case {
    const char16_t* text;
    std::int64_t asInt;
    std::int64_t asInt64;
  };
  // Leading blanks and a sign are accepted, and parsing stops at the first other character. Values
  // outside int are clamped by _wtoi, while _wtoi64 still holds them. The minimum is written as
  // -2147483647 - 1 because 2147483648 alone does not fit an int.
  const Case cases[] = {
      {u"42", 42, 42},
      {u"  -17xyz", -17, -17},
      {u"+8", 8, 8},
      {u"abc", 0, 0},
      {u"", 0, 0},
      {nullptr, 0, 0},
      {u"99999999999", 2147483647, 99999999999},
      {u"-99999999999", -2147483647 - 1, -99999999999},
      {u"-2147483648", -2147483647 - 1, -2147483648LL},
  };
  for (const Case& c : cases) {
    // The null row needs its own label, as a string cannot be built from a null pointer.
    SCOPED_TRACE(c.text ? platform::WideToUtf8(c.text) : "null");
    EXPECT_EQ(_wtoi(c.text), c.asInt);
    EXPECT_EQ(_wtoi64(c.text), c.asInt64);
  }
}

TEST(Text, IntegerToWideWritesDigitsOrRefusesTheBuffer) {
  struct Case {
    std::int64_t value;
    int radix;
    std::size_t size;
    int result;
    const char16_t* text;  // as int; the 64-bit form differs only for negatives outside radix 10
  };
  // size includes the terminator: "-2147483648" has 11 characters and needs 12. Refused calls must
  // leave an empty string, and a radix outside 2 to 36 gives EINVAL.
  const Case cases[] = {
      {0, 10, 2, 0, u"0"},
      {-2147483647 - 1, 10, 12, 0, u"-2147483648"},
      {255, 16, 3, 0, u"ff"},
      {35, 36, 2, 0, u"z"},
      {5, 2, 4, 0, u"101"},
      {12345, 10, 5, ERANGE, u""},  // no room for the terminator
      {-1, 10, 2, ERANGE, u""},
      {7, 1, 8, EINVAL, u""},
      {7, 37, 8, EINVAL, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.value) + " radix " + std::to_string(c.radix));
    char16_t buf[80];
    std::fill(std::begin(buf), std::end(buf), u'#');
    EXPECT_EQ(_itow_s(static_cast<int>(c.value), buf, c.size, c.radix), c.result);
    EXPECT_EQ(std::u16string(buf), c.text);
    EXPECT_EQ(_i64tow_s(c.value, buf, c.size, c.radix), c.result);
    EXPECT_EQ(std::u16string(buf), c.text);
  }
  char16_t buf[80];
  // Outside radix 10 a negative value is written as its unsigned bits.
  ASSERT_EQ(_itow_s(-1, buf, 80, 16), 0);
  EXPECT_EQ(std::u16string(buf), u"ffffffff");
  ASSERT_EQ(_i64tow_s(-1, buf, 80, 16), 0);
  EXPECT_EQ(std::u16string(buf), u"ffffffffffffffff");
  // The minimum has no positive counterpart in 64 bits, so negating it before writing digits would
  // overflow.
  ASSERT_EQ(_i64tow_s(INT64_MIN, buf, 80, 10), 0);
  EXPECT_EQ(std::u16string(buf), u"-9223372036854775808");
  EXPECT_EQ(_itow_s(1, nullptr, 8, 10), EINVAL);
}

}  // namespace
