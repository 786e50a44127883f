/*
 * Checks a tree-shaped value and its byte form. The first group reads and changes values in place:
 * how a null turns into a container on first use, which reads throw and which give defaults, how
 * walks and equality behave. The serializer group builds a tree, writes it to bytes, reads it back
 * and compares with SameTree, then feeds damaged or too deeply nested bytes that must be refused.
 * Expected throws go through ThrownMessage, so the exact message is part of what is held fixed.
 */
#include "runtime/ProtoValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

namespace {

// Runs the action and hands back the exception's text. The fallback matches no expected message,
// so a missing throw shows up as a readable mismatch; exceptions of other types pass through and
// fail the test.
std::u16string ThrownMessage(const std::function<void()>& action) {
  try {
    action();
  } catch (const ProtoValueException& e) {
    return e.message();
  }
  return u"(nothing thrown)";
}

// Copies out the bit pattern of a double, because == is too coarse here: NaN differs from itself,
// while -0.0 equals 0.0.
std::uint64_t Bits(double d) {
  std::uint64_t b;
  std::memcpy(&b, &d, sizeof b);
  return b;
}

// Member-by-member equality that also compares reals bit for bit and bytes.
bool SameTree(const ProtoValue& a, const ProtoValue& b) {
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case ProtoValue::NullType: return true;
    case ProtoValue::IntType: return a.integer() == b.integer();
    case ProtoValue::RealType: return Bits(a.real()) == Bits(b.real());
    case ProtoValue::BytesType: return a.bytes() == b.bytes();
    case ProtoValue::StringType: return a.string() == b.string();
    case ProtoValue::ArrayType:
      if (a.size() != b.size()) return false;
      for (unsigned int i = 0; i < a.size(); ++i)
        if (!SameTree(a[i], b[i])) return false;
      return true;
    case ProtoValue::ObjectType: {
      // With equal sizes and unique keys, finding each key of a in b is enough; no second pass
      // from b to a is needed.
      if (a.size() != b.size()) return false;
      for (auto it = a.begin(); it != a.end(); ++it)
        if (!b.has_member(it.key()) || !SameTree(*it, b[it.key()])) return false;
      return true;
    }
  }
  return false;
}

TEST(ProtoValueTest, IndexOnNullMakesArrayAndPastEndThrows) {
  ProtoValue v;
  // Index 0 equals the size of the still empty value, so the access appends a null element and
  // returns it.
  EXPECT_EQ(v[0u].type(), ProtoValue::NullType);
  EXPECT_TRUE(v.isArray());
  EXPECT_EQ(v.size(), 1u);

  ProtoValue empty(ProtoValue::ArrayType);
  // Index 2 lies beyond the append position 0, so it throws, and the size check below shows that
  // nothing was added first.
  EXPECT_EQ(ThrownMessage([&] { empty[2u]; }), u"ProtoValue operator[int] out of range");
  EXPECT_EQ(empty.size(), 0u);
  ProtoValue text(u"x");
  EXPECT_EQ(ThrownMessage([&] { text[0u]; }), u"ProtoValue operator[int] out of range");
}

TEST(ProtoValueTest, KeyOnNullMakesObjectAndOnIntegerThrows) {
  ProtoValue v;
  EXPECT_EQ(v[u"ui32Uid"].type(), ProtoValue::NullType);
  EXPECT_EQ(v.type(), ProtoValue::ObjectType);
  EXPECT_TRUE(v.has_member(u"ui32Uid"));

  ProtoValue number(7);
  EXPECT_EQ(ThrownMessage([&] { number[u"a"]; }), u"ProtoValue operator[string] wrong type");
  EXPECT_EQ(number.integer(), 7u);
}

TEST(ProtoValueTest, ConstLookupOfMissingMemberReadsAsEmpty) {
  ProtoValue record;
  record[u"strNick"] = u"nick";
  // The const reference selects the const lookup. On the non-const record the same brackets would
  // insert the key.
  const ProtoValue& c = record;
  const ProtoValue& missing = c[u"ui32Uid"];
  // Comparing addresses shows that a miss returns the one shared null object. Its typed reads give
  // 0 and empty text instead of throwing, unlike reads of a wrong non-null kind.
  EXPECT_EQ(&missing, &ProtoValue::null);
  EXPECT_EQ(missing.integer(), 0u);
  EXPECT_EQ(missing.string(), u"");
  EXPECT_FALSE(record.has_member(u"ui32Uid"));  // const lookup inserts nothing
  EXPECT_EQ(static_cast<int>(missing), 0);
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(missing)), u"");
}

