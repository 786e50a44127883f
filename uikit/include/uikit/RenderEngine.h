#pragma once
// Drawing helpers of the kit: colours, lines, rectangles, ellipses, text
// (plain and marked up) and image strings, on a paint manager's device
// context. Colours are 0xAARRGGBB: text and frame colours are drawn opaque
// whatever their alpha, fills blend by their alpha.
//
// Image strings are one or more layers, each starting with file='...':
//   file='a.png' dest='l,t,r,b' rdest='l,t,r,b' source='l,t,r,b' corner='l,t,r,b'
//   hole='true' stretch='false' center='true' centerrect='l,t,r,b'
//   roundcorner='cx,cy' gray='true' fade='0..255' alignleft='true'
//   aligntop='true' mask='#AARRGGBB'
// A string without "file=" is a file name alone. Blanks around "=" and a
// trailing comma are accepted; values are quoted with ' or ".

#include <optional>
#include <vector>

#include "uikit/PaintManagerUI.h"

namespace DuiLib {

// One layer of an image string, as parsed.
struct TDrawInfo {
  CDuiString sFile;
  RECT rcDest{0, 0, 0, 0};
  bool bDest = false;
  RECT rcRDest{0, 0, 0, 0};  // offsets from the right/bottom edges
  bool bRDest = false;
  RECT rcSource{0, 0, 0, 0};
  bool bSource = false;
  RECT rcCorner{0, 0, 0, 0};
  bool bHole = false;
  bool bStretch = true;
  bool bCenter = false;
  RECT rcCenter{0, 0, 0, 0};  // part of the source kept in view, unscaled
  bool bCenterRect = false;
  SIZE szRoundCorner{0, 0};
  bool bGray = false;
  BYTE uFade = 255;
  bool bAlignLeft = false;
  bool bAlignTop = false;
  DWORD dwMask = 0;
};

class CRenderEngine {
 public:
  // Parses an image string into its layers; nullopt when the text is
  // malformed (an unterminated quote).
  static std::optional<std::vector<TDrawInfo>> ParseImageString(LPCTSTR pStrImage);

  // Parses "#AARRGGBB", "#RRGGBB" (opaque), "0xAARRGGBB" or a decimal.
  static DWORD ParseColor(LPCTSTR pstrValue);

  // Loads an image file (BMP, GIF first frame, JPEG, PNG, TGA) or a buffer.
  // The caller owns the result (FreeImage) until it hands it to a manager.
  // Any thread (the chat library's background reader calls them).
  static TImageInfo* LoadImage(LPCTSTR pstrPath, LPCTSTR type = nullptr, DWORD mask = 0);
  static TImageInfo* LoadImage(const BYTE* pData, DWORD dwSize, DWORD mask = 0);
  // From a picture decoded already: its pixels are copied, not decoded again.
  static TImageInfo* LoadImage(const CxImage& picture, DWORD mask = 0);
  static void FreeImage(TImageInfo* pInfo);
  // A bitmap handle of the given size, all pixels transparent black.
  static HBITMAP CreateARGB32Bitmap(int cx, int cy);
  static void DeleteBitmap(HBITMAP hBitmap);
  // Reads a pixel of a bitmap as 0xAARRGGBB; 0 outside.
  static DWORD GetBitmapPixel(HBITMAP hBitmap, int x, int y);
  static SIZE GetBitmapSize(HBITMAP hBitmap);

  // Draws an image string clipped to rcPaint; rcItem is the control's
  // rectangle that dest/rdest are relative to. pStrModify adds attributes to
  // every layer (e.g. "dest='0,0,10,10'"). False when an image is missing.
  static bool DrawImageString(HDC hDC, CPaintManagerUI* pManager, const RECT& rcItem, const RECT& rcPaint,
                              LPCTSTR pStrImage, LPCTSTR pStrModify = nullptr);
  static bool DrawImage(HDC hDC, CPaintManagerUI* pManager, const RECT& rcItem, const RECT& rcPaint,
                        LPCTSTR pStrImage, LPCTSTR pStrModify = nullptr) {
    return DrawImageString(hDC, pManager, rcItem, rcPaint, pStrImage, pStrModify);
  }
  // Draws part of a bitmap into rc, stretched with its corners kept (and the
  // middle left out with bHole), faded by uFade.
  static void DrawImage(HDC hDC, HBITMAP hBitmap, const RECT& rc, const RECT& rcPaint, const RECT& rcBmpPart,
                        const RECT& rcCorners, bool bAlpha, BYTE uFade = 255, bool bHole = false);
  // Draws the whole bitmap turned by quarterTurns clockwise and stretched
  // over rc, clipped to rcPaint. Only the pixels that land inside the clip
  // are worked out, so a large picture costs what the view shows of it.
  static void DrawTurnedImage(HDC hDC, HBITMAP hBitmap, const RECT& rc, const RECT& rcPaint, int quarterTurns);
  static void DrawColor(HDC hDC, const RECT& rc, DWORD color);
  static void DrawGradient(HDC hDC, const RECT& rc, DWORD dwFirst, DWORD dwSecond, bool bVertical, int nSteps);
  static void DrawLine(HDC hDC, const RECT& rc, int nSize, DWORD dwPenColor, int nStyle = 0);
  static void DrawRect(HDC hDC, const RECT& rc, int nSize, DWORD dwPenColor);
  static void DrawRoundRect(HDC hDC, const RECT& rc, int width, int height, int nSize, DWORD dwPenColor);
  static void DrawEllipse(HDC hDC, const RECT& rc, int nSize, DWORD dwPenColor);

  // Plain text in rc with DT_* flags; with DT_CALCRECT nothing is drawn and
  // rc becomes the rectangle the text needs (its left/top kept). iVSpace
  // pixels go between lines.
  static void DrawText(HDC hDC, CPaintManagerUI* pManager, RECT& rc, LPCTSTR pstrText, DWORD dwTextColor, int iFont,
                       UINT uStyle, int iVSpace = 0);
  // Marked-up text: {f n}..{/f}, {c #RRGGBB}..{/c}, {b}..{/b}, {i}..{/i},
  // {u}..{/u}, {n}, and the same tags written with < >. "{{" and "<<" are a
  // literal brace or angle bracket.
  static void DrawHtmlText(HDC hDC, CPaintManagerUI* pManager, RECT& rc, LPCTSTR pstrText, DWORD dwTextColor,
                           int iFont, UINT uStyle, int iVSpace = 0);
  // Size of the text on one line (or wrapped at rc width with DT_WORDBREAK
  // through DrawText with DT_CALCRECT).
  static SIZE GetTextSize(HDC hDC, CPaintManagerUI* pManager, LPCTSTR pstrText, int iFont, UINT uStyle);
  // Escapes text from others before it goes into markup.
  static CDuiString EscapeHtmlText(LPCTSTR pstrText);
};

}  // namespace DuiLib
