/*
 * Crashes a child process on purpose with the plain filter installed and then reads the dump it
 * left. The child must still die by SIGSEGV, because the filter returns EXCEPTION_CONTINUE_SEARCH
 * after writing. EXPECT_EXIT runs the crash in the child, so the filter and the core limit do not
 * reach the test process.
 */
#include "launcher/CrashDumpFilter.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/Text.h"

namespace {

namespace fs = std::filesystem;

__attribute__((noinline)) void CrashWithFilterForTesting(const fs::path& dump) {
  rlimit none{0, 0};
  setrlimit(RLIMIT_CORE, &none);
  SetCrashDumpPath(platform::Utf8ToWide(dump.string()));
  SetUnhandledExceptionFilter(&CrashDumpFilter);
  // volatile keeps the compiler from dropping the store that causes the crash.
  volatile int* nowhere = nullptr;
  *nowhere = 1;
}

TEST(CrashDumpFilterTest, CrashWritesTheDumpAndEndsByTheSignal) {
  fs::path dir = fs::temp_directory_path() / ("crash_filter_" + std::to_string(getpid()));
  fs::create_directories(dir);
  fs::path dump = dir / "LaucherCrashReport.dmp";
  std::ofstream(dump) << "an older dump";
  EXPECT_EXIT(CrashWithFilterForTesting(dump), ::testing::KilledBySignal(SIGSEGV), "");
  std::stringstream text;
  text << std::ifstream(dump).rdbuf();
  EXPECT_EQ(text.str().rfind("Tarvello crash dump", 0), 0u) << text.str();
  EXPECT_NE(text.str().find("SIGSEGV"), std::string::npos);
  EXPECT_EQ(text.str().find("an older dump"), std::string::npos);
  EXPECT_EQ(fs::status(dump).permissions() & fs::perms::others_read, fs::perms::none);
  fs::remove_all(dir);
}

}  // namespace
