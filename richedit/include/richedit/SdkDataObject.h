#pragma once
// The data object the editor hands out for dragging and for the rich edit's
// own clipboard requests: a list of (format, medium) pairs. It lists only
// Unicode text to others, though it also carries the private formats.
//
// Created with one reference, held by the creator; the last Release frees
// every stored medium. Media the kit has no counterpart for (metafiles,
// streams) are refused. User-interface thread; the count is atomic.

#include <atomic>
#include <memory>
#include <utility>
#include <vector>

#include "uikit/Ole.h"

class SdkDataObject final : public DuiLib::IDataObject {
 public:
  SdkDataObject() = default;
  SdkDataObject(const SdkDataObject&) = delete;
  SdkDataObject& operator=(const SdkDataObject&) = delete;

  DuiLib::HRESULT QueryInterface(DuiLib::REFIID riid, void** ppvObject) override;
  DuiLib::ULONG AddRef() override;
  DuiLib::ULONG Release() override;

  DuiLib::HRESULT GetData(DuiLib::FORMATETC* pformatetcIn, DuiLib::STGMEDIUM* pmedium) override;
  DuiLib::HRESULT GetDataHere(DuiLib::FORMATETC* pformatetc, DuiLib::STGMEDIUM* pmedium) override;
  DuiLib::HRESULT QueryGetData(DuiLib::FORMATETC* pformatetc) override;
  DuiLib::HRESULT GetCanonicalFormatEtc(DuiLib::FORMATETC* pformatectIn, DuiLib::FORMATETC* pformatetcOut) override;
  // With fRelease the object takes the medium over; otherwise it keeps a copy.
  DuiLib::HRESULT SetData(DuiLib::FORMATETC* pformatetc, DuiLib::STGMEDIUM* pmedium, BOOL fRelease) override;
  DuiLib::HRESULT EnumFormatEtc(DWORD dwDirection, DuiLib::IEnumFORMATETC** ppenumFormatEtc) override;
  DuiLib::HRESULT DAdvise(DuiLib::FORMATETC* pformatetc, DWORD advf, DuiLib::IAdviseSink* pAdvSink,
                          DWORD* pdwConnection) override;
  DuiLib::HRESULT DUnadvise(DWORD dwConnection) override;
  DuiLib::HRESULT EnumDAdvise(DuiLib::IEnumSTATDATA** ppenumAdvise) override;

 private:
  ~SdkDataObject();

  std::atomic<DuiLib::ULONG> m_refs{1};
  std::vector<std::pair<DuiLib::FORMATETC*, DuiLib::STGMEDIUM*>> m_data;
};
