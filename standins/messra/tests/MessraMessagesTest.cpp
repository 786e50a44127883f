// Messages online, offline and caught up from the archives; the stores.

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "MessraTalkEnv.h"

namespace messratest {
namespace {

// Runs client sessions against the suite's server and checks the events, stored rows and files
// that result. A typical test logs clients in, notes a mark in the event list, sends a request
// through main() and waits for an event after that mark. Message records are copied by an Inbox
// and store answers by a Recorder. To show that something did not happen, a test first sends a
// later request on the same path and waits for its answer, then looks at what has come in.
class MessraMessages : public TalkSuite {};

// Copies the message records of events 56 to 60 (they live only during the call).
struct Inbox {
  // The id range is tested before the cast because p2 is read as a message record just for these
  // events; a null p2 is skipped. The record is copied whole, so its strings outlive the call. The
  // lambda holds this, so an Inbox has to stay at the address where it was built.
  explicit Inbox(Client& c) : m_hook(c, [this](const Event& e) {
    if (e.id >= IMEVT_FRIEND_MSG && e.id <= IMEVT_FACTION_MSG && e.p2)
      got.push_back({e.id, *reinterpret_cast<const im_message*>(e.p2)});
  }) {}
  // Picks one event's texts in order of arrival. With a friend message "a" and an offline message
  // "b" in got, asking for the friend event gives just "a", so live and caught-up delivery can be
  // checked apart.
  std::vector<std::u16string> Texts(unsigned long event) const {
    std::vector<std::u16string> out;
    for (const auto& [id, m] : got)
      if (id == event) out.push_back(m.strContent);
    return out;
  }
  std::vector<std::pair<unsigned long, im_message>> got;

