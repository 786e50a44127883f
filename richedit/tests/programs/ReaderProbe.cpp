// Runs one unpack and one read request from a folder without 7-Zip's library
// and prints which results came back: reader_probe <log> <zip> <picture>.
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "platform/Message.h"
#include "richedit/ReadFileMgr.h"
#include "runtime/BaseLogger.h"
#include "runtime/CodeConversion.h"
#include "runtime/FileLogger.h"
#include "runtime/MainThread.h"

namespace {
class Counter : public IReadNotify {
 public:
  void OnReadFileResult(const CRefPtr<ProtoValueCount>& result) override {
    ++(static_cast<int>(result->value[u"type"]) == 2 ? unzips : reads);
  }
  int reads = 0, unzips = 0;
};
}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  initializeMainThread();
  FileLogger& log = CSingleton<FileLogger>::Instance();
  log.AttachLayout(new LogLayout);
  if (!log.Open(CodeConversion::utf82w(argv[1]))) return 3;
  CReadFileMgr& reader = CReadFileMgr::Instance();
  if (!reader.Start()) return 4;
  Counter counter;
  reader.UnZipFile(&counter, CodeConversion::utf82w(argv[2]), 4, u"");
  reader.ReadFile(&counter, CodeConversion::utf82w(argv[3]), 0, u"");
  // Requests run in order: once the read is back, the unpack is over.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (counter.reads == 0 && std::chrono::steady_clock::now() < deadline) {
    platform::DispatchPendingMessages();
    pollfd p{platform::MessageWakeFd(), POLLIN, 0};
    ::poll(&p, 1, 20);
  }
  reader.Close();
  platform::DispatchPendingMessages();
  std::printf("reads=%d unzips=%d\n", counter.reads, counter.unzips);
  return 0;
}
