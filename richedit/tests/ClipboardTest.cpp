// The clipboard manager over the platform clipboard (in-process backend, and
// once through the kit's desktop backend) and the drag data object.
#include "richedit/IMCliboardManager.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <cstring>

#include "TestSupport.h"
#include "platform/Clipboard.h"
#include "richedit/HtmlParse.h"
#include "richedit/SdkDataObject.h"
#include "runtime/CodeConversion.h"
#include "uikit/RenderEngine.h"

using namespace DuiLib;
using retest::U16;

namespace {

// These tests check what the clipboard manager writes, what it reads back and who owns the data.
// The fixture puts an in-process backend in place of the current one and restores that afterwards,
// so a test can plant raw entries or inspect the result directly. The manager is a singleton, so
// formats still pending after one test would reach the next; its setters only collect data, and
// Copy places it. The data object tests further down use no clipboard: they fill an SdkDataObject
// and check its result codes, its reference count and the ownership of storage media.
class ClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override { m_before = platform::SetClipboardBackend(&m_backend); }
  void TearDown() override { platform::SetClipboardBackend(m_before); }
  IMCliboardManager& manager() { return IMCliboardManager::Instance(); }
  std::vector<std::u16string> Names() {
    std::vector<std::u16string> names;
    // Predefined formats have no registered name, so they are listed by number, as "#13" for
    // Unicode text.
    for (const auto& e : m_backend.Read()) names.push_back(e.name.empty() ? u"#" + CodeConversion::i2t(e.format) : e.name);
    return names;
  }

  platform::InProcessClipboard m_backend;
  platform::ClipboardBackend* m_before = nullptr;
};

TEST_F(ClipboardTest, CopyWritesEveryPendingFormatInOneGo) {
  manager().SetText(U16("文本"));
  manager().SetGbkText(CodeConversion::t2s(U16("文本")));
  manager().SetBinaryData("[\"x\"]");
  manager().SetHtmlString("Version:0.9");
  manager().Copy();
  // The order of the entries is checked as well as their presence, and the binary entry is looked
  // up by its index 2 below.
  EXPECT_EQ(Names(), (std::vector<std::u16string>{u"#13", u"#1", u"TV_CF_BINARY", u"HTML Format"}));
  // Every format carries its terminating NUL.
  EXPECT_EQ(m_backend.Read()[2].data, std::string("[\"x\"]\0", 6));

  std::u16string text;
  std::string gbk, json, html;
  EXPECT_TRUE(manager().GetText(text));
  EXPECT_TRUE(manager().GetGbkText(gbk));
  EXPECT_TRUE(manager().GetBinaryData(json));
  EXPECT_TRUE(manager().GetHtmlString(html));
  EXPECT_EQ(text, U16("文本"));
  EXPECT_EQ(gbk, CodeConversion::t2s(U16("文本")));
  EXPECT_EQ(json, "[\"x\"]");
  EXPECT_EQ(html, "Version:0.9");

  // The next copy empties the clipboard first; a copy with nothing pending
  // leaves it empty.
  manager().SetText(u"only");
  manager().Copy();
  EXPECT_FALSE(manager().GetBinaryData(json));
  EXPECT_FALSE(manager().GetHtmlString(html));
  EXPECT_TRUE(manager().GetText(text));
  EXPECT_EQ(text, u"only");
  // Nothing was set since the last Copy. If that one had not cleared its pending text, "only"
  // would be placed again here.
  manager().Copy();
  EXPECT_TRUE(m_backend.Read().empty());
  EXPECT_FALSE(manager().GetText(text));
  EXPECT_EQ(text, u"only");  // a failed read leaves the value alone
}

