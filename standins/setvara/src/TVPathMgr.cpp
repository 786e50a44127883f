/*
 * Builds the client's file paths and download addresses, rooted in the program folder for shipped
 * resources and in the common data folder for downloads and per-user files. File and face names
 * pass through SafeFileName before they join a path. Head lookups try a custom picture first, by
 * its CImageDB record and then by the address's last component, and fall back to a shipped
 * picture. Paths are computed anew on each call, so SetSelfUid and the test overrides take effect
 * at once; the emoji table is the exception, being read once on first use.
 */
#include "setvara/TVPathMgr.h"

#include <openssl/sha.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string_view>

#include "EmotionTable.h"
#include "platform/FileSystem.h"
#include "platform/Shell.h"
#include "platform/Text.h"
#include "runtime/CommonUtils.h"
#include "setvara/AppConfig.h"
#include "setvara/ImageDB.h"

template class CSingleton<CTVPathMgr>;

namespace setvara {
namespace {

bool IsSafeChar(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'.' || c == u'_' ||
         c == u'-' || c == u'=';
}

bool IsAlnum(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'); }

}  // namespace

// Returns a name that can stand as one path component. A name of 1 to 128 permitted characters
// that does not begin with a dot is kept as it is, which rules out separators, "." and "..". Other
// names become the 40 hex digits of their SHA-1, so the same name gives the same file each time.
// "my photo.png" turns into 40 digits plus ".png" because of the space.
std::u16string SafeFileName(const std::u16string& name) {
  constexpr std::size_t kMaxName = 128;
  if (!name.empty() && name.size() <= kMaxName && name[0] != u'.' &&
      std::all_of(name.begin(), name.end(), IsSafeChar)) {
    return name;
  }
  const std::string utf8 = platform::WideToUtf8(name);
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(utf8.data()), utf8.size(), digest);
  std::u16string out;
  static const char16_t kHex[] = u"0123456789abcdef";
  for (unsigned char b : digest) {
    // High half first, so the byte 0xAF gives "af".
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  const std::size_t dot = name.rfind(u'.');
  if (dot != std::u16string::npos) {
    const std::u16string ext = name.substr(dot + 1);
    // The extension survives only when it is 1 to 8 letters or digits. For "a.png?x=1" the part
    // after the dot is "png?x=1", which fails on the "?", so the result is the digits alone.
    if (!ext.empty() && ext.size() <= 8 && std::all_of(ext.begin(), ext.end(), IsAlnum)) out += u"." + ext;
  }
  return out;
}

// Rounds a wanted size up to one that head pictures are named by: 41 gives 60, and 20 or less
// gives 20. Sizes above 100 get the 100 picture.
int HeadSizeClass(int size) {
  for (int c : {20, 40, 60, 100}) {
    if (size <= c) return c;
  }
  return 100;
}

}  // namespace setvara

namespace {

std::u16string Num(long long n) { return platform::Utf8ToWide(std::to_string(n)); }

bool Exists(const std::u16string& path) { return PathFileExistsW(path.c_str()) != FALSE; }

// The last component of a file name or address, as the client names the
// file it downloads the address to (a query stays part of it).
std::u16string LastComponent(const std::u16string& fileOrUrl) {
  // Both kinds of slash count, so addresses and Windows paths work alike. A text that ends in a
  // slash gives an empty name, which CustomHead treats as no picture.
  const std::size_t slash = fileOrUrl.find_last_of(u"/\\");
  return slash == std::u16string::npos ? fileOrUrl : fileOrUrl.substr(slash + 1);
}

// Emoji text of "1f469-200d-1f4bb"; empty when a piece is not a code point.
std::u16string EmojiFromHex(const std::string& hex) {
  std::u16string text;
  std::size_t start = 0;
  while (start < hex.size()) {
    std::size_t end = hex.find('-', start);
    if (end == std::string::npos) end = hex.size();
    unsigned long cp = 0;
    try {
      // An empty piece, as in "1f469--1f4bb", makes stoul throw, and so does a number too large
      // for it; either way the whole line is refused, not just the piece.
      cp = std::stoul(hex.substr(start, end - start), nullptr, 16);
    } catch (...) {
      return std::u16string();
    }
    // Zero, values beyond Unicode's last code point and lone surrogates are no characters and
    // would give broken UTF-16.
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::u16string();
    if (cp >= 0x10000) {
      // Splits a code point above 0xFFFF into a surrogate pair: 0x1F469 less 0x10000 is 0xF469,
      // whose upper bits 0x3D give 0xD83D and whose lower ten bits 0x69 give 0xDC69.
      cp -= 0x10000;
      text += static_cast<char16_t>(0xD800 + (cp >> 10));
      text += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      text += static_cast<char16_t>(cp);
    }
    start = end + 1;
  }
  return text;
}

// The reverse of EmojiFromHex, used to name picture files: lower-case hex without leading zeros,
// code points joined by "-".
std::u16string HexOfEmoji(const std::u16string& text) {
  std::u16string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < text.size()) {
      // Joins a surrogate pair again: 0xD83D and 0xDC69 give 0x10000 + 0xF400 + 0x69 = 0x1F469.
      // The extra step of i keeps the second half from being written as a code point of its own.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    char buf[12];
    std::snprintf(buf, sizeof(buf), "%x", static_cast<unsigned>(cp));
    if (!out.empty()) out += u'-';
    out += platform::Utf8ToWide(buf);
  }
  return out;
}

}  // namespace