 private:
  EventHook m_hook;  // after what it fills, so it goes first
};

class Recorder : public IIMDBListener {
 public:
  // Stores a copy of the answer in order of arrival, so a test can tell answers apart by index
  // after the call has returned.
  void OnDBResult(int kind, const ProtoValue& result) override { results.push_back({kind, result}); }
  std::vector<std::pair<int, ProtoValue>> results;
};

// Kate's client and inbox are held by pointer because they must end in the middle of the test,
// while leo stays online to write to the absent kate.
TEST_F(MessraMessages, FriendMessagesArriveOnlineAndAfterARestartInOrderOnce) {
  auto kate = std::make_unique<Client>(server(), "m1");
  Client leo(server(), "m1");
  ASSERT_TRUE(kate->LoginAndWait("kate", "kate-pw"));
  ASSERT_TRUE(leo.LoginAndWait("leo", "leo-pw"));
  OpenStores(*kate, "kate");
  auto inbox = std::make_unique<Inbox>(*kate);  // goes with her session
  ASSERT_TRUE(kate->main().AddFriendChatOffMsg());  // nothing yet: sets the position

  ASSERT_TRUE(leo.main().SendFriendMsg(kKate, u"hello kate", u"[{\"type\":0,\"text\":\"hello kate\"}]"));
  ASSERT_TRUE(WaitUntil([&] { return !inbox->Texts(IMEVT_FRIEND_MSG).empty(); }));
  // The wait above ensures that there is a last element. The reference points into the vector, so
  // it must not be used after another message has been added.
  const im_message& live = inbox->got.back().second;
  EXPECT_EQ(live.ui32Uid, kLeo);
  EXPECT_EQ(live.strJson, u"[{\"type\":0,\"text\":\"hello kate\"}]");
  EXPECT_FALSE(live.bSelf);
  EXPECT_NE(live.ui32MsgTime, 0u);

  // Kate goes away; three messages wait for her.
  kate->main().Logout(3);
  ASSERT_NE(kate->WaitFor(IMEVT_ONLINE_STATE_CHANGED), nullptr);
  // The second client below opens the same store, so this session lets go of it first.
  kate->session().MessageDB().Close();
  // The inbox hooks into her client, so it is released while that client still exists.
  inbox.reset();
  kate.reset();
  for (const char16_t* text : {u"one", u"two", u"three"}) ASSERT_TRUE(leo.main().SendFriendMsg(kKate, text, u""));
  bool flushed = false;
  leo.session().MessageDB().Flush([&] { flushed = true; });  // leo's store is not open: nothing queued
  // The mark is taken before the request, so an older user info event cannot pass for the answer.
  // The server handles one stream in order, so the answer shows that it has taken the three
  // messages before she returns.
  std::size_t mark = leo.Mark();
  leo.main().GetUserInfoEx(kKate, 0);  // a round trip after the three messages
  ASSERT_NE(WaitForId(leo, IMEVT_USER_INFO_CHANGED, kKate, mark), nullptr);

  // A new client over the same store: what the server kept shows once, as offline messages.
  Client again(server(), "m1b");
  // Hooked up before the login, so that a message delivered during the login is recorded too.
  Inbox inbox2(again);
  ASSERT_TRUE(again.LoginAndWait("kate", "kate-pw"));
  // The same name opens the first session's store, with "hello kate" and the position already in
  // it. This has to come before the catch-up is asked for.
  OpenStores(again, "kate");
  ASSERT_TRUE(again.main().AddFriendChatOffMsg());
  // Waiting for at least three, not exactly three, lets a repeated message fail the exact
  // comparison below instead of stalling the wait.
  ASSERT_TRUE(WaitUntil([&] { return inbox2.Texts(IMEVT_FRIEND_OFFLINE_MSG).size() >= 3; }));
  EXPECT_EQ(inbox2.Texts(IMEVT_FRIEND_OFFLINE_MSG), (std::vector<std::u16string>{u"one", u"two", u"three"}));
  EXPECT_TRUE(inbox2.Texts(IMEVT_FRIEND_MSG).empty());
  // Rows are written in the background, hence the wait. The first text comes from the earlier
  // session and the other three from the catch-up, so the store must hold both without a gap.
  ASSERT_TRUE(WaitUntilStored(again, kLeo, {u"hello kate", u"one", u"two", u"three"}));

  // Asked again, nothing comes twice.
  const std::size_t before = inbox2.got.size();
  ASSERT_TRUE(again.main().AddFriendChatOffMsg());
  // A repeat could still be on its way, so the size is compared after two waits: first for the
  // store's queued work, then for an answer from the server.
  bool done = false;
  again.session().MessageDB().Flush([&] { done = true; });
  ASSERT_TRUE(WaitUntil([&] { return done; }));
  mark = again.Mark();
  again.main().GetUserInfoEx(kLeo, 0);  // a round trip after the catch-up
  ASSERT_NE(WaitForId(again, IMEVT_USER_INFO_CHANGED, kLeo, mark), nullptr);
  EXPECT_EQ(inbox2.got.size(), before);

  // The history is in the store, oldest first.
  std::vector<im_message> history;
  bool answered = false;
  // The answer comes later through the callback, which writes into the locals above; they are read
  // after answered is set.
  ASSERT_TRUE(again.main().QueryChatHistory(MSG_KIND_FRIEND, kLeo, 0, 10, [&](const std::vector<im_message>& h) {
    history = h;
    answered = true;
  }));
  ASSERT_TRUE(WaitUntil([&] { return answered; }));
  // Guards the index below, which would wrap around with fewer rows. Counting from the end allows
  // for older rows: with 4 rows "hello kate" is at index 0, with 6 at index 2.
  ASSERT_GE(history.size(), 4u);
  EXPECT_EQ(history.back().strContent, u"three");
  EXPECT_EQ(history[history.size() - 4].strContent, u"hello kate");
  (void)flushed;

  // Answered requests are kept in the message store.
  ProtoValue request(ProtoValue::ObjectType);
  request[u"ui32GrpId"] = 20099u;
  request[u"bConfirmed"] = 1u;
  again.data().AddGroupVerifyMessage(request, true);
  std::vector<ProtoValue> kept;
  bool listed = false;
  again.session().MessageDB().QueryVerifyMessages([&](const std::vector<ProtoValue>& v) {
    kept = v;
    listed = true;
  });
  ASSERT_TRUE(WaitUntil([&] { return listed; }));
  ASSERT_FALSE(kept.empty());
  EXPECT_EQ(kept.back()[u"ui32GrpId"].integer(), 20099u);
  // The request was added without a ui8VerifyKind; the client fills it in, with 2 for this group
  // request.
  EXPECT_EQ(again.data().VerifyMessages().back()[u"ui8VerifyKind"].integer(), 2u);

  // Read markers go to the sender as chat markers and mark the store.
  EXPECT_TRUE(again.main().MarkFriendMsgAsRead(kLeo));
  EXPECT_TRUE(again.main().MarkMsgAsRead(MSG_KIND_FRIEND, kLeo));
  // 9 is not an accepted message kind, so the call itself returns false.
  EXPECT_FALSE(again.main().MarkMsgAsRead(9, kLeo));
}

// A true result from SendFriendMsg does not mean delivery. The refusal comes later as an event,
// and the id handed out by the send call is what ties it to the message.
TEST_F(MessraMessages, ALateRefusalIsReportedByTheMessageIdAndOnlyFromItsAddressee) {
  Client gina(server(), "r1");
  ASSERT_TRUE(gina.LoginAndWait("gina", "gina-pw"));
  OpenStores(gina, "gina");
  // Her other device blocks hank: the server takes her message, then answers it with an error.
  messra_xmpp::XmppSync phone(PlainOptions(server()));
  ASSERT_TRUE(phone.Login("gina", messra_server::World::Digest("gina-pw"), "phone"));
  const std::string item = "<item jid='" + Jid("hank") + "'/>";
  // A block list belongs to the account, not to one session, so it also governs what the client
  // under test sends. Waiting for the result ensures that the block is in force before the message
  // goes out.
  ASSERT_TRUE(Ok(phone.Iq("<iq type='set'><block xmlns='urn:xmpp:blocking'>" + item + "</block></iq>")));
  std::string id;
  // Taken before sending, because the refusal may already be there when the wait begins.
  std::size_t mark = gina.Mark();
  ASSERT_TRUE(gina.main().SendFriendMsg(kHank, u"are you there", u"", &id));
  EXPECT_FALSE(id.empty());
  const Event* refused = gina.WaitFor(IMEVT_MSG_SEND_FAILED, kServerWaitMs, mark);
  ASSERT_NE(refused, nullptr);
  // The event names the conversation by kind in p1 and by the addressee's uid in p2, and carries
  // the message id as UTF-16, hence the conversion of id.
  EXPECT_EQ(refused->p1, static_cast<unsigned int>(MSG_KIND_FRIEND));
  EXPECT_EQ(refused->p2, static_cast<long>(kHank));
  EXPECT_EQ(std::u16string(refused->data[u"strLocalId"].string()), W(id));
  EXPECT_FALSE(refused->data[u"strMsg"].string().empty());

  // An error naming her next message from anyone else is not a refusal.
  ASSERT_TRUE(Ok(phone.Iq("<iq type='set'><unblock xmlns='urn:xmpp:blocking'>" + item + "</unblock></iq>")));
  mark = gina.Mark();
  // This overwrites id with the new message's id, which the forged error below repeats.
  ASSERT_TRUE(gina.main().SendFriendMsg(kHank, u"now?", u"", &id));
  messra_xmpp::XmppSync leo(PlainOptions(server()));
  ASSERT_TRUE(leo.Login("leo", messra_server::World::Digest("leo-pw"), "forger"));
  // Everything fits except the sender: the right message id, her full address and a regular error,
  // but it comes from leo while the message went to hank.
  leo.Send("<message type='error' to='" + Jid("gina") + "/r1' id='" + id +
           "'><error type='cancel'><not-acceptable xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></message>");
  // His next message comes after it on the same way.
  leo.Send("<message type='chat' to='" + Jid("gina") + "'><body>after</body></message>");
  leo.Pump(100);
  // Leo's ordinary message marks the point by which his forged error has been handled. The loop
  // then starts at the mark, so the real refusal from the first half is not counted.
  ASSERT_NE(gina.WaitFor(IMEVT_FRIEND_MSG, kServerWaitMs, mark), nullptr);
  for (std::size_t i = mark; i < gina.events().size(); ++i) EXPECT_NE(gina.events()[i].id, IMEVT_MSG_SEND_FAILED);
}

TEST_F(MessraMessages, ArchiveHistoryGivesTheNewestOfOneConversationOldestFirst) {
  Client iris(server(), "a1"), jack(server(), "a2");
  ASSERT_TRUE(iris.LoginAndWait("iris", "iris-pw"));
  ASSERT_TRUE(jack.LoginAndWait("jack", "jack-pw"));
  Inbox irisBox(iris), jackBox(jack);
  ASSERT_TRUE(jack.main().SendFriendMsg(kIris, u"zero", u""));
  // Waiting here fixes the order: "zero" is in place before iris writes, so it is the oldest
  // message of the conversation.
  ASSERT_TRUE(WaitUntil([&] { return !irisBox.Texts(IMEVT_FRIEND_MSG).empty(); }));
  // Shows that the query keeps to one partner. It lies between "zero" and "one", so a query that
  // mixed conversations would return it with limit 10, though not with limit 3.
  ASSERT_TRUE(iris.main().SendFriendMsg(kHank, u"not for jack", u""));
  for (const char16_t* text : {u"one", u"two", u"three"}) ASSERT_TRUE(iris.main().SendFriendMsg(kJack, text, u""));
  // The server archives a message for its sender before it routes it: once jack has the last one,
  // her archive holds all three.
  ASSERT_TRUE(WaitUntil([&] { return jackBox.Texts(IMEVT_FRIEND_MSG).size() >= 3; }));
  ASSERT_EQ(jackBox.Texts(IMEVT_FRIEND_MSG), (std::vector<std::u16string>{u"one", u"two", u"three"}));

  // Asks for the conversation with jack, checks the fields of the returned records and gives back
  // their texts in the order received.
  auto ask = [&](unsigned int limit) {
    std::vector<std::u16string> texts;
    bool done = false;
    std::vector<im_message> got;
    EXPECT_TRUE(iris.main().QueryArchiveHistory(MSG_KIND_FRIEND, kJack, limit, [&](const std::vector<im_message>& m) {
      got = m;
      done = true;
    }));
    // Not returning before the answer: it writes into this frame.
    EXPECT_TRUE(WaitUntil([&] { return done; }, 60000));
    for (const im_message& m : got) {
      texts.push_back(m.strContent);
      // The uid names the other side of the conversation, so it is jack even for messages iris
      // wrote herself. The direction is in bSelf, which is false just for "zero", the one message
      // jack sent.
      EXPECT_EQ(m.ui32Uid, kJack);
      EXPECT_FALSE(m.strMsgId.empty());
      EXPECT_EQ(m.bSelf, m.strContent != u"zero");
    }
    return texts;
  };
  // The conversation holds zero, one, two, three. Limit 3 drops the oldest and keeps the order, so
  // "one" comes first; limit 10 is more than there is and gives the four.
  EXPECT_EQ(ask(3), (std::vector<std::u16string>{u"one", u"two", u"three"}));
  EXPECT_EQ(ask(10), (std::vector<std::u16string>{u"zero", u"one", u"two", u"three"}));

  auto ignore = [](const std::vector<im_message>&) {};
  // An unknown kind, a zero uid and an empty callback are turned down by the return value, so the
  // caller must not wait for an answer.
  EXPECT_FALSE(iris.main().QueryArchiveHistory(9, kJack, 3, ignore));
  EXPECT_FALSE(iris.main().QueryArchiveHistory(MSG_KIND_FRIEND, 0, 3, ignore));
  EXPECT_FALSE(iris.main().QueryArchiveHistory(MSG_KIND_FRIEND, kJack, 3, nullptr));
}

TEST_F(MessraMessages, GroupMessagesReachMembersAndAreCaughtUpPerRoom) {
  Client gina(server(), "m2"), hank(server(), "m2");
  ASSERT_TRUE(gina.LoginAndWait("gina", "gina-pw"));
  ASSERT_TRUE(hank.LoginAndWait("hank", "hank-pw"));
  Inbox hankBox(hank);
  ProtoValue r(ProtoValue::ObjectType);
  r[u"strGrpName"] = u"Chatters";
  // With 0 here, hank's application below makes him a member without gina having to confirm it.
  r[u"ui8Verify"] = 0u;
  r[u"ui32Flag"] = 1u;
  std::size_t gm = gina.Mark();
  ASSERT_TRUE(gina.main().CreateGroup(r));
  const Event* made = gina.WaitFor(IMEVT_GROUP_INFO_CHANGED, kServerWaitMs, gm);
  ASSERT_NE(made, nullptr);
  // The group's id is not known beforehand; it is taken from the event that reports the new group.
  const auto grp = static_cast<std::uint32_t>(made->p2);
  ProtoValue apply(ProtoValue::ObjectType);
  apply[u"ui32GrpId"] = grp;
  ASSERT_TRUE(hank.main().ApplyGroup(apply));
  ASSERT_TRUE(WaitUntil([&] { return hank.data().IsGroupMember(grp); }));
  // Wait until hank sits in the room (gina sees him as a member in it).
  ASSERT_TRUE(WaitUntil([&] { return gina.data().IsGroupMemberByUid(grp, kHank); }));

  EXPECT_FALSE(gina.main().SendGroupMsg(grp + 1, u"nowhere", u""));
  // Sends again after 1500 ms without a delivery, until the outer wait runs out. "hi all" may
  // therefore be sent more than once, so the checks that follow look at the last or first message
  // and do not count them.
  ASSERT_TRUE(WaitUntil([&] {
    gina.main().SendGroupMsg(grp, u"hi all", u"");
    return WaitUntil([&] { return !hankBox.Texts(IMEVT_GROUP_MSG).empty(); }, 1500);
  }, kServerWaitMs));
  const im_message& m = hankBox.got.back().second;
  EXPECT_EQ(m.ui32GrpId, grp);
  EXPECT_EQ(m.ui32Uid, kGina);

  // Members' last activity comes from the room's archive.
  std::size_t hm = hank.Mark();
  ProtoValue last(ProtoValue::ObjectType);
  last[u"ui32GrpId"] = grp;
  ASSERT_TRUE(hank.main().GetGroupLastChat(last));
  // The filter passes over changes to other members or groups; p1 holds the group and p2 the
  // member.
  ASSERT_NE(hank.WaitFor(IMEVT_GROUP_MEMBER_CHANGED, kServerWaitMs, hm,
                         [&](const Event& e) { return e.p1 == grp && e.p2 == kGina; }),
            nullptr);
  EXPECT_NE(hank.data().GetGroupMemberInfo(grp, kGina)->ui32LastActiveTime, 0u);

  // A new session catches the room's history up from its archive.
  Client late(server(), "m2b");
  // In place before the login, so nothing delivered early is missed. The session has its own
  // resource name, as hank's first client is still connected.
  Inbox lateBox(late);
  ASSERT_TRUE(late.LoginAndWait("hank", "hank-pw"));
  ASSERT_TRUE(WaitUntil([&] { return late.data().IsGroupMember(grp); }));
  // No store is opened for this session. The caught-up messages arrive under the same event as
  // live group messages, unlike friend messages, which have an offline event of their own.
  ASSERT_TRUE(late.main().AddGroupChatOffMsg());
  ASSERT_TRUE(WaitUntil([&] { return !lateBox.Texts(IMEVT_GROUP_MSG).empty(); }));
  EXPECT_EQ(lateBox.Texts(IMEVT_GROUP_MSG).front(), u"hi all");

  ProtoValue d(ProtoValue::ObjectType);
  d[u"ui32GrpId"] = grp;
  gina.main().DismissGroup(d);
}

// Damaged bytes in place of a store, each way a store gets damaged.
struct Damage {
  // Also becomes part of a folder name and of the client's resource name, so it has to be unique
  // and fit for both.
  const char* name;
  // Called once for the message store and once for the contact store, so it must create a complete
  // damaged file at whatever path it is given.
  std::function<void(const std::string& file)> make;
};

// A real store cut to half its size: its first pages still read.
void CutStore(const std::string& file) {
  // 300 messages of 400 characters make at least 120,000 bytes, so half the file still holds many
  // whole pages. Opening it can succeed while later reads run into the missing part.
  CMessageDB db;
  ASSERT_TRUE(db.Load(W(file), kKate, false));
  im_message m;
  m.ui8Kind = MSG_KIND_FRIEND;
  m.ui32Uid = kLeo;
  m.strContent.append(400, u'x');
  for (std::uint32_t i = 1; i <= 300; ++i) {
    // A time and id of its own for each message keeps the 300 rows distinct.
    m.ui32MsgTime = i;
    m.strMsgId = std::to_string(i);
    db.SaveMessage(m, CONFIRM_DONE);
  }
  // Saving is queued, so the file has its full size only after the flush. It is then closed before
  // it is cut, so that no open connection works on it.
  bool flushed = false;
  db.Flush([&] { flushed = true; });
  ASSERT_TRUE(WaitUntil([&] { return flushed; }));
  db.Close();
  std::filesystem::resize_file(file, std::filesystem::file_size(file) / 2);
}

// A sound database whose tables have another shape, as a store of another version has.
void OtherShape(const std::string& file) {
  // SQLite itself finds nothing wrong with this file; just the columns differ. Tables of both
  // stores are put in it, so one function serves for either file.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db,
                         "CREATE TABLE tb_message (id INTEGER PRIMARY KEY, body TEXT);"
                         "INSERT INTO tb_message (body) VALUES ('from before');"
                         "CREATE TABLE tb_recentcontact (type INTEGER, id INTEGER);",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
}

// The three fail at different depths: "garbled" lacks even the SQLite file header, "cut" has a
// good header but loses later pages, and "other-shape" is a sound database with unsuitable tables.
const Damage kDamages[] = {
    {"cut", &CutStore},
    {"garbled", [](const std::string& file) { std::ofstream(file, std::ios::binary) << std::string(9000, '\x5a'); }},
    {"other-shape", &OtherShape},
};

// The damaged file as it was moved aside ("<name>.damaged-<time>"), or "".
std::string MovedAside(const std::string& dir, const std::string& name) {
  // rfind with position 0 is a prefix test: "message.db.damaged-5" matches the name "message.db",
  // "contact.db.damaged-5" does not.
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().filename().string().rfind(name + ".damaged-", 0) == 0) return e.path().string();
  return {};
}

// A damaged message or contact store is moved aside with its time and a fresh
// one made, so nothing is dropped from then on; the message store is refilled
// from the archive as an emptied one is.
TEST_F(MessraMessages, DamagedStoresAreMovedAsideAndRebuilt) {
  Client leo(server(), "d1");
  ASSERT_TRUE(leo.LoginAndWait("leo", "leo-pw"));
  // Kate has no client in this test yet. The messages stay in the archive, and each round below
  // fetches the same two into a new store.
  for (const char16_t* text : {u"kept one", u"kept two"}) ASSERT_TRUE(leo.main().SendFriendMsg(kKate, text, u""));
  const std::size_t mark = leo.Mark();
  leo.main().GetUserInfoEx(kKate, 0);  // a round trip after the messages
  ASSERT_NE(WaitForId(leo, IMEVT_USER_INFO_CHANGED, kKate, mark), nullptr);

  for (const Damage& damage : kDamages) {
    SCOPED_TRACE(damage.name);
    const std::string dir = dataDir() + "/damaged-" + damage.name;
    std::filesystem::create_directories(dir);
    for (const char* store : {"/message.db", "/contact.db"}) damage.make(dir + store);
    // A failed ASSERT inside a helper ends just that helper, so the test has to stop here itself.
    if (HasFatalFailure()) return;
    // Noted before the stores are loaded, to compare with the file that was moved aside.
    const auto damagedSize = std::filesystem::file_size(dir + "/message.db");

    Client kate(server(), std::string("d2-") + damage.name);
    Inbox inbox(kate);
    ASSERT_TRUE(kate.LoginAndWait("kate", "kate-pw"));
    Recorder rec;
    // Load succeeds in spite of the damage. The old file is moved and the new one made within the
    // call, which is why the next checks need no wait.
    ASSERT_TRUE(kate.session().MessageDB().Load(W(dir + "/message.db"), kKate, false));
    ASSERT_TRUE(kate.session().ContactDB().Load(W(dir + "/contact.db"), &rec));
    // This has to be fatal: the next line takes the size of that path, and file_size throws for an
    // empty one.
    ASSERT_NE(MovedAside(dir, "message.db"), "");
    EXPECT_EQ(std::filesystem::file_size(MovedAside(dir, "message.db")), damagedSize) << "kept whole";
    EXPECT_NE(MovedAside(dir, "contact.db"), "");

    ASSERT_TRUE(kate.main().AddFriendChatOffMsg());
    ASSERT_TRUE(WaitUntil([&] { return inbox.Texts(IMEVT_FRIEND_OFFLINE_MSG).size() >= 2; }));
    EXPECT_TRUE(WaitUntilStored(kate, kLeo, {u"kept one", u"kept two"}));

    kate.session().ContactDB().InsertRecentContact({1, kLeo, 100, u"after", 0});
    kate.session().ContactDB().QueryAllRecentContact();
    ASSERT_TRUE(WaitUntil([&] { return rec.results.size() == 1; }));
    // One row and no more: the fresh store took the new contact and holds nothing from the damaged
    // file.
    ASSERT_EQ(rec.results[0].second[u"sqlResult"].size(), 1u);
    EXPECT_EQ(rec.results[0].second[u"sqlResult"][0][u"strMsg"].string(), u"after");
    kate.session().MessageDB().Close();
    // The store still points to rec, which is declared after kate and so destroyed before her.
    // Closing here ends the use of the listener in time.
    kate.session().ContactDB().Close();
  }
}

TEST_F(MessraMessages, ContactStoreAnswersWithOwnedRows) {
  const std::string dir = dataDir() + "/contacts";
  std::filesystem::create_directories(dir);
  CContactDB db;
  Recorder rec;
  ASSERT_TRUE(db.Load(W(dir + "/contact.db"), &rec));
  struct stat st {};
  ASSERT_EQ(::stat((dir + "/contact.db").c_str(), &st), 0);
  // st_mode also carries the file type, so it is masked down to the permission bits. The file may
  // be read and written by its owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The first two values, type and id, are the key that the update and delete calls below use;
  // then come the message time and the text.
  db.InsertRecentContact({1, kHank, 100, u"older", 0});
  // The text would end the SQL string and drop the table if it were pasted into a statement. It
  // must come back unchanged, as plain data.
  db.InsertRecentContact({2, 777, 200, u"group'; DROP TABLE tb_recentcontact; --", 0});
  db.InsertRecentContact({3, 888, 150, u"gone", 0});
  ProtoValue pin(ProtoValue::ObjectType);
  // By message time alone the group row with 200 would come before hank's with 100. The pin time
  // of 50 is what puts hank first.
  pin[u"ui32PinTime"] = 50u;
  db.UpdateRecentContact(1, kHank, pin);  // the message text and time stay
  db.DeleteRecentContact(3, 888);
  tb_gamefriendrecommend g;
  g.ui32Uid = kJack;
  g.strNick = u"Jack";
  g.ui32GameId = 7;
  db.InsertGameFrinedRecommend(g);
  ProtoValue role(ProtoValue::ObjectType);
  role[u"strRoleName"] = u"Knight";
  // Changes just the role name; the nick and game id given at the insert must still be there in
  // the result.
  db.UpdateGameFrinedRecommend(kJack, role);
  // The queries are queued behind the writes above and answered in the order asked, so results[0]
  // holds the contacts and results[1] the recommendations.
  db.QueryAllRecentContact();
  db.QueryAllGameFrinedRecommend();
  ASSERT_TRUE(WaitUntil([&] { return rec.results.size() == 2; }));

  const ProtoValue& recent = rec.results[0].second;
  EXPECT_EQ(rec.results[0].first, IMDB_QUERY_RESULT);
  EXPECT_EQ(recent[u"callType"].integer(), IMDB_CALL_RECENT_CONTACTS);
  const ProtoValue& rows = recent[u"sqlResult"];
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][u"ui32Id"].integer(), kHank);  // pinned first
  EXPECT_EQ(rows[0][u"strMsg"].string(), u"older");
  EXPECT_EQ(rows[0][u"ui32MsgTime"].integer(), 100u);
  EXPECT_EQ(rows[0][u"ui32PinTime"].integer(), 50u);
  EXPECT_EQ(rows[1][u"strMsg"].string(), u"group'; DROP TABLE tb_recentcontact; --");

  const ProtoValue& recs = rec.results[1].second;
  EXPECT_EQ(recs[u"callType"].integer(), IMDB_CALL_GAME_FRIEND_RECOMMENDS);
  ASSERT_EQ(recs[u"sqlResult"].size(), 1u);
  EXPECT_EQ(recs[u"sqlResult"][0][u"strNick"].string(), u"Jack");
  EXPECT_EQ(recs[u"sqlResult"][0][u"strRoleName"].string(), u"Knight");
  EXPECT_EQ(recs[u"sqlResult"][0][u"ui32GameId"].integer(), 7u);

  // Results of a store closed in between are dropped, never delivered to a gone listener.
  db.QueryAllRecentContact();
  // Closed right after the query, while its answer may still be pending.
  db.Close();
  bool idle = false;
  CContactDB other;
  // The flush of a second store gives a late answer time to come in before the count is checked;
  // it must still be 2. A store may be loaded without a listener.
  ASSERT_TRUE(other.Load(W(dir + "/other.db"), nullptr));
  other.Flush([&] { idle = true; });
  ASSERT_TRUE(WaitUntil([&] { return idle; }));
  EXPECT_EQ(rec.results.size(), 2u);
}

