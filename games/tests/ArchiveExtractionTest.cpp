// Extraction of real archives made by the 7z tool (and hostile ones made with
// Python's zipfile, which 7z refuses to write).

#include "games/ArchiveExtraction.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <mutex>
#include <vector>

#include "TestHelpers.h"

namespace fs = std::filesystem;
using testutil::Quote;
using testutil::Snapshot;
using testutil::WriteFile;

namespace {

// Gives each test a temporary folder with src/, the content to pack, and game/, the installed
// folder to extract into. Tests that expect a failure compare snapshots of game/ from before and
// after.
class ArchiveExtractionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(src());
    fs::create_directories(game());
    // An old version file and an ordinary file, so that a replaced file shows up as well as an
    // added one.
    WriteFile(game() / "update.ini", "[Setting]\nVersion=1.0.0\n");
    WriteFile(game() / "keep.txt", "old");
  }
  fs::path src() const { return dir / "src"; }
  fs::path game() const { return dir / "game"; }

  // Packs src/ into an archive with the 7z tool.
  fs::path Pack(const std::string& type, const std::string& extra = "") {
    fs::path out = dir / ("pack." + type);
    // "7z a" adds to an existing archive, and the looping tests pack under the same name again.
    fs::remove(out);
    // Run inside src/ on ".", so item names are relative to it.
    EXPECT_EQ(testutil::Run("7z a -t" + type + " " + extra + " " + Quote(out) + " .", src()), 0);
    return out;
  }
  struct ZipSpec {
    std::vector<std::pair<std::string, std::string>> entries;  // a name ending "/" is a folder
    std::string symlinkName;  // adds a link item pointing at /etc
    bool windows = false;     // entries as a Windows tool writes them: no Unix mode
  };
  // Writes dir/crafted<i>.zip for every spec, in one Python run (its start is slow).
  std::vector<fs::path> Zips(const std::vector<ZipSpec>& specs) {
    std::string script = "import zipfile,sys\n";
    std::vector<fs::path> out;
    for (size_t i = 0; i < specs.size(); ++i) {
      out.push_back(dir / ("crafted" + std::to_string(i) + ".zip"));
      script += "z=zipfile.ZipFile(" + PyStr(out.back().string()) + ",'w')\n";
      for (const auto& [name, data] : specs[i].entries) {
        // System 0 with attribute 0x20 is how a DOS or Windows tool marks a plain file; the upper
        // half, where a Unix mode would be, stays zero.
        if (specs[i].windows)
          script += "i=zipfile.ZipInfo(" + PyStr(name) + ")\ni.create_system=0\ni.external_attr=0x20\n"
                    "z.writestr(i," + PyStr(data) + ")\n";
        else
          script += "z.writestr(" + PyStr(name) + "," + PyStr(data) + ")\n";
      }
      if (!specs[i].symlinkName.empty()) {
        // System 3 is Unix, and the upper 16 bits hold the mode: 0o120777 is a symbolic link with
        // all permissions. The item's data, /etc, is the link target.
        script += "i=zipfile.ZipInfo(" + PyStr(specs[i].symlinkName) + ")\ni.create_system=3\n"
                  "i.external_attr=(0o120777<<16)|0x8000\nz.writestr(i,'/etc')\n";
      }
      script += "z.close()\n";
    }
    WriteFile(dir / "make.py", script);
    EXPECT_EQ(testutil::Run("python3 " + Quote(dir / "make.py")), 0);
    return out;
  }
  // Writes each byte as a hex escape, so quotes and backslashes in a name cannot break the script:
  // "a/" becomes b'\x61\x2f'.decode('utf-8').
  static std::string PyStr(const std::string& s) {
    std::string out = "b'";
    for (unsigned char c : s) {
      char buf[8];
      snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    }
    return out + "'.decode('utf-8')";
  }

  // A job with the settings the tests share; each test changes only what it is about. The callback
  // and the stop pointer refer to the fixture, so the job must not outlive it.
  ArchiveExtractJob Job(const fs::path& archive, const sevenzip::GUID& format = sevenzip::CLSID_Format7z) {
    ArchiveExtractJob job;
    job.format = format;
    job.archivePath = archive.u16string();
    job.targetFolder = game().u16string();
    // Only update.ini is held back until the other files are in place.
    job.options.deferredNames = {u"update.ini"};
    job.options.stop = &stop;
    job.options.progress = [this](int percent) {
      // With the lock, the tests need not assume which thread reports progress.
      std::lock_guard<std::mutex> lock(progressLock);
      progress.push_back(percent);
    };
    // Makes an archive without update.ini an error, which the "no version file" case relies on.
    job.requireDeferred = true;
    return job;
  }

  testutil::TempDir dir;
  StopFlag stop{0};
  std::mutex progressLock;
  std::vector<int> progress;
};

