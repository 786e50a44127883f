/*
 * Queues PCM from the caller in codec-sized chunks until the low-level channel asks for it, then
 * stamps the coded packets that come back and writes them to the sinks. A payload reaches Emit
 * straight from ProcessCapturedPacket, or through the error-correction encoder and back in by
 * OnFECPacket. SetCodec picks the chunk size and replaces the low-level channel when the coding
 * parameters change. The link set and the low-level pointer share m_chanLock, while the leftover
 * samples belong to the low-level thread.
 */
#include "CapChanExternal.h"

#include <cstring>
#include <new>

#include "CapChan.h"
#include "Engine.h"

namespace {

struct ExternalCodec {
  const char* name;
  int clockRate, samplesPerChunk, bitRate;
};

// An unknown id yields false and leaves `out` untouched. A chunk lasts 10 ms for ids 0, 1, 4 and
// 56 (80 / 8000, 480 / 48000) and 20 ms for the rest. Ids 42 and 54 code alike, but FeedFec acts
// on 54 alone.
bool ExternalParams(int id, ExternalCodec& out) {
  switch (id) {
    case 0: return out = {"PCMU", 8000, 80, 64000}, true;
    case 1: return out = {"PCMA", 8000, 80, 64000}, true;
    case 4: return out = {"G729", 8000, 80, 8000}, true;
    case 5: return out = {"GSM", 8000, 160, 13200}, true;
    case 7: return out = {"iLBC", 8000, 160, 15200}, true;
    case 8: return out = {"L16", 8000, 160, 128000}, true;
    case 9: return out = {"L16", 16000, 320, 256000}, true;
    case 36: return out = {"EVRC", 8000, 160, 8550}, true;
    case 39: return out = {"G722", 16000, 320, 64000}, true;
    case 40: return out = {"G7221", 16000, 320, 24000}, true;
    case 41: return out = {"G7221", 16000, 320, 32000}, true;
    case 42: case 54: return out = {"G7221", 32000, 640, 24000}, true;
    case 43: return out = {"G7221", 32000, 640, 32000}, true;
    case 44: return out = {"G7221", 32000, 640, 48000}, true;
    case 50: return out = {"L16", 32000, 640, 512000}, true;
    case 56: return out = {"L16", 48000, 480, 768000}, true;
    default: return false;
  }
}

constexpr int kMaxQueuedChunks = 48;  // about a second of 20 ms chunks

}  // namespace

XCapChanExternal::XCapChanExternal(XEngineInst* engine) : XCapChanBase(engine), XDataPool(0) {}

XCapChanExternal::~XCapChanExternal() { delete[] m_leftover; }

int XCapChanExternal::Open(const AUDIO_CodecInst* codec) {
  if (OpenChannel(codec) != 0) return -1;
  m_engine->RegisterCapChanExternal(this);
  return 0;
}

// Unregistering comes first so the engine and its mixers let go of the channel. The low-level
// channel goes before the leftover buffer and the encoder, because its callbacks use both.
void XCapChanExternal::Close() {
  m_engine->UnregisterCapChanExternal(this);
  XCloseAndDelete(m_devRecorder);
  CloseLowLevel();
  delete[] m_leftover;
  m_leftover = nullptr;
  m_leftoverCount = m_leftoverCapacity = 0;
  CloseFec();
}

int XCapChanExternal::SetCodec(const AUDIO_CodecInst* codec) {
  if (!codec) return -1;
  m_codec = *codec;
  ExternalCodec p;
  if (!ExternalParams(codec->id, p)) return -1;
  m_codecId = codec->id;
  // Going from id 42 to 54 changes none of these three, so the low-level channel stays and just
  // m_codecId moves; 8 to 9 keeps the name L16 but changes the rates, so it is replaced.
  if (!(m_codecName == p.name && m_clockRate == p.clockRate && m_bitRate == p.bitRate)) {
    CloseLowLevel();
    Sonocore_CapChanExternal* fresh = Sonocore_CapChanExternal::Create(this);
    if (fresh && fresh->Open(p.name, p.clockRate, p.bitRate) != 0) XCloseAndDelete(fresh);
    if (fresh) {
      m_codecName = p.name;
      m_bitRate = p.bitRate;
      m_clockRate = p.clockRate;
      m_samplesPerChunk = p.samplesPerChunk;
      m_codecId = codec->id;
      CarrySettingsTo(fresh);
      // Replaying the links and publishing the pointer under one lock means a concurrent
      // LinkCapChan is either in m_links already or finds the new channel.
      XAutoLock g(m_chanLock);
      // Links made earlier belong to the channel, not to one low-level channel.
      for (int id : m_links) fresh->LinkCapChan(id);
      m_lowLevel = fresh;
    }
  }
  XAutoLock g(m_chanLock);
  return m_lowLevel ? 0 : -1;
}

int XCapChanExternal::StartAuxA(int value) {
  XAutoLock g(m_chanLock);
  return m_lowLevel ? m_lowLevel->StartAux(value) : -1;
}
void XCapChanExternal::StopAuxA() {
  XAutoLock g(m_chanLock);
  if (m_lowLevel) m_lowLevel->StopAux();
}

