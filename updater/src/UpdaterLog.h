#pragma once
// Log sites of the updater: the debugger logger, and the file logger with the
// source file and line. Formats follow the Windows printf rules (%s is wide).

#include "runtime/ConsoleLogger.h"
#include "runtime/FileLogger.h"
#include "runtime/TraceLogger.h"

#define UPD_FILE_ u"" __FILE__

// Debugger and file logger.
#define UPD_LOG(level, ...)                                                              \
  do {                                                                                  \
    TraceLogger::Instance().Log(level, __VA_ARGS__);                                    \
    FileLogger::Instance().Log(level, __LINE__, UPD_FILE_, __VA_ARGS__);                 \
  } while (0)
#define UPD_FILE_LOG(level, ...) FileLogger::Instance().Log(level, __LINE__, UPD_FILE_, __VA_ARGS__)
#define UPD_TRACE(level, ...) TraceLogger::Instance().Log(level, __VA_ARGS__)
#define UPD_CONSOLE(level, ...) ConsoleLogger::Instance().Log(level, __VA_ARGS__)
// Console and file logger (the update module's lines).
#define UPD_CF_LOG(level, ...)                                                           \
  do {                                                                                  \
    ConsoleLogger::Instance().Log(level, __VA_ARGS__);                                  \
    FileLogger::Instance().Log(level, __LINE__, UPD_FILE_, __VA_ARGS__);                 \
  } while (0)

constexpr int kLogInfo = BaseLogger::kInfo;
constexpr int kLogError = BaseLogger::kError;
