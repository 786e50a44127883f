/*
 * Turns PulseAudio's asynchronous calls into blocking ones. A request method first goes through
 * ConnectLocked, then starts an operation whose callback runs on the mainloop thread, fills a
 * struct on the caller's stack and signals. FinishLocked meanwhile sits in WaitLocked, which gives
 * up the mainloop lock while it sleeps and so lets those callbacks run. A caller on the mainloop
 * thread itself would block the very callbacks it waits for.
 */
#include "pulseclient/PulseClient.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace pulseclient {
namespace {

// Waits wake up this often to look at the clock, since the server may never answer.
constexpr int kWakeSliceMs = 100;

template <class PaInfo>
void FillCommon(const PaInfo& i, DeviceInfo* out) {
  out->name = i.name ? i.name : "";
  // Falls back to the name just stored, so the name has to be set before this line.
  out->description = i.description ? i.description : out->name;
  out->index = i.index;
  out->volume = i.volume;
  out->mute = i.mute != 0;
  out->spec = i.sample_spec;
  out->map = i.channel_map;
}

// What a callback of a request fills in; the waiting side reads it after FinishLocked.
struct InfoRequest {
  const Connection* connection;
  std::vector<DeviceInfo> found;
};

// Runs once per device with eol 0, then a last time without a device: eol is positive at the end
// of the list and negative on an error such as an unknown name. The strings behind i last only for
// the call, hence the copy.
template <class PaInfo>
void OnInfo(pa_context*, const PaInfo* i, int eol, void* userdata) {
  auto* req = static_cast<InfoRequest*>(userdata);
  if (eol == 0 && i) {
    DeviceInfo info;
    Fill(*i, &info);
    req->found.push_back(std::move(info));
  }
  req->connection->Signal();
}

struct SuccessRequest {
  const Connection* connection;
  bool ok = false;
};

void OnSuccess(pa_context*, int success, void* userdata) {
  auto* req = static_cast<SuccessRequest*>(userdata);
  req->ok = success != 0;
  req->connection->Signal();
}

}  // namespace

void Fill(const pa_sink_info& in, DeviceInfo* out) {
  FillCommon(in, out);
  out->monitorSource = in.monitor_source_name ? in.monitor_source_name : "";
  out->isMonitor = false;
}

void Fill(const pa_source_info& in, DeviceInfo* out) {
  FillCommon(in, out);
  out->monitorSource.clear();
  out->isMonitor = in.monitor_of_sink != PA_INVALID_INDEX;
}

double VolumeFraction(const pa_cvolume& volume) {
  if (!pa_cvolume_valid(&volume)) return 0.0;
  return static_cast<double>(pa_cvolume_max(&volume)) / PA_VOLUME_NORM;
}

// PA_VOLUME_NORM is 65536, so channels at 65536 and 32768 with fraction 0.5 get target 32768 and
// become 32768 and 16384. A negative fraction clamps to 0, and an invalid volume becomes a single
// channel at the target.
pa_cvolume WithFraction(const pa_cvolume& volume, double fraction) {
  const auto target = static_cast<pa_volume_t>(
      std::clamp(std::lround(fraction * PA_VOLUME_NORM), 0L, static_cast<long>(PA_VOLUME_MAX)));
  pa_cvolume out = volume;
  if (!pa_cvolume_valid(&out)) pa_cvolume_set(&out, 1, target);
  else if (pa_cvolume_max(&out) > PA_VOLUME_MUTED) pa_cvolume_scale(&out, target);
  else pa_cvolume_set(&out, out.channels, target);  // silent channels have no balance to keep
  return out;
}

Connection::Connection(std::string clientName, std::function<void(pa_context*)> onReady)
    : m_clientName(std::move(clientName)), m_onReady(std::move(onReady)) {
  m_loop = pa_threaded_mainloop_new();
  if (m_loop && pa_threaded_mainloop_start(m_loop) < 0) {
    pa_threaded_mainloop_free(m_loop);
    m_loop = nullptr;
  }
}

Connection::~Connection() {
  if (!m_loop) return;
  {
    // The inner scope ends the lock before the stop below, which joins the mainloop thread and
    // would deadlock with the lock still held.
    Lock lock(*this);
    DropContextLocked();
  }
  pa_threaded_mainloop_stop(m_loop);
  pa_threaded_mainloop_free(m_loop);
}

void Connection::Signal() const {
  if (m_loop) pa_threaded_mainloop_signal(m_loop, 0);
}

bool Connection::ReadyLocked() const { return m_context && pa_context_get_state(m_context) == PA_CONTEXT_READY; }

void Connection::DropContextLocked() {
  if (!m_context) return;
  // Callbacks are detached first, since disconnecting changes the state and would otherwise call
  // back into this object.
  pa_context_set_state_callback(m_context, nullptr, nullptr);
  pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
  pa_context_disconnect(m_context);
  pa_context_unref(m_context);
  m_context = nullptr;
}

bool Connection::ConnectLocked(int ms) {
  if (!m_loop) return false;
  if (ReadyLocked()) return true;
  DropContextLocked();
  m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), m_clientName.c_str());
  if (!m_context) return false;
  pa_context_set_state_callback(
      m_context, [](pa_context*, void* self) { static_cast<Connection*>(self)->Signal(); }, this);
  // A failure here or below leaves the context in place; the next ConnectLocked finds it not ready
  // and drops it.
  if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return false;
  pa_context* context = m_context;
  WaitLocked(
      [context] {
        const pa_context_state_t s = pa_context_get_state(context);
        // A failed or terminated context ends the wait at once instead of using up the full time.
        return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
      },
      ms);
  if (!ReadyLocked()) return false;
  if (m_onReady) m_onReady(m_context);
  return true;
}

