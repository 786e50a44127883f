#pragma once
// Everything in the chat rich edit that is not plain text is one of these
// objects: a small COM-style object (IOleObject and IViewObject2) that takes
// one character position, tells the rich edit its size once, when inserted,
// and draws itself when asked. Its content is a COleLayout of kit controls,
// added to the editor control as a child so that the controls get a paint
// manager, mouse events and the unique flags by which the host tells what was
// clicked; the object paints that layout at the place the rich edit chose.
//
// Counted through IUnknown with a plain integer (user-interface thread only).
// Made with new (count 0), filled, put in with Insert2RichEdit, and from then
// on owned by the rich edit's references; the last Release destroys it and
// its layout (removed from the editor when the object added it there).

#include "uikit/ControlUI.h"
#include "uikit/RichEditOle.h"

class COleLayout;
class CRichEditExUI;

class CBaseOleObject : public DuiLib::IOleObject, public DuiLib::IViewObject2 {
 public:
  enum Kind {
    kPicture = 1,
    kMoreContent = 2,
    kTimeLine = 3,
    kHistory = 4,
    kEmpty = 5,
    kAt = 6,
    kAudio = 7,
    kGroupNotice = 8,
  };

  CBaseOleObject(const CBaseOleObject&) = delete;
  CBaseOleObject& operator=(const CBaseOleObject&) = delete;

  // IUnknown
  HRESULT QueryInterface(DuiLib::REFIID riid, void** ppvObject) override;
  ULONG AddRef() override;
  ULONG Release() override;

  // IOleObject
  HRESULT SetClientSite(DuiLib::IOleClientSite* pClientSite) override;
  HRESULT GetClientSite(DuiLib::IOleClientSite** ppClientSite) override;
  HRESULT SetHostNames(DuiLib::LPCOLESTR szContainerApp, DuiLib::LPCOLESTR szContainerObj) override;
  HRESULT Close(DWORD dwSaveOption) override;
  HRESULT SetMoniker(DWORD dwWhichMoniker, DuiLib::IMoniker* pmk) override;
  HRESULT GetMoniker(DWORD dwAssign, DWORD dwWhichMoniker, DuiLib::IMoniker** ppmk) override;
  HRESULT InitFromData(DuiLib::IDataObject* pDataObject, BOOL fCreation, DWORD dwReserved) override;
  HRESULT GetClipboardData(DWORD dwReserved, DuiLib::IDataObject** ppDataObject) override;
  HRESULT DoVerb(LONG iVerb, LPMSG lpmsg, DuiLib::IOleClientSite* pActiveSite, LONG lindex, HWND hwndParent,
                 LPCRECT lprcPosRect) override;
  HRESULT EnumVerbs(DuiLib::IEnumOLEVERB** ppEnumOleVerb) override;
  HRESULT Update() override;
  HRESULT IsUpToDate() override;
  HRESULT GetUserClassID(CLSID* pClsid) override;
  HRESULT GetUserType(DWORD dwFormOfType, DuiLib::LPOLESTR* pszUserType) override;
  HRESULT SetExtent(DWORD dwDrawAspect, DuiLib::SIZEL* psizel) override;
  // The size in HIMETRIC: GetOleSize (stored), each side at least 2 pixels.
  HRESULT GetExtent(DWORD dwDrawAspect, DuiLib::SIZEL* psizel) override;
  HRESULT Advise(DuiLib::IAdviseSink* pAdvSink, DWORD* pdwConnection) override;
  HRESULT Unadvise(DWORD dwConnection) override;
  HRESULT EnumAdvise(DuiLib::IEnumSTATDATA** ppenumAdvise) override;
  HRESULT GetMiscStatus(DWORD dwAspect, DWORD* pdwStatus) override;
  HRESULT SetColorScheme(DuiLib::LOGPALETTE* pLogpal) override;

