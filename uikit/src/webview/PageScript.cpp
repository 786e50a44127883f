#include "webview/PageScript.h"

#include <QJSEngine>
#include <QJSValue>
#include <QObject>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "runtime/BaseLogger.h"
#include "webview/Bindings.h"

namespace DuiLib::webview {

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<std::int64_t> g_limitMs{5000};

// Interrupts an engine whose script has run past the time limit. The clock of
// an engine runs while the innermost thing it does is script: a call into a
// bound function pauses it, and a script run from inside that call (runJS in
// the same page) runs it again. A new budget starts with each outermost run.
class Watchdog {
 public:
  static Watchdog& Instance() {
    static Watchdog watchdog;
    return watchdog;
  }

  ~Watchdog() {
    {
      std::lock_guard<std::mutex> hold(m_lock);
      m_quit = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable()) m_thread.join();
  }

  // `script`: a script run starts, else a bound function is entered.
  void Push(QJSEngine* engine, bool script) {
    std::lock_guard<std::mutex> hold(m_lock);
    Watch& w = m_watches[engine];
    if (w.stack.empty()) {
      w.left = std::chrono::milliseconds(g_limitMs.load());
      w.fired = false;
    }
    const bool before = IsRunning(w);
    w.stack.push_back(script);
    Switch(w, before);
    if (!m_thread.joinable()) m_thread = std::thread([this] { Run(); });
    m_changed.notify_all();
  }

  // Ends what the matching Push started; true when the engine was stopped.
  bool Pop(QJSEngine* engine) {
    std::lock_guard<std::mutex> hold(m_lock);
    auto it = m_watches.find(engine);
    if (it == m_watches.end()) return false;
    Watch& w = it->second;
    const bool before = IsRunning(w);
    w.stack.pop_back();
    Switch(w, before);
    const bool fired = w.fired;
    if (w.stack.empty()) {
      // Under the lock, so the thread cannot stop the engine's next run.
      if (fired) engine->setInterrupted(false);
      m_watches.erase(it);
    }
    m_changed.notify_all();
    return fired;
  }

 private:
  struct Watch {
    std::vector<bool> stack;  // true: script, false: a bound function
    std::chrono::nanoseconds left{0};
    Clock::time_point since;     // when the clock last started
    Clock::time_point deadline;  // while running
    bool fired = false;
  };

  static bool IsRunning(const Watch& w) { return !w.stack.empty() && w.stack.back(); }

  static void Switch(Watch& w, bool before) {
    const bool after = IsRunning(w);
    const Clock::time_point now = Clock::now();
    if (before && !after) w.left -= now - w.since;
    if (!before && after) {
      w.since = now;
      w.deadline = now + w.left;
    }
  }

  void Run() {
    std::unique_lock<std::mutex> hold(m_lock);
    while (!m_quit) {
      Clock::time_point next = Clock::time_point::max();
      const Clock::time_point now = Clock::now();
      for (auto& [engine, w] : m_watches) {
        if (!IsRunning(w) || w.fired) continue;
        if (w.deadline <= now) {
          engine->setInterrupted(true);  // thread-safe by contract
          w.fired = true;
        } else if (w.deadline < next) {
          next = w.deadline;
        }
      }
      if (next == Clock::time_point::max())
        m_changed.wait(hold);
      else
        m_changed.wait_until(hold, next);
    }
  }

  std::mutex m_lock;
  std::condition_variable m_changed;
  std::map<QJSEngine*, Watch> m_watches;  // guarded by m_lock
  bool m_quit = false;                    // guarded by m_lock
  std::thread m_thread;                   // started by the first Push
};

class WatchScope {
 public:
  WatchScope(QJSEngine* engine, bool script) : m_engine(engine) { Watchdog::Instance().Push(engine, script); }
  WatchScope(const WatchScope&) = delete;
  WatchScope& operator=(const WatchScope&) = delete;
  ~WatchScope() { End(); }
  // True when the engine was stopped.
  bool End() {
    if (!m_engine) return false;
    const bool fired = Watchdog::Instance().Pop(m_engine);
    m_engine = nullptr;
    return fired;
  }

 private:
  QJSEngine* m_engine;
};

// What the page's bound globals and console call. Reachable only through the
// closures the prelude makes, never as a global.
class ScriptBridge : public QObject {
  Q_OBJECT

 public:
  ScriptBridge(QJSEngine* engine, const QString& pageUrl) : m_engine(engine), m_pageUrl(pageUrl) {}

  Q_INVOKABLE QJSValue invoke(const QString& name, const QJSValue& args) {
    Binding binding;
    if (!FindBinding(name, &binding)) return QJSValue();  // unbound since the page took it
    WatchScope paused(m_engine, false);
    return CallNative(name, binding.fn, args, m_pageUrl);
  }

