#include "richedit/UIRichEditEx.h"

#include <algorithm>
#include <filesystem>

#include "richedit/ContentList.h"
#include "richedit/OleControls.h"
#include "richedit/OleObjects.h"
#include "richedit/PictureOleObject.h"
#include "richedit/ReadFileMgr.h"
#include "setvara/TVPathMgr.h"
#include "uikit/PaintManagerUI.h"
#include "uikit/RenderEngine.h"

template class CRefNonThreadSafeBase<EditAction>;
template class CRefThreadSafeBase<LayoutSoonToken>;

using namespace DuiLib;

namespace {

int g_serialCounter = 0;

constexpr int kNotifyText = 1;
constexpr int kNotifyEmotion = 2;
constexpr int kNotifyPicture = 3;
constexpr int kAtExtraHeight = 5;
constexpr int kAtTextMargin = 2;

// Items that the rich edit shows as nothing cannot take a position.
bool TakesPosition(ContentBase* item) {
  switch (item->m_type) {
    case ContentBase::kString:
    case ContentBase::kDefaultEmotion:
    case ContentBase::kEmoji:
    case ContentBase::kAtUsers:
    case ContentBase::kAudio:
    case ContentBase::kGroupNotice:
    case ContentBase::kMoreContent:
    case ContentBase::kTimeLine:
    case ContentBase::kHideText:
    case ContentBase::kHistory:
      return true;
    case ContentBase::kImage:
      return !static_cast<ContentImage*>(item)->m_localPath.empty();
    default:
      return false;
  }
}

// The text engine keeps CR LF as one break; the mirror counts one position
// per unit, so inserted text carries LF alone.
CRefPtr<ContentBase> WithoutCrLf(const CRefPtr<ContentBase>& item) {
  if (item->m_type != ContentBase::kString) return item;
  auto* text = static_cast<ContentString*>(item.get());
  if (text->m_text.find(u"\r\n") == std::u16string::npos) return item;
  std::u16string s;
  s.reserve(text->m_text.size());
  for (size_t i = 0; i < text->m_text.size(); ++i)
    if (!(text->m_text[i] == u'\r' && i + 1 < text->m_text.size() && text->m_text[i + 1] == u'\n')) s += text->m_text[i];
  if (dynamic_cast<ContentAudioText*>(text)) return new ContentAudioText(s);
  return new ContentString(s);
}

// Takes items off the end until the excess of kind is gone.
void TrimCount(ContentList& inserted, int excess, int type) {
  while (excess > 0 && !inserted.empty()) {
    if (inserted.back()->m_type == type) --excess;
    inserted.pop_back();
  }
}

}  // namespace

CRichEditExUI::CRichEditExUI() : m_limitText(CRichEditUI::GetLimitText()), m_serialNumber(++g_serialCounter) {}

CRichEditExUI::~CRichEditExUI() {
  if (m_layoutSoon) m_layoutSoon->owner = nullptr;
  // Objects outlive this part of the control (the base's text holds them):
  // they must not reach back into it, and their layouts go with the children.
  for (CBaseOleObject* object : std::set<CBaseOleObject*>(m_objects)) object->OwnerGone();
  m_objects.clear();
  m_oleMap.clear();
  RemoveAll();
  if (m_pManager) m_pManager->RemoveMessageFilter(this);
}

LPCTSTR CRichEditExUI::GetClass() const { return CRichEditUI::GetClass(); }
void* CRichEditExUI::GetInterface(LPCTSTR pstrName) { return CRichEditUI::GetInterface(pstrName); }
int CRichEditExUI::GetLineHeight() const { return CRichEditUI::GetLineHeight(); }

void CRichEditExUI::SetUndoLimitEx(unsigned limit) { m_undoLimit = limit; }
unsigned CRichEditExUI::GetUndoLimitEx() const { return m_undoLimit; }
int CRichEditExUI::GetUndoBufferSize() const { return static_cast<int>(m_undoList.size()); }
int CRichEditExUI::GetRedoBufferSize() const { return static_cast<int>(m_redoList.size()); }

bool CRichEditExUI::IsReadOnly() const { return m_readOnly; }
void CRichEditExUI::SetReadOnly(bool bReadOnly) {
  m_readOnly = bReadOnly;
  CRichEditUI::SetReadOnly(bReadOnly);
}

