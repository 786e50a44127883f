// Writes that fill a temporary beside their target and rename it over the
// target (ini files, copies, registry hives): a writer killed between the two
// steps leaves its temporary, which the next write in that folder removes; a
// live writer's temporary stays.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>

#include "platform/FileSystem.h"
#include "platform/Profile.h"
#include "platform/Registry.h"
#include "platform/Text.h"
#include "PeerProcess.h"

namespace {

namespace fs = std::filesystem;

enum class Writer { kProfile, kCopy, kRegistry };

const char* NameOf(Writer w) { return w == Writer::kProfile ? "profile" : w == Writer::kCopy ? "copy" : "registry"; }

class TempBesideTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_root = fs::temp_directory_path() / ("temp_beside_test_" + std::to_string(getpid()));
    // Every writer writes in one folder: the registry's, which follows the config home.
    setenv("XDG_CONFIG_HOME", m_root.c_str(), 1);
    m_folder = m_root / "tarvello" / "registry";
    fs::create_directories(m_folder);
    std::ofstream(m_root / "source.bin") << "copied bytes";
  }
  void TearDown() override { fs::remove_all(m_root); }

  fs::path Target(Writer w) const {
    return w == Writer::kProfile ? m_folder / "game.ini" : w == Writer::kCopy ? m_folder / "copied.bin" : m_folder / "user.reg";
  }
  // The temporary that process `pid` writes for `w`'s target.
  fs::path TempOf(Writer w, pid_t pid) const {
    const char* tag = w == Writer::kProfile ? ".tmp" : w == Writer::kCopy ? ".copy" : ".part";
    return Target(w).string() + tag + std::to_string(pid);
  }

  void Write(Writer w) {
    const auto wide = [](const fs::path& p) { return platform::Utf8ToWide(p.string()); };
    switch (w) {
      case Writer::kProfile:  // a new value each time: writing the same one leaves the file alone
        ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"K", platform::Utf8ToWide(std::to_string(++m_writes)).c_str(),
                                               wide(Target(w)).c_str()));
        break;
      case Writer::kCopy:
        ASSERT_TRUE(CopyFileW(wide(m_root / "source.bin").c_str(), wide(Target(w)).c_str(), FALSE));
        break;
      case Writer::kRegistry:
        ASSERT_EQ(RegSetValueExW(HKEY_CURRENT_USER, u"V", 0, REG_SZ, reinterpret_cast<const BYTE*>(u"V"), 4),
                  ERROR_SUCCESS);
        break;
    }
  }

  // A child process writing with `w`, held at the rename that would end its write.
  std::unique_ptr<testsupport::PeerProcess> StartHeldAtRename(Writer w) {
    std::vector<std::string> args{"stopatrename", NameOf(w)};
    if (w == Writer::kProfile) args.push_back(Target(w).string());
    if (w == Writer::kCopy) args.insert(args.end(), {(m_root / "source.bin").string(), Target(w).string()});
    auto child = std::make_unique<testsupport::PeerProcess>("platform_test_child", args);
    EXPECT_EQ(child->ReadLine(60000), "at rename");
    return child;
  }

  // What the folder holds that is named as a temporary of some process.
  std::set<std::string> Temporaries() const {
    static const std::regex kTemporary(R"(.*\.(tmp|copy|part)[0-9]+)");
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(m_folder))
      if (std::regex_match(e.path().filename().string(), kTemporary)) names.insert(e.path().filename().string());
    return names;
  }

  fs::path m_root;
  fs::path m_folder;
  int m_writes = 0;
};

constexpr Writer kWriters[] = {Writer::kProfile, Writer::kCopy, Writer::kRegistry};

TEST_F(TempBesideTest, AKilledWritersTemporaryGoesWithTheNextWriteInItsFolder) {
  for (Writer killed : kWriters) {
    for (Writer next : kWriters) {
      SCOPED_TRACE(std::string(NameOf(killed)) + " killed, then a write by " + NameOf(next));
      auto child = StartHeldAtRename(killed);
      const fs::path temporary = TempOf(killed, child->pid());
      ASSERT_TRUE(fs::exists(temporary));
      // A registry writer holds the hive's lock until its rename: another registry write would wait for it.
      if (!(killed == Writer::kRegistry && next == Writer::kRegistry)) {
        Write(next);
        EXPECT_TRUE(fs::exists(temporary)) << "a live writer's temporary went";
      }
      // Killed and not yet reaped by its parent: a zombie, whose pid still answers.
      kill(child->pid(), SIGKILL);
      siginfo_t info{};
      ASSERT_EQ(waitid(P_PID, static_cast<id_t>(child->pid()), &info, WEXITED | WNOWAIT), 0);
      Write(next);
      EXPECT_EQ(Temporaries(), std::set<std::string>{});
      child->Wait();
    }
  }
}

// A pid that runs may be another process that got the number after the writer
// died: its temporary goes once it is old and that process does not hold it.
TEST_F(TempBesideTest, ATemporaryOfALivePidGoesOnlyWhenOldAndNotHeldOpen) {
  struct Case {
    const char* what;
    int ageHours;
    bool heldOpen;
    bool stays;
  } cases[] = {
      {"fresh: a writer between its two steps", 0, false, true},
      {"old and held open: a writer copying from a stalled source", 2, true, true},
      {"old and not held: the pid was given out again", 2, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // This test's own pid: a live process that is not writing the file.
    const fs::path temporary = TempOf(Writer::kProfile, getpid());
    std::ofstream(temporary) << "left";
    const int fd = c.heldOpen ? open(temporary.c_str(), O_RDONLY | O_CLOEXEC) : -1;
    const timespec when[2] = {{time(nullptr) - c.ageHours * 3600, 0}, {time(nullptr) - c.ageHours * 3600, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, temporary.c_str(), when, 0), 0);
    Write(Writer::kCopy);
    EXPECT_EQ(fs::exists(temporary), c.stays);
    if (fd >= 0) close(fd);
    fs::remove(temporary);
  }
}

TEST_F(TempBesideTest, OnlyADeadWritersOwnFilesGo) {
  testsupport::PeerProcess gone("platform_test_child", {"exit", "0"});
  const std::string dead = std::to_string(gone.pid());
  gone.Wait();
  const std::string kept[] = {"notes.tmp", ".tmp" + dead, "a.bak" + dead, "a.tmp0" + dead, "a.tmp" + dead + "x"};
  for (const auto& name : kept) std::ofstream(m_folder / name) << "user's";
  fs::create_directory(m_folder / ("folder.copy" + dead));
  fs::create_symlink(m_root / "source.bin", m_folder / ("link.part" + dead));
  std::ofstream(m_folder / ("game.ini.tmp" + dead)) << "left";

  Write(Writer::kProfile);
  EXPECT_FALSE(fs::exists(m_folder / ("game.ini.tmp" + dead)));
  for (const auto& name : kept) EXPECT_TRUE(fs::exists(m_folder / name)) << name;
  EXPECT_TRUE(fs::is_directory(m_folder / ("folder.copy" + dead)));
  EXPECT_TRUE(fs::is_symlink(m_folder / ("link.part" + dead)));
  EXPECT_TRUE(fs::exists(m_root / "source.bin"));
}

}  // namespace