TEST_F(MessraMessages, RequestsWithoutAServiceFailClearly) {
  Client jack(server(), "m3");
  ASSERT_TRUE(jack.LoginAndWait("jack", "jack-pw"));
  struct Case {
    std::function<bool(IMMain&)> call;
    unsigned long event;
  };
  ProtoValue web(ProtoValue::ObjectType);
  web[u"ui32Seq"] = 9u;
  web[u"ui8Type"] = 2u;
  const std::vector<Case> cases = {
      {[&](IMMain& m) { return m.WebLogin(web); }, IMEVT_WEB_LOGIN_RESULT},
      {[](IMMain& m) { return m.LoginFeedBack(ProtoValue::null); }, IMEVT_WEB_LOGIN_RESULT},
      {[](IMMain& m) { return m.EmailAutoLogin(ProtoValue(ProtoValue::ObjectType)); }, IMEVT_MAIL_LOGIN_RESULT_EX},
      {[](IMMain& m) { return m.GameLogin(ProtoValue(ProtoValue::ObjectType)); }, IMEVT_GAME_LOGIN_RESULT},
  };
  for (const Case& c : cases) {
    // The first two cases answer with the same event, so without a new mark the second would be
    // satisfied by the first one's answer.
    const std::size_t mark = jack.Mark();
    // The return value is not looked at: the failure is reported by the event, with ui8Result 1.
    c.call(jack.main());
    const Event* e = jack.WaitFor(c.event, kServerWaitMs, mark);
    ASSERT_NE(e, nullptr) << c.event;
    EXPECT_EQ(e->data[u"ui8Result"].integer(), 1u) << c.event;
  }
  // Without a mark the search begins at the oldest event, so this finds the answer to WebLogin and
  // not the one to LoginFeedBack. It repeats the request's sequence number and type, by which a
  // caller can match it.
  const Event* first = jack.WaitFor(IMEVT_WEB_LOGIN_RESULT);
  EXPECT_EQ(first->data[u"ui32Seq"].integer(), 9u);
  EXPECT_EQ(first->data[u"ui8Type"].integer(), 2u);
}

}  // namespace
}  // namespace messratest

