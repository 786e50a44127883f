/*
 * Checks that registering a window message by name gives one number per name, whatever its case,
 * and that processes sharing a runtime folder agree on it. Each test has its own runtime folder;
 * the second forks children that send their number back through a pipe.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "WindowTestSupport.h"
#include "platform/Message.h"

namespace {

// Runs fn in a child process and returns what it wrote as its result.
UINT InChild(UINT (*fn)()) {
  int fds[2];
  if (pipe(fds) != 0) return 0;
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const UINT n = fn();
    (void)!write(fds[1], &n, sizeof n);
    // Leaves at once, without the exit handlers and test clean-up inherited from the parent.
    _exit(0);
  }
  // With the parent's write end closed, a child that dies without writing gives end of file, and
  // so 0, instead of blocking the read.
  close(fds[1]);
  UINT n = 0;
  if (read(fds[0], &n, sizeof n) != sizeof n) n = 0;
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return n;
}

}  // namespace

TEST(RegisteredMessages, SameNameSameNumberWithoutCase) {
  testsupport::PrivateRuntimeDir dir;
  const UINT a = RegisterWindowMessageW(u"RENOVO_EVENT_ID");
  const UINT b = RegisterWindowMessageW(u"com.tarvello.MainThreadFired");
  // Registered messages use the range 0xC000 to 0xFFFF; 0 means failure.
  EXPECT_GE(a, 0xC000u);
  EXPECT_LE(a, 0xFFFFu);
  EXPECT_NE(a, b);
  EXPECT_EQ(RegisterWindowMessageW(u"renovo_event_id"), a);
  EXPECT_EQ(RegisterWindowMessageW(u""), 0u);
  EXPECT_EQ(RegisterWindowMessageW(nullptr), 0u);

  struct stat st {};
  ASSERT_EQ(stat((dir.path() + "/tarvello/registered-messages").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(RegisteredMessages, SharedBetweenProcesses) {
  testsupport::PrivateRuntimeDir dir;
  // The child registers first: the parent must get the child's number.
  const UINT fromChild = InChild([] { return RegisterWindowMessageW(u"TaskbarCreated"); });
  ASSERT_NE(fromChild, 0u);
  const UINT mine = RegisterWindowMessageW(u"TASKBARCREATED");
  EXPECT_EQ(mine, fromChild);
  // And the other way round.
  const UINT parentFirst = RegisterWindowMessageW(u"RefreshGamePage");
  EXPECT_EQ(InChild([] { return RegisterWindowMessageW(u"refreshgamepage"); }), parentFirst);
  EXPECT_NE(parentFirst, mine);
}
