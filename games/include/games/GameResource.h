#pragma once
// CGameResource: the background download of one game's resources. It reads
// the game's resource list ("resource\resource.lst"), skips what
// "resource\history.his" says is done, hands the rest to the game's own
// downloader (FetchraAdapter) in two phases, at most 50 files in flight,
// measures the rate, records failed files in "resource\error.his" and ends
// once with (0, 0) when every file arrived, or with the failure of a file
// that did not.
//
// Threads: the facade (user-interface thread) creates, requests and deletes
// jobs; the job's worker thread owns the lists and tables; the downloader's
// threads only queue completions. Totals and the rate are shared under m_lock.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "games/FetchraAdapter.h"
#include "runtime/FileEx.h"
#include "runtime/MsgProcessor.h"
#include "runtime/Mutex.h"

class CHttpCommand;

struct ResourceRecord {
  enum State { kPending = 0, kDone = 1, kRunning = 2, kFailed = 3 };
  bool plainFile = false;  // false: a packed resource ("res")
  std::string name;
  std::uint64_t size = 0;
  int fid = -1;
  int index = 0;
  int state = kPending;
};

class CGameResource : public IFetchraListener, public CMsgProcessor {
 public:
  static constexpr int kMaxInFlight = 50;
  enum Message { kFileDone = 0, kDownloadAll = 1, kStopAll = 2 };

  struct Progress {
    std::uint64_t total1 = 0, done1 = 0, total2 = 0, done2 = 0;
    int rate = 0;
  };

  CGameResource(int gameId, const std::u16string& gamePath, const std::u16string& serverUrl);
  ~CGameResource() override;

  // User-interface thread.
  bool Start();
  bool DownloadAll();
  bool StopAll();
  void ShutDown();
  Progress ReadProgress();
  bool IsDownloading() const { return m_downloading.load(); }
  int RunningCount() const { return m_runningCount.load(); }
  int& StallCount() { return m_stall; }
  int GameId() const { return m_gameId; }
  CHttpCommand* CheckCommand() const { return m_check.get(); }
  const std::u16string& ServerUrl() const { return m_serverUrl; }

  bool OnDownloadResDone(int fid, int result) override;
  void ThreadCallProc() override;
  unsigned int Process(int type, unsigned int wParam, long lParam, const CRefPtr<ProtoValueCount>& data) override;

 private:
  using Table = std::map<int, ResourceRecord>;

  bool Request(int type);
  void EndOperation();
  void DownloadAllInternal();
  void StopAllInternal();
  void LoadHisAndRes();
  void LoadHis(const std::u16string& file);
  bool ReadWhole(const std::u16string& path, std::string* text, const char16_t* openError,
                 const char16_t* readError);
  int HandOut();
  int SampleRate();
  void FileDone(int key, int result);
  void AddErrorHisRecord(int key);
  void EndJob(int errorType, int errorCode);
  bool Interrupted() const { return m_stop || m_abort.load(); }
  std::u16string ResourceFolder() const;

  int m_gameId;
  std::atomic<bool> m_downloading{false};
  bool m_listLoaded = false;                     // worker
  std::unique_ptr<CHttpCommand> m_check;         // user-interface thread
  std::u16string m_serverUrl;
  Table m_phase1, m_phase2;                      // worker
  std::u16string m_gamePath;
  std::unique_ptr<FetchraAdapter> m_adapter;
  Table::iterator m_cursor1, m_cursor2;          // worker
  std::atomic<int> m_runningCount{0};            // written by the worker
  int m_outstanding1 = 0, m_outstanding2 = 0;    // worker: records not done nor failed
  int m_failures = 0;                            // worker
  int m_lastFailure = 0;                         // worker: result of the last failed file
  std::atomic<bool> m_abort{false};
  std::mutex m_requestLock;                      // guards m_pending for the hand-shake
  std::condition_variable m_requestDone;
  bool m_pending = false;                        // guarded by m_requestLock
  Mutex m_lock;                                  // guards the totals and the rate
  std::uint64_t m_total1 = 0, m_done1 = 0, m_total2 = 0, m_done2 = 0;
  int m_rate = 0;
  std::mutex m_errorFileLock;                    // downloader threads append
  CFileEx m_errorFile;                           // guarded by m_errorFileLock
  std::list<std::pair<std::uint32_t, std::uint32_t>> m_samples;  // worker: bytes, ms
  std::uint64_t m_lastSampleTick = 0;            // worker
  std::uint64_t m_lastDoneSum = 0;               // worker
  std::atomic<bool> m_ended{false};              // the end was handed over
  int m_stall = 0;                               // user-interface thread
};
