#include "games/GameResource.h"

#include <cstdlib>
#include <vector>

#include "GameLog.h"
#include "fundra/CodeConversionEx.h"
#include "games/GameCenter.h"
#include "platform/Time.h"
#include "runtime/CodeConversion.h"
#include "runtime/CommonUtils.h"
#include "runtime/MainThread.h"
#include "runtime/http/HttpCommand.h"
#include "GamePath.h"

namespace {

constexpr unsigned kReadMode = 0xA0;
constexpr unsigned kAppendMode = 0xB0A2;  // read and write, open or create, keep contents
constexpr int kLibraryFailed = 2017;
constexpr unsigned kSampleEveryMs = 600;
constexpr std::size_t kMaxSamples = 10;
constexpr int kStallTicks = 15;
constexpr int kStallRunning = 40;

std::atomic<int> g_recordCounter{0};
std::map<int, CGameResource*> g_jobs;  // user-interface thread

// Lines of a list or history file: trimmed, non-empty, even-length, restored.
template <class Visit>
void ForEachRestoredLine(const std::string& text, const std::atomic<bool>& abort, const std::atomic<bool>& stop,
                         Visit visit) {
  std::size_t p = 0;
  while (p < text.size() && !stop && !abort.load()) {
    while (p < text.size() && (text[p] == '\n' || text[p] == '\r' || text[p] == ' ')) ++p;
    std::size_t end = text.find('\n', p);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(p, std::min<std::size_t>(end - p, 511));
    p = end;
    const std::size_t first = line.find_first_not_of(" \r\n");
    const std::size_t last = line.find_last_not_of(" \r\n");
    line = first == std::string::npos ? std::string() : line.substr(first, last - first + 1);
    if (line.empty() || line.size() % 2 != 0) continue;
    std::string restored;
    if (!CodeConversion::SimpleDecrypt(std::u16string(line.begin(), line.end()), &restored)) continue;
    visit(restored);
  }
}

// Strict decimal fields: optional blanks, an optional sign (numbers that may
// be negative only), digits, optional blanks; no overflow.
bool ParseNumber(std::string field, bool allowSign, long long low, long long high, long long* out) {
  CodeConversion::trimA(field);
  if (field.empty()) return false;
  std::size_t i = (allowSign && field[0] == '-') ? 1 : 0;
  if (i == field.size()) return false;
  for (std::size_t k = i; k < field.size(); ++k)
    if (field[k] < '0' || field[k] > '9') return false;
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(field.c_str(), &end, 10);
  if (errno == ERANGE || value < low || value > high) return false;
  *out = value;
  return true;
}

// A resource name stays inside the game folder.
bool SafeName(const std::string& name) {
  if (name.empty() || name[0] == '/' || name[0] == '\\' || (name.size() > 1 && name[1] == ':')) return false;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("/\\", start);
    if (end == std::string::npos) end = name.size();
    if (name.compare(start, end - start, "..") == 0 && end - start == 2) return false;
    start = end + 1;
  }
  return true;
}

void OnJobEnd(int gameId, int errorType, int errorCode) {
  auto it = g_jobs.find(gameId);
  if (it != g_jobs.end()) {
    CGameResource* job = it->second;
    g_jobs.erase(it);
    job->ShutDown();
    delete job;
  }
  ProtoValue record(ProtoValue::ObjectType);
  record[u"game_id"] = gameId;
  record[u"error_type"] = errorType;
  record[u"error_code"] = errorCode;
  CGameCenter::Instance().OnGameEvent(kEventResourceDone, record);
}

void OnCheckDone(void* user, const std::string&, int errorType, int code) {
  if (errorType != CHttpBase::kErrorCurl) return;
  OnJobEnd(static_cast<int>(reinterpret_cast<std::intptr_t>(user)), errorType, code);
}

void NetworkCheck(int gameId) {
  auto it = g_jobs.find(gameId);
  if (it == g_jobs.end()) return;
  CHttpCommand* check = it->second->CheckCommand();
  if (check->IsRunning()) return;
  check->HttpGet(it->second->ServerUrl(), &OnCheckDone, reinterpret_cast<void*>(static_cast<std::intptr_t>(gameId)));
}

}  // namespace

