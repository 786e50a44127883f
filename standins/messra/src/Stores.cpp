#include <sqlite3.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "UiPost.h"
#include "messra/MessageDB.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"
#include "runtime/CodeConversion.h"
#include "runtime/FileLogger.h"
#include "utilon/SqliteStore.h"

template class CSingleton<CMessageDB>;
template class CSingleton<CContactDB>;

namespace messra {

// One SQLite connection and the thread that uses it. Jobs run in the order queued; Close runs what
// is queued and then closes.
class StoreWorker {
 public:
  using Job = std::function<void(sqlite3*)>;

  ~StoreWorker() { Close(); }

  // A damaged store is moved aside and a fresh one made: an empty message
  // store is refilled from the server's archive at the next catch-up.
  bool Open(const std::u16string& path, const char* schema) {
    Close();
    const std::string setup = std::string("PRAGMA busy_timeout=2000;") + schema;
    m_db = utilon::OpenSqliteStore(platform::NativePath(path), SQLITE_OPEN_NOMUTEX, setup.c_str());
    if (!m_db) return false;
    m_path = path;
    m_lost = 0;
    m_failing = false;
    completeAt.clear();
    m_alive = std::make_shared<bool>(true);
    m_stop = false;
    m_thread = std::thread([this] { Loop(); });
    return true;
  }

  void Close() {
    if (!m_thread.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
    sqlite3_close_v2(m_db);
    m_db = nullptr;
    *m_alive = false;
  }

  bool IsOpen() const { return m_thread.joinable(); }

  // The worker running the current job (worker thread), else null.
  static StoreWorker* Current() { return t_current; }

  // A write of the current job failed (worker thread): the batch counts as lost. `reason` when SQLite
  // has none of its own.
  void Failed(int rc, const char* reason = nullptr) {
    ++m_lost;
    if (m_batchRc == SQLITE_OK) {
      m_batchRc = rc;
      m_reason = reason ? reason : sqlite3_errmsg(m_db);
    }
  }
  // Writes failed since the store opened (worker thread).
  std::uint64_t Lost() const { return m_lost; }
  // Per archive, Lost() when everything up to its stored position was known stored (worker thread).
  std::map<std::string, std::uint64_t> completeAt;

  // `fn` runs on the user-interface thread each time writes work again after failing.
  void OnWritableAgain(std::function<void()> fn) { m_onWritable = std::move(fn); }

  void Queue(Job job) {
    if (!IsOpen()) return;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_jobs.push_back(std::move(job));
    }
    m_wake.notify_all();
  }

  // `work` on the worker, then `done` with its result on the user-interface thread (dropped when
  // the store closed in between).
  template <class R>
  void Ask(std::function<R(sqlite3*)> work, std::function<void(const R&)> done) {
    if (!IsOpen()) return;
    const std::shared_ptr<bool> alive = m_alive;
    Queue([work = std::move(work), done = std::move(done), alive](sqlite3* db) {
      R result = work(db);
      PostToUi(alive, [done, result] { done(result); });
    });
  }

 private:
  void Loop() {
    for (;;) {
      std::deque<Job> jobs;
      {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_wake.wait(lock, [this] { return m_stop || !m_jobs.empty(); });
        jobs.swap(m_jobs);
        if (jobs.empty() && m_stop) return;
      }
      const int changes = sqlite3_total_changes(m_db);
      m_batchRc = SQLITE_OK;
      t_current = this;
      sqlite3_exec(m_db, "BEGIN", nullptr, nullptr, nullptr);
      for (Job& job : jobs) job(m_db);
      // A failed write may have ended the transaction already; a failed commit loses the whole batch.
      if (!sqlite3_get_autocommit(m_db)) {
        const int rc = sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) {
          Failed(rc);
          sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        }
      }
      t_current = nullptr;
      Settle(sqlite3_total_changes(m_db) > changes);
    }
  }

