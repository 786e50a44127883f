/*
 * Implements the engine's list, buffer queue, rate meter, wake-up signal, thread base and clock.
 * XDataPool stores its buffers in an XListPtr and adds the ownership and locking the list lacks.
 * XBitrate measures its windows with XGetTickCount, so a replaced tick source drives it too. Most
 * allocation failures surface as a result or a dropped item, not as an exception.
 */
#include "XBase.h"

#include <chrono>
#include <cstring>
#include <new>

// --- XListPtr ---------------------------------------------------------------------------------------------

XListPtr::XListPtr() : m_head{nullptr, &m_head, &m_head} {}

XListPtr::~XListPtr() { Clear(); }

// The sentinel gives every position two neighbours, so an empty list needs no special case. When
// allocation fails the links and the count stay as they were.
XListPtr::iterator XListPtr::Insert(iterator pos, void* p) {
  Node* next = pos.m_node;
  Node* n = new (std::nothrow) Node{p, next->prev, next};
  if (!n) return End();
  next->prev->next = n;
  next->prev = n;
  ++m_count;
  return iterator(n);
}

XListPtr::iterator XListPtr::Erase(iterator pos) {
  Node* n = pos.m_node;
  // Erasing the sentinel is refused, which makes PopFront harmless on an empty list.
  if (n == &m_head) return End();
  Node* next = n->next;
  n->prev->next = next;
  next->prev = n->prev;
  delete n;
  --m_count;
  return iterator(next);
}

XListPtr::iterator XListPtr::Find(const void* p) const {
  for (iterator it = Begin(); it != End(); ++it)
    if (*it == p) return it;
  return End();
}

// Takes out the first match only and does not free what it points to.
bool XListPtr::Remove(const void* p) {
  iterator it = Find(p);
  if (it == End()) return false;
  Erase(it);
  return true;
}

void XListPtr::Clear() {
  while (m_count) Erase(Begin());
}

// --- XDataPool --------------------------------------------------------------------------------------------

XDataPool::~XDataPool() { Clear(); }

// Empty input is ignored, and a buffer that cannot be allocated is dropped without notice. The
// headroom bytes after the copy are left uninitialised.
void XDataPool::Push(const void* data, int length) {
  if (!data || length <= 0) return;
  XAutoLock lock(m_lock);
  auto* block = new (std::nothrow) unsigned char[static_cast<size_t>(length) + static_cast<size_t>(m_headroom)];
  if (!block) return;
  std::memcpy(block, data, static_cast<size_t>(length));
  auto* buffer = new (std::nothrow) XDataBuffer(block, length);
  if (!buffer) {
    delete[] block;
    return;
  }
  const int before = m_list.Count();
  m_list.PushBack(buffer);
  // PushBack returns nothing, so an unchanged count is the sign that no node was added and the
  // buffer is still ours to free.
  if (m_list.Count() == before) delete buffer;
}

// The pointer leads into the queued buffer and is valid until that buffer is removed. The lock is
// re-entrant, so a caller holding it may go on to call PopFront.
bool XDataPool::PeekFront(unsigned char*& data, int& length) {
  if (m_list.Count() == 0) return false;
  auto* b = static_cast<XDataBuffer*>(m_list.Front());
  data = b->Data();
  length = b->Length();
  return true;
}

bool XDataPool::PeekBack(unsigned char*& data, int& length) {
  if (m_list.Count() == 0) return false;
  auto* b = static_cast<XDataBuffer*>(m_list.Back());
  data = b->Data();
  length = b->Length();
  return true;
}

void XDataPool::PopFront() {
  XAutoLock lock(m_lock);
  if (m_list.Count() == 0) return;
  delete static_cast<XDataBuffer*>(m_list.Front());
  m_list.PopFront();
}

int XDataPool::Count() {
  XAutoLock lock(m_lock);
  return m_list.Count();
}

void XDataPool::Clear() {
  XAutoLock lock(m_lock);
  while (m_list.Count()) {
    delete static_cast<XDataBuffer*>(m_list.Front());
    m_list.PopFront();
  }
}

