/*
 * Checks that a registered message number is the same in two processes. The second test forks and
 * runs this same program again with a filter, so that there only the first test runs and prints
 * its number into a pipe. The new start matters, because a plain fork would inherit whatever the
 * parent had already registered.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/Message.h"
#include "setvara/RenovoEvent.h"

namespace {

// Run by the test below in a process of its own: prints the number that
// process gets for the name.
TEST(SetvaraRenovoEvent, PrintForOtherProcess) {
  if (!std::getenv("SETVARA_PRINT_RENOVO")) GTEST_SKIP() << "helper of EqualsTheNumberAnotherProcessRegisters";
  std::printf("RENOVO=%u\n", RegisterWindowMessageW(u"RENOVO_EVENT_ID"));
}

TEST(SetvaraRenovoEvent, EqualsTheNumberAnotherProcessRegisters) {
  // Registered messages are numbered from 0xC000 upwards.
  ASSERT_GE(WM_RENOVO_EVENT, 0xC000u);
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::dup2(out[1], 1);
    ::setenv("SETVARA_PRINT_RENOVO", "1", 1);
    char self[4096] = {};
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (n > 0) ::execl(self, self, "--gtest_filter=SetvaraRenovoEvent.PrintForOtherProcess", nullptr);
    ::_exit(127);
  }
  ::close(out[1]);
  std::string text;
  char buf[256];
  // Reads to the end of the pipe, which comes once the child has exited, as the parent closed its
  // own write end above.
  for (ssize_t n; (n = ::read(out[0], buf, sizeof(buf))) > 0;) text.append(buf, n);
  ::close(out[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  const auto at = text.find("RENOVO=");
  ASSERT_NE(at, std::string::npos) << text;
  EXPECT_EQ(std::stoul(text.substr(at + 7)), WM_RENOVO_EVENT);
}

}  // namespace
