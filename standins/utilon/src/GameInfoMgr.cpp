/*
 * Holds a game list read from a tab-separated file and answers questions by game id with a linear
 * scan. A load builds a new list aside and replaces the old one after a successful read, so a
 * failed load changes nothing. Pointers from Find lead into the list and end with its replacement.
 */
#include "utilon/GameInfoMgr.h"

#include "TextFile.h"

template class CSingleton<GameInfoMgr>;

bool GameInfoMgr::LoadU8(const std::u16string& path) {
  std::vector<GameInfoItem> games;
  const bool read = utilon::ForEachLine(path, [&](const std::u16string& line) {
    const std::vector<std::u16string> fields = utilon::SplitFields(line, u'\t');
    unsigned long shown = 0, id = 0, pc = 0;
    // "5, 12, 1, Name" between tabs means shown 5, id 12, a PC game. Malformed lines are skipped.
    if (fields.size() != 4 || fields[3].empty() || !utilon::ParseNumber(fields[0], 0, 0xFFFF, &shown) ||
        !utilon::ParseNumber(fields[1], 1, 0xFFFF, &id) || !utilon::ParseNumber(fields[2], 0, 1, &pc)) {
      return;
    }
    for (const GameInfoItem& game : games) {
      // The first line for an id wins.
      if (game.id == id) return;
    }
    games.push_back({static_cast<std::uint16_t>(shown), static_cast<std::uint16_t>(id), fields[3], pc != 0});
  });
  if (!read) return false;
  m_games = std::move(games);
  return true;
}

const GameInfoItem* GameInfoMgr::Find(unsigned int id) const {
  for (const GameInfoItem& game : m_games) {
    if (game.id == id) return &game;
  }
  return nullptr;
}

std::u16string GameInfoMgr::GetGameName(unsigned int id) const {
  const GameInfoItem* game = Find(id);
  return game ? game->name : std::u16string();
}

bool GameInfoMgr::IsPcGame(unsigned int id) const {
  const GameInfoItem* game = Find(id);
  return game && game->pc;
}