  // Told once when writes start failing, and once when they work again.
  void Settle(bool wrote) {
    if (m_batchRc != SQLITE_OK && !m_failing) {
      m_failing = true;
      FileLogger::Instance().Log(BaseLogger::kError, u"store %s cannot write (%d %s): %s", m_path.c_str(),
                                 m_batchRc, platform::Utf8ToWide(sqlite3_errstr(m_batchRc)).c_str(),
                                 platform::Utf8ToWide(m_reason).c_str());
    } else if (m_batchRc == SQLITE_OK && m_failing && wrote) {
      m_failing = false;
      FileLogger::Instance().Log(BaseLogger::kInfo, u"store %s writes again", m_path.c_str());
      PostToUi(m_alive, [this] {
        if (m_onWritable) m_onWritable();
      });
    }
  }

  static inline thread_local StoreWorker* t_current = nullptr;

  sqlite3* m_db = nullptr;
  std::thread m_thread;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<Job> m_jobs;
  bool m_stop = false;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(false);
  std::u16string m_path;
  std::function<void()> m_onWritable;  // user-interface thread
  // Worker thread.
  std::uint64_t m_lost = 0;
  bool m_failing = false;
  int m_batchRc = SQLITE_OK;
  std::string m_reason;
};

}  // namespace messra

namespace {

using messra::StoreWorker;

// A prepared statement with bound values; finalised at scope end.
class Stmt {
 public:
  Stmt(sqlite3* db, const char* sql) : m_db(db) { sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr); }
  ~Stmt() { sqlite3_finalize(m_stmt); }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  bool ok() const { return m_stmt != nullptr; }
  Stmt& Bind(int i, std::int64_t v) {
    sqlite3_bind_int64(m_stmt, i, v);
    return *this;
  }
  Stmt& Bind(int i, const std::string& v) {
    sqlite3_bind_text(m_stmt, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Stmt& Bind(int i, const std::u16string& v) { return Bind(i, CodeConversion::w2utf8(v)); }
  int Step() { return m_stmt ? sqlite3_step(m_stmt) : SQLITE_ERROR; }
  // A write: false, and the worker's batch counts as lost, when it did not go through.
  bool Write() {
    const int rc = m_stmt ? sqlite3_step(m_stmt) : sqlite3_errcode(m_db);
    if (rc == SQLITE_DONE || rc == SQLITE_ROW) return true;
    if (StoreWorker* w = StoreWorker::Current()) w->Failed(rc == SQLITE_OK ? SQLITE_ERROR : rc);
    return false;
  }
  std::int64_t Int(int c) const { return sqlite3_column_int64(m_stmt, c); }
  std::uint32_t U32(int c) const { return static_cast<std::uint32_t>(sqlite3_column_int64(m_stmt, c)); }
  std::string Text(int c) const {
    const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, c));
    return t ? std::string(t, static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, c))) : std::string();
  }
  std::u16string WText(int c) const { return CodeConversion::utf82w(Text(c)); }

 private:
  sqlite3* m_db;
  sqlite3_stmt* m_stmt = nullptr;
};

constexpr char kMessageSchema[] =
    "CREATE TABLE IF NOT EXISTS tb_message (id INTEGER PRIMARY KEY AUTOINCREMENT, kind INTEGER, peer INTEGER,"
    " fackey TEXT, sender INTEGER, role INTEGER, time INTEGER, content TEXT, json TEXT, self INTEGER,"
    " archive_id TEXT, local_id TEXT, confirm INTEGER);"
    "CREATE UNIQUE INDEX IF NOT EXISTS ix_message_archive ON tb_message(archive_id) WHERE archive_id <> '';"
    "CREATE INDEX IF NOT EXISTS ix_message_peer ON tb_message(kind, peer, fackey, time);"
    "CREATE INDEX IF NOT EXISTS ix_message_sender ON tb_message(sender, local_id) WHERE local_id <> '';"
    // A conversation's newest first, its unread, our own messages by the id they were sent with: each
    // received or sent message looks these up, so their cost must not grow with the history.
    "CREATE INDEX IF NOT EXISTS ix_message_history ON tb_message(kind, peer, time);"
    "CREATE INDEX IF NOT EXISTS ix_message_unread ON tb_message(kind, peer) WHERE confirm = 3;"
    "CREATE INDEX IF NOT EXISTS ix_message_own ON tb_message(local_id) WHERE self = 1;"
    "CREATE TABLE IF NOT EXISTS tb_archive (archive TEXT PRIMARY KEY, last_id TEXT);"
    "CREATE TABLE IF NOT EXISTS tb_verify (id INTEGER PRIMARY KEY AUTOINCREMENT, kind INTEGER, record BLOB);";

