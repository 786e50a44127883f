// Emotion descriptions of the system archive (format in TVPathMgr.h).

#include <algorithm>
#include <charconv>
#include <memory>
#include <string_view>

#include "platform/Text.h"
#include "setvara/TVPathMgr.h"

namespace {

constexpr std::size_t kMaxDescription = 64 * 1024;
constexpr std::size_t kMaxFrames = 256;
constexpr int kMaxDuration = 60000;

// Plain ranges are used because the answer of isalnum depends on the locale.
bool IsEntryChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '-' || c == '/';
}

// Besides the character set, each part between slashes is checked: "a//b" and "a/../b" fail,
// "1/0.tga" passes.
bool IsSafeEntry(std::string_view entry) {
  if (entry.empty() || entry.size() > 200 || entry.front() == '/' || entry.back() == '/') return false;
  if (!std::all_of(entry.begin(), entry.end(), IsEntryChar)) return false;
  std::size_t start = 0;
  while (start <= entry.size()) {
    std::size_t end = entry.find('/', start);
    if (end == std::string_view::npos) end = entry.size();
    const std::string_view part = entry.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

// Fills frames and durations from the text; false at the first bad line.
bool ParseDescription(std::string_view text, std::vector<std::string>* entries, std::vector<int>* durations) {
  bool first = true;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (first) {
      // The header must be the very first line; blank lines are skipped only after it.
      if (line != "SPR1") return false;
      first = false;
      continue;
    }
    if (line.empty()) continue;
    if (line.substr(0, 6) != "frame ") return false;
    line.remove_prefix(6);
    // Splits at the last space: "frame 1/0.tga 100" gives the entry "1/0.tga" and 100
    // milliseconds. A space left in the entry makes IsSafeEntry refuse it.
    const std::size_t space = line.rfind(' ');
    if (space == std::string_view::npos) return false;
    const std::string_view entry = line.substr(0, space);
    const std::string_view ms = line.substr(space + 1);
    int duration = 0;
    const auto [ptr, ec] = std::from_chars(ms.data(), ms.data() + ms.size(), duration);
    // The number must use up the rest of the line, so "100ms" is refused, as are 0 and 60001.
    if (ec != std::errc() || ptr != ms.data() + ms.size() || duration <= 0 || duration > kMaxDuration) return false;
    if (!IsSafeEntry(entry) || entries->size() >= kMaxFrames) return false;
    entries->emplace_back(entry);
    durations->push_back(duration);
  }
  // Empty text and a header without frames are refused too.
  return !first && !entries->empty();
}

}  // namespace

const EmotionPath* CTVPathMgr::ParseEmotionPath(int id, unsigned char* buffer, std::size_t size) {
  std::vector<std::string> entries;
  std::vector<int> durations;
  if (!buffer || size == 0 || size > kMaxDescription ||
      !ParseDescription(std::string_view(reinterpret_cast<const char*>(buffer), size), &entries, &durations)) {
    // Also reached with a null buffer, for which delete[] does nothing.
    delete[] buffer;
    return nullptr;
  }
  auto path = std::make_unique<EmotionPath>();
  path->id = id;
  // The main window adds each unpacked member under the archive path joined
  // to the entry name as they stand, so the keys are made the same way.
  const std::u16string prefix = GetSystemEmotionZipPath();
  for (const std::string& entry : entries) path->frames.push_back(prefix + platform::Utf8ToWide(entry));
  path->durations = std::move(durations);
  path->buffer.reset(buffer);
  path->size = size;
  auto& slot = m_emotions[id];
  // Frees an older description of this id together with its buffer, so pointers returned for it
  // earlier become invalid. Adding other ids does not move this one, as the map holds pointers.
  slot = std::move(path);
  return slot.get();
}
