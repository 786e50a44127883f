// Who holds what, and until when: the process's stores outlive the default session that holds them, and
// a dropped connection is released without taking a connection made after it.

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include "MessraTestEnv.h"
#include "Net.h"
#include "Session.h"
#include "messra/IMDataMgr.h"
#include "messra/MessageDB.h"

namespace messratest {
namespace {

// At exit the default session's part that uses the process's stores lets go of them as it goes, so they
// must still be whole then. An access to a store already gone fails the child's exit under a sanitizer.
TEST(MessraExit, TheDefaultSessionGoesBeforeTheStoresItUses) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child runs this test again from the start, in a process of its own: it takes the parent's name
  // from its environment, so the file the parent removes is the one the child wrote.
  constexpr const char* kStoreVar = "MESSRA_EXIT_TEST_STORE";
  const char* inherited = std::getenv(kStoreVar);
  const std::string store =
      inherited ? inherited : ::testing::TempDir() + "messra-exit-" + std::to_string(getpid()) + ".db";
  setenv(kStoreVar, store.c_str(), 1);
  EXPECT_EXIT(
      {
        MessraSession& session = MessraSession::Default();
        if (!session.MessageDB().Load(W(store), 10005, false)) std::_Exit(3);
        session.ContactDB();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  unsetenv(kStoreVar);
  std::remove(store.c_str());
}

class MessraRelease : public ServerSuite {};

// Holds the network thread until told, then lets the test go on and the thread serve the link until the
// UI has heard the link is down.
struct Gate {
  std::mutex m;
  std::condition_variable cv;
  bool open = false;
  std::atomic<bool> down{false};
};

// A login queued before the turn that releases a dropped connection runs first and makes a connection of
// its own; the release must take only the dropped one, or the login would never finish.
TEST_F(MessraRelease, ALoginQueuedBeforeTheDroppedConnectionIsReleasedKeepsItsOwn) {
  Client erin(server());
  ASSERT_TRUE(erin.LoginAndWait("erin", "erin-pw"));
  const auto gate = std::make_shared<Gate>();
  EventHook hook(erin, [gate](const Event& e) {
    if (e.id == IMEVT_ONLINE_STATE_CHANGED) gate->down = true;
  });
  erin.session().impl().OnNet([gate](messra::Net& net) {
    {
      std::unique_lock<std::mutex> lock(gate->m);
      if (!gate->cv.wait_for(lock, std::chrono::seconds(20), [&] { return gate->open; })) return;
    }
    // The link goes down inside this turn, so its release is queued behind the login.
    net.Logout(3);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!gate->down && std::chrono::steady_clock::now() < deadline) net.RunOnce(-1, 20);
  });
  // The UI has not heard of the drop yet; what it knows would refuse a second login.
  erin.data().m_bOnline = false;
  const std::size_t mark = erin.Mark();
  ASSERT_TRUE(erin.Login("erin", "erin-pw"));
  {
    std::lock_guard<std::mutex> lock(gate->m);
    gate->open = true;
    gate->cv.notify_one();
  }
  ASSERT_TRUE(WaitUntil([&] { return gate->down.load(); })) << "the log-out never took the link down";
  const Event* result = erin.WaitFor(IMEVT_LOGIN_RESULT, kServerWaitMs, mark);
  ASSERT_NE(result, nullptr) << "the login's connection was released under it";
  EXPECT_EQ(result->p1, static_cast<unsigned int>(IMLOGIN_OK));
  EXPECT_TRUE(erin.WaitFor(IMEVT_SELF_INFO_CHANGED, kServerWaitMs, mark));
  EXPECT_TRUE(erin.data().m_bOnline);
}

}  // namespace
}  // namespace messratest
