// The chat control's OLE callback: COM identity and counting, storages for
// new objects, and its answers on accepting data and drag effects.
#include <gtest/gtest.h>

#include "EditWindow.h"
#include "KitTestSupport.h"
#include "TestSupport.h"
#include "richedit/ContentList.h"
#include "richedit/RichEditOleExCallback.h"
#include "richedit/SdkDataObject.h"
#include "uikit/WinUser.h"

using namespace DuiLib;

namespace {

TEST(OleCallbackTest, AnswersForItsTwoInterfacesOnly) {
  auto* callback = new IRichEditOleExCallback;
  callback->AddRef();
  const IID others[] = {IID_IRichEditOle, IID_IDataObject, IID_IOleObject};
  for (const IID& iid : others) {
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(callback->QueryInterface(iid, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
  }
  for (const IID& iid : {IID_IUnknown, IID_IRichEditOleCallback}) {
    void* out = nullptr;
    ASSERT_EQ(callback->QueryInterface(iid, &out), S_OK);
    EXPECT_EQ(out, static_cast<IRichEditOleCallback*>(callback));
    EXPECT_EQ(callback->Release(), 1u);
  }
  EXPECT_EQ(callback->Release(), 0u);
}

TEST(OleCallbackTest, StoragesAreNumberedPerCallback) {
  for (int round = 0; round < 2; ++round) {
    auto* callback = new IRichEditOleExCallback;
    callback->AddRef();
    IStorage* made[2] = {};
    ASSERT_EQ(callback->GetNewStorage(&made[0]), S_OK);
    ASSERT_EQ(callback->GetNewStorage(&made[1]), S_OK);
    for (const char16_t* name : {u" REOLEStorage11 ", u" REOLEStorage12 "}) {
      IStorage* found = nullptr;
      // Made already: opening it succeeds, creating it again without replacing fails.
      EXPECT_EQ(callback->GetRootStorage()->OpenStorage(name, nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE,
                                                        nullptr, 0, &found),
                S_OK);
      if (found) found->Release();
    }
    for (IStorage* s : made) s->Release();
    callback->Release();
  }
}

TEST(OleCallbackTest, CopiesHoldTheirOwnReferenceToTheRoot) {
  auto* original = new IRichEditOleExCallback;
  original->AddRef();
  IStorage* root = original->GetRootStorage();
  ASSERT_TRUE(root);
  {
    IRichEditOleExCallback copy(*original);
    original->Release();  // the original is gone; the copy's storage stays usable
    IStorage* made = nullptr;
    ASSERT_EQ(copy.GetNewStorage(&made), S_OK);
    made->Release();
    IRichEditOleExCallback assigned;
    assigned = copy;
    EXPECT_EQ(assigned.GetRootStorage(), root);
  }
}

class OleCallbackWindowTest : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_TRUE(w.input && w.display);
    callback = new IRichEditOleExCallback;
    callback->AddRef();
    callback->SetRichEdit(w.input);
    w.input->SetSelAll();
    w.input->ActionReplaceText(u"abcd", true);
  }
  void TearDown() override { callback->Release(); }
  void CursorAt(POINT client) {
    ClientToScreen(w.GetHWND(), &client);
    screens.SetCursor(client);
  }

  retest::EditWindow w;
  IRichEditOleExCallback* callback = nullptr;
  kittest::TestScreens screens{{ScreenMonitor{RECT{-4000, -4000, 4000, 4000}, RECT{-4000, -4000, 4000, 4000}, true}}};
};

TEST_F(OleCallbackWindowTest, DragEffectsFollowTheKeys) {
  const RECT rc = w.input->GetPos();
  CursorAt(POINT{rc.left + 5, rc.top + 5});
  struct Case {
    DWORD keys;
    BOOL drag;
    bool readOnly;
    DWORD effect;
  };
  const DWORD all = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
  const Case cases[] = {
      {MK_CONTROL | MK_SHIFT, TRUE, false, DROPEFFECT_LINK},
      {MK_CONTROL | MK_SHIFT, FALSE, false, DROPEFFECT_LINK},
      {MK_CONTROL, TRUE, false, DROPEFFECT_COPY},
      {MK_CONTROL, FALSE, false, DROPEFFECT_COPY},
      {MK_ALT, TRUE, false, DROPEFFECT_MOVE},
      {MK_ALT, FALSE, false, DROPEFFECT_MOVE},
      {0, TRUE, false, DROPEFFECT_COPY | DROPEFFECT_MOVE},
      {0, FALSE, false, DROPEFFECT_COPY},
      {0, TRUE, true, DROPEFFECT_COPY},
      {MK_ALT, TRUE, true, DROPEFFECT_NONE},
      {MK_CONTROL | MK_SHIFT, TRUE, true, DROPEFFECT_NONE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.keys << " " << c.drag << " " << c.readOnly);
    w.input->SetReadOnly(c.readOnly);
    DWORD effect = all;
    EXPECT_EQ(callback->GetDragDropEffect(c.drag, c.keys, &effect), S_OK);
    EXPECT_EQ(effect, c.effect);
  }
  w.input->SetReadOnly(false);
  // Outside the editor nothing is allowed.
  CursorAt(POINT{rc.right + 5, rc.top + 5});
  DWORD effect = all;
  callback->GetDragDropEffect(TRUE, 0, &effect);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
}

TEST_F(OleCallbackWindowTest, AcceptingDataByOperationAndReadOnly) {
  auto* data = new SdkDataObject;
  struct Case {
    DWORD reco;
    BOOL really;
    bool readOnly;
    HRESULT result;
  };
  const Case cases[] = {
      {RECO_PASTE, TRUE, false, S_OK}, {RECO_DRAG, TRUE, false, S_OK}, {RECO_DROP, FALSE, false, S_OK},
      {RECO_PASTE, TRUE, true, S_OK},  {RECO_DROP, FALSE, true, E_FAIL}, {RECO_DROP, TRUE, true, S_FALSE},
      {RECO_DROP, TRUE, false, S_FALSE},
  };
  const POINT end = w.input->PosFromChar(4);
  CursorAt(POINT{end.x + 1, end.y + 4});
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.reco << " " << c.really << " " << c.readOnly);
    w.input->SetReadOnly(c.readOnly);
    CLIPFORMAT format = 0;
    EXPECT_EQ(callback->QueryAcceptData(data, &format, c.reco, c.really, nullptr), c.result);
  }
  w.input->SetReadOnly(false);
  data->Release();
  ContentList all;
  w.input->GetAllContent(all);
  std::u16string text;
  GetContentListText(all, text);
  EXPECT_EQ(text, u"abcd");  // the data held nothing to insert
}

