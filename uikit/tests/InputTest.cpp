/*
 * Drives the kit's windows with simulated Qt key, mouse and input method events and with direct
 * messages, then checks virtual keys, key state, focus, capture and text entry. A Shown object
 * opens a LogWindow, which records chosen messages and notifications before passing them on; a
 * test clears the log, acts, and compares what arrived. Focus and activation may settle late, so
 * those checks wait while events are processed. Focus and capture have one holder at a time, so
 * tests with two windows look at both logs.
 */
#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include "InputState.h"
#include "TestSupport.h"
#include "WindowHost.h"
#include "uikit/EditUI.h"
#include "uikit/ImageList.h"
#include "uikit/Imm.h"
#include "uikit/WinInput.h"
#include "uikit/WindowImplBase.h"

using namespace DuiLib;
using kittest::W;

namespace {

// The parameters are kept raw, as their meaning depends on the message: focus messages carry the
// other window in w, WM_ACTIVATE and WM_CAPTURECHANGED carry it in l.
struct Seen {
  UINT msg;
  WPARAM w;
  LPARAM l;
};

// A window of a test layout that records the messages the tests look for.
class LogWindow : public WindowImplBase {
 public:
  // Only the pointer is kept, so the file name must outlive the window; a literal does.
  explicit LogWindow(const char16_t* file = u"xml/EditSample.xml") : m_file(file) {}
  LPCTSTR GetWindowClassName() const override { return u"InputLog"; }
  CDuiString GetSkinFolder() override { return CDuiString(kittest::SkinFolder()); }
  CDuiString GetSkinFile() override { return m_file; }
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override {
    switch (uMsg) {
      case WM_SETFOCUS: case WM_KILLFOCUS: case WM_ACTIVATE: case WM_CAPTURECHANGED:
      case WM_IME_STARTCOMPOSITION: case WM_IME_COMPOSITION: case WM_IME_ENDCOMPOSITION:
      case WM_KEYDOWN: case WM_KEYUP: case WM_SYSKEYDOWN:
        // Recorded before the base class handles it, so messages sent from inside that handling
        // come later in the log.
        seen.push_back(Seen{uMsg, wParam, lParam});
        break;
      default: break;
    }
    return WindowImplBase::HandleMessage(uMsg, wParam, lParam);
  }
  // Keeps arrival order and repeats, so a test can compare a whole sequence and not just look for
  // a message.
  std::vector<UINT> Messages(std::initializer_list<UINT> kinds) const {
    std::vector<UINT> out;
    for (const Seen& s : seen)
      if (std::find(kinds.begin(), kinds.end(), s.msg) != kinds.end()) out.push_back(s.msg);
    return out;
  }
  void Notify(TNotifyUI& msg) override {
    // Stored as type and control name, for example "click rich". A notification without a sender
    // has no name to read and is left out.
    if (msg.pSender) notes.push_back(msg.sType.ToUtf8() + " " + msg.pSender->GetName().ToUtf8());
    WindowImplBase::Notify(msg);
  }
  QWidget* Widget() const { return kit::WidgetOf(m_hWnd); }
  CControlUI* Find(const char* name) { return m_PaintManager.FindControl(W(name)); }
  std::vector<Seen> seen;
  std::vector<std::string> notes;

