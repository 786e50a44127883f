#pragma once
// Logging helpers of the HTTP layer (not exported).

#include <string>

#include "runtime/ConsoleLogger.h"
#include "runtime/FileLogger.h"
#include "runtime/TraceLogger.h"

// One located line to one logger: HTTP_LOG(FileLogger, 0, u"text %d", n).
#define HTTP_LOG(logger, level, ...) logger::Instance().Log((level), __LINE__, u"" __FILE__, __VA_ARGS__)

namespace http_detail {

// The address as it may be logged: a user name or password in it and the
// values of its query parameters (tokens, keys, signatures) are masked, the
// fragment dropped.
std::u16string LoggableUrl(const std::u16string& url);

}  // namespace http_detail
