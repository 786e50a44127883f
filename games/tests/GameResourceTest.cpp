// Background resource downloads through the downloader stand-in, loaded from
// the game folder, against a loopback server.

#include "games/GameResource.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <future>
#include <map>
#include <mutex>

#include "GameTestSupport.h"
#include "TestHttpServer.h"
#include "fundra/CodeConversionEx.h"
#include "games/FetchraAdapter.h"

namespace fs = std::filesystem;
using gametest::Wide;
using testutil::ReadFile;
using testutil::WriteFile;

namespace {

// Runs resource downloads from a scrambled list in the game folder to files on disk. The first
// fixture prepares that folder, with its update.ini, downloader library and list, and a server
// that answers from a map; the facade then starts a job that works in the background and reports
// its end as a "resdone" line. Tests therefore pump messages until that line comes and only then
// look at files and requests. The second fixture drives a job object directly to check that
// requests to its worker neither hang nor succeed when no worker runs.
constexpr int kGame = 11;

// Each line is scrambled by itself and ended with CRLF, the form used here for both the list and
// the history. Copying to std::string keeps one byte per UTF-16 unit, so it relies on scrambled
// text having no units above 255.
std::string Scrambled(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) {
    const std::u16string text = CodeConversion::SimpleEncrypt(line);
    out += std::string(text.begin(), text.end()) + "\r\n";
  }
  return out;
}

class GameResourceTest : public gametest::GameCenterTest {
 protected:
  GameResourceTest()
      : server([this](const TestRequest& request, TestConnection& c) { Serve(request, c); }) {}

  void SetUp() override {
    GameCenterTest::SetUp();
    fs::create_directories(game() / "resource");
    WriteFile(game() / "update.ini",
              "[Setting]\nVersion=1.0.0\n[Download]\nDLServerUrl=" + server.NarrowUrl("/res") + "\n");
    // The job loads the downloader from the game folder, so a test can take it away by deleting
    // this copy.
    fs::copy_file(GAMES_FETCHRA_LIBRARY, game() / "Fetchra.dll");
    Put("/res/a.txt", "aaaaa");
    Put("/res/pack1", "ppp");
    Put("/res/b.txt", "bbbb");
  }

  fs::path game() const { return dir / "game"; }
  std::u16string gamePath() const { return Wide(game().string()); }
  void Put(const std::string& path, const std::string& body) {
    // The server is already running when files are added, so the map shares this lock with Serve.
    std::lock_guard<std::mutex> hold(m_lock);
    m_files[path] = body;
  }
  void List(const std::vector<std::string>& lines) { WriteFile(game() / "resource/resource.lst", Scrambled(lines)); }

  void Serve(const TestRequest& request, TestConnection& c) {
    if (request.target == "/res/held") {
      // Waits before the lock is taken, so a held request does not block answers for other files.
      server.WaitAtGate();
      c.Respond(200, "late");
      return;
    }
    // When not dropped, this address goes on to the map, which has no entry for it, and gets a
    // 404. That still counts as an answer from the server.
    if (request.target == "/res" && dropServerCheck) return;  // no answer
    std::string body;
    {
      std::lock_guard<std::mutex> hold(m_lock);
      auto it = m_files.find(request.target);
      if (it == m_files.end()) {
        c.Respond(404, "missing");
        return;
      }
      // Copied so that the reply is sent after the lock is released.
      body = it->second;
    }
    c.Respond(200, body);
  }

  // Read by the server's handler without a lock, so set it before the job starts.
  bool dropServerCheck = false;
  std::mutex m_lock;
  std::map<std::string, std::string> m_files;
  // Declared last: the map, the lock and the flag its handler uses are built before it and
  // destroyed after it.
  TestHttpServer server;
};

