/*
 * Gives embedded objects, data sources and their hosts one set of abstract types to call each
 * other through; the interfaces hold no state, and their implementers supply the behaviour. A data
 * transfer starts with a FORMATETC saying what is wanted, passes through IDataObject, and comes
 * back as an STGMEDIUM that ReleaseStgMedium disposes of. An embedded object is tied to its host
 * by IOleObject::SetClientSite, is measured through GetExtent and is painted through
 * IViewObject::Draw. Storage is built in steps: lock bytes first, then a root IStorage over them,
 * then child storages inside that root.
 */
#pragma once
// The COM-style interfaces through which the suite puts objects into a rich
// edit, hands out data for the clipboard and for dragging, and keeps object
// storage: our own declarations, with the operations in the order the suite
// implements them. Reference counting is the objects' own (AddRef/Release);
// QueryInterface answers by the GUIDs below. User-interface thread only.

#include "platform/Clipboard.h"
#include "platform/Message.h"
#include "platform/WinTypes.h"

namespace DuiLib {

using HRESULT = ::HRESULT;
using ULONG = ::ULONG;
using LONG = ::LONG;
using REFIID = const IID&;
using REFCLSID = const CLSID&;
using LPOLESTR = WCHAR*;
using LPCOLESTR = const WCHAR*;
using CLIPFORMAT = WORD;

struct SIZEL {
  LONG cx;
  LONG cy;
};
using LPSIZEL = SIZEL*;
struct RECTL {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};
using LPCRECTL = const RECTL*;

// Interface ids: the standard ones the suite compares against.
extern const IID IID_IUnknown;
// An object answers for its base interfaces too: one that implements IViewObject2 is also asked
// for IID_IViewObject and IID_IUnknown.
extern const IID IID_IOleObject;
extern const IID IID_IViewObject;
extern const IID IID_IViewObject2;
extern const IID IID_IOleClientSite;
extern const IID IID_IStorage;
extern const IID IID_ILockBytes;
extern const IID IID_IDataObject;
extern const IID IID_IEnumFORMATETC;
extern const IID IID_IRichEditOle;
extern const IID IID_IRichEditOleCallback;
extern const IID IID_ITextDocument;
extern const IID IID_ITextRange;
extern const CLSID CLSID_NULL;

// The casts bring the literals to HRESULT's own width and sign: with a 64-bit long, 0x80040064L is
// a positive number, while as a 32-bit HRESULT it is negative and counts as a failure.
#define DV_E_FORMATETC ((HRESULT)0x80040064L)
#define DV_E_DVASPECT ((HRESULT)0x8004006BL)
#define DV_E_TYMED ((HRESULT)0x80040069L)
#define DV_E_CLIPFORMAT ((HRESULT)0x8004006AL)
// A success code, since its top bit is clear: SUCCEEDED accepts it, but a comparison with S_OK
// does not.
#define DATA_S_SAMEFORMATETC ((HRESULT)0x00040130L)
#define OLE_E_ADVISENOTSUPPORTED ((HRESULT)0x80040003L)
#define STG_E_INVALIDPOINTER ((HRESULT)0x80030009L)
#define STG_E_FILEALREADYEXISTS ((HRESULT)0x80030050L)

// Separate bits, combined with |: read-write, exclusive and create together give 0x00001012.
#define STGM_READWRITE 0x00000002L
#define STGM_SHARE_EXCLUSIVE 0x00000010L
#define STGM_CREATE 0x00001000L
#define STGM_TRANSACTED 0x00010000L
#define STGM_DELETEONRELEASE 0x04000000L

enum DVASPECT { DVASPECT_CONTENT = 1, DVASPECT_THUMBNAIL = 2, DVASPECT_ICON = 4, DVASPECT_DOCPRINT = 8 };
// Powers of two, so that a FORMATETC can offer several media at once: TYMED_HGLOBAL | TYMED_GDI is
// 17. Test an offer with &, because comparing 17 with TYMED_HGLOBAL by == would miss a match.
enum TYMED {
  TYMED_NULL = 0,
  TYMED_HGLOBAL = 1,
  TYMED_FILE = 2,
  TYMED_ISTREAM = 4,
  TYMED_ISTORAGE = 8,
  TYMED_GDI = 16,
  TYMED_MFPICT = 32,
  TYMED_ENHMF = 64,
};
enum DATADIR { DATADIR_GET = 1, DATADIR_SET = 2 };

// Drop effects and the key-state bits of drag and drop.
#define DROPEFFECT_NONE 0
// Bits, so a source can allow several effects: copy and move together are 3.
#define DROPEFFECT_COPY 1
#define DROPEFFECT_MOVE 2
#define DROPEFFECT_LINK 4
#define MK_LBUTTON 0x0001
#define MK_RBUTTON 0x0002
#define MK_SHIFT 0x0004
#define MK_CONTROL 0x0008
#define MK_ALT 0x0020

// The destructor is protected and not virtual, so deleting through an interface pointer does not
// compile and Release is the way to let go. Each derived interface repeats the declaration,
// because its implicit destructor would otherwise be public.
class IUnknown {
 public:
  // By COM's rule a successful answer carries a reference of its own, which the caller must
  // Release.
  virtual HRESULT QueryInterface(REFIID riid, void** ppvObject) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;
};
using LPUNKNOWN = IUnknown*;

// Opaque interfaces that appear only as parameters.
struct IMoniker;
// These types stay incomplete, so code can pass their pointers along or compare them with null but
// cannot call AddRef or Release on them.
struct IAdviseSink;
struct IEnumOLEVERB;
struct IEnumSTATDATA;
struct IOleInPlaceFrame;
struct IOleInPlaceUIWindow;
struct IOleContainer;
struct IStream;
struct LOGPALETTE;
struct DVTARGETDEVICE;
struct OLEINPLACEFRAMEINFO;

struct FORMATETC {
  CLIPFORMAT cfFormat;
  DVTARGETDEVICE* ptd;
  DWORD dwAspect;
  LONG lindex;
  DWORD tymed;
};
using LPFORMATETC = FORMATETC*;

// Here tymed names a single medium and tells which union member is valid; reading another member
// would take one kind of handle for a different one.
struct STGMEDIUM {
  DWORD tymed;
  union {
    HBITMAP hBitmap;
    HGLOBAL hGlobal;
    LPOLESTR lpszFileName;
    IStream* pstm;
    // The word class is needed: it declares IStorage in the namespace here, ahead of its
    // definition further down.
    class IStorage* pstg;
  };
  // By OLE's convention, a non-null pointer means the provider keeps control of the medium: the
  // receiver releases this object instead of freeing the handle itself.
  IUnknown* pUnkForRelease;
};
using LPSTGMEDIUM = STGMEDIUM*;

class IEnumFORMATETC : public IUnknown {
 public:
  // The enumerator keeps a position that Next and Skip advance and Reset returns to the start. By
  // convention, S_FALSE reports that fewer than celt entries were left.
  virtual HRESULT Next(ULONG celt, FORMATETC* rgelt, ULONG* pceltFetched) = 0;
  virtual HRESULT Skip(ULONG celt) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumFORMATETC** ppenum) = 0;

