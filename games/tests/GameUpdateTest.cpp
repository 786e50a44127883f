// Update tasks end to end against a loopback server: list, download with
// resume and SHA-1 check, patch or extract, version confirmed; and failures
// at each step leaving the installed game as it was.

#include "games/GameUpdateModule.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <map>
#include <mutex>

#include "GameTestSupport.h"
#include "PatchWriterHelper.h"
#include "TestHttpServer.h"

namespace fs = std::filesystem;
using gametest::Wide;
using testpatch::EditFile;
using testpatch::NewFile;
using testutil::ReadFile;
using testutil::Snapshot;
using testutil::WriteFile;

namespace {

constexpr int kGame = 7;

// Takes each byte's high half and then its low half as an index into the digits, so 0x3F becomes
// "3F"; twenty bytes give forty characters, in upper case.
std::string Sha1Hex(const std::string& bytes) {
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char b : digest) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

// Packs a version into one number: 1.0.1 gives 1000001 and 0.9.0 gives 9000. Parts b and c must
// stay below 1000 or two versions could share a number.
std::uint32_t Required(int a, int b, int c) { return static_cast<std::uint32_t>(a * 1000000 + b * 1000 + c); }

// Serves files by path, honours "Range: bytes=N-", answers other paths with
// their configured status (404 when none).
class FileServer {
 public:
  FileServer()
      : m_server([this](const TestRequest& request, TestConnection& c) { Serve(request, c); }) {}

  void Put(const std::string& path, const std::string& body) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_files[path] = body;
  }
  void Status(const std::string& path, int status) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_status[path] = status;
  }
  std::u16string Url(const std::string& path) const { return m_server.Url(path); }
  std::string NarrowUrl(const std::string& path) const { return m_server.NarrowUrl(path); }
  std::vector<TestRequest> Requests() const { return m_server.Requests(); }

 private:
  // A status set for the path wins over a file put there. The body is copied under the lock and
  // sent after letting go, so a slow client does not hold up Put.
  void Serve(const TestRequest& request, TestConnection& c) {
    std::string body;
    {
      std::lock_guard<std::mutex> hold(m_lock);
      auto status = m_status.find(request.target);
      if (status != m_status.end()) {
        c.Respond(status->second, "refused");
        return;
      }
      auto it = m_files.find(request.target);
      if (it == m_files.end()) {
        c.Respond(404, "missing");
        return;
      }
      body = it->second;
    }
    const std::string range = request.Header("range");
    if (range.rfind("bytes=", 0) == 0) {
      // stoul stops at the dash, so "bytes=50-" gives 50. For a body of 100 bytes the answer says
      // "bytes 50-99/100" with a length of 50; the offset must lie inside the body.
      const std::size_t from = std::stoul(range.substr(6));
      c.Send("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(from) + "-" +
             std::to_string(body.size() - 1) + "/" + std::to_string(body.size()) +
             "\r\nContent-Length: " + std::to_string(body.size() - from) + "\r\nConnection: close\r\n\r\n" +
             body.substr(from));
      return;
    }
    c.Respond(200, body);
  }

  std::mutex m_lock;
  std::map<std::string, std::string> m_files;  // guarded by m_lock
  std::map<std::string, int> m_status;         // guarded by m_lock
  // Declared last, so the lock and the maps exist before a request can reach Serve and are
  // destroyed only after the server.
  TestHttpServer m_server;
};

struct Package {
  std::string version;
  std::string bytes;
  bool listSha1 = true;
};

// Each test starts from a game at 1.0.0 whose update.ini names the test server's list. A test
// publishes packages, starts a task, pumps until the closing line arrives and then compares the
// listener's lines and the files on disk.
class GameUpdateTest : public gametest::GameCenterTest {
 protected:
  void SetUp() override {
    GameCenterTest::SetUp();
    fs::create_directories(game());
    WriteFile(game() / "data.bin", "0123456789");
    SetIni("1.0.0", server.NarrowUrl("/list"));
  }

  fs::path game() const { return dir / "game"; }
  std::u16string gamePath() const { return Wide(game().string()); }

  // Replaces the whole file. urls may hold several addresses separated by a space or a tab, tried
  // from the left.
  void SetIni(const std::string& version, const std::string& urls) {
    WriteFile(game() / "update.ini", "[Setting]\nVersion=" + version + "\nUpdateURL=" + urls + "\n");
  }

