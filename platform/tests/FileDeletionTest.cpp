// Deleting files and trees while files in them are in use: held open by one of
// our processes, running as a program, or loaded as a module.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "PeerProcess.h"
#include "platform/Error.h"
#include "platform/FileSystem.h"
#include "platform/KernelObject.h"
#include "platform/Shell.h"
#include "platform/Text.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using platform::Utf8ToWide;
using testsupport::PeerProcess;

// Gives each test a temporary folder named after the process id and at most one child process,
// whose id stays in m_child until it has been killed and reaped.
class FileDeletionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() / ("file_deletion_" + std::to_string(getpid()));
    fs::create_directories(m_dir);
  }
  // The child goes first, because a program still running from m_dir could get in the way of
  // removing the folder. The check matters: kill with the idle value of -1 would signal every
  // process this user may signal.
  void TearDown() override {
    if (m_child > 0) {
      kill(m_child, SIGKILL);
      waitpid(m_child, nullptr, 0);
    }
    fs::remove_all(m_dir);
  }
  // Creates missing parent folders and overwrites an existing file. The unnamed stream closes at
  // the end of its statement, so the test itself holds no descriptor on the file when a deletion
  // is tried.
  fs::path Make(const std::string& rel, const std::string& text = "x") {
    fs::create_directories((m_dir / rel).parent_path());
    std::ofstream(m_dir / rel) << text;
    return m_dir / rel;
  }
  static std::u16string W(const fs::path& p) { return Utf8ToWide(p.string()); }
  // Folds success and failure into one value: 0 when the file was deleted, otherwise the error,
  // read straight after the failing call.
  static DWORD DeleteError(const fs::path& p) { return DeleteFileW(W(p).c_str()) ? 0 : GetLastError(); }
  // A copy of sleep in the temporary folder, running (posix_spawn returns once it has been executed).
  void RunCopyOfSleep(const fs::path& exe) {
    fs::create_directories(exe.parent_path());
    fs::copy_file("/bin/sleep", exe);
    std::string path = exe.string(), seconds = "1000";
    char* argv[] = {path.data(), seconds.data(), nullptr};
    ASSERT_EQ(posix_spawn(&m_child, path.c_str(), nullptr, nullptr, argv, environ), 0);
  }
  // Waiting reaps the child, so it has ended before the caller deletes its program. Resetting the
  // id keeps TearDown from signalling a number the system may have reused.
  void EndChild() {
    kill(m_child, SIGKILL);
    waitpid(m_child, nullptr, 0);
    m_child = -1;
  }
  // SHFileOperationW FO_DELETE of the given names.
  static int DeleteTrees(std::initializer_list<fs::path> paths) {
    // pFrom is a list in which each name ends in a null and one more null ends the list, so two
    // paths a and b become a, null, b, null, null.
    std::u16string list;
    for (const auto& p : paths) list += W(p) + u'\0';
    list += u'\0';
    SHFILEOPSTRUCTW op{};
    op.wFunc = FO_DELETE;
    op.pFrom = list.c_str();
    op.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
    return SHFileOperationW(&op);
  }

  fs::path m_dir;
  pid_t m_child = -1;
};

TEST_F(FileDeletionTest, AnotherProcessHoldingTheFileWithoutDeleteSharingKeepsItUntilItCloses) {
  struct Case {
    DWORD share;
    DWORD whileOpen;
  } cases[] = {
      {FILE_SHARE_READ | FILE_SHARE_WRITE, ERROR_SHARING_VIOLATION},
      {0, ERROR_SHARING_VIOLATION},
      {FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.share);
    // Every case starts with a fresh file, since the previous pass deleted it, either while it was
    // open or after the peer closed it.
    fs::path file = Make("held.txt");
    PeerProcess peer("platform_msg_peer", {"hold", file.string(), std::to_string(c.share)});
    // Waiting for this line ensures the peer has the file open before the deletion is tried.
    ASSERT_EQ(peer.ReadLine(), "open");
    EXPECT_EQ(DeleteError(file), c.whileOpen);
    EXPECT_EQ(fs::exists(file), c.whileOpen != 0);
    if (c.whileOpen) {
      // A tree deletion leaves the file and its folder and says why.
      Make("tree/a.txt");
      // The hard link is a second name for the held file, so the refusal has to follow the file
      // itself and not the path the peer opened.
      fs::create_hard_link(file, m_dir / "tree/held-too.txt");
      EXPECT_EQ(DeleteTrees({m_dir / "tree"}), static_cast<int>(c.whileOpen));
      EXPECT_TRUE(fs::exists(m_dir / "tree/held-too.txt"));
      EXPECT_FALSE(fs::exists(m_dir / "tree/a.txt"));
      // The signal makes the peer close the file while it goes on running, and its reply shows
      // that the close is done before the deletions are repeated.
      kill(peer.pid(), SIGUSR1);
      ASSERT_EQ(peer.ReadLine(), "closed");
      EXPECT_EQ(DeleteError(file), 0u);
      EXPECT_EQ(DeleteTrees({m_dir / "tree"}), 0);
      EXPECT_FALSE(fs::exists(m_dir / "tree"));
    }
  }
}

