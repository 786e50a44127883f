#pragma once
// Log sites of the IM client: the debugger logger and the file logger with
// the source file and line. Formats follow the Windows printf rules (%s is wide).

#include "runtime/FileLogger.h"
#include "runtime/TraceLogger.h"

#define PLX_FILE_ u"" __FILE__

#define PLX_LOG(level, ...)                                               \
  do {                                                                    \
    TraceLogger::Instance().Log(level, __VA_ARGS__);                      \
    FileLogger::Instance().Log(level, __LINE__, PLX_FILE_, __VA_ARGS__);  \
  } while (0)
#define PLX_FILE_LOG(level, ...) FileLogger::Instance().Log(level, __LINE__, PLX_FILE_, __VA_ARGS__)
#define PLX_TRACE(level, ...) TraceLogger::Instance().Log(level, __VA_ARGS__)
