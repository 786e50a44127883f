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

extern template class CSingleton<TraceLogger>;
