#pragma once
// The sound server as an alert output.

#include <memory>

#include "winmm/SoundOutput.h"

namespace winmm {

// Null when no PulseAudio server is running or it refuses the stream. Never starts a server.
std::unique_ptr<SoundOutput> OpenPulseOutput(const WaveFormat& format);

}  // namespace winmm
