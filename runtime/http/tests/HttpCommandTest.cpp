#include "runtime/http/HttpCommand.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <thread>

#include "HttpTestSupport.h"

namespace {

using http_test::HttpStackTest;

struct Outcome {
  int calls = 0;
  std::string body;
  int type = -1;
  int code = -1;
};

void Record(void* user, const std::string& body, int type, int code) {
  auto* outcome = static_cast<Outcome*>(user);
  ++outcome->calls;
  outcome->body = body;
  outcome->type = type;
  outcome->code = code;
}

// Answers by path: "/ok", "/missing", "/fail", "/drop", "/half", "/hop/N",
// "/to-file", "/echo" (the request body back).
void Scripted(const TestRequest& request, TestConnection& c) {
  const std::string& path = request.target;
  if (path == "/ok") {
    c.Respond(200, "hello");
  } else if (path == "/missing") {
    c.Respond(404, "no such page");
  } else if (path == "/fail") {
    c.Respond(500, "broken");
  } else if (path == "/drop") {
    // closed without an answer
  } else if (path == "/half") {
    c.Send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\n" + std::string(50, 'x'));
  } else if (path.rfind("/hop/", 0) == 0) {
    const int left = std::stoi(path.substr(5));
    if (left == 0) {
      c.Respond(200, "end of chain");
    } else {
      c.Respond(302, "", "Location: /hop/" + std::to_string(left - 1) + "\r\n");
    }
  } else if (path == "/to-file") {
    c.Respond(302, "", "Location: file:///etc/hostname\r\n");
  } else if (path == "/echo") {
    c.Respond(200, request.method + ":" + request.body);
  } else {
    c.Respond(400, "");
  }
}

// A port where nothing listens.
int ClosedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

struct GetCase {
  const char* name;
  const char* path;
  int retryLimit;
  int type;
  int code;
  const char* body;
  int requests;  // reaching the server, retries included
};

class HttpCommandOutcomeTest : public HttpStackTest, public ::testing::WithParamInterface<GetCase> {};

TEST_P(HttpCommandOutcomeTest, ReportsOnceWithTypeAndCode) {
  const GetCase& c = GetParam();
  TestHttpServer server(&Scripted);
  CHttpCommand command;
  command.m_retryLimit = c.retryLimit;
  Outcome outcome;
  ASSERT_TRUE(command.HttpGet(server.Url(c.path), &Record, &outcome));
  EXPECT_EQ(outcome.calls, 0);  // never inside HttpGet
  ASSERT_TRUE(PumpUntil([&] { return outcome.calls > 0; }, true));

  EXPECT_EQ(outcome.type, c.type);
  EXPECT_EQ(outcome.code, c.code);
  EXPECT_EQ(outcome.body, c.body);
  EXPECT_EQ(server.RequestCount(), c.requests);
  PumpFor(std::chrono::milliseconds(50));
  EXPECT_EQ(outcome.calls, 1);
  EXPECT_FALSE(command.IsRunning());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HttpCommandOutcomeTest,
    ::testing::Values(GetCase{"Ok", "/ok", 2, 0, 0, "hello", 1},
                      GetCase{"NotFoundIsNotRetried", "/missing", 2, 4, 404, "", 1},
                      GetCase{"ServerErrorIsNotRetried", "/fail", 2, 4, 500, "", 1},
                      GetCase{"NoAnswerIsRetriedTwice", "/drop", 2, 5, CURLE_GOT_NOTHING, "", 3},
                      GetCase{"RetryLimitZeroTriesOnce", "/drop", 0, 5, CURLE_GOT_NOTHING, "", 1},
                      GetCase{"BodyCutShortIsRetried", "/half", 1, 5, CURLE_PARTIAL_FILE, "", 2},
                      GetCase{"FiveRedirectsAreFollowed", "/hop/5", 2, 0, 0, "end of chain", 6},
                      GetCase{"SixRedirectsAreTooMany", "/hop/6", 0, 5, CURLE_TOO_MANY_REDIRECTS, "", 6},
                      GetCase{"RedirectToAFileIsRefused", "/to-file", 0, 5, CURLE_UNSUPPORTED_PROTOCOL, "", 1}),
    [](const ::testing::TestParamInfo<GetCase>& info) { return std::string(info.param.name); });

using HttpCommandTest = HttpStackTest;

TEST_F(HttpCommandTest, ClosedPortReportsTheConnectError) {
  CHttpCommand command;
  Outcome outcome;
  const std::string url = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/";
  ASSERT_TRUE(command.HttpGet(http_test::Wide(url), &Record, &outcome));
  ASSERT_TRUE(PumpUntil([&] { return outcome.calls > 0; }, true));
  EXPECT_EQ(outcome.type, 5);
  EXPECT_EQ(outcome.code, CURLE_COULDNT_CONNECT);
  EXPECT_EQ(outcome.body, "");
}

// A server that answers too slowly ends the transfer as a transport failure
// once less than the floor moved for the floor's time; one that keeps moving
// above the floor finishes however long it takes.
TEST_F(HttpCommandTest, TransferBelowTheSpeedFloorEndsAsATransportFailure) {
  const std::string headers = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\n";
  struct Case {
    const char* name;
    std::function<void(TestHttpServer&, TestConnection&)> serve;
    int floor;  // bytes per second, over three seconds (libcurl samples the speed once a second)
    int type;
    int code;
  } cases[] = {
      {"silent", [](TestHttpServer& s, TestConnection&) { s.WaitAtGate(std::chrono::seconds(30)); }, 100,
       5, CURLE_OPERATION_TIMEDOUT},
      {"stalls after the headers",
       [&](TestHttpServer& s, TestConnection& c) {
         c.Send(headers + "abc");
         s.WaitAtGate(std::chrono::seconds(30));
       },
       100, 5, CURLE_OPERATION_TIMEDOUT},
      {"one byte at a time",
       [&](TestHttpServer&, TestConnection& c) {
         bool alive = c.Send(headers);
         for (int i = 0; i < 100 && alive; ++i) {
           std::this_thread::sleep_for(std::chrono::milliseconds(400));
           alive = c.Send("x");
         }
       },
       100, 5, CURLE_OPERATION_TIMEDOUT},
      // Far more often than the floor's time: a loaded machine does not cut it.
      {"slow but moving",
       [&](TestHttpServer&, TestConnection& c) {
         c.Send(headers);
         for (int i = 0; i < 20; ++i) {
           std::this_thread::sleep_for(std::chrono::milliseconds(200));
           c.Send(std::string(5, 'y'));
         }
       },
       1, 0, 0},
  };
  for (const auto& c : cases) {
    TestHttpServer* self = nullptr;
    TestHttpServer server([&](const TestRequest&, TestConnection& conn) { c.serve(*self, conn); });
    self = &server;
    CHttpCommand command;
    command.m_retryLimit = 0;
    command.m_lowSpeedLimit = c.floor;
    command.m_lowSpeedTime = 3;
    Outcome outcome;
    ASSERT_TRUE(command.HttpGet(server.Url("/"), &Record, &outcome));
    ASSERT_TRUE(PumpUntil([&] { return outcome.calls > 0; }, false, std::chrono::seconds(20))) << c.name;
    EXPECT_EQ(outcome.type, c.type) << c.name;
    EXPECT_EQ(outcome.code, c.code) << c.name;
    server.OpenGate(10);
  }
}

// A list or page that trickles in above the speed floor still ends, once the
// attempt has taken the command's whole time.
TEST_F(HttpCommandTest, TricklingAnswerEndsAfterTheTotalTime) {
  TestHttpServer server([](const TestRequest&, TestConnection& c) {
    bool alive = c.Send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close\r\n\r\n");
    for (int i = 0; i < 1000 && alive; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      alive = c.Send("x");
    }
  });
  CHttpCommand command;
  command.m_retryLimit = 0;
  command.m_totalTime = 2;
  Outcome outcome;
  ASSERT_TRUE(command.HttpGet(server.Url("/"), &Record, &outcome));
  ASSERT_TRUE(PumpUntil([&] { return outcome.calls > 0; }, false, std::chrono::seconds(30)));
  EXPECT_EQ(outcome.type, 5);
  EXPECT_EQ(outcome.code, CURLE_OPERATION_TIMEDOUT);
  EXPECT_EQ(outcome.body, "");
}

// A body past the limit is refused whether its length is declared or not,
// and is not fetched again; one at the limit arrives whole.
TEST_F(HttpCommandTest, BodyPastTheLimitIsRefusedWithoutRetry) {
  constexpr std::size_t kLimit = 64 * 1024;
  const std::string atLimit = http_test::Pattern(kLimit);
  const std::string past = http_test::Pattern(kLimit + 1);
  auto chunked = [](const std::string& body) {
    std::string out = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
    for (std::size_t at = 0; at < body.size(); at += 4096) {
      const std::string piece = body.substr(at, 4096);
      char size[16];
      std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
      out += size + piece + "\r\n";
    }
    return out + "0\r\n\r\n";
  };
  struct Case {
    const char* path;
    int type;
    int code;
    std::string body;
  } cases[] = {
      {"/declared-past", 5, CURLE_FILESIZE_EXCEEDED, ""},
      {"/chunked-past", 5, CURLE_FILESIZE_EXCEEDED, ""},
      {"/declared-at", 0, 0, atLimit},
      {"/chunked-at", 0, 0, atLimit},
  };
  TestHttpServer server([&](const TestRequest& request, TestConnection& c) {
    const std::string& body = request.target.find("past") != std::string::npos ? past : atLimit;
    if (request.target.find("chunked") != std::string::npos)
      c.Send(chunked(body));
    else
      c.Respond(200, body);
  });
  for (const Case& c : cases) {
    const int before = server.RequestCount();
    CHttpCommand command;
    command.m_maxBodyBytes = kLimit;
    Outcome outcome;
    ASSERT_TRUE(command.HttpGet(server.Url(c.path), &Record, &outcome));
    ASSERT_TRUE(PumpUntil([&] { return outcome.calls > 0; }, true)) << c.path;
    EXPECT_EQ(outcome.type, c.type) << c.path;
    EXPECT_EQ(outcome.code, c.code) << c.path;
    EXPECT_EQ(outcome.body, c.body) << c.path;
    EXPECT_EQ(server.RequestCount() - before, 1) << c.path;
  }
}

TEST_F(HttpCommandTest, OnlyHttpAddressesAreFetched) {
  CHttpCommand command;
  command.m_retryLimit = 0;
  Outcome outcome;
  ASSERT_TRUE(command.HttpGet(u"file:///etc/hostname", &Record, &outcome));
  ASSERT_TRUE(PumpUntil([&] { return outcome.calls > 0; }));
  EXPECT_EQ(outcome.type, 5);
  EXPECT_EQ(outcome.code, CURLE_UNSUPPORTED_PROTOCOL);
  EXPECT_EQ(outcome.body, "");
}

TEST_F(HttpCommandTest, PostSendsItsBody) {
  TestHttpServer server(&Scripted);
  const std::string large = http_test::Pattern(1100 * 1024);  // big enough for "Expect: 100-continue"
  for (const std::string& body : {std::string(), std::string("a=1&b=2"), large}) {
    CHttpCommand command;
    Outcome outcome;
    ASSERT_TRUE(command.HttpPost(server.Url("/echo"), &Record, body, &outcome));
    ASSERT_TRUE(PumpUntil([&] { return outcome.calls > 0; }));
    EXPECT_EQ(outcome.type, 0);
    EXPECT_EQ(outcome.body, "POST:" + body);
  }
}

TEST_F(HttpCommandTest, FinalErrorAfterContinueIsReportedAsHttpError) {
  TestHttpServer server([](const TestRequest&, TestConnection& c) { c.Respond(404, "gone"); });
  CHttpCommand command;
  Outcome outcome;
  ASSERT_TRUE(command.HttpPost(server.Url("/report"), &Record, http_test::Pattern(1100 * 1024), &outcome));
  ASSERT_TRUE(PumpUntil([&] { return outcome.calls > 0; }));
  EXPECT_EQ(outcome.type, 4);
  EXPECT_EQ(outcome.code, 404);
  ASSERT_EQ(server.RequestCount(), 1);
  EXPECT_EQ(server.Requests()[0].Header("expect"), "100-continue");
}

TEST_F(HttpCommandTest, GetAfterPostIsAGetAgain) {
  TestHttpServer server(&Scripted);
  CHttpCommand command;
  Outcome outcome;
  ASSERT_TRUE(command.HttpPost(server.Url("/echo"), &Record, "x=1", &outcome));
  ASSERT_TRUE(PumpUntil([&] { return outcome.calls == 1; }));
  ASSERT_TRUE(command.HttpGet(server.Url("/echo"), &Record, &outcome));
  ASSERT_TRUE(PumpUntil([&] { return outcome.calls == 2; }));
  EXPECT_EQ(outcome.body, "GET:");
}

TEST_F(HttpCommandTest, GetWhileRunningIsRefusedAndLeavesTheAttemptAlone) {
  TestHttpServer server([&](const TestRequest& request, TestConnection& c) {
    server.WaitAtGate();
    c.Respond(200, request.target);
  });
  CHttpCommand command;
  Outcome outcome;
  ASSERT_TRUE(command.HttpGet(server.Url("/first"), &Record, &outcome));
  ASSERT_TRUE(command.IsRunning());
  EXPECT_FALSE(command.HttpGet(server.Url("/second"), &Record, &outcome));
  server.OpenGate();
  ASSERT_TRUE(PumpUntil([&] { return outcome.calls > 0; }));
  EXPECT_EQ(outcome.body, "/first");
  EXPECT_EQ(server.RequestCount(), 1);
}

void DeleteInCallback(void* user, const std::string& body, int type, int code) {
  auto** holder = static_cast<std::pair<CHttpCommand*, Outcome>**>(user);
  Record(&(*holder)->second, body, type, code);
  delete (*holder)->first;
  (*holder)->first = nullptr;
}

TEST_F(HttpCommandTest, CommandMayDeleteItselfInItsCallback) {
  TestHttpServer server(&Scripted);
  std::pair<CHttpCommand*, Outcome> state{new CHttpCommand, Outcome{}};
  auto* statePtr = &state;
  ASSERT_TRUE(state.first->HttpGet(server.Url("/ok"), &DeleteInCallback, &statePtr));
  ASSERT_TRUE(PumpUntil([&] { return state.second.calls > 0; }));
  EXPECT_EQ(state.first, nullptr);
  EXPECT_EQ(state.second.body, "hello");
}

TEST_F(HttpCommandTest, DestroyingOrStoppingARunningCommandCancelsWithoutCallback) {
  TestHttpServer server([&](const TestRequest& request, TestConnection& c) {
    if (request.target == "/held") server.WaitAtGate();
    c.Respond(200, "late");
  });
  Outcome cancelled;
  auto destroyed = std::make_unique<CHttpCommand>();
  CHttpCommand stopped;
  ASSERT_TRUE(destroyed->HttpGet(server.Url("/held"), &Record, &cancelled));
  ASSERT_TRUE(stopped.HttpGet(server.Url("/held"), &Record, &cancelled));
  ASSERT_TRUE(server.WaitForRequests(2));
  destroyed.reset();
  stopped.Stop();
  EXPECT_FALSE(stopped.IsRunning());
  server.OpenGate(2);
  // A later command's answer arrives after anything of the cancelled ones.
  CHttpCommand marker;
  Outcome last;
  ASSERT_TRUE(marker.HttpGet(server.Url("/ok"), &Record, &last));
  ASSERT_TRUE(PumpUntil([&] { return last.calls > 0; }));
  PumpFor(std::chrono::milliseconds(50));
  EXPECT_EQ(cancelled.calls, 0);
}

TEST_F(HttpCommandTest, ReuseGetsANewIdAndFreshRetries) {
  TestHttpServer server(&Scripted);
  CHttpCommand command;
  Outcome outcome;
  ASSERT_TRUE(command.HttpGet(server.Url("/drop"), &Record, &outcome));
  const std::uint64_t firstId = command.GetId();
  ASSERT_TRUE(PumpUntil([&] { return outcome.calls == 1; }, true));
  EXPECT_EQ(server.RequestCount(), 3);
  ASSERT_TRUE(command.HttpGet(server.Url("/drop"), &Record, &outcome));
  EXPECT_NE(command.GetId(), firstId);
  ASSERT_TRUE(PumpUntil([&] { return outcome.calls == 2; }, true));
  EXPECT_EQ(server.RequestCount(), 6);
  EXPECT_EQ(outcome.type, 5);
}

TEST_F(HttpCommandTest, WithoutTheStackNothingIsListed) {
  CHttpCommand::UnInitGlobalCommand();
  CHttpCommand command;
  Outcome outcome;
  EXPECT_FALSE(command.HttpGet(u"http://127.0.0.1:1/", &Record, &outcome));
  EXPECT_FALSE(command.HttpPost(u"http://127.0.0.1:1/", &Record, "x", &outcome));
}

TEST_F(HttpCommandTest, CommandMadeBeforeTheStackRunsOnIt) {
  TestHttpServer server(&Scripted);
  CHttpCommand::UnInitGlobalCommand();
  CHttpCommand early;  // no stack yet
  CHttpCommand::InitGlobalCommand();
  CHttpCommand acrossOne;  // made on a stack that is then torn down
  auto neverListed = std::make_unique<CHttpCommand>();
  CHttpCommand::UnInitGlobalCommand();
  neverListed.reset();  // must not reach the destroyed manager
  CHttpCommand::InitGlobalCommand();
  Outcome a;
  Outcome b;
  ASSERT_TRUE(early.HttpGet(server.Url("/ok"), &Record, &a));
  ASSERT_TRUE(acrossOne.HttpGet(server.Url("/ok"), &Record, &b));
  ASSERT_TRUE(PumpUntil([&] { return a.calls > 0 && b.calls > 0; }));
  EXPECT_EQ(a.type, 0);
  EXPECT_EQ(b.body, "hello");
}

TEST_F(HttpCommandTest, TeardownDropsQueuedEventsAndFreesTheCommand) {
  TestHttpServer server(&Scripted);
  CHttpCommand command;
  Outcome outcome;
  ASSERT_TRUE(command.HttpGet(server.Url("/ok"), &Record, &outcome));
  ASSERT_TRUE(server.WaitForRequests(1));
  // The worker has queued events for the manager; tear down before they run.
  CHttpCommand::UnInitGlobalCommand();
  EXPECT_FALSE(command.IsRunning());
  PumpFor(std::chrono::milliseconds(50));
  EXPECT_EQ(outcome.calls, 0);
  // The command works again on a new stack.
  CHttpCommand::InitGlobalCommand();
  ASSERT_TRUE(command.HttpGet(server.Url("/ok"), &Record, &outcome));
  ASSERT_TRUE(PumpUntil([&] { return outcome.calls > 0; }));
  EXPECT_EQ(outcome.body, "hello");
}

}  // namespace
