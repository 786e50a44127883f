/*
 * Runs CIMWindowBase through its life on live windows: creation, choice and download of skins, the
 * rich edit menu with its replies, and the final message. TestWindow writes its steps to the
 * fixture's log, while WindowBaseTest points the resource URL at a local server, listens for
 * download events and destroys leftover windows. Skin tests store the setting before they open a
 * window, because the skin is chosen during creation. Menu tests raise the menu and then look it
 * up through the shared helpers. Downloads and posted messages finish later, so tests that depend
 * on them wait for a condition before they check.
 */
#include "dialogs/IMWindowBase.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <zip.h>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "TestHttpServer.h"
#include "TestSupport.h"
#include "WindowTestHelpers.h"
#include "dialogs/IMWindowMsg.h"
#include "messra/IMMain.h"
#include "messra/IMSysCfgMgr.h"
#include "platform/Clipboard.h"
#include "platform/Text.h"
#include "setvara/AppConfig.h"
#include "setvara/SkinConfig.h"
#include "setvara/TVPathMgr.h"
#include "uikit/MenuWnd.h"
#include "uikit/RichEditUI.h"
#include "uikit/WinUser.h"
#include "uikit/WindowShot.h"

using namespace DuiLib;

namespace {

// Key under which the fixture and the tests store the wanted skin id; the stored values 0 and 1
// both lead to skin 1.
constexpr unsigned int kSkinSetting = 263;

// A window of the test tree: records the order of its start-up steps and of
// its end, and forgets itself through a callback as tracked windows do.
class TestWindow : public CIMWindowBase {
 public:
  // The log is borrowed and must outlive the window, since the destructor still writes to it.
  explicit TestWindow(std::vector<std::string>* log) : m_log(log) {}
  ~TestWindow() override { m_log->push_back("deleted"); }

  CDuiString GetSkinFile() override { return CDuiString(dialogstest::TestLayout("TestWindow.xml")); }
  // Finds the controls by name once and keeps the pointers. They belong to the window's control
  // tree, so they are good only as long as the window is. The casts are unchecked: redit_input and
  // redit_show must be rich edits in TestWindow.xml.
  void InitIMWindow() override {
    input = static_cast<CRichEditUI*>(m_PaintManager.FindControl(u"redit_input"));
    shown = static_cast<CRichEditUI*>(m_PaintManager.FindControl(u"redit_show"));
    hint = m_PaintManager.FindControl(u"lb_hint");
    m_log->push_back("init");
  }
  // Logged before the base answers, so the entry shows which id was asked for even when that skin
  // turns out to be missing.
  bool GetSkinInfo(unsigned int skinId, DuiSkinInfo& info) override {
    m_log->push_back("skin " + std::to_string(skinId));
    return CIMWindowBase::GetSkinInfo(skinId, info);
  }
  void CenterWindow() override {
    m_log->push_back("centre");
    CIMWindowBase::CenterWindow();
  }
  // Builds entries such as "show nofocus" for ShowWindow(true, false); the CreateEx test compares
  // these strings whole, so their spelling matters.
  void ShowWindow(bool bShow, bool bTakeFocus) override {
    m_log->push_back(std::string(bShow ? "show" : "hide") + (bTakeFocus ? " focus" : " nofocus"));
    CIMWindowBase::ShowWindow(bShow, bTakeFocus);
  }
  // The "forget" entry marks when EndFinalMessage runs the callback, to be compared with "deleted"
  // from the destructor.
  void OnFinalMessage(HWND hWnd) override {
    EndFinalMessage(hWnd, [this] { m_log->push_back("forget"); });
  }

  // Takes kMarker for itself and passes other messages on, so the class under test still sees its
  // skin and menu messages.
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override {
    if (uMsg != kMarker) return CIMWindowBase::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
    ++markers;
    return 0;
  }

  // A private message that the menu reply test posts behind a command, to learn when that command
  // has been handled.
  static constexpr UINT kMarker = WM_USER + 500;
  // Not reset between uses; a test compares it with the value it read earlier.
  int markers = 0;
  CRichEditUI* input = nullptr;
  CRichEditUI* shown = nullptr;
  CControlUI* hint = nullptr;