// Ownership passes out with the pointer, so the data can be used without holding the lock.
XDataPool::XDataBuffer* XDataPool::TakeFront() {
  XAutoLock lock(m_lock);
  if (m_list.Count() == 0) return nullptr;
  auto* b = static_cast<XDataBuffer*>(m_list.Front());
  m_list.PopFront();
  return b;
}

// --- XBitrate ---------------------------------------------------------------------------------------------

XBitrate::XBitrate() : m_windowStart(XGetTickCount()) {}

XBitrate::~XBitrate() {
  m_bytes = 0;
  m_windowStart = 0;
}

int XBitrate::GetBitrate() {
  const uint32_t now = XGetTickCount();
  const uint32_t elapsed = now - m_windowStart;
  if (elapsed >= 2000) {
    // Bits per millisecond equal kilobits per second: 32000 bytes in 2000 ms give 128. The 64-bit
    // product avoids overflow. Until the first window ends the result is 0, and later calls within
    // a window repeat the last rate.
    m_rate = static_cast<int>(static_cast<int64_t>(m_bytes) * 8 / elapsed);
    m_bytes = 0;
    m_windowStart = now;
  }
  return m_rate;
}

// --- XWakeup ---------------------------------------------------------------------------------------------

void XWakeup::Set() {
  {
    std::lock_guard<std::mutex> g(m_lock);
    // Several Sets before one Wait merge into a single wake-up.
    m_set = true;
  }
  m_cv.notify_one();
}

void XWakeup::Wait() {
  std::unique_lock<std::mutex> g(m_lock);
  // The condition filters out spurious wake-ups.
  m_cv.wait(g, [this] { return m_set; });
  m_set = false;
}

// --- XThreadBase ------------------------------------------------------------------------------------------

XThreadBase::~XThreadBase() {
  // An owner that forgot Wait must not leave a joinable thread behind (std::terminate).
  if (m_thread.joinable()) m_thread.detach();
}

bool XThreadBase::Start() {
  // A thread that has finished but was not collected by Wait still counts as started, so a new Run
  // needs Wait first.
  if (m_thread.joinable()) return true;
  // Reset before the thread exists, so a short Run cannot signal before the reset.
  {
    std::lock_guard<std::mutex> g(m_doneLock);
    m_finished = false;
  }
  try {
    m_thread = std::thread([this] {
      Run();
      std::lock_guard<std::mutex> g(m_doneLock);
      m_finished = true;
      m_doneCv.notify_all();
    });
  } catch (const std::system_error&) {
    std::lock_guard<std::mutex> g(m_doneLock);
    // Lets a later Wait return at once although no thread exists.
    m_finished = true;
    return false;
  }
  // Raising priority needs privileges on Linux; audio threads keep the default policy.
  return true;
}

// Returns immediately if nothing was started. Joining also clears the handle, so Start can be used
// again.
void XThreadBase::Wait() {
  {
    std::unique_lock<std::mutex> g(m_doneLock);
    m_doneCv.wait(g, [this] { return m_finished; });
  }
  if (m_thread.joinable()) {
    if (m_thread.get_id() == std::this_thread::get_id())
      m_thread.detach();
    else
      m_thread.join();
  }
}

// --- time -------------------------------------------------------------------------------------------------

namespace {
// Null selects the steady clock.
std::atomic<uint32_t (*)()> g_tickSource{nullptr};
}

// Subtract two ticks as unsigned values: the elapsed time then stays right across the wrap, after
// about 49.7 days.
uint32_t XGetTickCount() {
  if (auto* source = g_tickSource.load()) return source();
  using namespace std::chrono;
  return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void XSetTickSourceForTesting(uint32_t (*source)()) { g_tickSource = source; }

// Reads the steady clock directly, so a replaced tick source does not affect it.
int64_t GetMicroseconds() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

void XSleep(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

uint16_t SeqLater(uint16_t a, uint16_t b) {
  // The cast back to 16 bits does the wrap: a = 2, b = 65535 gives 3, so a is later; swapped, it
  // gives 65533 and b is returned.
  const uint16_t ahead = static_cast<uint16_t>(a - b);
  return (ahead >= 1 && ahead <= 32767) ? a : b;
}
