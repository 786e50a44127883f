/*
 * Both Log overloads funnel into LogV, which builds one complete line and hands it to the virtual
 * Write in a single call. The recursive lock is held from the readiness check through Write, so
 * lines from different threads do not mix and the layout cannot be replaced halfway. Until IsReady
 * agrees and a layout is attached, messages are dropped, not kept for later.
 */
#include "runtime/BaseLogger.h"

#include <ctime>

#include "platform/Format.h"
#include "platform/Process.h"

namespace {

std::u16string Ascii(const std::string& text) { return std::u16string(text.begin(), text.end()); }

std::u16string LocalTimeStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local {};
  if (!localtime_r(&now, &local)) return {};
  char text[64];
  if (std::strftime(text, sizeof text, "[%Y-%m-%d %H:%M:%S]", &local) == 0) return {};
  return Ascii(text);
}

}  // namespace

BaseLogger::~BaseLogger() { delete m_layout; }

void BaseLogger::AttachLayout(LogLayout* layout) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  // Attaching the current layout again must stop here, or the delete below would free the object
  // that stays in use. The logger owns whatever is attached.
  if (layout == m_layout) return;
  delete m_layout;
  m_layout = layout;
}

void BaseLogger::Log(int level, const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  LogV(level, -1, nullptr, format, args);
  va_end(args);
}

void BaseLogger::Log(int level, int line, const char16_t* file, const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  LogV(level, line, file ? file : u"", format, args);
  va_end(args);
}

void BaseLogger::LogV(int level, int line, const char16_t* file, const char16_t* format, va_list args) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  if (!IsReady() || !m_layout) return;
  static const char16_t* const kTags[] = {u"[INFO]", u"[WARN]", u"[ERRO]"};
  std::u16string text;
  if (level >= 0 && level <= 2) text += kTags[level];
  if (m_layout->flags & LogLayout::kTime) text += LocalTimeStamp();
  if (m_layout->flags & LogLayout::kProcessId) text += u"[pid:" + Ascii(std::to_string(GetCurrentProcessId())) + u"]";
  if (m_layout->flags & LogLayout::kThreadId)
    text += u"[tid:" + Ascii(std::to_string(GetCurrentThreadId())) + u"]";
  if (file) text += u"[" + std::u16string(file) + u":" + Ascii(std::to_string(line)) + u"]";
  if (format) text += platform::FormatVW(format, args);
  if (m_layout->appendNewline) text += u"\r\n";
  Write(text);
}
