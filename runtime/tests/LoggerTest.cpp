/*
 * Checks the file, console, trace and web loggers by the exact bytes they put out. The first three
 * write nothing until a LogLayout is attached, and the file and console ones also need a
 * successful Open or Init; the web logger needs just Open. File output is UTF-16LE behind a
 * two-byte mark, which two helpers translate to and from ASCII, while the screen loggers are read
 * through captured standard output and error. The last test runs in a process of its own, because
 * it logs while that process is exiting.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <regex>

#include "platform/Error.h"
#include "platform/FileSystem.h"
#include "runtime/ConsoleLogger.h"
#include "runtime/FileLogger.h"
#include "runtime/TraceLogger.h"
#include "runtime/WebLogger.h"
#include "TempDir.h"

namespace {

// UTF-16LE bytes of ASCII text.
std::string Le(const std::string& ascii) {
  std::string out;
  for (char c : ascii) {
    // The low byte comes first and ASCII has a zero high byte, so "a" becomes 61 00.
    out.push_back(c);
    out.push_back('\0');
  }
  return out;
}

// The bytes after the mark, read back as ASCII (every test line is ASCII).
std::string AsciiAfterBom(const std::string& bytes) {
  EXPECT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
  std::string out;
  for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
    // A high byte other than zero would mean text that is not ASCII or a write that slipped by one
    // byte.
    EXPECT_EQ(bytes[i + 1], '\0');
    out.push_back(bytes[i]);
  }
  return out;
}

// The logger is declared after the folder and so is destroyed first, which closes the log before
// the folder goes away.
class FileLoggerTest : public ::testing::Test {
 protected:
  // The tests call this while the logger is still open, so a line has to reach the file without
  // waiting for a close.
  std::string Lines() { return AsciiAfterBom(m_dir.read("UPLog/test.log")); }

  TempDir m_dir;
  FileLogger m_logger;
};

TEST_F(FileLoggerTest, WritesNothingWithoutALayoutOrFile) {
  m_logger.Log(0, u"dropped");  // no layout, no file
  m_logger.AttachLayout(new LogLayout());
  m_logger.Log(0, u"dropped");  // no file
  EXPECT_FALSE(m_logger.IsReady());
  FileLogger second;
  ASSERT_TRUE(second.Open(m_dir.wide("UPLog/test.log")));
  second.Log(0, u"dropped");  // no layout
  // Opening alone writes the mark; the three dropped messages leave no trace, not even an empty
  // line.
  EXPECT_EQ(m_dir.read("UPLog/test.log"), "\xFF\xFE");
}

TEST_F(FileLoggerTest, FullLayoutLine) {
  ASSERT_TRUE(m_logger.Open(m_dir.wide("UPLog/test.log")));  // the folder is made on the way
  // With all flag bits set, every stamp the layout knows appears, in the order the pattern below
  // fixes.
  m_logger.AttachLayout(new LogLayout(0xFFFFFFFFu, true));
  m_logger.Log(1, u"count %d", 5);
  const std::regex line(R"(\[WARN\]\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\]\[pid:(\d+)\]\[tid:\d+\]count 5\r\n)");
  std::smatch match;
  const std::string text = Lines();
  // The pattern must match the whole text, so a second line or stray bytes would fail too.
  ASSERT_TRUE(std::regex_match(text, match, line)) << text;
  EXPECT_EQ(match[1].str(), std::to_string(::getpid()));
}

TEST_F(FileLoggerTest, LineLayouts) {
  struct Case {
    const char* name;
    std::uint32_t flags;
    bool newline;
    int level;
    bool located;
    std::string expected;  // with PID for the process stamp; no tid or time here
  };
  const std::string pid = std::to_string(::getpid());
  // Flag 4 turns on the process stamp, and bits without a meaning add nothing. A level outside the
  // known ones loses its tag, but the message is still written.
  const Case cases[] = {
      {"info", 0, true, 0, false, "[INFO]msg 7\r\n"},
      {"error located", 4, true, 2, true, "[ERRO][pid:" + pid + "][Src.cpp:12]msg 7\r\n"},
      {"unknown level has no tag", 0, true, 7, false, "msg 7\r\n"},
      {"negative level has no tag", 0, true, -1, false, "msg 7\r\n"},
      {"no newline", 0, false, 1, false, "[WARN]msg 7"},
      {"meaningless bits", 1 | 16 | 0x100, true, 0, false, "[INFO]msg 7\r\n"},
  };
  for (const Case& c : cases) {
    // Each row opens the same path with a new logger, and opening empties the file, so one line is
    // all there is to compare.
    FileLogger logger;
    ASSERT_TRUE(logger.Open(m_dir.wide("UPLog/test.log")));
    logger.AttachLayout(new LogLayout(c.flags, c.newline));
    if (c.located)
      logger.Log(c.level, 12, u"Src.cpp", u"msg %d", 7);
    else
      logger.Log(c.level, u"msg %d", 7);
    EXPECT_EQ(Lines(), c.expected) << c.name;
  }
}

TEST_F(FileLoggerTest, ReopenEmptiesAndLinesFollowTheMark) {
  m_dir.write("UPLog/test.log", "old text that must go");
  ASSERT_TRUE(m_logger.Open(m_dir.wide("UPLog/test.log")));
  m_logger.AttachLayout(new LogLayout(0, true));
  m_logger.Log(0, u"a");
  m_logger.Log(2, u"%s", u"中");
  // The character is U+4E2D, stored low byte first as 2D 4E. The old text is gone, and the mark
  // appears once, before the first line.
  EXPECT_EQ(m_dir.read("UPLog/test.log"),
            "\xFF\xFE" + Le("[INFO]a\r\n[ERRO]") + std::string("\x2D\x4E", 2) + Le("\r\n"));
}

TEST_F(FileLoggerTest, LongMessagesAreWrittenWhole) {
  ASSERT_TRUE(m_logger.Open(m_dir.wide("UPLog/test.log")));
  m_logger.AttachLayout(new LogLayout(0, false));
  const std::u16string big(10000, u'x');
  // Level 7 has no tag and the layout adds no line end, so the file must hold exactly the 10000
  // characters; a fixed-size formatting buffer would cut them.
  m_logger.Log(7, u"%s", big.c_str());
  EXPECT_EQ(Lines(), std::string(10000, 'x'));
}

TEST_F(FileLoggerTest, OpenFailsForAnImpossiblePath) {
  // A regular file stands where a folder is needed, so the missing parents cannot be made.
  m_dir.write("file", "");
  EXPECT_FALSE(m_logger.Open(m_dir.wide("file/under/a/file.log")));
  m_logger.AttachLayout(new LogLayout());
  // A layout is attached at this point, so the missing file alone keeps the logger from being
  // ready.
  EXPECT_FALSE(m_logger.IsReady());
}

TEST_F(FileLoggerTest, AnOpenLogCannotBeDeleted) {
  {
    FileLogger logger;
    ASSERT_TRUE(logger.Open(m_dir.wide("UPLog/test.log")));
    EXPECT_FALSE(DeleteFileW(m_dir.wide("UPLog/test.log").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  }
  EXPECT_TRUE(DeleteFileW(m_dir.wide("UPLog/test.log").c_str()));
}

TEST(ScreenLoggerTest, ConsoleNeedsInitAndWritesToStandardOutput) {
  ConsoleLogger console;
  console.AttachLayout(new LogLayout(0, true));
  ::testing::internal::CaptureStdout();
  console.Log(0, u"before init");
  ASSERT_TRUE(console.Init());
  console.Log(1, u"中 %d", 1);
  // The message before Init is lost, not held back, and the screen gets UTF-8 where the log file
  // gets UTF-16.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[WARN]中 1\r\n");
}

TEST(ScreenLoggerTest, TraceWritesToStandardErrorOnceLaidOut) {
  TraceLogger trace;
  ::testing::internal::CaptureStderr();
  trace.Log(0, u"no layout yet");
  trace.AttachLayout(new LogLayout(0, true));
  trace.Log(0, u"one");
  trace.Log(0, u"two");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[INFO]one\r\n[INFO]two\r\n");
}

TEST(ScreenLoggerTest, SingletonsAreDistinctAndStable) {
  EXPECT_EQ(&FileLogger::Instance(), FileLogger::InstancePtr());
  // The cast to void* makes pointers of two unrelated types comparable.
  EXPECT_NE(static_cast<void*>(&FileLogger::Instance()), static_cast<void*>(&TraceLogger::Instance()));
  EXPECT_EQ(&WebLogger::Instance(), &WebLogger::Instance());
}

TEST(WebLoggerTest, AppendsTextAsGiven) {
  TempDir dir;
  WebLogger web;
  web.Write(u"dropped\n");  // not open yet
  ASSERT_TRUE(web.Open(dir.wide("UPLog/web.log")));
  web.Write(u"console.log a\n");
  web.Write(u"b\n");
  // No mark is repeated between writes, and no tag or line end is added: the caller's bare "\n"
  // stays as given.
  EXPECT_EQ(dir.read("UPLog/web.log"), "\xFF\xFE" + Le("console.log a\nb\n"));
}

}  // namespace

namespace {

// Worker threads may log while the process exits. The exit handler below is
// registered before the loggers are made, so it runs after their static
// storage would have been torn down.
TEST(LoggerLifetime, LoggingStillWorksAsTheProcessExits) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: no logger made before the handler
  // The status 7 comes from the last statement of the handler, so it shows that all four calls
  // returned. A crash, or an exit that skipped the handler, would end with another status.
  EXPECT_EXIT(
      {
        std::atexit([] {
          // No layout is attached in this process, so nothing is printed; what counts is that the
          // loggers can still be used.
          ConsoleLogger::Instance().Log(0, u"late %d", 1);
          FileLogger::Instance().Log(0, u"late %d", 2);
          TraceLogger::Instance().Log(0, u"late %d", 3);
          WebLogger::Instance().Write(u"late\n");
          std::_Exit(7);
        });
        ConsoleLogger::Instance();
        FileLogger::Instance();
        TraceLogger::Instance();
        WebLogger::Instance();
        std::exit(0);
      },
      ::testing::ExitedWithCode(7), "");
}

}  // namespace
