// The self-update module in this process against a loopback server: which
// packages a list leads to, and in which order the listener hears of them.

#include "SelfUpdateModule.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "TestHttpServer.h"
#include "UpdaterTestSupport.h"
#include "runtime/CodeConversion.h"
#include "runtime/MainThread.h"
#include "runtime/http/HttpDownloadFile.h"
#include "runtime/http/HttpMgr.h"

namespace {

using namespace updtest;

// Turns each callback into one line of text, with results as "type:code", so a whole run can be
// compared as an ordered list. Progress is left out because the number of such calls depends on
// how the transfer is split. Nothing here is locked, so the callbacks have to arrive on the thread
// that calls Run.
class RecordingListener : public IGameEventListener {
 public:
  void onUpdateLatestVersionGot(int t, int c, const std::u16string& v, void*) override {
    Add("latest " + std::to_string(t) + ":" + std::to_string(c) + " " + CodeConversion::w2utf8(v));
  }
  void onUpdateDownloadNew(const std::u16string& name, int index, int count) override {
    Add("download " + CodeConversion::w2utf8(name) + " " + std::to_string(index) + "/" + std::to_string(count));
  }
  void onUpdateDownloadCurProgress(std::uint64_t, std::uint64_t, std::uint64_t) override {}
  void onUpdateDownloadDone(int t, int c, const std::u16string&) override {
    Add("downloaded " + std::to_string(t) + ":" + std::to_string(c));
  }
  void onUpdatePatchNew(const std::u16string& name, int, int) override { Add("install " + CodeConversion::w2utf8(name)); }
  void onUpdatePatchCurProgress(int) override {}
  void onUpdatePatchDone(int t, int c, const std::u16string&) override {
    Add("installed " + std::to_string(t) + ":" + std::to_string(c));
  }
  void onUpdateWorkDone(int t, int c) override {
    Add("done " + std::to_string(t) + ":" + std::to_string(c));
    done = true;
  }
  void Add(const std::string& s) { events.push_back(s); }
  std::vector<std::string> events;
  bool done = false;
};

class SelfUpdateModuleTest : public ::testing::Test {
 protected:
  // Order matters: the first WaitFor call brings up the Qt application before the main-thread and
  // HTTP setup that follow. This happens once for the suite, and the tests share the global HTTP
  // state.
  static void SetUpTestSuite() {
    WaitFor([] { return true; }, 0);  // the Qt application
    initializeMainThread();
    CHttpCommand::InitGlobalCommand();
    CHttpDownloadFile::InitGlobalDownload();
  }
  static void TearDownTestSuite() {
    CHttpCommand::UnInitGlobalCommand();
    CHttpDownloadFile::UnInitGlobalDownload();
  }
  // Calls HttpTimerProc every 500 ms while the thread handles messages, as it does inside WaitFor.
  // Without a window the system picks the timer's id, so the returned value must be kept for
  // KillTimer.
  void SetUp() override { timer = SetTimer(nullptr, 0, 500, HttpTimerProc); }
  void TearDown() override { KillTimer(nullptr, timer); }

  // Runs one module to its end. The list is served at /list with %URL%
  // replaced by the server's address; /broken and /missing fail; every other
  // path answers with its own name as the body.
  std::vector<std::string> Run(int mode, const std::string& current, const std::string& listTemplate,
                               const std::vector<std::string>& urlPaths = {"/list"}) {
    // The handler needs the port for the list text, but the port is known only once the server
    // exists. It is atomic because the handler answers on the server's side while this thread sets
    // it. No request comes before module.Start(), so the handler does not see the 0.
    std::atomic<int> port{0};
    TestHttpServer server([&](const TestRequest& r, TestConnection& c) {
      {
        std::lock_guard<std::mutex> guard(lock);
        // The tests read targets without the lock, which is fine only because they do so after Run
        // has returned and its local server is destroyed.
        targets.push_back(r.target);
      }
      if (r.target == "/list")
        c.Respond(200, WithUrl(listTemplate, port.load()));
      else if (r.target == "/broken" || r.target == "/missing")
        c.Respond(r.target == "/broken" ? 500 : 404, "");
      else
        c.Respond(200, r.target);
    });
    port = server.Port();
    // Declared before the module and after the server, so the module is destroyed first and the
    // listener it points to outlives it.
    RecordingListener listener;
    CSelfUpdateModule module(dir.U16(), mode, &listener, nullptr);
    UpdateVersion v;
    v.ParseText(CodeConversion::utf82w(current));
    std::string text;
    // Setup takes all addresses in one text separated by blanks, in the order they are to be
    // tried. The trailing blank does no harm.
    for (const auto& p : urlPaths) text += server.NarrowUrl(p) + " ";
    EXPECT_EQ(module.Setup(CodeConversion::utf82w(text), true, 0, v), 0u);
    module.Start();
    // Mode 0 reports only the latest version and sends no final "done", so its first event ends
    // the wait. In the other modes the wait ends on done. The last "downloaded" event follows
    // "done", so both must be recorded before the condition is checked again.
    EXPECT_TRUE(WaitFor([&] { return listener.done || (mode == 0 && !listener.events.empty()); }));
    module.Stop();
    return listener.events;
  }

