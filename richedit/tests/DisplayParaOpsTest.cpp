// Operations on shown messages by key: reading back, delivery states,
// removing messages and name lines, words under voice bubbles, recalled
// voice messages and the unplayed mark. Records must stay on their text.
#include "DisplayFixture.h"
#include "setvara/TVPathMgr.h"

using namespace DuiLib;

namespace {

using retest::DisplayTest;

// Three messages, each a name line and a body: "阿杰" / "你好", "我" /
// "在的", "阿杰" / voice clip, line end, line for words.
class ParaOpsTest : public DisplayTest {
 protected:
  void SetUp() override {
    Text(u"阿杰", Name(0, 1));
    Text(u"你好", Message(0, 1));
    Text(u"我", Name(1, 2));
    Text(u"在的", Message(1, 2));
    Text(u"阿杰", Name(0, 3));
    ParaInfo voice = Message(0, 3);
    voice.requestBubbleId = 0;
    voice.voiceFlag = 1;
    voice.played = 0;
    voice.bubbleImage = CDuiString(CTVPathMgr::Instance().GetAudioBubbleLeft());
    Add(ContentList{Voice(3, u"hash3"), new ContentString(u"\n")}, voice);
    Paint();
  }
  static ParaInfo Name(int kind, int key) {
    ParaInfo para;
    para.kind = kind;
    para.msgKey = key;
    para.nameLine = true;
    return para;
  }
  // "first-last" of every record, in order.
  std::string Positions() const {
    std::string out;
    for (const ParaInfo& p : d->GetParaList())
      out += (out.empty() ? "" : " ") + std::to_string(p.firstPos) + "-" + std::to_string(p.lastPos);
    return out;
  }
  ParaInfo& Para(int key, bool name = false) {
    for (ParaInfo& p : d->GetParaList())
      if (p.msgKey == key && p.nameLine == name) return p;
    throw std::runtime_error("no record");
  }
  ContentAudio* VoiceItem() {
    ContentList all;
    d->GetAllContent(all);
    for (const auto& item : all)
      if (item->m_type == ContentBase::kAudio) return static_cast<ContentAudio*>(item.get());
    return nullptr;
  }
};

TEST_F(ParaOpsTest, RemovingMovesTheLaterRecordsBack) {
  ASSERT_EQ(Positions(), "0-2 3-5 6-7 8-10 11-13 14-16");
  struct Case {
    const char* name;
    bool nameOnly;  // the name line alone, or the whole message
    int key;
    const char* positions;
    const char* text;
  } cases[] = {
      {"key 0 does nothing", false, 0, "0-2 3-5 6-7 8-10 11-13 14-16", nullptr},
      {"unknown key does nothing", false, 99, "0-2 3-5 6-7 8-10 11-13 14-16", nullptr},
      {"name line only", true, 2, "0-2 3-5 6-8 9-11 12-14", "阿杰\r你好\r在的\r阿杰\r"},
      {"the whole first message", false, 1, "0-2 3-5 6-8", "在的\r阿杰\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Called directly: a member pointer call trips the sanitizer's alignment check.
    if (c.nameOnly)
      d->RemoveUserName(c.key, true);
    else
      d->RemovePara(c.key, true);
    EXPECT_EQ(Positions(), c.positions);
    if (c.text) {
      EXPECT_EQ(retest::Utf8(Text()).substr(0, std::string(c.text).size()), c.text);
    }
  }
  // The bubbles left follow their text at the next paint.
  w.Shot();
  const ParaInfo& body = Para(2);
  ASSERT_NE(body.bubble, nullptr);
  EXPECT_EQ(body.bubble->GetPos().top, d->PosFromChar(body.firstPos).y - body.bubblePadding.top);
}

TEST_F(ParaOpsTest, ARecordToTheEndStaysToTheEnd) {
  Para(3).lastPos = -1;
  d->RemovePara(1, true);
  EXPECT_EQ(Positions(), "0-1 2-4 5-7 8--1");
  EXPECT_EQ(d->GetAudioParaHash(3), u"hash3");
}

TEST_F(ParaOpsTest, WordsUnderAVoiceBubbleReplaceEachOtherAndGoAway) {
  ASSERT_NE(Para(3).unplayedMark, nullptr);
  const int first = Para(3).firstPos;
  // The bubble ends with the clip's line while the line kept for words is empty.
  auto bubbleBelowWordsTop = [&] {
    Paint();
    return Para(3).bubble->GetPos().bottom - Para(3).bubblePadding.bottom - d->PosFromChar(first + 2).y;
  };
  EXPECT_LE(bubbleBelowWordsTop(), 0);
  d->AudioParaToWords(3, u"马上", true);
  EXPECT_GT(bubbleBelowWordsTop(), 0) << "the words stand inside the bubble";
  EXPECT_EQ(Para(3).lastPos, first + 2 + 2);
  EXPECT_EQ(retest::Utf8(Text().substr(first + 1)), "\r马上\r");
  EXPECT_EQ(VoiceItem()->m_state, 3);
  EXPECT_FALSE(Para(3).unplayedMark->IsVisible());
  EXPECT_EQ(Para(3).bubbleImage.Str(), CTVPathMgr::Instance().GetAudioBubbleLeft());
  EXPECT_EQ(Para(3).bubbleCorner.top, 30);

  // Shown again by the clip's hash: the old words go.
  d->AudioParaToWords(u"hash3", u"马上就到\r\n了", true);
  EXPECT_EQ(retest::Utf8(Text().substr(first + 1)), "\r马上就到\r了\r");
  EXPECT_EQ(Para(3).lastPos, first + 2 + 6);
  EXPECT_EQ(Para(3).words.Str(), u"马上就到\n了");

  d->RemoveAudioWords(3, true);
  EXPECT_EQ(retest::Utf8(Text().substr(first + 1)), "\r\r");
  EXPECT_EQ(Para(3).lastPos, first + 2);
  EXPECT_TRUE(Para(3).words.IsEmpty());
  EXPECT_EQ(VoiceItem()->m_state, 1);
  EXPECT_EQ(Para(3).bubbleCorner.bottom, 10);
  EXPECT_LE(bubbleBelowWordsTop(), 0);

  // Not a voice record: nothing changes.
  const std::string before = Positions();
  d->AudioParaToWords(2, u"不是语音", true);
  d->AudioParaToWords(u"nohash", u"不是语音", true);
  EXPECT_EQ(Positions(), before);
}

TEST_F(ParaOpsTest, AWordsLineMovesTheMessagesAfterIt) {
  Text(u"后面", Message(1, 4));
  const int after = Para(4).firstPos;
  d->AudioParaToWords(3, u"三个字", true);
  EXPECT_EQ(Para(4).firstPos, after + 3);
  d->RemoveAudioWords(3, true);
  EXPECT_EQ(Para(4).firstPos, after);
}

TEST_F(ParaOpsTest, ARecalledVoiceMessageBecomesACentredNotice) {
  ParaInfo& voice = Para(3);
  ASSERT_NE(voice.bubble, nullptr);
  ASSERT_NE(voice.wordsButton, nullptr);
  const int first = voice.firstPos;
  d->UndoAudioChatMsg(u"hash3", u"阿杰撤回了一条消息", false);
  const ParaInfo& notice = d->GetParaList().back();
  EXPECT_EQ(notice.kind, 2);
  EXPECT_EQ(notice.textColor, 0x999999u);
  EXPECT_EQ(notice.noticeFlag, 1);
  EXPECT_EQ(notice.voiceFlag, 0);
  EXPECT_TRUE(notice.bubbleImage.IsEmpty());
  EXPECT_EQ(notice.bubble, nullptr);
  EXPECT_EQ(notice.headButton, nullptr);
  EXPECT_EQ(notice.wordsButton, nullptr);
  EXPECT_EQ(notice.unplayedMark, nullptr);
  // The name line went; the notice ends at its own line end.
  EXPECT_EQ(d->GetParaList().size(), 5u);
  EXPECT_EQ(notice.firstPos, first - 3);
  EXPECT_EQ(notice.lastPos, notice.firstPos + 9);
  EXPECT_EQ(Text().substr(notice.firstPos), u"阿杰撤回了一条消息\r");
  w.Shot();
  EXPECT_EQ(notice.bubble, nullptr);
}

TEST_F(ParaOpsTest, ReadingBackLeavesOutHiddenTextAndTheLineEnd) {
  auto* hidden = new HideText;
  hidden->m_text = u"秘密";
  ParaInfo body = Message(0, 9);
  Add(ContentList{new ContentString(u"看"), hidden, new ContentString(u"这")}, body);
  ContentList list;
  d->GetParaContent(9, list);
  EXPECT_EQ(retest::Describe(list), (std::vector<std::string>{"0:看", "0:这"}));
  d->GetParaContent(1, list);
  EXPECT_EQ(retest::Describe(list), (std::vector<std::string>{"0:你好"}));
}

TEST_F(ParaOpsTest, AFailedSentMessageShowsResendAtTheNextPaint) {
  EXPECT_EQ(Para(2).resendButton, nullptr);
  Para(1).state = Para(2).state = 1;
  d->UpdateParaConfirm(2, 1, 2);
  d->UpdateParaConfirm(1, 1, 2);
  EXPECT_EQ(Para(2).resendButton, nullptr);  // not before the paint
  w.Shot();
  ASSERT_NE(Para(2).resendButton, nullptr);
  EXPECT_TRUE(Para(2).resendButton->IsVisible());
  EXPECT_EQ(Para(1).resendButton, nullptr);  // received messages never
  d->UpdateAllParaConfirm(2, 1);
  w.Shot();
  EXPECT_FALSE(Para(2).resendButton->IsVisible());
}

TEST_F(ParaOpsTest, TheUnplayedMarkShowsAndHides) {
  const ParaInfo& voice = Para(3);
  ASSERT_NE(voice.unplayedMark, nullptr);
  const RECT b = voice.bubble->GetPos();
  EXPECT_EQ(retest::RectText(voice.unplayedMark->GetPos()),
            retest::RectText(RECT{b.right + 3, b.top + 5, b.right + 11, b.top + 13}));
  EXPECT_EQ(retest::RectText(voice.wordsButton->GetPos()),
            retest::RectText(RECT{b.right + 8, b.top + 11, b.right + 29, b.top + 32}));
  EXPECT_EQ(voice.wordsButton->GetTag(), reinterpret_cast<UINT_PTR>(&voice));
  EXPECT_TRUE(d->IsRedWarnVisible(3));
  d->SetRedWarnVisible(3, false, false);
  EXPECT_FALSE(d->IsRedWarnVisible(3));
  EXPECT_FALSE(d->IsRedWarnVisible(1));  // no mark
  EXPECT_FALSE(d->IsRedWarnVisible(0));
  // While converting, the picture takes the button's place.
  Para(3).convertingWords = true;
  d->UpdateLayout();
  w.Shot();
  EXPECT_FALSE(voice.wordsButton->IsVisible());
  EXPECT_TRUE(voice.converting->IsVisible());
  EXPECT_EQ(retest::RectText(voice.converting->GetPos()), retest::RectText(voice.wordsButton->GetPos()));
}

}  // namespace

namespace {

TEST_F(ParaOpsTest, ClearingTakesBubblesHeadsAndButtonsAway) {
  const int before = d->GetCount();
  d->Clear();
  // Three bubbles and heads, the mark, the button and the picture of the clip.
  EXPECT_LE(d->GetCount(), before - 9);
  EXPECT_TRUE(d->GetParaList().empty());
}

}  // namespace
