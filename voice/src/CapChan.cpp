/*
 * Turns captured audio into stamped packets and sends them from a thread of its own. RTP packets
 * enter at ProcessCapturedPacket; for codecs coded locally they hold plain samples that go through
 * m_encoder, while others pass directly or by way of FEC, and the paths meet in BuildAndQueue.
 * Push stores the result and wakes Run, which writes it out. SetCodec exchanges the low-level
 * channel and moves the linked play and external channels to the new id. m_chanLock covers the
 * low-level pointer, and each link map has its own lock.
 */
#include "CapChan.h"

#include "CapChanExternal.h"
#include "Engine.h"
#include "PlayChan.h"

namespace {

struct LowLevelCodec {
  const char* name;
  int clockRate, bitRate, packetFactor;
};

// Low-level parameters by codec id; false for an id the channel does not know.
bool CaptureParams(int id, LowLevelCodec& out) {
  // Ids that have an entry in EncoderFor are L16 here, so the encoder is fed plain samples. The
  // comma operator assigns out and then yields true; an unknown id leaves out untouched.
  if ((id >= 10 && id <= 17) || id == 55) return out = {"L16", 8000, 128000, 1}, true;
  if (id >= 18 && id <= 26) return out = {"L16", 16000, 256000, 1}, true;
  switch (id) {
    case 0: return out = {"PCMU", 8000, 64000, 2}, true;
    case 1: return out = {"PCMA", 8000, 64000, 2}, true;
    case 4: return out = {"G729", 8000, 8000, 2}, true;
    case 5: return out = {"GSM", 8000, 13200, 1}, true;
    case 7: return out = {"iLBC", 8000, 15200, 1}, true;
    case 8: return out = {"L16", 8000, 128000, 1}, true;
    case 9: return out = {"L16", 16000, 256000, 1}, true;
    // Ids 27 to 31 share their rows with 40 to 44, the ids MapStampedId turns them into.
    case 27: case 40: return out = {"G7221", 16000, 24000, 1}, true;
    case 28: case 41: return out = {"G7221", 16000, 32000, 1}, true;
    case 29: case 42: case 54: return out = {"G7221", 32000, 24000, 1}, true;
    case 30: case 43: return out = {"G7221", 32000, 32000, 1}, true;
    case 31: case 44: return out = {"G7221", 32000, 48000, 1}, true;
    case 33: return out = {"L16", 16000, 256000, 2}, true;
    case 35: return out = {"L16", 48000, 768000, 1}, true;
    case 36: return out = {"EVRC", 8000, 8550, 1}, true;
    case 39: return out = {"G722", 16000, 64000, 3}, true;
    case 45: return out = {"SILK/8000", 8000, 0, 1}, true;
    case 46: return out = {"SILK/12000", 12000, 0, 1}, true;
    case 47: return out = {"SILK/16000", 16000, 0, 1}, true;
    case 48: return out = {"SILK/24000", 24000, 0, 1}, true;
    case 49: return out = {"L16", 8000, 128000, 2}, true;
    case 50: return out = {"L16", 32000, 512000, 1}, true;
    case 51: return out = {"L16", 8000, 128000, 4}, true;
    case 56: return out = {"L16", 48000, 768000, 1}, true;
    default: return false;
  }
}

// Settings for the local encoder, separate from those of the capture. Id 35 is captured as 48000
// samples of 16 bits, 768000 bit/s, and coded at 64000.
struct EncoderParams {
  int clockRate, samplesPerFrame, bitRate;
};

bool EncoderFor(int id, EncoderParams& out) {
  if (id >= 10 && id <= 17) return out = {8000, 160, RateModeBitRate(id)}, true;
  if (id >= 18 && id <= 26) return out = {16000, 320, RateModeBitRate(id)}, true;
  switch (id) {
    case 33: return out = {16000, 640, 16000}, true;
    case 35: return out = {48000, 1024, 64000}, true;
    case 49: return out = {8000, 320, 16000}, true;
    case 51: return out = {8000, 640, 16000}, true;
    case 55: return out = {8000, 160, 32000}, true;
    default: return false;
  }
}

int MapStampedId(int id) { return (id >= 27 && id <= 31) ? id + 13 : id; }

}  // namespace

