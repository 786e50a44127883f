/*
 * Turns a game list in INI form into GameInfo records and ranks the games for display.
 * HasUsableGameSection first lets SetAsideOversizedList move away a file that is too big, then
 * opens a snapshot and walks the names from IniSectionNames until one section qualifies.
 * ReadGameSection fills one record from a snapshot the caller already holds. Sorting works on
 * separate GameOrderEntry values and reads no file.
 */
#include "GameList.h"

#include <algorithm>
#include <ctime>
#include <filesystem>

#include "LudorixLog.h"
#include "platform/FileSystem.h"

namespace {

constexpr DWORD kTextChars = 256;
constexpr DWORD kSectionChars = 20480;

std::u16string ReadText(const std::u16string& section, const char16_t* key, const char16_t* fallback,
                        const platform::ProfileSnapshot& list) {
  char16_t buffer[kTextChars] = {};
  list.GetString(section.c_str(), key, fallback, buffer, kTextChars);
  return buffer;
}

int ReadInt(const std::u16string& section, const char16_t* key, int fallback, const platform::ProfileSnapshot& list) {
  return static_cast<int>(list.GetInt(section.c_str(), key, fallback));
}

}  // namespace

bool GameOrderBefore(const GameOrderEntry& a, const GameOrderEntry& b) {
  // A later key counts only when the earlier ones tie. The final index comparison matters because
  // std::sort is not stable: without it, games equal in the other keys could change places between
  // runs.
  if (a.recency != b.recency) return a.recency > b.recency;
  if (a.installed != b.installed) return a.installed;
  if (a.recommended != b.recommended) return a.recommended;
  return a.index < b.index;
}

void SortGameOrder(std::vector<GameOrderEntry>& entries) {
  std::sort(entries.begin(), entries.end(), GameOrderBefore);
}

bool SetAsideOversizedList(const std::u16string& file) {
  namespace fs = std::filesystem;
  const fs::path path = platform::NativePath(file);
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(path, ec);
  // A failed size query, as for an absent file, sets ec and counts as readable. A file of exactly
  // the limit passes too.
  if (ec || size <= kGameListFileMaxBytes) return true;
  fs::path aside = path;
  aside += ".bad-" + std::to_string(std::time(nullptr));
  fs::rename(path, aside, ec);
  // If the file cannot be renamed it is deleted, so that it does not stay under the list's name.
  // The result is false either way.
  if (ec) fs::remove(path, ec);
  LDX_FILE_LOG(ludorix::kLogWarning, u"game list %s of %llu bytes set aside as %s", file.c_str(),
               static_cast<unsigned long long>(size), aside.u16string().c_str());
  return false;
}

std::vector<std::u16string> IniSectionNames(const platform::ProfileSnapshot& list) {
  std::u16string names(kSectionChars, u'\0');
  const DWORD length = list.GetSectionNames(names.data(), kSectionChars);
  // The names arrive separated by NULs: "A", NUL, "B", NUL has length 4 and gives A from 0 to 1
  // and B from 2 to 3. Empty names are skipped, and a last name without a NUL ends at the end of
  // the text.
  names.resize(length);
  std::vector<std::u16string> out;
  for (size_t start = 0; start < names.size();) {
    size_t end = names.find(u'\0', start);
    if (end == std::u16string::npos) end = names.size();
    if (end > start) out.push_back(names.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

void ReadGameSection(GameInfo& game, const std::u16string& s, const platform::ProfileSnapshot& file) {
  game.id = ReadInt(s, u"Id", 0, file);
  game.name = ReadText(s, u"Name", u"", file);
  game.newsUrl = ReadText(s, u"NewsUrl", u"about:blank", file);
  game.mark = ReadInt(s, u"Mark", 0, file);
  game.isPrivate = ReadInt(s, u"Private", 0, file) != 0;
  game.recommend = ReadInt(s, u"Recommend", 1, file) != 0;
  game.intro = ReadText(s, u"Intro", u"", file);
  // A mobile game ends here, so the PC fields below keep what the record held before the call.
  if (game.IsMobile()) {
    game.kind = 0;
    return;
  }
  game.process = ReadText(s, u"Process", u"", file);
  game.updaterProcess = ReadText(s, u"UpdaterProcess", u"", file);
  game.oldUpdater = ReadText(s, u"OldUpdater", u"", file);
  game.installUrl = ReadText(s, u"InstallUrl", u"", file);
  game.installPage = ReadText(s, u"InstallPage", u"", file);
  game.historyUrl = ReadText(s, u"HistoryUrl", u"", file);
  game.skinUrl = ReadText(s, u"SkinUrl", u"", file);
  game.skinHash = ReadText(s, u"SkinHash", u"", file);
  game.maxProcesses = ReadInt(s, u"MaxRun", 100, file);
  game.newPatch = static_cast<unsigned>(ReadInt(s, u"NewPatch", 0, file));
  game.needCommand = static_cast<unsigned>(ReadInt(s, u"NeedCommand", 0, file));
  game.autoLogin = static_cast<unsigned>(ReadInt(s, u"AutoLogin", 1, file));
  game.extraFile = ReadText(s, u"ExtraFile", u"", file);
  game.isPrivate2 = ReadInt(s, u"Private", 0, file) != 0;
}

bool HasUsableGameSection(const std::u16string& path) {
  // This must come before the snapshot is made, as the size limit is there to keep such a file
  // from being read.
  if (!SetAsideOversizedList(path)) return false;
  const platform::ProfileSnapshot file(path.c_str());
  for (const std::u16string& section : IniSectionNames(file))
    if (ReadInt(section, u"Id", 0, file) > 0 && !ReadText(section, u"Name", u"", file).empty()) return true;
  return false;
}
