#include <signal.h>

#include <algorithm>
#include <chrono>

#include "MessraTestEnv.h"
#include "messra/MessageDB.h"
#include "setvara/AppConfig.h"
#include "XmppSync.h"

namespace messratest {
namespace {

class MessraLogin : public ServerSuite {};

TEST_F(MessraLogin, SuccessRaisesTheLoginEventsInOrderOnTheUiThread) {
  Client alice(server());
  const user_info* selfAtFirstEvent = nullptr;
  EventHook hook(alice, [&](const Event& e) {
    if (e.id == IMEVT_LOGIN_RESULT) selfAtFirstEvent = alice.data().GetSelfInfo();
  });
  ASSERT_TRUE(alice.LoginAndWait("alice", "alice-pw"));
  std::vector<unsigned long> order;
  for (const Event& e : alice.events()) {
    EXPECT_TRUE(e.onUiThread) << "event " << e.id;
    order.push_back(e.id);
    if (e.id == IMEVT_SELF_INFO_CHANGED) break;
  }
  // Categories come each with their friends: the default one holds nobody, "Team" holds bob.
  const std::vector<unsigned long> expected = {1, 5, 10, 10, 12, 6, 8, 3, 91, 2};
  EXPECT_EQ(order, expected);
  ASSERT_NE(selfAtFirstEvent, nullptr);
  EXPECT_EQ(selfAtFirstEvent->ui32Uid, 10001u);
  EXPECT_EQ(alice.events().front().p1, 0u);

  CIMDataMgr& d = alice.data();
  EXPECT_EQ(d.m_ui32SelfUid, 10001u);
  EXPECT_TRUE(d.m_bConnected && d.m_bOnline);
  EXPECT_EQ(d.GetSelfInfo()->strNick, u"Alice");
  EXPECT_EQ(d.GetSelfInfo()->ui16Level, 3);
  EXPECT_EQ(d.m_ui8FactionSwitch, 1);
  EXPECT_EQ(d.m_ui8MailSwitch, 0);
  EXPECT_TRUE(d.IsFriend(10002));
  EXPECT_FALSE(d.IsFriend(10003));
  ASSERT_NE(d.FriendTypeWithIn(10002), nullptr);
  EXPECT_EQ(d.FriendTypeWithIn(10002)->strName, u"Team");
  EXPECT_EQ(d.GetUserInfo(10002)->strNick, u"Bob");
  EXPECT_NE(d.GetFriendTypeInfo(kDefaultFriendType), nullptr);
  EXPECT_EQ(alice.settings().GetIntValue(SYSCFG_SKIN_ID), 4);
  EXPECT_EQ(alice.settings().GetStringValue(SYSCFG_RECENT_HEADS, u";;"), u"a;b;c");
  EXPECT_EQ(alice.main().GetAccount(), u"alice");
  EXPECT_EQ(alice.main().GetPswMd5(), W(messra_server::World::Digest("alice-pw")));
  EXPECT_EQ(alice.session().Login().GetAudioServers(), std::vector<std::u16string>{u"127.0.0.1:3478"});
  EXPECT_LT(std::abs(static_cast<long>(d.GetServerTime()) - static_cast<long>(time(nullptr))), 5);
}

TEST_F(MessraLogin, AnAccountNameWithABlankIsEscapedIntoItsAddress) {
  Client carol(server());
  ASSERT_TRUE(carol.LoginAndWait("carol smith", "carol-pw"));
  EXPECT_EQ(carol.data().GetSelfInfo()->ui32Uid, 10003u);
}

struct FailCase {
  const char* name;
  std::string account;
  std::string password;
  std::string url;  // empty: the suite's server
  std::string caFile;  // empty: the server's CA
  unsigned int category;
  long code;
};

TEST_F(MessraLogin, TheDefaultServerAddressOfTheSettingsReachesTheFixture) {
  // The settings name "xmpp://127.0.0.1:5222/<domain>"; the fixture serves that domain (the demo runs it
  // on that port). Here only the port differs.
  std::string url = CodeConversion::w2utf8(CAppConfig::Instance().GetLSServerUrl());
  const std::string prefix = "xmpp://127.0.0.1:5222/";
  ASSERT_EQ(url.compare(0, prefix.size(), prefix), 0) << url;
  EXPECT_EQ(url.substr(prefix.size()), messra_server::ServerOptions{}.domain);
  url = "xmpp://127.0.0.1:" + std::to_string(server().port()) + "/" + url.substr(prefix.size());
  Client heidi(server(), "settings");
  ASSERT_TRUE(heidi.main().LoginMd5(W(url), 1, u"heidi", W(messra_server::World::Digest("heidi-pw")), 0, u""));
  const Event* result = heidi.WaitFor(IMEVT_LOGIN_RESULT);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->p1, IMLOGIN_OK);
}

TEST_F(MessraLogin, FailuresAreReportedWithTheirCategoryAndCode) {
  const std::vector<FailCase> cases = {
      {"wrong digest", "alice", "not-her-password", "", "", IMLOGIN_SERVER, IMLOGIN_CODE_BAD_PASSWORD},
      {"unknown account", "nobody", "pw", "", "", IMLOGIN_SERVER, IMLOGIN_CODE_BAD_PASSWORD},
      {"account disabled", "nora", "nora-pw", "", "", IMLOGIN_SERVER, IMLOGIN_CODE_DISABLED},
      {"login limited", "otto", "otto-pw", "", "", IMLOGIN_SERVER, IMLOGIN_CODE_LIMITED},
      // A certificate the CA does not vouch for is refused: the system store knows nothing of ours.
      {"foreign CA", "alice", "alice-pw", "", "/etc/ssl/certs/ca-certificates.crt", IMLOGIN_NETWORK,
       IMLOGIN_CODE_TLS},
      {"nothing listens", "alice", "alice-pw", "xmpp://127.0.0.1:1/" + server().domain(), "", IMLOGIN_NETWORK, -1},
  };
  for (const FailCase& c : cases) {
    SCOPED_TRACE(c.name);
    MessraSession::Options o;
    o.caFile = c.caFile.empty() ? server().caFile() : c.caFile;
    MessraSession session(o);
    std::vector<Event> events;
    struct L : IMEventListener {
      std::vector<Event>* out;
      void OnIMEvent(unsigned long e, unsigned int p1, long p2, const ProtoValue& d) override {
        out->push_back({e, p1, p2, d, true});
      }
    } listener;
    listener.out = &events;
    session.Main().AddListener(&listener);
    ASSERT_TRUE(session.Main().LoginMd5(W(c.url.empty() ? server().url() : c.url), 1, W(c.account),
                                        W(messra_server::World::Digest(c.password)), 0, u""));
    ASSERT_TRUE(WaitUntil([&] { return !events.empty(); }));
    EXPECT_EQ(events[0].id, IMEVT_LOGIN_RESULT);
    EXPECT_EQ(events[0].p1, c.category);
    if (c.code >= 0) {
      EXPECT_EQ(events[0].p2, c.code);
    }
    EXPECT_NE(events[0].p2, 0);
    EXPECT_FALSE(session.Data().m_bOnline);
    if (!c.caFile.empty()) {
      // Asked again, the certificate is refused again: nothing of the first attempt is trusted now.
      events.clear();
      ASSERT_TRUE(session.Main().LoginMd5(W(server().url()), 1, W(c.account),
                                          W(messra_server::World::Digest(c.password)), 0, u""));
      ASSERT_TRUE(WaitUntil([&] { return !events.empty(); }));
      EXPECT_EQ(events[0].id, IMEVT_LOGIN_RESULT);
      EXPECT_EQ(events[0].p1, c.category);
      EXPECT_EQ(events[0].p2, c.code);
      EXPECT_FALSE(session.Data().m_bOnline);
      o.caFile = server().caFile();
      session.SetOptions(o);
    }
    // A failed login leaves the session ready for the next one.
    EXPECT_TRUE(session.Main().LoginMd5(W(server().url()), 1, u"alice", W(messra_server::World::Digest("alice-pw")),
                                        0, u""));
    ASSERT_TRUE(WaitUntil([&] { return events.size() >= 2 && events.back().id == IMEVT_SELF_INFO_CHANGED; }));
    session.Main().Logout(3);
    ASSERT_TRUE(WaitUntil([&] { return events.back().id == IMEVT_ONLINE_STATE_CHANGED; }));
  }
}

TEST_F(MessraLogin, RequestsThatCannotBeSentAreRefusedAtOnce) {
  Client c(server());
  const std::u16string digest = W(messra_server::World::Digest("x"));
  EXPECT_FALSE(c.main().LoginMd5(W(server().url()), 1, u"", digest, 0, u""));
  EXPECT_FALSE(c.main().LoginMd5(W(server().url()), 1, u"alice", u"short", 0, u""));
  EXPECT_FALSE(c.main().LoginMd5(W(server().url()), 1, u"alice", std::u16string(32, u'g'), 0, u""));
  EXPECT_FALSE(c.main().LoginMd5(u"xmpp://127.0.0.1:99999/x", 1, u"alice", digest, 0, u""));
  // Nothing to send while signed out.
  EXPECT_FALSE(c.main().Logout(3));
  EXPECT_FALSE(c.main().ModifyState(IMSTATE_BUSY));
  EXPECT_FALSE(c.main().FindFriends(ProtoValue(ProtoValue::ObjectType)));
  EXPECT_FALSE(c.settings().UpdateServer());
}

TEST_F(MessraLogin, LogoutReportsItsReason) {
  for (int reason : {3, 4}) {
    Client bob(server());
    ASSERT_TRUE(bob.LoginAndWait("bob", "bob-pw"));
    const std::size_t mark = bob.Mark();
    ASSERT_TRUE(bob.main().Logout(reason));
    const Event* e = bob.WaitFor(IMEVT_ONLINE_STATE_CHANGED, 10000, mark);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->p1, static_cast<unsigned int>(reason));
    EXPECT_FALSE(bob.data().m_bOnline);
    EXPECT_FALSE(bob.data().m_bConnected);
  }
}

