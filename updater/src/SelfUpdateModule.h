#pragma once
// One update run of the suite: reads "mivoraupdate.ini", fetches the update
// list from its URLs in turn, decides between incremental packages and the
// full package, downloads them into "patch" with resume (modes 1 and 2) and
// installs each one with the package worker (mode 2), checking the installed
// version after each incremental package. Every step is reported to the
// listener.
//
// User-interface thread only. Steps move by messages posted to a hidden
// message-only helper window; the worker thread and the HTTP callbacks only
// post. Listener calls that may end the run are bracketed by a guard so the
// module does nothing more once it was stopped or finished from inside them.

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "GameEventListener.h"
#include "PatchWorker.h"
#include "UpdateInfo.h"
#include "games/UpdateVersion.h"
#include "platform/WinTypes.h"
#include "runtime/ProtoValue.h"
#include "runtime/http/HttpDownloadFile.h"

enum UpdateMode { UM_STARTUP = 0, UM_PERIODIC = 1, UM_COMPLETELY = 2 };

// Codes the module raises itself.
constexpr int kErrBadList = 2004;        // with type 3: the list cannot be parsed
constexpr int kErrDownloadCut = 2009;    // with type 3: a download was cut off by the end of the run
constexpr int kErrVersionCheck = 2015;   // with type 3: the installed version is not the expected one

// Only web addresses are fetched.
bool IsHttpUrl(const std::u16string& url);

class CSelfUpdateModule {
 public:
  CSelfUpdateModule(const std::u16string& root, int mode, IGameEventListener* listener, void* userData);
  CSelfUpdateModule(const CSelfUpdateModule&) = delete;
  CSelfUpdateModule& operator=(const CSelfUpdateModule&) = delete;
  ~CSelfUpdateModule();

  // Reads the settings and sets up; the pair of Setup, or 0 with ConfigOk()
  // false when the settings lack a version or a URL text.
  std::uint64_t Init();
  std::uint64_t Setup(const std::u16string& urlText, bool checkVer, int checkPatchedHash,
                      const UpdateVersion& current);
  void Start();
  void Stop();

  bool ConfigOk() const { return config_ok_; }
  int State() const { return state_; }
  void SetState(int state) { state_ = state; }
  // The window clears itself here when it goes away.
  void SetListener(IGameEventListener* listener) { listener_ = listener; }
  CPatchWorker& Worker() { return worker_; }
  const CUpdateInfo& UpdateInfo() const { return update_info_; }
  HWND HelperWindow() const { return helper_wnd_; }

 private:
  static LRESULT UpdateModuleWndProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
  static void OnListResponse(void* user, const std::string& body, int errType, int errCode);
  static void OnDownloadProgressCb(void* user, std::uint64_t total, std::uint64_t complete, unsigned int speed);
  static void OnDownloadDoneCb(void* user, int errType, int errCode);
  static void OnWorkerProgress(CPatchWorker* worker, int percent);
  static void OnWorkerDone(CPatchWorker* worker, int errType, int errCode);
  static void Post(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);

  DWORD CreateHelperWindow();
  void OnListFetched(int errType, int errCode);
  void ReportListResult(int errType, int errCode);
  void DownloadNext();
  void OnDownloadProgress();
  void OnDownloadDone(int errType, int errCode);
  // The downloaded front entry's package against the list's digest (true
  // without one); a mismatch deletes the package.
  bool DownloadMatchesDigest();
  void NextPatch();
  void OnPatchDone(int errType, int errCode);
  void CheckVersion();
  bool FinishWithError();
  void FailCheck(const UpdateVersion& expected);
  void WorkStopped(bool log);
  std::u16string PackageName(const UpdateVersion& version) const;
  std::u16string PackagePath(const std::u16string& name) const;
  bool EntriesUseHttp() const;

  // Guard of listener calls that may end or stop the run.
  class Guard {
   public:
    explicit Guard(CSelfUpdateModule* module);
    ~Guard();
    bool Alive() const { return *m_flag; }

   private:
    CSelfUpdateModule* m_module;
    bool m_own = true;
    bool* m_flag;
  };
  void KillGuard();

  int update_mde_;
  std::string list_text_;
  void* user_data_;
  bool full_package_ = false;
  ProtoValue progress_;
  int package_count_ = 0;
  bool config_ok_ = false;
  bool* alive_flag_ = nullptr;
  int state_ = 0;
  HWND helper_wnd_ = nullptr;
  UpdateVersion cur_ver_;
  std::u16string module_name_;
  std::vector<std::u16string> urls_;
  size_t url_index_ = 0;
  std::u16string patch_dir_;
  int code_page_ = 936;
  bool check_ver_ = true;
  std::u16string ver_file_, ver_section_, ver_key_;
  int check_patched_hash_ = 0;
  CUpdateInfo update_info_;
  std::deque<ProtoValue> entries_;  // entries still to download, list order
  std::deque<std::string> sha1_list_;
  bool timer_armed_ = false;
  int rechecks_ = 0;
  CHttpCommand list_command_;
  CHttpDownloadFile package_download_;
  bool downloading_ = false;
  std::deque<UpdateVersion> install_queue_;
  CPatchWorker worker_;
  bool installing_ = false;
  int stop_stage_ = 0;
  int err_type_ = 0, err_code_ = 0;
  std::u16string root_path_;
  std::u16string class_name_;
  IGameEventListener* listener_;
};