TEST_F(ClipboardTest, ReadersStopAtTheFirstNulAndTellAbsentFormats) {
  const UINT binary = manager().BinaryFormat();
  ASSERT_NE(binary, 0u);
  // Registering a name a second time returns the same number, so this shows under which name the
  // manager registered its format.
  EXPECT_EQ(binary, RegisterClipboardFormatW(u"TV_CF_BINARY"));
  EXPECT_NE(manager().ProcessFormat(), manager().HtmlFormat());
  // Another program copied plain text only.
  m_backend.Write({{CF_UNICODETEXT, u"", std::string("h\0i\0\0\0t\0", 8)}});
  std::string json;
  EXPECT_FALSE(manager().GetBinaryData(json));
  std::u16string text;
  // The eight bytes are four UTF-16 units: h, i, NUL and t. Reading ends at the third, so the t
  // must not appear.
  EXPECT_TRUE(manager().GetText(text));
  EXPECT_EQ(text, u"hi");
  // Data without a NUL ends at the block's end.
  m_backend.Write({{0, u"TV_CF_BINARY", "[1]"}});
  // This entry is three bytes long with no NUL, so only the block's size can end the read.
  EXPECT_TRUE(manager().GetBinaryData(json));
  EXPECT_EQ(json, "[1]");
  manager().CLEAR();
  EXPECT_TRUE(m_backend.Read().empty());
}

TEST_F(ClipboardTest, BitmapsBelongToTheClipboardOncePlaced) {
  // The bitmaps in this test have widths 2, 3 and 1, so the width alone tells which of them was
  // placed.
  HBITMAP first = CRenderEngine::CreateARGB32Bitmap(2, 2);
  HBITMAP second = CRenderEngine::CreateARGB32Bitmap(3, 1);
  manager().SetBitMap(first);  // deleted by the next SetBitMap
  manager().SetBitMap(second);
  manager().Copy();
  HBITMAP got = nullptr;
  ASSERT_TRUE(manager().GetBitMap(got));
  EXPECT_EQ(CRenderEngine::GetBitmapSize(got).cx, 3);
  // The manager no longer owns the placed bitmap: replacing it frees only
  // the new one at exit.
  manager().SetBitMap(CRenderEngine::CreateARGB32Bitmap(1, 1));
  manager().SetText(u"t");
  manager().Copy();
  ASSERT_TRUE(manager().GetBitMap(got));
  EXPECT_EQ(CRenderEngine::GetBitmapSize(got).cx, 1);
  // With nothing pending, this Copy empties the clipboard, and the bitmap must go with the text.
  manager().Copy();
  EXPECT_FALSE(manager().GetBitMap(got));
}

TEST_F(ClipboardTest, ACopyThatCannotOpenTheClipboardStillClearsPending) {
  // Holding the clipboard open here makes the manager's own attempt to open it fail.
  ASSERT_TRUE(OpenClipboard(nullptr));  // another window of the process holds it
  manager().SetText(u"lost");
  manager().Copy();
  // The clipboard must be closed before the second Copy, or that one would fail too and prove
  // nothing about the pending text.
  CloseClipboard();
  EXPECT_TRUE(m_backend.Read().empty());
  // If "lost" were still pending, this Copy would now place it.
  manager().Copy();
  EXPECT_TRUE(m_backend.Read().empty());
}

// This test does not use the fixture, so the copy goes through whichever backend was installed
// before.
TEST(ClipboardDesktop, OtherProgramsReadTheCopyAsPlainTextAndHtml) {
  QClipboard* desktop = QGuiApplication::clipboard();
  ASSERT_NE(desktop, nullptr);
  ContentList list{new ContentString(u"hello")};
  std::string html;
  HtmlParse::CodeHtml(html, list);
  IMCliboardManager::Instance().SetText(u"hello");
  IMCliboardManager::Instance().SetHtmlString(html);
  IMCliboardManager::Instance().Copy();
  const QMimeData* mime = desktop->mimeData();
  ASSERT_NE(mime, nullptr);
  EXPECT_EQ(mime->text(), QStringLiteral("hello"));
  // The HTML is only searched for the word, since the desktop form may differ from the string that
  // was set; reading it back through the manager must give the exact string.
  EXPECT_TRUE(mime->data(QStringLiteral("text/html")).contains("hello"));
  std::string back;
  EXPECT_TRUE(IMCliboardManager::Instance().GetHtmlString(back));
  EXPECT_EQ(back, html);
}

