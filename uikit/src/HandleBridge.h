#pragma once
// Not part of the kit's interface: the kit's windows as platform windows.
// Each kit window is a platform window (so PostMessageW, SendMessageW,
// SetTimer and IsWindow reach it, from other threads and processes too)
// whose messages go to the kit's procedure; the thread's platform queue is
// served from Qt's loop.

#include <functional>

#include "platform/Window.h"

class QEventLoop;

namespace DuiLib {
namespace kit {

using KitWndProc = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

// Creates a platform window of the class, owned by ownerWnd when that is a
// window of this process (GetWindow(GW_OWNER) answers it, and it takes the
// new window with it when destroyed); onHandle runs with the new handle
// before WM_CREATE reaches proc. Null when creation failed.
HWND CreateHandle(LPCWSTR className, DWORD style, DWORD exStyle, HWND ownerWnd, KitWndProc proc, void* owner,
                  const std::function<void(HWND)>& onHandle);
// Forgets the owner; messages still arriving go to the default procedure.
void ForgetHandle(HWND hWnd);
void* OwnerOf(HWND hWnd);
bool PostToHandle(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
LRESULT SendToHandle(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
// Serves this thread's platform queue from Qt's loop from now on, and lets
// SetForegroundWindow from any thread or process raise the kit's windows.
void AttachQueueToQtLoop();

// While it lives, Qt's loop dispatches the queue itself even inside a
// GetMessageW wait (for nested loops: modal windows, MessageLoop).
class ScopedQueueDispatch {
 public:
  ScopedQueueDispatch();
  ~ScopedQueueDispatch();
  ScopedQueueDispatch(const ScopedQueueDispatch&) = delete;
  ScopedQueueDispatch& operator=(const ScopedQueueDispatch&) = delete;

 private:
  QEventLoop* m_saved;
};

}  // namespace kit
}  // namespace DuiLib
