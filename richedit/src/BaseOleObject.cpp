/*
 * Embeds a layout of DuiLib controls in a rich edit by acting as the OLE object that the rich edit
 * measures and draws. Insert2RichEdit links object, owner control and layout, then inserts the
 * object; later size queries go to the GetExtent pair and painting to Draw. The object deletes a
 * layout without a parent itself, while a layout that has been added to a parent is left to that
 * parent. m_attached records that the layout was joined to the owner, and OwnerGone relies on it
 * to avoid touching a layout that is already deleted.
 */
#include "richedit/BaseOleObject.h"

#include <algorithm>

#include "richedit/OleControls.h"
#include "richedit/UIRichEditEx.h"
#include "uikit/PaintManagerUI.h"
#include "uikit/WinGdi.h"
#include "uikit/WinUser.h"

using namespace DuiLib;

namespace {

constexpr int kHimetricPerInch = 2540;
constexpr int kMinSide = 2;       // the rich edit cannot place an object of no size
constexpr int kViewMargin = 2;    // IViewObject2 asks for a little more room

COleLayout* NewLayout() {
  auto* layout = new COleLayout;
  layout->SetMouseEnabled(false);
  return layout;
}

}  // namespace

// HIMETRIC units are hundredths of a millimetre, so the result depends on the screen's dpi: at 96
// dpi, 96 pixels give 2540 and 2 pixels give 53, as MulDiv rounds to nearest.
SIZEL PixelsToHimetric(SIZE pixels) {
  HDC screen = GetDC(nullptr);
  const int dpiX = GetDeviceCaps(screen, LOGPIXELSX);
  const int dpiY = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return SIZEL{MulDiv(pixels.cx, kHimetricPerInch, dpiX), MulDiv(pixels.cy, kHimetricPerInch, dpiY)};
}

CBaseOleObject::CBaseOleObject(int kind) : m_layout(NewLayout()), m_kind(kind) {}

// The layout goes first because DropLayout still needs m_owner to remove it from the control.
CBaseOleObject::~CBaseOleObject() {
  DropLayout();
  if (m_owner) m_owner->ForgetOleObject(this);
}

HRESULT CBaseOleObject::QueryInterface(REFIID riid, void** ppvObject) {
  if (!ppvObject) return E_POINTER;
  *ppvObject = nullptr;
  // IUnknown must give the same pointer on each query, and with two interface bases the cast has
  // to name one of them; IOleObject is the one used.
  if (riid == IID_IUnknown || riid == IID_IOleObject) *ppvObject = static_cast<IOleObject*>(this);
  else if (riid == IID_IViewObject || riid == IID_IViewObject2) *ppvObject = static_cast<IViewObject2*>(this);
  else return E_NOINTERFACE;
  AddRef();
  return S_OK;
}

ULONG CBaseOleObject::AddRef() { return static_cast<ULONG>(++m_refs); }

ULONG CBaseOleObject::Release() {
  // The count is kept in a local because m_refs no longer exists after the delete.
  const int refs = --m_refs;
  if (refs <= 0) delete this;
  return static_cast<ULONG>(std::max(refs, 0));
}

HRESULT CBaseOleObject::SetClientSite(IOleClientSite* pClientSite) {
  m_site = pClientSite;
  return S_OK;
}

HRESULT CBaseOleObject::GetClientSite(IOleClientSite** ppClientSite) {
  if (!ppClientSite) return E_POINTER;
  *ppClientSite = m_site;
  // The caller receives a reference of its own and has to release it.
  if (m_site) m_site->AddRef();
  return S_OK;
}

HRESULT CBaseOleObject::SetHostNames(LPCOLESTR, LPCOLESTR) { return S_OK; }

// Leaves m_owner set, so a later Layout() call makes a new layout and joins it to the same owner.
// A layout under some other parent is only let go, not deleted.
HRESULT CBaseOleObject::Close(DWORD) {
  if (m_layout) {
    if (m_owner && m_layout->GetParent() == m_owner) m_owner->Remove(m_layout);
    else if (!m_layout->GetParent()) delete m_layout;
  }
  m_layout = nullptr;
  m_attached = false;
  return S_OK;
}