// The id is kept even while there is no low-level channel; SetCodec applies it to the next one.
int XCapChanExternal::LinkCapChan(int id) {
  XAutoLock g(m_chanLock);
  m_links.insert(id);
  if (m_lowLevel) m_lowLevel->LinkCapChan(id);
  return 0;
}

void XCapChanExternal::UnlinkCapChan(int id) {
  XAutoLock g(m_chanLock);
  m_links.erase(id);
  if (m_lowLevel) m_lowLevel->UnlinkCapChan(id);
}

// Old chunks are trimmed before the new ones go in, so one large call can still take the queue
// past the limit. With a chunk of 320, 1000 samples become three chunks of 320 and one of 40.
int XCapChanExternal::InputSamples(const short* samples, int count, int sampleRate, int) {
  if (!samples || count <= 0) return 0;
  MeasureAndRecord(samples, count, sampleRate);
  while (Count() > kMaxQueuedChunks) PopFront();
  // Read once, so a codec change on another thread cannot alter the step in the middle of the
  // loop.
  const int chunk = m_samplesPerChunk;
  int pos = 0;
  for (; pos + chunk <= count; pos += chunk) Push(samples + pos, chunk * 2);
  if (pos < count) Push(samples + pos, (count - pos) * 2);
  return 0;
}

// Returns fewer than `wanted` when the queue runs dry. Wanting 320 with 100 left over and a
// 480-sample chunk in front, it takes the 100, then 220 from the chunk, and keeps 260 for the next
// call.
int XCapChanExternal::ReadSamples(short* buffer, int wanted) {
  if (!buffer || wanted <= 0) return 0;
  // The low-level channel's pull doubles as the timer for packets idling in the encoder.
  FlushIdleFec();
  int filled = 0;
  if (m_leftoverCount > 0) {
    if (wanted <= m_leftoverCount) {
      std::memcpy(buffer, m_leftover, sizeof(short) * static_cast<size_t>(wanted));
      std::memmove(m_leftover, m_leftover + wanted, sizeof(short) * static_cast<size_t>(m_leftoverCount - wanted));
      m_leftoverCount -= wanted;
      return wanted;
    }
    std::memcpy(buffer, m_leftover, sizeof(short) * static_cast<size_t>(m_leftoverCount));
    filled = m_leftoverCount;
    m_leftoverCount = 0;
  }
  while (filled < wanted && Count() > 0) {
    bool stop = false;
    Lock();
    unsigned char* data;
    int bytes;
    if (!PeekFront(data, bytes)) {
      Unlock();
      break;
    }
    const int n = bytes / 2;
    const int need = wanted - filled;
    if (need < n) {
      std::memcpy(buffer + filled, data, sizeof(short) * static_cast<size_t>(need));
      const int rest = n - need;
      // m_leftoverCount is 0 by now, so the old buffer can be replaced without copying. If it
      // cannot grow, the rest of the chunk is dropped and this read is still filled.
      if (rest > m_leftoverCapacity) {
        auto* grown = new (std::nothrow) short[static_cast<size_t>(rest)];
        if (grown) {
          delete[] m_leftover;
          m_leftover = grown;
          m_leftoverCapacity = rest;
        }
      }
      if (rest <= m_leftoverCapacity) {
        std::memcpy(m_leftover, data + 2 * need, sizeof(short) * static_cast<size_t>(rest));
        m_leftoverCount = rest;
      }
      filled = wanted;
      stop = true;
    } else {
      std::memcpy(buffer + filled, data, sizeof(short) * static_cast<size_t>(n));
      filled += n;
    }
    Unlock();
    PopFront();
    if (stop) break;
  }
  return filled;
}

// Takes the payload to start after the fixed 12-byte RTP header. The sequence is big-endian: bytes
// 1 and 2 give 258. The marker goes to the encoder; the direct path stamps 0.
void XCapChanExternal::ProcessCapturedPacket(const unsigned char* rtp, int length) {
  if (!rtp || length < 12) return;
  const auto sequence = static_cast<uint16_t>((rtp[2] << 8) | rtp[3]);
  const int marker = rtp[1] >> 7;
  if (!FeedFec(rtp + 12, length - 12, sequence, marker)) Emit(rtp + 12, length - 12, 0, 0, sequence);
  // Payload plus the 8-byte stream header: a 172-byte RTP packet carries 160 bytes and counts as
  // 168.
  CountBitrate(length - 4);
}

void XCapChanExternal::Emit(const unsigned char* payload, int length, int fec, int marker, uint16_t sequence) {
  const int stamped = Stamp(payload, length, 0, marker, fec, sequence);
  if (stamped > 0) XStreamOutMgr::WriteStream(m_packet.Data(), stamped);
}

// Encoder output is numbered by its own counter, since its packets need not match the RTP packets
// one to one.
void XCapChanExternal::OnFECPacket(FEC_Encoder*, const unsigned char* packet, int length, int marker) {
  Emit(packet, length, 1, marker & 1, m_fecSequence++);
}

