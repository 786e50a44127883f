/*
 * Drives CFileEx through opening, reading, writing, seeking, cutting and closing real files in a
 * temporary folder that each test gets afresh. Two ways of failing are told apart: Open returns 0
 * and fills an optional exception record, while the other operations throw CFileExException. The
 * later tests cover sharing, where an open is refused if it conflicts with one that is still held,
 * in this process or another. Modes are mostly given as raw numbers, combining access, sharing and
 * creation bits.
 */
#include "runtime/FileEx.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "platform/Error.h"
#include "platform/FileSystem.h"
#include "TempDir.h"

namespace {

class FileExTest : public ::testing::Test {
 protected:
  TempDir m_dir;
};

TEST_F(FileExTest, OpeningAMissingFileFillsTheException) {
  CFileEx file;
  CFileExException error;
  EXPECT_EQ(file.Open(m_dir.wide("missing"), 0, &error), 0);
  EXPECT_EQ(error.GetErrorCode(), ERROR_FILE_NOT_FOUND);
  // A failed open carries this fixed text instead of the path; a failed write, tested further
  // down, carries the path.
  EXPECT_EQ(error.GetErrorMessage(), u"INVALID_HANDLE_VALUE");
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(file.Open(m_dir.wide("missing"), 0, nullptr), 0);  // no record: no throw either
}

TEST_F(FileExTest, CreateModesEmptyOrKeep) {
  m_dir.write("list", "old contents");
  {
    CFileEx file;
    ASSERT_EQ(file.Open(m_dir.wide("list"), 0x90A1, nullptr), 1);  // write, create or empty
    EXPECT_EQ(file.GetLength(), 0u);
    file.SeekToBegin();
    file.Write("\xFF\xFE", 2);
    file.Flush();
    file.Close();
  }
  EXPECT_EQ(m_dir.read("list"), "\xFF\xFE");
  {
    CFileEx file;
    ASSERT_EQ(file.Open(m_dir.wide("list"), 0xB0A2, nullptr), 1);  // read-write, open or create, keep
    // The mode keeps the old contents, so the position has to move past the two bytes first, or
    // "ab" would overwrite them.
    EXPECT_EQ(file.SeekToEnd(), 2u);
    file.Write("ab", 2);
  }  // closed by the destructor
  // The literal is split because "a" and "b" are hex digits and would otherwise be read as part of
  // the \xFE escape.
  EXPECT_EQ(m_dir.read("list"), "\xFF\xFE" "ab");

  CFileEx created;
  ASSERT_EQ(created.Open(m_dir.wide("new"), 0xB0A2, nullptr), 1);
  EXPECT_EQ(created.GetLength(), 0u);
}

TEST_F(FileExTest, LengthLeavesThePositionAlone) {
  m_dir.write("data", "0123456789");
  CFileEx file;
  ASSERT_EQ(file.Open(m_dir.wide("data"), 0, nullptr), 1);
  char buf[4] = {};
  EXPECT_EQ(file.Read(buf, 4), 4u);
  // Asking for the length between two reads must not move the position: the next read starts at
  // offset 4 and gets "4567".
  EXPECT_EQ(file.GetLength(), 10u);
  EXPECT_EQ(file.GetPosition(), 4u);
  EXPECT_EQ(file.Read(buf, 4), 4u);
  EXPECT_EQ(std::string(buf, 4), "4567");
  // Of ten bytes, eight are gone, so this read returns the remaining 2. Reading at the end gives 0
  // and does not throw.
  EXPECT_EQ(file.Read(buf, 4), 2u);
  EXPECT_EQ(file.Read(buf, 4), 0u);
  EXPECT_EQ(file.Read(buf, 0), 0u);
}

TEST_F(FileExTest, FailuresThrowWithTheRightCodeAndText) {
  m_dir.write("data", "x");
  CFileEx file;
  ASSERT_EQ(file.Open(m_dir.wide("data"), 0, nullptr), 1);
  try {
    file.Write("y", 1);
    // Reached only when the write does not throw, which would otherwise let the test pass
    // unnoticed.
    FAIL() << "write to a read-only file";
  } catch (const CFileExException& e) {
    EXPECT_EQ(e.GetErrorCode(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(e.GetErrorMessage(), m_dir.wide("data"));
  }
  EXPECT_TRUE(file.IsOpen());  // the file stays open after a failure
  try {
    file.Seek(-5, CFileEx::begin);
    FAIL() << "negative seek";
  } catch (const CFileExException& e) {
    // A refused seek has its own code and an empty text, unlike the failed write above.
    EXPECT_EQ(e.GetErrorCode(), ERROR_NEGATIVE_SEEK);
    EXPECT_EQ(e.GetErrorMessage(), u"");
  }
  file.Write("", 0);  // nothing to write: no failure

  CFileEx writer;
  ASSERT_EQ(writer.Open(m_dir.wide("out"), 0x1001, nullptr), 1);
  char buf[1];
  EXPECT_THROW(writer.Read(buf, 1), CFileExException);

  CFileEx closed;
  try {
    closed.Read(buf, 1);
    FAIL() << "read from a closed file";
  } catch (const CFileExException& e) {
    EXPECT_EQ(e.GetErrorCode(), ERROR_INVALID_HANDLE);
  }
}

TEST_F(FileExTest, SetLengthCutsAndCloseClears) {
  m_dir.write("data", "0123456789");
  CFileEx file;
  ASSERT_EQ(file.Open(m_dir.wide("data"), 0x2 | 0x40, nullptr), 1);
  file.SetLength(3);
  EXPECT_EQ(file.GetLength(), 3u);
  EXPECT_EQ(file.GetFilePath(), m_dir.wide("data"));
  file.Close();
  EXPECT_FALSE(file.IsOpen());
  // Closing also forgets the path, so it has to be read before Close.
  EXPECT_EQ(file.GetFilePath(), u"");
  file.Close();  // closing twice is harmless
  file.Abort();
  EXPECT_EQ(m_dir.read("data"), "012");
}

TEST_F(FileExTest, FoldersAreNotFiles) {
  CFileExException error;
  CFileEx file;
  EXPECT_EQ(file.Open(m_dir.wide(), 0, &error), 0);
  // A folder is reported as access denied, not as missing, because the path does exist.
  EXPECT_EQ(error.GetErrorCode(), ERROR_ACCESS_DENIED);
}

TEST_F(FileExTest, SharingIsHonouredBetweenOpens) {
  struct Case {
    const char* name;
    unsigned int first;
    unsigned int second;
    bool secondOpens;
  };
  // Sharing is checked both ways: the first open must allow the second one's access, and the
  // second must tolerate the access already held. In the fourth row the first open lets others
  // read, yet the second is refused because it denies writers and the first is one.
  const Case cases[] = {
      {"read, others may read / read", 0x20, 0x20, true},
      {"read, others may read / write", 0x20, 0x1 | 0x40, false},
      {"write, others may read / read", 0x21, 0x40, true},
      {"write, others may read / read denying writers", 0x21, 0x20, false},
      {"exclusive / read", 0x10, 0x40, false},
      {"read, share all / exclusive", 0x40, 0x12, false},
      {"read-write, share all / read-write, share all", 0x42, 0x42, true},
      {"no access takes no part", 0x03, 0x10, true},
  };
  // Both files live inside the loop body, so each row's holds are released before the next row
  // starts.
  for (const Case& c : cases) {
    m_dir.write("shared", "keep");
    CFileEx first;
    ASSERT_EQ(first.Open(m_dir.wide("shared"), c.first, nullptr), 1) << c.name;
    CFileEx second;
    CFileExException error;
    EXPECT_EQ(second.Open(m_dir.wide("shared"), c.second, &error), c.secondOpens ? 1 : 0) << c.name;
    if (!c.secondOpens) {
      EXPECT_EQ(error.GetErrorCode(), ERROR_SHARING_VIOLATION) << c.name;
    }
  }
  // A device serves every process on the machine: no open of ours may lock the others out.
  CFileEx first;
  // On a regular file this exclusive read-write mode would make the second open fail.
  ASSERT_EQ(first.Open(u"/dev/null", 0x12, nullptr), 1);
  CFileEx second;
  EXPECT_EQ(second.Open(u"/dev/null", 0x12, nullptr), 1);
}

TEST_F(FileExTest, AnOpenFileCannotBeDeletedUntilClosed) {
  m_dir.write("open", "data");
  CFileEx file;
  // Even the most permissive sharing mode does not allow the file to be deleted while it is open.
  ASSERT_EQ(file.Open(m_dir.wide("open"), CFileEx::modeRead | CFileEx::shareDenyNone), 1);
  EXPECT_FALSE(DeleteFileW(m_dir.wide("open").c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  file.Close();
  EXPECT_TRUE(DeleteFileW(m_dir.wide("open").c_str()));
}

TEST_F(FileExTest, RefusedCreateDoesNotEmptyTheFile) {
  m_dir.write("held", "precious");
  CFileEx holder;
  ASSERT_EQ(holder.Open(m_dir.wide("held"), 0x10, nullptr), 1);  // read, no sharing
  CFileEx writer;
  EXPECT_EQ(writer.Open(m_dir.wide("held"), 0x90A1, nullptr), 0);
  // The sharing check has to come before the file is emptied; the other way round, a refused open
  // would still destroy the contents.
  EXPECT_EQ(m_dir.read("held"), "precious");
  holder.Close();
  EXPECT_EQ(writer.Open(m_dir.wide("held"), 0x90A1, nullptr), 1);  // free again once closed
}

TEST_F(FileExTest, SharingReachesOtherProcesses) {
  m_dir.write("held", "x");
  CFileEx holder;
  ASSERT_EQ(holder.Open(m_dir.wide("held"), 0x12, nullptr), 1);  // read-write, no sharing
  const std::u16string path = m_dir.wide("held");
  const pid_t child = ::fork();
  // The child reports through its exit status, 0 meaning the open was refused. It leaves with
  // _exit, so that neither the test's destructors nor the rest of the test run happen a second
  // time.
  if (child == 0) {
    CFileEx other;
    ::_exit(other.Open(path, 0x40, nullptr) == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Checking WIFEXITED as well keeps a child killed by a signal from passing as a refusal.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