// The sink is exchanged under the lock before the recorder is touched, so a new recorder starts
// with its sink in place. If a recorder already exists, a new sink just replaces the old one.
void ApplyRecordSink(XEngineInst* engine, XCritSec& lock, AUDIO_RecordSamples*& sink, Sonocore_DevRecorder*& recorder,
                     AUDIO_RecordSamples* newSink, Sonocore_DevRecorderCallback* callback) {
  {
    XAutoLock g(lock);
    sink = newSink;
  }
  if (!engine || !engine->GetUseDevRecorder()) return;
  if (newSink) {
    if (!recorder) {
      recorder = Sonocore_DevRecorder::Create(callback);
      if (recorder && recorder->Open() != 0) XCloseAndDelete(recorder);
    }
  } else {
    XCloseAndDelete(recorder);
  }
}

XCapChan::XCapChan(XEngineInst* engine) : XCapChanBase(engine), XDataPool(0) {}

XCapChan::~XCapChan() = default;

int XCapChan::Open(const AUDIO_CodecInst* codec) {
  // Set before the thread starts, because Run tests the flag first and would otherwise end at
  // once.
  m_running = true;
  if (!XThreadBase::Start()) return -1;
  if (OpenChannel(codec) != 0) return -1;
  m_engine->RegisterCapChan(this);
  return 0;
}

void XCapChan::Close() {
  // The flag must fall before the wake-up, and the wake-up must come before Wait; otherwise Run
  // could sleep on and Wait would not return.
  m_running = false;
  m_sendWakeup.Set();
  XThreadBase::Wait();
  XCloseAndDelete(m_devRecorder);
  m_engine->UnregisterCapChan(this);
  // Unlinking needs the engine id of the low-level channel, so it comes before CloseLowLevel.
  UnlinkAll();
  CloseLowLevel();
  XCloseAndDelete(m_encoder);
  CloseFec();
}

// Keeps the low-level channel if name, clock and bit rate match; otherwise unlinks, closes, opens
// and links again. An unknown id is refused before the current channel is touched.
int XCapChan::SetCodec(const AUDIO_CodecInst* codec) {
  if (!codec) return -1;
  m_codec = *codec;
  LowLevelCodec p;
  if (!CaptureParams(codec->id, p)) return -1;
  m_codecId = codec->id;
  const bool same = m_codecName == p.name && m_clockRate == p.clockRate && m_bitRate == p.bitRate;
  if (same) {
    // The flag leaves the exchange of the encoder to ProcessCapturedPacket, the place where it is
    // used.
    if (IsLocalCodec(codec->id)) m_rebuildEncoder = true;
  } else {
    // The old id is withdrawn from the linked channels before its channel closes. The two link
    // locks are taken one after the other, not nested.
    const int oldId = GetEngineChanID();
    if (oldId != -1) {
      {
        XAutoLock g(m_extLinkLock);
        for (auto& [k, ext] : m_extLinks) ext->UnlinkCapChan(oldId);
      }
      XAutoLock g(m_playLinkLock);
      for (auto& [k, play] : m_playLinks) play->UnlinkCapChan(oldId);
    }
    CloseLowLevel();
    m_rebuildEncoder = true;
    Sonocore_CapChan* fresh = Sonocore_CapChan::Create(this);
    // A failed Open must leave fresh null, since the next test decides by it whether the channel
    // is put to use.
    if (fresh && fresh->Open(p.name, p.clockRate, p.bitRate, p.packetFactor) != 0) XCloseAndDelete(fresh);
    if (fresh) {
      m_codecName = p.name;
      m_clockRate = p.clockRate;
      m_bitRate = p.bitRate;
      m_codecId = MapStampedId(codec->id);
      // Settings are applied before the pointer is published under m_chanLock, so other callers do
      // not meet a half-configured channel.
      CarrySettingsTo(fresh);
      {
        XAutoLock g(m_chanLock);
        m_lowLevel = fresh;
      }
      const int id = fresh->GetChanID();
      {
        XAutoLock g(m_extLinkLock);
        for (auto& [k, ext] : m_extLinks) ext->LinkCapChan(id);
      }
      XAutoLock g(m_playLinkLock);
      for (auto& [k, play] : m_playLinks) play->LinkCapChan(id);
    }
  }
  XAutoLock g(m_chanLock);
  return m_lowLevel ? 0 : -1;
}

