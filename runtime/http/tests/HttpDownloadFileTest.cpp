#include "runtime/http/HttpDownloadFile.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "HttpTestSupport.h"

namespace {

using http_test::HttpStackTest;
using http_test::Pattern;
using http_test::ReadFile;
using http_test::WriteFile;

struct Progress {
  std::uint64_t total;
  std::uint64_t done;
  unsigned int speed;
};

struct Outcome {
  int calls = 0;
  int type = -1;
  int code = -1;
  std::vector<Progress> progress;
};

void RecordDone(void* user, int type, int code) {
  auto* o = static_cast<Outcome*>(user);
  ++o->calls;
  o->type = type;
  o->code = code;
}

void RecordProgress(void* user, std::uint64_t total, std::uint64_t done, unsigned int speed) {
  static_cast<Outcome*>(user)->progress.push_back({total, done, speed});
}

// Serves one file, as a test configures it.
struct FileServer {
  std::string content = Pattern(1000);
  bool honourRange = true;
  int status = 0;          // answer this status with an empty body instead
  int lengthDelta = 0;     // Content-Length and body this much shorter
  bool sendLength = true;  // without it the body ends when the connection closes
  int dropFirstAfter = -1; // the first answer breaks after this many body bytes

  void operator()(const TestRequest& request, TestConnection& c) {
    if (status) {
      c.Respond(status, "");
      return;
    }
    std::string body = content.substr(0, content.size() - static_cast<std::size_t>(lengthDelta));
    std::string head = "HTTP/1.1 200 OK\r\n";
    const std::string range = request.Header("range");
    if (honourRange && range.rfind("bytes=", 0) == 0) {
      const std::size_t from = std::stoul(range.substr(6));
      head = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(from) + "-" +
             std::to_string(content.size() - 1) + "/" + std::to_string(content.size()) + "\r\n";
      body = body.substr(from);
    }
    if (sendLength) head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    head += "Connection: close\r\n\r\n";
    if (dropFirstAfter >= 0 && !dropped) {
      dropped = true;
      c.Send(head + body.substr(0, static_cast<std::size_t>(dropFirstAfter)));
      return;
    }
    c.Send(head + body);
  }