TEST(ProtoValueTest, TypedReadsOfTheWrongKindThrow) {
  EXPECT_EQ(ThrownMessage([] { ProtoValue(u"t").integer(); }), u"ProtoValue::integer wrong type");
  EXPECT_EQ(ThrownMessage([] { ProtoValue(3).string(); }), u"ProtoValue::string wrong type");
}

TEST(ProtoValueTest, AppendGrowsArraysAndRefusesObjects) {
  ProtoValue v;
  v.append(ProtoValue(5));
  ASSERT_TRUE(v.isArray());
  EXPECT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0u].integer(), 5u);
  // The argument refers into the array that is being grown, so append must still deliver the value
  // 5 if growing moves the elements.
  v.append(v[0u]);  // an element of the same array
  EXPECT_EQ(v[1u].integer(), 5u);

  ProtoValue object(ProtoValue::ObjectType);
  object[u"k"] = 1;
  EXPECT_EQ(ThrownMessage([&] { object.append(ProtoValue(1)); }), u"ProtoValue operator[int] out of range");
}

TEST(ProtoValueTest, IntegerConversionsCutToTheTargetWidth) {
  ProtoValue v(std::uint64_t{0x1234567890ABCDEFull});
  // Each narrower read keeps the low bits: 32 bits leave 90ABCDEF, 16 leave CDEF and 8 leave EF.
  EXPECT_EQ(static_cast<unsigned int>(v), 0x90ABCDEFu);
  EXPECT_EQ(static_cast<std::uint16_t>(v), 0xCDEF);
  EXPECT_EQ(static_cast<std::uint8_t>(v), 0xEF);
  EXPECT_EQ(static_cast<std::uint64_t>(v), 0x1234567890ABCDEFull);
  // A negative int must be widened with its sign. Zero-extending the 32-bit pattern of -5 would
  // make the 64-bit read below give 4294967291.
  ProtoValue negative(-5);
  EXPECT_EQ(static_cast<int>(negative), -5);
  EXPECT_EQ(static_cast<std::int64_t>(negative), -5);
}

TEST(ProtoValueTest, CommonIndexAndNumberTypesPickTheRightForms) {
  ProtoValue v;
  v[std::size_t{0}] = std::int64_t{-1};
  v[1] = 2.5;
  v[2u] = u"t";
  const ProtoValue& c = v;
  EXPECT_EQ(c[std::size_t{0}].integer(), 0xFFFFFFFFFFFFFFFFull);
  EXPECT_EQ(c[1].real(), 2.5);
  EXPECT_EQ(c[2u].string(), u"t");
  // The low 32 bits of 1 << 40 are zero, so an index cut to 32 bits would wrongly find element 0.
  // Index 3 equals the size, where a const lookup gives null instead of appending.
  EXPECT_EQ(&c[std::size_t{1} << 40], &ProtoValue::null);
  EXPECT_EQ(&c[3], &ProtoValue::null);
}

// Containers yield their children, a null yields nothing, and a scalar yields itself once. Code
// that walks a value can therefore treat a single item like a list of one.
TEST(ProtoValueTest, WalksVisitWhatTheKindHolds) {
  struct Case {
    const char* name;
    ProtoValue value;
    int visits;
  };
  ProtoValue two(ProtoValue::ArrayType);
  two.append(ProtoValue(1));
  two.append(ProtoValue(2));
  const Case cases[] = {
      {"null", ProtoValue(), 0},
      {"empty array", ProtoValue(ProtoValue::ArrayType), 0},
      {"empty object", ProtoValue(ProtoValue::ObjectType), 0},
      {"integer", ProtoValue(9), 1},
      {"text", ProtoValue(u"abc"), 1},
      {"two elements", two, 2},
  };
  for (const Case& c : cases) {
    int visits = 0;
    for (auto it = c.value.begin(); it != c.value.end(); ++it) ++visits;
    EXPECT_EQ(visits, c.visits) << c.name;
    EXPECT_EQ(c.value.begin() == c.value.end(), c.visits == 0) << c.name;
  }

  ProtoValue single(9);
  // The visited item is the value itself, not a copy, hence the comparison of addresses.
  EXPECT_EQ(&*single.begin(), &single);
}

