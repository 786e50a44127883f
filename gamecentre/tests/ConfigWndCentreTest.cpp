// The settings window with the real skin, offscreen: the preferences it shows
// and saves, the install folders of the games, and the IM client's settings
// and hot keys as the test, joined as the IM client, publishes and receives
// them. Saves a PNG of every page.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <functional>

#include "AppSettings.h"
#include "CentrePeer.h"
#include "ConfigWnd.h"
#include "GameFiles.h"
#include "GameWorld.h"
#include "IMAgent.h"
#include "KitTestSupport.h"
#include "MainApp.h"
#include "MainFrame.h"
#include "PreferenceSettings.h"
#include "TestSupport.h"
#include "TipWindows.h"
#include "fundra/VKMap.h"
#include "platform/Message.h"
#include "platform/Profile.h"
#include "platform/Text.h"
#include "runtime/CodeConversion.h"
#include "runtime/ProtoValue.h"
#include "uikit/ButtonUI.h"
#include "uikit/ComboUI.h"
#include "uikit/ContainerUI.h"
#include "uikit/FileDialog.h"
#include "uikit/ListUI.h"
#include "uikit/OptionUI.h"
#include "uikit/PaintManagerUI.h"
#include "uikit/RichEditUI.h"
#include "uikit/WinUser.h"
#include "uikit/WindowShot.h"

