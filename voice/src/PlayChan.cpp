/*
 * Turns stream packets into RTP for a low-level Sonocore channel. WriteStream filters packets into
 * the jitter buffer, which hands them back through PlayOut. From there a packet takes one of three
 * paths: locally decoded codecs go through m_decoder and return as L16 frames in OnDecoded,
 * error-corrected ones go through m_fec and return in OnFECRecovered, and the rest go straight to
 * PlayPacket. The low-level channel is built on demand and rebuilt when the codec id changes.
 * m_chanLock guards that channel, both decoders and the RTP state; the bit rate and the record
 * sink have locks of their own.
 */
#include "PlayChan.h"

#include <algorithm>
#include <cstring>

#include "CapChan.h"
#include "CodecTable.h"
#include "Engine.h"

namespace {

struct PlayCodec {
  const char* name;
  int clockRate, samplesPerPacket, bitRate;  // bit rate -1: keep the stored one
};

// Lists the ids the low-level channel can play directly. An id missing here makes CreateLowLevel
// fail, and the packet is dropped.
bool PlayParams(int id, PlayCodec& out) {
  switch (id) {
    case 0: return out = {"PCMU", 8000, 80, 64000}, true;
    case 1: return out = {"PCMA", 8000, 80, 64000}, true;
    case 4: return out = {"G729", 8000, 80, 8000}, true;
    case 5: return out = {"GSM", 8000, 160, 13200}, true;
    case 7: return out = {"iLBC", 8000, 160, 15200}, true;
    case 8: return out = {"L16", 8000, 160, 128000}, true;
    case 9: return out = {"L16", 16000, 320, 256000}, true;
    case 27: case 40: return out = {"G7221", 16000, 320, 24000}, true;
    case 28: case 41: return out = {"G7221", 16000, 320, 32000}, true;
    case 29: case 42: case 54: return out = {"G7221", 32000, 640, 24000}, true;
    case 30: case 43: return out = {"G7221", 32000, 640, 32000}, true;
    case 31: case 44: return out = {"G7221", 32000, 640, 48000}, true;
    case 36: return out = {"EVRC", 8000, 160, 8550}, true;
    case 39: return out = {"G722", 16000, 160, 64000}, true;
    case 45: return out = {"SILK/8000", 8000, 160, -1}, true;
    case 46: return out = {"SILK/12000", 12000, 240, -1}, true;
    case 47: return out = {"SILK/16000", 16000, 320, -1}, true;
    case 48: return out = {"SILK/24000", 24000, 480, -1}, true;
    case 50: return out = {"L16", 32000, 640, 512000}, true;
    case 56: return out = {"L16", 48000, 480, 768000}, true;
    default: return false;
  }
}

struct DecoderParams {
  int clockRate, samplesPerPacket, bitRate;
};

// Lists the ids that need a local decoder, with the values for its Open. Their output comes back
// as L16, so these ids need no entry in PlayParams.
bool DecoderFor(int id, DecoderParams& out) {
  if (id >= 10 && id <= 17) return out = {8000, 160, RateModeBitRate(id)}, true;
  if (id >= 18 && id <= 26) return out = {16000, 320, RateModeBitRate(id)}, true;
  switch (id) {
    case 32: case 57: return out = {16000, 640, 24000}, true;
    case 33: return out = {16000, 640, 16000}, true;
    case 35: return out = {48000, 1024, 64000}, true;
    case 49: return out = {8000, 320, 16000}, true;
    case 51: return out = {8000, 160, 16000}, true;
    case 55: return out = {8000, 160, 32000}, true;
    default: return false;
  }
}

// For these ids PlayOut leaves *m_timestampOut alone and IsReferenceRunning answers false, so both
// places must use the same list.
bool NoReferenceHold(int decoderCodec) {
  switch (decoderCodec) {
    case 32: case 33: case 49: case 51: case 55: case 57: return true;
    default: return false;
  }
}

// Size of m_rtp less the RTP header: 2560 - 12 = 2548. BuildRtp does no check of its own, so its
// callers must enforce this limit.
constexpr int kMaxRtpPayload = 2548;

uint32_t NextSsrc() {
  static std::atomic<uint32_t> counter{0};
  // The counter keeps ids different even for two channels created within the same microsecond.
  return static_cast<uint32_t>(GetMicroseconds()) * 2654435761u + ++counter;
}

}  // namespace

XPlayChan::XPlayChan(XEngineInst* engine) : m_engine(engine), m_ssrc(NextSsrc()) {}

