// AAC-LC coders: encoding through the faac-shaped calls, decoding with faad2.

#include <neaacdec.h>

#include <cstring>
#include <new>

#include "AudioCoders.h"
#include "FaacShim.h"

using namespace faacshim;

namespace {

constexpr int kInputFrame = 480;   // 10 ms at 48000 Hz, what the capture channel hands over
constexpr int kAacFrame = 1024;    // samples per AAC frame
constexpr int kOutputFrame = 480;  // what the decoder delivers per call of OnDecoded

// Collects 10 ms blocks of mono PCM until an AAC frame is full, codes it and hands it to the
// notify object before Encode returns. The object owns the faac handle and m_output, which Close
// frees together. It does not own m_notify, so that must stay alive as long as Encode is called.
class XAACEncoder final : public IXAudEncoder {
 public:
  explicit XAACEncoder(IXAudEncoderNotify* notify) : m_notify(notify) {}
  ~XAACEncoder() override { Close(); }

  int Open(int sampleRate, int samplesPerFrame, int bitRate, int) override {
    Close();
    unsigned long inputSamples = 0, maxOutput = 0;
    m_handle = faacEncOpen(static_cast<unsigned long>(sampleRate), 1, &inputSamples, &maxOutput);
    if (!m_handle) return -1;
    m_sampleRate = sampleRate;
    m_samplesPerFrame = static_cast<int>(inputSamples);
    (void)samplesPerFrame;
    m_bitRate = bitRate;
    m_maxOutput = static_cast<int>(maxOutput);
    m_output = new (std::nothrow) unsigned char[static_cast<size_t>(m_maxOutput)];
    // From here on a failure goes through Fail, because the handle is already open and has to be
    // closed again.
    if (!m_output) return Fail();
    faacEncConfiguration* cfg = faacEncGetCurrentConfiguration(m_handle);
    cfg->mpegVersion = MPEG4;
    cfg->aacObjectType = LOW;
    cfg->allowMidside = 0;
    cfg->useLfe = 0;
    cfg->useTns = 0;
    cfg->bitRate = static_cast<unsigned long>(bitRate);
    cfg->quantqual = 0;
    // Raw frames carry no ADTS header, so the receiver has to know object type and rate
    // beforehand, as XAACDecoder does through its defaults.
    cfg->outputFormat = RAW_STREAM;
    cfg->inputFormat = FAAC_INPUT_16BIT;
    if (!faacEncSetConfiguration(m_handle, cfg)) return Fail();
    m_fill = 0;
    return 0;
  }

  void Close() override {
    if (m_handle) faacEncClose(m_handle);
    m_handle = nullptr;
    delete[] m_output;
    m_output = nullptr;
    m_fill = 0;
  }

  int Encode(short* samples, int count) override {
    // Other block sizes are refused: the code below relies on one block completing at most one
    // frame.
    if (!samples || count != kInputFrame || !m_handle) return -1;
    // With fills of 0 and 480 the block is just stored. At 960 the third block gives head = 1024 -
    // 960 = 64 samples, and its other 416 start the next frame. A sum of exactly 1024 takes the
    // coding path and leaves nothing over.
    if (m_fill + kInputFrame < kAacFrame) {
      std::memcpy(m_accumulator + m_fill, samples, sizeof(short) * kInputFrame);
      m_fill += kInputFrame;
      return -1;
    }
    const int head = kAacFrame - m_fill;
    std::memcpy(m_accumulator + m_fill, samples, sizeof(short) * static_cast<size_t>(head));
    const int bytes = faacEncEncode(m_handle, m_accumulator, kAacFrame, m_output, static_cast<unsigned>(m_maxOutput));
    // m_output is reused for the next frame, so the receiver must use or copy the bytes during the
    // call.
    if (bytes > 0 && m_notify) m_notify->OnEncoded(m_output, bytes);
    m_fill = kInputFrame - head;
    // The tail may overwrite the accumulator only now, after the frame in it has been coded.
    std::memcpy(m_accumulator, samples + head, sizeof(short) * static_cast<size_t>(m_fill));
    return -1;
  }

 private:
  int Fail() {
    Close();
    return -1;
  }

  IXAudEncoderNotify* m_notify;
  int m_sampleRate = 0;
  int m_samplesPerFrame = 0;
  int m_bitRate = 0;
  int m_maxOutput = 0;
  faacEncHandle m_handle = nullptr;
  unsigned char* m_output = nullptr;
  short m_accumulator[kAacFrame] = {};
  int m_fill = 0;
};

// Decodes one AAC packet per call and recuts the PCM into blocks of kOutputFrame samples, since
// 1024 is no multiple of 480. The remainder waits in m_carry for the next packet, so packets must
// come in order.
class XAACDecoder final : public IXAudDecoder {
 public:
  explicit XAACDecoder(IXAudDecoderNotify* notify) : m_notify(notify) {}
  ~XAACDecoder() override { Close(); }

