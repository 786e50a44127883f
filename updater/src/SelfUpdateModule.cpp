/*
 * Drives one update run as a state machine: state_ is 1 after Setup, 2 while the list is fetched,
 * 3 while packages are downloaded and installed, and 4 when no work is left. Transfer and worker
 * callbacks store at most their data and post to a hidden window, whose procedure takes the next
 * step. Downloads and installations overlap: entries_ holds the packages still to fetch,
 * install_queue_ those fetched but not yet installed. Init must have set the module up before
 * Start does anything. A listener may destroy the module during a call, which Guard detects.
 */
#include "SelfUpdateModule.h"

#include <atomic>
#include <filesystem>

#include "MainApp.h"
#include "Sha1Hasher.h"
#include "UpdaterLog.h"
#include "platform/Error.h"
#include "platform/Format.h"
#include "platform/Profile.h"
#include "platform/Window.h"
#include "runtime/CodeConversion.h"
#include "runtime/CommonUtils.h"

namespace {

// For the result messages wParam carries the error type and lParam the code; kMsgPatchProgress
// carries the percentage in wParam.
constexpr UINT kMsgListFetched = WM_USER;
constexpr UINT kMsgDownloadProgress = WM_USER + 1;
constexpr UINT kMsgDownloadDone = WM_USER + 2;
constexpr UINT kMsgPatchProgress = WM_USER + 3;
constexpr UINT kMsgPatchDone = WM_USER + 4;
constexpr UINT kMsgDownloadNext = WM_USER + 5;
constexpr UINT kMsgNextPatch = WM_USER + 6;
constexpr UINT_PTR kRecheckTimer = 2;
constexpr UINT kRecheckMs = 500;
// The worker moves the version file into place before it reports, so a file
// that still names the old version after 3 s means the package brought none:
// fail instead of waiting for ever.
constexpr int kMaxRechecks = 6;
constexpr int kStallSeconds = 60;

// Numbers the window classes, so that two modules in one process do not register the same name and
// each unregisters its own.
std::atomic<int> g_helperCounter{0};

std::uint64_t Pair(int type, int code) {
  return CommonUtils::MakeBigInt(static_cast<unsigned>(type), static_cast<unsigned>(code));
}

bool SameThreeParts(const UpdateVersion& x, const UpdateVersion& y) {
  return x.IsValid() && y.IsValid() && x.a == y.a && x.b == y.b && x.c == y.c;
}

bool IsUrlSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\f' || c == u'\v'; }

std::u16string ReadProfile(const std::u16string& file, const char16_t* section, const char16_t* key, DWORD size) {
  std::u16string buffer(size, u'\0');
  // size counts the terminating null, so a size of 256 yields at most 255 characters and a longer
  // value is cut. The resize drops the unused rest of the buffer.
  DWORD n = GetPrivateProfileStringW(section, key, u"", buffer.data(), size, file.c_str());
  buffer.resize(n);
  return buffer;
}

}  // namespace

bool IsHttpUrl(const std::u16string& url) {
  auto starts = [&](const char16_t* scheme) {
    size_t n = std::char_traits<char16_t>::length(scheme);
    if (url.size() <= n) return false;
    for (size_t i = 0; i < n; ++i) {
      char16_t c = url[i];
      if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
      if (c != scheme[i]) return false;
    }
    return true;
  };
  return starts(u"http://") || starts(u"https://");
}

// ---- guard ----

CSelfUpdateModule::Guard::Guard(CSelfUpdateModule* module) : m_module(module) {
  // An outer Guard on the stack already owns a flag. Sharing it lets one KillGuard reach all
  // nested levels, and only the outermost Guard deletes it.
  if (module->alive_flag_) {
    m_own = false;
    m_flag = module->alive_flag_;
  } else {
    m_flag = new bool(true);
    module->alive_flag_ = m_flag;
  }
}

CSelfUpdateModule::Guard::~Guard() {
  if (!m_own) return;
  // The flag is read first: when it is false the module may already be destroyed, and m_module
  // must not be touched.
  if (*m_flag && m_module->alive_flag_ == m_flag) m_module->alive_flag_ = nullptr;
  delete m_flag;
}

void CSelfUpdateModule::KillGuard() {
  // The flag is only set here; the Guard that owns it frees it. Callers further up the stack that
  // hold a Guard then see the module as gone, even if it still exists, and return without going
  // on.
  if (alive_flag_) *alive_flag_ = false;
  alive_flag_ = nullptr;
}