// The unread index holds the rows of this flag; queries name it as a literal so that they can use it.
static_assert(CONFIRM_UNREAD == 3);

constexpr char kContactSchema[] =
    "CREATE TABLE IF NOT EXISTS tb_recentcontact (type INTEGER, id INTEGER, msg_time INTEGER, msg TEXT,"
    " pin_time INTEGER, PRIMARY KEY(type, id));"
    "CREATE TABLE IF NOT EXISTS tb_gamefriendrecommend (uid INTEGER PRIMARY KEY, icon_id INTEGER, icon_file TEXT,"
    " nick TEXT, game_id INTEGER, role_name TEXT, sex INTEGER);";

// Stored texts are capped like everything a peer can make us hold.
constexpr std::size_t kMaxStoredText = 64 * 1024;

std::u16string Capped(const std::u16string& s) { return s.size() > kMaxStoredText ? s.substr(0, kMaxStoredText) : s; }

std::uint32_t U32Of(const ProtoValue& v, const char16_t* key) {
  const ProtoValue& x = v[key];
  return x.isInt() && x.integer() <= 0xFFFFFFFFu ? static_cast<std::uint32_t>(x.integer()) : 0;
}

}  // namespace

// ---- CMessageDB ----

CMessageDB::CMessageDB() : m_worker(std::make_unique<StoreWorker>()) {}
CMessageDB::~CMessageDB() { Close(); }

bool CMessageDB::Load(const std::u16string& path, std::uint32_t uid, bool) {
  if (!m_worker->Open(path, kMessageSchema)) return false;
  m_uid = uid;
  return true;
}

bool CMessageDB::Start() { return true; }  // the worker starts with the store
void CMessageDB::Close() { m_worker->Close(); }
bool CMessageDB::IsOpen() const { return m_worker->IsOpen(); }

void CMessageDB::ClearMaxMsgId() { m_maxMsgTime = 0; }

void CMessageDB::QueryMaxMsgId() {
  // Archive positions are read per catch-up (QueryLastArchiveId); nothing to cache.
}

void CMessageDB::QueryMaxMsgTime() {
  m_worker->Ask<std::uint32_t>(
      [](sqlite3* db) {
        Stmt q(db, "SELECT MAX(time) FROM tb_message");
        return q.Step() == SQLITE_ROW ? q.U32(0) : 0u;
      },
      [this](const std::uint32_t& t) { m_maxMsgTime = t; });
}

void CMessageDB::UpdateAllConfirmFlag() {
  m_worker->Queue([](sqlite3* db) {
    Stmt q(db, "UPDATE tb_message SET confirm = ? WHERE confirm = ?");
    q.Bind(1, CONFIRM_FAILED).Bind(2, CONFIRM_WAITING).Write();
  });
}

