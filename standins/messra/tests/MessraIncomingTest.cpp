// What other clients send: long bodies, messages the server marks as kept, senders without a number,
// profile changes announced the standard way. A plain protocol session plays the other client.

#include <algorithm>

#include "MessraTalkEnv.h"
#include "runtime/TraceLogger.h"

namespace messratest {
namespace {

class MessraIncoming : public TalkSuite {};

// Keeps the text of every stanza of `kind` a plain session receives.
class Catcher {
 public:
  Catcher(messra_xmpp::XmppSync& session, const char* kind) : m_session(session) {
    xmpp_handler_add(session.conn(), &Catcher::On, nullptr, kind, nullptr, this);
  }
  ~Catcher() { xmpp_handler_delete(m_session.conn(), &Catcher::On); }
  Catcher(const Catcher&) = delete;
  Catcher& operator=(const Catcher&) = delete;

  // Pumps the session until a stanza holds every one of `parts`; empty after the wait.
  std::string WaitFor(const std::vector<std::string>& parts) {
    for (int i = 0; i < 200; ++i) {
      for (const std::string& s : m_seen) {
        bool all = true;
        for (const std::string& p : parts) all = all && s.find(p) != std::string::npos;
        if (all) return s;
      }
      m_session.Pump(100);
    }
    return {};
  }

 private:
  static int On(xmpp_conn_t*, xmpp_stanza_t* stanza, void* self) {
    char* text = nullptr;
    size_t size = 0;
    if (xmpp_stanza_to_text(stanza, &text, &size) == XMPP_EOK) {
      auto* c = static_cast<Catcher*>(self);
      c->m_seen.emplace_back(text, size);
      xmpp_free(c->m_session.ctx(), text);
    }
    return 1;
  }

  messra_xmpp::XmppSync& m_session;
  std::vector<std::string> m_seen;
};

// Copies the bodies of the friend messages a client receives (the record lives during the call only).
struct Bodies {
  explicit Bodies(Client& c) : m_hook(c, [this](const Event& e) {
    if ((e.id == IMEVT_FRIEND_MSG || e.id == IMEVT_FRIEND_OFFLINE_MSG) && e.p2)
      got.push_back(reinterpret_cast<const im_message*>(e.p2)->strContent);
  }) {}
  std::size_t Count(const std::u16string& text) const { return std::count(got.begin(), got.end(), text); }
  std::vector<std::u16string> got;

 private:
  EventHook m_hook;  // after what it fills, so it goes first
};

// Lines of the trace log written while it lives.
class TraceCapture {
 public:
  TraceCapture() {
    TraceLogger::Instance().AttachLayout(new LogLayout(0, true));
    ::testing::internal::CaptureStderr();
  }
  ~TraceCapture() {
    if (!m_taken) Take();
  }
  std::string Take() {
    m_taken = true;
    std::string text = ::testing::internal::GetCapturedStderr();
    TraceLogger::Instance().AttachLayout(nullptr);
    return text;
  }

