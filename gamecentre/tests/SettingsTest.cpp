// The settings files: "preference.ini" with the autostart entry, the
// per-game files and the skin names, each on a temporary install root.

#include <gtest/gtest.h>
#include <optional>
#include <thread>

#include "AppSettings.h"
#include "GameFiles.h"
#include "PreferenceSettings.h"
#include "TestSupport.h"
#include "platform/Text.h"

namespace {

using namespace ldxtest;

// The settings are a singleton shared by all tests in the process, so they are reset both before
// and after each one. The temporary root is a member and therefore exists during both resets.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override { PreferenceSettings::Instance().ResetForTesting(); }
  void TearDown() override {
    PreferenceSettings::Instance().ResetForTesting();
    // The drive roots are global as well; an empty list takes back what a test has set.
    SetDriveRootsForTesting({});
  }
  PreferenceSettings& Prefs() { return PreferenceSettings::Instance(); }
  fs::path PreferenceFile() const { return root.Root() / "preference.ini"; }
  // TestRoot points XDG_CONFIG_HOME at this folder, so the autostart entry of the real user is not
  // touched.
  fs::path StartEntry() const { return root.Xdg() / "autostart" / "Ludorix-Launcher.desktop"; }

  TestRoot root;
};

TEST_F(SettingsTest, MissingFileGivesTheDefaultsAndRegistersTheLauncher) {
  fs::create_directories(root.Root() / "games");
  // The first root does not exist and the second does, so the default install path must skip one
  // and settle on "games".
  SetDriveRootsForTesting({(root.Root() / "nodrive").u16string(), (root.Root() / "games").u16string()});
  ASSERT_TRUE(Prefs().Load());
  const PreferenceSettings& p = Prefs();
  EXPECT_EQ(p.StartupWithOS, 1);
  EXPECT_EQ(p.MinStartup, 1);
  EXPECT_EQ(p.MinAfterGameLauch, 1);
  EXPECT_EQ(p.DelUpdatePack, 1);
  EXPECT_EQ(p.AutoUpdate, 1);
  EXPECT_EQ(p.NeedFreshIcon1, 1);
  EXPECT_EQ(p.CloseAction, 0);
  EXPECT_EQ(p.UpdateStartTime, 22);
  EXPECT_EQ(p.UpdateEndTime, 6);
  EXPECT_EQ(p.AutoUpdateLimitTime, 48);
  EXPECT_EQ(p.LastGame, -1);
  EXPECT_EQ(p.LastViewGame, -1);
  EXPECT_EQ(p.StopUpdateAfterGameLaunch, 0);
  EXPECT_EQ(p.UpdatePackPath, root.BinU16() + u"/update");
  EXPECT_EQ(p.GameInstallPath, (root.Root() / "games").u16string() + u"/TarvelloNet");
  // Corrections live in memory until the next save.
  EXPECT_FALSE(fs::exists(PreferenceFile()));

  // Unlike the settings file, the autostart entry is already written by the load, because
  // StartupWithOS defaults to 1.
  const std::string entry = ReadFile(StartEntry());
  EXPECT_NE(entry.find("Kindral.exe"), std::string::npos) << entry;
  EXPECT_NE(entry.find("--auto"), std::string::npos) << entry;
}