namespace {

enum class Saved { kNew, kHeld, kFailed };

bool IsArchived(sqlite3* db, const std::string& archiveId) {
  if (archiveId.empty()) return false;
  Stmt q(db, "SELECT 1 FROM tb_message WHERE archive_id = ? AND archive_id <> ''");
  return q.Bind(1, archiveId).Step() == SQLITE_ROW;
}

// `user`: the store's; an own friend message is recorded as sent by them, in the friend's conversation.
Saved InsertMessage(sqlite3* db, const im_message& m, std::uint8_t confirm, std::uint32_t user) {
  if (m.bSelf && !m.strLocalId.empty() && !m.strMsgId.empty()) {
    // The archived copy of a message this store holds from its sending: it only learns its id.
    Stmt u(db, "UPDATE OR IGNORE tb_message SET archive_id = ?, confirm = ? WHERE local_id = ? AND self = 1"
               " AND archive_id = ''");
    u.Bind(1, m.strMsgId).Bind(2, CONFIRM_DONE).Bind(3, m.strLocalId);
    if (!u.Write()) return Saved::kFailed;
    if (sqlite3_changes(db) > 0) return Saved::kHeld;
  }
  const bool friendKind = m.ui8Kind == MSG_KIND_FRIEND;
  const std::uint32_t peer = friendKind ? m.ui32Uid : m.ui32GrpId;
  const std::uint32_t sender = friendKind && m.bSelf ? user : m.ui32Uid;
  const std::u16string content = Capped(m.strContent);
  if (!m.strLocalId.empty()) {
    // A sender's resend is a copy with an archive id of its own: the same id and text from the same
    // sender in one conversation is one message.
    // Looked up by sender and id alone ("+" keeps the conversation's indexes out): a conversation
    // holds the whole history, a sender's id a row or two.
    Stmt s(db, "SELECT 1 FROM tb_message WHERE sender = ? AND local_id = ? AND local_id <> '' AND +kind = ?"
               " AND +peer = ? AND +fackey = ? AND self = ? AND content = ? LIMIT 1");
    s.Bind(1, sender).Bind(2, m.strLocalId).Bind(3, m.ui8Kind).Bind(4, peer).Bind(5, m.strFactionKey);
    s.Bind(6, m.bSelf ? 1 : 0).Bind(7, content);
    if (s.Step() == SQLITE_ROW) return Saved::kHeld;
  }
  // Only a copy of an archived message already held is skipped; whatever else refuses the row fails.
  Stmt q(db,
         "INSERT INTO tb_message (kind, peer, fackey, sender, role, time, content, json, self,"
         " archive_id, local_id, confirm) VALUES (?,?,?,?,?,?,?,?,?,?,?,?)"
         " ON CONFLICT (archive_id) WHERE archive_id <> '' DO NOTHING");
  // A message of ours still on its way is known by its local id until the server takes it.
  const bool pending = m.bSelf && confirm == CONFIRM_WAITING;
  const std::string archiveId = pending ? std::string() : m.strMsgId;
  const std::string localId = m.strLocalId.empty() && pending ? m.strMsgId : m.strLocalId;
  q.Bind(1, m.ui8Kind)
      .Bind(2, peer)
      .Bind(3, m.strFactionKey)
      .Bind(4, sender)
      .Bind(5, m.ui32RoleId)
      .Bind(6, m.ui32MsgTime)
      .Bind(7, content)
      .Bind(8, Capped(m.strJson))
      .Bind(9, m.bSelf ? 1 : 0)
      .Bind(10, archiveId)
      .Bind(11, localId)
      .Bind(12, confirm);
  if (!q.Write()) return Saved::kFailed;
  if (sqlite3_changes(db) > 0) return Saved::kNew;
  if (IsArchived(db, archiveId)) return Saved::kHeld;
  // Dropped without an error (a trigger of the file's own): lost like any refused write.
  if (StoreWorker* w = StoreWorker::Current()) w->Failed(SQLITE_CONSTRAINT, "the store dropped a message");
  return Saved::kFailed;
}

}  // namespace

void CMessageDB::SaveMessage(const im_message& m, std::uint8_t confirm) {
  m_worker->Queue([m, confirm, user = m_uid](sqlite3* db) { InsertMessage(db, m, confirm, user); });
}

void CMessageDB::SaveMessage(const im_message& m, std::uint8_t confirm, std::function<void(bool)> done) {
  m_worker->Ask<bool>(
      [m, confirm, user = m_uid](sqlite3* db) { return InsertMessage(db, m, confirm, user) != Saved::kHeld; },
      std::move(done));
}