// The row of asterisks separates the phases. The last field is the size, 5 for "aaaaa". A "res"
// line is fetched by the first part of its path, so pack1/inner/part asks for /res/pack1, and its
// number 7 goes into its key; "file" lines use 0 there.
const std::vector<std::string> kTwoPhases = {
    "# resources of the test game", "file,a.txt,1,5", "res,pack1/inner/part,7,3", "*******", "file,b.txt,2,4",
};

TEST_F(GameResourceTest, BothPhasesArriveAndTheJobEndsOnce) {
  List(kTwoPhases);
  EXPECT_EQ(center().DownloadGameResource(gamePath(), -1), 1);
  ASSERT_EQ(center().DownloadGameResource(gamePath(), kGame), 0);
  ASSERT_TRUE(WaitForLine("resdone"));
  // Leaves time for a second "resdone" to appear, which the comparison with a single line would
  // then catch.
  PumpFor(std::chrono::milliseconds(100));
  EXPECT_EQ(listener.Lines(), std::vector<std::string>{"resdone 11 0 0"});
  EXPECT_EQ(ReadFile(game() / "a.txt"), "aaaaa");
  EXPECT_EQ(ReadFile(game() / "pack1"), "ppp");
  EXPECT_EQ(ReadFile(game() / "b.txt"), "bbbb");
  // The phase-two file was asked for only after phase one was complete.
  const auto requests = server.Requests();
  // Finds the last phase-one request and the first one for b.txt, since a file may be requested
  // more than once. With a.txt, pack1, b.txt at 1, 2, 3 this compares 2 with 3. If b.txt were
  // never requested, firstB would stay at the request count and pass, but the content check above
  // covers that.
  std::size_t last1 = 0, firstB = requests.size();
  for (std::size_t i = 0; i < requests.size(); ++i) {
    if (requests[i].target == "/res/a.txt" || requests[i].target == "/res/pack1") last1 = i;
    if (requests[i].target == "/res/b.txt") firstB = std::min(firstB, i);
  }
  EXPECT_LT(last1, firstB);
  EXPECT_EQ(center().DeleteGameResource(kGame), 1);  // the job is gone
}

TEST_F(GameResourceTest, FailedFilesAreReportedRecordedAndTriedAgain) {
  // One file that works, one the server does not have, and one whose path leads out of the game
  // folder and must not be written there.
  List({"file,a.txt,1,5", "file,gone.txt,3,9", "file,../escape.txt,4,1"});
  ASSERT_EQ(center().DownloadGameResource(gamePath(), kGame), 0);
  ASSERT_TRUE(WaitForLine("resdone"));
  EXPECT_EQ(listener.Lines().back(), "resdone 11 4 404");
  EXPECT_FALSE(fs::exists(dir / "escape.txt"));
  // The failure is recorded as "<key>,-1,-1", scrambled.
  std::string recorded;
  const std::string stored = ReadFile(game() / "resource/error.his");
  ASSERT_FALSE(stored.empty());
  // Lines are scrambled separately, so the first can be decoded without the rest.
  ASSERT_TRUE(CodeConversion::SimpleDecrypt(Wide(stored.substr(0, stored.find('\n'))), &recorded));
  EXPECT_EQ(recorded, std::to_string(ResourceKey(true, "gone.txt", 0)) + ",-1,-1");

  // Once the file is there, a new job fetches it and completes.
  Put("/res/gone.txt", "back again");
  // The old "resdone" would otherwise satisfy the next wait at once.
  listener.Clear();
  // The failure recorded by the first job does not keep the second from trying gone.txt again.
  List({"file,a.txt,1,5", "file,gone.txt,3,9"});
  ASSERT_EQ(center().DownloadGameResource(gamePath(), kGame), 0);
  ASSERT_TRUE(WaitForLine("resdone"));
  EXPECT_EQ(listener.Lines().back(), "resdone 11 0 0");
  EXPECT_EQ(ReadFile(game() / "gone.txt"), "back again");
}