 private:
  const char16_t* m_file;
};

struct Shown {
  Shown() { wnd.Create(nullptr, u"input", UI_WS_POPUP | UI_WS_VISIBLE, 0); }
  ~Shown() {
    // A test may have closed the window itself, as the focus test does with its second one.
    if (wnd.GetHWND()) wnd.SendMessage(WM_CLOSE);
  }
  LogWindow wnd;
};

// Qt names the character typed, a virtual key names the key itself, so the modifiers are needed to
// get from one to the other: Key_Ampersand with Shift gives '7', and Key_7 with the keypad flag
// gives VK_NUMPAD7. A key without a counterpart gives 0.
TEST(KeyMapTest, QtKeysGiveTheirVirtualKeys) {
  struct Row {
    int key;
    Qt::KeyboardModifiers mods;
    UINT vk;
  } rows[] = {
      {Qt::Key_A, {}, 'A'},
      {Qt::Key_7, {}, '7'},
      {Qt::Key_Ampersand, Qt::ShiftModifier, '7'},
      {Qt::Key_7, Qt::KeypadModifier, VK_NUMPAD7},
      {Qt::Key_Plus, Qt::KeypadModifier, VK_ADD},
      {Qt::Key_Plus, Qt::ShiftModifier, VK_OEM_PLUS},
      {Qt::Key_Minus, {}, VK_OEM_MINUS},
      {Qt::Key_Slash, Qt::KeypadModifier, VK_DIVIDE},
      {Qt::Key_Question, Qt::ShiftModifier, VK_OEM_2},
      {Qt::Key_Semicolon, {}, VK_OEM_1},
      {Qt::Key_QuoteDbl, Qt::ShiftModifier, VK_OEM_7},
      {Qt::Key_BracketLeft, {}, VK_OEM_4},
      {Qt::Key_Backslash, {}, VK_OEM_5},
      {Qt::Key_AsciiTilde, Qt::ShiftModifier, VK_OEM_3},
      {Qt::Key_Enter, Qt::KeypadModifier, VK_RETURN},
      {Qt::Key_Backtab, Qt::ShiftModifier, VK_TAB},
      {Qt::Key_Insert, {}, VK_INSERT},
      {Qt::Key_CapsLock, {}, VK_CAPITAL},
      {Qt::Key_NumLock, {}, VK_NUMLOCK},
      {Qt::Key_ScrollLock, {}, VK_SCROLL},
      {Qt::Key_Pause, {}, VK_PAUSE},
      {Qt::Key_Super_L, {}, VK_LWIN},
      {Qt::Key_Super_R, {}, VK_RWIN},
      {Qt::Key_Menu, {}, VK_APPS},
      {Qt::Key_F12, {}, VK_F12},
      {Qt::Key_F24, {}, VK_F24},
      {Qt::Key_unknown, {}, 0},
  };
  for (const Row& r : rows)
    EXPECT_EQ(kit::VirtualKeyOf(r.key, r.mods), r.vk) << "Qt key 0x" << std::hex << r.key;
}

TEST(KeyMapTest, KeyStateFollowsPressesModifiersAndLocks) {
  Shown s;
  QWidget* w = s.wnd.Widget();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
  // Bit 0 is the lock's on state. It may be on already when the test starts, so the checks are
  // relative to this value.
  const bool capsWasOn = GetKeyState(VK_CAPITAL) & 1;
  QTest::keyClick(w, Qt::Key_CapsLock);
  EXPECT_NE(GetKeyState(VK_CAPITAL) & 1, capsWasOn ? 1 : 0);
  EXPECT_GE(GetKeyState(VK_CAPITAL), 0);  // up again
  // The second click also puts the lock back as it was, for the tests that follow.
  QTest::keyClick(w, Qt::Key_CapsLock);
  EXPECT_EQ(GetKeyState(VK_CAPITAL) & 1, capsWasOn ? 1 : 0);

  QTest::keyPress(w, Qt::Key_Shift, Qt::ShiftModifier);
  // The top bit of the result means down, and as the type is a signed short, a held key reads as
  // negative.
  EXPECT_LT(GetKeyState(VK_SHIFT), 0);
  // Key_Shift does not say which side was pressed; it counts as the left one, next to the general
  // VK_SHIFT.
  EXPECT_LT(GetKeyState(VK_LSHIFT), 0);
  EXPECT_NE(GetAsyncKeyState(VK_SHIFT) & 0x8000, 0);
  QTest::keyPress(w, Qt::Key_Q, Qt::ShiftModifier);
  EXPECT_LT(GetKeyState('Q'), 0);
  QTest::keyRelease(w, Qt::Key_Q, Qt::ShiftModifier);
  QTest::keyRelease(w, Qt::Key_Shift, Qt::NoModifier);
  EXPECT_GE(GetKeyState(VK_SHIFT), 0);
  EXPECT_GE(GetKeyState(VK_LSHIFT), 0);
  EXPECT_GE(GetKeyState('Q'), 0);

  // A Ctrl release the kit never saw is corrected by the next event's modifiers.
  QTest::keyPress(w, Qt::Key_Control, Qt::ControlModifier);
  EXPECT_LT(GetKeyState(VK_CONTROL), 0);
  // No release of Ctrl is sent. This move and the key click after it carry no modifiers, which is
  // how the kit can tell that Ctrl is up.
  QTest::mouseMove(w, QPoint(5, 5));
  QTest::keyClick(w, Qt::Key_X);
  EXPECT_GE(GetKeyState(VK_CONTROL), 0);

  // The key messages carry the virtual key, and lParam says up or down.
  s.wnd.seen.clear();
  QTest::keyClick(w, Qt::Key_Delete);
  ASSERT_EQ(s.wnd.seen.size(), 2u);
  EXPECT_EQ(s.wnd.seen[0].msg, static_cast<UINT>(WM_KEYDOWN));
  EXPECT_EQ(s.wnd.seen[0].w, static_cast<WPARAM>(VK_DELETE));
  // Bits 30 and 31 of lParam are both clear on a first press and both set on a release.
  EXPECT_EQ(s.wnd.seen[0].l & 0xC0000000, 0);
  EXPECT_EQ(s.wnd.seen[1].msg, static_cast<UINT>(WM_KEYUP));
  EXPECT_EQ(static_cast<DWORD>(s.wnd.seen[1].l) & 0xC0000000u, 0xC0000000u);
}

TEST(FocusTest, FocusMovesBetweenWindowsWithTheOtherWindowsHandle) {
  Shown a, b;
  ASSERT_TRUE(QTest::qWaitForWindowExposed(b.wnd.Widget()));
  const HWND ha = a.wnd.GetHWND(), hb = b.wnd.GetHWND();
  SetFocus(ha);
  // Qt's own focus has to have arrived before the logs are cleared, or late messages of this first
  // step would be counted with the next.
  ASSERT_TRUE(kittest::WaitFor([&] { return QApplication::focusWidget() == a.wnd.Widget(); }));
  EXPECT_EQ(GetFocus(), ha);
  a.wnd.seen.clear();
  b.wnd.seen.clear();

  // SetFocus returns the window that had the focus before.
  EXPECT_EQ(SetFocus(hb), ha);
  ASSERT_TRUE(kittest::WaitFor([&] { return QApplication::focusWidget() == b.wnd.Widget(); }));
  EXPECT_EQ(GetFocus(), hb);
  // Exactly one message on each side, so a single change of focus is not reported twice.
  ASSERT_EQ(a.wnd.Messages({WM_KILLFOCUS}).size(), 1u);
  ASSERT_EQ(b.wnd.Messages({WM_SETFOCUS}).size(), 1u);
  for (const Seen& m : a.wnd.seen)
    if (m.msg == WM_KILLFOCUS) {
      EXPECT_EQ(reinterpret_cast<HWND>(m.w), hb);
    }
  for (const Seen& m : b.wnd.seen)
    if (m.msg == WM_SETFOCUS) {
      EXPECT_EQ(reinterpret_cast<HWND>(m.w), ha);
    }
  // Activation went the same way, with the other window in lParam.
  EXPECT_EQ(GetActiveWindow(), hb);
  // Stays false when no deactivation message arrives, so a missing message fails the test just
  // like a wrong handle.
  bool deactivated = false;
  for (const Seen& m : a.wnd.seen)
    if (m.msg == WM_ACTIVATE && LOWORD(m.w) == WA_INACTIVE) deactivated = reinterpret_cast<HWND>(m.l) == hb;
  EXPECT_TRUE(deactivated);

  // A window that goes away leaves no focus behind.
  b.wnd.SendMessage(WM_CLOSE);
  EXPECT_NE(GetFocus(), hb);
  // A made-up handle gets null back.
  EXPECT_EQ(SetFocus(reinterpret_cast<HWND>(0x7777)), nullptr);
}

// A tab dragged as its picture: the picture window shows over the dragging
// window and must not take the activation from it (that cancels the drag).
TEST(FocusTest, ADragPictureLeavesTheActiveWindowActive) {
  Shown s;
  const HWND h = s.wnd.GetHWND();
  SetActiveWindow(h);
  SetFocus(h);
  ASSERT_TRUE(kittest::WaitFor([&] { return GetActiveWindow() == h; }));
  // Cleared only after the activation has settled, so that anything logged from here on comes from
  // the drag picture.
  s.wnd.seen.clear();
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP picture = CreateCompatibleBitmap(dc, 20, 10);
  HIMAGELIST list = ImageList_Create(20, 10, ILC_COLOR32 | ILC_MASK, 0, 1);
  ASSERT_EQ(ImageList_Add(list, picture, nullptr), 0);
  ASSERT_TRUE(ImageList_BeginDrag(list, 0, 2, 2));
  ASSERT_TRUE(ImageList_DragEnter(nullptr, 40, 40));
  // The condition is never true, so this just processes events until the limit of 200 runs out,
  // giving an unwanted activation change time to show up.
  kittest::WaitFor([] { return false; }, 200);
  EXPECT_EQ(GetActiveWindow(), h);
  EXPECT_EQ(GetFocus(), h);
  EXPECT_TRUE(s.wnd.Messages({WM_ACTIVATE, WM_KILLFOCUS}).empty());
  ImageList_DragLeave(nullptr);
  ImageList_EndDrag();
  ImageList_Destroy(list);
  DeleteObject(picture);
  DeleteDC(dc);
}

TEST(FocusTest, TabAndShiftTabWalkTheControlsInLayoutOrder) {
  Shown s;
  QWidget* w = s.wnd.Widget();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
  CPaintManagerUI& pm = s.wnd.GetPaintManager();
  // "-" stands for no focused control, which keeps a null pointer out of the comparisons.
  auto focused = [&] { return pm.GetFocus() ? pm.GetFocus()->GetName().ToUtf8() : std::string("-"); };
  // The first two steps send the window message directly and the later ones go through Qt key
  // events; both ways must move the focus.
  s.wnd.SendMessage(WM_KEYDOWN, VK_TAB);
  EXPECT_EQ(focused(), "edit");
  s.wnd.SendMessage(WM_KEYDOWN, VK_TAB);
  EXPECT_EQ(focused(), "rich");
  QTest::keyClick(w, Qt::Key_Tab);
  EXPECT_EQ(focused(), "other");
  QTest::keyClick(w, Qt::Key_Tab);
  EXPECT_EQ(focused(), "edit");  // wraps around
  QTest::keyClick(w, Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(focused(), "other");
  // Hidden and disabled controls are passed over.
  s.wnd.Find("rich")->SetVisible(false);
  // With "rich" hidden and "edit" disabled, "other" is the only stop left, so Tab comes round to
  // it again.
  s.wnd.Find("edit")->SetEnabled(false);
  QTest::keyClick(w, Qt::Key_Tab);
  EXPECT_EQ(focused(), "other");
  EXPECT_EQ(s.wnd.Find("edit")->GetText(), u"");  // Tab typed nothing
}

TEST(ClickTest, ARichEditPressedAndReleasedInsideSendsClick) {
  Shown s;
  ASSERT_TRUE(QTest::qWaitForWindowExposed(s.wnd.Widget()));
  // Without a finished layout the rectangle read next could not be relied on to aim the clicks.
  s.wnd.GetPaintManager().UpdateLayout();
  const RECT rc = s.wnd.Find("rich")->GetPos();
  const LPARAM inside = MAKELPARAM((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
  const struct {
    const char* what;
    LPARAM release;
    bool click;
  } kCases[] = {
      {"released inside", inside, true},
      {"released outside", MAKELPARAM(rc.right + 5, rc.bottom + 5), false},
  };
  for (const auto& c : kCases) {
    // Otherwise the click noted in the first case would still be found in the second.
    s.wnd.notes.clear();
    // The press is inside in both cases; only the place of the release decides whether a click is
    // sent.
    s.wnd.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, inside);
    s.wnd.SendMessage(WM_LBUTTONUP, 0, c.release);
    const bool clicked = std::find(s.wnd.notes.begin(), s.wnd.notes.end(), "click rich") != s.wnd.notes.end();
    EXPECT_EQ(clicked, c.click) << c.what;
  }
}

TEST(CaptureTest, CaptureMovesWithWmCaptureChanged) {
  Shown a, b;
  const HWND ha = a.wnd.GetHWND(), hb = b.wnd.GetHWND();
  EXPECT_EQ(SetCapture(ha), nullptr);
  EXPECT_EQ(GetCapture(), ha);
  EXPECT_EQ(SetCapture(hb), ha);
  ASSERT_EQ(a.wnd.Messages({WM_CAPTURECHANGED}).size(), 1u);
  // WM_CAPTURECHANGED goes to the window that loses the capture and names the new holder in
  // lParam.
  EXPECT_EQ(reinterpret_cast<HWND>(a.wnd.seen.back().l), hb);
  EXPECT_TRUE(ReleaseCapture());
  EXPECT_EQ(GetCapture(), nullptr);
  ASSERT_EQ(b.wnd.Messages({WM_CAPTURECHANGED}).size(), 1u);
  // After a plain release no window takes over, so lParam is 0.
  EXPECT_EQ(b.wnd.seen.back().l, 0);
}

// Sends what an input method sends while the user composes.
void Compose(QWidget* w, const QString& preedit, const QString& commit = {}) {
  QList<QInputMethodEvent::Attribute> attrs;
  // Puts the cursor behind the last composed character; the length of 1 makes it visible, as 0
  // would hide it.
  attrs << QInputMethodEvent::Attribute(QInputMethodEvent::Cursor, static_cast<int>(preedit.size()), 1);
  QInputMethodEvent e(preedit, attrs);
  // An empty preedit together with a commit string is how a composition ends with its final text.
  if (!commit.isEmpty()) e.setCommitString(commit);
  // Delivered directly, so the widget has handled the event when Compose returns.
  QApplication::sendEvent(w, &e);
}

std::u16string CompositionOf(HWND h) {
  HIMC imc = ImmGetContext(h);
  char16_t buf[32] = {};
  // The result counts bytes, not characters: "nihao" gives 10, hence the division by two below. A
  // negative result is an error and becomes "?", so it cannot pass for an empty composition.
  const LONG bytes = ImmGetCompositionStringW(imc, GCS_COMPSTR, buf, sizeof buf);
  ImmReleaseContext(h, imc);
  return bytes < 0 ? u"?" : std::u16string(buf, static_cast<size_t>(bytes) / 2);
}

TEST(InputMethodTest, PreeditThenCommitReachTheFocusedEditAndRichEdit) {
  Shown s;
  QWidget* w = s.wnd.Widget();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
  const HWND h = s.wnd.GetHWND();
  for (const char* name : {"edit", "rich"}) {
    SCOPED_TRACE(name);
    CControlUI* edit = s.wnd.Find(name);
    edit->SetFocus();
    EXPECT_TRUE(w->inputMethodQuery(Qt::ImEnabled).toBool());
    // The checks below index into the log, so it must start empty for each control.
    s.wnd.seen.clear();
    // Taken before composing, to show later that the rich edit's picture changes.
    const QImage before = w->grab().toImage();
    Compose(w, "ni");
    Compose(w, "nihao");
    EXPECT_EQ(CompositionOf(h), u"nihao");
    EXPECT_EQ(edit->GetText(), u"");  // composing is not typing
    if (std::string(name) == "rich") {
      // The composition is shown in place.
      w->repaint();
      EXPECT_NE(w->grab().toImage(), before);
    }
    Compose(w, "", QString::fromUtf8("你好"));
    EXPECT_EQ(edit->GetText(), W("你好"));
    EXPECT_EQ(CompositionOf(h), u"");
    // Five messages in order: start, one each for "ni", "nihao" and the commit, then end.
    EXPECT_EQ(s.wnd.Messages({WM_IME_STARTCOMPOSITION, WM_IME_COMPOSITION, WM_IME_ENDCOMPOSITION}),
              (std::vector<UINT>{WM_IME_STARTCOMPOSITION, WM_IME_COMPOSITION, WM_IME_COMPOSITION,
                                 WM_IME_COMPOSITION, WM_IME_ENDCOMPOSITION}));
    // Index 3 is the commit, the only step that brings result text.
    EXPECT_EQ(s.wnd.seen[3].l & GCS_RESULTSTR, GCS_RESULTSTR);
    // Candidates open at the caret, after the text, inside the control.
    const QRect caret = w->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    const RECT pos = edit->GetPos();
    // The caret has passed two characters by now, so it must be clearly right of the control's
    // left edge.
    EXPECT_GT(caret.left(), pos.left + 10);
    EXPECT_LT(caret.left(), pos.right);
    EXPECT_GE(caret.top(), pos.top);
  }
}

TEST(InputMethodTest, CharactersOutsideTheFirstPlaneArriveWholeByKeyAndByInputMethod) {
  Shown s;
  QWidget* w = s.wnd.Widget();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
  for (const char* name : {"edit", "rich"}) {
    SCOPED_TRACE(name);
    CControlUI* edit = s.wnd.Find(name);
    edit->SetFocus();
    // One key event whose text is a single emoji (two UTF-16 units).
    QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString::fromUtf8("😀"), Qt::NoModifier);
    // The emoji is a surrogate pair; handling just one of its units would leave half a character
    // in the text.
    EXPECT_EQ(edit->GetText(), W("😀"));
    Compose(w, "", QString::fromUtf8("a🎉b"));
    // The commit goes in behind the first emoji: 2 units there plus 4 for "a🎉b" make 6.
    EXPECT_EQ(edit->GetText(), W("😀a🎉b"));
  }
}

TEST(InputMethodTest, CompositionWindowCaretAndSwitchingOff) {
  Shown s;
  const HWND h = s.wnd.GetHWND();
  QWidget* w = s.wnd.Widget();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
  // A window drawing its own text places the candidates with the caret.
  ASSERT_TRUE(CreateCaret(h, nullptr, 2, 18));
  ASSERT_TRUE(SetCaretPos(40, 50));
  POINT p{};
  ASSERT_TRUE(GetCaretPos(&p));
  EXPECT_EQ(p.x, 40);
  // The position comes from SetCaretPos and the size from CreateCaret.
  EXPECT_EQ(w->inputMethodQuery(Qt::ImCursorRectangle).toRect(), QRect(40, 50, 2, 18));
  HIMC imc = ImmGetContext(h);
  ASSERT_NE(imc, nullptr);
  COMPOSITIONFORM form{CFS_POINT, POINT{70, 80}, RECT{}};
  ASSERT_TRUE(ImmSetCompositionWindow(imc, &form));
  ImmReleaseContext(h, imc);
  // A composition position set by the window wins over the caret, which is still at (40, 50).
  EXPECT_EQ(w->inputMethodQuery(Qt::ImCursorRectangle).toRect().topLeft(), QPoint(70, 80));
  EXPECT_TRUE(DestroyCaret());

  // A password edit takes no input method; a window can switch it off.
  auto* edit = static_cast<CEditUI*>(s.wnd.Find("edit"));
  // Set before the control takes the focus, so the query below already sees the password mode.
  edit->SetPasswordMode(true);
  edit->SetFocus();
  EXPECT_FALSE(w->inputMethodQuery(Qt::ImEnabled).toBool());
  s.wnd.Find("rich")->SetFocus();
  EXPECT_TRUE(w->inputMethodQuery(Qt::ImEnabled).toBool());
  // A null context switches the input method off and returns the one in use, which must be kept to
  // switch it on again. In this kit a window's own context has the same value as its handle.
  const HIMC own = ImmAssociateContext(h, nullptr);
  EXPECT_EQ(own, reinterpret_cast<HIMC>(h));
  EXPECT_EQ(ImmGetContext(h), nullptr);
  EXPECT_FALSE(w->inputMethodQuery(Qt::ImEnabled).toBool());
  // The rich edit still has the focus, yet a commit must not reach it while the input method is
  // off.
  Compose(w, "", "x");
  EXPECT_EQ(s.wnd.Find("rich")->GetText(), u"");
  // Returns null because no context was attached just before.
  EXPECT_EQ(ImmAssociateContext(h, own), nullptr);
  EXPECT_NE(ImmGetContext(h), nullptr);
  // An unknown context gives a negative error and not 0, which would mean an empty composition.
  EXPECT_LT(ImmGetCompositionStringW(reinterpret_cast<HIMC>(0x5555), GCS_COMPSTR, nullptr, 0), 0);
}

}  // namespace
