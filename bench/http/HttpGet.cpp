// http_get URL FILE [SIZE]: downloads URL into FILE through
// CHttpDownloadFile, the way the suite's programs do, so the benchmark can
// time it as a process against `curl -o`. With SIZE, the length the caller
// expects, a partial FILE is continued with a byte range (against
// `curl -C -`); without it FILE starts empty. Exit status 0 when the whole
// body is on disk.

#include <poll.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/Message.h"
#include "runtime/CodeConversion.h"
#include "runtime/MainThread.h"
#include "runtime/http/HttpDownloadFile.h"

namespace {

struct Result {
  bool done = false;
  int type = -1;
  int code = 0;
};

void OnDone(void* user, int type, int code) {
  auto* r = static_cast<Result*>(user);
  r->done = true;
  r->type = type;
  r->code = code;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: http_get URL FILE [SIZE]\n");
    return 2;
  }
  std::uint64_t expectedSize = 0;
  if (argc == 4) {
    char* end = nullptr;
    expectedSize = std::strtoull(argv[3], &end, 10);
    if (*argv[3] == '\0' || *end != '\0' || expectedSize == 0) {
      std::fprintf(stderr, "http_get: SIZE must be a positive number of bytes\n");
      return 2;
    }
  }
  initializeMainThread();
  CHttpDownloadFile::InitGlobalDownload();
  Result result;
  int tick = 0;
  {
    CHttpDownloadFile download;
    if (!download.DownloadFile(CodeConversion::s2t(argv[1]), CodeConversion::s2t(argv[2]), expectedSize, &OnDone, nullptr,
                               &result)) {
      std::fprintf(stderr, "http_get: the download could not start\n");
      return 1;
    }
    auto lastTimer = std::chrono::steady_clock::now();
    while (!result.done) {
      pollfd p{platform::MessageWakeFd(), POLLIN, 0};
      ::poll(&p, 1, 100);
      platform::DispatchPendingMessages();
      const auto now = std::chrono::steady_clock::now();
      if (now - lastTimer > std::chrono::milliseconds(500)) {  // the host's 500 ms timer
        lastTimer = now;
        CHttpDownloadFile::TimerProc(tick++);
      }
    }
  }
  CHttpDownloadFile::UnInitGlobalDownload();
  clearMainThreadFunctionQueue();
  if (result.type != 0) {
    std::fprintf(stderr, "http_get: failed, type %d code %d\n", result.type, result.code);
    return 1;
  }
  return 0;
}
