#pragma once
// CCatchScreenDlg: the screen-capture window. Made on request, it freezes a
// copy of the monitor under the cursor and lies over that monitor, borderless
// and topmost. The user picks a rectangle (by dragging, or by clicking a
// window), moves and sizes it with eight handles, draws on it, then copies it
// to the clipboard (the owner hears WM_CAPTURE_DONE) or saves it as a file.
//
// Every rule works in window-client coordinates: the cursor, the window
// rectangles and the monitor are turned into them by taking off the
// monitor's top-left corner, so a monitor away from the screen origin
// behaves as one at it. The shapes (CScreenBkGraphic) are owned here; their
// text edits belong to the root container. The window deletes itself on its
// final message and tells the dialog manager. User-interface thread only.

#include <memory>
#include <vector>

#include "dialogs/IMWindowBase.h"

namespace DuiLib {
class CButtonUI;
class CCheckBoxUI;
class CComboUI;
class CContainerUI;
class CControlUI;
class CLabelUI;
class COptionUI;
}  // namespace DuiLib

class CScreenBkContainerUI;
class CScreenBkGraphic;
class CRichEditScreenUI;

// Attaches the foreground window's thread input to the calling thread when
// the two differ, so the capture can take the focus from it.
void AttachForegroundThread();

class CCatchScreenDlg : public CIMWindowBase {
 public:
  enum Tool { kToolNone = 0, kToolText = 1, kToolRect = 2, kToolEllipse = 3, kToolLine = 4, kToolBrush = 5 };
  // Which part of the selection a press holds.
  enum Handle {
    kHandleMove = 0,
    kHandleTopLeft = 1,
    kHandleTopRight = 2,
    kHandleBottomLeft = 3,
    kHandleBottomRight = 4,
    kHandleLeft = 5,
    kHandleTop = 6,
    kHandleRight = 7,
    kHandleBottom = 8,
    kHandleNone = -1,
  };
  static constexpr int kToolbarWidth = 270;
  static constexpr int kToolbarHeight = 30;
  static constexpr int kPanelWidth = 260;
  static constexpr int kTextPanelWidth = 215;
  static constexpr int kPanelHeight = 40;
  static constexpr int kPaletteSize = 16;
  static const DWORD kPalette[kPaletteSize];

  // Reads the pen settings and grabs the screen: the picture is the screen
  // as it was when the capture was asked for.
  CCatchScreenDlg();
  ~CCatchScreenDlg() override;

  // The window told after a copy; set before Create.
  void SetOwner(HWND hOwner) { m_hOwner = hOwner; }
  HWND GetOwner() const { return m_hOwner; }

