#pragma once
// The script engine of one page load: a QJSEngine with fresh globals, the
// bound native functions as globals (kept in step with jsBindFunction), and a
// few harmless stand-ins ordinary pages expect: `window` (the global object),
// a read-only `location` with the page address, `console.log`/`info`/`warn`/
// `error` and `alert`, which write to the trace logger.
//
// Scripts reach nothing but these: the engine has no file, network or
// process access. A script that keeps running longer than the time limit,
// not counting time inside bound functions, is stopped, so a page cannot
// hang the window.
//
// User-interface thread only. Holders keep it in a shared_ptr and take a copy
// before running anything, so a script that makes the view drop the engine
// (a new load, the view destroyed) finishes first.

#include <QString>
#include <chrono>
#include <memory>

namespace DuiLib::webview {

class PageScript {
 public:
  explicit PageScript(const QString& pageUrl);
  PageScript(const PageScript&) = delete;
  PageScript& operator=(const PageScript&) = delete;
  ~PageScript();

  // Runs `code` as a script of the page. False, with a trace line naming
  // `source`, on a syntax error, an uncaught exception or a stopped script.
  // `result` gets the value as text (empty for undefined and null).
  bool Evaluate(const QString& code, const QString& source, QString* result = nullptr);

  // Runs an onclick text as the body of a function; `cancelled` tells whether
  // it returned false. False when the handler failed.
  bool RunHandler(const QString& code, bool* cancelled);

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

// Longest a script may run without returning; 5 s unless changed for a test.
void SetScriptTimeLimitForTesting(std::chrono::milliseconds limit);

}  // namespace DuiLib::webview