TEST_F(MessraLogin, ASecondLoginFromTheSamePlaceSignsTheFirstOut) {
  Client first(server());
  ASSERT_TRUE(first.LoginAndWait("bob", "bob-pw"));
  Client second(server());
  ASSERT_TRUE(second.LoginAndWait("bob", "bob-pw"));
  const Event* e = first.WaitFor(IMEVT_ONLINE_STATE_CHANGED);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->p1, IMOFFLINE_SIGNED_IN_ELSEWHERE);
  EXPECT_FALSE(e->data[u"strMsg"].string().empty());
  EXPECT_FALSE(first.data().m_bOnline);
  EXPECT_TRUE(second.data().m_bOnline);
}

TEST_F(MessraLogin, TheStreamLogNeverHoldsTheDigestOrTheSaslExchange) {
  StreamLog log;
  Client alice(server());
  MessraSession::Options o = alice.session().options();
  o.debugSink = log.Sink();
  alice.session().SetOptions(o);
  alice.main().SetServerDebugByIMMain(true);
  ASSERT_TRUE(alice.LoginAndWait("alice", "alice-pw"));
  alice.main().Logout(3);
  ASSERT_NE(alice.WaitFor(IMEVT_ONLINE_STATE_CHANGED), nullptr);
  const std::vector<std::string> lines = log.Lines();
  ASSERT_FALSE(lines.empty());
  const std::string digest = messra_server::World::Digest("alice-pw");
  bool sawRoster = false;
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find(digest), std::string::npos) << line;
    EXPECT_EQ(line.find("<auth"), std::string::npos) << line;
    EXPECT_EQ(line.find("<response"), std::string::npos) << line;
    sawRoster = sawRoster || line.find("jabber:iq:roster") != std::string::npos;
  }
  EXPECT_TRUE(sawRoster);
}

