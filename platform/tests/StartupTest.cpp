/*
 * Checks the calls a Windows program makes while starting: COM and OLE initialisation counts, size
 * and version checks on the common controls and GDI+ records, the reported Windows version, and
 * input attachment between threads.
 */
#include "platform/Startup.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/Process.h"

TEST(StartupTest, ComCountsPerThreadSoASecondStartStillSucceeds) {
  // Start-up code fails when the second CoInitialize reports an error.
  EXPECT_EQ(CoInitialize(nullptr), S_OK);
  EXPECT_EQ(OleInitialize(nullptr), S_OK);
  EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
  // A new thread starts from its own count of zero, so it gets S_OK although this thread is
  // already initialised.
  std::thread([] { EXPECT_EQ(CoInitialize(nullptr), S_OK); CoUninitialize(); }).join();
  CoUninitialize();
  OleUninitialize();
  CoUninitialize();
  CoUninitialize();  // one too many is harmless
  EXPECT_EQ(CoInitialize(nullptr), S_OK);
  CoUninitialize();
}

TEST(StartupTest, CommonControlsAndGdiplusCheckTheirRecords) {
  INITCOMMONCONTROLSEX icc{sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES};
  EXPECT_TRUE(InitCommonControlsEx(&icc));
  icc.dwSize = 4;
  EXPECT_FALSE(InitCommonControlsEx(&icc));
  EXPECT_FALSE(InitCommonControlsEx(nullptr));

  ULONG_PTR token = 0;
  Gdiplus::GdiplusStartupInput input;
  EXPECT_EQ(Gdiplus::GdiplusStartup(&token, &input, nullptr), Gdiplus::Ok);
  EXPECT_NE(token, 0u);
  Gdiplus::GdiplusShutdown(token);
  input.GdiplusVersion = 2;
  EXPECT_EQ(Gdiplus::GdiplusStartup(&token, &input, nullptr), Gdiplus::UnsupportedGdiplusVersion);
  // The version is still the refused 2, so InvalidParameter shows that the null token takes
  // precedence over it.
  EXPECT_EQ(Gdiplus::GdiplusStartup(nullptr, &input, nullptr), Gdiplus::InvalidParameter);
}

TEST(StartupTest, EveryVersionCallAgreesOnWindows7OrLater) {
  OSVERSIONINFOW w{};
  w.dwOSVersionInfoSize = sizeof w;
  ASSERT_TRUE(GetVersionExW(&w));
  OSVERSIONINFOA a{};
  a.dwOSVersionInfoSize = sizeof a;
  ASSERT_TRUE(GetVersionExA(&a));
  // Major and minor fold into one number: 6.1 gives 601 and 10.0 gives 1000.
  EXPECT_GE(a.dwMajorVersion * 100 + a.dwMinorVersion, 601u);
  EXPECT_EQ(a.dwMajorVersion, w.dwMajorVersion);
  EXPECT_EQ(a.dwBuildNumber, w.dwBuildNumber);
  EXPECT_EQ(a.dwOSVersionInfoSize, sizeof a);
  // GetVersion packs three values into one DWORD: major in the lowest byte, minor in the next,
  // build in the high word.
  const DWORD v = GetVersion();
  EXPECT_EQ(LOBYTE(LOWORD(v)), w.dwMajorVersion);
  EXPECT_EQ(HIBYTE(LOWORD(v)), w.dwMinorVersion);
  EXPECT_EQ(HIWORD(v), w.dwBuildNumber);
  EXPECT_FALSE(GetVersionExA(nullptr));
}

TEST(StartupTest, AttachThreadInputNeedsTwoThreads) {
  EXPECT_TRUE(AttachThreadInput(1, 2, TRUE));
  EXPECT_FALSE(AttachThreadInput(5, 5, TRUE));
}