// ---- construction ----

CSelfUpdateModule::CSelfUpdateModule(const std::u16string& root, int mode, IGameEventListener* listener,
                                     void* userData)
    : update_mde_(mode), user_data_(userData), root_path_(root), listener_(listener) {}

CSelfUpdateModule::~CSelfUpdateModule() {
  // The transfers and the worker are stopped before the window goes, because their callbacks post
  // to it. The class can be unregistered only after its window is destroyed.
  KillGuard();
  list_command_.Stop();
  package_download_.Stop();
  worker_.StopAndWait();
  if (helper_wnd_) {
    DestroyWindow(helper_wnd_);
    helper_wnd_ = nullptr;
    UnregisterClassW(class_name_.c_str(), nullptr);
  }
}

std::uint64_t CSelfUpdateModule::Init() {
  config_ok_ = true;
  const std::u16string file = root_path_ + u"/mivoraupdate.ini";
  UpdateVersion version;
  if (!version.ParseText(ReadProfile(file, u"Setting", u"Version", 256))) config_ok_ = false;
  const std::u16string urls = ReadProfile(file, u"Setting", u"UpdateURL", 256);
  if (urls.empty()) config_ok_ = false;
  const int checkVer = static_cast<int>(GetPrivateProfileIntW(u"updater", u"CheckVer", 1, file.c_str()));
  const int checkHash = static_cast<int>(GetPrivateProfileIntW(u"updater", u"CheckPatchedHash", 0, file.c_str()));
  // Seconds a transfer may move less than a byte per second before it counts as failed.
  const int stall = static_cast<int>(GetPrivateProfileIntW(u"updater", u"StallTimeout", kStallSeconds, file.c_str()));
  // A value of 0 or less falls back to 60 seconds, the same as a missing entry. Both transfers use
  // the same limit.
  list_command_.m_lowSpeedTime = stall > 0 ? stall : kStallSeconds;
  package_download_.m_lowSpeedTime = list_command_.m_lowSpeedTime;
  // Returns 0 although nothing was set up: config_ok_ is what tells this from success. state_ is
  // not advanced, so Start has no effect.
  if (!config_ok_) return 0;
  return Setup(urls, checkVer != 0, checkHash, version);
}

std::uint64_t CSelfUpdateModule::Setup(const std::u16string& urlText, bool checkVer, int checkPatchedHash,
                                       const UpdateVersion& current) {
  // state_ leaves 0 at the end of a successful Setup, so a second call is refused.
  if (state_ != 0 || !current.IsValid()) return Pair(3, -1);
  std::vector<std::u16string> urls;
  for (size_t i = 0; i < urlText.size();) {
    while (i < urlText.size() && IsUrlSpace(urlText[i])) ++i;
    size_t start = i;
    while (i < urlText.size() && !IsUrlSpace(urlText[i])) ++i;
    // Reached when trailing white space has taken i to the end of the text; the loop condition
    // then ends the scan.
    if (i == start) continue;
    std::u16string url = urlText.substr(start, i - start);
    // Only web addresses are fetched; anything else in the settings is passed over.
    if (IsHttpUrl(url))
      urls.push_back(url);
    else
      UPD_CF_LOG(kLogError, u"[UM]skip url %s", url.c_str());
  }
  if (urls.empty()) return Pair(3, -1);
  // Created after the checks above, so their early returns leave no window to undo, and nothing
  // after this point can fail.
  if (DWORD e = CreateHelperWindow()) return Pair(1, static_cast<int>(e));
  cur_ver_ = current;
  module_name_ = u"main";
  urls_ = std::move(urls);
  url_index_ = 0;
  patch_dir_ = u"patch";
  code_page_ = 936;
  check_ver_ = checkVer;
  ver_file_ = u"mivoraupdate.ini";
  ver_section_ = u"Setting";
  ver_key_ = u"Version";
  check_patched_hash_ = checkPatchedHash;
  stop_stage_ = 0;
  state_ = 1;
  return 0;
}

