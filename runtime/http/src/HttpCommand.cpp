/*
 * Runs HTTP requests through libcurl: the base class sets up a transfer and gives it to the
 * workshop, and the command built on it collects the answer in memory and reports it to a
 * callback. HttpGet and HttpPost only store the request and list it with the manager; Start
 * creates the transfer, and Done ends the attempt. Statuses and error codes gather in m_result
 * during an attempt, and GetError reduces them to one. Done then either lists the command again
 * for a delayed retry or calls the callback.
 */
#include "runtime/http/HttpCommand.h"

#include "platform/Format.h"
#include "platform/Time.h"
#include "runtime/CodeConversion.h"
#include "runtime/http/CurlWorkshop.h"
#include "runtime/http/HttpMgr.h"
#include "CurlEvents.h"
#include "HttpLog.h"

namespace {

constexpr long kMaxRedirects = 5;
// Addresses come from downloaded lists and ini files: nothing but HTTP(S).
constexpr char kAllowedProtocols[] = "http,https";

// These names are the keys under which Done files a stream's error in m_result. A type not listed
// gives null, and nothing is filed.
const char16_t* ErrorTypeName(int type) {
  switch (type) {
    case CHttpBase::kErrorSys: return u"sys";
    case CHttpBase::kErrorCrt: return u"crt";
    case CHttpBase::kErrorUser: return u"user";
    case CHttpBase::kErrorHttp: return u"http";
    case CHttpBase::kErrorCurl: return u"curl";
    default: return nullptr;
  }
}

// The body of a command, refused once it would pass its limit.
class LimitedBufferStream final : public OBufferStream {
 public:
  explicit LimitedBufferStream(std::size_t limit) : m_limit(limit) {}

  int Write(const void* bytes, int n) override {
    // With a limit of 10 and 8 bytes held, a chunk of 2 fits, while one of 3 is refused whole.
    if (m_limit != 0 && n > 0 && Size() + static_cast<std::size_t>(n) > m_limit) {
      // Packs the type into the high half and the code into the low half, as Done unpacks them.
      // libcurl itself reports only a write error, so this record is what tells Done the real
      // cause.
      m_error = (static_cast<std::uint64_t>(CHttpBase::kErrorCurl) << 32) | CURLE_FILESIZE_EXCEEDED;
      return -1;
    }
    return OBufferStream::Write(bytes, n);
  }

 private:
  std::size_t m_limit;  // 0: none
};

}  // namespace

// ---- CHttpBase ----

CHttpBase::CHttpBase(CCurlWorkshop* workshop, CHttpMgr* manager) : m_manager(manager), m_workshop(workshop) {}

CHttpBase::~CHttpBase() {
  if (m_running) {
    m_running = false;
    // The removal has to come before ReleaseCurl, which drops m_transfer.
    if (m_transfer && m_workshop) m_workshop->RemoveRequest(m_transfer);
  }
  ReleaseCurl();
  if (m_manager) m_manager->Remove(this);
}

// Drops only this object's reference; the worker or queued events may still hold others. Disable
// is therefore what stops the callbacks and closes the streams, and it may wait for the worker's
// current pass.
void CHttpBase::ReleaseCurl() {
  if (!m_transfer) return;
  m_transfer->Disable();
  m_transfer = nullptr;
}

bool CHttpBase::Build() {
  CCurlHttp* transfer = m_transfer.get();
  if (!transfer) return false;
  CURL* easy = transfer->GetEasyHandle();
  if (easy) {
    // A reset keeps live connections but clears the options, so every option has to be set again
    // below.
    curl_easy_reset(easy);
  } else {
    easy = curl_easy_init();
    if (!easy) return false;
    transfer->SetEasyHandle(easy);
  }
  // Zeroes the upload total, so it must come before SetUploadTotal further down.
  transfer->ResetForAttempt();

  const std::string url = CodeConversion::t2s(m_url);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);  // many threads
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, kAllowedProtocols);
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, kAllowedProtocols);
  // libcurl copies string options, so the local url, and range below, need not outlive this call.
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &CurlHeaderCallback);
  // The callbacks cast the void pointer back to CCurlBase, so exactly that type must be passed,
  // not CCurlHttp.
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, static_cast<CCurlBase*>(transfer));
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CurlWriteCallback);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, static_cast<CCurlBase*>(transfer));
  curl_easy_setopt(easy, CURLOPT_READFUNCTION, &CurlReadCallback);
  curl_easy_setopt(easy, CURLOPT_READDATA, static_cast<CCurlBase*>(transfer));
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, static_cast<long>(m_connectTimeout));
  if (m_receiveBufferSize > 0) curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, m_receiveBufferSize);
  if (m_lowSpeedLimit > 0 && m_lowSpeedTime > 0) {
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(m_lowSpeedLimit));
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(m_lowSpeedTime));
  }

  if (m_method == kPost) {
    IBaseStream* input = transfer->GetInputStream();
    const std::uint64_t size = input ? input->GetSize() : 0;
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
    // Without a body libcurl sends an empty one rather than asking the read callback.
    if (!input) curl_easy_setopt(easy, CURLOPT_POSTFIELDS, "");
    // OnSendBody stops at this total, so it must equal the length announced to libcurl above.
    transfer->SetUploadTotal(size);
  } else if (m_resumeOffset != 0) {
    // An offset of 1000 gives "1000-", which asks for everything from byte 1000 to the end.
    const std::string range = platform::FormatA("%I64u-", m_resumeOffset);
    curl_easy_setopt(easy, CURLOPT_RANGE, range.c_str());
  }
  return true;
}

