/*
 * Loads a download library at run time, hands it requests for resources and files, and passes its
 * results on to a listener. The library calls back through a plain static function that knows no
 * object, so a table shared by the whole process maps each request's key to the adapter that
 * asked. Load has to succeed before requests are passed on, and Unload empties the adapter's table
 * entries before it shuts the library down. TableLock guards the table on both sides.
 */
#include "games/FetchraAdapter.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <vector>

#include "GameLog.h"
#include "platform/Module.h"
#include "runtime/CodeConversion.h"
#include "runtime/Mutex.h"

namespace {

constexpr int kPriority = 100000;
constexpr int kMaxBuffer = 0x100000;
constexpr int kGlobalBuffer = 0x4000000;
constexpr int kThreads = 10;

// A static inside the function is built on first use, so the lock is ready even for code that runs
// during start-up.
Mutex& TableLock() {
  static Mutex lock;
  return lock;
}
std::map<int, FetchraAdapter*>& Table() {  // guarded by TableLock()
  static std::map<int, FetchraAdapter*> table;
  return table;
}

// Longer text is cut to limit characters; the extra byte in the buffer holds the terminator.
std::string Filled(const char* format, const std::string& name, unsigned number, std::size_t limit) {
  std::vector<char> buffer(limit + 1);
  std::snprintf(buffer.data(), buffer.size(), format, name.c_str(), number);
  return buffer.data();
}

// The format must take its values in the order int, unsigned, unsigned, string.
void FileLog(const char16_t* format, int a, unsigned b, unsigned c, const std::u16string& text) {
  CSingleton<FileLogger>::Instance().Log(0, __LINE__, u"" __FILE__, format, a, b, c, text.c_str());
}

}  // namespace

// Computes the key under which a request is registered, from a text that differs for plain files
// and for resources. The fid counts only for resources; a plain file always uses 0.
int ResourceKey(bool plainFile, const std::string& name, unsigned fid) {
  const std::string text = plainFile ? Filled(",pFileName,rangeStart,rangeEnd_%s&%u&end****", name, 0, 283)
                                     : Filled("Prepare Download-ResourceFromFLSfile---%s&%u---", name, fid, 255);
  std::uint32_t h = 0;
  // Each step multiplies by 131 and adds the next char, modulo 2^32: the text "AB" alone would
  // give 65 * 131 + 66 = 8581. Chars count as signed on every platform, so the byte 0xFF adds -1;
  // an unsigned reading would give other keys for names outside ASCII.
  for (char c : text) h = h * 131u + static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(c)));
  // Dropping the top bit keeps the key from being negative.
  return static_cast<int>(h & 0x7FFFFFFFu);
}

// Nothing is loaded yet. The listener is called without a null test and is not owned, so it must
// be valid for as long as entries of this adapter are in the table.
FetchraAdapter::FetchraAdapter(const std::u16string& gameFolder, const std::u16string& libraryPath,
                               IFetchraListener* listener)
    : m_libraryPath(libraryPath), m_gameFolder(gameFolder), m_listener(listener) {}

FetchraAdapter::~FetchraAdapter() { Unload(); }

// Calling it again while the library is loaded does nothing and answers true.
bool FetchraAdapter::Load() {
  if (m_module) return true;
  // The flag makes the search for the library's own dependencies start in its folder.
  m_module = LoadLibraryExW(m_libraryPath.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!m_module) {
    GAMES_LOG(2, u"dll 加载失败:%s", m_libraryPath.c_str());
    return false;
  }
  m_version = reinterpret_cast<VersionFunc>(GetProcAddress(m_module, "GetFetchraVersion"));
  // The version function is optional and serves only the log, unlike the four functions below.
  if (m_version) {
    const char* version = m_version();
    CSingleton<TraceLogger>::Instance().Log(0, u"Fetchra 加载成功 version:%s",
                                            CodeConversion::s2t(version ? version : "").c_str());
  }
  m_init = reinterpret_cast<InitFunc>(GetProcAddress(m_module, "InitDownloaderEx"));
  m_updateRes = reinterpret_cast<UpdateResFunc>(GetProcAddress(m_module, "UpdateRes"));
  m_updateFile = reinterpret_cast<UpdateFileFunc>(GetProcAddress(m_module, "UpdateFile"));
  m_destroy = reinterpret_cast<DestroyFunc>(GetProcAddress(m_module, "DestroyResDownloader"));
  // Without its start the library is of no use: it is freed, so that a later
  // Load tries again instead of answering true for an engine never started.
  if (!m_init || !m_destroy || !m_updateRes || !m_updateFile) {
    GAMES_LOG(2, u"Fetchra 函数未找到 InitDownloaderEx:0x%x UpdateRes:0x%x UpdateFile:0x%x UnInitDownloader:0x%x",
              static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(m_init)),
              static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(m_updateRes)),
              static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(m_updateFile)),
              static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(m_destroy)));
    FreeLibrary(m_module);
    m_module = nullptr;
    // The pointers lead into the freed module. The request methods test them, so clearing them
    // turns later requests into a plain false.
    m_init = nullptr;
    m_updateRes = nullptr;
    m_updateFile = nullptr;
    m_destroy = nullptr;
    m_version = nullptr;
    return false;
  }
  return InitDownloaderEx();
}

