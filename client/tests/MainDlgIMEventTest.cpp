// IM events, alert notices and store answers on the real main window, with
// the IM library's records filled as its session fills them.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <set>

#include "App/MainApp.h"
#include "MainDlgTestEnv.h"
#include "UI/FriendElement.h"
#include "UI/GroupList.h"
#include "UI/ListKinds.h"
#include "UI/HotKeyWnd.h"
#include "UI/ListKinds.h"
#include "UI/RecentContactElement.h"
#include "UI/SystemTray.h"
#include "colloq/ChatDlg.h"
#include "colloq/ChatDlgMap.h"
#include "dialogs/AlterSurfaceDlg.h"
#include "dialogs/BubbleTip.h"
#include "dialogs/CommonDlgMgr.h"
#include "dialogs/NotificationAlert.h"
#include "fundra/VKMap.h"
#include "messra/IMMain.h"
#include "messra/IMSysCfgMgr.h"
#include "messra/MessageDB.h"
#include "platform/Message.h"
#include "platform/Text.h"
#include "platform/Window.h"
#include "runtime/CodeConversion.h"
#include "runtime/BaseLogger.h"
#include "runtime/CommonUtils.h"
#include "runtime/FileLogger.h"
#include "setvara/AppConfig.h"
#include "setvara/ConfigDB.h"
#include "uikit/ButtonUI.h"
#include "uikit/ContainerUI.h"
#include "uikit/HotKey.h"
#include "uikit/LabelUI.h"
#include "uikit/OptionUI.h"
#include "uikit/PaintManagerUI.h"
#include "uikit/WebkitUI.h"
#include "uikit/WinUser.h"
#include "uikit/WindowShot.h"

using namespace DuiLib;

namespace {

// The fixture gives kSelf and kFriend records; kStranger has none until a test adds one. Some
// tests spell these ids out as text, such as 40002 in the skin settings.
constexpr std::uint32_t kSelf = 40001, kFriend = 40002, kStranger = 40009;

// Grabs every combination.
class Grabber : public IHotKeyBackend {
 public:
  // Takes the place of the current backend and remembers it, so the destructor can put it back.
  // Hot keys registered while this object lives must be released before it goes.
  Grabber() { m_previous = SetHotKeyBackend(this); }
  ~Grabber() override { SetHotKeyBackend(m_previous); }
  // Refuses a combination that is already held, because insert reports false for a duplicate.
  // Registering again without an Ungrab in between therefore fails.
  bool Grab(UINT m, UINT vk) override { return grabbed.insert({m, vk}).second; }
  void Ungrab(UINT m, UINT vk) override { grabbed.erase({m, vk}); }
  std::set<std::pair<UINT, UINT>> grabbed;

 private:
  IHotKeyBackend* m_previous;
};

// Builds an event's data from key and value pairs. If a key is given twice, the later value stays.
ProtoValue Record(std::initializer_list<std::pair<const char16_t*, ProtoValue>> members) {
  ProtoValue v(ProtoValue::ObjectType);
  for (const auto& [key, value] : members) v[key] = value;
  return v;
}

// One event on the group and recent lists: the library's records changed
// first, then what the lists show.
struct GroupRowStep {
  const char* what;
  std::function<void()> change;
  unsigned long event;
  unsigned int p1;
  // Its meaning follows the event: a group id for the info and removal events, the address of the
  // im_message for a message, and the member or role for member changes, whose group id is in p1.
  long p2;
  // One of the CONTACT_ kinds. The same number can be used by a group and a discussion, so both
  // lists are searched by kind and id together.
  int kind;
  std::uint32_t id;
  const char16_t* name;    // of the group row; null: none
  const char16_t* recent;  // of the recent row; null: none
};

class MainDlgIMEventTest : public clienttest::MainWindowTest {
 protected:
  // The records are reset and filled before Open, so the window starts with them in place. The
  // base class must be set up first, as it provides the environment for the window.
  void SetUp() override {
    clienttest::MainWindowTest::SetUp();
    clienttest::ResetData(kSelf);
    user_info& self = CIMDataMgr::Instance().UpsertUser(kSelf);
    self.ui32Uid = kSelf;
    self.strNick = u"Me";
    self.ui8State = 1;
    clienttest::SeedFriend({kFriend, u"阿青", 1, 0, 1, u"在线"});
    MainDlg& dlg = Open();
    dlg.ShowMainPanel();
    // Seeding writes only the library's data; this gives the friend list its row, which tests
    // later find through FindRow.
    dlg.FriendList().UpdateFriend(1, kFriend);
  }
  MainDlg& dlg() { return *m_dlg; }
  // Takes a message the window posted to itself off the queue, unhandled.
  bool TakePosted(UINT message) {
    // Filters on one message id and this window, and removes at most one message. Taking it off
    // the queue also keeps a later pump from opening the box or prompt it stands for.
    MSG msg{};
    return PeekMessageW(&msg, m_dlg->GetHWND(), message, message, PM_REMOVE) != FALSE;
  }
  // A missing control and an empty text both give an empty string, so a test that must tell them
  // apart has to look the control up itself.
  std::u16string Text(const char16_t* name) {
    CControlUI* c = m_dlg->GetPaintManager().FindControl(name);
    return c ? std::u16string(c->GetText().GetData()) : std::u16string();
  }
  void Run(const GroupRowStep& s) {
    SCOPED_TRACE(s.what);
    s.change();
    // The event data is left empty on purpose of the check: the new name can come only from the
    // library's record.
    dlg().OnIMEvent(s.event, s.p1, s.p2, ProtoValue());
    const GroupItem* item = dlg().GroupList().FindItem(s.kind, s.id);
    // Presence is compared before the name is read. A failed ASSERT leaves only this function, so
    // the caller's loop still runs its remaining steps.
    ASSERT_EQ(item != nullptr, s.name != nullptr);
    if (item) {
      EXPECT_EQ(item->name, s.name);
      EXPECT_NE(item->row, nullptr);
    }
    // The recent list is keyed by one 64-bit number made from the kind and the id.
    const RecentEntry* entry =
        dlg().RecentContactList().FindEntry(CommonUtils::MakeBigInt(static_cast<unsigned>(s.kind), s.id));
    ASSERT_EQ(entry != nullptr, s.recent != nullptr);
    if (entry) {
      EXPECT_EQ(entry->name, s.recent);
    }
  }
  // The tab has no separate flag to read: its unread mark is the normal image being switched to
  // one with msg_warn in its name.
  bool RecentTabWarns() {
    return std::u16string(dlg().GetControls().optRecentContact->GetNormalImage()).find(u"msg_warn") !=
           std::u16string::npos;
  }
};

TEST_F(MainDlgIMEventTest, RequestsAndSystemMessagesBecomeAlerts) {
  CNotificationAlert& alerts = CNotificationAlert::Instance();
  // Raised through the library, as it delivers them.
  IMMain::Instance().IMEventProcess(IMEVT_FRIEND_APPLY_RECEIVED, 0, 0, Record({{u"ui32Uid", kStranger}}));
  ASSERT_TRUE(clienttest::Pump([&] { return alerts.GetMsg(ALERT_FRIEND_APPLY, kStranger, false) != nullptr; }));

  // The steps depend on their order, since each starts from the alerts left by the one before. The
  // first clears the alert raised above. A friend result with code 5 also queues a box, while code
  // 1 clears the alert silently. For group requests p1 picks the case: 0 adds an alert for
  // ui32Uid, 2 removes the one for ui32ApplyUid, and 1 adds one for ui32AdminUid.
  const struct {
    unsigned long event;
    unsigned int p1;
    long p2;
    ProtoValue data;
    int type;
    // Group requests are keyed by group and user together. A system message uses p2, widened with
    // its sign: -2 becomes 0xFFFFFFFFFFFFFFFE.
    std::uint64_t key;
    bool present;
    bool box;  // a message box is queued for after the handler
  } steps[] = {
      {IMEVT_FRIEND_APPLY_RESULT, 0, 0, Record({{u"ui8Code", 5}, {u"ui32Uid", kStranger}}), 5, kStranger, false, true},
      {IMEVT_FRIEND_APPLY_RECEIVED, 0, 0, Record({{u"ui32Uid", kStranger}}), 5, kStranger, true, false},
      {IMEVT_FRIEND_APPLY_RESULT, 0, 0, Record({{u"ui8Code", 1}, {u"ui32Uid", kStranger}}), 5, kStranger, false, false},
      {IMEVT_GROUP_APPLY, 0, 0, Record({{u"ui32GrpId", 7u}, {u"ui32Uid", 8u}}), 7, CommonUtils::MakeBigInt(7, 8), true,
       false},
      {IMEVT_GROUP_APPLY, 2, 0, Record({{u"ui32GrpId", 7u}, {u"ui32ApplyUid", 8u}}), 7, CommonUtils::MakeBigInt(7, 8),
       false, false},
      {IMEVT_GROUP_APPLY, 1, 0, Record({{u"ui32GrpId", 7u}, {u"ui32AdminUid", 9u}}), 7, CommonUtils::MakeBigInt(7, 9),
       true, false},
      {IMEVT_SYSTEM_MSG, 0, -2, Record({{u"ui8Code", 1}, {u"strMsg", u"维护"}}), 6, 0xFFFFFFFFFFFFFFFEull, true, false},
      {IMEVT_SYSTEM_MSG, 0, 3, Record({{u"ui8Code", 3}, {u"strMsg", u"公告"}}), 6, 3, false, true},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(testing::Message() << s.event << "/" << s.p1);
    // Called directly, unlike the event above, so the alert and any posted box can be checked at
    // once without pumping.
    dlg().OnIMEvent(s.event, s.p1, s.p2, s.data);
    EXPECT_EQ(alerts.GetMsg(s.type, s.key, false) != nullptr, s.present);
    // This also consumes the posted message, so a box from one step cannot be counted in the next.
    EXPECT_EQ(TakePosted(MainDlg::kDeferredMsgBoxMessage), s.box);
  }
}

TEST_F(MainDlgIMEventTest, FriendMessageUpdatesTheRecentRowAndAlertsMarkTheTabs) {
  // The event carries only this record's address, so it has to stay alive until the handler has
  // returned.
  im_message m;
  m.ui8Kind = MSG_KIND_FRIEND;
  m.ui32Uid = kFriend;
  m.ui32MsgTime = 1700000000;
  m.strContent = u"晚上一起打本";
  dlg().OnIMEvent(IMEVT_FRIEND_MSG, 0, 0, ProtoValue());  // no record: nothing
  EXPECT_EQ(dlg().RecentContactList().FindEntry(CommonUtils::MakeBigInt(1, kFriend)), nullptr);
  // The record's address travels in p2; the 0 passed just before is the null case, which must add
  // no row.
  dlg().OnIMEvent(IMEVT_FRIEND_MSG, 0, static_cast<long>(reinterpret_cast<std::uintptr_t>(&m)), ProtoValue());
  const RecentEntry* entry = dlg().RecentContactList().FindEntry(CommonUtils::MakeBigInt(1, kFriend));
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->lastMessageText, u"晚上一起打本");
  // The message only updates the row's text. The tab's mark comes from the alert queue, which has
  // had nothing added yet.
  EXPECT_FALSE(RecentTabWarns());

