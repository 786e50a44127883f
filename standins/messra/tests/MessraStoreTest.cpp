// The message store against what happens to it: a disk that fills up and empties again, copies of
// one message sent again, messages with nothing to show. A plain protocol session plays the friend.

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <filesystem>
#include <fstream>

#include "MessraTalkEnv.h"
#include "runtime/FileLogger.h"

namespace messratest {
namespace {

// SQLite's own file layer, with writes under one folder answered as a full disk gives them.
class FullDisk {
 public:
  // Installed once as the process's default; watches nothing until Fill.
  static void Install() {
    if (s_base) return;
    s_base = sqlite3_vfs_find(nullptr);
    s_vfs = *s_base;
    s_vfs.zName = "full-disk";
    s_vfs.szOsFile = static_cast<int>(sizeof(File)) + s_base->szOsFile;
    s_vfs.xOpen = &Open;
    sqlite3_vfs_register(&s_vfs, 1);
  }
  static void Fill(const std::string& folder) {
    std::lock_guard<std::mutex> lock(s_mutex);
    s_full = folder + "/";
  }
  static void Free() {
    std::lock_guard<std::mutex> lock(s_mutex);
    s_full.clear();
  }

 private:
  struct File {
    sqlite3_file base;
    std::string* name;
    sqlite3_file* Real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
  };
  static sqlite3_file* R(sqlite3_file* f) { return reinterpret_cast<File*>(f)->Real(); }
  static bool IsFull(sqlite3_file* f) {
    std::lock_guard<std::mutex> lock(s_mutex);
    const std::string& name = *reinterpret_cast<File*>(f)->name;
    return !s_full.empty() && name.rfind(s_full, 0) == 0;
  }

  static int Open(sqlite3_vfs*, const char* name, sqlite3_file* f, int flags, int* out) {
    File* file = reinterpret_cast<File*>(f);
    file->base.pMethods = nullptr;
    const int rc = s_base->xOpen(s_base, name, file->Real(), flags, out);
    if (file->Real()->pMethods) {
      file->name = new std::string(name ? name : "");
      file->base.pMethods = &kMethods;
    }
    return rc;
  }
  static int Close(sqlite3_file* f) {
    delete reinterpret_cast<File*>(f)->name;
    return R(f)->pMethods->xClose(R(f));
  }
  static int Write(sqlite3_file* f, const void* p, int n, sqlite3_int64 at) {
    return IsFull(f) ? SQLITE_FULL : R(f)->pMethods->xWrite(R(f), p, n, at);
  }

  static const sqlite3_io_methods kMethods;
  static inline sqlite3_vfs* s_base = nullptr;
  static inline sqlite3_vfs s_vfs{};
  static inline std::mutex s_mutex;
  static inline std::string s_full;
};

const sqlite3_io_methods FullDisk::kMethods = {
    3,
    &FullDisk::Close,
    [](sqlite3_file* f, void* p, int n, sqlite3_int64 at) { return R(f)->pMethods->xRead(R(f), p, n, at); },
    &FullDisk::Write,
    [](sqlite3_file* f, sqlite3_int64 size) { return R(f)->pMethods->xTruncate(R(f), size); },
    [](sqlite3_file* f, int flags) { return R(f)->pMethods->xSync(R(f), flags); },
    [](sqlite3_file* f, sqlite3_int64* size) { return R(f)->pMethods->xFileSize(R(f), size); },
    [](sqlite3_file* f, int lock) { return R(f)->pMethods->xLock(R(f), lock); },
    [](sqlite3_file* f, int lock) { return R(f)->pMethods->xUnlock(R(f), lock); },
    [](sqlite3_file* f, int* out) { return R(f)->pMethods->xCheckReservedLock(R(f), out); },
    [](sqlite3_file* f, int op, void* arg) { return R(f)->pMethods->xFileControl(R(f), op, arg); },
    [](sqlite3_file* f) { return R(f)->pMethods->xSectorSize(R(f)); },
    [](sqlite3_file* f) { return R(f)->pMethods->xDeviceCharacteristics(R(f)); },
    [](sqlite3_file* f, int page, int size, int extend, void volatile** out) {
      return R(f)->pMethods->xShmMap(R(f), page, size, extend, out);
    },
    [](sqlite3_file* f, int offset, int n, int flags) { return R(f)->pMethods->xShmLock(R(f), offset, n, flags); },
    [](sqlite3_file* f) { R(f)->pMethods->xShmBarrier(R(f)); },
    [](sqlite3_file* f, int remove) { return R(f)->pMethods->xShmUnmap(R(f), remove); },
    [](sqlite3_file* f, sqlite3_int64 at, int n, void** out) { return R(f)->pMethods->xFetch(R(f), at, n, out); },
    [](sqlite3_file* f, sqlite3_int64 at, void* p) { return R(f)->pMethods->xUnfetch(R(f), at, p); },
};

class MessraStore : public TalkSuite {
 protected:
  // The own archive's stored position.
  static std::string Position(Client& c) {
    std::string at;
    bool done = false;
    c.session().MessageDB().QueryLastArchiveIds([&](const std::map<std::string, std::string>& ids) {
      const auto it = ids.find("");
      at = it == ids.end() ? std::string() : it->second;
      done = true;
    });
    EXPECT_TRUE(WaitUntil([&] { return done; }));
    return at;
  }
  static void Flush(Client& c) {
    bool done = false;
    c.session().MessageDB().Flush([&] { done = true; });
    ASSERT_TRUE(WaitUntil([&] { return done; }));
  }
};

// Copies the bodies of the friend messages a client is shown (the record lives during the call only).
struct Shown {
  explicit Shown(Client& c) : m_hook(c, [this](const Event& e) {
    if ((e.id == IMEVT_FRIEND_MSG || e.id == IMEVT_FRIEND_OFFLINE_MSG) && e.p2)
      got.push_back(reinterpret_cast<const im_message*>(e.p2)->strContent);
  }) {}
  int Count(const std::u16string& text) const { return static_cast<int>(std::count(got.begin(), got.end(), text)); }
  std::vector<std::u16string> got;

