/*
 * Writes lines to standard error as UTF-8 once HasLayout is true; Write re-enters the recursive
 * lock through IsReady.
 */
#include "runtime/TraceLogger.h"

#include <unistd.h>

#include "LogFile.h"

template class CSingleton<TraceLogger>;

bool TraceLogger::IsReady() {
  std::lock_guard<std::recursive_mutex> hold(Lock());
  return HasLayout();
}

void TraceLogger::Write(const std::u16string& line) {
  std::lock_guard<std::recursive_mutex> hold(Lock());
  if (IsReady()) runtime_detail::WriteUtf8(STDERR_FILENO, line);
}
