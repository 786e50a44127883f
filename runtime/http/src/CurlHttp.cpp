/*
 * Handles the data side of a transfer: libcurl's callbacks pass header lines, body chunks and
 * upload requests to the transfer, which parses them, moves bytes through its streams and posts
 * events. The first callback of a pass takes the transfer's lock and keeps it until
 * EndCallbackPass, so the thread that drives libcurl must call that after each pass. Disable takes
 * the same lock, which keeps the streams from being closed under a running callback from another
 * thread. Listeners are reached through a shared guard that is emptied when they die.
 */
#include "runtime/http/CurlHttp.h"

#include <cerrno>
#include <exception>
#include <vector>

#include "platform/Time.h"
#include "runtime/CodeConversion.h"
#include "runtime/FileEx.h"
#include "CurlEvents.h"
#include "HttpLog.h"

namespace {

// Progress events are limited to one per transfer per this many ms, so small
// body chunks do not flood the user-interface thread.
constexpr std::uint32_t kProgressIntervalMs = 100;
// At most this much of a refused error body goes to the log.
constexpr std::size_t kLoggedErrorBodyBytes = 1000;

char16_t AsciiLower(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c; }

// The transfers whose callback lock this thread's current pass holds.
thread_local std::vector<CRefPtr<CCurlBase>> t_heldForPass;

bool EqualsIgnoringAsciiCase(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

}  // namespace

// ---- CurlListener ----

CurlListener::CurlListener() : m_guard(std::make_shared<CurlListener*>(this)) {}

// The guard was handed to transfers when they were built; the null stored here tells them that the
// listener is gone.
CurlListener::~CurlListener() { *m_guard = nullptr; }

// ---- CCurlBase ----

CCurlBase::CCurlBase(CurlListener* listener) {
  if (listener) m_listener = listener->GetGuard();
}

// The workshop cleans up the handle of a running transfer itself and then sets it to null, so only
// a handle still left here is freed.
CCurlBase::~CCurlBase() {
  if (m_easy) curl_easy_cleanup(m_easy);
}

void CCurlBase::Disable() {
  // std::mutex is not recursive: locking it again on the thread that already holds it would be
  // undefined behaviour.
  if (IsHeldByThisThread()) {  // the worker's own pass: the lock is ours already
    m_enabled.store(false, std::memory_order_release);
    CloseStreams();
    return;
  }
  // Waits until the worker's current pass is over. A callback that gets the lock afterwards sees
  // the cleared flag and never reaches the closed streams.
  std::lock_guard<std::mutex> hold(m_callbackLock);
  m_enabled.store(false, std::memory_order_release);
  CloseStreams();
}

bool CCurlBase::IsHeldByThisThread() const {
  for (const CRefPtr<CCurlBase>& held : t_heldForPass) {
    if (held.get() == this) return true;
  }
  return false;
}

// Takes the lock on the first callback of a pass; later callbacks in that pass find the flag set
// and return at once. The list entry is made before locking because emplace_back can throw, and a
// lock missing from the list would never be released by EndCallbackPass. The entry also keeps the
// transfer alive until then.
bool CCurlBase::HoldForPass() {
  if (m_heldForPass) return true;
  try {
    t_heldForPass.emplace_back(this);
  } catch (const std::exception&) {
    return false;
  }
  m_callbackLock.lock();
  m_heldForPass = true;
  return true;
}

// Must run on the thread that ran the callbacks: the list is thread-local, and a mutex may be
// unlocked only by its owner. However many chunks a pass brought, it posts at most one progress
// event per transfer.
void CCurlBase::EndCallbackPass() {
  if (t_heldForPass.empty()) return;
  bool haveNow = false;
  std::uint32_t now = 0;
  for (CRefPtr<CCurlBase>& transfer : t_heldForPass) {
    if (transfer->m_bodyInPass && transfer->m_progressReporting && transfer->IsEnabled()) {
      if (!haveNow) {
        now = GetTickCount();
        haveNow = true;
      }
      // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x60 it
      // gives 0x70, or 112 ms, which is over 100, so the event is posted. When too little time has
      // passed, the bytes stay counted for a later report.
      if (static_cast<std::uint32_t>(now - transfer->m_lastReportTick) > kProgressIntervalMs) {
        transfer->m_lastReportTick = now;
        curl_events::PostProgress(transfer, static_cast<unsigned int>(transfer->m_bytesSinceReport));
        transfer->m_bytesSinceReport = 0;
      }
    }
    transfer->m_bodyInPass = false;
    transfer->m_heldForPass = false;
    transfer->m_callbackLock.unlock();
  }
  // The references go only after the unlocking, since dropping the last one destroys the transfer
  // and its mutex.
  t_heldForPass.clear();
}

// ---- CCurlHttp ----

CCurlHttp::CCurlHttp(CurlListener* listener) : CCurlBase(listener) {}

CCurlHttp::~CCurlHttp() {
  CloseStreams();
  delete m_output;
  delete m_input;
}

// Clears what an earlier attempt left but keeps the streams and the resume flag. The unread status
// makes the next header line begin a response even if it does not start with "HTTP/".
void CCurlHttp::ResetForAttempt() {
  std::lock_guard<std::mutex> hold(CallbackLock());
  m_uploadTotal = 0;
  m_uploaded = 0;
  m_status = kStatusUnread;
  m_headers = ProtoValue(ProtoValue::ObjectType);
}

// Takes ownership and deletes the previous stream. No lock is taken, so streams must be set before
// the transfer is handed to the workshop.
void CCurlHttp::SetOutputStream(OBaseStream* stream) {
  if (stream == m_output) return;
  delete m_output;
  m_output = stream;
}

void CCurlHttp::SetInputStream(IBaseStream* stream) {
  if (stream == m_input) return;
  delete m_input;
  m_input = stream;
}

void CCurlHttp::CloseStreams() {
  if (m_output) m_output->Close();
  if (m_input) m_input->Close();
}

ProtoValue CCurlHttp::GetHeaders() const {
  std::lock_guard<std::mutex> hold(CallbackLock());
  return m_headers;
}

// Names are stored as the server spelled them, hence the scan ignoring case. An absent header and
// an empty one both give an empty string.
std::u16string CCurlHttp::GetHeader(const std::u16string& name) const {
  std::lock_guard<std::mutex> hold(CallbackLock());
  for (auto it = m_headers.begin(); it != m_headers.end(); ++it) {
    if (EqualsIgnoringAsciiCase(it.key(), name)) return it->string();
  }
  return std::u16string();
}

// A new response begins (its status line, or the first line ever): its
// status replaces the previous one, so a "100 Continue" or a redirect never
// stands for the final answer, and its headers replace the previous ones.
void CCurlHttp::StartResponse() {
  m_headers = ProtoValue(ProtoValue::ObjectType);
  long code = 0;
  CURL* easy = GetEasyHandle();
  const CURLcode query = easy ? curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code) : CURLE_BAD_FUNCTION_ARGUMENT;
  // A failed query gives status 0, which the range checks treat as an error answer.
  const int status = query == CURLE_OK ? static_cast<int>(code) : 0;
  m_status = status;
  if (query != CURLE_OK || status < 100 || status > 399) {
    HTTP_LOG(ConsoleLogger, 2, u"CCurlHttp::OnRecieveHeader HTTP error code:%d httpcode:%d ", static_cast<int>(query),
             status);
    HTTP_LOG(FileLogger, 2, u"CCurlHttp::OnRecieveHeader HTTP error code:%d httpcode:%d ", static_cast<int>(query),
             status);
  }
  if (status == 200 && m_resume) {
    // The server ignored the range and sends the whole file: start it over.
    HTTP_LOG(FileLogger, 0, u"httpcode==200 不支持断点续传，清空文件");
    // The status line comes before the body, so the old content is gone before the first new byte
    // is written.
    if (m_output) m_output->Reset();
  }
}