  // The chat side adds the alert; the queue's notice comes back here.
  CNotificationAlert::Instance().AddFriendMsgAlert(kFriend, ProtoValue());
  // A second alert for the same friend raises the count to 2 instead of adding another row.
  CNotificationAlert::Instance().AddFriendMsgAlert(kFriend, ProtoValue());
  // The entry was looked up before the alerts came and is read again here, so an alert has to
  // update it in place rather than replace it.
  ASSERT_NE(entry->row, nullptr);
  EXPECT_EQ(entry->row->GetUnreadCount(), 2);
  EXPECT_EQ(dlg().FriendList().FindRow(kFriend)->GetUnread(), 2);
  EXPECT_TRUE(RecentTabWarns());
  EXPECT_TRUE(CSystemTray::Instance().IsFlashing());
  Shot("main_panel_unread_friend.png");

  // One removal clears both alerts of this friend. With nothing else unread, the tab's mark and
  // the tray's flashing must end too.
  CNotificationAlert::Instance().RemoveFriendMsgAlert(kFriend);
  EXPECT_EQ(entry->row->GetUnreadCount(), 0);
  EXPECT_FALSE(RecentTabWarns());
  EXPECT_FALSE(CSystemTray::Instance().IsFlashing());

  // A friend who goes leaves the recent list too.
  dlg().OnIMEvent(IMEVT_FRIEND_REMOVED, 0, kFriend, ProtoValue());
  EXPECT_EQ(dlg().RecentContactList().FindEntry(CommonUtils::MakeBigInt(1, kFriend)), nullptr);
  EXPECT_EQ(dlg().FriendList().FindRow(kFriend), nullptr);
}

TEST_F(MainDlgIMEventTest, BadgesCountUpTo99) {
  // 99 and 100 are the two sides of the limit: from 100 on the badge reads 99+. The value 0x10005
  // is 65541, and its low 16 bits leave 5. On the second button a count of 0 empties the text.
  const struct {
    unsigned long event;
    long count;
    const char16_t* control;
    const char16_t* text;
  } cases[] = {
      {IMEVT_MAIL_UNREAD_COUNT, 99, u"btn_mail_tarvello", u"99"},
      {IMEVT_MAIL_UNREAD_COUNT, 100, u"btn_mail_tarvello", u"99+"},
      {IMEVT_MAIL_UNREAD_COUNT, 0x10005, u"btn_mail_tarvello", u"5"},  // the low 16 bits count
      {IMEVT_UNREAD_BADGE_COUNT, 250, u"btn_circle_tarvello", u"99+"},
      {IMEVT_UNREAD_BADGE_COUNT, 0, u"btn_circle_tarvello", u""},
  };
  for (const auto& c : cases) {
    dlg().OnIMEvent(c.event, 0, c.count, ProtoValue());
    // Text gives an empty string for a missing button, which would fail the cases that expect a
    // number.
    if (!dlg().GetPaintManager().FindControl(c.control)) continue;  // a layout without the button
    EXPECT_EQ(Text(c.control), c.text) << c.count;
  }
  // Here ui8Result says whether there is something new: 1 puts the mark on the tab and 0 takes it
  // off again.
  dlg().OnIMEvent(IMEVT_ZONE_NEW_FEED, 0, 0, Record({{u"ui8Result", 1}}));
  EXPECT_NE(std::u16string(dlg().GetControls().optMivoraquan->GetNormalImage()).find(u"msg_warn"),
            std::u16string::npos);
  dlg().OnIMEvent(IMEVT_ZONE_NEW_FEED, 0, 0, Record({{u"ui8Result", 0}}));
  EXPECT_EQ(std::u16string(dlg().GetControls().optMivoraquan->GetNormalImage()).find(u"msg_warn"),
            std::u16string::npos);
}

