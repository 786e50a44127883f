#include "runtime/http/CurlWorkshop.h"

#include <mutex>

#include "platform/Time.h"

#include "CurlEvents.h"
#include "HttpLog.h"

namespace {

// While transfers run the worker sleeps at most this long when nothing wakes
// it, so a transfer disabled meanwhile is noticed; libcurl shortens the wait
// for its own time-outs, and AddRequest / RemoveRequest / StopThread wake it
// at once. With nothing running it sleeps until one of those wakes it.
constexpr int kMaxWaitMs = 200;
constexpr int kIdleWaitMs = 24 * 3600 * 1000;
// A workshop destroyed with its thread still running gives it this long.
constexpr DWORD kDestructorStopMs = 3000;

void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

CCurlWorkshop::~CCurlWorkshop() {
  StopThread(kDestructorStopMs);
  UnInit();
}

bool CCurlWorkshop::StopThread(DWORD timeoutMs) {
  m_stop = true;
  Wake();
  return CSimpleThread::StopThread(timeoutMs);
}

void CCurlWorkshop::Wake() {
  MutexLocker hold(m_lock);
  if (m_multi) curl_multi_wakeup(m_multi);
}

void CCurlWorkshop::Init() {
  InitCurlOnce();
  MutexLocker hold(m_lock);
  if (m_multi) return;
  m_multi = curl_multi_init();
  HTTP_LOG(FileLogger, 0, u"CCurlWorkshop::Init() %x",
           static_cast<unsigned int>(reinterpret_cast<std::uintptr_t>(m_multi)));
}

void CCurlWorkshop::UnInit() {
  MutexLocker hold(m_lock);
  if (m_multi) {
    for (CRefPtr<CCurlBase>& transfer : m_running) {
      if (CURL* easy = transfer->GetEasyHandle()) {
        curl_multi_remove_handle(m_multi, easy);
        curl_easy_cleanup(easy);
        transfer->SetEasyHandle(nullptr);
      }
    }
    curl_multi_cleanup(m_multi);
    m_multi = nullptr;
    CCurlBase::EndCallbackPass();  // in case a removal ran a callback on this thread
  }
  m_pendingAdd.clear();
  m_running.clear();
  m_pendingRemove.clear();
}

bool CCurlWorkshop::AddRequest(const CRefPtr<CCurlBase>& transfer) {
  MutexLocker hold(m_lock);
  if (!m_multi || !transfer) return false;
  m_pendingAdd.push_back(transfer);
  for (auto it = m_pendingRemove.begin(); it != m_pendingRemove.end(); ++it) {
    if (it->get() == transfer.get()) {
      m_pendingRemove.erase(it);
      break;
    }
  }
  curl_multi_wakeup(m_multi);
  return true;
}

bool CCurlWorkshop::RemoveRequest(const CRefPtr<CCurlBase>& transfer) {
  MutexLocker hold(m_lock);
  if (!m_multi || !transfer) return false;
  m_pendingRemove.push_back(transfer);
  curl_multi_wakeup(m_multi);
  return true;
}

void CCurlWorkshop::ThreadCallProc() {
  while (!m_stop) {
    Perform();
    ReadInfo();
  }
}

bool CCurlWorkshop::Perform() {
  if (m_stop) return false;
  SyncRequests();
  CURLM* multi;
  bool idle;
  {
    MutexLocker hold(m_lock);
    multi = m_multi;
    idle = m_running.empty() && m_pendingAdd.empty() && m_pendingRemove.empty();
  }
  if (!multi) {
    Sleep(kMaxWaitMs);  // not initialised: nothing can run
    return false;
  }
  // curl_multi_poll, not select: descriptors above 1023 do not fit an fd_set,
  // and the poll also sleeps (woken by curl_multi_wakeup) when nothing runs.
  // A wake-up that came before the poll is kept by libcurl, so none is lost.
  curl_multi_poll(multi, nullptr, 0, idle ? kIdleWaitMs : kMaxWaitMs, nullptr);
  int running = 0;
  curl_multi_perform(multi, &running);
  CCurlBase::EndCallbackPass();
  return running > 0;
}

int CCurlWorkshop::ReadInfo() {
  int done = 0;
  CURLM* multi;
  {
    MutexLocker hold(m_lock);
    multi = m_multi;
  }
  if (!multi) return 0;
  int left = 0;
  while (!m_stop) {
    CURLMsg* message = curl_multi_info_read(multi, &left);
    if (!message) break;
    if (message->msg != CURLMSG_DONE) continue;
    MutexLocker hold(m_lock);
    ++done;
    auto it = FindByHandle(m_running, message->easy_handle);
    if (it == m_running.end()) continue;
    CRefPtr<CCurlBase> transfer = *it;
    const CURLcode result = message->data.result;  // the message dies with the handle
    curl_events::PostDone(transfer, result);
    DetachRequest(transfer);
  }
  CCurlBase::EndCallbackPass();  // in case a detached handle ran a callback
  return done;
}

void CCurlWorkshop::SyncRequests() {
  MutexLocker hold(m_lock);
  for (const CRefPtr<CCurlBase>& transfer : m_pendingAdd) {
    if (!transfer->IsEnabled()) m_pendingRemove.push_back(transfer);
  }
  for (const CRefPtr<CCurlBase>& transfer : m_running) {
    if (!transfer->IsEnabled()) m_pendingRemove.push_back(transfer);
  }
  while (!m_pendingRemove.empty()) {
    CRefPtr<CCurlBase> transfer = m_pendingRemove.front();
    m_pendingRemove.pop_front();
    DetachRequest(transfer);
    curl_events::PostRemoved(transfer);
  }
  while (!m_pendingAdd.empty()) {
    CRefPtr<CCurlBase> transfer = m_pendingAdd.front();
    m_pendingAdd.pop_front();
    AttachRequest(transfer);
  }
}

bool CCurlWorkshop::AttachRequest(const CRefPtr<CCurlBase>& transfer) {
  CURL* easy = transfer->GetEasyHandle();
  if (!easy || !m_multi) return false;
  if (curl_multi_add_handle(m_multi, easy) != CURLM_OK) return false;
  curl_events::PostAdded(transfer);
  m_running.push_back(transfer);
  return true;
}

bool CCurlWorkshop::DetachRequest(const CRefPtr<CCurlBase>& transfer) {
  CURL* easy = transfer->GetEasyHandle();
  if (!easy) return false;
  auto running = FindByHandle(m_running, easy);
  if (running != m_running.end()) {
    curl_multi_remove_handle(m_multi, easy);
    curl_easy_cleanup(easy);
    transfer->SetEasyHandle(nullptr);
    m_running.erase(running);
    return true;
  }
  auto pending = FindByHandle(m_pendingAdd, easy);
  if (pending != m_pendingAdd.end()) m_pendingAdd.erase(pending);
  return true;
}

CCurlWorkshop::TransferList::iterator CCurlWorkshop::FindByHandle(TransferList& list, CURL* easy) {
  for (auto it = list.begin(); it != list.end(); ++it) {
    if ((*it)->GetEasyHandle() == easy) return it;
  }
  return list.end();
}