  // Replaces each occurrence of the placeholder. The loop ends because the inserted address does
  // not contain the placeholder itself.
  static std::string WithUrl(std::string list, int port) {
    const std::string url = "http://127.0.0.1:" + std::to_string(port);
    for (size_t at; (at = list.find("%URL%")) != std::string::npos;) list.replace(at, 5, url);
    return list;
  }

  TempDir dir;
  UINT_PTR timer = 0;
  std::mutex lock;
  std::vector<std::string> targets;  // guarded by lock
};

// Builds one list line with an incremental and a full package. For example, Rec("1.0.6", "/a")
// gives -size:2 for the body "/a" and -fsize:7 for the body "/full/a", the 5 being the length of
// "/full".
std::string Rec(const std::string& version, const std::string& path) {
  // Sizes match the bodies the server sends (the path itself).
  return version + " main -url:%URL%" + path + " -size:" + std::to_string(path.size()) + " -furl:%URL%/full" + path +
         " -fsize:" + std::to_string(5 + path.size()) + "\n";
}

struct DecisionCase {
  const char* name;
  const char* current;
  std::string list;
  std::vector<std::string> events;
  std::vector<std::string> fetched;  // package paths, in order
};
// Makes a failing case print its name instead of the raw bytes of the struct.
void PrintTo(const DecisionCase& c, std::ostream* os) { *os << c.name; }

class ModuleDecision : public SelfUpdateModuleTest, public ::testing::WithParamInterface<DecisionCase> {};

// Compares two records of one run: what the listener heard and what the server was asked for. The
// list request is filtered out, so a case with an empty fetched list proves that no package was
// requested.
TEST_P(ModuleDecision, DownloadsWhatTheListCallsFor) {
  const DecisionCase& c = GetParam();
  EXPECT_EQ(Run(1, c.current, c.list), c.events);
  std::vector<std::string> fetched;
  for (const auto& t : targets)
    if (t != "/list") fetched.push_back(t);
  EXPECT_EQ(fetched, c.fetched);
}

// From 1.0.5, three newer versions are fetched one by one, while four switch to the full package
// of the newest, saved as .fdat. On success "done" comes before the last "downloaded"; after a
// failed download it comes after. Bad lists end with 3:2004 before any download, and an HTTP
// failure gives type 4 with the status as its code.
INSTANTIATE_TEST_SUITE_P(
    Lists, ModuleDecision,
    ::testing::Values(
        DecisionCase{"ThreeAheadAreIncremental", "1.0.5", Rec("1.0.6", "/a") + Rec("1.0.7", "/b") + Rec("1.0.8", "/c"),
                     {"download 1.0.6.dat 1/3", "downloaded 0:0", "download 1.0.7.dat 2/3", "downloaded 0:0",
                      "download 1.0.8.dat 3/3", "done 0:0", "downloaded 0:0"},
                     {"/a", "/b", "/c"}},
        DecisionCase{"FourAheadTakeTheFullPackage", "1.0.5",
                     Rec("1.0.6", "/a") + Rec("1.0.7", "/b") + Rec("1.0.8", "/c") + Rec("1.0.9", "/d"),
                     {"download 1.0.9.fdat 1/1", "done 0:0", "downloaded 0:0"},
                     {"/full/d"}},
        DecisionCase{"NothingNewer", "1.0.5", Rec("1.0.4", "/a"), {"done 0:0"}, {}},
        // The installed version keeps three parts: a fourth part alone
        // would be installed again at every run.
        DecisionCase{"FourthPartAloneIsNotNewer", "1.0.5", Rec("1.0.5.2", "/a"), {"done 0:0"}, {}},
        DecisionCase{"UnparsableList", "1.0.5", "1.0.6 main -size\n", {"done 3:2004"}, {}},
        DecisionCase{"PackageFromAnotherScheme", "1.0.5", "1.0.6 main -url:file:///etc/passwd\n", {"done 3:2004"}, {}},
        DecisionCase{"FailedDownloadEndsTheRun", "1.0.5", "1.0.6 main -url:%URL%/missing -size:3\n",
                     {"download 1.0.6.dat 1/1", "downloaded 4:404", "done 4:404"},
                     {"/missing"}}),
    [](const ::testing::TestParamInfo<DecisionCase>& i) { return std::string(i.param.name); });

// The record offers a package, yet the list must be the only request: this mode neither downloads
// nor sends "done".
TEST_F(SelfUpdateModuleTest, ModeZeroReportsTheLatestVersionOnly) {
  EXPECT_EQ(Run(0, "1.0.5", Rec("1.0.6", "/a")), (std::vector<std::string>{"latest 0:0 1.0.6"}));
  EXPECT_EQ(targets, (std::vector<std::string>{"/list"}));
}

// The 500 from the first address is not reported. The listener hears only the result from the
// second.
TEST_F(SelfUpdateModuleTest, FailedListFallsBackToTheNextAddress) {
  EXPECT_EQ(Run(0, "1.0.5", Rec("1.0.6", "/a"), {"/broken", "/list"}),
            (std::vector<std::string>{"latest 0:0 1.0.6"}));
  EXPECT_EQ(targets, (std::vector<std::string>{"/broken", "/list"}));
}

// The second address would answer 200, so its absence from targets shows it was not tried. Only a
// failed transfer moves on to the next address; a list that arrives but does not parse is final,
// with "-1" in place of a version.
TEST_F(SelfUpdateModuleTest, UnparsableFirstListIsNotRetriedElsewhere) {
  EXPECT_EQ(Run(0, "1.0.5", "garbage", {"/list", "/a"}), (std::vector<std::string>{"latest 3:2004 -1"}));
  EXPECT_EQ(targets, (std::vector<std::string>{"/list"}));
}

// The first address fails with 500 and the second with 404; only the 404 is reported. The list
// text can be empty because /list is not requested.
TEST_F(SelfUpdateModuleTest, EveryAddressFailingReportsTheLastError) {
  EXPECT_EQ(Run(0, "1.0.5", "", {"/broken", "/missing"}), (std::vector<std::string>{"latest 4:404 -1"}));
}

// Blank text, addresses of other schemes and a version that was not set are each refused with type
// 3. These refusals do not use up the module, since the fourth call still succeeds. After that
// success even the same arguments are refused.
TEST_F(SelfUpdateModuleTest, SetupRefusesWhatItCannotFetch) {
  RecordingListener listener;
  CSelfUpdateModule module(dir.U16(), 1, &listener, nullptr);
  UpdateVersion v;
  v.ParseText(u"1.0.0");
  EXPECT_EQ(module.Setup(u" \t\r\n", true, 0, v) >> 32, 3u);
  EXPECT_EQ(module.Setup(u"file:///etc/list ftp://h/list", true, 0, v) >> 32, 3u);
  EXPECT_EQ(module.Setup(u"http://h/list", true, 0, UpdateVersion()) >> 32, 3u);
  EXPECT_EQ(module.Setup(u"http://h/list", true, 0, v), 0u);
  EXPECT_NE(module.HelperWindow(), nullptr);
  // Only once per module.
  EXPECT_EQ(module.Setup(u"http://h/list", true, 0, v) >> 32, 3u);
  module.Stop();
}

}  // namespace