HRESULT CBaseOleObject::SetMoniker(DWORD, IMoniker*) { return E_NOTIMPL; }
HRESULT CBaseOleObject::GetMoniker(DWORD, DWORD, IMoniker**) { return E_NOTIMPL; }
HRESULT CBaseOleObject::InitFromData(IDataObject*, BOOL, DWORD) { return E_NOTIMPL; }
HRESULT CBaseOleObject::GetClipboardData(DWORD, IDataObject**) { return E_NOTIMPL; }
// Reports success without doing anything, so activating the object, as by a double click, has no
// effect here.
HRESULT CBaseOleObject::DoVerb(LONG, LPMSG, IOleClientSite*, LONG, HWND, LPCRECT) { return S_OK; }
HRESULT CBaseOleObject::EnumVerbs(IEnumOLEVERB**) { return E_NOTIMPL; }
HRESULT CBaseOleObject::Update() { return E_NOTIMPL; }
HRESULT CBaseOleObject::IsUpToDate() { return E_NOTIMPL; }

HRESULT CBaseOleObject::GetUserClassID(CLSID* pClsid) {
  if (!pClsid) return E_POINTER;
  *pClsid = CLSID_NULL;
  return S_OK;
}

HRESULT CBaseOleObject::GetUserType(DWORD, LPOLESTR*) { return E_NOTIMPL; }
HRESULT CBaseOleObject::SetExtent(DWORD, SIZEL*) { return E_NOTIMPL; }

// Each side is raised to kMinSide before converting: a size of 0 by 30 pixels is reported as 2 by
// 30.
HRESULT CBaseOleObject::GetExtent(DWORD, SIZEL* psizel) {
  if (!psizel) return E_POINTER;
  SIZE size{0, 0};
  GetOleSize(&size, true);
  *psizel = PixelsToHimetric(SIZE{std::max<LONG>(size.cx, kMinSide), std::max<LONG>(size.cy, kMinSide)});
  return S_OK;
}

HRESULT CBaseOleObject::Advise(IAdviseSink*, DWORD*) { return E_NOTIMPL; }
HRESULT CBaseOleObject::Unadvise(DWORD) { return E_NOTIMPL; }
HRESULT CBaseOleObject::EnumAdvise(IEnumSTATDATA**) { return E_NOTIMPL; }
HRESULT CBaseOleObject::GetMiscStatus(DWORD, DWORD*) { return E_NOTIMPL; }
HRESULT CBaseOleObject::SetColorScheme(LOGPALETTE*) { return E_NOTIMPL; }

HRESULT CBaseOleObject::Draw(DWORD, LONG lindex, void*, DVTARGETDEVICE*, HDC, HDC hdcDraw, LPCRECTL lprcBounds,
                             LPCRECTL, BOOL (*)(ULONG_PTR), ULONG_PTR) {
  // An lindex of -1 asks for the whole object, the only form drawn here.
  if (lindex != -1) return S_FALSE;
  RECT rc{0, 0, 0, 0};
  if (lprcBounds) rc = RECT{lprcBounds->left, lprcBounds->top, lprcBounds->right, lprcBounds->bottom};
  DrawFrame(hdcDraw, &rc);
  return S_OK;
}

HRESULT CBaseOleObject::GetColorSet(DWORD, LONG, void*, DVTARGETDEVICE*, HDC, LOGPALETTE**) { return E_NOTIMPL; }
HRESULT CBaseOleObject::Freeze(DWORD, LONG, void*, DWORD*) { return E_NOTIMPL; }
HRESULT CBaseOleObject::Unfreeze(DWORD) { return E_NOTIMPL; }
HRESULT CBaseOleObject::SetAdvise(DWORD, DWORD, IAdviseSink*) { return E_NOTIMPL; }
HRESULT CBaseOleObject::GetAdvise(DWORD*, DWORD*, IAdviseSink**) { return E_NOTIMPL; }

