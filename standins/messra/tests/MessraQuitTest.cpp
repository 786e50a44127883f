// The quit: a closing stream is read to its end, so what the server sent before it closed its side
// reaches the message store, once.

#include "MessraTalkEnv.h"
#include "Net.h"
#include "Session.h"

namespace messratest {
namespace {

// Param: the user-interface thread's task queue was cleared before the quit, as the client's own
// shut-down does after its loop.
class MessraQuitDrain : public TalkSuite, public ::testing::WithParamInterface<bool> {};

TEST_P(MessraQuitDrain, WhatTheServerSentBeforeClosingIsStoredOnce) {
  const bool cleared = GetParam();
  const std::string store = cleared ? "gina-quit-cleared" : "gina-quit";
  const std::vector<std::u16string> texts = {u"last 1", u"last 2", u"last 3", u"last 4", u"last 5"};
  messra_xmpp::XmppSync hank(PlainOptions(server()));
  ASSERT_TRUE(hank.Login("hank", messra_server::World::Digest("hank-pw"), "quit"));
  {
    Client gina(server(), "quit");
    MessraSession::Options o = gina.session().options();
    o.quitWaitMs = kServerWaitMs;  // the server's close is awaited here, however loaded the machine
    gina.session().SetOptions(o);
    ASSERT_TRUE(gina.LoginAndWait("gina", "gina-pw"));
    OpenStores(gina, store);
    // Our closing tag waits until hank's messages are on their way to us and the server took them all:
    // it sends them before its own closing tag, and the quit reads them after ours.
    bool taken = false;
    gina.session().impl().OnNet([&](messra::Net& net) {
      net.SetBeforeCloseForTesting([&] {
        for (std::size_t i = 0; i < texts.size(); ++i)
          hank.Send("<message type='chat' to='" + Jid("gina") + "' id='quit-" + std::to_string(i) + "'><body>" +
                    CodeConversion::w2utf8(texts[i]) + "</body></message>");
        taken = Ok(hank.Iq("<iq type='get' to='" + server().domain() + "'><ping xmlns='urn:xmpp:ping'/></iq>"));
      });
    });
    if (cleared) clearMainThreadFunctionQueue();
    gina.main().DoUnInit();
    EXPECT_FALSE(gina.data().m_bConnected) << "the quit ended before the server closed the stream";
    // Then the client closes its stores.
    gina.session().MessageDB().Close();
    gina.session().ContactDB().Close();
    if (cleared) initializeMainThread();
    EXPECT_TRUE(taken);

    // Read back as the library reads a store.
    OpenStores(gina, store);
    const std::map<std::u16string, int> stored = Stored(gina, kHank);
    for (const std::u16string& t : texts) {
      const auto it = stored.find(t);
      EXPECT_EQ(it == stored.end() ? 0 : it->second, 1) << CodeConversion::w2utf8(t);
    }
    gina.session().MessageDB().Close();
    gina.session().ContactDB().Close();
  }

  // The next start's catch-up from the archive adds no second copy.
  Client again(server(), "quit-next");
  ASSERT_TRUE(again.LoginAndWait("gina", "gina-pw"));
  OpenStores(again, store);
  ASSERT_TRUE(again.main().AddFriendChatOffMsg());
  bool asked = false;
  again.session().MessageDB().Flush([&] { asked = true; });  // the catch-up is on its way after this
  ASSERT_TRUE(WaitUntil([&] { return asked; }));
  const std::size_t mark = again.Mark();
  again.main().GetUserInfoEx(kHank, 0);  // a round trip after the catch-up's query
  ASSERT_NE(WaitForId(again, IMEVT_USER_INFO_CHANGED, kHank, mark), nullptr);
  bool saved = false;
  again.session().MessageDB().Flush([&] { saved = true; });
  ASSERT_TRUE(WaitUntil([&] { return saved; }));
  ASSERT_TRUE(WaitUntilStored(again, kHank, texts));
  const std::map<std::u16string, int> after = Stored(again, kHank);
  for (const std::u16string& t : texts) EXPECT_EQ(after.at(t), 1) << CodeConversion::w2utf8(t);
  again.session().MessageDB().Close();
  again.session().ContactDB().Close();
}

INSTANTIATE_TEST_SUITE_P(MessraQuit, MessraQuitDrain, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "QueueCleared" : "QueueKept"; });

}  // namespace
}  // namespace messratest
