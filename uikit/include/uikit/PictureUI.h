#pragma once
// Pictures: CPictureUI shows a picture file and plays it when it is an
// animation (GIF); CImagePlayerUI shows a list of frames (image strings) with
// a duration each; CGifAnimUI is the layout-file name for an animated picture.

#include <memory>
#include <vector>

#include "uikit/LabelUI.h"

namespace DuiLib {

class CPictureUI : public CLabelUI {
 public:
  CPictureUI();
  ~CPictureUI() override;
  LPCTSTR GetClass() const override;
  void* GetInterface(LPCTSTR pstrName) override;

  // A path under the resource folder or absolute; animations start playing.
  bool SetPicture(LPCTSTR pstrPath);
  CDuiString GetPicture() const { return m_sPicture; }
  int GetFrameCount() const;
  void ShowFrame(int iFrame);
  void PlayAnimation();
  void StopAnimation();
  bool IsPlaying() const;

  void DoInit() override;
  void DoEvent(TEventUI& event) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void PaintStatusImage(HDC hDC) override;

 private:
  void ArmTimer();
  struct Impl;
  std::unique_ptr<Impl> m_impl;
  CDuiString m_sPicture;
  bool m_bAutoPlay = true;
};

class CGifAnimUI : public CPictureUI {
 public:
  LPCTSTR GetClass() const override;
  void* GetInterface(LPCTSTR pstrName) override;
};

class CImagePlayerUI : public CControlUI {
 public:
  CImagePlayerUI();
  ~CImagePlayerUI() override;
  LPCTSTR GetClass() const override;
  void* GetInterface(LPCTSTR pstrName) override;

  // Durations in milliseconds, one per frame in order; a frame without its
  // own duration uses the last one given.
  void AddElapse(int iMilliseconds);
  void AddImageFile(LPCTSTR pstrImage);
  int GetFrameCount() const { return static_cast<int>(m_frames.size()); }
  int GetCurFrame() const { return m_iCurFrame; }
  void SetCurFrame(int iFrame);
  void Start();
  void Stop();
  bool IsPlaying() const { return m_bPlaying; }

  void DoInit() override;
  void DoEvent(TEventUI& event) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void PaintStatusImage(HDC hDC) override;

 private:
  void ArmTimer();

  std::vector<CDuiString> m_frames;
  std::vector<int> m_elapses;
  int m_iCurFrame = 0;
  bool m_bPlaying = false;
  bool m_bAutoPlay = true;
};

}  // namespace DuiLib
