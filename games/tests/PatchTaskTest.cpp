// The patch applier on real files, with patches written by the test writer.

#include "games/PatchTask.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "PatchWriterHelper.h"
#include "TestHelpers.h"

namespace fs = std::filesystem;
using testpatch::Edit;
using testpatch::EditFile;
using testpatch::NewFile;
using testutil::ReadFile;
using testutil::Snapshot;
using testutil::WriteFile;

namespace {

// The starting values match no result a test expects, so a run whose done callback never came
// cannot pass for a success, which is type 0 and code 0.
struct Outcome {
  int type = -100;
  int code = -100;
  std::vector<int> progress;
};

// Fill prepares a task and hooks its callbacks to the fixture, Run starts it and waits for done,
// and Apply does both and keeps what outlives the task. The callbacks write the outcome under
// m_lock, because the test waits for it from its own thread.
class PatchTaskTest : public ::testing::Test {
 protected:
  // Tests that loop over variants also call this themselves to put the three files back between
  // rounds. Files that a round added stay in place.
  void SetUp() override {
    WriteFile(game() / "update.ini", "[Setting]\nVersion=1.2.3\n");
    WriteFile(game() / "data/old.bin", "0123456789abcdef");
    WriteFile(game() / "tail.txt", "HEADtail-that-stays");
  }
  fs::path game() const { return dir / "game"; }

  // The patch lies beside the game folder, not in it, so snapshots of the game never contain it.
  // Tests with another package change patchFile after this call.
  void Fill(PatchTask& task, const std::string& patch, std::uint32_t flags) {
    WriteFile(dir / "patch.dat", patch);
    task.patchFile = (dir / "patch.dat").u16string();
    task.targetFolder = game().u16string();
    task.flags = flags;
    task.iniFile = u"update.ini";
    task.iniSection = u"Setting";
    task.iniKey = u"Version";
    task.progress = [this](PatchTask*, int percent) {
      std::lock_guard<std::mutex> lock(m_lock);
      m_outcome.progress.push_back(percent);
      // Sets the stop flag from inside the callback, through m_task, so Run must have stored the
      // task before it starts it.
      if (stopAtFirstProgress) m_task->stop.store(1);
    };
    task.done = [this](PatchTask*, int type, int code) {
      std::lock_guard<std::mutex> lock(m_lock);
      m_outcome.type = type;
      m_outcome.code = code;
      // Counted rather than flagged, so that Run can tell a second call of done from the first.
      m_doneCalls++;
      m_cv.notify_all();
    };
  }

  // Starts the task, waits for done and then joins. The outcome and the count are cleared first,
  // which lets one test run several tasks, or one task twice.
  Outcome Run(PatchTask& task) {
    m_task = &task;
    {
      std::lock_guard<std::mutex> lock(m_lock);
      m_outcome = Outcome{};
      m_doneCalls = 0;
    }
    EXPECT_EQ(StartPatchTask(&task), 0u);
    std::unique_lock<std::mutex> lock(m_lock);
    // Several megabytes of bzip2 on a starved machine take a while; a hang still fails well inside the run's limit.
    EXPECT_TRUE(m_cv.wait_for(lock, std::chrono::seconds(120), [&] { return m_doneCalls > 0; }));
    // The callbacks take this same lock. Joining while holding it would hang if the task still had
    // a callback to make.
    lock.unlock();
    JoinPatchTask(&task);
    // Checked after the join, when a late second call would already have been counted.
    EXPECT_EQ(m_doneCalls, 1);
    return m_outcome;
  }

  // Runs one patch with update.ini named in replaceLast. The task is local, so its message and its
  // number of moved files are copied out before it goes.
  Outcome Apply(const std::string& patch, std::uint32_t flags = 0) {
    PatchTask task;
    Fill(task, patch, flags);
    task.replaceLast.append(ProtoValue(u"update.ini"));
    Outcome out = Run(task);
    lastMessage = task.message;
    lastMoved = task.movedFiles.size();
    // The patch itself has no dot after "patch.dat", so it does not match; only a copy with a
    // further suffix does.
    for (const auto& entry : fs::directory_iterator(dir.path()))
      EXPECT_EQ(entry.path().filename().string().rfind("patch.dat.", 0), std::string::npos) << "decoded copy left";
    return out;
  }

