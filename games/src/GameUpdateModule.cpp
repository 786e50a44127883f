/*
 * Fetches a game's update list over HTTP, falling back to the next address on failure, then
 * reports the newest version or sets patch downloading going. Init prepares the settings and a
 * message-only window, and Start sends the request. HTTP and patch callbacks post messages to that
 * window, so the follow-up work runs from its message loop. m_state gates the steps: 0 before
 * Setup, 1 ready, 2 list requested, 3 parsed with entries, 4 parsed with none. Stop and the
 * destructor cut the link from window to object, so callbacks that look the module up through the
 * window then find null.
 */
#include "games/GameUpdateModule.h"

#include <atomic>
#include <utility>

#include "GameLog.h"
#include "games/GameCenter.h"
#include "platform/Error.h"
#include "platform/FileSystem.h"
#include "platform/Module.h"
#include "platform/Profile.h"
#include "platform/Time.h"
#include "platform/Window.h"
#include "runtime/CodeConversion.h"
#include "runtime/CommonUtils.h"
#include "runtime/http/HttpCommand.h"
#include "runtime/http/HttpDownloadFile.h"
#include "utilon/FileBase.h"
#include "GamePath.h"

namespace {

// Ids from WM_USER upwards are private to the window class. The done messages carry an error type
// in wParam and a code in lParam; kPatchProgress carries the percentage in wParam.
constexpr UINT kListFetched = WM_USER;
constexpr UINT kDownloadProgress = WM_USER + 1;
constexpr UINT kDownloadDone = WM_USER + 2;
constexpr UINT kPatchProgress = WM_USER + 3;
constexpr UINT kPatchDone = WM_USER + 4;
constexpr UINT kDownloadNext = WM_USER + 5;
constexpr UINT kPatchNext = WM_USER + 6;
constexpr UINT_PTR kRecheckTimer = 2;

int g_windowCounter = 0;  // user-interface thread
// Both progress variables are process-wide, so modules patching at the same time share one
// throttle clock.
std::atomic<bool> g_progressStamped{false};
std::atomic<DWORD> g_progressTick{0};

// Going through unsigned keeps a negative code inside its own 32 bits: -1 becomes 0xFFFFFFFF and
// does not sign-extend over the type. Callers treat 0 as success, so a failure needs a non-zero
// type or code.
std::uint64_t Pair(int type, int code) {
  return CommonUtils::MakeBigInt(static_cast<unsigned>(type), static_cast<unsigned>(code));
}

bool IsListSpace(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\f' || c == u'\v';
}

}  // namespace

CGameUpdateModule::CGameUpdateModule(const std::u16string& gamePath, int gameId, bool versionOnly, int session,
                                     bool fullPackage)
    : m_versionOnly(versionOnly),
      m_gameId(gameId),
      m_session(session),
      m_listRequest(std::make_unique<CHttpCommand>()),
      m_download(std::make_unique<CHttpDownloadFile>()),
      m_gamePath(gamePath) {
  if (fullPackage) m_patch.flags |= PatchTask::kFullPackage;
}

CGameUpdateModule::~CGameUpdateModule() {
  StopPatchTask(&m_patch);
  ClearGuard();
  // A task deleted without Stop must not leave a window whose messages
  // would reach a deleted task.
  DestroyHelperWindow();
}

// Must run before Init to have an effect. A non-empty urls makes Init skip update.ini altogether,
// which also leaves both check options at 0.
void CGameUpdateModule::SetGivenSource(const std::u16string& urls, const UpdateVersion& version) {
  m_givenUrls = urls;
  m_givenVersion = version;
}

// Anything that is not an array is replaced by an empty array, so m_patch.replaceLast has one type
// whatever the caller passes.
void CGameUpdateModule::SetReplaceLast(const ProtoValue& names) {
  m_patch.replaceLast = names.type() == ProtoValue::ArrayType ? names : ProtoValue(ProtoValue::ArrayType);
}

// Writes false into the flag that a running event call watches, which tells code further up the
// stack that this module was stopped or deleted.
void CGameUpdateModule::ClearGuard() {
  if (m_guard) *m_guard = false;
  m_guard = nullptr;
}