// The margin is added to each side, so 100 by 20 pixels is reported as 102 by 22 before
// conversion.
HRESULT CBaseOleObject::GetExtent(DWORD, LONG, DVTARGETDEVICE*, LPSIZEL lpsizel) {
  if (!lpsizel) return E_POINTER;
  SIZE size{0, 0};
  GetOleSize(&size, true);
  *lpsizel = PixelsToHimetric(SIZE{size.cx + kViewMargin, size.cy + kViewMargin});
  return S_OK;
}

void CBaseOleObject::InitLayout(RECT) {}

// The storage is made before any member changes, so a failure there leaves owner and layout as
// they were. A failed InsertObject does not undo the links: the object stays registered with the
// owner.
bool CBaseOleObject::Insert2RichEdit(IRichEditOle* pRichEditOle, CRichEditExUI* owner, DWORD user) {
  if (!pRichEditOle || !owner) return false;
  IOleClientSite* site = nullptr;
  pRichEditOle->GetClientSite(&site);
  ILockBytes* bytes = nullptr;
  // InsertObject is given a storage, so one is built in memory; TRUE frees that memory with the
  // last reference to the lock bytes.
  if (FAILED(CreateILockBytesOnHGlobal(nullptr, TRUE, &bytes)) || !bytes) {
    if (site) site->Release();
    return false;
  }
  IStorage* storage = nullptr;
  if (FAILED(StgCreateDocfileOnILockBytes(bytes, STGM_SHARE_EXCLUSIVE | STGM_CREATE | STGM_READWRITE, 0, &storage)) ||
      !storage) {
    bytes->Release();
    if (site) site->Release();
    return false;
  }
  // An object moving to another control is first struck from the old one, so that just one owner
  // keeps it.
  if (m_owner != owner) {
    if (m_owner) m_owner->ForgetOleObject(this);
    m_owner = owner;
    m_owner->KeepOleObject(this);
  }
  if (m_layout && !m_layout->GetParent()) {
    // Set before Add, so that a Layout() call made during Add would not add the layout a second
    // time.
    m_attached = true;
    m_layout->SetTag(reinterpret_cast<UINT_PTR>(this));
    m_owner->Add(m_layout);
  }
  SetClientSite(site);
  IOleObject* object = nullptr;
  // This reference keeps the object alive through InsertObject, even if the rich edit takes none,
  // until the final Release below.
  QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&object));
  OleSetContainedObject(object, TRUE);

  REOBJECT re{};
  re.cbStruct = sizeof(re);
  re.cp = static_cast<LONG>(REO_CP_SELECTION);
  re.clsid = CLSID_NULL;
  re.poleobj = object;
  re.pstg = storage;
  re.polesite = site;
  // A zero size leaves the object to state its own extent.
  re.sizel = SIZEL{0, 0};
  re.dvaspect = DVASPECT_CONTENT;
  // GetOleObjectRect reads this flag back to choose the edge it measures from.
  re.dwFlags = REO_BELOWBASELINE;
  re.dwUser = user;
  const HRESULT hr = pRichEditOle->InsertObject(&re);

  // The rich edit holds its own references now; the last line may free us.
  storage->Release();
  bytes->Release();
  if (site) site->Release();
  object->Release();
  return SUCCEEDED(hr);
}

// Takes the first readable object at or after index, a negative index counting as 0. On failure
// out is left untouched, so callers should preset it. The text position gives the left and bottom
// edges: a client point of (50, 100) and a size of 30 by 20 yield left 50, top 78, right 82,
// bottom 100.
void CBaseOleObject::GetOleObjectRect(int index, RECT* out) {
  if (!out || !m_owner) return;
  IRichEditOle* ole = m_owner->GetRichEditOle();
  if (!ole) return;
  const LONG count = ole->GetObjectCount();
  REOBJECT re{};
  bool found = false;
  for (LONG i = std::max(index, 0); i < count && !found; ++i) {
    re = REOBJECT{};
    re.cbStruct = sizeof(re);
    if (FAILED(ole->GetObject(i, &re, REO_GETOBJ_ALL_INTERFACES))) continue;
    // GetObject hands out a reference with each interface. Only cp and dwFlags are used later, so
    // the references can go at once.
    if (re.poleobj) re.poleobj->Release();
    if (re.pstg) re.pstg->Release();
    if (re.polesite) re.polesite->Release();
    found = true;
  }
  if (!found) return;
  ITextDocument* doc = m_owner->GetTextDocument();
  if (!doc) return;
  SIZE size{0, 0};
  GetOleSize(&size, true);
  ITextRange* range = nullptr;
  if (FAILED(doc->Range(re.cp, re.cp, &range)) || !range) return;
  POINT pt{0, 0};
  LONG x = 0, y = 0;
  const HRESULT hr = range->GetPoint((re.dwFlags & REO_BELOWBASELINE) ? TA_BOTTOM : TA_BASELINE, &x, &y);
  range->Release();
  if (hr != S_OK) return;
  pt = POINT{x, y};
  // GetPoint answers in screen coordinates, while the result is wanted relative to the paint
  // window.
  if (CPaintManagerUI* pm = m_owner->GetManager()) ScreenToClient(pm->GetPaintWindow(), &pt);
  *out = RECT{pt.x, pt.y - size.cy - 2, pt.x + size.cx + 2, pt.y};
}