TEST_F(GameResourceTest, HistoryCoveringEverythingEndsWithoutTheDownloader) {
  List(kTwoPhases);
  // A job that needed the downloader would now end with 3 2017, as the next test shows, so 0 0
  // proves it was never wanted.
  fs::remove(game() / "Fetchra.dll");
  WriteFile(game() / "resource/history.his",
            Scrambled({std::to_string(ResourceKey(true, "a.txt", 0)) + ",1,1",
                       std::to_string(ResourceKey(false, "pack1", 7)) + ",1,1",
                       std::to_string(ResourceKey(true, "b.txt", 0)) + ",1,1"}));
  ASSERT_EQ(center().DownloadGameResource(gamePath(), kGame), 0);
  ASSERT_TRUE(WaitForLine("resdone"));
  EXPECT_EQ(listener.Lines(), std::vector<std::string>{"resdone 11 0 0"});
  // Not even the check of the server's base address was made.
  EXPECT_EQ(server.RequestCount(), 0);
}

TEST_F(GameResourceTest, MissingDownloaderEndsTheJob) {
  List(kTwoPhases);
  fs::remove(game() / "Fetchra.dll");
  ASSERT_EQ(center().DownloadGameResource(gamePath(), kGame), 0);
  ASSERT_TRUE(WaitForLine("resdone"));
  EXPECT_EQ(listener.Lines(), std::vector<std::string>{"resdone 11 3 2017"});
}

TEST_F(GameResourceTest, UnreachableServerAfterAFailedFileEndsTheJob) {
  // The missing file fails while "held" is still waiting at the gate, so the job has to end with a
  // transfer unfinished.
  List({"file,gone.txt,3,9", "file,held,5,4"});
  dropServerCheck = true;
  ASSERT_EQ(center().DownloadGameResource(gamePath(), kGame), 0);
  ASSERT_TRUE(WaitForLine("resdone", std::chrono::seconds(20)));
  EXPECT_EQ(listener.Lines().back(), "resdone 11 5 52");  // empty reply from the server
  // Lets go of the request still waiting at the gate, whose handler would otherwise stay blocked.
  server.OpenGate(2);
}

TEST_F(GameResourceTest, StopKeepsTheListAndARestartPicksUpWhatWasInFlight) {
  List({"file,a.txt,1,5", "file,held,5,4"});
  ASSERT_EQ(center().DownloadGameResource(gamePath(), kGame), 0);
  // Stopping earlier could catch "held" before it was handed out, and the test would not cover a
  // transfer in flight.
  ASSERT_TRUE(PumpUntil([&] {
    for (const TestRequest& r : server.Requests())
      if (r.target == "/res/held") return true;
    return false;
  }));
  // a.txt counts once the job has handled its completion, which comes a
  // moment after the file is there.
  EXPECT_TRUE(PumpUntil([&] {
    // Asks for a progress report on each round. The awaited line has 9 bytes in all, 5 for a.txt
    // plus 4 for "held", of which 5 are complete.
    center().CheckResource();
    return listener.Has("resprogress 11 9 5 0 0 ");
  })) << listener.Lines(true).back();
  // "held" is in flight; a stop and a restart hand it out again.
  EXPECT_EQ(center().StopGameResource(kGame), 0);
  EXPECT_EQ(center().DownloadGameResource(gamePath(), kGame), 0);
  // Opens the gate for more than one request, as "held" may have been requested both before the
  // stop and after the restart.
  server.OpenGate(4);
  ASSERT_TRUE(WaitForLine("resdone", std::chrono::seconds(20)));
  EXPECT_EQ(listener.Lines().back(), "resdone 11 0 0");
  EXPECT_EQ(ReadFile(game() / "held"), "late");
  // The finished job is gone, so the same call that returned 0 above now returns 1.
  EXPECT_EQ(center().StopGameResource(kGame), 1);
}

