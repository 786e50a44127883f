#pragma once
// GameInfoMgr: the games the IM client names and shows, loaded once from a
// UTF-8 table in file order, one game a line: shown (0/1), a tab, game id, a
// tab, PC game (0/1), a tab, the name. Read on the user-interface thread.

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/Singleton.h"

struct GameInfoItem {
  std::uint16_t shown = 0;  // non-zero: listed among the games a profile shows
  std::uint16_t id = 0;
  std::u16string name;
  bool pc = false;
};

class GameInfoMgr : public CSingleton<GameInfoMgr> {
 public:
  // Replaces what was loaded; malformed lines and repeated ids are skipped.
  // False when the file cannot be read.
  bool LoadU8(const std::u16string& path);
  const std::vector<GameInfoItem>& GetGameList() const { return m_games; }
  // Empty for an unknown id.
  std::u16string GetGameName(unsigned int id) const;
  // False for an unknown id.
  bool IsPcGame(unsigned int id) const;

 private:
  friend class CSingleton<GameInfoMgr>;
  GameInfoMgr() = default;
  const GameInfoItem* Find(unsigned int id) const;

  std::vector<GameInfoItem> m_games;
};

extern template class CSingleton<GameInfoMgr>;
