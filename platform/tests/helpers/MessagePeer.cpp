// A second process for the cross-process window and named-object tests.
// Writes one line per event to stdout. First word picks what it does:
//   window           owns a window (its handle is the first line) and serves it
//   listed           the same, with the window marked for other processes' window lists
//   nosocket         the same, after removing its thread's own sockets: messages come by the process's listener
//   stuck            owns a window and never takes its messages
//   fewfds           the same as window, with room for only a few more descriptors than it needs
//   ask HWND [MSG]   sends MSG (kPing by default) with wParam 41 to HWND and says
//                    "<answer> <milliseconds it took> <GetLastError after it>"
//   flood N HWND     the same as window, and posts kFlood 0..N-1 to HWND at once; once it has posted them
//                    and taken N kFlood itself, says "in order" or "out of order at <i>"
//   postexit HOW N HWND [L]  owns a window and posts kPostBack 0..N-1 with lParam L to HWND, says
//                    "posted <taken>", then ends at once: HOW "return" from main (0) or "exitprocess" (7)
//   pings N HWND     sends kPing N times to HWND, one after another; says "<answered> <longest milliseconds>"
//   mutex NAME       takes the named mutex, says "locked", then waits to be killed
//   section NAME     maps the named section, prints its first DWORD, writes 0xBEEF after it
//   hold FILE SHARE  opens FILE for reading and writing with the share mode SHARE, says "open",
//                    closes it on SIGUSR1 and says "closed", then waits to be killed
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/Error.h"
#include "platform/FileSystem.h"
#include "platform/KernelObject.h"
#include "platform/NamedObject.h"
#include "platform/Process.h"
#include "platform/Window.h"

namespace {

constexpr UINT kPing = WM_USER + 1;      // returns wParam + 1
constexpr UINT kCallBack = WM_USER + 2;  // sends kPing to the window in lParam, returns its answer * 2
constexpr UINT kPostBack = WM_USER + 3;  // posts kPostBack to the window in lParam with the sender's pid
constexpr UINT kQuietBack = WM_USER + 4;  // posts kPostBack 0, 1, 2 quietly to the window in lParam, says "quiet sent"
constexpr UINT kFlood = WM_USER + 5;      // wParam: its number in the flood

void Say(const std::string& line) {
  const std::string l = line + "\n";
  (void)!write(1, l.data(), l.size());
}

struct Flood {
  long count = 0;
  long taken = 0;  // -1 once out of order
} g_flood;

// Removes this thread's own sockets "win-<pid>-<start>-<tid>[-q].sock".
void RemoveThreadSockets() {
  const char* base = getenv("XDG_RUNTIME_DIR");
  if (!base) return;
  const std::string prefix = "win-" + std::to_string(getpid()) + "-";
  const std::string tid = "-" + std::to_string(GetCurrentThreadId());
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(std::string(base) + "/tarvello", ec)) {
    const std::string name = e.path().filename().string();
    if (name.rfind(prefix, 0) != 0 || std::count(name.begin(), name.end(), '-') < 3) continue;
    if (name.ends_with(tid + ".sock") || name.ends_with(tid + "-q.sock")) std::filesystem::remove(e.path(), ec);
  }
}

LRESULT PeerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case kPing: return static_cast<LRESULT>(wParam + 1);
    case kCallBack: return SendMessageW(reinterpret_cast<HWND>(lParam), kPing, wParam, 0) * 2;
    case kPostBack:
      PostMessageW(reinterpret_cast<HWND>(lParam), kPostBack, wParam, platform::CurrentMessageSenderProcessId());
      return 0;
    case kQuietBack:
      for (WPARAM i = 0; i < 3; ++i)
        if (!platform::PostQuietMessage(reinterpret_cast<HWND>(lParam), kPostBack, i, GetCurrentProcessId()))
          Say("quiet post failed");
      Say("quiet sent");
      return 0;
    case kFlood:
      if (g_flood.taken >= 0 && wParam != static_cast<WPARAM>(g_flood.taken)) {
        Say("out of order at " + std::to_string(g_flood.taken));
        g_flood.taken = -1;
      } else if (g_flood.taken >= 0 && ++g_flood.taken == g_flood.count) {
        Say("in order");
      }
      return 0;
    case WM_DESTROY: PostQuitMessage(0); return 0;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

