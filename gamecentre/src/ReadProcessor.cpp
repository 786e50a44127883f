#include "ReadProcessor.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "fundra/Md5.h"
#include "games/MemoryArchive.h"
#include "games/SevenZipLibrary.h"
#include "LudorixLog.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"
#include "platform/Time.h"
#include "runtime/CodeConversion.h"
#include "runtime/CommonUtils.h"
#include "runtime/MainThread.h"
#include "uikit/PaintManagerUI.h"
#include "uikit/RenderEngine.h"

namespace ludorix {

// Takes requests in turn until none is left; shared by the caller and its helpers.
struct ReadWorkQueue {
  std::vector<int> types;
  std::vector<CRefPtr<ProtoValueCount>> requests;
  int (*work)(int, const CRefPtr<ProtoValueCount>&) = nullptr;
  std::vector<int> codes;
  std::atomic<std::size_t> next{0};

  void Run() {
    for (std::size_t i = next++; i < requests.size(); i = next++) codes[i] = work(types[i], requests[i]);
  }
  // Up to count threads running Run; fewer when no more can be made (the others take their share).
  static std::vector<std::thread> Helpers(const std::shared_ptr<ReadWorkQueue>& queue, std::size_t count) {
    std::vector<std::thread> helpers;
    for (std::size_t i = 0; i < count; ++i) {
      try {
        helpers.emplace_back([queue] { queue->Run(); });
      } catch (const std::system_error&) {
        break;
      }
    }
    return helpers;
  }
};

namespace {

std::uint64_t Address(const void* p) { return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p)); }

template <class T>
T* FromAddress(const ProtoValue& value) {
  return reinterpret_cast<T*>(static_cast<std::uintptr_t>(static_cast<std::uint64_t>(value)));
}

bool Contains(const std::u16string& name, const char16_t* part) { return name.find(part) != std::u16string::npos; }

// The cores this process may run on.
std::size_t UsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
    return static_cast<std::size_t>(CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

// Helper threads beside the caller: half the cores in all. The work is
// mostly first touches of fresh memory, which the kernel serialises per
// process, and each thread more takes a malloc arena of fresh pages of its
// own; past that, threads cost more than they gain.
std::size_t SpreadThreads(std::size_t requests) { return std::min(requests, std::max<std::size_t>(1, UsableCores() / 2)); }

// The work of each request spread over half the cores (see StopAndDrain);
// the code of each, in order.
std::vector<int> WorkSpread(const std::vector<int>& types, const std::vector<CRefPtr<ProtoValueCount>>& requests,
                            int (*work)(int, const CRefPtr<ProtoValueCount>&)) {
  auto queue = std::make_shared<ReadWorkQueue>();
  queue->types = types;
  queue->requests = requests;
  queue->work = work;
  queue->codes.assign(requests.size(), 0);
  std::vector<std::thread> helpers = ReadWorkQueue::Helpers(queue, SpreadThreads(requests.size()) - 1);
  queue->Run();
  for (std::thread& helper : helpers) helper.join();
  return queue->codes;
}

// The receivers alive, each with its id; ids are never reused.
class ReceiverSet {
 public:
  std::uint64_t Add(IReadNotify* notify) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_alive[notify] = ++m_last;
    return m_last;
  }
  void Remove(IReadNotify* notify) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_alive.erase(notify);
  }
  // A request without an id names its receiver by address alone.
  bool Alive(IReadNotify* notify, std::uint64_t id) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_alive.find(notify);
    return it != m_alive.end() && (id == 0 || it->second == id);
  }

 private:
  std::mutex m_mutex;
  std::unordered_map<IReadNotify*, std::uint64_t> m_alive;
  std::uint64_t m_last = 0;
};

// Never destroyed: receivers may end during the program's exit.
ReceiverSet& Receivers() {
  static auto* set = new ReceiverSet;
  return *set;
}

void Deliver(const CRefPtr<ProtoValueCount>& request, int code) {
  callOnMainThread(&CReadProcessor::ReadCallback, request, code);
}

// False when the library, the file or the archive cannot be opened.
bool Extract(const CRefPtr<ProtoValueCount>& request, const std::u16string& file) {
  using namespace sevenzip;
  const std::u16string libraryPath = CommonUtils::GetAppPath() + u"/" + SevenZipLibrary::kFileName;
  const SevenZipLibrary* lib = SevenZipLibrary::Load(libraryPath);
  if (!lib) {
    LDX_FILE_LOG(kLogWarning, u"加载失败 ……%s ", libraryPath.c_str());
    return false;
  }
  // Skin archives are Zip files.
  return memarchive::ExtractZipToRequest(*lib, file, request);
}

