/*
 * Writes log lines as UTF-8 to standard output once Init has found that descriptor open and a
 * layout is attached; the lock must be recursive because Write calls IsReady while holding it.
 */
#include "runtime/ConsoleLogger.h"

#include <fcntl.h>
#include <unistd.h>

#include "LogFile.h"

template class CSingleton<ConsoleLogger>;

bool ConsoleLogger::Init() {
  std::lock_guard<std::recursive_mutex> hold(Lock());
  m_consoleReady = ::fcntl(STDOUT_FILENO, F_GETFL) != -1;
  return m_consoleReady;
}

bool ConsoleLogger::IsReady() {
  std::lock_guard<std::recursive_mutex> hold(Lock());
  return HasLayout() && m_consoleReady;
}

void ConsoleLogger::Write(const std::u16string& line) {
  std::lock_guard<std::recursive_mutex> hold(Lock());
  if (IsReady()) runtime_detail::WriteUtf8(STDOUT_FILENO, line);
}
