#pragma once
// Making content items from the elements of their JSON form. The rules are
// written once over any value type that answers as Json::Value does
// (isInt, isUInt, isString, isObject, asInt, asUInt, operator[] by key) and
// gives its text through TakeText: jsoncpp's tree for the clipboard and
// peers, the history reader's own values when it reads text straight.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <json/value.h>

#include "ImageNames.h"
#include "PathServices.h"
#include "platform/Text.h"
#include "richedit/ContentBase.h"

namespace quillon {

// Only for string values.
inline std::u16string TakeText(const Json::Value& value) {
  const char* begin = nullptr;
  const char* end = nullptr;
  value.getString(&begin, &end);
  return platform::Utf8ToWide(std::string_view(begin, static_cast<size_t>(end - begin)));
}

// A text element: one text item, or the texts and emoji it splits into.
template <class Add>
void SplitContentText(std::u16string text, Add add) {
  std::vector<std::u16string> pieces, emojis;
  Paths().SplitEmoji(text, &pieces, &emojis);
  if (pieces.empty() || emojis.empty()) {
    add(new ContentString(std::move(text)));
    return;
  }
  size_t nextEmoji = 0;
  for (auto& piece : pieces) {
    if (!piece.empty())
      add(new ContentString(std::move(piece)));
    else if (nextEmoji < emojis.size())
      add(new ContentEmoji(emojis[nextEmoji++]));
  }
}

// Members are read only when present with the kind the reader expects:
// jsoncpp throws on other kinds and on numbers out of range.
template <class V>
void ReadContentText(V& object, const char* key, std::u16string* out) {
  auto& v = object[key];
  if (v.isString()) *out = TakeText(v);
}
template <class V>
void ReadContentInt(V& object, const char* key, int* out) {
  auto& v = object[key];
  if (v.isInt()) *out = v.asInt();
}

template <class V>
ContentBase* ReadContentImage(V& payload) {
  if (!payload.isObject()) return nullptr;
  auto image = std::make_unique<ContentImage>();
  ReadContentText(payload, "ext", &image->m_ext);
  if (image->m_ext.empty()) image->m_ext = u".png";
  ReadContentText(payload, "hash", &image->m_hash);
  std::u16string localPath;
  ReadContentText(payload, "localpath", &localPath);
  // Whoever put this on the clipboard or dropped it chose the path: only a
  // file that holds the picture itself is taken.
  if (!localPath.empty() && IsOwnPictureFile(localPath, image->m_hash, image->m_ext)) image->m_localPath = localPath;
  // The file a picture came from is copied and sent as it is: the same rule,
  // under any name.
  std::u16string originalPath;
  ReadContentText(payload, "originalpath", &originalPath);
  if (!originalPath.empty() && (originalPath == image->m_localPath || HoldsPicture(originalPath, image->m_hash)))
    image->m_originalPath = std::move(originalPath);
  return image.release();
}

// The item of a typed element [type, payload]; null when it does not fit.
template <class V>
ContentBase* ReadTypedContent(int type, V& payload) {
  switch (type) {
    case ContentBase::kDefaultEmotion: {
      if (!payload.isInt()) return nullptr;
      auto* emotion = new ContentDefaultEmotion;
      emotion->SetEmotionNum(payload.asInt());
      return emotion;
    }
    case ContentBase::kImage:
      return ReadContentImage(payload);
    case ContentBase::kUserBubble: {
      if (!payload.isUInt()) return nullptr;
      auto* bubble = new ContentUserBubble;
      bubble->m_bubbleId = payload.asUInt();
      return bubble;
    }
    case ContentBase::kAtUsers: {
      if (!payload.isObject()) return nullptr;
      auto* at = new ContentAtUsers;
      auto& id = payload["id"];
      if (id.isUInt()) at->m_userId = id.asUInt();
      auto& name = payload["name"];
      if (name.isString()) at->SetName(TakeText(name));
      return at;
    }
    case ContentBase::kAudio: {
      if (!payload.isObject()) return nullptr;
      auto* audio = new ContentAudio;
      ReadContentText(payload, "hash", &audio->m_hash);
      ReadContentInt(payload, "time", &audio->m_time);
      ReadContentText(payload, "file", &audio->m_file);
      return audio;
    }
    case ContentBase::kGroupNotice: {
      if (!payload.isObject()) return nullptr;
      auto* notice = new ContentGroupNotice;
      ReadContentText(payload, "title", &notice->m_title);
      ReadContentText(payload, "content", &notice->m_content);
      ReadContentInt(payload, "type", &notice->m_noticeType);
      ReadContentInt(payload, "dlgtype", &notice->m_dlgType);
      return notice;
    }
    case ContentBase::kEmoji:
      return payload.isString() ? new ContentEmoji(TakeText(payload)) : nullptr;
    default:
      return nullptr;
  }
}

}  // namespace quillon
