#pragma once
// The process's windows, window classes and thread queues. Not exported.
//
// One lock (Registry::lock) guards the maps and the mutable fields of every
// WindowRecord; window procedures are always called without it.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "MessageQueue.h"
#include "platform/Window.h"

namespace platform::detail {

struct WindowClass {
  std::u16string name;  // as registered
  WNDCLASSEXW wc{};     // lpszClassName points at name
  ATOM atom = 0;
  int windows = 0;      // live windows of the class
};

struct WindowRecord {
  DWORD handle = 0;
  DWORD ownerTid = 0;
  std::weak_ptr<ThreadQueue> owner;
  std::shared_ptr<WindowClass> cls;
  WNDPROC proc = nullptr;
  LONG_PTR userData = 0;
  HWND parent = nullptr;
  LONG style = 0;
  DWORD exStyle = 0;
  LONG_PTR id = 0;
  HINSTANCE instance = nullptr;
  std::vector<unsigned char> extra;  // cbWndExtra bytes
  bool destroying = false;           // WM_DESTROY sent, record about to go
};

struct Registry {
  std::mutex lock;
  std::map<DWORD, std::shared_ptr<WindowRecord>> windows;      // by handle value
  std::map<std::u16string, std::shared_ptr<WindowClass>> classes;  // by folded name
  std::map<DWORD, std::weak_ptr<ThreadQueue>> queues;          // by thread id
  ATOM nextAtom = 0xC000;
};

// Never destroyed: thread-exit cleanup may run after static destructors.
Registry& TheRegistry();

// The calling thread's queue, made on first use.
std::shared_ptr<ThreadQueue> CurrentQueue();
std::shared_ptr<ThreadQueue> FindQueue(DWORD tid);
std::shared_ptr<WindowRecord> FindWindow(HWND hwnd);

inline DWORD HandleValue(HWND hwnd) { return static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(hwnd)); }
inline HWND HandleFromValue(DWORD value) { return reinterpret_cast<HWND>(static_cast<ULONG_PTR>(value)); }

// Window handle numbers: 31 bits, never 0, unique among the live windows of
// the user's processes.
DWORD AllocateWindowHandle(DWORD tid);
void ReleaseWindowHandle(DWORD value);

// Calls a window procedure with the sender visible through
// platform::CurrentMessageSenderProcessId and CurrentMessageSenderStartTime;
// senderStart only matters for another process.
LRESULT CallWithSender(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, DWORD senderPid,
                       unsigned long long senderStart = 0);

// Remembers who sent the message GetMessageW/PeekMessageW just returned.
void NoteRetrievedSender(DWORD pid, unsigned long long start);
DWORD RetrievedSender();
unsigned long long RetrievedSenderStart();

// Serves sends queued for the calling thread.
bool ServeSentMessages(ThreadQueue& queue);

}  // namespace platform::detail
