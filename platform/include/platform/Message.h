#pragma once
// Window messages, per-thread message queues and timers.
//
// Every thread that calls a message function gets one queue: posted messages
// (FIFO), sent messages waiting for it, its timers and a wake-up fd.
// Ordering guarantees, per thread:
//   - sent messages from other threads/processes are served first, whenever the
//     thread enters GetMessageW/PeekMessageW, DispatchPendingMessages or waits
//     in SendMessageW;
//   - posted messages come out in the order they were posted (from another
//     process: those of one thread, and its quiet posts among themselves);
//   - WM_QUIT comes once no posted message is left; one that another
//     process posted to a window of this thread is dropped, so no other
//     program ends this one's loops;
//   - WM_TIMER is made lazily, only when no posted message is waiting, and one
//     pending WM_TIMER stands for any number of missed periods; a due timer
//     that posted messages kept waiting for 20 ms goes before them, so a
//     flood of posts cannot stop it.
// Thread timers (SetTimer without a window) only fire while their thread takes
// messages from its queue.

#include <vector>

#include "platform/WinTypes.h"

// Message numbers the suite uses (the Windows values).
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_ENABLE 0x000A
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUERYENDSESSION 0x0011
#define WM_QUIT 0x0012
#define WM_ERASEBKGND 0x0014
#define WM_SHOWWINDOW 0x0018
#define WM_ENDSESSION 0x0016
#define WM_ACTIVATEAPP 0x001C
#define WM_SETCURSOR 0x0020
#define WM_MOUSEACTIVATE 0x0021
#define WM_CANCELMODE 0x001F
#define WM_GETMINMAXINFO 0x0024
#define WM_WINDOWPOSCHANGING 0x0046
#define WM_WINDOWPOSCHANGED 0x0047
#define WM_COPYDATA 0x004A
#define WM_NOTIFY 0x004E
#define WM_HELP 0x0053
#define WM_STYLECHANGING 0x007C
#define WM_STYLECHANGED 0x007D
#define WM_CONTEXTMENU 0x007B
#define WM_GETICON 0x007F
#define WM_SETICON 0x0080
#define WM_NCCREATE 0x0081
#define WM_NCDESTROY 0x0082
#define WM_NCCALCSIZE 0x0083
#define WM_NCHITTEST 0x0084
#define WM_NCPAINT 0x0085
#define WM_NCACTIVATE 0x0086
#define WM_GETDLGCODE 0x0087
#define WM_NCMOUSEMOVE 0x00A0
#define WM_NCLBUTTONDOWN 0x00A1
#define WM_NCLBUTTONUP 0x00A2
#define WM_NCLBUTTONDBLCLK 0x00A3
#define WM_NCRBUTTONDOWN 0x00A4
#define WM_NCRBUTTONUP 0x00A5
#define WM_NCRBUTTONDBLCLK 0x00A6
#define WM_NCMBUTTONDOWN 0x00A7
#define WM_NCMBUTTONUP 0x00A8
#define WM_KEYFIRST 0x0100
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_SYSCHAR 0x0106
#define WM_KEYLAST 0x0109
#define WM_IME_STARTCOMPOSITION 0x010D
#define WM_IME_ENDCOMPOSITION 0x010E
#define WM_IME_COMPOSITION 0x010F
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
#define WM_TIMER 0x0113
#define WM_HSCROLL 0x0114
#define WM_VSCROLL 0x0115
#define WM_INITMENUPOPUP 0x0117
#define WM_MENUSELECT 0x011F
#define WM_CTLCOLOREDIT 0x0133
#define WM_CTLCOLORSTATIC 0x0138
#define WM_MOUSEFIRST 0x0200
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_LBUTTONDBLCLK 0x0203
#define WM_RBUTTONDOWN 0x0204
#define WM_RBUTTONUP 0x0205
#define WM_RBUTTONDBLCLK 0x0206
#define WM_MBUTTONDOWN 0x0207
#define WM_MBUTTONUP 0x0208
#define WM_MBUTTONDBLCLK 0x0209
#define WM_MOUSEWHEEL 0x020A
#define WM_MOUSEHWHEEL 0x020E
#define WM_MOUSELAST 0x020E
#define WM_SIZING 0x0214
#define WM_CAPTURECHANGED 0x0215
#define WM_MOVING 0x0216
#define WM_DROPFILES 0x0233
#define WM_IME_SETCONTEXT 0x0281
#define WM_IME_NOTIFY 0x0282
#define WM_IME_CONTROL 0x0283
#define WM_IME_COMPOSITIONFULL 0x0284
#define WM_IME_SELECT 0x0285
#define WM_IME_CHAR 0x0286
#define WM_IME_REQUEST 0x0288
#define WM_NCMOUSEHOVER 0x02A0
#define WM_MOUSEHOVER 0x02A1
#define WM_NCMOUSELEAVE 0x02A2
#define WM_MOUSELEAVE 0x02A3
#define WM_HOTKEY 0x0312
#define WM_PRINT 0x0317
#define WM_PRINTCLIENT 0x0318
#define WM_USER 0x0400
#define WM_APP 0x8000

