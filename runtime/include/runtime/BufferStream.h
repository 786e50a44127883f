#pragma once
// Byte streams that carry HTTP bodies: IBaseStream is read from (a request
// body), OBaseStream written to (a response body or a download file).
// IBufferStream reads a copied block; OBufferStream is a growing memory buffer
// whose owner reads Data() and Size() directly. One thread at a time.

#include <cstddef>
#include <cstdint>

class IBaseStream {
 public:
  virtual ~IBaseStream() = default;
  // n bytes into `dest`: n when they were there, 0 at the end, -1 (and
  // nothing read) when fewer than n remain.
  virtual int Read(void* dest, int n) = 0;
  virtual std::uint64_t GetSize() = 0;
  virtual void Close() = 0;
};

class IBufferStream : public IBaseStream {
 public:
  IBufferStream(const void* bytes, std::size_t count);
  IBufferStream(const IBufferStream&) = delete;
  IBufferStream& operator=(const IBufferStream&) = delete;
  ~IBufferStream() override;

  int Read(void* dest, int n) override;
  std::uint64_t GetSize() override { return m_size; }
  void Close() override;

 private:
  unsigned char* m_data = nullptr;
  std::size_t m_size = 0;
  std::size_t m_position = 0;
  bool m_ownsData = true;
};

class OBaseStream {
 public:
  virtual ~OBaseStream() = default;
  // Returns n, or -1 when the bytes could not be taken (see GetError()).
  virtual int Write(const void* bytes, int n) = 0;
  virtual void Close() = 0;
  virtual void Reset() = 0;

  // Error type in the high half, code in the low half; 0 when fine.
  std::uint64_t GetError() const { return m_error; }

 protected:
  std::uint64_t m_error = 0;
};

class OBufferStream : public OBaseStream {
 public:
  static constexpr std::size_t kInitialCapacity = 2 * 1024 * 1024;
  static constexpr std::size_t kRestartCapacity = 512 * 1024;

  OBufferStream();
  OBufferStream(const OBufferStream&) = delete;
  OBufferStream& operator=(const OBufferStream&) = delete;
  ~OBufferStream() override;

  int Write(const void* bytes, int n) override;
  void Close() override;
  void Reset() override { Close(); }

  const char* Data() const { return m_buffer; }
  std::size_t Size() const { return m_count; }
  std::size_t Capacity() const { return m_capacity; }

 private:
  char* m_buffer = nullptr;
  std::size_t m_capacity = 0;
  std::size_t m_count = 0;
};
