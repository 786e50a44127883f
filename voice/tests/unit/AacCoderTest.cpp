/*
 * Pushes sine tones through the AAC encoder and decoder and compares the result with the input.
 * The sinks collect what the coders deliver through callbacks, so the checks run after the coder
 * is closed. Two tests skip our encoder: one builds stereo frames with the faac functions and
 * wraps them in ADTS, the other feeds bytes that are not AAC.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "AudioCoders.h"
#include "FaacShim.h"

namespace {

struct FrameSink : IXAudEncoderNotify {
  std::vector<std::vector<unsigned char>> frames;
  void OnEncoded(const unsigned char* data, int length) override { frames.emplace_back(data, data + length); }
};

// Keeps the size of each delivery beside the joined samples, because the tests check both the
// framing and the sound.
struct PcmSink : IXAudDecoderNotify {
  std::vector<short> pcm;
  std::vector<int> counts;
  int rate = 0;
  void OnDecoded(short* samples, int count, int sampleRate, int) override {
    pcm.insert(pcm.end(), samples, samples + count);
    counts.push_back(count);
    rate = sampleRate;
  }
};

std::vector<short> Tone(int rate, int count, double hz) {
  std::vector<short> s(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) s[i] = static_cast<short>(8000 * std::sin(2 * M_PI * hz * i / rate));
  return s;
}

// Best signal-to-noise ratio over the codec delays we may see.
double BestSnr(const std::vector<short>& in, const std::vector<short>& out) {
  // Each candidate delay compares in[i] with out[i + delay], and the best ratio wins, so the
  // codec's exact delay need not be known. If no delay leaves anything to compare, the result
  // stays at -100, which fails any sensible threshold.
  double best = -100;
  for (int delay = 0; delay <= 4096; ++delay) {
    double sig = 0, noise = 0;
    const int from = 4096;  // skip the start-up transient
    for (size_t i = from; i + delay < out.size() && i < in.size(); ++i) {
      sig += double(in[i]) * in[i];
      const double e = double(out[i + delay]) - in[i];
      noise += e * e;
    }
    // Both sums must be positive, or the division and the logarithm would break down.
    if (sig > 0 && noise > 0) best = std::max(best, 10 * std::log10(sig / noise));
  }
  return best;
}

// An ADTS frame around one raw AAC-LC frame, so the decoder learns rate and channels from the stream.
std::vector<unsigned char> Adts(const unsigned char* raw, int length, int rateIndex, int channels) {
  // The 13-bit ADTS length counts the seven header bytes and is split over three of them, 2, 8 and
  // 3 bits. A raw frame of 393 bytes gives a total of 400, stored as 0, 50 and 0.
  const int total = length + 7;
  std::vector<unsigned char> f = {0xFF, 0xF1,
                                  static_cast<unsigned char>((1 << 6) | (rateIndex << 2) | (channels >> 2)),
                                  static_cast<unsigned char>(((channels & 3) << 6) | (total >> 11)),
                                  static_cast<unsigned char>((total >> 3) & 0xFF),
                                  static_cast<unsigned char>(((total & 7) << 5) | 0x1F), 0xFC};
  f.insert(f.end(), raw, raw + length);
  return f;
}

}  // namespace

TEST(AacEncoder, TakesOnlyTenMillisecondFramesAndEmitsOneFramePer1024Samples) {
  FrameSink sink;
  std::unique_ptr<IXAudEncoder> enc(CreateAACEncoder(&sink));
  ASSERT_EQ(enc->Open(48000, 1024, 64000, 0), 0);
  // Holds 481 samples so that the overlong call still reads valid memory. Had the two wrong sizes
  // been queued, their 960 samples would be enough for a 52nd frame, beyond the upper limit below.
  std::vector<short> odd(481, 100);
  enc->Encode(odd.data(), 479);
  enc->Encode(odd.data(), 481);
  enc->Encode(nullptr, 480);
  std::vector<short> tone = Tone(48000, 480 * 110, 440);
  for (int i = 0; i < 110; ++i) enc->Encode(tone.data() + 480 * i, 480);
  enc->Close();
  // 52800 samples make 51 frames of 1024; the codec holds back at most one frame as its delay.
  EXPECT_GE(sink.frames.size(), 50u);
  EXPECT_LE(sink.frames.size(), 51u);
  for (auto& f : sink.frames) EXPECT_LE(f.size(), 768u);
}

class AacRoundTrip : public ::testing::TestWithParam<int> {};

TEST_P(AacRoundTrip, DecodesToCleanMonoFramesOf480) {
  const int rate = GetParam();
  FrameSink frames;
  std::unique_ptr<IXAudEncoder> enc(CreateAACEncoder(&frames));
  ASSERT_EQ(enc->Open(rate, 1024, 64000, 0), 0);
  // The coder works in frames of 1024 samples, which is two blocks of 480 and 64 over, so the
  // decoder has to carry a remainder from frame to frame to deliver 480 each time.
  std::vector<short> tone = Tone(rate, 480 * 200, 440);
  for (int i = 0; i < 200; ++i) enc->Encode(tone.data() + 480 * i, 480);
  enc->Close();

  PcmSink pcm;
  std::unique_ptr<IXAudDecoder> dec(CreateAACDecoder(&pcm));
  ASSERT_EQ(dec->Open(rate, 1024, 64000, 35), 0);
  for (auto& f : frames.frames) dec->Decode(f.data(), static_cast<int>(f.size()), 0);
  dec->Close();
  EXPECT_EQ(pcm.rate, rate);
  for (int c : pcm.counts) EXPECT_EQ(c, 480);
  // At 15 dB the noise power is about a thirtieth of the signal's.
  EXPECT_GT(BestSnr(tone, pcm.pcm), 15.0) << "rate " << rate;
}

INSTANTIATE_TEST_SUITE_P(Rates, AacRoundTrip, ::testing::Values(16000, 32000, 48000));

TEST(AacDecoder, MixesStereoDownToMonoAtTheStreamRate) {
  using namespace faacshim;
  unsigned long inputSamples = 0, maxBytes = 0;
  faacEncHandle h = faacEncOpen(32000, 2, &inputSamples, &maxBytes);
  ASSERT_NE(h, nullptr);
  // Counted over both channels: 1024 samples for each.
  EXPECT_EQ(inputSamples, 2048u);
  std::vector<short> mono = Tone(32000, 1024 * 40, 300);
  std::vector<unsigned char> out(maxBytes);
  PcmSink pcm;
  std::unique_ptr<IXAudDecoder> dec(CreateAACDecoder(&pcm));
  // Opened at 48000 on purpose while the stream is 32000 Hz; the rate reported to the sink must be
  // the stream's.
  ASSERT_EQ(dec->Open(48000, 1024, 64000, 35), 0);
  for (int f = 0; f < 40; ++f) {
    std::vector<short> stereo(2048);
    // Both channels are equal, so their average is the mono tone again. A plain sum would double
    // it, making the error as large as the signal and the ratio 0 dB.
    for (int i = 0; i < 1024; ++i) stereo[2 * i] = stereo[2 * i + 1] = mono[1024 * f + i];
    const int n = faacEncEncode(h, stereo.data(), 2048, out.data(), static_cast<unsigned>(out.size()));
    // The encoder may return no bytes while it is still filling its delay.
    if (n > 0) {
      std::vector<unsigned char> adts = Adts(out.data(), n, 5, 2);  // 32000 Hz, two channels
      dec->Decode(adts.data(), static_cast<int>(adts.size()), 0);
    }
  }
  faacEncClose(h);
  dec->Close();
  EXPECT_EQ(pcm.rate, 32000);
  ASSERT_FALSE(pcm.counts.empty());
  for (int c : pcm.counts) EXPECT_EQ(c, 480);
  EXPECT_GT(BestSnr(mono, pcm.pcm), 15.0);
}

TEST(AacDecoder, RefusesGarbageWithoutDelivering) {
  PcmSink pcm;
  std::unique_ptr<IXAudDecoder> dec(CreateAACDecoder(&pcm));
  ASSERT_EQ(dec->Open(48000, 1024, 64000, 35), 0);
  std::vector<unsigned char> junk(300);
  for (size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<unsigned char>(i * 37 + 11);
  // Tries lengths from 300 down to 167, all starting with the same bytes.
  for (int i = 0; i < 20; ++i)
    EXPECT_EQ(dec->Decode(junk.data(), static_cast<int>(junk.size()) - i * 7, 0), -1) << "length " << 300 - i * 7;
  EXPECT_EQ(dec->Decode(junk.data(), 0, 0), -1);
  EXPECT_EQ(dec->Decode(nullptr, 10, 0), -1);
  dec->Close();
  EXPECT_TRUE(pcm.counts.empty()) << pcm.counts.size() << " frames delivered from garbage";
}
