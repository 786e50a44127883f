#pragma once
// Native functions for the scripts of web-view pages, in the shape of wke's
// script API (defined in the uikit_webview library).
//
// jsBindFunction binds a C++ function as a global script function of every
// page: the ones shown now and the ones loaded later, each in its own script
// engine. A page calls it like any script function; the function receives
// the call in progress (jsExecState) and reads its arguments through it.
//
// A jsValue is a handle that lives as long as the call it was made in:
// undefined, null and booleans are held in the handle itself, numbers,
// strings and objects in the call's own value table. Texts returned by
// jsToString / jsToStringW stay valid until the native function returns.
// A handle of another call or a null jsExecState reads as undefined.
//
// Threads: bound functions run on the user-interface thread, inside the web
// view's page loading, runJS or click handling. jsBindFunction may be called
// from any thread; every other function only from inside a bound function.

#include <cstdint>

#include "platform/WinTypes.h"

struct JsExecStateData;
using jsExecState = JsExecStateData*;
using jsValue = std::int64_t;
using jsNativeFunction = jsValue (*)(jsExecState es);

// Binds `name` for every page; a second binding of a name replaces the first,
// and a null function removes it. `argCount` is the function's declared
// argument count (its `length` in script); calls pass every argument given.
void jsBindFunction(const char* name, jsNativeFunction fn, unsigned int argCount);

int jsArgCount(jsExecState es);
// Undefined when `index` is out of range.
jsValue jsArg(jsExecState es, int index);

bool jsIsString(jsValue v);
bool jsIsNumber(jsValue v);
bool jsIsBoolean(jsValue v);

// The script conversions: a number converts to its decimal text, a boolean to
// "true"/"false", undefined to "undefined".
const WCHAR* jsToStringW(jsExecState es, jsValue v);
const char* jsToString(jsExecState es, jsValue v);  // UTF-8
// The script's 32-bit integer conversion (wraps around, NaN is 0).
int jsToInt(jsExecState es, jsValue v);
bool jsToBoolean(jsExecState es, jsValue v);

// The address of the page whose script made the call ("about:blank" before
// any page is shown), so a function can refuse pages outside its own list.
// Empty for a null jsExecState; valid until the function returns.
const WCHAR* jsGetPageUrlW(jsExecState es);
const char* jsGetPageUrl(jsExecState es);  // UTF-8

jsValue jsUndefined();
jsValue jsBoolean(bool b);
// `utf8` null reads as empty.
jsValue jsString(jsExecState es, const char* utf8);
