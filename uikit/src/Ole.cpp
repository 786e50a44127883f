/*
 * Implements a small part of OLE in memory: byte and storage objects, a format enumerator, and the
 * copying and freeing of clipboard data. The object classes share RefCounted, whose count starts
 * at one, so a creating function or Clone gives its caller a reference that must be released. A
 * storage in turn holds references to its bytes and its named children until it is destroyed.
 */
#include "uikit/Ole.h"

#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "KitInternal.h"
#include "uikit/RichEditOle.h"

namespace DuiLib {

namespace {
constexpr GUID Guid(DWORD a, WORD b, WORD c, BYTE d0, BYTE d1, BYTE d2, BYTE d3, BYTE d4, BYTE d5, BYTE d6, BYTE d7) {
  return GUID{a, b, c, {d0, d1, d2, d3, d4, d5, d6, d7}};
}
// The OLE family {xxxxxxxx-0000-0000-C000-000000000046}.
constexpr GUID OleGuid(DWORD a) { return Guid(a, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46); }
}  // namespace

const IID IID_IUnknown = OleGuid(0x00000000);
const IID IID_IOleObject = OleGuid(0x00000112);
const IID IID_IViewObject = OleGuid(0x0000010D);
const IID IID_IViewObject2 = OleGuid(0x00000127);
const IID IID_IOleClientSite = OleGuid(0x00000118);
const IID IID_IStorage = OleGuid(0x0000000B);
const IID IID_ILockBytes = OleGuid(0x0000000A);
const IID IID_IDataObject = OleGuid(0x0000010E);
const IID IID_IEnumFORMATETC = OleGuid(0x00000103);
const IID IID_IRichEditOle = OleGuid(0x00020D00);
const IID IID_IRichEditOleCallback = OleGuid(0x00020D03);
const IID IID_ITextDocument = Guid(0x8CC497C0, 0xA1DF, 0x11CE, 0x80, 0x98, 0x00, 0xAA, 0x00, 0x47, 0xBE, 0x5D);
const IID IID_ITextRange = Guid(0x8CC497C2, 0xA1DF, 0x11CE, 0x80, 0x98, 0x00, 0xAA, 0x00, 0x47, 0xBE, 0x5D);
const CLSID CLSID_NULL{};

namespace {

// The first reference belongs to whoever called new. Release deletes the object at zero, and the
// destructors are not public, so such an object must live on the heap and end through Release.
template <class I>
class RefCounted : public I {
 public:
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override {
    ULONG n = --m_refs;
    if (n == 0) delete this;
    return n;
  }

 protected:
  virtual ~RefCounted() = default;
  // Knows two interfaces, IUnknown and the class's own. Success adds a reference for the caller;
  // an unknown id sets the result to null and adds none.
  HRESULT Answer(REFIID riid, const IID& own, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = (riid == IID_IUnknown || riid == own) ? static_cast<I*>(this) : nullptr;
    if (!*ppv) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }

 private:
  ULONG m_refs = 1;
};

// Keeps a global memory block alive and frees it with the last reference, but only if
// deleteOnRelease was set. Otherwise the block stays the caller's.
class LockBytes : public RefCounted<ILockBytes> {
 public:
  LockBytes(HGLOBAL h, bool deleteOnRelease) : m_h(h), m_delete(deleteOnRelease) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return Answer(riid, IID_ILockBytes, ppv); }

 private:
  ~LockBytes() override {
    if (m_delete && m_h) GlobalFree(m_h);
  }
  HGLOBAL m_h;
  bool m_delete;
};

// A storage kept in memory: named sub-storages, nothing else is stored.
class Storage : public RefCounted<IStorage> {
 public:
  explicit Storage(ILockBytes* bytes = nullptr) : m_bytes(bytes) {
    // The bytes must live as long as the storage; the destructor gives this reference back.
    if (m_bytes) m_bytes->AddRef();
  }
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return Answer(riid, IID_IStorage, ppv); }
  HRESULT CreateStorage(const WCHAR* name, DWORD mode, DWORD, DWORD, IStorage** pp) override {
    if (!name || !pp) return STG_E_INVALIDPOINTER;
    std::u16string key(name);
    auto it = m_children.find(key);
    // A name in use fails unless STGM_CREATE is given. With that flag the old child is replaced,
    // yet whoever still holds a reference to it can go on using it.
    if (it != m_children.end() && !(mode & STGM_CREATE)) return STG_E_FILEALREADYEXISTS;
    if (it != m_children.end()) it->second->Release();
    auto* child = new Storage;
    m_children[key] = child;
    // The first reference stays with m_children and this one is for the caller. Without it, the
    // caller's Release would destroy a child the map still points to.
    child->AddRef();
    *pp = child;
    return S_OK;
  }
  HRESULT OpenStorage(const WCHAR* name, IStorage*, DWORD, WCHAR**, DWORD, IStorage** pp) override {
    if (!name || !pp) return STG_E_INVALIDPOINTER;
    auto it = m_children.find(name);
    if (it == m_children.end()) return E_FAIL;
    it->second->AddRef();
    *pp = it->second;
    return S_OK;
  }
  HRESULT Commit(DWORD) override { return S_OK; }

