/*
 * Plays queued audio packets on schedule. InputPacket queues a packet and wakes the manager
 * thread, whose Run loop calls Pass; Pass calls Service on each registered buffer, and Run sleeps
 * for as long as the most urgent answer allows. Service holds the front packet until as much tick
 * time has passed since the base as its timestamp lies beyond it. Pass takes m_lock before any
 * queue lock, while m_wakeLock guards just the wake flag.
 */
#include "JitterBuffer.h"

#include "Engine.h"
#include "StreamPacket.h"

namespace {
constexpr uint32_t kPurgeDepthMs = 1200;
constexpr int kPurgeCount = 60;
constexpr uint32_t kIdleResetMs = 20;
constexpr uint32_t kRebaseGapMs = 40;

// Holds a pool's own (re-entrant) lock for a scope.
class PoolLock {
 public:
  explicit PoolLock(XDataPool& pool) : m_pool(pool) { m_pool.Lock(); }
  PoolLock(const PoolLock&) = delete;
  PoolLock& operator=(const PoolLock&) = delete;
  ~PoolLock() { m_pool.Unlock(); }

 private:
  XDataPool& m_pool;
};

uint32_t TimestampOf(const unsigned char* p, int length) {
  return length >= XStreamHeader::Size() ? XStreamHeader::Read(p).Timestamp() : 0;
}
}  // namespace

int AudioJitterBuffer::AddToManager() {
  TheJitterBufferMgr().AddBuffer(this);
  return 0;
}

int AudioJitterBuffer::RemoveFromManager() { return TheJitterBufferMgr().RemoveBuffer(this); }

void AudioJitterBuffer::InputPacket(const void* packet, int length) {
  // Every queued packet is read for its header, so shorter ones are refused here.
  if (!packet || length < XStreamHeader::Size()) return;
  // The purge needs both limits, 1200 ms of depth and 60 packets, and runs before Push, so the new
  // packet survives it. A negative depth from reordered packets becomes huge in the cast, leaving
  // the count alone to decide.
  if (static_cast<uint32_t>(GetDepth()) >= kPurgeDepthMs && Count() >= kPurgeCount) Clear();
  Push(packet, length);
  if (AudioJitterBufferMgr* manager = m_manager.load()) manager->Wake();
}

int AudioJitterBuffer::GetDepth() {
  PoolLock lock(*this);
  if (Count() < 2) return 0;
  unsigned char *front, *back;
  int frontLength, backLength;
  if (!PeekFront(front, frontLength) || !PeekBack(back, backLength)) return 0;
  return static_cast<int>(TimestampOf(back, backLength) - TimestampOf(front, frontLength));
}

bool AudioJitterBuffer::Service() {
  const uint32_t now = XGetTickCount();
  if (Count() == 0) {
    if (now - m_lastPlayTick > kIdleResetMs) SetNotStarted();
    return false;
  }
  const int depth = GetDepth();
  PoolLock lock(*this);
  unsigned char* p;
  int length;
  if (!PeekFront(p, length)) return false;
  // A new spurt starts only once two packets are queued, which gives a small reserve.
  if (!IsStarted() && Count() == 1) return false;
  const XStreamHeader h = XStreamHeader::Read(p);
  const uint32_t t = h.Timestamp();
  const uint16_t s = h.Sequence();
  bool referenceRunning = false;
  if (h.Marker() && IsReferenceRunning()) {
    referenceRunning = true;
    const uint32_t r = GetReferenceTime();
    // With the reference at 4900, a marker packet stamped 5000 is 100 ms ahead and waits; from 20
    // ms on it may play. Unsigned subtraction with a signed test keeps this right when timestamps
    // wrap.
    const uint32_t ahead = t - r;
    if (static_cast<int32_t>(ahead) >= 0 && ahead >= 21 && ahead <= 1199) {
      SetNotStarted();
      return false;
    }
  }
  if (!IsStarted()) {
    m_baseTimestamp = t;
    m_baseTick = now;
  } else {
    const bool gap = h.Marker() || s != static_cast<uint16_t>(m_lastSequence + 1);
    // After a gap and 40 ms without playing, the old base no longer fits, so this packet plays at
    // once and sets a new one.
    const bool rebase = referenceRunning || (gap && now - m_lastPlayTick >= kRebaseGapMs);
    // Compared as signed offsets: a reordered packet older than the base is late and plays at once;
    // as unsigned numbers it would count as early forever and hold the queue until the purge depth.
    const bool early = static_cast<int32_t>(t - m_baseTimestamp) > static_cast<int32_t>(now - m_baseTick);
    // With base 1000 set at tick 50000, a packet stamped 1060 waits until tick 50060, unless the
    // queue spans 1200 ms.
    if (early && !rebase && depth < static_cast<int>(kPurgeDepthMs)) return false;
    if (rebase) {
      m_baseTimestamp = t;
      m_baseTick = now;
    }
  }
  PlayOut(p, length);
  m_lastSequence = s;
  m_lastPlayTick = now;
  PopFront();
  return true;
}

