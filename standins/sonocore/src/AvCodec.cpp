// GSM and G.722 through libavcodec (libgsm and the native G.722 coder).

#include <cstring>
#include <memory>

#include "Codecs.h"
#include "sonocore/AvLibrary.h"

namespace sonocore {
namespace {

struct ContextFree {
  void operator()(AVCodecContext* c) const { Av()->avcodec_free_context(&c); }
};
struct FrameFree {
  void operator()(AVFrame* f) const { Av()->av_frame_free(&f); }
};
struct PacketFree {
  void operator()(AVPacket* p) const { Av()->av_packet_free(&p); }
};
using Context = std::unique_ptr<AVCodecContext, ContextFree>;

Context OpenContext(const AVCodec* codec, int rate) {
  if (!codec) return nullptr;
  Context c(Av()->avcodec_alloc_context3(codec));
  if (!c) return nullptr;
  c->sample_rate = rate;
  Av()->av_channel_layout_default(&c->ch_layout, 1);
  c->sample_fmt = AV_SAMPLE_FMT_S16;
  if (Av()->avcodec_open2(c.get(), codec, nullptr) < 0) return nullptr;
  return c;
}

class AvPacketCodec final : public PacketCodec {
 public:
  AvPacketCodec(Context enc, Context dec, int payloadType, int frameSamples)
      : m_enc(std::move(enc)), m_dec(std::move(dec)), m_payloadType(payloadType), m_frameSamples(frameSamples),
        m_frame(Av()->av_frame_alloc()), m_packet(Av()->av_packet_alloc()) {}

  std::vector<unsigned char> Encode(const short* samples, int count) override {
    std::vector<unsigned char> out;
    const int step = m_frameSamples > 0 ? m_frameSamples : count;
    for (int pos = 0; pos + step <= count; pos += step) {
      Av()->av_frame_unref(m_frame.get());
      m_frame->nb_samples = step;
      m_frame->format = AV_SAMPLE_FMT_S16;
      m_frame->sample_rate = m_enc->sample_rate;
      if (Av()->av_channel_layout_copy(&m_frame->ch_layout, &m_enc->ch_layout) < 0) break;
      if (Av()->av_frame_get_buffer(m_frame.get(), 0) < 0) break;
      std::memcpy(m_frame->data[0], samples + pos, sizeof(short) * static_cast<size_t>(step));
      if (Av()->avcodec_send_frame(m_enc.get(), m_frame.get()) < 0) break;
      while (Av()->avcodec_receive_packet(m_enc.get(), m_packet.get()) == 0) {
        out.insert(out.end(), m_packet->data, m_packet->data + m_packet->size);
        Av()->av_packet_unref(m_packet.get());
      }
    }
    return out;
  }

  std::vector<short> Decode(const unsigned char* data, int length) override {
    std::vector<short> out;
    if (length <= 0) return out;
    Av()->av_packet_unref(m_packet.get());
    if (Av()->av_new_packet(m_packet.get(), length) < 0) return out;
    std::memcpy(m_packet->data, data, static_cast<size_t>(length));
    if (Av()->avcodec_send_packet(m_dec.get(), m_packet.get()) < 0) return out;  // a damaged payload plays nothing
    while (Av()->avcodec_receive_frame(m_dec.get(), m_frame.get()) == 0) {
      const auto* s = reinterpret_cast<const short*>(m_frame->data[0]);
      out.insert(out.end(), s, s + m_frame->nb_samples);
      Av()->av_frame_unref(m_frame.get());
    }
    return out;
  }

  int PayloadType() const override { return m_payloadType; }
  int FrameSamples() const override { return m_frameSamples; }

 private:
  Context m_enc, m_dec;
  int m_payloadType;
  int m_frameSamples;
  std::unique_ptr<AVFrame, FrameFree> m_frame;
  std::unique_ptr<AVPacket, PacketFree> m_packet;
};

}  // namespace

std::unique_ptr<PacketCodec> MakeLibraryCodec(const std::string& name, int clockRate) {
  if (!Av()) return nullptr;
  Av()->av_log_set_level(AV_LOG_ERROR);
  if (name == "GSM" && clockRate == 8000) {
    Context enc = OpenContext(Av()->avcodec_find_encoder_by_name("libgsm"), 8000);
    Context dec = OpenContext(Av()->avcodec_find_decoder_by_name("libgsm"), 8000);
    if (enc && dec) return std::make_unique<AvPacketCodec>(std::move(enc), std::move(dec), 3, 160);
  }
  if (name == "G722" && clockRate == 16000) {
    Context enc = OpenContext(Av()->avcodec_find_encoder(AV_CODEC_ID_ADPCM_G722), 16000);
    Context dec = OpenContext(Av()->avcodec_find_decoder(AV_CODEC_ID_ADPCM_G722), 16000);
    if (enc && dec) {
      const int frame = enc->frame_size > 0 ? enc->frame_size : 0;
      return std::make_unique<AvPacketCodec>(std::move(enc), std::move(dec), 9, frame);
    }
  }
  return nullptr;
}

}  // namespace sonocore