namespace {

using namespace ldxtest;
using namespace DuiLib;

// Spelled out in bits instead of through CalculateHotkey, so one published code does not depend on
// that function: 0x800 + 0x300 + 0x41 is 0xB41. The first-states test expects it to read as
// Ctrl+Shift+A, switched on.
constexpr unsigned int kCtrlShiftA = 0x800 | 0x100 | 0x200 | 'A';

std::u16string Text(CControlUI* c) { return c ? std::u16string(c->GetText().GetData()) : u"<none>"; }

// The folder dialog answers with the folders given, one per call; "" cancels.
class ScriptedFolders : public IFileDialogBackend {
 public:
  // The start folder is recorded first, then whileOpen runs, and only then is the answer taken, so
  // the hook acts while the caller still waits. With answers {"", "x"} the first call is refused
  // and the second accepts "x"; an empty queue also counts as a cancel.
  FileDialogReply Run(const FileDialogRequest& request) override {
    starts.push_back(request.initialDir);
    if (whileOpen) whileOpen();
    FileDialogReply reply;
    // A copy, because the next line erases the element it came from.
    const std::u16string next = answers.empty() ? u"" : answers.front();
    if (!answers.empty()) answers.erase(answers.begin());
    reply.accepted = !next.empty();
    if (reply.accepted) reply.paths.push_back(next);
    return reply;
  }
  std::vector<std::u16string> answers;
  std::vector<std::u16string> starts;
  std::function<void()> whileOpen;  // runs while the dialog is open
};

// Plays both outside parties of the settings window: m_peer is the IM client and m_folders the
// user in the folder dialog. A test writes its preferences and published settings first, then
// opens the window, acts on its controls, and checks the ini file and the messages that reached
// the peer.
class ConfigWndCentreTest : public ::testing::Test {
 protected:
  // PrepareWindowRun comes first because the peer joins the private centre it sets up. A failed
  // ASSERT here skips the test body, but TearDown still runs, so TearDown has to cope with members
  // that were not set.
  void SetUp() override {
    ASSERT_TRUE(PrepareWindowRun());
    m_frame = std::make_unique<MainFrame>();
    // This frame is not created as a window, so it is registered by hand. The test with a true
    // main window clears the pointer and expects Create to set it.
    MainApp::Instance().mainFrame = m_frame.get();
    m_peer = std::make_unique<CentrePeer>("lq_im_name_", PrivateCentre());
    ASSERT_TRUE(m_peer->Joined());
    // Any status but 0 makes the two IM pages available; with 0 their tabs would be hidden.
    CIMAgent::Instance().User().status = 1;
    // The previous backend is kept, since m_folders lives only as long as this fixture and must be
    // taken out again.
    m_before = SetFileDialogBackend(&m_folders);
  }
  // Order matters: the settings window goes while the frame and the peer it works with still
  // exist, and mainFrame is cleared before the frame is freed so that it does not dangle.
  void TearDown() override {
    if (ConfigWnd* wnd = ConfigWnd::Current()) DestroyWindow(wnd->GetHWND());
    Settle();
    EXPECT_EQ(ConfigWnd::Current(), nullptr);
    if (CBubbleTipWnd* bubble = CBubbleTipWnd::Instance()) DestroyWindow(bubble->GetHWND());
    SetFileDialogBackend(m_before);
    MainApp::Instance().mainFrame = nullptr;
    m_frame.reset();
    m_peer.reset();
    EndWindowRun();
  }
  // Handling a message can post another, hence several rounds. The condition is never true, so
  // WaitFor then uses up its whole limit of 30 and lets timers and messages from the centre
  // through.
  void Settle() {
    for (int i = 0; i < 3; ++i) platform::DispatchPendingMessages();
    WaitFor([] { return false; }, 30);
  }
  // Replaces the whole file and loads it again, so the shared settings object matches it. It has
  // to run before Open. A failed ASSERT leaves only this helper, not the calling test.
  void WritePreferences(const std::string& config) {
    WriteFile(root.Root() / "preference.ini", "[Config]\r\n" + config);
    ASSERT_TRUE(PreferenceSettings::Instance().Load());
  }
  // Reads the file itself and not the settings object, so a match proves that the value was saved.
  // "<absent>" tells a missing key from an empty one.
  std::string PreferenceValue(const char16_t* key) {
    char16_t value[64] = {};
    GetPrivateProfileStringW(u"Config", key, u"<absent>", value, 64,
                             (root.Root() / "preference.ini").u16string().c_str());
    return CodeConversion::w2utf8(value);
  }
  // The IM client's published settings: {id: value}.
  void PublishSettings(const std::vector<std::pair<int, unsigned int>>& members) {
    // The ids become decimal text keys: {257, 1} is stored under "257". An id left out counts as
    // off, and a hot key left out as none. Call it before Open, as the window takes its first
    // states from this value.
    ProtoValue settings(ProtoValue::ObjectType);
    for (const auto& [id, value] : members) settings[CodeConversion::i2t(id)] = ProtoValue(value);
    std::string bytes;
    ASSERT_TRUE(ProtoValue::Serialize(bytes, settings));
    ASSERT_TRUE(m_peer->Agent().SetValue("lq_im_sysconfig", CShareValue(bytes.data(), static_cast<unsigned>(bytes.size()))));
  }
  // Only an EXPECT guards the result, so it can be null. Messages the opening posted are handled
  // before it returns.
  ConfigWnd* Open(int page) {
    ConfigWnd* wnd = OpenConfigWnd(page);
    EXPECT_NE(wnd, nullptr);
    Settle();
    return wnd;
  }
  // Looks in the window open at this moment and gives null when there is none. Controls belong to
  // their window, so look them up again after it was closed and reopened.
  CControlUI* Find(const char16_t* name) {
    return ConfigWnd::Current() ? ConfigWnd::Current()->PaintManager().FindControl(name) : nullptr;
  }
  // The cast is unchecked: the name must be that of an option or check box.
  COptionUI* Box(const char16_t* name) { return static_cast<COptionUI*>(Find(name)); }
  // Names the page by the selected item of the tab layout, so the tests compare page names and not
  // indexes.
  std::u16string CurrentPage() {
    auto* pages = static_cast<CTabLayoutUI*>(Find(u"vl_page"));
    CControlUI* page = pages ? pages->GetItemAt(pages->GetCurSel()) : nullptr;
    return page ? std::u16string(page->GetName().GetData()) : u"<none>";
  }
  // Everything sent so far has arrived once a marker sent after it has.
  void Flush() {
    // PopChat serves only as the marker: it goes out the same way as the settings messages, after
    // them.
    CIMAgent::Instance().PopChat();
    // The peer keeps earlier markers in its record, so the second flush has to wait for two of
    // them; waiting for one would succeed at once on the old one.
    ASSERT_TRUE(m_peer->WaitForType(TM_T2I_POP_CHAT, ++m_flushes));
  }
  // Each settings message the IM client got, decoded.
  std::vector<ProtoValue> SentSettings() {
    // Returns what was sent since the last call and empties the record, so each call covers one
    // step of a test. Thanks to the flush, an empty result means nothing was sent, not that a
    // message is still on its way.
    Flush();
    std::vector<ProtoValue> sent;
    for (const ReceivedMessage& m : m_peer->Of(TM_T2I_MODIFY_SYSCFG)) {
      CShareMsg msg;
      // The peer stored the wire form, so the message is rebuilt from its bytes first; its body is
      // one string, which holds the serialized settings object.
      msg.BinRead(m.wire.data(), static_cast<unsigned>(m.wire.size()));
      std::string bytes;
      EXPECT_TRUE(msg.ReadStrAssign(bytes));
      ProtoValue value;
      EXPECT_TRUE(ProtoValue::Deserialize(value, bytes));
      sent.push_back(value);
    }
    // Both go together: clearing the record also drops the markers, and with the old count the
    // next flush would wait for one marker too many and time out.
    m_peer->Clear();
    m_flushes = 0;
    return sent;
  }
  // The frame's list owns the record. Each record has its own allocation, so the returned
  // reference survives growth of the list and ends when the record is erased.
  GameInfo& AddGame(int id, const std::u16string& name, const fs::path& folder, bool installed) {
    auto game = std::make_unique<GameInfo>();
    game->id = id;
    game->name = name;
    // Must match the file MakeGameFolder writes, or the folders it makes would not count as
    // holding this game.
    game->process = u"game.exe";
    game->installed = installed;
    game->installPath = folder.u16string();
    m_frame->OnlineGamesForTesting().push_back(std::move(game));
    return *m_frame->OnlineGamesForTesting().back();
  }
  // Makes a folder the window accepts for a game added with AddGame. The folder "empty" in the
  // install-folder test has neither file and is refused.
  fs::path MakeGameFolder(const std::string& name) {
    const fs::path folder = root.Root() / "games" / name;
    fs::create_directories(folder);
    WriteFile(folder / "game.exe", "exe");
    WriteFile(folder / "update.ini", "[Setting]\r\nVersion=1.2.3\r\nUpdateURL=http://u/\r\n");
    return folder;
  }