 private:
  EventHook m_hook;  // after what it fills, so it goes first
};

std::string ReadLog(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::u16string text;
  for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
    text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8));
  return CodeConversion::w2utf8(text);
}

std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST_F(MessraStore, MessagesThatArriveWhileTheDiskIsFullComeBackOnceItWritesAgainOrAtTheNextSignIn) {
  FullDisk::Install();
  const std::string dir = dataDir() + "/hank-full";
  const std::string log = dataDir() + "/full.log";
  ASSERT_TRUE(FileLogger::Instance().Open(W(log)));
  FileLogger::Instance().AttachLayout(new LogLayout(0, true));
  messra_xmpp::XmppSync gina(PlainOptions(server()));
  ASSERT_TRUE(gina.Login("gina", messra_server::World::Digest("gina-pw"), "full"));
  auto say = [&](const std::string& text) {
    gina.Send("<message type='chat' to='" + Jid("hank") + "'><body>" + text + "</body></message>");
    gina.Pump(20);
  };

  auto hank = std::make_unique<Client>(server(), "full");
  auto shown = std::make_unique<Shown>(*hank);
  ASSERT_TRUE(hank->LoginAndWait("hank", "hank-pw"));
  OpenStores(*hank, "hank-full");
  ASSERT_TRUE(hank->main().AddFriendChatOffMsg());
  ASSERT_TRUE(WaitUntil([&] { return !Position(*hank).empty(); }));
  say("before");
  ASSERT_TRUE(WaitUntil([&] { return Stored(*hank, kGina)[u"before"] == 1; }));
  ASSERT_TRUE(WaitUntil([&] { return Position(*hank)[0] != '@'; }));
  const std::string before = Position(*hank);

  // The disk fills: what arrives is shown but not stored, and the position stays.
  FullDisk::Fill(dir);
  for (const char* text : {"full 1", "full 2", "full 3"}) say(text);
  ASSERT_TRUE(WaitUntil([&] { return shown->Count(u"full 3") == 1; }));
  Flush(*hank);
  EXPECT_EQ(Position(*hank), before);
  const std::string failed = ReadLog(log);
  EXPECT_EQ(Occurrences(failed, "cannot write"), 1u) << failed;
  EXPECT_NE(failed.find("database or disk is full"), std::string::npos) << failed;

  // Space is back: the next message is stored, and the ones missed come back from the archive,
  // shown once.
  FullDisk::Free();
  say("space again");
  ASSERT_TRUE(WaitUntil([&] {
    const auto stored = Stored(*hank, kGina);
    return stored.count(u"full 1") && stored.count(u"full 3") && stored.count(u"space again");
  }));
  for (const auto& [text, n] : Stored(*hank, kGina)) EXPECT_EQ(n, 1) << CodeConversion::w2utf8(text);
  for (const char16_t* text : {u"full 1", u"full 2", u"full 3", u"space again"})
    EXPECT_EQ(shown->Count(text), 1) << CodeConversion::w2utf8(text);
  ASSERT_TRUE(WaitUntil([&] { return Position(*hank) != before; }));
  EXPECT_EQ(Occurrences(ReadLog(log), "writes again"), 1u);

  // Full again, and nothing written until the client has gone: the next sign-in brings them.
  FullDisk::Fill(dir);
  say("full again");
  ASSERT_TRUE(WaitUntil([&] { return shown->Count(u"full again") == 1; }));
  Flush(*hank);
  hank->session().MessageDB().Close();
  shown.reset();
  hank.reset();
  FullDisk::Free();
  Client again(server(), "full-b");
  Shown shownAgain(again);
  ASSERT_TRUE(again.LoginAndWait("hank", "hank-pw"));
  OpenStores(again, "hank-full");
  ASSERT_TRUE(again.main().AddFriendChatOffMsg());
  ASSERT_TRUE(WaitUntil([&] { return Stored(again, kGina).count(u"full again") > 0; }));
  EXPECT_EQ(shownAgain.Count(u"full again"), 1);
  for (const auto& [text, n] : Stored(again, kGina)) EXPECT_EQ(n, 1) << CodeConversion::w2utf8(text);
  FileLogger::Instance().AttachLayout(nullptr);
}

