#pragma once
// CRichEditExUI: the chat input box and the chat message display. A kit rich
// edit that keeps, beside its text, a content mirror: a list of content items
// that stands for the text position by position (a text item one position per
// UTF-16 unit, every embedded object exactly one). Every change goes through
// DoAction, which applies the three limits (GBK bytes of text, built-in
// emotions, pictures) unless the control is read-only, updates the mirror,
// replaces the same range of the text with objects and text built from the
// items, and records the edit for the control's own undo and redo. A
// read-only control is a message display: it takes whatever the program
// writes, however long.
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

#include <cstdint>
#include <list>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "richedit/ContentBase.h"
#include "runtime/RefBase.h"
#include "runtime/RefPtr.h"
#include "uikit/ButtonUI.h"
#include "uikit/LabelUI.h"
#include "uikit/PictureUI.h"
#include "uikit/RichEditUI.h"

class CBaseOleObject;
class IReadNotify;
class ProtoValueCount;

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

class CRichEditExUI;

// A queued layout pass's way back to its control (UpdateLayoutSoon), which
// clears it when it goes. User-interface thread.
class LayoutSoonToken : public CRefThreadSafeBase<LayoutSoonToken> {
 public:
  LayoutSoonToken() = default;
  CRichEditExUI* owner = nullptr;

 private:
  friend class CRefThreadSafeBase<LayoutSoonToken>;
  virtual ~LayoutSoonToken() = default;
};

extern template class CRefThreadSafeBase<LayoutSoonToken>;

// A link found in a paragraph of the display: from start to end (excluded).
struct LinkInfo {
  int start = 0;
  int end = 0;
  int state = 0;  // 0 when detected
};

// A display paragraph: the character range of (part of) one message and its
// look. The host fills them in display order; the layout pass formats the
// range and the next paint places the bubble, head and buttons, which the
// record then points to (children of the control, owned by it).
struct ParaInfo {
  int kind = 0;  // 0 left (received), 1 right (sent), 2 centred, 3 hidden; negative: no bubble
  float leftIndent = 0;  // pixels
  float rightIndent = 0;
  float spaceBefore = 0;
  float spaceAfter = 0;
  int firstPos = 0;
  int lastPos = -1;  // included; -1 up to the end of the text
  int bubbleId = 0;
  int requestBubbleId = 0;  // applied at the next layout pass; 0 when none is pending
  int minBubbleWidth = 40;
  DWORD textColor = 0x333333;  // 0x00BBGGRR
  int fontSize = 13;  // pixels
  DuiLib::CDuiString bubbleImage;
  RECT bubblePadding{0, 0, 0, 0};  // distance of the bubble edge from the text
  RECT bubbleCorner{0, 0, 0, 0};   // corner attribute of the bubble image
  DuiLib::CControlUI* bubble = nullptr;
  DuiLib::CDuiString headImage;
  DuiLib::CDuiString hostText1;  // the host's; not read here
  DuiLib::CDuiString hostText2;
  DuiLib::CPictureUI* converting = nullptr;  // shown while voice becomes words
  DuiLib::CButtonUI* headButton = nullptr;
  DuiLib::CButtonUI* resendButton = nullptr;
  DuiLib::CButtonUI* wordsButton = nullptr;
  DuiLib::CLabelUI* unplayedMark = nullptr;
  int hostValue = 0;
  SIZE headSize{0, 0};
  int headSideMargin = 0;
  int headTopOffset = 0;
  int bubbleSideMargin = 0;
  int msgKey = 0;
  int state = 0;  // delivery state; 2 failed
  int contentFlag = 0;  // 1 for the paragraph holding the message body
  int headTag = 0;  // 0 disables the head button
  bool highlight = false;
  bool detectLinks = false;
  bool headGrey = false;
  DWORD highlightColor = 0x00FFFF;  // 0x00BBGGRR, background of the keyword
  std::u16string highlightText;
  bool hostFlag = false;
  int hostNumber = 0;
  int voiceFlag = 0;  // 1 for a voice paragraph
  DuiLib::CDuiString words;  // recognised text shown under a voice bubble
  int played = 1;  // 0 shows the unplayed mark
  bool convertingWords = false;
  int noticeFlag = 0;  // a voice message replaced by a text notice
  bool nameLine = false;  // the sender-name line above a message
  bool hostFlag2 = false;
  bool hostFlag3 = false;
  std::map<int, LinkInfo> links;  // kept for the host
  int placedScroll = 0;  // the scroll position the controls above stand for
  // The layout the controls above were placed for (0: none): a record is
  // placed when it comes near the view, not by the pass that laid it out.
  std::uint64_t placedLayout = 0;

  // First position after the paragraph: -1 stands for the end of the text.
  int EndIn(int textLength) const { return lastPos < 0 ? textLength : lastPos + 1; }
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
  bool AddAt(DuiLib::CControlUI* pControl, int iIndex) override;
  bool RemoveAt(int iIndex) override;
  void RemoveAll() override;
  bool SetItemIndex(DuiLib::CControlUI* pControl, int iIndex) override;

