// Operations on messages already shown in the display, by message key.
// Each edit is made without undo and moves the later paragraph records by
// the characters it added or removed, so that they stay on their text.
#include "richedit/UIRichEditEx.h"

#include <algorithm>

#include "richedit/ContentList.h"
#include "richedit/OleControls.h"
#include "richedit/OleObjects.h"
#include "runtime/TraceLogger.h"
#include "setvara/TVPathMgr.h"

using namespace DuiLib;

namespace {

// Most methods that change text walk m_paraList from front to back with a running shift, and
// correct each record by it before using its positions, because earlier edits in the same pass
// have already moved the text. ReplaceRange makes the edits, changing m_mirror and the control's
// text over the same range so that one position serves both. A matching record is then updated or
// erased, and its controls or voice objects follow. With relayout false the layout step is
// skipped, which lets a caller make several edits before one UpdateLayout.
constexpr int kWordsOffset = 2;  // the voice object and its line end come before the words
constexpr int kNearEnd = 100;    // closer than this to the end, new words scroll into view
constexpr int kAudioNormal = 1;
constexpr int kAudioWords = 3;

// A last position of -1 means the end wherever it stands: it does not move.
void ShiftBack(ParaInfo& para, int shift) {
  // A positive shift means characters were removed earlier, a negative one that they were added. A
  // paragraph at 20 to 29 goes to 15 to 24 with shift 5, and to 25 to 34 with shift -5.
  para.firstPos -= shift;
  if (para.lastPos >= 0) para.lastPos -= shift;
}

std::u16string WithoutCr(const std::u16string& text) {
  std::u16string out;
  out.reserve(text.size());
  // A CR is dropped only when an LF follows it, so "a\r\nb" becomes three characters and a lone CR
  // stays. Callers work out positions from the size of this result.
  for (size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')) out += text[i];
  return out;
}

CDuiString VoiceBubble(const ParaInfo& para) {
  CTVPathMgr& paths = CTVPathMgr::Instance();
  return CDuiString(para.kind == 0 ? paths.GetAudioBubbleLeft() : paths.GetAudioBubbleRight());
}

// The bubble around a voice clip with words under it.
void UseVoiceBubble(ParaInfo& para) {
  para.bubbleImage = VoiceBubble(para);
  para.bubblePadding.left = 10;
  para.bubblePadding.top = 12;
  para.bubblePadding.bottom = 12;
}

// Items 2, 3 and 4 of a voice object's row: the playing animation, the
// duration and the line that stands in for the animation beside words.
void ShowVoiceRow(CAudioOle* audio, bool words) {
  COleLayout* layout = audio->GetLayout();
  auto* row = layout && layout->GetCount() > 0 ? dynamic_cast<CContainerUI*>(layout->GetItemAt(0)) : nullptr;
  // A row that is not built yet, or has fewer than five items, is left as it is, since items 2 to
  // 4 are used without a null check.
  if (!row || row->GetCount() < 5) return;
  const bool playing = audio->IsPlaying();
  // Without words the animation and the duration both show. With words, the duration shows while
  // the clip is idle and the animation replaces it during playback.
  row->GetItemAt(2)->SetVisible(!words || playing);
  row->GetItemAt(3)->SetVisible(!words || !playing);
  row->GetItemAt(4)->SetVisible(words);
}

}  // namespace

void CRichEditExUI::ReplaceRange(int start, int end, const std::u16string& text) {
  const int length = GetTextLength();
  // The start is clamped first because it is the lower bound for the end. In a text of length 10,
  // the range 8 to 3 becomes 8 to 8, a plain insertion.
  start = std::clamp(start, 0, length);
  end = std::clamp(end, start, length);
  ContentList inserted;
  if (!text.empty()) inserted.push_back(new ContentString(text));
  // The display's history is not cut by the input limits.
  ReplaceMirror(start, end - start, inserted);
  // ReplaceSelList works on the selection, so the range has to be selected first. An empty list
  // deletes it.
  SetSel(start, end);
  ReplaceSelList(inserted, false);
  EmptyUndoBuffer();
}

// The paragraph's voice items in state from, and their shown objects, go to
// state to; the objects show the line beside words or the animation.
void CRichEditExUI::SetVoiceState(const ParaInfo& para, int from, int to) {
  ContentList items;
  CopySubContentList(m_mirror, items, para.firstPos, para.EndIn(GetTextLength()) - para.firstPos);
  for (const auto& item : items) {
    if (item->m_type != ContentBase::kAudio) continue;
    auto* audio = static_cast<ContentAudio*>(item.get());
    // An item in any other state is passed over along with its shown objects, so a repeated call
    // changes nothing.
    if (audio->m_state != from) continue;
    audio->m_state = to;
    for (const auto& [pos, object] : m_oleMap) {
      auto* shown = dynamic_cast<CAudioOle*>(object);
      // The same clip can be shown in several messages, so the hash alone is not enough: without
      // the key, their objects would change too.
      if (!shown || shown->m_hash != audio->m_hash || shown->m_msgKey != audio->m_msgKey) continue;
      shown->m_state = to;
      ShowVoiceRow(shown, to == kAudioWords);
    }
  }
}

void CRichEditExUI::RemoveControls(ParaInfo& para, bool deleteOrphans) {
  // The slots are typed as pointers to the base class so that one loop can clear them all. Each is
  // set to null before its control goes, so the record keeps no pointer to a removed control.
  for (CControlUI** slot :
       {reinterpret_cast<CControlUI**>(&para.headButton), reinterpret_cast<CControlUI**>(&para.resendButton),
        &para.bubble, reinterpret_cast<CControlUI**>(&para.wordsButton),
        reinterpret_cast<CControlUI**>(&para.unplayedMark), reinterpret_cast<CControlUI**>(&para.converting)}) {
    CControlUI* control = *slot;
    *slot = nullptr;
    if (!control) continue;
    // A child of this control or of another container is removed by its parent. What has no such
    // parent is deleted only on request, and the resend button not even then.
    if (control->GetParent() == this) Remove(control);
    else if (auto* parent = dynamic_cast<CContainerUI*>(control->GetParent())) parent->Remove(control);
    else if (deleteOrphans && slot != reinterpret_cast<CControlUI**>(&para.resendButton)) delete control;
  }
}

void CRichEditExUI::GetParaContent(int msgKey, ContentList& list) {
  const int length = GetTextLength();
  for (const ParaInfo& para : m_paraList) {
    if (para.msgKey != msgKey || para.contentFlag != 1) continue;
    // The paragraph's end character is not part of the message.
    const int count = para.EndIn(length) - 1 - para.firstPos;
    CopySubContentList(m_mirror, list, para.firstPos, count);
    // The filter runs over the whole list, so hidden text that the caller had put there before the
    // call goes as well.
    list.erase(std::remove_if(list.begin(), list.end(),
                              [](const CRefPtr<ContentBase>& item) { return item->m_type == ContentBase::kHideText; }),
               list.end());
    TraceLogger::Instance().Log(BaseLogger::kInfo, u"GetParaContent %d %d", para.firstPos, count);
  }
}

void CRichEditExUI::UpdateAllParaConfirm(int oldState, int newState) {
  for (ParaInfo& para : m_paraList)
    if (para.state == oldState) para.state = newState;
  // The scroll position is read before UpdateLayout, which can move it, and then handed to
  // KeepView.
  const int before = GetScrollPos().cy;
  UpdateLayout();
  KeepView(before);
}

void CRichEditExUI::UpdateParaConfirm(int msgKey, int oldState, int newState) {
  if (msgKey == 0) return;
  // Both key and old state must match, so a paragraph that has already gone on to another state is
  // not pulled back.
  for (ParaInfo& para : m_paraList)
    if (para.msgKey == msgKey && para.state == oldState) para.state = newState;
  const int before = GetScrollPos().cy;
  UpdateLayout();
  KeepView(before);
}

void CRichEditExUI::RemovePara(int msgKey, bool relayout) {
  if (msgKey == 0) return;
  int shift = 0;
  for (auto it = m_paraList.begin(); it != m_paraList.end();) {
    // The shift is applied before the key test, so that records of other messages move too. If 10
    // to 19 is removed, the record that began at 20 now begins at 10.
    ShiftBack(*it, shift);
    if (it->msgKey != msgKey) {
      ++it;
      continue;
    }
    // An open last position is resolved against the current length, which earlier removals in this
    // loop may have reduced.
    const int end = it->EndIn(GetTextLength());
    ReplaceRange(it->firstPos, end, u"");
    // This has to come before the erase, which destroys the record holding the pointers.
    RemoveControls(*it, true);
    shift += end - it->firstPos;
    it = m_paraList.erase(it);
  }
  if (relayout) UpdateLayout();
}

void CRichEditExUI::RemoveUserName(int msgKey, bool relayout) {
  if (msgKey == 0) return;
  int shift = 0;
  for (auto it = m_paraList.begin(); it != m_paraList.end();) {
    ShiftBack(*it, shift);
    // Only the name line goes; the message's other paragraphs stay and move up.
    if (it->msgKey != msgKey || !it->nameLine) {
      ++it;
      continue;
    }
    const int end = it->EndIn(GetTextLength());
    ReplaceRange(it->firstPos, end, u"");
    RemoveControls(*it, false);
    shift += end - it->firstPos;
    it = m_paraList.erase(it);
  }
  if (relayout) UpdateLayout();
}

void CRichEditExUI::AudioParaToWords(int msgKey, const std::u16string& rawWords, bool relayout) {
  if (msgKey == 0) return;
  const std::u16string words = WithoutCr(rawWords);
  RecountOleMap();
  int shift = 0;
  for (ParaInfo& para : m_paraList) {
    ShiftBack(para, shift);
    if (para.msgKey != msgKey || para.voiceFlag != 1) continue;
    const int length = GetTextLength();
    const int from = para.firstPos + kWordsOffset;
    // The range stops at the line end, which is kept. Words already there are replaced, not added
    // to.
    const int to = para.lastPos < 0 ? length : para.lastPos;
    if (from > to) continue;  // no line for words in this paragraph
    ReplaceRange(from, to, words);
    // With firstPos 10, lastPos 12 and five characters of words, from and to are both 12, grown is
    // 5 and lastPos becomes 17. The shift falls to -5, which moves later paragraphs forward by 5.
    const int grown = static_cast<int>(words.size()) - (to - from);
    if (para.lastPos >= 0) para.lastPos = from + static_cast<int>(words.size());
    shift -= grown;

    UseVoiceBubble(para);
    para.words = CDuiString(words);
    para.bubbleCorner.top = 30;
    para.bubbleCorner.bottom = 12;
    para.textColor = 0x333333;

    SetVoiceState(para, kAudioNormal, kAudioWords);
    // The mark is hidden, not removed, so SetRedWarnVisible can bring it back.
    if (para.unplayedMark) para.unplayedMark->SetVisible(false);
  }
  if (relayout) UpdateLayout();
  // The view follows only if it was near the end: a range of 1000 at position 950 leaves 50, which
  // is under the limit.
  if (GetScrollRange().cy - GetScrollPos().cy < kNearEnd) EndDown();
}

void CRichEditExUI::AudioParaToWords(const std::u16string& hash, const std::u16string& words, bool relayout) {
  for (const auto& item : m_mirror) {
    if (item->m_type == ContentBase::kAudio && static_cast<ContentAudio*>(item.get())->m_hash == hash) {
      AudioParaToWords(item->m_msgKey, words, relayout);
      // The call has edited m_mirror, so the loop must not go on with its iterators. Only the
      // first message with this hash gets the words.
      return;
    }
  }
}

void CRichEditExUI::RemoveAudioWords(int msgKey, bool relayout) {
  if (msgKey == 0) return;
  const int before = GetScrollPos().cy;
  RecountOleMap();
  int shift = 0;
  for (ParaInfo& para : m_paraList) {
    ShiftBack(para, shift);
    if (para.msgKey != msgKey || para.voiceFlag != 1 || para.words.IsEmpty()) continue;
    const int count = static_cast<int>(para.words.Str().size());
    const int last = para.lastPos < 0 ? GetTextLength() : para.lastPos;
    // The words are found by counting back from the line end. With five characters and lastPos 17,
    // the range 12 to 17 goes and lastPos becomes 12.
    ReplaceRange(last - count, last, u"");
    if (para.lastPos >= 0) para.lastPos -= count;
    para.words = CDuiString();
    shift += count;

    UseVoiceBubble(para);
    para.bubbleCorner.bottom = 10;
    SetVoiceState(para, kAudioWords, kAudioNormal);
  }
  if (relayout) UpdateLayout();
  SetScrollPos(SIZE{0, before});
}

void CRichEditExUI::UndoAudioPara(int msgKey, const std::u16string& text, int length, bool relayout) {
  if (msgKey == 0) return;
  int shift = 0;
  bool done = false;
  bool named = false;
  for (ParaInfo& para : m_paraList) {
    ShiftBack(para, shift);
    if (para.msgKey == msgKey && para.nameLine) named = true;
    // Only the first content paragraph becomes the notice. The loop still runs on, because later
    // records need the shift.
    if (done || para.msgKey != msgKey || para.contentFlag != 1) continue;
    done = true;
    para.kind = 2;
    para.textColor = 0x999999;
    para.fontSize = 13;
    para.spaceBefore = 15;
    para.spaceAfter = 15;
    // With both flags cleared, the voice operations and GetParaContent pass over this paragraph
    // from now on.
    para.voiceFlag = 0;
    para.contentFlag = 0;
    para.played = 1;
    para.noticeFlag = 1;
    para.words = CDuiString();
    para.bubbleImage = CDuiString();
    para.headImage = CDuiString();
    para.hostText1 = CDuiString();
    const int end = para.EndIn(GetTextLength());
    ReplaceRange(para.firstPos, end, WithoutCr(text));
    RemoveControls(para, false);
    // The given length must equal the size of the text after WithoutCr, line end included. A
    // notice of length 6 at 10 ends at 15; if it replaced 10 to 29, the shift grows by 14.
    if (para.lastPos >= 0) para.lastPos = para.firstPos + length - 1;
    shift += (end - para.firstPos) - length;
  }
  // This waits until the loop is over because RemoveUserName erases from m_paraList, which would
  // invalidate the iterators.
  if (named) RemoveUserName(msgKey, true);
  if (relayout) UpdateLayout();
}

void CRichEditExUI::UndoAudioChatMsg(const std::u16string& hash, const std::u16string& text, bool) {
  for (const auto& item : m_mirror) {
    if (item->m_type != ContentBase::kAudio || static_cast<ContentAudio*>(item.get())->m_hash != hash) continue;
    // The key is copied out because the edit below takes this item out of m_mirror.
    const int key = item->m_msgKey;
    if (key == 0) return;
    if (std::none_of(m_paraList.begin(), m_paraList.end(), [key](const ParaInfo& p) { return p.msgKey == key; }))
      continue;
    const int before = GetScrollPos().cy;
    // The notice ends at its own line end, as every paragraph does.
    const std::u16string line = text + u"\n";
    UndoAudioPara(key, line, static_cast<int>(WithoutCr(line).size()), true);
    // The position is restored last, after the layouts run inside UndoAudioPara.
    SetScrollPos(SIZE{0, before});
    return;
  }
}

void CRichEditExUI::SetRedWarnVisible(int msgKey, bool visible, bool) {
  if (msgKey == 0) return;
  for (ParaInfo& para : m_paraList)
    if (para.msgKey == msgKey && para.voiceFlag == 1 && para.unplayedMark) para.unplayedMark->SetVisible(visible);
}

bool CRichEditExUI::IsRedWarnVisible(int msgKey) const {
  if (msgKey == 0) return false;
  bool visible = false;
  // If several paragraphs of the message have a mark, the last one decides the answer.
  for (const ParaInfo& para : m_paraList)
    if (para.msgKey == msgKey && para.voiceFlag == 1 && para.unplayedMark) visible = para.unplayedMark->IsVisible();
  return visible;
}

std::u16string CRichEditExUI::GetAudioParaHash(int msgKey) {
  if (msgKey == 0) return u"";
  for (const ParaInfo& para : m_paraList) {
    if (para.msgKey != msgKey || para.voiceFlag != 1) continue;
    ContentList items;
    // The last character, the paragraph's end, is left out of the search.
    CopySubContentList(m_mirror, items, para.firstPos, para.EndIn(GetTextLength()) - para.firstPos - 1);
    for (const auto& item : items)
      if (item->m_type == ContentBase::kAudio) return static_cast<ContentAudio*>(item.get())->m_hash;
    return u"";
  }
  return u"";
}