// Returns 1 even if the hand-over fails, because that failure arrives later as a done event; 0
// means an attempt is already running. m_running is set before anything is posted, since Done
// ignores events while it is false. The attempt is counted first, so a failed hand-over also uses
// up retries.
std::uint64_t CHttpBase::Start() {
  if (m_running) return 0;
  ++m_startCount;
  m_running = true;
  if (!Build() || !m_workshop || !m_workshop->AddRequest(m_transfer)) PostStartFailure();
  return 1;
}

void CHttpBase::PostStartFailure() {
  // Reported like a transfer that failed, so the request neither holds its
  // slot for ever nor reports inside the scheduling pass.
  const std::u16string url = http_detail::LoggableUrl(m_url);
  HTTP_LOG(FileLogger, 2, u"CHttpBase::Start() 无法交给下载线程 url:%s", url.c_str());
  // Being a libcurl code, this passes through the command's Done as a curl error and can be
  // retried.
  curl_events::PostDone(CRefPtr<CCurlBase>(m_transfer.get()), CURLE_FAILED_INIT);
}

bool CHttpBase::Stop() {
  m_delayed = false;  // idle again: a new listing starts at once
  if (m_running) {
    m_running = false;
    if (m_transfer && m_workshop) m_workshop->RemoveRequest(m_transfer);
  }
  ReleaseCurl();
  // Once unlisted, the pointer is dropped, so the destructor does not go to the manager again.
  if (m_manager && m_manager->Remove(this)) m_manager = nullptr;
  return true;
}

// Returns the code first and the type second, the likeliest cause winning. A 404 whose body was
// refused also carries CURLE_WRITE_ERROR (23), but the status is checked first, giving 404 as an
// HTTP error, which is not retried.
std::pair<int, int> CHttpBase::GetError() const {
  auto code = [this](const char16_t* name) {
    return static_cast<int>(static_cast<std::uint32_t>(m_result[name][u"code"].integer()));
  };
  if (code(u"sys") != 0) return {code(u"sys"), kErrorSys};
  if (code(u"user") != 0) return {code(u"user"), kErrorUser};
  // Without an answer there is no status to judge, so a failed connection falls through to its
  // curl code.
  if (m_result.has_member(u"http")) {
    const int status = code(u"http");
    if (status < 100 || status >= 400) return {status, kErrorHttp};
  }
  if (code(u"curl") != 0) return {code(u"curl"), kErrorCurl};
  return {0, kErrorOk};
}

// ---- CHttpCommand ----

// Bound to the command stack when listed, so a command made before the stack
// (or kept across a teardown) never uses a missing or destroyed one.
CHttpCommand::CHttpCommand() : CHttpBase(nullptr, nullptr) {}

CHttpCommand::~CHttpCommand() = default;

bool CHttpCommand::HttpGet(const std::u16string& url, Callback callback, void* user) {
  if (m_running) return false;
  m_url = url;
  m_method = kGet;
  m_body.clear();
  m_callback = callback;
  m_user = user;
  return AddToMgr();
}

bool CHttpCommand::HttpPost(const std::u16string& url, Callback callback, const std::string& body, void* user) {
  if (m_running) return false;
  m_url = url;
  m_method = kPost;
  // Kept for the command's lifetime because each retry builds its input stream from it again.
  m_body = body;
  m_callback = callback;
  m_user = user;
  return AddToMgr();
}

bool CHttpCommand::AddToMgr() {
  HttpStack& stack = CommandStack();
  if (!stack.manager) return false;
  // Start needs both pointers, so they are set before the command is listed.
  m_manager = stack.manager;
  m_workshop = stack.workshop;
  stack.manager->Add(this);
  return true;
}