CGameResource::CGameResource(int gameId, const std::u16string& gamePath, const std::u16string& serverUrl)
    : m_gameId(gameId), m_check(std::make_unique<CHttpCommand>()), m_serverUrl(serverUrl), m_gamePath(gamePath) {
  m_check->m_retryLimit = 0;
  m_check->m_connectTimeout = 3;
  m_cursor1 = m_phase1.end();
  m_cursor2 = m_phase2.end();
}

CGameResource::~CGameResource() { ShutDown(); }

std::u16string CGameResource::ResourceFolder() const { return gamepath::Join(m_gamePath, u"resource"); }

bool CGameResource::Start() {
  if (!m_adapter)
    m_adapter = std::make_unique<FetchraAdapter>(m_gamePath, gamepath::Join(m_gamePath, FetchraAdapter::kLibraryName), this);
  return StartThread();
}

bool CGameResource::Request(int type) {
  // Without the worker nobody would end the operation, and the next request
  // would wait for it for ever.
  if (!IsRunning()) return false;
  {
    std::unique_lock<std::mutex> hold(m_requestLock);
    if (m_pending) {
      // Ends the running walk early and waits for its operation to end; the
      // predicate cannot miss an end that came before the wait.
      m_abort = true;
      m_requestDone.wait(hold, [this] { return !m_pending; });
    }
    // Marked before the post: a fast worker may end the operation before
    // PostMsg returns, and an end that comes before the mark is lost.
    m_pending = true;
    m_abort = false;
  }
  if (PostMsg(type, 0, 0, CRefPtr<ProtoValueCount>())) return true;
  EndOperation();  // nothing will end it
  return false;
}

void CGameResource::EndOperation() {
  {
    std::lock_guard<std::mutex> hold(m_requestLock);
    m_pending = false;
  }
  m_requestDone.notify_all();
}

bool CGameResource::DownloadAll() { return Request(kDownloadAll); }
bool CGameResource::StopAll() { return Request(kStopAll); }

void CGameResource::ShutDown() {
  StopThread(0xFFFFFFFFu, true);
  if (m_adapter) m_adapter->Unload();
  {
    std::lock_guard<std::mutex> hold(m_errorFileLock);
    m_errorFile.Abort();
  }
  m_listLoaded = false;
  m_phase1.clear();
  m_phase2.clear();
  m_cursor1 = m_phase1.end();
  m_cursor2 = m_phase2.end();
  m_runningCount = 0;
  {
    MutexLocker hold(m_lock);
    m_total1 = m_done1 = m_total2 = m_done2 = 0;
    m_rate = 0;
  }
  m_downloading = false;
  m_samples.clear();
  EndOperation();
}

CGameResource::Progress CGameResource::ReadProgress() {
  MutexLocker hold(m_lock);
  return Progress{m_total1, m_done1, m_total2, m_done2, m_rate};
}

void CGameResource::ThreadCallProc() {
  while (!m_stop) {
    int worked = ReadMsg();
    if (m_stop) break;
    worked += HandOut();
    worked += SampleRate();
    // Downloading, it hands out and samples on its own pace; otherwise only
    // a request or a stop gives it work.
    if (!worked) WaitMsg(m_downloading ? 1 : INFINITE);
  }
}

unsigned int CGameResource::Process(int type, unsigned int wParam, long lParam, const CRefPtr<ProtoValueCount>&) {
  switch (type) {
    case kFileDone:
      FileDone(static_cast<int>(wParam), static_cast<int>(lParam));
      break;
    case kDownloadAll:
      DownloadAllInternal();
      break;
    case kStopAll:
      StopAllInternal();
      break;
    default:
      break;
  }
  return 0;
}

bool CGameResource::ReadWhole(const std::u16string& path, std::string* text, const char16_t* openError,
                              const char16_t* readError) {
  text->clear();
  CFileEx file;
  CFileExException error;
  if (!file.Open(path, kReadMode, &error)) {
    GAMES_LOG(2, openError, path.c_str(), error.GetErrorCode());
    return false;
  }
  const std::int64_t size = CommonUtils::GetFileSize(path);
  try {
    if (size > 0) {
      text->resize(static_cast<std::size_t>(size));
      std::size_t got = 0;
      while (got < text->size()) {
        const unsigned n = file.Read(text->data() + got, static_cast<unsigned>(std::min<std::size_t>(text->size() - got, 1u << 20)));
        if (n == 0) break;
        got += n;
      }
      text->resize(got);
    }
  } catch (const CFileExException& e) {
    // Goes on with what was read.
    GAMES_LOG(2, readError, path.c_str(), e.GetErrorCode());
  }
  file.Abort();
  return true;
}

