#pragma once
// CGameUpdateModule: one update task for one game folder, kept by the facade
// (keyed by game id) until it is stopped. Three kinds: a version query, an
// install-info query (against a given list address, from version 0.0.1) and
// an update that downloads every newer package into "patch", patches or
// extracts it into the game folder and confirms the version in "update.ini".
//
// Everything runs on the thread that created the task, which must pump its
// messages: the task moves from step to step by messages WM_USER..WM_USER+6
// posted to its own message-only helper window, and HTTP callbacks and the
// patch worker only post there. Results reach the facade's listener as game
// events. A listener may stop and delete the task inside any event: handlers
// hold a guard byte and return at once when it has been cleared.
//
// States: 0 idle, 1 set up, 2 list request running, 3 applying (also after a
// download-side failure), 4 finished.

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "games/PatchTask.h"
#include "games/UpdateInfo.h"
#include "games/UpdateVersion.h"
#include "platform/WinTypes.h"
#include "runtime/ProtoValue.h"

class CHttpCommand;
class CHttpDownloadFile;

class CGameUpdateModule {
 public:
  static constexpr int kOwnUpdateId = 999999;  // the game centre's own update

  CGameUpdateModule(const std::u16string& gamePath, int gameId, bool versionOnly, int session, bool fullPackage);
  CGameUpdateModule(const CGameUpdateModule&) = delete;
  CGameUpdateModule& operator=(const CGameUpdateModule&) = delete;
  ~CGameUpdateModule();

  // Install-info queries: the list address and the version to start from,
  // instead of "update.ini".
  void SetGivenSource(const std::u16string& urls, const UpdateVersion& version);
  // Relative names replaced only after a whole package applied.
  void SetReplaceLast(const ProtoValue& names);

  std::uint64_t Init();
  bool InitOk() const { return m_initOk == 1; }
  std::uint64_t Setup(const std::u16string& urls, const std::u16string& listName, int checkVersion,
                      int checkPatchedHash, const UpdateVersion& current);
  void Start();
  void Stop();
  void SetState(int state) { m_state = state; }
  int State() const { return m_state; }
  HWND HelperWindow() const { return m_window; }
  const UpdateVersion& CurrentVersion() const { return m_current; }
  // Where 7-Zip's library is taken from (empty: beside the game library).
  void SetSevenZipPathForTesting(const std::u16string& path) { m_patch.sevenZipPath = path; }

 private:
  // The byte a handler watches across a game event: the listener may stop
  // and delete the task, which clears the byte. A handler that finds a guard
  // of an outer handler installed shares it.
  class Guard {
   public:
    explicit Guard(CGameUpdateModule* module) : m_module(module) {
      if (!module->m_guard) {
        module->m_guard = &m_own;
        m_installed = true;
      }
      m_byte = module->m_guard;
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    // A cleared byte means the task may be gone: touch nothing.
    ~Guard() {
      if (m_installed && m_own) m_module->m_guard = nullptr;
    }
    bool Alive() const { return *m_byte; }

   private:
    CGameUpdateModule* m_module;
    bool m_own = true;
    bool* m_byte;
    bool m_installed = false;
  };

  static LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static void OnListBody(void* user, const std::string& body, int errorType, int code);
  static void OnDownloadProgressCallback(void* user, std::uint64_t total, std::uint64_t done, unsigned speed);
  static void OnDownloadDoneCallback(void* user, int errorType, int code);
  static void OnPatchProgressCallback(PatchTask* task, int percent);
  static void OnPatchDoneCallback(PatchTask* task, int errorType, int code);

  std::uint64_t CreateHelperWindow();
  void DestroyHelperWindow();
  void Post(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
  // Raises a game event with "game_id" added; false when the task did not survive it.
  bool Raise(int eventNo, ProtoValue& record, Guard& guard);
  void ClearGuard();

  void OnListFetched(int errorType, int errorCode);
  void ReportListResult(int errorType, int errorCode);
  bool CheckAppliedFiles(int* errorType, int* errorCode);
  void OnDownloadProgress();
  void OnDownloadDone(int errorType, int errorCode);
  void DownloadNext();
  void PatchNext();
  void OnPatchDone(int errorType, int errorCode);
  void CheckVersion();
  bool FinishWithError();
  void StopWorker();
  // Failure to check a downloaded package against its list entry; 0 when it matches.
  int CheckPackageHash(const ProtoValue& entry, const std::u16string& path);
  std::u16string PatchFilePath(const std::u16string& fileName) const;

  bool m_versionOnly;
  int m_gameId;
  UpdateVersion m_givenVersion;
  std::u16string m_givenUrls;
  std::string m_listBody;
  int m_session;
  ProtoValue m_progress;
  int m_initOk = 1;
  bool* m_guard = nullptr;  // the running handler's byte; see Guard
  int m_state = 0;
  HWND m_window = nullptr;
  UpdateVersion m_current;
  std::u16string m_listName;
  std::vector<std::u16string> m_urls;
  std::size_t m_urlIndex = 0;
  std::u16string m_patchFolder = u"patch";
  int m_codePage = 936;
  int m_checkVersion = 1;
  std::u16string m_iniFile, m_iniSection, m_iniKey;
  int m_checkPatchedHash = 0;
  CUpdateInfo m_parser;
  bool m_recheckArmed = false;
  std::unique_ptr<CHttpCommand> m_listRequest;
  std::unique_ptr<CHttpDownloadFile> m_download;
  bool m_downloading = false;
  std::deque<UpdateVersion> m_patchQueue;
  PatchTask m_patch;
  bool m_patching = false;
  int m_failureKind = 0;  // 0 none, -1 download side, -2 patch side
  int m_errorType = 0;
  int m_errorCode = 0;
  std::u16string m_gamePath;
  std::u16string m_className;
};