bool CBaseOleObject::AddControlUI(CControlUI* pControl) {
  Layout()->Add(pControl);
  return true;
}

// Passes the layout on without removing it from its parent, so it may still be a child of the
// control. Clearing the tag cuts its way back to this object.
COleLayout* CBaseOleObject::DetachLayout() {
  COleLayout* layout = m_layout;
  m_layout = nullptr;
  m_attached = false;
  if (layout) layout->SetTag(0);
  return layout;
}

// Replaces the current layout. One that already has a parent, as after DetachLayout, stays there
// and only its tag is pointed here; one with neither parent nor owner waits for Insert2RichEdit.
// Null leaves the object without a layout.
bool CBaseOleObject::AttachLayout(COleLayout* layout) {
  DropLayout();
  m_layout = layout;
  if (!m_layout) return true;
  if (!m_layout->GetParent() && m_owner) m_owner->Add(m_layout);
  if (m_layout->GetParent()) {
    m_attached = true;
    m_layout->SetTag(reinterpret_cast<UINT_PTR>(this));
  }
  return true;
}

void CBaseOleObject::SetPos(RECT rc) {
  if (m_layout) m_layout->SetPos(rc);
}

RECT CBaseOleObject::GetPos() const { return m_layout ? m_layout->GetPos() : RECT{0, 0, 0, 0}; }

bool CBaseOleObject::IsEmpty() const { return !m_layout || m_layout->GetCount() == 0; }

// With m_owner cleared, the destructor does not call back into the dead control. A layout that was
// never attached remains this object's to delete.
void CBaseOleObject::OwnerGone() {
  // The control deletes its children, the layout among them.
  if (m_attached) m_layout = nullptr;
  m_attached = false;
  m_owner = nullptr;
}

void CBaseOleObject::PaintLayout(HDC hDC, const RECT& rc) {
  if (!m_layout) return;
  // Position is set only when the rectangle differs, which spares a new arrangement of the
  // controls on each repaint.
  const RECT& pos = m_layout->GetPos();
  if (pos.left != rc.left || pos.top != rc.top || pos.right != rc.right || pos.bottom != rc.bottom)
    m_layout->SetPos(rc, false);
  m_layout->DoPaintOle(hDC, rc);
}

void CBaseOleObject::DropLayout() {
  if (!m_layout) return;
  if (m_attached && m_owner && m_layout->GetParent() == m_owner) m_owner->Remove(m_layout);
  else if (!m_layout->GetParent()) delete m_layout;
  m_layout = nullptr;
  m_attached = false;
}

// Makes up for a layout lost through Close or DetachLayout, so controls can be added at any time;
// before insertion there is no owner and the layout simply stays unparented.
COleLayout* CBaseOleObject::Layout() {
  if (!m_layout) m_layout = NewLayout();
  if (!m_layout->GetParent() && m_owner && !m_attached) {
    // A layout made after insertion still needs the owner's manager.
    m_attached = true;
    m_layout->SetTag(reinterpret_cast<UINT_PTR>(this));
    m_owner->Add(m_layout);
  }
  return m_layout;
}
