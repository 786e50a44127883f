/*
 * Measures, edits and converts a message held as a list of reference-counted items. Positions run
 * across the whole list in units of GetContentLength, so the range functions walk the items with a
 * running offset and split an item with GetSubContent where an edge falls inside it. Items that
 * need no cut are shared between lists, not copied. A range that does not fit the list is refused
 * before the walk begins.
 */
#include "richedit/ContentList.h"

#include <memory>
#include <utility>
#include <vector>

#include "ContentJsonReader.h"
#include "ContentRead.h"

// There are two ways out: a text element may split into several items, so it fills extra and
// returns null, while a typed pair comes back as the result. Null with extra empty means the
// element did not fit.
ContentBase* ContentBase::FromJson(const Json::Value& element, std::list<ContentBase*>& extra) {
  if (element.isString()) {
    quillon::SplitContentText(quillon::TakeText(element), [&](ContentBase* item) { extra.push_back(item); });
    return nullptr;
  }
  if (!element.isArray() || element.size() != 2 || !element[0].isInt()) return nullptr;
  return quillon::ReadTypedContent(element[0].asInt(), element[1]);
}

void GetContentListJson(ContentList& list, Json::Value& value, bool local, bool network) {
  // jsoncpp's clear throws on plain values such as numbers, hence the test. A null value becomes
  // an array at the first append, so a list without net data leaves it null.
  if (value.isArray() || value.isObject()) value.clear();
  for (const auto& item : list)
    if (item->IsNetData()) value.append(item->GetJValue(network, local));
}

void GetContentListFromJson(ContentList& list, const Json::Value& value) {
  if (!value.isArray()) return;
  for (const auto& element : value) {
    std::list<ContentBase*> extra;
    if (ContentBase* item = ContentBase::FromJson(element, extra)) {
      list.push_back(item);
      continue;
    }
    for (ContentBase* made : extra) list.push_back(made);
  }
}

void GetContentListFromJsonStr(ContentList& list, const std::u16string& text) {
  quillon::ReadContentListJson(text, list);
}

int GetContentListLength(ContentList& list) {
  int length = 0;
  for (const auto& item : list) length += item->GetContentLength();
  return length;
}

int GetContentListGbkLength(ContentList& list) {
  int length = 0;
  for (const auto& item : list) length += item->GetContentGbkLength();
  return length;
}

int GetContentListEmotionNum(ContentList& list) { return GetContentListContentNum(list, ContentBase::kDefaultEmotion); }

int GetContentListContentNum(ContentList& list, int type) {
  int count = 0;
  for (const auto& item : list)
    if (item->m_type == type) ++count;
  return count;
}

void GetContentListText(ContentList& list, std::u16string& text) {
  text.clear();
  for (const auto& item : list)
    if (item->m_type == ContentBase::kString || item->m_type == ContentBase::kHideText) text += item->GetText();
}

// Text counts once it holds a character other than a blank, tab, line break or NUL; items of other
// types count by IsNetData.
bool HaveRealContent(ContentList& list) {
  for (const auto& item : list) {
    if (item->m_type != ContentBase::kString) {
      if (item->IsNetData()) return true;
      continue;
    }
    for (char16_t c : item->GetText())
      if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\r' && c != u'\0') return true;
  }
  return false;
}

// With lengths 3, 4, 2, start 2 and count 3, end is 5: the first item gives GetSubContent(2, 1),
// the second GetSubContent(0, 2), and the walk stops. The lists must be different objects, because
// destination is cleared before source is measured.
void CopySubContentList(ContentList& source, ContentList& destination, int start, int count) {
  destination.clear();
  if (count <= 0 || start < 0 || start + count > GetContentListLength(source)) return;
  const int end = start + count;
  int pos = 0;
  for (const auto& item : source) {
    const int length = item->GetContentLength();
    const bool beyondEnd = pos + length > end;
    if (pos + length > start && pos < end) {
      CRefPtr<ContentBase> piece;
      if (pos < start)
        piece = beyondEnd ? item->GetSubContent(start - pos, count) : item->GetSubContent(start - pos, pos + length - start);
      else
        piece = beyondEnd ? item->GetSubContent(0, end - pos) : item;
      if (piece) destination.push_back(piece);
      if (beyondEnd) return;
    }
    pos += length;
  }
}

// Whole items are taken while they fit; the first that does not is cut to the room left and ends
// the copy. With lengths 4 and 6 and a limit of 7, the second is cut to 3. A limit above the total
// leaves destination empty.
void CopySubContentGbkList(ContentList& source, ContentList& destination, int gbkLength) {
  destination.clear();
  if (gbkLength <= 0 || gbkLength > GetContentListGbkLength(source)) return;
  int total = 0;
  for (const auto& item : source) {
    const int length = item->GetContentGbkLength();
    if (total + length <= gbkLength) {
      destination.push_back(item);
      total += length;
      continue;
    }
    CRefPtr<ContentBase> cut = item->GetSubContentGbk(gbkLength - total);
    if (cut && cut->GetContentLength() > 0) destination.push_back(cut);
    return;
  }
}

