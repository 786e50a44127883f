#pragma once
// CMd5File: hashes files on a worker thread and hands each result to the
// user-interface thread through the main-thread queue. The name it gives is
// the file-name-safe Base64 of the MD5 digest ("-" and "_" for "+" and "/"),
// so it can name the file it stands for.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "runtime/ProtoValue.h"
#include "runtime/Singleton.h"

class CMd5File : public CSingleton<CMd5File> {
 public:
  // status 0: result holds "base64" and "userdata"; 1: the file could not be
  // read, result holds "userdata" only.
  using Callback = std::function<void(int status, const std::u16string& path, const ProtoValue& result)>;

  // Any thread. The callback runs on the user-interface thread, in the order
  // the hashes were started. False for an empty path or no callback.
  bool StartHash(const std::u16string& path, Callback callback, const ProtoValue& userdata);

 private:
  friend class CSingleton<CMd5File>;
  CMd5File() = default;
  ~CMd5File();

  struct Job {
    std::u16string path;
    Callback callback;
    ProtoValue userdata;
  };
  void Work();

  std::mutex m_lock;
  std::condition_variable m_wake;
  std::deque<Job> m_jobs;  // guarded by m_lock
  bool m_stopping = false;  // guarded by m_lock
  std::thread m_worker;    // started with the first job
};

extern template class CSingleton<CMd5File>;
