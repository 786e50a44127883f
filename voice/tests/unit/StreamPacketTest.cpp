/*
 * Checks the outgoing timestamp clock, the signal level meter, the 8-byte stream header and the
 * choice of locally coded ids against known values. The clock test replaces the process-wide tick
 * source and must put it back at its end, or later tests would read g_now.
 */
#include "StreamPacket.h"

#include <gtest/gtest.h>

namespace {
uint32_t g_now = 0;
uint32_t FakeTick() { return g_now; }
}  // namespace

TEST(StreamClock, NeverRepeatsAndFollowsTheTickAfterAGap) {
  XSetTickSourceForTesting(&FakeTick);
  StreamClock clock;
  g_now = 1000;
  EXPECT_EQ(clock.Next(), 1000u);
  EXPECT_EQ(clock.Next(), 1001u);  // same tick: one more
  g_now = 1050;
  EXPECT_EQ(clock.Next(), 1050u);
  for (int i = 0; i < 5; ++i) clock.Next();  // runs ahead of the tick to 1055
  g_now = 1100;
  EXPECT_EQ(clock.Next(), 1100u);
  for (int i = 0; i < 100; ++i) clock.Next();  // 1200
  g_now = 1220;  // 120 ms after the last packet: the tick wins even though it is behind
  EXPECT_EQ(clock.Next(), 1220u);
  XSetTickSourceForTesting(nullptr);
}

TEST(SignalLevel, MeasuresPeakInTenSteps) {
  struct Row {
    short peak;
    // 3276 and 3277 straddle 32767 / 10 = 3276.7, so the level steps from 1 to 2 between them.
    // -32768 has no positive counterpart in a short and must still give 10.
    int level;
  } rows[] = {{999, 0}, {1000, 1}, {3276, 1}, {3277, 2}, {32767, 10}, {-32768, 10}};
  for (const Row& r : rows) {
    short block[3] = {0, r.peak, 5};
    EXPECT_EQ(MeasureLevel(block, 3), r.level) << r.peak;
  }
  EXPECT_EQ(MeasureLevel(nullptr, 0), 0);
}

TEST(StreamHeader, PacksFlagsAndBigEndianFields) {
  XStreamHeader h;
  h.SetMarker(1);
  h.SetFec(3);  // only the low bit counts
  h.SetCodecID(54);
  h.SetSequence(0x1234);
  h.SetTimestamp(0x01020304);
  const unsigned char expected[8] = {0xA1, 54, 0x12, 0x34, 1, 2, 3, 4};
  EXPECT_EQ(0, std::memcmp(h.bytes, expected, 8));
  // No setter touched the version, so a new header already carries a valid one.
  EXPECT_TRUE(h.IsVersionOK());
  EXPECT_EQ(XStreamHeader::Read(expected).Timestamp(), 0x01020304u);
}

TEST(LocalCodecs, AreTheIdsTheLowLevelEngineDoesNotCode) {
  for (int id : {0, 1, 4, 5, 7, 8, 9, 27, 31, 36, 39, 44, 48, 50, 54, 56}) EXPECT_FALSE(IsLocalCodec(id)) << id;
  for (int id : {2, 10, 26, 32, 33, 35, 49, 51, 55, 57}) EXPECT_TRUE(IsLocalCodec(id)) << id;
}
