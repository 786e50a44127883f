// Which programs lie in a program's install root: the one check of who may
// message the suite's windows. Real processes, real folders.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <string>

#include "HostileSupport.h"
#include "PeerProcess.h"
#include "WindowTestSupport.h"
#include "platform/InstallRoot.h"

namespace fs = std::filesystem;
using testsupport::PeerProcess;

namespace {

// A folder that is removed with everything in it at the end.
class Folder {
 public:
  explicit Folder(const fs::path& in) {
    std::string tmpl = (in / "install-root-test-XXXXXX").string();
    m_path = mkdtemp(tmpl.data()) ? fs::canonical(tmpl) : fs::path();
  }
  ~Folder() {
    std::error_code ec;
    if (!m_path.empty()) fs::remove_all(m_path, ec);
  }
  const fs::path& path() const { return m_path; }

 private:
  fs::path m_path;
};

fs::path BuildBin() { return fs::read_symlink("/proc/self/exe").parent_path(); }

// A helper program of the build copied to path, started there; "" when it did not start.
std::unique_ptr<PeerProcess> StartCopy(const fs::path& path) {
  if (!testsupport::CopyHelperProgram("platform_msg_peer", path)) return nullptr;
  auto peer = std::make_unique<PeerProcess>(path.string(), std::vector<std::string>{"window"});
  if (peer->ReadLine(30000).empty()) return nullptr;
  return peer;
}

}  // namespace

// Each program of the layout names the same root: the launcher at the top,
// the programs in "bin", the updater in its version's folder under "bin";
// the build's programs and tests all in "bin".
TEST(InstallRoot, EveryProgramOfTheLayoutNamesTheSameRoot) {
  Folder tmp(fs::temp_directory_path());
  const std::string root = (tmp.path() / "Tarvello").string();
  fs::create_directories(root + "/bin/Updater(1.2.3)");
  fs::create_directories(tmp.path() / "bin" / "nested" / "bin");
  struct Row {
    std::string program;
    std::string root;
  };
  const Row rows[] = {
      {root + "/Kindral.exe", root},
      {root + "/bin/Ludorix.exe", root},
      {root + "/bin/Parlix.exe", root},
      {root + "/bin/Tendrix.exe", root},
      {root + "/bin/Updater(1.2.3)/Renovo.exe", root},
      // A root whose own parent is named "bin": the launcher is still at its top.
      {(tmp.path() / "bin" / "nested" / "Kindral.exe").string(), (tmp.path() / "bin" / "nested").string()},
      {"/work/build/bin/platform_tests", "/work/build"},
      {"/work/build/bin/Updater/Renovo", "/work/build"},
      {"/usr/games/somegame", "/usr/games"},
      {"/bin/sh", "/"},
      {"/sh", "/"},
      {"sh", ""},
      {"", ""},
  };
  for (const Row& row : rows) EXPECT_EQ(platform::InstallRootOfProgram(row.program), row.root) << row.program;
  // This test lies in build/bin.
  EXPECT_EQ(platform::InstallRoot(), BuildBin().parent_path().string());
}