XPlayChan::~XPlayChan() = default;

bool XPlayChan::WriteStream(const void* packet, int length) {
  // Muted and refused packets also return true, so the result does not tell the caller whether a
  // packet was queued.
  if (m_mute) return true;
  // Refuse what the header cannot be read from, and what would not fit the RTP area.
  if (!packet || length < XStreamHeader::Size() || length - XStreamHeader::Size() > kMaxRtpPayload) return true;
  AudioJitterBuffer::InputPacket(packet, length);
  XAutoLock g(m_bitrateLock);
  // An FEC packet counts for half its length, so the reported rate leaves out the redundancy.
  m_bitrate.Add(XStreamHeader::Read(packet).Fec() ? length / 2 : length);
  return true;
}

int XPlayChan::Open(const volatile uint32_t* referenceTime, volatile uint32_t* timestampOut) {
  {
    // The state is set before registration, since packets may be delivered once the channel is
    // known to the manager. Both pointers are dereferenced later, so the host's variables must
    // stay valid while in use.
    XAutoLock g(m_chanLock);
    m_referenceTime = referenceTime;
    m_timestampOut = timestampOut;
    m_open = true;
  }
  m_engine->RegisterPlayChan(this);
  AudioJitterBuffer::AddToManager();
  return 0;
}

void XPlayChan::Close() {
  // Comes first so that the manager stops driving PlayOut before the objects it uses are taken
  // apart.
  AudioJitterBuffer::RemoveFromManager();
  XCloseAndDelete(m_devRecorder);
  m_engine->UnregisterPlayChan(this);
  Sonocore_PlayChan* low;
  {
    XAutoLock g(m_chanLock);
    low = m_lowLevel;
    m_lowLevel = nullptr;
    // Cleared in the same locked block as m_lowLevel, so a PlayPacket or OnFECRecovered that gets
    // the lock afterwards returns instead of building a new channel.
    m_open = false;
    XCloseAndDelete(m_decoder);
  }
  // Closed outside m_chanLock, so a close that waits for another thread cannot deadlock with one
  // waiting for this lock.
  XCloseAndDelete(low);
  XAutoLock g(m_chanLock);
  m_decoded.Free();
  XCloseAndDelete(m_fec);
}

int XPlayChan::GetCodec(AUDIO_CodecInst* codec) {
  if (codec) {
    XAutoLock g(m_chanLock);
    GetCodecByID(m_lowLevelCodec, codec);
  }
  return 0;
}

int XPlayChan::SetChanLevel(int level) {
  // Stored even without a low-level channel; CreateLowLevel applies it to the next one. A level of
  // 25 becomes 20, and -3 becomes 0.
  m_chanLevel = std::clamp(level, 0, 20);
  XAutoLock g(m_chanLock);
  if (m_lowLevel) m_lowLevel->SetLevel(m_chanLevel);
  return 0;
}

int XPlayChan::SetMute(int mute) {
  m_mute = mute != 0;
  return 0;
}

int XPlayChan::GetLevel() {
  // Returns the previous measurement and asks OnSamples for a new one, so the value lags by one
  // call and the first call gives 0.
  const int level = m_signalLevel;
  m_levelRequested = true;
  return level;
}

int XPlayChan::GetBitrate() {
  XAutoLock g(m_bitrateLock);
  return m_bitrate.GetBitrate();
}

int XPlayChan::GetLostPackets() { return static_cast<int>(m_lost.load()); }

int XPlayChan::GetLossPercent() {
  const uint32_t expected = m_expected;
  // The zero test avoids a division by zero before packets have been counted. With 2 lost of 50
  // expected the result is 4.
  return expected == 0 ? 0 : static_cast<int>(m_lost * 100u / expected);
}

int XPlayChan::SetTimestampOut(int mode, const volatile uint32_t* referenceTime, volatile uint32_t* timestampOut) {
  XAutoLock g(m_chanLock);
  m_timestampMode = mode;
  m_referenceTime = referenceTime;
  m_timestampOut = timestampOut;
  return 0;
}

int XPlayChan::SetTimestampMode(int mode) {
  XAutoLock g(m_chanLock);
  m_timestampMode = mode;
  return 0;
}

int XPlayChan::SetRecordSamples(AUDIO_RecordSamples* sink) {
  ApplyRecordSink(m_engine, m_recordLock, m_recordSink, m_devRecorder, sink, this);
  return 0;
}

