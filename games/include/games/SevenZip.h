#pragma once
// Our declarations of the COM-style interfaces of 7-Zip's archive library
// (7z.so), written from its published interface description. Layout rules the
// library relies on:
//  - no virtual destructor in the base: every vtable starts QueryInterface,
//    AddRef, Release and continues with the methods in declaration order;
//  - plain System V calls, HRESULT is 32 bits;
//  - text (BSTR) is wchar_t, 32-bit units, allocated by the library.
// SevenZipTest pins these against the real library.

#include <cstdint>

#include "platform/WinTypes.h"

namespace sevenzip {

using UInt32 = unsigned;
using Int32 = int;
using UInt64 = unsigned long;
using Int64 = long;
using PROPID = unsigned;
using VARTYPE = unsigned short;
// The library's text: wchar_t (32-bit units here), unlike the suite's WCHAR.
using BSTR = wchar_t*;
// GUID, HRESULT and the S_/E_ codes are the platform's: same layout.
using ::GUID;
using ::HRESULT;

// Interface ids: {23170F69-40C1-278A-0000-00gg00ii0000}.
constexpr GUID InterfaceId(std::uint8_t group, std::uint8_t id) {
  return GUID{0x23170F69u, 0x40C1u, 0x278Au, {0x00, 0x00, 0x00, group, 0x00, id, 0x00, 0x00}};
}
// Format handler class ids: {23170F69-40C1-278A-1000-000110xx0000}.
constexpr GUID FormatClassId(std::uint8_t format) {
  return GUID{0x23170F69u, 0x40C1u, 0x278Au, {0x10, 0x00, 0x00, 0x01, 0x10, format, 0x00, 0x00}};
}

constexpr GUID IID_IUnknown{0x00000000u, 0x0000u, 0x0000u, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr GUID IID_IProgress = InterfaceId(0x00, 0x05);
constexpr GUID IID_ISequentialInStream = InterfaceId(0x03, 0x01);
constexpr GUID IID_ISequentialOutStream = InterfaceId(0x03, 0x02);
constexpr GUID IID_IInStream = InterfaceId(0x03, 0x03);
constexpr GUID IID_ICompressProgressInfo = InterfaceId(0x04, 0x04);
constexpr GUID IID_ICryptoGetTextPassword = InterfaceId(0x05, 0x10);
constexpr GUID IID_IArchiveOpenCallback = InterfaceId(0x06, 0x10);
constexpr GUID IID_IArchiveExtractCallback = InterfaceId(0x06, 0x20);
constexpr GUID IID_IArchiveOpenVolumeCallback = InterfaceId(0x06, 0x30);
constexpr GUID IID_IArchiveOpenSetSubArchiveName = InterfaceId(0x06, 0x50);
constexpr GUID IID_IInArchive = InterfaceId(0x06, 0x60);

constexpr GUID CLSID_Format7z = FormatClassId(0x07);
constexpr GUID CLSID_FormatZip = FormatClassId(0x01);

// PROPVARIANT: 16 bytes, the type tag at 0, the value at 8. The three
// reserved words can carry data, so copies take all 16 bytes.
enum : VARTYPE {
  VT_EMPTY = 0,
  VT_I4 = 3,
  VT_BSTR = 8,
  VT_BOOL = 11,
  VT_UI4 = 19,
  VT_UI8 = 21,
  VT_FILETIME = 64,
};
struct PROPVARIANT {
  VARTYPE vt;
  std::uint16_t wReserved1;
  std::uint16_t wReserved2;
  std::uint16_t wReserved3;
  union {
    std::int16_t boolVal;  // VARIANT_BOOL: -1 true
    std::int32_t lVal;
    std::uint32_t ulVal;
    std::uint64_t uhVal;
    BSTR bstrVal;
    ::FILETIME filetime;
  };
};
static_assert(sizeof(PROPVARIANT) == 16);

// Item property ids.
enum : PROPID {
  kpidPath = 3,
  kpidName = 4,
  kpidIsDir = 6,
  kpidSize = 7,
  kpidAttrib = 9,
};

// Extract modes and operation results.
enum : Int32 {
  kExtract = 0,
  kTest = 1,
  kSkip = 2,
};
enum : Int32 {
  kOpOK = 0,
  kOpUnsupportedMethod = 1,
  kOpDataError = 2,
  kOpCRCError = 3,
  kOpUnavailable = 4,
  kOpUnexpectedEnd = 5,
  kOpDataAfterEnd = 6,
  kOpIsNotArc = 7,
  kOpHeadersError = 8,
  kOpWrongPassword = 9,
};

// Attribute bit that says the high 16 bits carry a Unix mode.
constexpr std::uint32_t kAttribUnixExtension = 0x8000u;

struct IUnknown {
  virtual HRESULT QueryInterface(const GUID& iid, void** out) = 0;
  virtual std::uint32_t AddRef() = 0;
  virtual std::uint32_t Release() = 0;
};

struct ISequentialInStream : IUnknown {
  virtual HRESULT Read(void* data, UInt32 size, UInt32* processed) = 0;
};

struct IInStream : ISequentialInStream {
  virtual HRESULT Seek(Int64 offset, UInt32 origin, UInt64* newPosition) = 0;
};

struct ISequentialOutStream : IUnknown {
  virtual HRESULT Write(const void* data, UInt32 size, UInt32* processed) = 0;
};

struct IProgress : IUnknown {
  virtual HRESULT SetTotal(UInt64 total) = 0;
  virtual HRESULT SetCompleted(const UInt64* completed) = 0;
};

struct IArchiveOpenCallback : IUnknown {
  virtual HRESULT SetTotal(const UInt64* files, const UInt64* bytes) = 0;
  virtual HRESULT SetCompleted(const UInt64* files, const UInt64* bytes) = 0;
};

struct IArchiveExtractCallback : IProgress {
  virtual HRESULT GetStream(UInt32 index, ISequentialOutStream** out, Int32 askExtractMode) = 0;
  virtual HRESULT PrepareOperation(Int32 askExtractMode) = 0;
  virtual HRESULT SetOperationResult(Int32 opRes) = 0;
};

struct ICryptoGetTextPassword : IUnknown {
  virtual HRESULT CryptoGetTextPassword(BSTR* password) = 0;
};

struct IArchiveOpenSetSubArchiveName : IUnknown {
  virtual HRESULT SetSubArchiveName(const wchar_t* name) = 0;
};

struct IInArchive : IUnknown {
  virtual HRESULT Open(IInStream* stream, const UInt64* maxCheckStartPosition,
                       IArchiveOpenCallback* openCallback) = 0;
  virtual HRESULT Close() = 0;
  virtual HRESULT GetNumberOfItems(UInt32* count) = 0;
  virtual HRESULT GetProperty(UInt32 index, PROPID propId, PROPVARIANT* value) = 0;
  virtual HRESULT Extract(const UInt32* indices, UInt32 count, Int32 testMode,
                          IArchiveExtractCallback* callback) = 0;
  virtual HRESULT GetArchiveProperty(PROPID propId, PROPVARIANT* value) = 0;
  virtual HRESULT GetNumberOfProperties(UInt32* count) = 0;
  virtual HRESULT GetPropertyInfo(UInt32 index, BSTR* name, PROPID* propId, VARTYPE* varType) = 0;
  virtual HRESULT GetNumberOfArchiveProperties(UInt32* count) = 0;
  virtual HRESULT GetArchivePropertyInfo(UInt32 index, BSTR* name, PROPID* propId,
                                         VARTYPE* varType) = 0;
};

using CreateObjectFunc = HRESULT (*)(const GUID* classId, const GUID* interfaceId, void** out);
using SysAllocStringFunc = BSTR (*)(const wchar_t* text);
using SysFreeStringFunc = void (*)(BSTR text);
using VariantClearFunc = HRESULT (*)(PROPVARIANT* value);

}  // namespace sevenzip