struct FormatCase {
  const char* type;
  sevenzip::GUID format;
};

// Runs the same test body once per archive format.
class ArchiveFormatTest : public ArchiveExtractionTest, public ::testing::WithParamInterface<FormatCase> {};

}  // namespace

TEST_P(ArchiveFormatTest, ExtractsFilesFoldersAndMovesTheVersionFileLast) {
  // The upper-case name checks that deferred names match regardless of case and land on the
  // existing lower-case file.
  WriteFile(src() / "UPDATE.INI", "[Setting]\nVersion=1.0.1\n");
  WriteFile(src() / "bin/game.exe", testutil::NoiseBytes(200000, 1));
  WriteFile(src() / "data/deep/level.dat", "level");
  WriteFile(src() / "empty.txt", "");
  // Same file name, but in a subfolder: it is ordinary content and must not replace the top-level
  // version file.
  WriteFile(src() / "sub/update.ini", "nested, written in place");
  fs::create_directories(src() / "emptydir");
  fs::path archive = Pack(GetParam().type);

  ArchiveExtractResult result = ExtractArchive(Job(archive, GetParam().format));
  EXPECT_EQ(result.type, 0);
  EXPECT_EQ(result.code, 0);

  auto tree = Snapshot(game());
  EXPECT_EQ(tree["update.ini"], "[Setting]\nVersion=1.0.1\n") << "upper-case name lands on the real file";
  EXPECT_EQ(tree.count("UPDATE.INI"), 0u);
  EXPECT_EQ(tree["bin/game.exe"], testutil::NoiseBytes(200000, 1));
  EXPECT_EQ(tree["data/deep/level.dat"], "level");
  EXPECT_EQ(tree["empty.txt"], "");
  EXPECT_EQ(tree["sub/update.ini"], "nested, written in place");
  EXPECT_EQ(tree["emptydir"], "<dir>");
  EXPECT_EQ(tree["keep.txt"], "old");
  // Temporary names such as "update.ini.123" contain ".ini."; none may remain.
  for (const auto& [name, data] : tree) EXPECT_EQ(name.find(".ini."), std::string::npos) << name;
}

// The last argument uses the type as the test name suffix, "7z" or "zip".
INSTANTIATE_TEST_SUITE_P(Formats, ArchiveFormatTest,
                         ::testing::Values(FormatCase{"7z", sevenzip::CLSID_Format7z},
                                           FormatCase{"zip", sevenzip::CLSID_FormatZip}),
                         [](const auto& info) { return std::string(info.param.type); });