  // Declared first and so destroyed last, after the frame and the peer.
  TestRoot root;
  std::unique_ptr<MainFrame> m_frame;  // never created: the window reads its game records
  std::unique_ptr<CentrePeer> m_peer;
  ScriptedFolders m_folders;
  IFileDialogBackend* m_before = nullptr;
  // Markers sent since the peer's record was last cleared.
  size_t m_flushes = 0;
};

TEST_F(ConfigWndCentreTest, OpensOnTheAskedPageOnceAndEndsWhenClosed) {
  WritePreferences("");
  // Indexes outside 0 to 3 fall back to the first page, tried with one past the end and with -1.
  const std::pair<int, const char16_t*> pages[] = {
      {0, u"vl_base_config"}, {1, u"vl_install_config"}, {2, u"vl_im_msg_config"},
      {3, u"vl_im_hotkey_config"}, {4, u"vl_base_config"}, {-1, u"vl_base_config"},
  };
  for (const auto& [page, shown] : pages) {
    SCOPED_TRACE(page);
    ConfigWnd* wnd = Open(page);
    ASSERT_NE(wnd, nullptr);
    EXPECT_EQ(CurrentPage(), shown);
    // 0x80CA0000 is WS_POPUP, WS_CAPTION, WS_SYSMENU and WS_MINIMIZEBOX together. The mask leaves
    // other style bits, such as WS_VISIBLE, out of the check.
    EXPECT_EQ(GetWindowLongW(wnd->GetHWND(), GWL_STYLE) & 0x80CA0000, 0x80CA0000u);
    // A second request only brings it forward: same window, same page.
    EXPECT_EQ(OpenConfigWnd(page == 1 ? 2 : 1), wnd);
    EXPECT_EQ(CurrentPage(), shown);
    static_cast<CButtonUI*>(Find(u"btn_close"))->Activate();
    Settle();
    EXPECT_EQ(ConfigWnd::Current(), nullptr);
  }
}

TEST_F(ConfigWndCentreTest, TheMainWindowOpensItForTheIMClientAndTheTrayMenu) {
  WritePreferences("");
  // A real main window this time.
  MainApp::Instance().mainFrame = nullptr;
  // Frees the fixture's frame as well, which is why mainFrame was cleared just before.
  m_frame = std::make_unique<MainFrame>();
  const HWND main = m_frame->Create(nullptr, u"Mivora游戏", 0x80CE0000, 0, 40, 30, 1024, 720);
  ASSERT_NE(main, nullptr);
  ASSERT_EQ(MainApp::Instance().mainFrame, m_frame.get());
  struct Row {
    const char* what;
    std::function<void()> ask;
    const char16_t* page;
  };
  // Sends a bare message with a type and no body through the centre, so the request takes the same
  // way as one from the IM client.
  const auto fromIM = [this](int type) {
    CShareMsg msg;
    msg.SetType(type);
    EXPECT_TRUE(m_peer->PutToGameCentre(msg));
  };
  // The IM client's hot-key request lands on the message page, index 2. The hot-key page itself is
  // reached by index 3, here through WM_LDX_SETTINGS.
  const Row rows[] = {
      {"IM settings", [&] { fromIM(TM_I2T_OPEN_CONFIG); }, u"vl_base_config"},
      {"IM hot keys", [&] { fromIM(TM_I2T_OPEN_HOTKEY_CONFIG); }, u"vl_im_msg_config"},
      {"tray menu", [&] { PostMessageW(main, WM_LDX_TRAY_MENU, 16, 0); }, u"vl_base_config"},
      {"main menu page", [&] { PostMessageW(main, WM_LDX_SETTINGS, 3, 0); }, u"vl_im_hotkey_config"},
  };
  for (const Row& r : rows) {
    r.ask();
    // All four requests are only queued, so the window appears some time later.
    ASSERT_TRUE(WaitFor([] { return ConfigWnd::Current() != nullptr; })) << r.what;
    Settle();
    EXPECT_EQ(CurrentPage(), r.page) << r.what;
    EXPECT_TRUE(IsWindowVisible(ConfigWnd::Current()->GetHWND())) << r.what;
    // The window has to be gone before the next row, or the wait above would succeed at once on
    // the old one.
    DestroyWindow(ConfigWnd::Current()->GetHWND());
    Settle();
  }
  // Closed for real, and the quit its last message posts taken out again.
  SendMessageW(main, WM_CLOSE, kRealCloseParam, kRealCloseParam);
  MSG quit{};
  // Loops until no quit is left, since a remaining one could end a later message loop in this
  // process.
  while (PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
  }
  m_frame.reset();
}

TEST_F(ConfigWndCentreTest, IMPagesOnlyWhileTheIMClientIsSignedIn) {
  WritePreferences("");
  // The status is set before each opening. 0 hides both IM tabs, while 1 and 3 show them; the
  // install tab does not depend on it.
  for (unsigned int status : {0u, 1u, 3u}) {
    CIMAgent::Instance().User().status = status;
    Open(0);
    EXPECT_EQ(Find(u"op_im_msg_config")->IsVisible(), status != 0) << status;
    EXPECT_EQ(Find(u"op_im_hotkey_config")->IsVisible(), status != 0) << status;
    EXPECT_TRUE(Find(u"op_install_config")->IsVisible());
    DestroyWindow(ConfigWnd::Current()->GetHWND());
    Settle();
  }
}

TEST_F(ConfigWndCentreTest, FirstStatesComeFromTheFilesAndSendNothing) {
  // The version label joins both values with a blank: "1.0.3" and "beta" give "1.0.3 beta".
  WriteFile(root.Root() / "mivoraupdate.ini", "[Setting]\r\nVersion=1.0.3\r\nSubVersion=beta\r\n");
  WritePreferences(
      "StartupWithOS=0\r\nMinStartup=1\r\nAutoUpdate=0\r\nAutoUpdateLimitTime=50\r\nUpdateStartTime=3\r\n"
      "UpdateEndTime=9\r\nCloseAction=1\r\nMinAfterGameLauch=0\r\nStopUpdateAfterGameLaunch=1\r\n");
  // 259 is 5 to show that any value but 0 switches a box on. 515 and 771 are left out on purpose:
  // the login box must start off, and the third hot key must show none.
  PublishSettings({{257, 1}, {258, 0}, {259, 5}, {513, 1}, {519, 1},
                   {769, kCtrlShiftA}, {770, CVKMap::CalculateHotkey(true, true, false, 'B', false)}});
  Open(0);
  // An hour count the window cannot show becomes 48 at once.
  EXPECT_EQ(PreferenceSettings::Instance().AutoUpdateLimitTime, 48);
  EXPECT_EQ(PreferenceValue(u"AutoUpdateLimitTime"), "48");
  // The list offers 24, 48 and 72 hours, so the corrected 48 is index 1.
  EXPECT_EQ(static_cast<CComboUI*>(Find(u"comb_update_limit_time"))->GetCurSel(), 1);
  EXPECT_EQ(static_cast<CComboUI*>(Find(u"comb_update_start_time"))->GetCurSel(), 3);
  EXPECT_EQ(static_cast<CComboUI*>(Find(u"comb_update_end_time"))->GetCurSel(), 9);
  for (const char16_t* combo : {u"comb_update_start_time", u"comb_update_end_time", u"comb_update_limit_time"})
    EXPECT_FALSE(Find(combo)->IsEnabled()) << "AutoUpdate is off";
  EXPECT_FALSE(Box(u"cb_startup_withos")->IsSelected());
  EXPECT_TRUE(Box(u"cb_min_startup")->IsSelected());
  // The box keeps its stored mark while it is disabled: MinStartup=1 still shows, although
  // StartupWithOS=0 locks it.
  EXPECT_FALSE(Box(u"cb_min_startup")->IsEnabled()) << "follows StartupWithOS";
  EXPECT_FALSE(Box(u"cb_min_after_gamelaunch")->IsSelected());
  EXPECT_TRUE(Box(u"cb_stop_update_after_game_launch")->IsSelected());
  EXPECT_TRUE(Box(u"op_close_action_quit")->IsSelected());
  EXPECT_FALSE(Box(u"op_close_action_min")->IsSelected());
  EXPECT_EQ(Text(Find(u"lb_version")), u"1.0.3 beta");

  const std::pair<const char16_t*, bool> boxes[] = {
      {u"cb_allow_recommend", true}, {u"cb_refuse_all_apply", false}, {u"cb_show_my_friends", true},
      {u"cb_open_sound_alert", true}, {u"cb_sys_msg_alert", true},     {u"cb_auto_login_game", false},
  };
  for (const auto& [name, on] : boxes) EXPECT_EQ(Box(name)->IsSelected(), on) << CodeConversion::w2utf8(name);

  struct HotKey {
    const char16_t* edit;
    const char16_t* check;
    const char16_t* text;
    bool on;
  };
  // A hot key that is switched off still shows its keys: 770 reads Ctrl+Shift+B in a disabled,
  // grey field.
  const HotKey keys[] = {
      {u"re_open_main_dlg", u"cb_open_main_dlg", u"Ctrl+Shift+A", true},
      {u"re_open_friend_list", u"cb_open_friend_list", u"Ctrl+Shift+B", false},
      {u"re_open_latest_msg", u"cb_open_latest_msg", u"无", false},
  };
  for (const HotKey& k : keys) {
    SCOPED_TRACE(CodeConversion::w2utf8(k.edit));
    auto* edit = static_cast<CRichEditUI*>(Find(k.edit));
    EXPECT_EQ(Text(edit), k.text);
    EXPECT_EQ(edit->IsEnabled(), k.on);
    // The mask drops the alpha byte; the text is black when the hot key is on and grey when it is
    // off.
    EXPECT_EQ(edit->GetTextColor() & 0xFFFFFF, k.on ? 0u : 0x888888u);
    EXPECT_EQ(Box(k.check)->IsSelected(), k.on);
  }
  EXPECT_TRUE(SentSettings().empty()) << "setting the first states sends nothing";

  for (int page = 0; page < 4; ++page) {
    ConfigWnd::Current()->SelectPage(page);
    Settle();
    const std::string shot = "ConfigPage" + std::to_string(page) + ".png";
    EXPECT_TRUE(SaveWindowToPng(ConfigWnd::Current()->GetHWND(), ShotPath(shot.c_str()).c_str()));
  }
  // Changing pages must not send anything either.
  EXPECT_TRUE(SentSettings().empty());
}

TEST_F(ConfigWndCentreTest, PreferencesAreSavedAtOnce) {
  WritePreferences("StartupWithOS=0\r\nAutoUpdate=0\r\nCloseAction=0\r\n");
  Open(1);
  // 7 is just a value other than the expected 2. It is set again before each change below, so
  // every change has to bring the tick to 2 by itself.
  MainApp::Instance().updateTick = 7;
  Box(u"cb_autoupdate")->Activate();
  EXPECT_EQ(PreferenceValue(u"AutoUpdate"), "1");
  EXPECT_TRUE(Find(u"comb_update_limit_time")->IsEnabled());
  EXPECT_EQ(MainApp::Instance().updateTick, 2) << "the update check ran at once";

  struct Combo {
    const char16_t* name;
    int index;
    const char16_t* key;
    const char* stored;
  };
  // For the limit the index stands for (index + 1) * 24 hours, so 2 is stored as "72" and 0 as
  // "24". For the start and end times the index is the hour itself.
  const Combo combos[] = {
      {u"comb_update_limit_time", 2, u"AutoUpdateLimitTime", "72"},
      {u"comb_update_limit_time", 0, u"AutoUpdateLimitTime", "24"},
      {u"comb_update_start_time", 23, u"UpdateStartTime", "23"},
      {u"comb_update_end_time", 0, u"UpdateEndTime", "0"},
  };
  for (const Combo& c : combos) {
    MainApp::Instance().updateTick = 7;
    static_cast<CComboUI*>(Find(c.name))->SelectItem(c.index);
    EXPECT_EQ(PreferenceValue(c.key), c.stored) << CodeConversion::w2utf8(c.name);
    EXPECT_EQ(MainApp::Instance().updateTick, 2);
  }

  // Hidden controls take no clicks: to the first page.
  ConfigWnd::Current()->SelectPage(0);
  Box(u"cb_startup_withos")->Activate();
  EXPECT_EQ(PreferenceValue(u"StartupWithOS"), "1");
  EXPECT_TRUE(Find(u"cb_min_startup")->IsEnabled());
  Box(u"cb_min_after_gamelaunch")->Activate();
  // The key was not in the file, and one click stores 0: the box is on by default. The key's
  // spelling is the one used in the file.
  EXPECT_EQ(PreferenceValue(u"MinAfterGameLauch"), "0");
  // The two options share one key: quitting is stored as 1, minimizing as 0.
  Box(u"op_close_action_quit")->Activate();
  EXPECT_EQ(PreferenceValue(u"CloseAction"), "1");
  Box(u"op_close_action_min")->Activate();
  EXPECT_EQ(PreferenceValue(u"CloseAction"), "0");

  ConfigWnd::Current()->SelectPage(1);
  Box(u"cb_autoupdate")->Activate();
  EXPECT_EQ(PreferenceValue(u"AutoUpdate"), "0");
  EXPECT_FALSE(Find(u"comb_update_start_time")->IsEnabled());
  EXPECT_TRUE(SentSettings().empty()) << "preferences are the game centre's own";
}

TEST_F(ConfigWndCentreTest, EachIMSettingIsSentAloneAsItChanges) {
  WritePreferences("");
  // One box starts switched on, so the loop covers both directions: 258 is sent as 0, the others
  // as 1.
  PublishSettings({{258, 1}});
  Open(2);
  const std::pair<const char16_t*, int> boxes[] = {
      {u"cb_allow_recommend", 257},      {u"cb_refuse_all_apply", 258},     {u"cb_show_my_friends", 259},
      {u"cb_show_playing_game", 260},    {u"cb_click_tray_open_im", 261},   {u"cb_open_sound_alert", 513},
      {u"cb_disable_multiport_alert", 514}, {u"cb_auto_login_game", 515}, {u"cb_auto_audio2text", 517},
      {u"cb_mivorazone_msg_alert", 518}, {u"cb_sys_msg_alert", 519},
  };
  for (const auto& [name, id] : boxes) {
    SCOPED_TRACE(id);
    // Read before the click, because the value expected in the message is the opposite of this
    // state.
    const bool was = Box(name)->IsSelected();
    Box(name)->Activate();
    const std::vector<ProtoValue> sent = SentSettings();
    ASSERT_EQ(sent.size(), 1u);
    // One member only: the window sends the changed setting, not the whole set.
    EXPECT_EQ(sent[0].size(), 1u);
    // The value must travel as a number, not as a boolean.
    EXPECT_TRUE(sent[0][CodeConversion::i2t(id)].isInt());
    EXPECT_EQ(static_cast<unsigned int>(sent[0][CodeConversion::i2t(id)]), was ? 0u : 1u);
  }
  // The friend-message box has no setting behind it.
  Box(u"cb_disable_friend_msg_alert")->Activate();
  EXPECT_TRUE(SentSettings().empty());
}

TEST_F(ConfigWndCentreTest, HotKeyBoxTogglesTheCodeAndRestoreSendsAllFive) {
  WritePreferences("");
  // Published as Ctrl+Q switched off, so the first click has to switch it on. The second code,
  // Shift+F1 (0x70 is VK_F1), starts on and is switched off later.
  const unsigned int off = CVKMap::CalculateHotkey(true, false, false, 'Q', false);
  PublishSettings({{769, off}, {770, CVKMap::CalculateHotkey(false, true, false, 0x70, true)}});
  Open(3);
  auto* edit = static_cast<CRichEditUI*>(Find(u"re_open_main_dlg"));
  EXPECT_EQ(Text(edit), u"Ctrl+Q");
  EXPECT_FALSE(edit->IsEnabled());
  EXPECT_TRUE(SaveWindowToPng(ConfigWnd::Current()->GetHWND(), ShotPath("ConfigHotKeysOneOff.png").c_str()));

  Box(u"cb_open_main_dlg")->Activate();
  // RevertHotKey flips only the on/off state, so the expected code is still Ctrl+Q. The field must
  // carry this same code as its tag.
  const unsigned int on = CVKMap::RevertHotKey(off);
  std::vector<ProtoValue> sent = SentSettings();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(static_cast<unsigned int>(sent[0][u"769"]), on);
  EXPECT_TRUE(CVKMap::IsHotkeyEnable(on));
  EXPECT_TRUE(edit->IsEnabled());
  EXPECT_EQ(edit->GetTextColor() & 0xFFFFFF, 0u);
  EXPECT_EQ(edit->GetTag(), on);
  EXPECT_TRUE(SaveWindowToPng(ConfigWnd::Current()->GetHWND(), ShotPath("ConfigHotKeysSwitchedOn.png").c_str()));

  // Switched off again: grey, and the code says so.
  Box(u"cb_open_friend_list")->Activate();
  sent = SentSettings();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_FALSE(CVKMap::IsHotkeyEnable(static_cast<unsigned int>(sent[0][u"770"])));
  EXPECT_FALSE(Find(u"re_open_friend_list")->IsEnabled());

  // Restore: the defaults in one message, each keeping its on/off state.
  static_cast<CButtonUI*>(Find(u"btn_restore_hotkey"))->Activate();
  sent = SentSettings();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].size(), 5u);
  // Only 769 is on, because it was switched on above; 770 was switched off, and 771 to 773 were
  // not published. So the keys go back to their defaults while the states stay.
  const std::pair<const char16_t*, unsigned int> restored[] = {
      {u"769", CVKMap::CalculateHotkey(true, true, false, 'A', true)},
      {u"770", CVKMap::CalculateHotkey(true, true, false, 'B', false)},
      {u"771", CVKMap::CalculateHotkey(true, true, false, 'X', false)},
      {u"772", CVKMap::CalculateHotkey(true, true, false, 'Y', false)},
      {u"773", CVKMap::CalculateHotkey(true, false, true, 'A', false)},
  };
  for (const auto& [id, code] : restored) EXPECT_EQ(static_cast<unsigned int>(sent[0][id]), code)
      << CodeConversion::w2utf8(id);
  EXPECT_EQ(Text(Find(u"re_catch_screen")), u"Ctrl+Alt+A");
  EXPECT_EQ(Find(u"re_catch_screen")->GetTag(), restored[4].second);
}

