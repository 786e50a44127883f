// The chat control's message filter driven by real key and mouse events on
// an offscreen window: keys and characters, the '#' emotion rule, the
// notifications the host hears, and the mouse routing.
#include <gtest/gtest.h>

#include <QImage>
#include <QTest>
#include <QWidget>
#include <functional>

#include "EditWindow.h"
#include "KitTestSupport.h"
#include "TestSupport.h"
#include "richedit/ContentList.h"
#include "richedit/IMCliboardManager.h"
#include "uikit/Imm.h"
#include "uikit/XImage.h"
#include "uikit/WinInput.h"

using namespace DuiLib;

namespace {

std::u16string Text(CRichEditExUI* edit) {
  ContentList all;
  edit->GetAllContent(all);
  std::u16string text;
  GetContentListText(all, text);
  return text;
}


class InputTest : public ::testing::Test {
 public:
  void SetUp() override {
    retest::UseStagedResources();
    ASSERT_TRUE(w.input && w.display);
    widget = kittest::WindowWidget(w.GetHWND());
    ASSERT_TRUE(widget);
    widget->activateWindow();
    w.input->SetFocus();
  }
  void Put(const std::u16string& text, long caret) {
    w.input->SetSelAll();
    w.input->ActionReplaceText(text, true);
    w.input->SetSel(caret, caret);
  }
  long Caret() {
    long start, end;
    w.input->GetSel(start, end);
    return end;
  }
  void Key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(widget, key, mods); }
  void Chars(const char* text) { QTest::keyClicks(widget, text); }
  void Char(char16_t unit) { w.SendMessage(WM_CHAR, unit, 1); }

  retest::EditWindow w;
  QWidget* widget = nullptr;
};

TEST_F(InputTest, KeysEditOrAreDroppedByTheTable) {
  struct Case {
    const char* name;
    bool readOnly;
    std::function<void(InputTest*)> press;
    std::u16string text;  // after "ab|c"
    long caret;
  };
  const Case cases[] = {
      {"typing", false, [](InputTest* t) { t->Chars("xy"); }, u"abxyc", 4},
      {"enter", false, [](InputTest* t) { t->Key(Qt::Key_Return); }, u"ab\nc", 3},
      {"ctrl enter", false, [](InputTest* t) { t->Key(Qt::Key_Return, Qt::ControlModifier); }, u"ab\nc", 3},
      {"backspace", false, [](InputTest* t) { t->Key(Qt::Key_Backspace); }, u"ac", 1},
      {"delete", false, [](InputTest* t) { t->Key(Qt::Key_Delete); }, u"ab", 2},
      {"left", false, [](InputTest* t) { t->Key(Qt::Key_Left); }, u"abc", 1},
      {"home", false, [](InputTest* t) { t->Key(Qt::Key_Home); }, u"abc", 2},
      {"end", false, [](InputTest* t) { t->Key(Qt::Key_End); }, u"abc", 2},
      {"page up", false, [](InputTest* t) { t->Key(Qt::Key_PageUp); }, u"abc", 2},
      {"page down", false, [](InputTest* t) { t->Key(Qt::Key_PageDown); }, u"abc", 2},
      {"alt key", false, [](InputTest* t) { t->Key(Qt::Key_X, Qt::AltModifier); }, u"abc", 2},
      {"ctrl other", false, [](InputTest* t) { t->Key(Qt::Key_B, Qt::ControlModifier); }, u"abc", 2},
      {"control char", false, [](InputTest* t) { t->Char(0x1B); }, u"abc", 2},
      {"undo", false, [](InputTest* t) { t->Key(Qt::Key_Z, Qt::ControlModifier); }, u"", 0},
      {"read-only enter", true, [](InputTest* t) { t->Key(Qt::Key_Return); }, u"abc", 2},
      {"read-only backspace", true, [](InputTest* t) { t->Key(Qt::Key_Backspace); }, u"abc", 2},
      {"read-only delete", true, [](InputTest* t) { t->Key(Qt::Key_Delete); }, u"abc", 2},
      {"read-only typing", true, [](InputTest* t) { t->Chars("x"); }, u"abc", 2},
      {"read-only cut", true, [](InputTest* t) { t->Key(Qt::Key_X, Qt::ControlModifier); }, u"abc", 2},
      {"read-only paste", true, [](InputTest* t) { t->Key(Qt::Key_V, Qt::ControlModifier); }, u"abc", 2},
      {"read-only undo", true, [](InputTest* t) { t->Key(Qt::Key_Z, Qt::ControlModifier); }, u"abc", 2},
      {"read-only redo", true, [](InputTest* t) { t->Key(Qt::Key_Y, Qt::ControlModifier); }, u"abc", 2},
      {"read-only right", true, [](InputTest* t) { t->Key(Qt::Key_Right); }, u"abc", 3},
  };
  IMCliboardManager::Instance().SetText(u"pasted");
  IMCliboardManager::Instance().Copy();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    w.input->SetReadOnly(false);
    w.input->Clear();
    Put(u"abc", 2);
    w.input->SetReadOnly(c.readOnly);
    c.press(this);
    EXPECT_EQ(Text(w.input), c.text);
    EXPECT_EQ(Caret(), c.caret);
  }
  w.input->SetReadOnly(false);
}

