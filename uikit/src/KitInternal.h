#pragma once
// Not part of the kit's interface: the Qt side of handles and helpers shared
// by the kit's sources.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QString>
#include <memory>
#include <utility>

#include "uikit/PaintManagerUI.h"
#include "uikit/UIDefine.h"

namespace DuiLib {
namespace kit {

// The drawing objects alive in this process, by kind: a handle is followed
// only while it is registered as the kind the call expects. Any thread.
enum class GdiKind { kDC, kBitmap, kPen, kBrush, kRegion };
void RegisterGdiObject(const void* object, GdiKind kind);
void UnregisterGdiObject(const void* object);
bool IsGdiObject(const void* object, GdiKind kind);
struct PaintDC;
// Drops what a context had selected (pens, brushes, its current position).
void ReleaseGdiState(const PaintDC* dc);

// What an HDC of the kit points to: a painter (null for a measuring
// context). Memory and window contexts extend it.
struct PaintDC {
  explicit PaintDC(QPainter* p = nullptr, CPaintManagerUI* m = nullptr) : painter(p), manager(m) {
    RegisterGdiObject(this, GdiKind::kDC);
  }
  virtual ~PaintDC() {
    UnregisterGdiObject(this);
    ReleaseGdiState(this);
  }
  PaintDC(const PaintDC&) = delete;
  PaintDC& operator=(const PaintDC&) = delete;

  QPainter* painter = nullptr;
  CPaintManagerUI* manager = nullptr;
};
inline HDC ToHDC(PaintDC* dc) { return reinterpret_cast<HDC>(dc); }
inline PaintDC* FromHDC(HDC hdc) {
  return IsGdiObject(hdc, GdiKind::kDC) ? reinterpret_cast<PaintDC*>(hdc) : nullptr;
}
inline QPainter* PainterOf(HDC hdc) {
  PaintDC* dc = FromHDC(hdc);
  return dc ? dc->painter : nullptr;
}

// What an HBITMAP of the kit points to. A bottom-up DIB section keeps its
// rows in memory order (the bottom row first), so its bits stay the image's.
struct Bitmap {
  Bitmap() { RegisterGdiObject(this, GdiKind::kBitmap); }
  explicit Bitmap(QImage img) : image(std::move(img)) { RegisterGdiObject(this, GdiKind::kBitmap); }
  ~Bitmap() { UnregisterGdiObject(this); }
  Bitmap(const Bitmap&) = delete;
  Bitmap& operator=(const Bitmap&) = delete;
  // The picture as seen, rows top down.
  QImage Visual() const { return bottomUp ? image.mirrored() : image; }

  std::unique_ptr<uchar[]> bits;  // a DIB section's pixels, which image works on
  QImage image;
  bool bottomUp = false;
  const PaintDC* selectedIn = nullptr;  // the memory context it is selected into
  // Every pixel's alpha is 0xff (a decoded JPEG), so drawing it is a copy;
  // dropped once a context may draw on it.
  bool opaque = false;
};
inline HBITMAP ToHBITMAP(Bitmap* b) { return reinterpret_cast<HBITMAP>(b); }
// Deletes a live bitmap that no context holds; false otherwise.
bool DeleteBitmapObject(HBITMAP h);
// ARGB pixels of a screen rectangle through the kit's screen source; null
// when it cannot be read.
QImage GrabScreenImage(const RECT& rc);
inline Bitmap* FromHBITMAP(HBITMAP h) {
  return IsGdiObject(h, GdiKind::kBitmap) ? reinterpret_cast<Bitmap*>(h) : nullptr;
}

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

// Whether the tray backend can show icons now.
bool TrayAvailable();

// Time base for event time stamps.
DWORD TickCount();

}  // namespace kit
}  // namespace DuiLib
