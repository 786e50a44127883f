#include "Codecs.h"

#include <algorithm>

namespace sonocore {

unsigned char LinearToUlaw(short sample) {
  constexpr int kBias = 0x84;
  constexpr int kClip = 32635;
  int s = sample;
  const int sign = s < 0 ? 0x80 : 0;
  if (s < 0) s = -s;
  s = std::min(s, kClip) + kBias;
  int exponent = 7;
  for (int mask = 0x4000; (s & mask) == 0 && exponent > 0; mask >>= 1) --exponent;
  const int mantissa = (s >> (exponent + 3)) & 0x0F;
  return static_cast<unsigned char>(~(sign | (exponent << 4) | mantissa));
}

short UlawToLinear(unsigned char code) {
  const int u = ~code & 0xFF;
  int t = ((u & 0x0F) << 3) + 0x84;
  t <<= (u & 0x70) >> 4;
  return static_cast<short>((u & 0x80) ? 0x84 - t : t - 0x84);
}

unsigned char LinearToAlaw(short sample) {
  static const int kSegEnd[8] = {0x1F, 0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF};
  int pcm = sample;
  int mask = 0xD5;
  if (pcm < 0) {
    mask = 0x55;
    pcm = -pcm - 1;
  }
  pcm >>= 3;
  int seg = 0;
  while (seg < 8 && pcm > kSegEnd[seg]) ++seg;
  if (seg >= 8) return static_cast<unsigned char>(0x7F ^ mask);
  int aval = seg << 4;
  aval |= (seg < 2) ? ((pcm >> 1) & 0x0F) : ((pcm >> seg) & 0x0F);
  return static_cast<unsigned char>(aval ^ mask);
}

short AlawToLinear(unsigned char code) {
  const int a = code ^ 0x55;
  int t = (a & 0x0F) << 4;
  const int seg = (a & 0x70) >> 4;
  if (seg == 0) {
    t += 8;
  } else {
    t += 0x108;
    t <<= seg - 1;
  }
  return static_cast<short>((a & 0x80) ? t : -t);
}

namespace {

class G711Codec final : public PacketCodec {
 public:
  explicit G711Codec(bool ulaw) : m_ulaw(ulaw) {}
  std::vector<unsigned char> Encode(const short* samples, int count) override {
    std::vector<unsigned char> out(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) out[i] = m_ulaw ? LinearToUlaw(samples[i]) : LinearToAlaw(samples[i]);
    return out;
  }
  std::vector<short> Decode(const unsigned char* data, int length) override {
    std::vector<short> out(static_cast<size_t>(length));
    for (int i = 0; i < length; ++i) out[i] = m_ulaw ? UlawToLinear(data[i]) : AlawToLinear(data[i]);
    return out;
  }
  int PayloadType() const override { return m_ulaw ? 0 : 8; }

 private:
  bool m_ulaw;
};

class L16Codec final : public PacketCodec {
 public:
  explicit L16Codec(int rate) : m_rate(rate) {}
  std::vector<unsigned char> Encode(const short* samples, int count) override {
    std::vector<unsigned char> out(static_cast<size_t>(count) * 2);
    for (int i = 0; i < count; ++i) {
      const auto v = static_cast<unsigned short>(samples[i]);
      out[2 * i] = static_cast<unsigned char>(v >> 8);
      out[2 * i + 1] = static_cast<unsigned char>(v & 0xFF);
    }
    return out;
  }
  std::vector<short> Decode(const unsigned char* data, int length) override {
    std::vector<short> out(static_cast<size_t>(length / 2));
    for (int i = 0; i < length / 2; ++i)
      out[i] = static_cast<short>((data[2 * i] << 8) | data[2 * i + 1]);
    return out;
  }
  // Dynamic payload types, one per rate.
  int PayloadType() const override { return 96 + m_rate / 8000; }

 private:
  int m_rate;
};

}  // namespace

std::unique_ptr<PacketCodec> MakeCodec(const std::string& name, int clockRate) {
  if (name == "PCMU" && clockRate == 8000) return std::make_unique<G711Codec>(true);
  if (name == "PCMA" && clockRate == 8000) return std::make_unique<G711Codec>(false);
  if (name == "L16" && clockRate >= 8000 && clockRate <= 48000 && clockRate % 100 == 0)
    return std::make_unique<L16Codec>(clockRate);
  return MakeLibraryCodec(name, clockRate);
}

}  // namespace sonocore
