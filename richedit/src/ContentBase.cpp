/*
 * Implements the items a message is made of, such as text, pictures, emotions and mentions, and
 * turns each into JSON. Plain text becomes a JSON string, other kinds mostly a two-element array
 * of type number and payload, the shape ItemJsonParser reads back. The two flags of GetJValue
 * select the network and local forms, and some kinds give up detail in one of them. Cutting and
 * joining text yields new items and leaves the old ones unchanged, so callers must use the
 * returned pointer.
 */
#include "richedit/ContentBase.h"

#include <utility>

#include "platform/Text.h"
#include "runtime/CodeConversion.h"
#include "utilon/CommonUtilsEx.h"

template class CRefNonThreadSafeBase<ContentBase>;

namespace {

// Two ASCII letters give 2 without a conversion; add one Chinese character and the whole text is
// converted, giving 4.
int GbkLength(const std::u16string& text) {
  // ASCII is one byte a character in GBK; only other text needs converting.
  for (char16_t c : text)
    if (c >= 0x80) return static_cast<int>(CodeConversion::t2s(text).size());
  return static_cast<int>(text.size());
}

// Member names are literals: jsoncpp keeps the pointer instead of a copy per item.
Json::Value& JsonKey(Json::Value& object, const char* literal) { return object[Json::StaticString(literal)]; }

Json::Value Utf8(const std::u16string& text) { return Json::Value(CodeConversion::w2utf8(text)); }

// The reader makes an item only from an array of exactly two values whose first is an integer, so
// nothing may be appended to this pair.
Json::Value TypedElement(int type, Json::Value payload) {
  Json::Value element(Json::arrayValue);
  element.append(type);
  element.append(std::move(payload));
  return element;
}

}  // namespace

ContentBase::~ContentBase() = default;

int ContentBase::GetContentGbkLength() { return GetContentLength(); }
// By default an item cannot be divided: whatever range is asked for, the whole item comes back.
CRefPtr<ContentBase> ContentBase::GetSubContent(int, int) { return this; }
CRefPtr<ContentBase> ContentBase::GetSubContentGbk(int) { return nullptr; }
CRefPtr<ContentBase> ContentBase::AddContent(ContentBase*) { return this; }
std::u16string ContentBase::GetSummaryText() { return GetText(); }

ContentString::ContentString(std::u16string text) : ContentBase(kString), m_text(std::move(text)) {}

int ContentString::GetContentLength() { return static_cast<int>(m_text.size()); }
int ContentString::GetContentGbkLength() {
  // A negative length means not measured yet; the conversion then runs once and its result is
  // kept.
  if (m_gbkLength < 0) m_gbkLength = GbkLength(m_text);
  return m_gbkLength;
}
std::u16string ContentString::GetText() { return m_text; }

CRefPtr<ContentBase> ContentString::GetSubContent(int start, int count) {
  // A range outside the text gives null rather than a shortened piece; a count of 0 within it
  // gives an empty item.
  if (start < 0 || count < 0 || start + count > GetContentLength()) return nullptr;
  return new ContentString(m_text.substr(static_cast<size_t>(start), static_cast<size_t>(count)));
}

CRefPtr<ContentBase> ContentString::GetSubContentGbk(int gbkLength) {
  if (gbkLength < 0 || gbkLength > GetContentGbkLength()) return nullptr;
  return new ContentString(CodeConversion::CutByGbkLen(m_text, gbkLength));
}

CRefPtr<ContentBase> ContentString::AddContent(ContentBase* other) {
  // Only plain text can be joined. For null or another kind the result is this item alone, and the
  // caller has to keep the other one separately.
  if (!other || other->m_type != kString) return this;
  return new ContentString(m_text + other->GetText());
}

// Strips line breaks at the end only: "a\nb\r\n" becomes "a\nb".
CRefPtr<ContentString> ContentString::TrimBack() {
  size_t end = m_text.size();
  while (end > 0 && (m_text[end - 1] == u'\n' || m_text[end - 1] == u'\r')) --end;
  return new ContentString(m_text.substr(0, end));
}

Json::Value ContentString::GetJValue(bool, bool) { return Utf8(m_text); }

Json::Value ContentAudioText::GetJValue(bool, bool local) { return local ? Utf8(m_text) : Json::Value(""); }

std::u16string ContentImage::GetSummaryText() { return u"[图片]"; }

