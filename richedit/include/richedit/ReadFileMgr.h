#pragma once
// The background reader: one worker thread per process that decodes
// pictures, deletes folders and unpacks ZIP archives into memory, away from
// the user-interface thread.
//
// A request is a ProtoValueCount object: "opt" (option bits), "notify" (the
// receiver's address, 0 for none), "file" and "type" (1 read, 2 unpack). The
// worker adds its results to the same record and hands it back once to the
// receiver on the user-interface thread (the thread of the main-thread
// queue). Addresses in the result are ownership: the receiver takes over
// every CxImage ("ximg"), TImageInfo ("imageinfo", "imageinfos") and buffer
// ("buffers", byte arrays) whose address is not 0. A result without a
// receiver is freed unread.
//
// Option bits, read (type 1): 2 decode a CxImage, 4 load kit image data,
// 16 delete the folder. Unpack (type 2): 4 decode every ".tga" entry (its
// buffer is then not listed), 32 (without 4) decode ".tga" and ".png"
// entries, keep ".spr" buffers and free the rest.
//
// Requests run one after the other in posting order. 7-Zip's library
// (7z.so) is loaded from the program's folder.

#include <string>

#include "runtime/MsgProcessor.h"
#include "runtime/ProtoValue.h"
#include "runtime/RefPtr.h"
#include "runtime/Singleton.h"

class IReadNotify {
 public:
  // User-interface thread; once per delivered request.
  virtual void OnReadFileResult(const CRefPtr<ProtoValueCount>& result) = 0;

 protected:
  ~IReadNotify() = default;
};

class CReadProcessor : public CMsgProcessor {
 public:
  ~CReadProcessor() override;
  // Worker thread: the work of message 1 (read) or 2 (unpack).
  unsigned int Process(int type, unsigned int wParam, long lParam, const CRefPtr<ProtoValueCount>& data) override;
  // User-interface thread: hands the result of code 1 or 2 to its receiver.
  static void ReadCallback(const CRefPtr<ProtoValueCount>& request, int code);

 protected:
  CReadProcessor() = default;
};

class CReadFileMgr : public CReadProcessor, public CSingleton<CReadFileMgr> {
 public:
  enum Option : int {
    kReadXImage = 2,
    kReadImageInfo = 4,
    kDeleteFolder = 16,
    kUnzipImages = 32,
  };

  // True when the worker runs afterwards.
  bool Start();
  // Stops the worker, dropping what is still queued; true when it is stopped.
  bool Close();
  // False, with nothing queued, when the worker is not running. The receiver
  // (may be null) must outlive the request. extra is not used.
  bool ReadFile(IReadNotify* notify, const std::u16string& path, int options, const std::u16string& extra);
  bool UnZipFile(IReadNotify* notify, const std::u16string& path, int options, const std::u16string& extra);

 private:
  friend class CSingleton<CReadFileMgr>;
  CReadFileMgr() = default;
  ~CReadFileMgr() override;

  bool Post(int type, IReadNotify* notify, const std::u16string& path, int options);
};

extern template class CSingleton<CReadFileMgr>;