void CCurlHttp::StoreHeaderLine(const std::string& line) {
  // Only the first colon splits the line, so a value may contain colons itself. A header repeated
  // with the same spelling replaces the earlier value.
  const std::size_t colon = line.find(':');
  if (colon == std::string::npos || colon == 0) return;
  std::u16string name = CodeConversion::s2t(line.substr(0, colon));
  std::u16string value = CodeConversion::s2t(line.substr(colon + 1));
  CodeConversion::trim(name);
  CodeConversion::trim(value);
  m_headers[name] = value;
}

// For a 200 answer the status line starts the response, the following lines are stored and the
// blank line posts the status once. For a 404 nothing is stored and the status is posted for each
// line. The full length is returned even then; the body callback is what refuses an error answer.
std::size_t CCurlHttp::OnRecieveHeader(const char* data, std::size_t length) {
  const std::string line(data, length);
  const bool statusLine = line.rfind("HTTP/", 0) == 0;
  if (statusLine || GetStatus() == kStatusUnread) StartResponse();
  const int status = GetStatus();
  const bool blank = line == "\r\n" || line == "\n";
  if (status >= 100 && status <= 399) {
    if (blank) {
      // Interim 1xx answers are not reported: the final answer follows.
      if (status >= 200) curl_events::PostHeader(this, status);
    } else if (!statusLine) {
      StoreHeaderLine(line);
    }
  } else {
    curl_events::PostHeader(this, status);
  }
  return length;
}

