/*
 * Drives the L16 decoder and encoder through their notify interfaces, with small receivers that
 * record what comes back. Each test opens a coder with a rate, a frame size in samples and a
 * bitrate, then compares the sample counts, flags or bytes reported with what was fed in.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "AudioCoders.h"

namespace {
struct Frames : IXAudDecoderNotify {
  std::vector<std::pair<int, int>> calls;  // (count, flag)
  void OnDecoded(short*, int count, int, int flag) override { calls.emplace_back(count, flag); }
};
}  // namespace

TEST(L16Decoder, ALossDeliversAConcealmentFrameBeforeThePacket) {
  Frames frames;
  std::unique_ptr<IXAudDecoder> dec(CreateL16Decoder(&frames));
  ASSERT_EQ(dec->Open(16000, 320, 256000, 0), 0);
  std::vector<unsigned char> packet(640, 1);
  dec->Decode(packet.data(), 640, 0);
  // Bit 0 of the flag reports a loss: this one call yields a 320-sample concealment frame with
  // flag 0, then the packet's own 640 / 2 = 320 samples with the remaining 0x100.
  dec->Decode(packet.data(), 640, 0x101);
  ASSERT_EQ(frames.calls.size(), 3u);
  EXPECT_EQ(frames.calls[1], std::make_pair(320, 0));
  EXPECT_EQ(frames.calls[2], std::make_pair(320, 0x100));
  EXPECT_EQ(dec->Decode(nullptr, 10, 0), -1);
  dec->Close();
}

TEST(L16Decoder, ShortPacketsNeverLetConcealmentWritePastThem) {
  Frames frames;
  std::unique_ptr<IXAudDecoder> dec(CreateL16Decoder(&frames));
  ASSERT_EQ(dec->Open(8000, 160, 128000, 0), 0);
  std::vector<unsigned char> small(20, 3);
  dec->Decode(small.data(), 20, 1);
  ASSERT_EQ(frames.calls.size(), 2u);
  EXPECT_EQ(frames.calls[0].first, 160);  // a whole concealment frame from the decoder's own buffer
  EXPECT_EQ(frames.calls[1].first, 10);
  dec->Close();
}

TEST(L16Encoder, PassesSamplesThrough) {
  struct Sink : IXAudEncoderNotify {
    int bytes = 0;
    void OnEncoded(const unsigned char*, int n) override { bytes += n; }
  } sink;
  std::unique_ptr<IXAudEncoder> enc(CreateL16Encoder(&sink));
  ASSERT_EQ(enc->Open(8000, 160, 128000, 0), 0);
  std::vector<short> pcm(160);
  EXPECT_EQ(enc->Encode(pcm.data(), 160), 0);
  EXPECT_EQ(enc->Encode(nullptr, 160), -1);
  // 160 samples of 2 bytes; the refused null call adds nothing.
  EXPECT_EQ(sink.bytes, 320);
}