TEST_F(MainDlgIMEventTest, NoticesShowOnlyWhileTheirWindowIsClosedAndWebAddressesStayWeb) {
  dlg().OnIMEvent(IMEVT_CHAT_NOTICE, 0, 12, Record({{u"strMsg", u"帮会集合"}}));
  EXPECT_EQ(BubbleText(), u"帮会集合");
  // For a web login a ui8Result of 1 is a failure, and ui8Type picks the service named in the
  // bubble.
  dlg().OnIMEvent(IMEVT_WEB_LOGIN_RESULT, 0, 0, Record({{u"ui8Result", 1}, {u"ui8Type", 2}}));
  EXPECT_EQ(BubbleText(), u"打开Mivora圈失败");
  // The mail login has no result code in its data; an empty address is what marks it as failed.
  dlg().OnIMEvent(IMEVT_MAIL_LOGIN_RESULT, 0, 0, Record({{u"strUrl", u""}, {u"ui32Type", 87u}}));
  EXPECT_EQ(BubbleText(), u"登陆Mailor邮箱失败！");
  // Not http/https: refused (no open was tried, so no error number) and logged without its query.
  QTemporaryDir logs;
  ASSERT_TRUE(logs.isValid());
  const std::u16string log = (logs.path() + "/im.log").toStdU16String();
  FileLogger::Instance().AttachLayout(new LogLayout(0xFFFFFFFFu, true));
  ASSERT_TRUE(FileLogger::Instance().Open(log));
  // The result is 0, a success, so the address's scheme is the only thing left that can stop the
  // page from being opened. The query part with the ticket must be cut before logging.
  dlg().OnIMEvent(IMEVT_WEB_LOGIN_RESULT, 0, 0,
                  Record({{u"ui8Result", 0}, {u"ui8Type", 4}, {u"strUrl", u"file:///etc/passwd?ticket=x"}}));
  QFile file(QString::fromStdU16String(log));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // The logger still has the file open at this point, so the line must already have been written
  // out to be found.
  const QByteArray raw = file.readAll();
  // The log is UTF-16, so half the number of bytes is the number of code units.
  const QString logged = QString::fromUtf16(reinterpret_cast<const char16_t*>(raw.constData()), raw.size() / 2);
  EXPECT_TRUE(logged.contains(QString::fromUtf16(u"file:///etc/passwd启动ie err:0"))) << logged.toStdString();
  EXPECT_FALSE(logged.contains("ticket")) << logged.toStdString();
  // The tip lies on the live page and can count as shown only while that page is visible.
  dlg().GetControls().hltLive->SetVisible(true);  // the live page
  dlg().OnIMEvent(IMEVT_LIVE_ROOM_OPENED, 0, 0, Record({{u"strTitle", u"周末赛"}}));
  EXPECT_TRUE(Shown(u"hlt_live_tip"));
  EXPECT_EQ(Text(u"label_play_title"), u"周末赛");
  dlg().OnIMEvent(IMEVT_LIVE_ROOM_CLOSED, 0, 0, ProtoValue());
  EXPECT_FALSE(Shown(u"hlt_live_tip"));
}

TEST_F(MainDlgIMEventTest, SettingsRegisterHotKeysAndTheGamesTooltipFollows769And770Only) {
  // Declared before the hot key window, so it is destroyed after it and the earlier backend
  // returns only when the window is gone.
  Grabber grabber;
  CHotKeyWnd keys;
  ASSERT_NE(keys.Create(nullptr, u"Mivora", 0, 0), nullptr);
  // The application is given a pointer to a local object, so it has to be cleared again before the
  // test ends.
  MainApp::Instance().hotKeyWnd = &keys;
  const unsigned games = CVKMap::CalculateHotkey(true, false, true, 'G', true);
  const unsigned unread = CVKMap::CalculateHotkey(true, false, true, 'U', true);
  const unsigned friends = CVKMap::CalculateHotkey(true, false, true, 'F', true);

  // Setting 769 is the games combination, 770 the friends one and 771 the unread one. Only two of
  // them are set, so two grabs are expected.
  CIMSysCfgMgr::Instance().ReplaceAll(Record({{u"769", games}, {u"771", unread}}));
  dlg().OnIMEvent(IMEVT_SYS_CONFIG_LOADED, 0, 0, ProtoValue());
  EXPECT_EQ(grabber.grabbed.size(), 2u);
  const std::u16string gamesTip = u"打开Mivora游戏：快捷键 " + CVKMap::HotKeyString(games);
  EXPECT_EQ(std::u16string(dlg().GetControls().btnGameCenter->GetToolTip().GetData()), gamesTip);

  // 771 changes: re-registered, the tooltip is left alone.
  dlg().GetControls().btnGameCenter->SetToolTip(u"untouched");
  // With p1 at 0 the handler reads the settings already stored; with p1 at 1 the event brings the
  // changed ones, which the handler must store itself, as the check of 771 shows.
  dlg().OnIMEvent(IMEVT_SYS_CONFIG_LOADED, 1, 0, Record({{u"771", friends - 1}}));
  EXPECT_EQ(std::u16string(dlg().GetControls().btnGameCenter->GetToolTip().GetData()), u"untouched");
  EXPECT_EQ(CIMSysCfgMgr::Instance().GetIntValue(771), static_cast<int>(friends - 1));
  // 770 changes: the tooltip and the tray's tip are written again.
  dlg().OnIMEvent(IMEVT_SYS_CONFIG_LOADED, 1, 0, Record({{u"770", friends}}));
  // A change of 770 rewrites the tooltip too, but with the games combination from 769; the friends
  // combination goes into the tray's tip.
  EXPECT_EQ(std::u16string(dlg().GetControls().btnGameCenter->GetToolTip().GetData()), gamesTip);
  EXPECT_NE(std::u16string(CSystemTray::Instance().GetIconData().szTip).find(CVKMap::HotKeyString(friends)),
            std::u16string::npos);
  // Cleared before the window is destroyed, so the application never holds a pointer to a dead
  // one.
  MainApp::Instance().hotKeyWnd = nullptr;
  DestroyWindow(keys.GetHWND());
}

