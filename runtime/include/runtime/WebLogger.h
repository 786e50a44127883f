#pragma once
// The IM client's second log file, for the script logs of its web pages.
// Same form as FileLogger's file (UTF-16LE after FF FE); the text is written
// as given, callers end it with "\n" themselves. Any thread.

#include <cstdio>
#include <mutex>
#include <string>

#include "runtime/Singleton.h"

class WebLogger : public CSingleton<WebLogger> {
 public:
  WebLogger() = default;
  WebLogger(const WebLogger&) = delete;
  WebLogger& operator=(const WebLogger&) = delete;
  virtual ~WebLogger();

  virtual void Write(const std::u16string& text);
  bool Open(const std::u16string& path);

 private:
  std::mutex m_lock;
  std::FILE* m_file = nullptr;  // guarded by m_lock
};

// Worker threads may still log while the process exits.
template <>
struct SingletonOutlivesExit<WebLogger> {
  static constexpr bool value = true;
};
extern template class CSingleton<WebLogger>;