void CRichEditExUI::SetLimitText(int iChars) {
  m_limitText = iChars;
  TxSendMessage(EM_EXLIMITTEXT, 0, 2 * static_cast<LPARAM>(iChars), nullptr);
}

void CRichEditExUI::KeepOleObject(CBaseOleObject* object) { m_objects.insert(object); }

void CRichEditExUI::ForgetOleObject(CBaseOleObject* object) {
  m_objects.erase(object);
  for (auto it = m_oleMap.begin(); it != m_oleMap.end();) {
    if (it->second == object) it = m_oleMap.erase(it);
    else ++it;
  }
}

// Content access.
void CRichEditExUI::GetAllContent(ContentList& list) { list = m_mirror; }

void CRichEditExUI::GetContent(int start, int end, ContentList& list) {
  list.clear();
  if (start < 0 || end > GetTextLength()) return;
  CopySubContentList(m_mirror, list, start, end - start);
}

void CRichEditExUI::ClampedSel(long& start, long& end) {
  GetSel(start, end);
  const long length = GetTextLength();
  if (end > length) {
    end = length;
    SetSel(start, end);
  }
}

void CRichEditExUI::GetSelContent(ContentList& list) {
  long start, end;
  ClampedSel(start, end);
  if (start != end) CopySubContentList(m_mirror, list, static_cast<int>(start), static_cast<int>(end - start));
}

CDuiString CRichEditExUI::GetSelText() const {
  long start, end;
  GetSel(start, end);
  ContentList items;
  CopySubContentList(const_cast<ContentList&>(m_mirror), items, static_cast<int>(start), static_cast<int>(end - start));
  std::u16string text;
  GetContentListText(items, text);
  return CDuiString(text);
}

// Editing.
void CRichEditExUI::ReplaceSelWith(CRefPtr<ContentBase> item, bool canUndo, bool clamp) {
  long start, end;
  if (clamp) ClampedSel(start, end);
  else GetSel(start, end);
  CRefPtr<EditAction> action = new EditAction;
  action->m_start = static_cast<int>(start);
  CopySubContentList(m_mirror, action->m_removed, static_cast<int>(start), static_cast<int>(end - start));
  if (item) action->m_inserted.push_back(item);
  DoAction(action, canUndo);
}

void CRichEditExUI::ActionReplaceText(const std::u16string& text, bool canUndo) {
  // Enter is one line-feed action like any other text: the caret ends at
  // the start of the new line.
  ReplaceSelWith(text.empty() ? nullptr : new ContentString(text), canUndo);
}

void CRichEditExUI::ActionReplaceEmotion(int emotion, bool canUndo) {
  auto* item = new ContentDefaultEmotion;
  item->SetEmotionNum(emotion);
  ReplaceSelWith(item, canUndo);
}

void CRichEditExUI::ActionReplaceAt(unsigned userId, const std::u16string& name, unsigned color,
                                    const std::u16string& bkImage, bool canUndo) {
  auto* item = new ContentAtUsers;
  item->SetName(name);
  item->m_userId = userId;
  item->m_textColor = color;
  item->m_bkImage = bkImage;
  ReplaceSelWith(item, canUndo);
}

void CRichEditExUI::ActionReplaceAudio(bool canUndo) { ReplaceSelWith(new ContentAudio, canUndo); }

void CRichEditExUI::ActionReplaceImage(const std::u16string& localPath, const std::u16string& hash,
                                       const std::u16string& ext, bool canUndo) {
  auto* item = new ContentImage;
  item->m_localPath = localPath;
  item->m_hash = hash;
  item->m_ext = ext;
  ReplaceSelWith(item, canUndo);
}

void CRichEditExUI::ReplaceContent(ContentList& list) {
  long start, end;
  GetSel(start, end);
  CRefPtr<EditAction> action = new EditAction;
  action->m_start = static_cast<int>(start);
  CopySubContentList(m_mirror, action->m_removed, static_cast<int>(start), static_cast<int>(end - start));
  action->m_inserted = list;
  DoAction(action, true);
}

void CRichEditExUI::Notify(int limit) {
  if (m_pManager) m_pManager->SendNotify(this, u"richeditexnotify", static_cast<WPARAM>(limit));
}

