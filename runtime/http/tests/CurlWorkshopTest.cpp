#include "runtime/http/CurlWorkshop.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "HttpTestSupport.h"

namespace {

using http_test::HttpStackTest;

struct Event {
  char kind;  // 'D' done, 'H' header, 'R' removed, 'A' added, 'P' progress
  int value;
};

class RecordingListener : public CurlListener {
 public:
  void OnCurlDone(CCurlBase*, CURLcode result) override { events.push_back({'D', static_cast<int>(result)}); }
  void OnCurlProgress(CCurlBase*, unsigned int bytes) override { events.push_back({'P', static_cast<int>(bytes)}); }
  void OnCurlSendProgress(CCurlBase*, unsigned int) override {}
  void OnCurlHeader(CCurlBase*, int status) override { events.push_back({'H', status}); }
  void OnCurlRemoved(CCurlBase*, int) override { events.push_back({'R', 0}); }
  void OnCurlAdded(CCurlBase*, int) override { events.push_back({'A', 0}); }

  bool Has(char kind) const {
    for (const Event& e : events) {
      if (e.kind == kind) return true;
    }
    return false;
  }
  std::vector<int> Values(char kind) const {
    std::vector<int> out;
    for (const Event& e : events) {
      if (e.kind == kind) out.push_back(e.value);
    }
    return out;
  }

  std::vector<Event> events;
};

// A worker of its own, with transfers set up as a request's Build does.
class CurlWorkshopTest : public HttpStackTest {
 protected:
  void SetUp() override {
    HttpStackTest::SetUp();
    m_workshop.Init();
    m_workshop.StartThread();
  }
  void TearDown() override {
    m_workshop.StopThread(INFINITE);
    m_workshop.UnInit();
    HttpStackTest::TearDown();
  }

  CRefPtr<CCurlHttp> MakeTransfer(CurlListener* listener, const std::string& url) {
    CRefPtr<CCurlHttp> transfer(new CCurlHttp(listener));
    CURL* easy = curl_easy_init();
    transfer->SetEasyHandle(easy);
    transfer->ResetForAttempt();
    transfer->SetOutputStream(new OBufferStream);
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &CurlHeaderCallback);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, static_cast<CCurlBase*>(transfer.get()));
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CurlWriteCallback);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, static_cast<CCurlBase*>(transfer.get()));
    return transfer;
  }

  std::string Body(CCurlHttp* transfer) {
    auto* out = static_cast<OBufferStream*>(transfer->GetOutputStream());
    return std::string(out->Data(), out->Size());
  }

  CCurlWorkshop m_workshop;
};

TEST_F(CurlWorkshopTest, RedirectReportsEachStatusAndKeepsOnlyTheFinalHeaders) {
  TestHttpServer server([](const TestRequest& request, TestConnection& c) {
    if (request.target == "/old") {
      c.Respond(302, "moved along", "Location: /new\r\nX-Hop: 1\r\n");
    } else {
      c.Respond(200, "final", "X-Final: yes\r\n");
    }
  });
  RecordingListener listener;
  CRefPtr<CCurlHttp> transfer = MakeTransfer(&listener, server.NarrowUrl("/old"));
  ASSERT_TRUE(m_workshop.AddRequest(transfer));
  ASSERT_TRUE(PumpUntil([&] { return listener.Has('D'); }));

  EXPECT_EQ(listener.Values('A').size(), 1u);
  EXPECT_EQ(listener.Values('H'), (std::vector<int>{302, 200}));
  EXPECT_EQ(listener.Values('D'), std::vector<int>{CURLE_OK});
  EXPECT_EQ(Body(transfer), "final");
  EXPECT_EQ(transfer->GetStatus(), 200);
  // The redirect's Content-Length (11) must not stand for the final body.
  EXPECT_EQ(transfer->GetHeader(u"Content-Length"), u"5");
  EXPECT_EQ(transfer->GetHeader(u"X-Hop"), u"");
  EXPECT_EQ(transfer->GetHeader(u"x-final"), u"yes");
}

TEST_F(CurlWorkshopTest, HeaderLinesAreTrimmedAndOddLinesIgnored) {
  TestHttpServer server([](const TestRequest&, TestConnection& c) {
    c.Respond(200, "", "X-Spaced:   some value  \r\nX-Empty:\r\n:no-name\r\nX-Twice: 1\r\nX-Twice: 2\r\n");
  });
  RecordingListener listener;
  CRefPtr<CCurlHttp> transfer = MakeTransfer(&listener, server.NarrowUrl("/"));
  ASSERT_TRUE(m_workshop.AddRequest(transfer));
  ASSERT_TRUE(PumpUntil([&] { return listener.Has('D'); }));

  const ProtoValue headers = transfer->GetHeaders();
  EXPECT_EQ(headers[u"X-Spaced"].string(), u"some value");
  EXPECT_TRUE(headers.has_member(u"X-Empty"));
  EXPECT_EQ(headers[u"X-Empty"].string(), u"");
  EXPECT_EQ(headers[u"X-Twice"].string(), u"2");
  EXPECT_FALSE(headers.has_member(u""));
  EXPECT_FALSE(headers.has_member(u"HTTP/1.1 200 OK"));
}