void CMessageDB::ConfirmSent(const std::string& localId, const std::string& archiveId) {
  m_worker->Queue([localId, archiveId](sqlite3* db) {
    Stmt q(db, "UPDATE OR IGNORE tb_message SET confirm = ?, archive_id = ? WHERE local_id = ? AND self = 1");
    q.Bind(1, CONFIRM_DONE).Bind(2, archiveId).Bind(3, localId).Write();
  });
}

void CMessageDB::MarkSendFailed(const std::string& localId) {
  m_worker->Queue([localId](sqlite3* db) {
    Stmt q(db, "UPDATE tb_message SET confirm = ? WHERE local_id = ? AND self = 1");
    q.Bind(1, CONFIRM_FAILED).Bind(2, localId).Write();
  });
}

void CMessageDB::MarkRead(std::uint8_t kind, std::uint32_t id) {
  m_worker->Queue([kind, id](sqlite3* db) {
    Stmt q(db, "UPDATE tb_message SET confirm = ? WHERE kind = ? AND peer = ? AND confirm = 3");
    q.Bind(1, CONFIRM_DONE).Bind(2, kind).Bind(3, id).Write();
  });
}

void CMessageDB::QueryHistory(std::uint8_t kind, std::uint32_t id, const std::u16string& factionKey,
                              std::uint32_t beforeTime, unsigned int limit,
                              std::function<void(const std::vector<im_message>&)> done) {
  limit = std::min(limit, 1000u);
  m_worker->Ask<std::vector<im_message>>(
      [=](sqlite3* db) {
        std::vector<im_message> out;
        // A page walks the conversation's index back from `before`: its cost is the page, not the history.
        // A faction's rows are found by its key too, which that index does not order.
        const std::int64_t before = beforeTime ? beforeTime : std::int64_t{1} << 32;
        Stmt q(db, kind == MSG_KIND_FACTION
                       ? "SELECT kind, peer, fackey, sender, role, time, content, json, self, archive_id"
                         " FROM tb_message WHERE kind = ?1 AND (peer = ?2 OR (?3 <> '' AND fackey = ?3))"
                         " AND time < ?4 ORDER BY time DESC, id DESC LIMIT ?5"
                       : "SELECT kind, peer, fackey, sender, role, time, content, json, self, archive_id"
                         " FROM tb_message WHERE kind = ?1 AND peer = ?2 AND time < ?4"
                         " ORDER BY time DESC, id DESC LIMIT ?5");
        q.Bind(1, kind).Bind(2, kind == MSG_KIND_FACTION ? 0 : id).Bind(4, before).Bind(5, limit);
        if (kind == MSG_KIND_FACTION) q.Bind(3, factionKey);
        while (q.Step() == SQLITE_ROW) {
          im_message m;
          m.ui8Kind = static_cast<std::uint8_t>(q.Int(0));
          // A friend message's uid is the friend, whoever sent it, as it was saved.
          const bool friendKind = m.ui8Kind == MSG_KIND_FRIEND;
          m.ui32GrpId = friendKind ? 0 : q.U32(1);
          m.strFactionKey = q.WText(2);
          m.ui32Uid = friendKind ? q.U32(1) : q.U32(3);
          m.ui32RoleId = q.U32(4);
          m.ui32MsgTime = q.U32(5);
          m.strContent = q.WText(6);
          m.strJson = q.WText(7);
          m.bSelf = q.Int(8) != 0;
          m.strMsgId = q.Text(9);
          out.push_back(std::move(m));
        }
        std::reverse(out.begin(), out.end());
        return out;
      },
      std::move(done));
}

void CMessageDB::QueryLastArchiveIds(std::function<void(const std::map<std::string, std::string>&)> done) {
  QueryCatchUpStart([done](const std::map<std::string, std::string>& ids, std::uint64_t) { done(ids); });
}

