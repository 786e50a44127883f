/*
 * Checks how text travels by drag and drop between rich edits, and the data object and storages
 * underneath. StartDrag asks the OLE callback for data and effects, then calls the runner set by
 * SetDragRunnerForTesting in place of the system's drag loop; the effect that the runner returns
 * decides whether the source deletes its range. The fixture's runner drops straight into an
 * editor, while other tests give a fixed answer or send Qt mouse and drop events to a shown
 * window. Runners and callbacks refer to locals of a test, so they are unset before those locals
 * go.
 */
#include <gtest/gtest.h>

#include <QDropEvent>
#include <QMimeData>
#include <QTest>
#include <QWidget>
#include <cstring>

#include "TestSupport.h"
#include "WinMsg.h"
#include "WindowHost.h"
#include "uikit/DialogBuilder.h"
#include "uikit/DragDrop.h"
#include "uikit/RichEditUI.h"
#include "uikit/WinUser.h"
#include "uikit/WindowImplBase.h"

using namespace DuiLib;
using kittest::W;

namespace {

// The text is copied out before ReleaseStgMedium lets go of the memory it lies in. The copy ends
// at the first null character, so the stored text must be terminated. A refused format gives a
// marker string, which keeps it apart from an empty text.
std::u16string TextOf(IDataObject* data, UINT format = CF_UNICODETEXT) {
  FORMATETC f{static_cast<CLIPFORMAT>(format), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM m{};
  if (data->GetData(&f, &m) != S_OK) return u"<none>";
  std::u16string s(static_cast<const char16_t*>(GlobalLock(m.hGlobal)));
  ReleaseStgMedium(&m);
  return s;
}

// The block holds the terminator too, at two bytes a character, so "t" takes 4 bytes. GMEM_FIXED
// makes the handle the address itself, which is why memcpy can write to it without a lock. The
// TRUE given to SetData hands the memory over to the data object, so it is not freed here.
void PutText(IDataObject* data, UINT format, const std::u16string& text) {
  FORMATETC f{static_cast<CLIPFORMAT>(format), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM m{};
  m.tymed = TYMED_HGLOBAL;
  m.hGlobal = GlobalAlloc(GMEM_FIXED, (text.size() + 1) * 2);
  std::memcpy(m.hGlobal, text.c_str(), (text.size() + 1) * 2);
  data->SetData(&f, &m, TRUE);
}

// A container that hands out its own drag data and can take drops itself,
// as the chat editor's callback does.
class DragCallback : public IRichEditOleCallback {
 public:
  HRESULT QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // The counts are fixed because the tests keep this object on the stack, where a release must not
  // delete it. Its lifetime is the test's scope, so an editor has to be detached from it before
  // that scope ends.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT GetNewStorage(IStorage**) override { return E_NOTIMPL; }
  HRESULT GetInPlaceContext(IOleInPlaceFrame**, IOleInPlaceUIWindow**, OLEINPLACEFRAMEINFO*) override { return S_OK; }
  HRESULT ShowContainerUI(BOOL) override { return S_OK; }
  HRESULT QueryInsertObject(CLSID*, IStorage*, LONG) override { return S_OK; }
  HRESULT DeleteObject(IOleObject*) override { return S_OK; }
  HRESULT QueryAcceptData(IDataObject* data, CLIPFORMAT*, DWORD, BOOL really, HGLOBAL) override {
    // A mere query, with really unset, leaves the recorded values alone; they describe the drop
    // itself.
    if (really) {
      received = TextOf(data, RegisterClipboardFormatW(u"TV_CF_BINARY"));
      GetCursorPos(&cursorAtDrop);
    }
    // S_FALSE tells the editor that the callback has dealt with the data, so the editor inserts
    // nothing. S_OK leaves the insertion to the editor.
    return really && takeDrop ? S_FALSE : S_OK;
  }
  HRESULT ContextSensitiveHelp(BOOL) override { return S_OK; }
  HRESULT GetClipboardData(CHARRANGE* r, DWORD reco, IDataObject** out) override {
    // The data must be asked for as a drag, not as a copy to the clipboard.
    EXPECT_EQ(reco, static_cast<DWORD>(RECO_DRAG));
    *out = CreateDataObject();
    PutText(*out, CF_UNICODETEXT, u"plain");
    // The two formats hold different texts, so a test can tell which one was read. The digit is
    // made by adding cpMin to '0', which works for starts from 0 to 9: a selection from 2 gives
    // "range 2".
    PutText(*out, RegisterClipboardFormatW(u"TV_CF_BINARY"), u"range " + std::u16string(1, u'0' + r->cpMin));
    return S_OK;
  }
  HRESULT GetDragDropEffect(BOOL drag, DWORD keys, DWORD* effect) override {
    // The effect is asked for with drag unset when a drag is about to start, and with it set while
    // a target is being tried. Masking can only take effects away: copy and move masked with copy
    // leaves copy, and masked with 0 leaves nothing, which calls the drag off.
    if (!drag) {
      GetCursorPos(&cursorAtStart);
      startKeys.push_back(keys);
      // Kept before the mask below narrows it, so it shows what the source offered by itself.
      startOffered = *effect;
      *effect &= startEffect;
    }
    // Runs in both phases and after the mask, so Alt gives a copy whatever was left of the effect.
    if (keys & MK_ALT) *effect = DROPEFFECT_COPY;
    return S_OK;
  }
  HRESULT GetContextMenu(WORD, IOleObject*, CHARRANGE*, HMENU*) override { return S_OK; }
  bool takeDrop = false;
  std::u16string received;
  POINT cursorAtDrop{-1, -1};
  POINT cursorAtStart{-1, -1};
  DWORD startEffect = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;  // what a drag may start with
  DWORD startOffered = 0;
  std::vector<DWORD> startKeys;
};

class DragDropTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CDialogBuilder builder;
    pm.SetSkinFolder(CDuiString(kittest::SkinFolder()));
    pm.AttachDialog(builder.Create(u"xml/EditSample.xml", nullptr, nullptr, &pm));
    pm.SetClientSizeForTesting(SIZE{320, 200});
    // The editors need their rectangles before Drag can turn a text position into a point.
    pm.UpdateLayout();
    source = static_cast<CRichEditUI*>(pm.FindControl(u"rich"));
    target = static_cast<CRichEditUI*>(pm.FindControl(u"other"));
    source->SetText(u"abcdef");
    target->SetText(u"12");
  }
  // The runner left by Drag refers to locals of a call that has returned, so it must not stay set
  // for a later drag.
  void TearDown() override { SetDragRunnerForTesting(nullptr); }
  // Drags the selection of the source and drops it at a text position of dst.
  DWORD Drag(CRichEditUI* src, long from, long to, CRichEditUI* dst, long at, DWORD keys = 0) {
    src->SetSel(from, to);
    POINT p = dst->PosFromChar(static_cast<UINT>(at));
    // Steps from the character's corner into its cell, so that the hit test finds this position
    // and not a neighbour on the border.
    p.x += 1;
    p.y += 4;
    // The drop runs inside StartDrag, while the captured locals still live. Its result goes back
    // to the source as the outcome of the drag: a move makes the source delete its selection.
    SetDragRunnerForTesting([&](IDataObject* data, DWORD ok) { return dst->DropAt(data, p, keys, ok); });
    return src->StartDrag();
  }
  CPaintManagerUI pm;
  CRichEditUI* source = nullptr;
  CRichEditUI* target = nullptr;
};

TEST_F(DragDropTest, DragBetweenEditorsMovesOrCopiesByTheKeys) {
  // Without keys a drag moves: "ab" leaves the source and lands behind "12".
  EXPECT_EQ(Drag(source, 0, 2, target, 2), static_cast<DWORD>(DROPEFFECT_MOVE));
  EXPECT_EQ(source->GetText(), u"cdef");
  EXPECT_EQ(target->GetText(), u"12ab");
  EXPECT_EQ(Drag(source, 0, 1, target, 0, MK_CONTROL), static_cast<DWORD>(DROPEFFECT_COPY));
  EXPECT_EQ(source->GetText(), u"cdef");
  EXPECT_EQ(target->GetText(), u"c12ab");
  target->SetReadOnly(true);
  // A read-only target answers with no effect, and the source must then keep its text.
  EXPECT_EQ(Drag(source, 0, 1, target, 0), static_cast<DWORD>(DROPEFFECT_NONE));
  EXPECT_EQ(source->GetText(), u"cdef");
  EXPECT_EQ(target->GetText(), u"c12ab");
}

TEST_F(DragDropTest, DroppingInsideTheSameEditorMovesTheRange) {
  // The drop position counts in the text before the removal. Taking "ab" out leaves "cdef", and
  // position 5 becomes 5 - 2 = 3, which puts "ab" between "e" and "f".
  EXPECT_EQ(Drag(source, 0, 2, source, 5), static_cast<DWORD>(DROPEFFECT_MOVE));
  EXPECT_EQ(source->GetText(), u"cdeabf");
  // Onto itself: nothing changes.
  EXPECT_EQ(Drag(source, 1, 3, source, 2), static_cast<DWORD>(DROPEFFECT_NONE));
  EXPECT_EQ(source->GetText(), u"cdeabf");
}

TEST_F(DragDropTest, TheCallbackGivesTheDragDataAndMayTakeTheDrop) {
  DragCallback cb;
  source->SetOleCallback(&cb);
  target->SetOleCallback(&cb);
  EXPECT_EQ(Drag(source, 2, 4, target, 1), static_cast<DWORD>(DROPEFFECT_MOVE));
  EXPECT_EQ(cb.received, u"range 2");
  // The target inserts the callback's plain text, not the "cd" that was selected, while the source
  // still deletes its own range.
  EXPECT_EQ(target->GetText(), u"1plain2");
  EXPECT_EQ(source->GetText(), u"abef");
  // The key state goes through the callback's effect.
  EXPECT_EQ(Drag(source, 0, 1, target, 0, MK_ALT), static_cast<DWORD>(DROPEFFECT_COPY));
  EXPECT_EQ(source->GetText(), u"abef");
  // A callback that inserts by itself leaves the source as it was.
  cb.takeDrop = true;
  EXPECT_EQ(Drag(source, 0, 2, target, 0), static_cast<DWORD>(DROPEFFECT_NONE));
  EXPECT_EQ(source->GetText(), u"abef");
  EXPECT_EQ(target->GetText(), u"plain1plain2");
  // The callback is a local and ends before the fixture's editors do, so both let go of it here.
  source->SetOleCallback(nullptr);
  target->SetOleCallback(nullptr);
}

// A source that shows which of its own calls a drag ran.
class TrackingEdit : public CRichEditUI {
 public:
  // Notes the call and passes it on, so the edit still happens and its effect on the text can be
  // checked as well.
  void ReplaceSel(LPCTSTR text, bool bCanUndo) override {
    replaced.push_back(text);
    CRichEditUI::ReplaceSel(text, bCanUndo);
  }
  bool OnTxNotify(DWORD code, void* pv) override {
    notes.push_back(code);
    return CRichEditUI::OnTxNotify(code, pv);
  }
  std::vector<std::u16string> replaced;
  std::vector<DWORD> notes;
};

// Makes the tracking control for its own tag and answers null for every other name.
class TrackingBuilder : public IDialogBuilderCallback {
 public:
  CControlUI* CreateControl(LPCTSTR cls) override {
    return std::u16string(cls) == u"TrackingEdit" ? new TrackingEdit : nullptr;
  }
};

TEST(DragSourceTest, TheSourceChoosesTheEffectsFirstAndDeletesAMovedRangeItself) {
  CPaintManagerUI pm;
  TrackingBuilder callback;
  CDialogBuilder builder;
  pm.AttachDialog(builder.CreateFromText(u"<Window size=\"200,100\"><TrackingEdit name=\"src\"/></Window>", &callback, &pm));
  pm.SetClientSizeForTesting(SIZE{200, 100});
  pm.UpdateLayout();
  auto* src = static_cast<TrackingEdit*>(pm.FindControl(u"src"));
  ASSERT_NE(src, nullptr);
  DragCallback cb;
  src->SetOleCallback(&cb);
  // A rich edit sends EN_DRAGDROPDONE only to an owner that has asked for it in the event mask.
  src->SetEventMask(src->GetEventMask() | ENM_DRAGDROPDONE);
  DWORD offered = 0;
  DWORD answer = DROPEFFECT_MOVE;  // what the other program did
  int runs = 0;
  // Plays another program: it drops nothing and answers with the wished effect cut down to what
  // was offered. A move answered to an offer of copy alone gives 2 & 1 = 0, no effect.
  SetDragRunnerForTesting([&](IDataObject*, DWORD ok) {
    ++runs;
    offered = ok;
    return answer & ok;
  });
  // The first three values after the name are fed in; runs, offered, result and text are what the
  // drag must lead to.
  struct Case {
    const char* name;
    DWORD startEffect, keys, answer;
    int runs;
    DWORD offered, result;
    const char16_t* text;
  } cases[] = {
      {"moved to another program", DROPEFFECT_COPY | DROPEFFECT_MOVE, 0, DROPEFFECT_MOVE, 1,
       DROPEFFECT_COPY | DROPEFFECT_MOVE, DROPEFFECT_MOVE, u"cdef"},
      {"copied", DROPEFFECT_COPY | DROPEFFECT_MOVE, MK_CONTROL, DROPEFFECT_COPY, 1, DROPEFFECT_COPY | DROPEFFECT_MOVE,
       DROPEFFECT_COPY, u"abcdef"},
      {"narrowed to copy", DROPEFFECT_COPY, 0, DROPEFFECT_MOVE, 1, DROPEFFECT_COPY, DROPEFFECT_NONE, u"abcdef"},
      {"refused", 0, 0, DROPEFFECT_MOVE, 0, 0, DROPEFFECT_NONE, u"abcdef"},
  };
  // The cases share one editor and one callback, so text, logs and counters are set back before
  // each drag. The logs are cleared after SetText, which keeps its own notifications out of them.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    src->SetText(u"abcdef");
    src->replaced.clear();
    src->notes.clear();
    cb.startKeys.clear();
    runs = 0;
    offered = 0;
    cb.startEffect = c.startEffect;
    answer = c.answer;
    src->SetSel(0, 2);
    EXPECT_EQ(src->StartDrag(c.keys), c.result);
    // Comparing the whole list also proves that the callback was asked just once before the start.
    EXPECT_EQ(cb.startKeys, std::vector<DWORD>{c.keys});
    // Link is not offered, and the offer is the same in the refused case, as it is made before the
    // callback narrows it.
    EXPECT_EQ(cb.startOffered, static_cast<DWORD>(DROPEFFECT_COPY | DROPEFFECT_MOVE));
    EXPECT_EQ(runs, c.runs);
    EXPECT_EQ(offered, c.offered);
    EXPECT_EQ(src->GetText(), c.text);
    const bool moved = c.result == DROPEFFECT_MOVE;
    // The source deletes a moved range by one ReplaceSel with an empty text; a copy or a refusal
    // makes no such call.
    EXPECT_EQ(src->replaced, moved ? std::vector<std::u16string>{u""} : std::vector<std::u16string>{});
    const bool done = std::find(src->notes.begin(), src->notes.end(), static_cast<DWORD>(EN_DRAGDROPDONE)) !=
                      src->notes.end();
    // The notification follows a drag that ran, whatever its result, but not one refused before
    // the runner was called.
    EXPECT_EQ(done, c.runs > 0);
  }
  // The deletion is one undoable edit of the source.
  src->SetText(u"abcdef");
  cb.startEffect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
  answer = DROPEFFECT_MOVE;
  src->SetSel(0, 2);
  src->StartDrag();
  EXPECT_EQ(src->GetText(), u"cdef");
  EXPECT_TRUE(src->Undo());
  EXPECT_EQ(src->GetText(), u"abcdef");
  SetDragRunnerForTesting(nullptr);
  src->SetOleCallback(nullptr);
}