  // A patch from `from` to `to`: changes data.bin and writes the new version.
  static std::string Patch(const std::string& from, const std::string& to, const std::string& data) {
    int a, b, c;
    std::sscanf(from.c_str(), "%d.%d.%d", &a, &b, &c);
    testpatch::Options options;
    options.requiredVersion = Required(a, b, c);
    // The update.ini written by the patch has no UpdateURL, so after the first package the
    // installed file no longer names the list. The later packages of a chain must come from the
    // list read at the start.
    return testpatch::Build({NewFile("data.bin", data), NewFile("update.ini", "[Setting]\nVersion=" + to + "\n")},
                            options);
  }

  // Publishes the packages and a list naming them for "main".
  void Publish(const std::vector<Package>& packages, const std::string& extraOptions = "") {
    // Writes one line per package in the order given, such as "1.0.1 main -url:... -size:120
    // -rsize1:11 -rsize2:22 -sha1:...". The packages are put before the list, so the list does not
    // name a file the server still lacks.
    std::string list;
    for (const Package& p : packages) {
      server.Put("/p/" + p.version + ".dat", p.bytes);
      list += p.version + " main -url:" + server.NarrowUrl("/p/" + p.version + ".dat") +
              " -size:" + std::to_string(p.bytes.size()) + " -rsize1:11 -rsize2:22" + extraOptions +
              (p.listSha1 ? " -sha1:" + Sha1Hex(p.bytes) : "") + "\n";
    }
    server.Put("/list", list);
  }

  // A zero result only says that the task was accepted; the outcome arrives later as a "workdone"
  // line, so callers have to pump. A refusal holds a type in the upper 32 bits and a code in the
  // lower, such as 3 and 2003 while a finished task is still there.
  void StartUpdate(bool fullPackage = false) {
    ProtoValue replaceLast(ProtoValue::ArrayType);
    replaceLast.append(ProtoValue(u"update.ini"));
    ASSERT_EQ(center().DoUpdate(gamePath(), kGame, replaceLast, fullPackage), 0u);
  }

  std::vector<std::string> Only(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& line : listener.Lines())
      if (line.rfind(prefix, 0) == 0) out.push_back(line);
    return out;
  }

  // The installed game without its download folder.
  std::map<std::string, std::string> Installed() const {
    // Drops every path that starts with "patch", the folder packages are downloaded to. A failed
    // update may leave a package there, which must not count as a change to the game.
    auto all = Snapshot(game());
    for (auto it = all.begin(); it != all.end();)
      it = it->first.rfind("patch", 0) == 0 ? all.erase(it) : std::next(it);
    return all;
  }

  FileServer server;
};

TEST_F(GameUpdateTest, ThreePackagesDownloadPatchAndConfirmTheirVersions) {
  // Each patch demands the version the one before it writes, from 1.0.0 up to 1.0.3, so they only
  // apply in this order.
  const std::string first = Patch("1.0.0", "1.0.1", "version one");
  Publish({{"1.0.1", first}, {"1.0.2", Patch("1.0.1", "1.0.2", "version two")},
           {"1.0.3", Patch("1.0.2", "1.0.3", "version three")}});
  // Half of the first package is already there from an earlier run.
  fs::create_directories(game() / "patch");
  // Cutting the real package in half makes the rest fit; with other bytes the joined file would
  // not match the SHA-1 in the list.
  WriteFile(game() / "patch/1.0.1.dat", first.substr(0, first.size() / 2));

  StartUpdate();
  ASSERT_TRUE(WaitForLine("workdone"));
  EXPECT_EQ(Only("dlnew"), (std::vector<std::string>{"dlnew 7 1.0.1.dat", "dlnew 7 1.0.2.dat", "dlnew 7 1.0.3.dat"}));
  EXPECT_EQ(Only("patchnew"),
            (std::vector<std::string>{"patchnew 7 1.0.1.dat", "patchnew 7 1.0.2.dat", "patchnew 7 1.0.3.dat"}));
  EXPECT_EQ(Only("patchdone"), (std::vector<std::string>(3, "patchdone 7 0 0 ")));
  EXPECT_EQ(Only("dldone"), (std::vector<std::string>(3, "dldone 7 0 0 ")));
  EXPECT_EQ(listener.Lines().back(), "workdone 7 0 0");
  // Each package is patched only after it was downloaded.
  const auto lines = listener.Lines();
  for (const char* v : {"1.0.1", "1.0.2", "1.0.3"}) {
    auto downloaded = std::find(lines.begin(), lines.end(), std::string("dlnew 7 ") + v + ".dat");
    auto patched = std::find(lines.begin(), lines.end(), std::string("patchnew 7 ") + v + ".dat");
    EXPECT_LT(downloaded, patched) << v;
  }
  EXPECT_EQ(ReadFile(game() / "data.bin"), "version three");
  EXPECT_EQ(center().GetCurrentVersion(gamePath()), u"1.0.3");
  EXPECT_EQ(center().UpdateTaskForTesting(kGame)->State(), 4);
  // The server keeps the requests with their headers, so a resumed download shows as a Range that
  // starts at half the package's size.
  bool resumed = false;
  for (const TestRequest& r : server.Requests())
    if (r.target == "/p/1.0.1.dat" && r.Header("range") == "bytes=" + std::to_string(first.size() / 2) + "-") resumed = true;
  EXPECT_TRUE(resumed);

  // A finished task stays until it is stopped.
  EXPECT_EQ(center().DoUpdate(gamePath(), kGame, ProtoValue(ProtoValue::ArrayType), false), (3ull << 32) | 2003);
}

