#pragma once
// The game centre's background reader: one worker thread that reads a skin
// archive into memory and decodes its pictures (type 2), or computes a
// file's MD5 digest (type 3), and hands each request back once to its
// IReadNotify on the user-interface thread.
//
// A request is a ProtoValueCount object: "opt" (4 decode the pictures of an
// archive; 8 replace the skin archive when the digest matches), "notify" (the
// receiver's address), "receiver" (its ReceiverId), "file", "type" (the queue message number), and for a
// digest "gameid" and "tocopy". The worker adds "code", "files", "sizes",
// "buffers", "imageinfos" and "md5". The receiver owns every buffer and
// decoded image whose address is not 0.
//
// Skin archives are Zip files, opened with 7-Zip's library (7z.so) beside
// the program.

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "runtime/MsgProcessor.h"
#include "runtime/ProtoValue.h"
#include "runtime/RefPtr.h"

namespace DuiLib {
class CPaintManagerUI;
}  // namespace DuiLib

namespace ludorix {

class IReadNotify {
 public:
  // User-interface thread; once per delivered request.
  virtual void OnReadResult(const CRefPtr<ProtoValueCount>& request) = 0;
  // Set on the requests made for this receiver: a result that arrives after
  // it ended (or for an earlier receiver at its address) is freed instead.
  std::uint64_t ReceiverId() const { return m_receiverId; }

 protected:
  IReadNotify();
  ~IReadNotify();
  IReadNotify(const IReadNotify&) = delete;
  IReadNotify& operator=(const IReadNotify&) = delete;

 private:
  std::uint64_t m_receiverId;
};

class CReadProcessor : public CMsgProcessor {
 public:
  enum Type : int { kArchive = 2, kDigest = 3 };
  enum Option : int { kDecodeImages = 4, kReplaceSkin = 8 };

  // The process-wide reader, created on first use.
  static CReadProcessor& Instance();

  CReadProcessor() = default;
  ~CReadProcessor() override;

  // Any thread that owns the request: the work of one request.
  unsigned int Process(int type, unsigned int wParam, long lParam, const CRefPtr<ProtoValueCount>& data) override;
  // Discards every queued request unprocessed.
  void ClearQueue();
  // Stops the worker and runs what is still queued before returning, spread
  // over the cores; the results are handed on in queue order. Nothing when
  // the worker does not run.
  void StopAndDrain();
  // Reads the skin archives of the requests (type 2) on helper threads,
  // spread over the cores as StopAndDrain does, while the user-interface
  // thread goes on; Finish (or the end) takes its share of what is left,
  // waits, and hands each result to its receiver in the order given, without
  // the queue.
  class ArchiveReads {
   public:
    explicit ArchiveReads(std::vector<CRefPtr<ProtoValueCount>> requests);
    ~ArchiveReads();
    ArchiveReads(const ArchiveReads&) = delete;
    ArchiveReads& operator=(const ArchiveReads&) = delete;
    void Finish();

   private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
    std::vector<std::thread> m_helpers;
  };
  // User-interface thread: hands results of code 1, 2 or 3 to their receiver.
  static void ReadCallback(const CRefPtr<ProtoValueCount>& request, int code);
  // Frees the buffers and images a result hands over.
  static void FreeResult(ProtoValue& value);

 private:
  // Any thread: the work of one request without handing it back; the code
  // to deliver it with, 0 when it is dropped.
  static int Work(int type, const CRefPtr<ProtoValueCount>& data);
};

// A type-2 request for the archive with "opt" options, not yet posted.
CRefPtr<ProtoValueCount> SkinArchiveRequest(IReadNotify* notify, const std::u16string& archive, int options);
// Posts a type-2 request with "opt" options (by default 4: decode the
// pictures); the result of PostMsg.
bool ReadSkinArchive(CReadProcessor& processor, IReadNotify* notify, const std::u16string& archive,
                     int options = CReadProcessor::kDecodeImages);
// Posts a type-3 request while the worker runs.
void CheckSkinFile(CReadProcessor& processor, IReadNotify* notify, const std::u16string& file, int options,
                   int gameId);

// Reads one skin image into a window's own images under its key ("<archive
// path><image name>"), on the calling thread: the secondary windows do not
// share the main window's images. True when the window has it afterwards.
bool LoadSkinImage(DuiLib::CPaintManagerUI& pm, const std::u16string& key);

}  // namespace ludorix
