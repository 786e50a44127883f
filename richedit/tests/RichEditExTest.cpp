// The chat control on real offscreen windows: the content mirror, the three
// limits, the replace family, the object map, Clear, and undo and redo,
// with a randomised check that the mirror stays the text.
#include <gtest/gtest.h>

#include <QImage>
#include <random>

#include "EditWindow.h"
#include "TestSupport.h"
#include "richedit/ContentList.h"
#include "richedit/OleObjects.h"
#include "richedit/PictureOleObject.h"

using namespace DuiLib;

namespace {

// The text the mirror stands for: breaks as the control reads them back,
// every object one object character.
std::u16string MirrorText(ContentList& list) {
  std::u16string out;
  for (const auto& item : list) {
    if (item->m_type != ContentBase::kString) {
      out += u'\uFFFC';
      continue;
    }
    // One unit in gives one unit out, so an index into this string is also a position in the
    // control. Any item other than a string adds a character above, so an item that shows as
    // nothing but stayed in the mirror would make the comparison with the text fail.
    for (char16_t c : item->GetText()) out += c == u'\n' ? u'\r' : c;
  }
  return out;
}

std::u16string MirrorText(CRichEditExUI* edit) {
  ContentList all;
  edit->GetAllContent(all);
  return MirrorText(all);
}

// Returned raw, with no owner yet; callers put it straight into a ContentList, whose elements hold
// it from then on.
ContentDefaultEmotion* Emotion(int n) {
  auto* e = new ContentDefaultEmotion;
  e->SetEmotionNum(n);
  return e;
}

ContentImage* Image(const std::u16string& path) {
  auto* i = new ContentImage;
  i->m_localPath = path;
  i->m_hash = u"h";
  i->m_ext = u".png";
  return i;
}

// Gives the object kind expected for an item, so the object map can be checked against the mirror.
// Pictures and both sorts of emotion share one kind. A type with no case gives -1, which goes into
// the expected map and makes the comparison fail unless an object reports that same kind.
int ObjectKindOf(ContentBase* item) {
  switch (item->m_type) {
    case ContentBase::kImage:
    case ContentBase::kDefaultEmotion:
    case ContentBase::kEmoji:
      return CBaseOleObject::kPicture;
    case ContentBase::kAtUsers: return CBaseOleObject::kAt;
    case ContentBase::kAudio: return CBaseOleObject::kAudio;
    case ContentBase::kGroupNotice: return CBaseOleObject::kGroupNotice;
    case ContentBase::kTimeLine: return CBaseOleObject::kTimeLine;
    case ContentBase::kMoreContent: return CBaseOleObject::kMoreContent;
    case ContentBase::kHistory: return CBaseOleObject::kHistory;
    case ContentBase::kHideText: return CBaseOleObject::kEmpty;
    default: return -1;
  }
}

class RichEditExTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so the tests can use both
    // controls without checking them again.
    ASSERT_TRUE(w.input && w.display);
    picture = dir.path().u16string() + u"/pic.png";
    QImage img(60, 40, QImage::Format_ARGB32);
    img.fill(QColor(0x30, 0xA0, 0x60));
    img.save(QString::fromStdU16String(picture));
  }
  // Each UTF-16 unit is an action of its own, as with single keystrokes: "abc" records three undo
  // entries. A surrogate pair would be split over two actions, so pass only text without one.
  void Type(CRichEditExUI* edit, const std::u16string& text) {
    for (char16_t c : text) edit->ActionReplaceText(std::u16string(1, c), true);
  }
  std::u16string Text(CRichEditExUI* edit) { return edit->GetText().Str(); }
  std::vector<std::string> Items(CRichEditExUI* edit) {
    ContentList all;
    edit->GetAllContent(all);
    return retest::Describe(all);
  }

  // Members are destroyed in reverse order, so the folder and its pictures are removed while the
  // window still exists.
  retest::EditWindow w;
  retest::TempDir dir;
  std::u16string picture;
};