CTVPathMgr::CTVPathMgr() = default;
CTVPathMgr::~CTVPathMgr() = default;

// The per-user paths take m_uid at the moment of the call, so a path fetched before a change of
// user still names the former user's folder. Stores already opened from such paths do not move
// with it.
void CTVPathMgr::SetSelfUid(std::uint32_t uid) { m_uid = uid; }

void CTVPathMgr::SetAppPathForTesting(const std::u16string& path) { m_appPathForTesting = path; }

void CTVPathMgr::SetCommonAppDataPathForTesting(const std::u16string& path) { m_dataPathForTesting = path; }

std::u16string CTVPathMgr::GetAppPath() const {
  // A non-empty test path replaces the real program folder, and with it the resource, config and
  // data paths derived from it.
  return m_appPathForTesting.empty() ? CommonUtils::GetAppPath() : m_appPathForTesting;
}

std::u16string CTVPathMgr::GetCommonAppDataPath() const {
  if (!m_dataPathForTesting.empty()) return m_dataPathForTesting;
  return platform::SpecialFolderPath(CSIDL_COMMON_APPDATA) + u"/Tarvello/Mivora";
}

std::u16string CTVPathMgr::GetConfigDirPath() const { return GetAppPath() + u"/config"; }
std::u16string CTVPathMgr::GetConfigUsrDirPath() const { return GetCommonAppDataPath() + u"/config"; }
std::u16string CTVPathMgr::GetGlobalConfigDBPath() const { return GetConfigUsrDirPath() + u"/global.db"; }

// The root of one user's stores, heads and recordings; uid 1001 gets "/users/1001" below the
// common data folder.
std::u16string CTVPathMgr::GetUserDataPath() const { return GetCommonAppDataPath() + u"/users/" + Num(m_uid); }
std::u16string CTVPathMgr::GetUserConfigDBPath() const { return GetUserDataPath() + u"/config.db"; }
std::u16string CTVPathMgr::GetUserImageDBPath() const { return GetUserDataPath() + u"/image.db"; }
std::u16string CTVPathMgr::GetKeyUidDBPath() const { return GetUserDataPath() + u"/keyuid.db"; }
std::u16string CTVPathMgr::GetUserAudioDBPath() const { return GetUserDataPath() + u"/audio.db"; }
std::u16string CTVPathMgr::GetUserMessageDBPath() const { return GetUserDataPath() + u"/message.db"; }
std::u16string CTVPathMgr::GetUserContactDBPath() const { return GetUserDataPath() + u"/contact.db"; }
std::u16string CTVPathMgr::GetUserAudioRecordPath() const { return GetUserDataPath() + u"/audio"; }
std::u16string CTVPathMgr::GetUserAudioLogPath() const { return GetUserDataPath() + u"/audiolog"; }
std::u16string CTVPathMgr::GetAudioToTextTokenPath() const { return GetUserDataPath() + u"/audio2text.token"; }

std::u16string CTVPathMgr::GetResourcePath() const { return GetAppPath() + u"/skin/im/res"; }

std::u16string CTVPathMgr::GetPinyinPath() const { return GetAppPath() + u"/skin/im/data/pinyin.txt"; }
std::u16string CTVPathMgr::GetGeographyPath() const { return GetAppPath() + u"/skin/im/data/geography.txt"; }
std::u16string CTVPathMgr::GetWordFilterPath() const { return GetAppPath() + u"/skin/im/data/wordfilter.txt"; }
std::u16string CTVPathMgr::GetGameInfoPath() const { return GetAppPath() + u"/skin/im/data/gameinfo.txt"; }

