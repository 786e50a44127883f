// Pictures of the chat controls for people to look at: an input box with
// text, an emotion, an emoji, pictures loading, failed and shown, and a
// mention; a message display with voice clips, notices, a time line, the
// history tip and the more-content button. Saved under build/shots/richedit.
#include <gtest/gtest.h>

#include <QImage>

#include "EditWindow.h"
#include "TestSupport.h"
#include "richedit/OleControls.h"
#include "richedit/OleObjects.h"
#include "richedit/PictureOleObject.h"
#include "setvara/TVPathMgr.h"

using namespace DuiLib;

namespace {

std::u16string SavePicture(const retest::TempDir& dir, const char* name, int w, int h, QColor top, QColor bottom) {
  QImage img(w, h, QImage::Format_ARGB32);
  for (int y = 0; y < h; ++y) {
    const double t = static_cast<double>(y) / std::max(1, h - 1);
    const QColor c(static_cast<int>(top.red() + (bottom.red() - top.red()) * t),
                   static_cast<int>(top.green() + (bottom.green() - top.green()) * t),
                   static_cast<int>(top.blue() + (bottom.blue() - top.blue()) * t));
    for (int x = 0; x < w; ++x) img.setPixelColor(x, y, c);
  }
  const std::string path = (dir.path() / name).string();
  img.save(QString::fromStdString(path));
  return retest::U16(path.c_str());
}

int CountColour(const QImage& img, const RECT& rc, QRgb colour) {
  int n = 0;
  for (int y = std::max<LONG>(rc.top, 0); y < std::min<LONG>(rc.bottom, img.height()); ++y)
    for (int x = std::max<LONG>(rc.left, 0); x < std::min<LONG>(rc.right, img.width()); ++x)
      n += (img.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF);
  return n;
}

TEST(EditShotTest, InputBoxAndMessageDisplay) {
  retest::EditWindow w;
  retest::TempDir dir;
  ASSERT_TRUE(w.input && w.display);
  CPaintManagerUI& pm = w.GetPaintManager();
  ASSERT_TRUE(retest::LoadSystemEmotions(pm));

  // The input box.
  CRichEditExUI* in = w.input;
  in->ActionReplaceText(u"晚上一起打副本吗？", true);
  in->ActionReplaceEmotion(1, true);
  ContentList emoji{new ContentEmoji(u"\U0001F600")};
  in->ReplaceContent(emoji);
  in->ActionReplaceText(u"\n", true);
  in->ActionReplaceImage(SavePicture(dir, "sky.png", 90, 60, QColor(0x5B, 0x9B, 0xE6), QColor(0xC9, 0xE4, 0xF8)), u"a",
                         u".png", true);
  in->ActionReplaceImage(dir.path().u16string() + u"/still_coming.png", u"b", u".png", true);
  in->ActionReplaceImage(dir.path().u16string() + u"/broken.png", u"c", u".png", true);
  in->ActionReplaceText(u"\n", true);
  in->ActionReplaceAt(10001, u"小明", 0xFF2184E8, u"file='editbase/@bg.png' corner='5,5,5,5'", true);
  in->ActionReplaceText(u" 你来吗", true);
  in->RecountOleMap();
  std::vector<CPictureOleObject*> pictures;
  for (const auto& [pos, object] : in->GetOleMap())
    if (auto* p = dynamic_cast<CPictureOleObject*>(object)) pictures.push_back(p);
  ASSERT_EQ(pictures.size(), 5u);  // emotion, emoji, shown, loading, failed
  EXPECT_TRUE(pictures[0]->IsEmotion());
  EXPECT_FALSE(pictures[1]->IsLoadingImage());
  EXPECT_FALSE(pictures[2]->IsLoadingImage());
  EXPECT_TRUE(pictures[3]->IsLoadingImage());
  pictures[4]->SetLoadFail(true);

  // The message display.
  CRichEditExUI* out = w.display;
  auto* line = new ContentTimeLine;
  line->m_text = u"2026-12-15 09:30";
  auto text = [](const char16_t* t) { return new ContentString(t); };
  auto voice = [](int state, int ms) {
    auto* a = new ContentAudio;
    a->m_state = state;
    a->m_time = ms;
    return a;
  };
  auto notice = [](int dlgType, const char16_t* title, const char16_t* content) {
    auto* n = new ContentGroupNotice;
    n->m_dlgType = dlgType;
    n->m_title = title;
    n->m_content = content;
    return n;
  };
  ContentList items{new ContentMoreContent,
                    text(u"\n"),
                    new ContentHistory,
                    text(u"\n"),
                    line,
                    // A voice message is one clip: each stands on a line of
                    // its own, as in a chat (the large clip is taller).
                    text(u"\n阿杰：语音 "),
                    voice(1, 4200),
                    text(u"\n阿杰：语音 "),
                    voice(2, 12000),
                    text(u"\n阿杰：语音 "),
                    voice(3, 2001),
                    text(u"\n"),
                    notice(2, u"本周六晚八点团战", u"请大家提前十分钟上线，<准时>集合。"),
                    text(u"  "),
                    notice(4, u"帮派公告", u"新赛季开始，帮派任务奖励翻倍，{c #FF0000}别错过{/c}。")};
  out->ReplaceContent(items);
  out->RecountOleMap();
  // The notices stand in a paragraph of their own with room above it, as a
  // chat window spaces its messages.
  int firstNotice = -1;
  for (const auto& [pos, object] : out->GetOleMap())
    if (object->GetKind() == CBaseOleObject::kGroupNotice && firstNotice < 0) firstNotice = pos;
  ASSERT_GE(firstNotice, 0);
  ParaInfo notices;
  notices.kind = -1;
  notices.firstPos = firstNotice;
  notices.spaceBefore = 10;
  out->GetParaList().push_back(notices);
  out->UpdateLayout();
  for (const auto& [pos, object] : out->GetOleMap()) {
    if (object->GetKind() == CBaseOleObject::kMoreContent || object->GetKind() == CBaseOleObject::kHistory ||
        object->GetKind() == CBaseOleObject::kTimeLine)
      object->InitLayout(RECT{0, 0, 0, 0});
    if (object->GetKind() == CBaseOleObject::kMoreContent)
      object->GetLayout()->GetItemAt(0)->SetText(u"查看更多消息");
  }
  w.Shot();  // the voice and notice content is built when first drawn
  CAudioOle* playing = nullptr;
  for (const auto& [pos, object] : out->GetOleMap())
    if (!playing) playing = dynamic_cast<CAudioOle*>(object);
  ASSERT_NE(playing, nullptr);
  playing->SetPlaying(true);

  const QImage img = w.Shot();
  ASSERT_FALSE(img.isNull());
  EXPECT_EQ(w.SaveShot("chat_controls"), "");
  // The time line's dividers and the notice card stand in the display.
  EXPECT_GT(CountColour(img, out->GetPos(), 0xD1E0E9), 200);
  EXPECT_GT(CountColour(img, in->GetPos(), 0xE3EFFD), 50);  // the mention's background
}

}  // namespace
