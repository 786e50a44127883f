// Linear 16-bit PCM coders, and the factories that pick this library's coder for a codec id.

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "AudioCoders.h"
#include "Plc.h"

namespace {

// Passes PCM through unchanged, in the machine's own byte order.
class XL16Encoder final : public IXAudEncoder {
 public:
  explicit XL16Encoder(IXAudEncoderNotify* notify) : m_notify(notify) {}
  int Open(int sampleRate, int samplesPerFrame, int bitRate, int) override {
    m_sampleRate = sampleRate;
    m_samplesPerFrame = samplesPerFrame;
    m_bitRate = bitRate;
    m_bytesPerFrame = samplesPerFrame * 2;
    return 0;
  }
  void Close() override {}
  // Calls back before returning, with the caller's own buffer seen as bytes: 160 samples arrive as
  // 320 bytes. A count of zero or less succeeds without a callback.
  int Encode(short* samples, int count) override {
    if (!samples) return -1;
    if (m_notify && count > 0) m_notify->OnEncoded(reinterpret_cast<const unsigned char*>(samples), count * 2);
    return 0;
  }

 private:
  IXAudEncoderNotify* m_notify;
  int m_sampleRate = 0, m_samplesPerFrame = 0, m_bitRate = 0, m_bytesPerFrame = 0;
};

class XL16Decoder final : public IXAudDecoder {
 public:
  explicit XL16Decoder(IXAudDecoderNotify* notify) : m_notify(notify) {}
  ~XL16Decoder() override { Close(); }

  int Open(int sampleRate, int samplesPerFrame, int bitRate, int) override {
    // Reopening frees the earlier concealer first, which would otherwise leak.
    Close();
    m_sampleRate = sampleRate;
    m_samplesPerFrame = samplesPerFrame;
    m_bitRate = bitRate;
    m_bytesPerFrame = samplesPerFrame * 2;
    m_plc = new (std::nothrow) AUDIO_plc;
    // A concealer that cannot be set up does not fail Open; m_plc stays null and Decode then
    // delivers packets without concealment.
    if (m_plc && m_plc->Init(sampleRate, samplesPerFrame) != 0) {
      m_plc->Free();
      delete m_plc;
      m_plc = nullptr;
    }
    if (m_plc) m_frame.assign(static_cast<size_t>(samplesPerFrame), 0);
    return 0;
  }

  void Close() override {
    if (m_plc) m_plc->Free();
    delete m_plc;
    m_plc = nullptr;
  }

  // A nonzero low byte in lossFlag asks for concealment, so up to two callbacks follow: a
  // concealed frame with flag 0, then the packet with the other flag bits. For 0x101 they carry 0
  // and 0x100. Both buffers are reused, so a receiver must not rely on the samples after a later
  // Decode.
  int Decode(const unsigned char* data, int length, int lossFlag) override {
    if (!data) return -1;
    // An odd last byte is dropped, so 321 bytes give 160 samples; under two bytes there is no
    // sample to deliver.
    if (length < 2) return -1;
    // The packet's bytes are not necessarily aligned for 16-bit access.
    m_packet.resize(static_cast<size_t>(length / 2));
    std::memcpy(m_packet.data(), data, m_packet.size() * 2);
    const int count = static_cast<int>(m_packet.size());
    if (lossFlag & 0xFF) {
      lossFlag &= ~0xFF;
      if (!m_plc) {
        if (m_notify) m_notify->OnDecoded(m_packet.data(), count, m_sampleRate, lossFlag);
        return 0;
      }
      // The concealer writes whole frames: conceal into our own frame buffer, never the packet's.
      m_plc->Conceal(m_frame.data());
      if (m_notify) m_notify->OnDecoded(m_frame.data(), m_samplesPerFrame, m_sampleRate, 0);
    }
    // Only a whole frame can become history; a shorter packet would be read past its end.
    if (m_plc && count == m_samplesPerFrame) m_plc->AddGood(m_packet.data());
    if (m_notify) m_notify->OnDecoded(m_packet.data(), count, m_sampleRate, lossFlag);
    return 0;
  }

 private:
  IXAudDecoderNotify* m_notify;
  int m_sampleRate = 0, m_samplesPerFrame = 0, m_bitRate = 0, m_bytesPerFrame = 0;
  AUDIO_plc* m_plc = nullptr;
  std::vector<short> m_frame;
  std::vector<short> m_packet;
};

}  // namespace

IXAudEncoder* CreateL16Encoder(IXAudEncoderNotify* notify) { return new (std::nothrow) XL16Encoder(notify); }
IXAudDecoder* CreateL16Decoder(IXAudDecoderNotify* notify) { return new (std::nothrow) XL16Decoder(notify); }
IXAudEncoder* CreateEngineCodedEncoder(IXAudEncoderNotify*) { return nullptr; }
IXAudDecoder* CreateEngineCodedDecoder(IXAudDecoderNotify*) { return nullptr; }

// Id 35 selects AAC; every other id reaches the engine-coded factory above, which returns null, so
// callers must expect a null encoder.
IXAudEncoder* CreateEncoderForCodec(int codecId, IXAudEncoderNotify* notify) {
  if (codecId == 35) return CreateAACEncoder(notify);
  return CreateEngineCodedEncoder(notify);
}

// Must make the same choice as for encoders, so that one id gives a matching pair.
IXAudDecoder* CreateDecoderForCodec(int codecId, IXAudDecoderNotify* notify) {
  if (codecId == 35) return CreateAACDecoder(notify);
  return CreateEngineCodedDecoder(notify);
}
