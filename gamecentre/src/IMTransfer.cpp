/*
 * Runs several HTTP downloads side by side, each held by an Entry that pairs the download object
 * with the record its callbacks need. DownloadFile checks the request, stores the entry and passes
 * its raw address to the static callbacks. OnDone takes the record out, drops the entry, moves the
 * finished file into place and then reports to m_done. The local ".tmp" path is the key by which a
 * running download is found, so a target has at most one at a time.
 */
#include "IMTransfer.h"

#include "LudorixLog.h"
#include "platform/FileSystem.h"
#include "runtime/CodeConversion.h"
#include "runtime/CommonUtils.h"
#include "runtime/http/HttpDownloadFile.h"
#include "utilon/CommonUtilsEx.h"
#include "utilon/FileBase.h"

// Both callbacks get the entry's heap address as their user pointer. The list holds owning
// pointers, so its growth moves those and not the entries.
struct IMTransfer::Entry {
  std::unique_ptr<CHttpDownloadFile> download;
  ProtoValue record;
};

namespace {
bool IsWebAddress(const std::u16string& url) {
  const std::u16string lower = CodeConversion::_ttolower(url);
  return lower.rfind(u"http://", 0) == 0 || lower.rfind(u"https://", 0) == 0;
}
}  // namespace

IMTransfer::IMTransfer() = default;
IMTransfer::~IMTransfer() { Clear(); }

bool IMTransfer::DownloadFile(const ProtoValue& caller, const std::u16string& url, const std::u16string& target) {
  const std::u16string tmp = target + u".tmp";
  if (FindDownload(tmp)) {
    LDX_LOG(ludorix::kLogWarning, u"DownloadFile 添加失败 %s 已在下载中", target.c_str());
    return false;
  }
  // Skins come from web servers only: a list value must not read local files.
  if (!IsWebAddress(url)) {
    LDX_LOG(ludorix::kLogWarning, u"DownloadFile refused, not a web address: %s", url.c_str());
    return false;
  }
  auto entry = std::make_unique<Entry>();
  ProtoValue& record = entry->record;
  // The caller's fields go in first, so the transfer's own keys win on a name clash; "userdata"
  // still carries the caller's values.
  record = caller;
  record[u"strFilePath"] = target;
  record[u"strUrl"] = url;
  record[u"ui64FileSize"] = static_cast<std::uint64_t>(0);
  record[u"calltype"] = 0;
  record[u"userdata"] = caller;
  CommonUtils::CreateDir(CommonUtils::GetDirPath(target));
  // Downloads always start from the beginning.
  if (CommonUtils::GetFileSize(tmp) > 0) CFileBase::DeleteLocalFile(tmp, 0);
  entry->download = std::make_unique<CHttpDownloadFile>();
  const bool progress = static_cast<std::int64_t>(caller[u"callProgress"]) != 0;
  CHttpDownloadFile* download = entry->download.get();
  Entry* raw = entry.get();
  // Stored before the start, so a callback that comes during the call already finds its entry.
  m_downloads.push_back(std::move(entry));
  const bool started = download->DownloadFile(CodeConversion::_tencodeurl(url, true), tmp, 0, &IMTransfer::OnDone,
                                              progress ? &IMTransfer::OnProgress : nullptr, raw);
  if (!started) RemoveDownload(download);
  return started;
}

CHttpDownloadFile* IMTransfer::FindDownload(const std::u16string& localPath) const {
  for (const auto& entry : m_downloads)
    if (entry->download->GetLocalPath() == localPath) return entry->download.get();
  return nullptr;
}

void IMTransfer::RemoveDownload(CHttpDownloadFile* download) {
  std::erase_if(m_downloads, [download](const auto& entry) { return entry->download.get() == download; });
}

void IMTransfer::Clear() { m_downloads.clear(); }

void IMTransfer::OnDone(void* user, int errorType, int errorCode) {
  LDX_TRACE(ludorix::kLogInfo, u"download_img et:%d ec:%d", errorType, errorCode);
  if (!user) return;
  IMTransfer& self = Instance();
  auto* entry = static_cast<Entry*>(user);
  // Taken before RemoveDownload destroys the entry that user points to.
  const ProtoValue record = entry->record;
  const std::u16string target = static_cast<const char16_t*>(record[u"strFilePath"]);
  const std::u16string tmp = target + u".tmp";
  // The download object ends inside its own callback: it allows that.
  self.RemoveDownload(self.FindDownload(tmp));
  if (errorType == 0) {
    // The old target must be gone before the move; if either step fails, a complete transfer is
    // still reported as error type 3, code -1.
    if (!CFileBase::DeleteLocalFile(target, 0) || !CFileBase::MoveLocalFile(tmp, target, 0)) {
      errorType = 3;
      errorCode = -1;
    }
  }
  if (self.m_done) self.m_done(record, errorType, errorCode);
}

void IMTransfer::OnProgress(void* user, std::uint64_t total, std::uint64_t done, unsigned int speed) {
  if (!user) return;
  // Assembled as the design asks; nobody in the game centre listens.
  ProtoValue progress = static_cast<Entry*>(user)->record;
  progress[u"totalSize"] = total;
  progress[u"completeSize"] = done;
  progress[u"speed"] = static_cast<int>(speed);
}
