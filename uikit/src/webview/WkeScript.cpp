/*
 * Lets native functions be called from page scripts and gives them the js* calls to read arguments
 * and make results. jsBindFunction fills a table guarded by a lock and raises a generation number,
 * by which script engines notice that their copy is out of date. CallNative builds the state of
 * one call, puts the arguments first in its value list, runs the function and turns the returned
 * handle back into a script value. Handles to stored values, and texts handed out, are good only
 * during that call.
 */
#include "uikit/WkeScript.h"

#include <QJSValue>
#include <QString>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/TraceLogger.h"
#include "webview/Bindings.h"

// One call of a bound function: its arguments, then the values it made.
struct JsExecStateData {
  std::uint32_t serial = 0;  // tells this call's handles from other calls'
  int argCount = 0;
  std::vector<QJSValue> values;
  // A deque, because adding to its end does not move the texts already there; pointers given out
  // earlier in the call stay good.
  std::deque<QByteArray> utf8;      // texts handed out by jsToString
  std::deque<std::u16string> wide;  // texts handed out by jsToStringW
  std::u16string pageUrl;           // of the page that made the call
  QByteArray pageUrlUtf8;
};

namespace {

// A handle: kind in bits 56..63, the call's serial in bits 32..55 and the
// payload (a boolean, or an index into the call's values) in bits 0..31.
enum Kind : std::uint64_t { kUndefined = 0, kNull = 1, kBoolean = 2, kNumber = 3, kString = 4, kObject = 5 };
constexpr int kKindShift = 56;
constexpr int kSerialShift = 32;
constexpr std::uint32_t kSerialMask = 0xFFFFFF;

// A string (kind 4) at index 2 in the call with serial 7 gives 0x0400000700000002. Undefined is
// plain 0, so a zero handle needs no call behind it.
jsValue MakeHandle(Kind kind, std::uint32_t serial, std::uint32_t payload) {
  return static_cast<jsValue>((static_cast<std::uint64_t>(kind) << kKindShift) |
                              (static_cast<std::uint64_t>(serial & kSerialMask) << kSerialShift) | payload);
}
Kind KindOf(jsValue v) { return static_cast<Kind>(static_cast<std::uint64_t>(v) >> kKindShift); }
std::uint32_t SerialOf(jsValue v) {
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(v) >> kSerialShift) & kSerialMask;
}
std::uint32_t PayloadOf(jsValue v) { return static_cast<std::uint32_t>(static_cast<std::uint64_t>(v)); }

// Whatever is none of the simple kinds, such as an array or a function, counts as an object.
Kind KindOfValue(const QJSValue& value) {
  if (value.isUndefined()) return kUndefined;
  if (value.isNull()) return kNull;
  if (value.isBool()) return kBoolean;
  return value.isNumber() ? kNumber : value.isString() ? kString : kObject;
}

// The handle of `value`, which sits at `index` of the call's values unless it
// fits in the handle itself.
jsValue HandleOf(jsExecState es, const QJSValue& value, size_t index) {
  switch (const Kind kind = KindOfValue(value)) {
    case kUndefined: return 0;
    case kNull: return MakeHandle(kNull, 0, 0);
    // Null and booleans carry serial 0 because the handle holds the whole value; Resolve reads
    // them without looking at the call.
    case kBoolean: return MakeHandle(kBoolean, 0, value.toBool() ? 1 : 0);
    default: return MakeHandle(kind, es->serial, static_cast<std::uint32_t>(index));
  }
}

// Values are appended behind the arguments and referred to by index, so growth of the list does
// not upset older handles.
jsValue Store(jsExecState es, const QJSValue& value) {
  if (!es) return 0;
  es->values.push_back(value);
  return HandleOf(es, value, es->values.size() - 1);
}

QJSValue Resolve(jsExecState es, jsValue v) {
  switch (KindOf(v)) {
    case kNull: return QJSValue(QJSValue::NullValue);
    case kBoolean: return QJSValue(PayloadOf(v) != 0);
    case kNumber:
    case kString:
    case kObject:
      // A handle kept from another call has a different serial and gives undefined instead of
      // whatever sits at that index now. The serial is masked because a handle has room for only
      // its low 24 bits.
      if (es && SerialOf(v) == (es->serial & kSerialMask) && PayloadOf(v) < es->values.size())
        return es->values[PayloadOf(v)];
      return QJSValue();
    default: return QJSValue();
  }
}

std::mutex g_lock;
std::map<QString, DuiLib::webview::Binding> g_bindings;  // guarded by g_lock
// Starts at 1 while an engine starts at 0, so an engine's first Sync always takes the bindings.
std::uint64_t g_generation = 1;                         // guarded by g_lock
std::uint32_t g_callSerial = 0;                         // user-interface thread only

}  // namespace

