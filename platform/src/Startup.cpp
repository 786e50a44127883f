/*
 * Answers Win32 start-up and version calls without starting a service of its own: the COM and OLE
 * pairs keep nesting counts, while the GDI+ and common-controls calls check their arguments. The
 * counts are thread_local, so each thread has to balance its own initialise and uninitialise
 * calls. The version calls take their numbers from GetVersionExW and repack them into the older
 * forms.
 */
#include "platform/Startup.h"

#include "platform/Error.h"
#include "platform/Process.h"

namespace {
thread_local int t_comCount = 0;
thread_local int t_oleCount = 0;

// The count is tested before it goes up, so a thread's first call gets S_OK and nested ones get
// S_FALSE; both need a matching Leave.
HRESULT Enter(int& count) { return count++ == 0 ? S_OK : S_FALSE; }
void Leave(int& count) {
  if (count > 0) --count;
}
}  // namespace

HRESULT CoInitialize(LPVOID) { return Enter(t_comCount); }
void CoUninitialize() { Leave(t_comCount); }

HRESULT OleInitialize(LPVOID) {
  // OLE starts COM on the thread as well.
  Enter(t_comCount);
  return Enter(t_oleCount);
}
void OleUninitialize() {
  Leave(t_oleCount);
  Leave(t_comCount);
}

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* picce) {
  return picce && picce->dwSize == sizeof(INITCOMMONCONTROLSEX) ? TRUE : FALSE;
}

namespace Gdiplus {
Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, GdiplusStartupOutput* output) {
  if (!token || !input) return InvalidParameter;
  if (input->GdiplusVersion != 1) return UnsupportedGdiplusVersion;
  static int s_session = 0;  // any non-zero value serves as the token
  *token = reinterpret_cast<ULONG_PTR>(&s_session);
  if (output) *output = GdiplusStartupOutput{};
  return Ok;
}
void GdiplusShutdown(ULONG_PTR) {}
}  // namespace Gdiplus

DWORD GetVersion() {
  OSVERSIONINFOW v{};
  v.dwOSVersionInfoSize = sizeof v;
  GetVersionExW(&v);
  // Major version in the low byte, minor in the next, build in the high word: 10.0 build 19045
  // gives 0x4A65000A.
  return (v.dwMajorVersion & 0xFF) | ((v.dwMinorVersion & 0xFF) << 8) | ((v.dwBuildNumber & 0xFFFF) << 16);
}

BOOL GetVersionExA(LPOSVERSIONINFOA lpVersionInformation) {
  if (!lpVersionInformation) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  OSVERSIONINFOW w{};
  w.dwOSVersionInfoSize = sizeof w;
  GetVersionExW(&w);
  // Saved first, because the assignment below clears the caller's structure, size field included.
  const DWORD size = lpVersionInformation->dwOSVersionInfoSize;
  *lpVersionInformation = OSVERSIONINFOA{};
  lpVersionInformation->dwOSVersionInfoSize = size;
  lpVersionInformation->dwMajorVersion = w.dwMajorVersion;
  lpVersionInformation->dwMinorVersion = w.dwMinorVersion;
  lpVersionInformation->dwBuildNumber = w.dwBuildNumber;
  lpVersionInformation->dwPlatformId = w.dwPlatformId;
  return TRUE;
}

BOOL AttachThreadInput(DWORD idAttach, DWORD idAttachTo, BOOL) {
  if (idAttach == idAttachTo || !idAttach || !idAttachTo) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}