  bool dropped = false;
};

struct DownloadCase {
  const char* name;
  std::optional<std::string> localFile;  // what is on disk before; nullopt: no file
  std::uint64_t expected;
  FileServer server;
  int type;
  int code;
  const char* range;   // the Range header of the first request ("" none)
  int requests;
  bool fileIsContent;  // afterwards the file holds exactly the served content
};

std::vector<DownloadCase> Cases() {
  const std::string content = Pattern(1000);
  FileServer plain;
  FileServer ignoresRange;
  ignoresRange.honourRange = false;
  FileServer short999;
  short999.lengthDelta = 1;
  FileServer breaks;
  breaks.dropFirstAfter = 500;
  FileServer refuses;
  refuses.status = 416;
  FileServer noLength;
  noLength.sendLength = false;
  return {
      {"NoLocalFile", std::nullopt, 1000, plain, 0, 0, "", 1, true},
      {"ResumesAPartialFile", content.substr(0, 400), 1000, plain, 0, 0, "bytes=400-", 1, true},
      {"ServerIgnoringTheRangeStartsOver", content.substr(0, 400), 1000, ignoresRange, 0, 0, "bytes=400-", 1, true},
      {"CompleteFileNeedsNoRequest", content, 1000, plain, 0, 0, "", 0, true},
      {"TooLongFileIsFetchedAgain", std::string(1200, 'z'), 1000, plain, 0, 0, "", 1, true},
      {"LengthMismatchStops", std::nullopt, 1000, short999, 3, 2007, "", 1, false},
      {"BrokenConnectionResumesFromTheFileEnd", std::nullopt, 1000, breaks, 0, 0, "", 2, true},
      {"RangeRefusedIsAnHttpError", content.substr(0, 400), 1000, refuses, 4, 416, "bytes=400-", 1, false},
      {"WithoutLengthTheBodyStillArrives", std::nullopt, 1000, noLength, 0, 0, "", 1, true},
      {"UnknownSizeFetchesTheWholeBody", std::string("stale"), 0, plain, 0, 0, "", 1, true},
  };
}

class HttpDownloadOutcomeTest : public HttpStackTest, public ::testing::WithParamInterface<DownloadCase> {};

TEST_P(HttpDownloadOutcomeTest, ReportsOnce) {
  const DownloadCase& c = GetParam();
  FileServer script = c.server;
  TestHttpServer server([&](const TestRequest& r, TestConnection& conn) { script(r, conn); });
  const std::u16string path = PathOf("file.tmp");
  if (c.localFile) WriteFile(m_dir / "file.tmp", *c.localFile);

  CHttpDownloadFile download;
  Outcome outcome;
  ASSERT_TRUE(download.DownloadFile(server.Url("/file"), path, c.expected, &RecordDone, &RecordProgress, &outcome));
  ASSERT_TRUE(PumpUntil([&] { return outcome.calls > 0; }, true));
  EXPECT_EQ(outcome.type, c.type);
  EXPECT_EQ(outcome.code, c.code);
  ASSERT_EQ(server.RequestCount(), c.requests);
  if (c.requests > 0) {
    EXPECT_EQ(server.Requests()[0].Header("range"), c.range);
  }
  if (c.fileIsContent) {
    EXPECT_EQ(ReadFile(m_dir / "file.tmp"), script.content);
  }
  if (c.type == 0 && c.server.sendLength && c.requests > 0) {
    ASSERT_FALSE(outcome.progress.empty());
    EXPECT_EQ(outcome.progress.front().total, 1000u);
  }
  if (!c.server.sendLength) {
    EXPECT_TRUE(outcome.progress.empty());
  }

  // Later passes neither report again nor fetch again.
  for (int i = 0; i < 4; ++i) Tick(300);
  PumpFor(std::chrono::milliseconds(30));
  EXPECT_EQ(outcome.calls, 1);
  EXPECT_EQ(server.RequestCount(), c.requests);
}

INSTANTIATE_TEST_SUITE_P(Cases, HttpDownloadOutcomeTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<DownloadCase>& info) {
                           return std::string(info.param.name);
                         });

using HttpDownloadFileTest = HttpStackTest;

TEST_F(HttpDownloadFileTest, BrokenConnectionRetryAsksForTheRest) {
  FileServer script;
  script.dropFirstAfter = 300;
  TestHttpServer server([&](const TestRequest& r, TestConnection& c) { script(r, c); });
  CHttpDownloadFile download;
  Outcome outcome;
  ASSERT_TRUE(download.DownloadFile(server.Url("/f"), PathOf("f"), 1000, &RecordDone, nullptr, &outcome));
  ASSERT_TRUE(PumpUntil([&] { return outcome.calls > 0; }, true));
  ASSERT_EQ(server.RequestCount(), 2);
  EXPECT_EQ(server.Requests()[1].Header("range"), "bytes=300-");
  EXPECT_EQ(outcome.type, 0);
  EXPECT_EQ(ReadFile(m_dir / "f"), script.content);
}

TEST_F(HttpDownloadFileTest, UnopenableFileIsReportedOnce) {
  CHttpDownloadFile download;
  Outcome outcome;
  const std::u16string path = PathOf("missing-folder/f");
  ASSERT_TRUE(download.DownloadFile(u"http://127.0.0.1:1/f", path, 1000, &RecordDone, nullptr, &outcome));
  EXPECT_EQ(outcome.calls, 1);
  EXPECT_EQ(outcome.type, 1);
  EXPECT_EQ(outcome.code, 2020);
  for (int i = 0; i < 4; ++i) Tick(300);
  CHttpDownloadFile other;  // another pass of the scheduler
  Outcome ignored;
  other.DownloadFile(u"http://127.0.0.1:1/g", PathOf("missing-folder/g"), 1, &RecordDone, nullptr, &ignored);
  EXPECT_EQ(outcome.calls, 1);
  EXPECT_EQ(DownloadStack().manager->GetTaskCount(), 0u);
}

void DeleteInDone(void* user, int type, int code) {
  auto* state = static_cast<std::pair<CHttpDownloadFile*, Outcome>*>(user);
  RecordDone(&state->second, type, code);
  delete state->first;
  state->first = nullptr;
}

