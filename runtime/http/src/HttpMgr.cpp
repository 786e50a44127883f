#include "runtime/http/HttpMgr.h"

#include <algorithm>
#include <vector>

#include "platform/Time.h"
#include "runtime/CommonUtils.h"
#include "runtime/http/CurlWorkshop.h"
#include "runtime/http/HttpCommand.h"
#include "runtime/http/HttpDownloadFile.h"
#include "HttpLog.h"

namespace {

// Raised for every request listed by either stack; the low half of the ids.
std::uint32_t g_taskCounter = 0;

}  // namespace

CHttpMgr::CHttpMgr(unsigned int maxRunning) : m_maxRunning(maxRunning) {}

CHttpMgr::~CHttpMgr() = default;

bool CHttpMgr::IsListed(const CHttpBase* task) const {
  return std::find(m_tasks.begin(), m_tasks.end(), task) != m_tasks.end();
}

std::uint64_t CHttpMgr::Add(CHttpBase* task) {
  if (IsListed(task)) {
    const std::u16string url = http_detail::LoggableUrl(task->m_url);
    HTTP_LOG(ConsoleLogger, 0, u"http请求重复添加 url:%s", url.c_str());
    HTTP_LOG(FileLogger, 0, u"http请求重复添加 url:%s", url.c_str());
    return task->m_id;
  }
  ++g_taskCounter;
  const std::uint64_t id = CommonUtils::MakeBigInt(GetTickCount(), g_taskCounter);
  task->m_id = id;
  m_tasks.push_back(task);
  if (!task->m_delayed) Schedule();
  return id;  // the task may be gone: a start-time report may have destroyed it
}

bool CHttpMgr::Remove(CHttpBase* task) {
  const bool wasInFlight = task->m_inFlight && IsListed(task);
  m_tasks.remove(task);
  task->m_inFlight = false;
  if (wasInFlight) {
    if (m_runningCount > 0) --m_runningCount;
    Schedule();
  }
  return true;
}

void CHttpMgr::Schedule() {
  const unsigned int total = static_cast<unsigned int>(m_tasks.size());
  if (m_runningCount > m_maxRunning || m_runningCount > total) {
    HTTP_LOG(ConsoleLogger, 0, u"CHttpMgr::Schedule() 正在运行的任务数计算出错，重新计算中 running:%d max:%d total:%d",
             m_runningCount, m_maxRunning, total);
    HTTP_LOG(FileLogger, 0, u"CHttpMgr::Schedule() 正在运行的任务数计算出错，重新计算中 running:%d max:%d total:%d",
             m_runningCount, m_maxRunning, total);
    m_runningCount = static_cast<unsigned int>(
        std::count_if(m_tasks.begin(), m_tasks.end(), [](const CHttpBase* t) { return t->m_inFlight; }));
  }
  HTTP_LOG(ConsoleLogger, 0, u"CHttpMgr::Schedule() 调度任务 running:%d max:%d total:%d", m_runningCount,
           m_maxRunning, total);
  HTTP_LOG(FileLogger, 0, u"CHttpMgr::Schedule() 调度任务 running:%d max:%d total:%d", m_runningCount, m_maxRunning,
           total);
  if (m_runningCount >= m_maxRunning) {
    HTTP_LOG(ConsoleLogger, 0, u"CHttpMgr::Schedule() 任务数超标 running:%d max:%d total:%d", m_runningCount,
             m_maxRunning, total);
    HTTP_LOG(FileLogger, 0, u"CHttpMgr::Schedule() 任务数超标 running:%d max:%d total:%d", m_runningCount,
             m_maxRunning, total);
    return;
  }
  // Walk a copy: a start-time report may stop or destroy any request, and a
  // nested pass may start some of these meanwhile.
  const std::vector<CHttpBase*> snapshot(m_tasks.begin(), m_tasks.end());
  for (CHttpBase* task : snapshot) {
    if (m_runningCount >= m_maxRunning) break;
    if (!IsListed(task)) continue;
    // A request waiting before a retry is started by its release, not early.
    if (task->m_inFlight || task->m_running || task->m_delayed) continue;
    if (task->Start() != 0) {
      task->m_inFlight = true;
      ++m_runningCount;
    }
  }
}

CHttpBase* CHttpMgr::FindTask(CCurlBase* transfer) const {
  if (!transfer) return nullptr;
  for (CHttpBase* task : m_tasks) {
    if (task->m_transfer && task->m_transfer.get() == transfer) return task;
  }
  return nullptr;
}

void CHttpMgr::OnCurlDone(CCurlBase* transfer, CURLcode result) {
  if (CHttpBase* task = FindTask(transfer)) task->Done(static_cast<int>(result), 0);
}

void CHttpMgr::OnCurlProgress(CCurlBase* transfer, unsigned int bytes) {
  if (CHttpBase* task = FindTask(transfer)) task->AddCompleteSize(bytes);
}

void CHttpMgr::OnCurlHeader(CCurlBase* transfer, int status) {
  if (CHttpBase* task = FindTask(transfer)) task->ReveiveHeader(status);
}

void CHttpMgr::ReleaseDelayed() {
  bool released = false;
  for (CHttpBase* task : m_tasks) {
    if (!task->m_delayed) continue;
    // Unsigned difference: right across the 32-bit wrap of the tick.
    if (static_cast<std::uint32_t>(GetTickCount() - task->m_delayStamp) > kRetryDelayMs) {
      task->m_delayed = false;
      released = true;
    }
  }
  if (released) Schedule();
}

bool CHttpMgr::HasDelayed() const {
  for (const CHttpBase* task : m_tasks)
    if (task->m_delayed) return true;
  return false;
}

void CHttpMgr::UpdateAllProgress() {
  const std::vector<CHttpBase*> snapshot(m_tasks.begin(), m_tasks.end());
  for (CHttpBase* task : snapshot) {
    if (IsListed(task) && task->m_running) task->UpdateProgress();
  }
}

void CHttpMgr::DetachAll() {
  for (CHttpBase* task : m_tasks) {
    task->m_manager = nullptr;
    task->m_workshop = nullptr;
    task->m_inFlight = false;
    task->m_delayed = false;
    task->m_running = false;
    task->ReleaseCurl();
  }
  m_tasks.clear();
  m_runningCount = 0;
}

// ---- the process's stacks ----

bool HttpStack::Init() {
  if (!workshop) {
    workshop = new CCurlWorkshop;
    workshop->Init();
    workshop->StartThread();
  }
  if (!manager) manager = new CHttpMgr(CHttpMgr::kDefaultMaxRunning);
  return true;
}

bool HttpStack::UnInit() {
  if (workshop) {
    workshop->StopThread(INFINITE);
    workshop->UnInit();
    delete workshop;
    workshop = nullptr;
  }
  if (manager) {
    manager->DetachAll();
    delete manager;  // events still queued for it are dropped
    manager = nullptr;
  }
  return true;
}

HttpStack& CommandStack() {
  static HttpStack stack;
  return stack;
}

HttpStack& DownloadStack() {
  static HttpStack stack;
  return stack;
}

void HttpTimerProc(HWND, UINT, UINT_PTR, DWORD) {
  static int tick = 0;
  CHttpDownloadFile::TimerProc(tick);
  CHttpCommand::TimerProc(tick);
  ++tick;
}
