#pragma once
// The process-wide table behind jsBindFunction, and the call of one bound
// function from a page's engine.

#include <QJSValue>
#include <QString>
#include <cstdint>
#include <map>

#include "uikit/WkeScript.h"

namespace DuiLib::webview {

struct Binding {
  jsNativeFunction fn = nullptr;
  unsigned int argCount = 0;
};

// Bumped by every change of the table, so an engine knows when to look again.
std::uint64_t BindingGeneration();
std::map<QString, Binding> BindingsSnapshot(std::uint64_t* generation);
bool FindBinding(const QString& name, Binding* out);

// Runs `fn` with the elements of the array `args` as its arguments and turns
// its result into a script value; the function can ask for `pageUrl`, the
// page that called it. A C++ exception is logged and ends the call with
// undefined.
QJSValue CallNative(const QString& name, jsNativeFunction fn, const QJSValue& args, const QString& pageUrl);

// One line to the trace logger; `level` as BaseLogger's.
void TraceLine(int level, const QString& text);

}  // namespace DuiLib::webview
