// The download and patch pipeline of an update task: download each entry in
// turn into "patch", apply it while the next one downloads, confirm the
// version, and end the update with one event 8.
#include <openssl/evp.h>

#include <fstream>
#include <memory>

#include "GameLog.h"
#include "games/GameCenter.h"
#include "games/GameUpdateModule.h"
#include "platform/Error.h"
#include "platform/FileSystem.h"
#include "platform/Profile.h"
#include "platform/Window.h"
#include "runtime/CodeConversion.h"
#include "runtime/CommonUtils.h"
#include "runtime/http/HttpDownloadFile.h"
#include "utilon/FileBase.h"
#include "GamePath.h"

namespace {

constexpr UINT kDownloadNext = WM_USER + 5;
constexpr UINT kPatchNext = WM_USER + 6;
constexpr UINT_PTR kRecheckTimer = 2;
constexpr int kWrongPackageHash = 2014;

// SHA-1 of a file as lower-case hexadecimal; empty when it cannot be read.
std::string Sha1OfFile(const std::u16string& path) {
  std::ifstream in(platform::NativePath(path), std::ios::binary);
  if (!in) return {};
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  EVP_DigestInit_ex(ctx.get(), EVP_sha1(), nullptr);
  std::unique_ptr<char[]> buffer(new char[1 << 16]);
  // The last read usually comes up short and sets the fail bit, but gcount still gives the bytes
  // it delivered, so they are hashed before the loop tests the stream again.
  while (in) {
    in.read(buffer.get(), 1 << 16);
    EVP_DigestUpdate(ctx.get(), buffer.get(), static_cast<std::size_t>(in.gcount()));
  }
  // A normal end of file leaves only the eof and fail bits; bad means a real read error, and a
  // digest of half a file must not be returned.
  if (in.bad()) return {};
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  EVP_DigestFinal_ex(ctx.get(), digest, &size);
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < size; ++i) {
    // High nibble first: the byte 0xA7 becomes "a7", so the 20 bytes of a SHA-1 give 40
    // characters.
    out.push_back(kDigits[digest[i] >> 4]);
    out.push_back(kDigits[digest[i] & 15]);
  }
  return out;
}

// The name comes from the parsed version, not from the entry's raw text, because PatchNext has
// only the queued UpdateVersion and must build the same name from it.
std::u16string EntryFileName(const ProtoValue& entry) {
  UpdateVersion version;
  version.ParseText(entry[u"version"].string());
  return version.ToText(true) + u".dat";
}

}  // namespace

// Gives 0 when the hash matches and also when the entry carries no non-empty sha1 string. A file
// that cannot be read yields an empty hash and counts as a mismatch.
int CGameUpdateModule::CheckPackageHash(const ProtoValue& entry, const std::u16string& path) {
  const ProtoValue& expected = entry[u"sha1"];
  if (!expected.isString() || expected.string().empty()) return 0;
  const std::u16string have = CodeConversion::s2t(Sha1OfFile(path));
  // Only the listed hash needs lowering, as Sha1OfFile already writes lower-case digits.
  if (!have.empty() && CodeConversion::_ttolower(expected.string()) == have) return 0;
  GAMES_LOG(2, u"[UM]sha1 mismatch %s expect:%s calc:%s", path.c_str(), expected.string().c_str(), have.c_str());
  return kWrongPackageHash;
}

