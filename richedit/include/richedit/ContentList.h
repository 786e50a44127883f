#pragma once
// Functions over whole content lists: the JSON form that the chat library
// sends and stores and the clipboard carries, counting, and the edits that
// keep the editor's content mirror in step with its text. Positions and
// lengths are those of GetContentLength and GetContentGbkLength. Arguments
// out of range leave the lists untouched. User-interface thread.

#include <cstdint>
#include <set>
#include <string>

#include <json/value.h>

#include "richedit/ContentBase.h"

// JSON. Note the flag order: local comes before network here and is handed
// on as GetJValue(network, local); callers rely on it.
void GetContentListJson(ContentList& list, Json::Value& value, bool local, bool network);
void GetContentListFromJson(ContentList& list, const Json::Value& value);
// Parses the JSON text (comments allowed); nothing is appended when it fails.
void GetContentListFromJsonStr(ContentList& list, const std::u16string& text);

// Counting and text.
int GetContentListLength(ContentList& list);
int GetContentListGbkLength(ContentList& list);
int GetContentListEmotionNum(ContentList& list);
int GetContentListContentNum(ContentList& list, int type);
void GetContentListText(ContentList& list, std::u16string& text);
bool HaveRealContent(ContentList& list);

// Mirror editing.
void CopySubContentList(ContentList& source, ContentList& destination, int start, int count);
void CopySubContentGbkList(ContentList& source, ContentList& destination, int gbkLength);
void RemoveSubContentList(ContentList& list, int start, int count);
void InsertSubContentList(ContentList& list, ContentList& items, int position);
void ReplaceContentList(ContentList& list, ContentList& items, int start, int count);
void MergeStringContentList(ContentList& source, ContentList& destination);
void ContentTrimBack(ContentList& list);

// Item edits in place or by type.
void ContentConvertToRandom(ContentList& list);
void ContentConvertRandom(ContentList& list);
void RemoveImageContent(ContentList& list);
void AddUserBubble(ContentList& list, std::uint32_t bubbleId);
// Removes every bubble style; the id of the last one removed, 0 for none.
std::uint32_t RemoveUserBubble(ContentList& list);
// Mentions of ownId or of a user in users (may be null) are highlighted.
void AddAtContentColor(ContentList& list, std::uint32_t ownId, const std::set<std::uint32_t>* users);
