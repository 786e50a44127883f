#pragma once
// One HTTP transfer: a libcurl easy handle with the header, body and upload
// callbacks, the streams they feed, and the listener its events go to.
//
// A request (CHttpCommand, CHttpDownloadFile) builds a fresh CCurlHttp on the
// user-interface thread for every attempt and hands it to its stack's
// CCurlWorkshop; from then on the worker thread runs libcurl and the callbacks
// below. References are counted atomically, so the last holder (request,
// worker list or queued event) may release it on either thread.
//
// The callbacks and Disable() take the transfer's callback lock, so a request
// that stops on the user-interface thread never closes a stream while the
// worker writes to it; after Disable() every callback refuses its data. A
// body arrives in thousands of 16 KiB pieces per pass of the worker, so the
// first callback of a pass takes the lock and the worker's EndCallbackPass()
// releases it and reads the clock for the progress report once per pass.

#include <curl/curl.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "runtime/BufferStream.h"
#include "runtime/ProtoValue.h"
#include "runtime/RefBase.h"
#include "runtime/RefPtr.h"

class CCurlBase;

// Receives the worker's events, always on the user-interface thread (they
// travel through the main-thread queue in posting order). Events queued for a
// listener that has been destroyed meanwhile are dropped.
class CurlListener {
 public:
  CurlListener();
  CurlListener(const CurlListener&) = delete;
  CurlListener& operator=(const CurlListener&) = delete;
  virtual ~CurlListener();

  virtual void OnCurlDone(CCurlBase* transfer, CURLcode result) = 0;
  // Body bytes received since the previous report.
  virtual void OnCurlProgress(CCurlBase* transfer, unsigned int bytes) = 0;
  virtual void OnCurlSendProgress(CCurlBase* transfer, unsigned int bytes) = 0;
  // The status of a response whose header block ended (or, for an error
  // status, of each of its header lines).
  virtual void OnCurlHeader(CCurlBase* transfer, int status) = 0;
  virtual void OnCurlRemoved(CCurlBase* transfer, int unused) = 0;
  virtual void OnCurlAdded(CCurlBase* transfer, int unused) = 0;

  // Points at the listener until it is destroyed, then at null. Read on the
  // user-interface thread only.
  using Guard = std::shared_ptr<CurlListener*>;
  const Guard& GetGuard() const { return m_guard; }

 private:
  Guard m_guard;
};

class CCurlBase : public CRefThreadSafeBase<CCurlBase> {
 public:
  // Built on the user-interface thread; the listener is not owned.
  explicit CCurlBase(CurlListener* listener);
  virtual ~CCurlBase();

  // Worker thread, under the callback lock. Each returns the bytes taken.
  virtual std::size_t OnRecieveHeader(const char* data, std::size_t length) = 0;
  virtual std::size_t OnRecieveBody(const char* data, std::size_t length) = 0;
  virtual std::size_t OnSendBody(char* buffer, std::size_t length) = 0;
  // Closes both streams; they stay allocated until the transfer dies.
  virtual void CloseStreams() = 0;

  // Clears the enabled flag and closes the streams, after the worker's pass
  // that runs this transfer's callbacks has ended. Any thread.
  void Disable();
  // Worker thread, after each libcurl call that may run callbacks: posts the
  // progress reports that are due and releases the locks the pass took.
  static void EndCallbackPass();
  bool IsEnabled() const { return m_enabled.load(std::memory_order_acquire); }

  // The listener, or null once it has been destroyed. User-interface thread.
  CurlListener* GetListener() const { return m_listener ? *m_listener : nullptr; }

  CURL* GetEasyHandle() const { return m_easy; }
  void SetEasyHandle(CURL* easy) { m_easy = easy; }

  bool IsProgressReporting() const { return m_progressReporting; }
  void SetProgressReporting(bool on) { m_progressReporting = on; }

 protected:
  std::mutex& CallbackLock() const { return m_callbackLock; }

 private:
  friend std::size_t CurlHeaderCallback(char* data, std::size_t size, std::size_t count, void* user);
  friend std::size_t CurlWriteCallback(char* data, std::size_t size, std::size_t count, void* user);
  friend std::size_t CurlReadCallback(char* buffer, std::size_t size, std::size_t count, void* user);

  // Takes the callback lock unless this pass holds it already; false when
  // it cannot be recorded (out of memory).
  bool HoldForPass();
  bool IsHeldByThisThread() const;

  // Set by the request's Build before the worker sees the transfer, then the
  // worker's (it cleans the handle up when it detaches the transfer).
  CURL* m_easy = nullptr;
  CurlListener::Guard m_listener;  // copy of the listener's guard; may be null
  std::atomic<bool> m_enabled{true};
  bool m_progressReporting = false;          // set before the worker sees the transfer
  std::uint64_t m_bytesSinceReport = 0;      // worker thread
  std::uint32_t m_lastReportTick = 0;        // worker thread; GetTickCount()
  bool m_bodyInPass = false;                 // worker thread, under the lock
  bool m_heldForPass = false;                // worker thread, under the lock
  mutable std::mutex m_callbackLock;         // held by every callback pass and by Disable()
};

class CCurlHttp : public CCurlBase {
 public:
  // Not yet read for the response being received.
  static constexpr int kStatusUnread = 700;

  explicit CCurlHttp(CurlListener* listener);
  ~CCurlHttp() override;

  std::size_t OnRecieveHeader(const char* data, std::size_t length) override;
  std::size_t OnRecieveBody(const char* data, std::size_t length) override;
  std::size_t OnSendBody(char* buffer, std::size_t length) override;
  void CloseStreams() override;

  // User-interface thread, before the transfer is handed to the worker.
  void ResetForAttempt();
  // Take ownership; a stream set before is deleted.
  void SetOutputStream(OBaseStream* stream);
  void SetInputStream(IBaseStream* stream);
  void SetUploadTotal(std::uint64_t total) { m_uploadTotal = total; }
  void SetResume(bool resume) { m_resume = resume; }

  bool IsResume() const { return m_resume; }
  OBaseStream* GetOutputStream() const { return m_output; }
  IBaseStream* GetInputStream() const { return m_input; }
  int GetStatus() const { return m_status.load(std::memory_order_acquire); }

  // Any thread: the headers of the latest response (name -> value), and one
  // value by name, ASCII case ignored ("" when absent).
  ProtoValue GetHeaders() const;
  std::u16string GetHeader(const std::u16string& name) const;

 private:
  void StartResponse();
  void StoreHeaderLine(const std::string& line);

  ProtoValue m_headers;  // guarded by the callback lock; one response's headers
  std::atomic<int> m_status{kStatusUnread};  // written by the worker
  std::uint64_t m_uploadTotal = 0;           // set before the worker sees the transfer
  std::uint64_t m_uploaded = 0;              // worker thread
  bool m_resume = false;                     // set before the worker sees the transfer
  OBaseStream* m_output = nullptr;           // owned
  IBaseStream* m_input = nullptr;            // owned; null without a request body
};

// libcurl's callbacks; `user` is the CCurlBase.
std::size_t CurlHeaderCallback(char* data, std::size_t size, std::size_t count, void* user);
std::size_t CurlWriteCallback(char* data, std::size_t size, std::size_t count, void* user);
std::size_t CurlReadCallback(char* buffer, std::size_t size, std::size_t count, void* user);
