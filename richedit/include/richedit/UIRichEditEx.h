#pragma once
// CRichEditExUI: the chat input box and the chat message display. A kit rich
// edit that keeps, beside its text, a content mirror: a list of content items
// that stands for the text position by position (a text item one position per
// UTF-16 unit, every embedded object exactly one). Every change goes through
// DoAction, which applies the three limits (GBK bytes of text, built-in
// emotions, pictures), updates the mirror, replaces the same range of the text
// with objects and text built from the items, and records the edit for the
// control's own undo and redo.
//
// Input: the control's message filter turns keys and characters into
// undoable edits, applies the '#' + digits rule that types built-in emotions,
// places the input method at the caret and routes the mouse. The host hears
// "richeditexnotify" (wParam 1 to 3: a limit cut an edit; 4: a double-click
// on the embedded object under the pointer, lParam its character position,
// which GetContent turns into its item; 5: '@' was typed), "richeditnotify"
// (forwarded text-services notifications) and "moremessage" (scrolled up at
// the top while older messages are offered).
//
// Copy, cut, paste, drags and drops carry content lists (the clipboard
// manager's formats; drags add the source's process mark).
//
// User-interface thread. Made by the host from its layout and owned by its
// parent container. Not copyable: the base's text engine and children cannot
// be shared.

#include <list>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "richedit/ContentBase.h"
#include "runtime/RefBase.h"
#include "runtime/RefPtr.h"
#include "uikit/RichEditUI.h"

class CBaseOleObject;
class IReadNotify;

// One edit: at start, the removed items were replaced by the inserted ones.
// Items are shared with the mirror and other lists by reference.
class EditAction : public CRefNonThreadSafeBase<EditAction> {
 public:
  EditAction() = default;
  int m_start = 0;
  ContentList m_removed;
  ContentList m_inserted;

 private:
  friend class CRefNonThreadSafeBase<EditAction>;
  ~EditAction() = default;
};

extern template class CRefNonThreadSafeBase<EditAction>;

// A display paragraph: the character range of (part of) one message and its
// look. The host fills them; pictures take their indents.
struct ParaInfo {
  int kind = 0;  // 0 left, 1 right, 2 centred, 3 hidden; negative: no bubble
  float leftIndent = 0;
  float rightIndent = 0;
  float spaceBefore = 0;
  float spaceAfter = 0;
  int firstPos = 0;
  int lastPos = -1;  // included; -1 up to the end of the text
  int msgKey = 0;
  int state = 0;
};

class CRichEditExUI : public DuiLib::CRichEditUI {
 public:
  CRichEditExUI();
  CRichEditExUI(const CRichEditExUI&) = delete;
  CRichEditExUI& operator=(const CRichEditExUI&) = delete;
  ~CRichEditExUI() override;

  // The kit and the host treat it as a plain rich edit.
  LPCTSTR GetClass() const override;
  void* GetInterface(LPCTSTR pstrName) override;
  int GetLineHeight() const override;
  void SetPos(RECT rc, bool bNeedInvalidate = true) override;

  // Undo settings and sizes.
  virtual void SetUndoLimitEx(unsigned limit);
  virtual unsigned GetUndoLimitEx() const;
  virtual int GetUndoBufferSize() const;
  virtual int GetRedoBufferSize() const;

  bool IsReadOnly() const override;
  void SetReadOnly(bool bReadOnly = true) override;

  // Limits. The text limit is in characters; the content may take twice as
  // many GBK bytes, and the text engine is limited to twice as many
  // characters.
  void SetLimitText(int iChars) override;
  int GetLimitText() const { return m_limitText; }
  void SetLimitEmotion(int limit) { m_limitEmotion = limit; }
  int GetLimitEmotion() const { return m_limitEmotion; }
  void SetLimitPicture(int limit) { m_limitPicture = limit; }
  int GetLimitPicture() const { return m_limitPicture; }

  // Content.
  void GetAllContent(ContentList& list);
  // Items covering start .. end (end excluded); empty when out of range.
  void GetContent(int start, int end, ContentList& list);
  void GetSelContent(ContentList& list);
  // Plain text of the mirror items under the selection.
  DuiLib::CDuiString GetSelText() const override;
  int GetSerialNumber() const { return m_serialNumber; }

  // Editing: each replaces the selection and applies one action.
  void ActionReplaceText(const std::u16string& text, bool canUndo);
  void ActionReplaceEmotion(int emotion, bool canUndo);
  void ActionReplaceAt(unsigned userId, const std::u16string& name, unsigned color, const std::u16string& bkImage,
                       bool canUndo);
  void ActionReplaceAudio(bool canUndo);
  void ActionReplaceImage(const std::u16string& localPath, const std::u16string& hash, const std::u16string& ext,
                          bool canUndo);
  void ReplaceContent(ContentList& list);
  void DoAction(CRefPtr<EditAction> action, bool canUndo);
  // Rich-edit side only: puts the items at the selection, mirror untouched.
  void ReplaceSelList(ContentList& list, bool canUndo);
  void ReplaceSel(LPCTSTR lpszNewText, bool bCanUndo) override;
  void Clear() override;
  // Rebuilds the object map and replaces objects whose size changed.
  void RecountOleMap();
  void LogText() {}