// Returns 0 on success and also when update.ini lacks a readable version or an address. m_initOk
// tells these apart: it drops to 0 in the second case, and Setup is not reached.
std::uint64_t CGameUpdateModule::Init() {
  m_initOk = 1;
  std::u16string urls;
  UpdateVersion current;
  int checkVersion = 0, checkHash = 0;
  if (!m_givenUrls.empty()) {
    urls = m_givenUrls;
    current = m_givenVersion;
  } else {
    const std::u16string ini = gamepath::Join(m_gamePath, u"update.ini");
    char16_t buffer[256] = {};
    GetPrivateProfileStringW(u"Setting", u"Version", u"", buffer, 256, ini.c_str());
    if (!current.ParseText(buffer)) m_initOk = 0;
    char16_t url[256] = {};
    GetPrivateProfileStringW(u"Setting", u"UpdateURL", u"", url, 256, ini.c_str());
    urls = url;
    if (urls.empty()) m_initOk = 0;
    // A missing CheckVer key counts as 1 and a missing CheckPatchedHash key as 0.
    checkVersion = static_cast<int>(GetPrivateProfileIntW(u"updater", u"CheckVer", 1, ini.c_str()));
    checkHash = static_cast<int>(GetPrivateProfileIntW(u"updater", u"CheckPatchedHash", 0, ini.c_str()));
  }
  const std::u16string listName = PathFileExistsW(gamepath::Join(m_gamePath, u"mm").c_str()) ? u"mini" : u"main";
  if (m_initOk != 1) return 0;
  // The module that updates under kOwnUpdateId runs with the version check off, whatever the ini
  // says.
  return Setup(urls, listName, m_gameId == kOwnUpdateId ? 0 : checkVersion, checkHash, current);
}

std::uint64_t CGameUpdateModule::Setup(const std::u16string& urls, const std::u16string& listName, int checkVersion,
                                       int checkPatchedHash, const UpdateVersion& current) {
  const std::uint64_t refused = Pair(3, -1);
  if (m_state != 0 || !current.IsValid() || listName.empty()) return refused;
  std::vector<std::u16string> pieces;
  std::u16string piece;
  // The added space ends the last address inside the loop. For "A  B" the first space stores A,
  // the second finds piece empty and adds nothing, and the added one stores B.
  for (char16_t c : urls + u" ") {
    if (!IsListSpace(c)) {
      piece.push_back(c);
    } else if (!piece.empty()) {
      pieces.push_back(std::move(piece));
      // A moved-from string has an unspecified value, so it is cleared before the next address is
      // collected.
      piece.clear();
    }
  }
  if (pieces.empty()) return refused;
  // The window comes before any member is set, so a failure here leaves m_state at 0 and Setup can
  // be called again.
  if (const std::uint64_t created = CreateHelperWindow(); created != 0) return created;
  m_current = current;
  m_listName = listName;
  m_urls = std::move(pieces);
  m_urlIndex = 0;
  m_patchFolder = u"patch";
  m_codePage = 936;
  m_checkVersion = checkVersion;
  if (checkVersion) {
    m_iniFile = u"update.ini";
    m_iniSection = u"Setting";
    m_iniKey = u"Version";
  }
  m_checkPatchedHash = checkPatchedHash;
  m_failureKind = 0;
  m_state = 1;
  return 0;
}

