#pragma once
// The embedded objects other than pictures: the more-content button at the
// top of the message display, the history tip, the time line between
// messages, the empty object that stands for hidden text, the mention of a
// user, the voice clip and the group or faction notice card. Each fixes its
// size and builds its controls once. The host tells what was clicked by the
// unique flags (kind codes) of the controls. Never copied.

#include <string>

#include "richedit/BaseOleObject.h"

namespace quillon {
// Unique flags of the display's controls beside the text.
constexpr int kFlagBubble = 0x30001;
constexpr int kFlagHead = 0x30002;
constexpr int kFlagResend = 0x30009;
constexpr int kFlagAudioWords = 0x3000A;
// Unique flags of the controls inside objects.
constexpr int kFlagMoreContent = 0x30003;
constexpr int kFlagImage = 0x30004;
constexpr int kFlagAt = 0x30005;
constexpr int kFlagAudioSwitch = 0x30006;
constexpr int kFlagEmotion = 0x30007;
constexpr int kFlagEmoji = 0x30008;
constexpr int kFlagGroupNotice = 0x3000B;

// The duration label of a voice clip: whole seconds, a started second
// counting as one, and a double quote.
std::u16string AudioDurationText(int milliseconds);
}  // namespace quillon

class CMoreContentOle : public CBaseOleObject {
 public:
  CMoreContentOle() : CBaseOleObject(kMoreContent) {}
  void GetOleSize(SIZE* size, bool store) override;
  void DrawFrame(HDC hDC, RECT* rc) override;
  void InitLayout(RECT rc) override;

  std::u16string m_text;  // for the host
};

class CTimeLineOle : public CBaseOleObject {
 public:
  explicit CTimeLineOle(std::u16string text = {}) : CBaseOleObject(kTimeLine), m_timeText(std::move(text)) {}
  void GetOleSize(SIZE* size, bool store) override;
  void DrawFrame(HDC hDC, RECT* rc) override;
  void InitLayout(RECT rc) override;
  const std::u16string& GetTimeText() const { return m_timeText; }

 private:
  std::u16string m_timeText;
};

class CHistoryContentOle : public CBaseOleObject {
 public:
  CHistoryContentOle() : CBaseOleObject(kHistory) {}
  void GetOleSize(SIZE* size, bool store) override;
  void DrawFrame(HDC hDC, RECT* rc) override;
  void InitLayout(RECT rc) override;

  std::u16string m_text;  // for the host

 private:
  void Build(bool enabled);
};

class CEmptyOle : public CBaseOleObject {
 public:
  CEmptyOle() : CBaseOleObject(kEmpty) {}
  HRESULT GetExtent(DWORD dwDrawAspect, DuiLib::SIZEL* psizel) override;
  using CBaseOleObject::GetExtent;
  void GetOleSize(SIZE* size, bool store) override;
  void DrawFrame(HDC, RECT*) override {}
};

class CAtOle : public CBaseOleObject {
 public:
  CAtOle() : CBaseOleObject(kAt) {}
  void GetOleSize(SIZE* size, bool store) override;
  void DrawFrame(HDC hDC, RECT* rc) override;

  void SetText(const std::u16string& text) { m_text = text; }
  const std::u16string& GetText() const { return m_text; }
  void SetSize(int width, int height) {
    m_width = width;
    m_height = height;
  }
  void SetFontColor(DWORD color);
  DWORD GetFontColor() const { return m_textColor; }
  void SetBkImage(const std::u16string& image);
  void SetUserId(unsigned id) { m_userId = id; }
  unsigned GetUserId() const { return m_userId; }

 private:
  std::u16string m_text;
  DWORD m_textColor = 0xFF000000;
  std::u16string m_bkImage;
  unsigned m_userId = 0;
};

class CAudioOle : public CBaseOleObject {
 public:
  CAudioOle() : CBaseOleObject(kAudio) {
    m_width = 69;
    m_height = 18;
  }
  void GetOleSize(SIZE* size, bool store) override;
  void DrawFrame(HDC hDC, RECT* rc) override;

  void SetPlaying(bool playing);
  bool IsPlaying() const;
  void SetSize(int width, int height) {
    m_width = width;
    m_height = height;
  }

  std::u16string m_file;
  std::u16string m_hash;
  int m_duration = 0;  // milliseconds
  int m_msgKey = 0;
  std::u16string m_extra;
  int m_state = 1;  // 2 big, 3 the line instead of the animation

 private:
  void Build();
};

class CGroupNoticeOle : public CBaseOleObject {
 public:
  CGroupNoticeOle() : CBaseOleObject(kGroupNotice) {
    m_width = 290;
    m_height = 110;
  }
  void GetOleSize(SIZE* size, bool store) override;
  void DrawFrame(HDC hDC, RECT* rc) override;

  int m_type = 0;
  int m_dlgType = 0;  // 2 group, 4 faction
  std::u16string m_title;
  std::u16string m_content;
  int m_msgKey = 0;

 private:
  void Build();
};