  testutil::TempDir dir;
  bool stopAtFirstProgress = false;
  std::u16string lastMessage;
  unsigned lastMoved = 0;

 private:
  std::mutex m_lock;
  std::condition_variable m_cv;
  Outcome m_outcome;
  int m_doneCalls = 0;
  PatchTask* m_task = nullptr;
};

// Tests rely on the order: one changes the third record, tail.txt, by index, and another inserts
// after the first. An edit keeps some bytes and then overwrites: on "0123456789abcdef", keep 2 and
// write "AB", keep 4 and write "CD" gives "01", "AB", "4567", "CD", and the untouched "abcdef".
std::vector<testpatch::Record> GoodRecords() {
  return {
      // "游戏\数据.txt" in GBK: a new file in a new folder.
      NewFile("\xD3\xCE\xCF\xB7\\\xCA\xFD\xBE\xDD.txt", "fresh data"),
      EditFile("data\\old.bin", {{2, "AB"}, {4, "CD"}}, "01AB4567CDabcdef"),
      // The header's size is smaller than the file: the tail stays.
      EditFile("tail.txt", {{0, "head"}}, "headtail-that-stays"),
      NewFile("update.ini", "[Setting]\nVersion=1.2.4\n"),
  };
}

}  // namespace

TEST_F(PatchTaskTest, AppliesNewAndEditedFilesStoredOrCompressed) {
  for (bool bzip2 : {false, true}) {
    SCOPED_TRACE(bzip2 ? "bzip2" : "stored");
    // The second round needs the original files again: the version check expects 1.2.3, and the
    // first round has left 1.2.4.
    SetUp();
    auto records = GoodRecords();
    // Declares 4 bytes for a file of 19. The record's MD5 still covers all 19, so in the stored
    // round, which checks hashes, the kept tail has to be part of the hash.
    records[2].fileSize = 4;
    chmod((game() / "data/old.bin").c_str(), 0444);  // read-only files are edited too
    testpatch::Options options;
    options.bzip2 = bzip2;
    // Version 1.2.3 is packed as 1 * 1000000 + 2 * 1000 + 3.
    options.requiredVersion = 1002003;
    Outcome out = Apply(testpatch::Build(records, options),
                        PatchTask::kCheckVersion | (bzip2 ? 0u : static_cast<unsigned>(PatchTask::kCheckHash)));
    ASSERT_EQ(out.type, 0);
    ASSERT_EQ(out.code, 0);
    // The record's GBK name with a backslash must arrive as a UTF-8 path with a real folder.
    EXPECT_EQ(ReadFile(game() / "\xE6\xB8\xB8\xE6\x88\x8F/\xE6\x95\xB0\xE6\x8D\xAE.txt"), "fresh data");
    EXPECT_EQ(ReadFile(game() / "data/old.bin"), "01AB4567CDabcdef");
    EXPECT_EQ(ReadFile(game() / "tail.txt"), "headtail-that-stays");
    EXPECT_EQ(ReadFile(game() / "update.ini"), "[Setting]\nVersion=1.2.4\n");
    EXPECT_EQ(lastMoved, 0u) << "moved files are cleared after the moves";
    EXPECT_TRUE(lastMessage.empty());
    for (const auto& [name, data] : Snapshot(game())) EXPECT_EQ(name.find("update.ini."), std::string::npos);
    ASSERT_FALSE(out.progress.empty());
    EXPECT_EQ(out.progress.front(), 0);
    EXPECT_EQ(out.progress.back(), 100);
    for (int p : out.progress) EXPECT_TRUE(p >= 0 && p <= 100) << p;
  }
}

