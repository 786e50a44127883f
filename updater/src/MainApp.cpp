#include "MainApp.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <filesystem>
#include <memory>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "MainDlg.h"
#include "SelfUpdateModule.h"
#include "UpdaterLog.h"
#include "games/EntryPath.h"
#include "platform/Format.h"
#include "platform/KernelObject.h"
#include "platform/Message.h"
#include "platform/Process.h"
#include "platform/Profile.h"
#include "platform/Window.h"
#include "runtime/CmdOptParser.h"
#include "runtime/CodeConversion.h"
#include "runtime/CommonUtils.h"
#include "runtime/MainThread.h"
#include "runtime/http/HttpDownloadFile.h"
#include "runtime/http/HttpMgr.h"

namespace {

constexpr DWORD kStopWaitMs = 6000;
// The caller's window takes a report within this or is gone: its program may
// have left its loop and hang as it ends, its window still there, and never
// answer. The IM client's handler (it closes its stores, then quits) ends well
// within it on a loaded machine.
constexpr int kNotifyWaitMs = 10000;
// How often a report's wait serves the sends that reach its thread.
constexpr int kNotifyServeMs = 20;
// Stopping the programs under bin ends by then whatever they do: one that no
// signal ends or one restarted as it ends would hold the installation forever.
constexpr auto kStopAllLimit = std::chrono::seconds(60);

std::u16string Trim(const std::u16string& text) {
  size_t b = 0, e = text.size();
  while (b < e && (text[b] == u' ' || text[b] == u'\t' || text[b] == u'\r' || text[b] == u'\n')) ++b;
  while (e > b && (text[e - 1] == u' ' || text[e - 1] == u'\t' || text[e - 1] == u'\r' || text[e - 1] == u'\n')) --e;
  return text.substr(b, e - b);
}

char16_t Lower(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c; }

bool StartsWithNoCase(const std::u16string& text, const std::u16string& prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (Lower(text[i]) != Lower(prefix[i])) return false;
  return true;
}

// _wtoi: leading blanks, a sign, digits; anything else ends the number.
int Wtoi(const std::u16string& value) {
  long long n = 0;
  size_t i = 0;
  while (i < value.size() && (value[i] == u' ' || value[i] == u'\t')) ++i;
  bool negative = false;
  if (i < value.size() && (value[i] == u'-' || value[i] == u'+')) negative = value[i++] == u'-';
  while (i < value.size() && value[i] >= u'0' && value[i] <= u'9' && n <= 0xFFFFFFFFll) n = n * 10 + (value[i++] - u'0');
  return static_cast<int>(static_cast<std::uint32_t>(negative ? -n : n));
}

void AppTimerProc(HWND, UINT, UINT_PTR, DWORD) { MainApp::Instance().OnTimer(); }

const OPT_DES kOptions[] = {
    {u'n', u"none", 0, 1},   {u'm', u"mode", 1, 1},   {u'p', u"path", 1, 1},
    {u'l', u"launcher", 1, 1}, {u'w', u"window", 1, 1}, {u'r', u"rely", 1, 1},
    {u'c', u"cmd", 1, 1},    {u'h', u"hide", 0, 0},   {u'd', u"debug", 0, 0},
    {0, nullptr, 0, 0},
};

}  // namespace

UINT RenovoEventId() {
  static const UINT id = RegisterWindowMessageW(u"RENOVO_EVENT_ID");
  return id;
}

std::u16string FormatString(const char16_t* format, ...) {
  if (!format) return std::u16string();
  va_list args;
  va_start(args, format);
  std::u16string text = platform::FormatVW(format, args);
  va_end(args);
  return text;
}

