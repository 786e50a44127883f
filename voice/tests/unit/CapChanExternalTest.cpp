/*
 * Exercises the capture channel that is fed by its caller instead of a microphone. InputSamples
 * cuts the input into chunks and queues them, ReadSamples drains the queue, and captured RTP
 * packets are repacked for the attached streams. The tests call the last two directly through a
 * derived class, with the low-level clock set to manual.
 */
#include "CapChanExternal.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "Engine.h"
#include "sonocore/Sonocore.h"

namespace {

// Reaches the low-level callbacks the way the low-level channel does.
class Probe : public XCapChanExternal {
 public:
  Probe() : XCapChanExternal(&TheEngine()) {}
  int Read(short* buffer, int wanted) { return ReadSamples(buffer, wanted); }
  void Packet(const unsigned char* rtp, int length) { ProcessCapturedPacket(rtp, length); }
  // Empties the queue to measure it, then pushes the data back in the same order, all under the
  // lock so that nobody sees it half empty. Pushing has to wait until everything is taken, or the
  // loop would never end. Lengths are in bytes, two to a sample.
  std::vector<int> ChunkSizes() {
    std::vector<int> sizes;
    Lock();
    XDataPool::XDataBuffer* b;
    std::vector<XDataPool::XDataBuffer*> taken;
    while ((b = TakeFront())) {
      sizes.push_back(b->Length() / 2);
      taken.push_back(b);
    }
    for (auto* t : taken) Push(t->Data(), t->Length());
    for (auto* t : taken) delete t;
    Unlock();
    return sizes;
  }
};

struct Sink : AUDIO_StreamOut {
  std::vector<std::vector<unsigned char>> packets;
  bool WriteStream(const void* d, int n) override {
    const auto* p = static_cast<const unsigned char*>(d);
    packets.emplace_back(p, p + n);
    return true;
  }
};

// Only the id is filled in; the other fields stay zero.
AUDIO_CodecInst Codec(int id) {
  AUDIO_CodecInst c{};
  c.id = id;
  return c;
}

class ExternalChannel : public ::testing::Test {
 protected:
  void SetUp() override { Sonocore_SetManualClockForTesting(true); }
  void TearDown() override {
    chan.Close();
    Sonocore_SetManualClockForTesting(false);
  }
  Probe chan;
};

}  // namespace

TEST_F(ExternalChannel, QueuesInputInChunksAndDropsTheOldestBeyondASecond) {
  const AUDIO_CodecInst l16 = Codec(9);
  ASSERT_EQ(chan.Open(&l16), 0);
  std::vector<short> samples(700);
  chan.InputSamples(samples.data(), 700, 16000, 0);
  EXPECT_EQ(chan.ChunkSizes(), (std::vector<int>{320, 320, 60}));
  chan.Clear();
  std::vector<short> second(320 * 60);
  chan.InputSamples(second.data(), 320 * 60, 16000, 0);
  // At 16 kHz a chunk of 320 is 20 ms, so one call may queue 60 chunks or 1.2 seconds. The next
  // call trims this to 48, or 0.96 seconds, before adding its own.
  EXPECT_EQ(chan.Count(), 60);
  chan.InputSamples(second.data(), 320, 16000, 0);
  EXPECT_EQ(chan.Count(), 48 + 1);  // the 12 oldest went first
}

TEST_F(ExternalChannel, ReadsAcrossChunksAndKeepsTheRest) {
  const AUDIO_CodecInst l16 = Codec(9);
  ASSERT_EQ(chan.Open(&l16), 0);
  std::vector<short> in(640);
  // Each sample equals its position, so the values read back reveal any gap or repeat between
  // chunks.
  std::iota(in.begin(), in.end(), 0);
  chan.InputSamples(in.data(), 640, 16000, 0);
  std::vector<short> out(400);
  ASSERT_EQ(chan.Read(out.data(), 400), 400);
  EXPECT_EQ(out[399], 399);
  ASSERT_EQ(chan.Read(out.data(), 100), 100);  // from the 240 kept back
  EXPECT_EQ(out[0], 400);
  ASSERT_EQ(chan.Read(out.data(), 400), 140);  // the queue ran dry
  EXPECT_EQ(out[139], 639);
}

TEST_F(ExternalChannel, ChunkSizeFollowsTheCodecAndPacketsCarryNoFlags) {
  const AUDIO_CodecInst l16at48 = Codec(56);
  ASSERT_EQ(chan.Open(&l16at48), 0);
  std::vector<short> in(960);
  chan.InputSamples(in.data(), 960, 48000, 0);
  // 480 samples at 48 kHz are 10 ms, against the 20 ms chunks of codec 9.
  EXPECT_EQ(chan.ChunkSizes(), (std::vector<int>{480, 480}));
  Sink sink;
  chan.AddStreamOut(&sink);
  const unsigned char rtp[16] = {0x80, 0x80 | 96, 0, 7, 0, 0, 0, 0, 0, 0, 0, 1, 9, 9, 9, 9};  // marker set
  chan.Packet(rtp, 16);
  ASSERT_EQ(sink.packets.size(), 1u);
  EXPECT_EQ(sink.packets[0][0], 0x01);  // frame flag 0, marker 0
  EXPECT_EQ(sink.packets[0][1], 56);
  EXPECT_EQ(sink.packets[0].size(), 12u);
  const AUDIO_CodecInst unknown = Codec(27);
  EXPECT_EQ(chan.SetCodec(&unknown), -1);
  // The channel belongs to the fixture and outlives the local sink, so the sink must be detached
  // here.
  chan.RemoveStreamOut(&sink);
}