// Registered messages (RegisterWindowMessageW) take numbers in this range.
#define SUITE_REGISTERED_MESSAGE_FIRST 0xC000u
#define SUITE_REGISTERED_MESSAGE_LAST 0xFFFFu

// PeekMessageW flags.
#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001
#define PM_NOYIELD 0x0002

// SetTimer limits: shorter periods are raised to the minimum, as on Windows.
#define USER_TIMER_MINIMUM 0x0000000Au
#define USER_TIMER_MAXIMUM 0x7FFFFFFFu

#ifndef CALLBACK
#define CALLBACK
#endif
#ifndef WINAPI
#define WINAPI
#endif

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};
using LPMSG = MSG*;
using PMSG = MSG*;

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);

// WM_COPYDATA payload; its bytes are copied when the target lives in another process.
struct COPYDATASTRUCT {
  ULONG_PTR dwData;
  DWORD cbData;
  PVOID lpData;
};
using PCOPYDATASTRUCT = COPYDATASTRUCT*;

// Posting. Any thread. Fails (FALSE, ERROR_INVALID_WINDOW_HANDLE) when the
// window does not exist.
BOOL PostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
// Posts a message with no window to a thread of this process that has a queue.
BOOL PostThreadMessageW(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam);

namespace platform {
// Posts as PostMessageW does (to a window; the receiver sees the true sender),
// but does not wake the window's thread: the message waits until the thread
// wakes for anything else (a timer, input, another message) and is taken
// before that wake's timers. For news the receiver needs only by its next
// wake-up, such as a heartbeat. Quiet posts from one thread keep their order;
// against its plain posts to another process they may come earlier or later.
BOOL PostQuietMessage(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
}  // namespace platform

// Same thread: a direct call of the window procedure. Another thread: queues
// the message for the owner and blocks until it is handled, serving the
// messages other threads send to this thread meanwhile (so two threads sending
// to each other do not deadlock). Returns 0 when the window does not exist or
// its thread ends before answering.
LRESULT SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int nExitCode);

// Message retrieval for the calling thread. hWnd filters: NULL = every message
// of the thread, (HWND)-1 = thread messages only, else that window's messages.
// GetMessageW returns 0 for WM_QUIT, -1 for a bad window filter, else nonzero.
BOOL GetMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax);
BOOL PeekMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg);
// Without a keyboard there is nothing to translate: returns FALSE.
BOOL TranslateMessage(const MSG* lpMsg);
LRESULT DispatchMessageW(const MSG* lpMsg);
// Blocks until a message is waiting for the calling thread.
BOOL WaitMessage();

// Timers. They run on GetTickCount64, so a test's tick source (Time.h,
// platform::TestTickClock below) drives them. Timers of one thread that fall
// due close together share a wake-up: each may run up to a tenth of its
// period (at most 100 ms) off its due moment for that, never more, and keeps
// its rhythm; a timer that shares with none runs when due. With a window: only its owner
// thread may call (else 0, logged with the function name). Without a window: a thread timer of the calling thread; the
// returned id is unique in the process unless nIDEvent names an existing
// thread timer of this thread, which is then reset.
UINT_PTR SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc);
BOOL KillTimer(HWND hWnd, UINT_PTR uIDEvent);

