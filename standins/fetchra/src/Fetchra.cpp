/*
 * Downloads files over HTTP with a pool of worker threads fed from one queue. The exported update
 * calls turn their arguments into a Request and return at once; a worker later takes it, Fetch
 * stores the file, and the callback reports the result. One global Engine holds the queue, the
 * settings and the threads, and lives from InitDownloaderEx to DestroyResDownloader. Where both
 * locks are needed, g_engineLock is taken before the engine's own.
 */
#include "fetchra/Fetchra.h"

#include <curl/curl.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Profile.h"
#include "platform/Text.h"

namespace {

namespace fs = std::filesystem;

struct Request {
  int rid;
  std::string name;
  unsigned uid;
  unsigned key;
  bool packed;
};

// A base 131 hash modulo 2^32 with the top bit cleared, so the key fits a positive int: "ab" gives
// 97 * 131 + 98 = 12805. Bytes above 0x7F are added as negative numbers whatever the platform's
// char sign; changing that changes their keys.
unsigned Key(const std::string& text) {
  std::uint32_t h = 0;
  for (char c : text) h = h * 131u + static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(c)));
  return h & 0x7FFFFFFFu;
}

// Text beyond limit characters is cut off, so a long name loses its tail and the closing part of
// the format before hashing.
std::string Filled(const char* format, const std::string& name, unsigned number, std::size_t limit) {
  std::vector<char> buffer(limit + 1);
  std::snprintf(buffer.data(), buffer.size(), format, name.c_str(), number);
  return buffer.data();
}

// callback, folder and server are set before the workers start and stay unchanged, which is why
// workers read them without the lock.
struct Engine {
  std::mutex lock;
  std::condition_variable wake;
  std::deque<Request> queue;  // guarded by lock
  bool stopping = false;      // guarded by lock
  std::atomic<bool> abort{false};
  std::vector<std::thread> workers;
  FetchraCallback callback = nullptr;
  fs::path folder;
  std::string server;
};

std::mutex g_engineLock;
Engine* g_engine = nullptr;  // guarded by g_engineLock

// curl compares the returned byte count with what it passed and fails the transfer on a
// difference, such as a full disk.
std::size_t WriteBody(char* data, std::size_t size, std::size_t count, void* user) {
  return std::fwrite(data, size, count, static_cast<std::FILE*>(user)) * size;
}

// A nonzero return makes curl give up, which is how shutdown ends a running transfer.
int Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Engine*>(user)->abort.load() ? 1 : 0;
}

// The file below the game folder; false for names that would leave it.
bool Target(const fs::path& folder, const std::string& name, fs::path* out) {
  // Normalising works on the text alone: "a/../b" becomes "b" and passes, "a/../../b" becomes
  // "../b" and is refused.
  fs::path relative = fs::path(name).lexically_normal();
  if (name.empty() || relative.is_absolute() || relative.empty()) return false;
  for (const auto& part : relative)
    if (part == "..") return false;
  *out = folder / relative;
  return true;
}

int Fetch(Engine* engine, const Request& request) {
  fs::path target;
  std::string name = request.name;
  // Must come before Target, which would otherwise take "..\x" for a single plain name where the
  // backslash is no separator. The callback still gets the name as it was queued.
  for (char& c : name)
    if (c == '\\') c = '/';
  if (!Target(engine->folder, name, &target)) return -2;
  std::error_code ignored;
  fs::create_directories(target.parent_path(), ignored);
  const fs::path partial = target.string() + ".part";
  std::FILE* file = std::fopen(partial.c_str(), "wb");
  if (!file) return -1;
  CURL* curl = curl_easy_init();
  const std::string url = engine->server + "/" + name;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, file);
  // curl calls the progress function only with NOPROGRESS off; without this line abort would go
  // unnoticed during a transfer.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, Progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, engine);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 5L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  const CURLcode code = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  // Closing flushes the last buffered bytes, so a failure here counts as a failed transfer.
  const bool written = std::fclose(file) == 0;
  // A 404 is still CURLE_OK to curl, with the error page in the partial file; that file is removed
  // and 404 returned.
  if (code != CURLE_OK || !written || status >= 400 || status == 0) {
    fs::remove(partial, ignored);
    if (code != CURLE_OK || !written) return -1;
    return static_cast<int>(status);
  }
  fs::rename(partial, target, ignored);
  // rename clears the code when it succeeds, so an earlier create_directories error does not show
  // here.
  return ignored ? -1 : 200;
}

