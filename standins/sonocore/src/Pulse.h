#pragma once
// PulseAudio devices of the stand-in, used only when a sound server answers. Capture and playback run
// on threads of their own so the 10 ms clock never blocks on the server.

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sonocore {

// Server names, the default first and then the others in the server's order; the recording devices
// list the sink monitors after the other sources.
struct PulseDeviceList {
  std::vector<std::string> sinks;
  std::vector<std::string> sources;
};

class PulseDevice {
 public:
  virtual ~PulseDevice() = default;
  // Null when no server answers or it refuses the stream. An empty device name is the server's default.
  // Never starts a server.
  static std::unique_ptr<PulseDevice> OpenRecord(int rate, const std::string& device = {});
  static std::unique_ptr<PulseDevice> OpenPlay(int rate, const std::string& device = {});
  // The server's devices; nothing when no server answers within a few seconds.
  static std::optional<PulseDeviceList> ListDevices();
  // Recording: fills `count` samples, with silence where the server has delivered nothing yet.
  virtual void Read(short* samples, int count) = 0;
  // Playback: queues samples; drops the oldest when more than half a second waits.
  virtual void Write(const short* samples, int count) = 0;
};

}  // namespace sonocore
