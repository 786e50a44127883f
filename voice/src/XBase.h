#pragma once
// The voice engine's own small foundation: lock and guard, pointer list, byte-buffer queue, bit-rate
// meter, thread base and time functions. The engine uses no shared runtime of the suite.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

// Re-entrant for the owning thread, like the platform critical section it stands for.
class XCritSec {
 public:
  XCritSec() = default;
  XCritSec(const XCritSec&) = delete;
  XCritSec& operator=(const XCritSec&) = delete;
  virtual ~XCritSec() = default;
  void Lock() { m_mutex.lock(); }
  void Unlock() { m_mutex.unlock(); }

 private:
  std::recursive_mutex m_mutex;
};

class XAutoLock {
 public:
  explicit XAutoLock(XCritSec& cs) : m_cs(&cs) { m_cs->Lock(); }
  XAutoLock(const XAutoLock&) = delete;
  XAutoLock& operator=(const XAutoLock&) = delete;
  ~XAutoLock() { m_cs->Unlock(); }

 private:
  XCritSec* m_cs;
};

// Circular doubly linked list of untyped pointers around a sentinel; never owns the elements.
// Not locked: its owner guards it.
class XListPtr {
  struct Node {
    void* value;
    Node* prev;
    Node* next;
  };

 public:
  class iterator {
   public:
    iterator() = default;
    void* operator*() const { return m_node->value; }
    iterator& operator++() {
      m_node = m_node->next;
      return *this;
    }
    iterator operator++(int) {
      iterator old = *this;
      m_node = m_node->next;
      return old;
    }
    bool operator==(const iterator& o) const { return m_node == o.m_node; }
    bool operator!=(const iterator& o) const { return m_node != o.m_node; }

   private:
    friend class XListPtr;
    explicit iterator(Node* n) : m_node(n) {}
    Node* m_node = nullptr;
  };

  XListPtr();
  XListPtr(const XListPtr&) = delete;
  XListPtr& operator=(const XListPtr&) = delete;
  virtual ~XListPtr();

  iterator Begin() const { return iterator(m_head.next); }
  iterator End() const { return iterator(const_cast<Node*>(&m_head)); }
  void* Front() const { return m_head.next->value; }
  void* Back() const { return m_head.prev->value; }
  void PushFront(void* p) { Insert(Begin(), p); }
  void PushBack(void* p) { Insert(End(), p); }
  void PopFront() { Erase(Begin()); }
  void PopBack() {
    if (m_count) Erase(iterator(m_head.prev));
  }
  // Inserts before `pos`; returns the new element's position (End when allocation failed).
  iterator Insert(iterator pos, void* p);
  // Removes the element at `pos`; returns the next position.
  iterator Erase(iterator pos);
  int Count() const { return m_count; }
  iterator Find(const void* p) const;
  bool Remove(const void* p);
  void Clear();

 private:
  Node m_head;
  int m_count = 0;
};

// FIFO queue of copied byte buffers with its own lock. Each block has `headroom` spare bytes so its
// owner can grow the content in place.
class XDataPool {
 public:
  class XDataBuffer {
   public:
    XDataBuffer(unsigned char* data, int length) : m_data(data), m_length(length) {}
    XDataBuffer(const XDataBuffer&) = delete;
    XDataBuffer& operator=(const XDataBuffer&) = delete;
    virtual ~XDataBuffer() { delete[] m_data; }
    unsigned char* Data() const { return m_data; }
    int Length() const { return m_length; }

   private:
    unsigned char* m_data;
    int m_length;
  };

  explicit XDataPool(int headroom = 0) : m_headroom(headroom < 0 ? 0 : headroom) {}
  XDataPool(const XDataPool&) = delete;
  XDataPool& operator=(const XDataPool&) = delete;
  virtual ~XDataPool();

  virtual void Push(const void* data, int length);
  virtual void Lock() { m_lock.Lock(); }
  virtual void Unlock() { m_lock.Unlock(); }
  // Without locking; the caller brackets these with Lock/Unlock.
  virtual bool PeekFront(unsigned char*& data, int& length);
  virtual bool PeekBack(unsigned char*& data, int& length);
  virtual void PopFront();
  virtual int Count();
  virtual void Clear();
  // Removes and returns the front buffer (null when empty); the caller deletes it.
  virtual XDataBuffer* TakeFront();

 private:
  XListPtr m_list;
  XCritSec m_lock;
  int m_headroom;
};

// Kilobits per second over windows of at least 2 s. Not locked: its owner guards it.
class XBitrate {
 public:
  XBitrate();
  virtual ~XBitrate();
  int Add(int bytes) {
    m_bytes += bytes;
    return bytes;
  }
  int GetBitrate();

 private:
  int m_bytes = 0;
  uint32_t m_windowStart;
  int m_rate = 0;
};

// Wakes a thread that waits for work. A Set that comes before the Wait is kept, so it is never lost.
class XWakeup {
 public:
  void Set();
  // Returns once Set has been called since the last return, and clears it.
  void Wait();

 private:
  std::mutex m_lock;
  std::condition_variable m_cv;
  bool m_set = false;  // guarded by m_lock
};

// A thread that runs Run() once per Start. The subclass ends Run by a flag of its own, then calls Wait.
class XThreadBase {
 public:
  XThreadBase() = default;
  XThreadBase(const XThreadBase&) = delete;
  XThreadBase& operator=(const XThreadBase&) = delete;
  virtual ~XThreadBase();
  bool Start();
  void Wait();
  bool HasThread() const { return m_thread.joinable(); }

 protected:
  virtual void Run() = 0;

 private:
  std::thread m_thread;
  std::mutex m_doneLock;
  std::condition_variable m_doneCv;
  bool m_finished = true;  // guarded by m_doneLock
};

// Closes and deletes an object the caller owns, and clears the pointer; a null pointer is left alone.
template <class T>
void XCloseAndDelete(T*& object) {
  if (!object) return;
  object->Close();
  delete object;
  object = nullptr;
}

// Millisecond tick count (wraps at 32 bits); tests may replace its source.
uint32_t XGetTickCount();
void XSetTickSourceForTesting(uint32_t (*source)());
int64_t GetMicroseconds();
void XSleep(int milliseconds);
// The later of two 16-bit sequence numbers in modular order; a difference of exactly 32768 yields b.
uint16_t SeqLater(uint16_t a, uint16_t b);
