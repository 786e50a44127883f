// The network thread sleeps until its connection, its next timer or a request needs it. What must still
// come promptly: a request posted at any moment, a stanza that TLS hands over in several reads, the ping.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>

#include "MessraTestEnv.h"
#include "Session.h"

namespace messratest {
namespace {

class MessraWake : public ServerSuite {};

// A request must end the wait whenever it comes, also just as the thread goes back into it, when a
// wake-up is easiest to lose. A lost one would wait for the next turn, a minute away.
TEST_F(MessraWake, ARequestPostedAtAnyMomentIsRunPromptly) {
  Client erin(server());
  ASSERT_TRUE(erin.LoginAndWait("erin", "erin-pw"));
  std::mutex m;
  std::condition_variable cv;
  int done = 0;
  std::minstd_rand rng(72);
  for (int round = 1; round <= 1000; ++round) {
    erin.session().impl().OnNet([&, round](messra::Net&) {
      // Under the lock: once the test has seen the last round it returns and the condition goes.
      std::lock_guard<std::mutex> lock(m);
      done = round;
      cv.notify_one();
    });
    {
      std::unique_lock<std::mutex> lock(m);
      ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return done == round; }))
          << "request " << round << " waited for the network thread's wait to end";
    }
    // The next request comes at another moment of the thread's way back into its wait.
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(rng() % 300);
    while (std::chrono::steady_clock::now() < until) {
    }
  }
}

// libstrophe reads 4 KiB a turn and a TLS record holds up to 16 KiB: the rest of a record waits inside
// TLS, where the socket does not show it. Each message is the only thing that comes, so nothing else
// would wake the thread for it.
TEST_F(MessraWake, AMessageLargerThanOneReadComesWhileTheClientIsIdle) {
  Client frank(server(), "big");
  ASSERT_TRUE(frank.LoginAndWait("frank", "frank-pw"));
  std::vector<std::size_t> got;
  EventHook hook(frank, [&](const Event& e) {
    if (e.id == IMEVT_FRIEND_MSG && e.p2) got.push_back(reinterpret_cast<const im_message*>(e.p2)->strContent.size());
  });
  messra_xmpp::XmppSync erin(PlainOptions(server()));
  ASSERT_TRUE(erin.Login("erin", messra_server::World::Digest("erin-pw"), "big"));
  erin.Send("<presence/>");
  // One read, a record read in two and in four, several records, and a whole record's worth.
  for (const std::size_t size : {1000u, 6000u, 16000u, 16384u, 40000u}) {
    const std::size_t before = got.size();
    erin.Send("<message type='chat' to='frank@" + server().domain() + "'><body>" + std::string(size, 'x') +
              "</body></message>");
    // The sender's loop writes what its socket did not take at once.
    ASSERT_TRUE(WaitUntil([&] {
      erin.Pump(10);
      return got.size() > before;
    })) << size << " bytes did not come";
    EXPECT_EQ(got.back(), std::min<std::size_t>(size, 16384)) << size;
  }
}

// The ping keeps its own times: sent while nothing else happens, and each answer lets the next one go.
TEST_F(MessraWake, AnsweredPingsKeepTheLinkWhileIdle) {
  std::atomic<int> pings{0};  // outlives the session, whose thread counts
  Client judy(server(), "ping");
  MessraSession::Options o = judy.session().options();
  o.pingIntervalMs = 100;
  o.pingTimeoutMs = 5000;
  o.debugSink = [&](const std::string& line) {
    if (line.find("SENT:") != std::string::npos && line.find("urn:xmpp:ping") != std::string::npos) ++pings;
  };
  judy.session().SetOptions(o);
  judy.main().SetServerDebugByIMMain(true);
  ASSERT_TRUE(judy.LoginAndWait("judy", "judy-pw"));
  const std::size_t mark = judy.Mark();
  ASSERT_TRUE(judy.main().StartHeartBit(ProtoValue::null));
  EXPECT_TRUE(WaitUntil([&] { return pings >= 5; })) << pings << " pings sent";
  EXPECT_TRUE(judy.data().m_bOnline);
  for (std::size_t i = mark; i < judy.events().size(); ++i) EXPECT_NE(judy.events()[i].id, IMEVT_ONLINE_STATE_CHANGED);
}

}  // namespace
}  // namespace messratest