// done() is tested before the clock, so a condition that already holds succeeds even with ms 0.
// Unrelated signals can end a sleep early, so each pass tests again. With ms 250 and no signal the
// sleeps last about 100, 100 and 50 ms, then the result is false.
bool Connection::WaitLocked(const std::function<bool()>& done, int ms) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  pa_mainloop_api* api = pa_threaded_mainloop_get_api(m_loop);
  while (!done()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    timeval when{};
    pa_gettimeofday(&when);
    pa_timeval_add(&when, static_cast<pa_usec_t>(std::min<long long>(left, kWakeSliceMs)) * PA_USEC_PER_MSEC);
    pa_time_event* wake = api->time_new(
        api, &when,
        [](pa_mainloop_api*, pa_time_event*, const timeval*, void* self) {
          static_cast<Connection*>(self)->Signal();
        },
        this);
    pa_threaded_mainloop_wait(m_loop);
    if (wake) api->time_free(wake);
  }
  return true;
}

bool Connection::FinishLocked(pa_operation* op, int ms) {
  if (!op) return false;
  pa_operation_set_state_callback(
      op, [](pa_operation*, void* self) { static_cast<Connection*>(self)->Signal(); }, this);
  const bool finished = WaitLocked([op] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; }, ms);
  // Once cancelled, the operation no longer calls its callback, which matters because its userdata
  // lies on the stack of a caller about to return. The server may still carry the request out.
  if (!finished) pa_operation_cancel(op);
  // An operation can also end as cancelled, for instance when the context disconnects, and that
  // counts as failure.
  const bool done = finished && pa_operation_get_state(op) == PA_OPERATION_DONE;
  pa_operation_set_state_callback(op, nullptr, nullptr);
  pa_operation_unref(op);
  return done;
}

std::optional<ServerDevices> Connection::ListLocked() {
  if (!ConnectLocked()) return std::nullopt;
  struct Defaults {
    const Connection* connection;
    std::string sink, source;
  } defaults{this, {}, {}};
  pa_operation* op = pa_context_get_server_info(
      m_context,
      [](pa_context*, const pa_server_info* i, void* userdata) {
        auto* d = static_cast<Defaults*>(userdata);
        if (i) {
          d->sink = i->default_sink_name ? i->default_sink_name : "";
          d->source = i->default_source_name ? i->default_source_name : "";
        }
        d->connection->Signal();
      },
      &defaults);
  if (!FinishLocked(op)) return std::nullopt;
  InfoRequest sinks{this, {}}, sources{this, {}};
  // The requests run one after another, each with its own time limit, so together with the connect
  // a listing can take about 12 s before it gives up. One failure discards the whole listing.
  if (!FinishLocked(pa_context_get_sink_info_list(m_context, OnInfo<pa_sink_info>, &sinks)) ||
      !FinishLocked(pa_context_get_source_info_list(m_context, OnInfo<pa_source_info>, &sources)))
    return std::nullopt;
  ServerDevices out;
  out.defaultSink = std::move(defaults.sink);
  out.defaultSource = std::move(defaults.source);
  out.sinks = std::move(sinks.found);
  out.sources = std::move(sources.found);
  return out;
}

bool Connection::QueryLocked(bool source, const std::string& name, DeviceInfo* out) {
  if (!ConnectLocked()) return false;
  InfoRequest req{this, {}};
  pa_operation* op = source ? pa_context_get_source_info_by_name(m_context, name.c_str(), OnInfo<pa_source_info>, &req)
                            : pa_context_get_sink_info_by_name(m_context, name.c_str(), OnInfo<pa_sink_info>, &req);
  // An unknown name still completes the operation but finds nothing, so both tests are needed;
  // *out is left untouched then.
  if (!FinishLocked(op) || req.found.empty()) return false;
  *out = std::move(req.found.front());
  return true;
}

bool Connection::SetVolumeLocked(bool source, const std::string& name, const pa_cvolume& volume) {
  if (!ConnectLocked()) return false;
  SuccessRequest req{this};
  pa_operation* op = source ? pa_context_set_source_volume_by_name(m_context, name.c_str(), &volume, OnSuccess, &req)
                            : pa_context_set_sink_volume_by_name(m_context, name.c_str(), &volume, OnSuccess, &req);
  // FinishLocked only tells that the operation completed; req.ok holds whether the server accepted
  // the change.
  return FinishLocked(op) && req.ok;
}

bool Connection::SetMuteLocked(bool source, const std::string& name, bool mute) {
  if (!ConnectLocked()) return false;
  SuccessRequest req{this};
  pa_operation* op = source ? pa_context_set_source_mute_by_name(m_context, name.c_str(), mute ? 1 : 0, OnSuccess, &req)
                            : pa_context_set_sink_mute_by_name(m_context, name.c_str(), mute ? 1 : 0, OnSuccess, &req);
  return FinishLocked(op) && req.ok;
}

bool Connection::SetDefaultSourceLocked(const std::string& name) {
  if (!ConnectLocked()) return false;
  SuccessRequest req{this};
  return FinishLocked(pa_context_set_default_source(m_context, name.c_str(), OnSuccess, &req)) && req.ok;
}

std::optional<ServerDevices> ListDevices(const std::string& clientName) {
  Connection connection(clientName);
  // Declared after the connection so that it is released first: the connection's destructor needs
  // the lock free to stop the thread.
  Connection::Lock lock(connection);
  return connection.ListLocked();
}

}  // namespace pulseclient
