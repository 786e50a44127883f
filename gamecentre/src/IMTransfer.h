#pragma once
// Downloads of the game centre (the games' skin archives): each file goes to
// a ".tmp" beside its target, which replaces the target once complete, so a
// failed download never touches the target. One per process, user-interface
// thread only; Clear at exit frees what still runs.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/ProtoValue.h"
#include "runtime/Singleton.h"

class CHttpDownloadFile;

class IMTransfer : public CSingleton<IMTransfer> {
 public:
  // (transfer record, error type, error code) once per finished download:
  // the main window's download handler.
  using DoneHandler = std::function<void(const ProtoValue&, int, int)>;

  ~IMTransfer();

  // False (and logged) while a download to the same target runs, or for an
  // address that is not http or https.
  bool DownloadFile(const ProtoValue& caller, const std::u16string& url, const std::u16string& target);
  CHttpDownloadFile* FindDownload(const std::u16string& localPath) const;
  void RemoveDownload(CHttpDownloadFile* download);
  void Clear();
  void SetDoneHandler(DoneHandler handler) { m_done = std::move(handler); }
  size_t CountForTesting() const { return m_downloads.size(); }

 private:
  friend class CSingleton<IMTransfer>;
  struct Entry;
  IMTransfer();
  static void OnDone(void* user, int errorType, int errorCode);
  static void OnProgress(void* user, std::uint64_t total, std::uint64_t done, unsigned int speed);

  std::vector<std::unique_ptr<Entry>> m_downloads;
  DoneHandler m_done;
};
