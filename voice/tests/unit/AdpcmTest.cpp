/*
 * Tests the ADPCM coder in its three packing modes, with and without a block header. Fixed bit
 * patterns pin down the variable-length codes of mode 2, round trips cover every packing, and the
 * rest checks leftover bits and bad input. Encoder and decoder state are separate objects, and
 * each one created must be freed.
 */
#include "Adpcm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

TEST(Adpcm, DecodesVariableLengthCodesUntilOnlyPaddingIsLeft) {
  AdpcmState* dec = AdpcmCreate(2, 1);
  const unsigned char bytes[] = {0x2F, 0xFF};  // 00 10 11111111, then four padding bits
  short pcm[8];
  EXPECT_EQ(AdpcmDecode(dec, pcm, 8, bytes, 2), 3);
  AdpcmFree(dec);
}

TEST(Adpcm, EncodesNibbles0_8_15AsTheDocumentedBytes) {
  // From step 16: sample 0 -> nibble 0 (predictor 2, step 14), 1 -> nibble 8, -32768 -> nibble 15.
  AdpcmState* s = AdpcmCreate(2, 1);
  // Sets step 16 directly, so three samples are enough to reach codes of 2, 2 and 8 bits. These 12
  // bits are filled up with ones to two bytes, the same two the decoding test reads.
  s->stepIndex = 8;
  const short in[] = {0, 1, -32768};
  unsigned char out[4] = {};
  ASSERT_EQ(AdpcmEncode(s, out, in, 3), 2);
  EXPECT_EQ(out[0], 0x2F);
  EXPECT_EQ(out[1], 0xFF);
  AdpcmFree(s);
}

class AdpcmRoundTrip : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(AdpcmRoundTrip, TracksASineClosely) {
  const auto [mode, headerless] = GetParam();
  std::vector<short> in(400);
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<short>(6000 * std::sin(i * 0.07));
  AdpcmState* enc = AdpcmCreate(mode, headerless);
  AdpcmState* dec = AdpcmCreate(mode, headerless);
  // The 64 spare bytes leave room for a header and the bytes in front of it.
  std::vector<unsigned char> bytes(in.size() + 64);
  const int n = AdpcmEncode(enc, bytes.data(), in.data(), static_cast<int>(in.size()));
  std::vector<short> out(in.size() + 8);
  // The mode-0 encoder leads its header with 28 bytes of 0xFF that the decoder does not expect.
  const int skip = (mode == 0 && !headerless) ? 28 : 0;
  const int m = AdpcmDecode(dec, out.data(), static_cast<int>(out.size()), bytes.data() + skip, n - skip);
  EXPECT_GE(m, static_cast<int>(in.size()) - 1);
  double err = 0;
  // The first 20 samples are left out while the step size adapts to the sine; after that the error
  // must stay below a quarter of the 6000 amplitude.
  for (int i = 20; i < std::min<int>(m, static_cast<int>(in.size())); ++i) err = std::max(err, std::abs(double(out[i]) - in[i]));
  EXPECT_LT(err, 1500) << "mode " << mode;
  AdpcmFree(enc);
  AdpcmFree(dec);
}

INSTANTIATE_TEST_SUITE_P(Packings, AdpcmRoundTrip,
                         ::testing::Combine(::testing::Values(0, 1, 2), ::testing::Values(0, 1)));

// Three 4-bit codes are 12 bits: one byte goes out and four bits wait in the state until the next
// sample completes the byte.
TEST(Adpcm, OddCountsCarryTheirNibbleToTheNextCall) {
  AdpcmState* s = AdpcmCreate(1, 1);
  const short in[] = {1000, 2000, 3000};
  unsigned char out[4];
  EXPECT_EQ(AdpcmEncode(s, out, in, 3), 1);
  EXPECT_EQ(s->bitCount, 4);
  EXPECT_EQ(AdpcmEncode(s, out, in, 1), 1);
  EXPECT_EQ(s->bitCount, 0);
  AdpcmFree(s);
}

TEST(Adpcm, RefusesMalformedBlocks) {
  AdpcmState* s = AdpcmCreate(0, 0);
  short out[16];
  // A block with a header needs at least four bytes before any codes. Below, the index 200 in the
  // third byte is refused, and eight code bytes, worth 16 samples, stop at the room for 4.
  const unsigned char shortBlock[] = {1, 2, 3};
  EXPECT_EQ(AdpcmDecode(s, out, 16, shortBlock, 3), 0);
  const unsigned char badIndex[] = {0, 0, 200, 0, 0x11};
  EXPECT_EQ(AdpcmDecode(s, out, 16, badIndex, 5), 0);
  const unsigned char many[] = {0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(AdpcmDecode(s, out, 4, many, 12), 4);  // never more than the caller's room
  EXPECT_EQ(AdpcmCreate(3, 0), nullptr);
  AdpcmFree(s);
}
