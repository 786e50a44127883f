#pragma once
// The message loop of the suite's two programs with skinned windows (the IM
// client and the game centre): the kit's translation first, then the usual
// dispatch, until a WM_QUIT of this process. Returns its exit code.

#include "platform/Message.h"
#include "platform/Process.h"
#include "uikit/PaintManagerUI.h"

namespace suite {

inline int RunMessageLoop() {
  MSG msg{};
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (!DuiLib::CPaintManagerUI::TranslateMessage(&msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    // WM_QUIT comes only once no post is left: a program that floods this
    // thread with posts would keep it from ever ending. Asked first, as the
    // peek costs a look at the thread's sockets.
    if (platform::IsOwnQuitWaiting() && PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) &&
        platform::CurrentMessageSenderProcessId() == GetCurrentProcessId())
      break;
  }
  return static_cast<int>(msg.wParam);
}

}  // namespace suite
