#include "runtime/http/HttpMgr.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "HttpTestSupport.h"

namespace {

using http_test::HttpStackTest;

struct Outcome {
  int calls = 0;
  std::string body;
  int type = -1;
};

void Record(void* user, const std::string& body, int type, int) {
  auto* o = static_cast<Outcome*>(user);
  ++o->calls;
  o->body = body;
  o->type = type;
}

using HttpMgrTest = HttpStackTest;

TEST_F(HttpMgrTest, TenRunAtOnceAndTheEleventhWaitsForASlot) {
  TestHttpServer server([&](const TestRequest& request, TestConnection& c) {
    server.WaitAtGate();
    c.Respond(200, request.target);
  });
  CHttpMgr* manager = CommandStack().manager;
  std::vector<std::unique_ptr<CHttpCommand>> commands;
  std::vector<Outcome> outcomes(11);
  for (int i = 0; i < 11; ++i) {
    commands.push_back(std::make_unique<CHttpCommand>());
    ASSERT_TRUE(commands[i]->HttpGet(server.Url("/" + std::to_string(i)), &Record, &outcomes[i]));
  }
  ASSERT_TRUE(server.WaitForRequests(10));
  EXPECT_EQ(manager->GetRunningCount(), 10u);
  EXPECT_EQ(manager->GetTaskCount(), 11u);
  EXPECT_FALSE(commands[10]->IsInFlight());
  EXPECT_FALSE(commands[10]->IsRunning());
  manager->Schedule();  // all slots taken: nothing changes
  EXPECT_EQ(manager->GetRunningCount(), 10u);
  EXPECT_FALSE(commands[10]->IsRunning());

  // While it waits, a new HttpGet replaces its address and keeps one entry.
  ASSERT_TRUE(commands[10]->HttpGet(server.Url("/replaced"), &Record, &outcomes[10]));
  EXPECT_EQ(manager->GetTaskCount(), 11u);

  server.OpenGate(1);
  ASSERT_TRUE(PumpUntil([&] { return server.RequestCount() == 11; }));
  EXPECT_TRUE(commands[10]->IsInFlight());
  server.OpenGate(10);
  ASSERT_TRUE(PumpUntil([&] { return outcomes[10].calls > 0; }));
  EXPECT_EQ(outcomes[10].body, "/replaced");
  ASSERT_TRUE(PumpUntil([&] { return manager->GetTaskCount() == 0; }));
  EXPECT_EQ(manager->GetRunningCount(), 0u);
  for (const Outcome& o : outcomes) EXPECT_EQ(o.calls, 1);
}

ULONGLONG FrozenTick() { return 0x1234'0000'0000ull + 0x5678; }

TEST_F(HttpMgrTest, IdsOfOneMillisecondShareTheHighHalf) {
  TestHttpServer server([](const TestRequest&, TestConnection& c) { c.Respond(200, ""); });
  platform::SetTickSourceForTesting(&FrozenTick);
  CHttpCommand a;
  CHttpCommand b;
  Outcome oa;
  Outcome ob;
  ASSERT_TRUE(a.HttpGet(server.Url("/"), &Record, &oa));
  ASSERT_TRUE(b.HttpGet(server.Url("/"), &Record, &ob));
  EXPECT_EQ(a.GetId() >> 32, 0x5678u);
  EXPECT_EQ(b.GetId() >> 32, 0x5678u);
  EXPECT_EQ(static_cast<std::uint32_t>(b.GetId()), static_cast<std::uint32_t>(a.GetId()) + 1);
  ASSERT_TRUE(PumpUntil([&] { return oa.calls > 0 && ob.calls > 0; }));
}

class RetryReleaseTest : public HttpStackTest, public ::testing::WithParamInterface<std::uint32_t> {};

// The retry waits more than 500 ms and no longer, also when the tick wraps
// meanwhile.
TEST_P(RetryReleaseTest, RetryIsReleasedOnTheFirstTickPast500ms) {
  http_test::SetTickLowHalf(GetParam());
  TestHttpServer server([&](const TestRequest&, TestConnection& c) {
    if (server.RequestCount() > 1) c.Respond(200, "second");  // the first one is dropped
  });
  CHttpCommand command;
  Outcome outcome;
  ASSERT_TRUE(command.HttpGet(server.Url("/r"), &Record, &outcome));
  ASSERT_TRUE(PumpUntil([&] { return command.IsDelayed(); }));
  EXPECT_FALSE(command.IsRunning());
  Tick(0);
  Tick(200);
  EXPECT_TRUE(command.IsDelayed());
  EXPECT_EQ(server.RequestCount(), 1);
  Tick(400);
  EXPECT_FALSE(command.IsDelayed());
  EXPECT_TRUE(command.IsRunning());
  ASSERT_TRUE(PumpUntil([&] { return outcome.calls > 0; }));
  EXPECT_EQ(outcome.body, "second");
}

INSTANTIATE_TEST_SUITE_P(Ticks, RetryReleaseTest, ::testing::Values(100000u, 0xFFFFFFFFu - 300u));

TEST_F(HttpMgrTest, DelayedRequestIsNotStartedEarlyByAnotherPass) {
  TestHttpServer server([&](const TestRequest& request, TestConnection& c) {
    if (request.target == "/flaky" && server.RequestCount() == 1) return;  // first try dropped
    c.Respond(200, "fine");
  });
  CHttpCommand flaky;
  Outcome outcome;
  ASSERT_TRUE(flaky.HttpGet(server.Url("/flaky"), &Record, &outcome));
  ASSERT_TRUE(PumpUntil([&] { return flaky.IsDelayed(); }));
  CHttpCommand other;  // its adding runs a pass
  Outcome otherOutcome;
  ASSERT_TRUE(other.HttpGet(server.Url("/other"), &Record, &otherOutcome));
  EXPECT_TRUE(flaky.IsDelayed());
  EXPECT_FALSE(flaky.IsRunning());
  ASSERT_TRUE(PumpUntil([&] { return outcome.calls > 0 && otherOutcome.calls > 0; }, true));
  EXPECT_EQ(outcome.type, 0);
}

TEST_F(HttpMgrTest, RemovingAnUnlistedRequestChangesNothing) {
  CHttpMgr manager;
  CHttpCommand command;
  EXPECT_TRUE(manager.Remove(&command));
  EXPECT_EQ(manager.GetTaskCount(), 0u);
  EXPECT_EQ(manager.GetRunningCount(), 0u);
}

}  // namespace
