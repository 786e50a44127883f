/*
 * Reads pictures and unpacks zip archives on a worker thread and hands the results to the
 * interface thread. ReadFile and UnZipFile post a request holding path, options and the receiver's
 * address; Process does the work and writes the results into the same request. Deliver then queues
 * it for the main thread, where ReadCallback calls the receiver. Buffers and pictures travel as
 * plain addresses, so at each step exactly one side must free them: the receiver, or FreeResult
 * when there is none.
 */
#include "richedit/ReadFileMgr.h"

#include <cstdint>

#include "games/ArchiveStreams.h"
#include "games/MemoryArchive.h"
#include "games/SevenZipLibrary.h"
#include "platform/FileSystem.h"
#include "runtime/CommonUtils.h"
#include "runtime/FileLogger.h"
#include "runtime/MainThread.h"
#include "uikit/PaintManagerUI.h"
#include "uikit/RenderEngine.h"
#include "uikit/XImage.h"
#include "utilon/FileBase.h"

template class CSingleton<CReadFileMgr>;

namespace {

// The same numbers serve as message type for the thread and as result code for ReadCallback.
enum Message : int { kRead = 1, kUnzip = 2 };

// Pointers travel in a ProtoValue as 64-bit integers. The type is not recorded, so FromAddress
// must be called with the type that was stored.
std::uint64_t Address(const void* p) { return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p)); }

template <class T>
T* FromAddress(const ProtoValue& value) {
  return reinterpret_cast<T*>(static_cast<std::uintptr_t>(static_cast<std::uint64_t>(value)));
}

bool Contains(const std::u16string& name, const char16_t* part) { return name.find(part) != std::u16string::npos; }

void FreeResult(ProtoValue& value);

// A result on its way to the interface thread. Its buffers and pictures are
// raw addresses: when the task is dropped unrun (the program ends first),
// they are freed here instead of by the receiver.
class PendingResult : public CRefThreadSafeBase<PendingResult> {
 public:
  PendingResult(const CRefPtr<ProtoValueCount>& request, int code) : m_request(request), m_code(code) {}
  ~PendingResult() {
    if (m_request) FreeResult(m_request->value);
  }
  static void Run(const CRefPtr<PendingResult>& pending) {
    // Moving the request out leaves m_request null, so the destructor does not free what the
    // receiver has just been given.
    CRefPtr<ProtoValueCount> request = std::move(pending->m_request);
    CReadProcessor::ReadCallback(request, pending->m_code);
  }

 private:
  CRefPtr<ProtoValueCount> m_request;
  int m_code;
};

void Deliver(const CRefPtr<ProtoValueCount>& request, int code) {
  callOnMainThread(&PendingResult::Run, CRefPtr<PendingResult>(new PendingResult(request, code)));
}

void ReadPicture(ProtoValue& value, int options, const std::u16string& file) {
  DuiLib::CxImage* picture = nullptr;
  if (options & CReadFileMgr::kReadXImage) {
    picture = DuiLib::CPaintManagerUI::LoadxImage(file.c_str(), true);
    value[u"ximg"] = Address(picture);
  }
  // Both forms share one decode's pixels.
  if (options & CReadFileMgr::kReadImageInfo)
    value[u"imageinfo"] = Address(picture ? DuiLib::CRenderEngine::LoadImage(*picture, 0)
                                          : DuiLib::CRenderEngine::LoadImage(file.c_str(), nullptr, 0));
  // Has to come last: both decodes above may still read from this path.
  if (options & CReadFileMgr::kDeleteFolder) CFileBase::DeleteDirRecursive(file, true);
}

// Decodes the pictures among the unpacked entries and frees the buffers
// nobody will use. Entry names are tested anywhere in the path, with case.
void DecodeEntries(ProtoValue& value, int options) {
  const bool all = (options & CReadFileMgr::kReadImageInfo) != 0;
  if (!all && !(options & CReadFileMgr::kUnzipImages)) return;
  ProtoValue& infos = value[u"imageinfos"] = ProtoValue(ProtoValue::ArrayType);
  ProtoValue& buffers = value[u"buffers"];
  const ProtoValue& files = value[u"files"];
  for (unsigned i = 0; i < files.size(); ++i) {
    const std::u16string name = static_cast<const char16_t*>(files[i]);
    auto* bytes = FromAddress<unsigned char>(buffers[i]);
    const auto size = static_cast<DWORD>(static_cast<std::uint64_t>(value[u"sizes"][i]));
    const bool tga = Contains(name, u".tga");
    auto drop = [&] {
      delete[] bytes;
      // The address is zeroed with the buffer, so a later FreeResult does not free it twice.
      buffers[i] = 0;
    };
    if (all) {
      // The kit keeps its own copy of the pixels, so the buffer goes.
      infos.append(tga ? Address(DuiLib::CRenderEngine::LoadImage(bytes, size, 0)) : 0);
      if (tga) drop();
    } else if (tga || Contains(name, u".png")) {
      infos.append(Address(DuiLib::CRenderEngine::LoadImage(bytes, size, 0)));
    } else {
      infos.append(0);
      if (!Contains(name, u".spr")) drop();
    }
  }
}

