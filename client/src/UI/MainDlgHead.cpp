// Custom head pictures fetched when the local copy is missing or wrong, their
// renaming to the digest once downloaded, and the background reader's images
// and emotion packs.
#include <algorithm>
#include <cctype>

#include "App/ParlixLog.h"
#include "UI/MainDlg.h"
#include "messra/IMDataMgr.h"
#include "messra/IMDefine.h"
#include "messra/IMMain.h"
#include "platform/FileSystem.h"
#include "runtime/CommonUtils.h"
#include "setvara/ImageDB.h"
#include "setvara/TVPathMgr.h"
#include "utilon/CommonUtilsEx.h"
#include "utilon/FileBase.h"

namespace {

// Holds what differs between the three kinds of head, so one fetch routine and one completion
// callback serve them all. FetchHead turns a row into a download whose user data carries the id
// under key; OnHeadPictureHashed finds the row again from the calltype and raises redrawEvent for
// that id.
struct HeadKind {
  unsigned int calltype;
  const char16_t* key;  // of the id in the download's user data
  std::u16string (CTVPathMgr::*path)(const std::u16string&) const;
  unsigned long redrawEvent;
};

const HeadKind kUserHead{FILE_CALL_USER_HEAD, u"ui32Uid", &CTVPathMgr::GetUserHeadPath, IMEVT_USER_INFO_CHANGED};
const HeadKind kGroupHead{FILE_CALL_GROUP_HEAD, u"ui32GrpId", &CTVPathMgr::GetGroupHeadPath,
                          IMEVT_GROUP_INFO_CHANGED};
// Shares the key ui32GrpId with kGroupHead, so the key alone does not tell a group from a faction;
// only the calltype does.
const HeadKind kFactionHead{FILE_CALL_FACTION_HEAD, u"ui32GrpId", &CTVPathMgr::GetFactionHeadPath,
                            IMEVT_FACTION_GROUP_INFO_CHANGED};

const HeadKind* KindOf(unsigned int calltype) {
  for (const HeadKind* kind : {&kUserHead, &kGroupHead, &kFactionHead})
    if (kind->calltype == calltype) return kind;
  return nullptr;
}

// Downloads only when the local copy cannot serve. A recorded address gives an exact name and size
// to check, so a file of 3000 bytes where 5120 are recorded is fetched again into the same path.
void FetchHead(const HeadKind& kind, std::uint32_t id, const std::u16string& address) {
  if (address.empty()) return;
  ProtoValue userdata(ProtoValue::ObjectType);
  userdata[kind.key] = id;
  const CTVPathMgr& paths = CTVPathMgr::Instance();
  if (const std::optional<ImageData> known = CImageDB::Instance().GetDataByUrl(address)) {
    const std::u16string path = (paths.*kind.path)(known->name);
    if (CommonUtils::IsPathExists(path) && static_cast<std::uint64_t>(CommonUtils::GetFileSize(path)) == known->size) return;
    IMMain::Instance().DownloadFile(address, path, known->size, kind.calltype, userdata);
    return;
  }
  // Without a record the size is unknown: a non-empty file under the address's own name is
  // accepted, and the download is asked for with size 0. Once it is hashed and recorded, later
  // calls take the branch above.
  const std::u16string path = (paths.*kind.path)(CommonUtils::GetFileName(address, true));
  if (CommonUtils::IsPathExists(path) && CommonUtils::GetFileSize(path) > 0) return;
  IMMain::Instance().DownloadFile(address, path, 0, kind.calltype, userdata);
}

// The digest names a file: no path separator may survive in it.
std::u16string FileSafe(std::u16string digest) {
  // Both replacements map one character to one that base64 does not use, so different digests keep
  // different names: "a/b+c" becomes "a_b-c".
  std::replace(digest.begin(), digest.end(), u'/', u'_');
  std::replace(digest.begin(), digest.end(), u'+', u'-');
  return digest;
}

std::u16string LowerExtension(const std::u16string& path) {
  std::u16string ext = CommonUtils::GetPathExt(path, u".");
  // tolower is defined only for values of an unsigned char, so wider characters are left as they
  // are.
  for (char16_t& c : ext)
    if (c < 0x80) c = static_cast<char16_t>(std::tolower(static_cast<int>(c)));
  return ext;
}

// Member files are parsed as emotion packs only under a decimal name ("1001.spr").
bool EmotionPackId(const std::u16string& shortName, int* id) {
  constexpr std::size_t kSuffix = 4;  // ".spr"
  // Rejects a bare ".spr" too; all_of below would accept its empty digit string.
  if (shortName.size() <= kSuffix) return false;
  std::u16string suffix = shortName.substr(shortName.size() - kSuffix);
  for (char16_t& c : suffix)
    if (c < 0x80) c = static_cast<char16_t>(std::tolower(static_cast<int>(c)));
  if (suffix != u".spr") return false;
  const std::u16string digits = shortName.substr(0, shortName.size() - kSuffix);
  // Nine digits end at 999999999, which still fits the int built below; a tenth could overflow it.
  if (digits.size() > 9 || !std::all_of(digits.begin(), digits.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; }))
    return false;
  *id = 0;
  for (char16_t c : digits) *id = *id * 10 + (c - u'0');
  return true;
}