  int Open(int sampleRate, int samplesPerFrame, int bitRate, int) override {
    Close();
    m_handle = NeAACDecOpen();
    if (!m_handle) return -1;
    m_sampleRate = sampleRate;
    m_samplesPerFrame = samplesPerFrame;
    m_bitRate = bitRate;
    m_bytesPerFrame = samplesPerFrame * 2;
    NeAACDecConfigurationPtr cfg = NeAACDecGetCurrentConfiguration(m_handle);
    // faad2 falls back on these defaults when the stream has no header to read them from, so they
    // must be set before NeAACDecInit.
    cfg->defObjectType = LC;
    cfg->defSampleRate = static_cast<unsigned long>(sampleRate);
    cfg->outputFormat = FAAD_FMT_16BIT;
    // Raw low-rate streams would otherwise be taken for implicit SBR and played at twice the rate.
    cfg->dontUpSampleImplicitSBR = 1;
    if (!NeAACDecSetConfiguration(m_handle, cfg)) {
      Close();
      return -1;
    }
    m_initialised = false;
    m_carryCount = 0;
    return 0;
  }

  void Close() override {
    if (m_handle) NeAACDecClose(m_handle);
    m_handle = nullptr;
    m_initialised = false;
    m_carryCount = 0;
  }

  int Decode(const unsigned char* data, int length, int lossFlag) override {
    if (!data || length <= 0 || !m_handle) return -1;
    auto* bytes = const_cast<unsigned char*>(data);
    // faad2 needs this once before the first decode. If it fails, the flag stays false and the
    // next packet tries again. A rate it reports replaces the one given to Open and is what
    // OnDecoded receives.
    if (!m_initialised) {
      unsigned long rate = 0;
      unsigned char channels = 0;
      if (NeAACDecInit(m_handle, bytes, static_cast<unsigned long>(length), &rate, &channels) < 0) return -1;
      if (rate > 0) m_sampleRate = static_cast<int>(rate);
      m_initialised = true;
    }
    auto* pcm = static_cast<short*>(NeAACDecDecode(m_handle, &m_info, bytes, static_cast<unsigned long>(length)));
    if (!pcm || m_info.error != 0 || m_info.samples == 0) return -1;
    // The count covers all channels together: stereo with 1024 samples per channel reports 2048.
    int count = static_cast<int>(m_info.samples);
    if (m_info.channels == 2) {
      // Mix down in place over the pairs actually decoded, never more.
      const int pairs = count / 2;
      // Working in place is possible because the read positions 2i and 2i + 1 are never behind the
      // write position i.
      for (int i = 0; i < pairs; ++i) pcm[i] = static_cast<short>((pcm[2 * i] + pcm[2 * i + 1]) >> 1);
      count = pairs;
    }
    Deliver(pcm, count, lossFlag);
    return 0;
  }

 private:
  // Starting with an empty carry, 1024 samples give two blocks and leave 64. The next 1024 first
  // supply the 416 that complete the carried block, then give one more block and leave 128.
  void Deliver(short* pcm, int count, int lossFlag) {
    int pos = 0;
    if (m_carryCount > 0) {
      const int need = kOutputFrame - m_carryCount;
      if (count < need) {
        std::memcpy(m_carry + m_carryCount, pcm, sizeof(short) * static_cast<size_t>(count));
        m_carryCount += count;
        return;
      }
      std::memcpy(m_carry + m_carryCount, pcm, sizeof(short) * static_cast<size_t>(need));
      pos = need;
      m_carryCount = 0;
      if (m_notify) m_notify->OnDecoded(m_carry, kOutputFrame, m_sampleRate, lossFlag);
    }
    while (count - pos >= kOutputFrame) {
      if (m_notify) m_notify->OnDecoded(pcm + pos, kOutputFrame, m_sampleRate, lossFlag);
      pos += kOutputFrame;
    }
    // The loop leaves fewer than kOutputFrame samples, so the rest fits in m_carry.
    m_carryCount = count - pos;
    std::memcpy(m_carry, pcm + pos, sizeof(short) * static_cast<size_t>(m_carryCount));
  }

  IXAudDecoderNotify* m_notify;
  int m_sampleRate = 0;
  int m_samplesPerFrame = 0;
  int m_bitRate = 0;
  int m_bytesPerFrame = 0;
  NeAACDecHandle m_handle = nullptr;
  NeAACDecFrameInfo m_info{};
  bool m_initialised = false;
  short m_carry[kOutputFrame] = {};
  int m_carryCount = 0;
};

}  // namespace

IXAudEncoder* CreateAACEncoder(IXAudEncoderNotify* notify) { return new (std::nothrow) XAACEncoder(notify); }
IXAudDecoder* CreateAACDecoder(IXAudDecoderNotify* notify) { return new (std::nothrow) XAACDecoder(notify); }