 private:
  std::vector<std::string>* m_log;
};

// Skin archives as the resource server offers them: "skin.ini" at the top.
std::string SkinArchive(const char* ini) {
  zip_error_t error;
  zip_error_init(&error);
  // An empty source in memory that libzip fills with the finished archive.
  zip_source_t* out = zip_source_buffer_create(nullptr, 0, 0, &error);
  // zip_close gives up the archive's reference to the source. This extra one keeps the written
  // bytes readable until zip_source_free below.
  zip_source_keep(out);
  zip_t* zip = zip_open_from_source(out, ZIP_TRUNCATE, &error);
  // The source refers to the text without copying it, and the final 0 says that libzip must not
  // free it. So ini has to stay valid until zip_close has read it.
  zip_source_t* member = zip_source_buffer(zip, ini, std::strlen(ini), 0);
  zip_file_add(zip, "skin.ini", member, ZIP_FL_ENC_UTF_8);
  // The archive is written only now, so the bytes can't be read out before this call.
  zip_close(zip);
  std::string bytes;
  // Reads in blocks until zip_source_read returns 0 at the end or a negative value on error. If
  // the source can't be opened, the result is an empty string.
  if (zip_source_open(out) == 0) {
    char buffer[4096];
    zip_int64_t n;
    while ((n = zip_source_read(out, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<std::size_t>(n));
    zip_source_close(out);
  }
  // Drops the reference taken by zip_source_keep; the bytes have been copied out by now.
  zip_source_free(out);
  zip_error_fini(&error);
  return bytes;
}

// The same value as Color in kFetchedSkin. The two must change together, because a test compares
// the window's background with this constant after the download.
constexpr DWORD kFetchedColor = 0xFF8E44AD;
constexpr char kFetchedSkin[] = "[Skin]\r\nBackground=0\r\nColor=0xFF8E44AD\r\nTextColor=0xFFFFFFFF\r\n";

// What the IM library reports about downloads.
class DownloadEvents : public IMEventListener {
 public:
  // Stores a copy of the data with param1 as the result; the tests expect 0 for a skin that was
  // fetched and another value for one the server lacks.
  void OnIMEvent(unsigned long event, unsigned int param1, long, const ProtoValue& data) override {
    if (event == IMEVT_DOWNLOAD_COMPLETE) done.push_back({param1, data});
  }
  struct Done {
    unsigned int result;
    ProtoValue data;
  };
  // The completion of skin id's download, or null; a download of an earlier
  // test may still end while this one runs.
  const Done* For(int id) const {
    // Returns the first match. The pointer leads into the vector, where the next completion may
    // move the entries, so it must not be held while further events can arrive.
    for (const Done& d : done) {
      if (d.data[u"userdata"][u"id"].integer() == static_cast<std::uint64_t>(id)) return &d;
    }
    return nullptr;
  }
  std::vector<Done> done;
};

// The skin setting, the resource URL and the listener list live in process-wide singletons. SetUp
// changes them and TearDown puts them back, or one test's skin and server address would carry over
// to the next.
class WindowBaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CIMSysCfgMgr::Instance().SetValue(kSkinSetting, ProtoValue(0), false);
    m_resourceUrl = CAppConfig::Instance().m_strResourceUrl;
    CAppConfig::Instance().m_strResourceUrl = server.Url("/res");
    // The listener is a member of the fixture, so TearDown has to remove it before the fixture is
    // destroyed.
    IMMain::Instance().AddListener(&events);
  }
  void TearDown() override {
    // Windows delete themselves when they close: only the handles are safe to look at.
    for (HWND h : m_handles) {
      // A test may have closed its window already, hence the check. This runs while log still
      // exists, because a dying window writes to it.
      if (IsWindow(h)) DestroyWindow(h);
    }
    IMMain::Instance().RemoveListener(&events);
    CAppConfig::Instance().m_strResourceUrl = m_resourceUrl;
    CIMSysCfgMgr::Instance().SetValue(kSkinSetting, ProtoValue(0), false);
  }

  // Creates a window and keeps its handle for TearDown. Returns null when creation fails. The
  // window owns itself, so callers must not delete the pointer, nor use it once the window has
  // closed.
  TestWindow* Open(bool show = true, bool centre = false) {
    auto* w = new TestWindow(&log);
    // A refused creation has already deleted the window.
    HWND h = w->CreateEx(nullptr, u"测试窗口", UI_WS_POPUP, 0, 100, 100, 0, 0, nullptr, show, centre);
    if (!h) return nullptr;
    m_handles.push_back(h);
    return w;
  }
  static CMenuWnd* OpenMenu() { return dialogstest::OpenMenu(); }
  static void CloseMenus() { dialogstest::CloseMenus(); }

  std::vector<std::string> log;
  // Serves skins 77 to 79; any other skin is missing.
  TestHttpServer server{[](const TestRequest& request, TestConnection& connection) {
    // Compares the whole path, such as /res/skin/77.zip; its /res part comes from the URL set in
    // SetUp.
    for (const char* id : {"77", "78", "79"}) {
      if (request.target == std::string("/res/skin/") + id + ".zip")
        return void(connection.Respond(200, SkinArchive(kFetchedSkin)));
    }
    // Ids outside the list, such as 404, end here, and their downloads complete with a result
    // other than 0.
    connection.Respond(404, "");
  }};
  DownloadEvents events;

 private:
  std::vector<HWND> m_handles;
  std::u16string m_resourceUrl;
};

// The order matters: InitIMWindow has to find the controls before the first skin is asked for.
TEST_F(WindowBaseTest, StartsUpWithOneClassTheIconItsControlsAndThenTheSkin) {
  TestWindow* w = Open(false);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(std::u16string(w->GetWindowClassName()), u"zevorovere");
  EXPECT_EQ(w->GetIconResource(), 101u);
  // A wParam of 1 is ICON_BIG.
  EXPECT_NE(SendMessageW(w->GetHWND(), WM_GETICON, 1, 0), 0) << "icon 101 comes from the IM skin";
  // Guards the two indexes below; later steps may add entries, so the size is not fixed.
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[0], "init");
  EXPECT_EQ(log[1], "skin 1");
  EXPECT_NE(w->input, nullptr);
}

