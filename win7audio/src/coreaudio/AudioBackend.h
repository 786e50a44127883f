#pragma once
// What a sound system must give the Core Audio layer. The COM objects of
// CoreAudio.h are written once over these models; a backend (PulseAudio, or
// the scriptable in-memory one) provides the endpoints behind them.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CoreAudio.h"

namespace coreaudio {

struct VolumeState {
  float master = 0.0f;
  BOOL muted = FALSE;
  std::vector<float> channels;
};

// A per-channel level in dB, such as a microphone boost.
class LevelControl {
 public:
  virtual ~LevelControl() = default;
  virtual HRESULT ChannelCount(UINT* count) = 0;
  virtual HRESULT Range(UINT channel, float* minDb, float* maxDb, float* stepDb) = 0;
  virtual HRESULT Level(UINT channel, float* db) = 0;
  virtual HRESULT SetLevel(UINT channel, float db) = 0;
};

// One part of a device topology graph. Connectors join two parts across
// topologies; parts lead on to their outgoing parts.
struct TopologyPart {
  PartType type = Subunit;
  std::u16string name;
  std::vector<int> outgoing;  // indices into the graph
  // Connectors only.
  ConnectorType connectorType = Unknown_Connector;
  DataFlow flow = In;
  int connectedTo = -1;  // index of the connector on the other side, -1 for none
  // Parts that control a level.
  std::shared_ptr<LevelControl> level;
};

struct TopologyGraph {
  std::vector<TopologyPart> parts;
  std::vector<int> endpointConnectors;  // the endpoint topology's connectors
};

// A capture topology as sound cards show it: the endpoint's connector, the
// adapter's connector, the named subunits in a row (the one named levelName
// controls `level`), then the unconnected jack.
TopologyGraph ChainTopology(const std::vector<std::u16string>& subunits, std::shared_ptr<LevelControl> level,
                            const std::u16string& levelName);

// The recorded sound on its way to the capture client: packets in order,
// bounded by the buffer the client asked for. Filled by a backend thread,
// drained by the client's thread.
class PacketQueue {
 public:
  PacketQueue(UINT32 blockAlign, UINT32 capacityFrames);

  // Appends one packet; drops the oldest ones when the buffer is full.
  void Push(const void* data, UINT32 frames, DWORD flags);
  // Drops everything queued (on Stop of a loopback stream nothing is kept).
  void Clear();

  HRESULT NextPacketFrames(UINT32* frames);
  HRESULT Acquire(BYTE** data, UINT32* frames, DWORD* flags, UINT64* position);
  HRESULT ReleaseAcquired(UINT32 frames);
  UINT32 CapacityFrames() const { return m_capacity; }
  UINT32 QueuedFrames();  // the packet held by GetBuffer included

 private:
  struct Packet {
    std::vector<BYTE> bytes;
    UINT32 frames = 0;
    DWORD flags = 0;
    UINT64 position = 0;
  };

  const UINT32 m_blockAlign;
  const UINT32 m_capacity;
  std::mutex m_mutex;  // guards everything below
  std::vector<Packet> m_packets;
  std::size_t m_head = 0;  // first queued packet in m_packets
  UINT32 m_queuedFrames = 0;
  UINT64 m_position = 0;        // frames recorded so far
  bool m_discontinuity = false;  // packets were dropped before the next one
  bool m_acquired = false;       // the head packet is held by GetBuffer
  Packet m_held;
};

// A started or stopped recording stream of a backend.
class StreamModel {
 public:
  virtual ~StreamModel() = default;
  virtual HRESULT Start() = 0;
  virtual HRESULT Stop() = 0;
};

struct StreamRequest {
  bool loopback = false;
  WAVEFORMATEXTENSIBLE format{};
  std::shared_ptr<PacketQueue> queue;
};

// One endpoint. Calls may come from any thread.
class DeviceModel : public std::enable_shared_from_this<DeviceModel> {
 public:
  using Listener = std::function<void(const VolumeState&, const GUID& context)>;

  DeviceModel(EDataFlow flow, std::u16string id);
  virtual ~DeviceModel() = default;

  EDataFlow Flow() const { return m_flow; }
  const std::u16string& Id() const { return m_id; }

  // A scripted failure for the named call ("IAudioClient::Start"), S_OK for none.
  virtual HRESULT Fault(const char* call);

  virtual HRESULT GetVolume(VolumeState* state) = 0;
  virtual HRESULT SetMasterVolume(float level, const GUID& context) = 0;
  virtual HRESULT SetMute(BOOL mute, const GUID& context) = 0;
  virtual TopologyGraph Topology() = 0;
  virtual HRESULT MixFormat(WAVEFORMATEXTENSIBLE* format) = 0;
  virtual HRESULT OpenStream(const StreamRequest& request, std::unique_ptr<StreamModel>* stream) = 0;

  // Volume and mute changes, from this process or another. Delivered on the
  // layer's notification thread; RemoveListener waits for a delivery in flight
  // unless called from that thread.
  int AddListener(Listener listener);
  void RemoveListener(int token);

  // COM objects that hold this endpoint, for tests of teardown.
  int ObjectCount() const { return m_objects.load(); }
  void ObjectCreated() { ++m_objects; }
  void ObjectDestroyed() { --m_objects; }

 protected:
  // Called by the backend whenever the volume or mute changed.
  void Changed(const VolumeState& state, const GUID& context);

 private:
  const EDataFlow m_flow;
  const std::u16string m_id;
  std::atomic<int> m_objects{0};
  std::mutex m_listenersMutex;  // guards the two fields below
  std::vector<std::pair<int, Listener>> m_listeners;
  int m_nextToken = 1;
  std::mutex m_deliveryMutex;  // held while listeners run
  friend class NotificationQueue;
  void Deliver(const VolumeState& state, const GUID& context);
};

class AudioBackend {
 public:
  virtual ~AudioBackend() = default;
  // E_NOTFOUND when there is no such endpoint; another failure when the sound
  // system cannot be reached.
  virtual HRESULT DefaultDevice(EDataFlow flow, std::shared_ptr<DeviceModel>* device) = 0;
};

// True on the thread that delivers volume notifications.
bool OnNotificationThread();

// The backend new enumerators use: PulseAudio unless a test installed another.
std::shared_ptr<AudioBackend> CurrentBackend();
// Null restores PulseAudio. Objects made before keep their backend.
void SetBackendForTesting(std::shared_ptr<AudioBackend> backend);

}  // namespace coreaudio
