#pragma once
// Codecs of the stand-in: G.711 mu-law and A-law and L16 (big-endian linear PCM) written here, GSM and
// G.722 through libavcodec.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace sonocore {

class PacketCodec {
 public:
  virtual ~PacketCodec() = default;
  virtual std::vector<unsigned char> Encode(const short* samples, int count) = 0;
  virtual std::vector<short> Decode(const unsigned char* data, int length) = 0;
  virtual int PayloadType() const = 0;
  // Smallest packet in samples (0: any length).
  virtual int FrameSamples() const { return 0; }
};

unsigned char LinearToUlaw(short sample);
short UlawToLinear(unsigned char code);
unsigned char LinearToAlaw(short sample);
short AlawToLinear(unsigned char code);

// GSM (libgsm) and G.722 through libavcodec; null when the library lacks the coder.
std::unique_ptr<PacketCodec> MakeLibraryCodec(const std::string& name, int clockRate);
// Null for a codec this stand-in cannot code (and no test registered one).
std::unique_ptr<PacketCodec> MakeCodec(const std::string& name, int clockRate);

}  // namespace sonocore
