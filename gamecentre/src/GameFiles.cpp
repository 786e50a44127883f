/*
 * Keeps per-game values in profile files and builds the names of the games' skin images. Install
 * paths and last run times share one settings file with a section per game id, while update
 * progress sits in a GameTmpData.ini inside each game's folder. Normally each read goes to the
 * file. While a GameSettingsScope is open, reads on its thread are answered from one parse per
 * file and one listing of the skin folder, and Write drops the parse of the file it changes. The
 * scope's data is shared by all threads behind a single lock.
 */
#include "GameFiles.h"
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include "AppSettings.h"
#include "platform/FileSystem.h"
#include "platform/Format.h"
#include "platform/Process.h"
#include "platform/Profile.h"
#include "platform/Text.h"
#include "runtime/CodeConversion.h"

namespace {

constexpr char16_t kSave[] = u"Save";

std::u16string TmpFile(const std::u16string& folder) {
  return ludorix::JoinPath(folder, u"GameTmpData.ini");
}
// The section name is the id in decimal without padding, so game 42 uses [42].
std::u16string Section(int gameId) { return platform::FormatW(u"%d", gameId); }

// The files read under a GameSettingsScope, each as one parse, for the
// scope's thread: the settings file and every game folder's tmp file.
struct SettingsSnapshot {
  // Taken by other threads too, because they must look at depth and thread to learn that the
  // cached data is not for them.
  std::mutex lock;
  // Counts open scopes, so they can be nested; the cached data lives until the last one closes.
  int depth = 0;
  // The thread that opened the outermost scope. A scope opened elsewhere meanwhile raises the
  // depth but does not change this, and that thread goes on reading the files directly.
  DWORD thread = 0;
  std::map<std::u16string, std::unique_ptr<platform::ProfileSnapshot>, std::less<>> parsed;
  // Names made once a scope: each is a round trip through the native form.
  std::u16string settingsFile;
  std::u16string skinFolder;
  // The skin folder's entries, listed on the first question; true where the
  // entry's own type says it exists (a link is asked about on its own).
  bool skinListed = false;
  // Set when the folder could not be listed; HasGameSkinArchive then looks up each archive on its
  // own.
  bool skinListFailed = false;
  std::map<std::u16string, bool, std::less<>> skinEntries;
};
SettingsSnapshot& Snapshot() {
  static SettingsSnapshot snapshot;
  return snapshot;
}
// Reads fields that other threads may change, so the caller must hold the lock.
bool OnScopeThread(const SettingsSnapshot& snapshot) {
  return snapshot.depth > 0 && snapshot.thread == GetCurrentThreadId();
}

std::u16string MakeSettingsFile() { return ludorix::InstallRootFile(u"GameSettings.ini"); }
std::u16string MakeSkinFolder() { return ludorix::ProgramFile(u"gameskin"); }

// A name made once a scope on its thread, else made every time; the lock is held.
std::u16string ScopedName(SettingsSnapshot& snapshot, std::u16string SettingsSnapshot::*slot,
                          std::u16string (*make)()) {
  if (!OnScopeThread(snapshot)) return make();
  std::u16string& name = snapshot.*slot;
  // An empty slot means the name has not been made in this scope yet; the scope's end empties it
  // again.
  if (name.empty()) name = make();
  return name;
}

std::u16string GameSettingsFile() {
  SettingsSnapshot& snapshot = Snapshot();
  std::lock_guard<std::mutex> hold(snapshot.lock);
  return ScopedName(snapshot, &SettingsSnapshot::settingsFile, MakeSettingsFile);
}

// Gives the stored text or the fallback. The buffer holds 1023 characters and the terminator, so
// longer values are cut.
std::u16string Read(const std::u16string& section, const char16_t* key, const char16_t* fallback,
                    const std::u16string& file) {
  char16_t buffer[1024] = {};
  SettingsSnapshot& snapshot = Snapshot();
  std::unique_lock<std::mutex> hold(snapshot.lock);
  if (OnScopeThread(snapshot)) {
    std::unique_ptr<platform::ProfileSnapshot>& parsed = snapshot.parsed[file];
    // The first read of a file in the scope parses all of it; later keys of that file come from
    // the same parse.
    if (!parsed) parsed = std::make_unique<platform::ProfileSnapshot>(file.c_str());
    parsed->GetString(section.c_str(), key, fallback, buffer, 1024);
    return buffer;
  }
  // Released before the file is read, so that other threads need not wait for the disk.
  hold.unlock();
  GetPrivateProfileStringW(section.c_str(), key, fallback, buffer, 1024, file.c_str());
  return buffer;
}

// A null value removes the key, which is how the DeleteTmp functions work.
bool Write(const std::u16string& section, const char16_t* key, const char16_t* value, const std::u16string& file) {
  {
    SettingsSnapshot& snapshot = Snapshot();
    std::lock_guard<std::mutex> hold(snapshot.lock);
    snapshot.parsed.erase(file);  // read again after this write
  }
  return WritePrivateProfileStringW(section.c_str(), key, value, file.c_str()) != FALSE;
}

bool WriteTmp64(const std::u16string& folder, const char16_t* key, std::int64_t value) {
  char16_t text[32] = {};
  _i64tow_s(value, text, 32, 10);
  return Write(kSave, key, text, TmpFile(folder));
}

// A missing key reads as empty text and so gives 0, the same as a stored 0.
std::int64_t ReadTmp64(const std::u16string& folder, const char16_t* key) {
  return _wtoi64(Read(kSave, key, u"", TmpFile(folder)).c_str());
}

// Joins archive path and image name with nothing between them: id 7 and the icon pattern give
// ".../gameskin007.zipicon(id=007).png".
std::u16string SkinImage(int gameId, const char16_t* pattern) {
  return GameSkinArchive(gameId) + platform::FormatW(pattern, gameId);
}

}  // namespace

