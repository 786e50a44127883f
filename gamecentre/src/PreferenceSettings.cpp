/*
 * Moves settings between an INI file and the fields of one record, and decides from them whether
 * automatic updates may run at a given hour. Load has to come first: it fills the fields once and
 * sets `loaded`, without which Save refuses to write. Numbers travel as text through the small
 * read and write helpers. The last account, the last version and the window position bypass the
 * record when saved and go straight to the file. Load and Save also reconcile the autostart entry
 * with the setting, but only Save can remove it.
 */
#include "PreferenceSettings.h"

#include <ctime>

#include "AppSettings.h"
#include "GameStart.h"
#include "platform/FileSystem.h"
#include "platform/Format.h"
#include "platform/Profile.h"
#include "platform/Text.h"
#include "uikit/WinUser.h"
#include "utilon/CommonUtilsEx.h"

namespace {

constexpr char16_t kConfig[] = u"Config";
constexpr char16_t kWindowPos[] = u"LastWindowPos";
constexpr char16_t kStartEntry[] = u"Ludorix-Launcher";
// Marks an x or y that the file lacks. It lies far outside real desktop coordinates, so a caller
// can tell it from a saved position.
constexpr int kCentre = -999999;

std::u16string PreferenceFile() { return ludorix::InstallRootFile(u"preference.ini"); }

// The function-local static is built on first use, so it doesn't depend on the order in which
// globals are initialised.
std::vector<std::u16string>& TestRoots() {
  static std::vector<std::u16string> roots;
  return roots;
}

// Paths here have no length limit: the buffer grows until the value fits.
std::u16string ReadText(const char16_t* key, const char16_t* fallback, const std::u16string& file) {
  std::u16string buffer(256, u'\0');
  for (;;) {
    const DWORD size = static_cast<DWORD>(buffer.size());
    const DWORD got = GetPrivateProfileStringW(kConfig, key, fallback, buffer.data(), size, file.c_str());
    // A truncated read returns size - 1, and so does a value that just fits. With 256 characters
    // of room, a result of 255 is therefore ambiguous and is read again with 512, where 256 < 512
    // accepts it.
    if (got + 1 < size) {
      buffer.resize(got);
      return buffer;
    }
    buffer.assign(buffer.size() * 2, u'\0');
  }
}

// The fallback is text too and goes through the same conversion; text that doesn't start with a
// number yields 0.
int ReadInt(const char16_t* key, const char16_t* fallback, const std::u16string& file) {
  return _wtoi(ReadText(key, fallback, file).c_str());
}

// Any non-zero number counts as on, so 5 and -1 both become 1.
int ReadFlag(const char16_t* key, const char16_t* fallback, const std::u16string& file) {
  return ReadInt(key, fallback, file) != 0 ? 1 : 0;
}

// Takes the section as a parameter because window positions live outside kConfig, the one section
// WriteText uses.
bool WriteInt(const char16_t* section, const char16_t* key, int value, const std::u16string& file) {
  return WritePrivateProfileStringW(section, key, platform::FormatW(u"%d", value).c_str(), file.c_str()) != FALSE;
}

bool WriteText(const char16_t* key, const std::u16string& value, const std::u16string& file) {
  return WritePrivateProfileStringW(kConfig, key, value.c_str(), file.c_str()) != FALSE;
}

// The quotes keep a launcher path with spaces together as one argument, apart from the --auto
// switch.
std::u16string StartCommand() { return u"\"" + ludorix::LauncherPath() + u"\" --auto"; }

}  // namespace

std::u16string DefaultInstallPath(const std::u16string& path, const std::u16string& folderName) {
  // A path that is set but no longer exists is treated like an unset one and replaced.
  if (!path.empty() && PathFileExistsW(path.c_str())) return path;
  const std::vector<std::u16string> roots =
      TestRoots().empty() ? std::vector<std::u16string>{u"D:\\", u"C:\\", u"E:\\"} : TestRoots();
  for (const std::u16string& root : roots) {
    // Only the root has to exist; the folder joined to it may still need creating. If D: is
    // missing and C: exists, the result lies on C: and E: is not tried.
    if (!PathFileExistsW(root.c_str())) continue;
    return ludorix::JoinPath(root, folderName);
  }
  return {};
}

