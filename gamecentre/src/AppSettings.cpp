/*
 * Loads the settings kept in app.ini and supplies the paths, registered messages and window
 * placement shared with other code. Paths are built from ProgramFolder, so a folder set for
 * testing moves the settings file and the other derived paths with it. Load reads its values
 * through two small helpers, replaces unusable periods and then checks the intranet marker file
 * against the expected digest. The test folder, the digest and the message ids live in
 * function-local statics, made on first use.
 */
#include "AppSettings.h"

#include <ctime>

#include "fundra/Md5.h"
#include "platform/FileSystem.h"
#include "platform/Format.h"
#include "platform/Message.h"
#include "platform/Profile.h"
#include "platform/Text.h"
#include "runtime/CodeConversion.h"
#include "runtime/CommonUtils.h"
#include "uikit/WinUser.h"

namespace ludorix {
namespace {

std::u16string& TestFolder() {
  static std::u16string folder;
  return folder;
}

// The build setting is only the starting value; SetIntranetDigestForTesting writes through the
// returned reference.
std::string& IntranetDigest() {
  static std::string digest = LUDORIX_INTRANET_DIGEST;
  return digest;
}

constexpr int kCentre = -999999;
constexpr int kScreenMargin = 10;

}  // namespace

const std::u16string& ProgramFolder() {
  return TestFolder().empty() ? CommonUtils::GetAppPath() : TestFolder();
}

void SetProgramFolderForTesting(const std::u16string& folder) { TestFolder() = folder; }

std::u16string JoinPath(const std::u16string& folder, const std::u16string& name) {
  return platform::Utf8ToWide(platform::NativePath(folder.empty() ? name : folder + u"/" + name));
}

std::u16string ProgramFile(const std::u16string& name) { return JoinPath(ProgramFolder(), name); }

std::u16string InstallRootFile(const std::u16string& name) { return JoinPath(ProgramFolder(), u"../" + name); }

// Cuts the folder text itself instead of adding "..": "D:/Ludo/bin" gives "D:/Ludo/Kindral.exe". A
// folder without a separator is used whole.
std::u16string LauncherPath() {
  const std::u16string& folder = ProgramFolder();
  const auto cut = folder.find_last_of(u"/\\");
  const std::u16string root = cut == std::u16string::npos ? folder : folder.substr(0, cut);
  return JoinPath(root, u"Kindral.exe");
}

const OPT_DES kOptionTable[] = {
    {u'n', u"none", 0, 1},  {u'a', u"auto", 0, 0},        {u'i', u"id", 1, 1},
    {u'p', u"path", 1, 1},  {u'c', u"cmd", 1, 1},         {u'h', u"hide", 0, 0},
    {u's', u"self", 0, 0},  {u'f', u"forceupdate", 0, 0}, {0, nullptr, 0, 0},
};

const RegisteredMessages& Messages() {
  static const RegisteredMessages messages{
      RegisterWindowMessageW(u"RefreshGamePage"), RegisterWindowMessageW(u"TaskbarCreated"),
      RegisterWindowMessageW(u"WebkitLoadUrlFinished"), RegisterWindowMessageW(u"RENOVO_MSG_ID")};
  return messages;
}

void FitWindowToScreen(int& x, int& y, int& width, int& height, int screenWidth, int screenHeight) {
  if (width > screenWidth) width = screenWidth;
  if (height > screenHeight) height = screenHeight;
  // The size is limited before this point, so centring works with the final size and cannot give a
  // negative position.
  if (x == kCentre && y == kCentre) {
    x = (screenWidth - width) / 2;
    y = (screenHeight - height) / 2;
  }
  if (x < 0) x = kScreenMargin;
  if (y < 0) y = kScreenMargin;
  // Pulls the rectangle back to leave the margin, or to 0 where there is no room for one: width
  // 995 at x 50 on a screen 1000 wide gives -5, then 0.
  if (x + width > screenWidth) {
    x = screenWidth - width - kScreenMargin;
    if (x < 0) x = 0;
  }
  if (y + height > screenHeight) {
    y = screenHeight - height - kScreenMargin;
    if (y < 0) y = 0;
  }
}

void FitWindowToScreen(int& x, int& y, int& width, int& height) {
  FitWindowToScreen(x, y, width, height, GetSystemMetrics(SM_CXFULLSCREEN), GetSystemMetrics(SM_CYFULLSCREEN));
}

std::u16string FormatStartTime() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return platform::FormatW(u"%d-%02d-%02d %02d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                           local.tm_hour, local.tm_min, local.tm_sec);
}

}  // namespace ludorix

namespace {

std::u16string ReadText(const char16_t* section, const char16_t* key, const std::u16string& file) {
  // A value longer than 255 characters is cut. A missing key reads as empty text, which ReadNumber
  // turns into 0.
  char16_t buffer[256] = {};
  GetPrivateProfileStringW(section, key, u"", buffer, 256, file.c_str());
  return buffer;
}

int ReadNumber(const char16_t* section, const char16_t* key, const std::u16string& file) {
  return _wtoi(ReadText(section, key, file).c_str());
}

}  // namespace

void AppSettings::SetIntranetDigestForTesting(const std::string& digest) { ludorix::IntranetDigest() = digest; }

bool AppSettings::Load() {
  if (loaded) return true;
  // Set before anything is read, so a missing file is not tried again on later calls.
  loaded = true;
  const std::u16string file = ludorix::ProgramFile(u"app.ini");
  skinPath = ReadText(u"Setting", u"SkinPath", file);
  statisticUrl = ReadText(u"Setting", u"StatisticUrl", file);
  netLogUrl = ReadText(u"Setting", u"NetLogUrl", file);
  gameListUrl = ReadText(u"Setting", u"GameListUrl", file);
  helpUrl = ReadText(u"Setting", u"HelpUrl", file);
  topPeriod = ReadNumber(u"Setting", u"TopPeriod", file);
  if (topPeriod < 1) topPeriod = 1500;
  bottomPeriod = ReadNumber(u"Setting", u"BottomPeriod", file);
  if (bottomPeriod < 1) bottomPeriod = 300;
  // Keeps topPeriod above bottomPeriod: 2000 for the bottom and 1500 for the top end with a top of
  // 3200.
  if (bottomPeriod >= topPeriod) topPeriod = bottomPeriod + 1200;
  // The 30000 replaces a missing key; unlike the periods, a stored 0 is kept.
  processTickTimeout = GetPrivateProfileIntW(u"Setting", u"ProcessTickTimeout", 30000, file.c_str());
  imPath = ReadText(u"Setting", u"ImPath", file);
  consoleLog = ReadNumber(u"Debug", u"ConsoleLog", file) != 0;
  fileLog = ReadNumber(u"Debug", u"FileLog", file) != 0;

  const std::u16string marker = ludorix::ProgramFile(u"intranet");
  if (PathFileExistsW(marker.c_str())) {
    const std::u16string digest = CMd5::FromFile(marker);
    intranet = !digest.empty() && CodeConversion::w2utf8(digest) == ludorix::IntranetDigest();
  }
  return true;
}
