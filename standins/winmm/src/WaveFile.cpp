#include "WaveFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

namespace winmm {
namespace {

constexpr unsigned kFormatPcm = 1;
constexpr unsigned kFormatFloat = 3;
constexpr unsigned kFormatExtensible = 0xFFFE;
constexpr int kMaxChannels = 8;
constexpr unsigned kMinRate = 1000;
constexpr unsigned kMaxRate = 384000;  // the sound server's limit
// The sub-format GUID of an extensible header is the format tag followed by these 14 bytes.
constexpr unsigned char kGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                         0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

unsigned Le16(const unsigned char* p) { return p[0] | (p[1] << 8); }
std::uint32_t Le32(const unsigned char* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Reads until `size` bytes, the end of the file or an error; returns the bytes read.
std::size_t ReadSome(int fd, std::uint64_t offset, void* out, std::size_t size) {
  auto* p = static_cast<unsigned char*>(out);
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::pread(fd, p + got, size - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

bool ReadAt(int fd, std::uint64_t offset, void* out, std::size_t size) {
  return ReadSome(fd, offset, out, size) == size;
}

// The sample kind of a "fmt " chunk body, or why it cannot be played.
std::optional<WaveFormat> ParseFormat(const unsigned char* body, std::uint32_t size, std::string* why) {
  unsigned tag = Le16(body);
  const unsigned channels = Le16(body + 2);
  const std::uint32_t rate = Le32(body + 4);
  const unsigned bits = Le16(body + 14);
  if (tag == kFormatExtensible) {
    // cbSize, valid bits, channel mask, then the sub-format GUID.
    if (size < 40 || Le16(body + 16) < 22 || std::memcmp(body + 26, kGuidTail, sizeof kGuidTail) != 0) {
      *why = "extensible format without a known sub-format";
      return std::nullopt;
    }
    tag = Le16(body + 24);
  }
  if (channels < 1 || channels > kMaxChannels) {
    *why = "unsupported channel count " + std::to_string(channels);
    return std::nullopt;
  }
  if (rate < kMinRate || rate > kMaxRate) {
    *why = "unsupported sample rate " + std::to_string(rate);
    return std::nullopt;
  }
  WaveFormat format;
  format.channels = static_cast<int>(channels);
  format.rate = static_cast<int>(rate);
  if (tag == kFormatPcm && bits == 8) {
    format.sample = SampleFormat::U8;
  } else if (tag == kFormatPcm && bits == 16) {
    format.sample = SampleFormat::S16;
  } else if (tag == kFormatPcm && bits == 24) {
    format.sample = SampleFormat::S24;
  } else if (tag == kFormatPcm && bits == 32) {
    format.sample = SampleFormat::S32;
  } else if (tag == kFormatFloat && bits == 32) {
    format.sample = SampleFormat::Float32;
  } else {
    *why = "unsupported format " + std::to_string(tag) + " with " + std::to_string(bits) + " bits";
    return std::nullopt;
  }
  return format;
}

struct Layout {
  std::optional<WaveFormat> format;
  std::uint64_t dataOffset = 0;
  std::uint64_t dataSize = 0;
  bool hasData = false;
};

// Walks the chunks of the RIFF body between 12 and `end`. Unknown chunks are skipped, odd sizes carry a
// pad byte, and nothing is read beyond `end`.
bool WalkChunks(int fd, std::uint64_t end, Layout* layout, std::string* why) {
  std::uint64_t pos = 12;
  while (pos + 8 <= end && !(layout->format && layout->hasData)) {
    unsigned char header[8];
    if (!ReadAt(fd, pos, header, sizeof header)) break;
    const std::uint64_t body = pos + 8;
    const std::uint64_t size = Le32(header + 4);
    const bool fits = size <= end - body;
    if (std::memcmp(header, "fmt ", 4) == 0 && !layout->format) {
      unsigned char fmt[40] = {};
      if (size < 16 || !fits || !ReadAt(fd, body, fmt, static_cast<std::size_t>(std::min<std::uint64_t>(size, 40)))) {
        *why = "format chunk is short or runs past the end of the file";
        return false;
      }
      layout->format = ParseFormat(fmt, static_cast<std::uint32_t>(size), why);
      if (!layout->format) return false;
    } else if (std::memcmp(header, "data", 4) == 0 && !layout->hasData) {
      if (!fits) {
        *why = "data chunk runs past the end of the file";
        return false;
      }
      layout->hasData = true;
      layout->dataOffset = body;
      layout->dataSize = size;
    } else if (!fits) {
      break;
    }
    pos = body + size + (size & 1);
  }
  if (!layout->format || !layout->hasData) {
    *why = layout->format ? "no data chunk" : "no format chunk";
    return false;
  }
  return true;
}

}  // namespace

int WaveFormat::BytesPerSample() const {
  switch (sample) {
    case SampleFormat::U8:
      return 1;
    case SampleFormat::S16:
      return 2;
    case SampleFormat::S24:
      return 3;
    case SampleFormat::S32:
    case SampleFormat::Float32:
      return 4;
  }
  return 1;
}

WaveFile::~WaveFile() { ::close(m_fd); }

std::unique_ptr<WaveFile> WaveFile::Open(const std::string& path, std::string* why) {
  // Non-blocking so that a FIFO in place of the file cannot hang the caller; it is refused below.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    *why = std::strerror(errno);
    return nullptr;
  }
  struct stat st {};
  unsigned char head[12];
  Layout layout;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *why = "not a regular file";
  } else if (!ReadAt(fd, 0, head, sizeof head) || std::memcmp(head, "RIFF", 4) != 0 ||
             std::memcmp(head + 8, "WAVE", 4) != 0) {
    *why = "not a RIFF/WAVE file";
  } else {
    // The RIFF size is not trusted: writers that could not seek back leave it 0 or stale. The chunks
    // are walked to the end of the file, and the walk stops once the format and the data are found.
    const auto end = static_cast<std::uint64_t>(st.st_size);
    if (WalkChunks(fd, end, &layout, why)) {
      const auto frameBytes = static_cast<std::uint64_t>(layout.format->BytesPerFrame());
      return std::unique_ptr<WaveFile>(
          new WaveFile(fd, *layout.format, layout.dataOffset, layout.dataSize / frameBytes));
    }
  }
  ::close(fd);
  return nullptr;
}

std::size_t WaveFile::Read(std::uint64_t first, std::size_t count, unsigned char* out) const {
  if (first >= m_frames) return 0;
  count = static_cast<std::size_t>(std::min<std::uint64_t>(count, m_frames - first));
  const auto frameBytes = static_cast<std::uint64_t>(m_format.BytesPerFrame());
  const std::uint64_t offset = m_dataOffset + first * frameBytes;
  const std::size_t got = ReadSome(m_fd, offset, out, count * frameBytes);
  return got / frameBytes;
}

}  // namespace winmm