// Pointers travel inside a ProtoValue as 64-bit integers, with 0 for none. Nothing checks the
// type, so T must be what the sender stored.
template <class T>
T* FromAddress(const ProtoValue& value) {
  return reinterpret_cast<T*>(static_cast<std::uintptr_t>(static_cast<std::uint64_t>(value)));
}

int g_readResults = 0;

}  // namespace

void MainDlg::FetchUserHead(std::uint32_t uid) {
  if (const user_info* user = CIMDataMgr::Instance().GetUserInfo(uid)) FetchHead(kUserHead, uid, user->strIconFile);
}

void MainDlg::FetchGroupHead(std::uint32_t id) {
  if (const group_info* group = CIMDataMgr::Instance().GetGroupInfo(id)) FetchHead(kGroupHead, id, group->strIconFile);
}

void MainDlg::FetchFactionHead(std::uint32_t id) {
  if (const fac_group_info* faction = CIMDataMgr::Instance().GetFacGroupInfo(id))
    FetchHead(kFactionHead, id, faction->strIconFile);
}

// Runs once the file is hashed. The order matters: move, then record, then event, so that a redraw
// finds both the file and its record.
void OnHeadPictureHashed(int status, const std::u16string& path, const ProtoValue& result) {
  if (status != 0) return;
  const std::u16string digest = FileSafe(static_cast<const char16_t*>(result[u"base64"]));
  const ProtoValue data = result[u"userdata"];
  const auto calltype = static_cast<unsigned int>(data[u"calltype"]);
  const std::u16string address = static_cast<const char16_t*>(data[u"strUrl"]);
  if (digest.empty()) return;

  // Read before the move, after which nothing is left at this path.
  const std::int64_t size = CommonUtils::GetFileSize(path);
  const std::u16string name = CommonUtils::GetFileName(path, true);
  const std::u16string newName = digest + LowerExtension(path);
  const std::u16string newPath = CommonUtils::GetDirPath(path) + u"/" + newName;
  // The download takes the place of any older copy under the digest name;
  // when it cannot, the record would point at a file that is not there.
  if (newName != name && !CFileBase::MoveLocalFile(path, newPath, MOVEFILE_REPLACE_EXISTING)) {
    PLX_LOG(BaseLogger::kWarning, u"OnHeadPictureHashed: cannot move %s", path.c_str());
    return;
  }
  CImageDB::Instance().SetUrl(newName, address, size < 0 ? 0 : static_cast<std::uint64_t>(size),
                              CIMDataMgr::Instance().GetServerTime());
  // MainDlg answers these events by fetching the head again. That ends there for the same address,
  // because FetchHead now finds the recorded name with the recorded size.
  if (const HeadKind* kind = KindOf(calltype))
    IMMain::Instance().IMEventProcess(kind->redrawEvent, 0, static_cast<long>(static_cast<std::uint32_t>(data[kind->key])),
                                      ProtoValue());
}

void MainDlg::OnReadFileResult(const CRefPtr<ProtoValueCount>& result) {
  PLX_TRACE(BaseLogger::kInfo, u"OnReadNotify %d", ++g_readResults);
  if (!result) return;
  ProtoValue& value = result->value;
  const std::u16string file = static_cast<const char16_t*>(value[u"file"]);
  DuiLib::CPaintManagerUI& pm = GetPaintManager();
  // What the paint manager takes is its own; zeroed so nobody frees it twice.
  if (auto* info = FromAddress<DuiLib::TImageInfo>(value[u"imageinfo"])) {
    pm.AddImage(file.c_str(), info);
    value[u"imageinfo"] = std::uint64_t{0};
  }
  if (auto* ximage = FromAddress<DuiLib::CxImage>(value[u"ximg"])) {
    pm.AddxImage(file.c_str(), ximage);
    value[u"ximg"] = std::uint64_t{0};
  }
  ProtoValue& infos = value[u"imageinfos"];
  if (infos.size() == 0) return;
  // A reference, so that the zeroes written below reach the shared result and not a copy.
  ProtoValue& buffers = value[u"buffers"];
  const ProtoValue& files = value[u"files"];
  for (unsigned int i = 0; i < files.size(); ++i) {
    const std::u16string member = static_cast<const char16_t*>(files[i]);
    if (auto* info = FromAddress<DuiLib::TImageInfo>(infos[i])) {
      pm.AddImage((file + member).c_str(), info);
      infos[i] = std::uint64_t{0};
      continue;
    }
    auto* bytes = FromAddress<unsigned char>(buffers[i]);
    if (!bytes) continue;
    // From here the result no longer owns the bytes: they go to ParseEmotionPath or are deleted
    // below.
    buffers[i] = std::uint64_t{0};
    int id = 0;
    if (EmotionPackId(CommonUtils::GetFileName(member, true), &id))
      CTVPathMgr::Instance().ParseEmotionPath(id, bytes, static_cast<std::size_t>(static_cast<std::uint64_t>(value[u"sizes"][i])));
    else
      delete[] bytes;
  }
}