  bool Undo() override;
  bool Redo() override;

  // Input.
  LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;
  bool OnTxNotify(DWORD iNotify, void* pv) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void DoPaint(HDC hDC, const RECT& rcPaint) override;
  void LineUp() override;
  // The '#' + digits rule, off by default.
  void EnableSharp(bool enable);
  bool IsSharpEnabled() const { return m_hashRule; }
  // Deletes the selection, or the character after the caret.
  void Deletechar();

  // Clipboard, drag and drop.
  void Copy() override;
  void Cut() override;
  void Paste() override;
  // The drag data of the selection (range and operation are not looked at);
  // *data is null when the selection is empty.
  DuiLib::HRESULT GetClipboardData(DuiLib::CHARRANGE* range, DWORD operation, DuiLib::IDataObject** data);
  // The data was dragged out of this very editor.
  bool IsSelfOleData(DuiLib::IDataObject* data);
  void InsertOleData(int position, DuiLib::IDataObject* data);
  // Folder where pasted and dropped pictures are stored.
  void SetImageFolder(const std::u16string& folder) { m_imageFolder = folder; }
  const std::u16string& GetImageFolder() const { return m_imageFolder; }
  int GetDragStart() const { return m_dragStart; }
  int GetDragEnd() const { return m_dragEnd; }

  // Host settings used by insertion.
  void SetReadNotify(IReadNotify* notify) { m_readNotify = notify; }
  bool IsImageLoadPending() const { return m_imageLoadPending; }
  std::vector<ParaInfo>& GetParaList() { return m_paraList; }
  const std::map<int, CBaseOleObject*>& GetOleMap() const { return m_oleMap; }
  const std::map<int, std::u16string>& GetImageMap() const { return m_imageMap; }
  int GetHashPosition() const { return m_hashPos; }

  // Objects tell their owner they hold it, so that it can let them go first.
  void KeepOleObject(CBaseOleObject* object);
  void ForgetOleObject(CBaseOleObject* object);

 private:
  // Puts back what the action removed (undo) or inserted (redo).
  bool Replay(EditAction& action, bool undo);
  bool UndoAction(CRefPtr<EditAction> action);
  bool RedoAction(CRefPtr<EditAction> action);
  // Selection with its end kept inside the text.
  void ClampedSel(long& start, long& end);
  void ReplaceSelWith(CRefPtr<ContentBase> item, bool canUndo, bool clamp = true);
  void ApplyLimits(EditAction& action);
  void InsertItem(ContentBase* item, const ParaInfo* para, bool canUndo);
  bool PutObject(CBaseOleObject* object);
  void InsertImage(ContentImage* image, const ParaInfo* para);
  const ParaInfo* FindPara(int caret, size_t* from) const;
  void Notify(int limit);
  LRESULT HandleMouse(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled);
  LRESULT HandleKey(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled);
  void HandleChar(char16_t ch);
  bool ApplySharpRule(char16_t ch);
  void Backspace();
  LRESULT PassOn(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled, bool handled);
  void KeepCaretInView();
  void PlaceCaret();
  // Pasted or dropped items: pictures stored in the image folder (those that
  // cannot be are left out), then put in place of the clamped selection.
  void InsertForeign(ContentList& list);
  void InsertPlainText(std::u16string text);
  void PasteBitmap(HBITMAP bitmap);

  std::vector<ParaInfo> m_paraList;
  ContentList m_mirror;
  std::list<CRefPtr<EditAction>> m_redoList;
  std::list<CRefPtr<EditAction>> m_undoList;
  std::map<int, CBaseOleObject*> m_oleMap;  // not owning: the rich edit holds the objects
  bool m_imageLoadPending = false;
  std::u16string m_imageFolder;
  int m_limitEmotion = 500000;
  int m_limitPicture = 500000;
  int m_limitText;
  IReadNotify* m_readNotify = nullptr;  // the host's; outlives its requests
  std::map<int, std::u16string> m_imageMap;  // image path by message key
  bool m_readOnly = false;
  unsigned m_undoLimit = 20;
  int m_serialNumber;
  int m_hashPos = -1;
  bool m_hashRule = false;
  char16_t m_pendingHigh = 0;  // first half of a typed surrogate pair
  int m_dragStart = 0;
  int m_dragEnd = 0;
  bool m_dragOut = false;  // drag data handed out; a move elsewhere may remove it
  std::set<CBaseOleObject*> m_objects;  // objects that hold this control as owner
};
