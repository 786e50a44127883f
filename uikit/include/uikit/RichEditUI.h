#pragma once
// The multi-line rich edit: text with embedded objects, selection, limits
// (characters, GBK bytes, line breaks), undo, scrolling and a caret. The text
// lives in a text document behind the control; positions count UTF-16 units
// and every embedded object takes one position. Objects are IOleObject /
// IViewObject2 objects inserted through GetRichEditOle(); the control keeps
// one reference to each while its character is in the text (or may come back
// through undo) and asks it for its extent once, when inserted.
//
// Keyboard input reaches the control through its message filter
// (MessageHandler), installed in the paint manager while the control has one;
// the filter passes keys and characters to TxSendMessage, the text services'
// entry point, which subclasses may call themselves. Notifications: "return"
// (Enter when return is not wanted), "textchanged" and "richeditnotify" (the
// rich-edit notification code as wParam). User-interface thread only; owned
// by its parent container.

#include <memory>

#include "uikit/ContainerUI.h"
#include "uikit/RichEditOle.h"

namespace DuiLib {

// Rich-edit messages and notifications the suite sends and receives.
#define EM_GETSEL 0x00B0
#define EM_SETSEL 0x00B1
#define EM_SCROLLCARET 0x00B7
#define EM_GETLINECOUNT 0x00BA
#define EM_CANUNDO 0x00C6
#define EM_UNDO 0x00C7
#define EM_LINEINDEX 0x00BB
#define EM_LINELENGTH 0x00C1
#define EM_REPLACESEL 0x00C2
#define EM_SETREADONLY 0x00CF
#define EM_POSFROMCHAR 0x00D6
#define EM_CHARFROMPOS 0x00D7
#define EM_CANPASTE (WM_USER + 50)
#define EM_EXLIMITTEXT (WM_USER + 53)
#define EM_EXLINEFROMCHAR (WM_USER + 54)
#define EM_EXSETSEL (WM_USER + 55)
#define EM_EXGETSEL (WM_USER + 52)
#define EM_GETEVENTMASK (WM_USER + 59)
#define EM_GETOLEINTERFACE (WM_USER + 60)
#define EM_SETEVENTMASK (WM_USER + 69)
#define EM_SETOLECALLBACK (WM_USER + 70)
#define EM_REDO (WM_USER + 84)
#define EM_CANREDO (WM_USER + 85)
#define EM_GETTEXTLENGTHEX (WM_USER + 95)
#define EM_EMPTYUNDOBUFFER 0x00CD
#define EM_GETLIMITTEXT (WM_USER + 37)

#define EN_CHANGE 0x0300
#define EN_UPDATE 0x0400
#define EN_MSGFILTER 0x0700
#define EN_REQUESTRESIZE 0x0701
#define EN_SELCHANGE 0x0702
#define EN_DROPFILES 0x0703
#define EN_PROTECTED 0x0704
#define EN_STOPNOUNDO 0x0706
#define EN_SAVECLIPBOARD 0x0708
#define EN_OLEOPFAILED 0x0709
#define EN_OBJECTPOSITIONS 0x070A
#define EN_LINK 0x070B
#define EN_DRAGDROPDONE 0x070C

#define ENM_CHANGE 0x00000001
#define ENM_DRAGDROPDONE 0x00000010
#define ENM_SELCHANGE 0x00080000
#define ENM_LINK 0x04000000
#define ENM_DROPFILES 0x00100000

// TxGetNaturalSize modes.
#define TXTNS_FITTOCONTENT 1

struct NMHDR {
  HWND hwndFrom;
  UINT_PTR idFrom;
  UINT code;
};
struct SELCHANGE {
  NMHDR nmhdr;
  CHARRANGE chrg;
  WORD seltyp;
};
struct ENLINK {
  NMHDR nmhdr;
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
  CHARRANGE chrg;
};

class CRichEditUI : public CContainerUI, public IMessageFilterUI {
 public:
  CRichEditUI();
  ~CRichEditUI() override;

