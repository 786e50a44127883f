/*
 * Checks how NetLog posts log lines over HTTP, retries and flushes, against a small server on the
 * loopback interface. LogServer handles one connection at a time on its own thread, keeps each
 * body under a lock and answers with a scripted status; the tests wait for a number of bodies and
 * then compare them. NetLog is a singleton, so the fixture stops it and clears the account after
 * each test. The last test installs a sender function and needs no server.
 */
#include "utilon/NetLog.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// A loopback HTTP server that answers each request with the next status of
// its script (the last one repeats) and keeps the bodies.
class LogServer {
 public:
  // The script needs at least one status, because Serve picks its entry with size() - 1.
  explicit LogServer(std::vector<int> statuses) : m_statuses(std::move(statuses)) {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    // The port stays 0, so the system picks a free one, which getsockname reads back below.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(m_fd, 16);
    socklen_t size = sizeof address;
    ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &size);
    m_port = ntohs(address.sin_port);
    // The thread starts last, once the socket listens and the port is known.
    m_thread = std::thread([this] { Serve(); });
  }
  // Shutting down the listening socket makes a blocked accept4 fail; Serve then returns and the
  // join can finish.
  ~LogServer() {
    ::shutdown(m_fd, SHUT_RDWR);
    ::close(m_fd);
    m_thread.join();
  }
  std::u16string Url() const {
    const std::string url = "http://127.0.0.1:" + std::to_string(m_port) + "/log";
    // Widening byte by byte is enough because the address is plain ASCII.
    return std::u16string(url.begin(), url.end());
  }
  // The count is of all requests since the server started, so it returns at once if that many are
  // in already. Gives false after ten seconds.
  bool WaitFor(std::size_t count) {
    std::unique_lock<std::mutex> hold(m_lock);
    return m_changed.wait_for(hold, std::chrono::seconds(10), [&] { return m_bodies.size() >= count; });
  }
  // Returns a copy made under the lock, which the caller can read while Serve adds more.
  std::vector<std::string> Bodies() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_bodies;
  }

 private:
  void Serve() {
    for (;;) {
      const int client = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) return;
      std::string request;
      char buffer[4096];
      std::size_t headerEnd = std::string::npos;
      std::size_t length = 0;
      // A request may arrive in pieces, so it is read until the headers and the announced body are
      // complete. With the blank line found at 120 and a length of 50, that is 120 + 4 + 50 = 174
      // bytes.
      for (;;) {
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        request.append(buffer, static_cast<std::size_t>(n));
        // The length is parsed once, when the end of the headers first shows up. The 16 skips
        // "Content-Length: "; without that header the length stays 0.
        if (headerEnd == std::string::npos && (headerEnd = request.find("\r\n\r\n")) != std::string::npos) {
          const std::size_t at = request.find("Content-Length: ");
          if (at != std::string::npos) length = std::stoul(request.substr(at + 16));
        }
        if (headerEnd != std::string::npos && request.size() >= headerEnd + 4 + length) break;
      }
      int status;
      {
        std::lock_guard<std::mutex> hold(m_lock);
        // The number of bodies so far is this request's index. With {500, 200} the first gets 500,
        // the second 200, and the third min(2, 1) = 1, again 200.
        status = m_statuses[std::min(m_bodies.size(), m_statuses.size() - 1)];
        // A connection that ends before its headers do still counts as a request, with an empty
        // body.
        m_bodies.push_back(headerEnd == std::string::npos ? "" : request.substr(headerEnd + 4));
      }
      const std::string answer = "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      ::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
      ::close(client);
      m_changed.notify_all();
    }
  }

  std::vector<int> m_statuses;
  int m_fd = -1;
  int m_port = 0;
  std::thread m_thread;
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<std::string> m_bodies;
};

class UtilonNetLogTest : public ::testing::Test {
 protected:
  void TearDown() override {
    NetLog::Instance().doUnInit();
    NetLog::Instance().SetAccount(u"");
  }
};