void SetDriveRootsForTesting(const std::vector<std::u16string>& roots) { TestRoots() = roots; }

// Acts only when the setting and the entry disagree, so repeated calls leave a matching entry
// alone.
void PreferenceSettings::KeepStartEntryInStep() {
  const std::u16string launcher = ludorix::LauncherPath();
  const bool registered = CommonUtils::IsStartWithOS(kStartEntry, launcher);
  if (StartupWithOS && !registered)
    CommonUtils::SetStartWithOS(kStartEntry, StartCommand(), true);
  else if (!StartupWithOS && registered)
    CommonUtils::SetStartWithOS(kStartEntry, u"", false);
}

bool PreferenceSettings::Load() {
  if (loaded) return true;
  const std::u16string file = PreferenceFile();
  // Must be read before the call below, which decides from this field.
  StartupWithOS = ReadFlag(u"StartupWithOS", u"1", file);
  // Loading only adds a missing entry; it never removes one.
  if (StartupWithOS) KeepStartEntryInStep();
  MinStartup = ReadFlag(u"MinStartup", u"1", file);
  AutoUpdateLimitTime = ReadInt(u"AutoUpdateLimitTime", u"48", file);
  // The default hours 22 and 6 form a span across midnight, which IsInUpdateHours handles.
  UpdateStartTime = ReadInt(u"UpdateStartTime", u"22", file);
  UpdateEndTime = ReadInt(u"UpdateEndTime", u"6", file);
  MinAfterGameLauch = ReadFlag(u"MinAfterGameLauch", u"1", file);
  CloseAction = ReadFlag(u"CloseAction", u"", file);
  GameInstallPath = DefaultInstallPath(ReadText(u"GameInstallPath", u"", file), u"TarvelloNet");
  UpdatePackPath = ReadText(u"UpdatePackPath", u"", file);
  // The replacement goes into the field, so the next Save writes it to the file as if it had been
  // chosen.
  if (UpdatePackPath.empty()) UpdatePackPath = ludorix::ProgramFile(u"update");
  DelUpdatePack = ReadFlag(u"DelUpdatePack", u"1", file);
  AutoUpdate = ReadFlag(u"AutoUpdate", u"1", file);
  NeedFreshIcon1 = ReadFlag(u"NeedFreshIcon1", u"1", file);
  LastGame = ReadInt(u"LastGame", u"-1", file);
  LastAccount = ReadText(u"LastAccount", u"", file);
  LastViewGame = ReadInt(u"LastViewGame", u"-1", file);
  LastVersion = ReadText(u"LastVersion", u"", file);
  // An absent key keeps the member's value.
  const std::u16string stop = ReadText(u"StopUpdateAfterGameLaunch", u"", file);
  if (!stop.empty()) StopUpdateAfterGameLaunch = _wtoi(stop.c_str()) != 0 ? 1 : 0;
  // Set after the fields are filled, because Save takes it as leave to write them over the file.
  loaded = true;
  return true;
}