void CGameResource::LoadHisAndRes() {
  if (m_listLoaded) {
    GAMES_LOG(2, u"LoadHisAndRes_Internal gameid:%d gamepath:%s 资源列表重复下载", m_gameId, m_gamePath.c_str());
    return;
  }
  m_phase1.clear();
  m_phase2.clear();
  m_outstanding1 = m_outstanding2 = 0;
  m_failures = 0;
  std::string text;
  ReadWhole(gamepath::Join(ResourceFolder(), u"resource.lst"), &text, u"资源列表打开失败 %s err::%d", u"资源列表读取失败 %s err::%d");
  GAMES_LOG(0, u"LoadHisAndRes gameid:%d gamepath:%s 开始加载资源列表", m_gameId, m_gamePath.c_str());
  std::uint64_t total1 = 0, total2 = 0;
  int collisions = 0;
  bool phaseTwo = false;
  ForEachRestoredLine(text, m_abort, m_stop, [&](const std::string& line) {
    if (!line.empty() && line[0] == '#') {
      GAMES_LOG(0, u"gameid:%d gamepath:%s 注释行，已忽略", m_gameId, m_gamePath.c_str());
      return;
    }
    if (line.find("*******") != std::string::npos) {
      if (!m_phase1.empty() && !phaseTwo) {
        phaseTwo = true;
        GAMES_LOG(0, u"gameid:%d gamepath:%s 找到分隔符******", m_gameId, m_gamePath.c_str());
      }
      return;
    }
    std::vector<std::string> fields;
    CodeConversion::SplitA(line, ",", fields);
    if (fields.size() < 4) return;
    ResourceRecord record;
    std::string kind = fields[0].substr(0, 3);
    for (char& c : kind) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    record.plainFile = kind != "res";
    record.name = fields[1];
    if (!record.plainFile) record.name = record.name.substr(0, record.name.find('/'));
    CodeConversion::trimA(record.name);
    long long fid = 0, size = 0;
    if (!ParseNumber(fields[2], true, INT32_MIN, INT32_MAX, &fid)) {
      GAMES_LOG(2, u"fid资源列表格式出错");
      return;
    }
    if (!ParseNumber(fields[3], false, 0, INT64_MAX, &size)) {
      GAMES_LOG(2, u"size资源列表格式出错");
      return;
    }
    if (!SafeName(record.name)) {
      GAMES_LOG(2, u"资源名称非法 gameid:%d %s", m_gameId, CodeConversion::s2t(record.name).c_str());
      return;
    }
    record.fid = static_cast<int>(fid);
    record.size = static_cast<std::uint64_t>(size);
    record.index = g_recordCounter++;
    const int key = ResourceKey(record.plainFile, record.name, static_cast<unsigned>(record.fid));
    if (!phaseTwo) {
      if (!m_phase1.emplace(key, record).second) {
        ++collisions;
        return;
      }
      total1 += record.size;
      ++m_outstanding1;
    } else {
      if (m_phase1.count(key) || !m_phase2.emplace(key, record).second) {
        ++collisions;
        return;
      }
      total2 += record.size;
      ++m_outstanding2;
    }
  });
  GAMES_LOG(0, u"LoadHisAndRes gameid:%d gamepath:%s 结束加载资源列表 FID冲突概率:%d/%d", m_gameId, m_gamePath.c_str(),
            collisions, static_cast<int>(m_phase1.size() + m_phase2.size()));
  {
    MutexLocker hold(m_lock);
    m_done1 = m_done2 = 0;
  }
  // Only files that arrived count as done; failed ones are tried again.
  LoadHis(u"history.his");
  if (Interrupted()) {
    m_phase1.clear();
    m_phase2.clear();
    m_outstanding1 = m_outstanding2 = 0;
    MutexLocker hold(m_lock);
    m_total1 = m_done1 = m_total2 = m_done2 = 0;
    return;
  }
  m_listLoaded = true;
  MutexLocker hold(m_lock);
  m_total1 = total1;
  m_total2 = total2;
}