TEST(DataObjectTest, HoldsMediaByFormatAndListsThem) {
  IDataObject* data = CreateDataObject();
  UINT binary = RegisterClipboardFormatW(u"TV_CF_BINARY");
  PutText(data, CF_UNICODETEXT, u"t");
  PutText(data, binary, u"b");
  // Stored Unicode text is not offered as CF_TEXT: the object answers for the formats put into it
  // and converts nothing.
  FORMATETC ask{CF_TEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  EXPECT_EQ(data->QueryGetData(&ask), DV_E_FORMATETC);
  ask.cfFormat = static_cast<CLIPFORMAT>(binary);
  EXPECT_EQ(data->QueryGetData(&ask), S_OK);
  // The same format in another kind of medium is refused too, so both parts of the request must
  // match.
  ask.tymed = TYMED_ISTREAM;
  EXPECT_EQ(data->QueryGetData(&ask), DV_E_FORMATETC);
  EXPECT_EQ(TextOf(data, binary), u"b");
  IEnumFORMATETC* formats = nullptr;
  ASSERT_EQ(data->EnumFormatEtc(DATADIR_GET, &formats), S_OK);
  FORMATETC got[3];
  ULONG n = 0;
  // Three are asked for and two are there, hence S_FALSE with a count of 2. The entries come in
  // the order they were stored.
  EXPECT_EQ(formats->Next(3, got, &n), S_FALSE);
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(got[1].cfFormat, binary);
  formats->Reset();
  EXPECT_EQ(formats->Next(1, got, &n), S_OK);
  EXPECT_EQ(got[0].cfFormat, CF_UNICODETEXT);
  formats->Release();
  // A count of 0 shows that the reads and the enumerator left no reference behind.
  EXPECT_EQ(data->Release(), 0u);
}

TEST(StorageTest, SubStoragesAreMadeByNameInsideTheRoot) {
  ILockBytes* bytes = nullptr;
  ASSERT_EQ(CreateILockBytesOnHGlobal(nullptr, TRUE, &bytes), S_OK);
  IStorage* root = nullptr;
  ASSERT_EQ(StgCreateDocfileOnILockBytes(bytes, STGM_SHARE_EXCLUSIVE | STGM_CREATE | STGM_READWRITE, 0, &root), S_OK);
  bytes->Release();  // the storage keeps the bytes
  IStorage* child = nullptr;
  ASSERT_EQ(root->CreateStorage(u" REOLEStorage11 ", 0x11012, 0, 0, &child), S_OK);
  // The name is taken, so this fails, and child must still hold the first storage for the
  // comparison below.
  EXPECT_EQ(root->CreateStorage(u" REOLEStorage11 ", STGM_READWRITE, 0, 0, &child), STG_E_FILEALREADYEXISTS);
  IStorage* again = nullptr;
  EXPECT_EQ(root->OpenStorage(u" REOLEStorage11 ", nullptr, 0, nullptr, 0, &again), S_OK);
  // Opening a storage that is still open gives the same object with one more reference, so both
  // pointers are released.
  EXPECT_EQ(again, child);
  again->Release();
  child->Release();
  EXPECT_EQ(root->Release(), 0u);
}

class DropWindow : public WindowImplBase {
 public:
  LPCTSTR GetWindowClassName() const override { return u"DropTest"; }
  CDuiString GetSkinFolder() override { return CDuiString(kittest::SkinFolder()); }
  CDuiString GetSkinFile() override { return u"xml/EditSample.xml"; }
};

TEST(DropWindowTest, AMouseDragAsksTheSourceWithTheCursorWhereTheMoveWent) {
  DropWindow wnd;
  HWND h = wnd.Create(nullptr, u"drag", UI_WS_POPUP | UI_WS_VISIBLE, 0);
  QWidget* w = kit::WidgetOf(h);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
  wnd.GetPaintManager().UpdateLayout();
  auto* rich = static_cast<CRichEditUI*>(wnd.GetPaintManager().FindControl(u"rich"));
  DragCallback cb;
  rich->SetOleCallback(&cb);
  rich->SetText(u"abcdef");
  // The whole text is selected so that the press at position 2 falls inside the selection; that
  // starts a drag instead of a new selection.
  rich->SetSel(0, -1);
  int runs = 0;
  SetDragRunnerForTesting([&](IDataObject*, DWORD) {
    ++runs;
    return static_cast<DWORD>(DROPEFFECT_NONE);
  });
  POINT at = rich->PosFromChar(2);
  at.y += 4;
  QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, QPoint(at.x, at.y));
  // The drag starts within this call, once the mouse has gone 12 pixels with the button held.
  QTest::mouseMove(w, QPoint(at.x + 12, at.y));
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(cb.startKeys, std::vector<DWORD>{MK_LBUTTON});
  POINT screen{at.x + 12, at.y};
  ::ClientToScreen(h, &screen);
  // The callback must see the cursor where the move ended, 12 pixels right of the press, in screen
  // coordinates.
  EXPECT_EQ(cb.cursorAtStart.x, screen.x);
  EXPECT_EQ(cb.cursorAtStart.y, screen.y);
  QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, QPoint(at.x + 12, at.y));
  SetDragRunnerForTesting(nullptr);
  rich->SetOleCallback(nullptr);
  wnd.SendMessage(WM_CLOSE);
}