namespace {

// What the limits count, in one walk over a list.
struct Tally {
  int gbk = 0;
  int emotions = 0;
  int pictures = 0;
};

Tally TallyOf(const ContentList& list) {
  Tally t;
  for (const auto& item : list) {
    t.gbk += item->GetContentGbkLength();
    if (item->m_type == ContentBase::kDefaultEmotion) ++t.emotions;
    else if (item->m_type == ContentBase::kImage) ++t.pictures;
  }
  return t;
}

}  // namespace

void CRichEditExUI::ApplyLimits(EditAction& action) {
  const Tally mirror = TallyOf(m_mirror);
  const Tally removed = TallyOf(action.m_removed);
  const int budget = 2 * GetLimitText();
  int inserted = GetContentListGbkLength(action.m_inserted);
  if (mirror.gbk + inserted - removed.gbk > budget) {
    Notify(kNotifyText);
    inserted = std::max(0, removed.gbk + budget - mirror.gbk);
  }
  ContentList kept;
  CopySubContentGbkList(action.m_inserted, kept, inserted);
  action.m_inserted.swap(kept);

  const Tally added = TallyOf(action.m_inserted);
  const int emotions = mirror.emotions + added.emotions - removed.emotions;
  if (emotions > m_limitEmotion) {
    TrimCount(action.m_inserted, emotions - m_limitEmotion, ContentBase::kDefaultEmotion);
    Notify(kNotifyEmotion);
  }
  const int pictures = mirror.pictures + GetContentListContentNum(action.m_inserted, ContentBase::kImage) -
                       removed.pictures;
  if (pictures > m_limitPicture) {
    TrimCount(action.m_inserted, pictures - m_limitPicture, ContentBase::kImage);
    Notify(kNotifyPicture);
  }
}

void CRichEditExUI::DoAction(CRefPtr<EditAction> action, bool canUndo) {
  m_dragOut = false;
  if (!action) return;
  const int start = action->m_start;
  const int removedLength = GetContentListLength(action->m_removed);
  if (GetTextLength() < start) return;

  ContentList usable;
  for (const auto& item : action->m_inserted)
    if (TakesPosition(item.get())) usable.push_back(WithoutCrLf(item));
  action->m_inserted.swap(usable);
  // The limits bound what a user may type, paste or drop. A read-only
  // display holds what the program writes into it, every message whole
  // however long the conversation grows.
  if (!m_readOnly) ApplyLimits(*action);
  const int insertedLength = GetContentListLength(action->m_inserted);

  ReplaceMirror(start, removedLength, action->m_inserted);

  SetSel(start, start + removedLength);
  ReplaceSelList(action->m_inserted, canUndo);
  SetSel(start + insertedLength, start + insertedLength);

  m_redoList.clear();
  if (canUndo && !m_readOnly) {
    m_undoList.push_back(action);
    if (m_undoList.size() > m_undoLimit) m_undoList.pop_front();
  }
  EmptyUndoBuffer();
  m_hashPos = -1;
}

void CRichEditExUI::ReplaceSel(LPCTSTR lpszNewText, bool bCanUndo) {
  long start, end;
  GetSel(start, end);
  // The kit removes what was moved out by a drag this way: as an edit of
  // the content, so that the mirror follows and it can be undone.
  if (m_dragOut && (!lpszNewText || !*lpszNewText) && start == m_dragStart && end == m_dragEnd && start != end) {
    m_dragOut = false;
    ActionReplaceText(u"", true);
    return;
  }
  // From outside the control the text is content like any other edit: the
  // mirror must follow, or what is sent is not what is shown.
  if (m_putting == 0) return ActionReplaceText(lpszNewText ? lpszNewText : u"", bCanUndo);
  m_oleMap.erase(m_oleMap.lower_bound(static_cast<int>(start)), m_oleMap.upper_bound(static_cast<int>(end)));
  CRichEditUI::ReplaceSel(lpszNewText, bCanUndo);
}

void CRichEditExUI::ReplaceMirror(int start, int removedLength, ContentList& inserted) {
  // A message written at the end, the display's every message, is put on
  // the end without a walk over what is shown.
  if (start == m_mirrorLength && removedLength == 0) {
    m_mirror.insert(m_mirror.end(), inserted.begin(), inserted.end());
    m_mirrorLength += GetContentListLength(inserted);
    return;
  }
  RemoveSubContentList(m_mirror, start, removedLength);
  InsertSubContentList(m_mirror, inserted, start);
  m_mirrorLength = GetContentListLength(m_mirror);
}