TEST_F(RichEditExTest, TheTextLimitCutsInGbkBytesAndTellsTheHost) {
  // The limit is given in characters of two GBK bytes, so 3 allows 6 bytes. After "abcd" two bytes
  // are left: the first CJK character takes both and the second is dropped. Notice 1 is the one
  // for the text limit.
  struct Case {
    int limit;
    std::u16string before, typed, after;
    std::vector<int> notices;
  } cases[] = {
      {3, u"abcdef", u"x", u"abcdef", {1}},          // full: nothing goes in, still one action
      {3, u"abcd", u"\u4F60\u597D", u"abcd\u4F60", {1}},  // two bytes left: one CJK character
      {3, u"ab", u"cd", u"abcd", {}},
  };
  for (const Case& c : cases) {
    w.input->Clear();
    w.input->SetLimitText(c.limit);
    EXPECT_EQ(w.input->GetLimitText(), c.limit);
    w.input->ActionReplaceText(c.before, false);
    // Notices and the undo count are taken after the setup text is in, so the checks below see the
    // effect of the typed text alone.
    w.limitNotices.clear();
    const int undo = w.input->GetUndoBufferSize();
    w.input->ActionReplaceText(c.typed, true);
    EXPECT_EQ(Text(w.input), c.after);
    EXPECT_EQ(w.limitNotices, c.notices);
    EXPECT_EQ(w.input->GetUndoBufferSize(), undo + 1);
    EXPECT_EQ(MirrorText(w.input), Text(w.input));
  }
  // The text services take twice the characters; their own limit message
  // leaves the content limit alone.
  w.input->SetLimitText(40);
  // The qualified call skips the override and reads the limit of the text services: 40 characters
  // become 80. The message below moves that inner limit to 50 and leaves the outer one at 40.
  EXPECT_EQ(w.input->CRichEditUI::GetLimitText(), 80);
  LRESULT r = 0;
  w.input->TxSendMessage(EM_EXLIMITTEXT, 0, 50, &r);
  EXPECT_EQ(w.input->GetLimitText(), 40);
  EXPECT_EQ(w.input->CRichEditUI::GetLimitText(), 50);
}

// The limits bound what a user puts in; a read-only display shows whatever
// the program writes, however long.
TEST_F(RichEditExTest, OnlyAnEditableControlCutsContentToItsLimits) {
  struct Case {
    bool readOnly;
    std::u16string text;
    std::vector<int> notices;
  } cases[] = {
      {false, u"abcdefgh\uFFFC", {1}},  // 10 GBK bytes, one emotion
      {true, u"abcdefgh\uFFFC\uFFFCij", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.readOnly ? "read-only" : "editable");
    w.input->SetReadOnly(false);
    w.input->Clear();
    w.input->SetReadOnly(c.readOnly);
    w.input->SetLimitText(5);
    w.input->SetLimitEmotion(1);
    w.limitNotices.clear();
    ContentList written{new ContentString(u"abcdefgh"), Emotion(1), Emotion(2), new ContentString(u"ij")};
    w.input->ReplaceContent(written);
    EXPECT_EQ(Text(w.input), c.text);
    EXPECT_EQ(w.limitNotices, c.notices);
    EXPECT_EQ(MirrorText(w.input), Text(w.input));
  }
  w.input->SetReadOnly(false);
}

TEST_F(RichEditExTest, EmotionAndPictureLimitsTakeItemsOffTheEnd) {
  w.input->SetLimitEmotion(1);
  // Items come off the end until the count fits, whatever their type: "cd", "ab", emotion 3 and
  // emotion 2 go, so text that breaks no limit itself is lost when it follows a surplus emotion.
  // Notice 2 stands for the emotion limit.
  ContentList paste{Emotion(1), Emotion(2), Emotion(3), new ContentString(u"ab"), new ContentString(u"cd")};
  w.input->ReplaceContent(paste);
  EXPECT_EQ(Items(w.input), (std::vector<std::string>{"2:"}));
  EXPECT_EQ(w.limitNotices, std::vector<int>{2});

  w.input->SetLimitPicture(1);
  w.limitNotices.clear();
  // The same rule for pictures: "y" goes first, then the second picture, and the count of one is
  // met. The emotion already in the control stays, and notice 3 stands for the picture limit.
  ContentList pictures{Image(picture), new ContentString(u"x"), Image(picture), new ContentString(u"y")};
  w.input->ReplaceContent(pictures);
  EXPECT_EQ(Items(w.input).size(), 3u);  // the emotion, the first picture and "x"
  EXPECT_EQ(w.limitNotices, std::vector<int>{3});
  EXPECT_EQ(MirrorText(w.input), Text(w.input));

  // Undo restores what was there; redo brings back the trimmed paste only.
  EXPECT_TRUE(w.input->Undo());
  EXPECT_EQ(Items(w.input), (std::vector<std::string>{"2:"}));
  EXPECT_TRUE(w.input->Redo());
  EXPECT_EQ(Items(w.input).size(), 3u);
  EXPECT_EQ(MirrorText(w.input), Text(w.input));
}