// The same number (0xC000..0xFFFF) for a name, compared without case, in every
// process of this user. 0 for an empty name or when the table is full.
UINT RegisterWindowMessageW(LPCWSTR lpString);

// Tick count (as GetTickCount) when the last retrieved message was queued.
DWORD GetMessageTime();

namespace platform {

// Integration with another event loop (the window kit's Qt loop) on the same
// thread. All three act on the calling thread's queue, creating it if needed.
//
//   int fd = platform::MessageWakeFd();            // watch for readability
//   on readable or timer expiry:
//     platform::DispatchPendingMessages();
//     re-arm a single-shot timer with platform::MillisecondsToNextTimer()
//
// MessageWakeFd: an eventfd that becomes readable when a message is posted or
// sent to this thread. The fd stays owned by the queue (do not close it); it is
// valid until the thread ends. DispatchPendingMessages resets it.
int MessageWakeFd();
// Serves pending sent messages, dispatches the posted messages queued at the
// time of the call and the due timers, without blocking, for 20 ms at most:
// what is left keeps the fd readable for the next call, so the outer loop
// gets its turn between. Returns false when WM_QUIT was taken from the queue
// (the caller should leave its loop), else true.
bool DispatchPendingMessages();
// Milliseconds until this thread's next wake-up for its timers: 0 when timers
// are to run now, -1 when the thread has no timer.
int MillisecondsToNextTimer();
// Lets another event loop do the waiting of GetMessageW and WaitMessage on
// the calling thread, so a program's own GetMessageW loop also serves that
// loop's events. The hook is called with the wake fd and the milliseconds to
// the next timer (-1: none) and returns once the fd is readable, the time has
// passed, or earlier. While posted messages keep GetMessageW from waiting, it
// calls the hook with 0 every 20 ms: the other loop's events (input, paint)
// get a turn then. Null restores the plain wait.
using MessageWaitHook = void (*)(int wakeFd, int timeoutMs);
void SetMessageWaitHook(MessageWaitHook hook);
// Exit code given to PostQuitMessage of the last WM_QUIT taken by
// DispatchPendingMessages on this thread.
int LastQuitCode();

// Process id of the sender of the message the calling thread is handling right
// now (in a window procedure or timer callback), or of the message last taken
// by GetMessageW/PeekMessageW; this process's id for local messages. Lets a
// window procedure check a peer's claims about itself.
DWORD CurrentMessageSenderProcessId();
// That sender's start time, in the form of platform::RunningProcessStartTime:
// for another process the one read when its connection came in, while it ran,
// so with the id it names the sender even once it ended and the system gave
// its id to another program. 0 when it could not be read.
unsigned long long CurrentMessageSenderStartTime();

// Whether a WM_QUIT of this process waits in the calling thread's queue
// (PostQuitMessage, or one it posted), however many posts wait before it. A
// loop that must end on its own quit while other programs flood it asks this
// after each message and peeks for the WM_QUIT only then: a peek reads the
// thread's sockets.
bool IsOwnQuitWaiting();

// Tests: the live timers of a window of the calling thread (null: the
// calling thread's thread timers), in the order they were first set. dueTick
// is in GetTickCount64 milliseconds.
struct LiveTimer {
  UINT_PTR id;
  UINT periodMs;
  ULONGLONG dueTick;
  TIMERPROC proc;
};
std::vector<LiveTimer> LiveTimersForTesting(HWND hWnd);

// Tests: called on the thread that writes the posts held for other processes
// (their socket full, or no verdict yet), right after each of its wake-ups
// and before it writes anything; the hook may keep it there, as a loaded
// machine would. Null: none.
void SetOutboxWakeHookForTesting(void (*hook)());

// Tests: a tick source that moves only when told, installed for the
// object's lifetime (one at a time). It starts at the real tick count, so
// timers already set keep their place. Advance wakes every thread's queue:
// the timers that fell due fire in their threads' loops, neither waiting
// for real time nor racing it.
class TestTickClock {
 public:
  TestTickClock();
  ~TestTickClock();
  TestTickClock(const TestTickClock&) = delete;
  TestTickClock& operator=(const TestTickClock&) = delete;
  void Advance(ULONGLONG ms);
  ULONGLONG Now() const;
};

}  // namespace platform
