/*
 * Reads patch payloads back through the raw and the bzip2 stream, both laid over an open file at a
 * start offset. The tests write bytes with Open, drain a stream with ReadAll in pieces of a chosen
 * size and compare the outcome; after Reset the same bytes must come again. A read's 64-bit result
 * holds a type and a code: type 0 comes with a byte count, another type with an error code.
 */
#include "games/PatchStream.h"

#include <gtest/gtest.h>

#include "PatchWriterHelper.h"
#include "TestHelpers.h"
#include "runtime/FileEx.h"

namespace {

class PatchStreamTest : public ::testing::Test {
 protected:
  void Open(const std::string& bytes) {
    testutil::WriteFile(dir / "p.dat", bytes);
    ASSERT_TRUE(file.Open((dir / "p.dat").u16string(), 0xA0));
  }
  // Stops at a count of zero or at an error. The bytes read before an error are still returned,
  // and the failing result is stored only if the caller passed a place for it.
  static std::string ReadAll(CPatchStream& stream, std::uint32_t piece, std::uint64_t* error = nullptr) {
    std::string out;
    std::string buffer(piece, '\0');
    for (;;) {
      std::uint64_t r = stream.Read(buffer.data(), piece);
      if (ResultType(r) != 0) {
        if (error) *error = r;
        return out;
      }
      if (ResultCode(r) == 0) return out;
      out.append(buffer.data(), ResultCode(r));
    }
  }
  testutil::TempDir dir;
  CFileEx file;
};

}  // namespace

TEST_F(PatchStreamTest, RawDeliversWhatFollowsTheStart) {
  Open("HEADERpayload bytes");
  CRawPatchStream stream;
  stream.Open(&file, 6);
  EXPECT_EQ(ReadAll(stream, 4), "payload bytes");
  EXPECT_EQ(stream.Read(nullptr, 0), 0u);
  stream.Reset();
  EXPECT_EQ(ReadAll(stream, 100), "payload bytes");
}

TEST_F(PatchStreamTest, Bzip2PiecesMatchOneReadAndResetStartsOver) {
  const std::string payload = testutil::NoiseBytes(300000, 5) + std::string(200000, 'a');
  Open("XYZ" + testpatch::Bzip2(payload) + "trailing bytes after the stream");
  CBz2PatchStream stream;
  ASSERT_TRUE(stream.Open(&file, 3));
  EXPECT_EQ(ReadAll(stream, 7), payload);
  char byte;
  EXPECT_EQ(stream.Read(&byte, 1), 0u) << "nothing after the end of the stream";
  stream.Reset();
  EXPECT_EQ(ReadAll(stream, 1 << 20), payload);
}

TEST_F(PatchStreamTest, Bzip2CutOrDamagedIsCorrupted) {
  const std::string compressed = testpatch::Bzip2(testutil::NoiseBytes(100000, 6));
  std::string damaged = compressed;
  damaged[damaged.size() / 2] ^= 0x40;
  for (const std::string& bytes : {compressed.substr(0, compressed.size() - 10), damaged}) {
    // Both rounds share the fixture's file, so it is closed before Open writes and opens the next
    // bytes.
    file.Close();
    Open(bytes);
    CBz2PatchStream stream;
    ASSERT_TRUE(stream.Open(&file, 0));
    std::uint64_t error = 0;
    ReadAll(stream, 65536, &error);
    EXPECT_EQ(ResultType(error), 3u);
    EXPECT_EQ(ResultCode(error), 2012u);
  }
}