TEST_F(CurlWorkshopTest, ErrorStatusRefusesTheBody) {
  TestHttpServer server([](const TestRequest&, TestConnection& c) { c.Respond(404, "not here", "X-A: 1\r\n"); });
  RecordingListener listener;
  CRefPtr<CCurlHttp> transfer = MakeTransfer(&listener, server.NarrowUrl("/"));
  ASSERT_TRUE(m_workshop.AddRequest(transfer));
  ASSERT_TRUE(PumpUntil([&] { return listener.Has('D'); }));

  const std::vector<int> headers = listener.Values('H');
  ASSERT_FALSE(headers.empty());
  for (int status : headers) EXPECT_EQ(status, 404);
  EXPECT_EQ(listener.Values('D'), std::vector<int>{CURLE_WRITE_ERROR});
  EXPECT_EQ(Body(transfer), "");
}

TEST_F(CurlWorkshopTest, DisabledTransferIsDetachedWithoutDone) {
  TestHttpServer server([&](const TestRequest&, TestConnection& c) {
    server.WaitAtGate();
    c.Respond(200, "late");
  });
  RecordingListener listener;
  CRefPtr<CCurlHttp> transfer = MakeTransfer(&listener, server.NarrowUrl("/"));
  ASSERT_TRUE(m_workshop.AddRequest(transfer));
  ASSERT_TRUE(server.WaitForRequests(1));
  transfer->Disable();
  ASSERT_TRUE(m_workshop.RemoveRequest(transfer));
  ASSERT_TRUE(PumpUntil([&] { return listener.Has('R'); }));
  server.OpenGate();
  EXPECT_FALSE(listener.Has('D'));
  EXPECT_EQ(transfer->GetEasyHandle(), nullptr);
}

// The worker holds a transfer's lock for a whole pass: the pass must report
// the progress it saw and let go, so a stop from this thread neither waits
// for ever nor lets a later piece of the body in.
TEST_F(CurlWorkshopTest, PassReportsProgressAndReleasesTheTransferForDisable) {
  TestHttpServer server([&](const TestRequest&, TestConnection& c) {
    c.Send("HTTP/1.1 200 OK\r\nContent-Length: 20\r\nConnection: close\r\n\r\n0123456789");
    server.WaitAtGate();
    c.Send("abcdefghij");
  });
  RecordingListener listener;
  CRefPtr<CCurlHttp> transfer = MakeTransfer(&listener, server.NarrowUrl("/"));
  transfer->SetProgressReporting(true);
  auto reported = [&] {
    int sum = 0;
    for (int bytes : listener.Values('P')) sum += bytes;
    return sum;
  };
  ASSERT_TRUE(m_workshop.AddRequest(transfer));
  ASSERT_TRUE(PumpUntil([&] { return reported() == 10; }));
  EXPECT_EQ(Body(transfer), "0123456789");

  transfer->Disable();
  server.OpenGate();
  ASSERT_TRUE(m_workshop.RemoveRequest(transfer));
  ASSERT_TRUE(PumpUntil([&] { return listener.Has('R') || listener.Has('D'); }));
  EXPECT_EQ(Body(transfer), "");  // closed by Disable, and nothing written since
  EXPECT_EQ(reported(), 10);
}

TEST_F(CurlWorkshopTest, WithoutMultiHandleNothingIsQueued) {
  CCurlWorkshop idle;  // never initialised
  RecordingListener listener;
  CRefPtr<CCurlHttp> transfer(new CCurlHttp(&listener));
  EXPECT_FALSE(idle.AddRequest(transfer));
  EXPECT_FALSE(idle.RemoveRequest(transfer));
}

TEST_F(CurlWorkshopTest, EventsForADestroyedListenerAreDropped) {
  TestHttpServer server([](const TestRequest&, TestConnection& c) { c.Respond(200, "body"); });
  auto listener = std::make_unique<RecordingListener>();
  CRefPtr<CCurlHttp> transfer = MakeTransfer(listener.get(), server.NarrowUrl("/"));
  ASSERT_TRUE(m_workshop.AddRequest(transfer));
  ASSERT_TRUE(server.WaitForRequests(1));
  listener.reset();  // its events are queued or about to be
  // Another transfer's done event arrives after the dropped ones.
  RecordingListener marker;
  CRefPtr<CCurlHttp> second = MakeTransfer(&marker, server.NarrowUrl("/"));
  ASSERT_TRUE(m_workshop.AddRequest(second));
  EXPECT_TRUE(PumpUntil([&] { return marker.Has('D'); }));
}

}  // namespace

TEST_F(CurlWorkshopTest, RequestsAddedWhileTheWorkerSleepsIdleAreServed) {
  TestHttpServer server([](const TestRequest& request, TestConnection& c) { c.Respond(200, request.target, ""); });
  // Each request finds the worker asleep with nothing running: it waits on
  // its wake-up alone then, with no time limit to fall back on.
  for (const char* path : {"/first", "/second", "/third"}) {
    RecordingListener listener;
    CRefPtr<CCurlHttp> transfer = MakeTransfer(&listener, server.NarrowUrl(path));
    ASSERT_TRUE(m_workshop.AddRequest(transfer));
    ASSERT_TRUE(PumpUntil([&] { return listener.Has('D'); })) << path;
    EXPECT_EQ(Body(transfer), path);
  }
}
