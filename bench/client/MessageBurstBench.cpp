// What storing received messages costs against the history the store holds.
// First, one message at a time straight into the message store (saved, then
// marked read as an open chat does), with 1,000 and 100,000 messages stored:
// the cost per message, the page a chat shows first, and beside them plain
// SQLite doing the same statements on a copy of the same store, alternated.
// Then a burst through the server: a friend writes 150 chats and then 50
// messages in a group room, back to back, to a user signed in on the main
// window with both chats open, with 0, 10,000 and 100,000 messages stored
// with that friend. Timed from the moment the server has passed the last
// message on (the writer's ping behind it is answered) to the last message
// stored (its commit done, seen through the store's own queue: no second
// connection reads the file) and shown (both chat windows hold it, laid out).
// Each round starts from a fresh copy of the store and is followed by plain
// SQLite storing the same rows one transaction each on its own fresh copy.
// Goals on the build machine: storing one message costs at most 1.5 times at
// 100,000 stored what it costs at 1,000; with 100,000 stored the last message
// of the burst is stored and shown within 1,000 ms of its arrival.

#include <poll.h>
#include <sqlite3.h>

#include <QApplication>
#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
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
constexpr int kChats = 150;
constexpr int kRoomMessages = 50;
constexpr int kBurst = kChats + kRoomMessages;
constexpr int kRounds = 3;
constexpr int kHistories[] = {0, 10000, 100000};
constexpr int kCostHistories[] = {1000, 100000};
constexpr int kCostMessages = 200;
constexpr int kCostRounds = 5;
constexpr double kGoalMs = 1000;
constexpr double kGoalRatio = 1.5;