  DuiLib::CDuiString GetSkinFile() override;
  DuiLib::CControlUI* CreateControl(LPCTSTR pstrClass) override;
  void InitIMWindow() override;
  // None: a skin's background would cover the frozen screen.
  bool GetSkinInfo(unsigned int skinId, DuiLib::DuiSkinInfo& info) override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;
  LRESULT OnNcHitTest(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  void OnFinalMessage(HWND hWnd) override;

  // The selection with its shapes to the clipboard, then the window closes
  // and the owner hears WM_CAPTURE_DONE.
  void Copy();
  // Asks for a file and writes the selection there; on success the window
  // closes, on a failed write it stays and says so.
  void Save();
  // Back to before selection: shapes deleted, tools unchecked.
  void ClearSelectRect();
  // Places the toolbar and the pen panel beside the selection.
  void UpdateLayout();

  // Painting, called by the root container and the magnifier.
  void PaintScreen(HDC hDC);
  void PaintGraphic(HDC hDC, const RECT& rcPaint);
  void PaintEnlargerUI(HDC hDC, const RECT& rc);
  // The magnified picture for a control of rc's size (the caller deletes
  // it); updates the size and colour labels.
  HBITMAP GetEnlargerBitMap(const RECT& rc);
  // Moves the magnifier panel next to the cursor.
  void RePosEnlagerLayout();

  // A window point as a shape point: relative to the selection, kept one
  // pixel inside it.
  POINT GetGraphicPoint(POINT pt) const;
  // The last shape's edit while it takes input, else null.
  CRichEditScreenUI* GetCurrentEdit() const;
  // Disables every text box and drops the empty ones.
  void DisableOldEdit();
  // Fits the edit to its text, inside the selection.
  void UpdateEditPos(CRichEditScreenUI* pEdit);
  // The selection with every shape drawn on it; the caller deletes it.
  HBITMAP GetCutPictureBitMap();

  // State, for the window's users and tests.
  bool IsSelecting() const { return m_bSelecting; }
  bool IsSelected() const { return m_bSelected; }
  bool IsDrawing() const { return m_bDrawing; }
  bool IsMoving() const { return m_bMoving; }
  const RECT& GetSelectRect() const { return m_rcSelect; }
  // Screen coordinates.
  const RECT& GetMonitorRect() const { return m_rcMonitor; }
  HBITMAP GetScreenBitmap() const { return m_hScreenBmp; }
  int GetTool() const { return m_nTool; }
  int GetHandle() const { return m_nHandle; }
  int GetPenWidth() const { return m_nPenWidth; }
  int GetFontSize() const { return m_nFontSize; }
  DWORD GetPenColor() const { return m_dwPenColor; }
  const std::vector<std::unique_ptr<CScreenBkGraphic>>& GetGraphics() const { return m_graphics; }
  // Window rectangles in client coordinates, topmost first.
  const std::vector<RECT>& GetWindowRects() const { return m_windowRects; }

  // The time of the last left-button press, shared by every capture window
  // (the double-click rule); tests reset it.
  static DWORD& LastLButtonDownTime();

 private:
  struct Controls {
    DuiLib::CCheckBoxUI* chkFontEdit = nullptr;
    DuiLib::CCheckBoxUI* chkRect = nullptr;
    DuiLib::CCheckBoxUI* chkOval = nullptr;
    DuiLib::CCheckBoxUI* chkLine = nullptr;
    DuiLib::CCheckBoxUI* chkBrush = nullptr;
    DuiLib::COptionUI* optPenS = nullptr;
    DuiLib::COptionUI* optPenM = nullptr;
    DuiLib::COptionUI* optPenL = nullptr;
    DuiLib::CButtonUI* btnSave = nullptr;
    DuiLib::CButtonUI* btnUndo = nullptr;
    DuiLib::CButtonUI* btnClose = nullptr;
    DuiLib::CButtonUI* btnOk = nullptr;
    DuiLib::CComboUI* combFontSize = nullptr;
    DuiLib::CControlUI* lbShowSelectedColor = nullptr;
    DuiLib::CContainerUI* vltPenAndColor = nullptr;
    DuiLib::CContainerUI* cutPicture = nullptr;
    DuiLib::CContainerUI* vltColor = nullptr;
    DuiLib::CContainerUI* vltEnlarger = nullptr;
    DuiLib::CContainerUI* hltEnlarger = nullptr;
    DuiLib::CContainerUI* hltPenSize = nullptr;
    DuiLib::CContainerUI* hltFontSize = nullptr;
    DuiLib::CLabelUI* lbColor = nullptr;
    DuiLib::CLabelUI* lbSize = nullptr;
  };

  void InitCatchDlg();
  void LoadControls();
  void AddColor();
  CScreenBkContainerUI* Root() const;

  // Mouse messages: whether the kit gets this one instead of the capture's
  // own state machine.
  bool RoutesToKit(UINT uMsg, POINT pt) const;
  void OnLButtonDown(POINT pt);
  void OnMouseMove(POINT pt);
  void OnLButtonUp(POINT pt);
  void OnLButtonDblClk(POINT pt);
  void OnRButtonDown();
  void StartGraphic(POINT pt);
  void StartMoving(POINT pt, int handle);
  void MoveStep(POINT pt);
  // The handle whose zone holds pt, kHandleMove inside, kHandleNone outside.
  int HitHandle(POINT pt) const;
  void SetZoneCursor(POINT pt);
  // The topmost window rectangle holding pt, clamped to the monitor; empty
  // when none holds it.
  RECT WindowRectAt(POINT pt) const;
  POINT CursorInClient() const;
  RECT ClientMonitor() const;
  void ShowEnlarger(bool show);
  // The rectangle shown: the drag, the window under the cursor (or the
  // monitor) before a selection, else the selection; kept as the selection.
  void UpdateShownRect();
  // A floating control's place, kept through later layouts.
  static void PlaceFloat(DuiLib::CControlUI* control, const RECT& rc);

  // Tool panel.
  void OnToolChanged(DuiLib::CControlUI* pSender);
  void ShowToolPanel();
  void FillFontSizes();
  void OnFontSizeChosen(int index);
  void OnPenWidthChosen(DuiLib::CControlUI* pSender);
  void OnSwatchChanged(DuiLib::CControlUI* pSender);
  bool OnSwatchEvent(void* param);
  void Undo();
  void SetEditFont(CRichEditScreenUI* pEdit);
  bool IsOwnEdit(const CRichEditScreenUI* pEdit) const;

  HBITMAP m_hScreenBmp = nullptr;  // owned; null when the screen could not be read
  RECT m_rcMonitor{0, 0, 0, 0};    // screen coordinates
  bool m_bSelecting = false;
  bool m_bDrawing = false;
  bool m_bMoving = false;
  bool m_bSelected = false;
  RECT m_rcSelect{0, 0, 0, 0};
  POINT m_ptLast{0, 0};
  POINT m_ptDragStart{0, 0};
  POINT m_ptDragEnd{-1, -1};
  std::vector<std::unique_ptr<CScreenBkGraphic>> m_graphics;
  Controls m_ui;
  int m_nHandle = kHandleMove;
  int m_nDragX = 0;  // the vertical edge the handle drags
  int m_nDragY = 0;  // the horizontal edge the handle drags
  int m_nTool = kToolNone;
  int m_nPenWidth = 1;
  int m_nFontSize = 8;
  DWORD m_dwPenColor = 0xFF000000;
  HCURSOR m_hDefaultCursor = nullptr;
  HCURSOR m_hMoveCursor = nullptr;
  HCURSOR m_hPenCursor = nullptr;
  std::vector<RECT> m_windowRects;  // client coordinates, topmost first
  HWND m_hOwner = nullptr;
  bool m_bKitHasPointer = false;  // the last mouse message went to the kit's controls
};