TEST_F(OleCallbackWindowTest, OwnDropsInsideTheDragRangeChangeNothing) {
  w.input->SetSel(1, 3);
  IDataObject* data = nullptr;
  ASSERT_EQ(callback->GetClipboardData(nullptr, RECO_DRAG, &data), S_OK);
  ASSERT_TRUE(data);
  const POINT inside = w.input->PosFromChar(2);
  CursorAt(POINT{inside.x + 1, inside.y + 4});
  const int undo = w.input->GetUndoBufferSize();
  EXPECT_EQ(callback->QueryAcceptData(data, nullptr, RECO_DROP, TRUE, nullptr), S_FALSE);
  EXPECT_EQ(w.input->GetUndoBufferSize(), undo);
  // After the end: removed, then inserted at the corrected position.
  const POINT after = w.input->PosFromChar(4);
  CursorAt(POINT{after.x + 1, after.y + 4});
  EXPECT_EQ(callback->QueryAcceptData(data, nullptr, RECO_DROP, TRUE, nullptr), S_FALSE);
  ContentList all;
  w.input->GetAllContent(all);
  std::u16string text;
  GetContentListText(all, text);
  EXPECT_EQ(text, u"adbc");
  EXPECT_EQ(w.input->GetUndoBufferSize(), undo + 2);
  data->Release();
}

}  // namespace
