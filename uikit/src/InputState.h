#pragma once
// Not part of the kit's interface: what the kit's window widgets report to the
// keyboard, focus, capture, caret and input-method state behind WinInput.h
// and Imm.h, and what they ask of it. User-interface thread only.

#include <QVariant>
#include <Qt>

#include "platform/WinTypes.h"

class QInputMethodEvent;
class QKeyEvent;
class QWidget;

namespace DuiLib {
namespace kit {

// Windows virtual-key code of a Qt key, 0 when there is none. The keypad
// modifier picks the number pad's codes.
UINT VirtualKeyOf(int qtKey, Qt::KeyboardModifiers mods = Qt::NoModifier);
// lParam of WM_KEYDOWN/WM_KEYUP: repeat count 1, the scan code, the extended
// bit for the right-hand modifiers and navigation keys, previous state and
// transition bits.
LPARAM KeyParamOf(const QKeyEvent& e, UINT vk, bool down);
// The key state follows what the kit's windows see.
void NoteKey(const QKeyEvent& e, UINT vk, bool down);
void NoteMouseButtons(Qt::MouseButtons buttons);
void NoteModifiers(Qt::KeyboardModifiers mods);
// Drops every key held (the focus left the program: no releases will come).
void ReleaseAllKeys();

// Starts following Qt's focus and activation once a Qt application runs.
void EnsureFocusTracking();
// A window going away leaves the focus, activation, capture, caret and its
// input context.
void ForgetWindowInput(HWND hWnd);
// The window whose mouse capture the widget must honour, or null.
HWND CapturedWindow();
// The system caret's rectangle when the window owns it.
bool CaretOf(HWND hWnd, RECT* rc);

// Input methods: the widget's Qt input-method event and queries.
void DeliverInputMethodEvent(HWND hWnd, QInputMethodEvent* e);
QVariant AnswerInputMethodQuery(HWND hWnd, Qt::InputMethodQuery query);
bool InputMethodEnabled(HWND hWnd);
// The window's focused control changed: Qt asks again whether it takes text and where.
void RefreshInputMethod(HWND hWnd);
void ForgetInputContext(HWND hWnd);

}  // namespace kit
}  // namespace DuiLib