  LPCTSTR GetClass() const override;
  void* GetInterface(LPCTSTR pstrName) override;
  UINT GetControlFlags() const override;
  void DoInit() override;
  void SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit = true) override;

  // Text
  CDuiString GetText() const override;  // paragraph breaks as "\r", objects as U+FFFC
  void SetText(LPCTSTR pstrText) override;
  long GetTextLength(DWORD dwFlags = 0) const;
  // The lowest position an insertion or removal touched since the last
  // ResetEditMark(), -1 when none did (format changes do not count): what
  // lies before it is as it was then.
  long GetEditMark() const;
  void ResetEditMark();
  CDuiString GetTextRange(long nStartChar, long nEndChar) const;
  bool GetModify() const;
  void SetModify(bool bModified = true);

  // Settings
  bool IsWantTab() const;
  void SetWantTab(bool bWantTab = true);
  bool IsWantReturn() const;
  void SetWantReturn(bool bWantReturn = true);
  bool IsWantCtrlReturn() const;
  void SetWantCtrlReturn(bool bWantCtrlReturn = true);
  virtual bool IsReadOnly() const;
  virtual void SetReadOnly(bool bReadOnly = true);
  bool GetWordWrap() const;
  void SetWordWrap(bool bWordWrap = true);
  int GetFont() const;
  void SetFont(int index);
  DWORD GetTextColor() const;
  void SetTextColor(DWORD dwTextColor);
  RECT GetTextPadding() const;
  void SetTextPadding(RECT rc);
  // Most characters (UTF-16 units); typed and pasted text is cut to it.
  virtual void SetLimitText(int iChars);
  int GetLimitText() const;
  // Most bytes of the text in the ANSI code page (GBK); 0 for none.
  void SetMaxGbkChar(int nBytes);
  int GetMaxGbkChar() const;
  // Most paragraph breaks; 0 for none.
  void SetMaxReturn(int nReturns);
  int GetMaxReturn() const;
  // Breaks lines at word boundaries (otherwise anywhere).
  void DefaultWordBreak(bool bWordBreak = true);
  // Shows the hint text (the "tipvalue" attribute) while empty, also with focus.
  void ShowHintOnFocus(bool bShow = true);
  void SetHintText(LPCTSTR pstrText);
  DWORD GetEventMask() const;
  DWORD SetEventMask(DWORD dwEventMask);

  // Selection
  void GetSel(CHARRANGE& cr) const;
  void GetSel(long& nStartChar, long& nEndChar) const;
  int SetSel(CHARRANGE& cr);
  int SetSel(long nStartChar, long nEndChar);
  virtual void ReplaceSel(LPCTSTR lpszNewText, bool bCanUndo);
  virtual CDuiString GetSelText() const;
  int SetSelAll();
  int SetSelNone();
  WORD GetSelectionType() const;
  // Marks a range as a link: drawn as one and reported with EN_LINK on click.
  void SetParaLink(long nStart, long nEnd);
  // An image string ("selimage") that marks the selection in place of the
  // plain highlight; the text keeps its colours. Drawn by DrawSelection.
  void SetSelImage(LPCTSTR pStrImage);
  LPCTSTR GetSelImage() const;
  // Window client rectangle around the selected text: its line on one line,
  // the text area's width over several; empty without a selection.
  RECT GetSelRect() const;

  // Editing
  bool CanUndo();
  virtual bool Undo();
  bool CanRedo();
  virtual bool Redo();
  void EmptyUndoBuffer();
  virtual void Clear();
  virtual void Copy();
  virtual void Cut();
  virtual void Paste();
  bool CanPaste();

  // Lines and positions (client coordinates of the window)
  int GetLineCount() const;
  long LineIndex(int nLine = -1) const;
  int LineLength(int nLine = -1) const;
  long LineFromChar(long nIndex) const;
  POINT PosFromChar(UINT nChar) const;
  int CharFromPos(POINT pt) const;
  virtual int GetLineHeight() const;
  // Width and height of the text area.
  SIZE GetViewSize() const;
  RECT GetTextRect() const;
  // The text host's client rectangle: where the text and its objects lie.
  RECT GetEditRect() const;

