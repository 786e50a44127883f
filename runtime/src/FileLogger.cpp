/*
 * Keeps one UTF-16 log file at a time: Open replaces the current one, Write drops lines while the
 * file or the layout is missing, and the destructor closes whatever is still open.
 */
#include "runtime/FileLogger.h"

#include "LogFile.h"

template class CSingleton<FileLogger>;

FileLogger::~FileLogger() {
  if (m_file) std::fclose(m_file);
}

bool FileLogger::Open(const std::u16string& path) {
  std::lock_guard<std::recursive_mutex> hold(Lock());
  if (m_file) std::fclose(m_file);
  m_file = runtime_detail::OpenUtf16LogFile(path);
  return m_file != nullptr;
}

bool FileLogger::IsReady() {
  std::lock_guard<std::recursive_mutex> hold(Lock());
  return HasLayout() && m_file;
}

void FileLogger::Write(const std::u16string& line) {
  std::lock_guard<std::recursive_mutex> hold(Lock());
  if (IsReady()) runtime_detail::WriteUtf16(m_file, line);
}
