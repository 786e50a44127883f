// BaseLogger and the four loggers of the process.
#include "runtime/BaseLogger.h"

#include <fcntl.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>

#include "platform/FileSystem.h"
#include "platform/Format.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "runtime/ConsoleLogger.h"
#include "runtime/FileLogger.h"
#include "runtime/TraceLogger.h"
#include "runtime/WebLogger.h"
#include "LogFile.h"

template class CSingleton<ConsoleLogger>;
template class CSingleton<TraceLogger>;
template class CSingleton<FileLogger>;
template class CSingleton<WebLogger>;

namespace runtime_detail {

std::FILE* OpenUtf16LogFile(const std::u16string& path) {
  const std::filesystem::path native(platform::NativePath(path));
  std::error_code ec;
  // A bare file name has no parent, so there is no folder to create for it.
  if (native.has_parent_path()) std::filesystem::create_directories(native.parent_path(), ec);
  // The "e" closes the descriptor on exec, so programs started by this process do not inherit the
  // log file.
  std::FILE* file = std::fopen(native.c_str(), "wbe");
  if (!file) return nullptr;
  static const unsigned char kBom[] = {0xFF, 0xFE};
  std::fwrite(kBom, 1, sizeof kBom, file);
  std::fflush(file);
  return file;
}

void WriteUtf16(std::FILE* file, const std::u16string& text) {
  std::string bytes;
  bytes.reserve(text.size() * 2);
  for (char16_t c : text) {
    // Low byte first, whatever the machine's own order: 0x4E2D is written as 2D 4E.
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  // Hands the line to the system at once, so it is not lost in the buffer if the process crashes.
  std::fflush(file);
}

}  // namespace runtime_detail

namespace {

// Widens each byte as it stands, which is right only for ASCII. The text must not be null.
std::u16string Ascii(const char* text) {
  std::u16string out;
  for (; *text; ++text) out.push_back(static_cast<unsigned char>(*text));
  return out;
}

// Gives an empty string when the local time cannot be had; the log line then goes out without a
// stamp.
std::u16string LocalTimeStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local {};
  if (!localtime_r(&now, &local)) return {};
  char text[64];
  if (std::strftime(text, sizeof text, "[%Y-%m-%d %H:%M:%S]", &local) == 0) return {};
  return Ascii(text);
}

void WriteUtf8(int fd, const std::u16string& line) {
  const std::string bytes = platform::WideToUtf8(line);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return;  // a failed write is not reported
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

// ---- BaseLogger ----

BaseLogger::~BaseLogger() { delete m_layout; }

// Takes ownership of the layout and frees the one before. Attaching the current layout again must
// do nothing, or it would be deleted while still in use. Null detaches the layout, after which
// LogV drops its lines.
void BaseLogger::AttachLayout(LogLayout* layout) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  if (layout == m_layout) return;
  delete m_layout;
  m_layout = layout;
}

void BaseLogger::Log(int level, const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  // The null file tells LogV to leave out the location part.
  LogV(level, -1, nullptr, format, args);
  va_end(args);
}

void BaseLogger::Log(int level, int line, const char16_t* file, const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  // A null file becomes an empty name here, because LogV would otherwise drop the location: line
  // number 12 then shows as "[:12]".
  LogV(level, line, file ? file : u"", format, args);
  va_end(args);
}

// Builds the whole line and passes it to the logger's own Write. The lock is held throughout, so
// lines of several threads do not mix and the layout cannot be replaced halfway. Flags choose the
// prefix parts, but their order is fixed: level 1 with process id and location starts
// "[WARN][pid:7][a.cpp:12]".
void BaseLogger::LogV(int level, int line, const char16_t* file, const char16_t* format, va_list args) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  // Comes before any formatting, so a logger that is not ready does no work on the text.
  if (!IsReady() || !m_layout) return;
  static const char16_t* const kTags[] = {u"[INFO]", u"[WARN]", u"[ERRO]"};
  std::u16string text;
  // Any other level is logged without a tag; the test also keeps the index inside kTags.
  if (level >= 0 && level <= 2) text += kTags[level];
  if (m_layout->flags & LogLayout::kTime) text += LocalTimeStamp();
  if (m_layout->flags & LogLayout::kProcessId) text += u"[pid:" + Ascii(std::to_string(GetCurrentProcessId()).c_str()) + u"]";
  if (m_layout->flags & LogLayout::kThreadId)
    text += u"[tid:" + Ascii(std::to_string(GetCurrentThreadId()).c_str()) + u"]";
  if (file) text += u"[" + std::u16string(file) + u":" + Ascii(std::to_string(line).c_str()) + u"]";
  if (format) text += platform::FormatVW(format, args);
  if (m_layout->appendNewline) text += u"\r\n";
  Write(text);
}

// ---- ConsoleLogger ----

bool ConsoleLogger::Init() {
  std::lock_guard<std::recursive_mutex> hold(Lock());
  // F_GETFL fails on a closed descriptor, so this accepts a terminal, a file or a pipe alike.
  m_consoleReady = ::fcntl(STDOUT_FILENO, F_GETFL) != -1;
  return m_consoleReady;
}

bool ConsoleLogger::IsReady() {
  std::lock_guard<std::recursive_mutex> hold(Lock());
  return HasLayout() && m_consoleReady;
}

void ConsoleLogger::Write(const std::u16string& line) {
  std::lock_guard<std::recursive_mutex> hold(Lock());
  if (IsReady()) WriteUtf8(STDOUT_FILENO, line);
}

// ---- TraceLogger ----

bool TraceLogger::IsReady() {
  std::lock_guard<std::recursive_mutex> hold(Lock());
  // There is no stream to open or probe first: standard error is used as soon as a layout is
  // attached.
  return HasLayout();
}

void TraceLogger::Write(const std::u16string& line) {
  std::lock_guard<std::recursive_mutex> hold(Lock());
  if (IsReady()) WriteUtf8(STDERR_FILENO, line);
}

// ---- FileLogger ----

FileLogger::~FileLogger() {
  if (m_file) std::fclose(m_file);
}

bool FileLogger::Open(const std::u16string& path) {
  std::lock_guard<std::recursive_mutex> hold(Lock());
  if (m_file) std::fclose(m_file);
  // Opening empties an existing file. On failure m_file is null, so IsReady turns false and later
  // lines are dropped.
  m_file = runtime_detail::OpenUtf16LogFile(path);
  return m_file != nullptr;
}

bool FileLogger::IsReady() {
  std::lock_guard<std::recursive_mutex> hold(Lock());
  return HasLayout() && m_file;
}

void FileLogger::Write(const std::u16string& line) {
  std::lock_guard<std::recursive_mutex> hold(Lock());
  if (IsReady()) runtime_detail::WriteUtf16(m_file, line);
}

// ---- WebLogger ----

WebLogger::~WebLogger() {
  if (m_file) std::fclose(m_file);
}

// This lock is a plain mutex, which a thread must not take twice, so a method holding it must not
// call another one that locks it.
bool WebLogger::Open(const std::u16string& path) {
  std::lock_guard<std::mutex> hold(m_lock);
  if (m_file) std::fclose(m_file);
  m_file = runtime_detail::OpenUtf16LogFile(path);
  return m_file != nullptr;
}

// Writes the text as given, with no prefix or line end added, and does nothing while no file is
// open.
void WebLogger::Write(const std::u16string& text) {
  std::lock_guard<std::mutex> hold(m_lock);
  if (m_file) runtime_detail::WriteUtf16(m_file, text);
}
