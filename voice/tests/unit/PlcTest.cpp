/*
 * Feeds synthetic voiced sound to the packet loss concealer and checks what it invents when frames
 * go missing. The usual path is Init with a rate and frame size, AddGood for ten frames so that
 * there is history to repeat, then Conceal for each lost frame. Voiced results are judged by
 * energy and squared error against the signal that would have continued, not by exact samples.
 */
#include "Plc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// The sum of a 125 Hz tone and its octave repeats every rate / 125 samples, 64 at 8000 Hz. start
// counts samples from time zero, so frames made with 80 * f join without a phase jump.
std::vector<short> Voiced(int rate, int count, int start = 0) {
  std::vector<short> s(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    const double t = double(start + i) / rate;
    s[i] = static_cast<short>(6000 * std::sin(2 * M_PI * 125 * t) + 2000 * std::sin(2 * M_PI * 250 * t));
  }
  return s;
}

double Energy(const short* s, int n) {
  double e = 0;
  for (int i = 0; i < n; ++i) e += double(s[i]) * s[i];
  return e;
}

}  // namespace

TEST(AudioPlc, InitAcceptsOnlySupportedRatesAndFrames) {
  // Accepted rows are 10, 20 or 30 ms long, such as 960 / 32000 = 30 ms; 200 / 8000 = 25 ms and
  // 960 / 8000 = 120 ms are refused, and so is 44100 Hz although 441 samples are exactly 10 ms.
  struct Row {
    int rate, frame, result;
  } rows[] = {{8000, 960, -1}, {44100, 441, -1}, {16000, 170, -1}, {16000, 320, 0},
              {8000, 80, 0},   {32000, 960, 0},  {8000, 200, -1},  {32000, 640, 0}};
  for (const Row& r : rows) {
    AUDIO_plc plc;
    EXPECT_EQ(plc.Init(r.rate, r.frame), r.result) << r.rate << "/" << r.frame;
    plc.Free();
  }
}

TEST(AudioPlc, ASingleLossReplaysThePitchUnattenuated) {
  AUDIO_plc plc;
  ASSERT_EQ(plc.Init(8000, 80), 0);
  for (int f = 0; f < 10; ++f) plc.AddGood(Voiced(8000, 80, 80 * f).data());
  std::vector<short> out(80);
  plc.Conceal(out.data());
  EXPECT_EQ(plc.Core().Pitch(), 64);  // 125 Hz at 8000 Hz
  EXPECT_EQ(plc.Core().OverlapLength(), 16);
  // The replayed period is as loud as the real signal.
  const double real = Energy(Voiced(8000, 80, 770).data(), 80);  // the history delays by 30
  EXPECT_NEAR(Energy(out.data(), 80) / real, 1.0, 0.25);
  plc.Free();
}

TEST(AudioPlc, ConcealmentBeatsSilenceAndFadesOverLongLosses) {
  AUDIO_plc plc;
  ASSERT_EQ(plc.Init(8000, 80), 0);
  for (int f = 0; f < 10; ++f) plc.AddGood(Voiced(8000, 80, 80 * f).data());
  std::vector<double> energies;
  double concealError = 0, silenceError = 0;
  for (int f = 0; f < 6; ++f) {
    std::vector<short> out(80);
    plc.Conceal(out.data());
    energies.push_back(Energy(out.data(), 80));
    // Concealment output leaves with the history's 30-sample delay.
    std::vector<short> truth = Voiced(8000, 80, 800 + 80 * f - 30);
    for (int i = 0; i < 80; ++i) {
      // Both sums run on over the frames, so the check at f = 1 compares the first two losses
      // together.
      concealError += std::pow(double(out[i]) - truth[i], 2);
      silenceError += std::pow(double(truth[i]), 2);
    }
    if (f < 2) {
      EXPECT_LT(concealError, silenceError) << f;
    }
  }
  EXPECT_EQ(plc.Core().EraseCount(), 6);
  // Block gains 1, 1, 0.8, 0.6, 0.4, 0.2 (each decaying within the block).
  EXPECT_GT(energies[1], energies[3]);
  EXPECT_GT(energies[3], energies[5]);
  // Energy goes with the square of the gain: 0.2 gives about 0.04, well under the 0.1 allowed.
  EXPECT_LT(energies[5], energies[0] * 0.1);
  plc.AddGood(Voiced(8000, 80, 1280).data());
  EXPECT_EQ(plc.Core().EraseCount(), 0);
  plc.Free();
}

TEST(AudioPlc, WideRatesConcealThroughEightKilohertzBlocks) {
  AUDIO_plc plc;
  ASSERT_EQ(plc.Init(16000, 320), 0);
  for (int f = 0; f < 10; ++f) plc.AddGood(Voiced(16000, 320, 320 * f).data());
  std::vector<short> out(320 + 16, 0x7777);
  plc.Conceal(out.data());
  EXPECT_EQ(plc.Core().EraseCount(), 2);  // two 80-sample blocks at 8000 Hz
  for (int i = 320; i < 336; ++i) EXPECT_EQ(out[i], 0x7777) << "wrote past the frame";
  const double real = Energy(Voiced(16000, 320, 3200).data(), 320);
  EXPECT_NEAR(Energy(out.data(), 320) / real, 1.0, 0.4);
  plc.Free();
}

TEST(AudioPlc, SilentHistoryUsesTheLeastPower) {
  AUDIO_plc plc;
  ASSERT_EQ(plc.Init(8000, 160), 0);
  std::vector<short> zero(160, 0);
  for (int f = 0; f < 4; ++f) plc.AddGood(zero.data());
  // Starts at 1 so that samples Conceal left untouched would fail the zero check.
  std::vector<short> out(160, 1);
  plc.Conceal(out.data());
  for (short s : out) EXPECT_EQ(s, 0);
  plc.Free();
}