TEST_F(FileDeletionTest, OurOwnOpensKeepTheFileAndTheirClosingOrDeathReleasesIt) {
  fs::path file = Make("own.txt", "keep me");
  HANDLE h = CreateFileW(W(file).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(DeleteError(file), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  // Its share mode also holds against a second open, which must not empty the file.
  EXPECT_EQ(CreateFileW(W(file).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  // The 7 bytes of "keep me" are still there, so the refused CREATE_ALWAYS open failed before
  // truncating anything.
  EXPECT_EQ(fs::file_size(file), 7u);
  // This open succeeds because both handles only read and both share reading.
  HANDLE reader = CreateFileW(W(file).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(reader, INVALID_HANDLE_VALUE);
  CloseHandle(reader);
  CloseHandle(h);
  // A write-only handle holds the file just the same.
  h = CreateFileW(W(file).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // With no other handle in the way, CREATE_ALWAYS did truncate this time, from 7 bytes to 0.
  EXPECT_EQ(fs::file_size(file), 0u);
  EXPECT_EQ(DeleteError(file), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  CloseHandle(h);

  // _wfopen takes no share mode, yet its stream must block deletion like a handle opened without
  // FILE_SHARE_DELETE.
  FILE* stream = _wfopen(W(file).c_str(), u"wb");
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(DeleteError(file), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  std::fclose(stream);
  EXPECT_EQ(DeleteError(file), 0u);

  // A holder that dies without closing lets go as well.
  file = Make("orphan.txt");
  PeerProcess peer("platform_msg_peer", {"hold", file.string(), "0"});
  ASSERT_EQ(peer.ReadLine(), "open");
  EXPECT_EQ(DeleteError(file), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  peer.Kill();
  EXPECT_EQ(DeleteError(file), 0u);
}

TEST_F(FileDeletionTest, RunningProgramStaysWithItsFolderWhileTheRestOfTheTreeGoes) {
  fs::path exe = m_dir / "old/Updater(1.0)/sleep";
  RunCopyOfSleep(exe);
  Make("old/Updater(1.0)/UPLog/a.log");
  Make("old/Updater(1.0)/readme.txt");
  Make("old/1.0.0.4/data.bin");
  Make("outside/keep.txt");
  // This link leads out of the tree. The deletion must remove the link without following it, which
  // keep.txt shows by surviving.
  fs::create_directory_symlink(m_dir / "outside", m_dir / "old/Updater(1.0)/link");
  // A link to the running program is an entry of its own, so it must go even though its target has
  // to stay.
  fs::create_symlink(exe, m_dir / "old/exe-link");

  // A running program is refused with ERROR_ACCESS_DENIED, unlike a file held open, which gives
  // ERROR_SHARING_VIOLATION.
  EXPECT_EQ(DeleteError(exe), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // The call reports the refusal but still works through the rest of the tree, as the checks below
  // show.
  EXPECT_EQ(DeleteTrees({m_dir / "old"}), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(fs::exists(exe));
  // symlink_status examines the link and not its target, so a leftover link would be noticed even
  // if it pointed nowhere.
  for (const char* gone : {"old/Updater(1.0)/UPLog", "old/Updater(1.0)/readme.txt", "old/Updater(1.0)/link",
                           "old/1.0.0.4", "old/exe-link"})
    EXPECT_FALSE(fs::exists(fs::symlink_status(m_dir / gone))) << gone;
  EXPECT_TRUE(fs::exists(m_dir / "outside/keep.txt"));

  EndChild();
  EXPECT_EQ(DeleteTrees({m_dir / "old"}), 0);
  EXPECT_FALSE(fs::exists(m_dir / "old"));
}

TEST_F(FileDeletionTest, LoadedModuleCannotBeDeletedUntilUnloaded) {
  fs::path module = m_dir / "libplugin_copy.so";
  // The plugin is looked up beside the test binary, so the working directory does not matter. Only
  // a copy is loaded and deleted, which leaves the built plugin in place for later runs.
  fs::copy_file(fs::read_symlink("/proc/self/exe").parent_path() / "libplatform_test_plugin.so", module);
  void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(DeleteError(module), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // Gives up the one reference taken by dlopen above, after which the same deletion is expected to
  // succeed.
  dlclose(handle);
  EXPECT_EQ(DeleteError(module), 0u);
}

}  // namespace