 private:
  bool m_taken = false;
};

std::string Repeat(const std::string& unit, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

TEST_F(MessraIncoming, LongBodiesAreCutBeforeTheCharacterThatDoesNotFitAndTheCutIsLogged) {
  Client gina(server(), "cut");
  ASSERT_TRUE(gina.LoginAndWait("gina", "gina-pw"));
  Bodies bodies(gina);
  messra_xmpp::XmppSync hank(PlainOptions(server()));
  ASSERT_TRUE(hank.Login("hank", messra_server::World::Digest("hank-pw"), "cut"));
  hank.Send("<presence/>");
  Catcher toHank(hank, "message");
  // The limit is 16384 bytes of UTF-8.
  struct Case {
    std::string sent;
    std::string kept;
    bool logged;
  };
  const std::vector<Case> cases = {
      {std::string(100000, 'a'), std::string(16384, 'a'), true},
      {std::string(16384, 'b'), std::string(16384, 'b'), false},
      {"ab" + Repeat("中", 6000), "ab" + Repeat("中", 5460), true},   // the cut falls inside a 3-byte character
      {"a" + Repeat("😀", 5000), "a" + Repeat("😀", 4095), true},    // and inside a 4-byte one
  };
  TraceCapture trace;
  for (const Case& c : cases) {
    const std::size_t before = bodies.got.size();
    hank.Send("<message type='chat' to='" + Jid("gina") + "'><body>" + c.sent + "</body></message>");
    hank.Pump(50);
    ASSERT_TRUE(WaitUntil([&] { return bodies.got.size() > before; })) << c.sent.size();
    EXPECT_EQ(bodies.got.back(), W(c.kept)) << c.sent.size();
  }
  // What she sends is cut the same way, so the stream stays well-formed UTF-8.
  const std::string sent = "ab" + Repeat("中", 6000);
  ASSERT_TRUE(gina.main().SendFriendMsg(kHank, W(sent), u""));
  const std::string got = toHank.WaitFor({"<body>"});
  EXPECT_NE(got.find("<body>ab" + Repeat("中", 5460) + "</body>"), std::string::npos) << got.size();
  const std::string log = trace.Take();
  EXPECT_NE(log.find("cut from 100000 to 16384 bytes"), std::string::npos) << log;
  EXPECT_NE(log.find("cut from 18002 to 16382 bytes"), std::string::npos) << log;
  EXPECT_NE(log.find("cut from 20001 to 16381 bytes"), std::string::npos) << log;
  EXPECT_EQ(log.find("cut from 16384"), std::string::npos) << log;
}

TEST_F(MessraIncoming, AChatTheServerMarksAsKeptIsShownAtOnceAndNotAgainByTheCatchUp) {
  Client iris(server(), "kept");
  ASSERT_TRUE(iris.LoginAndWait("iris", "iris-pw"));
  OpenStores(iris, "iris-kept");
  Bodies bodies(iris);
  // The position the catch-ups start from; "@" and a time while the archive had nothing.
  auto position = [&] {
    std::string at;
    bool done = false;
    iris.session().MessageDB().QueryLastArchiveIds([&](const std::map<std::string, std::string>& ids) {
      const auto it = ids.find("");
      at = it == ids.end() ? std::string() : it->second;
      done = true;
    });
    EXPECT_TRUE(WaitUntil([&] { return done; }));
    return at;
  };
  ASSERT_TRUE(iris.main().AddFriendChatOffMsg());
  ASSERT_TRUE(WaitUntil([&] { return !position().empty(); }));

  // A delay from the server's own address, as it stamps what it kept for an absent user.
  messra_xmpp::XmppSync gina(PlainOptions(server()));
  ASSERT_TRUE(gina.Login("gina", messra_server::World::Digest("gina-pw"), "kept"));
  gina.Send("<message type='chat' to='" + Jid("iris") + "' id='k1'><body>kept for you</body><delay xmlns='" +
            "urn:xmpp:delay' from='" + server().domain() + "' stamp='2026-01-02T03:04:05Z'/></message>");
  gina.Pump(50);
  ASSERT_TRUE(WaitUntil([&] { return bodies.Count(u"kept for you") == 1; }));

  // The catch-up brings it again from the archive and moves past it: it is not shown twice.
  ASSERT_TRUE(iris.main().AddFriendChatOffMsg());
  ASSERT_TRUE(WaitUntil([&] { return position()[0] != '@'; }));
  gina.Send("<message type='chat' to='" + Jid("iris") + "' id='k2'><body>said after</body></message>");
  gina.Pump(50);
  ASSERT_TRUE(WaitUntil([&] { return bodies.Count(u"said after") == 1; }));
  EXPECT_EQ(bodies.Count(u"kept for you"), 1u);
  std::vector<im_message> history;
  bool answered = false;
  ASSERT_TRUE(iris.main().QueryChatHistory(MSG_KIND_FRIEND, kGina, 0, 10, [&](const std::vector<im_message>& h) {
    history = h;
    answered = true;
  }));
  ASSERT_TRUE(WaitUntil([&] { return answered; }));
  EXPECT_EQ(std::count_if(history.begin(), history.end(), [](const im_message& m) { return m.strContent == u"kept for you"; }), 1);
}

TEST_F(MessraIncoming, AnAccountWithoutANumberIsAnsweredWithAnErrorAndNotShown) {
  ASSERT_TRUE(server().RegisterAccount("stray", "stray-pw"));
  Client jack(server(), "stray");
  ASSERT_TRUE(jack.LoginAndWait("jack", "jack-pw"));
  messra_xmpp::XmppSync stray(PlainOptions(server()));
  ASSERT_TRUE(stray.Login("stray", "stray-pw", "other"));
  stray.Send("<presence/>");
  Catcher messages(stray, "message"), presences(stray, "presence");
  TraceCapture trace;
  const std::size_t mark = jack.Mark();
  stray.Send("<message type='chat' to='" + Jid("jack") + "' id='m-1'><body>anyone?</body></message>");
  stray.Send("<presence type='subscribe' to='" + Jid("jack") + "' id='p-1'/>");
  struct Case {
    Catcher& catcher;
    std::string id;
  };
  for (const Case& c : {Case{messages, "id=\"m-1\""}, Case{presences, "id=\"p-1\""}}) {
    const std::string answer = c.catcher.WaitFor({c.id, "type=\"error\"", "service-unavailable"});
    EXPECT_FALSE(answer.empty()) << c.id;
  }
  const std::string log = trace.Take();
  EXPECT_NE(log.find("message from " + Jid("stray")), std::string::npos) << log;
  EXPECT_NE(log.find("presence from " + Jid("stray")), std::string::npos) << log;
  for (std::size_t i = mark; i < jack.events().size(); ++i) {
    EXPECT_NE(jack.events()[i].id, IMEVT_FRIEND_MSG);
    EXPECT_NE(jack.events()[i].id, IMEVT_FRIEND_APPLY_RECEIVED);
  }
}

TEST_F(MessraIncoming, AProfileChangeAnnouncedByAPhotoHashIsFetched) {
  Client gina(server(), "hash");
  ASSERT_TRUE(gina.LoginAndWait("gina", "gina-pw"));
  ASSERT_TRUE(WaitUntil([&] { return gina.data().GetUserInfo(kHank) != nullptr; }));
  // Hank on a client of another kind: it rewrites his vCard and announces the SHA-1 of his picture
  // (XEP-0153); it knows nothing of the library's revision.
  messra_xmpp::XmppSync hank(PlainOptions(server()));
  ASSERT_TRUE(hank.Login("hank", messra_server::World::Digest("hank-pw"), "other"));
  const messra_xmpp::StanzaPtr card = hank.Iq("<iq type='get'><vCard xmlns='vcard-temp'/></iq>");
  ASSERT_TRUE(Ok(card));
  char* text = nullptr;
  size_t size = 0;
  ASSERT_EQ(xmpp_stanza_to_text(messra_xmpp::Child(card.get(), "vCard", "vcard-temp"), &text, &size), XMPP_EOK);
  const std::string vcard(text, size);
  xmpp_free(hank.ctx(), text);
  const std::string oldNick = "<NICKNAME>Hank</NICKNAME>";
  ASSERT_NE(vcard.find(oldNick), std::string::npos) << vcard;
  struct Case {
    std::string nick;
    std::string hash;
  };
  for (const Case& c : {Case{"Hank the Painter", "6d5f0c9a1b2e3f405162738495a6b7c8d9e0f1a2"},
                        Case{"Hank Again", "0a1b2c3d4e5f60718293a4b5c6d7e8f901234567"},
                        Case{"Hank Without Picture", ""}}) {  // an empty hash: the picture was removed
    std::string changed = vcard;
    changed.replace(changed.find(oldNick), oldNick.size(), "<NICKNAME>" + c.nick + "</NICKNAME>");
    ASSERT_TRUE(Ok(hank.Iq("<iq type='set'>" + changed + "</iq>")));
    hank.Send("<presence><x xmlns='vcard-temp:x:update'><photo>" + c.hash + "</photo></x></presence>");
    hank.Pump(50);
    EXPECT_TRUE(WaitUntil([&] {
      const user_info* u = gina.data().GetUserInfo(kHank);
      return u && u->strNick == W(c.nick);
    })) << c.nick;
  }
}

}  // namespace
}  // namespace messratest
