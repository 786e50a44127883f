#pragma once
// The script bridge: global functions the client's own web pages (skin and
// bubble shop, web community, live rooms) call to reach the client. They are
// bound for every page, so each one first checks the calling page: only a
// page whose host is one of the configured web addresses may act; any other
// page gets false and a log line.
//
// User-interface thread: the web view calls the functions while it handles
// a page.

#include <string>

#include "uikit/WkeScript.h"

// Binds the bridge's functions; called after every successful login.
void BindScriptFunctions();

namespace jsfunc {

// Whether a page at `url` may use the bridge: http or https on the host of
// one of the configured addresses (web community, live, live room, skin and
// bubble shop).
bool IsTrustedPage(const std::u16string& url);

// The host of an http or https address, in lower case; empty for anything else.
std::u16string HostOf(const std::u16string& url);

// An emotion package name that names one file: no separator, no "..".
bool IsPlainFileName(const std::u16string& name);

}  // namespace jsfunc
