/*
 * Delivers log lines in batches, either to a Sender set by the program or by HTTP POST from one
 * worker thread. Lines may be gathered first and sent together, or queued at once. One lock guards
 * settings and queues, and one condition signals both new work and finished posts. doInit has to
 * supply a web address before lines can be queued for posting; doUnInit sends what was gathered,
 * waits briefly and stops the worker.
 */
#include "utilon/NetLog.h"

#include <curl/curl.h>

#include <chrono>
#include <utility>

#include "platform/Format.h"
#include "platform/Text.h"

template class CSingleton<NetLog>;

namespace {

constexpr std::size_t kMaxPending = 1000;  // AppendLog lines waiting
constexpr std::size_t kMaxBatches = 100;   // posts waiting
constexpr int kMaxAttempts = 3;
constexpr auto kRetryPause = std::chrono::milliseconds(500);
constexpr auto kFlushWait = std::chrono::seconds(3);

bool IsWebAddress(const std::string& url) {
  return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
}

std::string Escape(CURL* curl, const std::u16string& text) {
  const std::string utf8 = platform::WideToUtf8(text);
  // The escaped text belongs to curl and must go back through curl_free, which accepts null.
  char* escaped = curl_easy_escape(curl, utf8.data(), static_cast<int>(utf8.size()));
  std::string out = escaped ? escaped : "";
  curl_free(escaped);
  return out;
}

// Claims the whole reply as handled; a smaller count would make curl abort, and without this
// function it would print the reply.
std::size_t Discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

}  // namespace

NetLog::~NetLog() { StopWorker(false); }

bool NetLog::doInit(const std::u16string& url, const std::u16string& version, const std::u16string& product,
                    const std::u16string& text) {
  const std::string address = platform::WideToUtf8(url);
  std::lock_guard<std::mutex> hold(m_lock);
  m_version = version;
  m_product = product;
  m_text = text;
  // An empty address means posting is off, and Queue then drops its lines.
  m_url = IsWebAddress(address) ? address : std::string();
  if (m_url.empty()) return false;
  // Reset so that posting can start again after doUnInit, which has joined the old thread.
  m_stopping = false;
  if (!m_worker.joinable()) m_worker = std::thread(&NetLog::Work, this);
  return true;
}

void NetLog::SetAccount(const std::u16string& account) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_account = account;
}

void NetLog::Log(int type, int code, const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  const std::u16string message = format ? platform::FormatVW(format, args) : std::u16string();
  va_end(args);
  Queue({platform::FormatW(u"%d %d %s", type, code, message.c_str())});
}

void NetLog::AppendLog(const std::u16string& line) {
  std::lock_guard<std::mutex> hold(m_lock);
  // Bounded: an unreachable log server must not grow the process.
  if (m_pending.size() >= kMaxPending) m_pending.erase(m_pending.begin());
  m_pending.push_back(line);
}

int NetLog::SendAppendLog() {
  std::vector<std::u16string> lines;
  Sender sender;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    // Sender and lines are taken under the lock but used outside it, so a sender may itself call
    // AppendLog without a deadlock.
    lines.swap(m_pending);
    sender = m_sender;
  }
  const int count = static_cast<int>(lines.size());
  if (lines.empty()) return 0;
  if (sender) {
    sender(lines);
  } else {
    Queue(std::move(lines));
  }
  // Counts lines handed on, not lines delivered; Queue may still drop them.
  return count;
}

void NetLog::SetSender(Sender sender) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_sender = std::move(sender);
}

std::size_t NetLog::PendingForTesting() {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_pending.size();
}

void NetLog::Queue(std::vector<std::u16string> lines) {
  Sender sender;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    sender = m_sender;
    if (!sender) {
      if (m_url.empty()) return;  // not sending: nothing to keep them for
      // When full, the oldest batch makes room for the new one.
      if (m_batches.size() >= kMaxBatches) m_batches.pop_front();
      m_batches.push_back({std::move(lines), 0});
    }
  }
  if (sender) {
    sender(lines);
    return;
  }
  // Wakes all waiters, because the worker and a flushing StopWorker share this condition.
  m_wake.notify_all();
}

void NetLog::doUnInit() {
  SendAppendLog();
  StopWorker(true);
}

void NetLog::StopWorker(bool flush) {
  {
    std::unique_lock<std::mutex> hold(m_lock);
    // A batch being posted has already left the queue, so m_posting must be checked as well. After
    // three seconds the rest is given up.
    if (flush) m_wake.wait_for(hold, kFlushWait, [&] { return m_batches.empty() && !m_posting; });
    m_stopping = true;
    m_batches.clear();
  }
  m_wake.notify_all();
  // The lock is free here because the worker takes it again after a post; a request under way can
  // delay this join.
  if (m_worker.joinable()) m_worker.join();
  std::lock_guard<std::mutex> hold(m_lock);
  m_url.clear();
}

void NetLog::Work() {
  std::unique_lock<std::mutex> hold(m_lock);
  for (;;) {
    m_wake.wait(hold, [&] { return m_stopping || !m_batches.empty(); });
    if (m_stopping) return;
    Batch batch = std::move(m_batches.front());
    m_batches.pop_front();
    m_posting = true;
    // Post takes the same lock for the settings, so holding it here would deadlock; it would also
    // block logging during the request.
    hold.unlock();
    const bool sent = Post(batch);
    hold.lock();
    m_posting = false;
    // The first failure waits 500 ms, the second 1000 ms, and the third drops the batch. It
    // returns to the front to keep the order of sending.
    if (!sent && ++batch.attempts < kMaxAttempts && !m_stopping) {
      const auto pause = kRetryPause * batch.attempts;
      m_batches.push_front(std::move(batch));
      // A pause before the retry; doUnInit cuts it short.
      m_wake.wait_for(hold, pause, [&] { return m_stopping; });
    }
    // Lets a flushing StopWorker check again whether everything is out.
    m_wake.notify_all();
  }
}

bool NetLog::Post(const Batch& batch) {
  std::string url;
  std::u16string version, product, text, account;
  {
    // The settings are copied so that the request runs without the lock and doInit may change them
    // meanwhile.
    std::lock_guard<std::mutex> hold(m_lock);
    url = m_url;
    version = m_version;
    product = m_product;
    text = m_text;
    account = m_account;
  }
  if (url.empty()) return false;
  CURL* curl = curl_easy_init();
  if (!curl) return false;
  std::u16string lines;
  for (const std::u16string& line : batch.lines) lines += line + u"\n";
  const std::string body = "product=" + Escape(curl, product) + "&version=" + Escape(curl, version) +
                           "&account=" + Escape(curl, account) + "&text=" + Escape(curl, text) +
                           "&log=" + Escape(curl, lines);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // curl keeps this pointer without copying the text, so body must live until the transfer ends.
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 5L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
  // Keeps curl from using signals for timeouts, which is needed off the main thread.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Discard);
  const CURLcode result = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  // An HTTP error such as 500 still gives CURLE_OK, so the status decides too.
  return result == CURLE_OK && status >= 200 && status < 300;
}