TEST_F(GameUpdateTest, QueriesReportLatestVersionAndSizes) {
  Publish({{"1.0.1", Patch("1.0.0", "1.0.1", "a")}, {"1.0.2", Patch("1.0.1", "1.0.2", "b")}});
  // The session value comes back unchanged as the last field: 3 here, and 0 for the null one
  // below.
  ASSERT_EQ(center().DoGetLatestVersion(gamePath(), kGame, reinterpret_cast<void*>(3)), 0u);
  ASSERT_TRUE(WaitForLine("latest"));
  // Builds the first package again with the same arguments to learn its size; the install line
  // pairs it with the version of the last entry, 1.0.2.
  const std::string size = std::to_string(Patch("1.0.0", "1.0.1", "a").size());
  EXPECT_EQ(listener.Lines(), std::vector<std::string>{"latest 7 0 0 1.0.2 3"});
  center().StopUpdateGame(kGame);

  // Install info: from 0.0.1 against the given address; sizes of the first entry.
  listener.Clear();
  ASSERT_EQ(center().DoGetInstallInfo(PathOf("elsewhere"), server.Url("/list"), 9, reinterpret_cast<void*>(1)), 0u);
  ASSERT_TRUE(WaitForLine("install"));
  EXPECT_EQ(listener.Lines(), std::vector<std::string>{"install 9 0 0 1.0.2 " + size + " 11 22 1"});

  // Nothing newer: the query says so, an update ends with 2002.
  SetIni("1.0.2", server.NarrowUrl("/list"));
  center().StopUpdateGame(kGame);
  listener.Clear();
  ASSERT_EQ(center().DoGetLatestVersion(gamePath(), kGame, nullptr), 0u);
  ASSERT_TRUE(WaitForLine("latest"));
  EXPECT_EQ(listener.Lines(), std::vector<std::string>{"latest 7 0 0 1.0.2 0"});
  center().StopUpdateGame(kGame);
  listener.Clear();
  StartUpdate();
  ASSERT_TRUE(WaitForLine("workdone"));
  // No download line comes first: the version in update.ini equals the newest in the list, so the
  // task ends without fetching a package.
  EXPECT_EQ(listener.Lines(), std::vector<std::string>{"workdone 7 3 2002"});
}

