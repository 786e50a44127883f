#pragma once
// The base of the process's loggers. Every line has one layout: a level tag
// "[INFO]"/"[WARN]"/"[ERRO]", then as the attached LogLayout asks the local
// time "[%Y-%m-%d %H:%M:%S]", "[pid:%d]" and "[tid:%d]", then "[file:line]"
// for the located form, the message, and "\r\n". A logger writes nothing
// until a layout is attached.
//
// Any thread may log. Each logger holds its own lock while it builds and
// writes a line, so lines of one logger never interleave.

#include <cstdarg>
#include <cstdint>
#include <mutex>
#include <string>

struct LogLayout {
  enum : std::uint32_t { kTime = 2, kProcessId = 4, kThreadId = 8 };

  explicit LogLayout(std::uint32_t flags = 0xFFFFFFFFu, bool appendNewline = true)
      : flags(flags), appendNewline(appendNewline) {}

  std::uint32_t flags;
  bool appendNewline;
};

class BaseLogger {
 public:
  enum Level { kInfo = 0, kWarning = 1, kError = 2 };

  BaseLogger() = default;
  BaseLogger(const BaseLogger&) = delete;
  BaseLogger& operator=(const BaseLogger&) = delete;
  virtual ~BaseLogger();

  // printf style with the Windows rules (%s is wide text). Level 0, 1, 2;
  // other levels get no tag.
  virtual void Log(int level, const char16_t* format, ...);
  virtual void Log(int level, int line, const char16_t* file, const char16_t* format, ...);
  // One finished line; drops it unless IsReady().
  virtual void Write(const std::u16string& line) = 0;
  virtual bool IsReady() = 0;

  // Takes ownership; a layout attached before is deleted.
  void AttachLayout(LogLayout* layout);

 protected:
  bool HasLayout() const { return m_layout != nullptr; }
  // Held while a line is built and written; recursive so Write may check
  // IsReady under it.
  std::recursive_mutex& Lock() { return m_lock; }

 private:
  void LogV(int level, int line, const char16_t* file, const char16_t* format, va_list args);

  LogLayout* m_layout = nullptr;  // owned; guarded by m_lock
  std::recursive_mutex m_lock;
};