TEST(DropWindowTest, TextDroppedFromAnotherProgramLandsInTheEditorUnderThePoint) {
  DropWindow wnd;
  HWND h = wnd.Create(nullptr, u"drop", UI_WS_POPUP | UI_WS_VISIBLE, 0);
  QWidget* w = kit::WidgetOf(h);
  ASSERT_TRUE(w->acceptDrops());
  wnd.GetPaintManager().UpdateLayout();
  auto* other = static_cast<CRichEditUI*>(wnd.GetPaintManager().FindControl(u"other"));
  DragCallback cb;
  other->SetOleCallback(&cb);
  RECT r = other->GetPos();
  const QPointF at(r.left + 10, r.top + 10);
  QMimeData mime;
  mime.setText(QStringLiteral("dropped"));
  QDragEnterEvent enter(at.toPoint(), Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &enter);
  EXPECT_TRUE(enter.isAccepted());
  // Both actions are possible, and the Ctrl key makes the editor settle on copy.
  QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::ControlModifier);
  QCoreApplication::sendEvent(w, &drop);
  EXPECT_TRUE(drop.isAccepted());
  EXPECT_EQ(drop.dropAction(), Qt::CopyAction);
  EXPECT_EQ(other->GetText(), u"dropped");
  // The target asked where the cursor was while the drop was delivered.
  POINT screen{r.left + 10, r.top + 10};
  ::ClientToScreen(h, &screen);
  EXPECT_EQ(cb.cursorAtDrop.x, screen.x);
  EXPECT_EQ(cb.cursorAtDrop.y, screen.y);
  other->SetOleCallback(nullptr);
  // Outside any editor nothing is accepted.
  QDropEvent outside(QPointF(2, 2), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  // The same data is dropped at 2,2, where no editor lies, so the window must leave the event
  // unaccepted.
  QCoreApplication::sendEvent(w, &outside);
  EXPECT_FALSE(outside.isAccepted());
  wnd.SendMessage(WM_CLOSE);
}

}  // namespace