TEST_F(WindowBaseTest, CreateExCentresBeforeItShowsWithoutFocus) {
  struct Row {
    bool show, centre;
    std::vector<std::string> steps;
  };
  const Row rows[] = {
      {false, false, {}},
      {true, false, {"show nofocus"}},
      {false, true, {"centre"}},
      {true, true, {"centre", "show nofocus"}},
  };
  for (const Row& row : rows) {
    // Windows of earlier rows stay open until TearDown and share this log. Clearing it leaves just
    // the steps of the window opened next.
    log.clear();
    TestWindow* w = Open(row.show, row.centre);
    ASSERT_NE(w, nullptr);
    std::vector<std::string> steps;
    for (const std::string& s : log) {
      // rfind with position 0 tests for a prefix, so "show nofocus" passes while "init" and "skin
      // 1" are left out.
      if (s == "centre" || s.rfind("show", 0) == 0) steps.push_back(s);
    }
    EXPECT_EQ(steps, row.steps) << "show " << row.show << " centre " << row.centre;
    EXPECT_EQ(w->IsVisible(), row.show);
  }
}

// Skin 77 must not be on disk when this test starts, or no download would begin and the wait would
// fail.
TEST_F(WindowBaseTest, ChoosesTheSkinOfTheSettingAndFetchesOneNotOnDisk) {
  struct Row {
    std::int64_t setting;
    int skin;          // the skin the window shows
    int downloadedId;  // 0: nothing fetched
  };
  // The fetching row has to stay last. Requests are counted over the whole test, so a later row
  // that expects 0 would fail.
  const Row rows[] = {{0, 1, 0}, {1, 1, 0}, {2, 2, 0}, {77, 1, 77}};
  for (const Row& row : rows) {
    SCOPED_TRACE("setting " + std::to_string(row.setting));
    CIMSysCfgMgr::Instance().SetValue(kSkinSetting, ProtoValue(row.setting), false);
    TestWindow* w = Open(false);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->GetSkinId(), row.skin);
    if (!row.downloadedId) {
      EXPECT_EQ(server.RequestCount(), 0);
      continue;
    }
    // The archive arrives where the skin table looks for it; the window keeps
    // its skin until it is told the skin changed.
    ASSERT_TRUE(dialogstest::WaitFor([&] { return events.For(77); }));
    // One request in all: opening the window must not ask for the missing skin twice.
    ASSERT_EQ(server.RequestCount(), 1);
    EXPECT_EQ(server.Requests()[0].target, "/res/skin/77.zip");
    const DownloadEvents::Done& done = *events.For(77);
    EXPECT_EQ(done.result, 0u);
    EXPECT_EQ(done.data[u"calltype"].integer(), 6u);
    EXPECT_EQ(done.data[u"strFilePath"].string(), CTVPathMgr::Instance().GetSkinZipPath(77));
    // Exactly two entries are expected. DownloadEvents::For depends on id to tell one download
    // from another.
    const ProtoValue& request = done.data[u"userdata"];
    EXPECT_EQ(request[u"id"].integer(), 77u);
    EXPECT_EQ(request[u"callProgress"].integer(), 1u);
    EXPECT_EQ(request.size(), 2u);
    EXPECT_EQ(w->GetSkinId(), 1);

    // The setting still says 77, and this time the skin is found. SendMessageW returns after the
    // window has handled the message, so the checks below need no wait.
    EXPECT_EQ(SendMessageW(w->GetHWND(), WM_SKIN_CHANGED, 0, 0), 0);
    EXPECT_EQ(w->GetSkinId(), 77);
    EXPECT_EQ(w->GetPaintManager().GetRoot()->GetBkColor(), kFetchedColor);
  }
}