bool CHttpCommand::Build() {
  if (!CHttpBase::Build()) return false;
  CURL* easy = m_transfer->GetEasyHandle();
  // libcurl counts this in seconds over the whole transfer, connecting included; without it there
  // is no such limit.
  if (m_totalTime > 0) curl_easy_setopt(easy, CURLOPT_TIMEOUT, static_cast<long>(m_totalTime));
  // Refuses a declared length up front; the body stream catches the rest.
  if (m_maxBodyBytes > 0) curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(m_maxBodyBytes));
  return true;
}

std::uint64_t CHttpCommand::Start() {
  HTTP_LOG(TraceLogger, 0, u"CHttpCommand::Start");
  if (m_running) return 0;
  ReleaseCurl();
  // Every attempt gets a new transfer and an empty buffer, so a retry never appends to a partial
  // body. The transfer owns the streams, which must be in place before the base Start lets the
  // worker see them.
  m_transfer = new CCurlHttp(m_manager);
  m_transfer->SetOutputStream(new LimitedBufferStream(m_maxBodyBytes));
  if (m_method == kPost && !m_body.empty()) m_transfer->SetInputStream(new IBufferStream(m_body.data(), m_body.size()));
  return CHttpBase::Start();
}

void CHttpCommand::Done(int result, int) {
  // An event delivered after Stop finds the flag cleared and is dropped.
  if (!m_running) return;
  m_result[u"curl"][u"code"] = static_cast<std::int64_t>(result);
  std::string body;
  if (OBaseStream* output = m_transfer ? m_transfer->GetOutputStream() : nullptr) {
    const std::uint64_t recorded = output->GetError();
    if (recorded != 0) {
      const int type = static_cast<int>(recorded >> 32);
      if (const char16_t* name = ErrorTypeName(type)) {
        // A curl error from the stream overwrites the result stored above: a body over its limit
        // ends as 63, CURLE_FILESIZE_EXCEEDED, instead of 23.
        m_result[name][u"code"] = static_cast<std::int64_t>(static_cast<std::int32_t>(recorded & 0xFFFFFFFFu));
      }
    }
    if (auto* buffer = dynamic_cast<OBufferStream*>(output)) body.assign(buffer->Data(), buffer->Size());
  }
  // The body is copied before this call, which closes the streams and releases the transfer.
  Stop();
  const auto [code, type] = GetError();
  m_result = ProtoValue();

  const std::u16string url = http_detail::LoggableUrl(m_url);
  // m_startCount includes the attempt that just ended: with a limit of 2, the first and second
  // failures are retried and the third is reported. An oversized body is not retried, as are
  // system, user and HTTP errors.
  if (m_startCount <= m_retryLimit && type == kErrorCurl && code != 0 && code != CURLE_FILESIZE_EXCEEDED) {
    HTTP_LOG(TraceLogger, 0, u"CHttpCommand::Done() 重试.... code:%d errtype:%d  url:%s ", code, type, url.c_str());
    HTTP_LOG(FileLogger, 0, u"CHttpCommand::Done() 重试.... code:%d errtype:%d  url:%s ", code, type, url.c_str());
    // Set after Stop, which clears it.
    m_delayed = true;
    m_delayStamp = GetTickCount();
    if (AddToMgr()) return;
    m_delayed = false;  // the stack is gone: report the failure instead
  }
  if (type != kErrorOk) {
    HTTP_LOG(TraceLogger, 0, u"CHttpCommand::Done()  code:%d errtype:%d  url:%s ", code, type, url.c_str());
    HTTP_LOG(FileLogger, 0, u"CHttpCommand::Done()  code:%d errtype:%d  url:%s ", code, type, url.c_str());
    body.clear();  // a failed answer has no usable body
  }
  // Reset before the callback, which may use this command for a new request: m_running is already
  // false, so HttpGet accepts it.
  m_startCount = 0;
  if (m_callback) m_callback(m_user, body, type, code);  // may destroy this command
}

// Each later status replaces the earlier one, so after a redirect Done judges the final answer.
void CHttpCommand::ReveiveHeader(int status) { m_result[u"http"][u"code"] = static_cast<std::int64_t>(status); }

bool CHttpCommand::InitGlobalCommand() { return CommandStack().Init(); }

bool CHttpCommand::UnInitGlobalCommand() { return CommandStack().UnInit(); }

void CHttpCommand::TimerProc(int) {
  if (CHttpMgr* manager = CommandStack().manager) manager->ReleaseDelayed();
}

bool CHttpCommand::HasDelayedRetry() {
  const CHttpMgr* manager = CommandStack().manager;
  return manager && manager->HasDelayed();
}