TEST_F(RichEditExTest, TheReplaceFamilyEditsTheSelection) {
  w.input->ActionReplaceText(u"hello", true);
  w.input->SetSel(1, 4);
  w.input->ActionReplaceText(u"", true);
  EXPECT_EQ(Text(w.input), u"ho");
  EXPECT_TRUE(w.input->Undo());
  EXPECT_EQ(w.input->GetRedoBufferSize(), 1);
  w.input->SetSel(2, 2);
  w.input->ActionReplaceText(u"", true);  // no selection: nothing, but redo is gone
  EXPECT_EQ(Text(w.input), u"hello");
  EXPECT_EQ(w.input->GetRedoBufferSize(), 0);

  w.input->Clear();  // the undo above left the text in pieces
  w.input->ActionReplaceText(u"hello", true);
  w.input->SetSel(5, 99);  // an end beyond the text is pulled back
  w.input->ActionReplaceEmotion(123, true);
  w.input->ActionReplaceAt(42, u"amy", 0xFF2184E8, u"file='editbase/@bg.png'", true);
  w.input->ActionReplaceAudio(true);
  w.input->ActionReplaceImage(picture, u"h", u".png", true);
  ContentList all;
  w.input->GetAllContent(all);
  // The number before each colon is the item's type: 0 text, 1 picture, 2 emotion, 4 mention, 5
  // audio. Only the text and the mention carry text of their own; the others describe as empty.
  EXPECT_EQ(retest::Describe(all), (std::vector<std::string>{"0:hello", "2:", "4:@amy", "5:", "1:"}));
  auto it = std::next(all.begin());
  EXPECT_EQ((*it)->GetContentGbkLength(), 4);  // digits and one
  EXPECT_EQ(static_cast<ContentAtUsers*>(std::next(it)->get())->m_userId, 42u);
  EXPECT_EQ(Text(w.input), u"hello\uFFFC\uFFFC\uFFFC\uFFFC");
  EXPECT_EQ(w.input->GetImageMap().count(0), 1u);

  ContentList sel;
  // Positions 3 and 4 are "lo" and 5 is the emotion. The content of the selection includes the
  // object, while its plain text leaves it out.
  w.input->SetSel(3, 6);
  w.input->GetSelContent(sel);
  EXPECT_EQ(retest::Describe(sel), (std::vector<std::string>{"0:lo", "2:"}));
  EXPECT_EQ(w.input->GetSelText(), u"lo");
  // Unlike SetSel, which pulls an end of 99 back, GetContent gives nothing for a range past the
  // text. The list still held two items from the call before, so this also shows that it is
  // emptied first.
  w.input->GetContent(0, 99, sel);
  EXPECT_TRUE(sel.empty());
  // A range may begin and end inside a text item; the result then holds just that part, here units
  // 1 and 2 of "hello".
  w.input->GetContent(1, 3, sel);
  EXPECT_EQ(retest::Describe(sel), (std::vector<std::string>{"0:el"}));
}

TEST_F(RichEditExTest, ReplaceSelFromOutsideIsAnEditOfTheContent) {
  Type(w.input, u"hello world");
  w.input->ActionReplaceEmotion(7, true);
  const int undo = w.input->GetUndoBufferSize();
  w.input->SetSel(6, 12);  // "world" and the emotion
  // Removing the old selection and inserting the new text must form a single entry, so that one
  // Undo brings back both "world" and the emotion. The emotion's entry in the object map has to go
  // with it.
  w.input->ReplaceSel(u"there", true);
  EXPECT_EQ(Text(w.input), u"hello there");
  EXPECT_EQ(MirrorText(w.input), u"hello there");
  EXPECT_TRUE(w.input->GetOleMap().empty());
  EXPECT_EQ(w.input->GetUndoBufferSize(), undo + 1);
  EXPECT_TRUE(w.input->Undo());
  EXPECT_EQ(Text(w.input), u"hello world\uFFFC");
  EXPECT_EQ(MirrorText(w.input), Text(w.input));
}