TEST_F(MessraLogin, NotServedAnswersWithAnErrorNotASuccess) {
  Client c(server());
  ASSERT_TRUE(c.main().GetLastZoneTips());
  const Event* tips = c.WaitFor(IMEVT_ZONE_TIPS_RESULT);
  ASSERT_NE(tips, nullptr);
  EXPECT_EQ(tips->data[u"ui8Code"].integer(), 1u);
  EXPECT_FALSE(IMMisc(c.session()).ZoneSigComment(ProtoValue(ProtoValue::ObjectType)));
  const Event* failed = c.WaitFor(IMEVT_OPERATION_FAILED);
  ASSERT_NE(failed, nullptr);
  EXPECT_NE(failed->p1, 0u);
  EXPECT_FALSE(failed->data[u"strMsg"].string().empty());
}

// A server of its own: these tests stop it.
class MessraLink : public ::testing::Test {
 protected:
  void SetUp() override {
    initializeMainThread();
    StartWorld(m_server, R"({
      "accounts": [{"account": "gina", "password": "gina-pw", "uid": 20001, "nick": "Gina"},
                   {"account": "hank", "password": "hank-pw", "uid": 20002, "nick": "Hank"},
                   {"account": "ivy", "password": "ivy-pw", "uid": 20003, "nick": "Ivy"}],
      "friends": [{"a": "gina", "b": "hank"}]
    })");
  }
  // A plain session of `account` on the server (for steps the library does not offer).
  std::unique_ptr<messra_xmpp::XmppSync> Plain(const std::string& account) {
    auto c = std::make_unique<messra_xmpp::XmppSync>(PlainOptions(m_server));
    EXPECT_TRUE(c->Login(account, messra_server::World::Digest(account + "-pw"))) << c->error();
    return c;
  }
  // Kills the server under a signed-in session and brings it back; the session sees its link lost.
  void KillAndRestart(Client& c) {
    const std::size_t mark = c.Mark();
    m_server.Kill();
    ASSERT_NE(c.WaitFor(IMEVT_ONLINE_STATE_CHANGED, kServerWaitMs, mark), nullptr);
    ASSERT_TRUE(m_server.Start()) << m_server.error();
  }
  std::string Jid(const std::string& account) const { return account + "@" + m_server.domain(); }
  messra_server::MessraServer m_server;
};