 protected:
  ~IEnumFORMATETC() = default;
};

class IDataObject : public IUnknown {
 public:
  // The object supplies the medium and the caller releases it afterwards; with GetDataHere the
  // caller brings the medium and the object only fills it.
  virtual HRESULT GetData(FORMATETC* pformatetcIn, STGMEDIUM* pmedium) = 0;
  virtual HRESULT GetDataHere(FORMATETC* pformatetc, STGMEDIUM* pmedium) = 0;
  virtual HRESULT QueryGetData(FORMATETC* pformatetc) = 0;
  virtual HRESULT GetCanonicalFormatEtc(FORMATETC* pformatectIn, FORMATETC* pformatetcOut) = 0;
  // With fRelease set, a successful call hands the medium to the object, so the caller must not
  // release it again.
  virtual HRESULT SetData(FORMATETC* pformatetc, STGMEDIUM* pmedium, BOOL fRelease) = 0;
  virtual HRESULT EnumFormatEtc(DWORD dwDirection, IEnumFORMATETC** ppenumFormatEtc) = 0;
  virtual HRESULT DAdvise(FORMATETC* pformatetc, DWORD advf, IAdviseSink* pAdvSink, DWORD* pdwConnection) = 0;
  virtual HRESULT DUnadvise(DWORD dwConnection) = 0;
  virtual HRESULT EnumDAdvise(IEnumSTATDATA** ppenumAdvise) = 0;