// Returning fewer bytes than were offered makes libcurl fail the transfer, so a short write ends
// it just as a refused one does.
std::size_t CCurlHttp::OnRecieveBody(const char* data, std::size_t length) {
  const int status = GetStatus();
  if (status > 399 || status < 100) {
    const std::string head(data, length < kLoggedErrorBodyBytes ? length : kLoggedErrorBodyBytes);
    HTTP_LOG(FileLogger, 2, u"CCurlHttp::OnRecieveBody HTTP error  httpcode:%d %s", status,
             CodeConversion::s2t(head).c_str());
    return 0;  // libcurl ends the transfer with CURLE_WRITE_ERROR
  }
  if (!m_output) return 0;
  const int written = m_output->Write(data, static_cast<int>(length));
  if (written < 0) {
    // The stream's error holds a type in the high 32 bits and the code in the low 32; only the
    // code is logged.
    const int code = static_cast<int>(m_output->GetError() & 0xFFFFFFFFu);
    HTTP_LOG(ConsoleLogger, 2, u"CCurlHttp::OnRecieveBody  Write file error %d", code);
    HTTP_LOG(FileLogger, 2, u"CCurlHttp::OnRecieveBody  Write file error %d", code);
    return 0;
  }
  return static_cast<std::size_t>(written);
}

std::size_t CCurlHttp::OnSendBody(char* buffer, std::size_t length) {
  if (!m_input || m_uploadTotal == 0 || m_uploaded >= m_uploadTotal) return 0;
  const std::uint64_t left = m_uploadTotal - m_uploaded;
  // Never supplies more than was announced: with a total of 10, 8 already sent and room for 16, it
  // asks for 2.
  const int wanted = static_cast<int>(length < left ? length : left);
  const int read = m_input->Read(buffer, wanted);
  if (read < 0) {
    HTTP_LOG(FileLogger, 2, u"CCurlHttp::OnSendBody  Read file error %d", errno);
    return 0;
  }
  m_uploaded += static_cast<std::uint64_t>(read);
  return static_cast<std::size_t>(read);
}

// ---- libcurl callbacks ----
// Exceptions must not cross into libcurl: a throwing callback refuses the
// data, which ends the transfer with an error.

std::size_t CurlHeaderCallback(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<CCurlBase*>(user);
  if (!transfer) return 0;
  // The flag is tested after the lock is taken, so Disable on another thread has either finished
  // and is seen here, or waits for the end of the pass.
  if (!transfer->HoldForPass() || !transfer->IsEnabled()) return 0;
  try {
    return transfer->OnRecieveHeader(data, size * count);
  } catch (const std::exception&) {
  } catch (const ProtoValueException&) {
  }
  return 0;
}

std::size_t CurlWriteCallback(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<CCurlBase*>(user);
  if (!transfer) return 0;
  if (!transfer->HoldForPass() || !transfer->IsEnabled()) return 0;
  std::size_t taken = 0;
  try {
    taken = transfer->OnRecieveBody(data, size * count);
  } catch (const std::exception&) {
    return 0;
  } catch (const CFileExException&) {
    return 0;
  }
  transfer->m_bytesSinceReport += taken;
  transfer->m_bodyInPass = true;  // reported, when due, at the end of the pass
  return taken;
}

std::size_t CurlReadCallback(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<CCurlBase*>(user);
  if (!transfer) return 0;
  if (!transfer->HoldForPass() || !transfer->IsEnabled()) return 0;
  std::size_t supplied = 0;
  try {
    supplied = transfer->OnSendBody(buffer, size * count);
  } catch (const std::exception&) {
    // For a read callback 0 means the end of the data, so a failure needs libcurl's abort value
    // instead.
    return CURL_READFUNC_ABORT;
  }
  if (transfer->m_progressReporting) {
    const std::uint32_t now = GetTickCount();
    if (static_cast<std::uint32_t>(now - transfer->m_lastReportTick) > kProgressIntervalMs) {
      transfer->m_lastReportTick = now;
      curl_events::PostSendProgress(CRefPtr<CCurlBase>(transfer), static_cast<unsigned int>(supplied));
    }
  }
  return supplied;
}
