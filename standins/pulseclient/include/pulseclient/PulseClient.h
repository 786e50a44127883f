#pragma once
// A connection to the PulseAudio server, shared by the modules that use it (the Core Audio layer, the
// low-level engine stand-in, the multimedia library), and the reading and setting of its sinks and
// sources. It never starts a server (a bare connect could spawn one), and every wait on the server is
// bounded: a server that is gone or has stopped answering costs seconds, never a hang.

#include <pulse/pulseaudio.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pulseclient {

constexpr int kConnectMs = 3000;
constexpr int kOperationMs = 3000;

struct DeviceInfo {
  std::string name;         // the server's name
  std::string description;  // the name shown to users
  uint32_t index = PA_INVALID_INDEX;
  pa_cvolume volume{};
  bool mute = false;
  pa_sample_spec spec{};
  pa_channel_map map{};
  std::string monitorSource;  // sinks: their monitor
  bool isMonitor = false;     // sources: the monitor of a sink
};

void Fill(const pa_sink_info& in, DeviceInfo* out);
void Fill(const pa_source_info& in, DeviceInfo* out);

struct ServerDevices {
  std::string defaultSink;
  std::string defaultSource;
  std::vector<DeviceInfo> sinks;    // in the server's order
  std::vector<DeviceInfo> sources;  // sink monitors included
};

// The loudest channel as a fraction of the server's 100 % (above 1 when amplified).
double VolumeFraction(const pa_cvolume& volume);
// `volume` with its loudest channel at `fraction` of 100 %, the balance between channels kept.
pa_cvolume WithFraction(const pa_cvolume& volume, double fraction);

// One connection on a mainloop thread of its own. Everything named ...Locked runs with the mainloop
// lock held (Lock), on any thread but the mainloop's own.
class Connection {
 public:
  // `onReady` runs, locked, each time a new connection has become ready (to subscribe to events).
  explicit Connection(std::string clientName, std::function<void(pa_context*)> onReady = {});
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  class Lock {
   public:
    explicit Lock(const Connection& c) : m_loop(c.m_loop) {
      if (m_loop) pa_threaded_mainloop_lock(m_loop);
    }
    ~Lock() {
      if (m_loop) pa_threaded_mainloop_unlock(m_loop);
    }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    pa_threaded_mainloop* m_loop;
  };

  // False when the mainloop thread could not start; nothing else works then.
  bool Started() const { return m_loop != nullptr; }
  pa_threaded_mainloop* Mainloop() const { return m_loop; }
  // Wakes the waits of this connection (from a callback, or from another thread to cancel one).
  void Signal() const;

  // True when connected; otherwise drops a broken connection, connects anew and waits up to `ms`.
  bool ConnectLocked(int ms = kConnectMs);
  bool ReadyLocked() const;
  pa_context* ContextLocked() const { return m_context; }
  // Waits until done() holds (true) or `ms` have passed (false); callbacks that change what done()
  // reads call Signal.
  bool WaitLocked(const std::function<bool()>& done, int ms);
  // Waits for an operation (null counts as failed), cancels it when time runs out, and unrefs it.
  // True when it ran to its end.
  bool FinishLocked(pa_operation* op, int ms = kOperationMs);

  // The server's devices and defaults; nothing when it does not answer.
  std::optional<ServerDevices> ListLocked();
  // One sink or source by name; false when it does not exist or the server does not answer.
  bool QueryLocked(bool source, const std::string& name, DeviceInfo* out);
  bool SetVolumeLocked(bool source, const std::string& name, const pa_cvolume& volume);
  bool SetMuteLocked(bool source, const std::string& name, bool mute);
  bool SetDefaultSourceLocked(const std::string& name);

 private:
  void DropContextLocked();

  const std::string m_clientName;
  const std::function<void(pa_context*)> m_onReady;
  pa_threaded_mainloop* m_loop = nullptr;
  pa_context* m_context = nullptr;
};

// A listing over a connection of its own, for callers that keep none; nothing when no server answers.
std::optional<ServerDevices> ListDevices(const std::string& clientName);

}  // namespace pulseclient