// A channel of another class, or one already linked, is ignored with result 0. While the id is -1
// the channel is just recorded, and SetCodec links it once a low-level channel opens.
int XCapChan::AddPlayChan(AUDIO_PlayChan* chan) {
  XAutoLock g(m_playLinkLock);
  auto* play = dynamic_cast<XPlayChan*>(chan);
  if (!play || m_playLinks.count(chan)) return 0;
  m_playLinks[chan] = play;
  const int id = GetEngineChanID();
  if (id != -1) play->LinkCapChan(id);
  return 0;
}

int XCapChan::RemovePlayChan(AUDIO_PlayChan* chan) {
  XAutoLock g(m_playLinkLock);
  auto it = m_playLinks.find(chan);
  if (it == m_playLinks.end()) return 0;
  XPlayChan* play = it->second;
  m_playLinks.erase(it);
  const int id = GetEngineChanID();
  if (id != -1) play->UnlinkCapChan(id);
  return 0;
}

int XCapChan::LinkCapChanExternal(XCapChanExternal* chan) {
  XAutoLock g(m_extLinkLock);
  if (!chan || m_extLinks.count(chan)) return 0;
  m_extLinks[chan] = chan;
  const int id = GetEngineChanID();
  if (id != -1) chan->LinkCapChan(id);
  return 0;
}

int XCapChan::UnlinkCapChanExternal(XCapChanExternal* chan) {
  XAutoLock g(m_extLinkLock);
  auto it = m_extLinks.find(chan);
  if (it == m_extLinks.end()) return 0;
  m_extLinks.erase(it);
  const int id = GetEngineChanID();
  if (id != -1) chan->UnlinkCapChan(id);
  return 0;
}

int XCapChan::UnlinkAll() {
  // Read once, so both maps are withdrawn from the same id.
  const int id = GetEngineChanID();
  {
    XAutoLock g(m_extLinkLock);
    if (id != -1)
      for (auto& [k, ext] : m_extLinks) ext->UnlinkCapChan(id);
    m_extLinks.clear();
  }
  XAutoLock g(m_playLinkLock);
  if (id != -1)
    for (auto& [k, play] : m_playLinks) play->UnlinkCapChan(id);
  m_playLinks.clear();
  return 0;
}

// Holding m_chanLock during the call keeps SetCodec from putting another channel in place
// meanwhile.
int XCapChan::StartAuxA(int value) {
  XAutoLock g(m_chanLock);
  return m_lowLevel ? m_lowLevel->StartAuxA(value) : -1;
}
void XCapChan::StopAuxA() {
  XAutoLock g(m_chanLock);
  if (m_lowLevel) m_lowLevel->StopAuxA();
}
int XCapChan::StartAuxB(int value) {
  XAutoLock g(m_chanLock);
  return m_lowLevel ? m_lowLevel->StartAuxB(value) : -1;
}
void XCapChan::StopAuxB() {
  XAutoLock g(m_chanLock);
  if (m_lowLevel) m_lowLevel->StopAuxB();
}
int XCapChan::AuxCommand(int a, int b, int c) {
  XAutoLock g(m_chanLock);
  if (m_lowLevel) m_lowLevel->AuxCommand(a, b, c);
  return 0;
}

