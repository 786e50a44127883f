// The resources the build makes and stages with the skin, read through the
// path manager as the client reads them.

#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <fstream>

#include "platform/Text.h"
#include "runtime/CommonUtils.h"
#include "setvara/BubbleConfig.h"
#include "setvara/SkinConfig.h"
#include "setvara/TVPathMgr.h"

namespace {

namespace fs = std::filesystem;

std::string N(const std::u16string& s) { return platform::WideToUtf8(s); }

// The bytes of one archive entry in a new[] block, as the background reader
// hands them over.
unsigned char* ReadEntry(const std::string& archive, const std::string& name, std::size_t* size) {
  // Returns null if the archive or the entry is missing, and then leaves size untouched. Otherwise
  // the caller owns the block and must pass it on or delete it with delete[].
  int error = 0;
  zip_t* zip = zip_open(archive.c_str(), ZIP_RDONLY, &error);
  if (!zip) return nullptr;
  zip_stat_t st;
  unsigned char* bytes = nullptr;
  if (zip_stat(zip, name.c_str(), 0, &st) == 0) {
    bytes = new unsigned char[st.size];
    zip_file_t* file = zip_fopen(zip, name.c_str(), 0);
    *size = static_cast<std::size_t>(zip_fread(file, bytes, st.size));
    zip_fclose(file);
  }
  // The archive was only read, so it is discarded rather than closed, which would be the call for
  // writing changes.
  zip_discard(zip);
  return bytes;
}

bool InArchive(const std::string& archive, const std::string& name) {
  int error = 0;
  zip_t* zip = zip_open(archive.c_str(), ZIP_RDONLY, &error);
  const bool found = zip && zip_name_locate(zip, name.c_str(), 0) >= 0;
  if (zip) zip_discard(zip);
  return found;
}

class SetvaraResources : public ::testing::Test {
 protected:
  CTVPathMgr& m_paths = CTVPathMgr::Instance();
};

TEST_F(SetvaraResources, EveryPictureAndSoundTheClientAsksForExists) {
  std::vector<std::u16string> files;
  // Asks for sizes between the classes too, such as 16, 25 and 50, as these have to be mapped to a
  // size that was really made. The id ranges match those MakeResources.cpp draws.
  for (int size : {16, 20, 25, 30, 40, 50, 60, 100}) {
    for (int id = 256; id <= 285; ++id) files.push_back(m_paths.GetCommonUserHeadPath(id, size));
    for (int id = 512; id <= 579; ++id) files.push_back(m_paths.GetCommonUserHeadPath(id, size));
    for (int id = 256; id <= 272; ++id) files.push_back(m_paths.GetCommonGroupHeadPath(id, size));
    for (int id = 256; id <= 272; ++id) files.push_back(m_paths.GetCommonFacHeadPath(1, id, size));
    files.push_back(m_paths.GetCommonFacHeadPath(1, 0, size));
    files.push_back(m_paths.GetCommonTmpGroupHeadPath(size));
    files.push_back(m_paths.GetCommonFriendRecommendHeadPath(size));
    files.push_back(m_paths.GetSystemMsgImagePath(size));
  }
  for (int id : {1, 2, 3, 42}) files.push_back(m_paths.GetGameIconPath(id, 25));
  files.push_back(m_paths.GetGameIconPath(1, 40));
  for (int id : {1, 6, 7}) files.push_back(m_paths.GetCommonCursorPath(id));
  for (int id : {1, 50, 180, 186, 190, 193}) files.push_back(m_paths.GetSysEmotionFileById(id, 0));
  files.push_back(m_paths.GetCommonLoadingImagePath());
  files.push_back(m_paths.GetCommonFailedImagePath());
  files.push_back(m_paths.GetAudioBubbleLeft());
  files.push_back(m_paths.GetAudioBubbleRight());
  files.push_back(m_paths.GetCommonBubbleImagePathLeft(1));
  files.push_back(m_paths.GetCommonBubbleImagePathRight(2));
  files.push_back(m_paths.GetSkinBkImagePath(2));
  files.push_back(m_paths.GetSystemEmotionZipPath());
  // An unknown id gives an empty path, which is no regular file, so it fails here just like a
  // missing picture.
  for (const std::u16string& f : files) EXPECT_TRUE(fs::is_regular_file(N(f))) << N(f);
  EXPECT_EQ(m_paths.GetSysEmotionFileById(179, 0), u"");
}

TEST_F(SetvaraResources, SoundsAreWavesAndCursorsCarryTheirHotSpots) {
  std::ifstream wave(N(m_paths.GetTestSoundPath()), std::ios::binary);
  // A plain PCM wave header is 44 bytes long: RIFF, a length, then WAVE and the name of the format
  // chunk from offset 8. A file longer than 44 bytes therefore carries sound.
  std::string head(44, '\0');
  wave.read(head.data(), 44);
  EXPECT_EQ(head.substr(0, 4), "RIFF");
  EXPECT_EQ(head.substr(8, 8), "WAVEfmt ");
  EXPECT_GT(fs::file_size(N(m_paths.GetAlertSoundPath())), 44u);

  // The points have to agree with those MakeCursors passes when it writes the files. In a cursor
  // file they stand in the directory entry at offsets 10 and 12, low byte first, so 30 is stored
  // as 1E 00.
  const struct { int id, x, y; } hot[] = {{1, 1, 1}, {6, 16, 16}, {7, 2, 30}};
  for (const auto& h : hot) {
    std::ifstream cur(N(m_paths.GetCommonCursorPath(h.id)), std::ios::binary);
    unsigned char b[22] = {};
    cur.read(reinterpret_cast<char*>(b), 22);
    EXPECT_EQ(b[2], 2) << "a cursor, not an icon";
    EXPECT_EQ(b[10] | b[11] << 8, h.x) << h.id;
    EXPECT_EQ(b[12] | b[13] << 8, h.y) << h.id;
  }
}

TEST_F(SetvaraResources, EmotionPackFromTheArchiveNamesItsFramesAndDurations) {
  const std::string archive = N(m_paths.GetSystemEmotionZipPath());
  std::size_t size = 0;
  unsigned char* bytes = ReadEntry(archive, "183.spr", &size);
  ASSERT_NE(bytes, nullptr);
  // The block is handed over here and not deleted afterwards. The result stays with the path
  // manager, and the lookup by id returns the very same pointer.
  const EmotionPath* path = m_paths.ParseEmotionPath(183, bytes, size);
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(m_paths.GetEmotionPathById(183), path);
  ASSERT_EQ(path->frames.size(), 3u);
  EXPECT_EQ(path->durations, std::vector<int>({120, 160, 400}));
  for (const std::u16string& frame : path->frames) {
    const std::u16string prefix = m_paths.GetSystemEmotionZipPath();
    // A frame path is the archive's path with the entry name put straight behind it, with no
    // separator: system.zip followed by 183/0.tga. Cutting off the prefix gives the name to look
    // up in the archive.
    ASSERT_EQ(frame.rfind(prefix, 0), 0u) << N(frame);
    EXPECT_TRUE(InArchive(archive, N(frame.substr(prefix.size())))) << N(frame);
  }
  EXPECT_EQ(m_paths.GetEmotionPathById(184), nullptr);

  // A second pack of one id replaces the first.
  bytes = ReadEntry(archive, "1.spr", &size);
  // Stores the pack of emotion 1 under id 183. The frame names come from the text of the pack and
  // not from the id, so the lookup now shows 1/0.tga.
  ASSERT_NE(m_paths.ParseEmotionPath(183, bytes, size), nullptr);
  EXPECT_NE(m_paths.GetEmotionPathById(183)->frames[0].find(u".zip1/0.tga"), std::u16string::npos);
}

TEST_F(SetvaraResources, BadEmotionPacksAreRefusedAndFreed) {
  // Each row breaks one rule: no header, a wrong header, no frames, a path that climbs or is
  // absolute, a duration of zero, one too large for an int, a quote in the name, a missing
  // duration, and 300 frames, which is over the accepted number.
  const std::string rows[] = {
      "",
      "SPR2\nframe 1/0.tga 100\n",
      "SPR1\n",
      "SPR1\nframe ../x.tga 100\n",
      "SPR1\nframe /abs.tga 100\n",
      "SPR1\nframe a/../../x.tga 100\n",
      "SPR1\nframe a.tga 0\n",
      "SPR1\nframe a.tga 99999999999\n",
      "SPR1\nframe a'b.tga 100\n",
      "SPR1\nframe a.tga\n",
      "SPR1\n" +
          [] {
            std::string many;
            for (int i = 0; i < 300; ++i) many += "frame a.tga 10\n";
            return many;
          }(),
  };
  for (const std::string& text : rows) {
    // One byte more than the text; the size passed on leaves it out, so the parser has to go by
    // the size and not look for an end mark.
    auto* bytes = new unsigned char[text.size() + 1];
    std::copy(text.begin(), text.end(), bytes);
    // The refusal frees the block (a leak checker sees it otherwise).
    EXPECT_EQ(m_paths.ParseEmotionPath(77, bytes, text.size()), nullptr) << text.substr(0, 40);
  }
  EXPECT_EQ(m_paths.ParseEmotionPath(77, nullptr, 10), nullptr);
  EXPECT_EQ(m_paths.GetEmotionPathById(77), nullptr) << "a refusal stores nothing";
}

// 1 and 50 count while 0 and 51 do not, so both ends of the range are pinned down.
TEST_F(SetvaraResources, TypedEmotionsAreTheOrdinaryOnes) {
  const std::pair<int, bool> rows[] = {{0, false},   {1, true},    {12, true},   {50, true},  {51, false},
                                       {180, false}, {181, false}, {190, false}, {193, false}};
  for (const auto& [id, typed] : rows) EXPECT_EQ(m_paths.IsInputSystemEmotion(id), typed) << id;
}

TEST_F(SetvaraResources, EmojiTreeSplitsTextAndEveryEmojiHasAPicture) {
  const std::u16string grin = u"\U0001F600", apple = u"\U0001F34E", heart = u"\u2764\uFE0F";
  std::vector<std::u16string> pieces, words;
  ASSERT_TRUE(m_paths.GetEmojiTree().FindString(u"hi" + grin + u"there" + apple + heart, pieces, words));
  // Each piece is the text before the word at the same index. Two emoji in a row therefore have an
  // empty piece between them, and nothing is added after the last one. The heart is made of two
  // code points and must be found as one word.
  EXPECT_EQ(pieces, std::vector<std::u16string>({u"hi", u"", u"there", u"", u""}));
  EXPECT_EQ(words, std::vector<std::u16string>({grin, apple, heart}));
  for (const std::u16string& w : words) EXPECT_TRUE(fs::is_regular_file(N(m_paths.GetEmojiPath(w)))) << N(w);
  EXPECT_EQ(m_paths.GetEmojiPath(u"a"), u"");
  // The argument has to be exactly one known emoji; a path in front of it makes it unknown.
  EXPECT_EQ(m_paths.GetEmojiPath(u"../" + grin), u"");
  EXPECT_FALSE(m_paths.GetEmojiTree().FindString(u"plain text", pieces, words));
}

TEST_F(SetvaraResources, ShippedSkinsAndBubblesLoad) {
  const SkinInfo* one = CSkinConfig::Instance().GetSkinInfo(1);
  const SkinInfo* two = CSkinConfig::Instance().GetSkinInfo(2);
  ASSERT_NE(one, nullptr);
  ASSERT_NE(two, nullptr);
  // These values come from the tables MakeSkins and MakeBubbles write: skin 1 has Background=0 and
  // no picture, skin 2 has both.
  EXPECT_EQ(one->bkImage, 0);
  EXPECT_EQ(two->bkImage, 1);
  const BubbleInfo* bubble = CBubbleConfig::Instance().Load(1);
  ASSERT_NE(bubble, nullptr);
  EXPECT_EQ(bubble->textColor, 0xFF333333u);
  EXPECT_GT(bubble->minWidth, 0);
}

}  // namespace
