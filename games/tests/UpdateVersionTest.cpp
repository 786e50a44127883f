/*
 * Pins how a version is read, compared, printed and stored. ParseHead reads the start of a list
 * record, takes an optional fourth part and reports where it stopped; ParseText takes three parts
 * and allows nothing but blanks around them. The field d holds the fourth part together with the
 * valid bit, which is why that part has a smaller range than the others.
 */
#include "games/UpdateVersion.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// For texts that must parse; a refusal fails the calling test but does not stop it.
UpdateVersion Head(const char* text) {
  UpdateVersion v;
  const char* end = nullptr;
  EXPECT_TRUE(v.ParseHead(text, &end)) << text;
  return v;
}

UpdateVersion Text(const char16_t* text) {
  UpdateVersion v;
  EXPECT_TRUE(v.ParseText(text));
  return v;
}

}  // namespace

// The end pointer stops right after the last digit, so leading zeros count: "001.02.3" uses 8
// characters. A head must be followed by white space or the end of the text, and a missing fourth
// part reads as 0, just like a written one.
TEST(UpdateVersionTest, ListFormTable) {
  struct Case {
    const char* text;
    bool ok;
    std::uint16_t a, b, c, fourth;
    size_t consumed;
  } cases[] = {
      {"1.2.3", true, 1, 2, 3, 0, 5},
      {"1.2.3 -url:x", true, 1, 2, 3, 0, 5},
      {"001.02.3\n", true, 1, 2, 3, 0, 8},
      {"65535.65535.65535", true, 65535, 65535, 65535, 0, 17},
      {"1.2.3.32766", true, 1, 2, 3, 32766, 11},
      {"1.2.3.0", true, 1, 2, 3, 0, 7},
      {"1.2.3.32767", false, 0, 0, 0, 0, 0},
      {"65536.0.0", false, 0, 0, 0, 0, 0},
      {"1.0.2-url:x", false, 0, 0, 0, 0, 0},
      {"1.0", false, 0, 0, 0, 0, 0},
      {"1..2", false, 0, 0, 0, 0, 0},
      {"1.2.3.", false, 0, 0, 0, 0, 0},
      {"1.2.3.4.5", false, 0, 0, 0, 0, 0},
      {"+1.2.3", false, 0, 0, 0, 0, 0},
      {"1. 2.3", false, 0, 0, 0, 0, 0},
      {"", false, 0, 0, 0, 0, 0},
      {"99999999999999999999.0.0", false, 0, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    UpdateVersion v;
    const char* end = nullptr;
    EXPECT_EQ(v.ParseHead(c.text, &end), c.ok);
    EXPECT_EQ(v.IsValid(), c.ok);
    // Refused rows have no parts or end position to compare.
    if (!c.ok) continue;
    EXPECT_EQ(v.a, c.a);
    EXPECT_EQ(v.b, c.b);
    EXPECT_EQ(v.c, c.c);
    EXPECT_EQ(v.Fourth(), c.fourth);
    EXPECT_EQ(end - c.text, static_cast<std::ptrdiff_t>(c.consumed));
  }
}

// The limits differ from the list form: 65535 is refused here but accepted there. Blanks may stand
// before a number but not before a dot, so "1. 2. +3" passes and "1 .2.3" fails.
TEST(UpdateVersionTest, TextFormTable) {
  struct Case {
    const char16_t* text;
    bool ok;
    std::uint16_t a, b, c;
  } cases[] = {
      {u"1.2.3", true, 1, 2, 3},
      {u"  1.2.3  \r\n", true, 1, 2, 3},
      {u"1. 2. +3", true, 1, 2, 3},  // the scanner skips blanks before numbers and takes a sign
      {u"65534.0.0", true, 65534, 0, 0},
      {u"65535.0.0", false, 0, 0, 0},
      {u"-1.0.0", false, 0, 0, 0},
      {u"1.2.3.4", false, 0, 0, 0},
      {u"1.2", false, 0, 0, 0},
      {u"1 .2.3", false, 0, 0, 0},
      {u"1.2.3x", false, 0, 0, 0},
      {u"", false, 0, 0, 0},
      {u"\u0661.2.3", false, 0, 0, 0},
  };
  for (const auto& c : cases) {
    // Cuts each unit down to one byte, which is good enough for a trace label.
    SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
    UpdateVersion v;
    // The valid bit is set beforehand, so a failed scan that left the old value alone would be
    // noticed.
    v.d = UpdateVersion::kValid;
    EXPECT_EQ(v.ParseText(c.text), c.ok);
    if (!c.ok) {
      // The combined value is zero only when all four fields are.
      EXPECT_EQ(v.a | v.b | v.c | v.d, 0) << "a failed scan leaves all zero";
      continue;
    }
    EXPECT_EQ(v.a, c.a);
    EXPECT_EQ(v.b, c.b);
    EXPECT_EQ(v.c, c.c);
    EXPECT_EQ(v.d, UpdateVersion::kValid);
  }
  UpdateVersion v;
  EXPECT_FALSE(v.ParseText(static_cast<const char16_t*>(nullptr)));
}

TEST(UpdateVersionTest, OrderingUsesFourPartsEqualityOnlyThree) {
  UpdateVersion v123 = Head("1.2.3"), v1234 = Head("1.2.3.4"), v124 = Head("1.2.4"), invalid;
  EXPECT_TRUE(v123 == v1234);
  EXPECT_TRUE(v123 < v1234);
  EXPECT_FALSE(v1234 <= v123);
  EXPECT_TRUE(v1234 < v124);
  EXPECT_TRUE(v124 >= v1234);
  EXPECT_TRUE(v124 > v123);
  EXPECT_TRUE(Head("2.0.0") > Head("1.65535.65535"));
  // Parts compare as numbers; as text, "10" would come before "9".
  EXPECT_TRUE(Head("1.10.0") > Head("1.9.9"));
  // An invalid value makes every comparison false, itself included.
  for (const UpdateVersion& other : {v123, invalid}) {
    EXPECT_FALSE(invalid == other);
    EXPECT_FALSE(invalid < other);
    EXPECT_FALSE(invalid <= other);
    EXPECT_FALSE(other > invalid);
    EXPECT_FALSE(other >= invalid);
  }
  EXPECT_TRUE(Text(u"1.2.3") == v123);
}

// The argument asks for the fourth part, which is still left out when it is 0.
TEST(UpdateVersionTest, ToTextTable) {
  EXPECT_EQ(Head("1.2.3").ToText(), u"1.2.3");
  EXPECT_EQ(Head("1.2.3").ToText(true), u"1.2.3");
  EXPECT_EQ(Head("1.2.3.0").ToText(true), u"1.2.3");
  EXPECT_EQ(Head("1.2.3.9").ToText(true), u"1.2.3.9");
  EXPECT_EQ(Head("1.2.3.9").ToText(false), u"1.2.3");
  EXPECT_EQ(Head("65535.65535.65535.32766").ToText(true), u"65535.65535.65535.32766");
  UpdateVersion stored = Head("7.8.9.10");
  unsigned char bytes[8];
  std::memcpy(bytes, &stored, 8);
  // The last field is 0x8000 for the valid bit plus 10, so 0x800A, stored low byte first as 10,
  // 0x80.
  const unsigned char expected[8] = {7, 0, 8, 0, 9, 0, 10, 0x80};
  EXPECT_EQ(std::memcmp(bytes, expected, 8), 0) << "stored as a, b, c, d little-endian with the valid bit";
}
