#pragma once
// The argument a PC game is started with, and the short-lived login token in
// it. The token's prefix and time step are shared with the games: build
// settings, never constants here.

#include <cstdint>
#include <string>

namespace ludorix {

// "p @" and the Base64 of the narrow query: the long form
// "tvid=..&version=..&token=<account>&code=<token>" when account and token are
// both given and the game signs in by itself (autoLogin), else
// "tvid=..&version=..", with "&renovo=1" when the game needs it.
std::u16string BuildStartArgument(int channelId, const std::u16string& version, const std::u16string& account,
                                  const std::u16string& token, bool autoLogin, bool needCommand);

// The token of a password digest at a time: empty for no digest; equal within
// one time step.
std::u16string BuildLoginToken(const std::u16string& passwordDigest, std::int64_t nowSeconds);

// Seconds since 1970; tests set the clock (null: the system's).
std::int64_t NowSeconds();
void SetClockForTesting(std::int64_t (*now)());

}  // namespace ludorix
