/*
 * Checks that the printf-style formatters and buffer writers follow Windows rules, which differ
 * from the standard ones in string widths, size prefixes and truncation. FormatW and FormatA
 * results are collected in tables beside the expected text and compared in a loop. Later tests
 * write into small buffers and check return value and contents together, since the writer families
 * treat overflow differently.
 */
#include "platform/Format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Text.h"

namespace {

using platform::FormatA;
using platform::FormatW;

// The row carries its own __LINE__, which SCOPED_TRACE prints on failure; the comparison is shared
// by all rows and would not tell them apart.
struct WideRow {
  int line;
  std::u16string actual;
  std::u16string expected;
};

// %hd and %hu keep the low 16 bits, so 70000 gives 70000 - 65536 = 4464, and %hhu keeps 8, so 300
// gives 44. A precision on an integer switches off zero padding, so %08.3d of 7 is 007 padded with
// spaces. A negative * width means left alignment.
TEST(Format, WideFormatsFollowWindowsRules) {
  const char16_t* nullWide = nullptr;
  const char* nullNarrow = nullptr;
  const std::vector<WideRow> rows = {
      // strings: %s is wide in a wide format, %S / %hs narrow, %ls / %ws wide
      {__LINE__, FormatW(u"[%s]", u"\u4E2D\u6587"), u"[\u4E2D\u6587]"},
      {__LINE__, FormatW(u"[%S]", "\xD6\xD0"), u"[\u4E2D]"},  // narrow is ANSI (GBK)
      {__LINE__, FormatW(u"[%hs]", "abc"), u"[abc]"},
      {__LINE__, FormatW(u"[%ls|%ws]", u"x", u"y"), u"[x|y]"},
      {__LINE__, FormatW(u"[%s|%S]", nullWide, nullNarrow), u"[(null)|(null)]"},
      {__LINE__, FormatW(u"[%-6s|%6s]", u"ab", u"cd"), u"[ab    |    cd]"},
      {__LINE__, FormatW(u"[%.2s]", u"abcdef"), u"[ab]"},
      {__LINE__, FormatW(u"[%*.*s]", 5, 1, u"xyz"), u"[    x]"},
      {__LINE__, FormatW(u"[%-*s]", -4, u"a"), u"[a   ]"},
      // characters
      {__LINE__, FormatW(u"[%c%C%hc%lc]", u'\u4E2D', 'a', 'b', u'c'), u"[\u4E2Dabc]"},
      // integers
      {__LINE__, FormatW(u"[%d|%i|%u]", -42, 7, 4294967295u), u"[-42|7|4294967295]"},
      {__LINE__, FormatW(u"[%x|%X|%o]", 255, 255, 8), u"[ff|FF|10]"},
      {__LINE__, FormatW(u"[%#x|%#X|%#o|%#x]", 255, 255, 8, 0), u"[0xff|0XFF|010|0]"},
      {__LINE__, FormatW(u"[%5d|%-5d|%05d|%+d|% d]", 42, 42, -42, 42, 42), u"[   42|42   |-0042|+42| 42]"},
      {__LINE__, FormatW(u"[%.3d|%8.3d|%08.3d]", 7, 7, 7), u"[007|     007|     007]"},
      {__LINE__, FormatW(u"[%.0d]", 0), u"[]"},
      {__LINE__, FormatW(u"[%*d]", 4, 1), u"[   1]"},
      {__LINE__, FormatW(u"[%I64u|%I64d]", UINT64_C(18446744073709551615), INT64_C(-9223372036854775807) - 1),
       u"[18446744073709551615|-9223372036854775808]"},
      {__LINE__, FormatW(u"[%I64x|%llu|%lld]", UINT64_C(0x1234567890ABCDEF), UINT64_C(10000000000),
                         INT64_C(-10000000000)),
       u"[1234567890abcdef|10000000000|-10000000000]"},
      {__LINE__, FormatW(u"[%I32d|%ld|%lu]", -5, static_cast<LONG>(-6), static_cast<DWORD>(4000000000u)),
       u"[-5|-6|4000000000]"},
      {__LINE__, FormatW(u"[%hd|%hu|%hhu]", 70000, 70000, 300), u"[4464|4464|44]"},
      {__LINE__, FormatW(u"[%Iu|%zu]", static_cast<std::size_t>(123), static_cast<std::size_t>(456)), u"[123|456]"},
      // version texts the suite builds
      {__LINE__, FormatW(u"%hu.%hu.%hu.%hu", 1, 2, 3, 4), u"1.2.3.4"},
      // floating point
      {__LINE__, FormatW(u"[%f|%.2f|%8.3f|%-8.1f]", 1.5, 3.14159, 2.0, 2.25), u"[1.500000|3.14|   2.000|2.2     ]"},
      {__LINE__, FormatW(u"[%e|%g|%G|%+.1f]", 12345.678, 0.0001, 1e20, 1.0), u"[1.234568e+04|0.0001|1E+20|+1.0]"},
      {__LINE__, FormatW(u"[%Lf]", static_cast<long double>(0.5)), u"[0.500000]"},
      // pointers: 16 upper-case hex digits
      {__LINE__, FormatW(u"[%p]", reinterpret_cast<void*>(0xABCDEF)), u"[0000000000ABCDEF]"},
      {__LINE__, FormatW(u"[%p]", nullptr), u"[0000000000000000]"},
      // percent, unknown and unfinished conversions
      {__LINE__, FormatW(u"100%% [%y] %"), u"100% [%y] %"},
      {__LINE__, FormatW(u"%s=%d;%s=%d", u"a", 1, u"b", 2), u"a=1;b=2"},
  };
  for (const WideRow& r : rows) {
    SCOPED_TRACE(r.line);
    EXPECT_EQ(platform::WideToUtf8(r.actual), platform::WideToUtf8(r.expected));
  }
}

struct NarrowRow {
  int line;
  std::string actual;
  std::string expected;
};

// Wide arguments come out as GBK bytes, so these rows are compared as raw bytes, without a UTF-8
// conversion. A precision also cuts the (null) placeholder. For floating point it leaves zero
// padding on, between sign and digits: -1.5 in %08.3f gives -001.500.
TEST(Format, NarrowFormatsFollowWindowsRules) {
  const std::vector<NarrowRow> rows = {
      {__LINE__, FormatA("[%s]", "abc"), "[abc]"},                    // %s narrow in a narrow format
      {__LINE__, FormatA("[%S|%ls]", u"\u4E2D", u"x"), "[\xD6\xD0|x]"},  // wide converted to ANSI
      {__LINE__, FormatA("[%C]", u'\u6587'), "[\xCE\xC4]"},
      {__LINE__, FormatA("[%s]", static_cast<const char*>(nullptr)), "[(null)]"},
      {__LINE__, FormatA("[%.3s]", static_cast<const char*>(nullptr)), "[(nu]"},
      {__LINE__, FormatA("[%4s][%d][%I64u]", "x", -1, UINT64_C(5)), "[   x][-1][5]"},
      {__LINE__, FormatA("[%08.3f]", -1.5), "[-001.500]"},
      {__LINE__, FormatA("[%04X]", 0xAB), "[00AB]"},
  };
  for (const NarrowRow& r : rows) {
    SCOPED_TRACE(r.line);
    EXPECT_EQ(r.actual, r.expected);
  }
}

// The formatter must stop at the precision without looking for a terminator; measuring the text
// first would read past the arrays.
TEST(Format, PrecisionLimitsWhatIsReadFromUnterminatedText) {
  const char bytes[3] = {'a', 'b', 'c'};  // no terminator
  const char16_t units[2] = {u'x', u'y'};
  EXPECT_EQ(FormatA("%.3s", bytes), "abc");
  EXPECT_EQ(FormatW(u"%.2s", units), u"xy");
}

TEST(Format, LongOutputIsNotCut) {
  const std::u16string longText(5000, u'q');
  EXPECT_EQ(FormatW(u"<%s>", longText.c_str()).size(), 5002u);
  // One digit, the point and 400 decimals make 402 characters.
  EXPECT_EQ(FormatA("%.400f", 1.0).size(), 402u);
}

// Six units hold five characters plus the terminator, so 12345 just fits. A failed write leaves an
// empty string, not a partial one.
TEST(Format, SecureWritersNeverOverflowAndClearOnFailure) {
  WCHAR buf[6];
  EXPECT_EQ(swprintf_s(buf, u"%d", 12345), 5);
  EXPECT_EQ(std::u16string(buf), u"12345");
  EXPECT_EQ(swprintf_s(buf, u"%d", 123456), -1);  // needs 7 units with the terminator
  EXPECT_EQ(buf[0], 0);

  // _TRUNCATE keeps what fits and says it was cut.
  EXPECT_EQ(_snwprintf_s(buf, _TRUNCATE, u"%s", u"abcdefgh"), -1);
  EXPECT_EQ(std::u16string(buf), u"abcde");
  EXPECT_EQ(_snwprintf_s(buf, _TRUNCATE, u"%s", u"ab"), 2);
  // A count that fits cuts the text there; one that does not fit fails.
  EXPECT_EQ(_snwprintf_s(buf, 3, u"%s", u"abcdefgh"), -1);
  EXPECT_EQ(std::u16string(buf), u"abc");
  // The count of 10 exceeds the six units and the text needs nine with its terminator, so the call
  // fails and clears the buffer.
  EXPECT_EQ(_snwprintf_s(buf, 10, u"%s", u"abcdefgh"), -1);
  EXPECT_EQ(buf[0], 0);

  char narrow[4];
  EXPECT_EQ(sprintf_s(narrow, "%s", "abc"), 3);
  EXPECT_EQ(sprintf_s(narrow, "%s", "abcd"), -1);
  EXPECT_EQ(narrow[0], 0);
  EXPECT_EQ(_snprintf_s(narrow, sizeof narrow, _TRUNCATE, "%d", 98765), -1);
  EXPECT_EQ(std::string(narrow), "987");
}

TEST(Format, OldWritersTerminateOnlyWhenThereIsRoom) {
  WCHAR buf[4] = {u'#', u'#', u'#', u'#'};
  EXPECT_EQ(_snwprintf(buf, 4, u"%s", u"ab"), 2);
  EXPECT_EQ(std::u16string(buf), u"ab");
  EXPECT_EQ(_snwprintf(buf, 4, u"%s", u"wxyz"), 4);  // exactly full: no terminator
  // The length is passed explicitly because the one-argument constructor would run on past the
  // array in search of a terminator.
  EXPECT_EQ(std::u16string(buf, 4), u"wxyz");
  // -1 reports the cut, yet the first four units are kept, unlike the secure writers' failure.
  EXPECT_EQ(_snwprintf(buf, 4, u"%s", u"12345"), -1);
  EXPECT_EQ(std::u16string(buf, 4), u"1234");

  char narrow[3];
  EXPECT_EQ(_snprintf(narrow, sizeof narrow, "%d", 12345), -1);
  EXPECT_EQ(std::string(narrow, 3), "123");

  WCHAR std[4];
  EXPECT_EQ(swprintf(std, 4, u"%s", u"abcdef"), -1);
  // The local array named std does not hide the namespace here, because a name before :: is looked
  // up among namespaces and types only.
  EXPECT_EQ(std::u16string(std), u"abc");  // the standard form always terminates
}

TEST(Format, WsprintfStopsAtItsLimit) {
  std::vector<WCHAR> buf(2048);
  const std::u16string longText(1500, u'z');
  // The buffer has room for all 1500 characters, so the cut at 1023 comes from wsprintfW's own
  // limit of 1024 units with the terminator.
  EXPECT_EQ(wsprintfW(buf.data(), u"%s", longText.c_str()), 1023);
  EXPECT_EQ(platform::WideLength(buf.data()), 1023u);
  EXPECT_EQ(wsprintfW(buf.data(), u"%s-%d", u"id", 9), 4);
  EXPECT_EQ(std::u16string(buf.data()), u"id-9");
}

}  // namespace
