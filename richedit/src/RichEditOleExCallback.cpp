/*
 * Answers a rich edit control's questions about embedded objects, drags, drops and menus, using
 * one compound storage and the attached editor. A drag out goes through GetClipboardData, where
 * the editor records the dragged range; a drop comes back through QueryAcceptData, which uses that
 * range to turn a drop from the same editor into a move. Without an editor, drops are left to the
 * control's own handling. The object deletes itself when its count reaches zero, so a counted
 * instance must live on the heap.
 */
#include "richedit/RichEditOleExCallback.h"

#include <string>

#include "richedit/UIRichEditEx.h"
#include "uikit/PaintManagerUI.h"
#include "uikit/WinUser.h"

using namespace DuiLib;

namespace {
constexpr DWORD kStorageMode = STGM_TRANSACTED | STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE;
}  // namespace

IRichEditOleExCallback::IRichEditOleExCallback() {
  // A null name makes a temporary compound file. If that fails, m_storage stays null and
  // GetNewStorage answers E_FAIL.
  if (StgCreateDocfile(nullptr, kStorageMode, 0, &m_storage) != S_OK) m_storage = nullptr;
}

IRichEditOleExCallback::IRichEditOleExCallback(const IRichEditOleExCallback& other)
    : m_storageCount(other.m_storageCount), m_storage(other.m_storage), m_refs(other.m_refs), m_editor(other.m_editor) {
  if (m_storage) m_storage->AddRef();
}

IRichEditOleExCallback& IRichEditOleExCallback::operator=(const IRichEditOleExCallback& other) {
  if (this == &other) return *this;
  // Taking the new reference before dropping the old one keeps the storage alive when both objects
  // share it.
  if (other.m_storage) other.m_storage->AddRef();
  if (m_storage) m_storage->Release();
  m_storageCount = other.m_storageCount;
  m_storage = other.m_storage;
  m_refs = other.m_refs;
  m_editor = other.m_editor;
  return *this;
}

IRichEditOleExCallback::~IRichEditOleExCallback() {
  if (m_storage) m_storage->Release();
}

HRESULT IRichEditOleExCallback::QueryInterface(REFIID riid, void** ppvObject) {
  if (!ppvObject) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IRichEditOleCallback) {
    *ppvObject = static_cast<IRichEditOleCallback*>(this);
    AddRef();
    return S_OK;
  }
  *ppvObject = nullptr;
  return E_NOINTERFACE;
}

ULONG IRichEditOleExCallback::AddRef() { return static_cast<ULONG>(++m_refs); }

ULONG IRichEditOleExCallback::Release() {
  if (--m_refs == 0) {
    delete this;
    return 0;
  }
  return static_cast<ULONG>(m_refs);
}

HRESULT IRichEditOleExCallback::GetNewStorage(IStorage** lplpstg) {
  if (!lplpstg) return E_INVALIDARG;
  *lplpstg = nullptr;
  if (!m_storage) return E_FAIL;
  // Raised before each use so that names inside the shared storage differ: at 3 the name is "
  // REOLEStorage13 ", spaces included.
  ++m_storageCount;
  const std::string digits = std::to_string(m_storageCount);
  const std::u16string name = u" REOLEStorage1" + std::u16string(digits.begin(), digits.end()) + u" ";
  return m_storage->CreateStorage(name.c_str(), kStorageMode, 0, 0, lplpstg);
}

HRESULT IRichEditOleExCallback::GetInPlaceContext(IOleInPlaceFrame**, IOleInPlaceUIWindow**, OLEINPLACEFRAMEINFO*) {
  return S_OK;
}
HRESULT IRichEditOleExCallback::ShowContainerUI(BOOL) { return S_OK; }
HRESULT IRichEditOleExCallback::QueryInsertObject(CLSID*, IStorage*, LONG) { return S_OK; }
HRESULT IRichEditOleExCallback::DeleteObject(IOleObject*) { return S_OK; }
HRESULT IRichEditOleExCallback::ContextSensitiveHelp(BOOL) { return S_OK; }

HRESULT IRichEditOleExCallback::QueryAcceptData(IDataObject* lpdataobj, CLIPFORMAT*, DWORD reco, BOOL fReally,
                                                HGLOBAL) {
  if (!m_editor) return S_OK;
  const bool self = m_editor->IsSelfOleData(lpdataobj);
  if (reco != RECO_DROP) return S_OK;
  // A read-only display takes no drops: refused while hovering, and the real
  // drop changes nothing.
  if (m_editor->IsReadOnly()) return fReally ? S_FALSE : E_FAIL;
  if (!fReally) return S_OK;

  // The call carries no drop point, so the cursor position stands in for it.
  POINT pt{0, 0};
  GetCursorPos(&pt);
  CPaintManagerUI* pm = m_editor->GetManager();
  if (pm) ScreenToClient(pm->GetPaintWindow(), &pt);
  int pos = m_editor->CharFromPos(pt);
  if (self) {
    const int start = m_editor->GetDragStart();
    const int end = m_editor->GetDragEnd();
    if (pos >= start && pos <= end) return S_FALSE;
    // The dragged text goes first, and positions after it shift: with 5 to 10 dragged and a drop
    // at 12, five characters vanish and the insertion point becomes 7. The data object was filled
    // when the drag began, so this removal leaves its content intact.
    m_editor->SetSel(start, end);
    m_editor->ActionReplaceText(u"", true);
    if (pos > end) pos -= end - start;
  }
  m_editor->InsertOleData(pos, lpdataobj);
  return S_FALSE;
}

HRESULT IRichEditOleExCallback::GetClipboardData(CHARRANGE* lpchrg, DWORD reco, IDataObject** lplpdataobj) {
  if (m_editor) m_editor->GetClipboardData(lpchrg, reco, lplpdataobj);
  return S_OK;
}

HRESULT IRichEditOleExCallback::GetDragDropEffect(BOOL fDrag, DWORD grfKeyState, DWORD* pdwEffect) {
  if (!pdwEffect) return E_INVALIDARG;
  if (m_editor) {
    POINT pt{0, 0};
    GetCursorPos(&pt);
    if (CPaintManagerUI* pm = m_editor->GetManager()) ScreenToClient(pm->GetPaintWindow(), &pt);
    if (!CDuiRect(m_editor->GetPos()).Contains(pt)) {
      *pdwEffect = DROPEFFECT_NONE;
      return S_OK;
    }
  }
  const bool ctrl = (grfKeyState & MK_CONTROL) != 0;
  const bool shift = (grfKeyState & MK_SHIFT) != 0;
  DWORD chosen;
  if (ctrl && shift) chosen = DROPEFFECT_LINK;
  else if (ctrl) chosen = DROPEFFECT_COPY;
  else if (grfKeyState & MK_ALT) chosen = DROPEFFECT_MOVE;
  else chosen = fDrag ? DROPEFFECT_COPY | DROPEFFECT_MOVE : DROPEFFECT_COPY;
  // For a read-only editor just the copy bit survives: copy-or-move becomes copy, while link or
  // move becomes no effect.
  if (m_editor && m_editor->IsReadOnly()) chosen &= DROPEFFECT_COPY;
  *pdwEffect &= chosen;
  return S_OK;
}

HRESULT IRichEditOleExCallback::GetContextMenu(WORD, IOleObject*, CHARRANGE*, HMENU* lphmenu) {
  if (lphmenu) *lphmenu = nullptr;
  return S_OK;
}