TEST_F(WindowBaseTest, SkinChangedAppliesTheSkinAgain) {
  CIMSysCfgMgr::Instance().SetValue(kSkinSetting, ProtoValue(1), false);
  TestWindow* w = Open(false);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->GetSkinId(), 1);
  const SkinInfo* two = CSkinConfig::Instance().GetSkinInfo(2);
  ASSERT_NE(two, nullptr);
  // Changes the setting under an open window, which showed skin 1 until now; the message that
  // follows makes it look at the setting again.
  CIMSysCfgMgr::Instance().SetValue(kSkinSetting, ProtoValue(2), false);
  EXPECT_EQ(SendMessageW(w->GetHWND(), WM_SKIN_CHANGED, 0, 0), 0);
  EXPECT_EQ(w->GetSkinId(), 2);
  EXPECT_EQ(w->GetPaintManager().GetRoot()->GetBkColor(), two->color);
  // Find returns -1 when the text is missing. The image string holds attributes besides the file,
  // so just the file name is searched for.
  EXPECT_NE(CDuiString(w->GetPaintManager().GetRoot()->GetBkImage()).Find(u"bk.png"), -1);
}

TEST_F(WindowBaseTest, ASkinNobodyOffersLeavesTheWindowAsItIs) {
  CIMSysCfgMgr::Instance().SetValue(kSkinSetting, ProtoValue(404), false);
  TestWindow* w = Open(false);
  ASSERT_NE(w, nullptr);
  // Waits for the failed download to end, so that the message below reaches the window after the
  // failure and not during the fetch.
  ASSERT_TRUE(dialogstest::WaitFor([&] { return events.For(404); }));
  EXPECT_NE(events.For(404)->result, 0u);
  // The setting still asks for 404, so the skin is missing a second time and the window has to
  // keep skin 1.
  EXPECT_EQ(SendMessageW(w->GetHWND(), WM_SKIN_CHANGED, 0, 0), 0);
  EXPECT_EQ(w->GetSkinId(), 1);
  EXPECT_EQ(w->GetPaintManager().GetRoot()->GetBkColor(), CSkinConfig::Instance().GetSkinInfo(1)->color);
}