double MsBetween(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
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

// Everything queued on the message store so far is committed: a flush runs inside the batch it
// lands in, before that batch commits, so the second one, queued once the first answered, runs
// after it.
bool WaitCommitted(CMessageDB& db) {
  bool first = false, second = false;
  db.Flush([&] {
    first = true;
    db.Flush([&] { second = true; });
  });
  return Pump([&] { return first && second; }, 30000);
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

// A file copy of a store with no journal beside it.
bool CopyStore(const std::string& from, const std::string& to) {
  std::error_code ec;
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) std::filesystem::remove(to + suffix, ec);
  return std::filesystem::copy_file(from, to, ec);
}

// A message row as the store keeps it, every column as text.
using Row = std::vector<std::string>;
constexpr char kColumns[] = "kind, peer, fackey, sender, role, time, content, json, self, archive_id, local_id, confirm";
constexpr int kColumnCount = 12;

Row ReceivedRow(std::uint32_t kind, std::uint32_t peer, std::uint32_t sender, std::int64_t time,
                const std::string& text, const std::string& archiveId, const std::string& localId, bool self,
                int confirm) {
  return {std::to_string(kind), std::to_string(peer), "", std::to_string(sender), "0", std::to_string(time), text,
          "", self ? "1" : "0", archiveId, localId, std::to_string(confirm)};
}

// Adds read messages `from` to `to` - 1 of the conversation with the friend to `file` (a store the
// client made, so of its schema), all older than anything the rounds send.
bool Seed(const std::string& file, int from, int to) {
  sqlite3* db = nullptr;
  bool ok = sqlite3_open(file.c_str(), &db) == SQLITE_OK &&
            sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_stmt* ins = nullptr;
  const std::string sql = std::string("INSERT INTO tb_message (") + kColumns + ") VALUES (?,?,?,?,?,?,?,?,?,?,?,?)";
  ok = ok && sqlite3_prepare_v2(db, sql.c_str(), -1, &ins, nullptr) == SQLITE_OK;
  const std::int64_t newest = std::time(nullptr) - 86400;
  for (int i = from; ok && i < to; ++i) {
    const bool self = i % 3 == 0;
    const Row r = ReceivedRow(MSG_KIND_FRIEND, kWriter, self ? kReader : kWriter, newest - i,
                              "history " + std::to_string(i) + " of a long talk between two friends",
                              "seed-" + std::to_string(i), "s-" + std::to_string(i), self, CONFIRM_DONE);
    for (int c = 0; c < kColumnCount; ++c) sqlite3_bind_text(ins, c + 1, r[c].c_str(), -1, SQLITE_TRANSIENT);
    ok = sqlite3_step(ins) == SQLITE_DONE;
    sqlite3_reset(ins);
  }
  sqlite3_finalize(ins);
  ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return ok;
}

// Plain SQLite storing `rows` as the client does: a copy by the sender's id is looked for, the row
// goes in, and its conversation is marked read (its chat is open); one transaction each, or one for
// all. Milliseconds for all of them; negative when it failed.
double ReferenceStoreMs(const std::string& file, const std::vector<Row>& rows, bool oneTransaction) {
  sqlite3* db = nullptr;
  sqlite3_stmt *find = nullptr, *ins = nullptr, *read = nullptr;
  const std::string insert = std::string("INSERT INTO tb_message (") + kColumns + ") VALUES (?,?,?,?,?,?,?,?,?,?,?,?)";
  bool ok = sqlite3_open(file.c_str(), &db) == SQLITE_OK &&
            sqlite3_prepare_v2(db,
                               "SELECT 1 FROM tb_message WHERE sender = ?1 AND local_id = ?2 AND local_id <> ''"
                               " AND +kind = ?3 AND +peer = ?4 AND content = ?5 LIMIT 1",
                               -1, &find, nullptr) == SQLITE_OK &&
            sqlite3_prepare_v2(db, insert.c_str(), -1, &ins, nullptr) == SQLITE_OK &&
            sqlite3_prepare_v2(db, "UPDATE tb_message SET confirm = 1 WHERE kind = ?1 AND peer = ?2 AND confirm = 3", -1,
                               &read, nullptr) == SQLITE_OK;
  const auto start = Clock::now();
  if (oneTransaction) sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  for (const Row& r : rows) {
    if (!ok) break;
    if (!oneTransaction) sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    const int bound[] = {3, 10, 0, 1, 6};  // sender, local id, kind, peer, content
    for (int i = 0; i < 5; ++i) sqlite3_bind_text(find, i + 1, r[bound[i]].c_str(), -1, SQLITE_STATIC);
    sqlite3_step(find);
    sqlite3_reset(find);
    for (int c = 0; c < kColumnCount; ++c) sqlite3_bind_text(ins, c + 1, r[c].c_str(), -1, SQLITE_STATIC);
    ok = sqlite3_step(ins) == SQLITE_DONE;
    sqlite3_reset(ins);
    sqlite3_bind_text(read, 1, r[0].c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(read, 2, r[1].c_str(), -1, SQLITE_STATIC);
    ok = ok && sqlite3_step(read) == SQLITE_DONE;
    sqlite3_reset(read);
    if (!oneTransaction) ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  if (oneTransaction) ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  const double ms = MsBetween(start, Clock::now());
  sqlite3_finalize(find);
  sqlite3_finalize(ins);
  sqlite3_finalize(read);
  sqlite3_close(db);
  return ok ? ms : -1;
}

// ---- One message at a time, straight into the store ----

struct Cost {
  double clientMs = -1;     // per message
  double referenceMs = -1;  // per message
  double pageMs = -1;       // the newest page of the conversation, asked and answered
};

im_message Received(int round, int i, std::uint32_t time) {
  im_message m;
  m.ui8Kind = MSG_KIND_FRIEND;
  m.ui32Uid = kWriter;
  m.ui32MsgTime = time;
  m.strContent = platform::Utf8ToWide("cost " + std::to_string(round) + " message " + std::to_string(i));
  m.strMsgId = "cost-" + std::to_string(round) + "-" + std::to_string(i);
  m.strLocalId = "c-" + std::to_string(round) + "-" + std::to_string(i);
  return m;
}

// The client's store: each message saved and marked read, and the next one only once it answered,
// so each is a transaction of its own. Milliseconds per message.
double ClientStoreMs(CMessageDB& db, const std::string& file, int round) {
  if (!db.Load(platform::Utf8ToWide(file), kReader, false)) return -1;
  const auto now = static_cast<std::uint32_t>(std::time(nullptr));
  const auto start = Clock::now();
  for (int i = 0; i < kCostMessages; ++i) {
    db.SaveMessage(Received(round, i, now), CONFIRM_UNREAD);
    db.MarkRead(MSG_KIND_FRIEND, kWriter);
    bool done = false;
    db.Flush([&] { done = true; });
    if (!Pump([&] { return done; }, 30000)) return -1;
  }
  const bool committed = WaitCommitted(db);
  const double ms = MsBetween(start, Clock::now()) / kCostMessages;
  db.Close();
  return committed ? ms : -1;
}

// The page a chat shows first when it opens, asked of the client's store. Milliseconds, median.
double NewestPageMs(CMessageDB& db, const std::string& file) {
  if (!db.Load(platform::Utf8ToWide(file), kReader, false)) return -1;
  std::vector<double> times;
  for (int i = 0; i < 9; ++i) {
    bool done = false;
    const auto start = Clock::now();
    db.QueryHistory(MSG_KIND_FRIEND, kWriter, u"", 0, 20, [&](const std::vector<im_message>& page) {
      done = page.size() == 20;
    });
    if (!Pump([&] { return done; }, 30000)) return -1;
    times.push_back(MsBetween(start, Clock::now()));
  }
  db.Close();
  return Median(times);
}

// One round's messages as plain SQLite stores them.
std::vector<Row> CostRows(int round) {
  std::vector<Row> rows;
  const auto now = std::time(nullptr);
  for (int i = 0; i < kCostMessages; ++i) {
    const im_message m = Received(round, i, 0);
    rows.push_back(ReceivedRow(MSG_KIND_FRIEND, kWriter, kWriter, now, platform::WideToUtf8(m.strContent), m.strMsgId,
                               m.strLocalId, false, CONFIRM_UNREAD));
  }
  return rows;
}

// Each history size in turn in every round, so that a slower spell of the machine falls on all.
std::vector<Cost> MeasureCosts(CMessageDB& db, const std::string& folder) {
  constexpr std::size_t kSizes = std::size(kCostHistories);
  std::vector<Cost> costs(kSizes);
  std::vector<std::string> seeds;
  const std::string work = folder + "/cost.db";
  for (int history : kCostHistories) {
    seeds.push_back(folder + "/cost-seed-" + std::to_string(history) + ".db");
    // The client makes the store, so it has the client's schema, then the history goes in.
    if (!db.Load(platform::Utf8ToWide(seeds.back()), kReader, false)) return costs;
    db.Close();
    if (!Seed(seeds.back(), 0, history)) return costs;
  }
  std::vector<std::vector<double>> client(kSizes), reference(kSizes);
  for (int round = 0; round < kCostRounds; ++round)
    for (std::size_t size = 0; size < kSizes; ++size) {
      if (!CopyStore(seeds[size], work)) return costs;
      const double clientMs = ClientStoreMs(db, work, round);
      if (!CopyStore(seeds[size], work)) return costs;
      const double referenceMs = ReferenceStoreMs(work, CostRows(round), false);
      if (clientMs < 0 || referenceMs < 0) return costs;
      client[size].push_back(clientMs);
      reference[size].push_back(referenceMs / kCostMessages);
    }
  for (std::size_t size = 0; size < kSizes; ++size) {
    if (!CopyStore(seeds[size], work)) return costs;
    costs[size].pageMs = NewestPageMs(db, work);
    costs[size].clientMs = Median(client[size]);
    costs[size].referenceMs = Median(reference[size]);
    std::filesystem::remove(seeds[size]);
  }
  std::filesystem::remove(work);
  return costs;
}

// ---- A burst through the server ----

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

// Tells when the last chat and the last room message of a round reached the user-interface thread:
// the library queues each on the store before it tells of it.
class LastArrival : public IMEventListener {
 public:
  explicit LastArrival(int round) : m_chat(ChatText(round, kChats - 1)), m_room(RoomText(round, kRoomMessages - 1)) {
    IMMain::Instance().AddListener(this);
  }
  ~LastArrival() override { IMMain::Instance().RemoveListener(this); }
  void OnIMEvent(unsigned long event, unsigned int, long param2, const ProtoValue&) override {
    if ((event != IMEVT_FRIEND_MSG && event != IMEVT_GROUP_MSG) || !param2) return;
    const std::string text = platform::WideToUtf8(reinterpret_cast<const im_message*>(param2)->strContent);
    chat = chat || text == m_chat;
    room = room || text == m_room;
  }
  bool chat = false, room = false;

 private:
  const std::string m_chat, m_room;
};

struct Round {
  bool ok = false;
  double storedMs = 0, shownMs = 0;  // after the last message passed the server
  double firstToStoredMs = 0;        // from the first message sent to the last stored
  double eachMs = 0, allMs = 0;      // plain SQLite storing the same rows, one transaction each / for all
};

// The round's rows as the store holds them, read once the round is over.
std::vector<Row> RoundRows(const std::string& store, int round) {
  std::vector<Row> rows;
  sqlite3* db = nullptr;
  sqlite3_stmt* q = nullptr;
  const std::string sql = std::string("SELECT ") + kColumns + " FROM tb_message WHERE content LIKE ? ORDER BY id";
  const std::string like = "burst " + std::to_string(round) + " %";
  if (sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
      sqlite3_prepare_v2(db, sql.c_str(), -1, &q, nullptr) == SQLITE_OK) {
    sqlite3_bind_text(q, 1, like.c_str(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(q) == SQLITE_ROW) {
      Row r;
      for (int c = 0; c < kColumnCount; ++c) {
        const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(q, c));
        r.emplace_back(t ? t : "");
      }
      // As it arrived: unread, its chat marks it read.
      r[kColumnCount - 1] = std::to_string(CONFIRM_UNREAD);
      rows.push_back(std::move(r));
    }
  }
  sqlite3_finalize(q);
  sqlite3_close(db);
  return rows;
}

Round RunRound(Writer& writer, const std::string& store, const std::string& seed, const std::string& scratch,
               int round) {
  Round r;
  CMessageDB& db = CMessageDB::Instance();
  // A fresh copy of the store with its history, under the signed-in client.
  db.Close();
  if (!CopyStore(seed, store) || !db.Load(platform::Utf8ToWide(store), kReader, false)) return r;
  CChatDlgMap& chats = CChatDlgMap::Instance();
  CChatDlg* chat = chats.OpenUserChatDlg(kWriter);
  CChatDlg* room = chats.OpenGroupChatDlg(kGroup);
  if (!chat || !room) return r;
  // Their history is in before the burst.
  Pump([] { return false; }, 300);

  LastArrival arrived(round);
  bool storeAsked = false, stored = false, chatShown = false, roomShown = false;
  Clock::time_point storedAt, shownAt;
  writer.Start(round);
  const bool finished = Pump(
      [&] {
        if (arrived.chat && arrived.room && !storeAsked) {
          storeAsked = true;
          db.Flush([&] {
            db.Flush([&] {
              storedAt = Clock::now();
              stored = true;
            });
          });
        }
        if (!chatShown) chatShown = Shows(chat, ChatText(round, kChats - 1));
        if (!roomShown) roomShown = Shows(room, RoomText(round, kRoomMessages - 1));
        if (chatShown && roomShown && shownAt == Clock::time_point()) shownAt = Clock::now();
        return writer.Done() && stored && chatShown && roomShown;
      },
      60000);
  if (!finished || writer.Failed()) return r;
  chats.CloseAllChatDlg();
  Pump([&] { return !chats.IsChatDlgOpen(CHAT_FRIEND, kWriter) && !chats.IsChatDlgOpen(CHAT_GROUP, kGroup); }, 5000);
  if (!WaitCommitted(db)) return r;
  const std::vector<Row> rows = RoundRows(store, round);
  if (static_cast<int>(rows.size()) != kBurst || !CopyStore(seed, scratch)) return r;
  r.eachMs = ReferenceStoreMs(scratch, rows, false);
  if (!CopyStore(seed, scratch)) return r;
  r.allMs = ReferenceStoreMs(scratch, rows, true);
  std::filesystem::remove(scratch);
  r.ok = r.eachMs >= 0 && r.allMs >= 0;
  r.storedMs = MsBetween(writer.lastPassed, storedAt);
  r.shownMs = MsBetween(writer.lastPassed, shownAt);
  r.firstToStoredMs = MsBetween(writer.firstSent, storedAt);
  return r;
}

constexpr char kStoreCostGoal[] = "store cost of one received message, 100,000 stored against 1,000";
constexpr char kStoredGoal[] = "burst of 200 messages with 100,000 stored, last stored after its arrival";
constexpr char kShownGoal[] = "burst of 200 messages with 100,000 stored, last shown after its arrival";

int Fail(const char* what) {
  std::fprintf(stderr, "message_burst_bench: %s\n", what);
  PrintGoalNoResult(kStoreCostGoal, "", "<=", kGoalRatio);
  PrintGoalNoResult(kStoredGoal, "ms", "<", kGoalMs);
  PrintGoalNoResult(kShownGoal, "ms", "<", kGoalMs);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  initializeMainThread();
  QTemporaryDir dir;
  if (!dir.isValid()) return Fail("no scratch folder");
  const std::string folder = dir.path().toStdString();

  // One message at a time, in memory where there is a memory file system: what the store's own
  // statements cost, which a disk's flush (the same for every message) would hide.
  QTemporaryDir memory(std::filesystem::is_directory("/dev/shm") ? "/dev/shm/message-burst-XXXXXX"
                                                                  : dir.filePath("cost-XXXXXX"));
  if (!memory.isValid()) return Fail("no scratch folder for the store cost");
  const std::string costFolder = memory.path().toStdString();
  std::printf("store cost measured in %s\n", costFolder.c_str());
  const std::vector<Cost> costs = MeasureCosts(CMessageDB::Instance(), costFolder);
  for (std::size_t size = 0; size < costs.size(); ++size) {
    const Cost& c = costs[size];
    const int history = kCostHistories[size];
    if (c.clientMs < 0 || c.pageMs < 0) return Fail("the store cost could not be measured");
    std::printf("%6d stored: one received message stored in %.3f ms (plain SQLite, same statements: %.3f ms, %.2fx);"
                " newest page of 20 in %.3f ms\n",
                history, c.clientMs, c.referenceMs, c.clientMs / c.referenceMs, c.pageMs);
  }
  std::printf("store cost, 100,000 against 1,000 stored: client %.2fx, plain SQLite %.2fx (medians of %d rounds of %d)\n\n",
              costs[1].clientMs / costs[0].clientMs, costs[1].referenceMs / costs[0].referenceMs, kCostRounds,
              kCostMessages);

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
  CMessageDB& db = CMessageDB::Instance();
  const std::string store = platform::WideToUtf8(CTVPathMgr::Instance().GetUserMessageDBPath());
  const std::string seed = folder + "/burst-seed.db", scratch = folder + "/sqlite-reference.db";
  // The store the client made at sign-in gives the schema of every round's store.
  if (!WaitCommitted(db)) return Fail("the message store did not answer");
  db.Close();
  if (!CopyStore(store, seed)) return Fail("cannot copy the message store");

  Writer writer(server);
  if (!writer.WaitReady()) return Fail("the writer did not sign in");
  // The room's occupants are known before the burst.
  Pump([] { return false; }, 500);

  int round = 0, seeded = 0;
  double stored100k = -1, shown100k = -1;
  for (int history : kHistories) {
    if (!Seed(seed, seeded, history)) return Fail("cannot fill the store's history");
    seeded = history;
    std::vector<double> stored, shown, firstToStored, each, all;
    for (int i = 0; i < kRounds; ++i) {
      const Round r = RunRound(writer, store, seed, scratch, ++round);
      if (!r.ok) return Fail("a burst did not arrive whole");
      std::printf("%6d stored, round %d: last stored %.0f ms, last shown %.0f ms after it passed the server;"
                  " first sent -> last stored %.0f ms; plain SQLite storing the same rows %.0f ms one by one,"
                  " %.0f ms in one transaction\n",
                  history, round, r.storedMs, r.shownMs, r.firstToStoredMs, r.eachMs, r.allMs);
      stored.push_back(r.storedMs);
      shown.push_back(r.shownMs);
      firstToStored.push_back(r.firstToStoredMs);
      each.push_back(r.eachMs);
      all.push_back(r.allMs);
    }
    std::printf("%6d stored, burst of %d (%d chats, then %d room messages), medians of %d: last stored %.0f ms and"
                " shown %.0f ms after its arrival; first sent -> last stored %.0f ms (%.0f messages/s); plain SQLite"
                " storing the same rows %.0f ms one by one, %.0f ms in one transaction\n\n",
                history, kBurst, kChats, kRoomMessages, kRounds, Median(stored), Median(shown), Median(firstToStored),
                kBurst * 1000.0 / Median(firstToStored), Median(each), Median(all));
    stored100k = Median(stored);
    shown100k = Median(shown);
  }
  PrintGoal(kStoreCostGoal, costs[1].clientMs / costs[0].clientMs, "", "<=", kGoalRatio);
  PrintGoal(kStoredGoal, stored100k, "ms", "<", kGoalMs);
  PrintGoal(kShownGoal, shown100k, "ms", "<", kGoalMs);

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