namespace messratest {
namespace {

class MessraFiles : public TalkSuite {};

// Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string, so
// a missing download shows up as a failed comparison.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST_F(MessraFiles, HeadPictureGoesUpAndComesBackAndACutDownloadResumes) {
  Client jack(server(), "f1");
  ASSERT_TRUE(jack.LoginAndWait("jack", "jack-pw"));
  const std::string dir = dataDir() + "/files";
  std::filesystem::create_directories(dir);
  // Only the eight signature bytes are those of a real PNG. With the 20,000 letters after them the
  // file has 20,008 bytes.
  std::string picture = "\x89PNG\r\n\x1a\n";
  for (int i = 0; i < 20000; ++i) picture += static_cast<char>('a' + i % 26);
  std::ofstream(dir + "/head.png", std::ios::binary) << picture;

  std::size_t mark = jack.Mark();
  ASSERT_TRUE(jack.main().UploadImg(W(dir + "/head.png"), 1, 0, FILE_CALL_USER_HEAD, ProtoValue::null));
  const Event* up = jack.WaitFor(IMEVT_UPLOAD_IMG_RESULT, kServerWaitMs, mark);
  ASSERT_NE(up, nullptr);
  ASSERT_EQ(up->p1, 0u);
  EXPECT_EQ(up->data[u"calltype"].integer(), FILE_CALL_USER_HEAD);
  const std::u16string url = up->data[u"strUrl"].string();
  ASSERT_EQ(url.rfind(u"http", 0), 0u);