// Built-in heads: <res>/head/<kind>/<id>_<class>.png; an id without a picture
// shows the kind's first one.
std::u16string CTVPathMgr::GetCommonUserHeadPath(int iconId, int size) const {
  const std::u16string folder = GetResourcePath() + u"/head/user/";
  const std::u16string tail = u"_" + Num(setvara::HeadSizeClass(size)) + u".png";
  const std::u16string path = folder + Num(iconId) + tail;
  // The fallback is not checked for existence. Icon 7 at size 50 asks for 7_60.png and, when that
  // is missing, gets 256_60.png, so a 256 picture has to be shipped in each size class.
  return Exists(path) ? path : folder + u"256" + tail;
}

std::u16string CTVPathMgr::GetCommonGroupHeadPath(int iconId, int size) const {
  const std::u16string folder = GetResourcePath() + u"/head/group/";
  const std::u16string tail = u"_" + Num(setvara::HeadSizeClass(size)) + u".png";
  const std::u16string path = folder + Num(iconId) + tail;
  return Exists(path) ? path : folder + u"256" + tail;
}

// One set of faction heads serves every faction.
std::u16string CTVPathMgr::GetCommonFacHeadPath(std::uint32_t, int iconId, int size) const {
  const std::u16string folder = GetResourcePath() + u"/head/faction/";
  const std::u16string tail = u"_" + Num(setvara::HeadSizeClass(size)) + u".png";
  const std::u16string path = folder + Num(iconId) + tail;
  // Faction heads fall back to picture 0, where user and group heads use 256.
  return Exists(path) ? path : folder + u"0" + tail;
}

// Game roles wear the built-in user heads.
std::u16string CTVPathMgr::GetCommonGameRoleHeadPath(std::uint32_t, int iconId, int size) const {
  return GetCommonUserHeadPath(iconId, size);
}

std::u16string CTVPathMgr::GetCommonTmpGroupHeadPath(int size) const {
  return GetResourcePath() + u"/head/common/tmpgroup_" + Num(setvara::HeadSizeClass(size)) + u".png";
}

std::u16string CTVPathMgr::GetCommonFriendRecommendHeadPath(int size) const {
  return GetResourcePath() + u"/head/common/recommend_" + Num(setvara::HeadSizeClass(size)) + u".png";
}

std::u16string CTVPathMgr::GetSystemMsgImagePath(int size) const {
  return GetResourcePath() + u"/head/common/sysmsg_" + Num(setvara::HeadSizeClass(size)) + u".png";
}

// Finds a picture already on disk for a file name or address, and downloads nothing. The recorded
// name is tried first, because it may differ from the last component of the address. An empty
// result tells the callers to show a built-in head.
std::u16string CTVPathMgr::CustomHead(const std::u16string& folder, const std::u16string& fileOrUrl) const {
  if (fileOrUrl.empty()) return std::u16string();
  // With no store loaded this finds no record, and the search goes on with the address's own name.
  if (auto record = CImageDB::Instance().GetDataByUrl(fileOrUrl)) {
    const std::u16string path = folder + u"/" + setvara::SafeFileName(record->name);
    if (Exists(path)) return path;
  }
  const std::u16string name = LastComponent(fileOrUrl);
  if (name.empty()) return std::u16string();
  const std::u16string path = folder + u"/" + setvara::SafeFileName(name);
  // A file of zero length counts as no picture here, so the built-in head is shown in its place.
  return Exists(path) && CommonUtils::GetFileSize(path) > 0 ? path : std::u16string();
}

std::u16string CTVPathMgr::GetUserHeadPath() const { return GetUserDataPath() + u"/head/user"; }
std::u16string CTVPathMgr::GetGroupHeadPath() const { return GetUserDataPath() + u"/head/group"; }
std::u16string CTVPathMgr::GetFactionHeadPath() const { return GetUserDataPath() + u"/head/faction"; }

std::u16string CTVPathMgr::GetUserHeadPath(const std::u16string& name) const {
  // Gives the place for a picture of this name whether or not it exists, unlike the overload with
  // an icon number, which picks a picture to show. CustomHead cleans names the same way; if the
  // two differed, a file written to this path would not be found again.
  return GetUserHeadPath() + u"/" + setvara::SafeFileName(name);
}
std::u16string CTVPathMgr::GetGroupHeadPath(const std::u16string& name) const {
  return GetGroupHeadPath() + u"/" + setvara::SafeFileName(name);
}
std::u16string CTVPathMgr::GetFactionHeadPath(const std::u16string& name) const {
  return GetFactionHeadPath() + u"/" + setvara::SafeFileName(name);
}