TEST_F(UtilonNetLogTest, PostsLinesWithTheAccountAndRetriesAFailure) {
  // The first post fails with 500, so the second body has to be the retry.
  LogServer server({500, 200});
  NetLog& log = NetLog::Instance();
  ASSERT_TRUE(log.doInit(server.Url(), u"1.2.3", u"LDX", u""));
  log.SetAccount(u"player@example");
  log.Log(6, -7, u"网页加载失败 %s", u"http://x/news");
  ASSERT_TRUE(server.WaitFor(2));
  const std::vector<std::string> bodies = server.Bodies();
  EXPECT_EQ(bodies[0], bodies[1]) << "the same lines again";
  EXPECT_NE(bodies[1].find("product=LDX"), std::string::npos);
  EXPECT_NE(bodies[1].find("version=1.2.3"), std::string::npos);
  EXPECT_NE(bodies[1].find("account=player%40example"), std::string::npos);
  // "6 -7 网页加载失败 http://x/news", URL-encoded.
  EXPECT_NE(bodies[1].find("log=6%20-7%20%E7%BD%91"), std::string::npos) << bodies[1];
  EXPECT_NE(bodies[1].find("http%3A%2F%2Fx%2Fnews"), std::string::npos);
}

TEST_F(UtilonNetLogTest, GivesUpAfterAFewAttemptsAndFlushesOnUnInit) {
  LogServer server({503});
  NetLog& log = NetLog::Instance();
  ASSERT_TRUE(log.doInit(server.Url(), u"1", u"IM", u""));
  log.Log(1, 2, u"登录失败");
  // The single 503 repeats, so these three bodies are the same line tried three times.
  ASSERT_TRUE(server.WaitFor(3));
  log.AppendLog(u"pending line");
  log.doUnInit();  // sends what AppendLog gathered before it stops
  const std::vector<std::string> bodies = server.Bodies();
  ASSERT_GE(bodies.size(), 4u);
  EXPECT_EQ(bodies[0], bodies[2]);
  // The fourth body is already the appended line, so the first line was given up after three
  // attempts.
  EXPECT_NE(bodies[3].find("pending%20line"), std::string::npos);
  // The server refused the appended line too, yet nothing stays queued after doUnInit.
  EXPECT_EQ(log.PendingForTesting(), 0u);
}

TEST_F(UtilonNetLogTest, OnlyWebAddressesAreUsed) {
  NetLog& log = NetLog::Instance();
  for (const char16_t* url : {u"", u"file:///etc/passwd", u"ftp://127.0.0.1/log", u"gopher://x"}) {
    EXPECT_FALSE(log.doInit(url, u"1", u"IM", u""));
  }
  log.Log(1, 1, u"dropped");  // nowhere to go: no crash, no growth
  log.doUnInit();
}

TEST_F(UtilonNetLogTest, AppendedLinesGoToTheInstalledSenderOnce) {
  std::vector<std::u16string> sent;
  NetLog& log = NetLog::Instance();
  log.SetSender([&](const std::vector<std::u16string>& lines) { sent.insert(sent.end(), lines.begin(), lines.end()); });
  log.AppendLog(u"a");
  log.AppendLog(u"b");
  // Returns how many lines were handed over; the second call finds the list emptied and gives 0.
  EXPECT_EQ(log.SendAppendLog(), 2);
  EXPECT_EQ(log.SendAppendLog(), 0);
  // A line from Log reaches the sender without SendAppendLog, its two numbers put before the
  // formatted text.
  log.Log(3, 4, u"x%d", 5);
  EXPECT_EQ(sent, (std::vector<std::u16string>{u"a", u"b", u"3 4 x5"}));
  // The sender holds a reference to the local list, so it must be taken out before the test ends.
  log.SetSender(nullptr);
}

}  // namespace