namespace {

// A process by its id and start time: an id handed out again is another process.
using ProcessKey = std::pair<DWORD, unsigned long long>;

DWORD FindProcessByPathExcept(const std::u16string& path, bool includeSelf, const std::set<ProcessKey>& skip) {
  if (path.empty()) return 0;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (!snapshot || snapshot == INVALID_HANDLE_VALUE) return 0;
  const DWORD self = GetCurrentProcessId();
  DWORD found = 0;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32FirstW(snapshot, &entry); more && !found; more = Process32NextW(snapshot, &entry)) {
    if (!includeSelf && entry.th32ProcessID == self) continue;
    if (!skip.empty() &&
        skip.count({entry.th32ProcessID, platform::RunningProcessStartTime(entry.th32ProcessID)}))
      continue;
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, entry.th32ProcessID);
    if (!process) continue;
    WCHAR exe[1024] = {};
    DWORD n = GetModuleFileNameExW(process, nullptr, exe, 1024);
    CloseHandle(process);
    if (n && StartsWithNoCase(std::u16string(exe, n), path)) found = entry.th32ProcessID;
  }
  CloseHandle(snapshot);
  return found;
}

// Waits for a program to end, terminates it when it does not, and waits for
// that too; false when it still runs (held in the kernel, "D" state).
bool StopProgram(DWORD pid) {
  HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pid);
  if (!process) {
    UPD_LOG(kLogError, u"StopBinPrograms: pid %u not opened (%u)", pid, GetLastError());
    return false;
  }
  const std::u16string program = platform::ProcessProgramPath(pid);
  bool ended = WaitForSingleObject(process, kStopWaitMs) == WAIT_OBJECT_0;
  if (!ended) {
    const BOOL terminated = TerminateProcess(process, 0);
    ended = WaitForSingleObject(process, kStopWaitMs) == WAIT_OBJECT_0;
    UPD_LOG(ended ? kLogInfo : kLogError, u"StopBinPrograms: pid %u %s %s (terminate %d)", pid, program.c_str(),
            ended ? u"terminated" : u"still runs after it was terminated: left", terminated);
  } else {
    UPD_LOG(kLogInfo, u"StopBinPrograms: pid %u %s ended", pid, program.c_str());
  }
  CloseHandle(process);
  return ended;
}

// The send's result, shared with the thread that makes it: that thread may
// outlive the wait when the window never answers.
struct Report {
  ~Report() {
    if (done >= 0) close(done);
  }
  int done = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  std::atomic<bool> answered{false};
  DWORD error = ERROR_SUCCESS;  // written before answered
};

}  // namespace

DWORD FindProcessByPath(const std::u16string& path, bool includeSelf) {
  return FindProcessByPathExcept(path, includeSelf, {});
}

MainApp& MainApp::Instance() {
  static MainApp app;
  return app;
}

int MainApp::ParseCommandLine(int argc, const char16_t* const* argv) {
  command_line_.clear();
  for (int i = 1; i < argc; ++i) {
    if (i > 1) command_line_ += u' ';
    // Quoted so that paths with blanks survive the hand-over to the helper.
    command_line_ += platform::QuoteArgument(argv[i]);
  }
  CCmdOptParser parser(argc, argv, kOptions, u'n');
  std::u16string value;
  if (!parser.GetFirtArgStr(u'p', value) || value.empty()) return kNoPath;
  path_ = value;
  while (path_.size() > 1 && (path_.back() == u'/' || path_.back() == u'\\')) path_.pop_back();
  value.clear();
  if (parser.GetFirtArgStr(u'l', value) && !Trim(value).empty()) launcher_ = Trim(value);
  value.clear();
  if (!parser.GetFirtArgStr(u'm', value) || value.empty()) return kNoMode;
  mode_ = Wtoi(value);
  value.clear();
  if (parser.GetFirtArgStr(u'w', value) && !value.empty())
    window_ = UlongToHwnd(static_cast<DWORD>(Wtoi(value)));
  value.clear();
  if (parser.GetFirtArgStr(u'r', value) && !value.empty()) rely_ = value;
  value.clear();
  if (parser.GetFirtArgStr(u'c', value) && !value.empty()) cmd_ = value;
  hide_ = parser.GetCmdOptItem(u'h') != nullptr;
  debug_ = parser.GetCmdOptItem(u'd') != nullptr;
  return kOptionsOk;
}