int XPlayChan::LinkCapChan(int id) {
  XAutoLock g(m_chanLock);
  // A repeated id is ignored. The set outlives the low-level channel, so links made before it
  // exists, or before a codec change, are applied by CreateLowLevel.
  if (m_linkedCaps.insert(id).second && m_lowLevel) m_lowLevel->LinkCapChan(id);
  return 0;
}

int XPlayChan::UnlinkCapChan(int id) {
  XAutoLock g(m_chanLock);
  if (m_linkedCaps.erase(id) && m_lowLevel) m_lowLevel->UnlinkCapChan(id);
  return 0;
}

void XPlayChan::PlayOut(const unsigned char* packet, int length) {
  const XStreamHeader h = XStreamHeader::Read(packet);
  // The 16-bit cast handles wrap-around: 65535 followed by 0 gives 1. After 10, packet 13 gives 3,
  // which adds 2 lost and 3 expected. A repeat gives 0 and a late packet a huge value; neither
  // touches the counters.
  const auto d = static_cast<uint16_t>(h.Sequence() - m_statSequence);
  if (d >= 1 && d <= 99) {
    if (d > 1) m_lost += d - 1u;
    m_expected += d;
  }
  m_statSequence = h.Sequence();
  const int loss = d > 1 ? 1 : 0;
  m_lastStreamTimestamp = h.Timestamp();
  m_lastSyncOff = static_cast<uint16_t>(h.SyncOff());
  const int id = h.CodecID();
  const unsigned char* payload = packet + XStreamHeader::Size();
  const int payloadLength = length - XStreamHeader::Size();

  if (IsLocalCodec(id)) {
    XAutoLock g(m_chanLock);
    // The decoder is kept between packets of one codec, since decoding may depend on earlier
    // frames. m_decoderCodec changes only after a successful Open, so a failed one is tried again
    // with the next packet.
    if (!m_decoder || id != m_decoderCodec) {
      XCloseAndDelete(m_decoder);
      DecoderParams p;
      if (DecoderFor(id, p)) {
        m_decoder = CreateDecoderForCodec(id, this);
        m_clockRate = p.clockRate;
        m_samplesPerPacket = p.samplesPerPacket;
        m_bitRate = p.bitRate;
        if (m_decoder && m_decoder->Open(p.clockRate, p.samplesPerPacket, p.bitRate, id) == 0) {
          m_decoderCodec = id;
        } else {
          XCloseAndDelete(m_decoder);
        }
      }
    }
    // PlayPacket also takes m_chanLock, so a decoder that calls OnDecoded from inside Decode
    // relies on the lock being re-entrant.
    if (m_decoder) m_decoder->Decode(payload, payloadLength, loss);
    if (m_timestampOut && !NoReferenceHold(m_decoderCodec)) *m_timestampOut = h.Timestamp();
    XCloseAndDelete(m_fec);
    return;
  }
  // Id 54 without the FEC flag is ordinary G7221 and falls through to PlayPacket, which also ends
  // a running FEC decoder.
  if (id == 54 && h.Fec()) {
    XAutoLock g(m_chanLock);
    if (!m_fec) {
      m_fec = CreateFECDecoder(this);
      if (m_fec && m_fec->Open() != 0) XCloseAndDelete(m_fec);
    }
    if (m_fec) m_fec->Input(payload, payloadLength);
    return;
  }
  {
    XAutoLock g(m_chanLock);
    XCloseAndDelete(m_fec);
  }
  PlayPacket(packet, length, false);
}

// Cuts decoded PCM into L16 packets and plays them with a sequence and timestamp of their own. A
// rate other than the four listed is dropped.
void XPlayChan::OnDecoded(short* samples, int count, int sampleRate, int) {
  int frame, codec;
  switch (sampleRate) {
    case 8000: frame = 160, codec = 8; break;
    case 16000: frame = 320, codec = 9; break;
    case 32000: frame = 640, codec = 50; break;
    case 48000: frame = 480, codec = 56; break;
    default: return;
  }
  // Stream packets carry big-endian samples. The swap is done in place, so the decoder's buffer is
  // changed.
  for (int i = 0; i < count; ++i) {
    const auto v = static_cast<uint16_t>(samples[i]);
    samples[i] = static_cast<short>(static_cast<uint16_t>((v >> 8) | (v << 8)));
  }
  // Rounds up: 1024 samples at 48000 Hz make 1024 / 480 = 2 frames plus one holding the last 64
  // samples and 416 zeros.
  const int frames = count / frame + (count % frame ? 1 : 0);
  for (int f = 0; f < frames; ++f) {
    if (!m_decoded.Reserve((frame + 8) * 2)) return;
    // Milliseconds per frame: 320 * 1000 / 16000 = 20, but 480 * 1000 / 48000 = 10.
    m_decodedTimestamp += static_cast<uint32_t>(frame * 1000 / sampleRate);
    XStreamHeader h;
    h.SetCodecID(codec);
    h.SetSequence(m_decodedSequence++);
    h.SetTimestamp(m_decodedTimestamp);
    unsigned char* p = m_decoded.Data();
    std::memcpy(p, h.bytes, 8);
    // A last partial frame is filled with silence rather than read past the decoded samples.
    const int have = std::min(frame, count - f * frame);
    std::memcpy(p + 8, samples + f * frame, sizeof(short) * static_cast<size_t>(have));
    std::memset(p + 8 + 2 * have, 0, sizeof(short) * static_cast<size_t>(frame - have));
    PlayPacket(p, frame * 2 + 8, true);
  }
}

