#pragma once
// The base of every control of a skinned window: name, geometry, state,
// colours, images, text and the per-control data the suite hangs on it.
// Lives on the user-interface thread; its paint manager or parent container
// owns it (see CContainerUI), the manager only borrows it.

#include <functional>
#include <memory>
#include <vector>

#include "uikit/UIDefine.h"

namespace DuiLib {

class CControlUI;
using FINDCONTROLPROC = CControlUI* (*)(CControlUI*, void*);

// A list of handlers called with the control as the parameter; a handler that
// returns false stops the ones after it.
class CEventSource {
 public:
  using Handler = std::function<bool(void*)>;
  CEventSource& operator+=(Handler handler) {
    if (!m_handlers) m_handlers = std::make_unique<std::vector<Handler>>();
    m_handlers->push_back(std::move(handler));
    return *this;
  }
  bool operator()(void* param) const;
  bool IsEmpty() const { return !m_handlers || m_handlers->empty(); }
  void Clear() { m_handlers.reset(); }

 private:
  // Made with the first handler: most controls of a big list have none.
  std::unique_ptr<std::vector<Handler>> m_handlers;
};

template <class T>
CEventSource::Handler MakeDelegate(T* object, bool (T::*method)(void*)) {
  return [object, method](void* param) { return (object->*method)(param); };
}

class CControlUI {
 public:
  CControlUI();
  CControlUI(const CControlUI&) = delete;
  CControlUI& operator=(const CControlUI&) = delete;
  virtual ~CControlUI();

  virtual CDuiString GetName() const;
  virtual void SetName(LPCTSTR pstrName);
  virtual LPCTSTR GetClass() const;
  virtual void* GetInterface(LPCTSTR pstrName);
  virtual UINT GetControlFlags() const;
  virtual bool Activate();

  virtual CPaintManagerUI* GetManager() const;
  virtual void SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit = true);
  virtual CControlUI* GetParent() const;

  // Text
  virtual CDuiString GetText() const;
  virtual void SetText(LPCTSTR pstrText);

  // Look
  DWORD GetBkColor() const { return m_dwBackColor; }
  void SetBkColor(DWORD dwBackColor);
  LPCTSTR GetBkImage() const;
  void SetBkImage(LPCTSTR pStrImage);
  LPCTSTR GetForeImage() const { return ForeImage().GetData(); }
  virtual void SetForeImage(LPCTSTR pStrImage);
  DWORD GetBorderColor() const { return m_rare ? m_rare->borderColor : 0; }
  void SetBorderColor(DWORD dwBorderColor);
  DWORD GetFocusBorderColor() const { return m_rare ? m_rare->focusBorderColor : 0; }
  void SetFocusBorderColor(DWORD dwBorderColor);
  int GetBorderSize() const { return m_rare ? m_rare->borderSize : 0; }
  void SetBorderSize(int nSize);
  SIZE GetBorderRound() const { return m_rare ? m_rare->borderRound : SIZE{0, 0}; }
  void SetBorderRound(SIZE cxyRound);
  // Draws an image string in this control's rectangle (see CRenderEngine).
  bool DrawImage(HDC hDC, LPCTSTR pStrImage, LPCTSTR pStrModify = nullptr);

  // Position
  virtual const RECT& GetPos() const;
  virtual void SetPos(RECT rc, bool bNeedInvalidate = true);
  virtual int GetWidth() const;
  virtual int GetHeight() const;
  virtual int GetX() const;
  virtual int GetY() const;
  virtual RECT GetPadding() const;
  virtual void SetPadding(RECT rcPadding);
  virtual SIZE GetFixedXY() const;
  virtual void SetFixedXY(SIZE szXY);
  virtual int GetFixedWidth() const;
  virtual void SetFixedWidth(int cx);
  virtual int GetFixedHeight() const;
  virtual void SetFixedHeight(int cy);
  virtual int GetMinWidth() const;
  virtual void SetMinWidth(int cx);
  virtual int GetMaxWidth() const;
  virtual void SetMaxWidth(int cx);
  virtual int GetMinHeight() const;
  virtual void SetMinHeight(int cy);
  virtual int GetMaxHeight() const;
  virtual void SetMaxHeight(int cy);

  // Data the suite keeps on a control
  virtual CDuiString GetToolTip() const;
  virtual void SetToolTip(LPCTSTR pstrText);
  virtual const CDuiString& GetUserData() const;
  virtual void SetUserData(LPCTSTR pstrText);
  virtual UINT_PTR GetTag() const;
  virtual void SetTag(UINT_PTR pTag);
  // The integer by which handlers recognise rows and buttons made at run
  // time ("kind code"; unique flags of objects inside chat content).
  int GetKindCode() const { return m_nKindCode; }
  void SetKindCode(int nCode) { m_nKindCode = nCode; }

