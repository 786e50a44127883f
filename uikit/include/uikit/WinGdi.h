#pragma once
// The drawing calls the suite makes on bitmaps: memory contexts, bitmaps
// (compatible ones and 32-bit DIB sections with writable bits), blits,
// pixels, pens, brushes and simple shapes, over the kit's images.
//
// A context from GetDC(NULL) reads the screen through the kit's screen
// source; one from GetDC(window) reads what a kit window shows. Neither can
// be drawn on: the kit paints windows itself (InvalidateRect/UpdateWindow).
// A handle that is not a live object of the kind a call expects is refused
// with that call's failure value and never followed. User-interface thread.

#include "uikit/WinUser.h"

#define RGB(r, g, b) ((COLORREF)(((BYTE)(r) | ((WORD)((BYTE)(g)) << 8)) | (((DWORD)(BYTE)(b)) << 16)))
#define GetRValue(rgb) ((BYTE)(rgb))
#define GetGValue(rgb) ((BYTE)(((WORD)(rgb)) >> 8))
#define GetBValue(rgb) ((BYTE)((rgb) >> 16))
#define CLR_INVALID 0xFFFFFFFF
#define HGDI_ERROR ((HGDIOBJ)(LONG_PTR)-1)

// Raster operations: only copying is drawn; CAPTUREBLT is accepted.
#define SRCCOPY 0x00CC0020
#define CAPTUREBLT 0x40000000

// Stretch modes: COLORONCOLOR drops pixels (nearest), HALFTONE averages.
#define BLACKONWHITE 1
#define WHITEONBLACK 2
#define COLORONCOLOR 3
#define HALFTONE 4
#define STRETCH_DELETESCANS COLORONCOLOR
#define STRETCH_HALFTONE HALFTONE

#define HORZRES 8
#define VERTRES 10
#define BITSPIXEL 12
#define LOGPIXELSX 88
#define LOGPIXELSY 90

#define PS_SOLID 0
#define PS_DASH 1
#define PS_DOT 2
#define PS_NULL 5

#define WHITE_BRUSH 0
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define HOLLOW_BRUSH NULL_BRUSH
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8

#define BI_RGB 0
#define DIB_RGB_COLORS 0

struct BITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;  // negative: rows top down; positive: the bottom row first
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
};
struct RGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
};
struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
};

struct BITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;
  LONG bmWidthBytes;
  WORD bmPlanes;
  WORD bmBitsPixel;
  LPVOID bmBits;  // the pixels of a DIB section, else null
};

// Contexts. GetDC(NULL) is the screen; ReleaseDC gives 1, 0 for a context
// not from GetDC.
HDC GetDC(HWND hWnd);
int ReleaseDC(HWND hWnd, HDC hDC);
// A memory context with a 1 by 1 bitmap selected.
HDC CreateCompatibleDC(HDC hdc);
// Only for memory contexts; FALSE for any other handle.
BOOL DeleteDC(HDC hdc);

// 32-bit bitmaps, black (alpha 255) when made. CreateDIBSection takes
// 32-bit BI_RGB headers only and gives the pixel rows in *ppvBits: 4 bytes
// per pixel (blue, green, red, alpha), width * 4 bytes per row, in the order
// biHeight says.
HBITMAP CreateCompatibleBitmap(HDC hdc, int cx, int cy);
HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* pbmi, UINT usage, void** ppvBits, HANDLE hSection,
                         DWORD offset);
HPEN CreatePen(int iStyle, int cWidth, COLORREF color);
HBRUSH CreateSolidBrush(COLORREF color);
HGDIOBJ GetStockObject(int i);
// Selects a bitmap (memory contexts only; one context at a time), pen or
// brush; returns the object it replaces, or null on failure.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h);
// FALSE for an object selected into a context or not live; stock objects stay.
BOOL DeleteObject(HGDIOBJ ho);
// A rectangle (right and bottom edges outside) with corners rounded by
// ellipses of width w and height h; free with DeleteObject.
HRGN CreateRoundRectRgn(int x1, int y1, int x2, int y2, int w, int h);
// The part of a kit window (client coordinates) that exists, to sight and
// to the mouse; null gives the whole window back. On success the window owns
// the region (the handle is gone); on failure the caller keeps it.
int SetWindowRgn(HWND hWnd, HRGN hRgn, BOOL bRedraw);
// BITMAP only (cb >= sizeof(BITMAP)); returns the bytes written, 0 on failure.
int GetObjectW(HANDLE h, int c, LPVOID pv);

BOOL BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop);
BOOL StretchBlt(HDC hdcDest, int xDest, int yDest, int wDest, int hDest, HDC hdcSrc, int xSrc, int ySrc, int wSrc,
                int hSrc, DWORD rop);
// Returns the previous mode, 0 on failure. Contexts start with BLACKONWHITE.
int SetStretchBltMode(HDC hdc, int mode);

// CLR_INVALID outside the bitmap or for a context without one.
COLORREF GetPixel(HDC hdc, int x, int y);
// Returns the colour set, or CLR_INVALID (-1 as COLORREF) on failure.
COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color);
int FillRect(HDC hDC, const RECT* lprc, HBRUSH hbr);
// Outline with the selected pen, inside with the selected brush; the
// right and bottom edges are excluded as on Windows.
BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom);
BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom);
BOOL MoveToEx(HDC hdc, int x, int y, LPPOINT lppt);
// The end point is not drawn.
BOOL LineTo(HDC hdc, int x, int y);

// 96 dots per inch; the primary screen's size; 32 bits per pixel.
int GetDeviceCaps(HDC hdc, int index);

// Repaints through the kit's window: FALSE for a handle that is not one.
BOOL InvalidateRect(HWND hWnd, const RECT* lpRect, BOOL bErase);
BOOL UpdateWindow(HWND hWnd);

// a * b / c rounded half away from zero, in 64 bits; -1 when c is 0 or the
// result does not fit in an int.
int MulDiv(int nNumber, int nNumerator, int nDenominator);