// Call with m_chanLock held and m_lowLevel already closed, because the pointer is overwritten.
// Members change only after Open succeeds, so a failure leaves the old codec values in place.
bool XPlayChan::CreateLowLevel(int codecId) {
  PlayCodec p;
  if (!PlayParams(codecId, p)) return false;
  Sonocore_PlayChan* low = Sonocore_PlayChan::Create(this);
  if (!low) return false;
  if (low->Open(p.name, p.clockRate, p.bitRate < 0 ? m_bitRate : p.bitRate) != 0) {
    XCloseAndDelete(low);
    return false;
  }
  m_lowLevel = low;
  m_clockRate = p.clockRate;
  m_samplesPerPacket = p.samplesPerPacket;
  if (p.bitRate >= 0) m_bitRate = p.bitRate;
  low->SetLevel(m_chanLevel);
  m_lowLevelCodec = codecId;
  m_payloadType = low->GetPayloadType();
  // Zero means not yet seeded: the next packet derives a fresh start from its stream timestamp.
  m_rtpTimestamp = 0;
  for (int id : m_linkedCaps) low->LinkCapChan(id);
  return true;
}

void XPlayChan::CloseLowLevel() {
  XCloseAndDelete(m_lowLevel);
}

// Writes a 12-byte header (0x80 is RTP version 2 without padding, extension or CSRC entries) with
// big-endian fields, then the payload. Returns the full size, 332 for a 320-byte payload. The
// result stays in m_rtp, so the caller must hold m_chanLock until it is consumed.
int XPlayChan::BuildRtp(const unsigned char* payload, int length, int marker, uint16_t sequence) {
  m_rtp[0] = 0x80;
  m_rtp[1] = static_cast<unsigned char>((m_payloadType & 0x7F) | ((marker & 1) << 7));
  m_rtp[2] = static_cast<unsigned char>(sequence >> 8);
  m_rtp[3] = static_cast<unsigned char>(sequence);
  for (int i = 0; i < 4; ++i) m_rtp[4 + i] = static_cast<unsigned char>(m_rtpTimestamp >> (24 - 8 * i));
  for (int i = 0; i < 4; ++i) m_rtp[8 + i] = static_cast<unsigned char>(m_ssrc >> (24 - 8 * i));
  std::memcpy(m_rtp + 12, payload, static_cast<size_t>(length));
  return length + 12;
}

