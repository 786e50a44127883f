#pragma once
// Smart pointer over an intrusively counted object: holds one reference while
// not null. Take a CRefPtr by value to keep a reference; pass a plain T* to
// only use the object.

#include <utility>

template <class T>
class CRefPtr {
 public:
  CRefPtr() = default;
  CRefPtr(T* p) : m_ptr(p) {  // NOLINT: implicit, as callers hand raw new objects over
    if (m_ptr) m_ptr->AddRef();
  }
  CRefPtr(const CRefPtr& other) : CRefPtr(other.m_ptr) {}
  CRefPtr(CRefPtr&& other) noexcept : m_ptr(std::exchange(other.m_ptr, nullptr)) {}
  template <class U>
  CRefPtr(const CRefPtr<U>& other) : CRefPtr(other.get()) {}
  ~CRefPtr() {
    if (m_ptr) m_ptr->Release();
  }

  // Takes the new reference before dropping the old one, so self-assignment
  // and assigning an object that only the old one kept alive are safe.
  CRefPtr& operator=(T* p) {
    if (p) p->AddRef();
    T* old = std::exchange(m_ptr, p);
    if (old) old->Release();
    return *this;
  }
  CRefPtr& operator=(const CRefPtr& other) { return *this = other.m_ptr; }
  CRefPtr& operator=(CRefPtr&& other) noexcept {
    if (this != &other) {
      T* old = std::exchange(m_ptr, std::exchange(other.m_ptr, nullptr));
      if (old) old->Release();
    }
    return *this;
  }

  T* get() const { return m_ptr; }
  operator T*() const { return m_ptr; }
  T* operator->() const { return m_ptr; }
  T& operator*() const { return *m_ptr; }

 private:
  T* m_ptr = nullptr;
};
