/*
 * Carries recorded packets and volume changes between a backend and the COM objects, builds
 * capture topology graphs, and picks the backend in use. A PacketQueue is filled by Push and
 * drained by Acquire and ReleaseAcquired in strict pairs, all under one mutex. A volume change
 * goes from Changed through the process-wide NotificationQueue to Deliver, which calls the
 * listeners on that queue's single thread. RemoveListener synchronises with Deliver through the
 * delivery mutex, so a listener's owner can be torn down once it returns on another thread.
 */
#include "AudioBackend.h"

#include <condition_variable>
#include <cstring>
#include <deque>
#include <thread>

#include "PulseBackend.h"

namespace coreaudio {

// ---------------------------------------------------------------- packets

PacketQueue::PacketQueue(UINT32 blockAlign, UINT32 capacityFrames)
    : m_blockAlign(blockAlign == 0 ? 1 : blockAlign), m_capacity(capacityFrames == 0 ? 1 : capacityFrames) {}

// Positions advance for dropped packets too, so a reader sees the gap in the numbers. With room
// for 100 frames, three pushes of 40 make 120: the first is dropped, 80 stay queued, and the next
// packet read starts at position 40 with the discontinuity flag. The newest packet is kept even
// when it alone exceeds the capacity.
void PacketQueue::Push(const void* data, UINT32 frames, DWORD flags) {
  if (frames == 0) return;
  std::lock_guard lock(m_mutex);
  Packet p;
  p.frames = frames;
  p.flags = flags;
  p.position = m_position;
  m_position += frames;
  if (data)
    p.bytes.assign(static_cast<const BYTE*>(data), static_cast<const BYTE*>(data) + std::size_t(frames) * m_blockAlign);
  else
    p.bytes.assign(std::size_t(frames) * m_blockAlign, 0);
  m_packets.push_back(std::move(p));
  m_queuedFrames += frames;
  // Keep within the buffer: the oldest sound goes first.
  while (m_queuedFrames > m_capacity && m_packets.size() - m_head > 1) {
    m_queuedFrames -= m_packets[m_head].frames;
    ++m_head;
    m_discontinuity = true;
  }
  // Reading only advances the head, so used slots pile up until they are over half of the vector:
  // with the head at 65 of 100 entries, 65 are erased and 35 move down.
  if (m_head > 64 && m_head * 2 > m_packets.size()) {
    m_packets.erase(m_packets.begin(), m_packets.begin() + static_cast<std::ptrdiff_t>(m_head));
    m_head = 0;
  }
}

UINT32 PacketQueue::QueuedFrames() {
  std::lock_guard lock(m_mutex);
  return m_queuedFrames + (m_acquired ? m_held.frames : 0);
}

void PacketQueue::Clear() {
  std::lock_guard lock(m_mutex);
  m_packets.clear();
  m_head = 0;
  m_queuedFrames = 0;
}

HRESULT PacketQueue::NextPacketFrames(UINT32* frames) {
  if (!frames) return E_POINTER;
  // While a packet is held the head is already past it, so this gives the size of the one behind
  // it.
  std::lock_guard lock(m_mutex);
  *frames = m_head < m_packets.size() ? m_packets[m_head].frames : 0;
  return S_OK;
}

HRESULT PacketQueue::Acquire(BYTE** data, UINT32* frames, DWORD* flags, UINT64* position) {
  if (!data || !frames || !flags) return E_POINTER;
  std::lock_guard lock(m_mutex);
  // Only one packet can be out at a time, since a second move into m_held would free the bytes the
  // caller still reads.
  if (m_acquired) return AUDCLNT_E_OUT_OF_ORDER;
  if (m_head >= m_packets.size()) {
    *data = nullptr;
    *frames = 0;
    *flags = 0;
    return AUDCLNT_S_BUFFER_EMPTY;
  }
  // The packet moves out of the queue so that a Push may reallocate freely.
  m_held = std::move(m_packets[m_head]);
  ++m_head;
  m_queuedFrames -= m_held.frames;
  if (m_discontinuity) {
    m_held.flags |= AUDCLNT_BUFFERFLAGS_DATA_DISCONTINUITY;
    m_discontinuity = false;
  }
  m_acquired = true;
  *data = m_held.bytes.data();
  *frames = m_held.frames;
  *flags = m_held.flags;
  if (position) *position = m_held.position;
  return S_OK;
}

HRESULT PacketQueue::ReleaseAcquired(UINT32 frames) {
  std::lock_guard lock(m_mutex);
  // A packet is consumed whole or not at all: of 480 held frames, 480 frees them, 0 puts them
  // back, and 200 is refused with the packet still held.
  if (!m_acquired) return frames == 0 ? S_OK : AUDCLNT_E_OUT_OF_ORDER;
  if (frames != 0 && frames != m_held.frames) return AUDCLNT_E_INVALID_SIZE;
  if (frames == 0) {
    // Nothing read: the packet goes back to the front.
    m_packets.insert(m_packets.begin() + static_cast<std::ptrdiff_t>(m_head), std::move(m_held));
    m_queuedFrames += m_packets[m_head].frames;
  }
  m_held = Packet{};
  m_acquired = false;
  return S_OK;
}

// --------------------------------------------------------------- topology

TopologyGraph ChainTopology(const std::vector<std::u16string>& subunits, std::shared_ptr<LevelControl> level,
                            const std::u16string& levelName) {
  TopologyGraph g;
  // 0: the endpoint's connector, 1: the adapter's, then the subunits, then the jack.
  TopologyPart endpoint;
  endpoint.type = Connector;
  endpoint.name = u"Endpoint";
  endpoint.connectorType = Software_Fixed;
  endpoint.flow = Out;
  endpoint.connectedTo = 1;
  TopologyPart adapter;
  adapter.type = Connector;
  adapter.name = u"Capture";
  adapter.connectorType = Software_Fixed;
  adapter.flow = In;
  adapter.connectedTo = 0;
  g.parts = {endpoint, adapter};
  // For subunits A and B the parts are 0 endpoint, 1 adapter, 2 A, 3 B, 4 jack, linked 1 to 2 to 3
  // to 4. The endpoint has no outgoing part and is left through connectedTo instead.
  int previous = 1;
  for (const auto& name : subunits) {
    TopologyPart part;
    part.type = Subunit;
    part.name = name;
    if (name == levelName) part.level = level;
    g.parts.push_back(part);
    int at = static_cast<int>(g.parts.size()) - 1;
    g.parts[static_cast<std::size_t>(previous)].outgoing.push_back(at);
    previous = at;
  }
  TopologyPart jack;
  jack.type = Connector;
  jack.name = u"Microphone";
  jack.connectorType = Physical_External;
  jack.flow = In;
  g.parts.push_back(jack);
  g.parts[static_cast<std::size_t>(previous)].outgoing.push_back(static_cast<int>(g.parts.size()) - 1);
  g.endpointConnectors = {0};
  return g;
}

// ---------------------------------------------------------- notifications

// One thread delivers every volume notification of the process, in order.
class NotificationQueue {
 public:
  // Never destroyed: the sound server's thread may still report a change
  // while the process exits.
  static NotificationQueue& Instance() {
    static NotificationQueue* queue = new NotificationQueue;
    return *queue;
  }