// Decodes the png and jpg entries; every buffer is released either way.
void DecodeImages(ProtoValue& value) {
  ProtoValue& infos = value[u"imageinfos"] = ProtoValue(ProtoValue::ArrayType);
  ProtoValue& buffers = value[u"buffers"];
  const ProtoValue& files = value[u"files"];
  for (unsigned i = 0; i < files.size(); ++i) {
    const std::u16string name = static_cast<const char16_t*>(files[i]);
    auto* bytes = FromAddress<unsigned char>(buffers[i]);
    if (Contains(name, u".png") || Contains(name, u".jpg")) {
      const auto size = static_cast<DWORD>(static_cast<std::uint64_t>(value[u"sizes"][i]));
      infos.append(Address(DuiLib::CRenderEngine::LoadImage(bytes, size, 0)));
    } else {
      infos.append(0);
    }
    delete[] bytes;
    buffers[i] = 0;
  }
}

}  // namespace

IReadNotify::IReadNotify() : m_receiverId(Receivers().Add(this)) {}

IReadNotify::~IReadNotify() { Receivers().Remove(this); }

CReadProcessor& CReadProcessor::Instance() {
  static CReadProcessor processor;
  return processor;
}

CReadProcessor::~CReadProcessor() {
  StopThread(INFINITE, false);
  ClearQueue();
}

unsigned int CReadProcessor::Process(int type, unsigned int, long, const CRefPtr<ProtoValueCount>& data) {
  if (!data) return 1;
  if (const int code = Work(type, data)) Deliver(data, code);
  return type == kArchive ? 1 : 0;
}

int CReadProcessor::Work(int type, const CRefPtr<ProtoValueCount>& data) {
  if (!data) return 0;
  ProtoValue& value = data->value;
  // Exceptions end here: a request that throws is dropped.
  try {
    value[u"code"] = 0;
    const int options = static_cast<int>(static_cast<std::uint64_t>(value[u"opt"]) & 0xFFFFFFFFu);
    const std::u16string file = static_cast<const char16_t*>(value[u"file"]);
    if (type == kArchive) {
      if (!Extract(data, file)) return 0;
      if (options & kDecodeImages) DecodeImages(value);
      return kArchive;
    }
    if (type == kDigest) {
      if (FILE* f = std::fopen(platform::NativePath(file).c_str(), "rb")) {
        CMd5 md5(f);  // reads to the end and closes
        value[u"md5"] = CodeConversion::s2t(md5.hex_digest());
      }
      return kDigest;
    }
  } catch (...) {
  }
  return 0;
}

void CReadProcessor::ClearQueue() { ClearMessages(); }

void CReadProcessor::StopAndDrain() {
  if (!IsRunning()) return;
  StopThread(INFINITE, false);
  std::vector<int> types;
  std::vector<CRefPtr<ProtoValueCount>> requests;
  while (MMSG* msg = GetMsg()) {
    std::unique_ptr<MMSG> owned(msg);
    types.push_back(owned->type);
    requests.push_back(owned->data);
  }
  if (requests.empty()) return;
  // Requests do not depend on each other (only their receiver acts on
  // results, on its own thread), so their work is spread over the cores, as
  // one at a time the window waits for each archive in turn. Results are
  // still handed on in queue order.
  const std::vector<int> codes = WorkSpread(types, requests, &Work);
  for (std::size_t i = 0; i < requests.size(); ++i)
    if (codes[i] != 0) Deliver(requests[i], codes[i]);
}

struct CReadProcessor::ArchiveReads::Shared : ReadWorkQueue {};

CReadProcessor::ArchiveReads::ArchiveReads(std::vector<CRefPtr<ProtoValueCount>> requests)
    : m_shared(std::make_shared<Shared>()) {
  m_shared->types.assign(requests.size(), kArchive);
  m_shared->codes.assign(requests.size(), 0);
  m_shared->requests = std::move(requests);
  m_shared->work = &Work;
  // The caller is busy meanwhile, so every thread of the share is a helper.
  const std::size_t count = m_shared->requests.empty() ? 0 : SpreadThreads(m_shared->requests.size());
  std::shared_ptr<ReadWorkQueue> queue = m_shared;
  m_helpers = ReadWorkQueue::Helpers(queue, count);
}

CReadProcessor::ArchiveReads::~ArchiveReads() { Finish(); }