TEST_F(GameUpdateTest, ListAddressesAreTriedInTurnAndBadListsAreNotRetried) {
  Publish({{"1.0.1", Patch("1.0.0", "1.0.1", "a")}});
  server.Status("/down", 503);
  server.Put("/garbage", "this is not a list");
  struct Case {
    std::string urls;
    std::string result;
    int requests;
  };
  // The first two cases ask both addresses, and when both fail the last one's status is reported,
  // 404 and not 503. The garbage page arrives with status 200, so only its content is bad, and the
  // second address is not asked: one request.
  const Case cases[] = {
      {server.NarrowUrl("/down") + " " + server.NarrowUrl("/list"), "latest 7 0 0 1.0.1 0", 2},
      {server.NarrowUrl("/down") + "\t" + server.NarrowUrl("/missing"), "latest 7 4 404 -1 0", 2},
      {server.NarrowUrl("/garbage") + " " + server.NarrowUrl("/list"), "latest 7 3 2004 -1 0", 1},
  };
  for (const Case& c : cases) {
    const std::size_t before = server.Requests().size();
    SetIni("1.0.0", c.urls);
    listener.Clear();
    ASSERT_EQ(center().DoGetLatestVersion(gamePath(), kGame, nullptr), 0u);
    ASSERT_TRUE(WaitForLine("latest")) << c.urls;
    // Gives a late retry or a second answer time to show up before the lines and requests are
    // counted.
    PumpFor(std::chrono::milliseconds(100));
    EXPECT_EQ(listener.Lines(), std::vector<std::string>{c.result}) << c.urls;
    EXPECT_EQ(server.Requests().size() - before, static_cast<std::size_t>(c.requests)) << c.urls;
    center().StopUpdateGame(kGame);
  }
}