bool MainApp::Init(CMainDlg* dlg) {
  dlg_ = dlg;
  timer_id_ = SetTimer(nullptr, 0, 1000, AppTimerProc);
  initializeMainThread();
  if (!http_started_) {
    http_timer_id_ = SetTimer(nullptr, 0, 500, HttpTimerProc);
    CHttpCommand::InitGlobalCommand();
    CHttpDownloadFile::InitGlobalDownload();
    http_started_ = true;
  }
  return true;
}

bool MainApp::StartUpdate() {
  if (module_) {
    module_->Stop();
    module_->SetState(0);
    delete module_;
    module_ = nullptr;
  }
  module_ = new CSelfUpdateModule(path_, mode_, dlg_ ? static_cast<IGameEventListener*>(dlg_) : nullptr, nullptr);
  ProtoValue keep(ProtoValue::ArrayType);
  keep.append(ProtoValue(u"mivoraupdate.ini"));
  keep.append(ProtoValue(u"Launcher.ini"));
  module_->Worker().keep_files_ = keep;
  const std::uint64_t result = module_->Init();
  if (CommonUtils::HighIntOfBigInt(result) == 0 && module_->ConfigOk()) {
    module_->Start();
    return true;
  }
  UPD_LOG(kLogError, u"StartUpdate failed %d:%d config:%d", static_cast<int>(CommonUtils::HighIntOfBigInt(result)),
          static_cast<int>(CommonUtils::LowIntOfBigInt(result)), module_->ConfigOk() ? 1 : 0);
  return false;
}

void MainApp::OnWindowGone() {
  dlg_ = nullptr;
  if (module_) module_->SetListener(nullptr);
}

void MainApp::OnTimer() {
  if (rely_.empty() || !dlg_) return;
  if (FindProcessByPath(path_ + u"/" + rely_, true) == 0) dlg_->Close(1);
}

void MainApp::StopBinPrograms() {
  if (mode_ != 2) return;
  NotifyDest(2, 0);
  // The folder followed by a separator: "bin2" or "binary" are not "bin".
  const std::u16string bin = path_ + u"/bin/";
  // Programs that would not end are left to the installation, each looked at once.
  std::set<ProcessKey> left;
  const auto limit = std::chrono::steady_clock::now() + kStopAllLimit;
  for (;;) {
    const DWORD pid = FindProcessByPathExcept(bin, false, left);
    if (!pid) break;
    if (std::chrono::steady_clock::now() >= limit) {
      UPD_LOG(kLogError, u"StopBinPrograms: programs under bin still run after %d s (pid %u %s): installing anyway",
              static_cast<int>(kStopAllLimit.count()), pid, platform::ProcessProgramPath(pid).c_str());
      break;
    }
    const unsigned long long started = platform::RunningProcessStartTime(pid);
    if (!StopProgram(pid)) left.insert({pid, started});
  }
}

std::u16string MainApp::ReadInstalledVersion() const {
  if (path_.empty()) return std::u16string();
  const std::u16string file = path_ + u"/mivoraupdate.ini";
  WCHAR buffer[257] = {};
  DWORD n = GetPrivateProfileStringW(u"Setting", u"Version", u"", buffer, 256, file.c_str());
  return std::u16string(buffer, n);
}

void MainApp::StripDebugOption() {
  if (cmd_.empty()) return;
  const std::u16string decoded = CodeConversion::_tdecodeurl(cmd_);
  std::u16string joined;
  for (const std::u16string& arg : platform::SplitCommandLine(decoded)) {
    if (arg.size() >= 2 && arg[0] == u'-' && arg[1] == u'd') continue;
    if (!joined.empty()) joined += u' ';
    joined += arg;
  }
  cmd_ = joined.empty() ? std::u16string() : CodeConversion::_tencodeurl(joined);
}

