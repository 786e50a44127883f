#pragma once
// Window and desktop helpers of the maker's utility library. Any thread.

#include <string>

namespace WindowUtils {

// Starts the wave file playing in the background, replacing an alert that still plays; silent when the
// file cannot be played (there is no fallback sound). An empty path plays nothing and stops nothing.
// False when nothing started.
bool PlayWaveSound(const std::u16string& path);

}  // namespace WindowUtils