bool PreferenceSettings::Save() {
  // Before Load the fields hold zeros and empty strings, which would overwrite the user's stored
  // choices.
  if (!loaded) return false;
  const std::u16string file = PreferenceFile();
  WriteInt(kConfig, u"StartupWithOS", StartupWithOS, file);
  // Unlike in Load, this call is unconditional, so switching the setting off removes the entry
  // here.
  KeepStartEntryInStep();
  WriteInt(kConfig, u"MinStartup", MinStartup, file);
  WriteInt(kConfig, u"MinAfterGameLauch", MinAfterGameLauch, file);
  WriteInt(kConfig, u"CloseAction", CloseAction, file);
  WriteText(u"UpdatePackPath", UpdatePackPath, file);
  WriteText(u"GameInstallPath", GameInstallPath, file);
  WriteInt(kConfig, u"DelUpdatePack", DelUpdatePack, file);
  WriteInt(kConfig, u"AutoUpdate", AutoUpdate, file);
  WriteInt(kConfig, u"UpdateStartTime", UpdateStartTime, file);
  WriteInt(kConfig, u"UpdateEndTime", UpdateEndTime, file);
  WriteInt(kConfig, u"AutoUpdateLimitTime", AutoUpdateLimitTime, file);
  WriteInt(kConfig, u"StopUpdateAfterGameLaunch", StopUpdateAfterGameLaunch, file);
  WriteInt(kConfig, u"LastGame", LastGame, file);
  WriteInt(kConfig, u"LastViewGame", LastViewGame, file);
  WriteInt(kConfig, u"NeedFreshIcon1", NeedFreshIcon1, file);
  return true;
}

bool PreferenceSettings::IsInUpdateHours() const {
  // The program's clock, which tests set.
  std::time_t now = static_cast<std::time_t>(ludorix::NowSeconds());
  std::tm local{};
  // Converts to local time, so the update hours follow the clock of the user's time zone.
  localtime_r(&now, &local);
  return IsInUpdateHours(local.tm_hour);
}

bool PreferenceSettings::IsInUpdateHours(int hour) const {
  if (!AutoUpdate) return false;
  // Equal start and end mean the whole day, not an empty span; the comparisons below would not
  // show that intent.
  if (UpdateStartTime == UpdateEndTime) return true;
  // The start hour is included and the end hour is not: with 9 to 17, hour 9 passes and 17 does
  // not.
  if (UpdateStartTime < UpdateEndTime) return UpdateStartTime <= hour && hour < UpdateEndTime;
  // The span wraps past midnight, so either side is enough: with 22 to 6, hours 23 and 3 pass
  // while 6 and 12 do not.
  return hour < UpdateEndTime || hour >= UpdateStartTime;
}

// Leaves the LastAccount field unchanged. Save doesn't write that key, so a later Save can't put
// the older value back.
bool PreferenceSettings::SaveLastAccount(const std::u16string& account) {
  return WriteText(u"LastAccount", account, PreferenceFile());
}

bool PreferenceSettings::SaveLastVersion(const std::u16string& version) {
  return WriteText(u"LastVersion", version, PreferenceFile());
}

// The order here is x, width, y, height, while SaveWindowPos takes x, y, width, height. All are
// int, so the compiler won't catch a swap.
void PreferenceSettings::LoadWindowPos(int& x, int& width, int& y, int& height) {
  const std::u16string file = PreferenceFile();
  // Has to be worked out before `width` is overwritten below. An incoming 1280 gives 1024, and
  // 1920 gives 1180.
  const int defaultWidth = width <= 1280 ? 1024 : 1180;
  // The API returns an unsigned value; the cast restores negatives such as kCentre or a position
  // left of the main screen.
  x = static_cast<int>(GetPrivateProfileIntW(kWindowPos, u"x", kCentre, file.c_str()));
  y = static_cast<int>(GetPrivateProfileIntW(kWindowPos, u"y", kCentre, file.c_str()));
  width = static_cast<int>(GetPrivateProfileIntW(kWindowPos, u"cx", defaultWidth, file.c_str()));
  height = static_cast<int>(GetPrivateProfileIntW(kWindowPos, u"cy", 720, file.c_str()));
}

// Uses no field of the record, so it works whether or not Load has run.
bool PreferenceSettings::SaveWindowPos(int x, int y, int width, int height) {
  const std::u16string file = PreferenceFile();
  WriteInt(kWindowPos, u"x", x, file);
  WriteInt(kWindowPos, u"y", y, file);
  WriteInt(kWindowPos, u"cx", width, file);
  return WriteInt(kWindowPos, u"cy", height, file);
}