bool AudioJitterBuffer::IsIdle() { return Count() == 0 && !IsStarted(); }

AudioJitterBufferMgr::~AudioJitterBufferMgr() { Stop(); }

int AudioJitterBufferMgr::Start() {
  // Set before the thread starts, or Run could see false and end at once.
  m_running = true;
  if (!XThreadBase::Start()) {
    m_running = false;
    return -1;
  }
  return 0;
}

void AudioJitterBufferMgr::Stop() {
  m_running = false;
  Wake();
  XThreadBase::Wait();
}

void AudioJitterBufferMgr::Wake() {
  {
    // Setting the flag under the lock keeps a wake from falling between the waiter's test and its
    // sleep.
    std::lock_guard<std::mutex> hold(m_wakeLock);
    m_woken = true;
  }
  m_wakeCv.notify_one();
}

void AudioJitterBufferMgr::AddBuffer(AudioJitterBuffer* buffer) {
  {
    XAutoLock lock(m_lock);
    if (!buffer || m_buffers.Find(buffer) != m_buffers.End()) return;
    m_buffers.PushBack(buffer);
    buffer->m_manager = this;
  }
  Wake();  // it may hold packets already
}

int AudioJitterBufferMgr::RemoveBuffer(AudioJitterBuffer* buffer) {
  // Pass holds the same lock throughout, so removal waits for a running pass to end.
  XAutoLock lock(m_lock);
  if (!m_buffers.Remove(buffer)) return -1;
  buffer->m_manager = nullptr;
  return 0;
}

// Returns the most urgent need of all buffers, in the order kNow, kTick, kIdleReset, kInput; a
// later buffer never lowers it.
AudioJitterBufferMgr::Next AudioJitterBufferMgr::Pass() {
  XAutoLock lock(m_lock);
  Next next = Next::kInput;
  for (auto it = m_buffers.Begin(); it != m_buffers.End(); ++it) {
    auto* buffer = static_cast<AudioJitterBuffer*>(*it);
    if (buffer->Service()) {
      next = Next::kNow;
    } else if (buffer->Count() > 0) {
      if (next != Next::kNow) next = Next::kTick;
    } else if (!buffer->IsIdle() && next == Next::kInput) {
      next = Next::kIdleReset;
    }
  }
  return next;
}

bool AudioJitterBufferMgr::ServiceOnceForTesting() { return Pass() == Next::kNow; }

void AudioJitterBufferMgr::Run() {
  while (m_running) {
    {
      std::lock_guard<std::mutex> hold(m_wakeLock);
      m_woken = false;  // an input from here on is seen by the pass or ends the wait below
    }
    const Next next = Pass();
    if (next == Next::kNow) continue;
    std::unique_lock<std::mutex> hold(m_wakeLock);
    const auto woken = [this] { return m_woken || !m_running; };
    if (next == Next::kTick) {
      m_wakeCv.wait_for(hold, std::chrono::milliseconds(1), woken);
    } else if (next == Next::kIdleReset) {
      // Service resets only after more than 20 ms, so waking at 20 would be too early.
      m_wakeCv.wait_for(hold, std::chrono::milliseconds(kIdleResetMs + 1), woken);
    } else {
      m_wakeCv.wait(hold, woken);
    }
  }
}