bool FetchraAdapter::InitDownloaderEx() {
  if (!m_init) return false;
  const std::string folder = CodeConversion::t2s(m_gameFolder);
  GAMES_LOG(0, u"Fetchra::InitDownloaderEx start  bAutoReleaseBuffer:%d maxBuffSize:%d globalBufferSize:%d path:%s", 0,
            kMaxBuffer, kGlobalBuffer, m_gameFolder.c_str());
  m_init(0, kMaxBuffer, kGlobalBuffer, kThreads, &FetchraAdapter::DownloadResCallback, folder.c_str());
  GAMES_LOG(0, u"Fetchra::InitDownloaderEx end bAutoReleaseBuffer:%d maxBuffSize:%d globalBufferSize:%d path:%s", 0,
            kMaxBuffer, kGlobalBuffer, m_gameFolder.c_str());
  return true;
}

void FetchraAdapter::Register(int key) {
  // A key that is already present passes to the adapter that registered last.
  MutexLocker hold(TableLock());
  Table()[key] = this;
}

bool FetchraAdapter::UpdateRes(const std::string& name, int key, int index, int fid) {
  if (!m_updateRes) return false;
  // Registered before the request goes out, because a result may arrive before the call returns.
  // The callback searches by the fid it is given, so key has to equal the value the library
  // reports there.
  Register(key);
  const int result = m_updateRes(index, name.c_str(), static_cast<unsigned>(fid), kPriority);
  GAMES_LOG(0, u"Fetchra::UpdateRes ret:%d rid:%d package:%s uid:%u PRI:%d", result, index,
            CodeConversion::s2t(name).c_str(), static_cast<unsigned>(fid), kPriority);
  return false;
}

bool FetchraAdapter::UpdateFile(const std::string& name, int key, int index) {
  if (!m_updateFile) return false;
  Register(key);
  const int result = m_updateFile(index, name.c_str(), kPriority, 0, 0);
  GAMES_LOG(0, u"Fetchra::UpdateFile ret:%d rid:%d package:%s PRI:%d", result, index,
            CodeConversion::s2t(name).c_str(), kPriority);
  return false;
}

// Removes this adapter's entries only; those of other adapters stay in the shared table.
void FetchraAdapter::ClearEntries() {
  MutexLocker hold(TableLock());
  for (auto it = Table().begin(); it != Table().end();) {
    if (it->second == this)
      it = Table().erase(it);
    else
      ++it;
  }
}

bool FetchraAdapter::Unload() {
  if (!m_module) return true;
  // From here on a late result finds no entry and is merely logged. Taking the lock also waits for
  // a listener call that is still running.
  ClearEntries();
  if (m_destroy) {
    const int result = m_destroy();
    GAMES_LOG(0, u"UpdateRes::DestroyResDownloader ret:%d", result);
  }
  // The module goes last, since m_destroy is code inside it.
  FreeLibrary(m_module);
  m_module = nullptr;
  m_init = nullptr;
  m_updateRes = nullptr;
  m_updateFile = nullptr;
  m_destroy = nullptr;
  m_version = nullptr;
  return true;
}

int FetchraAdapter::DownloadResCallback(int dlResult, int rid, const char* package, unsigned uid, unsigned fid, int,
                                        int, int, int, int, int, int, int) {
  const std::u16string name = CodeConversion::s2t(package ? package : "");
  {
    // The lock is held through the listener call, so ClearEntries cannot finish while the adapter
    // is in use. The listener must therefore not wait for a thread that needs this lock.
    MutexLocker hold(TableLock());
    auto it = Table().find(static_cast<int>(fid));
    if (it == Table().end()) {
      FileLog(u"_download_res_callback not found!!! dlResult:%d  uid:%u fid:%u, package:%s", dlResult, uid, fid, name);
    } else {
      it->second->m_listener->OnDownloadResDone(static_cast<int>(fid), dlResult);
      // Both 0 and 200 count as success; other results reach the listener too, but are logged
      // further down, outside the lock.
      if (dlResult == 0 || dlResult == 200)
        FileLog(u"_download_res_callback dlResult:%d  uid:%u fid:%u, package:%s", dlResult, uid, fid, name);
    }
  }
  if (dlResult != 0 && dlResult != 200)
    GAMES_LOG(2, u"_download_res_callback dlResult:%d rid:%d uid:%d", dlResult, rid, static_cast<int>(uid));
  return 1;
}
