/*
 * Writes UTF-16 text to a log file under one mutex. Open closes the previous file first, so a
 * failed Open leaves none and text is dropped.
 */
#include "runtime/WebLogger.h"

#include "LogFile.h"

template class CSingleton<WebLogger>;

WebLogger::~WebLogger() {
  if (m_file) std::fclose(m_file);
}

bool WebLogger::Open(const std::u16string& path) {
  std::lock_guard<std::mutex> hold(m_lock);
  if (m_file) std::fclose(m_file);
  m_file = runtime_detail::OpenUtf16LogFile(path);
  return m_file != nullptr;
}

void WebLogger::Write(const std::u16string& text) {
  std::lock_guard<std::mutex> hold(m_lock);
  if (m_file) runtime_detail::WriteUtf16(m_file, text);
}
