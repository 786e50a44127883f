#include "App/MainApp.h"

#include "platform/Format.h"
#include "platform/Profile.h"
#include "runtime/CommonUtils.h"

namespace {

std::u16string ReadUpdateSetting(const char16_t* key) {
  const std::u16string& folder = CommonUtils::GetAppPath();
  if (folder.empty()) return {};
  char16_t buffer[256] = {};
  GetPrivateProfileStringW(u"Setting", key, u"", buffer, 256,
                           platform::FormatW(u"%s\\..\\mivoraupdate.ini", folder.c_str()).c_str());
  return buffer;
}

}  // namespace

MainApp& MainApp::Instance() {
  static MainApp app;
  return app;
}

MainApp::MainApp() { Gdiplus::GdiplusStartup(&gdiplusToken, &gdiplusInput, nullptr); }

MainApp::~MainApp() { Gdiplus::GdiplusShutdown(gdiplusToken); }

std::u16string MainApp::GetVersion() const { return ReadUpdateSetting(u"Version"); }
std::u16string MainApp::GetSubVersion() const { return ReadUpdateSetting(u"SubVersion"); }

void MainApp::StartTimer() {}
