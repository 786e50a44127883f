// Handles and message delivery on Qt's loop alone.
#include <QCoreApplication>
#include <QMetaObject>
#include <unordered_map>

#include "HandleBridge.h"

namespace DuiLib {
namespace kit {
namespace {

struct Entry {
  KitWndProc proc;
  void* owner;
};

std::unordered_map<HWND, Entry>& Handles() {
  static std::unordered_map<HWND, Entry> h;  // UI thread only
  return h;
}

DWORD g_next = 0x00020000;  // clear of the small numbers other handles use

}  // namespace

HWND CreateHandle(KitWndProc proc, void* owner) {
  HWND h = UlongToHwnd(g_next);
  g_next += 2;
  Handles()[h] = Entry{proc, owner};
  return h;
}

void DestroyHandle(HWND hWnd) { Handles().erase(hWnd); }

void* OwnerOf(HWND hWnd) {
  auto it = Handles().find(hWnd);
  return it == Handles().end() ? nullptr : it->second.owner;
}

bool PostToHandle(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (Handles().find(hWnd) == Handles().end() || !QCoreApplication::instance()) return false;
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [hWnd, uMsg, wParam, lParam] {
        // Dropped when the window is gone by the time it is handled.
        auto it = Handles().find(hWnd);
        if (it != Handles().end()) it->second.proc(hWnd, uMsg, wParam, lParam);
      },
      Qt::QueuedConnection);
  return true;
}

LRESULT SendToHandle(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  auto it = Handles().find(hWnd);
  if (it == Handles().end()) return 0;
  return it->second.proc(hWnd, uMsg, wParam, lParam);
}

}  // namespace kit
}  // namespace DuiLib