DWORD CSelfUpdateModule::CreateHelperWindow() {
  const int number = ++g_helperCounter;
  class_name_ = platform::FormatW(u"_UPDATE_MODULE_HELPER_WINDOW_TARVELLO%d", number);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = UpdateModuleWndProc;
  wc.lpszClassName = class_name_.c_str();
  if (!RegisterClassExW(&wc)) {
    DWORD e = GetLastError();
    UPD_CONSOLE(kLogError, u"[UM]regclass %d", static_cast<int>(e));
    UPD_FILE_LOG(kLogError, u"[UM]rcls %d:%d", 1, static_cast<int>(e));
    // The error code can be 0 although the call failed; 1 keeps that from reading as success.
    return e ? e : 1;
  }
  // A message-only window: it is never shown and serves just to receive posted messages and the
  // recheck timer.
  HWND hWnd = CreateWindowExW(0, class_name_.c_str(), u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  if (!hWnd) {
    DWORD e = GetLastError();
    UnregisterClassW(class_name_.c_str(), nullptr);
    UPD_CONSOLE(kLogError, u"[UM]unregclass %d", static_cast<int>(e));
    UPD_FILE_LOG(kLogError, u"[UM]urcls %d:%d", 1, static_cast<int>(e));
    return e ? e : 1;
  }
  helper_wnd_ = hWnd;
  SetWindowLongPtrW(hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  return 0;
}

void CSelfUpdateModule::Post(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!hWnd || !PostMessageW(hWnd, msg, wParam, lParam)) {
    DWORD e = GetLastError();
    UPD_CONSOLE(kLogError, u"[UM] post_message failed:%u", e);
    UPD_FILE_LOG(kLogError, u"[UM] post message failed:%u", e);
  }
}

LRESULT CSelfUpdateModule::UpdateModuleWndProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<CSelfUpdateModule*>(GetWindowLongPtrW(hWnd, GWLP_USERDATA));
  // No module is attached while the window is being created, nor after Stop has cleared the
  // pointer.
  if (!self) return DefWindowProcW(hWnd, msg, wParam, lParam);
  // The casts to int restore negative codes: -1 is widened when posted and is -1 again here.
  const int type = static_cast<int>(wParam), code = static_cast<int>(lParam);
  switch (msg) {
    case kMsgListFetched:
      self->OnListFetched(type, code);
      return 0;
    case kMsgDownloadProgress:
      self->OnDownloadProgress();
      return 0;
    case kMsgDownloadDone:
      self->OnDownloadDone(type, code);
      return 0;
    case kMsgPatchProgress:
      // Percentages still queued after an installation has ended are dropped here.
      if (self->state_ == 3 && self->installing_ && self->listener_)
        self->listener_->onUpdatePatchCurProgress(type);
      return 0;
    case kMsgPatchDone:
      self->OnPatchDone(type, code);
      return 0;
    case kMsgDownloadNext:
      self->DownloadNext();
      return 0;
    case kMsgNextPatch:
      self->NextPatch();
      return 0;
    case WM_TIMER:
      if (wParam == kRecheckTimer) {
        // Killing the timer at its first tick makes it a one-shot. The flag is cleared before
        // CheckVersion runs, because that call may arm the timer again.
        if (self->timer_armed_) {
          KillTimer(hWnd, kRecheckTimer);
          self->timer_armed_ = false;
        }
        self->CheckVersion();
        return 0;
      }
      break;
    default:
      break;
  }
  return DefWindowProcW(hWnd, msg, wParam, lParam);
}

// ---- list ----

void CSelfUpdateModule::Start() {
  package_count_ = 0;
  // State 1 is required, so a call while a run is in progress fetches nothing.
  if (state_ != 1 || urls_.empty()) return;
  state_ = 2;
  list_text_.clear();
  const std::u16string url = urls_[url_index_ % urls_.size()];
  ++url_index_;
  // The window goes along as user data instead of this: OnListResponse looks the module up through
  // it and gives up when Stop has cleared the pointer.
  list_command_.HttpGet(url, OnListResponse, helper_wnd_);
}

void CSelfUpdateModule::OnListResponse(void* user, const std::string& body, int errType, int errCode) {
  HWND hWnd = static_cast<HWND>(user);
  auto* self = reinterpret_cast<CSelfUpdateModule*>(GetWindowLongPtrW(hWnd, GWLP_USERDATA));
  if (!self) return;
  // Stored before the post, because OnListFetched parses this text when the message arrives.
  self->list_text_ = body;
  Post(hWnd, kMsgListFetched, static_cast<WPARAM>(errType), static_cast<LPARAM>(errCode));
}

