#pragma once
// The message queue of one thread. Not exported.
//
// Posted messages, the quit flag and waiting sends are guarded by m_lock and
// may be touched from any thread; timers belong to the owner thread alone.
// Posts from other processes are bounded (kForeignPostLimit): the transport
// stops reading a connection while the queue it posts to is full, so a
// flood fills the sender's socket, not our memory.
// Owned by the thread (thread_local holder) and by whoever holds a shared_ptr
// while delivering to it; closed when the thread ends, after which posts and
// sends to it fail.

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/Message.h"

namespace platform::detail {

struct PostedMessage {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  DWORD senderPid;
  unsigned long long senderStart = 0;  // another process's start time, as its connection gave it
};

// A send waiting for the owner thread to serve it. reply is called exactly
// once, on the serving thread, with the result (0 when the send is dropped).
struct SendRequest {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD senderPid;
  unsigned long long senderStart = 0;  // as for a post
  std::function<void(LRESULT)> reply;
};

class ThreadQueue {
 public:
  // As many posts from other processes as Windows keeps in one queue.
  static constexpr size_t kForeignPostLimit = 10000;
  // How long posted messages may run ahead of the rest of the thread's work:
  // its due timers, and the turn of another event loop on it (input, paint).
  // Well below the 50 ms a window may go without taking input, so a handler
  // that runs over leaves room.
  static constexpr std::chrono::milliseconds kPostedSlice{20};

  explicit ThreadQueue(DWORD tid);
  ThreadQueue(const ThreadQueue&) = delete;
  ThreadQueue& operator=(const ThreadQueue&) = delete;
  ~ThreadQueue();

  DWORD tid() const { return m_tid; }
  // Readable when the thread has work: an epoll set holding the wake-up
  // eventfd and the thread's own sockets.
  int wakeFd() const { return m_epollFd; }
  // Owner thread: adds or removes a descriptor whose readability wakes the thread.
  void Watch(int fd);
  void Unwatch(int fd);

  // Any thread. False once the queue is closed. wake false: a quiet post,
  // taken when the thread wakes for anything else.
  bool Post(const PostedMessage& m, bool wake = true);
  // A post of another process: false, and nothing queued, when the queue
  // holds kForeignPostLimit of those already. Dropped once the queue is closed.
  bool PostFromOtherProcess(const PostedMessage& m, bool wake);
  // wake false: the caller is the owner thread and serves its sends next.
  bool PushSend(std::shared_ptr<SendRequest> request, bool wake = true);
  bool HasWaitingSends();
  // Whether room more posts of other processes fit in the queue now.
  bool HasRoomForForeignPost(size_t room = 1);
  void Wake();

  // Owner thread.
  void PostQuit(int code);
  void ClearWake();
  // Blocks until woken, until timeoutMs passes (-1: no limit) or extraFd is
  // readable. False when only extraFd woke it: the thread has nothing new.
  bool WaitForWake(int timeoutMs, int extraFd = -1);
  // The watched descriptors that are readable: what the last wait saw when
  // nobody has asked since (no system call), else a look without waiting.
  // Readiness is level-triggered, so one that became readable after the wait
  // makes the next wait return at once.
  void TakeReady(std::vector<int>* fds);
  void ForgetReady() { m_readyFresh = false; }
  // Serves every waiting send through deliver; true when at least one ran.
  bool ServeSends(const std::function<LRESULT(const SendRequest&)>& deliver);
  // Takes the next message by the Windows order: posted, quit, due timers;
  // except that a due timer posted messages kept waiting for kPostedSlice
  // goes before them, so a flood of posts cannot stop the thread's timers.
  // *senderStart is set for a post of another process only.
  bool Peek(MSG* msg, HWND filter, UINT first, UINT last, bool remove, DWORD* senderPid,
            unsigned long long* senderStart = nullptr);
  // Re-arms the wake fd when work is left, so an outer loop sees it.
  void WakeIfPending();
  // Whether a quit of this process waits: PostQuitMessage, or a WM_QUIT it
  // posted. Known without a walk through the posts.
  bool HasOwnQuit();
  size_t PostedCount();
  void DropWindowMessages(HWND hwnd);
  // Answers 0 to every waiting send addressed to hwnd, so its senders do not
  // wait on a thread that may never serve its queue again.
  void FailWindowSends(HWND hwnd);
  // Fails every waiting send and refuses new posts and sends.
  void Close();

  UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc);
  bool KillTimer(HWND hwnd, UINT_PTR id);
  void KillWindowTimers(HWND hwnd);
  bool HasTimer(HWND hwnd, UINT_PTR id, TIMERPROC proc) const;
  size_t TimerCount() const { return m_timers.size(); }
  // The live timers of a window (null: the thread timers), in setting order.
  std::vector<platform::LiveTimer> Timers(HWND hwnd) const;
  // -1 without timers.
  int MillisecondsToNextTimer() const;

 private:
  // Due times are GetTickCount64 milliseconds, so a test's tick source
  // drives them.
  struct Timer {
    HWND hwnd;
    UINT_PTR id;
    ULONGLONG period;
    ULONGLONG due;
    TIMERPROC proc;
    bool joined = false;  // runs in the wake-up under way, though not yet due
  };
  // A due time further off than a period means the tick source was
  // replaced meanwhile: the timer counts from now.
  static ULONGLONG DueOf(const Timer& t, ULONGLONG now) { return t.due > now + t.period ? now + t.period : t.due; }
  // How far a timer may run off its due moment to share a wake-up of the
  // thread: a tenth of its period, at most 100 ms.
  static ULONGLONG SlackOf(const Timer& t) { return std::min<ULONGLONG>(t.period / 10, 100); }
  // When the thread next wakes for its timers (m_timers not empty).
  ULONGLONG NextTimerWake(ULONGLONG now) const;
  static bool Matches(HWND hwnd, UINT message, HWND filter, UINT first, UINT last);
  bool PeekTimer(MSG* msg, HWND filter, UINT first, UINT last, bool remove);
  // A posted message was taken: notes since when a due timer waits behind them.
  void NotePostedTaken();
  bool TimerWaitedTooLong() const;
  // Caller holds m_lock; every post queued is noted, every one taken or dropped forgotten.
  void NotePostLocked(const PostedMessage& m) {
    if (m.senderPid != m_pid) ++m_foreignPosts;
    if (m.message == WM_QUIT) ++(m.senderPid != m_pid ? m_foreignQuitPosts : m_ownQuitPosts);
  }
  void ForgetPostLocked(const PostedMessage& m) {
    if (m.senderPid != m_pid) --m_foreignPosts;
    if (m.message == WM_QUIT) --(m.senderPid != m_pid ? m_foreignQuitPosts : m_ownQuitPosts);
  }

  const DWORD m_tid;
  const DWORD m_pid;  // posts from any other pid count as foreign
  const int m_wakeFd;   // eventfd: posts and sends from this process
  const int m_epollFd;  // m_wakeFd plus the watched sockets
  std::mutex m_lock;
  std::deque<PostedMessage> m_posted;                   // guarded by m_lock
  std::deque<std::shared_ptr<SendRequest>> m_sends;     // guarded by m_lock
  size_t m_foreignPosts = 0;                            // guarded by m_lock
  size_t m_ownQuitPosts = 0;                            // guarded by m_lock: WM_QUIT posted by this process
  size_t m_foreignQuitPosts = 0;                        // guarded by m_lock: WM_QUIT posted by others
  bool m_quit = false;                                  // guarded by m_lock
  int m_quitCode = 0;                                   // guarded by m_lock
  bool m_closed = false;                                // guarded by m_lock
  bool m_wakePending = false;                           // guarded by m_lock
  std::vector<Timer> m_timers;                          // owner thread only
  std::vector<int> m_ready;                             // owner thread only
  bool m_readyFresh = false;                            // owner thread only
  // Since when a due timer waits behind posted messages (steady time, not the
  // tick source: a test clock must not reorder them); none when none waits.
  std::chrono::steady_clock::time_point m_timerWaitsSince{};  // owner thread only
};

}  // namespace platform::detail
