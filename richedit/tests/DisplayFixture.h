#pragma once
// A message display filled as a chat window fills it: each message written
// at the end as content with its line end, described by a paragraph record,
// then laid out and painted in the offscreen test window.

#include <gtest/gtest.h>

#include <string>

#include "EditWindow.h"
#include "TestSupport.h"
#include "richedit/ContentList.h"
#include "richedit/OleObjects.h"

namespace retest {

class DisplayTest : public ::testing::Test {
 protected:
  DisplayTest() : d(w.display) { UseStagedResources(); }

  // Writes items and a line end at the end of the text; the record takes
  // their positions (the line end is its last).
  ParaInfo& Add(ContentList items, ParaInfo para) {
    const int start = d->GetTextLength();
    items.push_back(new ContentString(u"\n"));
    d->SetSel(start, start);
    d->ReplaceContent(items);
    para.firstPos = start;
    para.lastPos = d->GetTextLength() - 1;
    d->GetParaList().push_back(para);
    return d->GetParaList().back();
  }
  ParaInfo& Text(const std::u16string& text, ParaInfo para) { return Add(ContentList{new ContentString(text)}, para); }

  // A message as a chat window shows one: bubble 1, a head, side margins.
  static ParaInfo Message(int kind, int key) {
    ParaInfo para;
    para.kind = kind;
    para.msgKey = key;
    para.contentFlag = 1;
    para.requestBubbleId = 1;
    // As the chat window's: a received bubble's tail takes 8 of its 22 pixels.
    para.leftIndent = kind == 1 ? 80 : 70;
    para.rightIndent = kind == 1 ? 62 : 80;
    para.spaceBefore = 10;
    para.spaceAfter = 10;
    para.bubbleSideMargin = 48;
    para.bubblePadding = RECT{14, 9, 14, 9};
    para.headImage = u"editbase/man_head.png";
    para.headSize = SIZE{36, 36};
    para.headSideMargin = 6;
    para.headTopOffset = -9;
    para.headTag = key;
    return para;
  }
  // A paragraph without bubble (objects, time lines).
  static ParaInfo Bare(float spaceBefore = 0, float spaceAfter = 0) {
    ParaInfo para;
    para.kind = -1;
    para.spaceBefore = spaceBefore;
    para.spaceAfter = spaceAfter;
    return para;
  }
  static ParaInfo Notice(int key) {
    ParaInfo para;
    para.kind = 2;
    para.msgKey = key;
    para.textColor = 0x999999;
    para.spaceBefore = 8;
    para.spaceAfter = 8;
    return para;
  }
  static ContentAudio* Voice(int key, const char16_t* hash, int ms = 3000) {
    auto* voice = new ContentAudio;
    voice->m_msgKey = key;
    voice->m_hash = hash;
    voice->m_time = ms;
    return voice;
  }

  // Lays out and paints: the paint places bubbles, heads and buttons.
  QImage Paint() {
    d->UpdateLayout();
    return w.Shot();
  }
  RECT Edit() const { return d->GetEditRect(); }
  std::u16string Text() const { return d->GetText().Str(); }

  EditWindow w;
  CRichEditExUI* d;
};

inline std::string RectText(const RECT& rc) {
  return std::to_string(rc.left) + "," + std::to_string(rc.top) + "," + std::to_string(rc.right) + "," +
         std::to_string(rc.bottom);
}

}  // namespace retest
