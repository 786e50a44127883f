// Head-picture icons: one handle per picture and size class, nothing cached
// for a picture that cannot be made, and each contact kind's picture and size.

#include "dialogs/ResUtil.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <functional>
#include <string>

#include "TestSupport.h"
#include "messra/IMDataMgr.h"
#include "setvara/TVPathMgr.h"
#include "uikit/WinUser.h"
#include "uikit/XImage.h"

using namespace DuiLib;

namespace {

// Makes the folder first, because QImage::save does not create missing folders and would return
// false. The format is handed over explicitly, so the file's name does not decide what is written:
// "no_extension" and "named.jpg" below both hold PNG data.
bool WritePicture(const std::u16string& path, QColor colour, const char* format = "PNG") {
  QDir().mkpath(QFileInfo(QString::fromStdU16String(path)).absolutePath());
  QImage image(40, 40, QImage::Format_ARGB32);
  image.fill(colour);
  return image.save(QString::fromStdU16String(path), format);
}

class ResUtilTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so no test writes below a folder
  // that was not made.
  void SetUp() override { ASSERT_TRUE(dir.isValid()); }
  std::u16string Path(const char* name) const { return dir.filePath(name).toStdU16String(); }
  QTemporaryDir dir;
};

TEST_F(ResUtilTest, OneIconPerPictureAndSizeClass) {
  const std::u16string path = Path("friend.png");
  ASSERT_TRUE(WritePicture(path, Qt::red));
  HICON small = CResUtil::GenIcon(path, 16);
  ASSERT_NE(small, nullptr);
  // An equal handle shows that the second call gave back the stored icon. The size belongs to the
  // key as well, which is why 32 must give another handle for the same path.
  EXPECT_EQ(CResUtil::GenIcon(path, 16), small);
  HICON large = CResUtil::GenIcon(path, 32);
  ASSERT_NE(large, nullptr);
  EXPECT_NE(large, small);
  EXPECT_EQ(CResUtil::GenIcon(path, 32), large);
  EXPECT_EQ(GetXIconSize(small).cx, 16);
  EXPECT_EQ(GetXIconSize(small).cy, 16);
  EXPECT_EQ(GetXIconSize(large).cx, 32);
  EXPECT_EQ(GetXIconSize(large).cy, 32);
}

TEST_F(ResUtilTest, PicturesThatCannotBeMadeGiveNullAndAreTriedAgain) {
  struct Row {
    const char* name;
    std::function<bool(const std::u16string&)> make;  // what lies at the path first
    bool made;
  };
  // What decides is whether the file's content can be read as a picture, not its extension: upper
  // case, no extension and a misleading ".jpg" all give an icon.
  const Row rows[] = {
      {"missing.png", [](const std::u16string&) { return true; }, false},
      {"broken.png",
       [](const std::u16string& p) {
         QFile f(QString::fromStdU16String(p));
         return f.open(QIODevice::WriteOnly) && f.write("not a picture") > 0;
       },
       false},
      {"UPPER.PNG", [](const std::u16string& p) { return WritePicture(p, Qt::blue); }, true},
      {"no_extension", [](const std::u16string& p) { return WritePicture(p, Qt::green); }, true},
      {"named.jpg", [](const std::u16string& p) { return WritePicture(p, Qt::yellow); }, true},
  };
  EXPECT_EQ(CResUtil::GenIcon(u"", 16), nullptr);
  for (const Row& row : rows) {
    const std::u16string path = Path(row.name);
    ASSERT_TRUE(row.make(path)) << row.name;
    EXPECT_EQ(CResUtil::GenIcon(path, 16) != nullptr, row.made) << row.name;
    if (row.made) continue;
    // Once the picture is there, the next call makes it.
    QFile::remove(QString::fromStdU16String(path));
    // The path and size are the ones that just failed. Had the null been stored under them, the
    // call below would give it back although a good picture now lies there.
    ASSERT_TRUE(WritePicture(path, Qt::cyan));
    EXPECT_NE(CResUtil::GenIcon(path, 16), nullptr) << row.name;
  }
}