TEST_F(PatchTaskTest, LongerHeaderIsSkipped) {
  testpatch::Options options;
  // The writer fills the 12 bytes beyond the 28 known ones with junk. The payload is found only by
  // going by the size in the header.
  options.headerSize = 40;
  Outcome out = Apply(testpatch::Build({NewFile("new.txt", "x")}, options));
  EXPECT_EQ(out.type, 0);
  EXPECT_EQ(ReadFile(game() / "new.txt"), "x");
}

// The cases share one game folder and nothing restores it between them. That works because each
// case must leave the folder exactly as it found it.
TEST_F(PatchTaskTest, BadPackagesAreRefusedBeforeAnyFileChanges) {
  const std::string good = testpatch::BuildPayload(GoodRecords());
  // The bad record goes second, behind a valid new file. An applier that wrote records as it met
  // them would already have made that file, and the snapshot would show it.
  auto withRecord = [&](testpatch::Record r) {
    auto records = GoodRecords();
    records.insert(records.begin() + 1, r);
    return testpatch::Build(records);
  };
  // Overrides the sizes in a record's head without touching its data; -1 leaves the true size. An
  // edit with one byte takes 8 + 1 = 9 bytes, so a data size of 12 leaves 3, too few for another
  // 8-byte head. An edit with two bytes takes 10, so a size of 9 cuts its bytes short. Keeping 15
  // and writing 2 reaches 17 in a file of 16.
  auto lying = [](testpatch::Record r, std::int64_t fileSize, std::int64_t dataSize) {
    r.fileSize = fileSize;
    r.dataSize = dataSize;
    return r;
  };
  std::string badMagic = testpatch::Build(GoodRecords());
  badMagic[0] = 'X';
  std::string badVersion = testpatch::Build(GoodRecords());
  // Byte 4 is the low byte of the format version, right after the four letters of the magic.
  badVersion[4] = 2;
  testpatch::Options shortHeader;
  // One less than the 28 bytes of fixed fields. The writer still writes those fields in full, so
  // only the number is wrong.
  shortHeader.headerSize = 27;
  testpatch::Options longer, shorter, wrongMd5, bzip2, required;
  // The delta changes only the size stated in the header: plus one promises a byte that is not
  // there, minus one leaves a byte over.
  longer.payloadSizeDelta = 1;
  shorter.payloadSizeDelta = -1;
  wrongMd5.wrongMd5 = true;
  bzip2.bzip2 = true;
  required.requiredVersion = 1002004;
  std::string truncatedBzip2 = testpatch::BuildFromPayload(good, bzip2);
  truncatedBzip2.resize(truncatedBzip2.size() - 20);
  testpatch::Options longerBzip2 = longer, shorterBzip2 = shorter;
  longerBzip2.bzip2 = shorterBzip2.bzip2 = true;
  // Several bzip2 blocks: the damage lies past what was decoded, hashed and
  // kept before the decoder meets it.
  auto bigRecords = GoodRecords();
  bigRecords.insert(bigRecords.begin(), NewFile("big.bin", testutil::NoiseBytes(4 << 20, 3)));
  std::string damagedBzip2 = testpatch::Build(bigRecords, bzip2);
  damagedBzip2[damagedBzip2.size() * 3 / 4] ^= 0x10;
  // The folder is a sibling of the game, where both the name with ".." and the name through the
  // link would land. Each case checks that it stays empty.
  fs::create_directories(dir / "outside");
  fs::create_symlink(dir / "outside", game() / "linked");

  struct Case {
    const char* name;
    std::string patch;
    std::uint32_t flags;
    int type, code;
  } cases[] = {
      {"bad magic", badMagic, 0, 3, 2012},
      {"format version 2", badVersion, 0, 3, 2012},
      {"header size 27", testpatch::BuildFromPayload(good, shortHeader), 0, 3, 2012},
      {"only the header", testpatch::BuildFromPayload("", {}).substr(0, 20), 0, 3, 2012},
      {"payload ends inside a record head", testpatch::BuildFromPayload(good + std::string(100, '\0')), 0, 3, 2012},
      {"payload shorter than its size", testpatch::BuildFromPayload(good, longer), 0, 3, 2012},
      {"payload longer than its size", testpatch::BuildFromPayload(good, shorter), 0, 3, 2012},
      {"payload MD5 differs", testpatch::BuildFromPayload(good, wrongMd5), 0, 3, 2012},
      {"bzip2 stream cut", truncatedBzip2, 0, 3, 2012},
      {"bzip2 block damaged", damagedBzip2, 0, 3, 2012},
      {"bzip2 payload shorter than its size", testpatch::BuildFromPayload(good, longerBzip2), 0, 3, 2012},
      {"bzip2 payload longer than its size", testpatch::BuildFromPayload(good, shorterBzip2), 0, 3, 2012},
      {"new file size is not its data size", withRecord(lying(NewFile("n.txt", "abc"), 4, 3)), 0, 3, 2012},
      {"edit head passes the data", withRecord(lying(EditFile("data\\old.bin", {{0, "A"}}, "A123456789abcdef"), 16, 12)),
       0, 3, 2012},
      {"edit bytes pass the data", withRecord(lying(EditFile("data\\old.bin", {{0, "AB"}}, "AB23456789abcdef"), 16, 9)),
       0, 3, 2012},
      {"edits pass the file size", withRecord(lying(EditFile("data\\old.bin", {{15, "AB"}}, "x"), 16, -1)), 0, 3, 2012},
      {"record larger than the whole payload", withRecord(lying(NewFile("big", "abc"), 0xFFFFFFF0, 0xFFFFFFF0)), 0,
       3, 2012},
      {"parent name", withRecord(NewFile("..\\outside\\evil.txt", "x")), 0, 3, 2012},
      {"absolute name", withRecord(NewFile("\\tmp\\evil.txt", "x")), 0, 3, 2012},
      {"drive name", withRecord(NewFile("C:\\evil.txt", "x")), 0, 3, 2012},
      {"name through a link", withRecord(NewFile("linked\\evil.txt", "x")), 0, 3, 2012},
      {"name not valid GBK", withRecord(NewFile("\x81 .txt", "x")), 0, 1, 0},
      {"edited file is missing", withRecord(EditFile("missing.bin", {{0, "A"}}, "A")), 0, 1, 2018},
      {"a folder where a new file goes", withRecord(NewFile("data", "x")), 0, 1, 2018},
      {"required version differs", testpatch::BuildFromPayload(good, required), PatchTask::kCheckVersion, 3, 2013},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto before = Snapshot(game());
    Outcome out = Apply(c.patch, c.flags);
    EXPECT_EQ(out.type, c.type);
    // A zero in the table accepts any code except zero; the row with the invalid GBK name uses it.
    if (c.code != 0) {
      EXPECT_EQ(out.code, c.code);
    } else {
      EXPECT_NE(out.code, 0);
    }
    EXPECT_EQ(Snapshot(game()), before);
    EXPECT_TRUE(fs::is_empty(dir / "outside"));
    EXPECT_FALSE(lastMessage.empty());
  }
}

