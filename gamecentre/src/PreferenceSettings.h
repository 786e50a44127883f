#pragma once
// The user's choices and the last window position ("preference.ini" in the
// install root), kept in one process-wide record; the launcher's autostart
// entry follows "StartupWithOS". User-interface thread.

#include <string>
#include <vector>

#include "runtime/Singleton.h"

class PreferenceSettings : public CSingleton<PreferenceSettings> {
 public:
  // Reads the file once; later calls return at once. Always true.
  bool Load();
  // Writes the record; nothing while it was never loaded.
  bool Save();
  bool IsInUpdateHours() const;
  bool IsInUpdateHours(int hour) const;
  bool SaveLastAccount(const std::u16string& account);
  bool SaveLastVersion(const std::u16string& version);
  // `width` carries the full-screen work width in.
  void LoadWindowPos(int& x, int& width, int& y, int& height);
  bool SaveWindowPos(int x, int y, int width, int height);
  void ResetForTesting() { *this = PreferenceSettings(); }

  bool loaded = false;
  int StartupWithOS = 0;
  int MinStartup = 0;
  int MinAfterGameLauch = 0;
  int CloseAction = 0;
  std::u16string UpdatePackPath;
  std::u16string GameInstallPath;
  int DelUpdatePack = 0;
  int AutoUpdate = 0;
  int UpdateStartTime = 0;
  int UpdateEndTime = 0;
  int StopUpdateAfterGameLaunch = 0;
  int LastGame = 0;
  int LastViewGame = 0;
  int AutoUpdateLimitTime = 0;
  int NeedFreshIcon1 = 0;
  std::u16string LastVersion;
  std::u16string LastAccount;

  PreferenceSettings() = default;

 private:
  friend class CSingleton<PreferenceSettings>;
  void KeepStartEntryInStep();
};

// `path` when that folder exists; else the folder name under the first drive
// root of D:, C:, E: that exists; empty when none does.
std::u16string DefaultInstallPath(const std::u16string& path, const std::u16string& folderName);
// The drive roots DefaultInstallPath looks at, in order (tests map them to
// temporary folders; empty restores "D:\", "C:\", "E:\").
void SetDriveRootsForTesting(const std::vector<std::u16string>& roots);