TEST_F(ConfigWndCentreTest, KeysTypedIntoAHotKeyFieldAreSentWithTheHeldModifiers) {
  WritePreferences("");
  // Published as switched on, because the field of a hot key that is off is disabled and would
  // take no keys.
  PublishSettings({{771, CVKMap::CalculateHotkey(true, true, false, 'X', true)}});
  ConfigWnd* wnd = Open(3);
  QWidget* widget = kittest::WindowWidget(wnd->GetHWND());
  ASSERT_NE(widget, nullptr);
  auto* edit = static_cast<CRichEditUI*>(Find(u"re_open_latest_msg"));
  // A click gives the field the keys.
  const RECT rc = edit->GetPos();
  QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, QPoint((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2));
  // Without the focus the keys below would go elsewhere, so the test stops here.
  ASSERT_EQ(wnd->PaintManager().GetFocus(), edit);
  struct Row {
    Qt::Key key;
    Qt::KeyboardModifiers held;
    const char16_t* text;
    unsigned int code;
  };
  // The codes keep the on state, except after Backspace, which with nothing held gives 0. Delete
  // shows no hot key either, yet its code still holds the modifiers and 0x2E, the code of the
  // Delete key.
  const Row rows[] = {
      {Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier, u"Ctrl+Shift+K",
       CVKMap::CalculateHotkey(true, true, false, 'K', true)},
      {Qt::Key_F5, Qt::AltModifier, u"Alt+F5", CVKMap::CalculateHotkey(false, false, true, 0x74, true)},
      {Qt::Key_A, Qt::ControlModifier | Qt::AltModifier, u"Ctrl+Alt+A",
       CVKMap::CalculateHotkey(true, false, true, 'A', true)},
      // Delete clears the hot key, whatever is held.
      {Qt::Key_Delete, Qt::ControlModifier | Qt::ShiftModifier, u"无",
       CVKMap::CalculateHotkey(true, true, false, 0x2E, true)},
      {Qt::Key_Backspace, Qt::NoModifier, u"无", 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(CodeConversion::w2utf8(r.text));
    // The modifiers are pressed before the key and released after it, as on a keyboard, so the key
    // states and the modifiers carried by the event agree.
    const std::pair<Qt::KeyboardModifier, Qt::Key> modifiers[] = {
        {Qt::ControlModifier, Qt::Key_Control}, {Qt::ShiftModifier, Qt::Key_Shift}, {Qt::AltModifier, Qt::Key_Alt}};
    for (const auto& [mod, key] : modifiers)
      if (r.held & mod) QTest::keyPress(widget, key, r.held);
    QTest::keyClick(widget, r.key, r.held);
    for (const auto& [mod, key] : modifiers)
      if (r.held & mod) QTest::keyRelease(widget, key, Qt::NoModifier);
    EXPECT_EQ(Text(edit), r.text);
    EXPECT_EQ(edit->GetTag(), r.code);
    const std::vector<ProtoValue> sent = SentSettings();
    // Exactly one message, although up to two modifier presses came first: a modifier alone sends
    // nothing.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(static_cast<unsigned int>(sent[0][u"771"]), r.code);
  }
  // A key outside the table changes nothing and sends nothing.
  QTest::keyClick(widget, Qt::Key_Escape);
  EXPECT_EQ(Text(edit), u"无");
  EXPECT_TRUE(SentSettings().empty());
}

TEST_F(ConfigWndCentreTest, InstallFoldersListTheInstalledGamesAndChangeThem) {
  WritePreferences("");
  const fs::path a = MakeGameFolder("Alpha");
  const fs::path b = MakeGameFolder("beta");
  const fs::path moved = MakeGameFolder("moved");
  fs::create_directories(root.Root() / "empty");
  MakeSkinArchive(root.Bin(), 3, "星际远征", QColor(0x2D, 0x8C, 0xF0));
  MakeSkinArchive(root.Bin(), 8, "龙城风云", QColor(0xE5, 0x48, 0x4D));
  AddGame(3, u"星际远征", a, true);
  // Not installed, so it gets no row; the second row belongs to game 8.
  AddGame(4, u"未安装", root.Root() / "none", false);
  AddGame(8, u"龙城风云", b, true);
  Open(1);
  auto* list = static_cast<CListUI*>(Find(u"list_game_install_path"));
  ASSERT_EQ(list->GetCount(), 2);
  EXPECT_TRUE(Find(u"label_game_install_path")->IsVisible());
  auto* row = static_cast<CContainerUI*>(list->GetItemAt(1));
  ASSERT_EQ(row->GetCount(), 4);
  EXPECT_EQ(Text(row->GetItemAt(1)), u"龙城风云");
  // The folder from the game record is shown in capitals, while a folder chosen later is shown as
  // it was chosen.
  EXPECT_EQ(Text(row->GetItemAt(2)), platform::ToUpperWide(b.u16string()));
  CControlUI* change = row->GetItemAt(3);
  EXPECT_EQ(change->GetKindCode(), ConfigWnd::kChangeFolderButton);
  // The tag carries the game's id, so the button finds its record by id.
  EXPECT_EQ(change->GetTag(), 8u);
  EXPECT_TRUE(SaveWindowToPng(ConfigWnd::Current()->GetHWND(), ShotPath("ConfigInstallFolders.png").c_str()));

  // The same folder, a cancel, a folder without the game.
  m_folders.answers = {b.u16string() + u"/", u"", (root.Root() / "empty").u16string()};
  // One click for each of the three answers; none of them may change the record.
  for (int i = 0; i < 3; ++i) static_cast<CButtonUI*>(change)->Activate();
  Settle();
  // The dialog starts in the game's present folder.
  EXPECT_EQ(m_folders.starts.front(), b.u16string());
  EXPECT_EQ(m_frame->FindGameInfo(8)->installPath, b.u16string());
  // Nothing was stored for the game: the folder in the record alone does not count as a saved
  // choice.
  EXPECT_EQ(GetGameInstallPath(8), u"");
  EXPECT_EQ(Text(row->GetItemAt(2)), platform::ToUpperWide(b.u16string()));
  ASSERT_NE(CBubbleTipWnd::Instance(), nullptr) << "the wrong folder is reported";
  EXPECT_EQ(Text(CBubbleTipWnd::Instance()->GetPaintManager().FindControl(u"tips")),
            u"该文件夹未包含该游戏的正确版本，请检查游戏路径再重试。");

  // A folder that holds the game is taken and shown as chosen.
  m_folders.answers = {moved.u16string() + u"/"};
  static_cast<CButtonUI*>(change)->Activate();
  // The slash at the end of the answer is dropped before the folder is kept.
  EXPECT_EQ(m_frame->FindGameInfo(8)->installPath, moved.u16string());
  EXPECT_EQ(GetGameInstallPath(8), moved.u16string());
  EXPECT_EQ(Text(row->GetItemAt(2)), moved.u16string());

  // A folder whose name differs only in letter case is another folder.
  const fs::path upper = MakeGameFolder("MOVED");
  m_folders.answers = {upper.u16string()};
  static_cast<CButtonUI*>(change)->Activate();
  EXPECT_EQ(m_frame->FindGameInfo(8)->installPath, upper.u16string());
  EXPECT_EQ(GetGameInstallPath(8), upper.u16string());
}

// The game list's answer or an IM sign-in rebuilds every game record while the
// folder dialog runs: the change goes to the record that stands afterwards.
TEST_F(ConfigWndCentreTest, GameRecordsRebuiltWhileTheFolderDialogIsOpen) {
  WritePreferences("");
  const fs::path a = MakeGameFolder("Alpha");
  const fs::path moved = MakeGameFolder("moved");
  AddGame(3, u"星际远征", a, true);
  Open(1);
  auto* list = static_cast<CListUI*>(Find(u"list_game_install_path"));
  ASSERT_EQ(list->GetCount(), 1);
  auto* change = static_cast<CButtonUI*>(static_cast<CContainerUI*>(list->GetItemAt(0))->GetItemAt(3));
  struct Row {
    const char* what;
    bool keepsGame;
  } rows[] = {{"the game is listed again", true}, {"the game is gone", false}};
  // Both rows use the same window and button, and the second starts from the record the first one
  // left.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The new records come before the old ones go, so none takes an old one's place.
    m_folders.whileOpen = [&] {
      auto& games = m_frame->OnlineGamesForTesting();
      // Counted before the new record is added, so exactly the old ones are erased. With one game,
      // old is 1, the list grows to 2, and erasing the first leaves the new record; when the game
      // is gone, the list ends up empty.
      const size_t old = games.size();
      if (row.keepsGame) AddGame(3, u"星际远征", a, true);
      games.erase(games.begin(), games.begin() + static_cast<std::ptrdiff_t>(old));
    };
    m_folders.answers = {moved.u16string()};
    change->Activate();
    Settle();
    if (row.keepsGame) {
      ASSERT_NE(m_frame->FindGameInfo(3), nullptr);
      EXPECT_EQ(m_frame->FindGameInfo(3)->installPath, moved.u16string());
      EXPECT_EQ(GetGameInstallPath(3), moved.u16string());
    } else {
      // With no record left, the accepted folder has nowhere to go, and the click must simply end.
      EXPECT_EQ(m_frame->FindGameInfo(3), nullptr);
    }
  }
  // The function refers to the loop's row, which no longer exists, so it must not run again.
  m_folders.whileOpen = nullptr;
}

