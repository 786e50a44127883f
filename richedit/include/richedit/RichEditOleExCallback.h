#pragma once
// The chat control's container for its rich edit's embedded objects: storage
// for new objects, and the hand-over of drag data and drops to the editor,
// so that drags within and between editors carry content lists. Everything
// else is plain success. The host makes one per editor, sets the editor and
// gives it to the rich edit as its OLE callback.
//
// Counted like any COM object: made with no reference, it deletes itself at
// the last Release. User-interface thread.

#include "uikit/RichEditUI.h"

class CRichEditExUI;

class IRichEditOleExCallback : public DuiLib::IRichEditOleCallback {
 public:
  IRichEditOleExCallback();
  // Copies share the root storage, each with its own reference.
  IRichEditOleExCallback(const IRichEditOleExCallback& other);
  IRichEditOleExCallback& operator=(const IRichEditOleExCallback& other);
  virtual ~IRichEditOleExCallback();

  DuiLib::HRESULT QueryInterface(DuiLib::REFIID riid, void** ppvObject) override;
  DuiLib::ULONG AddRef() override;
  DuiLib::ULONG Release() override;

  DuiLib::HRESULT GetNewStorage(DuiLib::IStorage** lplpstg) override;
  DuiLib::HRESULT GetInPlaceContext(DuiLib::IOleInPlaceFrame** lplpFrame, DuiLib::IOleInPlaceUIWindow** lplpDoc,
                                    DuiLib::OLEINPLACEFRAMEINFO* lpFrameInfo) override;
  DuiLib::HRESULT ShowContainerUI(BOOL fShow) override;
  DuiLib::HRESULT QueryInsertObject(CLSID* lpclsid, DuiLib::IStorage* lpstg, LONG cp) override;
  DuiLib::HRESULT DeleteObject(DuiLib::IOleObject* lpoleobj) override;
  // Drops reach the editor here: the answer 1 (S_FALSE) tells the rich edit
  // that the data was taken care of.
  DuiLib::HRESULT QueryAcceptData(DuiLib::IDataObject* lpdataobj, DuiLib::CLIPFORMAT* lpcfFormat, DWORD reco,
                                  BOOL fReally, HGLOBAL hMetaPict) override;
  DuiLib::HRESULT ContextSensitiveHelp(BOOL fEnterMode) override;
  DuiLib::HRESULT GetClipboardData(DuiLib::CHARRANGE* lpchrg, DWORD reco,
                                   DuiLib::IDataObject** lplpdataobj) override;
  DuiLib::HRESULT GetDragDropEffect(BOOL fDrag, DWORD grfKeyState, DWORD* pdwEffect) override;
  DuiLib::HRESULT GetContextMenu(WORD seltype, DuiLib::IOleObject* lpoleobj, DuiLib::CHARRANGE* lpchrg,
                                 HMENU* lphmenu) override;

  // The editor served; not owned, and must outlive the rich edit's use.
  void SetRichEdit(CRichEditExUI* editor) { m_editor = editor; }
  CRichEditExUI* GetRichEdit() const { return m_editor; }
  DuiLib::IStorage* GetRootStorage() const { return m_storage; }

 private:
  int m_storageCount = 0;
  DuiLib::IStorage* m_storage = nullptr;
  int m_refs = 0;
  CRichEditExUI* m_editor = nullptr;
};