// A stranger's message waits for the stranger's profile before it goes to the store; the catch-up
// that brought it ends meanwhile. Its end position must wait for that save, and not be taken when the
// save fails. Only the stranger's rows are refused (a trigger), so that the position itself could be
// written: a full disk would refuse it as well and hide the order.
TEST_F(MessraStore, ACatchUpEndsAtItsPositionOnlyOnceAMessageWaitingForItsSenderIsStored) {
  messra_xmpp::XmppSync gina(PlainOptions(server()));
  ASSERT_TRUE(gina.Login("gina", messra_server::World::Digest("gina-pw"), "wait"));
  const std::string store = dataDir() + "/hank-wait/message.db";
  auto hank = std::make_unique<Client>(server(), "wait");
  ASSERT_TRUE(hank->LoginAndWait("hank", "hank-pw"));
  OpenStores(*hank, "hank-wait");
  ASSERT_TRUE(hank->main().AddFriendChatOffMsg());
  ASSERT_TRUE(WaitUntil([&] { return !Position(*hank).empty(); }));
  gina.Send("<message type='chat' to='" + Jid("hank") + "'><body>known</body></message>");
  gina.Pump(20);
  ASSERT_TRUE(WaitUntil([&] { return Stored(*hank, kGina)[u"known"] == 1; }));
  ASSERT_TRUE(WaitUntil([&] { return Position(*hank)[0] != '@'; }));
  const std::string before = Position(*hank);
  hank->session().MessageDB().Close();
  hank.reset();

  // While the client is away another of hank's devices takes jack's message: it is not kept for the
  // client, only archived, so the catch-up is the first the client hears of jack.
  messra_xmpp::XmppSync phone(PlainOptions(server()));
  ASSERT_TRUE(phone.Login("hank", messra_server::World::Digest("hank-pw"), "phone"));
  phone.Send("<presence/>");
  phone.Pump(50);
  messra_xmpp::XmppSync jack(PlainOptions(server()));
  ASSERT_TRUE(jack.Login("jack", messra_server::World::Digest("jack-pw"), "wait"));
  jack.Send("<message type='chat' to='" + Jid("hank") + "' id='j-1'><body>stranger</body></message>");
  jack.Pump(50);
  phone.Pump(50);

  auto run = [&](sqlite3* db, const char* sql) { EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql; };
  auto onStore = [&](const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(store.c_str(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    run(db, sql);
    sqlite3_close(db);
  };
  onStore("CREATE TRIGGER refuse_jack BEFORE INSERT ON tb_message WHEN NEW.sender = 20004"
          " BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END");
  hank = std::make_unique<Client>(server(), "wait-b");
  Shown shown(*hank);
  ASSERT_TRUE(hank->LoginAndWait("hank", "hank-pw"));
  OpenStores(*hank, "hank-wait");
  ASSERT_TRUE(hank->main().AddFriendChatOffMsg());
  ASSERT_TRUE(WaitUntil([&] { return shown.Count(u"stranger") == 1; }));
  Flush(*hank);
  EXPECT_EQ(Stored(*hank, kJack).count(u"stranger"), 0u);
  EXPECT_EQ(Position(*hank), before);

  // Writing works again: the next catch-up starts before it and stores it.
  onStore("DROP TRIGGER refuse_jack");
  ASSERT_TRUE(hank->main().AddFriendChatOffMsg());
  ASSERT_TRUE(WaitUntil([&] { return Stored(*hank, kJack).count(u"stranger") > 0; }));
  ASSERT_TRUE(WaitUntil([&] { return Position(*hank) != before; }));
  EXPECT_EQ(Stored(*hank, kJack)[u"stranger"], 1);
  hank->session().MessageDB().Close();
}

// Rows the store refuses although the disk has room, by rules of a later version it does not show
// in its columns. A refused message is a lost write like any other: logged, the position stays, and
// it comes back from the archive once the store takes writes again; never read as held already.
TEST_F(MessraStore, AMessageTheStoreRefusesIsLoggedAndComesBackOnceItTakesWritesAgain) {
  struct Case {
    const char* name;
    const char* refuse;
    const char* allow;
  };
  const Case cases[] = {
      {"a check on its rows", "ALTER TABLE tb_message ADD COLUMN later INTEGER CHECK (content NOT LIKE 'refused%')",
       "ALTER TABLE tb_message DROP COLUMN later"},
      {"a trigger that drops the row",
       "CREATE TRIGGER drop_refused BEFORE INSERT ON tb_message WHEN NEW.content LIKE 'refused%'"
       " BEGIN SELECT RAISE(IGNORE); END",
       "DROP TRIGGER drop_refused"},
  };
  messra_xmpp::XmppSync gina(PlainOptions(server()));
  ASSERT_TRUE(gina.Login("gina", messra_server::World::Digest("gina-pw"), "refuse"));
  auto say = [&](const std::string& text) {
    gina.Send("<message type='chat' to='" + Jid("hank") + "'><body>" + text + "</body></message>");
    gina.Pump(20);
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const std::string name = "hank-refuse-" + std::to_string(i), tag = " " + std::to_string(i);
    const std::string store = dataDir() + "/" + name + "/message.db", log = dataDir() + "/" + name + ".log";
    ASSERT_TRUE(FileLogger::Instance().Open(W(log)));
    FileLogger::Instance().AttachLayout(new LogLayout(0, true));
    auto onStore = [&](const char* sql) {
      sqlite3* db = nullptr;
      ASSERT_EQ(sqlite3_open(store.c_str(), &db), SQLITE_OK);
      sqlite3_busy_timeout(db, 5000);
      EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
      sqlite3_close(db);
    };

    Client hank(server(), "refuse" + tag.substr(1));
    Shown shown(hank);
    ASSERT_TRUE(hank.LoginAndWait("hank", "hank-pw"));
    OpenStores(hank, name);
    ASSERT_TRUE(hank.main().AddFriendChatOffMsg());
    ASSERT_TRUE(WaitUntil([&] { return !Position(hank).empty(); }));
    say("kept" + tag);
    ASSERT_TRUE(WaitUntil([&] { return Stored(hank, kGina).count(W("kept" + tag)) > 0; }));
    ASSERT_TRUE(WaitUntil([&] { return Position(hank)[0] != '@'; }));
    const std::string before = Position(hank);

    onStore(c.refuse);
    say("refused" + tag);
    ASSERT_TRUE(WaitUntil([&] { return shown.Count(W("refused" + tag)) == 1; }));
    Flush(hank);
    EXPECT_EQ(Stored(hank, kGina).count(W("refused" + tag)), 0u);
    EXPECT_EQ(Position(hank), before);
    EXPECT_EQ(Occurrences(ReadLog(log), "cannot write"), 1u) << ReadLog(log);

    onStore(c.allow);
    say("allowed" + tag);
    ASSERT_TRUE(WaitUntil([&] {
      const auto stored = Stored(hank, kGina);
      return stored.count(W("refused" + tag)) && stored.count(W("allowed" + tag));
    }));
    for (const auto& [text, n] : Stored(hank, kGina)) EXPECT_EQ(n, 1) << CodeConversion::w2utf8(text);
    EXPECT_EQ(shown.Count(W("refused" + tag)), 1);
    hank.session().MessageDB().Close();
    FileLogger::Instance().AttachLayout(nullptr);
  }
}

// A store of a later version whose messages have a column we cannot fill takes none of ours: it is
// moved aside, and a fresh one is filled from the archive.
TEST_F(MessraStore, AStoreWithAColumnWeCannotFillIsMovedAsideAndRefilledFromTheArchive) {
  const std::string dir = dataDir() + "/hank-later";
  std::filesystem::create_directories(dir);
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir + "/message.db").c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db,
                           "CREATE TABLE tb_message (id INTEGER PRIMARY KEY AUTOINCREMENT, kind INTEGER, peer INTEGER,"
                           " fackey TEXT, sender INTEGER, role INTEGER, time INTEGER, content TEXT, json TEXT,"
                           " self INTEGER, archive_id TEXT, local_id TEXT, confirm INTEGER, signature TEXT NOT NULL);"
                           "CREATE TABLE tb_archive (archive TEXT PRIMARY KEY, last_id TEXT);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }
  messra_xmpp::XmppSync gina(PlainOptions(server()));
  ASSERT_TRUE(gina.Login("gina", messra_server::World::Digest("gina-pw"), "later"));
  // While hank is away: only the archive has them once a catch-up asks.
  for (const char* text : {"later 1", "later 2", "later 3"})
    gina.Send("<message type='chat' to='" + Jid("hank") + "'><body>" + text + "</body></message>");
  gina.Pump(50);

  Client hank(server(), "later");
  ASSERT_TRUE(hank.LoginAndWait("hank", "hank-pw"));
  OpenStores(hank, "hank-later");
  ASSERT_TRUE(hank.main().AddFriendChatOffMsg());
  gina.Send("<message type='chat' to='" + Jid("hank") + "'><body>later live</body></message>");
  gina.Pump(20);
  ASSERT_TRUE(WaitUntil([&] {
    const auto stored = Stored(hank, kGina);
    return stored.count(u"later 1") && stored.count(u"later 3") && stored.count(u"later live");
  }));
  for (const char16_t* text : {u"later 1", u"later 2", u"later 3", u"later live"})
    EXPECT_EQ(Stored(hank, kGina)[text], 1) << CodeConversion::w2utf8(text);
  bool aside = false;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    aside = aside || e.path().filename().string().rfind("message.db.damaged-", 0) == 0;
  EXPECT_TRUE(aside);
  hank.session().MessageDB().Close();
}

TEST_F(MessraStore, ACopySentAgainIsShownAndStoredOnceAndABlankMessageNotAtAll) {
  messra_xmpp::XmppSync gina(PlainOptions(server()));
  ASSERT_TRUE(gina.Login("gina", messra_server::World::Digest("gina-pw"), "resend"));
  auto iris = std::make_unique<Client>(server(), "resend");
  auto shown = std::make_unique<Shown>(*iris);
  ASSERT_TRUE(iris->LoginAndWait("iris", "iris-pw"));
  OpenStores(*iris, "iris-resend");
  ASSERT_TRUE(iris->main().AddFriendChatOffMsg());
  ASSERT_TRUE(WaitUntil([&] { return !Position(*iris).empty(); }));

  // Each stanza goes through the server, which gives every copy an archive id of its own.
  struct Case {
    const char* name;
    std::vector<std::string> stanzas;  // what goes after "<message type='chat' to=... "
    std::u16string text;
    int times;  // shown and stored
  };
  const std::string origin = "<origin-id xmlns='urn:xmpp:sid:0' id='o-1'/>";
  const std::vector<Case> cases = {
      {"resent with its id", {"id='r-1'><body>twice</body>", "id='r-1'><body>twice</body>"}, u"twice", 1},
      {"resent with its origin id", {"id='a'><body>origin</body>" + origin, "id='b'><body>origin</body>" + origin},
       u"origin", 1},
      {"an id used again for another text", {"id='r-2'><body>first</body>", "id='r-2'><body>second</body>"},
       u"second", 1},
      {"no id", {"><body>plain</body>", "><body>plain</body>"}, u"plain", 2},
      {"empty", {"id='e-1'><body></body>"}, u"", 0},
      {"blank", {"id='e-2'><body> \t\n\u3000\u00a0</body>"}, u" \t\n\u3000\u00a0", 0},
  };
  for (const Case& c : cases)
    for (const std::string& stanza : c.stanzas) {
      gina.Send("<message type='chat' to='" + Jid("iris") + "' " + stanza + "</message>");
      gina.Pump(20);
    }
  gina.Send("<message type='chat' to='" + Jid("iris") + "' id='end'><body>end</body></message>");
  gina.Pump(20);
  ASSERT_TRUE(WaitUntil([&] { return shown->Count(u"end") == 1; }));
  Flush(*iris);
  auto check = [&](Client& c, const Shown& s) {
    const auto stored = Stored(c, kGina);
    for (const Case& k : cases) {
      EXPECT_EQ(s.Count(k.text), k.times) << k.name;
      const auto it = stored.find(k.text);
      EXPECT_EQ(it == stored.end() ? 0 : it->second, k.times) << k.name;
    }
    EXPECT_EQ(stored.count(u"first"), 1u);
  };
  check(*iris, *shown);

  // The next sign-in catches the archived copies up again from the start: still once each.
  iris->session().MessageDB().Close();
  shown.reset();
  iris.reset();
  // Forget the position so that every copy comes from the archive once more.
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dataDir() + "/iris-resend/message.db").c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "DELETE FROM tb_archive", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  Client again(server(), "resend-b");
  Shown shownAgain(again);
  ASSERT_TRUE(again.LoginAndWait("iris", "iris-pw"));
  OpenStores(again, "iris-resend");
  ASSERT_TRUE(again.main().AddFriendChatOffMsg());
  ASSERT_TRUE(WaitUntil([&] { return !Position(again).empty(); }));
  Flush(again);
  const auto stored = Stored(again, kGina);
  for (const Case& k : cases) {
    const auto it = stored.find(k.text);
    EXPECT_EQ(it == stored.end() ? 0 : it->second, k.times) << k.name;
  }
}


