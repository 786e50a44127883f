#pragma once
// The items of a chat message: one run of text, an emotion, an emoji, an
// image, a mention, a voice clip, a group notice, hidden text, the bubble
// style, or a marker of the message display. A message is a ContentList.
//
// Items are counted with a plain integer: an item and every list that holds
// it belong to the user-interface thread. An item starts with count 0 and is
// owned by the CRefPtrs that hold it; lists share items by reference, and the
// operations that cut or join items build new ones.
//
// Lengths are editor positions: a text takes one per UTF-16 unit, every other
// item exactly one. GBK lengths count against the editor's byte limit.

#include <cstdint>
#include <list>
#include <string>

#include <json/value.h>

#include "runtime/RefBase.h"
#include "runtime/RefPtr.h"

class ContentBase : public CRefNonThreadSafeBase<ContentBase> {
 public:
  enum Type : int {
    kString = 0,  // ContentString and ContentAudioText
    kImage = 1,
    kDefaultEmotion = 2,
    kUserBubble = 3,
    kAtUsers = 4,
    kAudio = 5,
    kGroupNotice = 7,
    kMoreContent = 1000,
    kTimeLine = 1001,
    kHideText = 1002,
    kHistory = 1003,
    kEmoji = 1004,
  };

  virtual ~ContentBase();

  virtual int GetContentLength() = 0;
  virtual int GetContentGbkLength();
  // Positions start .. start + count as an item; null when out of range.
  virtual CRefPtr<ContentBase> GetSubContent(int start, int count);
  // The item cut to a GBK byte length; null when it cannot be cut.
  virtual CRefPtr<ContentBase> GetSubContentGbk(int gbkLength);
  // This item joined with other; the item itself when they cannot join.
  virtual CRefPtr<ContentBase> AddContent(ContentBase* other);
  virtual std::u16string GetText() = 0;
  virtual std::u16string GetSummaryText();
  // The item's JSON element: network chooses the form sent to other users,
  // local adds what only makes sense on this computer (paths, voice text).
  virtual Json::Value GetJValue(bool network, bool local) = 0;
  virtual bool CanCopy() = 0;
  virtual bool IsNetData() = 0;

  // Reads one element: a new item, or null with the items it made (a text
  // split around emoji) appended to extra, which the caller takes over.
  // Elements that do not fit give null and nothing.
  static ContentBase* FromJson(const Json::Value& element, std::list<ContentBase*>& extra);

  int m_type;
  int m_msgKey = 0;  // the message the item belongs to; set by the host

 protected:
  explicit ContentBase(int type) : m_type(type) {}
};

extern template class CRefNonThreadSafeBase<ContentBase>;

using ContentList = std::list<CRefPtr<ContentBase>>;

class ContentString : public ContentBase {
 public:
  explicit ContentString(std::u16string text);

  int GetContentLength() override;
  int GetContentGbkLength() override;
  CRefPtr<ContentBase> GetSubContent(int start, int count) override;
  CRefPtr<ContentBase> GetSubContentGbk(int gbkLength) override;
  CRefPtr<ContentBase> AddContent(ContentBase* other) override;
  std::u16string GetText() override;
  Json::Value GetJValue(bool network, bool local) override;
  bool CanCopy() override { return true; }
  bool IsNetData() override { return true; }

  // A new text without its trailing line feeds and carriage returns.
  CRefPtr<ContentString> TrimBack();

  std::u16string m_text;
  // Counted on first need: a history loads far more texts than the limits look at.
  int m_gbkLength = -1;
};

// Text recognised from a voice clip: a text that is written only in the
// local form.
class ContentAudioText : public ContentString {
 public:
  explicit ContentAudioText(const std::u16string& text) : ContentString(text) {}
  Json::Value GetJValue(bool network, bool local) override;
};

class ContentImage : public ContentBase {
 public:
  ContentImage() : ContentBase(kImage) {}

  int GetContentLength() override { return 1; }
  int GetContentGbkLength() override { return 20; }
  std::u16string GetText() override { return u""; }
  std::u16string GetSummaryText() override;
  Json::Value GetJValue(bool network, bool local) override;
  bool CanCopy() override { return true; }
  bool IsNetData() override { return true; }

  // Makes sure the picture has a file of its own in folder, named by the
  // Base64 text of its MD5 digest plus the extension; true when a local file
  // exists afterwards.
  bool CopyImage(const std::u16string& folder);

  std::u16string m_localPath;
  std::u16string m_originalPath;  // JSON "originalpath"
  std::u16string m_hash;
  std::u16string m_ext;  // with its dot, ".png"
  std::int64_t m_fileSize = 0;
};

class ContentDefaultEmotion : public ContentBase {
 public:
  ContentDefaultEmotion() : ContentBase(kDefaultEmotion) {}

