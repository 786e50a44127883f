#pragma once
// The console logger: lines go to standard output as UTF-8 once a layout is
// attached and Init() has succeeded.

#include "runtime/BaseLogger.h"
#include "runtime/Singleton.h"

class ConsoleLogger : public BaseLogger, public CSingleton<ConsoleLogger> {
 public:
  ConsoleLogger() = default;

  // True when standard output can take lines.
  bool Init();
  void Write(const std::u16string& line) override;
  bool IsReady() override;

 private:
  bool m_consoleReady = false;  // guarded by Lock()
};

// Worker threads may still log while the process exits.
template <>
struct SingletonOutlivesExit<ConsoleLogger> {
  static constexpr bool value = true;
};
extern template class CSingleton<ConsoleLogger>;
