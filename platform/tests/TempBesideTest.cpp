// Writes that fill a temporary beside their target and rename it over the
// target (ini files, copies, registry hives): each write makes its own
// temporary, never through a name planted for it; a writer killed between the
// two steps leaves "<target><tag><pid>.<n>", which the next write of that kind
// to that target removes. Nothing else in the folder is touched, however its
// name looks.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <latch>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/Profile.h"
#include "platform/Registry.h"
#include "platform/Text.h"
#include "PeerProcess.h"

namespace {

namespace fs = std::filesystem;

enum class Writer { kProfile, kCopy, kRegistry };

constexpr Writer kWriters[] = {Writer::kProfile, Writer::kCopy, Writer::kRegistry};

const char* NameOf(Writer w) { return w == Writer::kProfile ? "profile" : w == Writer::kCopy ? "copy" : "registry"; }
const char* TagOf(Writer w) { return w == Writer::kProfile ? ".tmp" : w == Writer::kCopy ? ".copy" : ".part"; }

std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void SetAgeHours(const fs::path& file, int hours) {
  const timespec when[2] = {{time(nullptr) - hours * 3600, 0}, {time(nullptr) - hours * 3600, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), when, AT_SYMLINK_NOFOLLOW), 0) << file;
}

// A child that has died and is not reaped: its pid answers kill(pid, 0) yet
// cannot be given to another process.
class Zombie {
 public:
  Zombie() : m_child("platform_test_child", {"wait"}) {
    kill(m_child.pid(), SIGKILL);
    siginfo_t info{};
    waitid(P_PID, static_cast<id_t>(m_child.pid()), &info, WEXITED | WNOWAIT);
  }
  pid_t pid() const { return m_child.pid(); }

 private:
  testsupport::PeerProcess m_child;
};

class TempBesideTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_root = fs::temp_directory_path() / ("temp_beside_test_" + std::to_string(getpid()));
    // The registry's hive follows the config home: its folder plays the settings folder.
    setenv("XDG_CONFIG_HOME", m_root.c_str(), 1);
    m_folder = m_root / "tarvello" / "registry";
    fs::create_directories(m_folder);
    std::ofstream(m_root / "source.bin") << "copied bytes";
  }
  void TearDown() override { fs::remove_all(m_root); }

  fs::path Target(Writer w) const {
    return w == Writer::kProfile ? m_folder / "game.ini" : w == Writer::kCopy ? m_folder / "copied.bin" : m_folder / "user.reg";
  }
  // A temporary that process `pid` writes for `target`: its `count`th write's,
  // or without a count, as earlier versions named theirs.
  static fs::path TempOf(Writer w, const fs::path& target, pid_t pid, const std::string& count = "7") {
    return target.string() + TagOf(w) + std::to_string(pid) + (count.empty() ? "" : "." + count);
  }
  fs::path TempOf(Writer w, pid_t pid) const { return TempOf(w, Target(w), pid); }
  // The one temporary process `pid` has beside Target(w), whatever its count.
  fs::path TempOfProcess(Writer w, pid_t pid) const {
    const std::string stem = Target(w).filename().string() + TagOf(w) + std::to_string(pid) + ".";
    std::vector<fs::path> found;
    for (const auto& e : fs::directory_iterator(m_folder))
      if (e.path().filename().string().starts_with(stem)) found.push_back(e.path());
    EXPECT_EQ(found.size(), 1u) << stem;
    return found.empty() ? fs::path() : found.front();
  }

  // `target` is the registry's own hive for a registry write.
  void Write(Writer w, const fs::path& target) {
    const auto wide = [](const fs::path& p) { return platform::Utf8ToWide(p.string()); };
    switch (w) {
      case Writer::kProfile:  // a new value each time: writing the same one leaves the file alone
        ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"K", platform::Utf8ToWide(std::to_string(++m_writes)).c_str(),
                                               wide(target).c_str()));
        break;
      case Writer::kCopy:
        ASSERT_TRUE(CopyFileW(wide(m_root / "source.bin").c_str(), wide(target).c_str(), FALSE));
        break;
      case Writer::kRegistry:
        ASSERT_EQ(target, Target(Writer::kRegistry));
        ASSERT_EQ(RegSetValueExW(HKEY_CURRENT_USER, u"V", 0, REG_SZ, reinterpret_cast<const BYTE*>(u"V"), 4),
                  ERROR_SUCCESS);
        break;
    }
  }
  void Write(Writer w) { Write(w, Target(w)); }

  // What the last Write(w) put in its target, read back through the writer's own calls.
  void ExpectWritten(Writer w) {
    const std::u16string target = platform::Utf8ToWide(Target(w).string());
    if (w == Writer::kCopy) {
      EXPECT_EQ(ReadAll(Target(w)), "copied bytes");
    } else if (w == Writer::kProfile) {
      EXPECT_EQ(GetPrivateProfileIntW(u"S", u"K", -1, target.c_str()), static_cast<UINT>(m_writes));
    } else {
      WCHAR value[8] = {};
      DWORD size = sizeof value;
      ASSERT_EQ(RegQueryValueExW(HKEY_CURRENT_USER, u"V", nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size),
                ERROR_SUCCESS);
      EXPECT_EQ(std::u16string(value), u"V");
    }
  }

  std::set<std::string> FolderNames() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(m_folder)) names.insert(e.path().filename().string());
    return names;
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

  fs::path m_root;
  fs::path m_folder;
  int m_writes = 0;
};

