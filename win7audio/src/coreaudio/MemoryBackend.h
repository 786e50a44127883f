#pragma once
// An in-memory sound system that tests script: endpoints with a volume, a mute
// state, a mix format and a topology graph, scripted failures of any call, and
// sound "played" on a render endpoint that its loopback streams record.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "AudioBackend.h"

namespace coreaudio {

// A level part such as a microphone boost; every channel starts at the minimum.
class MemoryLevel final : public LevelControl {
 public:
  MemoryLevel(UINT channels, float minDb, float maxDb, float stepDb);

  HRESULT ChannelCount(UINT* count) override;
  HRESULT Range(UINT channel, float* minDb, float* maxDb, float* stepDb) override;
  HRESULT Level(UINT channel, float* db) override;
  HRESULT SetLevel(UINT channel, float db) override;

  float LevelOf(UINT channel);
  // Scripted results of the next calls; S_OK restores normal answers.
  void SetChannelCountResult(HRESULT hr, UINT count);
  void SetRangeResult(HRESULT hr);
  void SetLevelResult(HRESULT hr);

 private:
  std::mutex m_mutex;  // guards everything below
  UINT m_channels;
  float m_min, m_max, m_step;
  std::vector<float> m_levels;
  HRESULT m_countResult = S_OK;
  HRESULT m_rangeResult = S_OK;
  HRESULT m_levelResult = S_OK;
};

class MemoryEndpoint final : public DeviceModel {
 public:
  MemoryEndpoint(EDataFlow flow, std::u16string id);

  // --- scripting
  // The named call ("IAudioClient::Initialize", "IMMDevice::Activate", ...)
  // returns hr from now on; S_OK clears it.
  void SetFault(const std::string& call, HRESULT hr);
  void SetMixFormat(const WAVEFORMATEXTENSIBLE& format);
  static WAVEFORMATEXTENSIBLE FloatFormat(DWORD rate, WORD channels);
  static WAVEFORMATEXTENSIBLE PcmFormat(DWORD rate, WORD channels, WORD bits);
  void SetTopology(TopologyGraph graph);
  // Another program changes the volume or mute: listeners hear of it.
  void SetVolumeExternally(float level, BOOL mute);
  // Sound "played" now: every started loopback (or capture) stream records it.
  // Returns how many streams took it.
  int Play(const void* data, UINT32 frames, DWORD flags = 0);
  int StartedStreams();
  // Frames recorded and not yet taken by the streams' clients.
  UINT32 PendingFrames();

  float Volume();
  BOOL Muted();

  // --- DeviceModel
  HRESULT Fault(const char* call) override;
  HRESULT GetVolume(VolumeState* state) override;
  HRESULT SetMasterVolume(float level, const GUID& context) override;
  HRESULT SetMute(BOOL mute, const GUID& context) override;
  TopologyGraph Topology() override;
  HRESULT MixFormat(WAVEFORMATEXTENSIBLE* format) override;
  HRESULT OpenStream(const StreamRequest& request, std::unique_ptr<StreamModel>* stream) override;

 private:
  class Stream;
  VolumeState StateLocked() const;

  std::mutex m_mutex;  // guards everything below
  std::map<std::string, HRESULT> m_faults;
  float m_volume = 0.5f;
  BOOL m_muted = FALSE;
  WAVEFORMATEXTENSIBLE m_format;
  TopologyGraph m_topology;
  std::vector<Stream*> m_streams;  // open streams; each removes itself
};

class MemoryBackend final : public AudioBackend {
 public:
  // Adds an endpoint; the first of each flow becomes the default.
  std::shared_ptr<MemoryEndpoint> AddEndpoint(EDataFlow flow, const std::u16string& id);
  void SetDefault(EDataFlow flow, std::shared_ptr<MemoryEndpoint> endpoint);  // null: none
  // A sound system that cannot be reached: every lookup fails with hr.
  void SetUnreachable(HRESULT hr);

  HRESULT DefaultDevice(EDataFlow flow, std::shared_ptr<DeviceModel>* device) override;

 private:
  std::mutex m_mutex;  // guards everything below
  std::shared_ptr<MemoryEndpoint> m_render, m_capture;
  HRESULT m_unreachable = S_OK;
};

}  // namespace coreaudio
