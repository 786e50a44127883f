// The in-memory target of the read requests' extraction: what it keeps of
// writes that do and do not fit the size the entry declared.

#include "games/MemoryArchive.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

using sevenzip::UInt32;

constexpr std::size_t kDeclared = 8;
// The test's buffer is longer than the declared size: a write past the
// declared end lands in the spare bytes, where the test sees it.
constexpr std::size_t kAllocated = 64;

TEST(MemoryArchiveStreamTest, WritesPastTheDeclaredSizeAreConsumedButNeverStored) {
  struct Row {
    const char* name;
    std::vector<UInt32> writes;
    bool fits;
  } rows[] = {
      {"filled exactly in two writes", {5, 3}, true},
      {"filled, then one byte more", {8, 1}, false},
      {"one write too long, then a normal one", {9, 16}, false},
      {"filled, one too many, then another", {8, 1, 16}, false},
      {"part, too long, then the rest", {4, 5, 4}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto buffer = std::make_shared<memarchive::EntryBuffer>();
    buffer->bytes.reset(new unsigned char[kAllocated]());
    buffer->capacity = kDeclared;
    auto* stream = new memarchive::COutFileStream(buffer);
    std::vector<unsigned char> expected;
    unsigned char next = 1;
    for (UInt32 size : row.writes) {
      std::vector<unsigned char> data(size);
      for (auto& b : data) b = next++;
      if (expected.size() + size <= kDeclared) expected.insert(expected.end(), data.begin(), data.end());
      UInt32 processed = 12345;
      // The library goes on with the later entries only when every write is consumed.
      EXPECT_EQ(stream->Write(data.data(), size, &processed), S_OK);
      EXPECT_EQ(processed, size);
    }
    stream->Release();
    EXPECT_EQ(buffer->written == buffer->capacity, row.fits) << "the entry is listed only when it fits";
    for (std::size_t i = kDeclared; i < kAllocated; ++i) {
      ASSERT_EQ(buffer->bytes[i], 0) << "byte " << i << " past the declared size was written";
    }
    if (row.fits) {
      EXPECT_EQ(std::memcmp(buffer->bytes.get(), expected.data(), kDeclared), 0);
    }
  }
}

}  // namespace