GameSettingsScope::GameSettingsScope() {
  SettingsSnapshot& snapshot = Snapshot();
  std::lock_guard<std::mutex> hold(snapshot.lock);
  // Only the outermost scope records the thread; nested ones just add to the count.
  if (snapshot.depth++ == 0) snapshot.thread = GetCurrentThreadId();
}

GameSettingsScope::~GameSettingsScope() {
  SettingsSnapshot& snapshot = Snapshot();
  std::lock_guard<std::mutex> hold(snapshot.lock);
  // An inner scope leaves the cached data in place for the outer one. Once the last closes
  // everything is dropped, so the next scope sees the files as they are then.
  if (--snapshot.depth > 0) return;
  snapshot.parsed.clear();
  snapshot.settingsFile.clear();
  snapshot.skinFolder.clear();
  snapshot.skinListed = snapshot.skinListFailed = false;
  snapshot.skinEntries.clear();
}

bool SetGameInstallPath(int gameId, const std::u16string& path) {
  return Write(Section(gameId), u"InstallPath", path.c_str(), GameSettingsFile());
}
std::u16string GetGameInstallPath(int gameId) { return Read(Section(gameId), u"InstallPath", u"", GameSettingsFile()); }
bool SetGameLastRunTime(int gameId, int seconds) {
  return Write(Section(gameId), u"LastRunTime", CodeConversion::i2t(seconds).c_str(), GameSettingsFile());
}
int GetGameLastRunTime(int gameId) {
  return CodeConversion::t2i(Read(Section(gameId), u"LastRunTime", u"", GameSettingsFile()));
}

bool SetTmpAutoUpdate(const std::u16string& folder, int flag) {
  char16_t text[16] = {};
  // Only the low byte counts, and it is stored as 0 or 1: 2 becomes 1, while 256 becomes 0.
  _itow_s(flag & 0xFF ? 1 : 0, text, 16, 10);
  Write(kSave, u"AutoUpdate", text, TmpFile(folder));
  return true;
}
bool SetTmpResourceDone(const std::u16string& folder) {
  // The result of the write is not passed on; this function returns true either way.
  Write(kSave, u"ResourceDone", u"1", TmpFile(folder));
  return true;
}
bool SetTmpCurrentPatch(const std::u16string& folder, const std::u16string& path) {
  Write(kSave, u"CurrentPatch", path.c_str(), TmpFile(folder));
  return true;
}
bool SetTmpPatchSize(const std::u16string& folder, std::int64_t value) { return WriteTmp64(folder, u"PatchSize", value); }
bool SetTmpResSize1(const std::u16string& folder, std::int64_t value) { return WriteTmp64(folder, u"ResSize1", value); }
bool SetTmpResSize2(const std::u16string& folder, std::int64_t value) { return WriteTmp64(folder, u"ResSize2", value); }
bool SetTmpComplete1(const std::u16string& folder, std::int64_t value) { return WriteTmp64(folder, u"Complete1", value); }
bool SetTmpComplete2(const std::u16string& folder, std::int64_t value) { return WriteTmp64(folder, u"Complete2", value); }
bool SetTmpVersion(const std::u16string& folder, const std::u16string& version) {
  return Write(kSave, u"Version", version.c_str(), TmpFile(folder));
}
// Removing the key differs from storing 0: afterwards the file holds no choice for this folder at
// all.
bool DeleteTmpAutoUpdate(const std::u16string& folder) { return Write(kSave, u"AutoUpdate", nullptr, TmpFile(folder)); }
bool DeleteTmpCurrentPatch(const std::u16string& folder) {
  return Write(kSave, u"CurrentPatch", nullptr, TmpFile(folder));
}
bool GetTmpResourceDone(const std::u16string& folder) {
  return _wtoi(Read(kSave, u"ResourceDone", u"0", TmpFile(folder)).c_str()) != 0;
}
std::u16string GetTmpCurrentPatch(const std::u16string& folder) { return Read(kSave, u"CurrentPatch", u"", TmpFile(folder)); }
std::u16string GetTmpVersion(const std::u16string& folder) { return Read(kSave, u"Version", u"", TmpFile(folder)); }
std::int64_t GetTmpPatchSize(const std::u16string& folder) { return ReadTmp64(folder, u"PatchSize"); }
std::int64_t GetTmpResSize1(const std::u16string& folder) { return ReadTmp64(folder, u"ResSize1"); }
std::int64_t GetTmpResSize2(const std::u16string& folder) { return ReadTmp64(folder, u"ResSize2"); }
std::int64_t GetTmpComplete1(const std::u16string& folder) { return ReadTmp64(folder, u"Complete1"); }
std::int64_t GetTmpComplete2(const std::u16string& folder) { return ReadTmp64(folder, u"Complete2"); }

