#pragma once
// Images, built-in emotions (animated) and emoji in the chat rich edit. A
// picture shows one of three states: its loading picture while loading (or
// the failed picture when the load failed), else the picture file. Sizes fit
// a maximum (150 x 150 in the input box, 1500 x 1500 in the display) and the
// owner's view width.

#include "richedit/BaseOleObject.h"
#include "uikit/DuiString.h"

namespace DuiLib {
class CPaintManagerUI;
}

class CPictureOleObject : public CBaseOleObject {
 public:
  CPictureOleObject();

  // Copies what a fresh object of a new size needs (the editor replaces
  // objects whose size changed); the target starts loading again and keeps
  // its own count, site, owner, layout, kind and size.
  void AssignFrom(const CPictureOleObject& other);

  void SetPictureFile(const DuiLib::CDuiString& file);
  void SetLoadingImage(const DuiLib::CDuiString& file);
  void SetFailImage(const DuiLib::CDuiString& file);
  void SetLoadFail(bool failed);
  void SetIsLoadingImage(bool loading);
  bool IsLoadingImage() const { return m_loading; }
  bool IsLoadFail() const { return m_loadFailed; }
  DuiLib::CDuiString GetImageFile() const { return m_file; }
  DuiLib::CDuiString GetLoadingImage() const { return m_loadingImage; }
  DuiLib::CDuiString GetFailImage() const { return m_failedImage; }
  unsigned GetFrameCount() const { return m_frameCount; }

  void SetUniqueFlag(unsigned flag);
  unsigned GetUniqueFlag() const { return m_uniqueFlag; }

  // Turns the object into the animated built-in emotion id, its frames
  // loaded through pm; nothing changes when the emotion has no description.
  void SetEmotionId(int id, DuiLib::CPaintManagerUI* pm);
  bool IsEmotion() const { return m_isEmotion; }
  int GetEmotionId() const { return m_emotionId; }

  int GetMaxWidth() const { return m_maxWidth; }
  int GetMaxHeight() const { return m_maxHeight; }

  void GetOleSize(SIZE* size, bool store) override;
  void DrawFrame(HDC hDC, RECT* rc) override;

 private:
  ~CPictureOleObject() override;

  void Rebuild();
  // The emotion's largest frame, as the paint manager loaded it.
  SIZE EmotionSize();
  SIZE PictureSize();

  int m_maxWidth = 1500;
  int m_maxHeight = 1500;
  unsigned m_frameCount = 0;
  bool m_loading = true;
  bool m_loadFailed = false;
  DuiLib::CDuiString m_file;
  DuiLib::CDuiString m_loadingImage;
  DuiLib::CDuiString m_failedImage;
  unsigned m_uniqueFlag = 0;
  bool m_isEmotion = false;
  int m_emotionId = 0;
};

namespace quillon {

// Fits w x h into max (W x H), keeping the proportion (integer division).
SIZE FitPicture(SIZE size, SIZE max);
// Vertical destination of an emotion frame h high in a player H high.
RECT EmotionFrameDest(int width, int height, int tallest);

}  // namespace quillon