// Starts the download of the first listed entry. The entry stays at index 0 until OnDownloadDone
// takes it, so index 0 is the one in flight while m_downloading is set.
void CGameUpdateModule::DownloadNext() {
  // After a recorded failure nothing new starts.
  if (m_state != 3 || m_failureKind != 0 || m_downloading || m_parser.Entries().size() == 0) return;
  const ProtoValue entry = m_parser.Entries()[0u];
  const std::u16string fileName = EntryFileName(entry);
  const std::u16string folder = gamepath::Join(m_gamePath, m_patchFolder);
  if (!CommonUtils::CreateDir(folder)) {
    m_failureKind = -1;
    m_errorType = 1;
    m_errorCode = static_cast<int>(GetLastError());
    FinishWithError();
    return;
  }
  // Set before the transfer starts, because OnDownloadDone and OnDownloadProgress ignore whatever
  // arrives while it is false.
  m_downloading = true;
  m_download->DownloadFile(entry[u"url"].string(), PatchFilePath(fileName),
                           static_cast<std::uint64_t>(entry[u"size"].integer()),
                           &CGameUpdateModule::OnDownloadDoneCallback,
                           &CGameUpdateModule::OnDownloadProgressCallback, reinterpret_cast<void*>(m_window));
  Guard guard(this);
  ProtoValue record(ProtoValue::ObjectType);
  record[u"file_name"] = fileName;
  Raise(kEventDownloadNew, record, guard);
}

void CGameUpdateModule::OnDownloadProgress() {
  if (!m_downloading || !m_progress.has_member(u"process")) return;
  const ProtoValue& process = m_progress[u"process"];
  ProtoValue record(ProtoValue::ObjectType);
  record[u"total_size"] = static_cast<std::int64_t>(process[u"total"].integer());
  record[u"complete_size"] = static_cast<std::int64_t>(process[u"complete"].integer());
  record[u"rate"] = static_cast<std::int64_t>(process[u"speed"].integer());
  // Cleared only after the three reads above, since process refers into m_progress. A second call
  // without new data then finds no "process" member and raises nothing.
  m_progress.clear();
  Guard guard(this);
  Raise(kEventDownloadProgress, record, guard);
}

// Ends the transfer of entry 0. Success moves its version from the list to the patch queue; a
// failure is recorded, and the entry stays in the list.
void CGameUpdateModule::OnDownloadDone(int errorType, int errorCode) {
  if (m_state != 3 || !m_downloading) return;
  m_download->Stop();
  m_downloading = false;
  Guard guard(this);
  const ProtoValue entry = m_parser.Entries().size() > 0 ? m_parser.Entries()[0u] : ProtoValue();
  if (errorType == 0) {
    // The list names the package's SHA-1: a package that does not match is
    // neither applied nor kept.
    const std::u16string path = PatchFilePath(EntryFileName(entry));
    // A wrong hash turns a finished transfer into error 3 with code 2014, which then takes the
    // ordinary failure branch below.
    if (const int code = CheckPackageHash(entry, path); code != 0) {
      CFileBase::DeleteLocalFile(path);
      errorType = 3;
      errorCode = code;
    }
  }
  ProtoValue record(ProtoValue::ObjectType);
  record[u"error_message"] = u"";
  record[u"error_type"] = errorType;
  record[u"error_code"] = errorCode;
  if (errorType != 0) {
    // A part already fetched stays for the next run to resume; an empty file
    // is of no use.
    const std::u16string path = PatchFilePath(EntryFileName(entry));
    if (CommonUtils::GetFileSize(path) == 0) CFileBase::DeleteLocalFile(path);
    GAMES_LOG(2, u"vOnDownloadStopped et:%d ec:%d", errorType, errorCode);
    // When Raise gives false, the method returns at once and touches no further member; the other
    // handlers follow the same rule.
    if (!Raise(kEventDownloadDone, record, guard)) return;
    // Kind -1 lets a running patch finish first: FinishWithError does nothing while m_patching is
    // set, and CheckVersion calls it again after that patch.
    m_failureKind = -1;
    m_errorType = errorType;
    m_errorCode = errorCode;
    FinishWithError();
    return;
  }
  // Tested before the push: only an empty queue needs a start from here. Otherwise an earlier
  // package is still queued, and CheckVersion posts the next step after popping it.
  if (m_patchQueue.empty()) Post(kPatchNext);
  ProtoValue taken;
  m_parser.TakeFirstEntry(&taken);
  UpdateVersion version;
  version.ParseText(taken[u"version"].string());
  m_patchQueue.push_back(version);
  if (m_parser.Entries().size() > 0) Post(kDownloadNext);
  Raise(kEventDownloadDone, record, guard);
}