TEST_F(WindowBaseTest, SkinDescriptionCarriesColoursAndTheBackgroundPicture) {
  TestWindow* w = Open(false);
  ASSERT_NE(w, nullptr);
  DuiSkinInfo info;
  ASSERT_TRUE(w->GetSkinInfo(2, info));
  const SkinInfo* two = CSkinConfig::Instance().GetSkinInfo(2);
  EXPECT_EQ(info.dwBkColor, two->color);
  EXPECT_EQ(info.dwTextColor, two->textColor);
  // Compared whole, so a change to the path, either rectangle or alignleft has to be made here
  // too.
  const std::u16string expected = u"file='" + CTVPathMgr::Instance().GetSkinBkImagePath(2) +
                                  u"' centerrect='364,0,880,200' source='364,0,1100,500' alignleft='true'";
  EXPECT_EQ(info.sBkImage.Str(), expected);

  DuiSkinInfo plain;
  ASSERT_TRUE(w->GetSkinInfo(1, plain));
  EXPECT_TRUE(plain.sBkImage.IsEmpty()) << "skin 1 has no background picture";

  // Unknown: fetched, then described as the skin the window already shows.
  DuiSkinInfo fallback;
  // Returns true although skin 78 is not there yet, so the return value does not tell a caller
  // that it got the colours of skin 1 instead.
  EXPECT_TRUE(w->GetSkinInfo(78, fallback));
  // The request travels apart from the call above; without this wait Requests()[0] might not exist
  // yet.
  EXPECT_TRUE(server.WaitForRequests(1));
  EXPECT_EQ(server.Requests()[0].target, "/res/skin/78.zip");
  EXPECT_EQ(w->GetSkinId(), 1);
  EXPECT_EQ(fallback.dwBkColor, CSkinConfig::Instance().GetSkinInfo(1)->color);
}

TEST_F(WindowBaseTest, WindowWearsTheSkinBackground) {
  CIMSysCfgMgr::Instance().SetValue(kSkinSetting, ProtoValue(2), false);
  TestWindow* w = Open();
  ASSERT_NE(w, nullptr);
  w->input->SetText(u"皮肤背景");
  const std::string path = dialogstest::ShotPath("skin-background.png");
  // Tries again until the picture is saved or the wait runs out.
  ASSERT_TRUE(dialogstest::WaitFor([&] { return SaveWindowToPng(w->GetHWND(), platform::Utf8ToWide(path).c_str()); }));
  QImage shot(QString::fromStdString(path));
  ASSERT_FALSE(shot.isNull());
  // Open passes a width of 0, so the 460 was not given by the caller.
  EXPECT_EQ(shot.width(), 460);
}

// What the menu offers for each state of the rich edit.
TEST_F(WindowBaseTest, MenuItemsFollowTheRichEditState) {
  struct Item {
    UINT id;
    bool enabled;
    // Lets whole lists be compared, so the order and number of the items count as well as their
    // state.
    bool operator==(const Item&) const = default;
  };
  struct Row {
    const char* name;
    bool readOnly;
    const char16_t* text;
    long selStart, selEnd;
    std::vector<Item> items;
  };
  // 118 and 119, copy and cut, need a selection; 122, select all, needs text; 120, paste, is
  // enabled in all three writable rows. A read-only edit lists just 118 and 122. With "你好世界"
  // selected from 0 to 2, all four are enabled.
  const Row rows[] = {
      {"empty", false, u"", 0, 0, {{119, false}, {118, false}, {120, true}, {122, false}}},
      {"no selection", false, u"你好世界", 2, 2, {{119, false}, {118, false}, {120, true}, {122, true}}},
      {"selection", false, u"你好世界", 0, 2, {{119, true}, {118, true}, {120, true}, {122, true}}},
      {"read-only with selection", true, u"你好世界", 1, 3, {{118, true}, {122, true}}},
      {"read-only empty", true, u"", 0, 0, {{118, false}, {122, false}}},
  };
  TestWindow* w = Open();
  ASSERT_NE(w, nullptr);
  for (const Row& row : rows) {
    CRichEditUI* edit = row.readOnly ? w->shown : w->input;
    edit->SetText(row.text);
    edit->SetSel(row.selStart, row.selEnd);
    w->PopupRichEditCommonMenu(edit, POINT{150, 150});
    CMenuWnd* menu = OpenMenu();
    ASSERT_NE(menu, nullptr) << row.name;
    std::vector<Item> items;
    for (int i = 0; i < menu->GetItemCount(); ++i) {
      CMenuElementUI* item = menu->GetItemAt(i);
      items.push_back(Item{item->GetItemId(), item->IsEnabled()});
      // The items carry the edit's address as a CControlUI pointer. The cast to the base comes
      // before the one to a number, because a base pointer may differ from the derived one.
      EXPECT_EQ(item->GetItemData(), reinterpret_cast<UINT_PTR>(static_cast<CControlUI*>(edit))) << row.name;
    }
    EXPECT_EQ(items, row.items) << row.name;
    // Without this, the next row's OpenMenu could find the menu of this row.
    CloseMenus();
  }
}