TEST_F(SettingsTest, StoredValuesLoadWithFlagsNormalisedAndSaveBack) {
  // Mixes valid values with flags above 1, a number with trailing letters and one that is no
  // number at all.
  WriteFile(PreferenceFile(),
            "[Config]\r\nStartupWithOS=0\r\nMinStartup=2\r\nCloseAction=7\r\nAutoUpdate=0\r\nLastGame=12abc\r\n"
            "UpdateStartTime=x\r\nStopUpdateAfterGameLaunch=3\r\nLastAccount=neo@example.org\r\n"
            "GameInstallPath=" + root.Root().string() + "\r\n");
  ASSERT_TRUE(Prefs().Load());
  EXPECT_EQ(Prefs().StartupWithOS, 0);
  // Any non-zero flag becomes 1: here 2, and further down 7 and 3.
  EXPECT_EQ(Prefs().MinStartup, 1);
  EXPECT_EQ(Prefs().CloseAction, 1);
  EXPECT_EQ(Prefs().AutoUpdate, 0);
  // Leading digits count and the rest is ignored, so "12abc" gives 12.
  EXPECT_EQ(Prefs().LastGame, 12);
  // A key that is present but unreadable gives 0, not the default of 22 used when the key is
  // missing.
  EXPECT_EQ(Prefs().UpdateStartTime, 0);
  EXPECT_EQ(Prefs().StopUpdateAfterGameLaunch, 1);
  EXPECT_EQ(Prefs().LastAccount, u"neo@example.org");
  EXPECT_EQ(Prefs().GameInstallPath, root.Root().u16string());  // an existing folder stays
  EXPECT_FALSE(fs::exists(StartEntry()));  // loading never adds an entry that is switched off

  // Set directly on the object; it reaches the file only through Save.
  Prefs().LastViewGame = 5;
  ASSERT_TRUE(Prefs().Save());
  const std::string text = ReadFile(PreferenceFile());
  // The file now holds the corrected flags, for example MinStartup=1 where it had 2.
  for (const char* line : {"MinStartup=1", "CloseAction=1", "LastViewGame=5", "StopUpdateAfterGameLaunch=1"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  // The correction of a load is what the next save writes.
  EXPECT_NE(text.find("UpdatePackPath="), std::string::npos);
}

TEST_F(SettingsTest, LongPathsAreReadWhole) {
  // Linux has no path length limit: an install root of over 300 characters.
  const fs::path games = root.Root() / std::string(150, 'g') / std::string(170, 'h');
  // The two folder names have 150 and 170 characters, since a single name is usually limited to
  // 255 bytes on Linux even where the whole path may be longer.
  fs::create_directories(games);
  // Lengths around where a fixed or growing buffer would cut.
  for (const size_t length : {254u, 255u, 256u, 511u, 512u, 1500u}) {
    SCOPED_TRACE(length);
    // Starts each round from the defaults, so the values checked come from this round's file.
    Prefs().ResetForTesting();
    // The slash counts too: for 254 it is followed by 253 letters. This folder is not created, as
    // a name of 1499 letters could not be; the value only has to be read back unchanged.
    const std::string pack = "/" + std::string(length - 1, 'u');
    WriteFile(PreferenceFile(), "[Config]\r\nStartupWithOS=0\r\nGameInstallPath=" + games.string() +
                                    "\r\nUpdatePackPath=" + pack + "\r\n");
    ASSERT_TRUE(Prefs().Load());
    // This folder has to exist, otherwise the load could put a default path in its place.
    EXPECT_EQ(Prefs().GameInstallPath, games.u16string());
    EXPECT_EQ(platform::WideToUtf8(Prefs().UpdatePackPath), pack);
  }
}

TEST_F(SettingsTest, SaveBeforeLoadWritesNothing) {
  Prefs().LastGame = 9;
  // Without a load the object does not hold what is stored, so saving could overwrite the user's
  // file with defaults. Save refuses and leaves the autostart entry alone too.
  EXPECT_FALSE(Prefs().Save());
  EXPECT_FALSE(fs::exists(PreferenceFile()));
  EXPECT_FALSE(fs::exists(StartEntry()));
}

TEST_F(SettingsTest, SavingKeepsTheAutostartEntryInStep) {
  // There is no settings file yet, so the default StartupWithOS of 1 creates the entry that the
  // next steps remove.
  ASSERT_TRUE(Prefs().Load());
  ASSERT_TRUE(fs::exists(StartEntry()));
  Prefs().StartupWithOS = 0;
  Prefs().Save();
  EXPECT_FALSE(fs::exists(StartEntry()));
  Prefs().Save();  // already absent: nothing to remove, nothing added
  EXPECT_FALSE(fs::exists(StartEntry()));
  // Changing the field does nothing by itself; the entry follows on the next Save.
  Prefs().StartupWithOS = 1;
  Prefs().Save();
  EXPECT_TRUE(fs::exists(StartEntry()));
}

// The start hour belongs to the window and the end hour does not. From 22 to 6 the window runs
// over midnight, so 23 and 5 are inside and 6 is outside; equal hours mean the whole day.
TEST_F(SettingsTest, UpdateHoursCrossMidnightOrSpanTheDay) {
  struct Row {
    int start, end;
    std::vector<int> inside;
  };
  const Row rows[] = {
      {22, 6, {22, 23, 0, 1, 2, 3, 4, 5}},
      {3, 9, {3, 4, 5, 6, 7, 8}},
      {7, 7, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23}},
  };
  PreferenceSettings& p = Prefs();
  p.AutoUpdate = 1;
  for (const Row& row : rows) {
    p.UpdateStartTime = row.start;
    p.UpdateEndTime = row.end;
    for (int hour = 0; hour < 24; ++hour) {
      const bool expected = std::find(row.inside.begin(), row.inside.end(), hour) != row.inside.end();
      EXPECT_EQ(p.IsInUpdateHours(hour), expected) << row.start << "-" << row.end << " at " << hour;
    }
  }
  // The switch comes before the hours: 7 to 7 would cover every hour, yet with AutoUpdate off none
  // counts.
  p.AutoUpdate = 0;
  p.UpdateStartTime = p.UpdateEndTime = 7;
  EXPECT_FALSE(p.IsInUpdateHours(7));
}

TEST_F(SettingsTest, WindowPositionDefaultsDependOnTheScreenWidth) {
  struct Row {
    int screen, width;
  };
  for (const Row& row : {Row{1920, 1180}, Row{1280, 1024}, Row{1024, 1024}}) {
    // The width goes in as the screen width and comes back as the window width. The others start
    // at 1 to show that they are overwritten.
    int x = 1, y = 1, height = 1, width = row.screen;
    Prefs().LoadWindowPos(x, width, y, height);
    // Both coordinates come back as -999999 while no position is stored.
    EXPECT_EQ(x, -999999);
    EXPECT_EQ(y, -999999);
    EXPECT_EQ(width, row.width) << row.screen;
    EXPECT_EQ(height, 720);
  }
  // The argument orders differ: saving takes x, y, width, height, while loading takes x, width, y,
  // height. Unlike Save, this call works without an earlier Load.
  EXPECT_TRUE(Prefs().SaveWindowPos(10, 20, 900, 650));
  // A stored width wins over the screen width passed in: 1920 goes in and 900 comes back.
  int x = 0, y = 0, height = 0, width = 1920;
  Prefs().LoadWindowPos(x, width, y, height);
  EXPECT_EQ(x, 10);
  EXPECT_EQ(y, 20);
  EXPECT_EQ(width, 900);
  EXPECT_EQ(height, 650);
}

TEST_F(SettingsTest, DefaultInstallPathTakesTheFirstExistingRoot) {
  const fs::path d = root.Root() / "d", c = root.Root() / "c", e = root.Root() / "e";
  SetDriveRootsForTesting({d.u16string(), c.u16string(), e.u16string()});
  EXPECT_EQ(DefaultInstallPath(u"", u"TarvelloNet"), u"");  // no root at all
  fs::create_directories(c);
  fs::create_directories(e);
  // The preferred folder and root "d" are missing, so "c" is taken, ahead of the also existing
  // "e", and the name is appended.
  EXPECT_EQ(DefaultInstallPath((root.Root() / "gone").u16string(), u"TarvelloNet"), c.u16string() + u"/TarvelloNet");
  // An existing preferred folder is returned as it stands, without the name added.
  EXPECT_EQ(DefaultInstallPath(e.u16string(), u"TarvelloNet"), e.u16string());
}

TEST_F(SettingsTest, GameSettingsKeepOneSectionPerGame) {
  // A game without a section reads as an empty path and a run time of 0, not as an error.
  EXPECT_EQ(GetGameInstallPath(12), u"");
  EXPECT_EQ(GetGameLastRunTime(12), 0);
  EXPECT_TRUE(SetGameInstallPath(12, u"D:\\Games\\Twelve"));
  EXPECT_TRUE(SetGameLastRunTime(12, 1765000000));
  EXPECT_TRUE(SetGameLastRunTime(7, 1));
  EXPECT_EQ(GetGameInstallPath(12), u"D:\\Games\\Twelve");
  EXPECT_EQ(GetGameLastRunTime(12), 1765000000);
  // Game 7 was written after game 12 and must not have disturbed it, nor the other way round.
  EXPECT_EQ(GetGameLastRunTime(7), 1);
  EXPECT_NE(ReadFile(root.Root() / "GameSettings.ini").find("[12]"), std::string::npos);
}

// Inside a scope the file is read once, yet a write through these calls is
// seen by the next read; another thread, and anyone after the scope, reads
// the file itself.
TEST_F(SettingsTest, GameSettingsScopeSeesItsOwnWritesAndEndsWithTheScope) {
  const fs::path file = root.Root() / "GameSettings.ini";
  ASSERT_TRUE(SetGameInstallPath(3, u"/games/three"));
  {
    GameSettingsScope outer;
    // Scopes may be nested; reads and writes must work as they do in a single one.
    GameSettingsScope inner;
    EXPECT_EQ(GetGameInstallPath(3), u"/games/three");
    ASSERT_TRUE(SetGameInstallPath(3, u"/games/moved"));
    ASSERT_TRUE(SetGameLastRunTime(3, 42));
    EXPECT_EQ(GetGameInstallPath(3), u"/games/moved");
    EXPECT_EQ(GetGameLastRunTime(3), 42);
    // Written behind the calls' back (another program): this thread keeps its parse...
    WriteFile(file, "[3]\r\nInstallPath=/elsewhere\r\n");
    EXPECT_EQ(GetGameInstallPath(3), u"/games/moved");
    // ...another thread reads the file.
    std::u16string seen;
    // The thread is joined at once, so "seen" is written before it is read and before it goes out
    // of scope.
    std::thread([&] { seen = GetGameInstallPath(3); }).join();
    EXPECT_EQ(seen, u"/elsewhere");
  }
  EXPECT_EQ(GetGameInstallPath(3), u"/elsewhere");
  // The file written from outside has no run time, so 0 shows that ending the scope did not write
  // the remembered 42 back.
  EXPECT_EQ(GetGameLastRunTime(3), 0);
}

// Each game folder's tmp file has its own parse in a scope: two folders do
// not mix, and a write or delete through these calls is seen at once.
TEST_F(SettingsTest, GameSettingsScopeKeepsEachTmpFileApartAndSeesItsWrites) {
  const std::u16string one = (root.Root() / "one").u16string();
  const std::u16string two = (root.Root() / "two").u16string();
  fs::create_directories(one);
  fs::create_directories(two);
  // Written before the scope opens, so the first read inside has to get it from the file.
  ASSERT_TRUE(SetTmpPatchSize(one, 11));
  GameSettingsScope scope;
  EXPECT_EQ(GetTmpPatchSize(one), 11);
  // Reading the missing file first matters: the scope may now remember it as empty, and the writes
  // that follow must still be seen.
  EXPECT_EQ(GetTmpPatchSize(two), 0);
  EXPECT_FALSE(GetTmpResourceDone(two));
  ASSERT_TRUE(SetTmpPatchSize(two, 22));
  ASSERT_TRUE(SetTmpResourceDone(two));
  EXPECT_EQ(GetTmpPatchSize(two), 22);
  EXPECT_TRUE(GetTmpResourceDone(two));
  EXPECT_EQ(GetTmpPatchSize(one), 11);
  ASSERT_TRUE(SetTmpCurrentPatch(one, u"/p.dat"));
  EXPECT_EQ(GetTmpCurrentPatch(one), u"/p.dat");
  ASSERT_TRUE(DeleteTmpCurrentPatch(one));
  // Only the deleted key is gone; the patch size in the same file stays at 11.
  EXPECT_EQ(GetTmpCurrentPatch(one), u"");
  EXPECT_EQ(GetTmpPatchSize(one), 11);
}

TEST_F(SettingsTest, GameTmpDataKeepsLargeValuesAndDropsDeletedKeys) {
  const std::u16string folder = (root.Root() / "game").u16string();
  fs::create_directories(folder);
  // A folder without the file reads as nothing done.
  EXPECT_EQ(GetTmpPatchSize(folder), 0);
  EXPECT_FALSE(GetTmpResourceDone(folder));
  EXPECT_EQ(GetTmpCurrentPatch(folder), u"");

  // Cut to 32 bits, this value would come back as 2147483648.
  const std::int64_t big = 6442450944;  // 6 GiB: beyond 32 bits
  struct Row {
    bool (*set)(const std::u16string&, std::int64_t);
    std::int64_t (*get)(const std::u16string&);
    std::int64_t value;
  };
  const Row rows[] = {{SetTmpPatchSize, GetTmpPatchSize, big},   {SetTmpResSize1, GetTmpResSize1, big + 1},
                      {SetTmpResSize2, GetTmpResSize2, 17},      {SetTmpComplete1, GetTmpComplete1, big - 1},
                      {SetTmpComplete2, GetTmpComplete2, -5}};
  // All values are written before any is read, so two settings sharing a key would show up as a
  // wrong value. The -5 checks that the sign is kept.
  for (const Row& row : rows) EXPECT_TRUE(row.set(folder, row.value));
  for (const Row& row : rows) EXPECT_EQ(row.get(folder), row.value);

  EXPECT_TRUE(SetTmpResourceDone(folder));
  EXPECT_TRUE(GetTmpResourceDone(folder));
  EXPECT_TRUE(SetTmpVersion(folder, u"1.2.3"));
  EXPECT_EQ(GetTmpVersion(folder), u"1.2.3");
  EXPECT_TRUE(SetTmpCurrentPatch(folder, u"/tmp/p.dat"));
  // 0x100 is non-zero, but its low byte is 0, so the file gets AutoUpdate=0.
  EXPECT_TRUE(SetTmpAutoUpdate(folder, 0x100));  // only the low byte counts
  const std::string before = ReadFile(fs::path(folder) / "GameTmpData.ini");
  EXPECT_NE(before.find("AutoUpdate=0"), std::string::npos) << before;
  EXPECT_NE(before.find("PatchSize=6442450944"), std::string::npos) << before;
  EXPECT_TRUE(DeleteTmpCurrentPatch(folder));
  EXPECT_TRUE(DeleteTmpAutoUpdate(folder));
  EXPECT_EQ(GetTmpCurrentPatch(folder), u"");
  const std::string after = ReadFile(fs::path(folder) / "GameTmpData.ini");
  // The key itself has to disappear; an empty value left behind would not be enough.
  EXPECT_EQ(after.find("AutoUpdate"), std::string::npos) << after;
  EXPECT_EQ(after.find("CurrentPatch"), std::string::npos) << after;
}

// The same names inside a settings scope, where the folder is made once.
TEST_F(SettingsTest, SkinImageKeysFollowTheArchivePathDirectly) {
  const std::u16string archive = root.BinU16() + u"/gameskin/gameskin007.zip";
  for (const bool scoped : {false, true}) {
    // The optional lets one loop body run without a scope first and then with one that lasts until
    // the end of the round.
    std::optional<GameSettingsScope> scope;
    if (scoped) scope.emplace();
    EXPECT_EQ(GameSkinFolder(), root.BinU16() + u"/gameskin");
    EXPECT_EQ(GameSkinArchive(7), archive);
    // Ids are padded to at least three digits, so 7 becomes 007, while 1002 keeps all four.
    EXPECT_EQ(GameSkinArchive(1002), root.BinU16() + u"/gameskin/gameskin1002.zip");
    // The entry name follows ".zip" with no separator between them, so these are keys for pictures
    // inside an archive and not paths on disk.
    EXPECT_EQ(GameBgImage(7), archive + u"bg(id=007).jpg");
    EXPECT_EQ(GameTipImage(7), archive + u"gametip(id=007).png");
    EXPECT_EQ(GameIconImage(7), archive + u"icon(id=007).png");
    EXPECT_EQ(GameInstallLogoImage(7), archive + u"install_logo(id=007).png");
    // The second number is padded in the same way: 2 becomes 002.
    EXPECT_EQ(GameLogoImage(7, 2), archive + u"logo(id=007)002.png");
    EXPECT_EQ(GameMoreIconImage(7), archive + u"more_icon(id=007).png");
  }
  EXPECT_FALSE(HasGameSkinArchive(7));
  WriteFile(root.Bin() / "gameskin" / "gameskin007.zip", "PK");
  EXPECT_TRUE(HasGameSkinArchive(7));
}

// In a scope the skin folder is listed once; each kind of entry answers as a
// look-up of the archive itself does.
TEST_F(SettingsTest, SkinArchivePresenceFromTheListingMatchesALookUp) {
  const fs::path folder = root.Bin() / "gameskin";
  // A folder with an archive's name also counts as present, since only existence is asked for.
  fs::create_directories(folder / "gameskin004.zip");
  WriteFile(folder / "gameskin001.zip", "PK");
  // Names are matched with their case, so this file does not count for game 5.
  WriteFile(folder / "GAMESKIN005.ZIP", "PK");
  WriteFile(root.Root() / "elsewhere.zip", "PK");
  // Links are followed: game 2's leads to a file and counts as present, while game 3's leads
  // nowhere and counts as absent.
  fs::create_symlink(root.Root() / "elsewhere.zip", folder / "gameskin002.zip");
  fs::create_symlink(root.Root() / "missing.zip", folder / "gameskin003.zip");
  struct Case {
    int id;
    bool present;
  };
  const Case cases[] = {{1, true}, {2, true}, {3, false}, {4, true}, {5, false}, {6, false}};
  for (const Case& c : cases) EXPECT_EQ(HasGameSkinArchive(c.id), c.present) << "unscoped " << c.id;
  {
    GameSettingsScope scope;
    for (const Case& c : cases) EXPECT_EQ(HasGameSkinArchive(c.id), c.present) << "scoped " << c.id;
  }
  // A missing folder: nothing is present, in a scope or not.
  fs::remove_all(folder);
  // A new scope is needed here, as the listing belongs to a scope and the folder has only now been
  // removed.
  GameSettingsScope scope;
  EXPECT_FALSE(HasGameSkinArchive(1));
}

}  // namespace
