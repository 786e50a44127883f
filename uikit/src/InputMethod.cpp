// Input methods of the kit's windows: Qt's input-method events become the
// WM_IME_* messages and WM_CHAR, and Qt's queries are answered from the
// window's focused text control, its composition window or its caret.

#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QRect>
#include <QWidget>
#include <cstring>
#include <unordered_map>

#include "HandleBridge.h"
#include "InputState.h"
#include "KitInternal.h"
#include "WindowHost.h"
#include "uikit/EditUI.h"
#include "uikit/Imm.h"
#include "uikit/RichEditUI.h"

namespace DuiLib {
namespace kit {
namespace {

// One window's input-method state, made with these defaults when Contexts() is first indexed with
// its handle.
struct InputContext {
  bool enabled = true;
  bool composing = false;
  std::u16string composition;
  // Filled only while DeliverInputMethodEvent hands over committed text, and cleared afterwards.
  std::u16string result;
  int cursor = 0;  // inside the composition
  COMPOSITIONFORM form{CFS_DEFAULT, POINT{0, 0}, RECT{0, 0, 0, 0}};
};

std::unordered_map<HWND, InputContext>& Contexts() {
  static std::unordered_map<HWND, InputContext> c;  // UI thread only
  return c;
}

// A window's context is named by the window's own number.
HIMC ContextHandle(HWND hWnd) { return reinterpret_cast<HIMC>(hWnd); }
HWND WindowOfContext(HIMC h) { return reinterpret_cast<HWND>(h); }

// The widget is checked first, because indexing Contexts() would otherwise add an entry for a
// handle that names no window.
InputContext* ContextOf(HIMC h) {
  HWND hWnd = WindowOfContext(h);
  if (!WidgetOf(hWnd)) return nullptr;
  return &Contexts()[hWnd];
}

// The size counts UTF-16 units, so a character outside the basic plane takes two and later arrives
// as two WM_CHAR messages.
std::u16string U16(const QString& s) { return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), s.size()); }

// Null unless the focused control is an enabled, writable text control that is not in password
// mode.
CRichEditUI* FocusedTextControl(HWND hWnd) {
  CPaintManagerUI* pm = CPaintManagerUI::FromWindow(hWnd);
  CControlUI* c = pm ? pm->GetFocus() : nullptr;
  auto* edit = c ? static_cast<CRichEditUI*>(c->GetInterface(u"RichEdit")) : nullptr;
  if (!edit || edit->IsReadOnly() || !edit->IsEnabled()) return nullptr;
  // Passwords are typed as keys, never through an input method.
  auto* plain = static_cast<CEditUI*>(c->GetInterface(u"Edit"));
  if (plain && plain->IsPasswordMode()) return nullptr;
  return edit;
}

// A window with a caret of its own counts too, even when no text control has the focus.
bool TakesText(HWND hWnd) {
  RECT rc;
  return FocusedTextControl(hWnd) || CaretOf(hWnd, &rc);
}

// The first source that applies wins: the position set by ImmSetCompositionWindow, its area, the
// end of the selection in the focused control, then the caret. With none of them the rectangle is
// empty.
QRect CursorRectangle(HWND hWnd) {
  const InputContext& ctx = Contexts()[hWnd];
  RECT caret{0, 0, 0, 0};
  const bool hasCaret = CaretOf(hWnd, &caret);
  const int height = hasCaret ? caret.bottom - caret.top : 16;
  if (ctx.form.dwStyle & (CFS_POINT | CFS_FORCE_POSITION))
    return QRect(ctx.form.ptCurrentPos.x, ctx.form.ptCurrentPos.y, 1, height);
  if (ctx.form.dwStyle & CFS_RECT) return QRect(ctx.form.rcArea.left, ctx.form.rcArea.top, 1, height);
  if (CRichEditUI* edit = FocusedTextControl(hWnd)) {
    long start = 0, end = 0;
    edit->GetSel(start, end);
    const POINT p = edit->PosFromChar(static_cast<UINT>(end));
    return QRect(p.x, p.y, 1, std::max(1, edit->GetLineHeight()));
  }
  if (hasCaret) return ToQRect(caret);
  return QRect();
}

// Without a cursor attribute the cursor stands behind the last preedit character.
int CursorOf(const QInputMethodEvent& e) {
  for (const auto& a : e.attributes())
    if (a.type == QInputMethodEvent::Cursor) return a.start;
  return static_cast<int>(e.preeditString().size());
}

// The flag is set before the message goes out, so a composition is announced once even if the
// handler leads back here.
void Start(HWND hWnd, InputContext& ctx) {
  if (ctx.composing) return;
  ctx.composing = true;
  SendToHandle(hWnd, WM_IME_STARTCOMPOSITION, 0, 0);
}

}  // namespace

