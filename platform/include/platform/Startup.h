#pragma once
// Start-up and shut-down calls of Windows libraries that have nothing to set
// up here (COM, OLE, common controls, GDI+), kept so that the suite's start-up
// code runs as written: each succeeds. Also the fixed Windows version the
// suite sees, and the thread input attachment, which has no meaning here.

#include "platform/WinTypes.h"

// COM and OLE: counted per thread like on Windows, S_OK for a thread's first
// call and S_FALSE for the calls after it, until as many uninitialise calls.
HRESULT CoInitialize(LPVOID pvReserved);
void CoUninitialize();
HRESULT OleInitialize(LPVOID pvReserved);
void OleUninitialize();

#define ICC_LISTVIEW_CLASSES 0x00000001
#define ICC_TREEVIEW_CLASSES 0x00000002
#define ICC_BAR_CLASSES 0x00000004
#define ICC_TAB_CLASSES 0x00000008
#define ICC_PROGRESS_CLASS 0x00000020
#define ICC_WIN95_CLASSES 0x000000FF
#define ICC_STANDARD_CLASSES 0x00004000
struct INITCOMMONCONTROLSEX {
  DWORD dwSize;
  DWORD dwICC;
};
using LPINITCOMMONCONTROLSEX = INITCOMMONCONTROLSEX*;
// FALSE only for a missing record or a wrong dwSize, as on Windows.
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* picce);

namespace Gdiplus {
enum Status { Ok = 0, GenericError = 1, InvalidParameter = 2, UnsupportedGdiplusVersion = 17 };
struct GdiplusStartupInput {
  UINT32 GdiplusVersion = 1;
  void* DebugEventCallback = nullptr;
  BOOL SuppressBackgroundThread = FALSE;
  BOOL SuppressExternalCodecs = FALSE;
};
struct GdiplusStartupOutput {
  void* NotificationHook = nullptr;
  void* NotificationUnhook = nullptr;
};
// Gives a non-zero token; version 1 only, as the suite asks for.
Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, GdiplusStartupOutput* output);
void GdiplusShutdown(ULONG_PTR token);
}  // namespace Gdiplus

// Windows 7 SP1 (6.1.7601), the same answer as GetVersionExW: major version in
// the low byte, minor in the next, build in the high word.
DWORD GetVersion();
struct OSVERSIONINFOA {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  CHAR szCSDVersion[128];
};
using LPOSVERSIONINFOA = OSVERSIONINFOA*;
BOOL GetVersionExA(LPOSVERSIONINFOA lpVersionInformation);

// Threads here share no input state to attach: succeeds for two different
// threads, fails for a thread and itself, as on Windows.
BOOL AttachThreadInput(DWORD idAttach, DWORD idAttachTo, BOOL fAttach);
