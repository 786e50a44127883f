#pragma once
// The input-method calls the suite makes. Each kit window has one input
// context, which the window's input method (Qt's) fills while the user
// composes: the window gets WM_IME_STARTCOMPOSITION, WM_IME_COMPOSITION
// (GCS_COMPSTR while composing, GCS_RESULTSTR on commit) and
// WM_IME_ENDCOMPOSITION; the committed text then arrives as WM_CHAR, one per
// UTF-16 unit, whatever the window answered. User-interface thread only.

#include "platform/Window.h"

#define GCS_COMPREADSTR 0x0001
#define GCS_COMPSTR 0x0008
#define GCS_CURSORPOS 0x0080
#define GCS_RESULTREADSTR 0x0200
#define GCS_RESULTSTR 0x0800

#define CFS_DEFAULT 0x0000
#define CFS_RECT 0x0001
#define CFS_POINT 0x0002
#define CFS_FORCE_POSITION 0x0020

#define IMN_SETCOMPOSITIONWINDOW 0x000B
#define ISC_SHOWUIALL 0xC000000F

struct COMPOSITIONFORM {
  DWORD dwStyle;
  POINT ptCurrentPos;  // client coordinates
  RECT rcArea;
};
using LPCOMPOSITIONFORM = COMPOSITIONFORM*;

// The window's context, or null when its input method is switched off
// (ImmAssociateContext with null) or hWnd is not a kit window.
HIMC ImmGetContext(HWND hWnd);
BOOL ImmReleaseContext(HWND hWnd, HIMC hIMC);
// Null switches the window's input method off; the window's own context (as
// returned before) switches it on again. Returns the context it had.
HIMC ImmAssociateContext(HWND hWnd, HIMC hIMC);
// Where the candidate window opens: CFS_POINT/CFS_FORCE_POSITION at the
// point, CFS_RECT at the rectangle's top left, CFS_DEFAULT at the caret.
BOOL ImmSetCompositionWindow(HIMC hIMC, LPCOMPOSITIONFORM lpCompForm);
BOOL ImmGetCompositionWindow(HIMC hIMC, LPCOMPOSITIONFORM lpCompForm);
// GCS_COMPSTR or GCS_RESULTSTR: copies up to dwBufLen bytes and returns the
// bytes of the whole string (a null buffer asks the size); GCS_CURSORPOS
// returns the cursor inside the composition. Negative for a bad context.
LONG ImmGetCompositionStringW(HIMC hIMC, DWORD dwIndex, LPVOID lpBuf, DWORD dwBufLen);