// The payload is decoded, and files are copied, a megabyte at a time: here a
// record head and an edit's head straddle those boundaries, a file spans
// several of them, and files of zero bytes are made or emptied. The decoded
// copy beside the patch is copied out within one file system, or through
// memory when the patch lies on another one.
TEST_F(PatchTaskTest, RecordsAcrossReadPiecesAndEmptyFilesApply) {
  constexpr std::size_t kMiB = 1u << 20;
  constexpr std::size_t kHead = 300;
  // a.bin's record ends 100 bytes before 1 MiB: the next head crosses it.
  const std::string a = testutil::NoiseBytes(kMiB - kHead - 100, 1);
  // b.bin's record ends 304 bytes before 2 MiB: the next record's head ends
  // 4 bytes before it and its first edit's 8-byte head crosses it.
  const std::string b = testutil::NoiseBytes(kMiB - 504, 2);
  const std::string c = testutil::NoiseBytes(5 * kMiB / 2, 4);
  const std::vector<testpatch::Record> records = {
      NewFile("a.bin", a),
      NewFile("b.bin", b),
      EditFile("data\\old.bin", {{2, "AB"}, {4, "CD"}}, "01AB4567CDabcdef"),
      NewFile("empty.bin", ""),
      NewFile("tail.txt", ""),
      NewFile("c.bin", c),
      NewFile("last-empty.bin", ""),
  };
  // The 2 MiB mark falls between the two numbers of the edit's head: 4 bytes of keep count before
  // it, 4 bytes of length after it, both 2. The explicit length of 8 is needed because the literal
  // contains zero bytes.
  ASSERT_EQ(testpatch::BuildPayload(records).substr(2 * kMiB - 4, 8), std::string("\x02\0\0\0\x02\0\0\0", 8))
      << "the first edit's head straddles 2 MiB";

  struct Case {
    const char* name;
    bool bzip2;
    fs::path patchFolder;  // empty: beside the game
  };
  // The process id keeps test runs going on at the same time out of each other's folder.
  const fs::path shm = fs::path("/dev/shm") / ("patch-test-" + std::to_string(getpid()));
  struct stat shmInfo {}, tmpInfo {};
  // The extra case is added only when /dev/shm exists and is on another device than the temporary
  // folder; otherwise it would just repeat the bzip2 case.
  const bool otherFileSystem = stat("/dev/shm", &shmInfo) == 0 && stat(dir.path().c_str(), &tmpInfo) == 0 &&
                               shmInfo.st_dev != tmpInfo.st_dev;
  std::vector<Case> cases = {{"stored", false, {}}, {"bzip2", true, {}}};
  if (otherFileSystem) cases.push_back({"bzip2, patch on another file system", true, shm});
  for (const Case& run : cases) {
    SCOPED_TRACE(run.name);
    SetUp();
    testpatch::Options options;
    options.bzip2 = run.bzip2;
    const std::string patch = testpatch::Build(records, options);
    PatchTask task;
    Fill(task, patch, PatchTask::kCheckHash);
    if (!run.patchFolder.empty()) {
      fs::create_directories(run.patchFolder);
      WriteFile(run.patchFolder / "patch.dat", patch);
      task.patchFile = (run.patchFolder / "patch.dat").u16string();
    }
    Outcome out = Run(task);
    if (!run.patchFolder.empty()) {
      // Counted and removed before the first ASSERT, which would leave the test and the folder in
      // /dev/shm with it. The one entry expected is the patch.
      const auto left = std::distance(fs::directory_iterator(run.patchFolder), fs::directory_iterator());
      fs::remove_all(run.patchFolder);
      EXPECT_EQ(left, 1) << "decoded copy left";
    }
    ASSERT_EQ(out.type, 0);
    EXPECT_EQ(ReadFile(game() / "a.bin"), a);
    EXPECT_EQ(ReadFile(game() / "b.bin"), b);
    EXPECT_EQ(ReadFile(game() / "c.bin"), c);
    EXPECT_EQ(ReadFile(game() / "data/old.bin"), "01AB4567CDabcdef");
    for (const char* empty : {"empty.bin", "tail.txt", "last-empty.bin"}) {
      EXPECT_TRUE(fs::is_regular_file(game() / empty)) << empty;
      EXPECT_EQ(ReadFile(game() / empty), "") << empty;
    }
  }
}