// The editor's drag data: three formats in fixed global memory.
class DataObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The lengths are given because the data contains NULs, at which a plain literal would be cut.
    // Six bytes hold "hi" and its terminator in UTF-16.
    Add(CF_UNICODETEXT, std::string("h\0i\0\0\0", 6));
    Add(binary, "[\"hi\"]");
    // The literal is split before the 2 because "\02" would be read as a single octal escape.
    Add(process, std::string("1\0|\0" "2\0\0\0", 8));
  }
  // A count of 0 shows that the test gave back every reference it took; one left over would fail
  // here.
  void TearDown() override { EXPECT_EQ(object->Release(), 0u); }
  void Add(UINT format, const std::string& bytes) {
    // With fixed memory the handle is the pointer itself, so the bytes can be copied in without a
    // lock.
    HGLOBAL block = GlobalAlloc(GMEM_FIXED, bytes.size());
    std::memcpy(block, bytes.data(), bytes.size());
    FORMATETC fe{static_cast<CLIPFORMAT>(format), nullptr, DVASPECT_CONTENT, 0, TYMED_HGLOBAL};
    STGMEDIUM medium{};
    medium.tymed = TYMED_HGLOBAL;
    medium.hGlobal = block;
    // TRUE hands the block over to the object, so it is not freed here.
    ASSERT_EQ(object->SetData(&fe, &medium, TRUE), S_OK);
  }

  const UINT binary = RegisterClipboardFormatW(u"TV_CF_BINARY");
  const UINT process = RegisterClipboardFormatW(u"TV_CF_PROCESS");
  SdkDataObject* object = new SdkDataObject;
};

TEST_F(DataObjectTest, QueryAnswersByTymedAspectAndFormat) {
  struct Row {
    UINT format;
    DWORD aspect, tymed;
    HRESULT answer;
  } rows[] = {
      {CF_UNICODETEXT, DVASPECT_CONTENT, TYMED_HGLOBAL, S_OK},
      {binary, DVASPECT_CONTENT, TYMED_HGLOBAL | TYMED_ISTREAM, S_OK},
      {CF_TEXT, DVASPECT_CONTENT, TYMED_HGLOBAL, DV_E_CLIPFORMAT},
      {CF_UNICODETEXT, DVASPECT_CONTENT, TYMED_ISTREAM, DV_E_TYMED},
      {CF_UNICODETEXT, DVASPECT_ICON, TYMED_HGLOBAL, DV_E_DVASPECT},
  };
  // Each refused row differs from an accepted one in a single field, so the code shows which check
  // refused it. The second row passes because one of its two media types matches.
  for (const auto& row : rows) {
    FORMATETC fe{static_cast<CLIPFORMAT>(row.format), nullptr, row.aspect, 0, row.tymed};
    EXPECT_EQ(object->QueryGetData(&fe), row.answer) << row.format << " " << row.tymed;
  }
  EXPECT_EQ(object->QueryGetData(nullptr), E_INVALIDARG);
  SdkDataObject* empty = new SdkDataObject;
  FORMATETC fe{CF_UNICODETEXT, nullptr, DVASPECT_CONTENT, 0, TYMED_HGLOBAL};
  // An object with no data answers with the medium error, even though nothing is wrong with the
  // requested medium.
  EXPECT_EQ(empty->QueryGetData(&fe), DV_E_TYMED);
  EXPECT_EQ(empty->Release(), 0u);
}

TEST_F(DataObjectTest, GetDataHandsOutACopy) {
  FORMATETC fe{static_cast<CLIPFORMAT>(binary), nullptr, DVASPECT_CONTENT, 0, TYMED_HGLOBAL};
  STGMEDIUM medium{};
  ASSERT_EQ(object->GetData(&fe, &medium), S_OK);
  EXPECT_EQ(medium.tymed, static_cast<DWORD>(TYMED_HGLOBAL));
  // The stored bytes have no terminator, so the block's size must bound the string.
  EXPECT_EQ(std::string(static_cast<const char*>(GlobalLock(medium.hGlobal)), GlobalSize(medium.hGlobal)),
            "[\"hi\"]");
  GlobalUnlock(medium.hGlobal);
  ReleaseStgMedium(&medium);  // the object's own copy stays
  // A second request after the first copy was freed shows that the two did not share a block.
  ASSERT_EQ(object->GetData(&fe, &medium), S_OK);
  ReleaseStgMedium(&medium);

  fe.dwAspect = DVASPECT_ICON;
  // The handle starts as a value other than null, so the null found below must have been written
  // by the failed call.
  medium.hGlobal = reinterpret_cast<HGLOBAL>(1);
  EXPECT_EQ(object->GetData(&fe, &medium), DV_E_FORMATETC);
  EXPECT_EQ(medium.hGlobal, nullptr);
  EXPECT_EQ(object->GetData(nullptr, &medium), E_INVALIDARG);
  EXPECT_EQ(object->GetDataHere(&fe, &medium), E_NOTIMPL);
  EXPECT_EQ(object->GetCanonicalFormatEtc(&fe, &fe), DATA_S_SAMEFORMATETC);
}

