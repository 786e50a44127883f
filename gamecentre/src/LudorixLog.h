#pragma once
// Log sites of the game centre: the debugger logger, and the file logger with
// the source file and line. Formats follow the Windows printf rules (%s is wide).

#include "runtime/FileLogger.h"
#include "runtime/TraceLogger.h"

#define LDX_FILE_ u"" __FILE__

#define LDX_LOG(level, ...)                                               \
  do {                                                                    \
    TraceLogger::Instance().Log(level, __VA_ARGS__);                      \
    FileLogger::Instance().Log(level, __LINE__, LDX_FILE_, __VA_ARGS__);  \
  } while (0)
#define LDX_FILE_LOG(level, ...) FileLogger::Instance().Log(level, __LINE__, LDX_FILE_, __VA_ARGS__)
#define LDX_TRACE(level, ...) TraceLogger::Instance().Log(level, __VA_ARGS__)

namespace ludorix {
constexpr int kLogInfo = BaseLogger::kInfo;
constexpr int kLogWarning = BaseLogger::kWarning;
constexpr int kLogError = BaseLogger::kError;
}  // namespace ludorix
