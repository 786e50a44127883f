/*
 * Supplies the helpers around stream packets: fan-out to sinks under a lock, codec id tables,
 * packet timestamps, level metering and a reusable buffer.
 */
#include "StreamPacket.h"

#include <algorithm>
#include <cstdlib>
#include <new>

void XStreamOutMgr::WriteStream(const void* data, int length) {
  // Held during the callbacks, so once RemoveStreamOut returns on another thread, no write to that
  // sink is still running.
  XAutoLock lock(m_lock);
  for (auto it = m_sinks.Begin(); it != m_sinks.End(); ++it) static_cast<AUDIO_StreamOut*>(*it)->WriteStream(data, length);
}

// Null and repeated sinks are ignored, yet the result is still 0.
int XStreamOutMgr::AddStreamOut(AUDIO_StreamOut* sink) {
  XAutoLock lock(m_lock);
  if (sink && m_sinks.Find(sink) == m_sinks.End()) m_sinks.PushBack(sink);
  return 0;
}

int XStreamOutMgr::RemoveStreamOut(AUDIO_StreamOut* sink) {
  XAutoLock lock(m_lock);
  m_sinks.Remove(sink);
  return 0;
}

bool IsLocalCodec(int id) {
  switch (id) {
    case 0: case 1: case 4: case 5: case 7: case 8: case 9: case 36: case 50: case 54: case 56:
      return false;
    default:
      return !((id >= 27 && id <= 31) || (id >= 39 && id <= 48));
  }
}

int RateModeBitRate(int id) {
  static const int k8k[] = {4750, 5150, 5900, 6700, 7400, 7950, 10200, 12200};
  static const int k16k[] = {7000, 9000, 12000, 14000, 16000, 18000, 20000, 23000, 24000};
  if (id >= 10 && id <= 17) return k8k[id - 10];
  if (id >= 18 && id <= 26) return k16k[id - 18];
  return 0;
}

// Ticks 1000, 1000, 1001, 1020 give 1000, 1001, 1002, 1020: a stamp level with or ahead of the
// clock advances by 1 until the clock overtakes it. The signed difference keeps this right across
// the 32-bit wrap.
uint32_t StreamClock::Next() {
  const uint32_t now = XGetTickCount();
  if (now - lastTick >= 120) {
    timestamp = now;
  } else {
    const auto ahead = static_cast<int32_t>(timestamp - now);
    timestamp = ahead >= 0 ? timestamp + 1 : now;
  }
  lastTick = now;
  return timestamp;
}

int MeasureLevel(const short* samples, int count) {
  int peak = 0;
  // Widening to int first lets -32768 become 32768, which gives level 10.
  for (int i = 0; i < count; ++i) peak = std::max(peak, std::abs(static_cast<int>(samples[i])));
  if (count <= 0 || peak < 1000) return 0;
  return peak / 3277 + 1;
}

// Old content is not carried over, and earlier Data pointers become invalid. On failure the old
// buffer stays.
bool GrowBuffer::Reserve(int size) {
  if (size <= m_capacity) return true;
  auto* p = new (std::nothrow) unsigned char[static_cast<size_t>(size)];
  if (!p) return false;
  delete[] m_data;
  m_data = p;
  m_capacity = size;
  return true;
}
