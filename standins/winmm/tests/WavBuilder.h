#pragma once
// Builds wave files byte by byte, so tests can lay out chunks (and damage them) at will.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace wavtest {

inline std::string Le16(std::uint32_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }
inline std::string Le32(std::uint32_t v) { return Le16(v & 0xFFFF) + Le16(v >> 16); }

struct Fmt {
  std::uint16_t tag = 1;  // 1 PCM, 3 float
  std::uint16_t channels = 1;
  std::uint32_t rate = 8000;
  std::uint16_t bits = 16;
  bool extensible = false;  // tag 0xFFFE with `tag` as the sub-format
  std::string subFormatTail = std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);

  int FrameBytes() const { return channels * bits / 8; }
  std::string Body() const {
    const std::uint32_t block = static_cast<std::uint32_t>(channels * bits / 8);
    std::string b = Le16(extensible ? 0xFFFE : tag) + Le16(channels) + Le32(rate) + Le32(rate * block) + Le16(block) +
                    Le16(bits);
    if (extensible) b += Le16(22) + Le16(bits) + Le32(channels == 2 ? 3 : 4) + Le16(tag) + subFormatTail;
    return b;
  }
};

struct Chunk {
  std::string id;
  std::string body;
  std::optional<std::uint32_t> size = std::nullopt;  // the size field when it lies
  bool pad = true;                    // the pad byte after an odd body
};

// Deterministic sample bytes.
inline std::string Samples(std::size_t bytes) {
  std::string s(bytes, '\0');
  for (std::size_t i = 0; i < bytes; ++i) s[i] = static_cast<char>((i * 7 + 3) & 0xFF);
  return s;
}

inline std::string Riff(const std::vector<Chunk>& chunks, std::optional<std::uint32_t> riffSize = std::nullopt) {
  std::string body = "WAVE";
  for (const Chunk& c : chunks) {
    body += c.id + Le32(c.size.value_or(static_cast<std::uint32_t>(c.body.size()))) + c.body;
    if (c.pad && c.body.size() % 2 == 1) body += '\0';
  }
  return "RIFF" + Le32(riffSize.value_or(static_cast<std::uint32_t>(body.size()))) + body;
}

// A plain file: "fmt " then "data" with `frames` frames.
inline std::string Wave(const Fmt& fmt, std::size_t frames) {
  return Riff({{"fmt ", fmt.Body()}, {"data", Samples(frames * static_cast<std::size_t>(fmt.FrameBytes()))}});
}

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace wavtest