// A job driven straight, without the facade, from a thread of its own: a
// lost wake-up fails the test instead of hanging the run, and the job's
// shutdown then releases the stuck request.
class GameResourceRequestTest : public gametest::GameCenterTest {
 protected:
  // False when requests did not end in time.
  static bool EndsInTime(CGameResource& job, const std::function<void(const std::atomic<bool>& giveUp)>& requests) {
    std::atomic<bool> giveUp{false};
    // The future of std::async waits for its thread when destroyed, so this function cannot simply
    // leave a stuck run behind. It has to free it first, which is what the shutdown loop below is
    // for.
    auto run = std::async(std::launch::async, [&] { requests(giveUp); });
    if (run.wait_for(std::chrono::seconds(60)) == std::future_status::ready) return true;
    // Set before the shutdowns so that a freed thread stops instead of making its next request.
    giveUp = true;
    while (run.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) job.ShutDown();
    return false;
  }
  // The calling thread and the threads it starts share one core, where a
  // woken worker often runs its whole operation before the poster goes on.
  static void PinToOneCore() {
    cpu_set_t mask;
    CPU_ZERO(&mask);
    // If the allowed cores cannot be read, the thread stays unpinned and the test still runs, only
    // with less pressure.
    if (::sched_getaffinity(0, sizeof mask, &mask) != 0) return;
    // Takes the lowest core this process may use, which need not be 0: with cores 2 and 3 allowed
    // it picks 2.
    int first = 0;
    while (first < CPU_SETSIZE && !CPU_ISSET(first, &mask)) ++first;
    CPU_ZERO(&mask);
    CPU_SET(first, &mask);
    ::sched_setaffinity(0, sizeof mask, &mask);
  }

  CGameResource job{kGame, PathOf("game"), u"http://127.0.0.1:9/res"};
};

TEST_F(GameResourceRequestTest, RequestsAgainstAFastWorkerNeverWaitForAnEndThatCameFirst) {
  // A stop without a list ends at once on the worker.
  constexpr int kRequests = 20000;
  std::atomic<int> answered{0};
  EXPECT_TRUE(EndsInTime(job, [&](const std::atomic<bool>& giveUp) {
    // Must come before Start, because on Linux a new thread inherits the affinity of the one
    // creating it. It runs on the async thread, so the test's main thread is not pinned.
    PinToOneCore();
    job.Start();
    // An end signalled before the caller begins to wait is a rare timing, hence the many rounds.
    // Each StopAll must return true, and the final count checks that.
    for (int i = 0; i < kRequests && !giveUp; ++i)
      if (job.StopAll()) ++answered;
    job.ShutDown();
  })) << "stuck after " << answered << " requests";
  EXPECT_EQ(answered, kRequests);
}

TEST_F(GameResourceRequestTest, RequestsWithoutAWorkerAreRefused) {
  const auto requests = [&](const std::atomic<bool>&) {
    EXPECT_FALSE(job.StopAll()) << "before the start";
    EXPECT_FALSE(job.DownloadAll()) << "before the start";
    // A failed assertion here leaves only the lambda, which is why the lambda returns nothing.
    ASSERT_TRUE(job.Start());
    job.ShutDown();
    EXPECT_FALSE(job.StopAll()) << "after the shutdown";
    EXPECT_FALSE(job.DownloadAll()) << "after the shutdown";
  };
  // Refusals run under the time limit too, since the failure to catch here is a call that never
  // returns.
  EXPECT_TRUE(EndsInTime(job, requests)) << "a request waited for an operation no worker runs";
}

TEST(FetchraAdapterTest, CompletionForAnUnknownKeyReachesNoJob) {
  // This test starts no job, so the key has no owner; the callback must still return 1 and not
  // fail on the lookup.
  EXPECT_EQ(FetchraAdapter::DownloadResCallback(200, 1, "x", 0, 0x7FFFFFF0u, 0, 0, 0, 0, 0, 0, 0, 0), 1);
}

}  // namespace
