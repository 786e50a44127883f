/*
 * Checks both text forms by encoding, decoding and comparing, and then feeds the decoders
 * malformed text. The Base64 cases use fixed expected strings, so an error made alike in encoder
 * and decoder would still show. The scrambled form is tested only by its length and round trip.
 */
#include "fundra/CodeConversionEx.h"

#include <gtest/gtest.h>


namespace {

TEST(SimpleScrambleTest, RoundTripsAnyBytesAtTwoCharactersPerByte) {
  std::string all;
  // Covers each byte value and, with 256 positions, each position key before the sequence repeats.
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  for (const std::string& bytes : {std::string(), std::string("res,pack/a.bin,7,100"), all}) {
    const std::u16string text = CodeConversion::SimpleEncrypt(bytes);
    EXPECT_EQ(text.size(), bytes.size() * 2);
    std::string back;
    ASSERT_TRUE(CodeConversion::SimpleDecrypt(text, &back));
    EXPECT_EQ(back, bytes);
  }
}

TEST(SimpleScrambleTest, RefusesOddForeignOrOversizedText) {
  unsigned char out[2];
  // The three refusals are an odd length, a low letter beyond 'p', and three bytes for a two-byte
  // buffer. The last call fills the buffer exactly.
  EXPECT_EQ(CodeConversion::SimpleDecrypt(u"Aab", out, 2), -1);
  EXPECT_EQ(CodeConversion::SimpleDecrypt(u"Az", out, 2), -1);
  EXPECT_EQ(CodeConversion::SimpleDecrypt(CodeConversion::SimpleEncrypt("abc"), out, 2), -1);
  EXPECT_EQ(CodeConversion::SimpleDecrypt(CodeConversion::SimpleEncrypt("ab"), out, 2), 2);
}

TEST(Base64Test, KnownVectorsAndBadInput) {
  struct Case {
    const char* bytes;
    const char16_t* text;
  };
  for (const Case& c : {Case{"", u""}, Case{"f", u"Zg=="}, Case{"fo", u"Zm8="}, Case{"foo", u"Zm9v"},
                        Case{"foobar", u"Zm9vYmFy"}}) {
    EXPECT_EQ(CodeConversion::Base64Encode(c.bytes), c.text);
    std::string back;
    ASSERT_TRUE(CodeConversion::Base64Decode(c.text, &back));
    EXPECT_EQ(back, c.bytes);
  }
  std::string ignored;
  // In turn: an incomplete group, padding in second place, and a character outside the alphabet.
  EXPECT_FALSE(CodeConversion::Base64Decode(u"Zm9", &ignored));
  EXPECT_FALSE(CodeConversion::Base64Decode(u"Z=9v", &ignored));
  EXPECT_FALSE(CodeConversion::Base64Decode(u"Zm9*", &ignored));
}

TEST(Base64Test, FileNameFormUsesDashAndUnderscore) {
  // 0xFB 0xFF 0xBF encodes to "+/+/" in the standard alphabet.
  const std::string bytes("\xFB\xFF\xBF", 3);
  EXPECT_EQ(CodeConversion::Base64Encode(bytes), u"+/+/");
  EXPECT_EQ(CodeConversion::Base64EncodeEx(bytes), u"-_-_");
  EXPECT_EQ(CodeConversion::Base64EncodeEx("ab"), u"YWI=");
}

}  // namespace