const ParaInfo* CRichEditExUI::FindPara(int caret, std::list<ParaInfo>::const_iterator* from) const {
  for (auto it = *from; it != m_paraList.end(); ++it) {
    if (it->lastPos < 0 || it->lastPos >= caret) {
      *from = it;
      return &*it;
    }
  }
  *from = m_paraList.end();
  return nullptr;
}

std::list<ParaInfo>::const_iterator CRichEditExUI::FirstParaFrom(int caret) const {
  // Records stand in display order, so those reaching the caret are the
  // last ones: the search starts from the end, where messages are written.
  auto it = m_paraList.cend();
  while (it != m_paraList.cbegin()) {
    auto before = std::prev(it);
    if (before->lastPos >= 0 && before->lastPos < caret) break;
    it = before;
  }
  return it;
}

void CRichEditExUI::ReplaceSelList(ContentList& list, bool canUndo) {
  ++m_putting;
  struct Done {
    int& putting;
    ~Done() { --putting; }
  } done{m_putting};
  ReplaceSel(u"", canUndo);
  long first, firstEnd;
  GetSel(first, firstEnd);
  auto paraFrom = FirstParaFrom(static_cast<int>(first));
  // Texts in a row go in as one: each insertion lays the text out again.
  std::u16string texts;
  for (auto it = list.begin(); it != list.end(); ++it) {
    if ((*it)->m_type == ContentBase::kString) {
      // A CR ending one and an LF starting the next stay two breaks:
      // InsertText writes them apart.
      texts += static_cast<ContentString*>(it->get())->m_text;
      const auto next = std::next(it);
      if (next != list.end() && (*next)->m_type == ContentBase::kString) continue;
      InsertText(texts, canUndo);
      texts.clear();
      continue;
    }
    long caret, end;
    GetSel(caret, end);
    InsertItem(it->get(), FindPara(static_cast<int>(caret), &paraFrom), canUndo);
  }
}

void CRichEditExUI::InsertText(const std::u16string& text, bool canUndo) {
  // Each unit one position: a CR that ends one piece and an LF that
  // starts the next must not become a single break.
  size_t from = 0;
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == u'\r' && text[i + 1] == u'\n') {
      ReplaceSel(text.substr(from, i + 1 - from).c_str(), canUndo);
      from = i + 1;
    }
  }
  if (from < text.size()) ReplaceSel(text.substr(from).c_str(), canUndo);
}

bool CRichEditExUI::PutObject(CBaseOleObject* object) {
  // Our own reference for the call: a refused object is freed on release.
  object->AddRef();
  const bool ok = object->Insert2RichEdit(GetRichEditOle(), this, 0);
  object->Release();
  return ok;
}