std::uint64_t CGameUpdateModule::CreateHelperWindow() {
  // RegisterClassExW fails on a name already registered by the process, so the counter gives each
  // module its own class name.
  ++g_windowCounter;
  m_className = CodeConversion::_tformatstr(u"_UPDATE_MODULE_HELPER_WINDOW_TARVELLO%d", g_windowCounter);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &CGameUpdateModule::WindowProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = m_className.c_str();
  if (!RegisterClassExW(&wc)) {
    const DWORD error = GetLastError();
    GAMES_LOG(2, u"[UM]regclass %d", static_cast<int>(error));
    GAMES_LOG(2, u"[UM]rcls %d:%d", 1, static_cast<int>(error));
    return Pair(1, static_cast<int>(error));
  }
  m_window = CreateWindowExW(0, m_className.c_str(), u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
  if (!m_window) {
    // The error is read before UnregisterClassW, which could overwrite it.
    const DWORD error = GetLastError();
    UnregisterClassW(m_className.c_str(), GetModuleHandleW(nullptr));
    GAMES_LOG(2, u"[UM]unregclass %d", static_cast<int>(error));
    GAMES_LOG(2, u"[UM]urcls %d:%d", 1, static_cast<int>(error));
    return Pair(1, static_cast<int>(error));
  }
  // Messages sent during CreateWindowExW arrive before this link exists; WindowProc sees null and
  // passes them to DefWindowProcW.
  SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  return 0;
}

// May run twice, as when Stop is followed by the destructor; the null window ends the second call.
void CGameUpdateModule::DestroyHelperWindow() {
  if (!m_window) return;
  if (m_recheckArmed) KillTimer(m_window, kRecheckTimer);
  m_recheckArmed = false;
  // The link is cleared first, so messages sent by DestroyWindow no longer reach this object. The
  // class can be unregistered only once its window is gone.
  SetWindowLongPtrW(m_window, GWLP_USERDATA, 0);
  DestroyWindow(m_window);
  UnregisterClassW(m_className.c_str(), GetModuleHandleW(nullptr));
  m_window = nullptr;
}

void CGameUpdateModule::Post(UINT message, WPARAM wParam, LPARAM lParam) {
  if (!PostMessageW(m_window, message, wParam, lParam)) {
    const DWORD error = GetLastError();
    CSingleton<TraceLogger>::Instance().Log(2, u"[UM] post_message failed:%u %x", error, message);
    CSingleton<FileLogger>::Instance().Log(2, __LINE__, u"" __FILE__, u"[UM] post message failed:%u %x", error,
                                           message);
  }
}

// Does nothing unless the state is 1 and an address is left. The index moves on at once, so the
// next call takes the following address.
void CGameUpdateModule::Start() {
  if (m_state != 1 || m_urlIndex >= m_urls.size()) return;
  m_state = 2;
  m_listBody.clear();
  const std::u16string url = m_urls[m_urlIndex++];
  // The window handle is passed instead of this, because OnListBody can check through the window
  // whether the module is still attached.
  m_listRequest->HttpGet(url, &CGameUpdateModule::OnListBody, reinterpret_cast<void*>(m_window));
}

void CGameUpdateModule::StopWorker() {
  StopPatchTask(&m_patch);
  m_patching = false;
}

// The guard is cleared first, so an event handler that calls Stop makes the pending Raise return
// false. The window goes last, after the requests and the patch task that post to it have been
// stopped.
void CGameUpdateModule::Stop() {
  ClearGuard();
  m_listRequest->Stop();
  m_download->Stop();
  m_listBody.clear();
  m_downloading = false;
  StopWorker();
  m_parser.Clear();
  m_patchQueue.clear();
  DestroyHelperWindow();
}

// The handler may stop or delete this module. After a false result the caller must not touch any
// member; guard lives on the caller's stack and stays readable.
bool CGameUpdateModule::Raise(int eventNo, ProtoValue& record, Guard& guard) {
  record[u"game_id"] = m_gameId;
  CGameCenter::Instance().OnGameEvent(eventNo, record);
  return guard.Alive();
}

LRESULT CGameUpdateModule::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<CGameUpdateModule*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!self) return DefWindowProcW(window, message, wParam, lParam);
  const int type = static_cast<int>(wParam);
  const int code = static_cast<int>(lParam);
  switch (message) {
    case kListFetched:
      self->OnListFetched(type, code);
      return 0;
    case kDownloadProgress:
      self->OnDownloadProgress();
      return 0;
    case kDownloadDone:
      self->OnDownloadDone(type, code);
      return 0;
    case kPatchProgress:
      // A progress message can still be queued when patching has ended, so it counts only in state
      // 3 with m_patching set.
      if (self->m_state == 3 && self->m_patching) {
        Guard guard(self);
        ProtoValue record(ProtoValue::ObjectType);
        record[u"pos"] = type;
        self->Raise(kEventPatchProgress, record, guard);
      }
      return 0;
    case kPatchDone:
      self->OnPatchDone(type, code);
      return 0;
    case kDownloadNext:
      self->DownloadNext();
      return 0;
    case kPatchNext:
      self->PatchNext();
      return 0;
    case WM_TIMER:
      if (wParam == kRecheckTimer) {
        if (self->m_recheckArmed) {
          // A window timer keeps firing until killed, so this makes the recheck happen once per
          // arming.
          KillTimer(window, kRecheckTimer);
          self->m_recheckArmed = false;
        }
        self->CheckVersion();
      }
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

void CGameUpdateModule::OnListBody(void* user, const std::string& body, int errorType, int code) {
  HWND window = reinterpret_cast<HWND>(user);
  auto* self = reinterpret_cast<CGameUpdateModule*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!self) return;
  // The body is stored before the post, since the message carries just the two codes.
  self->m_listBody = body;
  self->Post(kListFetched, static_cast<WPARAM>(errorType), static_cast<LPARAM>(code));
}

