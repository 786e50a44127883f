#pragma once
// Delivery of window messages to windows of other processes of the user.
// Not exported.
//
// Every thread that owns a window listens on a Unix-domain seqpacket socket
// "win-<pid>-<start time>-<tid>.sock" in the user's runtime folder (mode 0600),
// which its own wait watches: posts, sends and foreground requests for its
// windows reach it with no thread between. A second one, "...-<tid>-q.sock",
// takes quiet posts; the thread reads it whenever it looks at its queue but
// never wakes for it. The process listens on "win-<pid>-<start time>.sock"
// too, for threads without sockets of their own: its listener thread turns
// frames into posts and sends on the owner thread's queue. The sender is the
// peer's pid from SO_PEERCRED. Only programs of this program's install root
// are let in (platform::IsProcessInInstallRoot, by the program the kernel
// names for that pid): any other is refused at connect, before it counts
// against any share, and its post or send fails with ERROR_ACCESS_DENIED.
// Every new connection waits for that verdict; the connections to threads'
// own sockets are taken by one thread of the process, so it comes at once
// unless the process is stopped (SIGSTOP, a debugger) or starved.
// Only plain numbers cross: wParam and lParam are not followed as pointers.
//
// A post never holds a window's thread long, whatever the target does: the
// thread keeps answering. A new connection gets its verdict at once from a
// running target (its taker waits on nobody). A held target (SIGSTOP, a
// debugger holding all its threads or only some) or a starved one gives none
// in time: the connection is kept awaiting it, and the post waits in the
// process's outbox, which writes it once the target lets us in, when the
// target's own rule, applied here, lets us in; else it fails with
// ERROR_ACCESS_DENIED as its verdict would. Such a target is remembered: no
// later post waits for its verdict until one comes. (A thread without
// windows waits for a running target's late verdict instead.)
// A post that finds the target's socket full waits a moment for room
// (reading the caller's own sockets meanwhile, so two threads flooding each
// other both go on), then goes to the process's outbox, which writes it when
// room comes; later posts to that target go behind it, in order. Past an
// outbox's share a post fails with ERROR_NOT_ENOUGH_QUOTA (a thread without
// windows waits for room while the target takes frames), as it does when the
// target holds its share of connections already. What waits for a target
// that ends is dropped with its windows. A program that ends normally
// (return from main, ExitProcess) first waits a few seconds at most for
// running targets to take what its outbox holds: each post it reported taken
// arrives, or is counted in its log.

#include "MessageQueue.h"
#include "WindowHandleTable.h"
#include "platform/WinTypes.h"

namespace platform::detail {

// Starts this process's listener once; later calls do nothing. Starting it
// also removes the sockets that processes which died left in the folder.
void EnsureWindowListener();
// Gives the calling thread (owner of queue) its sockets for messages to its
// windows, which it reads itself in PumpThreadSockets: no thread hop.
void EnsureThreadSocket(ThreadQueue& queue);
// Takes what waits on the calling thread's sockets into its queue: the quiet
// posts first, then posts and sends; then does the foreground requests.
void PumpThreadSockets(ThreadQueue& queue);

// The owner comes from the handle table unchecked: a new connection checks
// the peer is that very process (pid and start time), and an existing one
// breaks when the process dies.
// ERROR_SUCCESS, or the error PostMessageW reports. Posts from one thread to
// one thread keep their order, and quiet posts theirs among themselves.
// On a window's thread, returns within a fraction of a second whatever the
// target's state; another thread may wait for a late verdict or for room.
DWORD RemotePost(const WindowOwner& owner, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, bool quiet);
// Blocks until the peer answers or goes away (result 0,
// ERROR_INVALID_WINDOW_HANDLE), serving the sends that reach the calling
// thread meanwhile. ERROR_SUCCESS, or the error SendMessageW reports. A peer
// that lets no new connection in for 5 s (held or starved) fails it with
// ERROR_TIMEOUT; later sends that need a new connection then fail so at once,
// until the peer shows it runs (a verdict, a reply or a message from it).
DWORD RemoteSend(const WindowOwner& owner, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result);
// ERROR_SUCCESS, or the error SetForegroundWindow reports.
DWORD RemoteForeground(const WindowOwner& owner, HWND hwnd);

}  // namespace platform::detail
