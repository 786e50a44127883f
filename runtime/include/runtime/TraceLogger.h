#pragma once
// The debugger logger. Linux has no debugger output channel, so lines go to
// standard error as UTF-8 once a layout is attached.

#include "runtime/BaseLogger.h"
#include "runtime/Singleton.h"

class TraceLogger : public BaseLogger, public CSingleton<TraceLogger> {
 public:
  TraceLogger() = default;

  void Write(const std::u16string& line) override;
  bool IsReady() override;
};

// Worker threads may still log while the process exits.
template <>
struct SingletonOutlivesExit<TraceLogger> {
  static constexpr bool value = true;
};
extern template class CSingleton<TraceLogger>;