TEST_F(PatchTaskTest, WrittenFileHashIsCheckedWhenAsked) {
  // The record says the result is "zzzz..." but the edits make something else.
  auto bad = EditFile("data\\old.bin", {{0, "X"}}, std::string(16, 'z'));
  EXPECT_EQ(Apply(testpatch::Build({bad})).type, 0) << "not checked without the flag";
  // The unchecked run has already made "X123456789abcdef". The same edit gives the same bytes
  // again, so the hash still differs from that of sixteen z's.
  Outcome out = Apply(testpatch::Build({bad}), PatchTask::kCheckHash);
  EXPECT_EQ(out.type, 3);
  EXPECT_EQ(out.code, 2014);
  EXPECT_EQ(lastMessage, u"data/old.bin");
}

TEST_F(PatchTaskTest, MissingPackageAndStopAndRefusedStarts) {
  PatchTask task;
  Fill(task, "", 0);
  task.patchFile = (dir / "none.dat").u16string();
  Outcome out = Run(task);
  EXPECT_EQ(out.type, 3);
  EXPECT_EQ(out.code, 2011);
  EXPECT_EQ(task.message, task.patchFile);

  auto before = Snapshot(game());
  // The stop is requested at the first progress report, and the unchanged snapshot shows that this
  // is early enough for no file to be touched.
  stopAtFirstProgress = true;
  out = Apply(testpatch::Build(GoodRecords()));
  EXPECT_EQ(out.type, 3);
  EXPECT_EQ(out.code, 2016);
  EXPECT_EQ(Snapshot(game()), before);
  stopAtFirstProgress = false;

  // Type 3 in the upper 32 bits and a code of all ones in the lower.
  const std::uint64_t refused = (3ull << 32) | 0xFFFFFFFFull;
  PatchTask incomplete;
  EXPECT_EQ(StartPatchTask(&incomplete), refused);
  Fill(incomplete, "x", PatchTask::kCheckVersion);
  incomplete.iniKey.clear();
  EXPECT_EQ(StartPatchTask(&incomplete), refused);
  // The key is put back before done is cleared, so that the missing callback is the only reason
  // left for a refusal.
  incomplete.iniKey = u"Version";
  incomplete.done = nullptr;
  EXPECT_EQ(StartPatchTask(&incomplete), refused);
}

