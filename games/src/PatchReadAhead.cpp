/*
 * A decoding thread fills a ring of chunks from the stream while the reader drains them in the
 * same order through Take, or through Read, which copies what Take returns. m_filled, guarded by
 * m_lock, decides who owns a chunk, so chunk contents are touched without the lock. Errors and the
 * end of data travel inside a chunk marked last, after which the decoder exits.
 */
#include "PatchReadAhead.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "games/PatchStream.h"

PatchReadAhead::PatchReadAhead(CPatchStream* stream, std::uint64_t limit, Sink sink)
    : m_stream(stream), m_limit(limit), m_sink(std::move(sink)) {
  m_decoder = std::thread(&PatchReadAhead::DecodeLoop, this);
}

PatchReadAhead::~PatchReadAhead() {
  {
    // Setting the flag under the lock keeps the decoder from missing it between testing its
    // condition and going to sleep.
    std::lock_guard<std::mutex> guard(m_lock);
    m_quit = true;
  }
  m_changed.notify_all();
  if (m_decoder.joinable()) m_decoder.join();
}

void PatchReadAhead::DecodeLoop() {
  std::uint64_t decoded = 0;
  for (int index = 0;; index = (index + 1) % kChunks) {
    {
      std::unique_lock<std::mutex> lock(m_lock);
      m_changed.wait(lock, [&] { return m_quit || m_filled < kChunks; });
      if (m_quit) return;
    }
    // The chunk is free: the reader released it, and only this thread fills.
    Chunk& chunk = m_chunks[index];
    chunk.size = 0;
    chunk.result = 0;
    chunk.error = nullptr;
    chunk.last = false;
    // With a limit of 2.5 MiB the reads are 1, 1 and 0.5 MiB; the next want is 0 and yields an
    // empty last chunk.
    const auto want = static_cast<std::uint32_t>(std::min<std::uint64_t>(kChunkSize, m_limit - decoded));
    if (want == 0) {
      chunk.last = true;
    } else {
      try {
        const std::uint64_t r = m_stream->Read(chunk.bytes.get(), want);
        if (ResultType(r) != 0) {
          chunk.result = r;
          chunk.last = true;
        } else {
          chunk.size = ResultCode(r);
          chunk.last = chunk.size < want;  // the stream ended
        }
      } catch (...) {  // nothing may leave the thread; the reader meets it in order
        chunk.error = std::current_exception();
        chunk.last = true;
      }
    }
    decoded += chunk.size;
    {
      // This publishes the chunk: the reader sees its contents only after taking the same lock.
      std::lock_guard<std::mutex> guard(m_lock);
      ++m_filled;
    }
    m_changed.notify_all();
    if (chunk.last) return;
  }
}

void PatchReadAhead::NextChunk() {
  std::unique_lock<std::mutex> lock(m_lock);
  if (m_holding) {
    // A held chunk counts as filled until here, so the decoder cannot overwrite bytes the caller
    // still points to.
    --m_filled;
    m_holding = false;
    m_readIndex = (m_readIndex + 1) % kChunks;
    m_readPos = 0;
    m_changed.notify_all();
  }
  m_changed.wait(lock, [&] { return m_filled > 0; });
  m_holding = true;
  lock.unlock();
  const Chunk& chunk = m_chunks[m_readIndex];
  // Called unlocked, so the decoder can go on meanwhile.
  if (m_sink && chunk.size > 0) m_sink(chunk.bytes.get(), chunk.size);
}

std::uint64_t PatchReadAhead::Take(const char** data, std::uint32_t count) {
  if (count == 0) return 0;
  if (!m_holding) NextChunk();
  for (;;) {
    const Chunk& chunk = m_chunks[m_readIndex];
    if (m_readPos < chunk.size) {
      const std::uint32_t n = std::min(count, chunk.size - m_readPos);
      *data = chunk.bytes.get() + m_readPos;
      m_readPos += n;
      return n;
    }
    // The last chunk is kept: every later call gives the same ending.
    if (chunk.last) {
      if (chunk.error) std::rethrow_exception(chunk.error);
      return chunk.result;
    }
    NextChunk();
  }
}

std::uint64_t PatchReadAhead::Read(void* buffer, std::uint32_t count) {
  auto* out = static_cast<char*>(buffer);
  std::uint32_t done = 0;
  while (done < count) {
    const char* data = nullptr;
    const std::uint64_t r = Take(&data, count - done);
    // An error hides the count of bytes already copied.
    if (ResultType(r) != 0) return r;
    const std::uint32_t n = ResultCode(r);
    if (n == 0) break;
    std::memcpy(out + done, data, n);
    done += n;
  }
  return done;
}
