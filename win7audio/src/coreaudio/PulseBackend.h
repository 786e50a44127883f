#pragma once
// The PulseAudio sound system behind the Core Audio layer.
//
// - Default endpoints are the server's default sink (render) and default
//   source (capture; a sink's monitor does not count as a microphone).
// - Volume and mute are the sink's or source's; the scalar is the PulseAudio
//   volume over 100 %.
// - Loopback of a render endpoint records its sink's monitor source.
// - The microphone boost is the source volume above 100 %: the capture
//   topology carries a boost part of 0 to 12 dB in 3 dB steps, multiplied onto
//   the master volume, so either can change without losing the other.
// - No server: lookups fail with AUDCLNT_E_SERVICE_NOT_RUNNING after a bounded
//   wait; a later lookup tries again. Every wait on the server is bounded.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <cstdint>
#include <string>
#include <vector>

#include "AudioBackend.h"
#include "pulseclient/PulseClient.h"

namespace coreaudio {

class PulseDevice;

class PulseBackend final : public AudioBackend, public std::enable_shared_from_this<PulseBackend> {
 public:
  static std::shared_ptr<PulseBackend> Instance();

  PulseBackend();
  ~PulseBackend() override;
  PulseBackend(const PulseBackend&) = delete;
  PulseBackend& operator=(const PulseBackend&) = delete;

  HRESULT DefaultDevice(EDataFlow flow, std::shared_ptr<DeviceModel>* device) override;

  // For the devices and streams of this backend.
  class Lock;
  pa_threaded_mainloop* Mainloop() const { return m_connection.Mainloop(); }
  pa_context* ContextLocked() const { return m_connection.ContextLocked(); }
  bool ReadyLocked() const { return m_connection.ReadyLocked(); }
  // Waits (mainloop locked) until done() or the time runs out.
  bool WaitLocked(const std::function<bool()>& done, int milliseconds) { return m_connection.WaitLocked(done, milliseconds); }
  // Waits for an operation; cancels it on time-out. Unrefs it. Locked.
  bool FinishLocked(pa_operation* op) { return m_connection.FinishLocked(op); }
  pulseclient::Connection& Server() { return m_connection; }
  float BoostDb(const std::string& source);
  void SetBoostDb(const std::string& source, float db);
  void ForgetDevice(PulseDevice* device);
  std::vector<std::shared_ptr<PulseDevice>> DevicesAt(bool source, uint32_t index);

 private:
  void OnSubscriptionLocked(unsigned facility, unsigned index);

  pulseclient::Connection m_connection;  // its context is replaced on reconnect
  std::mutex m_mutex;                    // guards the two maps
  std::map<std::string, float> m_boost;  // source name -> dB
  std::map<PulseDevice*, std::weak_ptr<PulseDevice>> m_devices;
};

class PulseBackend::Lock {
 public:
  explicit Lock(pa_threaded_mainloop* m);
  ~Lock();
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

 private:
  pa_threaded_mainloop* m_mainloop;
};

}  // namespace coreaudio