// Tries the right type with the wrong sender, then the wrong type with the right sender, then both
// right. The case that opens a menu comes last, so no open menu can disturb the null checks.
TEST_F(WindowBaseTest, MenuNotificationOpensTheMenuOnlyForRichEdits) {
  TestWindow* w = Open();
  ASSERT_NE(w, nullptr);
  TNotifyUI other;
  other.sType = u"menu";
  other.pSender = w->hint;
  w->Notify(other);
  EXPECT_EQ(OpenMenu(), nullptr);

  TNotifyUI click;
  click.sType = u"click";
  click.pSender = w->input;
  w->Notify(click);
  EXPECT_EQ(OpenMenu(), nullptr);

  TNotifyUI menu;
  menu.sType = u"menu";
  menu.pSender = w->input;
  w->Notify(menu);
  EXPECT_NE(OpenMenu(), nullptr);
  CloseMenus();
}

TEST_F(WindowBaseTest, RightClickOnARichEditOpensTheCommonMenu) {
  TestWindow* w = Open();
  ASSERT_NE(w, nullptr);
  // Before the first layout the bottom is still 0, and points computed from such a position would
  // miss the controls.
  ASSERT_TRUE(dialogstest::WaitFor([&] { return w->input->GetPos().bottom > 0; }));
  const RECT wr = w->GetWindowRect();
  // WM_CONTEXTMENU carries screen coordinates, but GetPos counts from the window's corner. With
  // the window at x 100 and a control from 20 to 180, the middle is 100 + (20 + 180) / 2 = 200.
  auto screenPointOf = [&](CControlUI* c) {
    const RECT r = c->GetPos();
    return MAKELPARAM(wr.left + (r.left + r.right) / 2, wr.top + (r.top + r.bottom) / 2);
  };
  SendMessageW(w->GetHWND(), WM_CONTEXTMENU, 0, screenPointOf(w->hint));
  EXPECT_EQ(OpenMenu(), nullptr) << "a label has no common menu";
  SendMessageW(w->GetHWND(), WM_CONTEXTMENU, 0, screenPointOf(w->shown));
  CMenuWnd* menu = OpenMenu();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->GetItemCount(), 2) << "read-only: copy and select all";
  CloseMenus();
}

// Returns an empty string when the clipboard can't be opened or holds no Unicode text, so callers
// can't tell these cases apart. The text is copied while the memory is locked, because the handle
// stays with the clipboard.
std::u16string ClipboardText() {
  std::u16string text;
  if (!OpenClipboard(nullptr)) return text;
  if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
    if (auto* p = static_cast<const char16_t*>(GlobalLock(static_cast<HGLOBAL>(h)))) text = p;
    GlobalUnlock(static_cast<HGLOBAL>(h));
  }
  CloseClipboard();
  return text;
}