TEST_F(PatchTaskTest, FullPackageIsExtractedThroughTheSameTask) {
  WriteFile(dir / "src/update.ini", "[Setting]\nVersion=2.0.0\n");
  WriteFile(dir / "src/bin/game", "binary");
  // The archive is written one level above the folder being packed, so it cannot include itself.
  ASSERT_EQ(testutil::Run("7z a -t7z ../full.7z .", dir / "src"), 0);
  PatchTask task;
  Fill(task, "", PatchTask::kFullPackage);
  task.patchFile = (dir / "full.7z").u16string();
  Outcome out = Run(task);
  EXPECT_EQ(out.type, 0);
  EXPECT_EQ(out.progress.back(), 100);
  EXPECT_EQ(ReadFile(game() / "update.ini"), "[Setting]\nVersion=2.0.0\n");
  EXPECT_EQ(ReadFile(game() / "bin/game"), "binary");

  // The run above left this path unset and worked. A path that leads nowhere must end in an error
  // through done, and the same task object can be started again after its join.
  task.sevenZipPath = u"/nonexistent/7z.so";
  out = Run(task);
  EXPECT_EQ(out.type, 3);
  EXPECT_EQ(out.code, 1);
}

// A game install killed in the middle of its extraction leaves the file it
// was writing under a temporary name; the next extraction removes it.
TEST_F(PatchTaskTest, NextExtractionRemovesWhatAKilledOneLeft) {
  WriteFile(dir / "src/update.ini", "[Setting]\nVersion=2.0.0\n");
  WriteFile(dir / "src/data.pak", testutil::NoiseBytes(8 << 20, 7));
  ASSERT_EQ(testutil::Run("7z a -t7z -mx=1 ../full.7z .", dir / "src"), 0);
  // Looks just like a leftover of data.pak, so cleaning up by name pattern alone would delete it.
  WriteFile(game() / "data.pak.1234", "not ours: never listed");
  int midway[2];
  ASSERT_EQ(pipe(midway), 0);

  // The child extracts until its big file is half written and then waits to be killed. It leaves
  // only through _exit or the signal, so the fixture's destructors and the test framework never
  // run in the copied process.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(midway[0]);
    PatchTask task;
    task.patchFile = (dir / "full.7z").u16string();
    task.targetFolder = game().u16string();
    task.flags = PatchTask::kFullPackage;
    // Held once the big file is being written under its temporary name (the
    // library may report progress before it asks for that file).
    task.progress = [&](PatchTask*, int) {
      for (const auto& entry : fs::directory_iterator(game())) {
        const std::string name = entry.path().filename().string();
        // Passes over the finished name, which has no dot after "pak", and the planted file. What
        // remains is the temporary name.
        if (name.rfind("data.pak.", 0) != 0 || name == "data.pak.1234") continue;
        (void)!write(midway[1], "m", 1);
        // The callback never returns, which holds the extraction with its temporary file in place
        // until the kill.
        for (;;) pause();
      }
    };
    // Reached only if the extraction ended without being held. The exit closes the pipe, and the
    // parent sees that as an end of file.
    task.done = [](PatchTask*, int, int) { _exit(1); };
    StartPatchTask(&task);
    JoinPatchTask(&task);
    _exit(1);
  }
  // While the parent held its own copy of the write end, the read below would never see an end of
  // file and would hang if the child died early.
  close(midway[1]);
  char mark = 0;
  const ssize_t got = read(midway[0], &mark, 1);  // an end of file when the child died first
  close(midway[0]);
  // SIGKILL cannot be caught, so the child gets no chance to tidy up. Killing and reaping come
  // before the assertion, so a failed test leaves no process behind.
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_EQ(got, 1) << "the extraction never got going";
  auto leftovers = [&] {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(game()))
      if (entry.path().filename().string().rfind("data.pak.", 0) == 0) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  };
  // The planted file and the one the killed extraction was writing.
  ASSERT_EQ(leftovers().size(), 2u);

  PatchTask task;
  Fill(task, "", PatchTask::kFullPackage);
  task.patchFile = (dir / "full.7z").u16string();
  EXPECT_EQ(Run(task).type, 0);
  EXPECT_EQ(leftovers(), std::vector<std::string>{"data.pak.1234"});
  EXPECT_EQ(fs::file_size(game() / "data.pak"), 8u << 20);
  EXPECT_FALSE(fs::exists(dir / "extract.lst"));
}