  // State
  virtual bool IsVisible() const;
  virtual void SetVisible(bool bVisible = true);
  virtual void SetInternVisible(bool bVisible = true);
  virtual bool IsEnabled() const;
  virtual void SetEnabled(bool bEnable = true);
  virtual bool IsMouseEnabled() const;
  virtual void SetMouseEnabled(bool bEnable = true);
  virtual bool IsKeyboardEnabled() const;
  virtual void SetKeyboardEnabled(bool bEnable = true);
  virtual bool IsDbClickEnabled() const;
  virtual void SetDbClickEnabled(bool bEnable = true);
  virtual bool IsContextMenuUsed() const;
  virtual void SetContextMenuUsed(bool bMenuUsed);
  virtual bool IsFocused() const;
  virtual void SetFocus();
  virtual bool IsFloat() const;
  virtual void SetFloat(bool bFloat = true);
  bool IsHandCursor() const { return m_bHandCursor; }
  void SetHandCursor(bool bHand) { m_bHandCursor = bHand; }

  CEventSource OnInit;
  CEventSource OnDestroy;
  CEventSource OnSize;
  CEventSource OnEvent;
  CEventSource OnNotify;

  virtual CControlUI* FindControl(FINDCONTROLPROC Proc, void* pData, UINT uFlags);

  void Invalidate();
  bool IsUpdateNeeded() const { return m_bUpdateNeeded; }
  void NeedUpdate();
  void NeedParentUpdate();

  virtual void Init();
  virtual void DoInit();

  void Event(TEventUI& event);
  virtual void DoEvent(TEventUI& event);

  virtual void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue);
  // Applies a list such as `width="20" text="ok"`; values may hold \" escapes.
  CControlUI* ApplyAttributeList(LPCTSTR pstrList);

  // Size this control wants given the space its container offers.
  virtual SIZE EstimateSize(SIZE szAvailable);

  virtual void DoPaint(HDC hDC, const RECT& rcPaint);
  virtual void PaintBkColor(HDC hDC);
  virtual void PaintBkImage(HDC hDC);
  virtual void PaintStatusImage(HDC hDC);
  virtual void PaintText(HDC hDC);
  virtual void PaintBorder(HDC hDC);

  virtual void DoPostPaint(HDC hDC, const RECT& rcPaint);

 protected:
  // DoPaint in two steps, each clipped to the control (and its rounded
  // corners): the face (background, images, text), then the border. A
  // container paints its children between them, so the border frames what
  // they paint rather than lying under it.
  void PaintFace(HDC hDC, const RECT& rcPaint);
  void PaintFrame(HDC hDC, const RECT& rcPaint);
  // Relative position of a floating control inside its parent ("pos").
  RECT GetFloatRect() const { return m_rare ? m_rare->floatRect : RECT{0, 0, 0, 0}; }
  // The fore image string; empty when none is set.
  const CDuiString& ForeImage() const;
  // Saves the painter and clips it to this control within rcPaint; false
  // (nothing saved) when there is nothing to paint.
  bool ClipToShape(HDC hDC, const RECT& rcPaint);

  CPaintManagerUI* m_pManager = nullptr;  // borrowed; outlives the control tree
  CControlUI* m_pParent = nullptr;        // borrowed; owns this control
  CDuiString m_sText;
  UINT_PTR m_pTag = 0;
  int m_nKindCode = 0;
  RECT m_rcItem{0, 0, 0, 0};
  RECT m_rcPadding{0, 0, 0, 0};
  SIZE m_cXY{0, 0};
  SIZE m_cxyFixed{0, 0};
  SIZE m_cxyMin{0, 0};
  SIZE m_cxyMax{9999, 9999};
  DWORD m_dwBackColor = 0;
  bool m_bUpdateNeeded = true;
  bool m_bVisible = true;
  bool m_bInternVisible = true;
  bool m_bEnabled = true;
  bool m_bMouseEnabled = true;
  bool m_bKeyboardEnabled = true;
  bool m_bDbClickEnabled = true;
  bool m_bFocused = false;
  bool m_bFloat = false;
  bool m_bMenuUsed = false;
  bool m_bHandCursor = false;
  bool m_bSetPos = false;  // guards SetPos against re-entry from OnSize handlers

 private:
  // What few controls set (the rows of a big list set none of it), kept
  // apart so that they stay small: building many is mostly the cost of
  // touching fresh memory.
  struct Rare {
    CDuiString name;
    CDuiString toolTip;
    CDuiString userData;
    CDuiString bkImage;
    CDuiString foreImage;
    RECT floatRect{0, 0, 0, 0};  // "pos" as given
    SIZE borderRound{0, 0};
    DWORD borderColor = 0;
    DWORD focusBorderColor = 0;
    int borderSize = 0;
  };
  Rare& RareData();
  std::unique_ptr<Rare> m_rare;  // null until one of them is set
};

}  // namespace DuiLib