// Hands the front of the queue to the patch worker. The version stays in the queue while it is
// applied, because CheckVersion compares against it and pops it only on success.
void CGameUpdateModule::PatchNext() {
  if (m_state != 3 || m_failureKind != 0 || m_patching || m_patchQueue.empty()) return;
  const std::u16string fileName = m_patchQueue.front().ToText(true) + u".dat";
  m_patch.patchFile = PatchFilePath(fileName);
  m_patch.codePage = m_codePage;
  m_patch.targetFolder = m_gamePath;
  // Of the earlier flags only kFullPackage is kept; both check bits are set afresh from the
  // members, and other bits are dropped.
  m_patch.flags = (m_patch.flags & PatchTask::kFullPackage) | (m_checkVersion ? PatchTask::kCheckVersion : 0u) |
                  (m_checkPatchedHash ? PatchTask::kCheckHash : 0u);
  m_patch.iniFile = m_iniFile;
  m_patch.iniSection = m_iniSection;
  m_patch.iniKey = m_iniKey;
  m_patch.window = m_window;
  m_patch.progress = &CGameUpdateModule::OnPatchProgressCallback;
  m_patch.done = &CGameUpdateModule::OnPatchDoneCallback;
  // Starts empty for each package, since the worker's final step moves every file listed here into
  // place.
  m_patch.movedFiles = ProtoValue(ProtoValue::ArrayType);
  const std::uint64_t started = StartPatchTask(&m_patch);
  if (started != 0) {
    m_failureKind = -1;
    // A non-zero result carries the error type in its high half and the code in its low half.
    // m_patching is still false here, so FinishWithError ends the update at once.
    m_errorType = static_cast<int>(CommonUtils::HighIntOfBigInt(started));
    m_errorCode = static_cast<int>(CommonUtils::LowIntOfBigInt(started));
    FinishWithError();
    return;
  }
  m_patching = true;
  Guard guard(this);
  ProtoValue record(ProtoValue::ObjectType);
  record[u"file_name"] = fileName;
  Raise(kEventPatchNew, record, guard);
}

// A success raises no event here: CheckVersion raises it once the stored version is confirmed.
void CGameUpdateModule::OnPatchDone(int errorType, int errorCode) {
  if (m_state != 3) return;
  StopWorker();
  Guard guard(this);
  if (errorType != 0) {
    ProtoValue record(ProtoValue::ObjectType);
    record[u"error_message"] = m_patch.message;
    record[u"error_type"] = errorType;
    record[u"error_code"] = errorCode;
    GAMES_LOG(2, u"vOnPatchStopped et:%d ec:%d", errorType, errorCode);
    if (!Raise(kEventPatchDone, record, guard)) return;
    // Kind -2 ends the update at once, even with a download in progress, because later packages
    // build on the one that failed.
    m_failureKind = -2;
    m_errorType = errorType;
    m_errorCode = errorCode;
    FinishWithError();
    return;
  }
  CheckVersion();
}

