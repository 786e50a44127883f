// The package worker on its own thread, with real zip packages made by 7z.

#include "PatchWorker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "Sha1Hasher.h"
#include "UpdaterTestSupport.h"

namespace {

using namespace updtest;

// Written by the callbacks and read by the test thread, so lock guards every field while a worker
// runs. The done flag is the wait condition, so a result that arrives before the test starts
// waiting is not lost. The -1 defaults show up in a failed comparison when no result came.
struct Outcome {
  std::mutex lock;
  std::condition_variable cv;
  bool done = false;
  int type = -1, code = -1;
  std::vector<int> progress;
};
// The callbacks are plain functions that receive only the worker, so they find the current test's
// record through this pointer. SetUp points it at each new fixture, which means only one worker
// may be reporting at a time.
Outcome* g_outcome = nullptr;

void OnProgress(CPatchWorker*, int percent) {
  std::lock_guard<std::mutex> guard(g_outcome->lock);
  g_outcome->progress.push_back(percent);
}
// Type and code are stored under the same lock as done, so a waiter that sees done also sees the
// matching pair.
void OnDone(CPatchWorker*, int type, int code) {
  std::lock_guard<std::mutex> guard(g_outcome->lock);
  g_outcome->type = type;
  g_outcome->code = code;
  g_outcome->done = true;
  g_outcome->cv.notify_all();
}

class PatchWorkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_outcome = &outcome;
    // The root is a subfolder of the temporary directory, so a path climbing out of it with ".."
    // still lands inside the directory, where a test can look for it.
    root = dir.Path() / "root";
    fs::create_directories(root / "patch");
    WriteFile(root / "mivoraupdate.ini", "[Setting]\nVersion=1.0.0\n");
    WriteFile(root / "Launcher.ini", "old launcher");
    worker.root_path_ = root.u16string();
    worker.current_version_.ParseText(u"1.0.0");
    worker.target_version_.ParseText(u"1.0.1");
    worker.flags_ = 1;
    worker.version_file_ = u"mivoraupdate.ini";
    worker.version_section_ = u"Setting";
    worker.version_key_ = u"Version";
    worker.on_progress_ = OnProgress;
    worker.on_done_ = OnDone;
    // Both names are also files that SetUp writes with old content. A successful install still
    // replaces them with the package's versions, so being listed here does not protect them from
    // change.
    ProtoValue keep(ProtoValue::ArrayType);
    keep.append(ProtoValue(u"mivoraupdate.ini"));
    keep.append(ProtoValue(u"Launcher.ini"));
    worker.keep_files_ = keep;
  }
  // Stores the zip as version 1.0.1's package and hands its path and digest to the worker. A
  // failed ASSERT returns from this helper only; the calling test goes on.
  void Package(const std::map<std::string, std::string>& files, bool rightSha = true) {
    const std::string zip = MakeZip(dir.Path(), files);
    ASSERT_FALSE(zip.empty());
    const fs::path path = root / "patch" / "1.0.1.dat";
    WriteFile(path, zip);
    worker.package_path_ = path.u16string();
    worker.expected_sha1_ = rightSha ? Sha1Hex(zip) : std::string();
  }
  // Starts the worker and sleeps until OnDone reports, at most 20 seconds. The pair is built while
  // the lock is still held. If time runs out, the expectation fails and the pair is still {-1,
  // -1}.
  std::pair<int, int> Install() {
    EXPECT_EQ(worker.Start(), 0u);
    std::unique_lock<std::mutex> guard(outcome.lock);
    EXPECT_TRUE(outcome.cv.wait_for(guard, std::chrono::seconds(20), [&] { return outcome.done; }));
    return {outcome.type, outcome.code};
  }

  // Members are destroyed in reverse order: the worker goes first, then the outcome its callbacks
  // write to, and the temporary directory last.
  TempDir dir;
  fs::path root;
  Outcome outcome;
  CPatchWorker worker;
};

TEST_F(PatchWorkerTest, InstallsAndMovesTheDeferredFilesLast) {
  // This file is not in the package. Finding it under Updater(1.0.1) afterwards shows that the new
  // updater folder was seeded from the folder of the current version.
  WriteFile(root / "bin" / "Updater(1.0.0)" / "sub" / "kept.txt", "seed");
  Package({{"mivoraupdate.ini", "[Setting]\nVersion=1.0.1\n"}, {"Launcher.ini", "new launcher"}, {"bin/a.txt", "A"}});
  EXPECT_EQ(Install(), std::make_pair(0, 0));
  EXPECT_EQ(ReadFile(root / "bin" / "a.txt"), "A");
  EXPECT_EQ(ReadFile(root / "Launcher.ini"), "new launcher");
  EXPECT_EQ(ReadFile(root / "mivoraupdate.ini"), "[Setting]\nVersion=1.0.1\n");
  EXPECT_EQ(ReadFile(root / "bin" / "Updater(1.0.1)" / "sub" / "kept.txt"), "seed");
  ASSERT_FALSE(outcome.progress.empty());
  EXPECT_EQ(outcome.progress.back(), 100);
}

