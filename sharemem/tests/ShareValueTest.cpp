/*
 * Checks how single values and whole messages turn into bytes and back. A message is a 4-byte type
 * followed by its items, and an item is a tag byte followed by its content, so most expected
 * numbers here are byte counts that can be added up by hand. Sizing, writing and reading must
 * agree on these counts, and 0 stands for a refusal. The typed reads are checked for what they
 * leave behind when the kind or the room does not match.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "sharemem/ShareMsg.h"
#include "sharemem/ShareValue.h"

TEST(ShareMsg, ItemsAndWireForm) {
  CShareMsg m;
  EXPECT_EQ(m.GetType(), static_cast<int>(0xDEADBEEF));
  m.SetType(77);
  m.WriteInt(7);
  m.WriteWStr(u"abc");
  m.WriteChars("hello", 5);
  // The int takes 1 + 4 bytes, the wide string 1 + 4 + (3 + 1) * 2 = 13 and the chars 1 + 4 + 5 +
  // 1 = 11, terminators included: 29, and 33 with the type.
  EXPECT_EQ(m.RemainLength(), 29u);
  ASSERT_EQ(m.BinRequire(), 33u);
  std::vector<unsigned char> wire(33);
  EXPECT_EQ(m.BinWrite(wire.data(), 32), 0u) << "too small";
  ASSERT_EQ(m.BinWrite(wire.data(), 33), 33u);
  EXPECT_EQ(wire[0], 77);
  EXPECT_EQ(wire[4], SHARE_VALUE_INT);

  CShareMsg r;
  ASSERT_EQ(r.BinRead(wire.data(), 33), 33u);
  EXPECT_EQ(r.GetType(), 77);
  unsigned int u = 0;
  int i = 0;
  EXPECT_TRUE(r.ReadInt(i));
  EXPECT_EQ(i, 7);
  // A typed read that fails leaves the item in place, so the right read can follow. The short
  // buffer below relies on the same rule.
  EXPECT_FALSE(r.ReadUint(u)) << "a wide string is next";
  std::u16string w;
  EXPECT_TRUE(r.ReadWStrAssign(w));
  EXPECT_EQ(w, u"abc");
  char buf[5];
  unsigned int len = 4;
  EXPECT_FALSE(r.ReadCharsCopy(buf, len)) << "4 bytes cannot hold 5";
  len = 5;
  EXPECT_TRUE(r.ReadCharsCopy(buf, len));
  EXPECT_EQ(std::string(buf, len), "hello");
  EXPECT_EQ(r.RemainLength(), 0u);
  EXPECT_FALSE(r.ReadNull());

  CShareMsg empty;
  // Four bytes are a complete message with a type and no items; three cannot even hold the type.
  EXPECT_EQ(empty.BinRead(wire.data(), 4), 4u);
  EXPECT_EQ(empty.GetType(), 77);
  EXPECT_EQ(empty.RemainLength(), 0u);
  EXPECT_EQ(empty.BinRead(wire.data(), 3), 0u);
}

TEST(ShareMsg, ReadIntValueKeepsSignAndAllBits) {
  CShareMsg m;
  // The low 32 bits of this number are just 5, so a read cut to an int would show.
  m.WriteInt64((1ll << 40) + 5);
  m.WriteInt(-2);
  m.WriteString("x");
  m.WriteNull();
  EXPECT_EQ(m.ReadIntValue(), (1ll << 40) + 5);
  EXPECT_EQ(m.ReadIntValue(), -2);
  // Unlike the typed reads, ReadIntValue steps over an item of another kind; otherwise the
  // ReadNull below would meet the string.
  EXPECT_EQ(m.ReadIntValue(), 0) << "another kind still advances";
  EXPECT_TRUE(m.ReadNull());
}

TEST(ShareValue, TypedReads) {
  CShareValue v(static_cast<std::uint64_t>(0x123456789ull));
  EXPECT_EQ(v.Type(), SHARE_VALUE_INT64);
  EXPECT_EQ(v.GetUInt64(), 0x123456789ull) << "all 64 bits, not the low 32";
  EXPECT_EQ(v.GetInt64(), 0x123456789ll);
  EXPECT_EQ(v.GetInt(), 0);
  int untouched = 5;
  EXPECT_FALSE(v.Get(untouched));
  EXPECT_EQ(untouched, 5);

  const char five[] = {'a', 'b', 'c', 'd', 'e'};
  v.SetBytes(five, 5);
  char dest[6] = {'#', '#', '#', '#', '#', '#'};
  // The length goes in as the room in dest and comes out as the bytes copied, without the
  // terminator, which is added only when there is room for it.
  unsigned int len = 5;
  EXPECT_TRUE(v.GetCharsCopy(dest, len));
  EXPECT_EQ(dest[4], 'e');
  EXPECT_EQ(dest[5], '#') << "no room, no terminator";
  len = 6;
  EXPECT_TRUE(v.GetCharsCopy(dest, len));
  EXPECT_EQ(dest[5], 0);
  EXPECT_EQ(len, 5u);
  v.Set(static_cast<const char*>(nullptr));
  EXPECT_EQ(v.GetString(), "");
  EXPECT_TRUE(CShareValue().IsNull());
}

TEST(ShareValue, BinReadRefusesTruncatedAndUnknownItems) {
  struct Case {
    const char* name;
    std::vector<unsigned char> bytes;
    // Bytes consumed, or 0 when refused. A wide count of 0x7FFFFFFF needs (count + 1) * 2 =
    // 0x100000000 bytes, which is 0 in 32 bits, so an unguarded size check would pass.
    unsigned int expected;
  } cases[] = {
      {"null", {0}, 1},
      {"int", {2, 1, 0, 0, 0}, 5},
      {"int cut", {2, 1, 0, 0}, 0},
      {"int64", {3, 1, 0, 0, 0, 2, 0, 0, 0}, 9},
      {"bytes", {1, 2, 0, 0, 0, 'h', 'i', 0}, 8},
      {"bytes, terminator outside", {1, 2, 0, 0, 0, 'h', 'i'}, 0},
      {"bytes, huge length", {1, 0xFF, 0xFF, 0xFF, 0xFF, 'h', 'i', 0}, 0},
      {"wide", {4, 1, 0, 0, 0, 'h', 0, 0, 0}, 9},
      {"wide, terminator cut", {4, 1, 0, 0, 0, 'h', 0, 0}, 0},
      {"wide, count overflows", {4, 0xFF, 0xFF, 0xFF, 0x7F, 'h', 0, 0, 0}, 0},
      {"unknown tag", {5, 0, 0, 0, 0}, 0},
      {"empty", {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CShareValue v;
    EXPECT_EQ(v.BinRead(c.bytes.data(), static_cast<unsigned int>(c.bytes.size())), c.expected);
  }
}

TEST(ShareValue, EncodingRoundTrip) {
  const std::u16string wide = u"中文";
  const CShareValue values[] = {CShareValue(),           CShareValue(7u),
                                CShareValue(static_cast<std::uint64_t>(1) << 63),
                                CShareValue("bytes"),    CShareValue(wide.c_str())};
  for (const auto& v : values) {
    std::vector<unsigned char> buf(v.BinRequire());
    ASSERT_EQ(v.BinWrite(buf.data(), static_cast<unsigned int>(buf.size())), buf.size());
    CShareValue back;
    ASSERT_EQ(back.BinRead(buf.data(), static_cast<unsigned int>(buf.size())), buf.size());
    EXPECT_EQ(back.Type(), v.Type());
    // Every getter is compared whatever the kind, so the results for a mismatched kind must
    // survive the trip as well.
    EXPECT_EQ(back.GetUInt64(), v.GetUInt64());
    EXPECT_EQ(back.GetInt(), v.GetInt());
    EXPECT_EQ(back.GetString(), v.GetString());
    EXPECT_EQ(back.GetWString(), v.GetWString());
  }
}

// Lengths near the 32-bit limit would wrap the item size to a few bytes; they
// are refused before anything is written.
TEST(ShareValue, LengthsThatDoNotFitAreRefused) {
  // Only one element exists behind each claimed length, so constructing, sizing and refusing must
  // not read the data.
  const char bytes[1] = {'x'};
  const WCHAR wide[1] = {u'x'};
  // A bytes item needs length + 6, so 0xFFFFFFFA would wrap to 0. A wide one needs 5 + (count + 1)
  // * 2, so 0x80000000 would wrap to 7.
  const CShareValue values[] = {CShareValue(bytes, 0xFFFFFFFFu), CShareValue(bytes, 0xFFFFFFFAu),
                                CShareValue(wide, 0x80000000u), CShareValue(wide, 0xFFFFFFFCu)};
  for (const CShareValue& v : values) {
    EXPECT_EQ(v.BinRequire(), 0u);
    unsigned char buffer[32];
    // The fill pattern shows whether a refused write touched the buffer.
    std::memset(buffer, 0xAB, sizeof buffer);
    EXPECT_EQ(v.BinWrite(buffer, sizeof buffer), 0u);
    EXPECT_EQ(buffer[0], 0xAB);
    CShareMsg m;
    m.WriteValue(v);
    EXPECT_EQ(m.RemainLength(), 0u);
  }
  // The largest lengths that fit still count right.
  EXPECT_EQ(CShareValue(bytes, 0xFFFFFFF9u).BinRequire(), 0xFFFFFFFFu);
  // 5 + 0x7FFFFFFD * 2 is exactly 0xFFFFFFFF; one more character would no longer fit.
  EXPECT_EQ(CShareValue(wide, 0x7FFFFFFCu).BinRequire(), 0xFFFFFFFFu);
}
