/*
 * Checks the byte streams' contracts. A read delivers the full count asked for, or -1 if fewer
 * bytes remain, or 0 at the end; input is copied when the stream is built. Output grows as needed
 * and can be written again after Close.
 */
#include "runtime/BufferStream.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(BufferStreamTest, ReadsWholeChunksThenReportsShortAndEnd) {
  const char bytes[] = "0123456789";
  IBufferStream in(bytes, 10);
  EXPECT_EQ(in.GetSize(), 10u);
  char out[8] = {};
  EXPECT_EQ(in.Read(out, 4), 4);
  EXPECT_EQ(std::string(out, 4), "0123");
  EXPECT_EQ(in.Read(out, 4), 4);
  EXPECT_EQ(in.Read(out, 4), -1);  // only two left: nothing is read
  EXPECT_EQ(in.Read(out, 2), 2);
  EXPECT_EQ(std::string(out, 2), "89");
  EXPECT_EQ(in.Read(out, 1), 0);
  in.Close();
  EXPECT_EQ(in.GetSize(), 0u);
}

TEST(BufferStreamTest, KeepsItsOwnCopy) {
  std::string source = "abc";
  IBufferStream in(source.data(), source.size());
  source = "xyz";
  char out[3];
  ASSERT_EQ(in.Read(out, 3), 3);
  EXPECT_EQ(std::string(out, 3), "abc");
}

TEST(BufferStreamTest, OutputGrowsAndKeepsEveryByte) {
  OBufferStream out;
  EXPECT_EQ(out.Capacity(), 2u * 1024 * 1024);
  // Three MiB exceeds the initial capacity of two, so the write must grow the buffer and keep the
  // "h" already in it.
  std::string big(3 * 1024 * 1024, '\0');
  // Since 7 is odd, all 256 byte values occur, zeros included, so a copy that stops at a zero
  // would fail.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  EXPECT_EQ(out.Write("h", 1), 1);
  EXPECT_EQ(out.Write(big.data(), static_cast<int>(big.size())), static_cast<int>(big.size()));
  EXPECT_GE(out.Capacity(), big.size() + 1 + 10);
  ASSERT_EQ(out.Size(), big.size() + 1);
  EXPECT_EQ(std::string(out.Data(), out.Size()), "h" + big);
  EXPECT_EQ(out.GetError(), 0u);

  out.Close();
  EXPECT_EQ(out.Size(), 0u);
  EXPECT_EQ(out.Capacity(), 0u);
  EXPECT_EQ(out.Write("x", 1), 1);
  EXPECT_EQ(out.Capacity(), 524288u);
  EXPECT_EQ(std::string(out.Data(), out.Size()), "x");

  out.Reset();
  EXPECT_EQ(out.Capacity(), 0u);
}

}  // namespace