bool CSelfUpdateModule::EntriesUseHttp() const {
  const ProtoValue& list = update_info_.Entries();
  for (unsigned i = 0; i < list.size(); ++i) {
    for (const char16_t* key : {u"url", u"furl"}) {
      const ProtoValue& url = list[i][key];
      // One bad address rejects the whole list. A field that is missing or not a string passes,
      // but an empty string fails, being too short for a scheme.
      if (url.isString() && !IsHttpUrl(url.string())) return false;
    }
  }
  return true;
}

void CSelfUpdateModule::OnListFetched(int errType, int errCode) {
  list_command_.Stop();
  // A result that arrives when no fetch is under way is dropped.
  if (state_ != 2) return;
  if (errType != 0) {
    list_text_.clear();
    state_ = 1;
    UPD_CF_LOG(kLogError, u"[UM]取更新列表失败,%d:%d", errType, errCode);
    // Start has already moved the index on. With three addresses, failures leave it at 1, 2 and 3:
    // the first two try the next address, the third resets it and reports the error.
    if (url_index_ < urls_.size()) {
      Start();
      return;
    }
    url_index_ = 0;
    UPD_CONSOLE(kLogError, u"[UM]更新列表全部失败");
    UPD_FILE_LOG(kLogError, u"[UM]取更新列表全部失败");
    ReportListResult(errType, errCode);
    return;
  }
  update_info_.SetListName(CodeConversion::w2utf8(module_name_));
  update_info_.SetCurrentVersion(cur_ver_);
  const bool parsed = update_info_.Parse(list_text_.c_str());
  list_text_.clear();
  // Packages come from web addresses only.
  if (!parsed || !EntriesUseHttp()) {
    update_info_.Clear();
    // Unlike a failed transfer, an unusable list does not lead on to the next address; the error
    // is reported at once. State 1 lets Start be called again.
    state_ = 1;
    ReportListResult(3, kErrBadList);
    return;
  }
  // The installed version records three parts only: a record that differs in
  // its fourth part alone would be installed again at every run.
  entries_.clear();
  const ProtoValue& list = update_info_.Entries();
  for (unsigned i = 0; i < list.size(); ++i) {
    UpdateVersion v;
    if (v.ParseText(list[i][u"version"].string()) && SameThreeParts(v, cur_ver_)) continue;
    entries_.push_back(list[i]);
  }
  state_ = entries_.empty() ? 4 : 3;
  ReportListResult(0, 0);
}

void CSelfUpdateModule::ReportListResult(int errType, int errCode) {
  sha1_list_.clear();
  if (errType != 0) {
    // The mode decides who hears of the outcome: a UM_STARTUP run ends with
    // onUpdateLatestVersionGot and downloads nothing, while other modes report an error through
    // onUpdateWorkDone.
    if (update_mde_ == UM_STARTUP) {
      UPD_CF_LOG(kLogError, u"获取更新列表错误 et:%d ec:%d", errType, errCode);
      if (listener_) listener_->onUpdateLatestVersionGot(errType, errCode, u"-1", user_data_);
    } else {
      UPD_CF_LOG(kLogError, u"更新,获取更新列表错误 et:%d ec:%d", errType, errCode);
      if (listener_) listener_->onUpdateWorkDone(errType, errCode);
    }
    return;
  }
  const UpdateVersion latest = update_info_.LatestVersion();
  const std::u16string text = latest.ToText();
  if (update_mde_ == UM_STARTUP) {
    if (listener_) listener_->onUpdateLatestVersionGot(0, errCode, text, user_data_);
    return;
  }
  if (entries_.empty() || (latest.IsValid() && cur_ver_.IsValid() && cur_ver_ >= latest)) {
    UPD_CF_LOG(kLogError, u"verCurrest>=verLastest(%s>%s)", cur_ver_.ToText().c_str(), text.c_str());
    state_ = 4;
    if (listener_) listener_->onUpdateWorkDone(0, errCode);
    return;
  }
  package_count_ = static_cast<int>(entries_.size());
  // Weighs the distance between the versions. From 1.2.3 to 1.2.5 it is 2, so the single packages
  // are used. From 1.2.3 to 1.3.0 it is 1 * 1000 - 3 = 997, which is above 3 and selects the full
  // package.
  const std::uint32_t d = static_cast<std::uint32_t>(
      ((static_cast<int>(latest.a) - static_cast<int>(cur_ver_.a)) * 1000 +
       (static_cast<int>(latest.b) - static_cast<int>(cur_ver_.b))) * 1000 +
      (static_cast<int>(latest.c) - static_cast<int>(cur_ver_.c)));
  if (d > 3) {
    // Copied before the clear, which destroys the original. Only this last record is kept, and
    // full_package_ switches to its furl, fsize and fsha1 fields and turns the version check off.
    ProtoValue last = entries_.back();
    entries_.clear();
    entries_.push_back(last);
    UPD_CF_LOG(kLogError, u"开始下载完整包");
    package_count_ = 1;
    full_package_ = true;
  }
  // Runs after the full-package choice, which decides both the records and the field. The digests
  // keep the order of entries_, and NextPatch takes one from the front for each package.
  for (const ProtoValue& entry : entries_)
    sha1_list_.push_back(CodeConversion::t2s(entry[full_package_ ? u"fsha1" : u"sha1"].string()));
  if (update_mde_ == UM_COMPLETELY) {
    UPD_FILE_LOG(kLogInfo, u"update_mde_ == UM_COMPLETELY");
    MainApp::Instance().NotifyDest(UM_COMPLETELY, 0);
  }
  Post(helper_wnd_, kMsgDownloadNext, 0, 0);
}