  // Embedded objects
  IRichEditOle* GetRichEditOle();
  ITextDocument* GetTextDocument();
  bool SetOleCallback(IRichEditOleCallback* pCallback);
  IRichEditOleCallback* GetOleCallback() const;
  // The object under the mouse: its position and user value; false when none.
  bool GetHoverObject(LONG* pcp, DWORD* pdwUser) const;
  // Position of the object character at a point, -1 when there is none.
  LONG ObjectFromPoint(POINT pt) const;
  // The text services hold the mouse: a selection drag is in progress.
  bool HasMouseCapture() const;

  // Drag and drop. A left press inside the selection followed by a move
  // drags it: the data object comes from the OLE callback's GetClipboardData
  // (RECO_DRAG) or holds the selected text, and the callback's
  // GetDragDropEffect (drag FALSE, the keys held) narrows the allowed effects
  // before the drag starts (none: no drag). A move into another editor or
  // program deletes the source range through ReplaceSel, so a subclass's own
  // deletion runs; EN_DRAGDROPDONE follows when the event mask asks for it.
  // As a target: the effect of dropping data at a point (MK_ key bits, the
  // source's allowed effects), and the drop itself, which asks the callback's
  // GetDragDropEffect and QueryAcceptData first (S_FALSE: the callback took
  // the data itself and the source keeps its content). While the callback is
  // asked, GetCursorPos gives the drop point.
  DWORD DragOverAt(IDataObject* pData, POINT pt, DWORD grfKeyState, DWORD dwAllowed);
  DWORD DropAt(IDataObject* pData, POINT pt, DWORD grfKeyState, DWORD dwAllowed);
  DWORD StartDrag(DWORD grfKeyState = 0);

  // The text services' entry point: keys, characters, mouse and EM_ messages.
  virtual HRESULT TxSendMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT* plresult);
  // The size the text needs when laid out *pwidth pixels wide (text area,
  // without inset and padding): the widest line, at most *pwidth, and the
  // height of all lines. Only DVASPECT_CONTENT with TXTNS_FITTOCONTENT; the
  // contexts and extent are accepted as the text services take them. The
  // control's own layout is left as it was.
  HRESULT TxGetNaturalSize(DWORD dwAspect, HDC hdcDraw, HDC hicTargetDev, void* ptd, DWORD dwMode,
                           const SIZEL* psizelExtent, LONG* pwidth, LONG* pheight);
  // Notifications from the text services; the base turns them into
  // "textchanged" and "richeditnotify".
  virtual bool OnTxNotify(DWORD iNotify, void* pv);

  // Scrolling
  SIZE GetScrollPos() const override;
  SIZE GetScrollRange() const override;
  void SetScrollPos(SIZE szPos) override;
  // Puts the text at the position even when it equals the control's own.
  void SetScrollPosForce(SIZE szPos);
  void LineUp() override;
  void LineDown() override;
  void PageUp() override;
  void PageDown() override;
  void HomeUp() override;
  void EndDown() override;
  void ScrollCaret();

  void SetPos(RECT rc, bool bNeedInvalidate = true) override;
  void DoEvent(TEventUI& event) override;
  void DoPaint(HDC hDC, const RECT& rcPaint) override;
  void DrawCaret(HDC hDC, const RECT& rcPaint);
  // Painted after the children and before the text, so the text stays on
  // top; the base draws nothing here.
  virtual void DrawSelection(HDC hDC);
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  SIZE EstimateSize(SIZE szAvailable) override;

  LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;

  struct Impl;

 protected:
  // Line breaks are dropped from typed and pasted text (CEditUI).
  void SetSingleLineForEdit(bool bSingle);

  // A left press began inside the text area; set and read by the filter.
  bool m_bMouseDownInside = false;
  // The view follows the caret after the current message.
  bool m_bFollowCaret = false;

 private:
  POINT ScreenPointOf(POINT pt) const;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace DuiLib