TEST_F(TempBesideTest, AKilledWritersTemporaryGoesWithTheNextWriteOfItsTarget) {
  for (Writer killed : kWriters) {
    SCOPED_TRACE(std::string(NameOf(killed)) + " killed at its rename");
    auto child = StartHeldAtRename(killed);
    const fs::path temporary = TempOfProcess(killed, child->pid());
    ASSERT_TRUE(fs::exists(temporary));
    // A registry writer holds the hive's lock until its rename: another registry write would wait for it.
    if (killed != Writer::kRegistry) {
      Write(killed);
      EXPECT_TRUE(fs::exists(temporary)) << "a live writer's temporary went";
    }
    // Killed and not yet reaped by its parent: a zombie, whose pid still answers.
    kill(child->pid(), SIGKILL);
    siginfo_t info{};
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(child->pid()), &info, WEXITED | WNOWAIT), 0);
    // Writes of other kinds, and of this kind to another file, leave it: it is not theirs.
    for (Writer other : kWriters) {
      if (other != killed) Write(other);
    }
    if (killed != Writer::kRegistry) Write(killed, m_folder / ("other-" + Target(killed).filename().string()));
    EXPECT_TRUE(fs::exists(temporary)) << "went with a write that did not leave it";
    Write(killed);
    EXPECT_FALSE(fs::exists(temporary));
    child->Wait();
    // No process at all with that pid now.
    std::ofstream(temporary) << "left";
    Write(killed);
    EXPECT_FALSE(fs::exists(temporary)) << "a reaped writer's temporary stayed";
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
    const fs::path made = m_folder / "being-made";
    std::ofstream(made) << "left";
    // Inherited by the child, which then holds the file as a writer would.
    const int fd = c.heldOpen ? open(made.c_str(), O_RDONLY) : -1;
    testsupport::PeerProcess live("platform_test_child", {"wait"});
    if (fd >= 0) close(fd);
    const fs::path temporary = TempOf(Writer::kProfile, live.pid());
    fs::rename(made, temporary);
    SetAgeHours(temporary, c.ageHours);
    Write(Writer::kProfile);
    EXPECT_EQ(fs::exists(temporary), c.stays);
    fs::remove(temporary);
  }
}

