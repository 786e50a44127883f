/*
 * Keeps a copy of each volume notification under one mutex, so that the thread delivering it and
 * the test thread can meet. OnNotify appends and wakes the waiters; the waits return false after
 * five seconds, and SeenSoFar returns a snapshot that can be read without the lock.
 */
#pragma once
// Collects endpoint volume notifications; a test waits for them with a bounded wait.

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

#include "coreaudio/CoreAudio.h"

class VolumeWatcher final : public coreaudio::IAudioEndpointVolumeCallback {
 public:
  struct Seen {
    GUID context;
    BOOL muted;
    float master;
    std::vector<float> channels;
  };

  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  // Counts nothing, so a Release never destroys the watcher: its owner must keep it alive for as
  // long as notifications can arrive.
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT OnNotify(coreaudio::PAUDIO_VOLUME_NOTIFICATION_DATA data) override {
    std::lock_guard lock(m_mutex);
    Seen s{data->guidEventContext, data->bMuted, data->fMasterVolume,
           std::vector<float>(data->afChannelVolumes, data->afChannelVolumes + data->nChannels)};
    m_seen.push_back(s);
    m_arrived.notify_all();
    return S_OK;
  }

  bool WaitFor(std::size_t count) {
    std::unique_lock lock(m_mutex);
    // Nothing is consumed: after two notifications WaitFor(2) returns at once, however often it is
    // called.
    return m_arrived.wait_for(lock, std::chrono::seconds(5), [&] { return m_seen.size() >= count; });
  }
  // Waits, bounded, for a notification whose master volume is near `level`.
  bool WaitForLevel(float level) {
    std::unique_lock lock(m_mutex);
    return m_arrived.wait_for(lock, std::chrono::seconds(5), [&] {
      for (const Seen& s : m_seen)
        if (std::fabs(s.master - level) < 0.01f) return true;
      return false;
    });
  }
  std::vector<Seen> SeenSoFar() {
    std::lock_guard lock(m_mutex);
    return m_seen;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_arrived;
  std::vector<Seen> m_seen;
};