  ProtoValue user(ProtoValue::ObjectType);
  // The caller's own data travels with the request and comes back under "userdata" in the
  // completion event.
  user[u"ui32Uid"] = kJack;
  user[u"callProgress"] = 1u;
  mark = jack.Mark();
  // The heads folder does not exist yet; the download has to create it.
  const std::string target = dir + "/heads/jack.png";
  ASSERT_TRUE(jack.main().DownloadFile(url, W(target), picture.size(), FILE_CALL_USER_HEAD, user));
  const Event* done = jack.WaitFor(IMEVT_DOWNLOAD_COMPLETE, kServerWaitMs, mark);
  ASSERT_NE(done, nullptr);
  EXPECT_EQ(done->p1, 0u);
  EXPECT_EQ(done->data[u"userdata"][u"ui32Uid"].integer(), kJack);
  EXPECT_EQ(done->data[u"strFilePath"].string(), W(target));
  EXPECT_EQ(ReadAll(target), picture);
  // The bytes are gathered under the ".download" name, which must be gone once the target is
  // complete.
  EXPECT_FALSE(std::filesystem::exists(target + ".download"));

  // A download that was cut left its part: the next one continues it.
  const std::string resumed = dir + "/heads/again.png";
  // The part holds the true first 5000 of 20,008 bytes, so 15,008 are left to fetch. Adding the
  // whole body to it would give 25,008 bytes and fail the comparison.
  std::ofstream(resumed + ".download", std::ios::binary) << picture.substr(0, 5000);
  mark = jack.Mark();
  ASSERT_TRUE(jack.main().DownloadFile(url, W(resumed), picture.size(), FILE_CALL_USER_HEAD, user));
  done = jack.WaitFor(IMEVT_DOWNLOAD_COMPLETE, kServerWaitMs, mark);
  ASSERT_NE(done, nullptr);
  EXPECT_EQ(done->p1, 0u);
  EXPECT_EQ(ReadAll(resumed), picture);