std::u16string CTVPathMgr::GetUserHeadPath(int iconId, const std::u16string& fileOrUrl, int size) const {
  std::u16string custom = CustomHead(GetUserHeadPath(), fileOrUrl);
  return custom.empty() ? GetCommonUserHeadPath(iconId, size) : custom;
}

std::u16string CTVPathMgr::GetGroupHeadPath(int iconId, const std::u16string& fileOrUrl, int size) const {
  std::u16string custom = CustomHead(GetGroupHeadPath(), fileOrUrl);
  return custom.empty() ? GetCommonGroupHeadPath(iconId, size) : custom;
}

std::u16string CTVPathMgr::GetFactionHeadPath(int iconId, const std::u16string& fileOrUrl, int size,
                                              std::uint32_t localFacId) const {
  std::u16string custom = CustomHead(GetFactionHeadPath(), fileOrUrl);
  return custom.empty() ? GetCommonFacHeadPath(localFacId, iconId, size) : custom;
}

std::u16string CTVPathMgr::GetGameIconPath(int gameId, int size) const {
  // Two icon sizes are looked for: up to 25 takes the 25 picture, anything larger the 40 one, so
  // 30 asks for "_40.png". A missing icon gives an empty path, with no substitute.
  const std::u16string path =
      GetResourcePath() + u"/gameicon/" + Num(gameId) + u"_" + Num(size <= 25 ? 25 : 40) + u".png";
  return Exists(path) ? path : std::u16string();
}

// Skins.
std::u16string CTVPathMgr::GetSkinZipPath(int skinId) const {
  return GetCommonAppDataPath() + u"/skin/" + Num(skinId) + u".zip";
}

std::u16string CTVPathMgr::GetSkinDownloadUrl(int skinId) const {
  return CAppConfig::Instance().m_strResourceUrl + u"/skin/" + Num(skinId) + u".zip";
}

std::u16string CTVPathMgr::GetSkinDirPath(int skinId) const {
  // Skins 1 and 2 come with the program. Others are unpacked beside their archive, so skin 5 has
  // the folder skin/5 next to skin/5.zip. GetSkinInfo treats the same two numbers as shipped, and
  // both places must change together.
  if (skinId == 1 || skinId == 2) return GetResourcePath() + u"/skin/" + Num(skinId);
  return GetCommonAppDataPath() + u"/skin/" + Num(skinId);
}

std::u16string CTVPathMgr::GetSkinBkImagePath(int skinId) const { return GetSkinDirPath(skinId) + u"/bk.png"; }

// Bubbles.
std::u16string CTVPathMgr::GetCommonBubbleUrl(int bubbleId) const {
  return CAppConfig::Instance().m_strResourceUrl + u"/bubble/" + Num(bubbleId) + u".zip";
}

std::u16string CTVPathMgr::GetCommonBubbleImageZipPath(int bubbleId) const {
  return GetCommonAppDataPath() + u"/bubble/" + Num(bubbleId) + u".zip";
}

std::u16string CTVPathMgr::GetCommonBubbleDirPath(int bubbleId) const {
  const std::u16string shipped = GetResourcePath() + u"/bubble/" + Num(bubbleId);
  // The table file decides whether a bubble is a shipped one; a folder without bubble.ini does not
  // count. Otherwise the data folder is returned even when nothing has been unpacked there yet.
  if (Exists(shipped + u"/bubble.ini")) return shipped;
  return GetCommonAppDataPath() + u"/bubble/" + Num(bubbleId);
}

std::u16string CTVPathMgr::GetCommonBubbleImagePathLeft(int bubbleId) const {
  return GetCommonBubbleDirPath(bubbleId) + u"/left.png";
}

std::u16string CTVPathMgr::GetCommonBubbleImagePathRight(int bubbleId) const {
  return GetCommonBubbleDirPath(bubbleId) + u"/right.png";
}

std::u16string CTVPathMgr::GetAudioBubbleLeft() const { return GetResourcePath() + u"/bubble/audio_left.png"; }
std::u16string CTVPathMgr::GetAudioBubbleRight() const { return GetResourcePath() + u"/bubble/audio_right.png"; }

