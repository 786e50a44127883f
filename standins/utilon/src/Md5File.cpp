/*
 * Computes MD5 digests of files on one background thread and delivers them in base64 on the main
 * thread. StartHash queues a job, and the worker takes jobs in order and posts a task that runs
 * the callback. A lock guards the queue and the stop flag. Destruction waits for the job in hand
 * and drops those still queued.
 */
#include "utilon/Md5File.h"

#include <cstdio>

#include "fundra/CodeConversionEx.h"
#include "fundra/Md5.h"
#include "platform/FileSystem.h"
#include "runtime/MainThread.h"

template class CSingleton<CMd5File>;

namespace {

// Owns copies of everything the callback needs, since the worker's job is gone when this runs.
class HashDone : public MainThreadTaskBase {
 public:
  HashDone(CMd5File::Callback callback, int status, std::u16string path, ProtoValue result)
      : m_callback(std::move(callback)), m_status(status), m_path(std::move(path)), m_result(std::move(result)) {}
  void Run() override { m_callback(m_status, m_path, m_result); }

 private:
  CMd5File::Callback m_callback;
  int m_status;
  std::u16string m_path;
  ProtoValue m_result;
};

}  // namespace

CMd5File::~CMd5File() {
  {
    std::lock_guard<std::mutex> hold(m_lock);
    m_stopping = true;
  }
  m_wake.notify_all();
  // Joined after the lock is released, because the worker needs it to see the stop flag.
  if (m_worker.joinable()) m_worker.join();
}

bool CMd5File::StartHash(const std::u16string& path, Callback callback, const ProtoValue& userdata) {
  if (path.empty() || !callback) return false;
  std::lock_guard<std::mutex> hold(m_lock);
  if (m_stopping) return false;
  m_jobs.push_back({path, std::move(callback), userdata});
  // The thread starts with the first job and then serves later ones.
  if (!m_worker.joinable()) m_worker = std::thread(&CMd5File::Work, this);
  m_wake.notify_one();
  return true;
}

void CMd5File::Work() {
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> hold(m_lock);
      m_wake.wait(hold, [&] { return m_stopping || !m_jobs.empty(); });
      if (m_stopping) return;
      job = std::move(m_jobs.front());
      m_jobs.pop_front();
    }
    ProtoValue result;
    result[u"userdata"] = job.userdata;
    // Stays 1 if the file can't be opened or read; the result then carries userdata without a
    // digest.
    int status = 1;
    if (FILE* file = std::fopen(platform::NativePath(job.path).c_str(), "rb")) {
      CMd5 md5(file);
      if (md5.good()) {
        result[u"base64"] = CodeConversion::Base64EncodeEx(md5.raw_digest());
        status = 0;
      }
    }
    callOnMainThreadImpl(runMainThreadTask, CRefPtr<MainThreadTaskBase>(new HashDone(
                                                std::move(job.callback), status, job.path, std::move(result))));
  }
}