  // A short body never passes for the whole file: the target does not appear.
  const std::string shorter = dir + "/heads/short.png";
  mark = jack.Mark();
  // Announces 20,108 bytes while the server has 20,008, so the body ends 100 bytes early.
  ASSERT_TRUE(jack.main().DownloadFile(url, W(shorter), picture.size() + 100, FILE_CALL_USER_HEAD, user));
  done = jack.WaitFor(IMEVT_DOWNLOAD_COMPLETE, 60000, mark);
  ASSERT_NE(done, nullptr);
  EXPECT_NE(done->p1, 0u);
  EXPECT_FALSE(std::filesystem::exists(shorter));

  // Refused at once: other schemes, parent folders, places outside the application's folders.
  for (const auto& [address, path] : std::vector<std::pair<std::u16string, std::string>>{
           {u"ftp://127.0.0.1/x.png", dir + "/heads/a.png"},
           {u"file:///etc/passwd", dir + "/heads/b.png"},
           {url, dir + "/heads/../../../escape.png"},
           {url, "/tmp/elsewhere.png"},
           {url, "relative.png"}})
    EXPECT_FALSE(jack.main().DownloadFile(address, W(path), 0, FILE_CALL_USER_HEAD, user)) << path;
}

}  // namespace
}  // namespace messratest

