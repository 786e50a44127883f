#pragma once
// The voice engine's own log: narrow text to the debugger (standard error here), the console and a file.
// Takes no lock; one owner uses it.

#include <cstdint>
#include <cstdio>
#include <string>

class Log {
 public:
  enum Flags { kDebugger = 1, kFile = 2, kConsole = 4 };

  Log(int flags, int level, const char* fileName, bool append);
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;
  virtual ~Log();

  void SetFile(const char* name, bool append);
  void SetFlags(int flags);
  void Print(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));

 private:
  void OpenFile();
  void CloseFile();
  void Write(const char* text);

  bool m_toFile = false;
  bool m_toDebugger = false;
  bool m_toConsole = false;
  int m_level;
  int m_flags = 0;
  std::FILE* m_file = nullptr;
  std::string m_name;  // empty: none
  bool m_append = false;
  int64_t m_lastSecond = -1;
};
