#pragma once
// Test windows whose procedure forwards to a std::function, a bounded pump
// of the thread's messages, a private runtime folder per test, and the
// messages between a test and the programs it copied into a root of its own.

#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>

#include "platform/InstallRoot.h"
#include "platform/Window.h"

namespace testsupport {

using Handler = std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>;

inline LRESULT ForwardingProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_NCCREATE)
    SetWindowLongPtrW(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(l)->lpCreateParams));
  auto* handler = reinterpret_cast<Handler*>(GetWindowLongPtrW(h, GWLP_USERDATA));
  if (handler && *handler) return (*handler)(h, m, w, l);
  return DefWindowProcW(h, m, w, l);
}

inline const WCHAR* TestClass() {
  static std::once_flag once;
  std::call_once(once, [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = ForwardingProc;
    wc.lpszClassName = u"PlatformTestWindow";
    RegisterClassExW(&wc);
  });
  return u"PlatformTestWindow";
}

// The handler must outlive the window.
inline HWND MakeWindow(Handler* handler) {
  return CreateWindowExW(0, TestClass(), u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, handler);
}

// The first listed window of process pid, null while it has none: the main
// window of the suite's programs (other processes cannot read a window's class).
inline HWND FirstListedWindowOf(DWORD pid) {
  HWND first = nullptr;
  for (HWND w : platform::ListedWindows()) {
    DWORD owner = 0;
    GetWindowThreadProcessId(w, &owner);
    if (owner == pid && (!first || HandleToUlong(w) < HandleToUlong(first))) first = w;
  }
  return first;
}

// Takes and dispatches this thread's messages until done() holds; false
// after 20 s without it.
template <typename Done>
bool PumpUntil(Done done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    pollfd p{platform::MessageWakeFd(), POLLIN, 0};
    poll(&p, 1, 50);
    platform::DispatchPendingMessages();
  }
  return true;
}

// For a test that copies the suite's programs into an install root of its
// own (root) and messages them: for the life of the object, programs of that
// root may message this test, and the programs it starts (which inherit the
// variable) let in the build's, where this test and its helpers lie.
class CopiedRootForTesting {
 public:
  explicit CopiedRootForTesting(const std::filesystem::path& root) {
    platform::SetTrustedFolderForTesting(root.string());
    setenv("SUITE_TRUSTED_FOLDER_FOR_TESTING", platform::InstallRoot().c_str(), 1);
  }
  CopiedRootForTesting(const CopiedRootForTesting&) = delete;
  CopiedRootForTesting& operator=(const CopiedRootForTesting&) = delete;
  ~CopiedRootForTesting() {
    platform::SetTrustedFolderForTesting("");
    unsetenv("SUITE_TRUSTED_FOLDER_FOR_TESTING");
  }
};

// Points XDG_RUNTIME_DIR at a fresh folder for the life of the object, so
// tables shared by the user's processes start empty.
class PrivateRuntimeDir {
 public:
  PrivateRuntimeDir() {
    if (const char* old = getenv("XDG_RUNTIME_DIR")) m_old = old;
    std::string tmpl = (std::filesystem::temp_directory_path() / "platform-test-XXXXXX").string();
    m_path = mkdtemp(tmpl.data());
    setenv("XDG_RUNTIME_DIR", m_path.c_str(), 1);
  }
  ~PrivateRuntimeDir() {
    if (m_old.empty())
      unsetenv("XDG_RUNTIME_DIR");
    else
      setenv("XDG_RUNTIME_DIR", m_old.c_str(), 1);
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
  }
  const std::string& path() const { return m_path; }

 private:
  std::string m_path;
  std::string m_old;
};

}  // namespace testsupport
