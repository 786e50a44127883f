#include "runtime/http/HttpDownloadFile.h"

#include <limits>

#include "platform/Error.h"
#include "platform/FileSystem.h"
#include "platform/Time.h"
#include "runtime/CommonUtils.h"
#include "runtime/http/HttpMgr.h"
#include "HttpLog.h"

namespace {

// Speed is the bytes of the last this many one-second samples, divided by it.
constexpr std::size_t kSpeedSamples = 10;
// Large pieces: a few receive and write calls per megabyte instead of dozens.
// Writes of 1 MiB were measured to cost the kernel three times what writes
// of 64-256 KiB cost on a busy machine (the buffer no longer stays in cache).
constexpr long kReceiveBufferBytes = 512 * 1024;
constexpr std::size_t kWriteBufferBytes = 256 * 1024;

// Leading blanks and decimal digits, as _wtoi64 reads them; 0 when there is
// no number, the largest value when it does not fit.
std::int64_t ParseLength(const std::u16string& text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
  std::int64_t value = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    const int digit = text[i] - u'0';
    if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10) return std::numeric_limits<std::int64_t>::max();
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

// ---- DownloadWriteFile ----

void DownloadWriteFile::LogFileError(int code) {
  HTTP_LOG(ConsoleLogger, 2, u"[DownloadWriteFile]打开错误:%d", code);
  HTTP_LOG(FileLogger, 2, u"[DownloadWriteFile]打开错误 %d:%d", 1, code);
}

bool DownloadWriteFile::Open(const std::u16string& path) {
  Close();
  m_path = path;
  const unsigned int mode = CFileEx::modeReadWrite | CFileEx::modeCreate | CFileEx::modeNoTruncate |
                            CFileEx::typeBinary | CFileEx::shareDenyWrite | CFileEx::modeNoInherit;
  CFileExException error;
  if (!m_file.Open(path, mode, &error)) {
    LogFileError(error.GetErrorCode());
    Record(1, kErrorCannotOpen);
    return false;
  }
  try {
    m_file.Seek(0, CFileEx::end);
  } catch (const CFileExException& e) {
    LogFileError(e.GetErrorCode());
    m_file.Abort();
    Record(1, kErrorCannotOpen);
    return false;
  }
  return true;
}

bool DownloadWriteFile::WriteThrough(const void* bytes, std::size_t n) {
  try {
    m_file.Write(bytes, static_cast<unsigned int>(n));
  } catch (const CFileExException& e) {
    LogFileError(e.GetErrorCode());
    // A short write ran out of room, as a refused one with ENOSPC does.
    Record(1, e.GetErrorCode() == CFileExException::kShortWrite ? ERROR_DISK_FULL : e.GetErrorCode());
    return false;
  }
  return true;
}

int DownloadWriteFile::Write(const void* bytes, int n) {
  if (!m_file.IsOpen()) {
    Record(3, kErrorNotOpen);
    return -1;
  }
  if (n <= 0) return n < 0 ? -1 : 0;
  const auto size = static_cast<std::size_t>(n);
  if (m_pending.size() + size > kWriteBufferBytes && !Flush()) return -1;
  if (size >= kWriteBufferBytes) return WriteThrough(bytes, size) ? n : -1;
  if (m_pending.capacity() < kWriteBufferBytes) m_pending.reserve(kWriteBufferBytes);
  const char* begin = static_cast<const char*>(bytes);
  m_pending.insert(m_pending.end(), begin, begin + size);
  return n;
}

bool DownloadWriteFile::Flush() {
  if (m_pending.empty()) return true;
  if (!m_file.IsOpen()) {
    m_pending.clear();
    Record(3, kErrorNotOpen);
    return false;
  }
  const bool written = WriteThrough(m_pending.data(), m_pending.size());
  m_pending.clear();
  return written;
}

void DownloadWriteFile::Close() {
  if (m_file.IsOpen()) {
    Flush();  // a failed write was logged; the file's length tells a resume where to go on
    try {
      m_file.Close();
    } catch (const CFileExException&) {
      m_file.Abort();
    }
  }
  m_pending.clear();
  m_error = 0;
}

void DownloadWriteFile::Reset() {
  m_pending.clear();
  if (m_file.IsOpen()) {
    try {
      m_file.SetLength(0);  // also moves the write position back to 0
    } catch (const CFileExException& e) {
      LogFileError(e.GetErrorCode());
      Record(1, e.GetErrorCode());
    }
  } else if (!m_path.empty()) {
    DeleteFileW(m_path.c_str());
  }
}

// ---- CHttpDownloadFile ----

// Bound to the download stack when listed (see CHttpCommand).
CHttpDownloadFile::CHttpDownloadFile() : CHttpBase(nullptr, nullptr) { m_receiveBufferSize = kReceiveBufferBytes; }

CHttpDownloadFile::~CHttpDownloadFile() = default;

bool CHttpDownloadFile::DownloadFile(const std::u16string& url, const std::u16string& localPath,
                                     std::uint64_t expectedSize, DoneCallback done, ProgressCallback progress,
                                     void* user) {
  if (m_running) return false;
  m_url = url;
  m_localPath = localPath;
  m_expectedSize = expectedSize;
  m_done = done;
  m_progress = progress;
  m_user = user;
  m_startCount = 0;  // every file gets the full retry allowance
  return Relist();
}

bool CHttpDownloadFile::Relist() {
  HttpStack& stack = DownloadStack();
  if (!stack.manager) return false;
  m_manager = stack.manager;
  m_workshop = stack.workshop;
  stack.manager->Add(this);  // may report, and the owner may destroy this download
  return true;
}

std::uint64_t CHttpDownloadFile::Start() {
  if (m_running) return 0;
  ReleaseCurl();
  m_transfer = new CCurlHttp(m_manager);
  m_transfer->SetProgressReporting(true);

  auto* stream = new DownloadWriteFile;
  if (!stream->Open(m_localPath)) {
    const std::uint64_t recorded = stream->GetError();
    delete stream;
    Report(static_cast<int>(recorded >> 32), static_cast<int>(recorded & 0xFFFFFFFFu));
    return 0;
  }
  m_transfer->SetOutputStream(stream);
  HTTP_LOG(FileLogger, 0, u"CHttpDownloadFile::Start() localPath:%s", m_localPath.c_str());

  std::int64_t measured = CommonUtils::GetFileSize(m_localPath);
  if (measured < 0) {
    HTTP_LOG(FileLogger, 0, u"无需断点下载 %s ", m_localPath.c_str());
    measured = 0;
  }
  const std::uint64_t size = static_cast<std::uint64_t>(measured);
  const std::int64_t expected = static_cast<std::int64_t>(m_expectedSize);
  m_transfer->SetResume(false);
  m_resumeOffset = 0;
  if (m_expectedSize == 0) {
    // The caller does not know the size: nothing to resume or to check.
    if (size > 0) stream->Reset();
    HTTP_LOG(TraceLogger, 2, u"非断点 %s pos:%lld", m_localPath.c_str(), 0LL);
    HTTP_LOG(FileLogger, 0, u"非断点 %s pos:%lld", m_localPath.c_str(), 0LL);
  } else if (size > m_expectedSize) {
    HTTP_LOG(TraceLogger, 2, u"%s文件大小(%lld)大于预期(%lld)大小  ", m_localPath.c_str(), measured, expected);
    HTTP_LOG(FileLogger, 2, u"%s文件大小(%lld)大于预期(%lld)大小  ", m_localPath.c_str(), measured, expected);
    stream->Reset();
  } else if (size == m_expectedSize) {
    HTTP_LOG(TraceLogger, 2, u"文件大小等于预计大小，下载已完成 %s pos:%lld", m_localPath.c_str(), measured);
    HTTP_LOG(FileLogger, 0, u"文件大小等于预计大小，下载已完成 %s pos:%lld", m_localPath.c_str(), measured);
    Report(kErrorOk, 0);
    return 0;
  } else if (size > 0) {
    HTTP_LOG(TraceLogger, 2, u"开始断点下载 %s pos:%lld", m_localPath.c_str(), measured);
    HTTP_LOG(FileLogger, 0, u"开始断点下载 %s pos:%lld", m_localPath.c_str(), measured);
    m_transfer->SetResume(true);
    m_resumeOffset = size;
  } else {
    HTTP_LOG(TraceLogger, 2, u"非断点 %s pos:%lld", m_localPath.c_str(), measured);
    HTTP_LOG(FileLogger, 0, u"非断点 %s pos:%lld", m_localPath.c_str(), measured);
  }
  m_completed = 0;
  m_currentSecond = 0;
  m_contentLength = 0;
  return CHttpBase::Start();
}

bool CHttpDownloadFile::Stop() {
  m_completed = 0;
  m_currentSecond = 0;
  m_contentLength = 0;
  return CHttpBase::Stop();
}

// Start-time outcomes leave the scheduler too, so they are reported once and
// not again at every later pass; the file is closed before the report.
void CHttpDownloadFile::Report(int errorType, int code) {
  Stop();
  m_startCount = 0;
  if (m_done) m_done(m_user, errorType, code);  // may destroy this download
}

void CHttpDownloadFile::Done(int result, int) {
  if (!m_running) return;
  // The worker is done with this transfer: the last gathered bytes are
  // written here, so a failed write is reported rather than lost.
  auto* file = m_transfer ? dynamic_cast<DownloadWriteFile*>(m_transfer->GetOutputStream()) : nullptr;
  // A write that failed, here or one that ended the transfer, is the cause (a full disk among
  // them), not the transfer's own error.
  if (file && ((result == CURLE_OK && !file->Flush()) || (result == CURLE_WRITE_ERROR && file->GetError() != 0))) {
    const std::uint64_t recorded = file->GetError();
    m_result[static_cast<int>(recorded >> 32) == kErrorSys ? u"sys" : u"user"][u"code"] =
        static_cast<std::int64_t>(static_cast<std::int32_t>(recorded & 0xFFFFFFFFu));
  }
  Stop();  // the file is closed before anything is reported
  m_result[u"curl"][u"code"] = static_cast<std::int64_t>(result);
  const auto [code, type] = GetError();
  m_result = ProtoValue();

  const std::u16string url = http_detail::LoggableUrl(m_url);
  if (m_startCount <= m_retryLimit && type == kErrorCurl && code != 0) {
    HTTP_LOG(TraceLogger, 2, u"CHttpDownloadFile::Done() 重试.... code:%d errtype:%d  url:%s ", code, type, url.c_str());
    HTTP_LOG(FileLogger, 0, u"CHttpDownloadFile::Done() 重试.... code:%d errtype:%d  url:%s ", code, type, url.c_str());
    m_delayed = true;
    m_delayStamp = GetTickCount();
    if (Relist()) return;  // the next Start measures the file again and resumes from its end
    m_delayed = false;     // the stack is gone: report the failure instead
  }
  if (type != kErrorOk) {
    HTTP_LOG(TraceLogger, 2, u"CHttpDownloadFile::Done()  code:%d errtype:%d  url:%s ", code, type, url.c_str());
    HTTP_LOG(FileLogger, 0, u"CHttpDownloadFile::Done()  code:%d errtype:%d  url:%s ", code, type, url.c_str());
  }
  m_startCount = 0;
  if (m_done) m_done(m_user, type, code);  // may destroy this download
}

void CHttpDownloadFile::ReveiveHeader(int status) {
  if (status >= 300 && status <= 399) {
    const std::u16string url = http_detail::LoggableUrl(m_url);
    HTTP_LOG(ConsoleLogger, 0, u"重定向中... url:%s", url.c_str());
    HTTP_LOG(FileLogger, 0, u"重定向中...  url:%s", url.c_str());
    return;
  }
  m_result[u"http"][u"code"] = static_cast<std::int64_t>(status);
  // Only a successful answer tells the file's length.
  if (status < 200 || status > 299 || !m_transfer) return;
  if (status == 200 && m_transfer->IsResume()) {
    // The server sends the whole file; the worker has emptied the local one.
    const std::u16string url = http_detail::LoggableUrl(m_url);
    HTTP_LOG(ConsoleLogger, 0, u"不支持断点续传 url:%s", url.c_str());
    HTTP_LOG(FileLogger, 0, u"不支持断点续传 url:%s", url.c_str());
    m_resumeOffset = 0;
  }
  const std::int64_t length = ParseLength(m_transfer->GetHeader(u"Content-Length"));
  if (length <= 0) return;
  m_contentLength = static_cast<std::uint64_t>(length);
  const std::uint64_t total = m_resumeOffset + m_contentLength;
  if (m_expectedSize != 0 && total != m_expectedSize) {
    HTTP_LOG(TraceLogger, 2, u"长度不一致 预期值:%lld 实际值:%lld", static_cast<std::int64_t>(m_expectedSize),
             static_cast<std::int64_t>(total));
    HTTP_LOG(FileLogger, 2, u"长度不一致 预期值:%lld 实际值:%lld", static_cast<std::int64_t>(m_expectedSize),
             static_cast<std::int64_t>(total));
    Report(kErrorUser, kErrorLengthMismatch);
    return;
  }
  if (m_progress) m_progress(m_user, total, m_resumeOffset, 0);
}

void CHttpDownloadFile::AddCompleteSize(std::uint64_t bytes) { m_currentSecond += static_cast<std::uint32_t>(bytes); }

void CHttpDownloadFile::UpdateProgress() {
  if (!m_running || !m_progress || m_contentLength == 0) return;
  m_speedSamples.push_back(m_currentSecond);
  m_completed += m_currentSecond;
  m_currentSecond = 0;
  if (m_speedSamples.size() > kSpeedSamples) m_speedSamples.pop_front();
  std::uint64_t sum = 0;
  for (std::uint32_t sample : m_speedSamples) sum += sample;
  const auto speed = static_cast<unsigned int>(sum / kSpeedSamples);  // also while fewer samples exist
  m_progress(m_user, m_resumeOffset + m_contentLength, m_resumeOffset + m_completed, speed);
}

bool CHttpDownloadFile::InitGlobalDownload() { return DownloadStack().Init(); }

bool CHttpDownloadFile::UnInitGlobalDownload() { return DownloadStack().UnInit(); }

bool CHttpDownloadFile::HasDelayedRetry() {
  const CHttpMgr* manager = DownloadStack().manager;
  return manager && manager->HasDelayed();
}

void CHttpDownloadFile::TimerProc(int tick) {
  CHttpMgr* manager = DownloadStack().manager;
  if (!manager) return;
  if (tick % 2 == 0) manager->UpdateAllProgress();
  manager->ReleaseDelayed();
}