void CRichEditExUI::InsertItem(ContentBase* item, const ParaInfo* para, bool canUndo) {
  long caret, end;
  GetSel(caret, end);
  const int at = static_cast<int>(caret);
  auto indents = [para](CPictureOleObject* picture) {
    if (para) picture->SetIndents(static_cast<int>(para->leftIndent), static_cast<int>(para->rightIndent));
  };
  switch (item->m_type) {
    case ContentBase::kString:
      InsertText(static_cast<ContentString*>(item)->m_text, canUndo);
      return;
    case ContentBase::kDefaultEmotion: {
      auto* picture = new CPictureOleObject;
      picture->SetUniqueFlag(quillon::kFlagEmotion);
      indents(picture);
      picture->SetEmotionId(static_cast<ContentDefaultEmotion*>(item)->GetEmotionNum(), m_pManager);
      if (PutObject(picture)) m_oleMap[at] = picture;
      return;
    }
    case ContentBase::kEmoji: {
      auto* picture = new CPictureOleObject;
      picture->SetUniqueFlag(quillon::kFlagEmoji);
      indents(picture);
      picture->SetPictureFile(CTVPathMgr::Instance().GetEmojiPath(static_cast<ContentEmoji*>(item)->m_text));
      picture->SetIsLoadingImage(false);
      if (PutObject(picture)) m_oleMap[at] = picture;
      return;
    }
    case ContentBase::kImage:
      InsertImage(static_cast<ContentImage*>(item), para);
      return;
    case ContentBase::kMoreContent:
      PutObject(new CMoreContentOle);
      return;
    case ContentBase::kHistory:
      PutObject(new CHistoryContentOle);
      return;
    case ContentBase::kTimeLine:
      PutObject(new CTimeLineOle(static_cast<ContentTimeLine*>(item)->m_text));
      return;
    case ContentBase::kHideText:
      PutObject(new CEmptyOle);
      return;
    case ContentBase::kAtUsers: {
      auto* source = static_cast<ContentAtUsers*>(item);
      auto* at = new CAtOle;
      at->SetUserId(source->m_userId);
      at->SetText(u"@" + source->GetName());
      at->SetBkImage(source->m_bkImage);
      at->SetFontColor(source->m_textColor);
      SIZE text{0, 0};
      if (m_pManager)
        text = CRenderEngine::GetTextSize(m_pManager->GetPaintDC(), m_pManager, at->GetText().c_str(), GetFont(),
                                          DT_SINGLELINE);
      // The button keeps a 2-pixel text margin on the right: without room
      // for it the name would end in an ellipsis.
      at->SetSize(text.cx + kAtTextMargin, text.cy + kAtExtraHeight);
      PutObject(at);
      return;
    }
    case ContentBase::kAudio: {
      auto* source = static_cast<ContentAudio*>(item);
      auto* audio = new CAudioOle;
      audio->m_msgKey = source->m_msgKey;
      audio->m_file = source->m_file;
      audio->m_hash = source->m_hash;
      audio->m_duration = source->m_time;
      audio->m_extra = source->m_extra;
      audio->m_state = source->m_state;
      PutObject(audio);
      return;
    }
    case ContentBase::kGroupNotice: {
      auto* source = static_cast<ContentGroupNotice*>(item);
      auto* notice = new CGroupNoticeOle;
      notice->m_msgKey = source->m_msgKey;
      notice->m_title = source->m_title;
      notice->m_content = source->m_content;
      notice->m_type = source->m_noticeType;
      notice->m_dlgType = source->m_dlgType;
      PutObject(notice);
      return;
    }
    default:
      return;  // bubbles and unknown kinds show as nothing
  }
}

void CRichEditExUI::InsertImage(ContentImage* image, const ParaInfo* para) {
  if (image->m_localPath.empty()) return;
  long caret, end;
  GetSel(caret, end);
  const std::u16string& path = image->m_localPath;
  auto* picture = new CPictureOleObject;
  picture->SetUniqueFlag(quillon::kFlagImage);
  if (para) picture->SetIndents(static_cast<int>(para->leftIndent), static_cast<int>(para->rightIndent));
  picture->SetPictureFile(CDuiString(path));
  picture->SetLoadingImage(CDuiString(CTVPathMgr::Instance().GetCommonLoadingImagePath()));
  picture->SetFailImage(CDuiString(CTVPathMgr::Instance().GetCommonFailedImagePath()));
  std::error_code ec;
  const bool exists = std::filesystem::is_regular_file(std::filesystem::path(path), ec);
  if (m_readOnly) {
    if (m_pManager && m_pManager->GetxImage(CDuiString(path)) && m_pManager->GetImage(CDuiString(path))) {
      m_imageMap[image->m_msgKey] = path;
      picture->SetIsLoadingImage(false);
    } else {
      if (exists && m_readNotify)
        CReadFileMgr::Instance().ReadFile(m_readNotify, path, CReadFileMgr::kReadXImage | CReadFileMgr::kReadImageInfo,
                                          u"");
      m_imageLoadPending = true;
    }
  } else if (exists) {
    m_imageMap[image->m_msgKey] = path;
    if (m_pManager) {
      m_pManager->AddxImage(CDuiString(path));
      m_pManager->AddImage(CDuiString(path));
    }
    picture->SetIsLoadingImage(false);
  }
  if (PutObject(picture)) m_oleMap[static_cast<int>(caret)] = picture;
}

