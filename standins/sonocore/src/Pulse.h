#pragma once
// PulseAudio devices of the stand-in, used only when a sound server answers. Capture and playback run
// on threads of their own so the 10 ms clock never blocks on the server.

#include <memory>
#include <vector>

namespace sonocore {

class PulseDevice {
 public:
  virtual ~PulseDevice() = default;
  // Null when no server runs.
  static std::unique_ptr<PulseDevice> OpenRecord(int rate);
  static std::unique_ptr<PulseDevice> OpenPlay(int rate);
  static bool ServerRuns();
  // Recording: fills `count` samples, with silence where the server has delivered nothing yet.
  virtual void Read(short* samples, int count) = 0;
  // Playback: queues samples; drops the oldest when more than half a second waits.
  virtual void Write(const short* samples, int count) = 0;
};

}  // namespace sonocore