TEST_F(DataObjectTest, SetDataChecksTheMediumAndCopiesWhenNotReleased) {
  HGLOBAL block = GlobalAlloc(GMEM_FIXED, 2);
  FORMATETC fe{CF_TEXT, nullptr, DVASPECT_CONTENT, 0, TYMED_HGLOBAL};
  STGMEDIUM medium{};
  medium.tymed = TYMED_FILE;
  medium.hGlobal = block;
  // The format asks for global memory but the medium says file, and this mismatch has its own
  // code. In the next case the two agree on a type that is not supported.
  EXPECT_EQ(object->SetData(&fe, &medium, TRUE), E_FAIL);
  fe.tymed = medium.tymed = TYMED_MFPICT;
  EXPECT_EQ(object->SetData(&fe, &medium, TRUE), DV_E_TYMED);
  EXPECT_EQ(object->SetData(nullptr, &medium, TRUE), E_INVALIDARG);
  // Not released: the caller keeps its block, the object a copy.
  fe.tymed = medium.tymed = TYMED_HGLOBAL;
  EXPECT_EQ(object->SetData(&fe, &medium, FALSE), S_OK);
  // GlobalFree returns null on success. The block was passed to every call above, so this also
  // shows that the refused calls with TRUE did not take it.
  EXPECT_EQ(GlobalFree(block), nullptr);
  FORMATETC text{CF_TEXT, nullptr, DVASPECT_CONTENT, 0, TYMED_HGLOBAL};
  EXPECT_EQ(object->QueryGetData(&text), S_OK);
  // File names are copied too.
  WCHAR name[] = u"/tmp/a.txt";
  // The thumbnail aspect keeps this entry apart from the CF_TEXT entry stored above under the
  // content aspect.
  FORMATETC file{CF_TEXT, nullptr, DVASPECT_THUMBNAIL, 0, TYMED_FILE};
  STGMEDIUM named{};
  named.tymed = TYMED_FILE;
  named.lpszFileName = name;
  EXPECT_EQ(object->SetData(&file, &named, FALSE), S_OK);
  STGMEDIUM out{};
  ASSERT_EQ(object->GetData(&file, &out), S_OK);
  EXPECT_EQ(std::u16string(out.lpszFileName), u"/tmp/a.txt");
  EXPECT_NE(out.lpszFileName, name);
  ReleaseStgMedium(&out);
}

TEST_F(DataObjectTest, ListsOnlyUnicodeTextAndAnswersOnlyItsInterfaces) {
  IEnumFORMATETC* formats = nullptr;
  ASSERT_EQ(object->EnumFormatEtc(DATADIR_GET, &formats), S_OK);
  // There is room for four, so a count of one shows that the list leaves out the other formats
  // stored in SetUp.
  FORMATETC got[4]{};
  ULONG fetched = 0;
  formats->Next(4, got, &fetched);
  ASSERT_EQ(fetched, 1u);
  EXPECT_EQ(got[0].cfFormat, CF_UNICODETEXT);
  EXPECT_EQ(got[0].tymed, static_cast<DWORD>(TYMED_HGLOBAL));
  formats->Release();
  EXPECT_EQ(object->EnumFormatEtc(DATADIR_SET, &formats), E_NOTIMPL);
  EXPECT_EQ(object->DAdvise(nullptr, 0, nullptr, nullptr), E_NOTIMPL);

  void* out = nullptr;
  ASSERT_EQ(object->QueryInterface(IID_IDataObject, &out), S_OK);
  EXPECT_EQ(out, static_cast<IDataObject*>(object));
  // The successful query added a reference, so the count goes from 2 back to 1.
  EXPECT_EQ(object->Release(), 1u);
  // A pointer that is not null is put in first, to show that a refused query clears it.
  out = object;
  EXPECT_EQ(object->QueryInterface(IID_IOleObject, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  // A count of 2 shows that the refused query added no reference.
  EXPECT_EQ(object->AddRef(), 2u);
  EXPECT_EQ(object->Release(), 1u);
}

}  // namespace