// Object map.
void CRichEditExUI::RecountOleMap(int from) {
  m_oleMap.erase(m_oleMap.lower_bound(from), m_oleMap.end());
  IRichEditOle* ole = GetRichEditOle();
  if (!ole) return;
  const LONG count = ole->GetObjectCount();
  // Objects stand in text order: the first at `from` or after is found by halves.
  auto positionOf = [ole](LONG i) {
    REOBJECT re{};
    re.cbStruct = sizeof(re);
    return FAILED(ole->GetObject(i, &re, REO_GETOBJ_NO_INTERFACES)) ? -1 : re.cp;
  };
  LONG low = 0, high = count;
  while (from > 0 && low < high) {
    const LONG middle = low + (high - low) / 2;
    if (positionOf(middle) < from) low = middle + 1;
    else high = middle;
  }
  std::vector<std::pair<int, DWORD>> changed;  // position, user value
  for (LONG i = low; i < count; ++i) {
    REOBJECT re{};
    re.cbStruct = sizeof(re);
    if (FAILED(ole->GetObject(i, &re, REO_GETOBJ_ALL_INTERFACES))) continue;
    auto* object = dynamic_cast<CBaseOleObject*>(re.poleobj);
    if (re.poleobj) re.poleobj->Release();
    if (re.pstg) re.pstg->Release();
    if (re.polesite) re.polesite->Release();
    if (!object) continue;
    m_oleMap[re.cp] = object;
    if (object->GetKind() != CBaseOleObject::kTimeLine && object->GetKind() != CBaseOleObject::kPicture) continue;
    SIZE now{0, 0};
    object->GetOleSize(&now, false);
    if (now.cx != object->GetWidth() || now.cy != object->GetHeight()) changed.emplace_back(re.cp, re.dwUser);
  }
  if (changed.empty()) return;

  long selStart, selEnd;
  GetSel(selStart, selEnd);
  for (const auto& [pos, user] : changed) {
    CBaseOleObject* old = m_oleMap[pos];
    CBaseOleObject* fresh = nullptr;
    if (old->GetKind() == CBaseOleObject::kTimeLine) {
      fresh = new CTimeLineOle(static_cast<CTimeLineOle*>(old)->GetTimeText());
    } else {
      auto* picture = new CPictureOleObject;
      picture->AssignFrom(*static_cast<CPictureOleObject*>(old));
      fresh = picture;
    }
    COleLayout* layout = old->DetachLayout();
    if (layout && !layout->GetParent()) Add(layout);
    fresh->AttachLayout(layout);
    SetSel(pos, pos + 1);
    fresh->AddRef();
    const bool ok = fresh->Insert2RichEdit(ole, this, user);
    if (ok) m_oleMap[pos] = fresh;
    else m_oleMap.erase(pos);
    fresh->Release();
  }
  // The replaced objects wait in the text engine's undo, which nothing uses.
  EmptyUndoBuffer();
  SetSel(selStart, selEnd);
}

void CRichEditExUI::Clear() {
  SetSelAll();
  ActionReplaceText(u"", true);
  // The display's bubbles, heads and buttons go with their records.
  for (ParaInfo& para : m_paraList) RemoveControls(para, true);
  m_paraList.clear();
  m_mirror.clear();
  m_mirrorLength = 0;
  m_redoList.clear();
  m_undoList.clear();
  for (int i = 0; i < GetCount(); ++i) GetItemAt(i)->SetVisible(false);
  m_hashPos = -1;
  CRichEditUI::Clear();  // the base forgets the object under the pointer
}

// Undo and redo.
bool CRichEditExUI::Replay(EditAction& action, bool undo) {
  m_dragOut = false;
  if (GetTextLength() < action.m_start) return false;
  ContentList& gone = undo ? action.m_inserted : action.m_removed;
  ContentList& back = undo ? action.m_removed : action.m_inserted;
  const int goneLength = GetContentListLength(gone);
  ReplaceMirror(action.m_start, goneLength, back);
  SetSel(action.m_start, action.m_start + goneLength);
  ReplaceSelList(back, true);
  // Objects taken out by the replay would otherwise wait, with their
  // controls, in an undo buffer nothing reads.
  EmptyUndoBuffer();
  m_hashPos = -1;
  return true;
}

bool CRichEditExUI::UndoAction(CRefPtr<EditAction> action) {
  if (!Replay(*action, true)) return false;
  m_undoList.pop_back();
  m_redoList.push_back(action);
  return true;
}

bool CRichEditExUI::RedoAction(CRefPtr<EditAction> action) {
  if (!Replay(*action, false)) return false;
  m_undoList.push_back(action);
  return true;
}

bool CRichEditExUI::Undo() {
  if (m_readOnly) return false;
  if (!m_undoList.empty()) UndoAction(m_undoList.back());
  return true;
}

bool CRichEditExUI::Redo() {
  if (m_readOnly) return false;
  if (!m_redoList.empty()) {
    CRefPtr<EditAction> action = m_redoList.back();
    // An entry that could not be replayed stays, as with undo.
    if (RedoAction(action)) m_redoList.pop_back();
  }
  return true;
}