// False when nothing is to be delivered: the library, its handler, the file
// or the archive could not be opened.
bool Unpack(const CRefPtr<ProtoValueCount>& request, const std::u16string& file) {
  using namespace sevenzip;
  const std::u16string libraryPath = CommonUtils::GetAppPath() + u"/" + SevenZipLibrary::kFileName;
  const SevenZipLibrary* lib = SevenZipLibrary::Load(libraryPath);
  if (!lib) {
    CSingleton<FileLogger>::Instance().Log(BaseLogger::kError, __LINE__, u"" __FILE__, u"加载失败 ……%s ",
                                           libraryPath.c_str());
    return false;
  }
  SevenZipRef<IInArchive> archive;
  if (lib->CreateObject(CLSID_FormatZip, IID_IInArchive, archive.OutVoid()) != S_OK || !archive) return false;
  SevenZipRef<CInFileStream> input(new CInFileStream(platform::NativePath(file), nullptr));
  if (!input->Open()) return false;
  SevenZipRef<CArchiveOpenCallback> openCallback(new CArchiveOpenCallback);
  if (archive->Open(input.Get(), nullptr, openCallback.Get()) != S_OK) return false;

  ProtoValue& value = request->value;
  // The lists exist before extraction starts, so an archive without entries still delivers three
  // empty arrays.
  for (const char16_t* list : {u"files", u"sizes", u"buffers"}) value[list] = ProtoValue(ProtoValue::ArrayType);
  SevenZipRef<memarchive::CArchiveExtractCallback> callback(
      new memarchive::CArchiveExtractCallback(*lib, archive.Get(), request));
  // A null index list with the count 0xFFFFFFFF asks 7-Zip for all entries; the 0 means extract,
  // not test.
  archive->Extract(nullptr, 0xFFFFFFFFu, 0, callback.Get());
  archive->Close();
  return true;
}

// Frees what a result hands over, for results nobody receives.
void FreeResult(ProtoValue& value) {
  delete FromAddress<DuiLib::CxImage>(value[u"ximg"]);
  DuiLib::CRenderEngine::FreeImage(FromAddress<DuiLib::TImageInfo>(value[u"imageinfo"]));
  for (const auto& info : value[u"imageinfos"]) DuiLib::CRenderEngine::FreeImage(FromAddress<DuiLib::TImageInfo>(info));
  // Entries that DecodeEntries dropped hold 0, on which delete[] does nothing.
  for (const auto& buffer : value[u"buffers"]) delete[] FromAddress<unsigned char>(buffer);
}

}  // namespace

CReadProcessor::~CReadProcessor() = default;

// Runs on the worker thread. An archive that cannot be opened, or a request that throws, ends
// without a callback, so a receiver cannot count on an answer to each request.
unsigned int CReadProcessor::Process(int type, unsigned int, long, const CRefPtr<ProtoValueCount>& data) {
  if (!data || (type != kRead && type != kUnzip)) return 0;
  ProtoValue& value = data->value;
  // Exceptions end at the thread's edge: a request that throws is dropped.
  try {
    value[u"code"] = 0;
    const int options = static_cast<int>(static_cast<std::uint64_t>(value[u"opt"]) & 0xFFFFFFFFu);
    const std::u16string file = static_cast<const char16_t*>(value[u"file"]);
    if (type == kRead) {
      ReadPicture(value, options, file);
      Deliver(data, kRead);
      return 0;
    }
    if (!Unpack(data, file)) return 0;
    DecodeEntries(value, options);
    Deliver(data, kUnzip);
  } catch (...) {
  }
  return 0;
}

void CReadProcessor::ReadCallback(const CRefPtr<ProtoValueCount>& request, int code) {
  if (!request || (code != kRead && code != kUnzip)) return;
  // The receiver is a raw address that nothing keeps alive: it must still exist when the result
  // arrives. From OnReadFileResult on, the buffers and pictures are the receiver's to free.
  auto* notify = FromAddress<IReadNotify>(request->value[u"notify"]);
  if (notify)
    notify->OnReadFileResult(request);
  else
    FreeResult(request->value);
}

CReadFileMgr::~CReadFileMgr() { Close(); }

// Starting a running reader, like closing a stopped one, counts as success, so both can be called
// repeatedly.
bool CReadFileMgr::Start() { return IsRunning() || StartThread(); }

// The wait has no time limit: closing can block while a read or an unpacking is under way.
bool CReadFileMgr::Close() { return !IsRunning() || StopThread(INFINITE, true); }

bool CReadFileMgr::Post(int type, IReadNotify* notify, const std::u16string& path, int options) {
  CRefPtr<ProtoValueCount> request(new ProtoValueCount);
  ProtoValue& value = request->value;
  value[u"opt"] = options;
  value[u"notify"] = Address(notify);
  value[u"file"] = path;
  value[u"type"] = type;
  // True means that the request was posted, not that the file was read; the outcome comes only
  // through the receiver.
  return PostMsg(type, 0, 0, request);
}

bool CReadFileMgr::ReadFile(IReadNotify* notify, const std::u16string& path, int options, const std::u16string&) {
  if (!IsRunning()) return false;
  CSingleton<FileLogger>::Instance().Log(BaseLogger::kInfo, __LINE__, u"" __FILE__, u"ReadFile %s", path.c_str());
  return Post(kRead, notify, path, options);
}

bool CReadFileMgr::UnZipFile(IReadNotify* notify, const std::u16string& path, int options, const std::u16string&) {
  // Requests are refused until Start has been called; nothing is kept for later.
  if (!IsRunning()) return false;
  return Post(kUnzip, notify, path, options);
}