// Handles the commit before the preedit, since one event can finish a text and begin the next. A
// lone commit of "ab" sends start, GCS_RESULTSTR, two WM_CHAR and end; with a new preedit in the
// same event the composition stays open and no end is sent.
void DeliverInputMethodEvent(HWND hWnd, QInputMethodEvent* e) {
  InputContext& ctx = Contexts()[hWnd];
  if (!ctx.enabled) return;
  const std::u16string commit = U16(e->commitString());
  const std::u16string preedit = U16(e->preeditString());
  if (!commit.empty()) {
    Start(hWnd, ctx);
    ctx.composition.clear();
    // Stored before the message is sent, so that its handler can fetch the text with
    // ImmGetCompositionStringW.
    ctx.result = commit;
    SendToHandle(hWnd, WM_IME_COMPOSITION, commit.back(), GCS_RESULTSTR);
    // The window may go away while it handles the text.
    for (char16_t ch : commit)
      if (WidgetOf(hWnd)) SendToHandle(hWnd, WM_CHAR, ch, 1);
    // ForgetInputContext may have erased the entry meanwhile, and ctx would then refer to freed
    // memory.
    if (!WidgetOf(hWnd)) return;
    ctx.result.clear();
  }
  if (!preedit.empty()) {
    Start(hWnd, ctx);
    ctx.composition = preedit;
    ctx.cursor = CursorOf(*e);
    SendToHandle(hWnd, WM_IME_COMPOSITION, preedit.front(), GCS_COMPSTR | GCS_CURSORPOS);
  } else if (ctx.composing) {
    // True here only when the preedit vanished without a commit, as a commit has already cleared
    // the composition; the window is then told that its text is now empty.
    const bool hadComposition = !ctx.composition.empty();
    ctx.composition.clear();
    ctx.cursor = 0;
    if (hadComposition && commit.empty()) SendToHandle(hWnd, WM_IME_COMPOSITION, 0, GCS_COMPSTR);
    if (!WidgetOf(hWnd)) return;
    ctx.composing = false;
    SendToHandle(hWnd, WM_IME_ENDCOMPOSITION, 0, 0);
  }
}

QVariant AnswerInputMethodQuery(HWND hWnd, Qt::InputMethodQuery query) {
  switch (query) {
    case Qt::ImEnabled: return InputMethodEnabled(hWnd) && TakesText(hWnd);
    case Qt::ImCursorRectangle: return CursorRectangle(hWnd);
    case Qt::ImHints: return static_cast<int>(Qt::ImhNone);
    case Qt::ImCursorPosition:
    case Qt::ImAnchorPosition:
      if (CRichEditUI* edit = FocusedTextControl(hWnd)) {
        long start = 0, end = 0;
        edit->GetSel(start, end);
        // The selection's end is reported as the cursor and its start as the anchor.
        return static_cast<int>(query == Qt::ImCursorPosition ? end : start);
      }
      return 0;
    default: return QVariant();
  }
}

// A window without an entry counts as enabled, matching the default; find() keeps the question
// from adding one.
bool InputMethodEnabled(HWND hWnd) {
  auto it = Contexts().find(hWnd);
  return it == Contexts().end() || it->second.enabled;
}

// Makes Qt ask again through AnswerInputMethodQuery; needed after a change to the enabled state or
// the composition position.
void RefreshInputMethod(HWND hWnd) {
  QWidget* w = WidgetOf(hWnd);
  if (!w || !w->hasFocus()) return;
  if (QInputMethod* im = QGuiApplication::inputMethod()) im->update(Qt::ImEnabled | Qt::ImCursorRectangle);
}

void ForgetInputContext(HWND hWnd) { Contexts().erase(hWnd); }

}  // namespace kit
}  // namespace DuiLib

using namespace DuiLib::kit;

HIMC ImmGetContext(HWND hWnd) {
  if (!WidgetOf(hWnd) || !InputMethodEnabled(hWnd)) return nullptr;
  return ContextHandle(hWnd);
}

BOOL ImmReleaseContext(HWND hWnd, HIMC hIMC) { return WidgetOf(hWnd) && hIMC ? TRUE : FALSE; }

HIMC ImmAssociateContext(HWND hWnd, HIMC hIMC) {
  QWidget* w = WidgetOf(hWnd);
  if (!w) return nullptr;
  InputContext& ctx = Contexts()[hWnd];
  // Read before enabled changes. Null means input was off; passing the returned handle back
  // restores the earlier state.
  const HIMC old = ctx.enabled ? ContextHandle(hWnd) : nullptr;
  // Only the window's own context exists; another window's is not shared.
  ctx.enabled = hIMC == ContextHandle(hWnd);
  w->setAttribute(Qt::WA_InputMethodEnabled, ctx.enabled);
  RefreshInputMethod(hWnd);
  return old;
}

BOOL ImmSetCompositionWindow(HIMC hIMC, LPCOMPOSITIONFORM lpCompForm) {
  InputContext* ctx = ContextOf(hIMC);
  if (!ctx || !lpCompForm) return FALSE;
  ctx->form = *lpCompForm;
  RefreshInputMethod(WindowOfContext(hIMC));
  return TRUE;
}

BOOL ImmGetCompositionWindow(HIMC hIMC, LPCOMPOSITIONFORM lpCompForm) {
  InputContext* ctx = ContextOf(hIMC);
  if (!ctx || !lpCompForm) return FALSE;
  *lpCompForm = ctx->form;
  return TRUE;
}

// Returns the full length in bytes, even when less was copied: "abc" gives 6. A null buffer or
// zero length just asks for the size, and no terminator is written.
LONG ImmGetCompositionStringW(HIMC hIMC, DWORD dwIndex, LPVOID lpBuf, DWORD dwBufLen) {
  InputContext* ctx = ContextOf(hIMC);
  if (!ctx) return -1;  // IMM_ERROR_GENERAL
  // The position is the return value itself; lpBuf is not touched.
  if (dwIndex == GCS_CURSORPOS) return ctx->cursor;
  const std::u16string* s = dwIndex == GCS_COMPSTR ? &ctx->composition : dwIndex == GCS_RESULTSTR ? &ctx->result : nullptr;
  if (!s) return 0;
  const DWORD bytes = static_cast<DWORD>(s->size() * sizeof(char16_t));
  // An odd length is rounded down so that no half unit is copied: 5 bytes take two units.
  if (lpBuf && dwBufLen) std::memcpy(lpBuf, s->data(), std::min(bytes, dwBufLen & ~1u));
  return static_cast<LONG>(bytes);
}