// With m_current 1.2.3 and 1.2.4 expected, a stored 1.2.4 passes, 1.2.3 waits for a recheck, and
// any other or unreadable value fails with 3 and 2015. When m_checkVersion is 0 the file is not
// read at all.
void CGameUpdateModule::CheckVersion() {
  if (m_patchQueue.empty()) return;
  const UpdateVersion expected = m_patchQueue.front();
  GAMES_LOG(0, u"[UM]check ver, expect:%s", expected.ToText(false).c_str());
  bool pass = m_checkVersion == 0;
  if (!pass) {
    char16_t text[32] = {};
    GetPrivateProfileStringW(u"Setting", u"Version", u"", text, 32, gamepath::Join(m_gamePath, u"update.ini").c_str());
    UpdateVersion stored;
    if (text[0]) GAMES_LOG(0, u"[UM]curr ver %s", text);
    if (!text[0]) {
      GAMES_LOG(2, u"[UM]can't read ver");
    } else if (!stored.ParseText(text)) {
      GAMES_LOG(2, u"[UM]ver malformat");
    } else if (stored == expected) {
      pass = true;
    } else if (stored == m_current) {
      GAMES_LOG(1, u"[UM]curr ver not updated");
      if (!m_recheckArmed) {
        // The timer repeats every 500 ms until it is killed, so later checks that still find the
        // old version need not set it again. The queue is left unchanged for them.
        if (SetTimer(m_window, kRecheckTimer, 500, nullptr))
          m_recheckArmed = true;
        else
          GAMES_LOG(2, u"[UM] set_timer failed:%u", GetLastError());
      }
      return;
    } else {
      GAMES_LOG(2, u"[UM]curr ver!=expect ver");
    }
  }
  Guard guard(this);
  ProtoValue record(ProtoValue::ObjectType);
  if (!pass) {
    record[u"error_message"] = expected.ToText(false);
    record[u"error_type"] = 3;
    record[u"error_code"] = 2015;
    if (!Raise(kEventPatchDone, record, guard)) return;
    m_failureKind = -2;
    m_errorType = 3;
    m_errorCode = 2015;
    FinishWithError();
    return;
  }
  GAMES_LOG(0, u"[UM]check ver ok");
  // Moves on with each package, so that for the next one "not updated yet" means this version.
  m_current = expected;
  m_patchQueue.pop_front();
  record[u"error_message"] = u"";
  record[u"error_type"] = 0;
  record[u"error_code"] = 0;
  if (!Raise(kEventPatchDone, record, guard)) return;
  // A download failure recorded while this patch was running is reported here, after the patch has
  // had its own done event.
  if (FinishWithError()) return;
  // An empty queue with entries left needs no post: when the next download ends, OnDownloadDone
  // finds the queue empty and posts the patch step itself.
  if (!m_patchQueue.empty()) {
    Post(kPatchNext);
  } else if (m_parser.Entries().size() == 0) {
    m_state = 4;
    ProtoValue done(ProtoValue::ObjectType);
    Raise(kEventWorkDone, done, guard);
  }
}

// Ends the update if a recorded failure is due, and returns true so that the caller stops. It
// returns false when there is no failure, or when kind -1 must still wait for the running patch.
bool CGameUpdateModule::FinishWithError() {
  if (!(m_failureKind == -2 || (m_failureKind == -1 && !m_patching))) return false;
  // State 3 alone would let new steps start; after kind -1 it is the non-zero m_failureKind that
  // holds back DownloadNext and PatchNext.
  m_state = m_failureKind == -1 ? 3 : 4;
  ClearGuard();
  Guard guard(this);
  // Remembered before the flag is cleared, so a download cut short still gets its done event, with
  // 3 and 2010, ahead of the final one.
  const bool wasDownloading = m_downloading;
  m_download->Stop();
  m_downloading = false;
  StopWorker();
  if (wasDownloading) {
    ProtoValue cut(ProtoValue::ObjectType);
    cut[u"error_message"] = u"";
    cut[u"error_type"] = 3;
    cut[u"error_code"] = 2010;
    if (!Raise(kEventDownloadDone, cut, guard)) return true;
  }
  GAMES_LOG(2, u"更新错误vOnWorkStopped(),%d:%d", m_errorType, m_errorCode);
  ProtoValue record(ProtoValue::ObjectType);
  record[u"error_type"] = m_errorType;
  record[u"error_code"] = m_errorCode;
  Raise(kEventWorkDone, record, guard);
  return true;
}