void CMessageDB::QueryCatchUpStart(
    std::function<void(const std::map<std::string, std::string>&, std::uint64_t)> done) {
  using Start = std::pair<std::map<std::string, std::string>, std::uint64_t>;
  m_worker->Ask<Start>(
      [](sqlite3* db) {
        Start out;
        Stmt q(db, "SELECT archive, last_id FROM tb_archive");
        while (q.Step() == SQLITE_ROW) out.first[q.Text(0)] = q.Text(1);
        out.second = StoreWorker::Current()->Lost();
        return out;
      },
      [done](const Start& start) { done(start.first, start.second); });
}

namespace {

bool WritePosition(sqlite3* db, const std::string& archive, const std::string& id) {
  Stmt q(db, "INSERT OR REPLACE INTO tb_archive (archive, last_id) VALUES (?, ?)");
  return q.Bind(1, archive).Bind(2, id).Write();
}

}  // namespace

void CMessageDB::SetLastArchiveId(const std::string& archive, const std::string& id) {
  if (id.empty()) return;
  m_worker->Queue([archive, id](sqlite3* db) {
    // After a lost write only a catch-up from the stored position may move it.
    StoreWorker* w = StoreWorker::Current();
    if (w->Lost() > w->completeAt[archive]) return;
    WritePosition(db, archive, id);
  });
}

void CMessageDB::SetCaughtUpArchiveId(const std::string& archive, const std::string& id, std::uint64_t since) {
  if (id.empty()) return;
  m_worker->Queue([archive, id, since](sqlite3* db) {
    // Everything after the start position was stored only when no write failed since it was read.
    StoreWorker* w = StoreWorker::Current();
    if (w->Lost() != since || !WritePosition(db, archive, id)) return;
    w->completeAt[archive] = since;
  });
}

void CMessageDB::OnWritableAgain(std::function<void()> fn) { m_worker->OnWritableAgain(std::move(fn)); }

void CMessageDB::SaveVerifyMessage(int kind, const ProtoValue& record) {
  std::string bytes;
  if (!ProtoValue::Serialize(bytes, record) || bytes.size() > kMaxStoredText) return;
  m_worker->Queue([kind, bytes](sqlite3* db) {
    Stmt q(db, "INSERT INTO tb_verify (kind, record) VALUES (?, ?)");
    q.Bind(1, kind).Bind(2, bytes).Write();
  });
}

void CMessageDB::QueryVerifyMessages(std::function<void(const std::vector<ProtoValue>&)> done) {
  m_worker->Ask<std::vector<ProtoValue>>(
      [](sqlite3* db) {
        std::vector<ProtoValue> out;
        Stmt q(db, "SELECT record FROM tb_verify ORDER BY id");
        while (q.Step() == SQLITE_ROW) {
          ProtoValue v;
          if (ProtoValue::Deserialize(v, q.Text(0))) out.push_back(v);
        }
        return out;
      },
      std::move(done));
}

void CMessageDB::Flush(std::function<void()> done) {
  m_worker->Ask<int>([](sqlite3*) { return 0; }, [done](const int&) { done(); });
}

// ---- CContactDB ----

CContactDB::CContactDB() : m_worker(std::make_unique<StoreWorker>()), m_generation(std::make_shared<unsigned int>(0)) {}
CContactDB::~CContactDB() { Close(); }

bool CContactDB::Load(const std::u16string& path, IIMDBListener* listener) {
  ++*m_generation;
  if (!m_worker->Open(path, kContactSchema)) return false;
  m_listener = listener;
  return true;
}

bool CContactDB::Start() { return true; }

void CContactDB::Close() {
  ++*m_generation;
  m_listener = nullptr;
  m_worker->Close();
}

bool CContactDB::IsOpen() const { return m_worker->IsOpen(); }

void CContactDB::Deliver(unsigned int callType, const ProtoValue& rows, IIMDBListener* listener) {
  IIMDBListener* to = listener ? listener : m_listener;
  if (!to) return;
  ProtoValue result(ProtoValue::ObjectType);
  result[u"callType"] = callType;
  // The rows themselves, an owned copy: nothing for the listener to free.
  result[u"sqlResult"] = rows;
  to->OnDBResult(IMDB_QUERY_RESULT, result);
}