void CGameUpdateModule::OnDownloadProgressCallback(void* user, std::uint64_t total, std::uint64_t done,
                                                   unsigned speed) {
  HWND window = reinterpret_cast<HWND>(user);
  auto* self = reinterpret_cast<CGameUpdateModule*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!self) return;
  // The figures travel in m_progress because WPARAM has only 32 bits in a 32-bit build, too few
  // for the byte totals.
  ProtoValue& process = self->m_progress[u"process"];
  process[u"total"] = total;
  process[u"complete"] = done;
  process[u"speed"] = speed;
  self->Post(kDownloadProgress);
}

void CGameUpdateModule::OnDownloadDoneCallback(void* user, int errorType, int code) {
  HWND window = reinterpret_cast<HWND>(user);
  if (!GetWindowLongPtrW(window, GWLP_USERDATA)) return;
  PostMessageW(window, kDownloadDone, static_cast<WPARAM>(errorType), static_cast<LPARAM>(code));
}

void CGameUpdateModule::OnPatchProgressCallback(PatchTask* task, int percent) {
  // One post per 500 ms at most; the very first call only sets the clock.
  const DWORD now = GetTickCount();
  if (!g_progressStamped.exchange(true)) {
    g_progressTick = now;
    return;
  }
  // Unsigned subtraction survives the wrap of the tick count: from 0xFFFFFF00 to 0x00000100 gives
  // 512, which passes. The clock moves only when a post is made, so dropped calls do not delay the
  // next one.
  if (now - g_progressTick.load() <= 500) return;
  PostMessageW(task->window, kPatchProgress, static_cast<WPARAM>(percent), 0);
  g_progressTick = now;
}

void CGameUpdateModule::OnPatchDoneCallback(PatchTask* task, int errorType, int code) {
  PostMessageW(task->window, kPatchDone, static_cast<WPARAM>(errorType), static_cast<LPARAM>(code));
}

void CGameUpdateModule::OnListFetched(int errorType, int errorCode) {
  m_listRequest->Stop();
  // Drops a result that arrives when no list is being awaited.
  if (m_state != 2) return;
  if (errorType != 0) {
    m_listBody.clear();
    // Start refuses any state but 1, so this must precede the retry. With two addresses, the first
    // failure finds index 1 and retries; the second finds index 2, resets it to 0 and reports that
    // last error.
    m_state = 1;
    GAMES_LOG(2, u"[UM]取更新列表失败,%d:%d", errorType, errorCode);
    if (m_urlIndex < m_urls.size()) {
      Start();
      return;
    }
    m_urlIndex = 0;
    CSingleton<TraceLogger>::Instance().Log(2, u"[UM]更新列表全部失败");
    CSingleton<FileLogger>::Instance().Log(2, __LINE__, u"" __FILE__, u"[UM]取更新列表全部失败");
    ReportListResult(errorType, errorCode);
    return;
  }
  m_parser.SetListName(CodeConversion::w2utf8(m_listName));
  m_parser.SetCurrentVersion(m_current);
  const bool parsed = m_parser.Parse(m_listBody.c_str());
  m_listBody.clear();
  if (parsed) {
    m_state = m_parser.Entries().size() > 0 ? 3 : 4;
    ReportListResult(0, 0);
  } else {
    // A list that arrives but cannot be parsed is reported at once, without trying another
    // address.
    m_parser.Clear();
    m_state = 1;
    ReportListResult(3, 2004);
  }
}

