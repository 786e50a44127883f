#include "FaacShim.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <new>
#include <vector>

#include "sonocore/AvLibrary.h"

namespace faacshim {

using sonocore::Av;

struct Encoder {
  unsigned long sampleRate = 0;
  unsigned channels = 1;
  faacEncConfiguration config{};
  AVCodecContext* ctx = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  // Packets the codec gave beyond the one returned; the AAC encoder gives at most one per frame, so
  // this stays empty and no frame costs an allocation.
  std::deque<std::vector<unsigned char>> ready;
};

namespace {

constexpr unsigned kFrameSamples = 1024;
constexpr unsigned kMaxBytesPerChannel = 6144 / 8;

void FreeCodec(Encoder* e) {
  if (!Av()) return;  // nothing was made
  Av()->avcodec_free_context(&e->ctx);
  Av()->av_frame_free(&e->frame);
  Av()->av_packet_free(&e->packet);
}

bool OpenCodec(Encoder* e) {
  if (!Av()) return false;
  FreeCodec(e);
  Av()->av_log_set_level(AV_LOG_ERROR);  // the encoder's statistics are not ours to print
  const AVCodec* codec = Av()->avcodec_find_encoder(AV_CODEC_ID_AAC);
  if (!codec) return false;
  e->ctx = Av()->avcodec_alloc_context3(codec);
  e->frame = Av()->av_frame_alloc();
  e->packet = Av()->av_packet_alloc();
  if (!e->ctx || !e->frame || !e->packet) return false;
  e->ctx->sample_rate = static_cast<int>(e->sampleRate);
  Av()->av_channel_layout_default(&e->ctx->ch_layout, static_cast<int>(e->channels));
  e->ctx->sample_fmt = AV_SAMPLE_FMT_FLTP;
  e->ctx->bit_rate = static_cast<int64_t>(e->config.bitRate) * e->channels;
  e->ctx->profile = FF_PROFILE_AAC_LOW;
  // Voice runs in real time on an audio thread: the fast quantiser search, as faac's own coder.
  Av()->av_opt_set(e->ctx->priv_data, "aac_coder", "fast", 0);
  // The caller's tool switches hold: temporal noise shaping only when asked for (its filter search is
  // a fixed cost per frame), mid/side left to the codec only when allowed.
  Av()->av_opt_set_int(e->ctx->priv_data, "aac_tns", e->config.useTns ? 1 : 0, 0);
  Av()->av_opt_set_int(e->ctx->priv_data, "aac_ms", e->config.allowMidside ? -1 : 0, 0);
  // faac codes every band; noise substitution searches each band per frame for little gain on voice.
  Av()->av_opt_set_int(e->ctx->priv_data, "aac_pns", 0, 0);
  if (Av()->avcodec_open2(e->ctx, codec, nullptr) < 0) return false;
  e->frame->nb_samples = static_cast<int>(kFrameSamples);
  e->frame->format = AV_SAMPLE_FMT_FLTP;
  e->frame->sample_rate = e->ctx->sample_rate;
  if (Av()->av_channel_layout_copy(&e->frame->ch_layout, &e->ctx->ch_layout) < 0) return false;
  return Av()->av_frame_get_buffer(e->frame, 0) >= 0;
}

}  // namespace

faacEncHandle faacEncOpen(unsigned long sampleRate, unsigned channels, unsigned long* inputSamples,
                          unsigned long* maxOutputBytes) {
  if (channels < 1 || channels > 2 || sampleRate == 0) return nullptr;
  auto* e = new (std::nothrow) Encoder;
  if (!e) return nullptr;
  e->sampleRate = sampleRate;
  e->channels = channels;
  e->config = {MPEG4, LOW, 1, 0, 0, 64000, 100, RAW_STREAM, FAAC_INPUT_16BIT};
  if (!OpenCodec(e)) {
    faacEncClose(e);
    return nullptr;
  }
  if (inputSamples) *inputSamples = kFrameSamples * channels;
  if (maxOutputBytes) *maxOutputBytes = kMaxBytesPerChannel * channels;
  return e;
}

faacEncConfiguration* faacEncGetCurrentConfiguration(faacEncHandle h) { return h ? &h->config : nullptr; }

int faacEncSetConfiguration(faacEncHandle h, const faacEncConfiguration* config) {
  if (!h || !config) return 0;
  // Only AAC-LC, 16-bit input and raw frames are carried.
  if (config->aacObjectType != LOW || config->inputFormat != FAAC_INPUT_16BIT || config->outputFormat != RAW_STREAM)
    return 0;
  h->config = *config;
  return OpenCodec(h) ? 1 : 0;
}

int faacEncEncode(faacEncHandle h, const short* input, unsigned samplesInput, unsigned char* output,
                  unsigned bufferSize) {
  if (!h || !h->ctx || !output) return -1;
  int written = 0;
  if (input && samplesInput > 0) {
    if (Av()->av_frame_make_writable(h->frame) < 0) return -1;
    const unsigned perChannel = std::min(samplesInput / h->channels, kFrameSamples);
    constexpr float kScale = 1.0f / 32768.0f;
    for (unsigned c = 0; c < h->channels; ++c) {
      auto* plane = reinterpret_cast<float*>(h->frame->data[c]);
      const short* from = input + c;
      for (unsigned i = 0; i < perChannel; ++i) plane[i] = from[i * h->channels] * kScale;
      std::fill(plane + perChannel, plane + kFrameSamples, 0.0f);
    }
    if (Av()->avcodec_send_frame(h->ctx, h->frame) < 0) return -1;
    while (Av()->avcodec_receive_packet(h->ctx, h->packet) == 0) {
      const auto size = static_cast<unsigned>(h->packet->size);
      // The first packet goes straight to the caller unless older ones still wait.
      if (written == 0 && h->ready.empty()) {
        if (size > bufferSize) {
          Av()->av_packet_unref(h->packet);
          return -1;
        }
        std::memcpy(output, h->packet->data, size);
        written = static_cast<int>(size);
      } else {
        h->ready.emplace_back(h->packet->data, h->packet->data + size);
      }
      Av()->av_packet_unref(h->packet);
    }
  }
  if (written > 0 || h->ready.empty()) return written;
  std::vector<unsigned char> front = std::move(h->ready.front());
  h->ready.pop_front();
  if (front.size() > bufferSize) return -1;
  std::memcpy(output, front.data(), front.size());
  return static_cast<int>(front.size());
}

int faacEncClose(faacEncHandle h) {
  if (!h) return -1;
  FreeCodec(h);
  delete h;
  return 0;
}

}  // namespace faacshim