void SetClipboardText(const std::u16string& text) {
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  // The clipboard wants movable memory with a terminated string: "AB" takes (2 + 1) * 2 = 6 bytes.
  HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(char16_t));
  std::memcpy(GlobalLock(mem), text.c_str(), (text.size() + 1) * sizeof(char16_t));
  GlobalUnlock(mem);
  // Once this succeeds the memory belongs to the system, so it is not freed here.
  SetClipboardData(CF_UNICODETEXT, mem);
  CloseClipboard();
}

// Each command as the menu's reply delivers it: posted to the window.
TEST_F(WindowBaseTest, MenuRepliesRunTheirCommandOnTheRichEdit) {
  struct Row {
    UINT command;
    const char16_t* text;
    long selStart, selEnd;
    const char16_t* textAfter;
    long selStartAfter, selEndAfter;
    const char16_t* clipboardAfter;
  };
  // Cutting 0 to 2 from "你好世界" leaves "世界" with the caret at 0; pasting "AB" at 2 into "你好" puts
  // it at 4. Commands 123 and 999 change neither text, selection nor clipboard.
  const Row rows[] = {
      {118, u"你好世界", 0, 2, u"你好世界", 0, 2, u"你好"},
      {119, u"你好世界", 0, 2, u"世界", 0, 0, u"你好"},
      {120, u"你好", 2, 2, u"你好AB", 4, 4, u"AB"},
      {122, u"你好世界", 1, 1, u"你好世界", 0, 4, u"AB"},
      {123, u"你好世界", 1, 2, u"你好世界", 1, 2, u"AB"},
      {999, u"你好世界", 1, 2, u"你好世界", 1, 2, u"AB"},
  };
  TestWindow* w = Open();
  ASSERT_NE(w, nullptr);
  for (const Row& row : rows) {
    // Set anew for each row. It gives command 120 something to paste, and "AB" still being there
    // afterwards shows that nothing was copied.
    SetClipboardText(u"AB");
    w->input->SetText(row.text);
    w->input->SetSel(row.selStart, row.selEnd);
    PostMessageW(w->GetHWND(), WM_RICHEDIT_MENU_CMD, row.command, reinterpret_cast<LPARAM>(w->input));
    // Posted messages keep their order: once the marker is in, so is the reply.
    const int markers = w->markers;
    PostMessageW(w->GetHWND(), TestWindow::kMarker, 0, 0);
    // Compares with the count read before the post, so a marker from an earlier row can't end the
    // wait.
    ASSERT_TRUE(dialogstest::WaitFor([&] { return w->markers > markers; }));
    EXPECT_EQ(w->input->GetText().Str(), row.textAfter) << "command " << row.command;
    // No row expects -1, so a GetSel that left these alone would be noticed.
    long s = -1, e = -1;
    w->input->GetSel(s, e);
    EXPECT_EQ(s, row.selStartAfter) << "command " << row.command;
    EXPECT_EQ(e, row.selEndAfter) << "command " << row.command;
    EXPECT_EQ(ClipboardText(), row.clipboardAfter) << "command " << row.command;
  }
}

// Covers the whole way from a chosen item to the clipboard, which the tests of the menu's items
// and of posted replies cover in halves.
TEST_F(WindowBaseTest, ChoosingAMenuItemCopiesFromThatRichEdit) {
  TestWindow* w = Open();
  ASSERT_NE(w, nullptr);
  SetClipboardText(u"");
  w->shown->SetText(u"只读的消息");
  w->shown->SetSel(0, 2);
  w->PopupRichEditCommonMenu(w->shown, POINT{160, 160});
  CMenuWnd* menu = OpenMenu();
  ASSERT_NE(menu, nullptr);
  // The first item of a read-only edit is 118, copy. The command comes back as a message, so the
  // clipboard is polled rather than read once.
  menu->SelectItem(menu->GetItemAt(0));
  EXPECT_TRUE(dialogstest::WaitFor([] { return ClipboardText() == u"只读"; }));
}

