#pragma once
// The rich edit's object interfaces: IRichEditOle (the objects in the text),
// IRichEditOleCallback (the container's hooks) and the text object model
// (ITextDocument ranges). Our own declarations, implemented by CRichEditUI.

#include "uikit/Ole.h"

namespace DuiLib {

struct CHARRANGE {
  LONG cpMin;
  LONG cpMax;
};

#define REO_CP_SELECTION ((ULONG)-1L)
#define REO_IOB_SELECTION ((ULONG)-1L)
#define REO_IOB_USE_CP ((ULONG)-2L)
#define REO_GETOBJ_NO_INTERFACES 0x00000000L
#define REO_GETOBJ_POLEOBJ 0x00000001L
#define REO_GETOBJ_PSTG 0x00000002L
#define REO_GETOBJ_POLESITE 0x00000004L
#define REO_GETOBJ_ALL_INTERFACES 0x00000007L
#define REO_BELOWBASELINE 0x00000002L
#define REO_RESIZABLE 0x00000001L
#define RECO_PASTE 0x00000000L
#define RECO_DROP 0x00000001L
#define RECO_COPY 0x00000002L
#define RECO_CUT 0x00000003L
#define RECO_DRAG 0x00000004L

struct REOBJECT {
  DWORD cbStruct;
  LONG cp;
  CLSID clsid;
  IOleObject* poleobj;
  IStorage* pstg;
  IOleClientSite* polesite;
  SIZEL sizel;  // HIMETRIC; 0 x 0 asks the object (IOleObject::GetExtent)
  DWORD dvaspect;
  DWORD dwFlags;
  DWORD dwUser;
};

class IRichEditOle : public IUnknown {
 public:
  virtual HRESULT GetClientSite(IOleClientSite** lplpolesite) = 0;
  virtual LONG GetObjectCount() = 0;
  virtual LONG GetLinkCount() = 0;
  // iob: index in text order; REO_IOB_USE_CP finds the object at lpreobject->cp.
  virtual HRESULT GetObject(LONG iob, REOBJECT* lpreobject, DWORD dwFlags) = 0;
  virtual HRESULT InsertObject(REOBJECT* lpreobject) = 0;

 protected:
  ~IRichEditOle() = default;
};

class IRichEditOleCallback : public IUnknown {
 public:
  virtual HRESULT GetNewStorage(IStorage** lplpstg) = 0;
  virtual HRESULT GetInPlaceContext(IOleInPlaceFrame** lplpFrame, IOleInPlaceUIWindow** lplpDoc,
                                    OLEINPLACEFRAMEINFO* lpFrameInfo) = 0;
  virtual HRESULT ShowContainerUI(BOOL fShow) = 0;
  virtual HRESULT QueryInsertObject(CLSID* lpclsid, IStorage* lpstg, LONG cp) = 0;
  virtual HRESULT DeleteObject(IOleObject* lpoleobj) = 0;
  // reco: RECO_PASTE, RECO_DROP...; fReally is false while a drop is only hovering.
  virtual HRESULT QueryAcceptData(IDataObject* lpdataobj, CLIPFORMAT* lpcfFormat, DWORD reco, BOOL fReally,
                                  HGLOBAL hMetaPict) = 0;
  virtual HRESULT ContextSensitiveHelp(BOOL fEnterMode) = 0;
  virtual HRESULT GetClipboardData(CHARRANGE* lpchrg, DWORD reco, IDataObject** lplpdataobj) = 0;
  virtual HRESULT GetDragDropEffect(BOOL fDrag, DWORD grfKeyState, DWORD* pdwEffect) = 0;
  virtual HRESULT GetContextMenu(WORD seltype, IOleObject* lpoleobj, CHARRANGE* lpchrg, HMENU* lphmenu) = 0;

 protected:
  ~IRichEditOleCallback() = default;
};

// GetPoint flags.
#define tomStart 32
#define tomEnd 0
#define TA_TOP 0
#define TA_BOTTOM 8
#define TA_BASELINE 24

// A range of the text (characters cpFirst to cpLim); reference counted.
class ITextRange : public IUnknown {
 public:
  virtual HRESULT GetStart(LONG* pcpFirst) = 0;
  virtual HRESULT GetEnd(LONG* pcpLim) = 0;
  virtual HRESULT SetRange(LONG cpActive, LONG cpAnchor) = 0;
  // The text of the range, copied into out.
  virtual HRESULT GetText(CDuiString* out) = 0;
  // Screen point of the range's start (tomStart) or end, at its top, baseline or bottom.
  virtual HRESULT GetPoint(LONG type, LONG* px, LONG* py) = 0;
  // Paragraph format: indents and spacing in points (pixels x 72 / the
  // screen's pixels per inch, as the text object model counts), reset to
  // defaults first when asked.
  virtual HRESULT ResetParaFormat() = 0;
  virtual HRESULT SetIndents(float first, float left, float right) = 0;
  virtual HRESULT SetSpaceBefore(float value) = 0;
  virtual HRESULT SetSpaceAfter(float value) = 0;
  // The paragraph's lines are not broken: text pushed past the view by its
  // indent stays one line instead of one line per character.
  virtual HRESULT SetNoWrap(bool noWrap) = 0;
  // Character format: colours are 0x00BBGGRR as COLORREF; size in points.
  virtual HRESULT SetForeColor(DWORD color) = 0;
  virtual HRESULT SetBackColor(DWORD color) = 0;
  virtual HRESULT SetFontSize(float points) = 0;
  virtual HRESULT SetLink(bool link) = 0;

 protected:
  ~ITextRange() = default;
};

class ITextDocument : public IUnknown {
 public:
  virtual HRESULT Range(LONG cpActive, LONG cpAnchor, ITextRange** ppRange) = 0;
  // While frozen (counted), format changes do not lay the text out again:
  // the last Unfreeze does it once. Positions read meanwhile are stale.
  virtual HRESULT Freeze(LONG* pCount) = 0;
  virtual HRESULT Unfreeze(LONG* pCount) = 0;

 protected:
  ~ITextDocument() = default;
};

}  // namespace DuiLib