void XPlayChan::PlayPacket(const unsigned char* packet, int length, bool fromDecoder) {
  // Repeats the check in WriteStream because OnDecoded and other callers of this public method do
  // not pass through there.
  if (!packet || length < XStreamHeader::Size() || length - XStreamHeader::Size() > kMaxRtpPayload) return;
  const XStreamHeader h = XStreamHeader::Read(packet);
  m_lastSyncOff = static_cast<uint16_t>(h.SyncOff());
  XAutoLock g(m_chanLock);
  if (!m_open) return;
  const int id = h.CodecID();
  // m_lowLevelCodec starts at 9 and survives a close, so a matching id alone does not prove that a
  // channel exists.
  if (id != m_lowLevelCodec || !m_lowLevel) {
    CloseLowLevel();
    if (!CreateLowLevel(id)) return;
  }
  const int p = length - XStreamHeader::Size();
  // Derives the sample count from the payload size, so packets holding several codec frames
  // advance the RTP clock correctly. For id 4, 20 bytes give 5 * 20 * 16 / 10 = 160 samples; for
  // id 5, 33 bytes give 160.
  switch (id) {
    case 0: case 1: m_samplesPerPacket = p; break;
    case 4: m_samplesPerPacket = 5 * p * 16 / 10; break;
    case 5: m_samplesPerPacket = 5 * p * 32 / 33; break;
    case 36: m_samplesPerPacket = 5 * p * 32 / 24; break;
    case 39: m_samplesPerPacket = 2 * p; break;
    case 40: m_samplesPerPacket = 5 * p * 64 / 60; break;
    case 41: m_samplesPerPacket = 5 * p * 64 / 80; break;
    default: break;
  }
  // Decoded frames carry timestamps made up in OnDecoded; PlayOut has already handled the stream's
  // own value for them.
  if (!fromDecoder && m_timestampOut) *m_timestampOut = h.Timestamp();
  const uint32_t spp = m_samplesPerPacket > 0 ? static_cast<uint32_t>(m_samplesPerPacket) : 1;
  // The first packet is aligned down to a multiple of the packet size, later ones add one packet:
  // with 320 samples, timestamp 1000 gives 960, then 1280.
  m_rtpTimestamp = m_rtpTimestamp == 0 ? h.Timestamp() - h.Timestamp() % spp : m_rtpTimestamp + spp;
  const int rtpLength = BuildRtp(packet + XStreamHeader::Size(), p, h.Marker(), h.Sequence());
  // These ids need the bytes of each 16-bit word exchanged. Starting at 12 leaves the RTP header
  // untouched.
  if (m_lowLevelCodec >= 27 && m_lowLevelCodec <= 31)
    for (int i = 12; i + 1 < rtpLength; i += 2) std::swap(m_rtp[i], m_rtp[i + 1]);
  m_lowLevel->InputPacket(m_rtp, rtpLength);
}

// Plays a payload handed back by the FEC decoder through a codec 54 channel. Invalid input is
// ignored, and the result is 0 in every case.
int XPlayChan::OnFECRecovered(FEC_Decoder*, const unsigned char* payload, int length, uint16_t sequence, int marker) {
  if (!payload || length < 0 || length > kMaxRtpPayload) return 0;
  XAutoLock g(m_chanLock);
  if (!m_open) return 0;
  if (!m_lowLevel || m_lowLevelCodec != 54) {
    CloseLowLevel();
    if (!CreateLowLevel(54)) return 0;
  }
  const uint32_t spp = m_samplesPerPacket > 0 ? static_cast<uint32_t>(m_samplesPerPacket) : 1;
  // A recovered payload comes without a timestamp, so the clock is seeded from the last packet
  // seen by PlayOut.
  m_rtpTimestamp = m_rtpTimestamp == 0 ? m_lastStreamTimestamp - m_lastStreamTimestamp % spp : m_rtpTimestamp + spp;
  const int rtpLength = BuildRtp(payload, length, marker, sequence);
  m_lowLevel->InputPacket(m_rtp, rtpLength);
  return 0;
}

// Tells whether the reference clock is still moving: true until 320 ms pass without a change. A
// change noticed at tick 1000 holds through 1320 and fails at 1321. It also refreshes the value
// GetReferenceTime returns, so call it first.
bool XPlayChan::IsReferenceRunning() {
  XAutoLock g(m_chanLock);
  if (NoReferenceHold(m_decoderCodec)) return false;
  if (!m_referenceTime || m_timestampMode == 0 || m_lastSyncOff != 0) return false;
  const uint32_t value = *m_referenceTime;
  const uint32_t now = XGetTickCount();
  if (value != m_lastReference) {
    m_lastReference = value;
    m_referenceChangeTick = now;
  }
  // Unsigned subtraction keeps the interval right when the tick counter wraps.
  return now - m_referenceChangeTick <= 320;
}

void XPlayChan::OnSamples(const short* samples, int count) {
  // The exchange clears the request, so one GetLevel call costs one measurement however many
  // blocks arrive.
  if (m_levelRequested.exchange(false)) m_signalLevel = MeasureLevel(samples, count);
  XAutoLock g(m_recordLock);
  // With a device recorder present the sink is fed by the other overload; sending here too would
  // deliver the audio twice.
  if (m_recordSink && !m_devRecorder) m_recordSink->OnRecordSamples(samples, count, m_clockRate, XGetTickCount());
}

void XPlayChan::OnSamples(const short* samples, int count, int rate) {
  XAutoLock g(m_recordLock);
  if (m_recordSink) m_recordSink->OnRecordSamples(samples, count, rate, XGetTickCount());
}
