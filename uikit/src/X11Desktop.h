#pragma once
// Not part of the kit's interface: the kit's own connection to the X server,
// for the desktop services Qt does not offer: global key grabs (hot keys) and
// the announcement of a newly started notification area (the tray). Its
// events are read from Qt's loop on the user-interface thread; a grabbed key
// pressed reaches PostHotKeyPressed, a new tray reaches OnTaskbarCreated.
// User-interface thread only. Xlib stays inside the .cpp: its macros (None,
// Bool, Status) clash with Qt's and the suite's names.

#include <functional>
#include <map>
#include <memory>
#include <utility>

#include "uikit/HotKey.h"

class QSocketNotifier;
struct _XDisplay;
union _XEvent;

namespace DuiLib {
namespace kit {

class X11Desktop final : public IHotKeyBackend {
 public:
  // Connects to the display of that name (null: $DISPLAY). Null when no X
  // server is reachable there or no Qt application runs to read events.
  static std::unique_ptr<X11Desktop> Open(const char* displayName);
  ~X11Desktop() override;
  X11Desktop(const X11Desktop&) = delete;
  X11Desktop& operator=(const X11Desktop&) = delete;

  // Grabs the key on the root window, also with NumLock and CapsLock on;
  // false when the key has no X key, this connection holds it already, or
  // another client holds it.
  bool Grab(UINT modifiers, UINT vk) override;
  void Ungrab(UINT modifiers, UINT vk) override;

  // For the kit's other X services (the tray icons): the connection, the
  // tray selection of its screen, and the events of their own windows.
  _XDisplay* XDisplay() const { return m_display; }
  unsigned long TraySelection() const { return m_traySelection; }
  bool Lost() const { return m_lost; }
  using WindowEvents = std::function<void(_XEvent&)>;
  void WatchWindow(unsigned long window, WindowEvents handler);
  void UnwatchWindow(unsigned long window);
  // Runs the requests and waits for the server's answer to them: false when
  // it refused one (a window of another client may be gone meanwhile).
  bool Checked(const std::function<void()>& requests);
  // Sends the requests made so far without waiting. Xlib reads the events
  // that came meanwhile into its queue, where they are handed on from here.
  void Flush();

 private:
  explicit X11Desktop(_XDisplay* display);
  void ReadEvents();
  void DrainQueuedLater();
  void OnConnectionLost();
  static void ConnectionLost(_XDisplay* display, void* self);

  _XDisplay* m_display;                        // owned; closed by the destructor
  unsigned long m_root = 0;
  unsigned m_numLockMask = 0;
  unsigned long m_managerAtom = 0;             // "MANAGER"
  unsigned long m_traySelection = 0;           // "_NET_SYSTEM_TRAY_S<screen>"
  std::map<std::pair<unsigned, unsigned>, std::pair<UINT, UINT>> m_grabs;  // (code, X mods) -> (mods, vk)
  std::map<unsigned long, WindowEvents> m_watched;  // window -> its events
  bool m_lost = false;                         // the server went away: no more requests
  std::unique_ptr<QSocketNotifier> m_notifier;  // last: it calls back into the members above
};

// The process's connection, opened from $DISPLAY on first use and kept to
// the end of the process; null where no X server is reachable (offscreen,
// Wayland-only sessions).
X11Desktop* ProcessX11Desktop();

// Called when a notification area starts on the display (ShellTray.cpp):
// the icons shown so far are gone, and the kit's top-level windows get the
// registered message "TaskbarCreated", as Windows sends it when Explorer
// restarts.
void OnTaskbarCreated();

}  // namespace kit
}  // namespace DuiLib
