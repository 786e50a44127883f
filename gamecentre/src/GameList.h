#pragma once
// The game list file ("gamelist.ini" and its fetched copy) read into game
// records, and the order in which the games are shown.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "GameInfo.h"
#include "games/GameCenter.h"
#include "platform/Profile.h"

// A fetched list holds at most CGameCenter::kGameListMaxBytes of UTF-8 and is
// saved as UTF-16 with its byte-order mark; a file past that was never a list.
constexpr std::uintmax_t kGameListFileMaxBytes = 2 + 2 * std::uintmax_t{CGameCenter::kGameListMaxBytes};

// One per accepted section of the list.
struct GameOrderEntry {
  int id = 0;
  int index = 0;     // reading order
  int recency = 0;   // "LastRunTime" of the game's settings
  bool installed = false;
  bool recommended = false;
};

// Most recently run first, then installed, then recommended, then reading order.
bool GameOrderBefore(const GameOrderEntry& a, const GameOrderEntry& b);
void SortGameOrder(std::vector<GameOrderEntry>& entries);

// Moves a list file past kGameListFileMaxBytes aside ("<file>.bad-<time>")
// and logs it, so a list that once took the game centre down is never read
// again. True when the file may be read (absent counts).
bool SetAsideOversizedList(const std::u16string& file);
// The section names of a list, in file order.
std::vector<std::u16string> IniSectionNames(const platform::ProfileSnapshot& list);
// Fills a record from its section ("Id" and "Name" already checked).
void ReadGameSection(GameInfo& game, const std::u16string& section, const platform::ProfileSnapshot& list);
// True when the file, read whole, has a section with a positive "Id" and a
// "Name"; an oversized file is set aside and has none.
bool HasUsableGameSection(const std::u16string& file);
