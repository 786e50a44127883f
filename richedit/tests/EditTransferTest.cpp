// Copy, cut, paste, drags and drops of the chat control through the real
// clipboard and the kit's drag delivery, with the OLE callback in between.
#include <gtest/gtest.h>

#include <QImage>
#include <cstring>
#include <filesystem>

#include "EditWindow.h"
#include "KitTestSupport.h"
#include "TestSupport.h"
#include "platform/Process.h"
#include "richedit/ContentList.h"
#include "richedit/HtmlParse.h"
#include "richedit/IMCliboardManager.h"
#include "richedit/RichEditOleExCallback.h"
#include "richedit/SdkDataObject.h"
#include "uikit/DragDrop.h"
#include "uikit/WinUser.h"
#include "uikit/XImage.h"

using namespace DuiLib;

namespace {


// Gives the JSON text that the clipboard's binary format carries. The paste test sets it with
// SetBinaryData, and the drop test wraps it in a data object under BinaryFormat.
std::string JsonOfItems(ContentList list) {
  Json::Value value;
  GetContentListJson(list, value, true, false);
  return retest::JsonText(value);
}

// Callers pass items fresh from new and do not delete them; the list elements are smart pointers
// that take them over.
ContentList ListOf(std::initializer_list<ContentBase*> items) {
  ContentList list;
  for (ContentBase* item : items) list.push_back(item);
  return list;
}

ContentDefaultEmotion* Emotion(int n) {
  auto* e = new ContentDefaultEmotion;
  e->SetEmotionNum(n);
  return e;
}

// Callers count the terminator in size themselves: JSON passes size() + 1 bytes, UTF-16 text
// (size() + 1) * 2. SetData is called with TRUE, which hands the memory to the data object, so
// nothing is freed here.
void PutData(IDataObject* data, CLIPFORMAT format, const void* bytes, size_t size) {
  FORMATETC f{format, nullptr, DVASPECT_CONTENT, 0, TYMED_HGLOBAL};
  STGMEDIUM m{};
  m.tymed = TYMED_HGLOBAL;
  m.hGlobal = GlobalAlloc(GMEM_FIXED, size);
  std::memcpy(GlobalLock(m.hGlobal), bytes, size);
  GlobalUnlock(m.hGlobal);
  data->SetData(&f, &m, TRUE);
}

// Two editors in one window, each with its own OLE callback, share the one process-wide clipboard
// manager. A test that pastes puts its own data out first, because the clipboard keeps what
// earlier steps left on it.
class EditTransferTest : public ::testing::Test {
 public:
  void SetUp() override {
    retest::UseStagedResources();
    ASSERT_TRUE(w.input && w.display);
    for (CRichEditExUI* edit : {w.input, w.display}) {
      auto* callback = new IRichEditOleExCallback;
      callback->SetRichEdit(edit);
      edit->SetOleCallback(callback);
    }
    w.input->SetFocus();
    picture = dir.Write("pic.png", retest::PictureBytes("png"));
  }
  // The drag runner outlives a test, while the lambdas set here may point at the window or at
  // locals of a test body. Taking it away keeps a later drag from calling into objects that are
  // gone.
  void TearDown() override { SetDragRunnerForTesting(nullptr); }

  // Replaces the whole text, lifting read-only for the moment so that the display can be filled
  // too, then restoring what was set before. Tests that count undo steps read their base count
  // after this call.
  void Put(CRichEditExUI* edit, const std::u16string& text) {
    const bool readOnly = edit->IsReadOnly();
    edit->SetReadOnly(false);
    edit->SetSelAll();
    edit->ActionReplaceText(text, true);
    edit->SetReadOnly(readOnly);
  }
  // Drags the source's selection and drops it at a text position of dst,
  // the cursor standing where the drop happens.
  DWORD Drag(CRichEditExUI* src, long from, long to, CRichEditExUI* dst, long at, DWORD keys = 0) {
    // StartDrag takes its data from the current selection, so the range is selected before
    // anything else.
    src->SetSel(from, to);
    // The drag starts with the pointer on the selection.
    POINT screen = src->PosFromChar(static_cast<UINT>(from));
    screen.x += 1;
    screen.y += 4;
    // PosFromChar answers in window coordinates, while the cursor is set in screen coordinates.
    // The drop point below stays in window coordinates, as DropAt takes it.
    ClientToScreen(w.GetHWND(), &screen);
    screens.SetCursor(screen);
    POINT p = dst->PosFromChar(static_cast<UINT>(at));
    p.y += 4;
    // StartDrag calls the runner with the data and the effects it allows, and returns the effect
    // the runner gives back. Dropping straight onto dst here runs the whole drag within one call,
    // without mouse messages. The keys reach only the drop, not the start of the drag.
    SetDragRunnerForTesting([=](IDataObject* data, DWORD ok) { return dst->DropAt(data, p, keys, ok); });
    return src->StartDrag();
  }

