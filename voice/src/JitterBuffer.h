#pragma once
// Jitter buffer: received stream packets wait in arrival order until their time has come. One manager
// thread visits every registered buffer about once a millisecond while any holds packets, and lets each
// play at most one packet; with every queue empty it sleeps until a packet comes (or an idle reset is due).
// Timing compares packet timestamps with the tick count, relative to a base set at each talk spurt.

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "XBase.h"

class AudioJitterBufferMgr;

class AudioJitterBuffer : public XDataPool {
 public:
  AudioJitterBuffer() : XDataPool(0) {}
  ~AudioJitterBuffer() override = default;

  virtual int AddToManager();
  virtual int RemoveFromManager();
  // Any thread: queues a copy (after the purge rule). Packets shorter than a stream header are refused.
  virtual void InputPacket(const void* packet, int length);
  // Milliseconds between the first and the last queued packet; 0 with fewer than two.
  virtual int GetDepth();
  // Manager thread: plays at most one packet; true when one was played.
  virtual bool Service();
  // Manager thread: the queue is empty and no idle reset is pending, so only a new packet gives work.
  bool IsIdle();

 protected:
  virtual void PlayOut(const unsigned char* packet, int length) = 0;
  virtual uint32_t GetReferenceTime() = 0;
  virtual bool IsReferenceRunning() = 0;

 private:
  bool IsStarted() const { return m_baseTimestamp != 0 || m_baseTick != 0; }
  void SetNotStarted() { m_baseTimestamp = m_baseTick = 0; }

  // Manager thread only (under the queue lock).
  uint32_t m_baseTimestamp = 0;
  uint32_t m_baseTick = 0;
  uint32_t m_lastPlayTick = 0;
  uint16_t m_lastSequence = 0;
  // Set while registered; woken by each input.
  std::atomic<AudioJitterBufferMgr*> m_manager{nullptr};
  friend class AudioJitterBufferMgr;
};

class AudioJitterBufferMgr : public XThreadBase {
 public:
  AudioJitterBufferMgr() = default;
  ~AudioJitterBufferMgr() override;
  virtual int Start();
  virtual void Stop();
  virtual void AddBuffer(AudioJitterBuffer* buffer);
  // After it returns the buffer is not serviced again.
  virtual int RemoveBuffer(AudioJitterBuffer* buffer);
  // One pass over every buffer, as the thread makes it; for tests that drive time themselves.
  bool ServiceOnceForTesting();
  bool IsRunning() const { return m_running; }
  // Any thread: there may be work (a packet came, or the thread must stop).
  void Wake();

 protected:
  void Run() override;

 private:
  enum class Next { kNow, kTick, kIdleReset, kInput };
  Next Pass();

  std::atomic<bool> m_running{false};
  std::mutex m_wakeLock;
  std::condition_variable m_wakeCv;
  bool m_woken = false;  // guarded by m_wakeLock
  XCritSec m_lock;
  XListPtr m_buffers;  // guarded by m_lock
};
