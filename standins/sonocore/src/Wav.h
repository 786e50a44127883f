#pragma once
// Minimal 16-bit PCM WAV reading and writing for the file devices and the wave player.

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace sonocore {

class WavReader {
 public:
  // Null when the file is missing or not 16-bit PCM.
  static std::unique_ptr<WavReader> Open(const std::string& path);
  // `count` samples at `rate`, mono, starting over at the end of the file.
  std::vector<short> Read(int count, int rate);
  std::vector<short> ReadAll(int rate);

 private:
  std::vector<short> m_mono;  // the whole file, mixed down to mono
  int m_rate = 16000;
  double m_pos = 0;
};

class WavWriter {
 public:
  static std::unique_ptr<WavWriter> Create(const std::string& path, int rate);
  ~WavWriter();
  void Write(const short* samples, int count);

 private:
  void UpdateHeader();
  std::FILE* m_file = nullptr;
  int m_rate = 16000;
  unsigned m_dataBytes = 0;
};

}  // namespace sonocore