// ---- downloads ----

std::u16string CSelfUpdateModule::PackageName(const UpdateVersion& version) const {
  // The download, the digest check and the installation each build the name here, so full_package_
  // must not change once the first download has started.
  return version.ToText() + (full_package_ ? u".fdat" : u".dat");
}

std::u16string CSelfUpdateModule::PackagePath(const std::u16string& name) const {
  return root_path_ + u"/" + patch_dir_ + u"/" + name;
}

void CSelfUpdateModule::DownloadNext() {
  if (state_ != 3 || entries_.empty() || downloading_) return;
  // The record stays at the front until OnDownloadDone removes it, as that method still needs its
  // version and digest.
  const ProtoValue& entry = entries_.front();
  UpdateVersion version;
  version.ParseText(entry[u"version"].string());
  const std::u16string name = PackageName(version);
  if (!CommonUtils::CreateDir(root_path_ + u"/" + patch_dir_)) {
    err_type_ = 1;
    err_code_ = static_cast<int>(GetLastError());
    stop_stage_ = -1;
    FinishWithError();
    return;
  }
  // Set before the transfer starts, because progress and completion messages are ignored while it
  // is false.
  downloading_ = true;
  const std::u16string url = entry[full_package_ ? u"furl" : u"url"].string();
  const int size = static_cast<int>(entry[full_package_ ? u"fsize" : u"size"].integer());
  package_download_.DownloadFile(url, PackagePath(name), static_cast<std::uint32_t>(size), OnDownloadDoneCb,
                          OnDownloadProgressCb, helper_wnd_);
  // The position counts up as entries_ shrinks: with three packages the first gives 3 - 3 + 1 = 1
  // and the last 3 - 1 + 1 = 3.
  if (listener_)
    listener_->onUpdateDownloadNew(name, package_count_ - static_cast<int>(entries_.size()) + 1, package_count_);
}

void CSelfUpdateModule::OnDownloadProgressCb(void* user, std::uint64_t total, std::uint64_t complete,
                                             unsigned int speed) {
  HWND hWnd = static_cast<HWND>(user);
  auto* self = reinterpret_cast<CSelfUpdateModule*>(GetWindowLongPtrW(hWnd, GWLP_USERDATA));
  if (!self) return;
  ProtoValue& process = self->progress_[u"process"];
  process[u"total"] = static_cast<std::uint32_t>(total);
  process[u"complete"] = static_cast<std::uint32_t>(complete);
  process[u"speed"] = speed;
  Post(hWnd, kMsgDownloadProgress, 0, 0);
}

void CSelfUpdateModule::OnDownloadDoneCb(void* user, int errType, int errCode) {
  Post(static_cast<HWND>(user), kMsgDownloadDone, static_cast<WPARAM>(errType), static_cast<LPARAM>(errCode));
}