TEST_F(ResUtilTest, EachContactKindHasItsPictureAndSize) {
  CIMDataMgr& data = CIMDataMgr::Instance();
  CTVPathMgr& paths = CTVPathMgr::Instance();
  // The pictures are written where the program would find them: a folder of the
  // test's own, never the skin staged beside the test program.
  paths.SetAppPathForTesting(dir.path().toStdU16String());
  // The path manager is shared by the whole process, and a failing ASSERT returns from the test at
  // once. Resetting the folder in a destructor covers that way out too, so later tests do not look
  // in a temporary folder that is gone.
  struct Restore {
    ~Restore() { CTVPathMgr::Instance().SetAppPathForTesting(u""); }
  } restore;
  constexpr std::uint32_t kUid = 880001, kGroup = 880002, kFaction = 880003;
  // The icon ids 7, 8 and 9 come back in the path calls of the rows below. They differ so that a
  // lookup in the wrong kind of record would carry the wrong number.
  data.UpsertUser(kUid).ui16IconId = 7;
  data.UpsertGroup(kGroup).ui16IconId = 8;
  data.UpsertFacGroup(kFaction).ui16IconId = 9;
  struct Row {
    const char* name;
    std::u16string picture;
    std::function<HICON()> gen;
    int size;
  };
  // The paths are worked out while this array is built, so the application folder must be set
  // before it. The icons are made later, inside the loop, once the picture has been written. The
  // size in a path is not the icon's size: the user picture is asked for at 20 and its icon is 16
  // wide, the others are asked for at 16 and become 32.
  const Row rows[] = {
      {"user", paths.GetUserHeadPath(7, u"", 20), [&] { return CResUtil::GenUserIcon(kUid); },
       GetSystemMetrics(SM_CXSMICON)},
      {"group", paths.GetGroupHeadPath(8, u"", 16), [&] { return CResUtil::GenGroupIcon(kGroup); },
       GetSystemMetrics(SM_CXICON)},
      {"discussion group", paths.GetCommonTmpGroupHeadPath(16), [] { return CResUtil::GenTmpGroupIcon(5); },
       GetSystemMetrics(SM_CXICON)},
      {"faction group", paths.GetFactionHeadPath(9, u"", 16, kFaction),
       [&] { return CResUtil::GenFactionIcon(kFaction); }, GetSystemMetrics(SM_CXICON)},
      {"system message", paths.GetSystemMsgImagePath(16), [] { return CResUtil::GenSystemMsgIcon(); },
       GetSystemMetrics(SM_CXICON)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_FALSE(row.picture.empty());
    ASSERT_TRUE(WritePicture(row.picture, Qt::magenta));
    HICON icon = row.gen();
    ASSERT_NE(icon, nullptr);
    // Since one handle belongs to one picture and size, equality here proves that the contact
    // function used exactly this path and this size.
    EXPECT_EQ(icon, CResUtil::GenIcon(row.picture, row.size)) << "the cached icon of that picture and size";
    EXPECT_EQ(GetXIconSize(icon).cx, row.size);
  }
  EXPECT_EQ(GetSystemMetrics(SM_CXSMICON), 16);
  EXPECT_EQ(GetSystemMetrics(SM_CXICON), 32);

  // Without a record there is no picture to make.
  EXPECT_EQ(CResUtil::GenUserIcon(880101), nullptr);
  EXPECT_EQ(CResUtil::GenGroupIcon(880102), nullptr);
  EXPECT_EQ(CResUtil::GenFactionIcon(880103), nullptr);
  // The data manager outlives the test, so the three records are taken out again.
  data.RemoveUser(kUid);
  data.RemoveGroup(kGroup);
  data.RemoveFacGroup(kFaction);
}

}  // namespace