TEST_F(ConfigWndCentreTest, InstallRootIsChosenAndSaved) {
  WritePreferences("");
  Open(1);
  const std::u16string root0 = PreferenceSettings::Instance().GameInstallPath;
  EXPECT_EQ(Text(Find(u"et_game_install")), root0);
  const fs::path chosen = root.Root() / "Games Here";
  // The first click is cancelled and must leave the root alone; the second is accepted.
  m_folders.answers = {u"", chosen.u16string()};
  static_cast<CButtonUI*>(Find(u"btn_game_install_change"))->Activate();
  EXPECT_EQ(PreferenceSettings::Instance().GameInstallPath, root0) << "cancelled";
  static_cast<CButtonUI*>(Find(u"btn_game_install_change"))->Activate();
  EXPECT_EQ(m_folders.starts.back(), root0);
  EXPECT_EQ(Text(Find(u"et_game_install")), chosen.u16string());
  EXPECT_EQ(PreferenceValue(u"GameInstallPath"), chosen.string());
  EXPECT_FALSE(Find(u"label_game_install_path")->IsVisible()) << "no installed game";
}

// An IM sign-out or the exit closes the settings window while Qt's own folder
// dialog, opened by a click, is open: the dialog closes with the window,
// nothing of the freed window is used once it returns, and nothing is stored.
TEST_F(ConfigWndCentreTest, ClosedWhileItsFolderDialogIsOpen) {
  SetFileDialogBackend(nullptr);  // Qt's dialog; the fixture puts its own back
  WritePreferences("");
  const std::u16string root0 = PreferenceSettings::Instance().GameInstallPath;
  const fs::path a = MakeGameFolder("Alpha");
  AddGame(3, u"星际远征", a, true);
  // The first two ways are queued and handled inside the dialog's own event loop; the third frees
  // the window right within the timer call.
  const struct {
    const char* what;
    std::function<void(HWND)> close;
  } closers[] = {
      {"IM sign-out",
       [this](HWND) {
         CShareMsg msg;
         msg.SetType(TM_I2T_LOGOUT);
         EXPECT_TRUE(m_peer->PutToGameCentre(msg));
       }},
      {"the exit closing the popups", [](HWND h) { PostMessageW(h, WM_CLOSE, 0, 0); }},
      {"destroyed at once",
       [](HWND h) {
         DestroyWindow(h);
         // Qt would otherwise hold deferred deletions back while the dialog's loop runs.
         // Delivering them now means the window's objects are truly gone when the dialog returns.
         QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
       }},
  };
  for (const auto& closer : closers)
    for (const bool gameRow : {false, true}) {
      SCOPED_TRACE(testing::Message() << closer.what << (gameRow ? ", a game's folder" : ", the install root"));
      // Set for every pass, because a pass that signs the IM client out would otherwise affect the
      // next.
      CIMAgent::Instance().User().status = 1;
      ConfigWnd* wnd = Open(1);
      ASSERT_NE(wnd, nullptr);
      const HWND h = wnd->GetHWND();
      QWidget* widget = kittest::WindowWidget(h);
      ASSERT_NE(widget, nullptr);
      auto* list = static_cast<CListUI*>(Find(u"list_game_install_path"));
      ASSERT_EQ(list->GetCount(), 1);
      CControlUI* button = gameRow ? static_cast<CContainerUI*>(list->GetItemAt(0))->GetItemAt(3)
                                   : Find(u"btn_game_install_change");
      ASSERT_NE(button, nullptr);
      const RECT rc = button->GetPos();
      ASSERT_LT(rc.left, rc.right);
      bool seen = false;
      // Armed before the click, because the click does not return until the dialog has closed; the
      // timer fires inside the dialog's loop. If another widget is modal, seen stays false and the
      // test fails.
      QTimer::singleShot(0, [&] {
        if (!qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) return;
        seen = true;
        closer.close(h);
      });
      // Not left open for ever should the close not reach it.
      QTimer guard;
      // Without this a dialog that stays open would block the click below for ever. After 10
      // seconds it is closed, and the checks that follow report the failure.
      guard.setSingleShot(true);
      QObject::connect(&guard, &QTimer::timeout, [] {
        if (QWidget* w = QApplication::activeModalWidget()) w->close();
      });
      guard.start(10000);
      QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier,
                        QPoint((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2));
      // Both parts are needed: a window that is gone proves nothing unless the dialog was open
      // when it was closed.
      EXPECT_TRUE(WaitFor([&] { return seen && !IsWindow(h); }));
      guard.stop();
      Settle();
      EXPECT_EQ(ConfigWnd::Current(), nullptr);
      EXPECT_EQ(PreferenceSettings::Instance().GameInstallPath, root0);
      EXPECT_EQ(m_frame->FindGameInfo(3)->installPath, a.u16string());
      // Dialogs already marked for deletion are freed first, so the loop below finds only those
      // that were truly left behind.
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_EQ(qobject_cast<QFileDialog*>(w), nullptr) << "a dialog left behind";
    }
}

}  // namespace