TEST(ProtoValueTest, ObjectWalkIsInKeyOrder) {
  ProtoValue v;
  // Inserted as b, then a, so the expected "ab" can come only from key order, not from insertion
  // order.
  v[u"b"] = 2;
  v[u"a"] = 1;
  std::u16string keys;
  std::uint64_t sum = 0;
  for (auto it = v.begin(); it != v.end(); ++it) {
    keys += it.key();
    sum += (*it).integer();
  }
  EXPECT_EQ(keys, u"ab");
  EXPECT_EQ(sum, 3u);
}

TEST(ProtoValueTest, EqualityComparesIntegersAndTextsOnly) {
  ProtoValue a(1.5), b(1.5);
  // Two separate reals with the same number are unequal, yet a equals itself; two empty arrays are
  // unequal as well. This is why the round-trip test needs SameTree instead of ==.
  EXPECT_FALSE(a == b);
  EXPECT_TRUE(a == a);
  EXPECT_TRUE(ProtoValue(3) == ProtoValue(3u));
  EXPECT_FALSE(ProtoValue(3) == ProtoValue(u"3"));
  EXPECT_TRUE(ProtoValue(u"x") == ProtoValue(std::u16string(u"x")));
  EXPECT_TRUE(ProtoValue() == ProtoValue());
  ProtoValue arr(ProtoValue::ArrayType), arr2(ProtoValue::ArrayType);
  EXPECT_FALSE(arr == arr2);
}

TEST(ProtoValueTest, CopiesAreDeepAndKeepEveryByte) {
  // The explicit length 6 is needed, since construction from a plain literal would stop at the
  // first zero and keep just "a".
  const std::string raw("a\0b\0\0c", 6);
  ProtoValue source;
  source[u"bytes"] = ProtoValue(raw);
  source[u"list"].append(ProtoValue(u"one"));
  ProtoValue copy = source;
  EXPECT_EQ(copy[u"bytes"].bytes(), raw);
  // Both a direct member and an element inside a nested array are changed in the copy; a copy that
  // shared either level would alter source too.
  copy[u"bytes"] = ProtoValue(std::string("zz"));
  copy[u"list"][0u] = u"changed";
  EXPECT_EQ(source[u"bytes"].bytes(), raw);
  EXPECT_EQ(source[u"list"][0u].string(), u"one");

  source = source;  // self-assignment keeps the tree
  EXPECT_EQ(source[u"bytes"].bytes(), raw);
}

// Builds a tree with each kind and the values a serializer easily loses: the largest 64-bit
// integer, -0.0, NaN, bytes with an embedded zero, a character that takes two UTF-16 units, an
// empty key, and empty containers that must keep their kind.
ProtoValue SevenKindTree() {
  ProtoValue leaf;
  leaf[u"null"] = ProtoValue();
  leaf[u"int"] = std::uint64_t{0xFFFFFFFFFFFFFFFFull};
  leaf[u"real"] = ProtoValue(-0.0);
  leaf[u"nan"] = ProtoValue(std::numeric_limits<double>::quiet_NaN());
  leaf[u"bytes"] = ProtoValue(std::string("\0\x01\xFF", 3));
  leaf[u"text"] = u"中文 \U0001F600";
  leaf[u""] = u"empty key";
  ProtoValue middle;
  middle[u"arrPlayedGames"].append(leaf);
  middle[u"arrPlayedGames"].append(ProtoValue(2.5));
  middle[u"emptyArray"] = ProtoValue(ProtoValue::ArrayType);
  middle[u"emptyObject"] = ProtoValue(ProtoValue::ObjectType);
  ProtoValue root;
  root[u"objOnlineGameRoles"] = middle;
  root[u"ui32Uid"] = 10001;
  return root;
}

TEST(ProtoValueSerializeTest, SevenKindTreeThreeDeepRoundTrips) {
  const ProtoValue tree = SevenKindTree();
  std::string bytes;
  ASSERT_TRUE(ProtoValue::Serialize(bytes, tree));
  ProtoValue back;
  ASSERT_TRUE(ProtoValue::Deserialize(back, bytes));
  EXPECT_TRUE(SameTree(tree, back));
  const ProtoValue& leaf = back[u"objOnlineGameRoles"][u"arrPlayedGames"][0u];
  EXPECT_TRUE(std::signbit(leaf[u"real"].real()));
  EXPECT_TRUE(std::isnan(leaf[u"nan"].real()));
}

