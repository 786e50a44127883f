#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>

#include "MessraTestEnv.h"
#include "Session.h"

namespace messratest {
namespace {

class MessraWake : public ServerSuite {};

// While signed in, the network thread waits inside libstrophe for up to a minute; a request must end
// that wait whenever it comes, also just as the thread goes back into it, when a wake-up is easiest
// to lose.
TEST_F(MessraWake, ARequestPostedAtAnyMomentIsRunPromptly) {
  Client erin(server());
  ASSERT_TRUE(erin.LoginAndWait("erin", "erin-pw"));
  std::mutex m;
  std::condition_variable cv;
  int done = 0;
  std::minstd_rand rng(72);
  for (int round = 1; round <= 5000; ++round) {
    erin.session().impl().OnNet([&, round](messra::Net&) {
      {
        std::lock_guard<std::mutex> lock(m);
        done = round;
      }
      cv.notify_one();
    });
    {
      std::unique_lock<std::mutex> lock(m);
      ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(2), [&] { return done == round; }))
          << "request " << round << " waited for the network thread's wait to end";
    }
    // The next request comes at another moment of the thread's way back into its wait.
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(rng() % 300);
    while (std::chrono::steady_clock::now() < until) {
    }
  }
}

}  // namespace
}  // namespace messratest
