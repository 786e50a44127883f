#pragma once
// The game list file ("gamelist.ini" and its fetched copy) read into game
// records, and the order in which the games are shown.

#include <memory>
#include <string>
#include <vector>

#include "GameInfo.h"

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

// The section names of an ini file, in file order.
std::vector<std::u16string> IniSectionNames(const std::u16string& file);
// Fills a record from its section ("Id" and "Name" already checked).
void ReadGameSection(GameInfo& game, const std::u16string& section, const std::u16string& file);
// True when the file has a section with a positive "Id" and a "Name".
bool HasUsableGameSection(const std::u16string& file);
