#pragma once
// CTVPathMgr: every file and folder path of the IM client.
//
// Layout (all paths use "/" and have no trailing separator):
//   <program>                       GetAppPath: the program folder
//   <program>/config                GetConfigDirPath: settings shipped with
//                                   the program (and the old global store)
//   <program>/skin/im/...           read-only pictures, sounds, emotions,
//                                   emoji and data files staged with the skin
//   <data> = <CSIDL_COMMON_APPDATA>/Tarvello/Mivora   GetCommonAppDataPath
//   <data>/config                   GetConfigUsrDirPath: the global store
//   <data>/users/<uid>              GetUserDataPath: one folder per user
//   <data>/skin, bubble, face       downloaded archives and what they hold
//
// Names that come from other users or from pages (custom head addresses,
// face names) pass SafeFileName before they become part of a path.
//
// Head pictures: the (icon id, file or address, size) forms give the custom
// picture when one was downloaded for that address, else the built-in picture
// of the icon id; the (name) forms give a file in the kind's folder of
// downloaded heads, the () forms that folder.
//
// Emotions: the system emotion archive holds "<id>.spr" descriptions and
// their frames. A description is UTF-8 text:
//   line 1        "SPR1"
//   other lines   "frame <entry> <milliseconds>"   (at most 256 frames)
// where <entry> is the frame's path inside the archive ([A-Za-z0-9._/-], no
// "..", no leading "/"). The main window adds each unpacked member to its
// images under the archive path and the entry name joined as they stand
// (".../system.zip1/0.tga"); those names are the frame keys of EmotionPath.
//
// User-interface thread.

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "runtime/Singleton.h"
#include "utilon/TrieTree.h"

// One animated emotion: its frames (paint-manager image keys) and their
// durations in milliseconds, in order. Keeps the description's bytes.
struct EmotionPath {
  int id = 0;
  std::vector<std::u16string> frames;
  std::vector<int> durations;
  std::unique_ptr<unsigned char[]> buffer;  // the reader's bytes, owned from parsing on
  std::size_t size = 0;
};

class CTVPathMgr : public CSingleton<CTVPathMgr> {
 public:
  void SetSelfUid(std::uint32_t uid);
  std::uint32_t GetSelfUid() const { return m_uid; }

  std::u16string GetAppPath() const;
  std::u16string GetCommonAppDataPath() const;
  std::u16string GetConfigDirPath() const;
  std::u16string GetConfigUsrDirPath() const;
  std::u16string GetGlobalConfigDBPath() const;

  // Per user (the uid of SetSelfUid).
  std::u16string GetUserDataPath() const;
  std::u16string GetUserConfigDBPath() const;
  std::u16string GetUserImageDBPath() const;
  std::u16string GetKeyUidDBPath() const;
  std::u16string GetUserAudioDBPath() const;
  std::u16string GetUserMessageDBPath() const;
  std::u16string GetUserContactDBPath() const;
  std::u16string GetUserAudioRecordPath() const;  // a folder
  std::u16string GetUserAudioLogPath() const;     // a folder
  std::u16string GetAudioToTextTokenPath() const;

  // Data files of the utility library.
  std::u16string GetPinyinPath() const;
  std::u16string GetGeographyPath() const;
  std::u16string GetWordFilterPath() const;
  std::u16string GetGameInfoPath() const;

  // Heads.
  std::u16string GetUserHeadPath(int iconId, const std::u16string& fileOrUrl, int size) const;
  std::u16string GetUserHeadPath(const std::u16string& name) const;
  std::u16string GetUserHeadPath() const;
  std::u16string GetGroupHeadPath(int iconId, const std::u16string& fileOrUrl, int size) const;
  std::u16string GetGroupHeadPath(const std::u16string& name) const;
  std::u16string GetGroupHeadPath() const;
  std::u16string GetFactionHeadPath(int iconId, const std::u16string& fileOrUrl, int size,
                                    std::uint32_t localFacId) const;
  std::u16string GetFactionHeadPath(const std::u16string& name) const;
  std::u16string GetFactionHeadPath() const;
  std::u16string GetCommonUserHeadPath(int iconId, int size) const;
  std::u16string GetCommonGroupHeadPath(int iconId, int size) const;
  std::u16string GetCommonFacHeadPath(std::uint32_t localFacId, int iconId, int size) const;
  std::u16string GetCommonGameRoleHeadPath(std::uint32_t localFacId, int iconId, int size) const;
  std::u16string GetCommonTmpGroupHeadPath(int size) const;
  std::u16string GetCommonFriendRecommendHeadPath(int size) const;
  std::u16string GetSystemMsgImagePath(int size) const;
  // Empty when the game has no icon.
  std::u16string GetGameIconPath(int gameId, int size) const;

