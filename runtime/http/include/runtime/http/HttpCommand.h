#pragma once
// CHttpBase: one HTTP request of the suite: the URL, method, range start,
// retry and time-out settings, the result record and the current transfer.
// CHttpCommand: a GET or POST whose response body is collected in memory and
// handed, with an error type and a code, to one completion callback.
//
// Outcomes are (error type, code): 0 ok; 1 sys; 2 crt; 3 user; 4 http (the
// HTTP status); 5 curl (libcurl's result code). Only type 5 is retried, each
// retry 500 to about 1000 ms after the failure.
//
// Requests belong to their callers and are used on the user-interface thread
// only. Listing (HttpGet, HttpPost, DownloadFile) binds a request to its
// stack as the stack is then; a request never listed, or stopped, holds no
// stack. The callback runs later on the user-interface thread, never inside
// HttpGet / HttpPost, and may destroy the command. Destroying or stopping a
// request cancels it without a callback.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "runtime/ProtoValue.h"
#include "runtime/RefPtr.h"
#include "runtime/http/CurlHttp.h"

class CCurlWorkshop;
class CHttpMgr;

class CHttpBase {
 public:
  enum Method { kGet = 1, kPost = 2 };
  enum ErrorType { kErrorOk = 0, kErrorSys = 1, kErrorCrt = 2, kErrorUser = 3, kErrorHttp = 4, kErrorCurl = 5 };

  CHttpBase(CCurlWorkshop* workshop, CHttpMgr* manager);
  CHttpBase(const CHttpBase&) = delete;
  CHttpBase& operator=(const CHttpBase&) = delete;
  virtual ~CHttpBase();

  // Prepares the current transfer's easy handle; false when none can be made.
  virtual bool Build();
  // Starts an attempt: 1, or 0 when one is already running.
  virtual std::uint64_t Start();
  // Ends the attempt and leaves the scheduler, without a callback.
  virtual bool Stop();
  // The attempt ended with libcurl's result; `detail` is unused (0).
  virtual void Done(int result, int detail) = 0;
  virtual void ReveiveHeader(int status) = 0;
  virtual void UpdateProgress() {}
  virtual void AddCompleteSize(std::uint64_t) {}

  // (code, error type) of the result record: sys, user, an HTTP status below
  // 100 or from 400, curl, in that order; (0, 0) otherwise.
  std::pair<int, int> GetError() const;
  // Disables and releases the current transfer.
  void ReleaseCurl();

  bool IsRunning() const { return m_running; }
  bool IsInFlight() const { return m_inFlight; }
  bool IsDelayed() const { return m_delayed; }
  std::uint64_t GetId() const { return m_id; }
  const std::u16string& GetUrl() const { return m_url; }
  CCurlHttp* GetCurrentTransfer() const { return m_transfer.get(); }

  int m_retryLimit = 2;      // retries after the first attempt
  int m_connectTimeout = 5;  // seconds
  // A transfer slower than m_lowSpeedLimit bytes per second for
  // m_lowSpeedTime seconds (a silent or dripping server) ends as a transport
  // failure (type 5) and is retried. Not an overall limit: a slow line that
  // keeps moving finishes. 0 in either switches the floor off.
  int m_lowSpeedLimit = 1;   // bytes per second
  int m_lowSpeedTime = 60;   // seconds
  // libcurl's receive buffer; 0 keeps its default (16 KiB).
  long m_receiveBufferSize = 0;

 protected:
  friend class CHttpMgr;

  // Reports that an attempt could not be handed to a worker, through the
  // same path as a finished transfer.
  void PostStartFailure();

  CRefPtr<CCurlHttp> m_transfer;  // the running or last attempt
  CHttpMgr* m_manager;            // the listing scheduler; null when not listed
  CCurlWorkshop* m_workshop;      // the listing stack's worker
  bool m_running = false;         // an attempt started and not yet stopped
  std::u16string m_url;
  std::uint64_t m_id = 0;
  int m_method = kGet;
  std::uint64_t m_resumeOffset = 0;  // first byte to ask for
  int m_startCount = 0;              // attempts since the last report
  bool m_inFlight = false;           // counted by the scheduler
  ProtoValue m_result;               // error-type name -> {"code": n}
  bool m_delayed = false;            // waiting before a retry
  std::uint32_t m_delayStamp = 0;    // GetTickCount() when the wait began
};

class CHttpCommand : public CHttpBase {
 public:
  using Callback = void (*)(void* user, const std::string& body, int errorType, int code);

  // Lists and pages are small: an answer past this size is refused at once.
  static constexpr std::size_t kDefaultMaxBodyBytes = 4u << 20;
  static constexpr int kDefaultTotalTime = 60;  // seconds

  CHttpCommand();
  ~CHttpCommand() override;

  // False when the command is running or the command stack does not exist.
  bool HttpGet(const std::u16string& url, Callback callback, void* user);
  bool HttpPost(const std::u16string& url, Callback callback, const std::string& body, void* user);
  bool AddToMgr();

  bool Build() override;
  std::uint64_t Start() override;
  void Done(int result, int detail) override;
  void ReveiveHeader(int status) override;

  static bool InitGlobalCommand();
  static bool UnInitGlobalCommand();
  static void TimerProc(int tick);
  // Whether a request of the stack waits out its retry delay: only then has
  // a tick that does not update progress anything to do.
  static bool HasDelayedRetry();

  // An attempt that takes longer than m_totalTime seconds (a server that
  // trickles above the speed floor) ends as a transport failure (5,
  // CURLE_OPERATION_TIMEDOUT) and is retried. A body past m_maxBodyBytes ends
  // as (5, CURLE_FILESIZE_EXCEEDED) and is not retried: it would be as large
  // the next time. 0 switches either off.
  int m_totalTime = kDefaultTotalTime;
  std::size_t m_maxBodyBytes = kDefaultMaxBodyBytes;

 private:
  std::string m_body;  // the request body of a POST
  Callback m_callback = nullptr;
  void* m_user = nullptr;
};