  int GetContentLength() override { return 1; }
  int GetContentGbkLength() override { return m_gbkLength; }
  std::u16string GetText() override { return u""; }
  std::u16string GetSummaryText() override;
  Json::Value GetJValue(bool network, bool local) override;
  bool CanCopy() override { return true; }
  bool IsNetData() override { return true; }

  void SetEmotionNum(int number);
  int GetEmotionNum() const { return m_emotionNum; }
  // The families 180-189 and 190-199 show a face drawn at random.
  void ConvertToRandom();
  void ConvertRandom();

  int m_emotionNum = 0;
  int m_gbkLength = 1;
};

class ContentUserBubble : public ContentBase {
 public:
  ContentUserBubble() : ContentBase(kUserBubble) {}

  int GetContentLength() override { return 1; }
  std::u16string GetText() override { return u""; }
  Json::Value GetJValue(bool network, bool local) override;
  bool CanCopy() override { return false; }
  bool IsNetData() override { return true; }

  std::uint32_t m_bubbleId = 0;
};

class ContentAtUsers : public ContentBase {
 public:
  ContentAtUsers() : ContentBase(kAtUsers) {}

  int GetContentLength() override { return 1; }
  int GetContentGbkLength() override { return m_gbkLength; }
  std::u16string GetText() override { return u"@" + m_name; }
  Json::Value GetJValue(bool network, bool local) override;
  bool CanCopy() override { return true; }
  bool IsNetData() override { return true; }

  void SetName(const std::u16string& name);
  const std::u16string& GetName() const { return m_name; }

  std::uint32_t m_userId = 0;
  std::uint32_t m_textColor = 0;  // ARGB
  std::u16string m_bkImage;       // a skin image string
  std::u16string m_name;
  int m_gbkLength = 1;
};

class ContentAudio : public ContentBase {
 public:
  ContentAudio() : ContentBase(kAudio) {}

  int GetContentLength() override { return 1; }
  std::u16string GetText() override { return u""; }
  std::u16string GetSummaryText() override;
  Json::Value GetJValue(bool network, bool local) override;
  bool CanCopy() override { return false; }
  bool IsNetData() override { return true; }

  std::u16string m_file;
  std::u16string m_hash;
  std::u16string m_extra;
  int m_time = 0;   // milliseconds
  int m_state = 1;  // display state of the voice object
};

class ContentGroupNotice : public ContentBase {
 public:
  ContentGroupNotice() : ContentBase(kGroupNotice) {}

  int GetContentLength() override { return 1; }
  std::u16string GetText() override { return u""; }
  std::u16string GetSummaryText() override;
  Json::Value GetJValue(bool network, bool local) override;
  bool CanCopy() override { return false; }
  bool IsNetData() override { return true; }

  std::u16string m_title;
  std::u16string m_content;
  int m_noticeType = 0;
  int m_dlgType = 2;
};

// Markers of the message display: never sent, never copied.
class ContentDisplayMarker : public ContentBase {
 public:
  int GetContentLength() override { return 1; }
  std::u16string GetText() override { return u""; }
  Json::Value GetJValue(bool, bool) override { return Json::Value(""); }
  bool CanCopy() override { return false; }
  bool IsNetData() override { return false; }

 protected:
  explicit ContentDisplayMarker(int type) : ContentBase(type) {}
};

class ContentMoreContent : public ContentDisplayMarker {
 public:
  ContentMoreContent() : ContentDisplayMarker(kMoreContent) {}
};

class ContentTimeLine : public ContentDisplayMarker {
 public:
  ContentTimeLine() : ContentDisplayMarker(kTimeLine) {}

  std::u16string m_text;  // the time shown on the line
};

class ContentHistory : public ContentDisplayMarker {
 public:
  ContentHistory() : ContentDisplayMarker(kHistory) {}
};

// Text that travels with the message but shows as an empty object.
class HideText : public ContentBase {
 public:
  HideText() : ContentBase(kHideText) {}

  int GetContentLength() override { return 1; }
  std::u16string GetText() override { return m_text; }
  Json::Value GetJValue(bool network, bool local) override;
  bool CanCopy() override { return true; }
  bool IsNetData() override { return true; }

  std::u16string m_text;
};

class ContentEmoji : public ContentBase {
 public:
  explicit ContentEmoji(const std::u16string& text);

  int GetContentLength() override { return 1; }
  int GetContentGbkLength() override { return m_gbkLength; }
  std::u16string GetText() override { return m_text; }
  Json::Value GetJValue(bool network, bool local) override;
  bool CanCopy() override { return true; }
  bool IsNetData() override { return true; }

  int m_gbkLength;
  std::u16string m_text;
};
