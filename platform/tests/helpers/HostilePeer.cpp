// Another program of the user that misuses a window's sockets, for the
// tests of what a window owner stands. It speaks the wire format with plain
// sockets where the platform would not misbehave, and uses PostMessageW and
// SendMessageW where it would. Writes one line per event to stdout, then
// waits to be killed. ROUTE is "thread" (the window thread's own socket) or
// "process" (its process's listener).
//   noreplies ROUTE HWND N   writes N sends and never reads a reply; says "wrote K" when a write fails or
//                            stalls for 3 s, or all are written
//   hold ROUTE HWND N        opens N connections and keeps them; says "held K" for the K that connected
//   flood HWND N             PostMessageW N times; says "flooding" first, "posted K failed F" at the end
//   tally HWND N             PostMessageW N times; says "tally" and " <error>x<count>" for each error
//                            seen, by error (0: taken)
//   floodsocket ROUTE HWND N writes N posts, waiting up to 1 s for room each; says "posted K" when done or
//                            when room no longer comes
//   input HWND [X Y]         posts and sends mouse and keyboard messages (a click at X, Y), says "sent A B"
//                            (the two sends' results), then posts kPing as a marker
//   garbage HWND N           writes N malformed frames, then a post of kPing as a marker; says "done"
//   messages HWND ITEM...    each ITEM "post:MSG:W:L", "send:MSG:W:L" or "foreground" through the
//                            platform; says "<kind> <result> <error>" for each (result 1/0 for a post)
//   holdthenpost HWND N      opens N connections to the window thread's socket, then PostMessageW kPing;
//                            says "held K post <result> <error>"
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/Error.h"
#include "platform/Message.h"
#include "platform/Window.h"

namespace {

constexpr UINT kPing = WM_USER + 1;
constexpr UINT kFlood = WM_USER + 5;
constexpr WPARAM kLeftButton = 0x0001;  // MK_LBUTTON
constexpr WPARAM kReturnKey = 0x0D;     // VK_RETURN

// The transport's frame, as another program would copy it.
struct Frame {
  uint32_t magic = 0x4D574E54;
  uint32_t kind;  // 1 post, 2 send, 4 quiet post
  uint32_t seq;
  uint32_t hwnd;
  uint32_t message;
  uint32_t reserved = 0;
  uint64_t wParam;
  int64_t lParam;
};

void Say(const std::string& line) {
  const std::string l = line + "\n";
  (void)!write(1, l.data(), l.size());
}

[[noreturn]] void Linger() {
  for (;;) pause();
}

std::string RuntimeDir() {
  const char* xdg = getenv("XDG_RUNTIME_DIR");
  if (xdg && xdg[0] == '/') return std::string(xdg) + "/tarvello";
  return "/tmp/tarvello-" + std::to_string(geteuid());
}

// "win-<pid>-<start>-<tid>.sock" for a thread, "win-<pid>-<start>.sock" for its process.
std::string SocketOf(HWND hwnd, bool thread) {
  DWORD pid = 0;
  const DWORD tid = GetWindowThreadProcessId(hwnd, &pid);
  const std::string prefix = "win-" + std::to_string(pid) + "-";
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(RuntimeDir(), ec)) {
    const std::string name = e.path().filename().string();
    if (name.rfind(prefix, 0) != 0 || !name.ends_with(".sock") || name.ends_with("-q.sock")) continue;
    const std::string rest = name.substr(prefix.size(), name.size() - prefix.size() - 5);
    const size_t dash = rest.find('-');
    if (thread ? dash != std::string::npos && rest.substr(dash + 1) == std::to_string(tid) : dash == std::string::npos)
      return e.path().string();
  }
  return {};
}

int Connect(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof addr.sun_path) return -1;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  // A full backlog makes connect wait; the target may never take it.
  const timeval limit{3, 0};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  return fd;
}

bool WaitForRoom(int fd, int timeoutMs) {
  pollfd p{fd, POLLOUT, 0};
  return poll(&p, 1, timeoutMs) == 1 && (p.revents & POLLOUT);
}

HWND Window(const char* text) { return UlongToHwnd(static_cast<DWORD>(std::strtoul(text, nullptr, 0))); }

void NoReplies(bool thread, HWND hwnd, long n) {
  const int fd = Connect(SocketOf(hwnd, thread));
  long k = 0;
  for (; fd >= 0 && k < n; ++k) {
    const Frame f{.kind = 2, .seq = static_cast<uint32_t>(k + 1), .hwnd = HandleToUlong(hwnd), .message = kPing,
                  .wParam = 1, .lParam = 0};
    if (send(fd, &f, sizeof f, MSG_NOSIGNAL) != sizeof f) break;
  }
  Say("wrote " + std::to_string(k));
}

void Hold(bool thread, HWND hwnd, long n) {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, static_cast<rlim_t>(n) + 64);
  setrlimit(RLIMIT_NOFILE, &limit);
  const std::string path = SocketOf(hwnd, thread);
  long held = 0;
  for (long i = 0; i < n; ++i)
    if (Connect(path) >= 0) ++held;
  Say("held " + std::to_string(held));
}

void Flood(HWND hwnd, long n) {
  Say("flooding");
  long posted = 0, failed = 0;
  for (long i = 0; i < n; ++i) (PostMessageW(hwnd, kFlood, static_cast<WPARAM>(i), 0) ? posted : failed)++;
  Say("posted " + std::to_string(posted) + " failed " + std::to_string(failed));
}

