#pragma once
// The log file: UTF-16LE after a byte-order mark, flushed after every line.
// Programs keep it in the folder "UPLog" beside them; the name is theirs.

#include <cstdio>
#include <string>

#include "runtime/BaseLogger.h"
#include "runtime/Singleton.h"

class FileLogger : public BaseLogger, public CSingleton<FileLogger> {
 public:
  FileLogger() = default;
  ~FileLogger() override;

  // Closes a file that is open, then empties or creates `path` (and its
  // folder) and writes FF FE. The file stays open until the process ends.
  bool Open(const std::u16string& path);
  void Write(const std::u16string& line) override;
  bool IsReady() override;

 private:
  std::FILE* m_file = nullptr;  // guarded by Lock()
};

// Worker threads may still log while the process exits.
template <>
struct SingletonOutlivesExit<FileLogger> {
  static constexpr bool value = true;
};
extern template class CSingleton<FileLogger>;
