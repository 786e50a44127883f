/*
 * Two in-memory byte streams, each owning its storage: the input side reads from a private copy of
 * the caller's bytes, the output side appends to a buffer that grows by doubling. Close frees the
 * storage and zeroes the counters, so the destructor may call it again.
 */
#include "runtime/BufferStream.h"

#include <cstring>

IBufferStream::IBufferStream(const void* bytes, std::size_t count) : m_size(count) {
  m_data = new unsigned char[count ? count : 1];
  if (count) std::memcpy(m_data, bytes, count);
}

IBufferStream::~IBufferStream() { Close(); }

int IBufferStream::Read(void* dest, int n) {
  if (m_position == m_size) return 0;
  // A short read is refused whole. With 2 bytes left, asking for 4 gives -1 and moves nothing;
  // asking for 2 succeeds, and the next call gives 0.
  if (n < 0 || m_size - m_position < static_cast<std::size_t>(n)) return -1;
  std::memcpy(dest, m_data + m_position, static_cast<std::size_t>(n));
  m_position += static_cast<std::size_t>(n);
  return n;
}

void IBufferStream::Close() {
  if (m_ownsData) delete[] m_data;
  m_data = nullptr;
  m_size = 0;
  m_position = 0;
}

OBufferStream::OBufferStream() : m_buffer(new char[kInitialCapacity]), m_capacity(kInitialCapacity) {}

OBufferStream::~OBufferStream() { Close(); }

int OBufferStream::Write(const void* bytes, int n) {
  if (n < 0) return -1;
  const std::size_t needed = m_count + static_cast<std::size_t>(n) + 10;
  if (m_capacity < needed) {
    // After Close the capacity is 0, which doubling would never raise, so growth restarts from a
    // nonzero size.
    std::size_t capacity = m_capacity ? m_capacity : kRestartCapacity;
    while (capacity < needed) capacity *= 2;
    char* grown = new char[capacity];
    if (m_count) std::memcpy(grown, m_buffer, m_count);
    delete[] m_buffer;
    m_buffer = grown;
    m_capacity = capacity;
  }
  if (n) std::memcpy(m_buffer + m_count, bytes, static_cast<std::size_t>(n));
  m_count += static_cast<std::size_t>(n);
  return n;
}

void OBufferStream::Close() {
  delete[] m_buffer;
  m_buffer = nullptr;
  m_capacity = 0;
  m_count = 0;
}