void CGameResource::LoadHis(const std::u16string& file) {
  std::string text;
  const std::u16string path = gamepath::Join(ResourceFolder(), file);
  ReadWhole(path, &text, u"his文件打开失败 %s err::%d", u"his文件读取失败 %s err::%d");
  GAMES_LOG(0, u"LoadHis gameid:%d gamepath:%s filename:%s 开始加载历史列表", m_gameId, m_gamePath.c_str(),
            path.c_str());
  int matches = 0, lines = 0;
  std::uint64_t done1 = 0, done2 = 0;
  ForEachRestoredLine(text, m_abort, m_stop, [&](const std::string& line) {
    ++lines;
    std::vector<std::string> fields;
    CodeConversion::SplitA(line, ",", fields);
    if (fields.size() < 3) return;
    long long key = 0;
    if (!ParseNumber(fields[0], false, 0, INT32_MAX, &key)) {
      GAMES_LOG(2, u"fid .his文件格式出错");
      return;
    }
    for (auto [table, done, outstanding] :
         {std::make_tuple(&m_phase1, &done1, &m_outstanding1), std::make_tuple(&m_phase2, &done2, &m_outstanding2)}) {
      auto it = table->find(static_cast<int>(key));
      if (it == table->end()) continue;
      ++matches;
      if (it->second.state == ResourceRecord::kPending) {
        it->second.state = ResourceRecord::kDone;
        *done += it->second.size;
        --*outstanding;
      }
      break;
    }
  });
  Progress now;
  {
    MutexLocker hold(m_lock);
    m_done1 += done1;
    m_done2 += done2;
    now = Progress{m_total1, m_done1, m_total2, m_done2, 0};
  }
  GAMES_LOG(0, u"LoadHis gameid:%d gamepath:%s filename:%s 结束加载历史列表 阶段一:%lld/%lld  阶段二:%lld/%lld count:%d/%d",
            m_gameId, m_gamePath.c_str(), path.c_str(), static_cast<long long>(done1), static_cast<long long>(now.total1),
            static_cast<long long>(done2), static_cast<long long>(now.total2), matches, lines);
}

void CGameResource::DownloadAllInternal() {
  if (!Interrupted()) LoadHisAndRes();
  if (m_listLoaded && m_outstanding1 + m_outstanding2 == 0 && m_runningCount.load() == 0) {
    const Progress p = ReadProgress();
    GAMES_LOG(0, u"历史列表加载完成，无需开始任务。OnDownloadResDone gameid:%d  gamepath:%s totalsize1:%lld completed_size1:%lld totalsize2:%lld completed_size2:%lld",
              m_gameId, m_gamePath.c_str(), static_cast<long long>(p.total1), static_cast<long long>(p.done1),
              static_cast<long long>(p.total2), static_cast<long long>(p.done2));
    EndJob(0, 0);
    EndOperation();
    return;
  }
  GAMES_LOG(0, u"DownloadAll_Internal gameid:%d gamepath:%s 开始添加到fetchra", m_gameId, m_gamePath.c_str());
  if (!m_adapter->Load()) {
    GAMES_LOG(0, u"加载历史列表失败，加载fetchra.dll失败");
    EndJob(3, kLibraryFailed);
    EndOperation();
    return;
  }
  CSingleton<FileLogger>::Instance().Log(0, __LINE__, u"" __FILE__,
                                         u"DownloadAll_Internal Fetchra 初始化完成 complete gameid:%d gamepath:%s ",
                                         m_gameId, m_gamePath.c_str());
  m_cursor1 = m_phase1.begin();
  m_cursor2 = m_phase2.begin();
  if (!Interrupted()) {
    m_downloading = true;
    m_lastSampleTick = GetTickCount64();
    const Progress p = ReadProgress();
    m_lastDoneSum = p.done1 + p.done2;
  }
  EndOperation();
}

void CGameResource::StopAllInternal() {
  GAMES_LOG(0, u"StopAll_Internal gameid:%d gamepath:%s 开始...", m_gameId, m_gamePath.c_str());
  m_downloading = false;
  m_samples.clear();
  m_runningCount = 0;
  m_cursor1 = m_phase1.begin();
  m_cursor2 = m_phase2.begin();
  if (m_adapter) m_adapter->Unload();
  {
    std::lock_guard<std::mutex> hold(m_errorFileLock);
    m_errorFile.Abort();
  }
  // Every file in flight goes back to pending, also when another request
  // cut this one short: otherwise a restarted download would never hand
  // them out again.
  for (Table* table : {&m_phase1, &m_phase2})
    for (auto& [key, record] : *table)
      if (record.state == ResourceRecord::kRunning) record.state = ResourceRecord::kPending;
  GAMES_LOG(0, u"StopAll_Internal gameid:%d gamepath:%s 结束...", m_gameId, m_gamePath.c_str());
  EndOperation();
}