// Offsets refer to the list as it was: pos grows by the old length even after an item is cut or
// erased. With lengths 3 and 4, start 2 and count 3, the first item keeps (0, 2) and the second
// keeps (2, 2).
void RemoveSubContentList(ContentList& list, int start, int count) {
  if (count < 1 || start < 0 || start + count > GetContentListLength(list)) return;
  const int end = start + count;
  int pos = 0;
  for (auto it = list.begin(); it != list.end();) {
    CRefPtr<ContentBase> item = *it;
    const int length = item->GetContentLength();
    if (pos >= end) return;
    const bool beyondEnd = pos + length > end;
    // The range lies inside one item, so what remains on both sides is joined into a single item:
    // length 10, start 3 and count 4 join (0, 3) and (7, 3).
    if (pos < start && beyondEnd) {
      CRefPtr<ContentBase> head = item->GetSubContent(0, start - pos);
      CRefPtr<ContentBase> tail = item->GetSubContent(end - pos, pos + length - end);
      CRefPtr<ContentBase> joined = head ? head->AddContent(tail) : tail;
      if (joined)
        *it = joined;
      else
        list.erase(it);
      return;
    }
    if (pos < start && pos + length > start) {
      CRefPtr<ContentBase> head = item->GetSubContent(0, start - pos);
      if (head) {
        *it++ = head;
      } else {
        it = list.erase(it);
      }
    } else if (pos >= start && beyondEnd) {
      CRefPtr<ContentBase> tail = item->GetSubContent(end - pos, pos + length - end);
      if (tail)
        *it = tail;
      else
        list.erase(it);
      return;
    } else if (pos >= start) {
      it = list.erase(it);
    } else {
      ++it;
    }
    pos += length;
  }
}

void InsertSubContentList(ContentList& list, ContentList& items, int position) {
  if (position < 0 || items.empty() || position > GetContentListLength(list)) return;
  int pos = 0;
  for (auto it = list.begin(); it != list.end(); ++it) {
    const int length = (*it)->GetContentLength();
    // Strictly greater, so a position on a boundary goes in front of the item that starts there,
    // and one at the list's end falls through to the append below.
    if (pos + length > position) {
      if (pos == position) {
        list.insert(it, items.begin(), items.end());
        return;
      }
      CRefPtr<ContentBase> item = *it;
      CRefPtr<ContentBase> head = item->GetSubContent(0, position - pos);
      CRefPtr<ContentBase> tail = item->GetSubContent(position - pos, pos + length - position);
      it = list.erase(it);
      if (head) list.insert(it, head);
      list.insert(it, items.begin(), items.end());
      if (tail) list.insert(it, tail);
      return;
    }
    pos += length;
  }
  list.insert(list.end(), items.begin(), items.end());
}

// Removal comes first so that start still names the same place for the insert. A count of 0
// removes nothing and makes this a plain insert.
void ReplaceContentList(ContentList& list, ContentList& items, int start, int count) {
  RemoveSubContentList(list, start, count);
  InsertSubContentList(list, items, start);
}

void MergeStringContentList(ContentList& source, ContentList& destination) {
  for (const auto& item : source) {
    if (item->m_type == ContentBase::kString && !destination.empty() &&
        destination.back()->m_type == ContentBase::kString) {
      destination.back() = destination.back()->AddContent(item);
      continue;
    }
    destination.push_back(item);
  }
}

// Only the last item is looked at; when trimming empties it, it is removed and the item before it
// stays as it is.
void ContentTrimBack(ContentList& list) {
  if (list.empty() || list.back()->m_type != ContentBase::kString) return;
  auto* text = dynamic_cast<ContentString*>(list.back().get());
  if (!text) return;
  CRefPtr<ContentString> trimmed = text->TrimBack();
  list.pop_back();
  if (!trimmed->m_text.empty()) list.push_back(trimmed.get());
}

namespace {
template <class F>
void ForEachEmotion(ContentList& list, F f) {
  for (const auto& item : list)
    if (item->m_type == ContentBase::kDefaultEmotion) f(static_cast<ContentDefaultEmotion*>(item.get()));
}
}  // namespace

void ContentConvertToRandom(ContentList& list) {
  ForEachEmotion(list, [](ContentDefaultEmotion* e) { e->ConvertToRandom(); });
}

void ContentConvertRandom(ContentList& list) {
  ForEachEmotion(list, [](ContentDefaultEmotion* e) { e->ConvertRandom(); });
}

void RemoveImageContent(ContentList& list) {
  list.remove_if([](const CRefPtr<ContentBase>& item) { return item->m_type == ContentBase::kImage; });
}

void AddUserBubble(ContentList& list, std::uint32_t bubbleId) {
  auto* bubble = new ContentUserBubble;
  bubble->m_bubbleId = bubbleId;
  list.push_front(bubble);
}

// Removes each bubble in the list and returns the id of the last one, or 0 when there was none.
std::uint32_t RemoveUserBubble(ContentList& list) {
  std::uint32_t last = 0;
  for (auto it = list.begin(); it != list.end();) {
    if ((*it)->m_type == ContentBase::kUserBubble) {
      last = static_cast<ContentUserBubble*>(it->get())->m_bubbleId;
      it = list.erase(it);
    } else {
      ++it;
    }
  }
  return last;
}

// users may be null; then only ownId gets the highlight.
void AddAtContentColor(ContentList& list, std::uint32_t ownId, const std::set<std::uint32_t>* users) {
  for (const auto& item : list) {
    if (item->m_type != ContentBase::kAtUsers) continue;
    auto* at = static_cast<ContentAtUsers*>(item.get());
    if (at->m_userId == ownId || (users && users->count(at->m_userId))) {
      at->m_textColor = 0xFFCB3800u;
      at->m_bkImage = u"file='editbase/@bg.png' corner='3,3,3,3'";
    } else {
      at->m_textColor = 0xFF0084FFu;
    }
  }
}