// The user's own files that look like temporaries, in the folders the suite
// writes in, through a write of every kind there: each stays as it was. In the
// same folders each write's own leftover of a dead writer goes, which shows
// every write did look.
TEST_F(TempBesideTest, NoWriteTouchesAFileItDidNotLeave) {
  struct Folder {
    fs::path path;
    fs::path profile, copy;  // targets of the writes made there
    bool registry;           // the hive is written there too
  };
  const Folder folders[] = {
      {m_root / "Pictures", "albums.ini", "chat.gif", false},
      {m_root / "games" / "Starfall", "GameTmpData.ini", "patch.dat", false},
      {m_folder, "settings.ini", "head.png", true},
  };

  testsupport::PeerProcess gone("platform_test_child", {"exit", "0"});
  const std::string reaped = std::to_string(gone.pid());
  gone.Wait();
  const Zombie zombie;
  const std::string dead = std::to_string(zombie.pid());
  testsupport::PeerProcess running("platform_test_child", {"wait"});
  const std::string live = std::to_string(running.pid());
  // A number within any pid range that no process here is likely to have.
  const std::string never = "4000000";

  struct UserFile {
    std::string name;
    int ageHours;
  };
  const auto userFiles = [&](const Folder& f) {
    std::vector<UserFile> files = {{"thesis.tmp31337", 0},     {"backup.copy4000000", 0}, {"holiday-3.part99999", 0},
                                   {"usernotes.tmp4000001", 0}, {"report-7.tmp4000001", 2}, {"old.tmp" + live, 2},
                                   {"olddata.part" + live, 2}};
    for (Writer w : kWriters)
      for (const std::string& pid : {reaped, dead, live, never})
        for (int age : {0, 2})
          for (const char* count : {"", ".1"}) files.push_back({"notes" + std::string(TagOf(w)) + pid + count, age});
    std::vector<std::pair<Writer, std::string>> targets = {{Writer::kProfile, f.profile.string()},
                                                           {Writer::kCopy, f.copy.string()}};
    if (f.registry) targets.emplace_back(Writer::kRegistry, "user.reg");
    for (const auto& [own, target] : targets) {
      // The target's name with the tag of another kind of write.
      for (Writer w : kWriters)
        for (const std::string& pid : {reaped, dead, live})
          if (w != own) files.push_back({target + TagOf(w) + pid, 2});
      // Its own tag, in names no writer gives.
      const std::string tag = TagOf(own);
      const std::string stem = fs::path(target).stem().string();
      for (const std::string& name :
           {"my" + target + tag + dead, stem + tag + dead, target + tag, target + tag + "0" + dead,
            target + tag + dead + "x", target + tag + dead + ".bak", target + tag + "-" + dead,
            target + tag + "99999999", target + tag + "4194305", target + ".TMP" + dead})
        files.push_back({name, 2});
      // A count that is not one.
      for (const char* count : {".", ".01", ".1x", ".x1", "..1", ".1.2", ".-1", ". 1", ".12345678901234567890"})
        files.push_back({target + tag + dead + count, 2});
      files.push_back({target + tag + "0" + dead + ".1", 2});
    }
    return files;
  };

  std::map<fs::path, std::string> kept;  // file -> what it holds
  std::vector<fs::path> leftovers;       // the writes' own, of writers that are gone
  for (const Folder& f : folders) {
    fs::create_directories(f.path);
    for (const UserFile& u : userFiles(f)) {
      const fs::path file = f.path / u.name;
      std::ofstream(file) << "the user's " << u.name;
      SetAgeHours(file, u.ageHours);
      kept[file] = "the user's " + u.name;
    }
    // Exactly a leftover's name, but no regular file: never removed.
    for (const std::string count : {"", ".1"}) {
      fs::create_directory(f.path / (f.copy.string() + ".copy" + never + count));
      fs::create_symlink(f.path / "thesis.tmp31337", f.path / (f.profile.string() + ".tmp" + never + count));
    }
    for (const auto& [w, target] : {std::pair{Writer::kProfile, f.path / f.profile}, {Writer::kCopy, f.path / f.copy}})
      for (const std::string& pid : {reaped, dead})
        for (const std::string count : {"0", "7", "1234567890123456789", ""})
          leftovers.push_back(TempOf(w, target, std::stoi(pid), count));
    if (f.registry) {
      leftovers.push_back(TempOf(Writer::kRegistry, std::stoi(reaped)));
      leftovers.push_back(TempOf(Writer::kRegistry, Target(Writer::kRegistry), std::stoi(reaped), ""));
    }
  }
  for (const fs::path& leftover : leftovers) std::ofstream(leftover) << "left";

  for (const Folder& f : folders) {
    Write(Writer::kProfile, f.path / f.profile);
    Write(Writer::kCopy, f.path / f.copy);
    if (f.registry) Write(Writer::kRegistry);
  }

  for (const auto& [file, text] : kept) {
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file))) << file << " went";
    EXPECT_EQ(ReadAll(file), text) << file;
  }
  for (const Folder& f : folders) {
    for (const std::string count : {"", ".1"}) {
      EXPECT_TRUE(fs::is_directory(fs::symlink_status(f.path / (f.copy.string() + ".copy" + never + count))));
      EXPECT_TRUE(fs::is_symlink(f.path / (f.profile.string() + ".tmp" + never + count)));
    }
  }
  for (const fs::path& leftover : leftovers) EXPECT_FALSE(fs::exists(leftover)) << leftover << " stayed";
}

