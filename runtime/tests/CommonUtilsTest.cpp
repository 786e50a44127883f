/*
 * Exercises the CommonUtils helpers against the real system: files in a temporary folder, the
 * running binary's own path and child processes started from /bin. The pure helpers for packing,
 * size text and version text are checked with fixed values. The test of a failed start is the
 * widest: it routes the process-wide file and console loggers to places it can read, then searches
 * both outputs for what must and must not be there.
 */
#include "runtime/CommonUtils.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "platform/Error.h"
#include "platform/KernelObject.h"
#include "runtime/ConsoleLogger.h"
#include "runtime/FileLogger.h"
#include "TempDir.h"

namespace {

TEST(CommonUtilsTest, PacksTwoHalvesIntoOneKey) {
  const std::uint64_t key = CommonUtils::MakeBigInt(20, 0);
  EXPECT_EQ(key, 20ull << 32);
  EXPECT_EQ(CommonUtils::HighIntOfBigInt(key), 20u);
  EXPECT_EQ(CommonUtils::LowIntOfBigInt(key), 0u);
  // An all-ones low half must come back unchanged, with nothing spilling over from the high half.
  EXPECT_EQ(CommonUtils::LowIntOfBigInt(CommonUtils::MakeBigInt(1, 0xFFFFFFFF)), 0xFFFFFFFFu);
}

TEST(CommonUtilsTest, FileSizes) {
  TempDir dir;
  dir.write("five", "12345");
  dir.write("empty", "");
  EXPECT_EQ(CommonUtils::GetFileSize(dir.wide("five")), 5);
  EXPECT_EQ(CommonUtils::GetFileSize(dir.wide("empty")), 0);
  EXPECT_EQ(CommonUtils::GetFileSize(dir.wide("missing")), -1);
  // A folder gives the same -1 as a missing path, which keeps both apart from an empty file's 0.
  EXPECT_EQ(CommonUtils::GetFileSize(dir.wide()), -1);  // a folder has no file size
  // Windows separators are accepted.
  std::u16string windowsPath = dir.wide() + u"\\five";
  EXPECT_EQ(CommonUtils::GetFileSize(windowsPath), 5);
}

TEST(CommonUtilsTest, CreatesMissingParents) {
  TempDir dir;
  EXPECT_TRUE(CommonUtils::CreateDir(dir.wide("a/b/c")));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "a/b/c"));
  dir.write("a/keep", "x");
  // An existing folder counts as success and keeps its contents, so callers need not check for it
  // first.
  EXPECT_TRUE(CommonUtils::CreateDir(dir.wide("a")));
  EXPECT_TRUE(std::filesystem::exists(dir / "a/keep"));
}

TEST(CommonUtilsTest, AppPathIsTheProgramFolder) {
  // The link /proc/self/exe names the running binary, which gives an expected value independent of
  // the working directory.
  const std::string exe = std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
  EXPECT_EQ(CommonUtils::GetAppPath(), std::u16string(exe.begin(), exe.end()));
  // Both calls return a reference to the same object, not a fresh string.
  EXPECT_EQ(&CommonUtils::GetAppPath(), &CommonUtils::GetAppPath());
}

TEST(CommonUtilsTest, DeletesFilesByNamePartOnly) {
  TempDir dir;
  dir.write("x.tmp", "1");
  dir.write("a.tmp.bak", "1");
  dir.write("a.TMP", "1");
  dir.write("keep.txt", "1");
  std::filesystem::create_directory(dir / "b.tmp");
  // The text is matched anywhere in the name and by case: "a.tmp.bak" goes, "a.TMP" stays. A
  // folder whose name matches is left alone.
  CommonUtils::DeleteFileType(dir.wide(), u".tmp");
  EXPECT_FALSE(std::filesystem::exists(dir / "x.tmp"));
  EXPECT_FALSE(std::filesystem::exists(dir / "a.tmp.bak"));
  EXPECT_TRUE(std::filesystem::exists(dir / "a.TMP"));
  EXPECT_TRUE(std::filesystem::exists(dir / "keep.txt"));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "b.tmp"));
  CommonUtils::DeleteFileType(dir.wide("missing"), u".tmp");  // no folder: nothing happens
}