void MainApp::NotifyDest(int wParam, int lParam) {
  UPD_LOG(kLogInfo, u"MainApp::NotifyDest (0x%x %d)(%d %d)", HandleToUlong(window_), RenovoEventId(), wParam, lParam);
  if (!window_) return;
  auto report = std::make_shared<Report>();
  const HWND window = window_;
  const UINT id = RenovoEventId();
  if (report->done < 0) {
    UPD_LOG(kLogError, u"MainApp::NotifyDest: not sent (no event: %d)", errno);
    return;
  }
  try {
    // Its own thread, so the wait below has a bound: a send waits for as long as the window's program runs.
    std::thread([report, window, id, wParam, lParam] {
      SetLastError(ERROR_SUCCESS);
      SendMessageW(window, id, static_cast<WPARAM>(wParam), static_cast<LPARAM>(lParam));
      report->error = GetLastError();
      report->answered = true;
      eventfd_write(report->done, 1);
    }).detach();
  } catch (const std::system_error& e) {
    UPD_LOG(kLogError, u"MainApp::NotifyDest: not sent (no thread: %d)", e.code().value());
    return;
  }
  // Sends to this thread are served meanwhile, as a waiting SendMessageW serves them.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(kNotifyWaitMs);
  MSG none;
  while (!report->answered && std::chrono::steady_clock::now() < limit) {
    PeekMessageW(&none, nullptr, WM_NULL + 1, WM_NULL + 1, PM_NOREMOVE);
    pollfd p{report->done, POLLIN, 0};
    poll(&p, 1, kNotifyServeMs);
  }
  if (!report->answered)
    UPD_LOG(kLogError, u"MainApp::NotifyDest: window 0x%x did not answer in %d ms: going on", HandleToUlong(window),
            kNotifyWaitMs);
  else if (report->error != ERROR_SUCCESS)
    UPD_LOG(kLogInfo, u"MainApp::NotifyDest: window 0x%x not reached (%u)", HandleToUlong(window), report->error);
  else
    UPD_LOG(kLogInfo, u"MainApp::NotifyDest: window 0x%x answered", HandleToUlong(window));
}

bool MainApp::Uninit() {
  dlg_ = nullptr;
  if (timer_id_) KillTimer(nullptr, timer_id_);
  timer_id_ = 0;
  if (module_) {
    module_->Stop();
    module_->SetState(0);
    delete module_;
    module_ = nullptr;
  }
  clearMainThreadFunctionQueue();
  if (http_started_) {
    CHttpCommand::UnInitGlobalCommand();
    CHttpDownloadFile::UnInitGlobalDownload();
    if (http_timer_id_) KillTimer(nullptr, http_timer_id_);
    http_timer_id_ = 0;
    http_started_ = false;
  }
  if (window_) {
    int lParam = 0;
    if (mode_ == 0)
      lParam = CommonUtils::verstr2i64(latest_version_) > CommonUtils::verstr2i64(ReadInstalledVersion()) ? 2 : 1;
    NotifyDest(mode_, lParam);
  }
  RestartLauncher();
  return true;
}

void MainApp::RestartLauncher() {
  if (launcher_.empty() || handed_over_ || restart_requested_) return;
  // The launcher lies inside the install root, like every file the updater installs.
  std::filesystem::path resolved;
  if (!entrypath::Resolve(std::filesystem::path(path_), launcher_, &resolved)) {
    UPD_LOG(kLogError, u"launcher outside the install root not started: %s", launcher_.c_str());
    return;
  }
  const std::u16string exe = resolved.u16string();
  if (FindProcessByPath(exe, true)) return;
  std::u16string line = u"\"" + exe + u"\"";
  if (hide_) line += u" --auto";
  if (!cmd_.empty()) line += u" -c \"" + cmd_ + u"\"";
  int error = CommonUtils::RunProcess(exe, line, nullptr);
  if (error != 0) UPD_LOG(kLogError, u" %s启动失败 errtype:%d err:%d", exe.c_str(), 1, error);
}