  Q_INVOKABLE void log(int level, const QString& text) { TraceLine(level, u"web page: "_qs + text); }

 private:
  QJSEngine* m_engine;
  QString m_pageUrl;
};

// Sets up the stand-ins and returns the maker of bound globals.
const char16_t kPrelude[] = uR"JS((function (bridge, global, href) {
  function text(args) { return Array.prototype.map.call(args, String).join(' '); }
  function writer(level) { return function () { bridge.log(level, text(arguments)); }; }
  global.window = global;
  Object.defineProperty(global, 'location', {
    value: Object.freeze({ href: href, toString: function () { return href; } }), enumerable: true });
  global.console = { log: writer(0), info: writer(0), debug: writer(0), warn: writer(1), error: writer(2) };
  global.alert = function (message) { bridge.log(0, 'alert: ' + String(message)); };
  return function (name, argCount) {
    var f = function () { return bridge.invoke(name, Array.prototype.slice.call(arguments)); };
    Object.defineProperty(f, 'length', { value: argCount });
    Object.defineProperty(f, 'name', { value: name });
    return f;
  };
}))JS";

}  // namespace

struct PageScript::Impl {
  // Declared first so it outlives the engine that wraps it.
  ScriptBridge bridge;
  QJSEngine engine;
  QJSValue makeFunction;
  struct Installed {
    unsigned int argCount;
    QJSValue fn;
  };
  std::map<QString, Installed> installed;  // bound globals set in this engine
  std::uint64_t generation = 0;            // of the bindings last applied

  explicit Impl(const QString& pageUrl) : bridge(&engine, pageUrl) {
    QJSEngine::setObjectOwnership(&bridge, QJSEngine::CppOwnership);
    const QJSValue prelude = engine.evaluate(QString::fromUtf16(kPrelude), u"prelude"_qs);
    makeFunction = prelude.call({engine.newQObject(&bridge), engine.globalObject(), QJSValue(pageUrl)});
  }

  // Brings the engine's bound globals in step with jsBindFunction. A global
  // the page has replaced with its own is left alone on removal.
  void Sync() {
    if (BindingGeneration() == generation) return;
    const std::map<QString, Binding> bindings = BindingsSnapshot(&generation);
    QJSValue global = engine.globalObject();
    for (auto it = installed.begin(); it != installed.end();) {
      auto bound = bindings.find(it->first);
      if (bound != bindings.end() && bound->second.argCount == it->second.argCount) {
        ++it;
        continue;
      }
      if (global.property(it->first).strictlyEquals(it->second.fn)) global.deleteProperty(it->first);
      it = installed.erase(it);
    }
    for (const auto& [name, binding] : bindings) {
      if (installed.count(name)) continue;
      QJSValue fn = makeFunction.call({QJSValue(name), QJSValue(binding.argCount)});
      global.setProperty(name, fn);
      installed.emplace(name, Installed{binding.argCount, fn});
    }
  }

  std::optional<QJSValue> Run(const QString& code, const QString& source) {
    Sync();
    QStringList trace;
    WatchScope watch(&engine, true);
    const QJSValue value = engine.evaluate(code, source, 1, &trace);
    if (watch.End()) {
      TraceLine(BaseLogger::kError, u"web page script stopped after "_qs + QString::number(g_limitMs.load()) +
                                        u" ms: "_qs + source);
      return std::nullopt;
    }
    if (!trace.isEmpty()) {
      TraceLine(BaseLogger::kWarning,
                u"web page script error in "_qs + source + u": "_qs + value.toString() + u" at "_qs + trace.first());
      return std::nullopt;
    }
    return value;
  }
};

PageScript::PageScript(const QString& pageUrl) : m_impl(std::make_unique<Impl>(pageUrl)) {}

PageScript::~PageScript() = default;

bool PageScript::Evaluate(const QString& code, const QString& source, QString* result) {
  const std::optional<QJSValue> value = m_impl->Run(code, source);
  if (!value) return false;
  if (result) *result = value->isUndefined() || value->isNull() ? QString() : value->toString();
  return true;
}

bool PageScript::RunHandler(const QString& code, bool* cancelled) {
  // A new line before the closing brace, so a trailing // comment cannot
  // swallow it.
  const std::optional<QJSValue> value = m_impl->Run(u"(function () {\n"_qs + code + u"\n}).call(this)"_qs,
                                                    u"onclick"_qs);
  if (!value) return false;
  if (cancelled) *cancelled = value->isBool() && !value->toBool();
  return true;
}

void SetScriptTimeLimitForTesting(std::chrono::milliseconds limit) { g_limitMs = limit.count(); }

}  // namespace DuiLib::webview

#include "PageScript.moc"
