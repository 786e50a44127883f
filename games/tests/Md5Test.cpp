/*
 * Checks the incremental MD5 against known digests, with the data fed whole and in 7-byte pieces,
 * and checks that a hasher can be used again right after Finish. Both hex forms appear: one
 * returns a string, the other fills a caller's buffer of 33 characters, 32 digits and a
 * terminator.
 */
#include "games/Md5.h"

#include <gtest/gtest.h>

#include <string>

namespace {
std::u16string Hex(const std::string& data, size_t piece) {
  Md5 md5;
  // The last piece is cut to what is left: 80 bytes in sevens make eleven full pieces and one of
  // 3. Empty data skips the loop, so Finish then runs without any Update.
  for (size_t at = 0; at < data.size(); at += piece) md5.Update(data.data() + at, std::min(piece, data.size() - at));
  std::uint8_t digest[16];
  md5.Finish(digest);
  return Md5ToHex(digest);
}
}  // namespace

TEST(Md5Test, Rfc1321SuiteInUpperCase) {
  struct Case {
    std::string input;
    std::u16string hex;
  } cases[] = {
      {"", u"D41D8CD98F00B204E9800998ECF8427E"},
      {"a", u"0CC175B9C0F1B6A831C399E269772661"},
      {"abc", u"900150983CD24FB0D6963F7D28E17F72"},
      {"message digest", u"F96B697D7CB7938D525A2F31AAF161D0"},
      {"abcdefghijklmnopqrstuvwxyz", u"C3FCD3D76192E4007DFB496CCA67E13B"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       u"57EDF4A22BE3C955AC49DA2E2107B67A"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(Hex(c.input, 1 << 20), c.hex);
    EXPECT_EQ(Hex(c.input, 7), c.hex) << "pieces of odd sizes give the same digest";
  }
}

TEST(Md5Test, FinishRestartsAndZeroTest) {
  Md5 md5;
  std::uint8_t first[16], second[16];
  md5.Update("abc", 3);
  md5.Finish(first);
  md5.Update("abc", 3);
  md5.Finish(second);
  EXPECT_EQ(Md5ToHex(first), Md5ToHex(second));
  std::uint8_t zero[16] = {};
  EXPECT_TRUE(Md5IsZero(zero));
  // Only the last byte is set, so a check that stopped early would miss it.
  zero[15] = 1;
  EXPECT_FALSE(Md5IsZero(zero));
  char16_t buffer[33];
  Md5ToHex(first, buffer);
  EXPECT_EQ(buffer[32], u'\0');
}
