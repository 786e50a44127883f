#pragma once
// Not part of the kit's interface: the tray icons on an X desktop, docked
// into the notification area by the XEmbed system-tray protocol over the
// kit's own X connection (X11Desktop). Each picture goes to the server once;
// showing one is then a clear and a composite that wait for no reply and
// bring no event back, so a blinking icon wakes its program for the blink's
// timer only. (Qt's tray icon paints through a shared-memory backing store
// that waits for the server before every paint.)
//
// The icon asks for 22 x 22 pixels and takes the size the area gives it,
// the picture scaled to fit and centred. Left and right button releases come
// back as WM_LBUTTONUP and WM_RBUTTONUP, the middle one as WM_MBUTTONUP, a
// second left press within the double-click time as WM_LBUTTONDBLCLK; each
// pointer move over the icon as WM_MOUSEMOVE, and one more once the pointer
// rests there (the hover time); the tip shows when the pointer rests on the
// icon. The area shows no balloons. User-interface thread only.

#include <memory>

#include "X11Desktop.h"
#include "uikit/ShellTray.h"

namespace DuiLib {
namespace kit {

class X11Tray final : public ITrayBackend {
 public:
  // Null when the server lacks the RENDER extension the pictures need.
  static std::unique_ptr<X11Tray> Create(X11Desktop& desktop);
  ~X11Tray() override;
  X11Tray(const X11Tray&) = delete;
  X11Tray& operator=(const X11Tray&) = delete;

  // A notification area owns the tray selection of the screen.
  bool IsAvailable() override;
  bool Show(UINT_PTR key, const std::vector<DWORD>& argb, int width, int height, const CDuiString& tip) override;
  void Hide(UINT_PTR key) override;
  bool Balloon(UINT_PTR key, const CDuiString& title, const CDuiString& text, DWORD flags, UINT ms) override;
  RECT IconRect(UINT_PTR key) override;

 private:
  struct State;
  explicit X11Tray(std::unique_ptr<State> state);
  std::unique_ptr<State> m_state;
};

}  // namespace kit
}  // namespace DuiLib