  // Undo settings and sizes.
  virtual void SetUndoLimitEx(unsigned limit);
  virtual unsigned GetUndoLimitEx() const;
  virtual int GetUndoBufferSize() const;
  virtual int GetRedoBufferSize() const;

  bool IsReadOnly() const override;
  void SetReadOnly(bool bReadOnly = true) override;

  // Limits of an editable control. The text limit is in characters; the
  // content may take twice as many GBK bytes, and the text engine is limited
  // to twice as many characters.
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
  // Rebuilds the object map and replaces objects whose size changed; from a
  // position on, what lies before it is left as it is.
  void RecountOleMap(int from = 0);
  void LogText() {}

  bool Undo() override;
  bool Redo() override;

  // Input.
  LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;
  bool OnTxNotify(DWORD iNotify, void* pv) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void DoPaint(HDC hDC, const RECT& rcPaint) override;
  // The selection image over the selected text, inside the text margins.
  void DrawSelection(HDC hDC) override;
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
  // Records keep their place in memory while others come and go: the
  // voice-to-words button carries its record's address as tag.
  std::list<ParaInfo>& GetParaList() { return m_paraList; }
  const std::map<int, CBaseOleObject*>& GetOleMap() const { return m_oleMap; }
  const std::map<int, std::u16string>& GetImageMap() const { return m_imageMap; }
  int GetHashPosition() const { return m_hashPos; }

  // Message display. The host writes each message as content and describes
  // it with paragraph records; UpdateLayout formats them, and the next paint
  // places bubbles, heads and buttons (CalclBkPos).
  void UpdateLayout();
  void CalclBkPos();
  bool IsLayoutDirty() const { return m_layoutDirty; }
  // The layout pass once for many messages written at once: it runs from
  // the thread's task queue after what is queued there already (a burst of
  // messages), or at the next paint, whichever comes first.
  // Meant for messages written at the end: such a pass formats and places
  // only what is new, while an edit inside the text or another width makes
  // it a whole pass. Anything else changed goes through UpdateLayout.
  void UpdateLayoutSoon();
  // A pass asked for by UpdateLayoutSoon has not run yet.
  bool IsLayoutPending() const { return m_layoutPending; }
  // Runs that pass now.
  void LayOutPending();
  // The next paint scrolls to the end.
  void SetScrollToEndPending() { m_scrollToEnd = true; }
  void SetScrollPos(SIZE szPos) override;
  // A strip over the bottom of the view, for news below what is shown.
  void ShowBottomTip(const std::u16string& text);
  void HideBottomTip();
  DuiLib::CControlUI* GetBottomTip() const { return m_bottomTip; }
  // Caption given to the more-message control at the next layout pass.
  void SetMoreMessageCaption(const std::u16string& caption) { m_moreCaption = caption; }
  // A picture read by the background reader arrived (result null: the read
  // gave nothing yet). The display takes the pictures it adds to the paint
  // manager out of the result (their addresses become 0); the rest stays
  // the caller's.
  void ReloadImage(const std::u16string& path, ProtoValueCount* result);
  void ReloadEmotion(int number);
  void StopAudioPlay();
  // Links: the prefixes, the next link in a text (its start, or null; the
  // prefix found and the link's length), and marking the links of the
  // paragraphs that ask for it.
  void InitUrlList();
  const char16_t* NextUrlLink(const char16_t* text, std::u16string* prefix, int* length) const;
  void UpdateLink();
  const std::map<int, LinkInfo>& GetLinkMap() const { return m_linkMap; }