// An own friend message is the user's in the store, whether sent here or caught up from the archive
// after another device sent it; it stays in the friend's conversation, which is how its readers find it.
TEST_F(MessraStore, AnOwnFriendMessageIsStoredAsTheUsersInTheFriendsConversation) {
  const std::string store = dataDir() + "/iris-own/message.db";
  auto iris = std::make_unique<Client>(server(), "own");
  ASSERT_TRUE(iris->LoginAndWait("iris", "iris-pw"));
  OpenStores(*iris, "iris-own");
  ASSERT_TRUE(iris->main().AddFriendChatOffMsg());
  ASSERT_TRUE(WaitUntil([&] { return !Position(*iris).empty(); }));

  struct Case {
    const char* name;
    std::u16string text;
  };
  const Case cases[] = {{"sent here", u"sent here"}, {"sent from another device", u"sent from the phone"}};
  ASSERT_TRUE(iris->main().SendFriendMsg(kGina, cases[0].text, u""));
  messra_xmpp::XmppSync phone(PlainOptions(server()));
  ASSERT_TRUE(phone.Login("iris", messra_server::World::Digest("iris-pw"), "phone"));
  phone.Send("<message type='chat' to='" + Jid("gina") + "' id='p-1'><body>sent from the phone</body></message>");
  phone.Pump(50);
  ASSERT_TRUE(iris->main().AddFriendChatOffMsg());
  ASSERT_TRUE(WaitUntilStored(*iris, kGina, {cases[0].text, cases[1].text}));
  std::vector<im_message> history;
  bool answered = false;
  ASSERT_TRUE(iris->main().QueryChatHistory(MSG_KIND_FRIEND, kGina, 0, 10, [&](const std::vector<im_message>& h) {
    history = h;
    answered = true;
  }));
  ASSERT_TRUE(WaitUntil([&] { return answered; }));
  iris->session().MessageDB().Close();
  iris.reset();

  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(store.c_str(), &db), SQLITE_OK);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sqlite3_stmt* q = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT sender, peer, self FROM tb_message WHERE kind = 1 AND content = ?", -1, &q,
                                 nullptr),
              SQLITE_OK);
    const std::string text = CodeConversion::w2utf8(c.text);
    sqlite3_bind_text(q, 1, text.c_str(), -1, SQLITE_TRANSIENT);
    std::vector<std::array<std::int64_t, 3>> rows;
    while (sqlite3_step(q) == SQLITE_ROW)
      rows.push_back({sqlite3_column_int64(q, 0), sqlite3_column_int64(q, 1), sqlite3_column_int64(q, 2)});
    sqlite3_finalize(q);
    EXPECT_EQ(rows, (std::vector<std::array<std::int64_t, 3>>{{kIris, kGina, 1}})) << "sender, peer, self; once";
    const auto it = std::find_if(history.begin(), history.end(), [&](const im_message& m) { return m.strContent == c.text; });
    ASSERT_NE(it, history.end());
    EXPECT_EQ(it->ui32Uid, kGina) << "the history names the conversation";
    EXPECT_TRUE(it->bSelf);
  }
  sqlite3_close(db);
}

}  // namespace
}  // namespace messratest