 protected:
  ~IDataObject() = default;
};
using LPDATAOBJECT = IDataObject*;

// Structured storage, kept in memory: enough for the rich edit's objects.
class ILockBytes : public IUnknown {
 protected:
  // Adds no operations to IUnknown, so holders can only count references, query it, or pass it to
  // StgCreateDocfileOnILockBytes.
  ~ILockBytes() = default;
};
using LPLOCKBYTES = ILockBytes*;

class IStorage : public IUnknown {
 public:
  virtual HRESULT CreateStorage(const WCHAR* pwcsName, DWORD grfMode, DWORD reserved1, DWORD reserved2,
                                IStorage** ppstg) = 0;
  virtual HRESULT OpenStorage(const WCHAR* pwcsName, IStorage* pstgPriority, DWORD grfMode, WCHAR** snbExclude,
                              DWORD reserved, IStorage** ppstg) = 0;
  virtual HRESULT Commit(DWORD grfCommitFlags) = 0;

 protected:
  ~IStorage() = default;
};
using LPSTORAGE = IStorage*;

class IOleClientSite : public IUnknown {
 public:
  virtual HRESULT SaveObject() = 0;
  virtual HRESULT GetMoniker(DWORD dwAssign, DWORD dwWhichMoniker, IMoniker** ppmk) = 0;
  virtual HRESULT GetContainer(IOleContainer** ppContainer) = 0;
  virtual HRESULT ShowObject() = 0;
  virtual HRESULT OnShowWindow(BOOL fShow) = 0;
  virtual HRESULT RequestNewObjectLayout() = 0;

 protected:
  ~IOleClientSite() = default;
};
using LPOLECLIENTSITE = IOleClientSite*;

class IOleObject : public IUnknown {
 public:
  // Object and site can hold references to each other; passing null is the usual way to break that
  // cycle before the last Release.
  virtual HRESULT SetClientSite(IOleClientSite* pClientSite) = 0;
  virtual HRESULT GetClientSite(IOleClientSite** ppClientSite) = 0;
  virtual HRESULT SetHostNames(LPCOLESTR szContainerApp, LPCOLESTR szContainerObj) = 0;
  virtual HRESULT Close(DWORD dwSaveOption) = 0;
  virtual HRESULT SetMoniker(DWORD dwWhichMoniker, IMoniker* pmk) = 0;
  virtual HRESULT GetMoniker(DWORD dwAssign, DWORD dwWhichMoniker, IMoniker** ppmk) = 0;
  virtual HRESULT InitFromData(IDataObject* pDataObject, BOOL fCreation, DWORD dwReserved) = 0;
  virtual HRESULT GetClipboardData(DWORD dwReserved, IDataObject** ppDataObject) = 0;
  virtual HRESULT DoVerb(LONG iVerb, LPMSG lpmsg, IOleClientSite* pActiveSite, LONG lindex, HWND hwndParent,
                         LPCRECT lprcPosRect) = 0;
  virtual HRESULT EnumVerbs(IEnumOLEVERB** ppEnumOleVerb) = 0;
  virtual HRESULT Update() = 0;
  virtual HRESULT IsUpToDate() = 0;
  virtual HRESULT GetUserClassID(CLSID* pClsid) = 0;
  virtual HRESULT GetUserType(DWORD dwFormOfType, LPOLESTR* pszUserType) = 0;
  virtual HRESULT SetExtent(DWORD dwDrawAspect, SIZEL* psizel) = 0;
  // The size in HIMETRIC (0.01 mm).
  virtual HRESULT GetExtent(DWORD dwDrawAspect, SIZEL* psizel) = 0;
  virtual HRESULT Advise(IAdviseSink* pAdvSink, DWORD* pdwConnection) = 0;
  virtual HRESULT Unadvise(DWORD dwConnection) = 0;
  virtual HRESULT EnumAdvise(IEnumSTATDATA** ppenumAdvise) = 0;
  virtual HRESULT GetMiscStatus(DWORD dwAspect, DWORD* pdwStatus) = 0;
  virtual HRESULT SetColorScheme(LOGPALETTE* pLogpal) = 0;

