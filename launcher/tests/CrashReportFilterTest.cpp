/*
 * Crashes a child process with the logging filter installed, then reads the dump and the log in
 * the parent. The log has to exist before the crash, since the filter opens it without creating
 * it. Its earlier line shows afterwards that the crash lines were appended.
 */
#include "launcher/CrashReportFilter.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/Text.h"

namespace {

namespace fs = std::filesystem;

__attribute__((noinline)) void CrashWithReportForTesting(const fs::path& folder, const fs::path& log) {
  rlimit none{0, 0};
  setrlimit(RLIMIT_CORE, &none);
  // The version fills the %s, which gives "LDX_CrashReport(V1.2.3).dmp" inside the folder.
  SetCrashReportDump(platform::Utf8ToWide(folder.string()), u"LDX_CrashReport(V%s).dmp", u"1.2.3");
  SetCrashReportLog(platform::Utf8ToWide(log.string()));
  SetUnhandledExceptionFilter(&CrashReportFilter);
  volatile int* nowhere = nullptr;
  *nowhere = 1;
}

// Binary mode, since the log is UTF-16LE and its bytes must come back unchanged; a file that
// cannot be opened gives an empty text.
std::string ReadAll(const fs::path& path) {
  std::stringstream text;
  text << std::ifstream(path, std::ios::binary).rdbuf();
  return text.str();
}

// EXCEPTION_ACCESS_VIOLATION is 0xC0000005 and an exit status keeps the low byte, so the child is
// expected to end with 5.
TEST(CrashReportFilterTest, CrashLogsTheStackWritesTheNamedDumpAndEndsTheProcess) {
  fs::path dir = fs::temp_directory_path() / ("crash_report_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path log = dir / "LDX.log";
  const std::u16string head = u"\xFEFF[INFO]earlier line\r\n";
  std::ofstream(log, std::ios::binary).write(reinterpret_cast<const char*>(head.data()), head.size() * 2);
  // The filter takes the crash over: the process ends with the exception code, not by the signal.
  EXPECT_EXIT(CrashWithReportForTesting(dir, log), ::testing::ExitedWithCode(EXCEPTION_ACCESS_VIOLATION & 0xFF),
              "");
  const std::string dump = ReadAll(dir / "LDX_CrashReport(V1.2.3).dmp");
  EXPECT_EQ(dump.rfind("Tarvello crash dump", 0), 0u) << dump;

  const std::string bytes = ReadAll(log);
  ASSERT_EQ(bytes.size() % 2, 0u);
  const std::u16string text(reinterpret_cast<const char16_t*>(bytes.data()), bytes.size() / 2);
  EXPECT_EQ(text.rfind(head, 0), 0u);  // appended, never truncated
  const auto crash = text.find(u"严重问题，程序崩溃了！！\r\n");
  ASSERT_NE(crash, std::u16string::npos);
  // One line per frame after it, each naming its module.
  const auto frame = text.find(u"[ERRO]  #0 0x", crash);
  ASSERT_NE(frame, std::u16string::npos);
  EXPECT_NE(text.find(u"launcher_tests", frame), std::u16string::npos);
  fs::remove_all(dir);
}

}  // namespace
