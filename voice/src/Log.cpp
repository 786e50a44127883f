/*
 * Writes printf-style messages to the chosen outputs. SetFlags and SetFile decide between them
 * when the file is opened, which takes both kFile and a name. Print filters by level, puts a date
 * line ahead of the first message of a new second, and hands the text to Write, which flushes the
 * file each time.
 */
#include "Log.h"

#include <cstdarg>
#include <ctime>

Log::Log(int flags, int level, const char* fileName, bool append) : m_level(level) {
  // m_flags is still 0 here, so this only stores the name and SetFlags opens the file.
  if (fileName) SetFile(fileName, append);
  SetFlags(flags);
}

Log::~Log() { CloseFile(); }

void Log::CloseFile() {
  if (m_file) std::fclose(m_file);
  m_file = nullptr;
}

void Log::SetFlags(int flags) {
  m_flags = flags;
  m_toDebugger = (flags & kDebugger) != 0;
  if (!(flags & kFile)) {
    CloseFile();
    m_toFile = false;
  } else if (!m_toFile) {
    OpenFile();
  }
  m_toConsole = (flags & kConsole) != 0;
}

void Log::SetFile(const char* name, bool append) {
  if (!name) return;
  CloseFile();
  m_toFile = false;
  m_name = name;
  m_append = append;
  if (m_flags & kFile) OpenFile();
}

void Log::OpenFile() {
  if (m_name.empty()) {
    // Set before Print so that the failure has an output to show on.
    m_toDebugger = true;
    m_toFile = false;
    Print(0, "Error opening log file\n");
    return;
  }
  m_toFile = true;
  // A fresh log keeps one earlier file as .bak, replacing the older one.
  if (!m_append) {
    const std::string bak = m_name + ".bak";
    std::remove(bak.c_str());
    std::rename(m_name.c_str(), bak.c_str());
  }
  m_file = std::fopen(m_name.c_str(), m_append ? "ab" : "wb");
  if (!m_file) {
    m_toDebugger = true;
    m_toFile = false;
    Print(0, "Error opening log file %s\n", m_name.c_str());
  }
}

void Log::Write(const char* text) {
  if (m_toDebugger) std::fputs(text, stderr);
  if (m_toConsole) std::fputs(text, stdout);
  if (m_toFile && m_file) {
    std::fputs(text, m_file);
    std::fflush(m_file);
  }
}

void Log::Print(int level, const char* format, ...) {
  if (level > m_level) return;
  const std::time_t now = std::time(nullptr);
  if (static_cast<int64_t>(now) != m_lastSecond) {
    m_lastSecond = now;
    char stamp[32];
    struct tm local;
    localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "%a %b %d %H:%M:%S %Y", &local);
    std::string line(stamp);
    line.resize(24, ' ');
    line += "\r\n";
    Write(line.c_str());
  }
  // Longer messages are cut to 1022 characters plus the terminator.
  char buffer[1023];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  Write(buffer);
}