TEST_F(MainDlgIMEventTest, TabOrderIsAppliedOnlyAsAPermutation) {
  // The cases run on one window and build on each other. The first reverses the tabs, and each bad
  // value after it must leave that order standing, whether it has a duplicate, a number out of
  // range, a word or too few entries. The empty setting at the end likewise keeps the order of the
  // case before it.
  const struct {
    const char16_t* setting;
    std::array<int, 6> order;
    // An empty string means that the bad setting was wiped, so it is not tried again at the next
    // start of the view.
    const char16_t* stored;  // null: kept as given
  } cases[] = {
      {u"5;4;3;2;1;0", {5, 4, 3, 2, 1, 0}, nullptr},
      {u"0;0;1;2;3;4", {5, 4, 3, 2, 1, 0}, u""},  // a duplicate: reset, nothing moves
      {u"5;1;2;3;4;-1", {5, 4, 3, 2, 1, 0}, u""},
      {u"x;1;2;3;4;5", {5, 4, 3, 2, 1, 0}, u""},
      {u"5", {5, 4, 3, 2, 1, 0}, u""},
      {u"2;0;1;3;4;5;9", {2, 0, 1, 3, 4, 5}, nullptr},  // entries past the sixth are ignored
      {u"", {2, 0, 1, 3, 4, 5}, nullptr},
  };
  CContainerUI* row = dlg().GetControls().hltOptItems;
  ASSERT_NE(row, nullptr);
  // Taken before the first setting is applied, so index i is the tab numbered i in the settings.
  std::array<CControlUI*, 6> initial{};
  for (int i = 0; i < 6; ++i) initial[static_cast<std::size_t>(i)] = row->GetItemAt(i);
  for (const auto& c : cases) {
    SCOPED_TRACE(platform::WideToUtf8(c.setting));
    CIMSysCfgMgr::Instance().SetValue(277, ProtoValue(c.setting), false);
    dlg().ApplyViewSettings();
    EXPECT_EQ(dlg().GetTabOrder(), c.order);
    // For the setting 2;0;1;3;4;5 position 0 must hold initial[2] and position 1 initial[0]. This
    // checks the real controls and not only the order the window reports.
    for (int pos = 0; pos < 6; ++pos)
      EXPECT_EQ(row->GetItemAt(pos), initial[static_cast<std::size_t>(c.order[static_cast<std::size_t>(pos)])]);
    EXPECT_EQ(CIMSysCfgMgr::Instance().GetStringValue(277), c.stored ? c.stored : c.setting);
  }
  Shot("main_panel_tab_order.png");
}

TEST_F(MainDlgIMEventTest, StoreRowsFillTheRecentListAndDropStaleOnes) {
  // Only the first row names a contact the library still knows. The second is no longer a friend,
  // the third is a group the user is not in, and the last has a type that fits no contact.
  ProtoValue rows(ProtoValue::ArrayType);
  rows.append(Record({{u"ui8Type", 1}, {u"ui32Id", kFriend}, {u"ui32MsgTime", 100u}, {u"strMsg", u"老朋友"}}));
  rows.append(Record({{u"ui8Type", 1}, {u"ui32Id", kStranger}, {u"ui32MsgTime", 90u}, {u"strMsg", u"走了"}}));
  rows.append(Record({{u"ui8Type", 2}, {u"ui32Id", 77u}, {u"ui32MsgTime", 80u}, {u"strMsg", u"非成员"}}));
  rows.append(Record({{u"ui8Type", 9}, {u"ui32Id", 1u}}));
  // The callType tells the handler what the rows are: 27 is the stored recent contacts and 35,
  // below, the stored friend recommendations.
  dlg().OnDBResult(IMDB_QUERY_RESULT, Record({{u"callType", 27u}, {u"sqlResult", rows}}));
  EXPECT_NE(dlg().RecentContactList().FindEntry(CommonUtils::MakeBigInt(1, kFriend)), nullptr);
  EXPECT_EQ(dlg().RecentContactList().FindEntry(CommonUtils::MakeBigInt(1, kStranger)), nullptr);
  EXPECT_EQ(dlg().RecentContactList().FindEntry(CommonUtils::MakeBigInt(2, 77)), nullptr);

  ProtoValue recs(ProtoValue::ArrayType);
  recs.append(Record({{u"ui32Uid", kFriend}, {u"strNick", u"阿青"}}));  // already a friend: dropped
  recs.append(Record({{u"ui32Uid", kStranger}, {u"strNick", u"路人"}, {u"ui8Sex", 1}}));
  dlg().OnDBResult(IMDB_QUERY_RESULT, Record({{u"callType", 35u}, {u"sqlResult", recs}}));
  EXPECT_EQ(dlg().FriendRecommendList().GetCount(), 1);
  // All recommendations share one recent row with kind 20 and id 0. Its text names one of them and
  // gives their number, here 1 because the friend was dropped.
  const RecentEntry* summary = dlg().RecentContactList().FindEntry(CommonUtils::MakeBigInt(20, 0));
  ASSERT_NE(summary, nullptr);
  EXPECT_EQ(summary->lastMessageText, u"路人等1人你可能认识");
}

TEST_F(MainDlgIMEventTest, AGroupRowArrivingLaterReplacesTheEmptyGroupGuide) {
  CIMDataMgr& data = CIMDataMgr::Instance();
  // One discussion for each discussion case below. They exist as records only, so the group list
  // has no row for them yet and the guide can show.
  for (std::uint32_t id : {30001u, 30002u, 30003u}) {
    tmp_group_info& t = data.UpsertTmpGroup(id);
    t.ui32GrpId = id;
    t.strGrpName = u"小分队";
    t.vctMembers = {kSelf, kFriend};
  }
  fac_group_info& f = data.UpsertFacGroup(50001);
  f.ui32LocalId = 50001;
  f.strFacName = u"公会";
  // The member entry r1 is also listed in vctMyRoles, which makes this one of the user's own roles
  // in the faction.
  f.mapMembers[u"r1"].ui32RoleId = 7;
  f.vctMyRoles.push_back(u"r1");
  ProtoValue stored(ProtoValue::ArrayType);
  stored.append(Record({{u"ui8Type", static_cast<int>(ALERT_TMP_GROUP_MSG)}, {u"ui32Id", 30003u}, {u"ui32MsgTime", 100u}}));
  struct Row {
    const char* what;
    COptionUI* kind;
    int listKind;
    std::uint32_t id;
    // Makes the row turn up. Three cases go through the library and its queue; the stored contacts
    // are handed straight to the window.
    std::function<void()> arrive;
  };
  const MainDlg::Controls& ui = dlg().GetControls();
  const Row rows[] = {
      {"a member joins a discussion group", ui.optTypeTemGroup, CONTACT_TMP_GROUP, 30001,
       [] { IMMain::Instance().IMEventProcess(IMEVT_TMP_GROUP_MEMBER_JOINED, 30001, kFriend, ProtoValue()); }},
      {"a member leaves a discussion group", ui.optTypeTemGroup, CONTACT_TMP_GROUP, 30002,
       [] { IMMain::Instance().IMEventProcess(IMEVT_TMP_GROUP_MEMBER_LEFT, 30002, kFriend, ProtoValue()); }},
      {"a faction group is added", ui.optTypeFactionGroup, CONTACT_FACTION, 50001,
       [] { IMMain::Instance().IMEventProcess(IMEVT_FACTION_GROUP_ADDED, 50001, 0, ProtoValue()); }},
      {"a discussion group among the stored recent contacts", ui.optTypeTemGroup, CONTACT_TMP_GROUP, 30003,
       [&] { dlg().OnDBResult(IMDB_QUERY_RESULT, Record({{u"callType", 27u}, {u"sqlResult", stored}})); }},
  };
  // The group page must be in front, or neither the guide nor the list could count as shown.
  ui.optGroup->Selected(true);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // Choosing a kind that has no rows is what brings up the guide, the state each case has to
    // start from.
    r.kind->Selected(true);
    dlg().RefreshGroupGuide();
    ASSERT_TRUE(Shown(u"hlt_guide"));
    r.arrive();
    // The result is not checked here, since the two expectations that follow fail if the row never
    // came.
    clienttest::Pump([&] { return dlg().GroupList().CountOfKind(r.listKind) > 0; });
    EXPECT_TRUE(Shown(u"lst_group"));
    EXPECT_FALSE(Shown(u"hlt_guide"));
    // Three cases use the same kind, so a row left behind would keep the guide from showing in the
    // next one.
    dlg().GroupList().RemoveGroup(r.id, r.listKind);
  }
}