TEST_F(ArchiveExtractionTest, ReportsProgressAboutOncePerMebibyte) {
  WriteFile(src() / "update.ini", "v");
  // Noise hardly compresses, so the 10 MiB also pass through the archive at nearly full size.
  WriteFile(src() / "big.bin", testutil::NoiseBytes(10 << 20, 2));
  fs::path archive = Pack("7z", "-mx=1");
  ASSERT_EQ(ExtractArchive(Job(archive)).type, 0);
  std::lock_guard<std::mutex> lock(progressLock);
  // Ten MiB should give about ten reports. The range of 7 to 11 leaves room for how the data is
  // split into blocks.
  EXPECT_GE(progress.size(), 7u);
  EXPECT_LE(progress.size(), 11u);
  // Percentages may repeat but must not go backwards.
  for (size_t i = 1; i < progress.size(); ++i) EXPECT_GE(progress[i], progress[i - 1]);
  EXPECT_LE(progress.back(), 100);
}

TEST_F(ArchiveExtractionTest, DamagedOrTruncatedArchivesChangeNothing) {
  WriteFile(src() / "update.ini", "[Setting]\nVersion=2.0.0\n");
  WriteFile(src() / "keep.txt", "new");
  WriteFile(src() / "big.bin", testutil::NoiseBytes(3 << 20, 3));
  struct Case {
    const char* name;
    const char* type;
    sevenzip::GUID format;
    bool truncate;  // else flip bytes in the middle of the data
  } cases[] = {
      {"7z damaged", "7z", sevenzip::CLSID_Format7z, false},
      {"7z truncated", "7z", sevenzip::CLSID_Format7z, true},
      {"zip damaged", "zip", sevenzip::CLSID_FormatZip, false},
      {"zip truncated", "zip", sevenzip::CLSID_FormatZip, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The zip is stored without compression, so the damage hits file data directly.
    fs::path archive = Pack(c.type, c.format == sevenzip::CLSID_Format7z ? "-mx=1" : "-mx=0");
    std::string bytes = testutil::ReadFile(archive);
    if (c.truncate) {
      // Both formats keep their directory at the end, so losing the last third removes it.
      bytes.resize(bytes.size() * 2 / 3);
    } else {
      // The noise file makes up nearly the whole archive, so its middle lies in that file's data
      // and not in a header.
      for (size_t i = 0; i < 64; ++i) bytes[bytes.size() / 2 + i] ^= 0x5A;
    }
    WriteFile(archive, bytes);
    // Includes keep.txt with "old", so writing even one good file from the bad archive would show.
    auto before = Snapshot(game());
    ArchiveExtractResult result = ExtractArchive(Job(archive, c.format));
    // Only failure is required, as damage and truncation can be noticed at different stages.
    EXPECT_NE(result.type, 0);
    EXPECT_EQ(Snapshot(game()), before);
  }
}

// A small package that unpacks to far more than its size stops before it
// fills the disk: past the caller's limit, or past the ratio cap when the
// caller gives none, and nothing of it stays.
TEST_F(ArchiveExtractionTest, PackagesUnpackingPastTheLimitChangeNothing) {
  WriteFile(src() / "update.ini", "[Setting]\nVersion=2.0.0\n");
  WriteFile(src() / "zeros.bin", std::string(80 << 20, '\0'));  // packs to kilobytes
  // 83886080 bytes of zeros plus the 24 bytes of update.ini make 83886104. A limit of exactly that
  // must pass, and 83886103 must fail.
  const std::uint64_t total = (80 << 20) + testutil::ReadFile(src() / "update.ini").size();
  struct Case {
    const char* name;
    const char* type;
    sevenzip::GUID format;
    std::uint64_t limit;  // 0: the ratio cap
    bool extracted;
  } cases[] = {
      {"7z past the ratio cap", "7z", sevenzip::CLSID_Format7z, 0, false},
      {"zip past the ratio cap", "zip", sevenzip::CLSID_FormatZip, 0, false},
      {"7z one byte past the limit", "7z", sevenzip::CLSID_Format7z, total - 1, false},
      {"7z at the limit", "7z", sevenzip::CLSID_Format7z, total, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path archive = Pack(c.type, "-mx=1");
    auto before = Snapshot(game());
    ArchiveExtractJob job = Job(archive, c.format);
    job.options.maxOutputBytes = c.limit;
    ArchiveExtractResult result = ExtractArchive(job);
    if (c.extracted) {
      EXPECT_EQ(result.type, 0);
      EXPECT_EQ(fs::file_size(game() / "zeros.bin"), 80u << 20);
      // Puts game/ back to its state before the successful extraction, so the snapshot check below
      // holds for each case.
      fs::remove(game() / "zeros.bin");
      WriteFile(game() / "update.ini", "[Setting]\nVersion=1.0.0\n");
    } else {
      EXPECT_EQ(result.type, 3);
      EXPECT_EQ(result.code, 2012);
    }
    EXPECT_EQ(Snapshot(game()), before);
  }
}

TEST_F(ArchiveExtractionTest, HostileEntryNamesAreRefusedAndNothingIsWritten) {
  fs::create_directories(dir / "outside");
  // A real link out of the game folder, so an entry below "linked/" would end up in outside/ if
  // links were followed.
  fs::create_symlink(dir / "outside", game() / "linked");
  struct Case {
    const char* name;
    ZipSpec spec;
  } cases[] = {
      {"parent part", {{{"update.ini", "v"}, {"../outside/evil.txt", "x"}}, ""}},
      {"parent in the middle", {{{"update.ini", "v"}, {"a/../../outside/evil.txt", "x"}}, ""}},
      {"backslash parent", {{{"update.ini", "v"}, {"..\\outside\\evil.txt", "x"}}, ""}},
      {"absolute", {{{"update.ini", "v"}, {"/tmp/games-test-evil.txt", "x"}}, ""}},
      {"drive", {{{"update.ini", "v"}, {"C:/evil.txt", "x"}}, ""}},
      {"through an existing link", {{{"update.ini", "v"}, {"linked/evil.txt", "x"}}, ""}},
      {"link item", {{{"update.ini", "v"}}, "escape"}},
  };
  std::vector<ZipSpec> specs;
  // The specs are gathered first so that one Python run writes all the archives.
  for (const auto& c : cases) specs.push_back(c.spec);
  std::vector<fs::path> archives = Zips(specs);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    auto before = Snapshot(game());
    ArchiveExtractResult result = ExtractArchive(Job(archives[i], sevenzip::CLSID_FormatZip));
    EXPECT_EQ(result.type, 3);
    EXPECT_EQ(result.code, 2012);
    // Each archive also holds a harmless update.ini. An unchanged folder shows that the whole
    // archive is refused, not just the bad entry.
    EXPECT_EQ(Snapshot(game()), before);
    // Looks at the targets themselves, since a file written outside game/ would not appear in its
    // snapshot.
    EXPECT_TRUE(fs::is_empty(dir / "outside"));
    EXPECT_FALSE(fs::exists("/tmp/games-test-evil.txt"));
  }
}

TEST_F(ArchiveExtractionTest, ProgramsStayRunnable) {
  WriteFile(src() / "update.ini", "v");
  WriteFile(src() / "bin/tool", "#!/bin/sh\n");
  // The 7z tool on Linux stores this mode in the archive, from where extraction has to restore it.
  fs::permissions(src() / "bin/tool", fs::perms::owner_all);
  fs::path archive = Pack("7z");
  ASSERT_EQ(ExtractArchive(Job(archive)).type, 0);
  EXPECT_EQ(fs::status(game() / "bin/tool").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);

  // A zip written elsewhere records no mode: the replaced file's mode stays.
  WriteFile(game() / "run.sh", "old");
  // The executable bit on the old file is the only source for the mode, as the zip written below
  // carries none.
  fs::permissions(game() / "run.sh", fs::perms::owner_all);
  std::vector<fs::path> zips = Zips({ZipSpec{{{"update.ini", "v"}, {"run.sh", "new"}}, "", true}});
  ASSERT_EQ(ExtractArchive(Job(zips[0], sevenzip::CLSID_FormatZip)).type, 0);
  EXPECT_EQ(testutil::ReadFile(game() / "run.sh"), "new");
  EXPECT_EQ(fs::status(game() / "run.sh").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
}

TEST_F(ArchiveExtractionTest, GbkNamesOfPlainZipsAreDecoded) {
  // "游戏" in GBK, stored without the UTF-8 flag.
  fs::path out = dir / "gbk.zip";
  // Python writes a name that cp437 can encode without the UTF-8 flag.
  WriteFile(dir / "make.py",
            "import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1],'w')\n"
            "z.writestr('update.ini','v')\n"
            "z.writestr(bytes([0xd3,0xce,0xcf,0xb7]).decode('cp437')+'.txt','gbk')\nz.close()\n");
  ASSERT_EQ(testutil::Run("python3 " + Quote(dir / "make.py") + " " + Quote(out)), 0);
  ArchiveExtractJob job = Job(out, sevenzip::CLSID_FormatZip);
  // Without this option the name would stay in the box-drawing characters that CP437 gives for
  // these bytes.
  job.options.redecodeNarrowNames = true;
  ASSERT_EQ(ExtractArchive(job).type, 0);
  // The same two characters in UTF-8, as the file system stores them.
  EXPECT_EQ(testutil::ReadFile(game() / "\xE6\xB8\xB8\xE6\x88\x8F.txt"), "gbk");
}

TEST_F(ArchiveExtractionTest, FailuresBeforeAndAroundExtraction) {
  WriteFile(src() / "keep.txt", "new");
  // Holds only keep.txt. Packed before the snapshot and used by several cases, since their
  // failures come from the job and not from the archive.
  fs::path noVersion = Pack("7z");
  WriteFile(dir / "notarchive.7z", "plain text, not an archive");
  auto before = Snapshot(game());

  // Each row has its own type and code, except that a missing library and an early stop share 3
  // and 1. An empty library string means the default one.
  struct Case {
    const char* name;
    fs::path archive;
    std::u16string library;
    bool stopFirst;
    int type, code;
  } cases[] = {
      {"no version file", noVersion, u"", false, 1, 2},
      {"missing package", dir / "none.7z", u"", false, 1, 2018},
      {"not an archive", dir / "notarchive.7z", u"", false, 1, 1},
      {"library missing", noVersion, u"/nonexistent/7z.so", false, 3, 1},
      {"stopped", noVersion, u"", true, 3, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ArchiveExtractJob job = Job(c.archive);
    job.libraryPath = c.library;
    // The flag belongs to the fixture, so each row sets it anew.
    stop = c.stopFirst ? 1 : 0;
    ArchiveExtractResult result = ExtractArchive(job);
    EXPECT_EQ(result.type, c.type);
    EXPECT_EQ(result.code, c.code);
    EXPECT_EQ(Snapshot(game()), before);
  }
}

TEST_F(ArchiveExtractionTest, StopDuringExtractionLeavesTheFolderAsItWas) {
  WriteFile(src() / "update.ini", "new");
  WriteFile(src() / "keep.txt", "new");
  // With 8 MiB, progress is reported well before the end, so the stop arrives while data is still
  // being unpacked.
  WriteFile(src() / "big.bin", testutil::NoiseBytes(8 << 20, 4));
  fs::path archive = Pack("7z", "-mx=1");
  auto before = Snapshot(game());
  ArchiveExtractJob job = Job(archive);
  // Replaces the recording callback from Job and raises the flag from inside the extraction.
  job.options.progress = [this](int) { stop = 1; };  // stop at the first report
  ArchiveExtractResult result = ExtractArchive(job);
  EXPECT_EQ(result.type, 3);
  EXPECT_EQ(result.code, 1);
  // keep.txt was in the archive with new content, so its old content shows that finished files are
  // not left in place either.
  EXPECT_EQ(Snapshot(game()), before);
}
