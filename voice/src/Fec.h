#pragma once
// Forward error correction: an erasure code over GF(2^16). Packets are grouped in fours; each group gets
// up to four parity packets (Vandermonde rows), which travel attached to the next group's data packets.
// A coder is used only under its channel's lock.

#include <cstdint>
#include <stdexcept>

class FECHelper {
 public:
  FECHelper();  // builds the tables once
  static uint16_t GFMul(uint16_t a, uint16_t b);
  // Throws std::domain_error("Denominator equals zero") for b == 0.
  static uint16_t GFDiv(uint16_t a, uint16_t b);
  static uint16_t GFPow(uint16_t a, int n);
  static uint16_t GFInv(uint16_t a);
  static uint16_t Matrix(int row, int column);
};

class FEC_Encoder;
class FEC_Decoder;

class FEC_EncoderCallback {
 public:
  virtual ~FEC_EncoderCallback() = default;
  // The packet belongs to the encoder and is valid during the call only.
  virtual void OnFECPacket(FEC_Encoder* encoder, const unsigned char* packet, int length, int marker) = 0;
};

class FEC_DecoderCallback {
 public:
  virtual ~FEC_DecoderCallback() = default;
  virtual int OnFECRecovered(FEC_Decoder* decoder, const unsigned char* payload, int length, uint16_t sequence,
                             int marker) = 0;
};

class FEC_Encoder {
 public:
  virtual ~FEC_Encoder() = default;
  virtual int Open() = 0;
  virtual void Close() = 0;
  virtual void AddPacket(const unsigned char* payload, int length, uint16_t sequence, int marker) = 0;
  virtual void FlushNow() = 0;
  virtual void Flush(bool sendNow) = 0;
};

class FEC_Decoder {
 public:
  virtual ~FEC_Decoder() = default;
  virtual int Open() = 0;
  virtual void Close() = 0;
  virtual void Input(const unsigned char* packet, int length) = 0;
  virtual void ProcessPacket(const unsigned char* packet, int length) = 0;
  virtual int ReceivedDataCount() = 0;
  virtual int ReceivedParityCount() = 0;
  virtual void Recover() = 0;
  virtual void FinishGroup() = 0;
};

FEC_Encoder* CreateFECEncoder(FEC_EncoderCallback* callback);
FEC_Decoder* CreateFECDecoder(FEC_DecoderCallback* callback);

// Largest payload a protected packet may carry: a data packet with a parity packet attached fits 1500.
constexpr int kFecMaxPayload = 740;