  retest::EditWindow w;
  retest::TempDir dir;
  std::filesystem::path picture;
  // One very large monitor around the origin, so that the cursor positions set by the drags fall
  // on a screen wherever the window stands.
  kittest::TestScreens screens{{ScreenMonitor{RECT{-4000, -4000, 4000, 4000}, RECT{-4000, -4000, 4000, 4000}, true}}};
};

TEST_F(EditTransferTest, CopyPutsTheSelectionInEveryFormat) {
  Put(w.input, u"hi ");
  w.input->ActionReplaceEmotion(12, true);
  w.input->SetSelAll();
  w.input->Copy();
  IMCliboardManager& clipboard = IMCliboardManager::Instance();
  std::u16string text;
  std::string gbk, json, html;
  ASSERT_TRUE(clipboard.GetText(text));
  ASSERT_TRUE(clipboard.GetGbkText(gbk));
  ASSERT_TRUE(clipboard.GetBinaryData(json));
  ASSERT_TRUE(clipboard.GetHtmlString(html));
  // Only the part before the emotion is compared; how an emotion is written in plain text is left
  // open here.
  EXPECT_EQ(text.substr(0, 3), u"hi ");
  EXPECT_EQ(gbk.substr(0, 3), "hi ");
  EXPECT_NE(html.find("hi"), std::string::npos);
  ContentList copied;
  GetContentListFromJsonStr(copied, retest::U16(json.c_str()));
  // The binary format keeps the structure: one text item and one emotion, which the plain text
  // formats cannot promise.
  ASSERT_EQ(copied.size(), 2u);
  EXPECT_EQ(copied.back()->m_type, ContentBase::kDefaultEmotion);

  // Copying nothing keeps what the clipboard holds.
  w.input->SetSel(1, 1);
  w.input->Copy();
  ASSERT_TRUE(clipboard.GetText(text));
  EXPECT_EQ(text.substr(0, 3), u"hi ");
}

TEST_F(EditTransferTest, AHiddenTextItemIsCopiedOnlyAlone) {
  struct Case {
    const char* name;
    long from, to;
    const char16_t* text;
  };
  // The hidden item takes one text position however long its text is, so 0-1 is the item and 1-3
  // is "ab". Selecting 0-3 gives "ab" without the H; only the selection holding nothing else gives
  // "H".
  const Case cases[] = {{"alone", 0, 1, u"H"}, {"with more", 0, 3, u"ab"}, {"after others", 1, 3, u"ab"}};
  auto* hidden = new HideText;
  hidden->m_text.assign(1, u'H');
  ContentList list = ListOf({hidden, new ContentString(u"ab")});
  w.input->ReplaceContent(list);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    w.input->SetSel(c.from, c.to);
    w.input->Copy();
    std::u16string text;
    ASSERT_TRUE(IMCliboardManager::Instance().GetText(text));
    EXPECT_EQ(text, c.text);
  }
}