// Takes the lock itself, so it must not be called while the lock is held: std::mutex cannot be
// locked twice by one thread. HasGameSkinArchive calls ScopedName for that reason.
std::u16string GameSkinFolder() {
  SettingsSnapshot& snapshot = Snapshot();
  std::lock_guard<std::mutex> hold(snapshot.lock);
  return ScopedName(snapshot, &SettingsSnapshot::skinFolder, MakeSkinFolder);
}
namespace {
// Three digits are a minimum, not a limit: 7 gives gameskin007.zip and 1234 gives
// gameskin1234.zip.
std::u16string SkinArchiveName(int gameId) { return platform::FormatW(u"gameskin%03d.zip", gameId); }
}  // namespace
std::u16string GameSkinArchive(int gameId) {
  const std::u16string folder = GameSkinFolder();
  // The folder is in native form already: a plain name joins as JoinPath would.
  if (folder.empty() || folder.back() == u'/') return ludorix::JoinPath(folder, SkinArchiveName(gameId));
  // Skips the conversion in JoinPath, which would otherwise run for each image name that is built.
  return folder + u"/" + SkinArchiveName(gameId);
}
std::u16string GameBgImage(int gameId) { return SkinImage(gameId, u"bg(id=%03d).jpg"); }
std::u16string GameTipImage(int gameId) { return SkinImage(gameId, u"gametip(id=%03d).png"); }
std::u16string GameIconImage(int gameId) { return SkinImage(gameId, u"icon(id=%03d).png"); }
std::u16string GameInstallLogoImage(int gameId) { return SkinImage(gameId, u"install_logo(id=%03d).png"); }
// Takes a second number for the state: game 7 in state 2 uses logo(id=007)002.png.
std::u16string GameLogoImage(int gameId, int state) {
  return GameSkinArchive(gameId) + platform::FormatW(u"logo(id=%03d)%03d.png", gameId, state);
}
std::u16string GameMoreIconImage(int gameId) { return SkinImage(gameId, u"more_icon(id=%03d).png"); }
// Answers from the scope's listing where it can, and asks the file system about the single archive
// otherwise.
bool HasGameSkinArchive(int gameId) {
  SettingsSnapshot& snapshot = Snapshot();
  std::unique_lock<std::mutex> hold(snapshot.lock);
  if (OnScopeThread(snapshot)) {
    // One listing of the folder for the whole list instead of a look-up a game.
    if (!snapshot.skinListed) {
      // Set before the listing starts, so a failed attempt is not repeated for each game in the
      // scope.
      snapshot.skinListed = true;
      const std::u16string folder = ScopedName(snapshot, &SettingsSnapshot::skinFolder, MakeSkinFolder);
      namespace fs = std::filesystem;
      std::error_code ec;
      for (fs::directory_iterator it(platform::NativePath(folder), ec), end; !ec && it != end;
           it.increment(ec)) {
        std::error_code typeError;
        // A link, or an entry whose type cannot be read, is stored as false, because being listed
        // does not prove that its target exists.
        const bool plain = !it->is_symlink(typeError) && !typeError;
        snapshot.skinEntries.emplace(it->path().filename().u16string(), plain);
      }
      // A folder that cannot be listed may still be looked into.
      snapshot.skinListFailed = ec && ec != std::errc::no_such_file_or_directory;
    }
    // A skin folder that does not exist is not a failure: its list is empty, and every game gets
    // false without a further look-up.
    if (!snapshot.skinListFailed) {
      const auto entry = snapshot.skinEntries.find(SkinArchiveName(gameId));
      if (entry == snapshot.skinEntries.end()) return false;
      // An entry stored as false falls through to the look-up below, which follows the link.
      if (entry->second) return true;
    }
  }
  // Must be released before GameSkinArchive is called, as that takes the same lock through
  // GameSkinFolder.
  hold.unlock();
  return PathFileExistsW(GameSkinArchive(gameId).c_str()) != FALSE;
}
