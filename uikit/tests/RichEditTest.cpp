/*
 * Drives the rich edit and the one-line edit through their public calls and raw window messages,
 * then checks text, line numbers, embedded objects, notifications and painted pixels. Most tests
 * share a fixture that builds the sample layout in a paint manager, with a recorder attached that
 * turns notifications into strings to be counted. Embedded boxes add to and take from a counter in
 * the test, so an object held too long or released too early shows as a wrong number. Many tests
 * are chains: a step starts from the text, caret, undo history and limits the step before it left,
 * so lines can't be reordered freely. The last test opens a real window and sends Qt mouse and key
 * events instead.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QTest>
#include <QWidget>
#include <functional>

#include "KitInternal.h"
#include "TestSupport.h"
#include "WinMsg.h"
#include "WindowHost.h"
#include "platform/Clipboard.h"
#include "uikit/DialogBuilder.h"
#include "uikit/EditUI.h"
#include "uikit/RichEditUI.h"
#include "uikit/WindowImplBase.h"

using namespace DuiLib;
using kittest::W;

namespace {

// An embedded object as the chat library makes them: a coloured box of a
// fixed size that counts its references and remembers being closed.
class BoxObject : public IOleObject, public IViewObject2 {
 public:
  // The counter is borrowed, not owned. It goes up here and down again when the last reference is
  // released, so it counts boxes that still exist, wherever they are held.
  BoxObject(int w, int h, QColor color, int* alive) : m_w(w), m_h(h), m_color(color), m_alive(alive) { ++*m_alive; }
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    // Both base interfaces derive from IUnknown, so a plain cast to it would be ambiguous.
    // IUnknown is answered through the IOleObject side each time, which keeps one identity pointer
    // for the object.
    if (riid == IID_IUnknown || riid == IID_IOleObject) *ppv = static_cast<IOleObject*>(this);
    else if (riid == IID_IViewObject || riid == IID_IViewObject2) *ppv = static_cast<IViewObject2*>(this);
    else {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    // The pointer handed out carries a reference of its own, which the caller must release. The
    // unknown-interface branch has returned before this, with the out pointer cleared and the
    // count unchanged.
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override {
    // The count is copied to a local because the member is gone once the object deletes itself,
    // and the return value is still needed after that.
    ULONG n = --m_refs;
    if (n == 0) {
      --*m_alive;
      // Deleting itself means a box must come from new. The counter is lowered first, while the
      // pointer to it can still be read.
      delete this;
    }
    return n;
  }
  HRESULT SetClientSite(IOleClientSite*) override { return S_OK; }
  HRESULT GetClientSite(IOleClientSite**) override { return E_NOTIMPL; }
  HRESULT SetHostNames(LPCOLESTR, LPCOLESTR) override { return S_OK; }
  // Closing changes nothing but the flag, so a test can tell a box that was merely taken out of
  // the text from one that was shut down.
  HRESULT Close(DWORD) override {
    closed = true;
    return S_OK;
  }
  HRESULT SetMoniker(DWORD, IMoniker*) override { return E_NOTIMPL; }
  HRESULT GetMoniker(DWORD, DWORD, IMoniker**) override { return E_NOTIMPL; }
  HRESULT InitFromData(IDataObject*, BOOL, DWORD) override { return E_NOTIMPL; }
  HRESULT GetClipboardData(DWORD, IDataObject**) override { return E_NOTIMPL; }
  HRESULT DoVerb(LONG, LPMSG, IOleClientSite*, LONG, HWND, LPCRECT) override { return S_OK; }
  HRESULT EnumVerbs(IEnumOLEVERB**) override { return E_NOTIMPL; }
  HRESULT Update() override { return E_NOTIMPL; }
  HRESULT IsUpToDate() override { return E_NOTIMPL; }
  HRESULT GetUserClassID(CLSID* c) override {
    *c = CLSID_NULL;
    return S_OK;
  }
  HRESULT GetUserType(DWORD, LPOLESTR*) override { return E_NOTIMPL; }
  HRESULT SetExtent(DWORD, SIZEL*) override { return E_NOTIMPL; }
  HRESULT GetExtent(DWORD, SIZEL* s) override {
    // The extent is in hundredths of a millimetre, 2540 to the inch, at 96 pixels per inch. A 20
    // by 10 box gives 529 by 264 because the integer division cuts the fraction. Converted back
    // that is 19.99 by 9.98 pixels, so whoever reads it must round, not cut, to get the size the
    // tests expect.
    s->cx = m_w * 2540 / 96;
    s->cy = m_h * 2540 / 96;
    return S_OK;
  }
  HRESULT Advise(IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
  HRESULT Unadvise(DWORD) override { return E_NOTIMPL; }
  HRESULT EnumAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }
  HRESULT GetMiscStatus(DWORD, DWORD*) override { return E_NOTIMPL; }
  HRESULT SetColorScheme(LOGPALETTE*) override { return E_NOTIMPL; }
  HRESULT Draw(DWORD, LONG index, void*, DVTARGETDEVICE*, HDC, HDC hdc, LPCRECTL r, LPCRECTL, BOOL (*)(ULONG_PTR),
               ULONG_PTR) override {
    // An index of -1 asks for the whole object. Any other part is declined without painting, and
    // lastDrawn keeps its earlier value.
    if (index != -1) return S_FALSE;
    kit::PainterOf(hdc)->fillRect(QRect(r->left, r->top, r->right - r->left, r->bottom - r->top), m_color);
    // Kept so that tests can aim the mouse at the box and check its painted size. It stays all
    // zeros until the first drawing, which also makes it a sign of whether the box was drawn at
    // all.
    lastDrawn = *r;
    return S_OK;
  }
  HRESULT GetColorSet(DWORD, LONG, void*, DVTARGETDEVICE*, HDC, LOGPALETTE**) override { return E_NOTIMPL; }
  HRESULT Freeze(DWORD, LONG, void*, DWORD*) override { return E_NOTIMPL; }
  HRESULT Unfreeze(DWORD) override { return E_NOTIMPL; }
  HRESULT SetAdvise(DWORD, DWORD, IAdviseSink*) override { return E_NOTIMPL; }
  HRESULT GetAdvise(DWORD*, DWORD*, IAdviseSink**) override { return E_NOTIMPL; }
  HRESULT GetExtent(DWORD, LONG, DVTARGETDEVICE*, LPSIZEL) override { return E_NOTIMPL; }

  bool closed = false;
  RECTL lastDrawn{0, 0, 0, 0};

 private:
  // Private, so that outside code can't delete a box or put one on the stack; Release is the way
  // it ends.
  virtual ~BoxObject() = default;
  // Starts at one, the reference of whoever called new. That caller has to release it even when
  // handing the box over fails.
  ULONG m_refs = 1;
  int m_w, m_h;
  QColor m_color;
  int* m_alive;
};

// Records the container hooks the rich edit calls.
class RecordingCallback : public IRichEditOleCallback {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    *ppv = (riid == IID_IUnknown || riid == IID_IRichEditOleCallback) ? this : nullptr;
    return *ppv ? S_OK : E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  // The count is bookkeeping and reaching zero frees nothing, because the tests keep this object
  // on the stack. A test therefore has to take the callback away from the edit before its own
  // scope ends.
  ULONG Release() override { return --refs; }
  HRESULT GetNewStorage(IStorage**) override { return E_NOTIMPL; }
  HRESULT GetInPlaceContext(IOleInPlaceFrame**, IOleInPlaceUIWindow**, OLEINPLACEFRAMEINFO*) override { return S_OK; }
  HRESULT ShowContainerUI(BOOL) override { return S_OK; }
  HRESULT QueryInsertObject(CLSID*, IStorage*, LONG cp) override {
    // The position is logged before the answer is chosen, so a refused insertion leaves an entry
    // as well.
    log.push_back("insert@" + std::to_string(cp));
    return refuseInsert ? E_FAIL : S_OK;
  }
  HRESULT DeleteObject(IOleObject*) override {
    log.push_back("delete");
    return S_OK;
  }
  HRESULT QueryAcceptData(IDataObject*, CLIPFORMAT*, DWORD, BOOL, HGLOBAL) override { return S_OK; }
  HRESULT ContextSensitiveHelp(BOOL) override { return S_OK; }
  HRESULT GetClipboardData(CHARRANGE*, DWORD, IDataObject**) override { return E_NOTIMPL; }
  HRESULT GetDragDropEffect(BOOL, DWORD, DWORD*) override { return S_OK; }
  HRESULT GetContextMenu(WORD, IOleObject*, CHARRANGE*, HMENU*) override { return S_OK; }
  // Starts at zero, unlike the box, as the stack owner holds no counted reference. Back at zero
  // means the edit returned everything it took.
  ULONG refs = 0;
  bool refuseInsert = false;
  std::vector<std::string> log;
};

// Turns each notification into one string, type then sender name, such as "textchanged:rich". For
// "richeditnotify" the notification code from wParam is added as a third part, so a test can count
// one kind of event from one control.
class Recorder : public INotifyUI {
 public:
  void Notify(TNotifyUI& msg) override {
    log.push_back(msg.sType.ToUtf8() + ":" + msg.pSender->GetName().ToUtf8() +
                  (msg.sType == u"richeditnotify" ? ":" + std::to_string(msg.wParam) : ""));
  }
  // Compares whole entries, so a "richeditnotify" entry is found only when its code is given too.
  int Count(const std::string& entry) const { return static_cast<int>(std::count(log.begin(), log.end(), entry)); }
  std::vector<std::string> log;
};

// The sample layout in a paint manager without a window.
class RichEditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CDialogBuilder builder;
    pm.SetSkinFolder(CDuiString(kittest::SkinFolder()));
    CControlUI* root = builder.Create(u"xml/EditSample.xml", nullptr, nullptr, &pm);
    // A fatal assertion leaves SetUp at once, so the lookups below don't run on a missing layout.
    ASSERT_NE(root, nullptr);
    pm.AttachDialog(root);
    pm.AddNotifier(&rec);
    // With no window to supply a client size, it is set by hand. The layout pass after it gives
    // the controls the rectangles that the mouse and pixel tests read.
    pm.SetClientSizeForTesting(SIZE{320, 200});
    pm.UpdateLayout();
    rich = static_cast<CRichEditUI*>(pm.FindControl(u"rich"));
    other = static_cast<CRichEditUI*>(pm.FindControl(u"other"));
    edit = static_cast<CEditUI*>(pm.FindControl(u"edit"));
    ASSERT_TRUE(rich && other && edit);
  }
  // Sends one WM_CHAR for each UTF-16 unit, so a character outside the basic plane arrives as two
  // messages. Control codes stand for shortcuts: \x01 selects all, \x03 copies, \x16 pastes, \x18
  // cuts, \x19 redoes, \x1A undoes, and \r is Enter. The message goes straight to the control, so
  // it needs no focus.
  void Type(CRichEditUI* c, const std::u16string& chars) {
    for (char16_t ch : chars) c->TxSendMessage(WM_CHAR, ch, 0, nullptr);
  }
  void Key(CRichEditUI* c, UINT vk) { c->TxSendMessage(WM_KEYDOWN, vk, 0, nullptr); }
  // Puts a 20 by 10 box at the current selection, which the caller sets beforehand. The returned
  // pointer is borrowed: it is good for as long as the edit, or its undo history, keeps its
  // reference. A refused insertion gives null.
  BoxObject* InsertBox(CRichEditUI* c, DWORD user, QColor color = Qt::red) {
    auto* box = new BoxObject(20, 10, color, &alive);
    REOBJECT re{};
    re.cbStruct = sizeof(re);
    // This special position means "replace the selection" and stands in place of a real character
    // index.
    re.cp = static_cast<LONG>(REO_CP_SELECTION);
    re.poleobj = box;
    re.dvaspect = DVASPECT_CONTENT;
    re.dwFlags = REO_BELOWBASELINE;
    re.dwUser = user;
    HRESULT hr = c->GetRichEditOle()->InsertObject(&re);
    box->Release();  // the rich edit holds its own reference now
    // After a refusal the release above dropped the last reference, so the box is already deleted.
    // The result was saved before that, and null goes back in place of the dead pointer.
    return SUCCEEDED(hr) ? box : nullptr;
  }

  CPaintManagerUI pm;
  Recorder rec;
  // These three are borrowed from the layout tree, which holds the controls.
  CRichEditUI* rich = nullptr;
  CRichEditUI* other = nullptr;
  CEditUI* edit = nullptr;
  // Boxes that exist now, whether they stand in the text or are kept for undo.
  int alive = 0;
};

// The caret goes from 5 to 3 by two lefts, and the Chinese character lands between "hel" and "lo".
// Backspace takes that character out again and Delete takes the l behind the caret, which leaves
// "helo" with the caret at 3, where the break is then typed.
TEST_F(RichEditTest, TypedTextEditsAtTheCaretAndSendsTextChanged) {
  Type(rich, u"hello");
  EXPECT_EQ(rich->GetText(), u"hello");
  EXPECT_EQ(rec.Count("textchanged:rich"), 5);
  Key(rich, VK_LEFT);
  Key(rich, VK_LEFT);
  Type(rich, u"\u4E2D");
  EXPECT_EQ(rich->GetText(), u"hel\u4E2Dlo");
  Key(rich, VK_BACK);
  Key(rich, VK_DELETE);
  EXPECT_EQ(rich->GetText(), u"helo");
  // Enter is a break of one position, read back as CR.
  Type(rich, u"\r");
  EXPECT_EQ(rich->GetText(), u"hel\ro");
  // The five positions are h, e, l, the break and o, so the second line starts at 4.
  EXPECT_EQ(rich->GetTextLength(), 5);
  EXPECT_EQ(rich->GetLineCount(), 2);
  EXPECT_EQ(rich->LineIndex(1), 4);
  // Ctrl+A then a character replaces everything; Ctrl+Z brings it back.
  Type(rich, u"\x01x");
  EXPECT_EQ(rich->GetText(), u"x");
  // A single undo removes the x and restores the whole old text, so typing over a selection has to
  // be stored as one undo step.
  Type(rich, u"\x1A");
  EXPECT_EQ(rich->GetText(), u"hel\ro");
  Type(rich, u"\x19");
  EXPECT_EQ(rich->GetText(), u"x");
}

// A hint kept while the box has the focus starts past the caret, not under it.
TEST_F(RichEditTest, AHintShownWithTheFocusStartsPastTheCaret) {
  rich->SetHintText(u"搜索：好友、群");
  rich->ShowHintOnFocus(true);
  pm.SetFocus(rich);
  ASSERT_TRUE(rich->IsFocused());
  const QImage img = kittest::Render(pm, 320, 200);
  QDir().mkpath("shots");
  img.save("shots/richedit-hint-focused.png");
  const RECT pos = rich->GetPos();
  int caretX = -1, hintX = -1;
  // Columns are walked in the outer loop, from the left, so the first match of a colour is its
  // leftmost pixel. The scan ends once both have been found.
  for (int x = pos.left; x < pos.right && (caretX < 0 || hintX < 0); ++x)
    for (int y = pos.top; y < pos.bottom; ++y) {
      // The mask drops the alpha byte, so that the comparisons see colour alone.
      const QRgb px = img.pixel(x, y) & 0xFFFFFF;
      if (caretX < 0 && px == 0x202020) caretX = x;
      // Hint pixels are told by being grey, with three equal channels, darker than 0xE0 and not of
      // the caret's exact colour. The bound keeps the light background out.
      if (hintX < 0 && qRed(px) < 0xE0 && qRed(px) == qGreen(px) && qGreen(px) == qBlue(px) && px != 0x202020)
        hintX = x;
    }
  ASSERT_GE(caretX, 0) << "no caret";
  ASSERT_GE(hintX, 0) << "no hint";
  // One more than the caret's column is still too close: with the caret at column 12 the hint may
  // start at 14 at the earliest, which leaves a free column beside a caret one pixel wide.
  EXPECT_GT(hintX, caretX + 1);
}

// The layout's hint colour is the one drawn (a light hint on a dark box).
TEST_F(RichEditTest, TheHintIsDrawnInTheLayoutsColour) {
  rich->SetHintText(u"搜索：好友、群");
  rich->SetAttribute(u"tipvaluecolor", u"#FF12A034");
  const QImage img = kittest::Render(pm, 320, 200);
  const RECT pos = rich->GetPos();
  int inked = 0;
  for (int y = pos.top; y < pos.bottom; ++y)
    for (int x = pos.left; x < pos.right; ++x) inked += (img.pixel(x, y) & 0xFFFFFF) == 0x12A034;
  // Smoothed glyph edges blend with the background and don't match the exact colour, so a modest
  // count of fully inked pixels is asked for.
  EXPECT_GT(inked, 10);
}

TEST_F(RichEditTest, ReadOnlyTextTakesNoInputButMovesAndSelects) {
  rich->SetText(u"abc");
  rich->SetReadOnly(true);
  // Tries two letters, Enter, paste, cut and undo in turn; none of them may alter read-only text.
  Type(rich, u"zz\r\x16\x18\x1A");
  Key(rich, VK_BACK);
  Key(rich, VK_DELETE);
  EXPECT_EQ(rich->GetText(), u"abc");
  // Sets a known caret, so that one press of Right has to end at exactly 1.
  rich->SetSel(0, 0);
  Key(rich, VK_RIGHT);
  long s, e;
  rich->GetSel(s, e);
  EXPECT_EQ(s, 1);
  Type(rich, u"\x01");
  EXPECT_EQ(rich->GetSelText(), u"abc");
}

// One row of the limit table. All three limits are set for each row, so none carries over from the
// row before; a zero in chars or gbk switches that limit off.
struct LimitCase {
  const char* name;
  int chars, gbk, returns;
  std::u16string input;
  std::u16string typed;   // one character at a time: each that fits goes in
  std::u16string pasted;  // at once: cut where the first one does not fit
};

// With 5 GBK bytes, two Chinese characters use 4 and a third would make 6. Typed, the third is
// refused and the a after it still fits as the fifth byte; pasted, the text ends before the third.
// With a limit of 3, the first character costs 2 and the pair 1, so the x is refused. With one
// break allowed, typing drops the second break and keeps the c, while pasting stops at that break.
TEST_F(RichEditTest, LimitsCutTypedAndPastedText) {
  const LimitCase cases[] = {
      {"chars", 4, 0, 0, u"abcdef", u"abcd", u"abcd"},
      {"gbk bytes count two per Chinese character", 0, 5, 0, u"\u4E2D\u6587\u4E2Dab", u"\u4E2D\u6587a",
       u"\u4E2D\u6587"},
      {"a pair outside GBK is one character", 0, 3, 0, u"\u4E2D\U0001F600x", u"\u4E2D\U0001F600",
       u"\u4E2D\U0001F600"},
      {"line breaks", 0, 0, 1, u"a\rb\rc", u"a\rbc", u"a\rb"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Emptied before the new limits are set, so that text from the row before doesn't count
    // against them.
    rich->SetText(u"");
    rich->SetLimitText(c.chars);
    rich->SetMaxGbkChar(c.gbk);
    rich->SetMaxReturn(c.returns);
    Type(rich, c.input);
    EXPECT_EQ(rich->GetText(), c.typed);
    // Pasting is cut the same way.
    rich->SetText(u"");
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    // Room for the terminating zero as well, at two bytes per unit, since readers of this
    // clipboard format look for the end by it.
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, (c.input.size() + 1) * 2);
    std::memcpy(GlobalLock(h), c.input.c_str(), (c.input.size() + 1) * 2);
    // On success the clipboard owns the memory from here on, so the handle is not freed here.
    SetClipboardData(CF_UNICODETEXT, h);
    // The clipboard has to be closed before Paste, which needs to open it for itself.
    CloseClipboard();
    rich->Paste();
    EXPECT_EQ(rich->GetText(), c.pasted);
  }
}

TEST_F(RichEditTest, ObjectsTakeOnePositionAndAreReportedWhereTheyStand) {
  RecordingCallback cb;
  rich->SetOleCallback(&cb);
  Type(rich, u"ab\U0001F600cd");  // a surrogate pair takes two positions
  rich->SetSel(2, 2);
  BoxObject* first = InsertBox(rich, 0x30007);
  ASSERT_NE(first, nullptr);
  rich->SetSel(-1, 0);
  // The end of the text is now 7: two letters, one object, two units for the pair and two more
  // letters.
  rich->SetSel(7, 7);
  ASSERT_NE(InsertBox(rich, 0x30004, Qt::blue), nullptr);
  // An object reads back as U+FFFC, one position in the text like an ordinary character.
  EXPECT_EQ(rich->GetText(), u"ab\uFFFC\U0001F600cd\uFFFC");
  EXPECT_EQ(rich->GetTextLength(), 8);
  Type(rich, u"e");
  EXPECT_EQ(rich->GetText(), u"ab\uFFFC\U0001F600cd\uFFFCe");

  IRichEditOle* ole = rich->GetRichEditOle();
  ASSERT_EQ(ole->GetObjectCount(), 2);
  REOBJECT re{};
  re.cbStruct = sizeof(re);
  ASSERT_EQ(ole->GetObject(1, &re, REO_GETOBJ_POLEOBJ), S_OK);
  EXPECT_EQ(re.cp, 7);
  EXPECT_EQ(re.dwUser, 0x30004u);
  EXPECT_EQ(re.dwFlags, static_cast<DWORD>(REO_BELOWBASELINE));
  ASSERT_NE(re.poleobj, nullptr);
  // Asking for the object pointer returns it with a reference of its own. Without this release the
  // box would outlive the control.
  re.poleobj->Release();
  // With REO_IOB_USE_CP the object is looked up by the position in re.cp instead of by an index,
  // so the field must be filled in before the call.
  re.cp = 2;
  // No interfaces are asked for this time, so there is nothing to release afterwards.
  ASSERT_EQ(ole->GetObject(static_cast<LONG>(REO_IOB_USE_CP), &re, REO_GETOBJ_NO_INTERFACES), S_OK);
  EXPECT_EQ(re.dwUser, 0x30007u);
  EXPECT_EQ(ole->GetObject(5, &re, 0), E_INVALIDARG);
  EXPECT_EQ(cb.log, (std::vector<std::string>{"insert@2", "insert@7"}));

  // The object is drawn in its own rectangle and found under the pointer.
  kittest::Render(pm, 320, 200);
  // The rectangle comes from the box itself and is valid only after the rendering above.
  const QRect box(first->lastDrawn.left, first->lastDrawn.top, first->lastDrawn.right - first->lastDrawn.left,
                  first->lastDrawn.bottom - first->lastDrawn.top);
  EXPECT_EQ(box.size(), QSize(20, 10));
  EXPECT_EQ(rich->ObjectFromPoint(POINT{box.center().x(), box.center().y()}), 2);
  EXPECT_EQ(rich->ObjectFromPoint(POINT{box.left() - 30, box.center().y()}), -1);
  LONG cp = -1;
  DWORD user = 0;
  // The hovered object is remembered from mouse moves, so a move must be sent before asking, and
  // another one to leave it.
  rich->TxSendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(box.center().x(), box.center().y()), nullptr);
  ASSERT_TRUE(rich->GetHoverObject(&cp, &user));
  EXPECT_EQ(cp, 2);
  EXPECT_EQ(user, 0x30007u);
  rich->TxSendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(box.left() - 30, box.center().y()), nullptr);
  EXPECT_FALSE(rich->GetHoverObject(&cp, &user));
  // The callback is a local of this test, and the edit must let go of it before it is destroyed.
  rich->SetOleCallback(nullptr);
}

TEST_F(RichEditTest, DeletedObjectsAreReleasedOnceUndoCannotBringThemBack) {
  RecordingCallback cb;
  rich->SetOleCallback(&cb);
  Type(rich, u"xy");
  rich->SetSel(1, 1);
  BoxObject* box = InsertBox(rich, 1);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(alive, 1);
  // The object fills the one position from 1 to 2, so this range selects it alone.
  rich->SetSel(1, 2);
  Key(rich, VK_DELETE);
  EXPECT_EQ(rich->GetText(), u"xy");
  EXPECT_EQ(alive, 1);  // undo may still need it
  Type(rich, u"\x1A");
  EXPECT_EQ(rich->GetText(), u"x\uFFFCy");
  EXPECT_EQ(rich->GetRichEditOle()->GetObjectCount(), 1);
  rich->SetSel(1, 2);
  Key(rich, VK_DELETE);
  // The box may still be read here because the undo history holds it. Emptying that history on the
  // next line deletes it, so the two lines can't change places.
  EXPECT_FALSE(box->closed);
  rich->EmptyUndoBuffer();
  EXPECT_EQ(alive, 0);
  EXPECT_EQ(cb.log.back(), "delete");

  cb.refuseInsert = true;
  // The refused box loses its creator's reference inside InsertBox and is gone at once, which is
  // why the counter stays at zero below.
  EXPECT_EQ(InsertBox(rich, 2), nullptr);
  EXPECT_EQ(rich->GetText(), u"xy");
  EXPECT_EQ(alive, 0);
  rich->SetOleCallback(nullptr);
  EXPECT_EQ(cb.refs, 0u);
}

TEST_F(RichEditTest, ObjectsStillInTheTextAreReleasedWithTheControl) {
  {
    // The paint manager lives in an inner block, so that its end destroys the attached controls
    // while the counter can still be checked.
    CPaintManagerUI localPm;
    CDialogBuilder builder;
    CControlUI* root = builder.CreateFromText(W(R"(<Window size="100,50"><RichEdit name="r"/></Window>)"), nullptr, &localPm);
    localPm.AttachDialog(root);
    auto* r = static_cast<CRichEditUI*>(localPm.FindControl(u"r"));
    InsertBox(r, 1);
    InsertBox(r, 2);
    EXPECT_EQ(alive, 2);
  }
  EXPECT_EQ(alive, 0);
}

TEST_F(RichEditTest, ChildrenOfObjectsKeepTheirPlaceWhenTheControlMoves) {
  auto* child = new CControlUI;
  rich->Add(child);
  child->SetPos(RECT{30, 40, 50, 50});
  RECT rc = rich->GetPos();
  // The rectangle is really changed, so that the call has to do its work. The child's coordinates
  // are measured from the client area and not from the edit, and must come through both the move
  // and the layout as they were.
  rc.bottom += 20;
  rich->SetPos(rc);
  pm.UpdateLayout();
  EXPECT_EQ(child->GetPos().left, 30);
  EXPECT_EQ(child->GetPos().top, 40);
  EXPECT_EQ(child->GetPos().right, 50);
  const RECT text = rich->GetTextRect();
  const RECT edit = rich->GetEditRect();
  // Comparing the four sides as a list does it in one check, and a failure prints all the numbers.
  EXPECT_EQ(std::vector<LONG>({edit.left, edit.top, edit.right, edit.bottom}),
            std::vector<LONG>({text.left, text.top, text.right, text.bottom}));
}

TEST_F(RichEditTest, DoubleClicksFindControlsWithoutMouseInput) {
  auto* child = new CControlUI;
  // A plain hit test passes over this child and finds the edit behind it, while the double-click
  // search still finds the child.
  child->SetMouseEnabled(false);
  rich->Add(child);
  const RECT rc = rich->GetPos();
  child->SetPos(RECT{rc.left + 30, rc.top + 20, rc.left + 60, rc.top + 40});
  const POINT pt{rc.left + 35, rc.top + 25};
  EXPECT_EQ(pm.FindControl(pt), rich);
  EXPECT_EQ(pm.FindControlForDbClick(pt), child);
  child->SetDbClickEnabled(false);
  EXPECT_EQ(pm.FindControlForDbClick(pt), rich);
  // Double clicks are allowed again right after hiding, so it is the hiding alone that must keep
  // the child from being found.
  child->SetVisible(false);
  child->SetDbClickEnabled(true);
  EXPECT_EQ(pm.FindControlForDbClick(pt), rich);
}

TEST_F(RichEditTest, ASelectionDragHoldsTheMouse) {
  Type(rich, u"abc");
  const RECT text = rich->GetTextRect();
  EXPECT_FALSE(rich->HasMouseCapture());
  rich->TxSendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(text.left + 2, text.top + 4), nullptr);
  EXPECT_TRUE(rich->HasMouseCapture());
  // The button must be released as well, since the capture taken by the press lasts until then.
  rich->TxSendMessage(WM_LBUTTONUP, 0, MAKELPARAM(text.left + 2, text.top + 4), nullptr);
  EXPECT_FALSE(rich->HasMouseCapture());
}

// Rows of long lists hold hidden editors that are never used: until its
// first use such an editor answers as an empty one, and that first use is a
// whole edit (change notices, modified flag, limits, objects).
TEST_F(RichEditTest, AHiddenEditorNeverUsedActsEmptyAndItsFirstUseIsAnEdit) {
  // Adds a hidden editor to the root under its own name, so its notifications can be counted apart
  // from the others.
  auto fresh = [&](const char16_t* name) {
    auto* c = new CRichEditUI;
    c->SetName(name);
    c->SetVisible(false);
    static_cast<CContainerUI*>(pm.GetRoot())->Add(c);
    return c;
  };
  CRichEditUI* idle = fresh(u"idle");
  idle->SetText(u"");
  // The range lies beyond the empty text and must come back as 0 to 0, not as it was given.
  idle->SetSel(2, 5);
  idle->ReplaceSel(u"", false);
  Key(idle, VK_BACK);
  Key(idle, VK_DELETE);
  long s = -1, e = -1;
  idle->GetSel(s, e);
  EXPECT_EQ(std::make_pair(s, e), std::make_pair(0L, 0L));
  EXPECT_EQ(idle->GetText(), u"");
  EXPECT_EQ(idle->GetTextLength(), 0);
  EXPECT_FALSE(idle->GetModify());
  EXPECT_FALSE(idle->CanUndo());
  EXPECT_EQ(rec.Count("textchanged:idle"), 0);

  CRichEditUI* set = fresh(u"set");
  set->SetText(u"ab\rc");
  EXPECT_EQ(set->GetText(), u"ab\rc");
  // Setting text counts as a change and raises the modified flag, but leaves nothing to undo.
  EXPECT_TRUE(set->GetModify());
  EXPECT_FALSE(set->CanUndo());
  EXPECT_EQ(rec.Count("textchanged:set"), 1);

  CRichEditUI* typed = fresh(u"typed");
  // Set before the first use, the limit must still hold when the editor comes to life. Four bytes
  // take two Chinese characters; the third is refused and sends no notice, hence two below.
  typed->SetMaxGbkChar(4);
  Type(typed, u"\u4E2D\u6587\u4E2D");
  EXPECT_EQ(typed->GetText(), u"\u4E2D\u6587");
  EXPECT_EQ(rec.Count("textchanged:typed"), 2);
  EXPECT_TRUE(typed->CanUndo());

  // An object put into a hidden editor is drawn once the editor shows.
  CRichEditUI* boxed = fresh(u"boxed");
  BoxObject* box = InsertBox(boxed, 5);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(boxed->GetRichEditOle()->GetObjectCount(), 1);
  rich->SetVisible(false);
  other->SetVisible(false);
  boxed->SetVisible(true);
  kittest::Render(pm, 320, 200);
  // The rectangle starts as zeros, so a width of 20 proves that the box was painted.
  EXPECT_EQ(box->lastDrawn.right - box->lastDrawn.left, 20);
}

// A control that keeps its own limit and hands the text services another.
class DoublingEdit : public CRichEditUI {
 public:
  // Calls back into the edit by message. If the message were handled by calling this virtual
  // method, the two would call each other without end, and the counter shows that it doesn't
  // happen.
  void SetLimitText(int iChars) override {
    ++calls;
    TxSendMessage(EM_EXLIMITTEXT, 0, 2 * iChars, nullptr);
  }
  int calls = 0;
};

TEST_F(RichEditTest, TheLimitMessageSetsTheTextServicesLimitOnly) {
  DoublingEdit edit;
  edit.SetLimitText(3);
  EXPECT_EQ(edit.calls, 1);
  EXPECT_EQ(edit.GetLimitText(), 6);
  // Typing makes the text services do real work, which must not put the limit through the
  // overridden method a second time.
  edit.TxSendMessage(WM_CHAR, u'x', 0, nullptr);
  EXPECT_EQ(edit.calls, 1);
}

TEST_F(RichEditTest, ClearForgetsTheObjectUnderThePointer) {
  Type(rich, u"a");
  InsertBox(rich, 7);
  kittest::Render(pm, 320, 200);
  // The object stands at position 1, behind the a. A few pixels right of and below that point lie
  // inside it.
  const POINT at = rich->PosFromChar(1);
  rich->TxSendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(at.x + 5, at.y + 5), nullptr);
  // Null for both results asks only whether an object is hovered.
  ASSERT_TRUE(rich->GetHoverObject(nullptr, nullptr));
  rich->SetSelAll();
  rich->Clear();
  EXPECT_FALSE(rich->GetHoverObject(nullptr, nullptr));
  // A new object at the same place is not under the pointer until it moves.
  InsertBox(rich, 8);
  EXPECT_FALSE(rich->GetHoverObject(nullptr, nullptr));
}

TEST_F(RichEditTest, CopyGivesTheTextWithoutObjectsAndPasteInsertsIt) {
  Type(rich, u"a\rb");
  rich->SetSel(1, 1);
  InsertBox(rich, 1);
  rich->SetSelAll();
  Type(rich, u"\x03");
  ASSERT_TRUE(OpenClipboard(nullptr));
  // The copied range holds a, the object, a break and b. The object is left out, and the break
  // becomes CR LF on the clipboard.
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(GlobalLock(static_cast<HGLOBAL>(GetClipboardData(CF_UNICODETEXT))))), u"a\r\nb");
  CloseClipboard();
  Type(other, u"\x16");
  // Pasting turns the CR LF back into the single CR that the edit keeps.
  EXPECT_EQ(other->GetText(), u"a\rb");
  // Cut on read-only text copies and keeps the text.
  other->SetReadOnly(true);
  other->SetSelAll();
  Type(other, u"\x18");
  EXPECT_EQ(other->GetText(), u"a\rb");
}

TEST_F(RichEditTest, NotificationsFollowTheEventMask) {
  Type(rich, u"a");
  EXPECT_EQ(rec.Count("richeditnotify:rich:" + std::to_string(EN_CHANGE)), 1);
  // By default a change is reported and a caret move is not; the mask below adds the second.
  EXPECT_EQ(rec.Count("richeditnotify:rich:" + std::to_string(EN_SELCHANGE)), 0);
  rich->SetEventMask(ENM_CHANGE | ENM_SELCHANGE | ENM_LINK);
  Key(rich, VK_HOME);
  EXPECT_EQ(rec.Count("richeditnotify:rich:" + std::to_string(EN_SELCHANGE)), 1);

  // A click inside a marked link reports it with its range.
  rich->SetText(u"go www.a.cn now");
  // The end is exclusive: the address takes positions 3 to 10, and 11 is the space behind it.
  rich->SetParaLink(3, 11);
  EXPECT_EQ(rich->GetText(), u"go www.a.cn now");  // marking changes no text
  const int changes = rec.Count("textchanged:rich");
  // Position 5 is the third w, well inside the link. Press and release go to the same point, so
  // together they make a click and not a drag.
  POINT p = rich->PosFromChar(5);
  LPARAM at = MAKELPARAM(p.x + 2, p.y + 5);
  rich->TxSendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at, nullptr);
  rich->TxSendMessage(WM_LBUTTONUP, 0, at, nullptr);
  EXPECT_EQ(rec.Count("richeditnotify:rich:" + std::to_string(EN_LINK)), 1);
  EXPECT_EQ(rec.Count("textchanged:rich"), changes);
}

TEST_F(RichEditTest, LineNumbersAndObjectsFollowEditsWrappingAndFreezing) {
  // Every line found by its number starts a line of that number.
  auto consistent = [this] {
    const int lines = rich->GetLineCount();
    for (int l = 0; l < lines; ++l) {
      const long start = rich->LineIndex(l);
      if (start < 0 || rich->LineFromChar(start) != l) return false;
      // Line starts must strictly rise, which catches two lines that claim the same start.
      if (l > 0 && start <= rich->LineIndex(l - 1)) return false;
    }
    // The number just past the last line has no start and must give -1.
    return rich->LineIndex(lines) == -1;
  };
  rich->SetText(u"one\rtwo\rthree");
  EXPECT_EQ(rich->GetLineCount(), 3);
  // The third paragraph starts at 8, so 9 is its second letter.
  EXPECT_EQ(rich->LineFromChar(9), 2);
  rich->SetSel(0, 0);
  rich->ReplaceSel(u"zero\r", false);
  EXPECT_EQ(rich->GetLineCount(), 4);
  EXPECT_EQ(rich->LineFromChar(14), 3);
  // The five characters put in front move that start from 8 to 13.
  EXPECT_EQ(rich->LineIndex(3), 13);
  EXPECT_EQ(rich->LineFromChar(1000), 3) << "past the end is the last line";
  EXPECT_TRUE(consistent());

  // Narrower, the long paragraph wraps into more lines.
  rich->SetText((u"words that wrap " + std::u16string(40, u'x') + u" and more words after them\rend").c_str());
  const int wide = rich->GetLineCount();
  EXPECT_TRUE(consistent());
  RECT rc = rich->GetPos();
  // A third of the width, enough to make the long paragraph wrap again. The text isn't touched, so
  // only the new width can cause the extra lines.
  rc.right = rc.left + (rc.right - rc.left) / 3;
  rich->SetPos(rc);
  EXPECT_GT(rich->GetLineCount(), wide);
  EXPECT_TRUE(consistent());

  // While frozen, edits are seen at once.
  ITextDocument* doc = rich->GetTextDocument();
  const int before = rich->GetLineCount();
  doc->Freeze(nullptr);
  rich->SetSel(0, 0);
  rich->ReplaceSel(u"a\rb\r", false);
  // Asked before the thaw: the two breaks just written must already count.
  EXPECT_EQ(rich->GetLineCount(), before + 2);
  doc->Unfreeze(nullptr);
  EXPECT_EQ(rich->GetLineCount(), before + 2);
  EXPECT_TRUE(consistent());

  // Objects counted before an edit are counted again after it.
  IRichEditOle* ole = rich->GetRichEditOle();
  rich->SetSel(0, 0);
  ASSERT_NE(InsertBox(rich, 0x30007), nullptr);
  ASSERT_EQ(ole->GetObjectCount(), 1);
  rich->SetSel(0, 1);
  // The object sits at position 0, and replacing the range 0 to 1 with nothing removes it.
  rich->ReplaceSel(u"", false);
  EXPECT_EQ(ole->GetObjectCount(), 0);
}

// A freeze gathers what changes under it into one change at the thaw:
// text written then is an edit, told once; formats alone are none.
// The length is kept, not counted: after every kind of edit it must be that
// of the text. Undo putting text back at the very end is the edit the text
// engine does not report to a position there.
TEST_F(RichEditTest, TheLengthFollowsEveryEditUndoAndRedoIncluded) {
  ITextDocument* doc = rich->GetTextDocument();
  // The steps form one chain, and the text beside each is what the whole edit must hold after it.
  // An undo step undoes the step before it, so inserting or moving a step changes the results that
  // follow.
  struct Step {
    const char* name;
    std::function<void()> act;
    std::u16string text;
  } steps[] = {
      {"typed", [&] { Type(rich, u"abc"); }, u"abc"},
      {"a backspace at the end", [&] { Key(rich, VK_BACK); }, u"ab"},
      {"undone", [&] { Type(rich, u"\x1A"); }, u"abc"},
      {"redone", [&] { Type(rich, u"\x19"); }, u"ab"},
      {"the last character selected backwards and deleted", [&] {
         // The anchor is 2 and the caret 1, so the selection runs backwards; Delete must remove
         // the same b as it would forwards.
         rich->SetSel(2, 1);
         Key(rich, VK_DELETE);
       }, u"a"},
      {"that undone", [&] { EXPECT_TRUE(rich->Undo()); }, u"ab"},
      {"an object at the end", [&] {
         rich->SetSel(-1, -1);
         rich->SetSel(2, 2);
         // A fatal assertion in a lambda leaves just that lambda, so the loop's own checks still
         // run and report.
         ASSERT_NE(InsertBox(rich, 1), nullptr);
       }, u"ab\uFFFC"},
      {"a break and text at the end", [&] {
         rich->SetSel(3, 3);
         rich->ReplaceSel(u"\rcd", true);
       }, u"ab\uFFFC\rcd"},
      {"all of it replaced", [&] {
         // An end of -1 stands for the end of the text, so this selects everything, the object
         // included.
         rich->SetSel(0, -1);
         rich->ReplaceSel(u"z", true);
       }, u"z"},
      {"that undone", [&] { EXPECT_TRUE(rich->Undo()); }, u"ab\uFFFC\rcd"},
      {"written at the end while frozen, read before the thaw", [&] {
         doc->Freeze(nullptr);
         rich->SetSel(6, 6);
         rich->ReplaceSel(u"\rname", false);
         // The text held 6 positions; the break and "name" add 5 to make 11. The next write goes
         // in behind it without a new selection and adds 5 more, 16 in all.
         EXPECT_EQ(rich->GetTextLength(), 11);
         rich->ReplaceSel(u"\rbody", false);
         EXPECT_EQ(rich->GetTextLength(), 16);
         doc->Unfreeze(nullptr);
       }, u"ab\uFFFC\rcd\rname\rbody"},
      {"the text set", [&] { rich->SetText(u"new"); }, u"new"},
      {"emptied", [&] { rich->SetText(u""); }, u""},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.act();
    EXPECT_EQ(rich->GetText(), step.text);
    EXPECT_EQ(rich->GetTextLength(), static_cast<long>(step.text.size()));
  }
}

TEST_F(RichEditTest, WhatIsWrittenWhileFrozenIsOneEditToldAtTheThaw) {
  struct Case {
    const char* name;
    std::function<void()> underFreeze;
    int textChanged;  // "textchanged" told at the thaw
    bool modified;
  } cases[] = {
      {"two texts written at the end", [&] {
         rich->SetSel(rich->GetTextLength(), rich->GetTextLength());
         rich->ReplaceSel(u"name\r", false);
         rich->ReplaceSel(u"body\r", false);
       }, 1, true},
      {"an indent and a colour", [&] {
         ITextRange* range = nullptr;
         ASSERT_EQ(rich->GetTextDocument()->Range(0, rich->GetTextLength(), &range), S_OK);
         range->SetIndents(0, 12, 6);
         range->SetForeColor(0x00206AA0);
         range->Release();
       }, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rich->SetText(u"first\r");
    // Setting the text raises the modified flag and sends a notice of its own. Both are cleared,
    // so that what is checked afterwards comes from the frozen edit.
    rich->SetModify(false);
    rec.log.clear();
    ITextDocument* doc = rich->GetTextDocument();
    doc->Freeze(nullptr);
    c.underFreeze();
    EXPECT_EQ(rec.Count("textchanged:rich"), 0) << "nothing is told while frozen";
    doc->Unfreeze(nullptr);
    EXPECT_EQ(rec.Count("textchanged:rich"), c.textChanged);
    EXPECT_EQ(rich->GetModify(), c.modified);
  }

  // An object deleted under a freeze is released after the thaw, once
  // undo can no longer bring it back.
  rich->SetText(u"ab");
  rich->SetSel(1, 1);
  ASSERT_NE(InsertBox(rich, 1), nullptr);
  ASSERT_EQ(alive, 1);
  ITextDocument* doc = rich->GetTextDocument();
  doc->Freeze(nullptr);
  rich->SetSel(1, 2);
  // Written without undo, so nothing keeps the object for later. Its position is taken by "cd",
  // which turns a, object, b into "acdb".
  rich->ReplaceSel(u"", false);
  rich->ReplaceSel(u"cd", false);
  doc->Unfreeze(nullptr);
  EXPECT_EQ(rich->GetText(), u"acdb");
  EXPECT_EQ(alive, 0);
}

// Line numbers are kept between edits and counted again only from the
// edited block on: after each kind of edit they must be those of a count
// over the whole text (forced by a width there and back).
TEST_F(RichEditTest, LineNumbersKeptBetweenEditsAreThoseOfAWholeCount) {
  std::u16string text;
  // Every fourth paragraph, from the second on, is long and ends in a run of w that grows with its
  // number; the others are short. Wrapped and unwrapped blocks thus alternate, and line numbers
  // drift away from paragraph numbers.
  for (int i = 0; i < 30; ++i)
    text += (i % 4 == 1 ? u"a paragraph long enough to wrap in a narrow edit, " + std::u16string(i, u'w') : u"short")
            + u"\r";
  struct Edit {
    const char* name;
    std::function<void()> apply;
  } edits[] = {
      {"a wrapping paragraph in the middle", [&] {
         rich->SetSel(40, 40);
         rich->ReplaceSel(u"inserted words that wrap over more than one line here\r", false);
       }},
      {"two paragraphs joined in the middle", [&] {
         const long at = rich->LineIndex(rich->LineFromChar(200)) - 1;  // the break before that line's block
         rich->SetSel(at, at + 1);
         rich->ReplaceSel(u"", false);
       }},
      {"a paragraph written at the end", [&] {
         const long end = rich->GetTextLength();
         rich->SetSel(end, end);
         rich->ReplaceSel(u"\rthe end, which wraps as well as the others did before it", false);
       }},
      {"a format that wraps a middle paragraph more", [&] {
         ITextRange* range = nullptr;
         ASSERT_EQ(rich->GetTextDocument()->Range(100, 160, &range), S_OK);
         range->SetIndents(0, 60, 30);
         range->Release();
       }},
      {"the first paragraph removed", [&] {
         // The first paragraph is "short" and its break, six positions in all. The edits before
         // this one work further down and leave it alone.
         rich->SetSel(0, 6);
         rich->ReplaceSel(u"", false);
       }},
  };
  auto lines = [this] {
    // A fingerprint of the numbering: the line count, then the line at every third position.
    std::vector<long> out{rich->GetLineCount()};
    for (long pos = 0; pos <= rich->GetTextLength(); pos += 3) out.push_back(rich->LineFromChar(pos));
    return out;
  };
  rich->SetText(text.c_str());
  ASSERT_GT(rich->GetLineCount(), 30);  // counted: later questions use what is kept
  const RECT wide = rich->GetPos();
  // The edits pile up on the same text, so later ones run on numbers that have already been
  // patched several times.
  for (const Edit& edit : edits) {
    SCOPED_TRACE(edit.name);
    edit.apply();
    // Must be taken before the width changes, as that throws away the very numbers under test.
    const std::vector<long> kept = lines();
    RECT narrow = wide;
    narrow.right -= 40;
    rich->SetPos(narrow);
    // Called for its effect and not its result: the lines are counted at the narrow width, so that
    // coming back to the wide one needs a whole new count.
    rich->GetLineCount();
    rich->SetPos(wide);
    EXPECT_EQ(kept, lines());
  }
}

TEST_F(RichEditTest, TextDocumentRangesGivePointsAndFormats) {
  rich->SetText(u"line one\rline two");
  ITextRange* range = nullptr;
  // "line one" and its break take nine positions, so 9 is the start of the second paragraph.
  ASSERT_EQ(rich->GetTextDocument()->Range(9, 9, &range), S_OK);
  LONG x = 0, top = 0, baseline = 0, bottom = 0;
  range->GetPoint(tomStart | TA_TOP, &x, &top);
  range->GetPoint(tomStart | TA_BASELINE, &x, &baseline);
  range->GetPoint(tomStart | TA_BOTTOM, &x, &bottom);
  EXPECT_LT(top, baseline);
  EXPECT_LT(baseline, bottom);
  POINT second = rich->PosFromChar(9);
  POINT first = rich->PosFromChar(0);
  EXPECT_GT(second.y, first.y);
  EXPECT_EQ(second.x, first.x);
  // An indent moves the paragraph's text to the right.
  range->SetRange(9, 17);
  // Indents are points: 22.5 points are 30 pixels at 96 pixels per inch.
  range->SetIndents(0, 22.5f, 0);
  EXPECT_EQ(rich->PosFromChar(9).x, first.x + 30);
  CDuiString text;
  range->GetText(&text);
  EXPECT_EQ(text, u"line two");
  // Pushed past the right edge, the text breaks into a line per character,
  // unless its lines are kept whole.
  const RECT view = rich->GetTextRect();
  // The view's width in pixels plus 20 is handed over as points, which are a third larger. A view
  // 280 pixels wide would give 300 points, or 400 pixels, well past the right edge.
  range->SetIndents(0, static_cast<float>(view.right - view.left + 20), 0);
  EXPECT_GT(rich->GetLineCount(), 2);
  range->SetNoWrap(true);
  EXPECT_EQ(rich->GetLineCount(), 2);
  EXPECT_GT(rich->PosFromChar(9).x, view.right);
  // Clears the indent and the no-wrap setting together.
  range->ResetParaFormat();
  EXPECT_EQ(rich->PosFromChar(9).x, first.x);
  // A range up to the start of the next paragraph formats its own only.
  range->SetRange(0, 9);
  // Nine points are 12 pixels. The range ends exactly where the second paragraph starts, and that
  // one must not move.
  range->SetIndents(0, 9, 0);
  EXPECT_EQ(rich->PosFromChar(0).x, first.x + 12);
  EXPECT_EQ(rich->PosFromChar(9).x, first.x);
  range->Release();
}

TEST_F(RichEditTest, TabsStopEveryHalfInch) {
  // 720 twips at 96 pixels per inch.
  rich->SetText(u"one\r\ttwo\r\t\tthree");
  const POINT first = rich->PosFromChar(0);
  // Position 5 is the t of "two", behind one tab; position 11 is the t of "three", behind two
  // tabs, so it stands at the second stop.
  EXPECT_EQ(rich->PosFromChar(5).x, first.x + 48);
  EXPECT_EQ(rich->PosFromChar(11).x, first.x + 96);
}

TEST_F(RichEditTest, NaturalSizeFitsTheTextAtAGivenWidthAndLeavesTheLayout) {
  // Takes the width on offer and returns the size measured. Width and height share their variables
  // with the call's input, so the offered width is overwritten by the result.
  auto natural = [&](LONG width, HRESULT* hr = nullptr) {
    LONG w = width, h = -1;
    const SIZEL extent{-1, -1};
    const HRESULT r = rich->TxGetNaturalSize(DVASPECT_CONTENT, nullptr, nullptr, nullptr, TXTNS_FITTOCONTENT,
                                             &extent, &w, &h);
    if (hr) *hr = r;
    return SIZE{w, h};
  };
  rich->SetText(u"");
  const SIZE empty = natural(400);
  EXPECT_GT(empty.cy, 0) << "an empty text still has its line";
  rich->SetText(u"ab");
  const SIZE shortText = natural(400);
  EXPECT_GT(shortText.cx, 0);
  EXPECT_LT(shortText.cx, 400) << "fits the content, not the width offered";
  EXPECT_EQ(shortText.cy, empty.cy);

  rich->SetText(u"word word word word word word word word word word word word word word");
  const int linesShown = rich->GetLineCount();
  const SIZE wide = natural(2000);
  // Just over half of the one-line width, so the same words need at least two lines.
  const SIZE narrow = natural(wide.cx / 2 + 1);
  EXPECT_LE(narrow.cx, wide.cx / 2 + 1);
  EXPECT_GE(narrow.cy, 2 * wide.cy) << "wrapped at the width offered";
  EXPECT_EQ(rich->GetLineCount(), linesShown) << "the control keeps its own layout";

  HRESULT hr = S_OK;
  LONG w = 100, h = 0;
  EXPECT_EQ(rich->TxGetNaturalSize(DVASPECT_CONTENT, nullptr, nullptr, nullptr, 0, nullptr, &w, &h), E_INVALIDARG);
  // A width of zero is refused just as a call without flags and extent is.
  natural(0, &hr);
  EXPECT_EQ(hr, E_INVALIDARG);
}

TEST_F(RichEditTest, TheViewScrollsToKeepTheCaretInSight) {
  for (int i = 0; i < 12; ++i) Type(rich, u"line\r");
  const SIZE range = rich->GetScrollRange();
  // Without this, the scroll checks below would pass with nothing to scroll.
  ASSERT_GT(range.cy, 0);
  // Typing at the end scrolled the view down to the caret.
  EXPECT_EQ(rich->GetScrollPos().cy, range.cy);
  rich->HomeUp();
  EXPECT_EQ(rich->GetScrollPos().cy, 0);
  // Scrolling home leaves the caret's place in the text alone, so the end of the text now lies
  // below the visible area.
  POINT caret = rich->PosFromChar(static_cast<UINT>(rich->GetTextLength()));
  EXPECT_GT(caret.y, rich->GetTextRect().bottom);
  rich->EndDown();
  EXPECT_EQ(rich->GetScrollPos().cy, range.cy);
  // A position past the end is cut back to the range.
  rich->SetScrollPos(SIZE{0, range.cy + 100});
  EXPECT_EQ(rich->GetScrollPos().cy, range.cy);
  // Moving the caret to the top brings the view back.
  Key(rich, VK_UP);
  rich->SetSel(0, 0);
  rich->ScrollCaret();
  EXPECT_EQ(rich->GetScrollPos().cy, 0);
}

TEST_F(RichEditTest, EditIsOneLineAndKeepsPasswordsOffTheClipboard) {
  // The break is dropped and the c behind it still goes in.
  Type(edit, u"ab\rc");
  EXPECT_EQ(edit->GetText(), u"abc");
  edit->SetPasswordMode(true);
  edit->SetSelAll();
  ASSERT_TRUE(OpenClipboard(nullptr));
  // Emptied first, so any text found later can only have come from the copy in password mode.
  EmptyClipboard();
  CloseClipboard();
  Type(edit, u"\x03");
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT));
  // Three characters are there already, so of the three typed next just the first fits.
  edit->SetMaxChar(4);
  edit->SetSel(3, 3);
  Type(edit, u"xyz");
  EXPECT_EQ(edit->GetText(), u"abcx");
}

TEST_F(RichEditTest, MixedTextAndObjectsPaintAsAPicture) {
  Type(rich, u"Hi \u4F60\u597D ");
  InsertBox(rich, 1, Qt::red);
  Type(rich, u" ok");
  QImage img = kittest::Render(pm, 320, 200);
  const std::string path = ::testing::TempDir() + "uikit_richedit.png";
  ASSERT_TRUE(img.save(QString::fromStdString(path)));
  RECT rc = rich->GetPos();
  int red = 0, dark = 0;
  for (int y = rc.top; y < rc.bottom; ++y)
    for (int x = rc.left; x < rc.right; ++x) {
      QRgb p = img.pixel(x, y);
      red += p == qRgb(255, 0, 0);
      // Pure red has a grey value of 87 and would pass as dark, so the box's pixels are left out
      // by name.
      dark += qGray(p) < 100 && p != qRgb(255, 0, 0);
    }
  // An exact count shows that the box is painted once, at full size and with nothing over it.
  EXPECT_EQ(red, 20 * 10);
  EXPECT_GT(dark, 30);
}

// With a selection image the plain highlight is not painted; the rectangle
// for the image hugs a selection on one line and spans the text area over
// several.
TEST_F(RichEditTest, ASelectionImageTakesThePlaceOfTheHighlight) {
  Type(rich, u"abc def");
  EXPECT_EQ(rich->GetSelRect().right, 0) << "no selection, no rectangle";
  rich->SetSel(1, 3);
  const RECT one = rich->GetSelRect();
  EXPECT_EQ(one.left, rich->PosFromChar(1).x);
  EXPECT_EQ(one.right, rich->PosFromChar(3).x);
  EXPECT_EQ(one.top, rich->PosFromChar(1).y);
  EXPECT_GT(one.bottom, one.top);
  auto highlighted = [&] {
    const QImage img = kittest::Render(pm, 320, 200);
    const RECT rc = rich->GetPos();
    int n = 0;
    // Counts pixels in the exact highlight colour, with alpha masked off.
    for (int y = rc.top; y < rc.bottom; ++y)
      for (int x = rc.left; x < rc.right; ++x) n += (img.pixel(x, y) & 0xFFFFFFu) == 0x3399FFu;
    return n;
  };
  EXPECT_GT(highlighted(), 0);
  rich->SetSelImage(u"file='img/none.png'");
  EXPECT_EQ(highlighted(), 0);

  Key(rich, VK_END);
  rich->TxSendMessage(WM_CHAR, u'\r', 0, nullptr);
  Type(rich, u"ghi");
  // The text is now "abc def", a break and "ghi", with g at 8. The range 2 to 9 therefore reaches
  // into the second line.
  rich->SetSel(2, 9);
  const RECT two = rich->GetSelRect();
  const RECT text = rich->GetTextRect();
  EXPECT_EQ(two.left, text.left);
  EXPECT_EQ(two.right, text.right);
  EXPECT_EQ(two.top, rich->PosFromChar(2).y);
  EXPECT_GT(two.bottom, rich->PosFromChar(9).y);
}

// A real window: key presses reach the focused control through the kit.
class EditWindow : public WindowImplBase {
 public:
  LPCTSTR GetWindowClassName() const override { return u"EditTest"; }
  CDuiString GetSkinFolder() override { return CDuiString(kittest::SkinFolder()); }
  CDuiString GetSkinFile() override { return u"xml/EditSample.xml"; }
  void Notify(TNotifyUI& msg) override {
    // Recorded before the base class acts on it, so the log has the message whatever the base
    // class does then.
    rec.Notify(msg);
    WindowImplBase::Notify(msg);
  }
  Recorder rec;
};

TEST(RichEditWindowTest, KeyPressesTypeIntoTheFocusedControl) {
  EditWindow wnd;
  HWND h = wnd.Create(nullptr, u"edit", UI_WS_POPUP | UI_WS_VISIBLE, 0);
  QWidget* w = kit::WidgetOf(h);
  // Clicks need a window that is on screen, so the test waits for it and reads the control
  // positions afterwards.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
  CPaintManagerUI& pm = wnd.GetPaintManager();
  auto* rich = static_cast<CRichEditUI*>(pm.FindControl(u"rich"));
  auto* edit = static_cast<CEditUI*>(pm.FindControl(u"edit"));
  RECT r = rich->GetPos();
  QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(r.left + 10, r.top + 10));
  ASSERT_TRUE(rich->IsFocused());
  QTest::keyClicks(w, "ab");
  QTest::keyClick(w, Qt::Key_Return);
  QTest::keyClick(w, Qt::Key_C);
  // Takes out the c typed just before, which leaves "ab", the break and then the d.
  QTest::keyClick(w, Qt::Key_Backspace);
  QTest::keyClick(w, Qt::Key_D);
  EXPECT_EQ(rich->GetText(), u"ab\rd");
  QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(rich->GetSelText(), u"ab\rd");

  RECT e = edit->GetPos();
  QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(e.left + 10, e.top + 10));
  QTest::keyClicks(w, "ok");
  QTest::keyClick(w, Qt::Key_Return);
  EXPECT_EQ(edit->GetText(), u"ok");
  // In the one-line edit Enter sends a "return" notice in place of a break, and no text change, so
  // the two changes counted next come from o and k.
  EXPECT_EQ(wnd.rec.Count("return:edit"), 1);
  EXPECT_EQ(wnd.rec.Count("textchanged:edit"), 2);
  wnd.SendMessage(WM_CLOSE);
}

}  // namespace