TEST_F(InputTest, BackspaceAtTheStartRecordsNothing) {
  Put(u"ab", 0);
  const int before = w.input->GetUndoBufferSize();
  Key(Qt::Key_Backspace);
  EXPECT_EQ(Text(w.input), u"ab");
  EXPECT_EQ(w.input->GetUndoBufferSize(), before);
}

TEST_F(InputTest, ClipboardKeysInAReadOnlyControlOnlyCopy) {
  Put(u"hello", 0);
  w.input->SetReadOnly(true);
  Key(Qt::Key_A, Qt::ControlModifier);
  Key(Qt::Key_C, Qt::ControlModifier);
  std::u16string copied;
  ASSERT_TRUE(IMCliboardManager::Instance().GetText(copied));
  EXPECT_EQ(copied, u"hello");
  Key(Qt::Key_X, Qt::ControlModifier);
  EXPECT_EQ(Text(w.input), u"hello");
  w.input->SetReadOnly(false);
  Key(Qt::Key_X, Qt::ControlModifier);
  EXPECT_EQ(Text(w.input), u"");
  Key(Qt::Key_V, Qt::ControlModifier);
  Key(Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(Text(w.input), u"hellohello");
  Key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(Text(w.input), u"hello");
  Key(Qt::Key_Y, Qt::ControlModifier);
  EXPECT_EQ(Text(w.input), u"hellohello");
}

TEST_F(InputTest, APairOfUnitsIsOneCharacterForTypingAndDeleting) {
  Put(u"a", 1);
  const int before = w.input->GetUndoBufferSize();
  Char(0xD83D);
  Char(0xDE00);
  EXPECT_EQ(Text(w.input), u"a\U0001F600");
  EXPECT_EQ(w.input->GetUndoBufferSize(), before + 1);
  Key(Qt::Key_Backspace);
  EXPECT_EQ(Text(w.input), u"a");
  Char(0xD83D);
  Char(0xDE00);
  w.input->SetSel(1, 1);
  Key(Qt::Key_Delete);
  EXPECT_EQ(Text(w.input), u"a");
  // A lone half is no character.
  Char(0xDE00);
  Char(0xD83D);
  Char(u'b');
  EXPECT_EQ(Text(w.input), u"ab");
}

TEST_F(InputTest, SharpAndDigitsTypeAcceptedEmotions) {
  struct Case {
    const char* typed;
    bool ruleOn;
    const char* items;
  };
  const Case cases[] = {
      {"#1", true, "[1]"},      {"#12", true, "[12]"},       {"#185", true, "[18]5"},  // 185 is no typed emotion
      {"#0", true, "#0"},       {"#a1", true, "#a1"},        {"#1", false, "#1"},
      {"x#7y", true, "x[7]y"},  {"#1#2", true, "[1][2]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    w.input->Clear();
    w.input->EnableSharp(c.ruleOn);
    Chars(c.typed);
    EXPECT_EQ(retest::Outline(w.input), c.items);
  }
  // Switching the rule resets the position.
  w.input->Clear();
  Chars("#");
  EXPECT_EQ(w.input->GetHashPosition(), 1);
  w.input->EnableSharp(false);
  EXPECT_EQ(w.input->GetHashPosition(), -1);
  w.input->EnableSharp(true);
  Chars("4");
  EXPECT_EQ(retest::Outline(w.input), "#4");
}

TEST_F(InputTest, AtIsNotifiedAfterItIsInTheText) {
  Chars("a@");
  ASSERT_EQ(w.Count(u"richeditexnotify", 5), 1);
  for (const auto& n : w.notices)
    if (n.type == u"richeditexnotify" && n.wParam == 5) {
      EXPECT_EQ(n.text, u"a@");
    }
}

TEST_F(InputTest, TextServiceNotificationsAreForwardedWithTheirHeader) {
  struct Case {
    DWORD code;
    bool forwarded;
    bool headerFilled;
  };
  const Case cases[] = {
      {EN_CHANGE, true, true},          {EN_MSGFILTER, true, true},     {EN_DROPFILES, true, true},
      {EN_PROTECTED, true, true},       {EN_STOPNOUNDO, true, true},    {EN_SAVECLIPBOARD, true, true},
      {EN_OLEOPFAILED, true, true},     {EN_OBJECTPOSITIONS, true, true}, {EN_DRAGDROPDONE, true, true},
      {EN_SELCHANGE, true, false},      {EN_LINK, true, false},         {EN_REQUESTRESIZE, false, false},
      {EN_UPDATE, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    w.notices.clear();
    ENLINK info{};  // the largest notification structure used here
    info.nmhdr.code = 0xFFFF;
    EXPECT_EQ(w.input->OnTxNotify(c.code, &info), c.forwarded);
    EXPECT_EQ(w.Count(u"richeditnotify", c.code), c.forwarded ? 1 : 0);
    if (c.forwarded) {
      EXPECT_EQ(w.notices.back().lParam, reinterpret_cast<LPARAM>(&info));
    }
    EXPECT_EQ(info.nmhdr.code, c.headerFilled ? c.code : 0xFFFFu);
    if (c.headerFilled) {
      EXPECT_EQ(info.nmhdr.hwndFrom, w.GetHWND());
      EXPECT_EQ(info.nmhdr.idFrom, 0u);
    }
  }
}

TEST_F(InputTest, TypingKeepsTheCaretInView) {
  for (int i = 0; i < 30; ++i) Key(Qt::Key_Return);
  const SIZE range = w.input->GetScrollRange();
  ASSERT_GT(range.cy, 0);
  EXPECT_EQ(w.input->GetScrollPos().cy, range.cy);
  // Editing in the middle brings the caret's line back into view.
  w.input->SetScrollPos(SIZE{0, 0});
  w.input->SetSel(25, 25);
  Chars("x");
  const POINT caret = w.input->PosFromChar(26);
  EXPECT_LE(caret.y + 15, w.input->GetPos().bottom);
}

TEST_F(InputTest, AltAndOtherKeysNeverReachTheWindowAsText) {
  // The window's own key handling sees neither the key nor its character.
  Put(u"", 0);
  w.notices.clear();
  Key(Qt::Key_Q, Qt::AltModifier);
  EXPECT_EQ(Text(w.input), u"");
  EXPECT_TRUE(w.notices.empty());
}

TEST_F(InputTest, ComposingPlacesTheInputMethodAtTheCaret) {
  Chars("abc");
  w.input->SetSel(1, 1);
  w.Shot();  // paints, which places the caret where the control draws it
  POINT caret{0, 0};
  ASSERT_TRUE(GetCaretPos(&caret));
  const POINT expected = w.input->PosFromChar(1);
  EXPECT_EQ(caret.x, expected.x);
  EXPECT_EQ(caret.y, expected.y);
  w.SendMessage(WM_IME_COMPOSITION, 0, GCS_COMPSTR);
  HIMC imc = ImmGetContext(w.GetHWND());
  ASSERT_TRUE(imc);
  COMPOSITIONFORM form{};
  ASSERT_TRUE(ImmGetCompositionWindow(imc, &form));
  ImmReleaseContext(w.GetHWND(), imc);
  EXPECT_EQ(form.dwStyle, static_cast<DWORD>(CFS_POINT));
  EXPECT_EQ(form.ptCurrentPos.x, expected.x);
  EXPECT_EQ(form.ptCurrentPos.y, expected.y);
  EXPECT_EQ(Text(w.input), u"abc");
}

// A control inside the editor that takes no mouse input, like a bubble.
class DoubleClickProbe : public CControlUI {
 public:
  void DoEvent(TEventUI& event) override {
    if (event.Type == UIEVENT_DBLCLICK) ++doubleClicks;
    CControlUI::DoEvent(event);
  }
  int doubleClicks = 0;
};

TEST_F(InputTest, DoubleClicksReachInnerControlsOrReportTheObject) {
  retest::TempDir dir;
  const auto picture = dir.Write("pic.png", retest::PictureBytes("png"));
  Put(u"ab", 2);
  w.input->ActionReplaceImage(picture.u16string(), u"h", u".png", true);
  w.Shot();
  const POINT at = w.input->PosFromChar(2);
  const LPARAM onObject = MAKELPARAM(at.x + 1, at.y + 1);
  w.SendMessage(WM_MOUSEMOVE, 0, onObject);
  w.SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, onObject);
  ASSERT_EQ(w.Count(u"richeditexnotify", 4), 1);
  EXPECT_EQ(w.notices.back().lParam, 2);  // the object's position
  ContentList item;
  w.input->GetContent(static_cast<int>(w.notices.back().lParam), 3, item);
  ASSERT_EQ(item.size(), 1u);
  EXPECT_EQ(item.front()->m_type, ContentBase::kImage);

  auto* probe = new DoubleClickProbe;
  probe->SetMouseEnabled(false);
  w.input->Add(probe);
  probe->SetPos(RECT{at.x, at.y, at.x + 20, at.y + 20});
  w.SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, onObject);
  EXPECT_EQ(probe->doubleClicks, 1);
  EXPECT_EQ(w.Count(u"richeditexnotify", 4), 1);
  w.input->Remove(probe);
}

TEST_F(InputTest, ClicksOutsideTheTextAreaAreLeftToTheWindow) {
  Put(u"abc", 3);
  const RECT rc = w.display->GetPos();
  // A press in the other control does not move this one's caret.
  w.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(rc.left + 5, rc.top + 5));
  w.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(rc.left + 5, rc.top + 5));
  EXPECT_EQ(Caret(), 3);
  EXPECT_FALSE(w.input->IsFocused());
  const RECT text = w.input->GetTextRect();
  w.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(text.left + 1, text.top + 2));
  w.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(text.left + 1, text.top + 2));
  EXPECT_TRUE(w.input->IsFocused());
  EXPECT_EQ(Caret(), 0);
}

