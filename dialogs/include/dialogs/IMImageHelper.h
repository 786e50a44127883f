#pragma once
// CIMImageHelper: the picture viewer of the chat and profile windows. Shows
// one picture, or one of a list with previous and next; zooms in 5 % steps
// (10 % to 500 %), turns by quarter turns (not a GIF, which plays instead),
// pans by dragging, goes full screen (the window manager's maximise) and on
// top (a hint the window manager may ignore) and saves the picture.
//
// The dialog manager keeps one viewer per process and closes the open one
// before it makes another. Pictures come from the window's image caches,
// which own them. User-interface thread only; the window deletes itself on
// its final message.

#include <string>
#include <vector>

#include "messra/IMDefine.h"
#include "uikit/ListUI.h"
#include "uikit/XImage.h"

#include "dialogs/IMWindowBase.h"

namespace DuiLib {
class CButtonUI;
class CPictureUI;
struct TImageInfo;
}  // namespace DuiLib

// The picture list: a wheel step becomes the notification "scroll" (wParam
// 0 up, 1 down) instead of scrolling, which the viewer turns into zoom.
class CImageListUI : public DuiLib::CListUI {
 public:
  void DoEvent(DuiLib::TEventUI& event) override;
  // The picture is never selected: selecting scrolls a row to its top,
  // which would undo a pan as it starts.
  bool SelectItem(int iIndex, bool bTakeFocus = false, bool bTriggerEvent = true) override;
};

// The list's one element: draws the picture zoomed and turned, centred in
// its rectangle; a GIF is played by a picture control inside it instead.
class CImageContainer : public DuiLib::CListContainerElementUI {
 public:
  // The pictures are borrowed from the window's caches.
  CImageContainer(DuiLib::CxImage* pxImage, const DuiLib::TImageInfo* pImage, int type, const std::u16string& path);
  ~CImageContainer() override;

  void DrawItemBk(HDC hDC, const RECT& rcItem) override;
  // Adds the control that plays the GIF.
  virtual void AddGifPicture();

  // The zoomed and turned size; 40 by 40 without a picture.
  SIZE GetDisplaySize() const;
  bool IsGif() const { return m_type == DuiLib::CXIMAGE_FORMAT_GIF; }

  int GetZoom() const { return m_zoom; }
  void SetZoom(int zoom) { m_zoom = zoom; }
  int GetRotation() const { return m_rotation; }
  void SetRotation(int rotation);
  int GetType() const { return m_type; }
  DuiLib::CPictureUI* GetGifPicture() const { return m_pGif; }

 private:
  // The bitmap to draw: the cache's, else one made once from the picture object.
  HBITMAP SourceBitmap();

  DuiLib::CxImage* m_pxImage;             // borrowed from the cache
  const DuiLib::TImageInfo* m_pImage;     // borrowed from the cache
  int m_zoom = 100;                       // percent
  int m_rotation = 0;                     // quarter turns clockwise, 0 to 3
  int m_type;
  std::u16string m_path;
  DuiLib::CPictureUI* m_pGif = nullptr;   // a child, owned by this container
  HBITMAP m_hMade = nullptr;              // owned; only when the cache has no bitmap
};

class CIMImageHelper : public CIMWindowBase, public IMEventListener {
 public:
  static constexpr int kMinZoom = 10;
  static constexpr int kMaxZoom = 500;
  static constexpr int kZoomStep = 5;

  explicit CIMImageHelper(const std::u16string& path);
  ~CIMImageHelper() override;

  // The list form, before Create; index must lie inside the list.
  void SetImageList(int index, const std::vector<std::u16string>& paths);

  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void OnFinalMessage(HWND hWnd) override;
  DuiLib::CDuiString GetSkinFile() override;
  LRESULT OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  void InitIMWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;
  DuiLib::CControlUI* CreateControl(LPCTSTR pstrClass) override;
  // Every event is ignored: the viewer only needs to be a listener.
  void OnIMEvent(unsigned long event, unsigned int param1, long param2, const ProtoValue& data) override;

  // Save as: 0 when nothing was written for want of a picture or because
  // the user cancelled, else 1 (also after a failed write, which the bubble
  // reports).
  static int SaveFile(const std::u16string& path, DuiLib::CxImage* pxImage, HWND hOwner);

  SIZE GetRequireSize() const;
  // Sizes the element to the list (and centres a small GIF); see the list's
  // scroll sizes.
  void ResizeImageContainer();

  void ZoomIn();
  void ZoomOut();
  void ZoomOriginal();
  void TurnRight();
  void ShowPrevious();
  void ShowNext();

  // The window size chosen for a display size inside a work area, given the
  // layout's minimum size.
  static SIZE ChooseWindowSize(SIZE display, SIZE minSize, SIZE workArea);
  // The zoom that fits a picture into the window, from 100 down to 10 %;
  // 0 when none fits (the zoom then stays).
  static int FitZoom(SIZE picture, SIZE window);

  CImageContainer* GetImageContainer() const { return m_pContainer; }
  CImageListUI* GetImageList() const { return m_pList; }
  int GetIndex() const { return m_index; }
  int GetCount() const { return m_count; }
  const std::u16string& GetPath() const { return m_path; }
  DuiLib::CxImage* GetXImage() const { return m_pxImage; }

 private:
  void LoadControls();
  void InitData();
  void UpdateData();
  // Looks the path up in both caches and takes its type.
  void LoadPicture();
  // Makes the container for the current picture and puts it in the list.
  void ShowPicture();
  bool OnListSize(void* param);
  // Previous (-1) or next (1), telling the ends.
  void Step(int delta);
  void ShowZoomTip();
  void SaveAs();
  // The arrows follow the pointer: shown in their band, else hidden.
  void UpdateArrows(POINT pt);
  bool IsOverArrow(POINT pt) const;
  void SetTopmost(bool topmost);
  void UpdateFullScreenButtons();

  std::vector<std::u16string> m_list;
  int m_index = 0;
  int m_count = 0;
  int m_boundaryHits = 0;
  SIZE m_windowSize{0, 0};
  DuiLib::CControlUI* m_pOriImage = nullptr;
  DuiLib::CControlUI* m_pZoomUp = nullptr;
  DuiLib::CControlUI* m_pZoomDown = nullptr;
  DuiLib::CControlUI* m_pRightTurn = nullptr;
  DuiLib::CControlUI* m_pSaveAs = nullptr;
  DuiLib::CControlUI* m_pTopmost = nullptr;
  DuiLib::CControlUI* m_pNoTopmost = nullptr;
  DuiLib::CControlUI* m_pFullScreen = nullptr;
  DuiLib::CControlUI* m_pCancelFullScreen = nullptr;
  DuiLib::CControlUI* m_pLeft = nullptr;
  DuiLib::CControlUI* m_pRight = nullptr;
  DuiLib::CControlUI* m_pClose = nullptr;
  DuiLib::CControlUI* m_pBatchClose = nullptr;
  CImageListUI* m_pList = nullptr;            // owned by the layout
  CImageContainer* m_pContainer = nullptr;    // owned by the list
  bool m_bPanning = false;
  POINT m_lastPoint{0, 0};
  std::u16string m_path;
  int m_type = DuiLib::CXIMAGE_FORMAT_PNG;
  DuiLib::CxImage* m_pxImage = nullptr;          // owned by the cache
  const DuiLib::TImageInfo* m_pImage = nullptr;  // owned by the cache
  bool m_bZoomed = false;  // the maximised state last seen
};