  // IViewObject2. Draw paints only the whole object (index -1).
  HRESULT Draw(DWORD dwDrawAspect, LONG lindex, void* pvAspect, DuiLib::DVTARGETDEVICE* ptd, HDC hdcTargetDev,
               HDC hdcDraw, DuiLib::LPCRECTL lprcBounds, DuiLib::LPCRECTL lprcWBounds, BOOL (*pfnContinue)(ULONG_PTR),
               ULONG_PTR dwContinue) override;
  HRESULT GetColorSet(DWORD dwDrawAspect, LONG lindex, void* pvAspect, DuiLib::DVTARGETDEVICE* ptd,
                      HDC hicTargetDev, DuiLib::LOGPALETTE** ppColorSet) override;
  HRESULT Freeze(DWORD dwDrawAspect, LONG lindex, void* pvAspect, DWORD* pdwFreeze) override;
  HRESULT Unfreeze(DWORD dwFreeze) override;
  HRESULT SetAdvise(DWORD aspects, DWORD advf, DuiLib::IAdviseSink* pAdvSink) override;
  HRESULT GetAdvise(DWORD* pAspects, DWORD* pAdvf, DuiLib::IAdviseSink** ppAdvSink) override;
  // The size in HIMETRIC with 2 pixels added to each side.
  HRESULT GetExtent(DWORD dwDrawAspect, LONG lindex, DuiLib::DVTARGETDEVICE* ptd, DuiLib::LPSIZEL lpsizel) override;

  virtual void RemoveFromOwner() {}
  // The object's size in pixels; stored as its width and height when store is set.
  virtual void GetOleSize(SIZE* size, bool store) = 0;
  virtual void DrawFrame(HDC hDC, RECT* rc) = 0;
  // Builds the layout once and places it (more-content, history, time line).
  virtual void InitLayout(RECT rc);

  // Puts the object into the rich edit at its selection; false when no
  // storage can be made (the caller still owns the object then).
  bool Insert2RichEdit(DuiLib::IRichEditOle* pRichEditOle, CRichEditExUI* owner, DWORD user);
  // Rectangle, in the owner window's client coordinates, of the first
  // embedded object from number index on; out is left alone without one.
  void GetOleObjectRect(int index, RECT* out);

  bool AddControlUI(DuiLib::CControlUI* pControl);
  // Hands the layout out: the object forgets it.
  COleLayout* DetachLayout();
  // Takes a new layout, dropping the current one.
  bool AttachLayout(COleLayout* layout);
  COleLayout* GetLayout() const { return m_layout; }
  void SetPos(RECT rc);
  RECT GetPos() const;
  bool IsEmpty() const;

  int GetKind() const { return m_kind; }
  CRichEditExUI* GetOwner() const { return m_owner; }
  int GetWidth() const { return m_width; }
  int GetHeight() const { return m_height; }
  void SetIndents(int left, int right) {
    m_leftIndent = left;
    m_rightIndent = right;
  }
  int GetLeftIndent() const { return m_leftIndent; }
  int GetRightIndent() const { return m_rightIndent; }

  // The owner control is going away before the object: forget it and the
  // layout, which the control deletes with its children.
  void OwnerGone();

 protected:
  explicit CBaseOleObject(int kind);
  virtual ~CBaseOleObject();

  // Places the layout at rc when it stands elsewhere and paints it there.
  void PaintLayout(HDC hDC, const RECT& rc);
  // Removes the layout from the owner when this object put it there, else deletes it.
  void DropLayout();
  // Makes sure there is a layout to fill (Close may have taken it).
  COleLayout* Layout();

  int m_refs = 0;
  DuiLib::IOleClientSite* m_site = nullptr;  // kept without a reference of its own
  CRichEditExUI* m_owner = nullptr;          // borrowed; tells the object when it goes
  bool m_attached = false;
  COleLayout* m_layout;  // owned, or the owner's child when attached
  int m_leftIndent = 0;
  int m_rightIndent = 0;
  int m_kind;
  int m_width = 0;
  int m_height = 0;
};

// Pixels to HIMETRIC at the screen's pixels per logical inch.
DuiLib::SIZEL PixelsToHimetric(SIZE pixels);