TEST_F(PatchWorkerTest, WrongChecksumIsACorruptPackageAndDropsIt) {
  // An empty expected checksum never matches either.
  Package({{"bin/a.txt", "A"}}, false);
  // The pair is type and code. The package file is deleted as well, and nothing from it reaches
  // the root.
  EXPECT_EQ(Install(), std::make_pair(3, kErrBadPackage));
  EXPECT_FALSE(fs::exists(worker.package_path_));
  EXPECT_FALSE(fs::exists(root / "bin" / "a.txt"));
}

TEST_F(PatchWorkerTest, PackageThatIsNoArchiveChangesNothing) {
  const std::string junk = "this is not a zip archive";
  WriteFile(root / "patch" / "1.0.1.dat", junk);
  worker.package_path_ = (root / "patch" / "1.0.1.dat").u16string();
  // The digest is that of the junk itself, so the checksum agrees and the failure comes from
  // reading the archive. That is why the result is (1, 1) here and not the (3, kErrBadPackage) of
  // a wrong checksum.
  worker.expected_sha1_ = Sha1Hex(junk);
  EXPECT_EQ(Install(), std::make_pair(1, 1));
  EXPECT_EQ(ReadFile(root / "Launcher.ini"), "old launcher");
}

TEST_F(PatchWorkerTest, EntriesLeadingOutOfTheRootAreRefused) {
  // 7z will not store such names; Python's zipfile does.
  const fs::path zip = dir.Path() / "hostile.zip";
  // The first entry is harmless and the second climbs one level above the root, to "outside" in
  // the temporary directory. The version file must keep its old text at the end, which shows that
  // one bad name stops the harmless entry from being installed too.
  WriteFile(dir.Path() / "make.py",
            "import zipfile\nz=zipfile.ZipFile('" + zip.string() +
                "','w')\nz.writestr('mivoraupdate.ini','[Setting]\\nVersion=1.0.1\\n')\n"
                "z.writestr('../outside/evil.txt','x')\nz.close()\n");
  ASSERT_EQ(std::system(("python3 '" + (dir.Path() / "make.py").string() + "'").c_str()), 0);
  const std::string bytes = ReadFile(zip);
  WriteFile(root / "patch" / "1.0.1.dat", bytes);
  worker.package_path_ = (root / "patch" / "1.0.1.dat").u16string();
  worker.expected_sha1_ = Sha1Hex(bytes);
  EXPECT_EQ(Install(), std::make_pair(3, kErrBadPackage));
  EXPECT_FALSE(fs::exists(dir.Path() / "outside"));
  EXPECT_EQ(ReadFile(root / "mivoraupdate.ini"), "[Setting]\nVersion=1.0.0\n");
}

TEST_F(PatchWorkerTest, StartRefusesMissingFields) {
  CPatchWorker empty;
  // Start packs its refusal into 64 bits with the type in the upper half, so shifting by 32 leaves
  // the 3. Zero means the worker was started.
  EXPECT_EQ(empty.Start() >> 32, 3u);
  worker.version_key_.clear();  // required while the version is checked
  // Package() is not called in this test, so the path is filled by hand to keep it from being an
  // empty field too. The digest stays empty, which Start accepts, as the wrong-checksum test
  // shows.
  worker.package_path_ = u"/nonexistent";
  EXPECT_EQ(worker.Start() >> 32, 3u);
}

TEST(CopyFolderTreeTest, CopiesNestedFoldersAndSkipsAMissingSource) {
  TempDir dir;
  WriteFile(dir.Path() / "from" / "a.txt", "a");
  WriteFile(dir.Path() / "from" / "x" / "y" / "b.txt", "b");
  // Both folder arguments end in a slash. A source that does not exist also returns 0, and the
  // destination is then not created, so callers cannot tell that case from a copy by the result.
  EXPECT_EQ(CopyFolderTree((dir.Path() / "from").u16string() + u"/", (dir.Path() / "to").u16string() + u"/"), 0u);
  EXPECT_EQ(ReadFile(dir.Path() / "to" / "x" / "y" / "b.txt"), "b");
  EXPECT_EQ(CopyFolderTree((dir.Path() / "none").u16string() + u"/", (dir.Path() / "to2").u16string() + u"/"), 0u);
  EXPECT_FALSE(fs::exists(dir.Path() / "to2"));
}

// The first two rows hold fixed digests. The third takes its expected value from the test helper
// and is there for its length: 20000 bytes span many of SHA-1's 64-byte blocks. The empty file
// must hash successfully too, not count as a failure.
TEST(Sha1HasherTest, MatchesKnownDigests) {
  TempDir dir;
  struct {
    std::string input, hex;
  } cases[] = {{"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
               {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
               {std::string(20000, 'x'), Sha1Hex(std::string(20000, 'x'))}};
  for (const auto& c : cases) {
    WriteFile(dir.Path() / "f", c.input);
    Sha1Hasher hasher;
    ASSERT_TRUE(hasher.HashFile((dir.Path() / "f").u16string().c_str()));
    EXPECT_EQ(hasher.HexDigest(), c.hex);
  }
  Sha1Hasher hasher;
  EXPECT_FALSE(hasher.HashFile(nullptr));
  EXPECT_FALSE(hasher.HashFile(u"/nonexistent/file"));
}

}  // namespace