void CSelfUpdateModule::OnDownloadProgress() {
  if (!downloading_) return;
  // New figures overwrite the old ones, so the first of several queued messages passes on the
  // newest and clears them; those behind it may find nothing to report.
  if (progress_.has_member(u"process") && listener_) {
    const ProtoValue& p = progress_[u"process"];
    listener_->onUpdateDownloadCurProgress(p[u"total"].integer(), p[u"complete"].integer(), p[u"speed"].integer());
  }
  progress_.clear();
}

void CSelfUpdateModule::OnDownloadDone(int errType, int errCode) {
  if (state_ != 3 || !downloading_) return;
  package_download_.Stop();
  downloading_ = false;
  if (errType == 0 && update_mde_ != UM_COMPLETELY && !DownloadMatchesDigest()) {
    // Only an installation checks packages; a download-only run checks here,
    // so a package corrupted on the way is fetched again next time.
    errType = 3;
    errCode = kErrBadPackage;
  }
  if (errType == 0) {
    if (update_mde_ == UM_COMPLETELY) {
      UpdateVersion v;
      v.ParseText(entries_.front()[u"version"].string());
      // Queued before the record is removed below. The next download is then posted without
      // waiting for this installation, so the two overlap.
      install_queue_.push_back(v);
      Post(helper_wnd_, kMsgNextPatch, 0, 0);
    }
    entries_.pop_front();
    if (!entries_.empty()) {
      Post(helper_wnd_, kMsgDownloadNext, 0, 0);
    } else if (update_mde_ != UM_COMPLETELY) {
      state_ = 4;
      // In a download-only run the listener gets onUpdateWorkDone before the last
      // onUpdateDownloadDone, and may destroy the module in the first call. An installing run is
      // ended by CheckVersion instead.
      Guard guard(this);
      WorkStopped(false);
      if (!guard.Alive()) return;
    }
    if (listener_) listener_->onUpdateDownloadDone(0, 0, u"");
    return;
  }
  Guard guard(this);
  UPD_CF_LOG(kLogError, u"vOnDownloadStopped et:%d ec:%d", errType, errCode);
  if (listener_) listener_->onUpdateDownloadDone(errType, errCode, u"");
  if (!guard.Alive()) return;
  err_type_ = errType;
  err_code_ = errCode;
  // Stage -1 does not interrupt an installation already running: FinishWithError then returns
  // false, and CheckVersion calls it again afterwards.
  stop_stage_ = -1;
  FinishWithError();
}

bool CSelfUpdateModule::DownloadMatchesDigest() {
  const ProtoValue& entry = entries_.front();
  const ProtoValue& digest = entry[full_package_ ? u"fsha1" : u"sha1"];
  // A record without a digest gives nothing to compare, so the download counts as good at this
  // point.
  if (!digest.isString() || digest.string().empty()) return true;
  UpdateVersion version;
  version.ParseText(entry[u"version"].string());
  const std::u16string path = PackagePath(PackageName(version));
  Sha1Hasher hasher;
  const bool hashed = hasher.HashFile(path.c_str());
  const std::string expected = CodeConversion::t2s(digest.string());
  if (hashed && hasher.HexDigest() == expected) return true;
  UPD_CF_LOG(kLogError, u"校验sha1错误……%s %s ", hashed ? CodeConversion::s2t(hasher.HexDigest()).c_str() : u"",
             digest.string().c_str());
  std::error_code ec;
  std::filesystem::remove(std::filesystem::path(path), ec);
  return false;
}

// ---- installation ----

