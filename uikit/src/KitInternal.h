#pragma once
// Not part of the kit's interface: the Qt side of handles and helpers shared
// by the kit's sources.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QString>

#include "uikit/PaintManagerUI.h"
#include "uikit/UIDefine.h"

namespace DuiLib {
namespace kit {

// What an HDC of the kit points to: a painter (null for a measuring context).
struct PaintDC {
  QPainter* painter = nullptr;
  CPaintManagerUI* manager = nullptr;
};
inline HDC ToHDC(PaintDC* dc) { return reinterpret_cast<HDC>(dc); }
inline PaintDC* FromHDC(HDC hdc) { return reinterpret_cast<PaintDC*>(hdc); }
inline QPainter* PainterOf(HDC hdc) {
  PaintDC* dc = FromHDC(hdc);
  return dc ? dc->painter : nullptr;
}

// What an HBITMAP of the kit points to.
struct Bitmap {
  QImage image;
};
inline HBITMAP ToHBITMAP(Bitmap* b) { return reinterpret_cast<HBITMAP>(b); }
inline Bitmap* FromHBITMAP(HBITMAP h) { return reinterpret_cast<Bitmap*>(h); }

// What an HFONT of the kit points to.
struct Font {
  QFont font;
};
inline HFONT ToHFONT(Font* f) { return reinterpret_cast<HFONT>(f); }
inline Font* FromHFONT(HFONT h) { return reinterpret_cast<Font*>(h); }

inline QString ToQ(const CDuiString& s) {
  return QString::fromUtf16(s.GetData(), s.GetLength());
}
inline QString ToQ(LPCTSTR s) { return ToQ(CDuiString(s)); }
inline CDuiString FromQ(const QString& s) {
  return CDuiString(std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), s.size()));
}
inline QRect ToQRect(const RECT& rc) { return QRect(rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top); }
inline RECT FromQRect(const QRect& r) {
  return RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}
// Fill colour: the alpha counts.
inline QColor FillColor(DWORD c) { return QColor((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF, (c >> 24) & 0xFF); }
// Text and frame colour: alpha ignored (layouts give several with alpha 0).
inline QColor SolidColor(DWORD c) { return QColor((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF); }

// Attribute value helpers for SetAttribute.
bool ParseBool(LPCTSTR v);
int ParseInt(LPCTSTR v);
RECT ParseRect(LPCTSTR v);
SIZE ParseSize(LPCTSTR v);
bool Equal(LPCTSTR a, LPCTSTR b);
bool EqualNoCase(LPCTSTR a, LPCTSTR b);

// The font a manager gives for an index, or a default font without manager.
const TFontInfo& FontFor(CPaintManagerUI* pm, int iFont);
QFont QFontOf(const TFontInfo& info);

// Time base for event time stamps.
DWORD TickCount();

}  // namespace kit
}  // namespace DuiLib
