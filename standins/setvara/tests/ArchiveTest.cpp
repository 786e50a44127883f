// Downloaded skins and bubbles: archives that unpack whole or not at all.

#include <gtest/gtest.h>
#include <zip.h>

#include <fstream>

#include "TempHome.h"
#include "setvara/BubbleConfig.h"
#include "setvara/SkinConfig.h"

namespace {

namespace fs = std::filesystem;

// One archive member. With link set, bytes holds the path the symbolic link points to instead of
// file content.
struct Entry {
  std::string name;
  std::string bytes;
  bool link = false;
};

void MakeZip(const fs::path& file, const std::vector<Entry>& entries) {
  fs::create_directories(file.parent_path());
  int error = 0;
  zip_t* zip = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(zip, nullptr);
  for (const Entry& e : entries) {
    // The last argument 0 leaves the bytes with the caller. libzip reads them when zip_close
    // writes the archive, so entries must stay alive and unchanged until then.
    zip_source_t* source = zip_source_buffer(zip, e.bytes.data(), e.bytes.size(), 0);
    const zip_int64_t index = zip_file_add(zip, e.name.c_str(), source, ZIP_FL_OVERWRITE);
    ASSERT_GE(index, 0) << e.name;
    // Unix mode bits sit in the upper 16 bits of the attributes: 0120000 marks a symbolic link,
    // 0777 its permissions.
    if (e.link) zip_file_set_external_attributes(zip, index, 0, ZIP_OPSYS_UNIX, (0120777u) << 16);
  }
  ASSERT_EQ(zip_close(zip), 0);
}

const std::string kSkinTable = "[Skin]\nBackground=1\nColor=0xFF112233\nTextColor=0xFFFFFFFF\n";

class SetvaraArchive : public ::testing::Test {
 protected:
  fs::path Data() const { return m_home.Root() / "data/Tarvello/Mivora"; }
  TempHome m_home;
};

// Every row has its own id, and with it its own archive and target folder, so no row can pass on
// what another one left behind. Row 11 is the sound archive; the others each break one rule: a
// path that climbs out, an absolute path, a link, a cut file, a missing table, and a climb written
// with backslashes.
TEST_F(SetvaraArchive, SkinArchivesUnpackWholeOrNotAtAll) {
  struct Row {
    int id;
    std::vector<Entry> entries;
    bool truncate;
    bool good;
  };
  const Row rows[] = {
      {11, {{"skin.ini", kSkinTable}, {"bk.png", "png"}}, false, true},
      {12, {{"skin.ini", kSkinTable}, {"../../escaped.txt", "x"}}, false, false},
      {13, {{"skin.ini", kSkinTable}, {"/tmp/setvara-absolute.txt", "x"}}, false, false},
      {14, {{"skin.ini", kSkinTable}, {"bk.png", "/etc/passwd", true}}, false, false},
      {15, {{"skin.ini", kSkinTable}, {"bk.png", std::string(20000, 'p')}}, true, false},
      {16, {{"bk.png", "png"}}, false, false},
      {17, {{"skin.ini", kSkinTable}, {"sub\\..\\..\\x", "x"}}, false, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.id);
    const fs::path zip = Data() / "skin" / (std::to_string(r.id) + ".zip");
    MakeZip(zip, r.entries);
    // A zip keeps its directory at the end, so the first half alone has lost it.
    if (r.truncate) fs::resize_file(zip, fs::file_size(zip) / 2);
    const SkinInfo* info = CSkinConfig::Instance().GetSkinInfo(r.id);
    const fs::path folder = Data() / "skin" / std::to_string(r.id);
    if (r.good) {
      ASSERT_NE(info, nullptr);
      EXPECT_EQ(info->bkImage, 1);
      EXPECT_EQ(info->color, 0xFF112233u);
      EXPECT_TRUE(fs::exists(folder / "bk.png"));
    } else {
      EXPECT_EQ(info, nullptr);
      EXPECT_FALSE(fs::exists(folder)) << "nothing half-installed";
    }
  }
  // Row 12 climbs two levels. Seen from skin/12 that ends in the data folder itself, seen from
  // skin it ends one folder higher, so both places are checked.
  EXPECT_FALSE(fs::exists(Data() / "escaped.txt"));
  EXPECT_FALSE(fs::exists(m_home.Root() / "data/Tarvello/escaped.txt"));
  EXPECT_FALSE(fs::exists("/tmp/setvara-absolute.txt"));
  for (const auto& entry : fs::directory_iterator(Data() / "skin"))
    EXPECT_EQ(entry.path().string().find(".unpack-"), std::string::npos) << "temporary folders are removed";
}

TEST_F(SetvaraArchive, SkinWithoutAnyTableIsUnknownAndBackgroundNeedsItsPicture) {
  EXPECT_EQ(CSkinConfig::Instance().GetSkinInfo(0), nullptr);
  EXPECT_EQ(CSkinConfig::Instance().GetSkinInfo(31), nullptr);
  // The table says Background=1 but there is no bk.png. The skin still loads, and bkImage comes
  // back as 0 rather than 1.
  MakeZip(Data() / "skin/32.zip", {{"skin.ini", kSkinTable}});
  const SkinInfo* info = CSkinConfig::Instance().GetSkinInfo(32);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->bkImage, 0) << "the table promises a background the archive lacks";
}

TEST_F(SetvaraArchive, DownloadedBubbleNeedsItsTableAndBothPictures) {
  const std::string table =
      "[Bubble]\nTextColor=0xFF102030\nMinWidth=66\nPaddingLeft=11\nPaddingRight=12\n"
      "CornerLeft=13\nCornerTop=14\nCornerRight=15\nCornerBottom=16\n";
  MakeZip(Data() / "bubble/21.zip", {{"bubble.ini", table}, {"left.png", "l"}, {"right.png", "r"}});
  // Archive 22 lacks right.png and must be refused as a whole, although its table and left picture
  // are fine. Ids 23 and 0 have no archive behind them.
  MakeZip(Data() / "bubble/22.zip", {{"bubble.ini", table}, {"left.png", "l"}});
  const BubbleInfo* info = CBubbleConfig::Instance().Load(21);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->textColor, 0xFF102030u);
  EXPECT_EQ(info->minWidth, 66);
  // The six values 11 to 16 all differ, so two fields read from each other's key would show.
  EXPECT_EQ(std::vector<int>({info->paddingLeft, info->paddingRight, info->cornerLeft, info->cornerTop,
                              info->cornerRight, info->cornerBottom}),
            std::vector<int>({11, 12, 13, 14, 15, 16}));
  EXPECT_EQ(CTVPathMgr::Instance().GetCommonBubbleImagePathRight(21), TempHome::Wide(Data() / "bubble/21/right.png"));
  EXPECT_EQ(CBubbleConfig::Instance().Load(22), nullptr);
  EXPECT_EQ(CBubbleConfig::Instance().Load(23), nullptr);
  EXPECT_EQ(CBubbleConfig::Instance().Load(0), nullptr);
}

}  // namespace
