#pragma once
// Decodes a patch payload ahead of its reader on a thread of its own, so
// bzip2 decoding (the slow part of checking a patch) overlaps with hashing,
// keeping the decoded copy and checking records on the reader's thread.
//
// One reader thread. The stream is borrowed and is used only by the decoding
// thread until the object is destroyed, which stops and joins that thread
// (it finishes the block it is decoding, a few milliseconds). Results keep
// the stream's form: (type, code) in the high and low halves, the stream's
// file exceptions (CFileExException) are thrown again on the reader's thread
// at the point of the payload where they happened.

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class CPatchStream;

class PatchReadAhead {
 public:
  // Decoded bytes handed over at a time; bzip2 blocks are 900 kB at most.
  static constexpr std::uint32_t kChunkSize = 1u << 20;
  static constexpr int kChunks = 4;

  // Sees every decoded byte once, in order, on the reader's thread as the
  // reader reaches each chunk; what it throws leaves Take or Read.
  using Sink = std::function<void(const char* data, std::uint32_t size)>;

  // Decodes at most `limit` bytes of `stream`: what lies past them is never
  // decoded, however long the stream runs.
  PatchReadAhead(CPatchStream* stream, std::uint64_t limit, Sink sink);
  PatchReadAhead(const PatchReadAhead&) = delete;
  PatchReadAhead& operator=(const PatchReadAhead&) = delete;
  ~PatchReadAhead();

  // Up to `count` of the next decoded bytes, in place: `*data` stays valid
  // until the next call. 0 bytes at the end of the stream or of the limit;
  // a failed decode gives its result (a file exception is rethrown).
  std::uint64_t Take(const char** data, std::uint32_t count);
  // Fills `buffer` with `count` bytes unless the stream ends first, as
  // CPatchStream::Read does.
  std::uint64_t Read(void* buffer, std::uint32_t count);

 private:
  struct Chunk {
    std::unique_ptr<char[]> bytes{new char[kChunkSize]};
    std::uint32_t size = 0;
    std::uint64_t result = 0;  // nonzero: the decode failed after `size` bytes
    std::exception_ptr error;  // a file exception of the stream, after `size`
    bool last = false;         // nothing follows this chunk
  };

  void DecodeLoop();
  // Releases the chunk read and waits for the next one the decoder filled.
  void NextChunk();

  CPatchStream* m_stream;  // borrowed, decoder thread only
  const std::uint64_t m_limit;
  const Sink m_sink;
  Chunk m_chunks[kChunks];

  std::mutex m_lock;
  std::condition_variable m_changed;
  int m_filled = 0;       // chunks ready for the reader, guarded by m_lock
  bool m_quit = false;    // the reader is gone, guarded by m_lock

  // Reader side, reader thread only.
  int m_readIndex = 0;
  std::uint32_t m_readPos = 0;
  bool m_holding = false;  // m_chunks[m_readIndex] is the reader's
  bool m_finished = false;

  std::thread m_decoder;  // last: started once the rest is built
};
