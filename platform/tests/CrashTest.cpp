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

struct ChildCrash {
  DWORD exitCode = 0;
  std::string dump;
  std::string log;  // the stack lines the child's filter walked
};

// Runs the test child in a crashing mode; its filter writes the dump and the
// stack lines, then lets the default action follow.
ChildCrash RunCrashingChild(const std::string& mode) {
  ChildCrash result;
  fs::path dir = fs::temp_directory_path() / ("crash_test_" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::string child = (fs::read_symlink("/proc/self/exe").parent_path() / "platform_test_child").string();
  std::u16string cmd = platform::Utf8ToWide("child " + mode + " \"" + (dir / "x.dmp").string() + "\" \"" +
                                            (dir / "stack.log").string() + "\"");
  std::u16string app = platform::Utf8ToWide(child);
  // In a sanitizer build the sanitizer would take the fault first: leave it to ours.
  setenv("ASAN_OPTIONS", "handle_segv=0:handle_sigbus=0:handle_abort=0:allow_user_segv_handler=1", 1);
  PROCESS_INFORMATION pi{};
  EXPECT_TRUE(CreateProcessW(app.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &pi));
  if (!pi.hProcess) return result;
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 20000), WAIT_OBJECT_0);
  GetExitCodeProcess(pi.hProcess, &result.exitCode);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  result.dump = ReadAll(dir / "x.dmp");
  result.log = ReadAll(dir / "stack.log");
  fs::remove_all(dir);
  return result;
}

TEST(CrashTest, CrashingChildLeavesDumpAndStackLines) {
  const ChildCrash crash = RunCrashingChild("crash");
  EXPECT_EQ(crash.exitCode, EXCEPTION_ACCESS_VIOLATION);  // the default action followed the filter
  const std::string& dump = crash.dump;
  EXPECT_NE(dump.find("signal: 11 (SIGSEGV) exception: 0xc0000005"), std::string::npos) << dump;
  EXPECT_NE(dump.find("fault address: 0x0000000000000010"), std::string::npos) << dump;
  EXPECT_NE(dump.find("rip 0x"), std::string::npos);
  // The first frame is the faulting function, named.
  size_t stack = dump.find("stack:\n  #0 ");
  ASSERT_NE(stack, std::string::npos) << dump;
  EXPECT_NE(dump.find("CrashHereForTesting", stack), std::string::npos) << dump;
  EXPECT_LT(dump.find("CrashHereForTesting", stack), dump.find("#1 ", stack)) << dump;
  EXPECT_NE(dump.find("(main+0x"), std::string::npos) << dump;
  EXPECT_NE(dump.find("stack words at rsp:\n  rsp+0x00 0x"), std::string::npos) << dump;

  EXPECT_EQ(crash.log.rfind("#0 ", 0), 0u) << crash.log;
  EXPECT_NE(crash.log.find("main"), std::string::npos) << crash.log;
}

// A call through a null function pointer faults at rip 0, before the callee
// made a frame: the walk must still reach the caller and what called it,
// not end in the handler.
TEST(CrashTest, CallThroughNullPointerNamesTheCallerAndItsCallers) {
  const ChildCrash crash = RunCrashingChild("nullcall");
  EXPECT_EQ(crash.exitCode, EXCEPTION_ACCESS_VIOLATION);
  const std::string& dump = crash.dump;
  EXPECT_NE(dump.find("instruction: 0x0000000000000000 fault address: 0x0000000000000000"), std::string::npos)
      << dump;
  const size_t stack = dump.find("stack:\n  #0 0x0000000000000000 ");
  ASSERT_NE(stack, std::string::npos) << dump;
  const size_t caller = dump.find("#1 ", stack);
  ASSERT_NE(caller, std::string::npos) << dump;
  EXPECT_EQ(dump.find("(CallThroughNullForTesting+0x", stack), dump.find("(", caller)) << dump;
  EXPECT_NE(dump.find("(main+0x", caller), std::string::npos) << dump;
  EXPECT_EQ(dump.find("Handler", stack), std::string::npos) << dump;
  // The raw word at rsp is the return address into the caller.
  EXPECT_NE(dump.find("rsp+0x00 0x"), std::string::npos) << dump;
  const size_t word = dump.find("rsp+0x00 0x");
  EXPECT_EQ(dump.find("(CallThroughNullForTesting+0x", word), dump.find("(", word)) << dump;

  EXPECT_EQ(crash.log.rfind("#0 0x0000000000000000 ", 0), 0u) << crash.log;
  EXPECT_NE(crash.log.find("#1 ", 0), std::string::npos) << crash.log;
  EXPECT_NE(crash.log.find("CallThroughNullForTesting"), std::string::npos) << crash.log;
}

// A filter that handles the crash ends the process with the exception code,
// unless a core size limit asks for the core: then the signal ends it.
TEST(CrashTest, HandledCrashExitsWithItsCodeUnlessACoreIsWanted) {
  const struct {
    const char* mode;
    DWORD exitCode;
  } cases[] = {{"handled", EXCEPTION_ACCESS_VIOLATION & 0xFF}, {"handledcore", EXCEPTION_ACCESS_VIOLATION}};
  for (const auto& c : cases) {
    const ChildCrash crash = RunCrashingChild(c.mode);
    EXPECT_EQ(crash.exitCode, c.exitCode) << c.mode;
    EXPECT_NE(crash.dump.find("signal: 11 (SIGSEGV)"), std::string::npos) << c.mode << "\n" << crash.dump;
  }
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
