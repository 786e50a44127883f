#pragma once
// Game worlds of the main-window tests: skin archives made with 7z, game
// folders the game library accepts, and list sections.

#include <QColor>
#include <filesystem>
#include <string>

namespace ldxtest {

namespace fs = std::filesystem;

std::string Id3(int id);
// gameskin/gameskin%03d.zip with the pictures a game's skin holds.
void MakeSkinArchive(const fs::path& bin, int id, const std::string& name, QColor colour);
// A game folder the game library accepts, saved as the game's folder.
fs::path MakeInstalledGame(const fs::path& root, int id, const std::string& version);
// "Process=game.exe" unless extra names the program.
std::string PcSection(int id, const std::string& name, int mark, int recommend, const std::string& extra = "");

}  // namespace ldxtest