TEST_F(EditTransferTest, PasteTakesTheRichestFormatThatGivesContent) {
  IMCliboardManager& clipboard = IMCliboardManager::Instance();
  struct Case {
    const char* name;
    std::string binary;  // empty: not set
    std::string html;
    std::u16string text;
    std::string gbk;
    const char* expected;  // after "xy" with "y" selected
  };
  // Emotion 185 goes in and 180 is expected after the paste, while 3 stays 3: a random face is
  // settled to a fixed one on its way through the clipboard.
  const std::string emotions = JsonOfItems(ListOf({Emotion(185), Emotion(3)}));
  std::string html;
  ContentList bold = ListOf({new ContentString(u"bold")});
  HtmlParse::CodeHtml(html, bold);
  // A format that is present but yields no items, be it broken JSON or an empty list, must not end
  // the paste; the next format is tried. In the line break case "\r\n" becomes one "\n", and the
  // lone "\r" between b and c leaves nothing.
  const Case cases[] = {
      {"binary over text", emotions, "", u"plain", "", "x[180][3]"},
      {"bad binary falls to text", "{not json", "", u"plain", "", "xplain"},
      {"empty list falls to text", "[]", "", u"plain", "", "xplain"},
      {"line breaks", "", "", u"a\r\nb\rc", "", "xa\nbc"},
      {"gbk text", "", "", u"", "gbk", "xgbk"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    w.input->Clear();
    w.input->ActionReplaceText(u"xy", true);
    // With "y" selected the paste has to replace it, so each expected outline starts with the "x"
    // alone.
    w.input->SetSel(1, 2);
    if (!c.binary.empty()) clipboard.SetBinaryData(c.binary);
    if (!c.text.empty()) clipboard.SetText(c.text);
    if (!c.gbk.empty()) clipboard.SetGbkText(c.gbk);
    // The formats are set first and put out together by this call. Later cases rely on it
    // replacing what was there: the gbk case sets no Unicode text and would otherwise paste the
    // letters of the case before.
    clipboard.Copy();
    w.input->Paste();
    EXPECT_EQ(retest::Outline(w.input), c.expected);
  }
  // HTML comes before plain text.
  w.input->Clear();
  clipboard.SetHtmlString(html);
  clipboard.SetText(u"plain");
  clipboard.Copy();
  w.input->Paste();
  EXPECT_EQ(retest::Outline(w.input), "bold");
  // A read-only control pastes nothing.
  w.input->SetReadOnly(true);
  w.input->Paste();
  EXPECT_EQ(retest::Outline(w.input), "bold");
  w.input->SetReadOnly(false);
}

TEST_F(EditTransferTest, PastedPicturesAreStoredByTheirBytes) {
  IMCliboardManager& clipboard = IMCliboardManager::Instance();
  CxImage image(picture.u16string().c_str());
  auto putBitmap = [&] {
    clipboard.SetBitMap(image.MakeBitmap());
    clipboard.Copy();
  };
  putBitmap();
  w.input->Paste();  // no image folder: nothing
  EXPECT_EQ(retest::Outline(w.input), "");

  // Nothing in the test makes this folder, so the first paste that stores a picture has to create
  // it.
  const std::filesystem::path folder = dir.path() / "images";
  w.input->SetImageFolder(folder.u16string());
  // The clipboard still holds the bitmap of the paste that gave nothing, so the folder is the only
  // thing that changed.
  w.input->Paste();
  putBitmap();
  w.input->Paste();
  ContentList all;
  w.input->GetAllContent(all);
  ASSERT_EQ(all.size(), 2u);
  auto* first = static_cast<ContentImage*>(all.front().get());
  auto* second = static_cast<ContentImage*>(all.back().get());
  EXPECT_EQ(first->m_localPath, second->m_localPath);
  EXPECT_EQ(first->m_ext, u".png");
  EXPECT_EQ(std::filesystem::path(first->m_localPath).filename().u16string(), first->m_hash + u".png");
  EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::path(first->m_localPath)));
  // Two pastes of the same pixels leave two items but one file: the file is named after the hash,
  // so the second paste arrives at the same name.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);

  // A folder that cannot be made: nothing is pasted.
  w.input->Clear();
  // A plain file already has the folder's name, which makes creating the folder fail.
  dir.Write("blocked", "a file");
  w.input->SetImageFolder((dir.path() / "blocked").u16string());
  putBitmap();
  w.input->Paste();
  EXPECT_EQ(retest::Outline(w.input), "");
}

TEST_F(EditTransferTest, OwnDataIsKnownByProcessAndSerial) {
  const UINT process = IMCliboardManager::Instance().ProcessFormat();
  const std::string pid = std::to_string(GetCurrentProcessId());
  const std::string serial = std::to_string(w.input->GetSerialNumber());
  struct Case {
    std::string mark;  // empty: no process format
    bool self;
  };
  // The mark must be exactly process id, bar, serial. For process 1234 and serial 7 only "1234|7"
  // counts as own data; "1234|7|1" and "12347" do not, nor does the serial of the other editor in
  // the same process.
  const Case cases[] = {
      {pid + "|" + serial, true},
      {std::to_string(GetCurrentProcessId() + 1) + "|" + serial, false},
      {pid + "|" + std::to_string(w.display->GetSerialNumber()), false},
      {pid + "|" + serial + "|1", false},
      {pid + serial, false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mark);
    auto* data = new SdkDataObject;
    if (!c.mark.empty()) {
      const std::u16string mark = retest::U16(c.mark.c_str());
      // The mark is stored as UTF-16 with its terminator, so "1234|7" takes (6 + 1) * 2 = 14
      // bytes.
      PutData(data, static_cast<CLIPFORMAT>(process), mark.c_str(), (mark.size() + 1) * 2);
    }
    EXPECT_EQ(w.input->IsSelfOleData(data), c.self);
    data->Release();
  }
}