TEST_F(MainDlgIMEventTest, RecommendationsKeepTheSummaryRowAndItsCount) {
  dlg().OnIMEvent(IMEVT_GAME_FRIEND_RECOMMEND, 0, 0, Record({{u"ui32Uid", kFriend}, {u"strNick", u"阿青"}}));
  EXPECT_EQ(dlg().FriendRecommendList().GetCount(), 0);  // already a friend

  // The second one to arrive gives the name in the summary, so after both it reads 乙 with a count
  // of 2.
  for (std::uint32_t uid : {kStranger, kStranger + 1})
    dlg().OnIMEvent(IMEVT_GAME_FRIEND_RECOMMEND, 0, 0,
                    Record({{u"ui32Uid", uid}, {u"strNick", uid == kStranger ? u"甲" : u"乙"}, {u"ui32UpdateTime", 55u}}));
  const RecentEntry* summary = dlg().RecentContactList().FindEntry(CommonUtils::MakeBigInt(20, 0));
  ASSERT_NE(summary, nullptr);
  EXPECT_EQ(summary->lastMessageText, u"乙等2人你可能认识");
  ASSERT_NE(summary->row, nullptr);
  // The badge counts the recommendations themselves and not messages.
  EXPECT_EQ(summary->row->GetUnreadCount(), 2);
  // The update time that came with the recommendations is kept in the user's settings, here 55.
  EXPECT_EQ(g_UserConfigDB.GetInt64Value(u"Main", u"LastGetGameFriend"), 55);
  EXPECT_TRUE(RecentTabWarns());

  // One goes: the badge follows the count.
  dlg().OnIMEvent(IMEVT_GAME_FRIEND_RECOMMEND_REMOVED, 0, 0, Record({{u"ui32Uid", kStranger + 1}}));
  // Looked up again after the list has changed, instead of relying on the earlier pointer.
  summary = dlg().RecentContactList().FindEntry(CommonUtils::MakeBigInt(20, 0));
  ASSERT_NE(summary, nullptr);
  EXPECT_EQ(summary->row->GetUnreadCount(), 1);
  // The last goes: the row goes and, with no unread chats, the tab's mark too.
  dlg().OnIMEvent(IMEVT_GAME_FRIEND_RECOMMEND_REMOVED, 0, 0, Record({{u"ui32Uid", kStranger}}));
  EXPECT_EQ(dlg().RecentContactList().FindEntry(CommonUtils::MakeBigInt(20, 0)), nullptr);
  // The mark is shared by recommendations and unread chats, so it may go only when both are gone.
  EXPECT_FALSE(RecentTabWarns());
}

TEST_F(MainDlgIMEventTest, OfflineReportsByReason) {
  // The handler acts on this report only while the library says it is offline, so the flag has to
  // be cleared first.
  CIMDataMgr::Instance().m_bOnline = false;
  // Reason 1 posts the prompt and stays on the main panel, 2 does neither, and 3 goes straight to
  // the login view.
  const struct {
    unsigned int reason;
    bool loginView;
    bool prompt;
  } cases[] = {{1, false, true}, {2, false, false}, {3, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    // Brought back for each reason, so a login view seen afterwards is the work of this report.
    dlg().ShowMainPanel();
    // Any value other than 0 will do; it makes the reset by the handler visible.
    MainApp::Instance().reconnectStart = 5;
    dlg().OnIMEvent(IMEVT_ONLINE_STATE_CHANGED, c.reason, 0, Record({{u"strMsg", u"在别处登录"}}));
    EXPECT_EQ(MainApp::Instance().reconnectStart, 0u);  // never logged in here: no re-login for reason 2
    EXPECT_EQ(dlg().IsLoginViewShown(), c.loginView);
    MSG msg{};
    // Removing the message keeps the prompt itself from opening; only its posting is checked here.
    EXPECT_EQ(PeekMessageW(&msg, dlg().GetHWND(), MainDlg::kLoginFailPromptMessage, MainDlg::kLoginFailPromptMessage,
                           PM_REMOVE) != FALSE,
              c.prompt);
    EXPECT_FALSE(dlg().IsLoggedIn());
  }
  // While online the report is not acted on.
  CIMDataMgr::Instance().m_bOnline = true;
  dlg().ShowMainPanel();
  // Reason 3 is the one that switches to the login view at once, so it would show if the report
  // were acted on.
  dlg().OnIMEvent(IMEVT_ONLINE_STATE_CHANGED, 3, 0, ProtoValue());
  EXPECT_FALSE(dlg().IsLoginViewShown());
  CIMDataMgr::Instance().m_bOnline = false;
}

// Signed in elsewhere: the prompt opens once the event handler has returned;
// closing it acts as the offline-mode button.
TEST_F(MainDlgIMEventTest, SignedInElsewherePromptsAndClosingItGoesOffline) {
  CIMDataMgr::Instance().m_bOnline = false;
  dlg().OnIMEvent(IMEVT_ONLINE_STATE_CHANGED, 1, 0, Record({{u"strMsg", u"您的账号在另一台电脑登录"}}));
  EXPECT_FALSE(dlg().IsLoginViewShown());
  bool seen = false;
  // Set up before pumping, because the prompt opens, is found and is closed all within the Pump
  // call below.
  QTimer::singleShot(0, [&] {
    HWND box = FindWindowW(nullptr, u"Mivora提示");
    if (!box) return;
    seen = true;
    QDir().mkpath(PARLIX_SHOTS);
    SaveWindowToPng(box, platform::Utf8ToWide(std::string(PARLIX_SHOTS) + "/login_failure_prompt.png").c_str());
    // Posted and not sent, so this callback has returned before the box starts to close.
    PostMessageW(box, WM_CLOSE, 0, 0);
  });
  // Both conditions are needed: the login view alone would not prove that the prompt had been
  // shown first.
  ASSERT_TRUE(clienttest::Pump([&] { return seen && dlg().IsLoginViewShown(); }, 5000));
}

// What the library did to its records comes with its event; the group list and the recent list then
// show the group, discussion or faction under its new name, or no more.
TEST_F(MainDlgIMEventTest, GroupEventsAddRenameAndRemoveTheirRows) {
  CIMDataMgr& data = CIMDataMgr::Instance();
  // Creates the record on the first call and renames it on later ones, so the same helper serves
  // both steps.
  auto group = [&](const char16_t* name) {
    group_info& g = data.UpsertGroup(20001);
    g.ui32GrpId = 20001;
    g.strGrpName = name;
    // Puts the user among the group's members, so the record stands for a group the user is in.
    g.mapMembers[kSelf].ui32Uid = kSelf;
  };
  auto discussion = [&](const char16_t* name) {
    tmp_group_info& t = data.UpsertTmpGroup(30001);
    t.ui32GrpId = 30001;
    t.strGrpName = name;
    t.ui32CreatorId = kFriend;  // made by another: no chat window opens
    t.ui16MemNum = 3;
  };
  auto faction = [&](const char16_t* name) {
    fac_group_info& f = data.UpsertFacGroup(40001);
    f.ui32LocalId = 40001;
    f.strFacName = name;
  };
  // Stays alive over all the steps, since the message step passes only its address.
  im_message said;
  said.ui8Kind = MSG_KIND_GROUP;
  said.ui32GrpId = 20001;
  said.ui32Uid = kFriend;
  said.ui32MsgTime = 1700000000;
  said.strContent = u"集合";
  const long saidRecord = static_cast<long>(reinterpret_cast<std::uintptr_t>(&said));
  // The steps run in order on the same rows. The group has no recent row until a message arrives;
  // after that a rename must reach both lists, and dissolving it must clear both. For the removals
  // the record is already gone when the event comes, so the row has to be found by its id alone. A
  // joined faction has its id in p1, the other events have it in p2.
  const GroupRowStep steps[] = {
      {"a discussion made by another", [&] { discussion(u"闲聊"); }, IMEVT_TMP_GROUP_CREATED, 0, 30001,
       CONTACT_TMP_GROUP, 30001, u"闲聊", nullptr},
      {"the discussion renamed", [&] { discussion(u"周末副本"); }, IMEVT_TMP_GROUP_INFO_CHANGED, 0, 30001,
       CONTACT_TMP_GROUP, 30001, u"周末副本", nullptr},
      {"the discussion ended", [&] { data.RemoveTmpGroup(30001); }, IMEVT_TMP_GROUP_REMOVED, 0, 30001,
       CONTACT_TMP_GROUP, 30001, nullptr, nullptr},
      {"a group's record", [&] { group(u"公会"); }, IMEVT_GROUP_INFO_CHANGED, 0, 20001, CONTACT_GROUP, 20001, u"公会",
       nullptr},
      {"a message in the group", [] {}, IMEVT_GROUP_MSG, 0, saidRecord, CONTACT_GROUP, 20001, u"公会", u"公会"},
      {"the group renamed", [&] { group(u"新公会"); }, IMEVT_GROUP_INFO_CHANGED, 0, 20001, CONTACT_GROUP, 20001,
       u"新公会", u"新公会"},
      {"the group dissolved", [&] { data.RemoveGroup(20001); }, IMEVT_GROUP_REMOVED, 0, 20001, CONTACT_GROUP, 20001,
       nullptr, nullptr},
      {"a faction joined", [&] { faction(u"狼群"); }, IMEVT_FACTION_GROUP_ADDED, 40001, 0, CONTACT_FACTION, 40001,
       u"狼群", nullptr},
      {"the faction renamed", [&] { faction(u"狼魂"); }, IMEVT_FACTION_GROUP_INFO_CHANGED, 0, 40001, CONTACT_FACTION,
       40001, u"狼魂", nullptr},
      {"the faction left", [&] { data.RemoveFacGroup(40001); }, IMEVT_FACTION_GROUP_REMOVED, 0, 40001,
       CONTACT_FACTION, 40001, nullptr, nullptr},
  };
  for (const GroupRowStep& s : steps) Run(s);
}

// Events that change the own panel, the friend categories and the stored skin.
TEST_F(MainDlgIMEventTest, ProfileCategoryAndSkinEventsShowWhatChanged) {
  CIMDataMgr& data = CIMDataMgr::Instance();
  struct Row {
    const char* what;
    std::function<void()> change;
    unsigned long event;
    long p2;
    // Looks at what the user sees or what was stored, after the event has been handled.
    std::function<bool()> seen;
  };
  // The own name is shown with a space after it. Skins are stored under the user's id as text:
  // 40002 is kFriend and 40009 is kStranger. The default of -1 cannot be mistaken for the stored
  // 5, and a user without a skin must leave no entry at all.
  const Row rows[] = {
      {"the own nick name", [&] { data.GetSelfInfo()->strNick = u"新名字"; }, IMEVT_SELF_INFO_CHANGED, 0,
       [&] { return Text(u"label_nick") == u"新名字 "; }},
      {"a new friend category", [&] { clienttest::SeedCategory(7, u"同学"); }, IMEVT_FRIEND_TYPE_CHANGED, 7,
       [&] { return dlg().FriendList().HasCategory(7); }},
      {"a friend's skin differs from the stored one", [&] { data.GetUserInfo(kFriend)->ui32SkinId = 5; },
       IMEVT_USER_SKIN_RESULT, kFriend,
       [] { return g_GlobalConfigDB.GetIntValue(u"SkinId", u"40002", -1) == 5; }},
      {"a user without a skin keeps the default unstored", [] {}, IMEVT_USER_SKIN_RESULT, kStranger,
       [] { return !g_GlobalConfigDB.HasValue(u"SkinId", u"40009"); }},
  };
  // Makes sure that the category seen later was added by its event.
  ASSERT_FALSE(dlg().FriendList().HasCategory(7));
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    r.change();
    dlg().OnIMEvent(r.event, 0, r.p2, ProtoValue());
    EXPECT_TRUE(r.seen());
  }
}