void Work(Engine* engine) {
  for (;;) {
    Request request;
    {
      std::unique_lock<std::mutex> hold(engine->lock);
      engine->wake.wait(hold, [engine] { return engine->stopping || !engine->queue.empty(); });
      // Tested before the queue, so requests still waiting at shutdown are dropped.
      if (engine->stopping) return;
      request = engine->queue.front();
      engine->queue.pop_front();
    }
    const int result = Fetch(engine, request);
    if (engine->abort.load()) return;
    // Called with no lock held, so the callback may queue more requests. The name pointer is valid
    // only during the call. The callback must not call DestroyResDownloader, which would join its
    // own thread.
    engine->callback(result, request.rid, request.name.c_str(), request.uid, request.key, 0, 0, 0, 0, 0, 0, 0, 0);
  }
}

// g_engineLock is held to the end so that the engine can't be detached and deleted halfway;
// without an engine the result is -1.
int Queue(Request request) {
  std::lock_guard<std::mutex> hold(g_engineLock);
  if (!g_engine) return -1;
  {
    std::lock_guard<std::mutex> queueHold(g_engine->lock);
    g_engine->queue.push_back(std::move(request));
  }
  g_engine->wake.notify_one();
  return 0;
}

}  // namespace

extern "C" {

const char* GetFetchraVersion() { return "1.0.0 (stand-in)"; }

void InitDownloaderEx(int, int, int, int threads, FetchraCallback callback, const char* gameFolder) {
  std::lock_guard<std::mutex> hold(g_engineLock);
  if (g_engine || !callback || !gameFolder) return;
  curl_global_init(CURL_GLOBAL_DEFAULT);
  auto* engine = new Engine;
  engine->callback = callback;
  const std::u16string folder = platform::Utf8ToWide(gameFolder);  // ASCII paths in practice
  engine->folder = fs::path(platform::WideToUtf8(folder));
  char16_t server[1024] = {};
  const std::u16string ini = folder + u"/update.ini";
  GetPrivateProfileStringW(u"Download", u"DLServerUrl", u"", server, 1024, ini.c_str());
  engine->server = platform::WideToUtf8(server);
  while (!engine->server.empty() && engine->server.back() == '/') engine->server.pop_back();
  // Started last because the workers read the settings at once; zero or negative threads gives one
  // worker.
  for (int i = 0; i < (threads > 0 ? threads : 1); ++i) engine->workers.emplace_back(Work, engine);
  g_engine = engine;
}

int UpdateRes(int rid, const char* package, unsigned uid, int) {
  if (!package) return -1;
  const std::string key = Filled("Prepare Download-ResourceFromFLSfile---%s&%u---", package, uid, 255);
  return Queue(Request{rid, package, uid, Key(key), true});
}

int UpdateFile(int rid, const char* name, int, int, int) {
  if (!name) return -1;
  const std::string key = Filled(",pFileName,rangeStart,rangeEnd_%s&%u&end****", name, 0, 283);
  return Queue(Request{rid, name, 0, Key(key), false});
}

// Detaches the engine first, so later requests get -1, then stops and joins the workers before
// deleting what they use. The join runs without g_engineLock, since a callback may be waiting for
// it in Queue.
int DestroyResDownloader() {
  Engine* engine = nullptr;
  {
    std::lock_guard<std::mutex> hold(g_engineLock);
    engine = g_engine;
    g_engine = nullptr;
  }
  if (!engine) return 0;
  engine->abort = true;
  {
    std::lock_guard<std::mutex> hold(engine->lock);
    // Set under the lock so that a worker between its test and its sleep can't miss the wake-up.
    engine->stopping = true;
  }
  engine->wake.notify_all();
  for (auto& worker : engine->workers) worker.join();
  delete engine;
  return 0;
}

}
