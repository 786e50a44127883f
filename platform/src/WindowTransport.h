#pragma once
// Delivery of window messages to windows of other processes of the user.
// Not exported.
//
// Every process that owns a window listens on a Unix-domain seqpacket socket
// "win-<pid>-<start time>.sock" in the user's runtime folder (mode 0600). A listener thread
// turns incoming frames into posts and sends on the owner thread's queue,
// with the peer's pid (from SO_PEERCRED) as the sender. Only plain numbers
// cross: wParam and lParam are not followed as pointers.

#include "MessageQueue.h"
#include "WindowHandleTable.h"
#include "platform/WinTypes.h"

namespace platform::detail {

// Starts this process's listener once; later calls do nothing. Starting it
// also removes the sockets that processes which died left in the folder.
void EnsureWindowListener();
// Gives the calling thread (owner of queue) a socket of its own for sends to
// its windows, which it reads itself in PumpThreadSockets: no thread hop.
void EnsureThreadSocket(ThreadQueue& queue);
// Takes the sends waiting on the calling thread's socket into its queue.
void PumpThreadSockets(ThreadQueue& queue);

// The owner comes from the handle table unchecked: a new connection checks
// the peer is that very process (pid and start time), and an existing one
// breaks when the process dies.
bool RemotePost(const WindowOwner& owner, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Blocks until the peer answers or goes away (result 0, false), serving the
// sends that reach the calling thread meanwhile.
bool RemoteSend(const WindowOwner& owner, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result);
bool RemoteForeground(const WindowOwner& owner, HWND hwnd);

}  // namespace platform::detail