// Faces.
std::u16string CTVPathMgr::GetCommonFaceUrl(const std::u16string& name) const {
  // The address uses the cleaned name as well, so a face whose name has other characters is
  // requested by its hash, matching the name of the local archive.
  return CAppConfig::Instance().m_strResourceUrl + u"/face/" + setvara::SafeFileName(name) + u".zip";
}

std::u16string CTVPathMgr::GetCommonFaceZipPath(const std::u16string& name) const {
  return GetCommonAppDataPath() + u"/face/" + setvara::SafeFileName(name) + u".zip";
}

// Emotions.
std::u16string CTVPathMgr::GetSystemEmotionZipPath() const { return GetResourcePath() + u"/emotion/system.zip"; }
std::u16string CTVPathMgr::GetSystemEmotionOldCfgPath() const { return GetCommonAppDataPath() + u"/emotion/cfg"; }
std::u16string CTVPathMgr::GetSystemEmotionOldImagePath() const { return GetCommonAppDataPath() + u"/emotion/image"; }

std::u16string CTVPathMgr::GetSysEmotionFileById(int id, int) const {
  // The number is checked against the table but the file is not looked for. Dice and hand faces
  // such as 181 are accepted here, though IsInputSystemEmotion refuses them.
  if (!setvara::FindEmotion(id)) return std::u16string();
  return GetResourcePath() + u"/emotion/" + Num(id) + u".png";
}

// True for table numbers below 180: 50 passes, while 51 is not in the table and 180 begins the
// drawn families.
bool CTVPathMgr::IsInputSystemEmotion(int id) const { return setvara::IsTypedEmotion(id); }

const EmotionPath* CTVPathMgr::GetEmotionPathById(int id) const {
  auto it = m_emotions.find(id);
  // The map keeps ownership, so callers must not delete the result; an unknown number gives null.
  return it == m_emotions.end() ? nullptr : it->second.get();
}

// Emoji.
void CTVPathMgr::LoadEmojiTable() const {
  if (m_emojiLoaded) return;
  // Set before reading, so a missing file is not tried again at each lookup. The table also stays
  // as first read when the program path is changed later.
  m_emojiLoaded = true;
  std::ifstream in(platform::NativePath(GetResourcePath() + u"/emoji/emoji.txt"));
  std::string line;
  while (std::getline(in, line)) {
    // getline leaves the "\r" of a CRLF line in place; without this a blank line would not count
    // as empty.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const std::u16string text = EmojiFromHex(line);
    // The set drops repeated lines, so a text enters the tree once and both hold the same texts.
    if (!text.empty() && m_emoji.insert(text).second) m_emojiTree.Add(text);
  }
}

bool CTVPathMgr::IsEmoji(const std::u16string& text) const {
  LoadEmojiTable();
  return m_emoji.count(text) != 0;
}

const CTrieTree& CTVPathMgr::GetEmojiTree() const {
  // Loading comes first, since the tree is empty until the table has been read.
  LoadEmojiTable();
  return m_emojiTree;
}

std::u16string CTVPathMgr::GetEmojiPath(const std::u16string& text) const {
  // Only texts that match a table entry as a whole get a path. The file name is rebuilt from the
  // text, not copied from the table, so a line "1F44D" still leads to 1f44d.png.
  if (!IsEmoji(text)) return std::u16string();
  return GetResourcePath() + u"/emoji/" + HexOfEmoji(text) + u".png";
}

std::u16string CTVPathMgr::GetCommonLoadingImagePath() const { return GetResourcePath() + u"/common/loading.png"; }
std::u16string CTVPathMgr::GetCommonFailedImagePath() const { return GetResourcePath() + u"/common/failed.png"; }

std::u16string CTVPathMgr::GetCommonCursorPath(int id) const {
  // Cursor files are known for these three numbers; others give an empty path.
  if (id != 1 && id != 6 && id != 7) return std::u16string();
  return GetResourcePath() + u"/cursor/" + Num(id) + u".cur";
}

std::u16string CTVPathMgr::GetTestSoundPath() const { return GetResourcePath() + u"/sound/test.wav"; }
std::u16string CTVPathMgr::GetAlertSoundPath() const { return GetResourcePath() + u"/sound/alert.wav"; }
std::u16string CTVPathMgr::GetTVLiveCapturePath() const { return GetAppPath() + u"/TVLiveCapture.exe"; }