void Tally(HWND hwnd, long n) {
  std::map<DWORD, long> counts;
  for (long i = 0; i < n; ++i) {
    SetLastError(0);
    ++counts[PostMessageW(hwnd, kFlood, static_cast<WPARAM>(i), 0) ? 0 : GetLastError()];
  }
  std::string line = "tally";
  for (const auto& [error, count] : counts) line += " " + std::to_string(error) + "x" + std::to_string(count);
  Say(line);
}

void FloodSocket(bool thread, HWND hwnd, long n) {
  const int fd = Connect(SocketOf(hwnd, thread));
  long posted = 0;
  while (fd >= 0 && posted < n) {
    const Frame f{.kind = 1, .seq = 0, .hwnd = HandleToUlong(hwnd), .message = kFlood,
                  .wParam = static_cast<uint64_t>(posted), .lParam = 0};
    if (send(fd, &f, sizeof f, MSG_NOSIGNAL | MSG_DONTWAIT) == sizeof f) {
      ++posted;
      continue;
    }
    if ((errno != EAGAIN && errno != EWOULDBLOCK) || !WaitForRoom(fd, 1000)) break;
  }
  Say("posted " + std::to_string(posted));
}

void Input(HWND hwnd, int x, int y) {
  const LPARAM at = MAKELPARAM(x, y);
  for (UINT m : {WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_RBUTTONUP, WM_MOUSEWHEEL,
                 WM_NCLBUTTONDOWN, WM_MOUSELEAVE, WM_SETCURSOR, WM_CONTEXTMENU, WM_KEYDOWN, WM_CHAR, WM_KEYUP,
                 WM_SYSKEYDOWN, WM_IME_CHAR, WM_HOTKEY})
    PostMessageW(hwnd, m, m == WM_KEYDOWN || m == WM_CHAR ? kReturnKey : kLeftButton, at);
  const LRESULT a = SendMessageW(hwnd, WM_LBUTTONDOWN, kLeftButton, at);
  const LRESULT b = SendMessageW(hwnd, WM_KEYDOWN, kReturnKey, 0);
  Say("sent " + std::to_string(a) + " " + std::to_string(b));
  PostMessageW(hwnd, kPing, 0, 0);
}

void Messages(HWND hwnd, int count, char** items) {
  for (int i = 0; i < count; ++i) {
    const std::string item = items[i];
    SetLastError(0);
    if (item == "foreground") {
      const BOOL ok = SetForegroundWindow(hwnd);
      Say("foreground " + std::to_string(ok) + " " + std::to_string(GetLastError()));
      continue;
    }
    unsigned long message = 0, w = 0;
    long l = 0;
    char kind[8] = {};
    if (std::sscanf(item.c_str(), "%7[a-z]:%lu:%lu:%ld", kind, &message, &w, &l) != 4) {
      Say("bad item " + item);
      continue;
    }
    const std::string k = kind;
    const long long result = k == "post" ? PostMessageW(hwnd, static_cast<UINT>(message), w, l)
                                         : SendMessageW(hwnd, static_cast<UINT>(message), w, l);
    Say(k + " " + std::to_string(result) + " " + std::to_string(GetLastError()));
  }
}

void HoldThenPost(HWND hwnd, long n) {
  const std::string path = SocketOf(hwnd, true);
  long held = 0;
  for (long i = 0; i < n; ++i)
    if (Connect(path) >= 0) ++held;
  SetLastError(0);
  const BOOL ok = PostMessageW(hwnd, kPing, 0, 0);
  Say("held " + std::to_string(held) + " post " + std::to_string(ok) + " " + std::to_string(GetLastError()));
}

void Garbage(HWND hwnd, long n) {
  const int fd = Connect(SocketOf(hwnd, true));
  const uint32_t junk[2] = {0x4D574E54, 1};
  for (long i = 0; fd >= 0 && i < n; ++i)
    if (send(fd, junk, sizeof junk, MSG_NOSIGNAL) != sizeof junk) break;
  const Frame marker{.kind = 1, .seq = 0, .hwnd = HandleToUlong(hwnd), .message = kPing, .wParam = 0, .lParam = 0};
  if (fd >= 0) (void)!send(fd, &marker, sizeof marker, MSG_NOSIGNAL);
  Say("done");
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  const bool thread = argc > 2 && std::string(argv[2]) == "thread";
  if (mode == "noreplies" && argc == 5) NoReplies(thread, Window(argv[3]), std::stol(argv[4]));
  else if (mode == "hold" && argc == 5) Hold(thread, Window(argv[3]), std::stol(argv[4]));
  else if (mode == "flood" && argc == 4) Flood(Window(argv[2]), std::stol(argv[3]));
  else if (mode == "tally" && argc == 4) Tally(Window(argv[2]), std::stol(argv[3]));
  else if (mode == "floodsocket" && argc == 5) FloodSocket(thread, Window(argv[3]), std::stol(argv[4]));
  else if (mode == "input" && (argc == 3 || argc == 5))
    Input(Window(argv[2]), argc == 5 ? std::atoi(argv[3]) : 10, argc == 5 ? std::atoi(argv[4]) : 10);
  else if (mode == "garbage" && argc == 4) Garbage(Window(argv[2]), std::stol(argv[3]));
  else if (mode == "messages" && argc >= 4) Messages(Window(argv[2]), argc - 3, argv + 3);
  else if (mode == "holdthenpost" && argc == 4) HoldThenPost(Window(argv[2]), std::stol(argv[3]));
  else return 2;
  Linger();
}