// A failed operation bubbles its text only when the library flags it and
// gives one, over the window in front: the chat the user acted in, say.
TEST_F(MainDlgIMEventTest, OperationFailuresBubbleOnlyWithTheirFlagAndText) {
  // A second window of the client, so that the one in front can be something other than the main
  // window.
  CChatDlg* chat = CChatDlgMap::Instance().OpenUserChatDlg(kFriend);
  ASSERT_NE(chat, nullptr);
  const HWND main = dlg().GetHWND(), chatWnd = chat->GetHWND();
  RECT mainRect{};
  GetWindowRect(main, &mainRect);
  // Clear of the main window, so the two centres differ.
  SetWindowPos(chatWnd, nullptr, mainRect.right + 50, mainRect.top + 120, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  // The rows build on each other. The second has no flag and the third no text, so both must leave
  // the first bubble as it was, still over the main window although the chat is in front. The last
  // shows that any p1 other than 0 counts as the flag.
  const struct {
    unsigned int p1;
    ProtoValue data;
    HWND front;
    const char16_t* bubble;  // the last bubble's text afterwards
    HWND over;               // the window the last bubble is centred on
  } rows[] = {
      {1, Record({{u"strMsg", u"修改失败"}}), main, u"修改失败", main},
      {0, Record({{u"strMsg", u"不该显示"}}), chatWnd, u"修改失败", main},
      {1, Record({{u"ui32Code", 3u}}), chatWnd, u"修改失败", main},
      {7, Record({{u"strMsg", u"群已满"}}), chatWnd, u"群已满", chatWnd},
  };
  auto centre = [](HWND w) {
    RECT r{};
    GetWindowRect(w, &r);
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.p1);
    SetForegroundWindow(r.front);
    // The change of the front window may take effect only after messages have run, and the
    // bubble's place depends on it.
    ASSERT_TRUE(clienttest::Pump([&] { return GetForegroundWindow() == r.front; }));
    dlg().OnIMEvent(IMEVT_OPERATION_FAILED, r.p1, 0, r.data);
    EXPECT_EQ(BubbleText(), r.bubble);
    CBubbleTipWnd* tip = CBubbleTip::Instance().GetTipWnd();
    ASSERT_NE(tip, nullptr);
    const POINT at = centre(tip->GetHWND()), want = centre(r.over);
    // Halving an odd width or height drops half a pixel, so the centres may differ by one.
    EXPECT_NEAR(at.x, want.x, 1);
    EXPECT_NEAR(at.y, want.y, 1);
  }
  CChatDlgMap::Instance().CloseAllChatDlg();
}