TEST_F(MessraLink, AKilledServerDropsTheLinkAndALaterLoginWorksAgain) {
  Client gina(m_server);
  ASSERT_TRUE(gina.LoginAndWait("gina", "gina-pw"));
  std::size_t mark = gina.Mark();
  m_server.Kill();
  const Event* lost = gina.WaitFor(IMEVT_ONLINE_STATE_CHANGED, kServerWaitMs, mark);
  ASSERT_NE(lost, nullptr);
  EXPECT_EQ(lost->p1, IMOFFLINE_LINK_LOST);
  EXPECT_FALSE(gina.data().m_bConnected);

  // While it is down a login fails with a network cause ...
  mark = gina.Mark();
  gina.session().Login().SetReconnect(true);
  ASSERT_TRUE(gina.Login("gina", "gina-pw"));
  const Event* failed = gina.WaitFor(IMEVT_LOGIN_RESULT, kServerWaitMs, mark);
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->p1, IMLOGIN_NETWORK);
  // ... and once it is back, the next one succeeds.
  ASSERT_TRUE(m_server.Start()) << m_server.error();
  ASSERT_TRUE(gina.LoginAndWait("gina", "gina-pw"));
  EXPECT_EQ(gina.data().m_ui32SelfUid, 20001u);
}

TEST_F(MessraLink, AReconnectAsksForTheRosterByVersionAndLosesOrDoublesNothing) {
  // Ivy's request waits for gina on the server.
  Plain("ivy")->Send("<presence type='subscribe' to='" + Jid("gina") + "'/>");
  StreamLog stream;
  Client gina(m_server);
  MessraSession::Options o = gina.session().options();
  o.debugSink = stream.Sink();
  gina.session().SetOptions(o);
  gina.main().SetServerDebugByIMMain(true);
  auto requests = [&](std::size_t from) {
    int n = 0;
    for (std::size_t i = from; i < gina.events().size(); ++i) n += gina.events()[i].id == IMEVT_FRIEND_APPLY_RECEIVED;
    return n;
  };
  auto rosterQueries = [&] {
    std::vector<std::string> sent;
    for (const std::string& line : stream.Lines())
      if (line.find("SENT") != std::string::npos && line.find("jabber:iq:roster") != std::string::npos &&
          line.find("type=\"get\"") != std::string::npos)
        sent.push_back(line);
    return sent;
  };
  ASSERT_TRUE(gina.LoginAndWait("gina", "gina-pw"));
  ASSERT_NE(gina.WaitFor(IMEVT_FRIEND_APPLY_RECEIVED), nullptr);
  EXPECT_TRUE(gina.data().IsFriend(20002));

  // Nothing changed while the link was down: the roster is asked by version and kept as it was; the
  // request the server hands over again is not shown twice.
  ASSERT_NO_FATAL_FAILURE(KillAndRestart(gina));
  std::size_t mark = gina.Mark();
  stream.Clear();
  gina.session().Login().SetReconnect(true);
  ASSERT_TRUE(gina.LoginAndWait("gina", "gina-pw"));
  const auto sent = rosterQueries();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].find("ver=\"\""), std::string::npos) << sent[0];
  EXPECT_NE(sent[0].find("ver=\""), std::string::npos) << sent[0];
  EXPECT_TRUE(gina.data().IsFriend(20002));
  const Event* hank = gina.WaitFor(IMEVT_USER_INFO_CHANGED, kServerWaitMs, mark,
                                   [](const Event& e) { return e.p2 == 20002; });
  EXPECT_NE(hank, nullptr);
  // The server repeats the request right after the presence; two round trips after it leave time for
  // anything it would raise (a vCard fetch) to come back.
  for (int i = 0; i < 2; ++i) {
    const std::size_t before = gina.Mark();
    ASSERT_TRUE(gina.main().GetUserExpStr(true));
    ASSERT_NE(gina.WaitFor(IMEVT_SELF_INFO_CHANGED, kServerWaitMs, before), nullptr);
  }
  EXPECT_EQ(requests(mark), 0);

  // While gina is away hank ends the friendship and her other session accepts ivy: the reconnect
  // brings the new roster and closes the request it had shown.
  ASSERT_NO_FATAL_FAILURE(KillAndRestart(gina));
  ASSERT_TRUE(Plain("hank")->Iq("<iq type='set'><query xmlns='jabber:iq:roster'><item jid='" + Jid("gina") +
                                "' subscription='remove'/></query></iq>"));
  {
    auto phone = Plain("gina");
    phone->Send("<presence type='subscribed' to='" + Jid("ivy") + "'/>");
    ASSERT_TRUE(phone->Iq("<iq type='get'><ping xmlns='urn:xmpp:ping'/></iq>"));
  }
  mark = gina.Mark();
  ASSERT_TRUE(gina.LoginAndWait("gina", "gina-pw"));
  EXPECT_FALSE(gina.data().IsFriend(20002));
  ASSERT_NE(gina.WaitFor(IMEVT_FRIEND_APPLY_DONE, kServerWaitMs, mark), nullptr);
  // After the login's own events.
  std::size_t loginEnd = 0, answered = 0;
  for (std::size_t i = mark; i < gina.events().size(); ++i) {
    if (gina.events()[i].id == IMEVT_SELF_INFO_CHANGED && !loginEnd) loginEnd = i;
    if (gina.events()[i].id == IMEVT_FRIEND_APPLY_DONE) answered = i;
  }
  EXPECT_GT(answered, loginEnd);
  EXPECT_EQ(gina.events()[answered].p2, 20003);

}

