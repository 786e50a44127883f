#pragma once
// Log sites of the game library write each line to the debugger logger and,
// with source file and line, to the file logger.

#include "runtime/FileLogger.h"
#include "runtime/TraceLogger.h"

#define GAMES_LOG(level, format, ...)                                                          \
  do {                                                                                         \
    CSingleton<TraceLogger>::Instance().Log((level), format __VA_OPT__(, ) __VA_ARGS__);       \
    CSingleton<FileLogger>::Instance().Log((level), __LINE__, u"" __FILE__,                    \
                                           format __VA_OPT__(, ) __VA_ARGS__);                 \
  } while (0)