namespace messratest {
namespace {

class MessraServices : public TalkSuite {};

TEST_F(MessraServices, GameFriendsAreRecommendedAndIgnoredAndAnnouncementsArrive) {
  // The game service publishes jack's recommendations into a node only he (and it) can read.
  auto admin = Admin();
  ASSERT_TRUE(admin);
  const std::string node = "urn:tarvello:messra:gamefriends/" + Jid("jack");
  const std::string pubsub = "pubsub." + server().domain();
  // The whitelist keeps the node from users without an affiliation. Items have to persist because
  // they are published before jack logs in, and the item limit is raised so that the second
  // recommendation does not push out the first.
  ASSERT_TRUE(Ok(admin->Iq(
      "<iq type='set' to='" + pubsub + "'><pubsub xmlns='http://jabber.org/protocol/pubsub'><create node='" + node +
      "'/><configure><x xmlns='jabber:x:data' type='submit'>"
      "<field var='FORM_TYPE' type='hidden'><value>http://jabber.org/protocol/pubsub#node_config</value></field>"
      "<field var='pubsub#access_model'><value>whitelist</value></field>"
      "<field var='pubsub#persist_items'><value>true</value></field>"
      "<field var='pubsub#max_items'><value>max</value></field></x></configure></pubsub></iq>")));
  // A publisher may read a whitelisted node and also delete items in it; a plain member may just
  // read.
  ASSERT_TRUE(Ok(admin->Iq("<iq type='set' to='" + pubsub +
                           "'><pubsub xmlns='http://jabber.org/protocol/pubsub#owner'><affiliations node='" + node +
                           "'><affiliation jid='" + Jid("jack") + "' affiliation='publisher'/></affiliations></pubsub></iq>")));
  // The uid serves as item id, so publishing the same friend again would replace the item. The
  // times 1000 and 3000 lie on either side of the 2000 asked for below.
  for (const auto& [uid, nick, time] : std::vector<std::tuple<std::uint32_t, std::string, int>>{
           {kGina, "Gina", 1000}, {kHank, "Hank", 3000}})
    ASSERT_TRUE(Ok(admin->Iq("<iq type='set' to='" + pubsub +
                             "'><pubsub xmlns='http://jabber.org/protocol/pubsub'><publish node='" + node +
                             "'><item id='" + std::to_string(uid) + "'><friend xmlns='" + messra_xmpp::kNs +
                             "' uid='" + std::to_string(uid) + "' nick='" + nick + "' icon='3' game='7' role='Mage' "
                             "sex='2' time='" + std::to_string(time) + "'/></item></publish></pubsub></iq>")));

  Client jack(server(), "r1");
  ASSERT_TRUE(jack.LoginAndWait("jack", "jack-pw"));
  // Lists the recommended uids from an event index onward, so that a missing one can be noticed as
  // well.
  auto recommended = [&](std::size_t from) {
    std::vector<std::uint32_t> uids;
    for (std::size_t i = from; i < jack.events().size(); ++i)
      if (jack.events()[i].id == IMEVT_GAME_FRIEND_RECOMMEND)
        uids.push_back(static_cast<std::uint32_t>(jack.events()[i].data[u"ui32Uid"].integer()));
    return uids;
  };
  std::size_t mark = jack.Mark();
  ProtoValue since(ProtoValue::ObjectType);
  // Gina's 1000 is older than this and is left out; Hank's 3000 is newer, so his is the first
  // recommendation to arrive.
  since[u"ui32UpdateTime"] = 2000u;
  ASSERT_TRUE(jack.main().GetGameFriend(since));
  const Event* e = jack.WaitFor(IMEVT_GAME_FRIEND_RECOMMEND, kServerWaitMs, mark);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->data[u"strNick"].string(), u"Hank");
  EXPECT_EQ(e->data[u"strRoleName"].string(), u"Mage");
  EXPECT_EQ(e->data[u"ui32UpdateTime"].integer(), 3000u);