// Replies may come from the user's other processes: lParam is trusted only
// when it is the address of one of this window's own rich edits.
TEST_F(WindowBaseTest, ForgedRichEditRepliesAreIgnored) {
  TestWindow* w = Open();
  ASSERT_NE(w, nullptr);
  TestWindow* other = Open();
  ASSERT_NE(other, nullptr);
  // A rich edit that was put into no window: a valid address of the right type, yet not one of w's
  // controls.
  CRichEditUI loose;
  loose.SetText(u"不在窗口里");
  loose.SetSel(0, 2);
  other->input->SetText(u"别的窗口");
  other->input->SetSel(0, 2);
  w->input->SetText(u"自己的");
  w->input->SetSel(0, 2);
  // In order: an edit outside any window, another window's edit, a label of this window, a number
  // that points to no control, and null. The window has to compare the value with its own controls
  // before using it as a pointer, or the fourth could crash.
  const LPARAM forged[] = {
      reinterpret_cast<LPARAM>(&loose),
      reinterpret_cast<LPARAM>(other->input),
      reinterpret_cast<LPARAM>(w->hint),
      static_cast<LPARAM>(0x12345678),
      0,
  };
  for (LPARAM lParam : forged) {
    // 119 cuts, so a reply that was wrongly accepted would remove the two selected characters from
    // an edit.
    EXPECT_EQ(SendMessageW(w->GetHWND(), WM_RICHEDIT_MENU_CMD, 119, lParam), 0);
  }
  EXPECT_EQ(loose.GetText().Str(), u"不在窗口里");
  EXPECT_EQ(other->input->GetText().Str(), u"别的窗口");
  EXPECT_EQ(w->input->GetText().Str(), u"自己的");
  // The same command with the window's own edit does work: cutting 0 to 2 from "自己的" leaves "的".
  // So the replies above failed because of their address.
  EXPECT_EQ(SendMessageW(w->GetHWND(), WM_RICHEDIT_MENU_CMD, 119, reinterpret_cast<LPARAM>(w->input)), 0);
  EXPECT_EQ(w->input->GetText().Str(), u"的");
}

TEST_F(WindowBaseTest, FinalMessageForgetsBeforeTheWindowIsDeleted) {
  TestWindow* w = Open();
  ASSERT_NE(w, nullptr);
  // Taken now, because closing deletes w and the handle is all that may be used afterwards.
  HWND h = w->GetHWND();
  // Drops the start-up entries, so the comparison sees just the end of the window.
  log.clear();
  SendMessageW(h, WM_CLOSE, 0, 0);
  EXPECT_TRUE(dialogstest::WaitFor([&] { return !IsWindow(h); }));
  // In the opposite order, whoever tracks the window would briefly hold a pointer to a deleted
  // object.
  EXPECT_EQ(log, (std::vector<std::string>{"forget", "deleted"}));
}

TEST_F(WindowBaseTest, RichEditMenuOverTheWindow) {
  CIMSysCfgMgr::Instance().SetValue(kSkinSetting, ProtoValue(1), false);
  TestWindow* w = Open();
  ASSERT_NE(w, nullptr);
  w->MoveWindow(40, 40, 0, 0);
  w->input->SetText(u"你好，今晚一起打副本吗？");
  // With a selection, cut and copy are enabled in the picture.
  w->input->SetSel(0, 2);
  ASSERT_TRUE(dialogstest::WaitFor([&] { return w->input->GetPos().bottom > 0; }));
  RECT pos = w->input->GetPos();
  RECT wr = w->GetWindowRect();
  // A screen point 60 right of and 30 below the edit's corner. A window at 40,40 with the edit at
  // 10,20 gives 110,90.
  const POINT at{wr.left + pos.left + 60, wr.top + pos.top + 30};
  w->PopupRichEditCommonMenu(w->input, at);
  CMenuWnd* menu = OpenMenu();
  ASSERT_NE(menu, nullptr);
  // The menu must still be open for the picture, so CloseMenus comes after it.
  EXPECT_TRUE(dialogstest::SaveMenuScene(w->GetHWND(), menu, "richedit-menu.png"));
  CloseMenus();
}

}  // namespace