namespace {

TEST_F(PatchTaskTest, VersionFileEditedInPlaceChangesOnlyWhenThePackageApplied) {
  // "[Setting]\nVersion=1.2." is 22 bytes: the edit turns 1.2.3 into 1.2.4.
  const auto bumpVersion = EditFile("update.ini", {{22, "4"}}, "[Setting]\nVersion=1.2.4\n");
  const std::string before = ReadFile(game() / "update.ini");
  // The version edit is valid and comes first, but the record after it fails. Update.ini must
  // still hold the old version, or the game would claim an update it never got.
  Outcome failed = Apply(testpatch::Build({bumpVersion, EditFile("missing.bin", {{0, "x"}}, "x")}));
  EXPECT_EQ(failed.type, 1);
  EXPECT_EQ(failed.code, 2018);
  EXPECT_EQ(ReadFile(game() / "update.ini"), before);
  for (const auto& entry : fs::directory_iterator(game()))
    EXPECT_EQ(entry.path().filename().string().rfind("update.ini.", 0), std::string::npos) << "copy left behind";

  Outcome applied = Apply(testpatch::Build({bumpVersion, NewFile("new.txt", "n")}));
  EXPECT_EQ(applied.type, 0);
  EXPECT_EQ(ReadFile(game() / "update.ini"), "[Setting]\nVersion=1.2.4\n");
}

}  // namespace