TEST_F(EditTransferTest, DragDataFixesRandomFacesInACopy) {
  Put(w.input, u"a");
  w.input->ActionReplaceEmotion(185, true);
  w.input->SetSel(0, 2);
  IDataObject* data = nullptr;
  // Without a range given, the current selection is taken. The call also records its bounds, 0 and
  // 2 here, as the letter and the emotion fill one position each.
  ASSERT_EQ(w.input->GetClipboardData(nullptr, 0, &data), S_OK);
  ASSERT_TRUE(data);
  EXPECT_TRUE(w.input->IsSelfOleData(data));
  EXPECT_EQ(w.input->GetDragStart(), 0);
  EXPECT_EQ(w.input->GetDragEnd(), 2);
  EXPECT_EQ(retest::Outline(w.input), "a[185]");  // the source keeps its face
  // InsertOleData leaves a read-only control unchanged, so the display has to be writable for this
  // check.
  w.display->SetReadOnly(false);
  w.display->InsertOleData(0, data);
  EXPECT_EQ(retest::Outline(w.display), "a[180]");
  data->Release();

  w.input->SetSel(1, 1);
  // Starts as a pointer that is not null, so the check proves that an empty selection makes the
  // call write null. It must never be released or read.
  data = reinterpret_cast<IDataObject*>(1);
  w.input->GetClipboardData(nullptr, 0, &data);
  EXPECT_EQ(data, nullptr);
}