void CSelfUpdateModule::NextPatch() {
  UPD_FILE_LOG(kLogInfo, u"NextPatch");
  // A message that arrives during an installation is dropped without loss, since CheckVersion
  // posts another while the queue is not empty.
  if (state_ != 3 || installing_ || install_queue_.empty()) return;
  const UpdateVersion version = install_queue_.front();
  const std::u16string name = PackageName(version);
  worker_.package_path_ = PackagePath(name);
  worker_.current_version_ = cur_ver_;
  worker_.target_version_ = version;
  worker_.code_page_ = code_page_;
  worker_.root_path_ = root_path_;
  // Bit 0 asks for the version check and makes Start demand the three version fields; it is off
  // for a full package. Bit 1 copies the lowest bit of the CheckPatchedHash setting. An
  // incremental package with CheckVer 1 and CheckPatchedHash 0 gives 1.
  worker_.flags_ = ((check_ver_ && !full_package_) ? 1u : 0u) | ((check_patched_hash_ & 1) ? 2u : 0u);
  worker_.version_file_ = ver_file_;
  worker_.version_section_ = ver_section_;
  worker_.version_key_ = ver_key_;
  worker_.notify_window_ = helper_wnd_;
  worker_.result_.clear();
  worker_.on_progress_ = OnWorkerProgress;
  worker_.on_done_ = OnWorkerDone;
  // Cleared first, so that an empty list cannot leave the previous package's digest in place.
  worker_.expected_sha1_.clear();
  if (!sha1_list_.empty()) {
    worker_.expected_sha1_ = sha1_list_.front();
    sha1_list_.pop_front();
  }
  const std::uint64_t started = worker_.Start();
  if (CommonUtils::HighIntOfBigInt(started) != 0) {
    // installing_ is still false here, so stage -1 ends the run at once and cuts off a download in
    // progress.
    stop_stage_ = -1;
    err_type_ = static_cast<int>(CommonUtils::HighIntOfBigInt(started));
    err_code_ = static_cast<int>(CommonUtils::LowIntOfBigInt(started));
    FinishWithError();
    return;
  }
  // The worker may have finished already, but its messages are handled only after this method
  // returns to the message loop.
  installing_ = true;
  if (listener_) listener_->onUpdatePatchNew(name, 0, 0);
}

void CSelfUpdateModule::OnWorkerProgress(CPatchWorker* worker, int percent) {
  // Called on the worker thread, so it posts and leaves the module and the listener to the
  // window's thread.
  Post(worker->notify_window_, kMsgPatchProgress, static_cast<WPARAM>(percent), 0);
}

void CSelfUpdateModule::OnWorkerDone(CPatchWorker* worker, int errType, int errCode) {
  Post(worker->notify_window_, kMsgPatchDone, static_cast<WPARAM>(errType), static_cast<LPARAM>(errCode));
}

void CSelfUpdateModule::OnPatchDone(int errType, int errCode) {
  if (state_ != 3) return;
  // The worker has posted its last message, so this wait is short. The join also ensures that
  // message_ is no longer being written when it is read below.
  worker_.StopAndWait();
  installing_ = false;
  if (errType == 0) {
    // The count starts afresh for each package.
    rechecks_ = 0;
    CheckVersion();
    return;
  }
  Guard guard(this);
  UPD_CF_LOG(kLogError, u"vOnPatchStopped et:%d ec:%d", errType, errCode);
  if (listener_) listener_->onUpdatePatchDone(errType, errCode, worker_.message_);
  if (!guard.Alive()) return;
  stop_stage_ = -2;
  err_type_ = errType;
  err_code_ = errCode;
  FinishWithError();
}

void CSelfUpdateModule::FailCheck(const UpdateVersion& expected) {
  Guard guard(this);
  UPD_CF_LOG(kLogError, u"vOnPatchStopped et:%d ec:%d", 3, kErrVersionCheck);
  if (listener_) listener_->onUpdatePatchDone(3, kErrVersionCheck, expected.ToText());
  if (!guard.Alive()) return;
  stop_stage_ = -2;
  err_type_ = 3;
  err_code_ = kErrVersionCheck;
  FinishWithError();
}

