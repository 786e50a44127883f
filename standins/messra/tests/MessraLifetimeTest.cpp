// Who holds what, and until when: the process's stores outlive the default session that holds them.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "MessraTestEnv.h"
#include "messra/IMDataMgr.h"
#include "messra/MessageDB.h"

namespace messratest {
namespace {

// At exit the default session's part that uses the process's stores lets go of them as it goes, so they
// must still be whole then. An access to a store already gone fails the child's exit under a sanitizer.
TEST(MessraExit, TheDefaultSessionGoesBeforeTheStoresItUses) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string store = ::testing::TempDir() + "messra-exit-" + std::to_string(getpid()) + ".db";
  EXPECT_EXIT(
      {
        MessraSession& session = MessraSession::Default();
        if (!session.MessageDB().Load(W(store), 10005, false)) std::_Exit(3);
        session.ContactDB();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  std::remove(store.c_str());
}

}  // namespace
}  // namespace messratest
