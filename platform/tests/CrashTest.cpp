#include "platform/Crash.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/KernelObject.h"
#include "platform/Process.h"
#include "platform/Text.h"

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(CrashTest, CrashingChildLeavesDumpAndStackLines) {
  fs::path dir = fs::temp_directory_path() / ("crash_test_" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::string child = (fs::read_symlink("/proc/self/exe").parent_path() / "platform_test_child").string();
  std::u16string cmd = platform::Utf8ToWide("child crash \"" + (dir / "x.dmp").string() + "\" \"" +
                                            (dir / "stack.log").string() + "\"");
  std::u16string app = platform::Utf8ToWide(child);
  // In a sanitizer build the sanitizer would take the fault first: leave it to ours.
  setenv("ASAN_OPTIONS", "handle_segv=0:handle_sigbus=0:handle_abort=0:allow_user_segv_handler=1", 1);
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessW(app.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &pi));
  ASSERT_EQ(WaitForSingleObject(pi.hProcess, 20000), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  EXPECT_EQ(code, EXCEPTION_ACCESS_VIOLATION);  // the default action followed the filter
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);

  std::string dump = ReadAll(dir / "x.dmp");
  EXPECT_NE(dump.find("signal: 11 (SIGSEGV) exception: 0xc0000005"), std::string::npos) << dump;
  EXPECT_NE(dump.find("fault address: 0x0000000000000010"), std::string::npos) << dump;
  EXPECT_NE(dump.find("rip 0x"), std::string::npos);
  // The first frame is the faulting function, named.
  size_t stack = dump.find("stack:\n  #0 ");
  ASSERT_NE(stack, std::string::npos) << dump;
  EXPECT_NE(dump.find("CrashHereForTesting", stack), std::string::npos) << dump;
  EXPECT_LT(dump.find("CrashHereForTesting", stack), dump.find("#1 ", stack)) << dump;
  EXPECT_NE(dump.find("(main+0x"), std::string::npos) << dump;

  std::string log = ReadAll(dir / "stack.log");
  EXPECT_EQ(log.rfind("#0 ", 0), 0u) << log;
  EXPECT_NE(log.find("main"), std::string::npos) << log;
  fs::remove_all(dir);
}

TEST(CrashTest, FilterIsReplacedAndRemovedGivingBackTheHandlerBefore) {
  struct sigaction before {}, now {};
  sigaction(SIGSEGV, nullptr, &before);
  auto filter = [](EXCEPTION_POINTERS*) -> LONG { return EXCEPTION_CONTINUE_SEARCH; };
  EXPECT_EQ(SetUnhandledExceptionFilter(filter), nullptr);
  sigaction(SIGSEGV, nullptr, &now);
  EXPECT_NE(now.sa_sigaction, before.sa_sigaction);
  EXPECT_EQ(SetUnhandledExceptionFilter(nullptr), static_cast<LPTOP_LEVEL_EXCEPTION_FILTER>(filter));
  sigaction(SIGSEGV, nullptr, &now);
  EXPECT_EQ(now.sa_sigaction, before.sa_sigaction);
}

}  // namespace
