#pragma once
// A RIFF/WAVE file opened for playing: the header is checked when it is opened, the samples are read
// from the open file as they are needed, so a long file costs no memory and a file saved over it
// (renamed into its place) meanwhile does not change what plays.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "winmm/SoundOutput.h"

namespace winmm {

class WaveFile {
 public:
  WaveFile(const WaveFile&) = delete;
  WaveFile& operator=(const WaveFile&) = delete;
  ~WaveFile();

  // Null when the file cannot be read or is not a wave file we can play; `why` then says what is wrong.
  static std::unique_ptr<WaveFile> Open(const std::string& path, std::string* why);

  const WaveFormat& Format() const { return m_format; }
  std::uint64_t Frames() const { return m_frames; }
  // Reads up to `count` frames from frame `first` into `out`; fewer (0 at the end) when the file has
  // become shorter since it was opened.
  std::size_t Read(std::uint64_t first, std::size_t count, unsigned char* out) const;

 private:
  WaveFile(int fd, WaveFormat format, std::uint64_t dataOffset, std::uint64_t frames)
      : m_fd(fd), m_format(format), m_dataOffset(dataOffset), m_frames(frames) {}

  int m_fd;
  WaveFormat m_format;
  std::uint64_t m_dataOffset;  // file offset of the first sample
  std::uint64_t m_frames;      // whole frames in the data chunk
};

}  // namespace winmm
