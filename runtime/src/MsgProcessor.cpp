/*
 * Queues messages and handles them one at a time on the processor's thread. PostMsg appends a
 * heap-allocated message under m_msgLock; the thread's loop takes the front one through GetMsg and
 * passes it to Process after the lock is released, so posting goes on during a long handler.
 * Whoever takes a message off the list must delete it.
 */
#include "runtime/MsgProcessor.h"

#include "platform/Time.h"

namespace {

// A processor destroyed with its thread still running gives it this long.
constexpr DWORD kProcessorStopMs = 3000;

}  // namespace

CMsgProcessor::~CMsgProcessor() {
  StopThread(kProcessorStopMs);
  ClearMessages();
}

bool CMsgProcessor::PostMsg(int type, unsigned int wParam, long lParam, const CRefPtr<ProtoValueCount>& data) {
  MMSG* msg = new MMSG{type, wParam, lParam, data};
  MutexLocker hold(m_msgLock);
  m_messages.push_back(msg);
  return true;
}

MMSG* CMsgProcessor::GetMsg() {
  MutexLocker hold(m_msgLock);
  if (m_messages.empty()) return nullptr;
  MMSG* msg = m_messages.front();
  m_messages.pop_front();
  return msg;
}

int CMsgProcessor::ReadMsg() {
  MMSG* msg = GetMsg();
  if (!msg) return 0;
  struct Deleter {
    MMSG* msg;
    ~Deleter() { delete msg; }
  } owner{msg};  // deleted even when a forced stop unwinds the handler
  Process(msg->type, msg->wParam, msg->lParam, msg->data);
  return 1;
}

void CMsgProcessor::ThreadCallProc() {
  while (!m_stop) {
    if (!ReadMsg()) Sleep(1);
  }
}

bool CMsgProcessor::StopThread(unsigned int timeoutMs, bool clear) {
  const bool stopped = CSimpleThread::StopThread(static_cast<DWORD>(timeoutMs));
  if (clear) ClearMessages();
  return stopped;
}

// Swaps the list out under the lock and deletes afterwards, so posters don't wait while payloads
// are released.
void CMsgProcessor::ClearMessages() {
  std::list<MMSG*> left;
  {
    MutexLocker hold(m_msgLock);
    left.swap(m_messages);
  }
  for (MMSG* msg : left) delete msg;
}
