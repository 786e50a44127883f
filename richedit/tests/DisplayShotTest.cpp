// Pictures of a finished chat history for people to look at: received and
// sent messages with bubbles and heads, a centred notice, a failed message
// with its resend mark, voice messages (unplayed, with words, converting), a
// time line, the entry for older messages, a link, a highlighted keyword and
// the bottom tip; then the history after its first message was taken out.
// Saved under build/shots/richedit.
#include <QImage>

#include "DisplayFixture.h"
#include "setvara/TVPathMgr.h"
#include "uikit/ContainerUI.h"

using namespace DuiLib;

namespace {

class DisplayShotTest : public retest::DisplayTest {
 protected:
  ParaInfo NameLine(int kind, int key) {
    ParaInfo para;
    para.kind = kind;
    para.msgKey = key;
    para.nameLine = true;
    // As the chat window's name lines.
    para.leftIndent = kind == 1 ? 0 : 62;
    para.rightIndent = kind == 1 ? 62 : 0;
    para.textColor = 0x999999;
    para.fontSize = 12;
    return para;
  }
  ParaInfo VoiceMessage(int kind, int key) {
    ParaInfo para = Message(kind, key);
    para.requestBubbleId = 0;
    para.voiceFlag = 1;
    para.played = 0;
    CTVPathMgr& paths = CTVPathMgr::Instance();
    para.bubbleImage = CDuiString(kind == 1 ? paths.GetAudioBubbleRight() : paths.GetAudioBubbleLeft());
    para.bubblePadding = RECT{10, 12, 14, 12};
    para.bubbleCorner = RECT{18, 20, 12, 10};
    return para;
  }
  void Fill() {
    d->InitUrlList();
    d->SetMoreMessageCaption(u"更多对话记录");
    Add(ContentList{new ContentMoreContent}, Bare());
    auto* line = new ContentTimeLine;
    line->m_text = u"2026-12-15 09:30";
    Add(ContentList{line}, Bare(4, 4));
    Text(u"阿杰", NameLine(0, 1));
    Text(u"晚上一起打副本吗？八点集合。", Message(0, 1));
    Text(u"我", NameLine(1, 2));
    ParaInfo sent = Message(1, 2);
    sent.highlight = true;
    sent.highlightText = u"副本";
    sent.highlightColor = 0x8FE5FF;
    Text(u"好的，副本我来开。", sent);
    Text(u"小雨", NameLine(0, 3));
    ParaInfo grey = Message(0, 3);
    grey.headImage = u"editbase/woman_head.png";
    grey.headGrey = true;
    grey.detectLinks = true;
    Text(u"攻略在这里 www.tarvello.com/guide 看完再来，这一段话比较长，会在气泡里折行显示，气泡就跟着文字区一样宽。", grey);
    Text(u"你撤回了一条消息", Notice(4));
    Text(u"我", NameLine(1, 5));
    ParaInfo failed = Message(1, 5);
    failed.state = 2;
    Text(u"这条没有发出去", failed);
    Text(u"阿杰", NameLine(0, 6));
    Add(ContentList{Voice(6, u"v6"), new ContentString(u"\n")}, VoiceMessage(0, 6));
    Text(u"我", NameLine(1, 7));
    Add(ContentList{Voice(7, u"v7"), new ContentString(u"\n")}, VoiceMessage(1, 7));
    Text(u"阿杰", NameLine(0, 8));
    ParaInfo converting = VoiceMessage(0, 8);
    converting.played = 1;
    converting.convertingWords = true;
    Add(ContentList{Voice(8, u"v8"), new ContentString(u"\n")}, converting);
    Paint();
    d->UpdateLink();
    d->AudioParaToWords(7, u"我马上到", true);
  }
};

TEST_F(DisplayShotTest, ChatHistory) {
  Fill();
  d->HomeUp();
  const QImage top = Paint();
  EXPECT_EQ(d->GetScrollPos().cy, 0);
  ASSERT_GT(d->GetScrollRange().cy, 0) << "the history should be taller than its window";
  EXPECT_EQ(w.SaveShot("display_top"), "");
  d->EndDown();
  const QImage end = Paint();
  EXPECT_EQ(d->GetScrollPos().cy, d->GetScrollRange().cy);
  EXPECT_NE(top, end) << "the end of the history shows what the top does";
  EXPECT_EQ(w.SaveShot("display_end"), "");

  d->SetScrollPos(SIZE{0, d->GetScrollRange().cy - 80});
  const QImage untipped = Paint();
  d->ShowBottomTip(u"有新消息，点击查看");
  const QImage tipped = Paint();
  ASSERT_NE(d->GetBottomTip(), nullptr);
  EXPECT_TRUE(d->GetBottomTip()->IsVisible());
  auto* tip = static_cast<CContainerUI*>(d->GetBottomTip());
  ASSERT_EQ(tip->GetCount(), 1);
  EXPECT_EQ(tip->GetItemAt(0)->GetText().Str(), u"有新消息，点击查看");
  EXPECT_NE(tipped, untipped) << "the bottom tip does not show";
  EXPECT_EQ(w.SaveShot("display_tip"), "");
  d->HideBottomTip();
  EXPECT_FALSE(d->GetBottomTip()->IsVisible());

  d->HomeUp();
  ASSERT_NE(Text().find(u"晚上一起打副本吗？"), std::u16string::npos);
  d->RemovePara(1, true);
  const QImage removed = Paint();
  // The message and its name line go; the next message keeps its text.
  EXPECT_EQ(Text().find(u"晚上一起打副本吗？"), std::u16string::npos);
  EXPECT_NE(Text().find(u"好的，副本我来开。"), std::u16string::npos);
  for (const ParaInfo& para : d->GetParaList()) EXPECT_NE(para.msgKey, 1);
  EXPECT_NE(removed, top);
  EXPECT_EQ(w.SaveShot("display_first_removed"), "");
}

// The display marks a selected message with its selection image behind the
// text, inside the text area, instead of the plain highlight.
TEST_F(DisplayShotTest, ASelectedMessageShowsTheSelectionImage) {
  Fill();
  d->SetSelImage(u"file='editbase/selection.png' corner='4,4,4,4'");
  d->HomeUp();
  const ParaInfo* sent = nullptr;
  for (const ParaInfo& p : d->GetParaList())
    if (p.msgKey == 2 && p.contentFlag == 1) sent = &p;
  ASSERT_NE(sent, nullptr);
  d->SetSel(sent->firstPos, sent->lastPos + 1);
  const QImage plain = Paint();
  const RECT sel = d->GetSelRect();
  const RECT text = d->GetTextRect();
  ASSERT_LT(sel.left, sel.right);
  ASSERT_LT(sel.top, sel.bottom);
  EXPECT_GE(sel.left, text.left);
  EXPECT_LE(sel.right, text.right);
  EXPECT_EQ(w.SaveShot("display_selected"), "");
  // The image's edge is drawn at the selection's left, and the text keeps its
  // own colour (no white-on-blue highlight).
  const QImage img = plain.convertToFormat(QImage::Format_ARGB32);
  const QColor edge = img.pixelColor(sel.left, (sel.top + sel.bottom) / 2);
  EXPECT_GT(edge.blue(), edge.red()) << "a blue edge";
  int blue = 0;
  for (int y = sel.top; y < sel.bottom; ++y)
    for (int x = sel.left; x < sel.right; ++x) {
      const QRgb px = img.pixel(x, y) & 0xFFFFFFu;
      blue += px == 0x3399FFu;
    }
  EXPECT_EQ(blue, 0);
  // Without a selection nothing is drawn.
  d->SetSel(0, 0);
  EXPECT_EQ(d->GetSelRect().right, 0);
}

}  // namespace