// Member changes of discussions and factions rename the rows the user has;
// they add no recent row and touch no discussion or role of someone else.
TEST_F(MainDlgIMEventTest, MemberChangesRefreshOnlyTheUsersOwnGroupRows) {
  CIMDataMgr& data = CIMDataMgr::Instance();
  auto discussion = [&](std::uint32_t id, const char16_t* name, std::vector<std::uint32_t> members) {
    tmp_group_info& t = data.UpsertTmpGroup(id);
    t.ui32GrpId = id;
    t.strGrpName = name;
    t.vctMembers = std::move(members);
  };
  // Three situations: a discussion that will get rows in both lists, one the user does not belong
  // to, and one of the user's own that has no row yet.
  discussion(30001, u"旧队", {kSelf, kFriend});
  discussion(30002, u"别人的队", {kFriend});
  discussion(30003, u"新来的队", {kSelf});
  fac_group_info& f = data.UpsertFacGroup(50001);
  f.ui32LocalId = 50001;
  f.strFacName = u"旧会";
  // Role 7 is the user's, through vctMyRoles below; role 8 belongs to someone else.
  f.mapMembers[u"r1"].ui32RoleId = 7;
  f.mapMembers[u"r2"].ui32RoleId = 8;
  f.vctMyRoles.push_back(u"r1");
  // Only these two get a recent row, so the step with 30003 can show that a member change adds
  // none.
  for (const auto& [kind, id] : {std::pair{CONTACT_TMP_GROUP, 30001u}, std::pair{CONTACT_FACTION, 50001u}}) {
    dlg().GroupList().UpdateGroup(kind, id, ProtoValue());
    dlg().RecentContactList().UpdateContact(id, Record({{u"strMsg", u"早"}, {u"ui32MsgTime", 100u}}), kind, false,
                                            true);
  }
  // The group id is in p1, and p2 holds the member or, for a faction, the role. In the step with
  // role 8 the record's name is changed but both rows must keep the earlier one, which shows that
  // a role of someone else causes no refresh. The discussion 30003 does gain a group row, yet no
  // recent one.
  const GroupRowStep rows[] = {
      {"someone joins the user's discussion", [&] { data.GetTmpGroupInfo(30001)->strGrpName = u"新队"; },
       IMEVT_TMP_GROUP_MEMBER_JOINED, 30001, kStranger, CONTACT_TMP_GROUP, 30001, u"新队", u"新队"},
      {"someone leaves it", [&] { data.GetTmpGroupInfo(30001)->strGrpName = u"小队"; }, IMEVT_TMP_GROUP_MEMBER_LEFT,
       30001, kStranger, CONTACT_TMP_GROUP, 30001, u"小队", u"小队"},
      {"a discussion the user is not in", [] {}, IMEVT_TMP_GROUP_MEMBER_JOINED, 30002, kStranger, CONTACT_TMP_GROUP,
       30002, nullptr, nullptr},
      {"a discussion without a recent row gets none", [] {}, IMEVT_TMP_GROUP_MEMBER_LEFT, 30003, kFriend,
       CONTACT_TMP_GROUP, 30003, u"新来的队", nullptr},
      {"a faction member playing the user's role", [&] { data.GetFacGroupInfo(50001)->strFacName = u"新会"; },
       IMEVT_FACTION_MEMBER_CHANGED, 50001, 7, CONTACT_FACTION, 50001, u"新会", u"新会"},
      {"another role of the faction", [&] { data.GetFacGroupInfo(50001)->strFacName = u"别改"; },
       IMEVT_FACTION_MEMBER_CHANGED, 50001, 8, CONTACT_FACTION, 50001, u"新会", u"新会"},
      {"a faction the library does not hold", [] {}, IMEVT_FACTION_MEMBER_CHANGED, 50009, 7, CONTACT_FACTION, 50009,
       nullptr, nullptr},
  };
  for (const GroupRowStep& r : rows) Run(r);
}

TEST_F(MainDlgIMEventTest, FeatureSwitchesShowTheFactionTabAndTheMailButton) {
  CIMDataMgr& data = CIMDataMgr::Instance();
  // A reference into the shared configuration, which outlives this test; the old value is copied
  // so it can be put back at the end.
  ProtoValue& mailMode = CAppConfig::Instance().m_values[u"ui32MailMode"];
  const ProtoValue savedMode = mailMode;
  // The faction tab needs its switch to be exactly 1, as the row with 2 shows. The mail button
  // needs three things together: its switch at 1, a mode other than 0, and an account in the form
  // of a mail address. The rows take these away one at a time.
  const struct {
    std::uint8_t faction;
    std::uint8_t mail;
    unsigned int mode;
    const char16_t* account;
    bool factionTab;
    bool mailButton;
  } rows[] = {
      {1, 1, 1, u"amy@mail.example", true, true},
      {0, 1, 1, u"amy@mail.example", false, true},
      {1, 0, 1, u"amy@mail.example", true, false},
      {1, 1, 0, u"amy@mail.example", true, false},
      {1, 1, 1, u"amy", true, false},  // not a mail address
      {2, 2, 1, u"amy@mail.example", false, false},
  };
  dlg().GetControls().optGroup->Selected(true);  // the faction tab is on the group page
  for (const auto& r : rows) {
    SCOPED_TRACE(platform::WideToUtf8(r.account) + " " + std::to_string(r.faction) + std::to_string(r.mail) +
                 std::to_string(r.mode));
    // The account of the last login; no password, so no login starts.
    Type(r.account, u"");
    dlg().Login(false);
    // The mail button depends on this account, so a row is pointless if it was not taken over.
    ASSERT_EQ(dlg().GetAccount(), r.account);
    // The event itself has no data; the handler reads the switches from the library's records, so
    // they are set first.
    data.m_ui8FactionSwitch = r.faction;
    data.m_ui8MailSwitch = r.mail;
    mailMode = r.mode;
    dlg().OnIMEvent(IMEVT_FEATURE_SWITCHES, 0, 0, ProtoValue());
    EXPECT_EQ(dlg().GetControls().optTypeFactionGroup->IsVisible(), r.factionTab);
    EXPECT_EQ(dlg().GetControls().btnMail->IsVisible(), r.mailButton);
  }
  mailMode = savedMode;
}

// Notices the server pushes open the tray's notice window; pages only when
// the user allowed them (setting 518).
TEST_F(MainDlgIMEventTest, PushedNoticesOpenTheNoticeWindow) {
  // A text notice opens even though pages are not allowed. The same page is pushed twice, so the
  // setting is the only difference between the refused and the opened one.
  const struct {
    const char* what;
    unsigned long event;
    ProtoValue data;
    bool allowPages;
    bool window;
    const char16_t* text;  // of the text mode; null: a page
  } rows[] = {
      {"a text", IMEVT_TRAY_PUSH_MSG, Record({{u"strContent", u"今晚维护"}, {u"strUrl", u"https://news.example/1"}}),
       false, true, u"今晚维护"},
      {"a page, not allowed", IMEVT_TRAY_PUSH_WEB,
       Record({{u"strUrl", u"about:blank"}, {u"ui8Type", 1}, {u"ui16Width", 200}, {u"ui16Height", 100}}), false,
       false, nullptr},
      {"a page, allowed", IMEVT_TRAY_PUSH_WEB,
       Record({{u"strUrl", u"about:blank"}, {u"ui8Type", 1}, {u"ui16Width", 200}, {u"ui16Height", 100}}), true, true,
       nullptr},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    CIMSysCfgMgr::Instance().SetValue(518, ProtoValue(r.allowPages ? 1 : 0), false);
    dlg().OnIMEvent(r.event, 0, 0, r.data);
    const HWND notice = FindWindowW(nullptr, u"Mivora消息");
    ASSERT_EQ(notice != nullptr, r.window);
    if (!notice) continue;
    // The window is known only by its handle, so its controls are reached through the paint
    // manager that belongs to it.
    CControlUI* tip = CPaintManagerUI::FromWindow(notice)->FindControl(u"lb_tip");
    ASSERT_NE(tip, nullptr);
    if (r.text) {
      EXPECT_TRUE(IsWindowVisible(notice));
      EXPECT_EQ(std::u16string(tip->GetText().GetData()), r.text);
    } else {
      // A page takes the place of the text, so the text control has to be hidden.
      EXPECT_FALSE(tip->IsVisible());
    }
    DestroyWindow(notice);
    // The next row searches by the same title, so it must not find this window again.
    clienttest::Pump([] { return FindWindowW(nullptr, u"Mivora消息") == nullptr; });
  }
}

