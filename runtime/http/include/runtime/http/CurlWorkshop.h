#pragma once
// CCurlWorkshop: the worker thread of one HTTP stack. It drives one libcurl
// multi handle; the user-interface thread hands transfers over with
// AddRequest / RemoveRequest, the worker attaches and detaches them at its
// next pass and posts every event to the transfer's listener through the
// main-thread queue (never calling the listener itself).
//
// The worker sleeps in curl_multi_poll; AddRequest, RemoveRequest and
// StopThread wake it. Created, started, stopped and deleted by the stack's
// global Init / UnInit functions on the user-interface thread.

#include <curl/curl.h>

#include <list>

#include "runtime/Mutex.h"
#include "runtime/RefPtr.h"
#include "runtime/SimpleThread.h"
#include "runtime/http/CurlHttp.h"

class CCurlWorkshop : public CSimpleThread {
 public:
  CCurlWorkshop() = default;
  ~CCurlWorkshop() override;

  // Sets the stop flag and wakes the worker, then waits as CSimpleThread does.
  bool StopThread(DWORD timeoutMs) override;
  void ThreadCallProc() override;

  // User-interface thread. Creates the multi handle once.
  void Init();
  // After the thread has stopped: detaches and cleans up every attached
  // transfer and the multi handle; empties the lists.
  void UnInit();
  // User-interface thread. False (and nothing queued) without a multi handle.
  bool AddRequest(const CRefPtr<CCurlBase>& transfer);
  bool RemoveRequest(const CRefPtr<CCurlBase>& transfer);

 protected:
  // Worker thread. Perform: true while transfers run. ReadInfo: the count of
  // transfers found done.
  bool Perform();
  int ReadInfo();
  void SyncRequests();
  bool AttachRequest(const CRefPtr<CCurlBase>& transfer);
  bool DetachRequest(const CRefPtr<CCurlBase>& transfer);

 private:
  using TransferList = std::list<CRefPtr<CCurlBase>>;

  static TransferList::iterator FindByHandle(TransferList& list, CURL* easy);
  void Wake();

  CURLM* m_multi = nullptr;     // guarded by m_lock; used unlocked only by the worker
  TransferList m_pendingAdd;    // guarded by m_lock
  TransferList m_running;       // guarded by m_lock; exactly the handles in m_multi
  TransferList m_pendingRemove; // guarded by m_lock
  Mutex m_lock;
};