void XCapChan::RebuildEncoder() {
  // Cleared first, so a codec without an encoder, or one whose Open fails, is not tried again for
  // each packet.
  m_rebuildEncoder = false;
  XCloseAndDelete(m_encoder);
  EncoderParams p;
  if (!EncoderFor(m_codecId, p)) return;
  m_encoder = CreateEncoderForCodec(m_codecId, this);
  m_clockRate = p.clockRate;
  m_samplesPerFrame = p.samplesPerFrame;
  m_bitRate = p.bitRate;
  if (m_encoder && m_encoder->Open(p.clockRate, p.samplesPerFrame, p.bitRate, 0) != 0) XCloseAndDelete(m_encoder);
}

void XCapChan::ProcessCapturedPacket(const unsigned char* rtp, int length) {
  // The code reads a fixed 12-byte RTP header and takes all that follows as payload.
  if (!rtp || length < 12) return;
  if (m_rebuildEncoder) RebuildEncoder();
  const auto sequence = static_cast<uint16_t>((rtp[2] << 8) | rtp[3]);
  const int marker = rtp[1] >> 7;
  const int payload = length - 12;
  if (IsLocalCodec(m_codecId)) {
    // Encode can call OnEncoded before it returns, so these are stored first. A frame built from
    // several packets gets the values of the packet that completed it.
    m_savedSequence = sequence;
    m_savedMarker = marker;
    if (m_encoder) {
      // Samples arrive big-endian. A 972-byte packet has 960 payload bytes and gives 480 samples,
      // the block size the AAC encoder accepts.
      m_pcm.resize(static_cast<size_t>(payload / 2));
      for (size_t i = 0; i < m_pcm.size(); ++i) m_pcm[i] = static_cast<short>((rtp[12 + 2 * i] << 8) | rtp[13 + 2 * i]);
      m_encoder->Encode(m_pcm.data(), static_cast<int>(m_pcm.size()));
    }
    return;
  }
  if (!FeedFec(rtp + 12, payload, sequence, marker)) BuildAndQueue(rtp + 12, payload, 1, marker, 0, sequence);
  // This equals the payload plus 8, as in OnEncoded: a 172-byte packet has 160 payload bytes and
  // counts as 168.
  CountBitrate(length - 4);
}

void XCapChan::BuildAndQueue(const unsigned char* payload, int length, int frame, int marker, int fec,
                             uint16_t sequence) {
  const int stamped = Stamp(payload, length, frame, marker, fec, sequence);
  // A result of zero or less from Stamp drops the packet.
  if (stamped > 0) Push(m_packet.Data(), stamped);
}

void XCapChan::OnEncoded(const unsigned char* data, int length) {
  BuildAndQueue(data, length, 1, m_savedMarker, 0, m_savedSequence);
  CountBitrate(length + 8);
}

void XCapChan::OnFECPacket(FEC_Encoder*, const unsigned char* packet, int length, int marker) {
  // FEC output is numbered from its own counter instead of a captured sequence number.
  BuildAndQueue(packet, length, 0, marker & 1, 1, m_fecSequence++);
}

void XCapChan::OnCapturedSamples(const short* samples, int count) {
  FlushIdleFec();
  MeasureAndRecord(samples, count, m_clockRate);
}

void XCapChan::Push(const void* data, int length) {
  XDataPool::Push(data, length);
  // Signalled after storing, so the woken thread finds the packet.
  m_sendWakeup.Set();
}

void XCapChan::Run() {
  // The thread waits just when the pool is empty, so a burst goes out without pauses. After a
  // wake-up the flag is tested again, which lets Close end the loop; packets still queued then are
  // not written here.
  while (m_running) {
    XDataBuffer* b = TakeFront();
    if (!b) {
      m_sendWakeup.Wait();
      continue;
    }
    XStreamOutMgr::WriteStream(b->Data(), b->Length());
    delete b;
  }
}