// What a user sees after typing, an emotion typed as "#12", a pasted
// picture and a selection made with the keyboard.
TEST_F(InputTest, TypedAndPastedContentShows) {
  ASSERT_TRUE(retest::LoadSystemEmotions(w.GetPaintManager()));
  retest::TempDir dir;
  w.input->SetImageFolder(dir.u16());
  w.input->EnableSharp(true);
  Chars("Ready at nine #12");
  Key(Qt::Key_Return);
  QImage picture(64, 40, QImage::Format_ARGB32);
  picture.fill(QColor(0x4C, 0xAF, 0x50));
  const auto file = dir.path() / "paste.png";
  picture.save(QString::fromStdString(file.string()));
  CxImage image(file.u16string().c_str());
  IMCliboardManager::Instance().SetBitMap(image.MakeBitmap());
  IMCliboardManager::Instance().Copy();
  Key(Qt::Key_V, Qt::ControlModifier);
  Chars(" ok");
  EXPECT_EQ(retest::Outline(w.input).substr(0, 14), "Ready at nine ");
  EXPECT_NE(retest::Outline(w.input).find("[12]"), std::string::npos);
  ContentList all;
  w.input->GetAllContent(all);
  EXPECT_EQ(GetContentListContentNum(all, ContentBase::kImage), 1);
  w.input->SetSel(6, 8);
  Key(Qt::Key_Right, Qt::ShiftModifier);
  const QImage shot = w.Shot();
  ASSERT_FALSE(shot.isNull());
  // The pasted picture shows inside the input box.
  const RECT rc = w.input->GetPos();
  int green = 0;
  for (int y = rc.top; y < rc.bottom; ++y)
    for (int x = rc.left; x < rc.right; ++x) green += (shot.pixel(x, y) & 0xFFFFFF) == 0x4CAF50;
  EXPECT_GT(green, 64 * 40 / 2);
  EXPECT_EQ(w.SaveShot("input_typed"), "");
}

}  // namespace