int CGameResource::HandOut() {
  if (m_stop || !m_downloading) return 0;
  const bool phaseOne = m_outstanding1 > 0;
  Table& table = phaseOne ? m_phase1 : m_phase2;
  Table::iterator& cursor = phaseOne ? m_cursor1 : m_cursor2;
  int handed = 0;
  while (!m_abort.load() && m_runningCount.load() < kMaxInFlight) {
    if (cursor == table.end()) break;
    ResourceRecord& record = cursor->second;
    if (record.state == ResourceRecord::kPending) {
      record.state = ResourceRecord::kRunning;
      ++m_runningCount;
      std::string name = record.name;
      CodeConversion::trimA(name);
      if (record.plainFile)
        m_adapter->UpdateFile(name, cursor->first, record.index);
      else
        m_adapter->UpdateRes(name, cursor->first, record.index, record.fid);
      ++handed;
    }
    ++cursor;
    if (m_stop) break;
  }
  return handed;
}

bool CGameResource::OnDownloadResDone(int fid, int result) {
  if (result != 0 && result != 200) {
    AddErrorHisRecord(fid);
    callOnMainThread(&NetworkCheck, m_gameId);
  }
  return PostMsg(kFileDone, static_cast<unsigned>(fid), result, CRefPtr<ProtoValueCount>());
}

void CGameResource::FileDone(int key, int result) {
  const bool failed = result != 0 && result != 200;
  bool found = false;
  int phase = 1;
  for (Table* table : {&m_phase1, &m_phase2}) {
    auto it = table->find(key);
    if (it == table->end()) {
      ++phase;
      continue;
    }
    found = true;
    ResourceRecord& record = it->second;
    if (record.state != ResourceRecord::kRunning) {
      GAMES_LOG(2,
                phase == 1 ? u"阶段一 OnDownloadResDone 状态出错 fid:%d, code:%d state:%d gameid:%d url:%s"
                           : u"阶段二 OnDownloadResDone 状态出错 fid:%d, code:%d state:%d gameid:%d url:%s",
                key, result, record.state, m_gameId, m_gamePath.c_str());
      break;
    }
    // A failed file is not done: it is counted as failed and the job reports it.
    record.state = failed ? ResourceRecord::kFailed : ResourceRecord::kDone;
    --(phase == 1 ? m_outstanding1 : m_outstanding2);
    if (failed) {
      ++m_failures;
      m_lastFailure = result;
    } else {
      MutexLocker hold(m_lock);
      (phase == 1 ? m_done1 : m_done2) += record.size;
    }
    if (--m_runningCount < 0) {
      CSingleton<TraceLogger>::Instance().Log(
          0, phase == 1 ? u"阶段一 running_count_ 计算错误 gameid:%d gamepath:%s count:%d"
                        : u"阶段二 running_count_ 计算错误 gameid:%d gamepath:%s count:%d",
          m_gameId, m_gamePath.c_str(), m_runningCount.load());
      CSingleton<FileLogger>::Instance().Log(0, __LINE__, u"" __FILE__,
                                             u"running_count_ 计算错误 gameid:%d gamepath:%s count:%d", m_gameId,
                                             m_gamePath.c_str(), m_runningCount.load());
      m_runningCount = 0;
    }
    break;
  }
  if (!found) GAMES_LOG(2, u" OnDownloadResDone fid:%d 任务未找到", key);
  if (!m_listLoaded || m_outstanding1 + m_outstanding2 > 0) return;
  if (m_failures == 0) {
    EndJob(0, 0);
  } else {
    // An HTTP status reads as one; anything else failed on the way.
    EndJob(m_lastFailure >= 100 ? CHttpBase::kErrorHttp : CHttpBase::kErrorCurl, m_lastFailure);
  }
}

