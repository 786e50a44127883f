/*
 * Builds the process-wide application object on first use and ties GDI+ to its lifetime. The
 * version and updater getters share one reader of the update settings file, which returns an empty
 * string when the install root is unknown.
 */
#include "App/MainApp.h"

#include "platform/Format.h"
#include "platform/Profile.h"
#include "runtime/CommonUtils.h"

namespace {

std::u16string ReadUpdateSetting(const char16_t* key) {
  const std::u16string root = MainApp::Instance().InstallRoot();
  if (root.empty()) return {};
  // Holds 259 characters and the terminator: a longer value arrives cut off, a missing key as an
  // empty string.
  char16_t buffer[260] = {};
  GetPrivateProfileStringW(u"Setting", key, u"", buffer, 260,
                           platform::FormatW(u"%s\\mivoraupdate.ini", root.c_str()).c_str());
  return buffer;
}

}  // namespace

MainApp& MainApp::Instance() {
  static MainApp app;
  return app;
}

MainApp::MainApp() { Gdiplus::GdiplusStartup(&gdiplusToken, &gdiplusInput, nullptr); }

MainApp::~MainApp() { Gdiplus::GdiplusShutdown(gdiplusToken); }

void MainApp::ClearBackoff() {
  reconnectStart = 0;
  reconnectKind = 0;
  reconnectAttempts = 0;
  backoffMode = 0;
  serverWait = 0;
}

std::u16string MainApp::GetVersion() const { return ReadUpdateSetting(u"Version"); }
std::u16string MainApp::GetSubVersion() const { return ReadUpdateSetting(u"SubVersion"); }
std::u16string MainApp::GetUpdaterPath() const { return ReadUpdateSetting(u"UpdaterPath"); }