void CSelfUpdateModule::CheckVersion() {
  // The queue is empty once a run has been ended, so a late timer tick stops here.
  if (state_ != 3 || install_queue_.empty()) return;
  const UpdateVersion expected = install_queue_.front();
  UPD_CF_LOG(kLogInfo, u"[UM]check ver, expect:%s", expected.ToText().c_str());
  if (check_ver_ && !full_package_) {
    const std::u16string text = ReadProfile(root_path_ + u"/" + ver_file_, ver_section_.c_str(), ver_key_.c_str(), 32);
    if (text.empty()) {
      UPD_CF_LOG(kLogError, u"[UM]can't read ver");
      FailCheck(expected);
      return;
    }
    UPD_CF_LOG(kLogInfo, u"[UM]curr ver %s", text.c_str());
    UpdateVersion installed;
    if (!installed.ParseText(text)) {
      UPD_CF_LOG(kLogError, u"[UM]ver malformat");
      FailCheck(expected);
      return;
    }
    if (!SameThreeParts(installed, expected)) {
      // Going from 1.2.3 to 1.2.4, a file that still says 1.2.3 is read again after 500 ms, up to
      // six times. A third version such as 1.2.2 fails at once, since waiting is meant only for
      // the old value.
      if (SameThreeParts(installed, cur_ver_) && rechecks_ < kMaxRechecks) {
        UPD_CF_LOG(kLogError, u"[UM]curr ver not updated");
        ++rechecks_;
        if (!timer_armed_) {
          if (!SetTimer(helper_wnd_, kRecheckTimer, kRecheckMs, nullptr))
            UPD_CF_LOG(kLogError, u"[UM] set_timer failed:%u", GetLastError());
          timer_armed_ = true;
        }
        return;
      }
      UPD_CF_LOG(kLogError, u"[UM]curr ver!=expect ver");
      FailCheck(expected);
      return;
    }
  }
  UPD_CF_LOG(kLogInfo, u"[UM]check ver ok");
  // The next package starts from this version: its updater folder is copied from here, and this
  // becomes the old value in the recheck above.
  cur_ver_ = expected;
  install_queue_.pop_front();
  {
    Guard guard(this);
    if (listener_) listener_->onUpdatePatchDone(0, 0, u"");
    if (!guard.Alive()) return;
  }
  // A download may have failed while this package was being installed. The stage -1 recorded then
  // takes effect now that installing_ is false.
  if (FinishWithError()) return;
  // If the queue is empty but entries_ is not, a download is still to finish, and OnDownloadDone
  // will post the next installation.
  if (!install_queue_.empty()) {
    Post(helper_wnd_, kMsgNextPatch, 0, 0);
  } else if (entries_.empty()) {
    state_ = 4;
    WorkStopped(false);
  }
}

// ---- ending ----

void CSelfUpdateModule::WorkStopped(bool log) {
  if (log) UPD_CF_LOG(kLogError, u"更新错误vOnWorkStopped(),%d:%d", err_type_, err_code_);
  if (listener_) listener_->onUpdateWorkDone(err_type_, err_code_);
}

bool CSelfUpdateModule::FinishWithError() {
  // Stage -2, a failed installation, ends the run at once. Stage -1, a failed download or start,
  // waits until no installation is running. Any other value means no error, and the caller carries
  // on.
  if (!(stop_stage_ == -2 || (stop_stage_ == -1 && !installing_))) return false;
  state_ = stop_stage_ == -1 ? 3 : 4;
  KillGuard();
  package_download_.Stop();
  // Remembered so that a transfer cut off here is still reported to the listener. A download that
  // failed by itself has already cleared the flag in OnDownloadDone and is not reported twice.
  const bool wasDownloading = downloading_;
  downloading_ = false;
  worker_.StopAndWait();
  installing_ = false;
  // Nothing more may start: the run is over.
  entries_.clear();
  install_queue_.clear();
  if (timer_armed_ && helper_wnd_) KillTimer(helper_wnd_, kRecheckTimer);
  timer_armed_ = false;
  if (wasDownloading) {
    Guard guard(this);
    UPD_CF_LOG(kLogError, u"vOnDownloadStopped et:%d ec:%d", 3, kErrDownloadCut);
    if (listener_) listener_->onUpdateDownloadDone(3, kErrDownloadCut, u"");
    if (!guard.Alive()) return true;
  }
  WorkStopped(true);
  // No member is touched after WorkStopped, because the listener may have destroyed the module; a
  // caller that gets true must return in the same way.
  return true;
}

void CSelfUpdateModule::Stop() {
  // Ends the run without telling the listener. Callers further up the stack that hold a Guard will
  // return as if the module were gone.
  KillGuard();
  list_command_.Stop();
  package_download_.Stop();
  list_text_.clear();
  downloading_ = false;
  worker_.StopAndWait();
  update_info_.Clear();
  installing_ = false;
  install_queue_.clear();
  sha1_list_.clear();
  entries_.clear();
  if (helper_wnd_) {
    if (timer_armed_) KillTimer(helper_wnd_, kRecheckTimer);
    timer_armed_ = false;
    // Detached before the window is destroyed, so messages sent during destruction go to the
    // default procedure. Setting helper_wnd_ to null afterwards keeps the destructor from
    // destroying it again.
    SetWindowLongPtrW(helper_wnd_, GWLP_USERDATA, 0);
    DestroyWindow(helper_wnd_);
    helper_wnd_ = nullptr;
    UnregisterClassW(class_name_.c_str(), nullptr);
  }
}
