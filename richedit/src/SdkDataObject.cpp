/*
 * Holds data for the clipboard and for drags as a list of format and medium pairs, each allocated
 * on the heap and owned by the object until its destructor. SetData appends a pair, either taking
 * over the caller's medium or copying it; GetData searches the list and hands out a copy, so a
 * receiver can release its medium without harming the stored one. Advisory connections and
 * GetDataHere are not supported.
 */
#include "richedit/SdkDataObject.h"

#include <new>

using namespace DuiLib;

namespace {

// Kinds of medium this object can store and copy.
bool IsStorable(DWORD tymed) {
  return tymed == TYMED_HGLOBAL || tymed == TYMED_GDI || tymed == TYMED_FILE || tymed == TYMED_ISTORAGE;
}

// A copy of source with its own handle; false when memory ran out.
bool CopyMedium(const STGMEDIUM& source, CLIPFORMAT format, STGMEDIUM* target) {
  target->tymed = source.tymed;
  target->hGlobal = nullptr;
  target->pUnkForRelease = nullptr;
  switch (source.tymed) {
    case TYMED_HGLOBAL:
    case TYMED_GDI:
      target->hGlobal = static_cast<HGLOBAL>(OleDuplicateData(source.hGlobal, format, 0));
      // A null source handle copies to null and counts as success; only a failed duplication is an
      // error.
      if (source.hGlobal && !target->hGlobal) return false;
      break;
    case TYMED_FILE:
      // ReleaseStgMedium frees file names as arrays.
      if (source.lpszFileName) {
        size_t n = 0;
        while (source.lpszFileName[n]) ++n;
        // One extra unit holds the terminator: a name of 5 characters takes 6.
        target->lpszFileName = new (std::nothrow) WCHAR[n + 1];
        if (!target->lpszFileName) return false;
        std::char_traits<WCHAR>::copy(target->lpszFileName, source.lpszFileName, n + 1);
      }
      break;
    case TYMED_ISTORAGE:
      // A storage is shared, not duplicated: the copy holds a reference to the same object.
      target->pstg = source.pstg;
      if (target->pstg) target->pstg->AddRef();
      break;
    default:
      break;
  }
  target->pUnkForRelease = source.pUnkForRelease;
  if (target->pUnkForRelease) target->pUnkForRelease->AddRef();
  return true;
}

}  // namespace

SdkDataObject::~SdkDataObject() {
  for (auto& [format, medium] : m_data) {
    // This frees what the medium holds, not the structure itself, which is deleted separately
    // below.
    ReleaseStgMedium(medium);
    delete format;
    delete medium;
  }
}

HRESULT SdkDataObject::QueryInterface(REFIID riid, void** ppvObject) {
  if (!ppvObject) return E_INVALIDARG;
  if (riid == IID_IUnknown || riid == IID_IDataObject) {
    *ppvObject = static_cast<IDataObject*>(this);
    AddRef();
    return S_OK;
  }
  *ppvObject = nullptr;
  return E_NOINTERFACE;
}

ULONG SdkDataObject::AddRef() { return ++m_refs; }

ULONG SdkDataObject::Release() {
  // Kept in a local because m_refs is gone once the object is deleted.
  const ULONG left = --m_refs;
  if (left == 0) delete this;
  return left;
}

HRESULT SdkDataObject::GetData(FORMATETC* pformatetcIn, STGMEDIUM* pmedium) {
  if (!pformatetcIn || !pmedium) return E_INVALIDARG;
  pmedium->hGlobal = nullptr;
  for (const auto& [format, medium] : m_data) {
    // The first match wins, so a format set twice yields the earlier data. Medium kinds need only
    // overlap, while aspect and format must be equal; lindex is ignored, so a request with -1
    // finds an entry stored with 0.
    if ((format->tymed & pformatetcIn->tymed) && format->dwAspect == pformatetcIn->dwAspect &&
        format->cfFormat == pformatetcIn->cfFormat)
      return CopyMedium(*medium, format->cfFormat, pmedium) ? S_OK : E_OUTOFMEMORY;
  }
  return DV_E_FORMATETC;
}

HRESULT SdkDataObject::GetDataHere(FORMATETC*, STGMEDIUM*) { return E_NOTIMPL; }

HRESULT SdkDataObject::QueryGetData(FORMATETC* pformatetc) {
  if (!pformatetc) return E_INVALIDARG;
  if (!(pformatetc->dwAspect & DVASPECT_CONTENT)) return DV_E_DVASPECT;
  // An empty list answers DV_E_TYMED; otherwise a failed search reports the mismatch of the last
  // entry examined.
  HRESULT answer = DV_E_TYMED;
  for (const auto& [format, medium] : m_data) {
    if (format->tymed & pformatetc->tymed) {
      if (format->cfFormat == pformatetc->cfFormat) return S_OK;
      answer = DV_E_CLIPFORMAT;
    } else {
      answer = DV_E_TYMED;
    }
  }
  return answer;
}

HRESULT SdkDataObject::GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) { return DATA_S_SAMEFORMATETC; }

HRESULT SdkDataObject::SetData(FORMATETC* pformatetc, STGMEDIUM* pmedium, BOOL fRelease) {
  if (!pformatetc || !pmedium) return E_INVALIDARG;
  if (pformatetc->tymed != pmedium->tymed) return E_FAIL;
  if (!IsStorable(pmedium->tymed)) return DV_E_TYMED;
  auto format = std::make_unique<FORMATETC>(*pformatetc);
  format->ptd = nullptr;  // the caller's target device is not ours to keep
  auto medium = std::make_unique<STGMEDIUM>();
  // With fRelease the handle itself moves in and the caller must no longer free it. Every failure
  // return leaves the caller's medium with the caller.
  if (fRelease) {
    *medium = *pmedium;
  } else if (!CopyMedium(*pmedium, pformatetc->cfFormat, medium.get())) {
    ReleaseStgMedium(medium.get());
    return E_OUTOFMEMORY;
  }
  m_data.emplace_back(format.release(), medium.release());
  return S_OK;
}

HRESULT SdkDataObject::EnumFormatEtc(DWORD dwDirection, IEnumFORMATETC** ppenumFormatEtc) {
  if (!ppenumFormatEtc) return E_INVALIDARG;
  if (dwDirection != DATADIR_GET) return E_NOTIMPL;
  // Enumeration names Unicode text alone, whatever is stored; other formats are found by asking
  // for them directly.
  const FORMATETC text{CF_UNICODETEXT, nullptr, DVASPECT_CONTENT, 0, TYMED_HGLOBAL};
  return SHCreateStdEnumFmtEtc(1, &text, ppenumFormatEtc);
}

HRESULT SdkDataObject::DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) { return E_NOTIMPL; }
HRESULT SdkDataObject::DUnadvise(DWORD) { return E_NOTIMPL; }
HRESULT SdkDataObject::EnumDAdvise(IEnumSTATDATA**) { return E_NOTIMPL; }
