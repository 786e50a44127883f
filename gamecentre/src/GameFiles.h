#pragma once
// The per-game settings files and skin names of the game centre:
// "GameSettings.ini" in the install root (a section per game id),
// "GameTmpData.ini" in each game's folder (the state of an interrupted
// install, patch or resource download), and the names under which each
// game's skin archive and images are found. Outside a GameSettingsScope each
// call opens, reads or writes and closes the file.

#include <cstdint>
#include <string>

// While one lives, the game settings file and each game folder's tmp file
// are read on its thread from one parse each, made again after a write to
// that file, instead of once a call: building the game list reads several
// keys of every listed game. The skin folder is listed once there too, to say
// which games have their archive. Scopes may nest.
class GameSettingsScope {
 public:
  GameSettingsScope();
  ~GameSettingsScope();
  GameSettingsScope(const GameSettingsScope&) = delete;
  GameSettingsScope& operator=(const GameSettingsScope&) = delete;
};

bool SetGameInstallPath(int gameId, const std::u16string& path);
std::u16string GetGameInstallPath(int gameId);
bool SetGameLastRunTime(int gameId, int seconds);
int GetGameLastRunTime(int gameId);

bool SetTmpAutoUpdate(const std::u16string& folder, int flag);
bool SetTmpResourceDone(const std::u16string& folder);
bool SetTmpCurrentPatch(const std::u16string& folder, const std::u16string& path);
bool SetTmpPatchSize(const std::u16string& folder, std::int64_t value);
bool SetTmpResSize1(const std::u16string& folder, std::int64_t value);
bool SetTmpResSize2(const std::u16string& folder, std::int64_t value);
bool SetTmpComplete1(const std::u16string& folder, std::int64_t value);
bool SetTmpComplete2(const std::u16string& folder, std::int64_t value);
bool SetTmpVersion(const std::u16string& folder, const std::u16string& version);
bool DeleteTmpAutoUpdate(const std::u16string& folder);
bool DeleteTmpCurrentPatch(const std::u16string& folder);
bool GetTmpResourceDone(const std::u16string& folder);
std::u16string GetTmpCurrentPatch(const std::u16string& folder);
std::u16string GetTmpVersion(const std::u16string& folder);
std::int64_t GetTmpPatchSize(const std::u16string& folder);
std::int64_t GetTmpResSize1(const std::u16string& folder);
std::int64_t GetTmpResSize2(const std::u16string& folder);
std::int64_t GetTmpComplete1(const std::u16string& folder);
std::int64_t GetTmpComplete2(const std::u16string& folder);

// "<program folder>\gameskin", its archive "\gameskin%03d.zip" per game, and
// each image key: the archive path directly followed by the image name.
std::u16string GameSkinFolder();
std::u16string GameSkinArchive(int gameId);
std::u16string GameBgImage(int gameId);
std::u16string GameTipImage(int gameId);
std::u16string GameIconImage(int gameId);
std::u16string GameInstallLogoImage(int gameId);
// state: 0 normal, 1 hot, 2 selected.
std::u16string GameLogoImage(int gameId, int state);
std::u16string GameMoreIconImage(int gameId);
bool HasGameSkinArchive(int gameId);
