/*
 * Builds the argument a PC game is started with and the time-bound token that can go into it.
 * BuildLoginToken takes the time as a parameter, and NowSeconds supplies it from the system or
 * from a clock set by a test.
 */
#include "GameStart.h"

#include <ctime>

#include "fundra/CodeConversionEx.h"
#include "platform/Format.h"
#include "runtime/CodeConversion.h"
#include "utilon/CommonUtilsEx.h"

#ifndef LUDORIX_TOKEN_PREFIX
#define LUDORIX_TOKEN_PREFIX "tvgamelogin"
#endif
#ifndef LUDORIX_TOKEN_STEP
#define LUDORIX_TOKEN_STEP 300
#endif

namespace ludorix {

namespace {
std::int64_t (*g_clock)() = nullptr;
}  // namespace

std::int64_t NowSeconds() { return g_clock ? g_clock() : static_cast<std::int64_t>(std::time(nullptr)); }

void SetClockForTesting(std::int64_t (*now)()) { g_clock = now; }

std::u16string BuildStartArgument(int channelId, const std::u16string& version, const std::u16string& account,
                                  const std::u16string& token, bool autoLogin, bool needCommand) {
  const std::u16string query =
      !account.empty() && !token.empty() && autoLogin
          ? platform::FormatW(u"tvid=%d&version=%s&token=%s&code=%s", channelId, version.c_str(), account.c_str(),
                              token.c_str())
          : platform::FormatW(u"tvid=%d&version=%s", channelId, version.c_str());
  std::string narrow = CodeConversion::t2s(query);
  // Added after the conversion, so it is part of the Base64 text in the long and the short form
  // alike.
  if (needCommand) narrow += "&renovo=1";
  return u"p @" + CodeConversion::Base64Encode(narrow);
}

std::u16string BuildLoginToken(const std::u16string& passwordDigest, std::int64_t nowSeconds) {
  if (passwordDigest.empty()) return {};
  // sizeof counts the closing NUL, hence the minus one.
  static_assert(sizeof(LUDORIX_TOKEN_PREFIX) - 1 == 11, "the token prefix has 11 characters");
  const std::string text = CodeConversion::w2s(CodeConversion::s2w(LUDORIX_TOKEN_PREFIX) + passwordDigest);
  // Whole steps since 1970 form the key: with a step of 300, seconds 600 to 899 all give 2 and 900
  // gives 3. A token made at 899 thus shares its key for just that second.
  const auto key = static_cast<std::uint32_t>(nowSeconds / LUDORIX_TOKEN_STEP);
  return CodeConversion::s2w(CommonUtils::EncryptString(text.data(), text.size(), key));
}

}  // namespace ludorix
