#include "utilon/WindowUtils.h"

#include "winmm/MMSystem.h"

namespace WindowUtils {

bool PlayWaveSound(const std::u16string& path) {
  if (path.empty()) return false;
  return PlaySoundW(path.c_str(), nullptr, SND_FILENAME | SND_ASYNC | SND_NODEFAULT) != FALSE;
}

}  // namespace WindowUtils
