#pragma once
// Intrusive reference-count bases. The count lives in the object; CRefPtr
// takes and drops references. A release to zero deletes the object as a T.
//
// CRefThreadSafeBase: atomic count, for objects that cross threads (posted
// tasks, ProtoValueCount, HTTP transfers). T must have a virtual destructor.
// CRefNonThreadSafeBase: plain count, for objects of one thread only.

#include <atomic>
#include <cstdint>

template <class T>
class CRefThreadSafeBase {
 public:
  CRefThreadSafeBase() = default;
  CRefThreadSafeBase(const CRefThreadSafeBase&) = delete;
  CRefThreadSafeBase& operator=(const CRefThreadSafeBase&) = delete;

  // Any thread.
  void AddRef() { m_refCount.fetch_add(1, std::memory_order_relaxed); }

  // Any thread. The release that brings the count to 0 deletes the object.
  void Release() {
    if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1) delete static_cast<T*>(this);
  }

  std::int32_t RefCount() const { return m_refCount.load(std::memory_order_acquire); }

 protected:
  ~CRefThreadSafeBase() = default;

 private:
  std::atomic<std::int32_t> m_refCount{0};
};

template <class T>
class CRefNonThreadSafeBase {
 public:
  CRefNonThreadSafeBase() = default;
  CRefNonThreadSafeBase(const CRefNonThreadSafeBase&) = delete;
  CRefNonThreadSafeBase& operator=(const CRefNonThreadSafeBase&) = delete;

  void AddRef() { ++m_refCount; }

  void Release() {
    if (--m_refCount == 0) delete static_cast<T*>(this);
  }

  std::int32_t RefCount() const { return m_refCount; }

 protected:
  ~CRefNonThreadSafeBase() = default;

 private:
  std::int32_t m_refCount = 0;
};