 protected:
  ~IOleObject() = default;
};
using LPOLEOBJECT = IOleObject*;

class IViewObject : public IUnknown {
 public:
  // hdcDraw is a kit drawing context; lprcBounds the object's rectangle in it.
  virtual HRESULT Draw(DWORD dwDrawAspect, LONG lindex, void* pvAspect, DVTARGETDEVICE* ptd, HDC hdcTargetDev,
                       HDC hdcDraw, LPCRECTL lprcBounds, LPCRECTL lprcWBounds, BOOL (*pfnContinue)(ULONG_PTR),
                       ULONG_PTR dwContinue) = 0;
  virtual HRESULT GetColorSet(DWORD dwDrawAspect, LONG lindex, void* pvAspect, DVTARGETDEVICE* ptd,
                              HDC hicTargetDev, LOGPALETTE** ppColorSet) = 0;
  // The value written to pdwFreeze is the token that Unfreeze takes back, so the caller must keep
  // it.
  virtual HRESULT Freeze(DWORD dwDrawAspect, LONG lindex, void* pvAspect, DWORD* pdwFreeze) = 0;
  virtual HRESULT Unfreeze(DWORD dwFreeze) = 0;
  virtual HRESULT SetAdvise(DWORD aspects, DWORD advf, IAdviseSink* pAdvSink) = 0;
  virtual HRESULT GetAdvise(DWORD* pAspects, DWORD* pAdvf, IAdviseSink** ppAdvSink) = 0;

 protected:
  ~IViewObject() = default;
};

// GetExtent here and the one in IOleObject differ in parameters, so a class implementing both
// interfaces must override both. Such a class also contains IUnknown twice, since the inheritance
// is not virtual; converting it to IUnknown* needs a cast through one chosen interface, and the
// same one each time if identity is compared.
class IViewObject2 : public IViewObject {
 public:
  virtual HRESULT GetExtent(DWORD dwDrawAspect, LONG lindex, DVTARGETDEVICE* ptd, LPSIZEL lpsizel) = 0;

 protected:
  ~IViewObject2() = default;
};

// Helpers of the OLE library.
HRESULT CreateILockBytesOnHGlobal(HGLOBAL hGlobal, BOOL fDeleteOnRelease, ILockBytes** pplkbyt);
// Takes the lock bytes made by CreateILockBytesOnHGlobal and returns the root storage, on which
// CreateStorage then makes the children.
HRESULT StgCreateDocfileOnILockBytes(ILockBytes* plkbyt, DWORD grfMode, DWORD reserved, IStorage** ppstgOpen);
HRESULT StgCreateDocfile(const WCHAR* pwcsName, DWORD grfMode, DWORD reserved, IStorage** ppstgOpen);
HRESULT OleSetContainedObject(IUnknown* pUnknown, BOOL fContained);
// Copies a block of a medium: global memory (any format) and bitmaps.
HANDLE OleDuplicateData(HANDLE hSrc, CLIPFORMAT cfFormat, UINT uiFlags);
// Frees what the union holds according to tymed, or goes through pUnkForRelease when that is set,
// so tymed must be valid before the call.
void ReleaseStgMedium(STGMEDIUM* pmedium);
// cfmt is the number of entries in afmt, not a clipboard format.
HRESULT SHCreateStdEnumFmtEtc(UINT cfmt, const FORMATETC* afmt, IEnumFORMATETC** ppenumFormatEtc);

}  // namespace DuiLib