TEST(CommonUtilsTest, FormatsSizesWithTheLargestFittingUnit) {
  struct Case {
    std::uint64_t size;
    std::u16string text;
  };
  // A unit is used while the number in it stays below 1000, so 1000 bytes become 1000 / 1024 =
  // 0.98 KB. The choice is made before rounding: 1023999 bytes are 999.999 KB and print as
  // "1000.00 KB". TB is the last unit, so its number may grow past 1000.
  const Case cases[] = {
      {0, u"0 B"},
      {999, u"999 B"},
      {1000, u"0.98 KB"},
      {1048576, u"1.00 MB"},
      {1000 * 1024 - 1, u"1000.00 KB"},
      {1000ull * 1024 * 1024 * 1024, u"0.98 TB"},
      {5000ull << 40, u"5000.00 TB"},
  };
  for (const Case& c : cases) EXPECT_EQ(CommonUtils::FormatSize(c.size, false), c.text) << c.size;
}

TEST(CommonUtilsTest, VersionTextToNumber) {
  EXPECT_EQ(CommonUtils::verstr2i64(u"1.2.3"), (1ull << 32) + (2ull << 16) + 3);
  EXPECT_EQ(CommonUtils::verstr2i64(u"1.2"), 0u);
  EXPECT_EQ(CommonUtils::verstr2i64(u"1.65535.3"), 0u);
}

TEST(CommonUtilsTest, RunProcessStartsAProgram) {
  PROCESS_INFORMATION info{};
  // The command line repeats the program name as the first argument, and the quoted part must
  // reach the shell as one argument for it to exit with 3.
  ASSERT_EQ(CommonUtils::RunProcess(u"/bin/sh", u"sh -c \"exit 3\"", &info, nullptr), 0);
  // The wait comes before the exit code is read, since a process still running has no final code
  // yet.
  ASSERT_EQ(WaitForSingleObject(info.hProcess, 10000), 0u);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
  EXPECT_EQ(code, 3u);
  CloseHandle(info.hProcess);
  // The thread handle may equal the process handle, and closing it again would then close the same
  // handle twice.
  if (info.hThread != info.hProcess) CloseHandle(info.hThread);
  EXPECT_EQ(CommonUtils::RunProcess(u"/bin/true", u"true", nullptr), 0);
}

TEST(CommonUtilsTest, RunProcessFailureLogsNoCommandLine) {
  TempDir dir;
  // RunProcess takes no logger, so the test has to prepare the shared instances it reports to.
  FileLogger& file = FileLogger::Instance();
  ASSERT_TRUE(file.Open(dir.wide("run.log")));
  file.AttachLayout(new LogLayout(0, true));
  ConsoleLogger& console = ConsoleLogger::Instance();
  console.AttachLayout(new LogLayout(0, true));
  ASSERT_TRUE(console.Init());

  const std::u16string missing = dir.wide("no-such-program");
  ::testing::internal::CaptureStdout();
  const int error = CommonUtils::RunProcess(missing, u"no-such-program --token SECRET", nullptr);
  // Capturing ends before the checks, so that their own failure messages reach the real output.
  const std::string screen = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(error, 0);

  const std::string path(missing.begin(), missing.end());
  EXPECT_NE(screen.find("[RP]CreateProcess err:" + std::to_string(error)), std::string::npos) << screen;
  EXPECT_NE(screen.find(path), std::string::npos);
  // The program path may be logged, but the arguments may carry a token and must stay out of both
  // logs.
  EXPECT_EQ(screen.find("SECRET"), std::string::npos);
  const std::string bytes = dir.read("run.log");
  std::string ascii;
  // The log is UTF-16LE: skipping the two-byte mark and taking every second byte leaves the ASCII
  // text.
  for (std::size_t i = 2; i < bytes.size(); i += 2) ascii.push_back(bytes[i]);
  EXPECT_NE(ascii.find("[RPRG]creprcs " + std::to_string(error)), std::string::npos) << ascii;
  EXPECT_EQ(ascii.find("SECRET"), std::string::npos);
}

// The updater asks for elevation when the system is new enough and the user is not an administrator:
// only the effective root user counts as one.
TEST(CommonUtilsTest, AdministratorIsTheEffectiveRootUser) {
  EXPECT_EQ(CommonUtils::IsAdministrator(), ::geteuid() == 0);
}

}  // namespace
