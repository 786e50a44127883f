#pragma once
// CHttpMgr: the scheduler of one HTTP stack. It lists the requests handed to
// it (not owned), lets at most ten of them run at once, starts waiting ones
// whenever a slot frees, releases requests waiting before a retry, and routes
// the worker's events to the request whose current transfer they concern;
// events of a transfer no listed request holds are dropped.
//
// The process has two stacks (one CCurlWorkshop plus one CHttpMgr each): the
// command stack for CHttpCommand and the download stack for
// CHttpDownloadFile. The host initialises the main-thread queue, calls
// CHttpCommand::InitGlobalCommand and CHttpDownloadFile::InitGlobalDownload
// once, calls CHttpDownloadFile::TimerProc then CHttpCommand::TimerProc every
// 500 ms with a tick it raises by one after each pair, and at the end calls
// the two UnInit functions. Everything here runs on that user-interface
// thread, so nothing is locked.

#include <cstdint>
#include <list>

#include "platform/Message.h"
#include "platform/WinTypes.h"
#include "runtime/http/CurlHttp.h"

class CCurlWorkshop;
class CHttpBase;

class CHttpMgr : public CurlListener {
 public:
  static constexpr unsigned int kDefaultMaxRunning = 10;
  // A request waiting before a retry is released once this much has passed.
  static constexpr std::uint32_t kRetryDelayMs = 500;

  explicit CHttpMgr(unsigned int maxRunning = kDefaultMaxRunning);
  ~CHttpMgr() override;

  void OnCurlDone(CCurlBase* transfer, CURLcode result) override;
  void OnCurlProgress(CCurlBase* transfer, unsigned int bytes) override;
  void OnCurlSendProgress(CCurlBase*, unsigned int) override {}
  void OnCurlHeader(CCurlBase* transfer, int status) override;
  void OnCurlRemoved(CCurlBase*, int) override {}
  void OnCurlAdded(CCurlBase*, int) override {}

  // Lists the request and returns its new id (tick in the high half, a
  // process-wide counter in the low half); a request already listed keeps
  // its place and id. Schedules unless the request waits before a retry.
  virtual std::uint64_t Add(CHttpBase* task);
  // Unlists it (a request not listed is fine); frees its slot. Always true.
  virtual bool Remove(CHttpBase* task);

  // Starts waiting requests while slots are free. A request's Start may
  // report, and its owner may then stop or destroy any request: the pass
  // only goes on with requests that are still listed.
  void Schedule();
  CHttpBase* FindTask(CCurlBase* transfer) const;
  void ReleaseDelayed();
  // Whether a request waits out its retry delay (ReleaseDelayed has work).
  bool HasDelayed() const;
  void UpdateAllProgress();
  // Stack teardown: every listed request becomes idle and forgets the stack.
  void DetachAll();

  bool IsListed(const CHttpBase* task) const;
  unsigned int GetRunningCount() const { return m_runningCount; }
  std::size_t GetTaskCount() const { return m_tasks.size(); }

 private:
  std::list<CHttpBase*> m_tasks;  // in the order of adding; not owned
  unsigned int m_maxRunning;
  unsigned int m_runningCount = 0;  // listed requests marked in flight
};

// One stack of the process; null members until Init. User-interface thread.
struct HttpStack {
  CCurlWorkshop* workshop = nullptr;
  CHttpMgr* manager = nullptr;

  // Creates, initialises and starts what is missing. Always true.
  bool Init();
  // Stops and deletes the worker (waiting for it), then detaches every
  // request from the manager and deletes it. Always true.
  bool UnInit();
};

HttpStack& CommandStack();
HttpStack& DownloadStack();

// The updater's 500 ms timer procedure: both stacks' TimerProc with its own
// tick counter.
void HttpTimerProc(HWND hwnd, UINT message, UINT_PTR id, DWORD time);