// The programs of the root are in, exactly by their real paths: through a
// link from outside, or replaced while running, as the updater does. A copy
// outside is out, even with a name that differs from a root's program only in
// case or ".exe"; and so is a process that ended, or one whose program path
// only begins like the root's.
TEST(InstallRoot, AProcessIsInByTheRealPathOfItsProgram) {
  testsupport::PrivateRuntimeDir dir;
  const fs::path root = platform::InstallRoot();
  ASSERT_FALSE(root.empty());
  Folder inside(root);
  Folder outside(fs::temp_directory_path());
  Folder sibling(root.parent_path());  // "<root's parent>/install-root-test-…": no part of the root
  ASSERT_FALSE(inside.path().empty() || outside.path().empty() || sibling.path().empty());

  PeerProcess built("platform_msg_peer", {"window"});
  ASSERT_FALSE(built.ReadLine(30000).empty());
  EXPECT_TRUE(platform::IsProcessInInstallRoot(built.pid()));

  auto copied = StartCopy(outside.path() / "platform_msg_peer");
  ASSERT_TRUE(copied);
  EXPECT_FALSE(platform::IsProcessInInstallRoot(copied->pid()));
  // Paths that differ from the root's only in case, or only begin like it
  // ("/work/build" does not hold "/work/build-x/…").
  std::string upper = root.filename().string();
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const fs::path& near : {root.parent_path() / upper, fs::path(root.string() + "-" + std::to_string(getpid()))}) {
    std::error_code ec;
    if (!fs::create_directory(near, ec)) continue;  // a file system without case, or a name in use
    auto similar = StartCopy(near / "bin" / "platform_msg_peer.exe");
    EXPECT_TRUE(similar && !platform::IsProcessInInstallRoot(similar->pid())) << near;
    similar.reset();
    fs::remove_all(near, ec);
  }
  auto next = StartCopy(sibling.path() / "bin" / "platform_msg_peer");
  ASSERT_TRUE(next);
  EXPECT_FALSE(platform::IsProcessInInstallRoot(next->pid()));

  // Started through a link outside the root to a program inside it.
  fs::create_symlink(BuildBin() / "platform_msg_peer", outside.path() / "link");
  PeerProcess linked((outside.path() / "link").string(), {"window"});
  ASSERT_FALSE(linked.ReadLine(30000).empty());
  EXPECT_TRUE(platform::IsProcessInInstallRoot(linked.pid()));

  // Replaced while it runs ("… (deleted)"): where its file was decides.
  auto replacedInside = StartCopy(inside.path() / "bin" / "platform_msg_peer");
  ASSERT_TRUE(replacedInside);
  fs::remove(inside.path() / "bin" / "platform_msg_peer");
  EXPECT_TRUE(platform::IsProcessInInstallRoot(replacedInside->pid()));
  fs::remove(outside.path() / "platform_msg_peer");
  EXPECT_FALSE(platform::IsProcessInInstallRoot(copied->pid()));

  // An ended process has no program to look at.
  const pid_t ended = built.pid();
  built.Kill();
  EXPECT_FALSE(platform::IsProcessInInstallRoot(static_cast<DWORD>(ended)));
  EXPECT_FALSE(platform::IsProcessInInstallRoot(0));
}

// A folder a test trusts besides the root holds its programs too; "/" holds none.
TEST(InstallRoot, ATrustedFolderForTestsLetsItsProgramsInButSlashLetsNoneIn) {
  testsupport::PrivateRuntimeDir dir;
  Folder outside(fs::temp_directory_path());
  auto copied = StartCopy(outside.path() / "bin" / "platform_msg_peer");
  ASSERT_TRUE(copied);
  EXPECT_FALSE(platform::IsProcessInInstallRoot(copied->pid()));
  platform::SetTrustedFolderForTesting(outside.path().string());
  EXPECT_TRUE(platform::IsProcessInInstallRoot(copied->pid()));
  platform::SetTrustedFolderForTesting("/");
  EXPECT_FALSE(platform::IsProcessInInstallRoot(copied->pid()));
  platform::SetTrustedFolderForTesting("");
  EXPECT_FALSE(platform::IsProcessInInstallRoot(copied->pid()));
}

// What a sender tells from a peer that has not answered: whether the peer's
// rule lets this program in, by the peer's root rather than ours. A program
// deep in our root has a root of its own folder, which does not hold us. A
// folder this test trusts is taken to trust it back.
TEST(InstallRoot, APeerLetsUsInWhenItsRootHoldsOurProgram) {
  testsupport::PrivateRuntimeDir dir;
  const fs::path root = platform::InstallRoot();
  ASSERT_FALSE(root.empty());
  Folder inside(root);
  Folder outside(fs::temp_directory_path());
  ASSERT_FALSE(inside.path().empty() || outside.path().empty());
  PeerProcess built("platform_msg_peer", {"window"});
  ASSERT_FALSE(built.ReadLine(30000).empty());
  auto deep = StartCopy(inside.path() / "sub" / "platform_msg_peer");
  auto copied = StartCopy(outside.path() / "bin" / "platform_msg_peer");
  ASSERT_TRUE(deep && copied);
  struct Row {
    const char* name;
    pid_t pid;
    bool trusted;  // outside.path() is this test's trusted folder
    bool weLetItIn;
    bool itLetsUsIn;
  };
  const Row rows[] = {
      {"the build's", built.pid(), false, true, true},
      {"deep in our root", deep->pid(), false, true, false},
      {"outside", copied->pid(), false, false, false},
      {"outside, trusted", copied->pid(), true, true, true},
  };
  for (const Row& row : rows) {
    platform::SetTrustedFolderForTesting(row.trusted ? outside.path().string() : "");
    EXPECT_EQ(platform::IsProcessInInstallRoot(row.pid), row.weLetItIn) << row.name;
    EXPECT_EQ(platform::IsLetInByProcess(row.pid), row.itLetsUsIn) << row.name;
  }
  platform::SetTrustedFolderForTesting("");
  EXPECT_TRUE(platform::IsLetInByProcess(static_cast<DWORD>(getpid())));
  const pid_t ended = built.pid();
  built.Kill();
  EXPECT_FALSE(platform::IsLetInByProcess(static_cast<DWORD>(ended)));
}
