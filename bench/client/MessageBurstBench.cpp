// A burst of messages into the signed-in client: a friend writes 200 chats
// and then 50 messages in a group room, back to back, to a user signed in on
// the main window with that friend's chat and the room's chat open. Timed
// from the moment the server has passed the last message on (the writer's
// ping behind it is answered) to the last message stored (a reader of the
// message store counts every row) and shown (both chat windows hold it,
// laid out). Rounds reopen both chats. Beside it: the rate from the first
// message sent to the last stored, and SQLite's own insert rate for the same
// rows in one transaction, in a store of the same schema.
// Goal on the build machine: the last message stored and shown within
// 1,000 ms of its arrival.

#include <poll.h>
#include <sqlite3.h>

#include <QApplication>
#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "App/MainApp.h"
#include "GoalLine.h"
#include "UI/MainDlg.h"
#include "World.h"
#include "XmppSync.h"
#include "colloq/ChatDlg.h"
#include "colloq/ChatDlgMap.h"
#include "colloq/GroupChatDlg.h"
#include "dialogs/NotificationAlert.h"
#include "messra/IMDataMgr.h"
#include "messra/IMMain.h"
#include "messra/MessageDB.h"
#include "messra_server/MessraServer.h"
#include "platform/Message.h"
#include "platform/Text.h"
#include "richedit/ReadFileMgr.h"
#include "richedit/UIRichEditEx.h"
#include "runtime/MainThread.h"
#include "setvara/AppConfig.h"
#include "setvara/ConfigDB.h"
#include "setvara/TVPathMgr.h"
#include "uikit/OptionUI.h"
#include "uikit/RichEditUI.h"
#include "uikit/EditUI.h"
#include "uikit/PaintManagerUI.h"
#include "uikit/ShellTray.h"
#include "uikit/WinUser.h"
#include "utilon/PinyinMap.h"

using namespace DuiLib;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::uint32_t kReader = 30001, kWriter = 30002, kGroup = 70001;
constexpr int kChats = 200;
constexpr int kRoomMessages = 50;
constexpr int kRounds = 3;
constexpr double kGoalMs = 1000;