void CContactDB::QueryAllRecentContact(IIMDBListener* listener) {
  const std::shared_ptr<unsigned int> generation = m_generation;
  const unsigned int asked = *generation;
  m_worker->Ask<ProtoValue>(
      [](sqlite3* db) {
        ProtoValue rows(ProtoValue::ArrayType);
        Stmt q(db, "SELECT type, id, msg_time, msg, pin_time FROM tb_recentcontact ORDER BY pin_time DESC, msg_time DESC");
        while (q.Step() == SQLITE_ROW) {
          ProtoValue r(ProtoValue::ObjectType);
          r[u"ui8Type"] = static_cast<unsigned int>(q.Int(0) & 0xFF);
          r[u"ui32Id"] = q.U32(1);
          r[u"ui32MsgTime"] = q.U32(2);
          r[u"strMsg"] = q.WText(3);
          r[u"ui32PinTime"] = q.U32(4);
          rows.append(r);
        }
        return rows;
      },
      [this, generation, asked, listener](const ProtoValue& rows) {
        if (*generation == asked) Deliver(IMDB_CALL_RECENT_CONTACTS, rows, listener);
      });
}

void CContactDB::QueryAllGameFrinedRecommend(IIMDBListener* listener) {
  const std::shared_ptr<unsigned int> generation = m_generation;
  const unsigned int asked = *generation;
  m_worker->Ask<ProtoValue>(
      [](sqlite3* db) {
        ProtoValue rows(ProtoValue::ArrayType);
        Stmt q(db, "SELECT uid, icon_id, icon_file, nick, game_id, role_name, sex FROM tb_gamefriendrecommend");
        while (q.Step() == SQLITE_ROW) {
          ProtoValue r(ProtoValue::ObjectType);
          r[u"ui32Uid"] = q.U32(0);
          r[u"ui16IconId"] = static_cast<unsigned int>(q.Int(1) & 0xFFFF);
          r[u"strIconFile"] = q.WText(2);
          r[u"strNick"] = q.WText(3);
          r[u"ui32GameId"] = q.U32(4);
          r[u"strRoleName"] = q.WText(5);
          r[u"ui8Sex"] = static_cast<unsigned int>(q.Int(6) & 0xFF);
          rows.append(r);
        }
        return rows;
      },
      [this, generation, asked, listener](const ProtoValue& rows) {
        if (*generation == asked) Deliver(IMDB_CALL_GAME_FRIEND_RECOMMENDS, rows, listener);
      });
}

void CContactDB::InsertRecentContact(const tb_recentcontact& row) {
  tb_recentcontact r = row;
  r.strMsg = Capped(r.strMsg);
  m_worker->Queue([r](sqlite3* db) {
    Stmt q(db, "INSERT OR REPLACE INTO tb_recentcontact (type, id, msg_time, msg, pin_time) VALUES (?,?,?,?,?)");
    q.Bind(1, r.ui8Type).Bind(2, r.ui32Id).Bind(3, r.ui32MsgTime).Bind(4, r.strMsg).Bind(5, r.ui32PinTime).Step();
  });
}

void CContactDB::UpdateRecentContact(std::uint8_t type, std::uint32_t id, const ProtoValue& data) {
  const bool hasTime = data[u"ui32MsgTime"].isInt(), hasMsg = data[u"strMsg"].isString(),
             hasPin = data[u"ui32PinTime"].isInt();
  if (!hasTime && !hasMsg && !hasPin) return;
  const std::uint32_t time = U32Of(data, u"ui32MsgTime"), pin = U32Of(data, u"ui32PinTime");
  const std::u16string msg = hasMsg ? Capped(data[u"strMsg"].string()) : std::u16string();
  m_worker->Queue([=](sqlite3* db) {
    // Fixed statement; absent keys keep their column.
    Stmt q(db,
           "UPDATE tb_recentcontact SET msg_time = CASE WHEN ? THEN ? ELSE msg_time END,"
           " msg = CASE WHEN ? THEN ? ELSE msg END, pin_time = CASE WHEN ? THEN ? ELSE pin_time END"
           " WHERE type = ? AND id = ?");
    q.Bind(1, hasTime).Bind(2, time).Bind(3, hasMsg).Bind(4, msg).Bind(5, hasPin).Bind(6, pin);
    q.Bind(7, type).Bind(8, id).Step();
  });
}