  mark = jack.Mark();
  ProtoValue page(ProtoValue::ObjectType);
  page[u"ui16Page"] = 0u;
  page[u"ui8NumPerPage"] = 4u;
  ASSERT_TRUE(jack.main().FriendRecommend(page));
  e = jack.WaitFor(IMEVT_FRIEND_RECOMMEND_RESULT, kServerWaitMs, mark);
  ASSERT_NE(e, nullptr);
  // Both friends fit on page 0 with four per page, and no time limit applies here, so Gina is
  // listed again.
  EXPECT_EQ(e->data[u"vctItm"].size(), 2u);

  mark = jack.Mark();
  ProtoValue ignore(ProtoValue::ObjectType);
  ignore[u"ui32Uid"] = kGina;
  ASSERT_TRUE(jack.main().GameFriendIgnore(ignore));
  ASSERT_NE(WaitForId(jack, IMEVT_GAME_FRIEND_RECOMMEND_REMOVED, kGina, mark), nullptr);
  mark = jack.Mark();
  // From time 0 Gina's 1000 would qualify too, so if she is missing now it is because she was
  // ignored.
  since[u"ui32UpdateTime"] = 0u;
  ASSERT_TRUE(jack.main().GetGameFriend(since));
  ASSERT_NE(jack.WaitFor(IMEVT_GAME_FRIEND_RECOMMEND, kServerWaitMs, mark), nullptr);
  jack.main().GetUserInfoEx(kGina, 0);  // a round trip: every recommendation has arrived by its answer
  ASSERT_NE(jack.WaitFor(IMEVT_USER_INFO_CHANGED, kServerWaitMs, mark, [](const Event& ev) { return ev.p2 == kGina; }), nullptr);
  EXPECT_EQ(recommended(mark), (std::vector<std::uint32_t>{kHank}));

  // The operators' announcements: the kinds the client shows, from the server's own address only.
  struct Case {
    std::string payload;
    unsigned long event;
  };
  // The kind attribute chooses the event: without one the text is a system message with its code,
  // "push" goes to the tray with a link, and "web" has no body but a page address and a size.
  const std::vector<Case> cases = {
      {"<body>Maintenance at ten</body><x xmlns='urn:tarvello:messra:service' code='3'/>", IMEVT_SYSTEM_MSG},
      {"<body>New event</body><x xmlns='urn:tarvello:messra:service' kind='push' url='http://h/e'/>",
       IMEVT_TRAY_PUSH_MSG},
      {"<x xmlns='urn:tarvello:messra:service' kind='web' url='http://h/w' width='300' height='200' type='1'/>",
       IMEVT_TRAY_PUSH_WEB},
  };
  for (const Case& c : cases) {
    mark = jack.Mark();
    admin->Send("<message type='headline' to='" + server().domain() + "/announce/online'>" + c.payload + "</message>");
    admin->Iq("<iq type='get'><ping xmlns='urn:xmpp:ping'/></iq>");  // sent and handled
    e = jack.WaitFor(c.event, kServerWaitMs, mark);
    ASSERT_NE(e, nullptr) << c.event;
  }
  // The announcements have already arrived, so searching from the first event finds them without
  // waiting.
  EXPECT_EQ(jack.WaitFor(IMEVT_SYSTEM_MSG)->data[u"strMsg"].string(), u"Maintenance at ten");
  EXPECT_EQ(jack.WaitFor(IMEVT_SYSTEM_MSG)->data[u"ui8Code"].integer(), 3u);
  EXPECT_EQ(jack.WaitFor(IMEVT_TRAY_PUSH_MSG)->data[u"strUrl"].string(), u"http://h/e");
  EXPECT_EQ(jack.WaitFor(IMEVT_TRAY_PUSH_WEB)->data[u"ui16Width"].integer(), 300u);

  // The same from a user is no announcement.
  Client gina(server(), "r1");
  ASSERT_TRUE(gina.LoginAndWait("gina", "gina-pw"));
  mark = jack.Mark();
  messra_xmpp::SyncOptions o;
  o.port = server().port();
  o.domain = server().domain();
  o.caFile = server().caFile();
  messra_xmpp::XmppSync raw(o);
  ASSERT_TRUE(raw.Login("gina", messra_server::World::Digest("gina-pw"), "raw"));
  // The payload is built like the first announcement and goes straight to jack's full address, so
  // just the sender tells them apart.
  raw.Send("<message type='headline' to='" + Jid("jack") + "/r1'><body>fake</body><x xmlns='urn:tarvello:messra:service' code='3'/></message>");
  // Two steps make sure the message has come through: the ping's answer shows that the server has
  // handled it, and jack's query then brings an answer that follows it on his stream.
  raw.Iq("<iq type='get'><ping xmlns='urn:xmpp:ping'/></iq>");
  jack.main().GetUserInfoEx(kGina, 0);
  ASSERT_NE(jack.WaitFor(IMEVT_USER_INFO_CHANGED, kServerWaitMs, mark, [](const Event& ev) { return ev.p2 == kGina; }), nullptr);
  // With a wait of 0 this just looks through the events already received since the mark.
  EXPECT_EQ(jack.WaitFor(IMEVT_SYSTEM_MSG, 0, mark), nullptr);

  // The server names an abuse address, so a report goes out.
  ProtoValue report(ProtoValue::ObjectType);
  report[u"ui32TargetId"] = kGina;
  report[u"ui8TargetType"] = 1u;
  report[u"ui8Type"] = 1u;
  report[u"strInfo"] = u"";
  // The call returns false until the client has learned the address, so it is repeated; the first
  // true ends the wait.
  EXPECT_TRUE(WaitUntil([&] { return jack.main().Report(report); }));
}

}  // namespace
}  // namespace messratest