TEST_F(HttpDownloadFileTest, DownloadMayDeleteItselfInAStartTimeReport) {
  WriteFile(m_dir / "done", Pattern(10));
  std::pair<CHttpDownloadFile*, Outcome> state{new CHttpDownloadFile, Outcome{}};
  EXPECT_TRUE(state.first->DownloadFile(u"http://127.0.0.1:1/", PathOf("done"), 10, &DeleteInDone, nullptr, &state));
  EXPECT_EQ(state.first, nullptr);
  EXPECT_EQ(state.second.type, 0);
  EXPECT_EQ(DownloadStack().manager->GetTaskCount(), 0u);
}

TEST_F(HttpDownloadFileTest, ReusedDownloadGetsItsRetriesBack) {
  TestHttpServer server([](const TestRequest&, TestConnection&) {});  // never answers
  CHttpDownloadFile download;
  Outcome outcome;
  ASSERT_TRUE(download.DownloadFile(server.Url("/a"), PathOf("a"), 1000, &RecordDone, nullptr, &outcome));
  ASSERT_TRUE(PumpUntil([&] { return outcome.calls == 1; }, true));
  EXPECT_EQ(server.RequestCount(), 3);
  EXPECT_EQ(outcome.type, 5);
  EXPECT_EQ(outcome.code, CURLE_GOT_NOTHING);
  ASSERT_TRUE(download.DownloadFile(server.Url("/b"), PathOf("b"), 1000, &RecordDone, nullptr, &outcome));
  ASSERT_TRUE(PumpUntil([&] { return outcome.calls == 2; }, true));
  EXPECT_EQ(server.RequestCount(), 6);
}

TEST_F(HttpDownloadFileTest, ProgressReportsTotalDoneAndTenSecondSpeed) {
  const std::string content = Pattern(1000);
  TestHttpServer server([&](const TestRequest&, TestConnection& c) {
    c.Send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close\r\n\r\n" + content.substr(0, 300));
    server.WaitAtGate();
    c.Send(content.substr(300));
  });
  CHttpDownloadFile download;
  Outcome outcome;
  ASSERT_TRUE(download.DownloadFile(server.Url("/p"), PathOf("p"), 1000, &RecordDone, &RecordProgress, &outcome));
  // The header report: whole size, nothing yet, no speed.
  ASSERT_TRUE(PumpUntil([&] { return !outcome.progress.empty(); }));
  EXPECT_EQ(outcome.progress[0].total, 1000u);
  EXPECT_EQ(outcome.progress[0].done, 0u);
  EXPECT_EQ(outcome.progress[0].speed, 0u);
  // Once a second (every other tick) the bytes so far; speed is over ten seconds.
  ASSERT_TRUE(PumpUntil([&] { return outcome.progress.back().done == 300; }, true));
  EXPECT_EQ(outcome.progress.back().total, 1000u);
  EXPECT_EQ(outcome.progress.back().speed, 30u);
  server.OpenGate();
  ASSERT_TRUE(PumpUntil([&] { return outcome.calls > 0; }));
  EXPECT_EQ(outcome.type, 0);
  EXPECT_EQ(ReadFile(m_dir / "p"), content);
}

TEST_F(HttpDownloadFileTest, WriteStreamRecordsItsErrors) {
  DownloadWriteFile stream;
  EXPECT_EQ(stream.Write("x", 1), -1);  // not open
  EXPECT_EQ(stream.GetError(), (3ull << 32) | 2001u);
  EXPECT_FALSE(stream.Open(PathOf("no/such/dir/f")));
  EXPECT_EQ(stream.GetError(), (1ull << 32) | 2020u);

  WriteFile(m_dir / "w", "abc");
  ASSERT_TRUE(stream.Open(PathOf("w")));
  EXPECT_EQ(stream.GetError(), 0u);
  EXPECT_EQ(stream.Write("de", 2), 2);  // appended
  stream.Reset();                       // emptied; writing starts over at 0
  EXPECT_EQ(stream.Write("xy", 2), 2);
  stream.Close();
  EXPECT_EQ(ReadFile(m_dir / "w"), "xy");
  stream.Reset();  // closed: the file goes
  EXPECT_FALSE(std::filesystem::exists(m_dir / "w"));
}

