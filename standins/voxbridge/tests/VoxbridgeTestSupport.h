/*
 * WaitFor polls on the calling thread, and WriteTone fixes its sounds at 16-bit samples and 16000
 * Hz, so 0.1 seconds is 1600 samples.
 */
#pragma once
// What the audio manager's tests share: bounded waits, wide paths and test sounds.

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "WavBuilder.h"

namespace voxtest {

inline bool WaitFor(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Checks once more past the ten seconds, so a condition met during the last sleep still counts.
  return done();
}

inline std::u16string Wide(const std::filesystem::path& p) {
  const std::string s = p.string();
  return std::u16string(s.begin(), s.end());
}

// A 16 kHz mono tone, or white noise with hz 0.
inline void WriteTone(const std::filesystem::path& path, double seconds, int amplitude, double hz) {
  std::string pcm;
  const int n = static_cast<int>(seconds * 16000);
  uint32_t seed = 1;
  for (int i = 0; i < n; ++i) {
    seed = seed * 1664525u + 1013904223u;
    // The shifted seed is at most 65535, so it stays non-negative as an int; amplitude 3000 gives
    // a remainder of 0 to 6000, then -3000 to 3000.
    const auto v = static_cast<int16_t>(
        hz > 0 ? std::lround(amplitude * std::sin(2 * M_PI * hz * i / 16000.0))
               : static_cast<int>(seed >> 16) % (2 * amplitude + 1) - amplitude);
    pcm += wavtest::Le16(static_cast<uint16_t>(v));
  }
  wavtest::Fmt fmt;
  fmt.rate = 16000;
  wavtest::WriteFile(path, wavtest::Riff({{"fmt ", fmt.Body()}, {"data", pcm}}));
}

}  // namespace voxtest