// The theme window opens on the level event and hears of the downloads of
// the skin and bubble the user has chosen; other downloads do not reach it.
TEST_F(MainDlgIMEventTest, TheThemeWindowFollowsTheChosenSkinAndBubbleDownloads) {
  // Shared configuration, changed through a reference and put back at the end. The blank page lets
  // the theme window load without a network.
  std::u16string& page = CAppConfig::Instance().m_strSkinPageUrl;
  const std::u16string savedPage = page;
  page = u"about:blank";
  // Setting 262 holds the chosen bubble, here 12, and 263 the chosen skin, here 7.
  CIMSysCfgMgr::Instance().SetValue(262, ProtoValue(12u), false);
  CIMSysCfgMgr::Instance().SetValue(263, ProtoValue(7u), false);
  CCommonDlgMgr& dialogs = CCommonDlgMgr::Instance();
  // The window found after the event must be the one that the event opened.
  ASSERT_EQ(dialogs.GetAlterSurfaceDlg(), nullptr);
  dlg().OnIMEvent(IMEVT_SELF_LEVEL_CHANGED, 1, 0, ProtoValue());
  CAlterSurfaceDlg* theme = dialogs.GetAlterSurfaceDlg();
  ASSERT_NE(theme, nullptr);
  EXPECT_EQ(theme->GetBubbleTab(), 1);
  EXPECT_TRUE(IsWindowVisible(theme->GetHWND()));
  CWebkitUI* view = theme->GetWebkit();
  ASSERT_NE(view, nullptr);
  // The functions have to be added after loading is done, as a page that loads later would drop
  // them.
  ASSERT_TRUE(clienttest::Pump([&] { return !view->IsLoading(); }));
  // The page's functions, as the shop page has them: each tells what it heard.
  ASSERT_TRUE(view->runJS(
      u"var last = '';"
      u"function downloadSkinProgress(i, d, t) { last = 'skin progress ' + i + ' ' + d + ' ' + t; }"
      u"function downloadSkinComplete(i, r) { last = 'skin complete ' + i + ' ' + r; }"
      u"function downloadBubbleProgress(i, d, t) { last = 'bubble progress ' + i + ' ' + d + ' ' + t; }"
      u"function downloadBubbleComplete(i, r) { last = 'bubble complete ' + i + ' ' + r; }"));
  // Calltype 6 is a skin and 7 a bubble, with the id under userdata. The total comes before the
  // done amount here, but the page's functions take them the other way round.
  auto report = [](unsigned int calltype, unsigned int id, std::uint64_t total, std::uint64_t done) {
    ProtoValue v = Record({{u"calltype", calltype}, {u"totalSize", total}, {u"completeSize", done}});
    v[u"userdata"] = Record({{u"id", id}});
    return v;
  };
  // The first total, 5000000000, does not fit in 32 bits, so a narrowed size would show up as a
  // wrong number. The head picture rows use id 7 as well, so only their calltype 2 keeps them
  // apart from the chosen skin. For a finished download the page hears the result code, 0 for
  // success.
  const struct {
    const char* what;
    unsigned long event;
    unsigned int result;
    ProtoValue data;
    const char16_t* heard;  // empty: nothing
  } rows[] = {
      {"the chosen skin's progress", IMEVT_DOWNLOAD_PROGRESS, 0, report(6, 7, 5000000000ull, 1024),
       u"skin progress 7 1024 5000000000"},
      {"another skin's progress", IMEVT_DOWNLOAD_PROGRESS, 0, report(6, 8, 100, 50), u""},
      {"the chosen skin arrived", IMEVT_DOWNLOAD_COMPLETE, 0, report(6, 7, 0, 0), u"skin complete 7 0"},
      {"the chosen skin failed", IMEVT_DOWNLOAD_COMPLETE, 3, report(6, 7, 0, 0), u"skin complete 7 3"},
      {"the chosen bubble's progress", IMEVT_DOWNLOAD_PROGRESS, 0, report(7, 12, 400, 100),
       u"bubble progress 12 100 400"},
      {"the chosen bubble failed", IMEVT_DOWNLOAD_COMPLETE, 1, report(7, 12, 0, 0), u"bubble complete 12 1"},
      {"another bubble arrived", IMEVT_DOWNLOAD_COMPLETE, 0, report(7, 13, 0, 0), u""},
      {"a head picture failed", IMEVT_DOWNLOAD_COMPLETE, 1, report(2, 7, 0, 0), u""},
      {"a head picture's progress", IMEVT_DOWNLOAD_PROGRESS, 0, report(2, 7, 10, 5), u""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    // Cleared before each report, so an empty text afterwards means that none of the functions was
    // called.
    ASSERT_TRUE(view->runJS(u"last = ''"));
    dlg().OnIMEvent(r.event, r.result, 0, r.data);
    CDuiString heard;
    ASSERT_TRUE(view->runJS(u"last", &heard));
    EXPECT_EQ(std::u16string(heard.GetData()), r.heard);
  }
  // Closed: the reports go nowhere.
  const HWND themeWnd = theme->GetHWND();
  theme->Close();
  ASSERT_TRUE(clienttest::Pump([&] { return !IsWindow(themeWnd); }));
  EXPECT_EQ(dialogs.GetAlterSurfaceDlg(), nullptr);
  // The same report reached the page earlier; now it has to pass without touching the closed
  // window.
  dlg().OnIMEvent(IMEVT_DOWNLOAD_COMPLETE, 0, 0, report(6, 7, 0, 0));
  page = savedPage;
}

// Without the game centre the message-settings item brings the window itself
// back, minimised or put away to the tray.
TEST_F(MainDlgIMEventTest, MessageSettingsWithoutTheGameCentreBringTheWindowBack) {
  const HWND window = dlg().GetHWND();
  const struct {
    const char* how;
    // Brings the window into the state it has to come back from.
    std::function<void()> putAway;
  } rows[] = {
      {"minimised", [&] { SendMessageW(window, WM_SYSCOMMAND, SC_MINIMIZE, 0); }},
      {"hidden", [&] { dlg().ShowWindow(false, false); }},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.how);
    r.putAway();
    // Waits until the window is really away; otherwise the last check could pass on the state
    // before it was put away.
    ASSERT_TRUE(clienttest::Pump([&] { return IsIconic(window) || !IsWindowVisible(window); }));
    dlg().OnIMEvent(IMEVT_OPEN_MESSAGE_SETTINGS, 0, 0, ProtoValue());
    // Both are checked because a minimised window can still count as visible, and a hidden one
    // need not be minimised.
    EXPECT_TRUE(clienttest::Pump([&] { return !IsIconic(window) && IsWindowVisible(window); }));
  }
}

}  // namespace
