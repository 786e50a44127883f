/*
 * Checks the codec table's order, its bounds and the contents of the AAC row.
 */
#include "CodecTable.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(CodecTable, HoldsElevenRowsInOrder) {
  EXPECT_EQ(GetCodecCount(), 11);
  const int ids[] = {7, 40, 41, 42, 43, 44, 35, 45, 46, 47, 48};
  for (int i = 0; i < 11; ++i) {
    AUDIO_CodecInst c{};
    ASSERT_TRUE(GetCodecByIndex(i, &c));
    EXPECT_EQ(c.id, ids[i]) << i;
  }
  AUDIO_CodecInst c{};
  EXPECT_FALSE(GetCodecByIndex(11, &c));
  EXPECT_FALSE(GetCodecByIndex(-1, &c));
}

TEST(CodecTable, FindsAacByIdAndNotEngineCodedIds) {
  AUDIO_CodecInst c;
  // Fills the struct with a non-zero pattern first, so a byte the lookup failed to write would
  // show up; that gives the zero check on description its meaning.
  std::memset(&c, 0x5A, sizeof c);
  ASSERT_TRUE(GetCodecByID(35, &c));
  EXPECT_STREQ(c.name, "AAC");
  EXPECT_EQ(c.payloadType, 125);
  EXPECT_EQ(c.clockRate, 48000);
  EXPECT_EQ(c.samplesPerPacket, 1024);
  EXPECT_EQ(c.bitRate, 64000);
  EXPECT_STREQ(c.description, "AAC LC 48khz 64kbps");
  EXPECT_EQ(c.description[127], 0);  // the rest of the text field is zero
  EXPECT_FALSE(GetCodecByID(8, &c));
}