  // Operations on shown messages by message key (0 does nothing), made
  // without undo. Each moves the later records by what it added or removed.
  void GetParaContent(int msgKey, ContentList& list);
  virtual void UpdateAllParaConfirm(int oldState, int newState);
  virtual void UpdateParaConfirm(int msgKey, int oldState, int newState);
  void RemovePara(int msgKey, bool relayout);
  void RemoveUserName(int msgKey, bool relayout);
  // Shows the recognised words under a voice bubble (again: replaces them).
  void AudioParaToWords(int msgKey, const std::u16string& words, bool relayout);
  void AudioParaToWords(const std::u16string& hash, const std::u16string& words, bool relayout);
  void RemoveAudioWords(int msgKey, bool relayout);
  // A recalled voice message becomes a centred notice; length is the
  // text's length in positions.
  void UndoAudioPara(int msgKey, const std::u16string& text, int length, bool relayout);
  void UndoAudioChatMsg(const std::u16string& hash, const std::u16string& text, bool unused);
  void SetRedWarnVisible(int msgKey, bool visible, bool unused);
  bool IsRedWarnVisible(int msgKey) const;
  std::u16string GetAudioParaHash(int msgKey);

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
  // The mirror's positions start .. start + removedLength become inserted.
  void ReplaceMirror(int start, int removedLength, ContentList& inserted);
  // The record of a caret position: the first from *from that reaches it.
  const ParaInfo* FindPara(int caret, std::list<ParaInfo>::const_iterator* from) const;
  // Where FindPara starts for an insertion at caret: the first record that
  // can reach it.
  std::list<ParaInfo>::const_iterator FirstParaFrom(int caret) const;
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
  // Display helpers.
  int EditWidth() const;
  float Points(float pixels) const;
  // `text` holds the text from `base` on.
  int WidestLine(const ParaInfo& para, const std::u16string& text, int base, int end, int widest) const;
  void FormatPara(DuiLib::ITextDocument* doc, ParaInfo& para, const std::u16string& text, int base, int editWidth);
  // widest: the paragraph's widest line (WidestLine), measured before any
  // alignment changed the layout.
  void AlignPara(DuiLib::ITextDocument* doc, const ParaInfo& para, int end, float widest, int editWidth);
  void LayoutObjects(int from);
  // A layout pass over the records from index `from` on; those before keep
  // what the last pass gave them.
  void LayOut(std::size_t from);
  // Where a queued pass starts: after the records of the last pass when
  // nothing but messages written at the end came since, else 0.
  std::size_t FirstNewRecord() const;
  // Places bubbles, heads and buttons of the records near the view that
  // are not placed for the current layout; those far from it wait until they
  // come near, so a paint costs what is in view, not what is above it.
  void PlaceNearView();
  void PlaceRecord(ParaInfo& para, const RECT& edit, int length);
  // Window lines within a view's height of the view, widened by `above` and
  // `below` pixels: [top, bottom].
  std::pair<LONG, LONG> BandNearView(LONG above, LONG below) const;
  // A record's text lies wholly above `top`, or starts below `bottom`.
  bool IsAbove(const ParaInfo& para, int length, LONG top) const;
  bool IsBelow(const ParaInfo& para, LONG bottom) const;
  bool IsPlaced(const ParaInfo& para) const { return para.placedLayout == m_placedLayout; }
  // Window client point at the bottom of the line that holds a position.
  POINT LineBottomOf(DuiLib::ITextDocument* doc, int pos);
  void PlaceBubble(ParaInfo& para, const RECT& edit, int widest, POINT p1, POINT p2);
  void PlaceHead(ParaInfo& para, const RECT& edit, POINT p1);
  void PlaceVoiceControls(ParaInfo& para);
  void PlaceBottomTip(int height);
  // Writes text at the selection, every unit one position.
  void InsertText(const std::u16string& text, bool canUndo);
  // Moves what the paint placed by the scroll since then.
  void FollowScroll();
  // A paint looks at the children of the records near the paint rectangle
  // and at those no record holds, not at all.
  bool ChildrenToPaint(const RECT& rcPaint, std::vector<DuiLib::CControlUI*>& children) override;
  // Deletes characters (or replaces them) without undo and without the mirror's limits.
  void ReplaceRange(int start, int end, const std::u16string& text);
  void RemoveControls(ParaInfo& para, bool deleteOrphans);
  void SetVoiceState(const ParaInfo& para, int from, int to);
  void KeepView(int before);

  std::list<ParaInfo> m_paraList;
  ContentList m_mirror;
  int m_mirrorLength = 0;  // GetContentListLength(m_mirror), kept as it changes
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
  int m_putting = 0;       // inside ReplaceSelList: ReplaceSel is the rich edit's alone
  std::set<CBaseOleObject*> m_objects;  // objects that hold this control as owner
  bool m_layoutDirty = false;
  bool m_layoutPending = false;
  // Reaches this control from a queued layout task; cleared when it goes.
  CRefPtr<LayoutSoonToken> m_layoutSoon;
  bool m_scrollToEnd = false;
  RECT m_laidOut{0, 0, 0, 0};  // rectangle of the last layout pass
  // What the last layout pass covered: the records (from the first), the
  // text's length and the text area's width then (0: no pass yet).
  std::size_t m_laidRecords = 0;
  int m_laidLength = 0;
  int m_laidWidth = 0;
  std::uint64_t m_placedLayout = 1;  // the layout records are placed for; a whole pass moves on
  int m_placedScroll = 0;  // scroll position the paint placed the children at
  // Child order for the paint: a number that grows with the index among
  // the children (renumbered when one goes in before the last). A tree: a
  // hash of every bubble and head would rehash them all as it grows.
  std::map<const DuiLib::CControlUI*, std::uint64_t> m_childOrder;
  std::uint64_t m_nextChildOrder = 0;
  bool m_childOrderStale = false;
  // Children no record holds (records' are added while placing), pictures'
  // layouts left out: the objects paint them, not the paint of children.
  std::vector<DuiLib::CControlUI*> m_looseChildren;
  bool m_placing = false;
  bool m_layingOut = false;  // inside a layout pass
  DuiLib::CVerticalLayoutUI* m_bottomTip = nullptr;  // child, made on first use
  DuiLib::CButtonUI* m_bottomTipText = nullptr;
  std::u16string m_bottomTipCaption;
  std::u16string m_moreCaption;
  std::vector<std::u16string> m_urlPrefixes;
  std::map<int, LinkInfo> m_linkMap;
};
