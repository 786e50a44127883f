/*
 * Loads a 16-bit PCM RIFF/WAVE file whole, mixes it down to mono and serves it at a requested
 * rate; also writes mono 16-bit files block by block. Parsing happens once in Open, after which
 * reads only move a fractional position over the samples in memory. The writer rewrites its
 * 44-byte header after each block, so the sizes on disk match the data written so far. Multi-byte
 * values go through the small byte helpers, which keeps the file layout independent of the host's
 * byte order.
 */
#include "Wav.h"

#include <cstring>

namespace sonocore {
namespace {

// The top byte is cast first because a plain unsigned char promotes to int, where shifting 24
// could reach the sign bit.
unsigned Le32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<unsigned>(p[3]) << 24); }
unsigned Le16(const unsigned char* p) { return p[0] | (p[1] << 8); }
void PutLe32(unsigned char* p, unsigned v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
void PutLe16(unsigned char* p, unsigned v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}

}  // namespace

std::unique_ptr<WavReader> WavReader::Open(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return nullptr;
  std::vector<unsigned char> bytes;
  unsigned char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
  std::fclose(f);
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
    return nullptr;
  unsigned channels = 0, rate = 0, bits = 0, format = 0;
  size_t pos = 12;
  while (pos + 8 <= bytes.size()) {
    const unsigned size = Le32(&bytes[pos + 4]);
    const size_t body = pos + 8;
    // Subtracting keeps the check free of overflow. An overlong chunk ends the scan, so Open
    // returns null.
    if (size > bytes.size() - body) break;
    if (std::memcmp(&bytes[pos], "fmt ", 4) == 0 && size >= 16) {
      format = Le16(&bytes[body]);
      channels = Le16(&bytes[body + 2]);
      rate = Le32(&bytes[body + 4]);
      bits = Le16(&bytes[body + 14]);
    } else if (std::memcmp(&bytes[pos], "data", 4) == 0) {
      // A data chunk ahead of the format chunk also fails here, since format is still 0.
      if (format != 1 || bits != 16 || channels == 0 || rate == 0 || rate > 192000) return nullptr;
      auto r = std::make_unique<WavReader>();
      r->m_rate = static_cast<int>(rate);
      // An incomplete last frame is dropped: 10 bytes of stereo give 2 frames.
      const size_t frames = size / (2 * channels);
      r->m_mono.resize(frames);
      for (size_t i = 0; i < frames; ++i) {
        int sum = 0;
        for (unsigned c = 0; c < channels; ++c)
          sum += static_cast<short>(Le16(&bytes[body + 2 * (i * channels + c)]));
        // Without the cast a negative sum would turn unsigned before dividing.
        r->m_mono[i] = static_cast<short>(sum / static_cast<int>(channels));
      }
      return r;
    }
    // Chunks are padded to even length: size 5 skips 6 bytes.
    pos = body + size + (size & 1);
  }
  return nullptr;
}

std::vector<short> WavReader::Read(int count, int rate) {
  std::vector<short> out(static_cast<size_t>(count), 0);
  if (m_mono.empty()) return out;
  // A 16000 Hz file read at 8000 gives step 2, so every second sample is taken, without
  // interpolation.
  const double step = static_cast<double>(m_rate) / rate;
  for (int i = 0; i < count; ++i) {
    if (m_pos >= static_cast<double>(m_mono.size())) m_pos = 0;
    out[i] = m_mono[static_cast<size_t>(m_pos)];
    m_pos += step;
  }
  return out;
}

std::vector<short> WavReader::ReadAll(int rate) {
  m_pos = 0;
  const int count = static_cast<int>(static_cast<long long>(m_mono.size()) * rate / m_rate);
  return Read(count, rate);
}

std::unique_ptr<WavWriter> WavWriter::Create(const std::string& path, int rate) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return nullptr;
  auto w = std::make_unique<WavWriter>();
  w->m_file = f;
  w->m_rate = rate;
  w->UpdateHeader();
  return w;
}

WavWriter::~WavWriter() {
  if (m_file) std::fclose(m_file);
}

void WavWriter::Write(const short* samples, int count) {
  unsigned char buf[2];
  // UpdateHeader leaves the position just behind the header, so appending must seek first.
  std::fseek(m_file, 0, SEEK_END);
  for (int i = 0; i < count; ++i) {
    PutLe16(buf, static_cast<unsigned short>(samples[i]));
    std::fwrite(buf, 1, 2, m_file);
  }
  m_dataBytes += static_cast<unsigned>(count) * 2;
  UpdateHeader();
}

void WavWriter::UpdateHeader() {
  unsigned char h[44];
  std::memcpy(h, "RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36.
  PutLe32(h + 4, 36 + m_dataBytes);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  PutLe32(h + 16, 16);
  PutLe16(h + 20, 1);
  PutLe16(h + 22, 1);
  PutLe32(h + 24, static_cast<unsigned>(m_rate));
  PutLe32(h + 28, static_cast<unsigned>(m_rate) * 2);
  PutLe16(h + 32, 2);
  PutLe16(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  PutLe32(h + 40, m_dataBytes);
  std::fseek(m_file, 0, SEEK_SET);
  std::fwrite(h, 1, sizeof h, m_file);
  std::fflush(m_file);
}

}  // namespace sonocore