// Writes are gathered in memory: order must hold across a piece larger than
// the buffer, and a write that fails late (disk full) must still be seen.
TEST_F(HttpDownloadFileTest, GatheredWritesKeepOrderAndReportLateFailures) {
  DownloadWriteFile stream;
  ASSERT_TRUE(stream.Open(PathOf("g")));
  const std::string big = Pattern(3 * 1024 * 1024);
  EXPECT_EQ(stream.Write("head", 4), 4);
  EXPECT_EQ(stream.Write(big.data(), static_cast<int>(big.size())), static_cast<int>(big.size()));
  EXPECT_EQ(stream.Write("tail", 4), 4);
  stream.Close();
  EXPECT_EQ(ReadFile(m_dir / "g"), "head" + big + "tail");

  if (!std::filesystem::exists("/dev/full")) return;
  DownloadWriteFile full;
  ASSERT_TRUE(full.Open(u"/dev/full"));
  EXPECT_EQ(full.Write("ab", 2), 2);  // only gathered so far
  EXPECT_FALSE(full.Flush());
  EXPECT_EQ(full.GetError() >> 32, 1u);
  EXPECT_NE(full.GetError() & 0xFFFFFFFFu, 0u);
  full.Close();
}

// A full disk is told as such (a file error, ERROR_DISK_FULL) whether the write that finds it ends
// the transfer or comes after it; no retry fills it again.
TEST_F(HttpDownloadFileTest, AFullDiskIsReportedAsAFullDiskOnce) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  struct Case {
    const char* name;
    std::size_t size;
  } cases[] = {
      {"the last gathered bytes", 1000},
      {"a write in the middle of the body", 3 * 1024 * 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileServer script;
    script.content = Pattern(c.size);
    TestHttpServer server([&](const TestRequest& r, TestConnection& conn) { script(r, conn); });
    CHttpDownloadFile download;
    Outcome outcome;
    ASSERT_TRUE(download.DownloadFile(server.Url("/f"), u"/dev/full", c.size, &RecordDone, nullptr, &outcome));
    ASSERT_TRUE(PumpUntil([&] { return outcome.calls > 0; }, true));
    EXPECT_EQ(outcome.type, 1);
    EXPECT_EQ(outcome.code, 112);
    for (int i = 0; i < 4; ++i) Tick(300);
    PumpFor(std::chrono::milliseconds(30));
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(server.RequestCount(), 1);
  }
}

}  // namespace

namespace {

TEST_F(HttpDownloadFileTest, StopMidBodyClosesTheFileWithoutReport) {
  const std::string content = Pattern(1000);
  TestHttpServer server([&](const TestRequest& request, TestConnection& c) {
    if (request.target == "/ok") {
      c.Respond(200, "ok");
      return;
    }
    c.Send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close\r\n\r\n" + content.substr(0, 300));
    server.WaitAtGate();
    c.Send(content.substr(300));
  });
  CHttpDownloadFile download;
  Outcome outcome;
  ASSERT_TRUE(download.DownloadFile(server.Url("/s"), PathOf("s"), 1000, &RecordDone, &RecordProgress, &outcome));
  ASSERT_TRUE(PumpUntil([&] { return !outcome.progress.empty(); }));
  download.Stop();
  EXPECT_FALSE(download.IsRunning());
  // Closed: another writer may open it now.
  DownloadWriteFile other;
  EXPECT_TRUE(other.Open(PathOf("s")));
  other.Close();
  server.OpenGate();
  CHttpCommand marker;  // its answer comes after anything of the stopped download
  bool answered = false;
  ASSERT_TRUE(marker.HttpGet(
      server.Url("/ok"), [](void* user, const std::string&, int, int) { *static_cast<bool*>(user) = true; },
      &answered));
  ASSERT_TRUE(PumpUntil([&] { return answered; }));
  PumpFor(std::chrono::milliseconds(50));
  EXPECT_EQ(outcome.calls, 0);
  EXPECT_LE(std::filesystem::file_size(m_dir / "s"), 1000u);
}

}  // namespace