TEST_F(GameUpdateTest, FailuresAtEachStepLeaveTheInstalledGameAsItWas) {
  const std::string good = Patch("1.0.0", "1.0.1", "new data");
  testpatch::Options wrongBase;
  // Needs 0.9.0, which is 9000, while the installed 1.0.0 is 1000000.
  wrongBase.requiredVersion = Required(0, 9, 0);
  testpatch::Options damaged;
  damaged.wrongMd5 = true;
  // The base version is right here, so the wrong MD5 is left as the reason to fail.
  damaged.requiredVersion = Required(1, 0, 0);
  struct Case {
    const char* name;
    std::vector<Package> packages;
    std::vector<std::string> tail;
    bool packageKept;
  };
  const std::vector<Case> cases = {
      {"PackageMissing", {}, {"dldone 7 4 404 ", "workdone 7 4 404"}, false},
      {"Sha1Mismatch", {{"1.0.1", good, false}}, {"dldone 7 3 2014 ", "workdone 7 3 2014"}, false},
      {"DamagedPatch",
       {{"1.0.1", testpatch::Build({NewFile("data.bin", "x"), NewFile("update.ini", "[Setting]\nVersion=1.0.1\n")},
                                   damaged)}},
       {"patchdone 7 3 2012 ", "workdone 7 3 2012"},
       true},
      {"WrongBaseVersion",
       {{"1.0.1", testpatch::Build({NewFile("update.ini", "[Setting]\nVersion=1.0.1\n")}, wrongBase)}},
       {"patchdone 7 3 2013 ", "workdone 7 3 2013"},
       true},
      {"VersionNotWritten",
       {{"1.0.1", Patch("1.0.0", "9.9.9", "other")}},
       {"patchdone 7 3 2015 1.0.1", "workdone 7 3 2015"},
       true},
      {"FailsAfterVersionFile",
       {{"1.0.1", testpatch::Build({NewFile("update.ini", "[Setting]\nVersion=1.0.1\n"),
                                    EditFile("absent.bin", {{0, "x"}}, "x")},
                                   [] {
                                     // In this package update.ini stands first and the edit of a
                                     // missing file second, so the check covers a version file
                                     // that must also be unchanged after the failure.
                                     testpatch::Options o;
                                     o.requiredVersion = Required(1, 0, 0);
                                     return o;
                                   }())}},
       {"patchdone 7 1 2018 absent.bin", "workdone 7 1 2018"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetIni("1.0.0", server.NarrowUrl("/list"));
    std::string list;
    if (c.packages.empty()) {
      list = "1.0.1 main -url:" + server.NarrowUrl("/p/none.dat") + " -size:10\n";
      server.Put("/list", list);
    } else {
      Publish(c.packages);
      // Publish has already put the package; only its list is replaced. The size stays right, so
      // the SHA-1 is what fails.
      if (!c.packages[0].listSha1) {
        // The list names the SHA-1 of other bytes.
        list = "1.0.1 main -url:" + server.NarrowUrl("/p/1.0.1.dat") + " -size:" +
               std::to_string(c.packages[0].bytes.size()) + " -sha1:" + Sha1Hex("other bytes") + "\n";
        server.Put("/list", list);
      }
    }
    // Taken anew for each case because VersionNotWritten leaves its data.bin in place, and the
    // case after it starts from that.
    const auto before = Installed();
    listener.Clear();
    StartUpdate();
    ASSERT_TRUE(WaitForLine("workdone"));
    const auto lines = listener.Lines();
    // Keeps the unsigned subtraction below from wrapping. With ten lines and a tail of two, the
    // compared lines are 8 and 9.
    ASSERT_GE(lines.size(), c.tail.size());
    // Patch failures name the file they concern after the codes.
    for (std::size_t i = 0; i < c.tail.size(); ++i) {
      const std::string& line = lines[lines.size() - c.tail.size() + i];
      EXPECT_EQ(line.rfind(c.tail[i], 0), 0u) << line;
    }
    // A patch that wrote another version has applied: only the version check catches it.
    if (std::string(c.name) != "VersionNotWritten") {
      EXPECT_EQ(Installed(), before);
    }
    EXPECT_EQ(fs::exists(game() / "patch/1.0.1.dat"), c.packageKept);
    center().StopUpdateGame(kGame);
    // The cases share the name 1.0.1.dat, so a file left here would look like an earlier download
    // to the next case.
    fs::remove_all(game() / "patch");
  }
}

TEST_F(GameUpdateTest, VersionIsCheckedAgainUntilTheGameWritesIt) {
  testpatch::Options options;
  options.requiredVersion = Required(1, 0, 0);
  // The package leaves "update.ini" to the game, which writes it later.
  Publish({{"1.0.1", testpatch::Build({NewFile("data.bin", "patched")}, options)}});
  StartUpdate();
  ASSERT_TRUE(WaitForLine("patchnew"));
  // The version still reads 1.0.0 after the patch, so no patchdone may come until SetIni writes
  // 1.0.1.
  PumpFor(std::chrono::milliseconds(700));
  EXPECT_FALSE(listener.Has("patchdone"));
  SetIni("1.0.1", server.NarrowUrl("/list"));
  ASSERT_TRUE(WaitForLine("workdone"));
  EXPECT_EQ(listener.Lines().back(), "workdone 7 0 0");
  EXPECT_EQ(Only("patchdone"), std::vector<std::string>{"patchdone 7 0 0 "});
}

TEST_F(GameUpdateTest, ListenerMayStopTheTaskInsideAnEvent) {
  Publish({{"1.0.1", Patch("1.0.0", "1.0.1", "a")}, {"1.0.2", Patch("1.0.1", "1.0.2", "b")}});
  // Stops the task from within its own callback, so the task has to cope with being removed while
  // it reports.
  listener.onLine = [this](const std::string& line) {
    if (line.rfind("dldone", 0) == 0) center().StopUpdateGame(kGame);
  };
  StartUpdate();
  ASSERT_TRUE(WaitForLine("dldone"));
  // Leaves time for a patch to start; the last line must still be the dldone.
  PumpFor(std::chrono::milliseconds(300));
  listener.onLine = nullptr;
  EXPECT_EQ(listener.Lines().back().rfind("dldone", 0), 0u);
  EXPECT_EQ(center().UpdateTaskForTesting(kGame), nullptr);
  EXPECT_EQ(ReadFile(game() / "data.bin"), "0123456789");
}

TEST_F(GameUpdateTest, FullPackagesAreExtractedOverTheGame) {
  const fs::path source = dir / "source";
  WriteFile(source / "data.bin", "from the archive");
  WriteFile(source / "update.ini", "[Setting]\nVersion=1.0.1\n");
  WriteFile(source / "sub/new.txt", "new");
  // Runs inside source, so the archive holds data.bin and sub/new.txt without a leading folder and
  // lands next to source as pkg.7z. The 7z program has to be installed.
  ASSERT_EQ(testutil::Run("7z a -bd -y ../pkg.7z data.bin update.ini sub >/dev/null", source), 0);
  Publish({{"1.0.1", ReadFile(dir / "pkg.7z")}});
  StartUpdate(true);
  ASSERT_TRUE(WaitForLine("workdone", std::chrono::seconds(30)));
  EXPECT_EQ(listener.Lines().back(), "workdone 7 0 0");
  EXPECT_EQ(ReadFile(game() / "data.bin"), "from the archive");
  EXPECT_EQ(ReadFile(game() / "sub/new.txt"), "new");
  EXPECT_EQ(center().GetCurrentVersion(gamePath()), u"1.0.1");
}

}  // namespace