void CGameResource::AddErrorHisRecord(int key) {
  std::lock_guard<std::mutex> hold(m_errorFileLock);
  const std::u16string path = gamepath::Join(ResourceFolder(), u"error.his");
  if (!m_errorFile.IsOpen()) {
    CFileExException error;
    CommonUtils::CreateDir(ResourceFolder());
    if (!m_errorFile.Open(path, kAppendMode, &error)) {
      GAMES_LOG(2, u"[AddErrorHisRecord]打开文件错误错误%s:%d", path.c_str(), error.GetErrorCode());
      return;
    }
    try {
      m_errorFile.SeekToEnd();
    } catch (const CFileExException&) {
      m_errorFile.Abort();
      return;
    }
  }
  char line[64];
  std::snprintf(line, sizeof line, "%u,-1,-1", static_cast<unsigned>(key));
  const std::u16string scrambled = CodeConversion::SimpleEncrypt(line);
  std::string bytes(scrambled.begin(), scrambled.end());
  bytes.push_back('\n');
  try {
    m_errorFile.Write(bytes.data(), static_cast<unsigned>(bytes.size()));
    m_errorFile.Flush();
  } catch (const CFileExException& e) {
    GAMES_LOG(2, u"[AddErrorHisRecord]打开文件错误错误%s:%d", path.c_str(), e.GetErrorCode());
    m_errorFile.Abort();
  }
}

int CGameResource::SampleRate() {
  if (!m_downloading) return 0;
  const std::uint64_t now = GetTickCount64();
  if (now - m_lastSampleTick <= kSampleEveryMs) return 0;
  const Progress p = ReadProgress();
  const std::uint64_t sum = p.done1 + p.done2;
  if (sum >= m_lastDoneSum) {
    if (m_samples.size() > kMaxSamples) m_samples.pop_front();
    m_samples.emplace_back(static_cast<std::uint32_t>(sum - m_lastDoneSum), static_cast<std::uint32_t>(now - m_lastSampleTick));
    m_lastDoneSum = sum;
  }
  m_lastSampleTick = now;
  std::uint64_t bytes = 0, ms = 0;
  for (const auto& [b, t] : m_samples) {
    if (Interrupted()) break;
    bytes += b;
    ms += t;
  }
  // Bytes per second without rounding to whole kilobytes first, so a slow
  // download does not read as a stall.
  const int rate = ms == 0 ? 0 : static_cast<int>(bytes * 1000 / ms);
  MutexLocker hold(m_lock);
  m_rate = rate;
  return 1;
}

void CGameResource::EndJob(int errorType, int errorCode) {
  if (m_ended.exchange(true)) return;
  m_downloading = false;
  callOnMainThread(&OnJobEnd, m_gameId, errorType, errorCode);
}

// Facade operations.

int CGameCenter::DownloadGameResource(const std::u16string& gamePath, int gameId) {
  if (gameId < 0) return 1;
  auto it = g_jobs.find(gameId);
  if (it == g_jobs.end()) {
    auto* job = new CGameResource(gameId, gamePath, GetResourceUrl(gamePath));
    job->Start();
    it = g_jobs.emplace(gameId, job).first;
  }
  return it->second->DownloadAll() ? 0 : 1;
}

int CGameCenter::StopGameResource(int gameId) {
  auto it = g_jobs.find(gameId);
  if (it == g_jobs.end()) return 1;
  return it->second->StopAll() ? 0 : 1;
}

int CGameCenter::DeleteGameResource(int gameId) {
  auto it = g_jobs.find(gameId);
  if (it == g_jobs.end()) return 1;
  CGameResource* job = it->second;
  g_jobs.erase(it);
  job->ShutDown();
  delete job;
  return 0;
}

void CGameCenter::ForceToStopAllResource() {
  while (!g_jobs.empty()) {
    CGameResource* job = g_jobs.begin()->second;
    g_jobs.erase(g_jobs.begin());
    job->ShutDown();
    delete job;
  }
}

void CGameCenter::CheckResource() {
  for (auto& [id, job] : g_jobs) {
    if (!job->IsDownloading()) continue;
    const CGameResource::Progress p = job->ReadProgress();
    int& stall = job->StallCount();
    if (p.rate > 0) {
      stall = 0;
    } else if (++stall > kStallTicks && job->RunningCount() >= kStallRunning) {
      GAMES_LOG(2, u"下载任务卡住，重启下载引擎 正在运行任务数：%d", job->RunningCount());
      stall = 0;
      job->StopAll();
      job->DownloadAll();
    }
    if (m_GameListener) m_GameListener->onResourceProgress(id, p.total1, p.done1, p.total2, p.done2, p.rate, 0);
  }
}