int RunWindow(const std::string& mode, char** args) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = PeerProc;
  wc.lpszClassName = u"MessagePeer";
  RegisterClassExW(&wc);
  HWND hwnd = CreateWindowExW(0, u"MessagePeer", u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  if (!hwnd) return 1;
  if (mode == "listed") platform::SetWindowListed(hwnd, true);
  if (mode == "nosocket") RemoveThreadSockets();
  if (mode == "fewfds") {
    // About 20 descriptors are taken by now; other programs may take the rest.
    const rlimit few{48, 48};
    setrlimit(RLIMIT_NOFILE, &few);
  }
  platform::SetForegroundWindowHook([](HWND) { Say("foreground"); });
  Say(std::to_string(HandleToUlong(hwnd)));
  if (mode == "stuck")
    for (;;) pause();
  if (mode == "flood") {
    g_flood.count = std::stol(args[0]);
    const HWND target = UlongToHwnd(static_cast<DWORD>(std::stoul(args[1])));
    for (long i = 0; i < g_flood.count; ++i)
      if (!PostMessageW(target, kFlood, static_cast<WPARAM>(i), 0)) Say("post failed at " + std::to_string(i));
  }
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  return 0;
}

// A window's thread that posts, then ends its program normally right away:
// what it reported taken must still reach the target.
int PostThenExit(const std::string& how, long count, HWND target, LPARAM lParam) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = PeerProc;
  wc.lpszClassName = u"MessagePeer";
  RegisterClassExW(&wc);
  if (!CreateWindowExW(0, u"MessagePeer", u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr)) return 1;
  long taken = 0;
  for (long i = 0; i < count; ++i)
    if (PostMessageW(target, kPostBack, static_cast<WPARAM>(i), lParam)) ++taken;
  Say("posted " + std::to_string(taken));
  if (how == "exitprocess") ExitProcess(7);
  return 0;
}

void Pings(long count, HWND target) {
  long answered = 0, longest = 0;
  for (long i = 0; i < count; ++i) {
    const auto start = std::chrono::steady_clock::now();
    if (SendMessageW(target, kPing, 41, 0) == 42) ++answered;
    longest = std::max(longest, static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                      std::chrono::steady_clock::now() - start)
                                                      .count()));
  }
  Say(std::to_string(answered) + " " + std::to_string(longest));
}

std::u16string Wide(const char* s) { return std::u16string(s, s + std::strlen(s)); }

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "window" || mode == "listed" || mode == "nosocket" || mode == "stuck" || mode == "fewfds" ||
      (mode == "flood" && argc > 3))
    return RunWindow(mode, argv + 2);
  if (mode == "ask" && argc > 2) {
    const UINT message = argc > 3 ? static_cast<UINT>(std::stoul(argv[3], nullptr, 0)) : kPing;
    SetLastError(ERROR_SUCCESS);
    const auto start = std::chrono::steady_clock::now();
    const LRESULT answer = SendMessageW(UlongToHwnd(static_cast<DWORD>(std::stoul(argv[2]))), message, 41, 0);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    Say(std::to_string(answer) + " " + std::to_string(ms.count()) + " " + std::to_string(GetLastError()));
    return 0;
  }
  if (mode == "postexit" && argc > 4)
    return PostThenExit(argv[2], std::stol(argv[3]), UlongToHwnd(static_cast<DWORD>(std::stoul(argv[4]))),
                        argc > 5 ? static_cast<LPARAM>(std::stoll(argv[5])) : 0);
  if (mode == "pings" && argc > 3) {
    Pings(std::stol(argv[2]), UlongToHwnd(static_cast<DWORD>(std::stoul(argv[3]))));
    return 0;
  }
  if (mode == "mutex" && argc > 2) {
    HANDLE m = CreateMutexW(nullptr, FALSE, Wide(argv[2]).c_str());
    if (!m || WaitForSingleObject(m, INFINITE) != WAIT_OBJECT_0) return 1;
    Say("locked");
    for (;;) pause();
  }
  if (mode == "section" && argc > 2) {
    HANDLE s = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, Wide(argv[2]).c_str());
    auto* p = static_cast<DWORD*>(s ? MapViewOfFile(s, FILE_MAP_ALL_ACCESS, 0, 0, 0) : nullptr);
    if (!p) return 1;
    Say(std::to_string(p[0]));
    p[1] = 0xBEEF;
    UnmapViewOfFile(p);
    CloseHandle(s);
    return 0;
  }
  if (mode == "hold" && argc > 3) {
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    sigprocmask(SIG_BLOCK, &usr1, nullptr);
    HANDLE file = CreateFileW(Wide(argv[2]).c_str(), GENERIC_READ | GENERIC_WRITE,
                              static_cast<DWORD>(std::stoul(argv[3])), nullptr, OPEN_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    Say("open");
    int signal = 0;
    sigwait(&usr1, &signal);
    CloseHandle(file);
    Say("closed");
    for (;;) pause();
  }
  return 2;
}