// Compares the sizes of patch files on disk with the last ten list entries. On a mismatch it sets
// the error, steps the recorded version back, deletes the file and returns false.
bool CGameUpdateModule::CheckAppliedFiles(int* errorType, int* errorCode) {
  const ProtoValue& later = m_parser.LaterEntries();
  const unsigned count = later.size();
  // Also keeps the unsigned count - 10 from wrapping. With 12 entries the loop covers indexes 2 to
  // 11.
  if (count < 10) return true;
  bool first = true;
  for (unsigned i = count - 10; i < count; ++i) {
    const ProtoValue& entry = later[i];
    if (!entry[u"version"].isString()) continue;
    UpdateVersion version;
    // Stopping here relies on entries being in ascending version order.
    if (version.ParseText(entry[u"version"].string()) && version > m_current) break;
    const std::u16string path = PatchFilePath(entry[u"version"].string() + u".dat");
    if (!PathFileExistsW(path.c_str())) continue;
    // The first file found is passed over without a size check; missing files are skipped and do
    // not use up this exemption.
    if (first) {
      first = false;
      continue;
    }
    if (CommonUtils::GetFileSize(path) == static_cast<std::int64_t>(entry[u"size"].integer())) continue;
    *errorType = -1;
    *errorCode = 2020;
    UpdateVersion fallback = version;
    // Lowers only c: 1, 2, 5 becomes 1, 2, 4, while 1, 2, 0 and 0, 0, 1 stay as they are.
    if (fallback.c > 0 && fallback.a + fallback.b + fallback.c > 1) --fallback.c;
    if (fallback.IsValid()) CGameCenter::Instance().SetCurrentVersion(m_gamePath, fallback.ToText(false));
    CFileBase::DeleteLocalFile(path);
    return false;
  }
  return true;
}

void CGameUpdateModule::ReportListResult(int errorType, int errorCode) {
  Guard guard(this);
  ProtoValue record(ProtoValue::ObjectType);
  const bool installInfo = CommonUtils::verstr2i64(m_current.ToText(false)) == CommonUtils::verstr2i64(u"0.0.1");
  const int eventNo = installInfo ? kEventInstallInfo : kEventLatestVersion;
  // Works on the local copies of the codes, so a bad patch file turns a good list into the error
  // path below with -1 and 2020.
  if (errorType == 0 && !installInfo) CheckAppliedFiles(&errorType, &errorCode);
  record[u"error_type"] = errorType;
  record[u"error_code"] = errorCode;
  record[u"session"] = static_cast<std::int64_t>(m_session);
  if (errorType == 0) {
    if (m_versionOnly) {
      record[u"latest_version"] = m_parser.LatestVersion().ToText(false);
      if (m_parser.Entries().size() > 0) {
        const ProtoValue& first = m_parser.Entries()[0u];
        for (const char16_t* key : {u"rsize1", u"rsize2", u"size"})
          record[key] = static_cast<std::int64_t>(first[key].integer());
      }
      Raise(eventNo, record, guard);
      return;
    }
    // Nothing newer to fetch ends the job: with 1.2.0 on both sides the zeros set above are
    // replaced by 3 and 2002.
    if (m_current >= m_parser.LatestVersion()) {
      GAMES_LOG(0, u"verCurrest>=verLastest(%s>%s)", m_current.ToText(false).c_str(),
                m_parser.LatestVersion().ToText(false).c_str());
      record[u"error_type"] = 3;
      record[u"error_code"] = 2002;
      Raise(kEventWorkDone, record, guard);
      return;
    }
    // No event is raised here; the download begins from the message loop after this call has
    // returned.
    Post(kDownloadNext);
    return;
  }
  if (m_versionOnly) {
    GAMES_LOG(2, u"获取更新列表错误 et:%d ec:%d", errorType, errorCode);
    record[u"latest_version"] = u"-1";
    Raise(eventNo, record, guard);
  } else {
    GAMES_LOG(2, u"更新,获取更新列表错误 et:%d ec:%d", errorType, errorCode);
    Raise(kEventWorkDone, record, guard);
  }
}

// For "1.2.5.dat" this gives patch/1.2.5.dat under the game folder. m_patchFolder is filled by
// Setup, so call this after it.
std::u16string CGameUpdateModule::PatchFilePath(const std::u16string& fileName) const {
  return gamepath::Join(m_gamePath, m_patchFolder + u"/" + fileName);
}
