#include "PulseOutput.h"

#include <pulse/channelmap.h>
#include <pulse/error.h>
#include <pulse/simple.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace winmm {
namespace {

// The server keeps at most this much queued, so a stop is heard within it (its default is 2 s).
constexpr pa_usec_t kQueuedUsec = 100 * 1000;

pa_sample_format_t PulseSample(SampleFormat sample) {
  switch (sample) {
    case SampleFormat::U8:
      return PA_SAMPLE_U8;
    case SampleFormat::S16:
      return PA_SAMPLE_S16LE;
    case SampleFormat::S24:
      return PA_SAMPLE_S24LE;
    case SampleFormat::S32:
      return PA_SAMPLE_S32LE;
    case SampleFormat::Float32:
      return PA_SAMPLE_FLOAT32LE;
  }
  return PA_SAMPLE_INVALID;
}

// Whether a server listens on the user's default socket. Checked by hand because a failed default
// connection makes the client library try to start a server, which an alert must never do.
bool DefaultServerAnswers() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const std::string path =
      (runtime && *runtime ? std::string(runtime) : "/run/user/" + std::to_string(::getuid())) + "/pulse/native";
  sockaddr_un addr{};
  if (path.size() >= sizeof addr.sun_path) return false;
  addr.sun_family = AF_UNIX;
  path.copy(addr.sun_path, path.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool answers = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return answers;
}

class PulseOutput final : public SoundOutput {
 public:
  PulseOutput(pa_simple* stream, std::size_t frameBytes) : m_stream(stream), m_frameBytes(frameBytes) {}
  ~PulseOutput() override { pa_simple_free(m_stream); }

  bool Write(const void* data, std::size_t frames) override {
    int error = 0;
    if (pa_simple_write(m_stream, data, frames * m_frameBytes, &error) == 0) return true;
    std::fprintf(stderr, "PlaySound: the sound server stopped taking the sound: %s\n", pa_strerror(error));
    return false;
  }
  bool Drain() override {
    int error = 0;
    return pa_simple_drain(m_stream, &error) == 0;
  }
  void Flush() override {
    int error = 0;
    pa_simple_flush(m_stream, &error);
  }

 private:
  pa_simple* m_stream;  // used by the player thread once opened
  std::size_t m_frameBytes;
};

}  // namespace

std::unique_ptr<SoundOutput> OpenPulseOutput(const WaveFormat& format) {
  const char* server = std::getenv("PULSE_SERVER");
  if (!(server && *server) && !DefaultServerAnswers()) return nullptr;
  pa_sample_spec spec{PulseSample(format.sample), static_cast<uint32_t>(format.rate),
                      static_cast<uint8_t>(format.channels)};
  pa_channel_map map;
  if (!pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_WAVEEX)) return nullptr;
  pa_buffer_attr attr;
  attr.maxlength = static_cast<uint32_t>(-1);
  attr.tlength = static_cast<uint32_t>(pa_usec_to_bytes(kQueuedUsec, &spec));
  attr.prebuf = static_cast<uint32_t>(-1);
  attr.minreq = static_cast<uint32_t>(-1);
  attr.fragsize = static_cast<uint32_t>(-1);
  int error = 0;
  pa_simple* stream =
      pa_simple_new(nullptr, "PlaySound", PA_STREAM_PLAYBACK, nullptr, "alert", &spec,
                    &map, &attr, &error);
  if (!stream) {
    std::fprintf(stderr, "PlaySound: the sound server refused the sound: %s\n", pa_strerror(error));
    return nullptr;
  }
  return std::make_unique<PulseOutput>(stream, static_cast<std::size_t>(format.BytesPerFrame()));
}

}  // namespace winmm