  void Post(std::weak_ptr<DeviceModel> device, VolumeState state, GUID context) {
    std::lock_guard lock(m_mutex);
    if (!m_started) {
      std::thread([this] { Run(); }).detach();
      m_started = true;
    }
    m_items.push_back({std::move(device), std::move(state), context});
    m_wake.notify_one();
  }

  // Until the thread has run, the stored id is the default one, which equals no running thread's
  // id, so the answer is false.
  bool OnThread() const { return std::this_thread::get_id() == m_threadId.load(); }

 private:
  struct Item {
    std::weak_ptr<DeviceModel> device;
    VolumeState state;
    GUID context;
  };

  void Run() {
    m_threadId = std::this_thread::get_id();
    std::unique_lock lock(m_mutex);
    for (;;) {
      m_wake.wait(lock, [this] { return !m_items.empty(); });
      Item item = std::move(m_items.front());
      m_items.pop_front();
      // Listeners run without the queue's lock, so they can cause further changes that call Post
      // without deadlock.
      lock.unlock();
      if (auto device = item.device.lock()) device->Deliver(item.state, item.context);
      lock.lock();
    }
  }

  std::mutex m_mutex;  // guards m_items and m_started
  std::condition_variable m_wake;
  std::deque<Item> m_items;
  bool m_started = false;
  std::atomic<std::thread::id> m_threadId{};
};

DeviceModel::DeviceModel(EDataFlow flow, std::u16string id) : m_flow(flow), m_id(std::move(id)) {}

HRESULT DeviceModel::Fault(const char*) { return S_OK; }

int DeviceModel::AddListener(Listener listener) {
  std::lock_guard lock(m_listenersMutex);
  // Tokens start at 1, which leaves 0 free to mean no listener.
  int token = m_nextToken++;
  m_listeners.emplace_back(token, std::move(listener));
  return token;
}

void DeviceModel::RemoveListener(int token) {
  {
    std::lock_guard lock(m_listenersMutex);
    std::erase_if(m_listeners, [token](const auto& entry) { return entry.first == token; });
  }
  // Wait out a delivery in flight, so the listener's owner may go away now.
  if (!NotificationQueue::Instance().OnThread()) std::lock_guard wait(m_deliveryMutex);
}

void DeviceModel::Changed(const VolumeState& state, const GUID& context) {
  NotificationQueue::Instance().Post(weak_from_this(), state, context);
}

void DeviceModel::Deliver(const VolumeState& state, const GUID& context) {
  std::lock_guard delivering(m_deliveryMutex);
  // The copy lets a listener add or remove listeners from its own callback without locking
  // m_listenersMutex twice or changing the list being walked.
  std::vector<Listener> listeners;
  {
    std::lock_guard lock(m_listenersMutex);
    for (auto& entry : m_listeners) listeners.push_back(entry.second);
  }
  for (auto& listener : listeners) listener(state, context);
}

bool OnNotificationThread() { return NotificationQueue::Instance().OnThread(); }

// ---------------------------------------------------------------- backend

namespace {
std::mutex g_backendMutex;
std::shared_ptr<AudioBackend> g_testBackend;  // guarded by g_backendMutex
}  // namespace

std::shared_ptr<AudioBackend> CurrentBackend() {
  {
    std::lock_guard lock(g_backendMutex);
    if (g_testBackend) return g_testBackend;
  }
  return PulseBackend::Instance();
}

void SetBackendForTesting(std::shared_ptr<AudioBackend> backend) {
  std::lock_guard lock(g_backendMutex);
  g_testBackend = std::move(backend);
}

}  // namespace coreaudio
