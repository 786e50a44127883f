#pragma once
// Where PlaySoundW's frames go. The library opens one output per sound, on the calling thread, and then
// drives it from its player thread only (Cancel excepted); the output is destroyed before a stop returns.
// The default output is the PulseAudio server; tests install one that records what it is given.

#include <cstddef>
#include <functional>
#include <memory>

namespace winmm {

// Interleaved little-endian samples, as they lie in the file.
enum class SampleFormat { U8, S16, S24, S32, Float32 };

struct WaveFormat {
  SampleFormat sample = SampleFormat::S16;
  int channels = 1;
  int rate = 8000;

  int BytesPerSample() const;
  int BytesPerFrame() const { return BytesPerSample() * channels; }
  bool operator==(const WaveFormat&) const = default;
};

class SoundOutput {
 public:
  SoundOutput() = default;
  SoundOutput(const SoundOutput&) = delete;
  SoundOutput& operator=(const SoundOutput&) = delete;
  virtual ~SoundOutput() = default;

  // Plays `frames` whole frames; blocks while the device is full. False when the device failed.
  virtual bool Write(const void* data, std::size_t frames) = 0;
  // Returns once everything written has been heard. False when the device failed.
  virtual bool Drain() = 0;
  // Drops what was written and not heard yet (the sound was stopped).
  virtual void Flush() = 0;
  // Any thread. The sound is being stopped: a blocked Write or Drain should return soon. Outputs whose
  // calls come back within a block's time by themselves need not do anything.
  virtual void Cancel() {}
};

// Opens an output for a format; null when no device can take it.
using SoundOutputOpener = std::function<std::unique_ptr<SoundOutput>(const WaveFormat&)>;

// Stops what plays and sends later sounds to `opener`; an empty opener restores the sound server.
void SetSoundOutputForTesting(SoundOutputOpener opener);

}  // namespace winmm
