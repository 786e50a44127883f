/*
 * Accepts loopback connections on one background thread and hands each to its own worker, which
 * reads a single request, records it and lets the test's handler write the answer. One mutex
 * guards the recorded requests, the gate passes, the worker list and the open sockets. One
 * condition variable signals both new requests and new passes. Destruction stops accepting first,
 * then releases and joins the workers.
 */
#include "TestHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

namespace {

// Limits each wait for more bytes, not the whole request, so a slow but steady sender is still
// served.
constexpr int kReadTimeoutMs = 5000;

// Reads until `terminator` has arrived; false on time-out or close.
bool ReadUntil(int fd, std::string& buffer, const std::string& terminator) {
  // A chunk may run past the terminator. The surplus stays in `buffer`, where Serve finds the
  // start of the body.
  while (buffer.find(terminator) == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, kReadTimeoutMs) <= 0) return false;
    char chunk[4096];
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
  return true;
}

bool ReadAtLeast(int fd, std::string& buffer, std::size_t size) {
  while (buffer.size() < size) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, kReadTimeoutMs) <= 0) return false;
    char chunk[4096];
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
  return true;
}

std::string Lower(std::string text) {
  // The unsigned char parameter matters: std::tolower is undefined for negative char values.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

std::string Trim(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

std::string StatusText(int status) {
  switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 206: return "Partial Content";
    case 302: return "Found";
    case 404: return "Not Found";
    case 416: return "Range Not Satisfiable";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

bool TestConnection::Send(const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL turns a write to a closed peer into a failed send instead of a SIGPIPE that
    // would end the test process.
    const ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// Each line in `extraHeaders` must end with its own CRLF, because the blank line that ends the
// head follows it directly.
bool TestConnection::Respond(int status, const std::string& body, const std::string& extraHeaders) {
  return Send("HTTP/1.1 " + std::to_string(status) + " " + StatusText(status) +
              "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n" + extraHeaders +
              "\r\n" + body);
}

TestHttpServer::TestHttpServer(Handler handler) : m_handler(std::move(handler)) {
  m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port; getsockname reads it back below.
  address.sin_port = 0;
  ::bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::listen(m_listenFd, 64);
  socklen_t length = sizeof address;
  ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length);
  m_port = ntohs(address.sin_port);
  m_acceptThread = std::thread([this] { AcceptLoop(); });
}

TestHttpServer::~TestHttpServer() {
  m_stopping = true;
  // Once this thread is joined no worker can be added, so the swap below catches all of them.
  m_acceptThread.join();
  ::close(m_listenFd);
  std::vector<std::thread> workers;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    m_gatePasses = 1 << 20;  // let held answers go
    // Wakes workers blocked on a read at once. The descriptors are only shut down here, since
    // Serve closes its own.
    for (int fd : m_openFds) ::shutdown(fd, SHUT_RDWR);
    workers.swap(m_workers);
  }
  m_changed.notify_all();
  // Joined without the lock, which Serve needs for its last step.
  for (std::thread& worker : workers) worker.join();
}

std::string TestHttpServer::NarrowUrl(const std::string& target) const {
  return "http://127.0.0.1:" + std::to_string(m_port) + target;
}

std::u16string TestHttpServer::Url(const std::string& target) const {
  const std::string narrow = NarrowUrl(target);
  return std::u16string(narrow.begin(), narrow.end());
}

std::vector<TestRequest> TestHttpServer::Requests() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_requests;
}

int TestHttpServer::RequestCount() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return static_cast<int>(m_requests.size());
}

bool TestHttpServer::WaitForRequests(int count, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> hold(m_lock);
  return m_changed.wait_for(hold, timeout, [&] { return static_cast<int>(m_requests.size()) >= count; });
}

bool TestHttpServer::WaitAtGate(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> hold(m_lock);
  if (!m_changed.wait_for(hold, timeout, [&] { return m_gatePasses > 0; })) return false;
  // Passes are counted, so OpenGate(2) called early still lets two later waiters through.
  --m_gatePasses;
  return true;
}

void TestHttpServer::OpenGate(int passes) {
  {
    std::lock_guard<std::mutex> hold(m_lock);
    m_gatePasses += passes;
  }
  // Waiters for requests share this condition variable, so waking just one could wake the wrong
  // one.
  m_changed.notify_all();
}

void TestHttpServer::AcceptLoop() {
  while (!m_stopping) {
    pollfd p{m_listenFd, POLLIN, 0};
    // The 20 ms limit lets the loop notice m_stopping when nobody connects.
    if (::poll(&p, 1, 20) <= 0) continue;
    const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Held until both lists are updated, so a fast worker cannot remove its descriptor before it
    // is listed.
    std::lock_guard<std::mutex> hold(m_lock);
    m_openFds.push_back(fd);
    m_workers.emplace_back([this, fd] { Serve(fd); });
  }
}

void TestHttpServer::Serve(int fd) {
  std::string buffer;
  TestConnection connection(fd);
  if (ReadUntil(fd, buffer, "\r\n\r\n")) {
    TestRequest request;
    const std::size_t headEnd = buffer.find("\r\n\r\n");
    const std::string head = buffer.substr(0, headEnd);
    buffer.erase(0, headEnd + 4);
    std::size_t lineEnd = head.find("\r\n");
    const std::string requestLine = head.substr(0, lineEnd);
    const std::size_t space1 = requestLine.find(' ');
    const std::size_t space2 = requestLine.find(' ', space1 + 1);
    request.method = requestLine.substr(0, space1);
    // For "GET /a HTTP/1.1" the spaces are at 3 and 6, giving two characters from 4: "/a".
    request.target = requestLine.substr(space1 + 1, space2 - space1 - 1);
    // `lineEnd` is the CRLF before the next header. The last header has none after it, so `next`
    // becomes npos and ends the loop. A repeated name keeps its last value.
    while (lineEnd != std::string::npos) {
      const std::size_t next = head.find("\r\n", lineEnd + 2);
      const std::string line = head.substr(lineEnd + 2, next == std::string::npos ? std::string::npos : next - lineEnd - 2);
      const std::size_t colon = line.find(':');
      if (colon != std::string::npos) request.headers[Lower(line.substr(0, colon))] = Trim(line.substr(colon + 1));
      lineEnd = next;
    }
    const std::string lengthText = request.Header("content-length");
    const std::size_t length = lengthText.empty() ? 0 : std::stoul(lengthText);
    // Sent before waiting for the body, because the client may hold it back until this arrives.
    if (length > 0 && m_autoContinue && Lower(request.Header("expect")) == "100-continue") {
      connection.Send("HTTP/1.1 100 Continue\r\n\r\n");
    }
    bool complete = length == 0 || ReadAtLeast(fd, buffer, length);
    if (complete) {
      request.body = buffer.substr(0, length);
      {
        std::lock_guard<std::mutex> hold(m_lock);
        // Recorded before the handler runs, so WaitForRequests can return while the answer is
        // still held at the gate. A request with a truncated body is not recorded.
        m_requests.push_back(request);
      }
      m_changed.notify_all();
      m_handler(request, connection);
    }
  }
  std::lock_guard<std::mutex> hold(m_lock);
  // Unlisted and closed under one lock, so the destructor cannot shut down a descriptor number
  // that has been reused.
  m_openFds.erase(std::remove(m_openFds.begin(), m_openFds.end(), fd), m_openFds.end());
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
}
