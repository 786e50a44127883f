/*
 * Checks how the path manager turns ids, sizes and names into file paths, and how names from
 * outside are made fit for use as file names. The fixture puts program folder and data home into a
 * temporary folder, so built-in files are expected under app and downloaded or user files under
 * data. The manager is one object for the whole process, so a test that needs a user sets the id
 * itself before it asks for paths. Some paths are pure arithmetic on names, others depend on which
 * files exist, and for those the tests create the files first.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "TempHome.h"
#include "setvara/ImageDB.h"
#include "setvara/TVPathMgr.h"

namespace {

class SetvaraPaths : public ::testing::Test {
 protected:
  // Makes missing parent folders and replaces an existing file. Empty bytes give a file that
  // exists with length 0, which the custom head test needs.
  void Touch(const std::filesystem::path& file, const std::string& bytes = "x") {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
  }
  std::u16string W(const std::filesystem::path& p) { return TempHome::Wide(p); }
  TempHome m_home;
  CTVPathMgr& m_paths = CTVPathMgr::Instance();
};

TEST_F(SetvaraPaths, FoldersFollowTheUserAndTheDataHome) {
  m_paths.SetSelfUid(4242);
  const auto app = m_home.Root() / "app";
  const auto data = m_home.Root() / "data" / "Tarvello" / "Mivora";
  const auto user = data / "users" / "4242";
  // The calls are kept as functions and run in the loop below, after the user id is set. Most of
  // these files do not exist, so the paths must come out without a look at the disk. Skin 2 ships
  // with the program and lies under app, while skin 7 is a downloaded one under data; cursor 2 is
  // unknown and has an empty path.
  const std::pair<std::function<std::u16string()>, std::filesystem::path> rows[] = {
      {[&] { return m_paths.GetAppPath(); }, app},
      {[&] { return m_paths.GetConfigDirPath(); }, app / "config"},
      {[&] { return m_paths.GetCommonAppDataPath(); }, data},
      {[&] { return m_paths.GetConfigUsrDirPath(); }, data / "config"},
      {[&] { return m_paths.GetGlobalConfigDBPath(); }, data / "config" / "global.db"},
      {[&] { return m_paths.GetUserDataPath(); }, user},
      {[&] { return m_paths.GetUserConfigDBPath(); }, user / "config.db"},
      {[&] { return m_paths.GetUserImageDBPath(); }, user / "image.db"},
      {[&] { return m_paths.GetKeyUidDBPath(); }, user / "keyuid.db"},
      {[&] { return m_paths.GetUserAudioDBPath(); }, user / "audio.db"},
      {[&] { return m_paths.GetUserMessageDBPath(); }, user / "message.db"},
      {[&] { return m_paths.GetUserContactDBPath(); }, user / "contact.db"},
      {[&] { return m_paths.GetUserAudioRecordPath(); }, user / "audio"},
      {[&] { return m_paths.GetUserAudioLogPath(); }, user / "audiolog"},
      {[&] { return m_paths.GetAudioToTextTokenPath(); }, user / "audio2text.token"},
      {[&] { return m_paths.GetUserHeadPath(); }, user / "head" / "user"},
      {[&] { return m_paths.GetGroupHeadPath(u"a.png"); }, user / "head" / "group" / "a.png"},
      {[&] { return m_paths.GetSkinZipPath(7); }, data / "skin" / "7.zip"},
      {[&] { return m_paths.GetSkinBkImagePath(7); }, data / "skin" / "7" / "bk.png"},
      {[&] { return m_paths.GetSkinBkImagePath(2); }, app / "skin/im/res/skin/2/bk.png"},
      {[&] { return m_paths.GetCommonBubbleImageZipPath(3); }, data / "bubble" / "3.zip"},
      {[&] { return m_paths.GetCommonBubbleImagePathLeft(3); }, data / "bubble" / "3" / "left.png"},
      {[&] { return m_paths.GetSystemEmotionZipPath(); }, app / "skin/im/res/emotion/system.zip"},
      {[&] { return m_paths.GetCommonCursorPath(6); }, app / "skin/im/res/cursor/6.cur"},
      {[&] { return m_paths.GetCommonCursorPath(2); }, ""},
      {[&] { return m_paths.GetTestSoundPath(); }, app / "skin/im/res/sound/test.wav"},
  };
  for (const auto& [path, expected] : rows) EXPECT_EQ(path(), W(expected));
}

TEST_F(SetvaraPaths, BuiltInHeadsBySizeClassWithAFallbackPicture) {
  const auto heads = m_home.Root() / "app/skin/im/res/head";
  Touch(heads / "user/256_20.png");
  Touch(heads / "user/257_40.png");
  Touch(heads / "user/256_40.png");
  Touch(heads / "faction/0_60.png");
  // The size asked for is raised to the next size class that has files: 25 becomes 40 and 16
  // becomes 20. If the head has no picture in that class, head 256 of the same class stands in, so
  // 257 at 16 gives 256_20.png.
  EXPECT_EQ(m_paths.GetCommonUserHeadPath(257, 25), W(heads / "user/257_40.png"));
  EXPECT_EQ(m_paths.GetCommonUserHeadPath(257, 16), W(heads / "user/256_20.png")) << "unknown at that size";
  EXPECT_EQ(m_paths.GetCommonUserHeadPath(9999, 40), W(heads / "user/256_40.png"));
  EXPECT_EQ(m_paths.GetCommonFacHeadPath(3, 300, 60), W(heads / "faction/0_60.png"));
  // No such file was created here: the path of a common picture is built from its name alone,
  // unlike the heads and game icons.
  EXPECT_EQ(m_paths.GetCommonTmpGroupHeadPath(30), W(heads / "common/tmpgroup_40.png"));
  EXPECT_EQ(m_paths.GetSystemMsgImagePath(16), W(heads / "common/sysmsg_20.png"));
  // Game icons have classes of their own, so 20 and 25 both lead to the 25-pixel file. The path is
  // empty until that file exists.
  EXPECT_EQ(m_paths.GetGameIconPath(1, 25), u"") << "a game without an icon has no path";
  Touch(m_home.Root() / "app/skin/im/res/gameicon/1_25.png");
  EXPECT_EQ(m_paths.GetGameIconPath(1, 20), W(m_home.Root() / "app/skin/im/res/gameicon/1_25.png"));
}

TEST_F(SetvaraPaths, CustomHeadOnceDownloadedElseTheBuiltInOne) {
  m_paths.SetSelfUid(7);
  const auto heads = m_home.Root() / "app/skin/im/res/head";
  Touch(heads / "user/12_60.png");
  // Looking up a recorded name goes through the image store, so it has to be loaded; it is closed
  // again at the end because it outlives this test and its home.
  ASSERT_TRUE(CImageDB::Instance().Load(m_paths.GetUserImageDBPath()));
  const std::u16string url = u"http://img.example/h/abc.png?x=1";
  // Nothing is downloaded yet, so the address is ignored and the built-in picture of head 12 is
  // given.
  EXPECT_EQ(m_paths.GetUserHeadPath(12, url, 60), W(heads / "user/12_60.png"));

  // Before hashing, the download lies under the address's file name as the
  // one-name form makes it.
  const auto folder = m_home.Root() / "data/Tarvello/Mivora/users/7/head/user";
  const std::u16string first = m_paths.GetUserHeadPath(u"abc.png?x=1");
  // Only the folder is checked. The name holds a question mark and may be rewritten, so the test
  // takes whatever the one-name form returns and puts the download there.
  ASSERT_EQ(first.rfind(W(folder) + u"/", 0), 0u);
  Touch(TempHome::Narrow(first), "");
  EXPECT_EQ(m_paths.GetUserHeadPath(12, url, 60), W(heads / "user/12_60.png")) << "an empty download";
  Touch(TempHome::Narrow(first), "png");
  EXPECT_EQ(m_paths.GetUserHeadPath(12, url, 60), first);

  Touch(folder / "D1g-st_==.png", "png");
  // Both files now exist for the same address, the one named after the address and the one
  // recorded in the store, so this shows which of them is preferred.
  ASSERT_TRUE(CImageDB::Instance().SetUrl(u"D1g-st_==.png", url, 3, 100));
  EXPECT_EQ(m_paths.GetUserHeadPath(12, url, 60), W(folder / "D1g-st_==.png")) << "the recorded name wins";
  EXPECT_EQ(CImageDB::Instance().GetUrlByName(u"D1g-st_==.png"), url);
  CImageDB::Instance().Close();
}

TEST(SetvaraSafeFileName, HostileNamesNeverLeaveTheFolder) {
  struct Row {
    std::u16string name;
    bool unchanged;
    std::u16string extension;
  };
  // A name made of plain characters is kept. Otherwise it becomes 40 hex digits, followed by the
  // old extension if that is itself plain: "a/b.png" keeps .png, "a.p/ng" loses its extension. A
  // name of 200 letters is replaced as well, because of its length alone.
  const Row rows[] = {
      {u"abc.png", true, u""},
      {u"q1w2-_e3==.jpg", true, u""},
      {u"..", false, u""},
      {u"../../etc/passwd", false, u""},
      {u"a/b.png", false, u".png"},
      {u"a\\b.png", false, u".png"},
      {u".hidden", false, u".hidden"},
      {u"x' dest='0,0,1,1.png", false, u".png"},
      {u"头像.gif", false, u".gif"},
      {u"", false, u""},
      {u"a.p/ng", false, u""},
      {std::u16string(200, u'a'), false, u""},
  };
  for (const Row& r : rows) {
    const std::u16string safe = setvara::SafeFileName(r.name);
    SCOPED_TRACE(TempHome::Narrow(r.name));
    if (r.unchanged) {
      EXPECT_EQ(safe, r.name);
      continue;
    }
    ASSERT_EQ(safe.size(), 40 + r.extension.size());
    EXPECT_EQ(safe.substr(40), r.extension);
    // The first character that is no hex digit must be the dot at position 40, or there must be
    // none where no extension is kept.
    EXPECT_EQ(safe.find_first_not_of(u"0123456789abcdef"), r.extension.empty() ? std::u16string::npos : 40u);
  }
  // The two names differ in one character that is not allowed, and both end in .png. Replacing
  // such characters by a fixed one would make them collide.
  EXPECT_NE(setvara::SafeFileName(u"a/b.png"), setvara::SafeFileName(u"a\\b.png"));
  EXPECT_EQ(setvara::SafeFileName(u"../x"), setvara::SafeFileName(u"../x")) << "the same name, the same file";
}

TEST_F(SetvaraPaths, FacesAndHeadNamesFromOutsideStayInTheirFolder) {
  const auto face = m_paths.GetCommonFaceZipPath(u"../../../.bashrc");
  // The last slash stands right after the face folder, so the result is a file directly in it and
  // not in a folder below.
  EXPECT_EQ(face.rfind(u"/"), W(m_home.Root() / "data/Tarvello/Mivora/face").size());
  EXPECT_EQ(face.find(u".."), std::u16string::npos);
  EXPECT_EQ(m_paths.GetUserHeadPath(u"x'/../y").find(u"'"), std::u16string::npos);
}

}  // namespace
