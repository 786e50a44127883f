#pragma once
// The game centre's record of one listed game, as far as start-up and the
// application timer read it; the game list fills and extends it.

#include <string>

struct GameInfo {
  int id = 0;
  bool installed = false;
  std::u16string installPath;
  std::u16string latestVersion;
  bool waitingForNetwork = false;
  // 0 idle, 1 updating, 2 installing by patch, 3 installing.
  int status = 0;
};