namespace DuiLib::webview {

std::uint64_t BindingGeneration() {
  std::lock_guard<std::mutex> hold(g_lock);
  return g_generation;
}

std::map<QString, Binding> BindingsSnapshot(std::uint64_t* generation) {
  // Number and table are read under one lock, so the number belongs to exactly this copy.
  std::lock_guard<std::mutex> hold(g_lock);
  if (generation) *generation = g_generation;
  return g_bindings;
}

// Hands out a copy, so the function can run after the lock is released and may itself call
// jsBindFunction, which takes the same lock.
bool FindBinding(const QString& name, Binding* out) {
  std::lock_guard<std::mutex> hold(g_lock);
  auto it = g_bindings.find(name);
  if (it == g_bindings.end()) return false;
  *out = it->second;
  return true;
}

QJSValue CallNative(const QString& name, jsNativeFunction fn, const QJSValue& args, const QString& pageUrl) {
  JsExecStateData state;
  // A call made while another is running gets its own state and serial, so their handles do not
  // mix.
  state.serial = ++g_callSerial;
  state.pageUrl = pageUrl.toStdU16String();
  state.pageUrlUtf8 = pageUrl.toUtf8();
  const int count = args.property(u"length"_qs).toInt();
  state.argCount = count < 0 ? 0 : count;
  state.values.reserve(static_cast<size_t>(state.argCount));
  for (int i = 0; i < state.argCount; ++i) state.values.push_back(args.property(static_cast<quint32>(i)));
  // Keeps C++ exceptions from passing through the script engine; after one, the script gets
  // undefined.
  try {
    return Resolve(&state, fn(&state));
  } catch (const std::exception& e) {
    TraceLine(BaseLogger::kError, u"web page call of "_qs + name + u" failed: "_qs + QString::fromUtf8(e.what()));
  } catch (...) {
    TraceLine(BaseLogger::kError, u"web page call of "_qs + name + u" failed"_qs);
  }
  return QJSValue();
}

void TraceLine(int level, const QString& text) {
  const std::u16string line = text.toStdU16String();
  // The text goes in as an argument and not as the format, so a '%' in page text is printed as it
  // is.
  TraceLogger::Instance().Log(level, u"%s", line.c_str());
}

}  // namespace DuiLib::webview

// A null `fn` removes the binding. `argCount` is not enforced on calls; it only becomes the script
// function's length, while jsArgCount gives the number really passed.
void jsBindFunction(const char* name, jsNativeFunction fn, unsigned int argCount) {
  if (!name || !*name) return;
  const QString key = QString::fromUtf8(name);
  std::lock_guard<std::mutex> hold(g_lock);
  if (fn)
    g_bindings[key] = DuiLib::webview::Binding{fn, argCount};
  else
    g_bindings.erase(key);
  ++g_generation;
}

int jsArgCount(jsExecState es) { return es ? es->argCount : 0; }

jsValue jsArg(jsExecState es, int index) {
  // Checked against the argument count, not the list size, since values made during the call
  // follow the arguments.
  if (!es || index < 0 || index >= es->argCount) return 0;
  return HandleOf(es, es->values[static_cast<size_t>(index)], static_cast<size_t>(index));
}

// Reads the kind bits alone, so it does not tell whether the handle belongs to the current call.
bool jsIsString(jsValue v) { return KindOf(v) == kString; }
bool jsIsNumber(jsValue v) { return KindOf(v) == kNumber; }
bool jsIsBoolean(jsValue v) { return KindOf(v) == kBoolean; }

const WCHAR* jsToStringW(jsExecState es, jsValue v) {
  if (!es) return u"";
  // The value is converted as script would do it, so a number gives its digits and an unknown
  // handle gives "undefined".
  es->wide.push_back(Resolve(es, v).toString().toStdU16String());
  return es->wide.back().c_str();
}

const char* jsToString(jsExecState es, jsValue v) {
  if (!es) return "";
  es->utf8.push_back(Resolve(es, v).toString().toUtf8());
  return es->utf8.back().constData();
}

int jsToInt(jsExecState es, jsValue v) { return Resolve(es, v).toInt(); }

bool jsToBoolean(jsExecState es, jsValue v) { return Resolve(es, v).toBool(); }

jsValue jsUndefined() { return 0; }

jsValue jsBoolean(bool b) { return MakeHandle(kBoolean, 0, b ? 1 : 0); }

jsValue jsString(jsExecState es, const char* utf8) {
  // A null pointer gives an empty string, not null or undefined.
  return Store(es, QJSValue(utf8 ? QString::fromUtf8(utf8) : QString()));
}

const WCHAR* jsGetPageUrlW(jsExecState es) { return es ? es->pageUrl.c_str() : u""; }

const char* jsGetPageUrl(jsExecState es) { return es ? es->pageUrlUtf8.constData() : ""; }