void CReadProcessor::ArchiveReads::Finish() {
  if (!m_shared) return;
  const std::shared_ptr<Shared> shared = std::move(m_shared);
  shared->Run();
  for (std::thread& helper : m_helpers) helper.join();
  m_helpers.clear();
  for (std::size_t i = 0; i < shared->requests.size(); ++i)
    if (shared->codes[i] != 0) ReadCallback(shared->requests[i], shared->codes[i]);
}

void CReadProcessor::ReadCallback(const CRefPtr<ProtoValueCount>& request, int code) {
  if (!request) return;
  auto* notify = FromAddress<IReadNotify>(request->value[u"notify"]);
  // A window may end while its reads are under way or queued to this thread.
  const ProtoValue& receiver = static_cast<const ProtoValue&>(request->value)[u"receiver"];
  if (notify && !Receivers().Alive(notify, receiver.isInt() ? static_cast<std::uint64_t>(receiver) : 0))
    notify = nullptr;
  if (notify && code >= 1 && code <= 3)
    notify->OnReadResult(request);
  else
    FreeResult(request->value);
}

void CReadProcessor::FreeResult(ProtoValue& value) {
  ProtoValue& infos = value[u"imageinfos"];
  for (unsigned i = 0; i < infos.size(); ++i) {
    DuiLib::CRenderEngine::FreeImage(FromAddress<DuiLib::TImageInfo>(infos[i]));
    infos[i] = 0;
  }
  ProtoValue& buffers = value[u"buffers"];
  for (unsigned i = 0; i < buffers.size(); ++i) {
    delete[] FromAddress<unsigned char>(buffers[i]);
    buffers[i] = 0;
  }
}

CRefPtr<ProtoValueCount> SkinArchiveRequest(IReadNotify* notify, const std::u16string& archive, int options) {
  CRefPtr<ProtoValueCount> request(new ProtoValueCount);
  ProtoValue& value = request->value;
  value[u"opt"] = options;
  value[u"notify"] = Address(notify);
  if (notify) value[u"receiver"] = notify->ReceiverId();
  value[u"file"] = archive;
  value[u"type"] = static_cast<int>(CReadProcessor::kArchive);
  return request;
}

bool ReadSkinArchive(CReadProcessor& processor, IReadNotify* notify, const std::u16string& archive, int options) {
  return processor.PostMsg(CReadProcessor::kArchive, 0, 0, SkinArchiveRequest(notify, archive, options));
}

void CheckSkinFile(CReadProcessor& processor, IReadNotify* notify, const std::u16string& file, int options,
                   int gameId) {
  if (!processor.IsRunning()) return;
  CRefPtr<ProtoValueCount> request(new ProtoValueCount);
  ProtoValue& value = request->value;
  value[u"opt"] = options;
  value[u"notify"] = Address(notify);
  if (notify) value[u"receiver"] = notify->ReceiverId();
  value[u"file"] = file;
  value[u"type"] = static_cast<int>(CReadProcessor::kDigest);
  value[u"gameid"] = gameId;
  if (options & CReadProcessor::kReplaceSkin) value[u"tocopy"] = 1;
  processor.PostMsg(CReadProcessor::kDigest, 0, 0, request);
}

bool LoadSkinImage(DuiLib::CPaintManagerUI& pm, const std::u16string& key) {
  if (pm.GetImage(key.c_str())) return true;
  const size_t cut = key.find(u".zip");
  if (cut == std::u16string::npos) return false;
  const std::u16string archive = key.substr(0, cut + 4);
  const std::u16string name = key.substr(cut + 4);
  CRefPtr<ProtoValueCount> request(new ProtoValueCount);
  ProtoValue& value = request->value;
  value[u"opt"] = static_cast<int>(CReadProcessor::kDecodeImages);
  value[u"file"] = archive;
  value[u"type"] = static_cast<int>(CReadProcessor::kArchive);
  CReadProcessor reader;
  reader.Process(CReadProcessor::kArchive, 0, 0, request);
  ProtoValue& infos = value[u"imageinfos"];
  const ProtoValue& files = value[u"files"];
  for (unsigned i = 0; i < files.size() && i < infos.size(); ++i) {
    if (static_cast<const char16_t*>(files[i]) != name || infos[i].integer() == 0) continue;
    pm.AddImage(key.c_str(), FromAddress<DuiLib::TImageInfo>(infos[i]));
    infos[i] = 0;
    break;
  }
  CReadProcessor::FreeResult(value);
  return pm.GetImage(key.c_str()) != nullptr;
}

}  // namespace ludorix
