#pragma once
// A scripted HTTP/1.1 server on 127.0.0.1 with an ephemeral port, for the
// HTTP layer's tests. Every connection runs on its own thread and serves one
// request: the handler writes whatever bytes the test wants (a good answer, a
// broken one, a slow one) and the connection is closed after it returns.
// A request with "Expect: 100-continue" gets "100 Continue" before its body
// is read unless the test turns that off.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct TestRequest {
  std::string method;
  std::string target;  // path and query
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;

  std::string Header(const std::string& lowerName) const {
    auto it = headers.find(lowerName);
    return it == headers.end() ? std::string() : it->second;
  }
};

class TestConnection {
 public:
  explicit TestConnection(int fd) : m_fd(fd) {}
  // False once the peer has gone.
  bool Send(const std::string& bytes);
  // A complete answer with Content-Length and "Connection: close".
  bool Respond(int status, const std::string& body, const std::string& extraHeaders = "");

 private:
  int m_fd;
};

class TestHttpServer {
 public:
  using Handler = std::function<void(const TestRequest&, TestConnection&)>;

  explicit TestHttpServer(Handler handler);
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;
  ~TestHttpServer();

  int Port() const { return m_port; }
  std::u16string Url(const std::string& target) const;
  std::string NarrowUrl(const std::string& target) const;

  std::vector<TestRequest> Requests() const;
  int RequestCount() const;
  bool WaitForRequests(int count, std::chrono::milliseconds timeout = std::chrono::seconds(5));

  // Handlers that hold their answer wait here until the test opens the gate
  // (or the server goes down); returns false after the time-out.
  bool WaitAtGate(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  void OpenGate(int passes = 1);

  void SetAutoContinue(bool on) { m_autoContinue = on; }

 private:
  void AcceptLoop();
  void Serve(int fd);

  Handler m_handler;
  int m_listenFd = -1;
  int m_port = 0;
  std::atomic<bool> m_stopping{false};
  std::atomic<bool> m_autoContinue{true};
  std::thread m_acceptThread;

  mutable std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<TestRequest> m_requests;  // guarded by m_lock
  std::vector<std::thread> m_workers;   // guarded by m_lock
  std::vector<int> m_openFds;           // guarded by m_lock
  int m_gatePasses = 0;                 // guarded by m_lock
};

// Any answer status line text for a status.
std::string StatusText(int status);
