#pragma once
// Adds the reference count to a volume control or recorder. Only these are
// handed out; the object frees itself when the count reaches zero.

#include <atomic>

#include "platform/WinTypes.h"

template <class T>
class CReleaseRefObj final : public T {
 public:
  using T::T;

  void Release() override {
    if (m_count.fetch_sub(1) == 1) delete this;
  }
  // Overrides AddRef where T has one (the volume control); the recorder has none.
  LONG AddRef() { return m_count.fetch_add(1) + 1; }

 private:
  std::atomic<LONG> m_count{1};
};