// Another program of the user plants links at the names this process would
// give its temporaries (its pid alone, and with each of its next counts): a
// write must neither write through them nor move one into its target's place.
TEST_F(TempBesideTest, ALinkPlantedAtATemporarysNameIsNeitherWrittenThroughNorPutInPlace) {
  enum class Plant { kSymlink, kHardLink };
  const fs::path precious = m_root / "precious.txt";
  for (Writer w : kWriters) {
    for (Plant plant : {Plant::kSymlink, Plant::kHardLink}) {
      SCOPED_TRACE(std::string(NameOf(w)) + (plant == Plant::kSymlink ? ", symlink" : ", hard link"));
      std::ofstream(precious) << "precious";
      const std::string stem = Target(w).filename().string() + TagOf(w) + std::to_string(getpid());
      std::set<std::string> planted{stem};
      for (int n = 0; n < 64; ++n) planted.insert(stem + "." + std::to_string(n));
      for (const std::string& name : planted) {
        if (plant == Plant::kSymlink) fs::create_symlink(precious, m_folder / name);
        else fs::create_hard_link(precious, m_folder / name);
      }

      Write(w);

      std::error_code ec;
      EXPECT_EQ(ReadAll(precious), "precious");
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(Target(w))));
      EXPECT_FALSE(fs::equivalent(Target(w), precious, ec));
      ExpectWritten(w);
      for (const std::string& name : planted) {
        const fs::path link = m_folder / name;
        if (plant == Plant::kSymlink) EXPECT_EQ(fs::read_symlink(link, ec), precious) << name;
        else EXPECT_TRUE(fs::equivalent(link, precious, ec)) << name;
      }
      // Nothing else: no temporary of the write was left behind.
      std::set<std::string> expected = planted;
      expected.insert(Target(w).filename().string());
      if (w == Writer::kRegistry) expected.insert("user.reg.lock");
      EXPECT_EQ(FolderNames(), expected);

      for (const auto& e : fs::directory_iterator(m_folder)) fs::remove(e.path());
      fs::remove(precious);
    }
  }
}

// Two threads of one process write one target at once, each its own content,
// many times over: the target always ends as one write's whole content.
TEST_F(TempBesideTest, TwoThreadsWritingOneTargetLeaveOneWholeWrite) {
  const std::string contents[2] = {std::string(300000, 'a'), std::string(200000, 'b')};
  const fs::path sources[2] = {m_root / "a.bin", m_root / "b.bin"};
  for (int i = 0; i < 2; ++i) std::ofstream(sources[i], std::ios::binary) << contents[i];
  const auto write = [&](Writer w, int i) {
    const std::u16string target = platform::Utf8ToWide(Target(w).string());
    switch (w) {
      case Writer::kProfile:
        return WritePrivateProfileStringW(u"S", u"K", platform::Utf8ToWide(contents[i]).c_str(), target.c_str()) != 0;
      case Writer::kCopy:
        return CopyFileW(platform::Utf8ToWide(sources[i].string()).c_str(), target.c_str(), FALSE) != 0;
      case Writer::kRegistry:
        return RegSetValueExW(HKEY_CURRENT_USER, u"V", 0, REG_BINARY,
                              reinterpret_cast<const BYTE*>(contents[i].data()),
                              static_cast<DWORD>(contents[i].size())) == ERROR_SUCCESS;
    }
    return false;
  };
  const auto written = [&](Writer w) {
    const std::u16string target = platform::Utf8ToWide(Target(w).string());
    switch (w) {
      case Writer::kProfile: {
        std::u16string value(400000, u'\0');
        value.resize(GetPrivateProfileStringW(u"S", u"K", u"", value.data(), static_cast<DWORD>(value.size()),
                                              target.c_str()));
        return platform::WideToUtf8(value);
      }
      case Writer::kCopy:
        return ReadAll(Target(w));
      case Writer::kRegistry: {
        std::string value(400000, '\0');
        DWORD size = static_cast<DWORD>(value.size());
        if (RegQueryValueExW(HKEY_CURRENT_USER, u"V", nullptr, nullptr, reinterpret_cast<BYTE*>(value.data()), &size) !=
            ERROR_SUCCESS)
          return std::string("no value");
        value.resize(size);
        return value;
      }
    }
    return std::string();
  };

  for (Writer w : kWriters) {
    SCOPED_TRACE(NameOf(w));
    for (int round = 0; round < 10; ++round) {
      std::latch start(2);
      bool done[2] = {};
      std::thread second([&] {
        start.arrive_and_wait();
        done[1] = write(w, 1);
      });
      start.arrive_and_wait();
      done[0] = write(w, 0);
      second.join();
      EXPECT_TRUE(done[0] && done[1]) << "round " << round;
      const std::string got = written(w);
      EXPECT_TRUE(got == contents[0] || got == contents[1])
          << "round " << round << ": " << got.size() << " bytes, starting " << got.substr(0, 1) << ", ending "
          << (got.empty() ? "" : got.substr(got.size() - 1));
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(Target(w))));
    }
    std::set<std::string> expected{Target(w).filename().string()};
    if (w == Writer::kRegistry) expected.insert("user.reg.lock");
    EXPECT_EQ(FolderNames(), expected);
    fs::remove(Target(w));
  }
}

}  // namespace