TEST_F(MessraLink, MessagesSentWhileTheLinkWasDownArriveOnceAfterTheReconnect) {
  Client gina(m_server);
  std::vector<std::pair<unsigned long, std::u16string>> got;  // the records live only during the call
  EventHook hook(gina, [&got](const Event& e) {
    if ((e.id == IMEVT_FRIEND_MSG || e.id == IMEVT_FRIEND_OFFLINE_MSG) && e.p2)
      got.emplace_back(e.id, reinterpret_cast<const im_message*>(e.p2)->strContent);
  });
  auto texts = [&got](unsigned long id) {
    std::vector<std::u16string> out;
    for (const auto& [event, text] : got)
      if (event == id) out.push_back(text);
    return out;
  };
  ASSERT_TRUE(gina.LoginAndWait("gina", "gina-pw"));
  ASSERT_TRUE(gina.session().MessageDB().Load(W(m_server.dir() + "/gina-messages.db"), 20001, false));
  ASSERT_TRUE(gina.main().AddFriendChatOffMsg());  // sets the position in the archive
  Client hank(m_server, "hank");
  ASSERT_TRUE(hank.LoginAndWait("hank", "hank-pw"));
  ASSERT_TRUE(hank.main().SendFriendMsg(20001, u"before", u""));
  ASSERT_TRUE(WaitUntil([&] { return !texts(IMEVT_FRIEND_MSG).empty(); }));

  // The link drops; two messages wait on the server while gina is away.
  const std::size_t hankMark = hank.Mark();
  ASSERT_NO_FATAL_FAILURE(KillAndRestart(gina));
  ASSERT_NE(hank.WaitFor(IMEVT_ONLINE_STATE_CHANGED, kServerWaitMs, hankMark), nullptr);  // his link went too
  ASSERT_TRUE(hank.LoginAndWait("hank", "hank-pw"));
  for (const char16_t* text : {u"away 1", u"away 2"}) ASSERT_TRUE(hank.main().SendFriendMsg(20001, text, u""));
  std::size_t mark = hank.Mark();
  ASSERT_TRUE(hank.main().GetUserInfoEx(20001, 0));  // answered after the server took both messages
  ASSERT_NE(hank.WaitFor(IMEVT_USER_INFO_CHANGED, kServerWaitMs, mark, [](const Event& e) { return e.p2 == 20001; }), nullptr);

  gina.session().Login().SetReconnect(true);
  ASSERT_TRUE(gina.LoginAndWait("gina", "gina-pw"));
  ASSERT_TRUE(gina.main().AddFriendChatOffMsg());
  ASSERT_TRUE(WaitUntil([&] { return texts(IMEVT_FRIEND_OFFLINE_MSG).size() >= 2; }));
  // A round trip after the catch-up: anything doubled would have come by now.
  mark = gina.Mark();
  ASSERT_TRUE(gina.main().GetUserInfoEx(20002, 0));
  ASSERT_NE(gina.WaitFor(IMEVT_USER_INFO_CHANGED, kServerWaitMs, mark, [](const Event& e) { return e.p2 == 20002; }), nullptr);
  EXPECT_EQ(texts(IMEVT_FRIEND_OFFLINE_MSG), (std::vector<std::u16string>{u"away 1", u"away 2"}));
  EXPECT_EQ(texts(IMEVT_FRIEND_MSG), std::vector<std::u16string>{u"before"});
  gina.session().MessageDB().Close();
}