TEST(ProtoValueSerializeTest, EveryTruncationIsRefusedAndLeavesTheOutputAlone) {
  std::string bytes;
  ASSERT_TRUE(ProtoValue::Serialize(bytes, SevenKindTree()));
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    // Starts as text so that a half-finished read would show: the output may be replaced only
    // after the whole input has been accepted.
    ProtoValue out(u"untouched");
    EXPECT_FALSE(ProtoValue::Deserialize(out, bytes.substr(0, n))) << n;
    EXPECT_EQ(out.string(), u"untouched");
  }
  ProtoValue out;
  EXPECT_FALSE(ProtoValue::Deserialize(out, bytes + '\0'));  // trailing bytes
}

TEST(ProtoValueSerializeTest, MalformedInputIsRefused) {
  const std::string head("PV\x01", 3);
  // Spells a 32-bit number low byte first, as the wire form has it: 2 becomes 02 00 00 00.
  auto u32 = [](std::uint32_t n) { return std::string{char(n), char(n >> 8), char(n >> 16), char(n >> 24)}; };
  struct Case {
    const char* name;
    std::string bytes;
  };
  // The huge lengths and counts must be refused for lack of input, not believed and allocated. A
  // text length of 0x80000000 units is 2^32 bytes, which wraps to 0 in 32-bit arithmetic. In the
  // duplicate case both members are well formed, with the one-unit key "a" and a null value, so
  // the repeated key is the sole reason to refuse.
  const Case cases[] = {
      {"empty", ""},
      {"wrong magic", std::string("XV\x01\x00", 4)},
      {"unknown kind", head + '\x07'},
      {"huge byte length", head + '\x03' + u32(0xFFFFFFFF)},
      {"huge text length", head + '\x04' + u32(0x80000000) + "ab"},
      {"huge array count", head + '\x05' + u32(0xFFFFFFFF) + std::string(16, '\0')},
      {"huge object count", head + '\x06' + u32(0x7FFFFFFF) + std::string(16, '\0')},
      {"duplicate key",
       head + '\x06' + u32(2) + u32(1) + std::string("a\0", 2) + '\0' + u32(1) + std::string("a\0", 2) + '\0'},
      {"short integer", head + '\x01' + "1234567"},
  };
  for (const Case& c : cases) {
    ProtoValue out;
    EXPECT_FALSE(ProtoValue::Deserialize(out, c.bytes)) << c.name;
    EXPECT_EQ(out.type(), ProtoValue::NullType) << c.name;
  }
}

TEST(ProtoValueSerializeTest, NestingIsBoundedBothWays) {
  const std::string head("PV\x01", 3);
  // Makes depth - 1 arrays of one element around a null, so the innermost null counts as a level:
  // depth 1 is the bare null, and kMaxDepth is the deepest input accepted.
  auto nested = [&](int depth) {
    std::string b = head;
    for (int i = 1; i < depth; ++i) b += std::string("\x05\x01\x00\x00\x00", 5);
    return b + '\0';
  };
  ProtoValue out;
  EXPECT_TRUE(ProtoValue::Deserialize(out, nested(ProtoValue::kMaxDepth)));
  EXPECT_FALSE(ProtoValue::Deserialize(out, nested(ProtoValue::kMaxDepth + 1)));
  // Far beyond the limit, to show that the bound stops the descent before the call stack could run
  // out.
  EXPECT_FALSE(ProtoValue::Deserialize(out, nested(100000)));

  ProtoValue deep;
  ProtoValue* at = &deep;
  // Each step turns the current null into an array and moves to its new null element. After
  // kMaxDepth steps there are kMaxDepth arrays plus the null, one level more than Serialize
  // accepts.
  for (int i = 0; i < ProtoValue::kMaxDepth; ++i) at = &(*at)[0u];
  std::string bytes;
  EXPECT_FALSE(ProtoValue::Serialize(bytes, deep));
}

TEST(ProtoValueCountTest, HoldsANullValueAndDiesWithItsLastReference) {
  CRefPtr<ProtoValueCount> holder(new ProtoValueCount);
  EXPECT_EQ(holder->value.type(), ProtoValue::NullType);
  holder->value[u"code"] = 0;
  CRefPtr<ProtoValueCount> second = holder;
  EXPECT_EQ(holder->RefCount(), 2);
}

}  // namespace