double MsBetween(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

// A notification area that shows nothing.
class QuietTray : public ITrayBackend {
 public:
  bool IsAvailable() override { return true; }
  bool Show(UINT_PTR, const std::vector<DWORD>&, int, int, const CDuiString&) override { return true; }
  void Hide(UINT_PTR) override {}
  bool Balloon(UINT_PTR, const CDuiString&, const CDuiString&, DWORD, UINT) override { return true; }
};

// Runs the Qt loop and the thread's queue until `done` holds; false on time-out.
bool Pump(const std::function<bool()>& done, int ms) {
  const auto start = Clock::now();
  for (;;) {
    platform::DispatchPendingMessages();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (done()) return true;
    if (MsBetween(start, Clock::now()) > ms) return false;
    pollfd p{platform::MessageWakeFd(), POLLIN, 0};
    ::poll(&p, 1, 1);
  }
}

std::string ChatText(int round, int i) { return "burst " + std::to_string(round) + " chat " + std::to_string(i); }
std::string RoomText(int round, int i) { return "burst " + std::to_string(round) + " room " + std::to_string(i); }

bool Shows(CChatDlg* dlg, const std::string& text) {
  CRichEditExUI* history = dlg ? dlg->GetHistory() : nullptr;
  if (!history) return false;
  // Shown means laid out as well: a layout still to come has not reached the screen.
  const std::u16string all = history->GetText().Str();
  return all.find(platform::Utf8ToWide(text)) != std::u16string::npos && !history->IsLayoutPending();
}

// Rows of this round in the store, counted through a connection of its own.
class StoreCounter {
 public:
  explicit StoreCounter(const std::string& file) {
    if (sqlite3_open_v2(file.c_str(), &m_db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
      sqlite3_close(m_db);
      m_db = nullptr;
      return;
    }
    sqlite3_busy_timeout(m_db, 2000);
  }
  ~StoreCounter() { sqlite3_close(m_db); }
  int Count(int round) {
    if (!m_db) return -1;
    sqlite3_stmt* q = nullptr;
    sqlite3_prepare_v2(m_db, "SELECT COUNT(*) FROM tb_message WHERE content LIKE ?", -1, &q, nullptr);
    const std::string like = "burst " + std::to_string(round) + " %";
    sqlite3_bind_text(q, 1, like.c_str(), -1, SQLITE_TRANSIENT);
    const int n = sqlite3_step(q) == SQLITE_ROW ? sqlite3_column_int(q, 0) : -1;
    sqlite3_finalize(q);
    return n;
  }

 private:
  sqlite3* m_db = nullptr;
};

// SQLite's own rate: the round's rows read back from the store and inserted
// in one transaction into a fresh store of the same schema. Rows per second;
// 0 when it failed.
double SqliteInsertRate(const std::string& store, const std::string& scratch, int round) {
  std::filesystem::remove(scratch);
  sqlite3* from = nullptr;
  sqlite3* to = nullptr;
  double rate = 0;
  if (sqlite3_open_v2(store.c_str(), &from, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
      sqlite3_open(scratch.c_str(), &to) == SQLITE_OK) {
    std::string schema;
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(from, "SELECT sql FROM sqlite_master WHERE sql NOT NULL AND name NOT LIKE 'sqlite_%'", -1, &s,
                       nullptr);
    while (sqlite3_step(s) == SQLITE_ROW) schema += std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, 0))) + ";";
    sqlite3_finalize(s);
    struct Row {
      std::vector<std::string> text;
    };
    std::vector<Row> rows;
    sqlite3_prepare_v2(from,
                       "SELECT kind, peer, fackey, sender, role, time, content, json, self, archive_id, local_id,"
                       " confirm FROM tb_message WHERE content LIKE ? ORDER BY id",
                       -1, &s, nullptr);
    const std::string like = "burst " + std::to_string(round) + " %";
    sqlite3_bind_text(s, 1, like.c_str(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(s) == SQLITE_ROW) {
      Row r;
      for (int c = 0; c < 12; ++c) {
        const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s, c));
        r.text.emplace_back(t ? t : "");
      }
      rows.push_back(std::move(r));
    }
    sqlite3_finalize(s);
    if (sqlite3_exec(to, schema.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK && !rows.empty()) {
      const auto start = Clock::now();
      sqlite3_exec(to, "BEGIN", nullptr, nullptr, nullptr);
      sqlite3_stmt* ins = nullptr;
      sqlite3_prepare_v2(to,
                         "INSERT INTO tb_message (kind, peer, fackey, sender, role, time, content, json, self,"
                         " archive_id, local_id, confirm) VALUES (?,?,?,?,?,?,?,?,?,?,?,?)",
                         -1, &ins, nullptr);
      for (const Row& r : rows) {
        for (int c = 0; c < 12; ++c) sqlite3_bind_text(ins, c + 1, r.text[c].c_str(), -1, SQLITE_STATIC);
        sqlite3_step(ins);
        sqlite3_reset(ins);
      }
      sqlite3_finalize(ins);
      const bool committed = sqlite3_exec(to, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
      const double ms = MsBetween(start, Clock::now());
      if (committed && ms > 0) rate = rows.size() * 1000.0 / ms;
    }
  }
  sqlite3_close(from);
  sqlite3_close(to);
  std::filesystem::remove(scratch);
  return rate;
}

// The friend on a plain XMPP connection of its own thread: signs in, joins
// the room, then writes each burst when asked.
class Writer {
 public:
  explicit Writer(const messra_server::MessraServer& server) : m_server(server) {
    m_thread = std::thread([this] { Run(); });
  }
  ~Writer() {
    m_quit = true;
    m_thread.join();
  }
  bool WaitReady() {
    while (m_state == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return m_state == 1;
  }
  // Starts a burst; its times are read once Done().
  void Start(int round) {
    m_done = false;
    m_round = round;
  }
  bool Done() const { return m_done; }
  bool Failed() const { return m_state != 1; }
  Clock::time_point firstSent, lastPassed;

 private:
  void Run() {
    messra_xmpp::SyncOptions o;
    o.port = m_server.port();
    o.domain = m_server.domain();
    o.caFile = m_server.caFile();
    o.timeoutMs = 60000;
    messra_xmpp::XmppSync c(o);
    const std::string room = std::to_string(kGroup) + "@" + m_server.groupsHost();
    if (!c.Login("ben", messra_server::World::Digest("ben-pw"), "burst")) {
      m_state = 2;
      return;
    }
    c.Send("<presence to='" + room + "/" + std::to_string(kWriter) +
           "'><x xmlns='http://jabber.org/protocol/muc'><history maxstanzas='0'/></x></presence>");
    // The join is taken before anything the ping's answer follows.
    if (!c.Iq("<iq type='get'><ping xmlns='urn:xmpp:ping'/></iq>")) {
      m_state = 2;
      return;
    }
    m_state = 1;
    const std::string reader = "amy@" + m_server.domain();
    while (!m_quit) {
      if (m_round < 0) {
        c.Pump(5);
        continue;
      }
      const int round = m_round;
      firstSent = Clock::now();
      for (int i = 0; i < kChats; ++i)
        c.Send("<message type='chat' to='" + reader + "' id='c" + std::to_string(round) + "-" + std::to_string(i) +
               "'><body>" + ChatText(round, i) + "</body></message>");
      for (int i = 0; i < kRoomMessages; ++i)
        c.Send("<message type='groupchat' to='" + room + "' id='r" + std::to_string(round) + "-" + std::to_string(i) +
               "'><body>" + RoomText(round, i) + "</body></message>");
      // The server handles a connection's stanzas in order: its answer comes once every message went on.
      if (!c.Iq("<iq type='get'><ping xmlns='urn:xmpp:ping'/></iq>")) m_state = 2;
      lastPassed = Clock::now();
      m_round = -1;
      m_done = true;
    }
  }

  const messra_server::MessraServer& m_server;
  std::thread m_thread;
  std::atomic<int> m_state{0};  // 0 signing in, 1 ready, 2 failed
  std::atomic<int> m_round{-1};
  std::atomic<bool> m_done{false};
  std::atomic<bool> m_quit{false};
};

struct Round {
  bool ok = false;
  double storedMs = 0, shownMs = 0;  // after the last message passed the server
  double firstToStoredMs = 0;
  double sqliteRate = 0;
};

Round RunRound(MainDlg&, Writer& writer, const std::string& store, const std::string& scratch, int round) {
  Round r;
  CChatDlgMap& chats = CChatDlgMap::Instance();
  CChatDlg* chat = chats.OpenUserChatDlg(kWriter);
  CChatDlg* room = chats.OpenGroupChatDlg(kGroup);
  if (!chat || !room) return r;
  // Their history is in before the burst.
  Pump([] { return false; }, 300);

  std::atomic<bool> counting{true};
  std::atomic<bool> stored{false};
  Clock::time_point storedAt;
  std::thread counter([&] {
    StoreCounter rows(store);
    while (counting) {
      if (rows.Count(round) == kChats + kRoomMessages) {
        storedAt = Clock::now();
        stored = true;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  bool chatShown = false, roomShown = false;
  Clock::time_point shownAt;
  writer.Start(round);
  const bool finished = Pump(
      [&] {
        if (!chatShown) chatShown = Shows(chat, ChatText(round, kChats - 1));
        if (!roomShown) roomShown = Shows(room, RoomText(round, kRoomMessages - 1));
        if (chatShown && roomShown && shownAt == Clock::time_point()) shownAt = Clock::now();
        return writer.Done() && stored && chatShown && roomShown;
      },
      60000);
  counting = false;
  counter.join();
  if (!finished || writer.Failed()) return r;
  r.ok = true;
  r.storedMs = MsBetween(writer.lastPassed, storedAt);
  r.shownMs = MsBetween(writer.lastPassed, shownAt);
  r.firstToStoredMs = MsBetween(writer.firstSent, storedAt);
  r.sqliteRate = SqliteInsertRate(store, scratch, round);
  chats.CloseAllChatDlg();
  Pump([&] { return !chats.IsChatDlgOpen(CHAT_FRIEND, kWriter) && !chats.IsChatDlgOpen(CHAT_GROUP, kGroup); }, 5000);
  return r;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

int Fail(const char* what) {
  std::fprintf(stderr, "message_burst_bench: %s\n", what);
  PrintGoalNoResult("burst of 250 messages, last stored and shown after its arrival", "ms", "<", kGoalMs);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  initializeMainThread();
  QTemporaryDir dir;
  if (!dir.isValid()) return Fail("no scratch folder");
  const std::u16string appDir = QCoreApplication::applicationDirPath().toStdU16String();
  CTVPathMgr::Instance().SetCommonAppDataPathForTesting(dir.path().toStdU16String());
  CTVPathMgr::Instance().SetAppPathForTesting(appDir);
  CPaintManagerUI::SetResourcePath((appDir + u"/skin/im").c_str());
  CPinyinMap::Instance().LoadU8(appDir + u"/skin/im/data/pinyin.txt");
  CReadFileMgr::Instance().Start();
  QuietTray tray;
  ITrayBackend* previousTray = SetTrayBackend(&tray);

  messra_server::MessraServer server;
  std::string error;
  Json::Value world;
  auto account = [&](int i, const char* name, std::uint32_t uid, const char* nick) {
    Json::Value& a = world["accounts"][i];
    a["account"] = name;
    a["password"] = std::string(name) + "-pw";
    a["uid"] = uid;
    a["nick"] = nick;
  };
  account(0, "amy", kReader, "Amy");
  account(1, "ben", kWriter, "Ben");
  world["friends"][0]["a"] = "amy";
  world["friends"][0]["b"] = "ben";
  Json::Value& group = world["groups"][0];
  group["id"] = kGroup;
  group["owner"] = "ben";
  group["name"] = "Raiders";
  group["members"][0]["account"] = "amy";
  if (!messra_server::World::StartSeeded(server, world, &error)) return Fail(error.c_str());

  const std::string ini = dir.filePath("appconfig.ini").toStdString();
  std::ofstream(ini) << "[Server]\nLSServer=" << server.url() << "\nCaFile=" << server.caFile() << "\n";
  if (!CAppConfig::Instance().Load(platform::Utf8ToWide(ini))) return Fail("cannot load the application settings");
  if (!g_GlobalConfigDB.Load(dir.filePath("global.db").toStdU16String()) ||
      !g_UserConfigDB.Load(dir.filePath("user.db").toStdU16String()))
    return Fail("cannot open the configuration stores");

  auto dlg = std::make_unique<MainDlg>();
  MainApp::Instance().mainDlg = dlg.get();
  if (!dlg->Create(nullptr, u"Mivora", 0x800a0000, 0, 0, 0, 0, 0)) return Fail("no main window");
  dlg->ShowWindow(true, true);
  dlg->GetControls().editAccount->SetText(u"amy");
  dlg->GetControls().editPsw->SetText(u"amy-pw");
  dlg->GetControls().chkAutoLogin->SetCheck(false);
  if (!dlg->Login(false)) return Fail("the login did not start");
  CIMDataMgr& data = CIMDataMgr::Instance();
  if (!Pump([&] { return dlg->IsLoggedIn() && data.GetGroupInfo(kGroup) && data.IsFriend(kWriter); }, 30000))
    return Fail("the login did not finish");
  const std::string store = platform::WideToUtf8(CTVPathMgr::Instance().GetUserMessageDBPath());
  const std::string scratch = dir.filePath("sqlite-reference.db").toStdString();

  Writer writer(server);
  if (!writer.WaitReady()) return Fail("the writer did not sign in");
  // The room's occupants are known before the burst.
  Pump([] { return false; }, 500);

  std::vector<double> stored, shown, firstToStored, sqliteRate;
  for (int round = 1; round <= kRounds; ++round) {
    const Round r = RunRound(*dlg, writer, store, scratch, round);
    if (!r.ok) return Fail("a burst did not arrive whole");
    std::printf("round %d: last stored %.0f ms, last shown %.0f ms after it passed the server; first sent -> last "
                "stored %.0f ms\n",
                round, r.storedMs, r.shownMs, r.firstToStoredMs);
    stored.push_back(r.storedMs);
    shown.push_back(r.shownMs);
    firstToStored.push_back(r.firstToStoredMs);
    sqliteRate.push_back(r.sqliteRate);
  }
  constexpr int kMessages = kChats + kRoomMessages;
  const double firstMs = Median(firstToStored);
  std::printf("\nburst of %d messages (%d chats, then %d room messages) with both chats open, medians of %d:\n",
              kMessages, kChats, kRoomMessages, kRounds);
  std::printf("  received -> stored: %.0f messages/s (first sent to last stored, %.0f ms)\n",
              kMessages * 1000.0 / firstMs, firstMs);
  std::printf("  SQLite's own insert of the same rows in one transaction: %.0f messages/s\n", Median(sqliteRate));
  PrintGoal("burst of 250 messages, last stored after its arrival", Median(stored), "ms", "<", kGoalMs);
  PrintGoal("burst of 250 messages, last shown after its arrival", Median(shown), "ms", "<", kGoalMs);

  IMMain::Instance().Logout(3);
  Pump([&] { return !data.m_bConnected; }, 5000);
  dlg->ShutDown();
  DestroyWindow(dlg->GetHWND());
  for (int i = 0; i < 10 && platform::DispatchPendingMessages(); ++i) {
  }
  MainApp::Instance().mainDlg = nullptr;
  dlg.reset();
  SetTrayBackend(previousTray);
  CReadFileMgr::Instance().Close();
  g_GlobalConfigDB.Close();
  g_UserConfigDB.Close();
  return 0;
}