 private:
  ~Storage() override {
    // A child that someone else still holds outlives its parent.
    for (auto& [name, child] : m_children) child->Release();
    if (m_bytes) m_bytes->Release();
  }
  ILockBytes* m_bytes;
  std::map<std::u16string, IStorage*> m_children;
};

class FormatEnum : public RefCounted<IEnumFORMATETC> {
 public:
  explicit FormatEnum(std::vector<FORMATETC> formats, size_t at = 0) : m_formats(std::move(formats)), m_at(at) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return Answer(riid, IID_IEnumFORMATETC, ppv); }
  // Returns S_FALSE when fewer than celt formats were left. With five formats, asking for three
  // twice gives three with S_OK, then two with S_FALSE.
  HRESULT Next(ULONG celt, FORMATETC* out, ULONG* fetched) override {
    if (!out) return E_INVALIDARG;
    ULONG n = 0;
    while (n < celt && m_at < m_formats.size()) out[n++] = m_formats[m_at++];
    if (fetched) *fetched = n;
    return n == celt ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG celt) override {
    m_at += celt;
    // Going past the end stops at the end: from position 3 of 5, skipping 4 gives 5 and S_FALSE.
    if (m_at > m_formats.size()) {
      m_at = m_formats.size();
      return S_FALSE;
    }
    return S_OK;
  }
  HRESULT Reset() override {
    m_at = 0;
    return S_OK;
  }
  // The copy starts at the current position and then moves on its own.
  HRESULT Clone(IEnumFORMATETC** pp) override {
    if (!pp) return E_INVALIDARG;
    *pp = new FormatEnum(m_formats, m_at);
    return S_OK;
  }

 private:
  std::vector<FORMATETC> m_formats;
  size_t m_at;
};

}  // namespace

HRESULT CreateILockBytesOnHGlobal(HGLOBAL hGlobal, BOOL fDeleteOnRelease, ILockBytes** pplkbyt) {
  if (!pplkbyt) return E_INVALIDARG;
  // Without a handle, the object gets a new movable block of size zero.
  if (!hGlobal) hGlobal = GlobalAlloc(GMEM_MOVEABLE, 0);
  *pplkbyt = new LockBytes(hGlobal, fDeleteOnRelease != FALSE);
  return S_OK;
}

HRESULT StgCreateDocfileOnILockBytes(ILockBytes* plkbyt, DWORD, DWORD, IStorage** ppstgOpen) {
  if (!plkbyt || !ppstgOpen) return STG_E_INVALIDPOINTER;
  *ppstgOpen = new Storage(plkbyt);
  return S_OK;
}

HRESULT StgCreateDocfile(const WCHAR*, DWORD, DWORD, IStorage** ppstgOpen) {
  if (!ppstgOpen) return STG_E_INVALIDPOINTER;
  *ppstgOpen = new Storage;
  return S_OK;
}

// Checks the pointer and does nothing else.
HRESULT OleSetContainedObject(IUnknown* pUnknown, BOOL) { return pUnknown ? S_OK : E_INVALIDARG; }

HANDLE OleDuplicateData(HANDLE hSrc, CLIPFORMAT cfFormat, UINT) {
  if (!hSrc) return nullptr;
  // A bitmap handle is not a global memory block, so GlobalSize and memcpy do not apply and the
  // picture itself is copied. Every other format is treated as such a block.
  if (cfFormat == CF_BITMAP) {
    auto* b = kit::FromHBITMAP(static_cast<HBITMAP>(hSrc));
    return b ? kit::ToHBITMAP(new kit::Bitmap{b->Visual().copy()}) : nullptr;
  }
  auto src = static_cast<HGLOBAL>(hSrc);
  const SIZE_T n = GlobalSize(src);
  HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE, n);
  if (!copy) return nullptr;
  std::memcpy(GlobalLock(copy), GlobalLock(src), n);
  GlobalUnlock(src);
  GlobalUnlock(copy);
  return copy;
}

void ReleaseStgMedium(STGMEDIUM* m) {
  if (!m) return;
  // A medium with an owner to release belongs to that owner.
  if (!m->pUnkForRelease) {
    // The medium's handles share one union, so tymed decides how to free it. A file name must have
    // been allocated with new[].
    switch (m->tymed) {
      case TYMED_HGLOBAL: GlobalFree(m->hGlobal); break;
      case TYMED_GDI: delete kit::FromHBITMAP(m->hBitmap); break;
      case TYMED_ISTORAGE: if (m->pstg) m->pstg->Release(); break;
      case TYMED_FILE: delete[] m->lpszFileName; break;
      default: break;
    }
  } else {
    m->pUnkForRelease->Release();
  }
  // Left empty, so a second call on the same medium finds nothing to free.
  m->tymed = TYMED_NULL;
  m->hGlobal = nullptr;
  m->pUnkForRelease = nullptr;
}

HRESULT SHCreateStdEnumFmtEtc(UINT cfmt, const FORMATETC* afmt, IEnumFORMATETC** pp) {
  // A null array is accepted when the count is 0 and gives an empty enumerator.
  if (!pp || (cfmt && !afmt)) return E_INVALIDARG;
  *pp = new FormatEnum(std::vector<FORMATETC>(afmt, afmt + cfmt));
  return S_OK;
}

}  // namespace DuiLib