// The extension is left out when it is empty or .png in any letter case, so a reader must take a
// missing "ext" as either. Paths go only into the local form, where the stored copy wins over the
// picked file, both under "originalpath".
Json::Value ContentImage::GetJValue(bool, bool local) {
  Json::Value image(Json::objectValue);
  if (!m_ext.empty() && platform::CompareNoCase(m_ext, u".png") != 0) JsonKey(image, "ext") = Utf8(m_ext);
  JsonKey(image, "hash") = Utf8(m_hash);
  if (local) {
    if (!m_localPath.empty())
      JsonKey(image, "originalpath") = Utf8(m_localPath);
    else if (!m_originalPath.empty())
      JsonKey(image, "originalpath") = Utf8(m_originalPath);
  }
  return TypedElement(kImage, std::move(image));
}

std::u16string ContentDefaultEmotion::GetSummaryText() { return u"[表情]"; }

Json::Value ContentDefaultEmotion::GetJValue(bool, bool) { return TypedElement(kDefaultEmotion, m_emotionNum); }

void ContentDefaultEmotion::SetEmotionNum(int number) {
  m_emotionNum = number;
  // Counts one marker character plus the number's text, so 25 takes 3.
  m_gbkLength = 1 + static_cast<int>(CodeConversion::i2t(number).size());
}

// Picks a concrete face for a random group: with r = 4, 180 becomes 185 and 190 becomes 192.
// Results keep three digits, so m_gbkLength stays right without being recomputed.
void ContentDefaultEmotion::ConvertToRandom() {
  const int r = CommonUtils::get_random_period(0, 6);
  if (m_emotionNum >= 180 && m_emotionNum <= 189)
    m_emotionNum = 181 + r % 6;
  else if (m_emotionNum >= 190 && m_emotionNum <= 199)
    m_emotionNum = 191 + r % 3;
}

// Turns any face of a group back into the group's own number, so 185 becomes 180 again.
void ContentDefaultEmotion::ConvertRandom() {
  if (m_emotionNum >= 181 && m_emotionNum <= 189)
    m_emotionNum = 180;
  else if (m_emotionNum >= 191 && m_emotionNum <= 199)
    m_emotionNum = 190;
}

Json::Value ContentUserBubble::GetJValue(bool, bool) { return TypedElement(kUserBubble, m_bubbleId); }

// The stored length includes the "@" shown before the name, so it must be renewed whenever the
// name changes.
void ContentAtUsers::SetName(const std::u16string& name) {
  m_name = name;
  m_gbkLength = GbkLength(u"@" + name);
}

Json::Value ContentAtUsers::GetJValue(bool network, bool) {
  // Outside the network form the user id is lost and only the visible text remains.
  if (!network) return Utf8(GetText());
  Json::Value user(Json::objectValue);
  JsonKey(user, "id") = m_userId;
  JsonKey(user, "name") = Utf8(m_name);
  return TypedElement(kAtUsers, std::move(user));
}

std::u16string ContentAudio::GetSummaryText() { return u"[语音]"; }

Json::Value ContentAudio::GetJValue(bool network, bool) {
  if (!network) return Json::Value("");
  Json::Value audio(Json::objectValue);
  JsonKey(audio, "file") = Utf8(m_file);
  JsonKey(audio, "hash") = Utf8(m_hash);
  JsonKey(audio, "time") = m_time;
  return TypedElement(kAudio, std::move(audio));
}

std::u16string ContentGroupNotice::GetSummaryText() { return u"[群公告]"; }

Json::Value ContentGroupNotice::GetJValue(bool network, bool) {
  if (!network) return Json::Value("");
  Json::Value notice(Json::objectValue);
  JsonKey(notice, "content") = Utf8(m_content);
  JsonKey(notice, "dlgtype") = m_dlgType;
  JsonKey(notice, "title") = Utf8(m_title);
  JsonKey(notice, "type") = m_noticeType;
  return TypedElement(kGroupNotice, std::move(notice));
}

Json::Value HideText::GetJValue(bool, bool) { return Utf8(m_text); }

ContentEmoji::ContentEmoji(const std::u16string& text)
    : ContentBase(kEmoji), m_gbkLength(GbkLength(text)), m_text(text) {}

// The reverse of the mention above: the network form is plain text and the other form is the typed
// pair.
Json::Value ContentEmoji::GetJValue(bool network, bool) {
  return network ? Utf8(m_text) : TypedElement(kEmoji, Utf8(m_text));
}
