#pragma once
// libavcodec and libavutil, opened on first use. Linking them would map some sixty codec libraries
// into every program of the suite at start, while only a voice call ever codes audio through them.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#define SONOCORE_AV_FUNCTIONS(X)                                                                          \
  X(av_channel_layout_copy) X(av_channel_layout_default) X(av_frame_alloc) X(av_frame_free)             \
  X(av_frame_get_buffer) X(av_frame_make_writable) X(av_frame_unref) X(av_log_set_level) X(av_opt_set)  \
  X(av_opt_set_int) X(av_new_packet) X(av_packet_alloc) X(av_packet_free) X(av_packet_unref)            \
  X(avcodec_alloc_context3) X(avcodec_find_decoder) X(avcodec_find_decoder_by_name)                     \
  X(avcodec_find_encoder) X(avcodec_find_encoder_by_name) X(avcodec_free_context) X(avcodec_open2)      \
  X(avcodec_receive_frame) X(avcodec_receive_packet) X(avcodec_send_frame) X(avcodec_send_packet)

namespace sonocore {

struct AvLibrary {
#define SONOCORE_AV_MEMBER(name) decltype(&::name) name = nullptr;
  SONOCORE_AV_FUNCTIONS(SONOCORE_AV_MEMBER)
#undef SONOCORE_AV_MEMBER
};

// The functions, loaded once; null (and logged once) when the libraries or one of the functions are
// missing, in which case no codec of theirs is offered.
const AvLibrary* Av();

}  // namespace sonocore
