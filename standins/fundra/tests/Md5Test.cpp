/*
 * Compares CMd5 with published MD5 vectors, then checks the rules around it: feeding in pieces
 * gives the same digest, the first read fixes it, and a file is closed whether or not it could be
 * read. The file tests use a temporary file and look at the raw descriptor to see that it was
 * closed. The last test ties the digest to the Base64 form used for file names.
 */
#include "fundra/Md5.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "fundra/CodeConversionEx.h"
#include "platform/Text.h"

namespace {

TEST(FundraMd5Test, KnownVectorsWholeAndInPieces) {
  struct Case {
    std::string bytes;
    const char* hex;
  };
  const Case cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6"},
      {std::string(100000, 'a'), "1af6d6f2f682f76f80e606aeaaee1680"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CMd5(c.bytes).hex_digest(), c.hex);
    CMd5 pieces;
    // Seven does not divide MD5's 64-byte block, so pieces straddle block borders. The empty case
    // makes no update call at all.
    for (std::size_t i = 0; i < c.bytes.size(); i += 7) pieces.update(c.bytes.substr(i, 7));
    EXPECT_EQ(pieces.hex_digest(), c.hex);
  }
  EXPECT_EQ(CMd5::FromBytes("abc"), u"900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(CMd5::_treporthash("abc"), u"900150983cd24fb0d6963f7d28e17f72");
}

TEST(FundraMd5Test, DigestIsFixedByTheFirstRead) {
  CMd5 md5("abc");
  const std::string raw = md5.raw_digest();
  ASSERT_EQ(raw.size(), 16u);
  // The first and last bytes of the "abc" digest, 90 and 72 in its hexadecimal form.
  EXPECT_EQ(static_cast<unsigned char>(raw[0]), 0x90);
  EXPECT_EQ(static_cast<unsigned char>(raw[15]), 0x72);
  md5.update("more");
  EXPECT_EQ(md5.hex_digest(), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(md5.raw_digest(), raw);
}

TEST(FundraMd5Test, OpenFileIsReadToItsEndAndClosed) {
  const auto path = std::filesystem::temp_directory_path() / ("fundra-md5-" + std::to_string(::getpid()));
  // The 200004 bytes fill the 64 KiB read buffer three times and leave 3396 bytes, so both full
  // and short reads occur.
  const std::string content = std::string(200000, 'x') + "tail";
  { std::ofstream(path, std::ios::binary) << content; }

  FILE* file = std::fopen(path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  // Noted now because the FILE pointer may not be used once the constructor has closed it.
  const int fd = ::fileno(file);
  CMd5 md5(file);
  EXPECT_TRUE(md5.good());
  EXPECT_EQ(md5.hex_digest(), CMd5(content).hex_digest());
  // The descriptor went back to the system with the file.
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1);

  // A file opened for writing only cannot be read: reported and still closed.
  FILE* writeOnly = std::fopen(path.c_str(), "ab");
  ASSERT_NE(writeOnly, nullptr);
  const int writeFd = ::fileno(writeOnly);
  CMd5 failed(writeOnly);
  EXPECT_FALSE(failed.good());
  EXPECT_EQ(::fcntl(writeFd, F_GETFD), -1);

  // A null file feeds nothing, so the result is the digest of empty input.
  EXPECT_EQ(CMd5(static_cast<FILE*>(nullptr)).hex_digest(), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(CMd5::FromFile(platform::Utf8ToWide(path.string())), platform::Utf8ToWide(CMd5(content).hex_digest()));
  EXPECT_EQ(CMd5::FromFile(u"/nonexistent/file"), u"");
  std::filesystem::remove(path);
}

TEST(FundraMd5Test, DigestNamesAreFileNames) {
  // Digests whose Base64 holds "/" in the standard alphabet.
  for (int i = 0; i < 200; ++i) {
    const std::u16string name = CodeConversion::Base64EncodeEx(CMd5(std::to_string(i)).raw_digest());
    // Sixteen bytes make six Base64 groups, the last one padded, hence 24 characters.
    EXPECT_EQ(name.size(), 24u);
    EXPECT_EQ(name.find_first_of(u"/\\+"), std::u16string::npos) << i;
  }
}

}  // namespace