void CContactDB::DeleteRecentContact(std::uint8_t type, std::uint32_t id) {
  m_worker->Queue([=](sqlite3* db) {
    Stmt q(db, "DELETE FROM tb_recentcontact WHERE type = ? AND id = ?");
    q.Bind(1, type).Bind(2, id).Step();
  });
}

void CContactDB::InsertGameFrinedRecommend(const tb_gamefriendrecommend& row) {
  m_worker->Queue([row](sqlite3* db) {
    Stmt q(db,
           "INSERT OR REPLACE INTO tb_gamefriendrecommend (uid, icon_id, icon_file, nick, game_id, role_name, sex)"
           " VALUES (?,?,?,?,?,?,?)");
    q.Bind(1, row.ui32Uid).Bind(2, row.ui16IconId).Bind(3, Capped(row.strIconFile)).Bind(4, Capped(row.strNick));
    q.Bind(5, row.ui32GameId).Bind(6, Capped(row.strRoleName)).Bind(7, row.ui8Sex).Step();
  });
}

void CContactDB::UpdateGameFrinedRecommend(std::uint32_t uid, const ProtoValue& data) {
  // Read, merge and write back on the worker, so absent keys keep their values.
  m_worker->Queue([uid, data](sqlite3* db) {
    Stmt r(db, "SELECT icon_id, icon_file, nick, game_id, role_name, sex FROM tb_gamefriendrecommend WHERE uid = ?");
    r.Bind(1, uid);
    if (r.Step() != SQLITE_ROW) return;
    tb_gamefriendrecommend row{uid, static_cast<std::uint16_t>(r.Int(0)), r.WText(1), r.WText(2), r.U32(3), r.WText(4),
                               static_cast<std::uint8_t>(r.Int(5))};
    if (data[u"ui16IconId"].isInt()) row.ui16IconId = static_cast<std::uint16_t>(data[u"ui16IconId"].integer());
    if (data[u"strIconFile"].isString()) row.strIconFile = Capped(data[u"strIconFile"].string());
    if (data[u"strNick"].isString()) row.strNick = Capped(data[u"strNick"].string());
    if (data[u"ui32GameId"].isInt()) row.ui32GameId = U32Of(data, u"ui32GameId");
    if (data[u"strRoleName"].isString()) row.strRoleName = Capped(data[u"strRoleName"].string());
    if (data[u"ui8Sex"].isInt()) row.ui8Sex = static_cast<std::uint8_t>(data[u"ui8Sex"].integer());
    Stmt w(db,
           "UPDATE tb_gamefriendrecommend SET icon_id = ?, icon_file = ?, nick = ?, game_id = ?, role_name = ?,"
           " sex = ? WHERE uid = ?");
    w.Bind(1, row.ui16IconId).Bind(2, row.strIconFile).Bind(3, row.strNick).Bind(4, row.ui32GameId);
    w.Bind(5, row.strRoleName).Bind(6, row.ui8Sex).Bind(7, uid).Step();
  });
}

void CContactDB::DeleteGameFrinedRecommend(std::uint32_t uid) {
  m_worker->Queue([uid](sqlite3* db) {
    Stmt q(db, "DELETE FROM tb_gamefriendrecommend WHERE uid = ?");
    q.Bind(1, uid).Step();
  });
}

void CContactDB::Flush(std::function<void()> done) {
  m_worker->Ask<int>([](sqlite3*) { return 0; }, [done](const int&) { done(); });
}
