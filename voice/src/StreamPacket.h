#pragma once
// The stream packet: an 8-byte header, then one coded frame or one error-correction packet.
// Byte 0: bits 0-1 version (1), bit 4 frame flag, bit 5 marker, bit 6 sync-off, bit 7 FEC flag;
// byte 1 codec id; bytes 2-3 sequence number; bytes 4-7 timestamp in milliseconds (big-endian).

#include <cstdint>
#include <cstring>

#include "XBase.h"
#include "voice/Audio.h"

struct XStreamHeader {
  unsigned char bytes[8];

  XStreamHeader() {
    std::memset(bytes, 0, sizeof bytes);
    bytes[0] = 1;
  }
  static constexpr int Size() { return 8; }
  static XStreamHeader Read(const void* p) {
    XStreamHeader h;
    std::memcpy(h.bytes, p, 8);
    return h;
  }
  void SetBit(int bit, int v) { bytes[0] = static_cast<unsigned char>((bytes[0] & ~(1 << bit)) | ((v & 1) << bit)); }
  void SetFrame(int v) { SetBit(4, v); }
  void SetMarker(int v) { SetBit(5, v); }
  void SetSyncOff(int v) { SetBit(6, v); }
  void SetFec(int v) { SetBit(7, v); }
  void SetCodecID(int id) { bytes[1] = static_cast<unsigned char>(id); }
  void SetSequence(uint16_t s) {
    bytes[2] = static_cast<unsigned char>(s >> 8);
    bytes[3] = static_cast<unsigned char>(s);
  }
  void SetTimestamp(uint32_t t) {
    for (int i = 0; i < 4; ++i) bytes[4 + i] = static_cast<unsigned char>(t >> (24 - 8 * i));
  }
  int Marker() const { return (bytes[0] >> 5) & 1; }
  int SyncOff() const { return (bytes[0] >> 6) & 1; }
  int Fec() const { return (bytes[0] >> 7) & 1; }
  int CodecID() const { return bytes[1]; }
  uint16_t Sequence() const { return static_cast<uint16_t>((bytes[2] << 8) | bytes[3]); }
  uint32_t Timestamp() const {
    return (uint32_t(bytes[4]) << 24) | (uint32_t(bytes[5]) << 16) | (uint32_t(bytes[6]) << 8) | bytes[7];
  }
  bool IsVersionOK() const { return (bytes[0] & 3) == 1; }
};

// The sink list of a channel: every sink gets every packet, in the order added.
class XStreamOutMgr {
 public:
  XStreamOutMgr() = default;
  virtual ~XStreamOutMgr() = default;
  virtual void WriteStream(const void* data, int length);
  virtual int AddStreamOut(AUDIO_StreamOut* sink);
  virtual int RemoveStreamOut(AUDIO_StreamOut* sink);

 private:
  XCritSec m_lock;
  XListPtr m_sinks;  // guarded by m_lock
};

// Ids the low-level engine codes itself; every other id is coded by this library from raw PCM.
bool IsLocalCodec(int id);
// Bit rate of the rate-mode ids: 10-17 at 8 kHz, 18-26 at 16 kHz; 0 for any other id.
int RateModeBitRate(int id);
// Timestamps that follow the tick count, never repeat and never go backwards while packets are < 120 ms apart.
struct StreamClock {
  uint32_t lastTick = 0;
  uint32_t timestamp = 0;
  uint32_t Next();
};
// Peak level 0..10 of a block of samples: 0 below 1000, else peak / 3277 + 1.
int MeasureLevel(const short* samples, int count);
// A byte buffer that only grows.
class GrowBuffer {
 public:
  ~GrowBuffer() { delete[] m_data; }
  bool Reserve(int size);
  unsigned char* Data() { return m_data; }
  void Free() {
    delete[] m_data;
    m_data = nullptr;
    m_capacity = 0;
  }

 private:
  unsigned char* m_data = nullptr;
  int m_capacity = 0;
};