  // Skins: 1 and 2 ship; others come as archives.
  std::u16string GetSkinZipPath(int skinId) const;
  std::u16string GetSkinDownloadUrl(int skinId) const;
  std::u16string GetSkinBkImagePath(int skinId) const;
  std::u16string GetSkinDirPath(int skinId) const;  // what an archive unpacks to

  // Bubbles: shipped ones, or downloaded archives unpacked beside the archive.
  std::u16string GetCommonBubbleUrl(int bubbleId) const;
  std::u16string GetCommonBubbleImageZipPath(int bubbleId) const;
  std::u16string GetCommonBubbleImagePathLeft(int bubbleId) const;
  std::u16string GetCommonBubbleImagePathRight(int bubbleId) const;
  std::u16string GetCommonBubbleDirPath(int bubbleId) const;  // where its files are
  std::u16string GetAudioBubbleLeft() const;
  std::u16string GetAudioBubbleRight() const;

  // Faces of the page script, by name.
  std::u16string GetCommonFaceUrl(const std::u16string& name) const;
  std::u16string GetCommonFaceZipPath(const std::u16string& name) const;

  // Emotions.
  std::u16string GetSystemEmotionZipPath() const;
  std::u16string GetSystemEmotionOldCfgPath() const;
  std::u16string GetSystemEmotionOldImagePath() const;
  // Parses a description read from the archive and keeps it in the emotion
  // table under id, replacing an older one; the table owns the result and
  // the buffer from then on. On refusal (null) the buffer is freed here with
  // delete[] and the table is left as it was.
  const EmotionPath* ParseEmotionPath(int id, unsigned char* buffer, std::size_t size);
  // Null when the emotion has no description.
  const EmotionPath* GetEmotionPathById(int id) const;
  // A picture file of the emotion on disk (its first frame); empty when the
  // emotion is unknown. `frame` is reserved: only 0 is shipped.
  std::u16string GetSysEmotionFileById(int id, int frame) const;
  // Whether "#" and the number may type the emotion.
  bool IsInputSystemEmotion(int id) const;

  // Emoji: the picture of one emoji text; empty for a text that is not one.
  std::u16string GetEmojiPath(const std::u16string& text) const;
  bool IsEmoji(const std::u16string& text) const;
  // The word tree of every emoji text, which splits a text into pieces.
  const CTrieTree& GetEmojiTree() const;

  std::u16string GetCommonLoadingImagePath() const;
  std::u16string GetCommonFailedImagePath() const;
  // 1 default, 6 move, 7 pen; empty for others.
  std::u16string GetCommonCursorPath(int id) const;
  std::u16string GetTestSoundPath() const;
  std::u16string GetAlertSoundPath() const;
  // The live-capture program beside the client.
  std::u16string GetTVLiveCapturePath() const;

  // The read-only resource folder staged with the skin.
  std::u16string GetResourcePath() const;

  // Test hooks: the program folder and the data folder to use instead.
  void SetAppPathForTesting(const std::u16string& path);
  void SetCommonAppDataPathForTesting(const std::u16string& path);

 private:
  friend class CSingleton<CTVPathMgr>;
  CTVPathMgr();
  ~CTVPathMgr();

  std::u16string CustomHead(const std::u16string& folder, const std::u16string& fileOrUrl) const;
  void LoadEmojiTable() const;

  std::uint32_t m_uid = 0;
  std::u16string m_appPathForTesting;
  std::u16string m_dataPathForTesting;
  std::map<int, std::unique_ptr<EmotionPath>> m_emotions;
  // Emoji table, loaded on first use.
  mutable bool m_emojiLoaded = false;
  mutable std::set<std::u16string> m_emoji;
  mutable CTrieTree m_emojiTree;
};

extern template class CSingleton<CTVPathMgr>;

namespace setvara {

// A name from outside as a file name: unchanged when it is 1 to 128 of
// [A-Za-z0-9._=-] and does not start with "."; otherwise the hex SHA-1 of its
// UTF-8 text, followed by its extension when that is 1 to 8 letters or
// digits.
std::u16string SafeFileName(const std::u16string& name);

// The size class of the built-in pictures that serves a requested size: the
// smallest of 20, 40, 60, 100 that is not smaller, else 100.
int HeadSizeClass(int size);

}  // namespace setvara