TEST_F(MessraLink, AMissedHeartbeatAnswerDropsTheLink) {
  MessraSession::Options o;
  Client gina(m_server);
  o = gina.session().options();
  o.pingIntervalMs = 200;
  o.pingTimeoutMs = 1000;
  gina.session().SetOptions(o);
  ASSERT_TRUE(gina.LoginAndWait("gina", "gina-pw"));
  ASSERT_TRUE(gina.main().StartHeartBit(ProtoValue::null));
  const std::size_t mark = gina.Mark();
  // A frozen server keeps the socket open but answers nothing.
  ::kill(m_server.pid(), SIGSTOP);
  const Event* lost = gina.WaitFor(IMEVT_ONLINE_STATE_CHANGED, kServerWaitMs, mark);
  ::kill(m_server.pid(), SIGCONT);
  ASSERT_NE(lost, nullptr);
  EXPECT_EQ(lost->p1, IMOFFLINE_LINK_LOST);
}

// A frozen server keeps the socket open and never closes the stream: the quit waits for it only so long.
TEST_F(MessraLink, AServerThatNeverClosesTheStreamHoldsTheQuitOnlyForItsBound) {
  constexpr auto kBound = std::chrono::milliseconds(500);
  // How late a loaded machine may wake the thread after the bound.
  constexpr auto kSlack = std::chrono::milliseconds(2500);
  Client gina(m_server);
  MessraSession::Options o = gina.session().options();
  o.quitWaitMs = static_cast<int>(kBound.count());
  gina.session().SetOptions(o);
  ASSERT_TRUE(gina.LoginAndWait("gina", "gina-pw"));
  ::kill(m_server.pid(), SIGSTOP);
  const auto start = std::chrono::steady_clock::now();
  gina.main().DoUnInit();
  const auto took = std::chrono::steady_clock::now() - start;
  // The client's uninit after its loop: the sign-out is under way already.
  gina.main().DoUnInit();
  const auto again = std::chrono::steady_clock::now() - start - took;
  ::kill(m_server.pid(), SIGCONT);
  EXPECT_GE(took, kBound) << "the quit did not wait for the server's end of the stream";
  EXPECT_LT(took, kBound + kSlack);
  EXPECT_LT(again, kBound) << "a second uninit waited again";
}

}  // namespace
}  // namespace messratest