TEST_F(EditTransferTest, DragsMoveInsideAnEditorAndCopyBetweenEditors) {
  w.display->SetReadOnly(false);
  struct Case {
    const char* name;
    bool toDisplay;
    long at;
    const char* source;
    const char* target;
    int undoAdded;
  };
  // The range dragged is "bc", positions 1 to 3, and the drop position counts in the text before
  // the move. Dropping at 4 takes "bc" out, leaving "ad", and puts it back at the end: "adbc".
  // Position 2 lies inside the range, so nothing changes and no undo step is added. Another editor
  // gets a copy and the source stays whole.
  const Case cases[] = {
      {"onto itself", false, 2, "abcd", "12", 0},
      {"after its end", false, 4, "adbc", "12", 2},
      {"before its start", false, 0, "bcad", "12", 2},
      {"to another editor", true, 1, "abcd", "1bc2", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Put(w.input, u"abcd");
    Put(w.display, u"12");
    const int undo = w.input->GetUndoBufferSize();
    Drag(w.input, 1, 3, c.toDisplay ? w.display : w.input, c.at);
    EXPECT_EQ(retest::Outline(w.input), c.source);
    EXPECT_EQ(retest::Outline(w.display), c.target);
    EXPECT_EQ(w.input->GetUndoBufferSize(), undo + c.undoAdded);
  }
  // The move undoes in two steps.
  Put(w.input, u"abcd");
  Drag(w.input, 1, 3, w.input, 4);
  // The first undo takes back the insertion and leaves "ad", the second the removal. So a move
  // inside one editor removes first and inserts afterwards.
  w.input->Undo();
  EXPECT_EQ(retest::Outline(w.input), "ad");
  w.input->Undo();
  EXPECT_EQ(retest::Outline(w.input), "abcd");
}

TEST_F(EditTransferTest, AMoveToAnotherProgramRemovesTheRangeAsAnEdit) {
  Put(w.input, u"abcd");
  const int undo = w.input->GetUndoBufferSize();
  w.input->SetSel(1, 3);
  POINT screen = w.input->PosFromChar(1);
  screen.y += 4;
  ClientToScreen(w.GetHWND(), &screen);
  screens.SetCursor(screen);
  // Plays a target that accepts a move whenever one is offered. It inserts nothing into this
  // editor, so removing the dragged range is left to StartDrag once it sees the move effect.
  SetDragRunnerForTesting([](IDataObject*, DWORD ok) { return ok & DROPEFFECT_MOVE; });
  // Only Alt offers a move when a drag starts.
  EXPECT_EQ(w.input->StartDrag(0), static_cast<DWORD>(DROPEFFECT_NONE));
  EXPECT_EQ(retest::Outline(w.input), "abcd");
  EXPECT_EQ(w.input->StartDrag(MK_ALT), static_cast<DWORD>(DROPEFFECT_MOVE));
  EXPECT_EQ(retest::Outline(w.input), "ad");
  // One step, not the two of a move inside the editor, because only the removal happens here.
  EXPECT_EQ(w.input->GetUndoBufferSize(), undo + 1);
  w.input->Undo();
  EXPECT_EQ(retest::Outline(w.input), "abcd");
  // A read-only display only lets its content be copied out.
  Put(w.display, u"12");
  w.display->SetSel(0, 2);
  screen = w.display->PosFromChar(0);
  screen.y += 4;
  ClientToScreen(w.GetHWND(), &screen);
  screens.SetCursor(screen);
  DWORD offered = 0;
  SetDragRunnerForTesting([&](IDataObject*, DWORD ok) {
    offered = ok;
    return ok & DROPEFFECT_MOVE;
  });
  // Alt asks for a move in place of a copy, and a read-only control allows no move, so no effect
  // is left to offer. Without Alt the copy remains.
  w.display->StartDrag(MK_ALT);
  EXPECT_EQ(offered, static_cast<DWORD>(DROPEFFECT_NONE));
  w.display->StartDrag(0);
  EXPECT_EQ(offered, static_cast<DWORD>(DROPEFFECT_COPY));
  EXPECT_EQ(retest::Outline(w.display), "12");
}

TEST_F(EditTransferTest, AReadOnlyDisplayTakesNoDrop) {
  Put(w.input, u"abcd");
  Put(w.display, u"12");
  ASSERT_TRUE(w.display->IsReadOnly());
  EXPECT_EQ(Drag(w.input, 1, 3, w.display, 1), static_cast<DWORD>(DROPEFFECT_NONE));
  EXPECT_EQ(retest::Outline(w.display), "12");
  EXPECT_EQ(retest::Outline(w.input), "abcd");
  // Even handed the data directly.
  w.input->SetSel(0, 2);
  IDataObject* data = nullptr;
  w.input->GetClipboardData(nullptr, 0, &data);
  // Read-only is respected by the insertion itself and not only by the drop handling before it.
  // The caller still owns the data afterwards and releases it.
  w.display->InsertOleData(0, data);
  EXPECT_EQ(retest::Outline(w.display), "12");
  data->Release();
}

TEST_F(EditTransferTest, DroppedPicturesTravelByTheirFiles) {
  w.input->SetImageFolder(dir.u16());
  w.input->ActionReplaceImage(picture.u16string(), u"h", u".png", true);
  // The list mixes text with a picture whose file does not exist, to show that one unusable item
  // does not cost the others.
  ContentList gone = ListOf({new ContentString(u"x")});
  auto* missing = new ContentImage;
  missing->m_localPath = (dir.path() / "none.png").u16string();
  gone.push_back(missing);
  auto* data = new SdkDataObject;
  const std::string json = JsonOfItems(gone);
  PutData(data, static_cast<CLIPFORMAT>(IMCliboardManager::Instance().BinaryFormat()), json.c_str(), json.size() + 1);
  // Position 1 is just behind the picture already there, which fills one text position, so "x"
  // lands after it.
  w.input->InsertOleData(1, data);
  EXPECT_EQ(retest::Outline(w.input), "<picture>x");  // the picture without a file is left out
  data->Release();

  // Text alone is inserted as text.
  data = new SdkDataObject;
  const std::u16string text = u"p\r\nq";
  // CF_UNICODETEXT holds two-byte units, hence the doubled size, unlike the JSON above, which is
  // counted in bytes. The "\r\n" in it arrives as one line end.
  PutData(data, CF_UNICODETEXT, text.c_str(), (text.size() + 1) * 2);
  w.input->InsertOleData(0, data);
  EXPECT_EQ(retest::Outline(w.input), "p\nq<picture>x");
  data->Release();
}

}  // namespace