TEST_F(RichEditExTest, ItemsShownAsNothingTakeNoPosition) {
  auto* bubble = new ContentUserBubble;
  bubble->m_bubbleId = 3;
  // The bubble and the picture without a path take no position, and CR LF counts as one break.
  // That leaves a at 0, b at 1, the break at 2, c at 3 and the emotion at 4, five positions in
  // all.
  ContentList paste{new ContentString(u"a"), bubble, Image(u""), new ContentString(u"b\r\nc"), Emotion(5)};
  w.input->ReplaceContent(paste);
  EXPECT_EQ(Text(w.input), u"ab\rc\uFFFC");
  EXPECT_EQ(MirrorText(w.input), Text(w.input));
  EXPECT_EQ(w.input->GetTextLength(), 5);
  // Position 4 lies between c and the emotion. Had a hidden item been counted, the "!" would land
  // elsewhere in the mirror than in the text.
  w.input->SetSel(4, 4);
  w.input->ActionReplaceText(u"!", true);
  EXPECT_EQ(Text(w.input), u"ab\rc!\uFFFC");
}

// Texts in a row go in together; still every unit is one position, and a CR
// ending one text and an LF starting the next are two breaks.
TEST_F(RichEditExTest, TextsInARowKeepOnePositionPerUnit) {
  struct Row {
    std::vector<std::u16string> texts;
    std::u16string shown;
  };
  // In the first row, joining the texts before their breaks are converted would turn the CR and LF
  // into one break and give "a\rb". The last row has empty texts on both sides, which must add
  // nothing.
  const Row rows[] = {
      {{u"a\r", u"\nb"}, u"a\r\rb"},
      {{u"x", u"y\r\n", u"z"}, u"xy\rz"},
      {{u"\r", u"\n", u"\r\n"}, u"\r\r\r"},
      {{u"", u"q\n", u""}, u"q\r"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(retest::Utf8(row.shown));
    w.input->Clear();
    ContentList list;
    for (const std::u16string& text : row.texts) list.push_back(new ContentString(text));
    w.input->ReplaceContent(list);
    EXPECT_EQ(Text(w.input), row.shown);
    EXPECT_EQ(MirrorText(w.input), Text(w.input));
    long s, e;
    w.input->GetSel(s, e);
    // The caret ends up behind everything inserted, so its position equals the number of units
    // shown.
    EXPECT_EQ(s, static_cast<long>(row.shown.size()));
  }
}

TEST_F(RichEditExTest, EnterIsOneLineFeedAndTheCaretStartsTheNewLine) {
  Type(w.input, u"ab");
  w.input->ActionReplaceText(u"\n", true);
  EXPECT_EQ(Text(w.input), u"ab\r");
  long s, e;
  w.input->GetSel(s, e);
  EXPECT_EQ(s, 3);
  EXPECT_EQ(e, 3);
  // Position 3 is the end of the text, with no character after it. It must still be placed on the
  // new line: lower than the first character and at the same left edge.
  EXPECT_GT(w.input->PosFromChar(3).y, w.input->PosFromChar(0).y);
  EXPECT_EQ(w.input->PosFromChar(3).x, w.input->PosFromChar(0).x);
  // With a selection the break replaces it, as one action.
  w.input->SetSel(0, 1);
  w.input->ActionReplaceText(u"\n", true);
  EXPECT_EQ(Text(w.input), u"\rb\r");
  EXPECT_TRUE(w.input->Undo());
  EXPECT_EQ(Text(w.input), u"ab\r");
}

TEST_F(RichEditExTest, SerialNumbersCountControlsInTheProcess) {
  auto* a = new CRichEditExUI;
  auto* b = new CRichEditExUI;
  // The numbers follow each other only if no other control is created between the two, so keep
  // these constructions together. The display was made earlier, by the fixture, and therefore has
  // a lower number.
  EXPECT_EQ(b->GetSerialNumber(), a->GetSerialNumber() + 1);
  EXPECT_GT(a->GetSerialNumber(), w.display->GetSerialNumber());
  EXPECT_STREQ(reinterpret_cast<const char*>(a->GetClass()), reinterpret_cast<const char*>(u"RichEditUI"));
  delete a;
  delete b;
}

TEST_F(RichEditExTest, ClearEmptiesTextMirrorHistoryAndHidesChildren) {
  Type(w.input, u"abc");
  w.input->ActionReplaceAt(1, u"bo", 0xFF000000, u"", true);
  // Undoing the mention leaves three entries to undo and one to redo, so Clear has something to
  // empty in both buffers.
  w.input->Undo();
  w.input->GetParaList().push_back(ParaInfo{});
  w.input->Clear();
  EXPECT_EQ(w.input->GetTextLength(), 0);
  EXPECT_TRUE(Items(w.input).empty());
  EXPECT_EQ(w.input->GetUndoBufferSize(), 0);
  EXPECT_EQ(w.input->GetRedoBufferSize(), 0);
  EXPECT_TRUE(w.input->GetParaList().empty());
  EXPECT_EQ(w.input->GetHashPosition(), -1);
  // Clear may leave children in the container, so they are checked for visibility and not for
  // their number.
  for (int i = 0; i < w.input->GetCount(); ++i) EXPECT_FALSE(w.input->GetItemAt(i)->IsVisible());
}

TEST_F(RichEditExTest, RecountReplacesAPictureWhoseSizeChanged) {
  CPaintManagerUI& pm = w.GetPaintManager();
  const std::u16string wide = dir.path().u16string() + u"/wide.png";
  QImage img(700, 100, QImage::Format_ARGB32);
  img.fill(Qt::darkCyan);
  img.save(QString::fromStdU16String(wide));
  pm.AddxImage(CDuiString(wide));
  pm.AddImage(CDuiString(wide));
  ContentList items{new ContentString(u"x"), Image(wide), new ContentTimeLine};
  w.display->ReplaceContent(items);
  w.display->RecountOleMap();
  auto* before = dynamic_cast<CPictureOleObject*>(w.display->GetOleMap().at(1));
  auto* lineBefore = w.display->GetOleMap().at(2);
  ASSERT_NE(before, nullptr);
  EXPECT_EQ(before->GetWidth(), 700);
  // The object is replaced when its size changes, but its layout is handed on to the new one; this
  // pointer is kept to check that.
  COleLayout* layout = before->GetLayout();

  // The picture is scaled to the room with its proportions kept: 700 by 100 at a width of 400
  // gives a height of 100 * 400 / 700 = 57.14, cut to 57. The time line at position 2 gets a new
  // object as well.
  w.display->SetPos(RECT{0, 0, 410, 300});  // a view of 410: room for 400
  w.display->RecountOleMap();
  auto* after = dynamic_cast<CPictureOleObject*>(w.display->GetOleMap().at(1));
  ASSERT_NE(after, nullptr);
  EXPECT_NE(after, before);
  EXPECT_EQ(after->GetLayout(), layout);
  EXPECT_EQ(after->GetWidth(), 400);
  EXPECT_EQ(after->GetHeight(), 57);
  EXPECT_EQ(after->GetUniqueFlag(), static_cast<unsigned>(quillon::kFlagImage));
  EXPECT_NE(w.display->GetOleMap().at(2), lineBefore);
  EXPECT_EQ(Text(w.display), u"x\uFFFC\uFFFC");
  EXPECT_EQ(MirrorText(w.display), Text(w.display));
  // Nothing changed: the same objects stay.
  w.display->RecountOleMap();
  EXPECT_EQ(w.display->GetOleMap().at(1), after);
}

TEST_F(RichEditExTest, UndoReachesBackAsFarAsTheLimit) {
  Type(w.input, u"abcdefghijklmnopqrstuvwxy");  // 25 keystrokes
  EXPECT_EQ(w.input->GetUndoBufferSize(), 20);
  // Just 20 of the 25 calls have an entry to take back, which leaves the five oldest letters. The
  // other five change nothing, yet Undo still returns true on an editable control, so its result
  // does not tell whether anything was undone.
  for (int i = 0; i < 25; ++i) EXPECT_TRUE(w.input->Undo());
  EXPECT_EQ(Text(w.input), u"abcde");
  EXPECT_EQ(w.input->GetRedoBufferSize(), 20);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(w.input->Redo());
  EXPECT_EQ(Text(w.input), u"abcdefgh");
  Type(w.input, u"!");
  // A new edit drops what could be redone. The Redo below therefore changes nothing, though it
  // returns true.
  EXPECT_EQ(w.input->GetRedoBufferSize(), 0);
  EXPECT_TRUE(w.input->Redo());
  EXPECT_EQ(Text(w.input), u"abcdefgh!");

  // A lower limit trims one entry per recorded edit.
  EXPECT_EQ(w.input->GetUndoBufferSize(), 4);
  Type(w.input, u"123");
  EXPECT_EQ(w.input->GetUndoBufferSize(), 7);
  w.input->SetUndoLimitEx(5);
  Type(w.input, u"4");
  // The eighth entry goes in and one is dropped, which gives 7; the buffer is not cut down to 5 at
  // once.
  EXPECT_EQ(w.input->GetUndoBufferSize(), 7);
  EXPECT_EQ(MirrorText(w.input), Text(w.input));
}

TEST_F(RichEditExTest, ReplaysThatCannotApplyKeepTheirEntries) {
  Type(w.input, u"abcdef");
  w.input->SetSelAll();
  // The qualified call bypasses the content mirror and the undo buffer, so the recorded positions
  // no longer exist in the text. Undo still returns true, but all six entries stay where they are.
  w.input->CRichEditUI::ReplaceSel(u"", false);  // the text shrinks behind the control's back
  EXPECT_TRUE(w.input->Undo());
  EXPECT_EQ(w.input->GetUndoBufferSize(), 6);

  w.input->Clear();
  Type(w.input, u"abc");
  EXPECT_TRUE(w.input->Undo());
  EXPECT_EQ(w.input->GetRedoBufferSize(), 1);
  w.input->SetSelAll();
  w.input->CRichEditUI::ReplaceSel(u"", false);
  // The entry would put "c" back at position 2, which the emptied text no longer has, so it stays
  // in the redo buffer and the text stays empty.
  EXPECT_TRUE(w.input->Redo());
  EXPECT_EQ(w.input->GetRedoBufferSize(), 1);
  EXPECT_EQ(Text(w.input), u"");

  // A read-only control neither undoes nor redoes.
  w.display->ActionReplaceText(u"shown", true);
  EXPECT_EQ(w.display->GetUndoBufferSize(), 0);
  EXPECT_FALSE(w.display->Undo());
  EXPECT_FALSE(w.display->Redo());
  EXPECT_EQ(Text(w.display), u"shown");
}

// Any run of edits, undos and redos leaves the mirror equal to the text and,
// recounted, the object map equal to the objects.
TEST_F(RichEditExTest, RandomEditsKeepTheMirrorInStep) {
  const std::u16string pieces[] = {u"a", u"xyz", u"\u4F60\u597D", u"\n", u"line\r\nnext", u"\r", u" "};
  for (unsigned seed : {1u, 7u, 42u, 99u}) {
    // The last run edits the read-only display, where nothing is recorded.
    CRichEditExUI* edit = seed == 99 ? w.display : w.input;
    edit->Clear();
    // Each seed stresses something else: 7 keeps the text at its limit of 60 GBK bytes, 42 runs
    // into the emotion and picture limits, and the high values are out of reach in 250 steps.
    edit->SetLimitText(seed == 7 ? 30 : 1000);
    edit->SetLimitEmotion(seed == 42 ? 3 : 500000);
    edit->SetLimitPicture(seed == 42 ? 2 : 500000);
    std::mt19937 rng(seed);
    // The generator gives the same numbers for a seed with every standard library, which the
    // standard distributions do not promise. Together with the remainder this lets a failure be
    // repeated from its seed and step.
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    for (int step = 0; step < 250; ++step) {
      const int length = edit->GetTextLength();
      const int a = pick(length + 1), b = pick(length + 1);
      // About one step in four selects a range, which can be empty when both ends fall together;
      // the others only set the caret. Picking from length + 1 values includes the end of the
      // text.
      edit->SetSel(std::min(a, b), pick(4) == 0 ? std::max(a, b) : std::min(a, b));
      // About one edit in eight is not recorded, so later undos meet text that has changed since
      // their entries were made.
      const bool canUndo = pick(8) != 0;
      switch (pick(9)) {
        case 0: edit->ActionReplaceText(pieces[pick(7)], canUndo); break;
        case 1: edit->ActionReplaceText(u"", canUndo); break;
        case 2: edit->ActionReplaceEmotion(pick(40), canUndo); break;
        case 3: edit->ActionReplaceAt(static_cast<unsigned>(pick(99)), u"bo", 0xFF000000, u"", canUndo); break;
        // Half the time the path names a file that does not exist, so pictures that cannot be
        // loaded are covered too.
        case 4: edit->ActionReplaceImage(pick(2) ? picture : dir.path().u16string() + u"/none.png", u"h", u".png", canUndo); break;
        case 5: {
          auto* line = new ContentTimeLine;
          line->m_text = u"09:30";
          auto* at = new ContentAtUsers;
          at->SetName(u"amy");
          ContentList list{new ContentString(pieces[pick(7)]), new ContentUserBubble, Emotion(pick(9)), line,
                           new HideText, Image(u""), new ContentAudio, new ContentString(u"\r\n"),
                           new ContentEmoji(u"\U0001F600"), at, new ContentGroupNotice, new ContentMoreContent};
          // Keeps a random prefix of 1 to 12 items. The list above has exactly 12, so this only
          // shortens it; if items are removed there, lower the 12 here, or resize would append
          // empty elements.
          list.resize(static_cast<size_t>(1 + pick(12)));
          edit->ReplaceContent(list);
          break;
        }
        case 6:
        case 7: edit->Undo(); break;
        default: edit->Redo(); break;
      }
      // The check is fatal because each step builds on the state before it; after one difference
      // all later ones would tell nothing new.
      ASSERT_EQ(MirrorText(edit), Text(edit)) << "seed " << seed << " step " << step;
      if (step % 10 == 0) {
        // The map is compared only after a recount, which brings its positions up to date with the
        // edits since the last one.
        edit->RecountOleMap();
        ContentList all;
        edit->GetAllContent(all);
        std::map<int, int> kinds;
        int pos = 0;
        for (const auto& item : all) {
          // The expected key is the position where the item starts, the sum of the lengths before
          // it: the text "xyz" followed by an emotion gives a picture at 3.
          if (item->m_type != ContentBase::kString) kinds[pos] = ObjectKindOf(item.get());
          pos += item->GetContentLength();
        }
        std::map<int, int> objects;
        for (const auto& [at, object] : edit->GetOleMap()) objects[at] = object->GetKind();
        ASSERT_EQ(objects, kinds) << "seed " << seed << " step " << step;
      }
    }
  }
}

}  // namespace

namespace {

TEST_F(RichEditExTest, LayingOutKeepsTheChildrenWhereTheirObjectsPutThem) {
  auto* voice = new ContentAudio;
  ContentList items{new ContentString(u"voice "), voice};
  w.display->ReplaceContent(items);
  w.Shot();  // drawing places the object's layout where the text shows it
  w.display->RecountOleMap();
  // "voice " has six units, 0 to 5, so the audio object sits at position 6.
  CBaseOleObject* object = w.display->GetOleMap().at(6);
  const RECT placed = object->GetPos();
  // Text stands before the object, so a left edge beyond the control's own shows that drawing has
  // really placed it.
  EXPECT_GT(placed.left, w.display->GetPos().left);
  // Setting the same rectangle runs the layout again. It must leave the object where drawing put
  // it and not move it to a place of its own choosing.
  w.display->SetPos(w.display->GetPos());
  const RECT after = object->GetPos();
  EXPECT_EQ(after.left, placed.left);
  EXPECT_EQ(after.top, placed.top);
  EXPECT_EQ(after.right - after.left, 69);
}

}  // namespace
