/*
 * Offers the Windows GDI calls on top of Qt painters and images. Pens, brushes and regions are
 * recorded in a registry by address and kind, which lets a handle be checked before it is cast.
 * SelectObject puts a bitmap into a memory context, or a pen or brush into a drawing state kept
 * beside the context, and the shape and line functions read that state. Block copies first read
 * the source into an image of its own and then paint it through the target's painter. A context's
 * state must be released before the context is deleted, because it is found by the context's
 * address.
 */
#include "uikit/WinGdi.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "KitInternal.h"
#include "WindowHost.h"
#include "WindowWidget.h"

namespace DuiLib {
namespace kit {

namespace {

struct GdiRegistry {
  std::mutex lock;
  // The keys are compared only as addresses, so looking up an unknown handle never reads the
  // memory it points to.
  std::unordered_map<const void*, GdiKind> live;
};
GdiRegistry& Registry() {
  static auto* registry = new GdiRegistry;  // never destroyed: static contexts unregister at exit
  return *registry;
}

}  // namespace

void RegisterGdiObject(const void* object, GdiKind kind) {
  std::lock_guard<std::mutex> g(Registry().lock);
  Registry().live[object] = kind;
}
void UnregisterGdiObject(const void* object) {
  std::lock_guard<std::mutex> g(Registry().lock);
  Registry().live.erase(object);
}
// False for null, for an address not registered, and for an object of another kind. Callers cast
// the handle only after this check.
bool IsGdiObject(const void* object, GdiKind kind) {
  if (!object) return false;
  std::lock_guard<std::mutex> g(Registry().lock);
  auto it = Registry().live.find(object);
  return it != Registry().live.end() && it->second == kind;
}

// Pens and brushes; stock ones live for the process.
struct GdiPen {
  GdiPen(int s, int w, COLORREF c, bool st) : style(s), width(w), color(c), stock(st) {
    RegisterGdiObject(this, GdiKind::kPen);
  }
  ~GdiPen() { UnregisterGdiObject(this); }
  int style;
  int width;
  COLORREF color;
  bool stock;
  // Counts selections into contexts; DeleteObject refuses the pen while this is above zero.
  int selections = 0;
};
struct GdiRegion {
  explicit GdiRegion(QRegion r) : region(std::move(r)) { RegisterGdiObject(this, GdiKind::kRegion); }
  ~GdiRegion() { UnregisterGdiObject(this); }
  QRegion region;
};
struct GdiBrush {
  GdiBrush(COLORREF c, bool n, bool st) : color(c), null(n), stock(st) { RegisterGdiObject(this, GdiKind::kBrush); }
  ~GdiBrush() { UnregisterGdiObject(this); }
  COLORREF color;
  // A null brush paints nothing: FillRect then succeeds without drawing, and shapes keep their
  // inside untouched.
  bool null;
  bool stock;
  int selections = 0;
};

namespace {

QColor ColorOf(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }
COLORREF RefOf(QRgb p) { return RGB(qRed(p), qGreen(p), qBlue(p)); }

// The array follows the order of the ids, so the position is the id minus WHITE_PEN. Other ids
// give null, which lets GetStockObject go on to the brushes.
GdiPen* StockPen(int i) {
  static GdiPen* pens[3] = {new GdiPen(PS_SOLID, 1, RGB(255, 255, 255), true),
                            new GdiPen(PS_SOLID, 1, 0, true), new GdiPen(PS_NULL, 1, 0, true)};
  return i >= WHITE_PEN && i <= NULL_PEN ? pens[i - WHITE_PEN] : nullptr;
}
GdiBrush* StockBrush(int i) {
  static GdiBrush* white = new GdiBrush(RGB(255, 255, 255), false, true);
  static GdiBrush* black = new GdiBrush(0, false, true);
  static GdiBrush* null = new GdiBrush(0, true, true);
  return i == WHITE_BRUSH ? white : i == BLACK_BRUSH ? black : i == NULL_BRUSH ? null : nullptr;
}
// What a new memory context holds, as on Windows: nothing can be drawn on it.
Bitmap* StockBitmap() {
  // One bitmap is shared by all memory contexts that have nothing else selected. It is therefore
  // never marked as selected in a particular one.
  static Bitmap* one = [] {
    auto* b = new Bitmap(QImage(1, 1, QImage::Format_ARGB32));
    b->image.fill(0xFF000000);
    return b;
  }();
  return one;
}

// A context of a memory bitmap: its painter draws on the selected bitmap.
struct MemoryDC : PaintDC {
  MemoryDC() { Select(StockBitmap()); }
  // Ends the painter while its image still exists and frees the bitmap for deletion or for another
  // context.
  ~MemoryDC() override { Select(nullptr); }
  void Select(Bitmap* b) {
    // A QPainter must end on one image before it can begin on the next.
    if (own.isActive()) own.end();
    painter = nullptr;
    if (bitmap && bitmap != StockBitmap()) bitmap->selectedIn = nullptr;
    bitmap = b;
    // The painter stays null here, so drawing calls on this context fail until a real bitmap is
    // selected.
    if (!b || b == StockBitmap()) return;
    b->selectedIn = this;
    b->opaque = false;
    own.begin(&b->image);
    // A bottom-up section keeps rows bottom first: drawing is flipped so the
    // picture reads right through its bits.
    if (b->bottomUp) own.setTransform(QTransform(1, 0, 0, -1, 0, b->image.height()));
    painter = &own;
  }
  QPainter own;
  Bitmap* bitmap = nullptr;
};

// A context from GetDC: reads the screen (null window) or a kit window.
struct WindowDC : PaintDC {
  explicit WindowDC(HWND h) : hWnd(h) {}
  HWND hWnd;
};

// Every context's drawing state, kept beside it (UI thread only).
struct DrawState {
  GdiPen* pen = nullptr;
  GdiBrush* brush = nullptr;
  QPoint pos;
  int stretchMode = BLACKONWHITE;
};
std::unordered_map<const PaintDC*, DrawState>& States() {
  static auto* states = new std::unordered_map<const PaintDC*, DrawState>;
  return *states;
}
// Creates the state on first use with a black pen and a white brush. The reference stays valid
// when other contexts add theirs, since an unordered_map does not move its elements, but it ends
// with ReleaseGdiState.
DrawState& StateOf(const PaintDC* dc) {
  DrawState& s = States()[dc];
  if (!s.pen) s.pen = StockPen(BLACK_PEN);
  if (!s.brush) s.brush = StockBrush(WHITE_BRUSH);
  return s;
}

MemoryDC* AsMemory(PaintDC* dc) { return dynamic_cast<MemoryDC*>(dc); }

// The part of a context's picture inside r (context coordinates), rows top
// down, and where it lies; null where nothing can be read.
QImage ReadArea(PaintDC* dc, const QRect& r, QRect* got) {
  QRect area;
  QImage out;
  if (MemoryDC* m = AsMemory(dc)) {
    const QImage& img = m->bitmap->image;
    // The area is cut to the image, so the caller may get less than it asked for and must place
    // the result by *got.
    area = r.intersected(img.rect());
    if (area.isEmpty()) return {};
    if (!m->bitmap->bottomUp) {
      out = img.copy(area);
    } else {
      // Only the rows asked for, turned the right way up.
      const QRect rows(area.left(), img.height() - 1 - area.bottom(), area.width(), area.height());
      // With a height of 10 and rows 2 to 4 wanted, the copy starts at stored row 10 - 1 - 4 = 5
      // and takes rows 5 to 7, which are then turned over.
      out = img.copy(rows).mirrored();
    }
  } else if (auto* w = dynamic_cast<WindowDC*>(dc)) {
    if (!w->hWnd) {
      area = r;
      out = GrabScreenImage(FromQRect(area));
    } else if (QWidget* widget = WidgetOf(w->hWnd)) {
      area = r.intersected(widget->rect());
      if (area.isEmpty()) return {};
      // This renders the widget anew instead of reading the screen, so windows lying over it do
      // not appear in the result.
      out = widget->grab(area).toImage();
    }
  } else if (dc->painter && dc->painter->device() && dc->painter->device()->devType() == QInternal::Image) {
    // A paint context drawing into an image (painting a control off screen).
    const auto* img = static_cast<const QImage*>(dc->painter->device());
    area = r.intersected(img->rect());
    if (area.isEmpty()) return {};
    out = img->copy(area);
  }
  if (out.isNull()) return {};
  *got = area;
  // One fixed format means callers need not care which kind of source the pixels came from.
  return out.convertToFormat(QImage::Format_ARGB32);
}

// Puts an image over dest as it is (alpha included), the way SRCCOPY does.
void PutImage(QPainter& p, const QRectF& dest, const QImage& img, const QRectF& src, bool smooth) {
  // The painter belongs to the context and is used by later calls, so its mode and hints are put
  // back.
  p.save();
  p.setCompositionMode(QPainter::CompositionMode_Source);
  p.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
  p.drawImage(dest, img, src);
  p.restore();
}

// CAPTUREBLT is ignored, so SRCCOPY passes with or without it; other raster operations are refused
// by StretchBlt.
bool IsCopy(DWORD rop) { return (rop & ~static_cast<DWORD>(CAPTUREBLT)) == SRCCOPY; }

}  // namespace

// Takes back the selection counts so that the context's pen and brush can be deleted again. An
// entry left behind would be picked up by a later context created at the same address. A context
// that never used its state has no entry, which is fine.
void ReleaseGdiState(const PaintDC* dc) {
  auto it = States().find(dc);
  if (it == States().end()) return;
  --it->second.pen->selections;
  --it->second.brush->selections;
  States().erase(it);
}

// Refuses a bitmap that is still selected, because a painter is open on its image. Deleting the
// stock bitmap reports success but leaves it in place.
bool DeleteBitmapObject(HBITMAP h) {
  Bitmap* b = FromHBITMAP(h);
  if (!b || b->selectedIn) return false;
  if (b != StockBitmap()) delete b;
  return true;
}

}  // namespace kit
}  // namespace DuiLib

using namespace DuiLib;
using namespace DuiLib::kit;

// A null window asks for a context of the screen; a handle without a widget gives null.
HDC GetDC(HWND hWnd) {
  if (hWnd && !WidgetOf(hWnd)) return nullptr;
  return ToHDC(new WindowDC(hWnd));
}

// The cast lets only contexts made by GetDC through. A memory context gives 0 and must go to
// DeleteDC instead.
int ReleaseDC(HWND, HDC hDC) {
  auto* dc = dynamic_cast<WindowDC*>(FromHDC(hDC));
  if (!dc) return 0;
  ReleaseGdiState(dc);
  delete dc;
  return 1;
}

// The given context is only checked, and nothing is taken over from it. The new one starts with
// the stock bitmap, so a bitmap must be selected before drawing.
HDC CreateCompatibleDC(HDC hdc) {
  if (hdc && !FromHDC(hdc)) return nullptr;
  return ToHDC(new MemoryDC);
}

BOOL DeleteDC(HDC hdc) {
  MemoryDC* dc = AsMemory(FromHDC(hdc));
  if (!dc) return FALSE;
  // Must come before the delete, as the state is looked up by this address.
  ReleaseGdiState(dc);
  delete dc;
  return TRUE;
}

namespace {

// Side limit of a bitmap made here: far above any screen, far below what
// would exhaust memory (32768^2 * 4 bytes = 4 GiB).
constexpr int kMaxSide = 16384;

// A side of 0 is raised to 1, while negative or too large sides give null. The pixels start as
// opaque black.
HBITMAP NewBitmap(int cx, int cy) {
  if (cx < 0 || cy < 0 || cx > kMaxSide || cy > kMaxSide) return nullptr;
  QImage img(std::max(cx, 1), std::max(cy, 1), QImage::Format_ARGB32);
  if (img.isNull()) return nullptr;
  img.fill(0xFF000000);
  return ToHBITMAP(new Bitmap(std::move(img)));
}

}  // namespace

HBITMAP CreateCompatibleBitmap(HDC hdc, int cx, int cy) { return FromHDC(hdc) ? NewBitmap(cx, cy) : nullptr; }

// Supports just one layout: 32 bits per pixel, uncompressed, one plane, with no section handle.
// Everything else returns null. The caller and the image share the same bytes, so what one writes
// the other sees, and the pointer is good only as long as the bitmap lives.
HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* pbmi, UINT usage, void** ppvBits, HANDLE hSection, DWORD) {
  // Cleared first, so that every failure below leaves the caller with a null pointer.
  if (ppvBits) *ppvBits = nullptr;
  if ((hdc && !FromHDC(hdc)) || !pbmi || usage != DIB_RGB_COLORS || hSection) return nullptr;
  const BITMAPINFOHEADER& h = pbmi->bmiHeader;
  if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biBitCount != 32 || h.biCompression != BI_RGB || h.biPlanes != 1)
    return nullptr;
  // Widened before the sign is dropped, because the lowest 32-bit value has no positive
  // counterpart in 32 bits.
  const long long width = h.biWidth, height = std::llabs(static_cast<long long>(h.biHeight));
  if (width <= 0 || height == 0 || width > kMaxSide || height > kMaxSide) return nullptr;
  auto* b = new Bitmap;
  // Zeroed like a fresh section; the image works on these bytes in place.
  b->bits.reset(new uchar[static_cast<size_t>(width * height * 4)]());
  // Rows are width * 4 bytes with no padding, which also meets the DIB rule that rows end on a
  // 4-byte boundary.
  b->image = QImage(b->bits.get(), static_cast<int>(width), static_cast<int>(height), static_cast<int>(width * 4),
                    QImage::Format_ARGB32);
  // A positive height means that the last row of the picture comes first in memory; a negative one
  // means top down.
  b->bottomUp = h.biHeight > 0;
  if (ppvBits) *ppvBits = b->bits.get();
  return ToHBITMAP(b);
}

// A width of 0 or less becomes 1, and the colour's high byte is dropped. Styles other than the
// four listed give null.
HPEN CreatePen(int iStyle, int cWidth, COLORREF color) {
  if (iStyle != PS_SOLID && iStyle != PS_DASH && iStyle != PS_DOT && iStyle != PS_NULL) return nullptr;
  return reinterpret_cast<HPEN>(new GdiPen(iStyle, std::max(cWidth, 1), color & 0xFFFFFF, false));
}

HBRUSH CreateSolidBrush(COLORREF color) {
  return reinterpret_cast<HBRUSH>(new GdiBrush(color & 0xFFFFFF, false, false));
}

HGDIOBJ GetStockObject(int i) {
  if (GdiPen* p = StockPen(i)) return p;
  if (GdiBrush* b = StockBrush(i)) return b;
  return nullptr;
}

// Returns the object that was selected before, so that the caller can put it back. Null means
// failure, including for regions, which are not selected through this call.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h) {
  PaintDC* dc = FromHDC(hdc);
  if (!dc) return nullptr;
  if (IsGdiObject(h, GdiKind::kBitmap)) {
    MemoryDC* m = AsMemory(dc);
    auto* b = static_cast<Bitmap*>(h);
    // A bitmap can be in only one memory context at a time, since each opens its own painter on
    // it. Selecting it again where it already is remains allowed.
    if (!m || (b->selectedIn && b->selectedIn != m)) return nullptr;
    Bitmap* previous = m->bitmap;
    m->Select(b);
    return previous;
  }
  DrawState& s = StateOf(dc);
  if (IsGdiObject(h, GdiKind::kPen)) {
    GdiPen* previous = s.pen;
    // The old pen is counted down before the new one is counted up, so selecting the same pen
    // twice leaves its count unchanged.
    --previous->selections;
    s.pen = static_cast<GdiPen*>(h);
    ++s.pen->selections;
    return previous;
  }
  if (IsGdiObject(h, GdiKind::kBrush)) {
    GdiBrush* previous = s.brush;
    --previous->selections;
    s.brush = static_cast<GdiBrush*>(h);
    ++s.brush->selections;
    return previous;
  }
  return nullptr;
}

// Finds the kind through the registry before casting. Selected pens, brushes and bitmaps are
// refused, and stock objects report success without being freed.
BOOL DeleteObject(HGDIOBJ ho) {
  if (IsGdiObject(ho, GdiKind::kBitmap)) return DeleteBitmapObject(static_cast<HBITMAP>(ho)) ? TRUE : FALSE;
  if (IsGdiObject(ho, GdiKind::kRegion)) {
    delete static_cast<GdiRegion*>(ho);
    return TRUE;
  }
  if (IsGdiObject(ho, GdiKind::kPen)) {
    auto* p = static_cast<GdiPen*>(ho);
    if (p->selections > 0) return FALSE;
    if (!p->stock) delete p;
    return TRUE;
  }
  if (IsGdiObject(ho, GdiKind::kBrush)) {
    auto* b = static_cast<GdiBrush*>(ho);
    if (b->selections > 0) return FALSE;
    if (!b->stock) delete b;
    return TRUE;
  }
  return FALSE;
}

// The corners may come in any order. w and h are the full size of the corner ellipse, so they are
// halved into radii: w = 10 gives a horizontal radius of 5.
HRGN CreateRoundRectRgn(int x1, int y1, int x2, int y2, int w, int h) {
  const QRect box(std::min(x1, x2), std::min(y1, y2), std::abs(x2 - x1), std::abs(y2 - y1));
  QPainterPath path;
  path.addRoundedRect(QRectF(box), std::max(w, 0) / 2.0, std::max(h, 0) / 2.0);
  // The polygon's far edges would take in the pixels just outside.
  QRegion region = QRegion(path.toFillPolygon().toPolygon(), Qt::WindingFill) & box;
  return reinterpret_cast<HRGN>(new GdiRegion(std::move(region)));
}

// On success the region handle is used up and deleted here, so the caller must neither use nor
// delete it again. When 0 is returned it still belongs to the caller. A null region removes the
// shape.
int SetWindowRgn(HWND hWnd, HRGN hRgn, BOOL) {
  auto* w = dynamic_cast<WindowWidget*>(WidgetOf(hWnd));
  if (!w || (hRgn && !IsGdiObject(hRgn, GdiKind::kRegion))) return 0;
  if (!hRgn) {
    w->SetShape(std::nullopt);
    return 1;
  }
  auto* r = reinterpret_cast<GdiRegion*>(hRgn);
  w->SetShape(r->region);
  delete r;
  return 1;
}

// Answers for bitmaps only, and only when the buffer holds a whole BITMAP; otherwise it writes
// nothing and returns 0.
int GetObjectW(HANDLE h, int c, LPVOID pv) {
  Bitmap* b = FromHBITMAP(static_cast<HBITMAP>(h));
  if (!b || !pv || c < static_cast<int>(sizeof(BITMAP))) return 0;
  auto* out = static_cast<BITMAP*>(pv);
  *out = BITMAP{0, b->image.width(), b->image.height(), b->image.width() * 4, 1, 32, b->bits.get()};
  return sizeof(BITMAP);
}

BOOL StretchBlt(HDC hdcDest, int xDest, int yDest, int wDest, int hDest, HDC hdcSrc, int xSrc, int ySrc, int wSrc,
                int hSrc, DWORD rop) {
  PaintDC* dst = FromHDC(hdcDest);
  PaintDC* src = FromHDC(hdcSrc);
  if (!dst || !src || !dst->painter || !IsCopy(rop) || wSrc == 0 || hSrc == 0) return FALSE;
  // An empty target is a success with nothing to draw, whereas an empty source above is an error,
  // as the scale is divided by its size.
  if (wDest == 0 || hDest == 0) return TRUE;
  // A negative extent on one side only mirrors the picture on that axis.
  const bool flipX = (wSrc < 0) != (wDest < 0), flipY = (hSrc < 0) != (hDest < 0);
  const QRect asked = QRect(xSrc, ySrc, wSrc, hSrc).normalized();
  const QRectF target = QRectF(xDest, yDest, wDest, hDest).normalized();
  QRect got;
  // The pixels are copied out before anything is painted, so a memory context can be copied onto
  // itself even where the areas overlap.
  QImage img = ReadArea(src, asked, &got);
  if (img.isNull()) return TRUE;  // nothing of the source exists: the target stays
  if (flipX || flipY) {
    img = img.mirrored(flipX, flipY);
    // The readable part moves to the mirrored place within the asked area. If columns 0 to 9 were
    // asked for and only 0 to 3 exist, they land at 0 + 9 - 3 = 6, covering 6 to 9.
    got.moveLeft(flipX ? asked.left() + asked.right() - got.right() : got.left());
    got.moveTop(flipY ? asked.top() + asked.bottom() - got.bottom() : got.top());
  }
  // The scale comes from the asked size, not the size obtained, so a cut source is not stretched
  // over the whole target. With 10 columns asked for and a target 20 wide, a part at columns 6 to
  // 9 is painted 12 from the left and 8 wide.
  const double sx = target.width() / asked.width(), sy = target.height() / asked.height();
  const QRectF part(target.left() + (got.left() - asked.left()) * sx, target.top() + (got.top() - asked.top()) * sy,
                    got.width() * sx, got.height() * sy);
  const bool smooth = StateOf(src).stretchMode == HALFTONE || StateOf(dst).stretchMode == HALFTONE;
  PutImage(*dst->painter, part, img, QRectF(img.rect()), smooth);
  return TRUE;
}

BOOL BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop) {
  if (cx < 0 || cy < 0) return FALSE;
  // A zero extent is passed as 1 for the source, because StretchBlt treats an empty source as an
  // error; the target extent stays 0 and nothing is drawn.
  return StretchBlt(hdc, x, y, cx, cy, hdcSrc, x1, y1, cx ? cx : 1, cy ? cy : 1, rop);
}

// Returns the previous mode, or 0 when the context or the mode is not valid.
int SetStretchBltMode(HDC hdc, int mode) {
  PaintDC* dc = FromHDC(hdc);
  if (!dc || mode < BLACKONWHITE || mode > HALFTONE) return 0;
  DrawState& s = StateOf(dc);
  const int previous = s.stretchMode;
  s.stretchMode = mode;
  return previous;
}

COLORREF GetPixel(HDC hdc, int x, int y) {
  PaintDC* dc = FromHDC(hdc);
  if (!dc) return CLR_INVALID;
  if (MemoryDC* m = AsMemory(dc)) {
    const QImage& img = m->bitmap->image;
    if (x < 0 || y < 0 || x >= img.width() || y >= img.height()) return CLR_INVALID;
    // Reads the one pixel directly without copying an area. In a bottom-up bitmap of height 10, y
    // = 0 is found in stored row 9.
    return RefOf(img.pixel(x, m->bitmap->bottomUp ? img.height() - 1 - y : y));
  }
  QRect got;
  QImage img = ReadArea(dc, QRect(x, y, 1, 1), &got);
  return img.isNull() ? CLR_INVALID : RefOf(img.pixel(0, 0));
}

COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color) {
  PaintDC* dc = FromHDC(hdc);
  if (!dc || !dc->painter) return CLR_INVALID;
  // Only memory contexts have their bounds checked here. No row is flipped by hand when writing,
  // since the painter's transform already does that for bottom-up bitmaps.
  if (MemoryDC* m = AsMemory(dc); m && !m->bitmap->image.rect().contains(x, y)) return CLR_INVALID;
  dc->painter->save();
  dc->painter->setCompositionMode(QPainter::CompositionMode_Source);
  dc->painter->fillRect(QRect(x, y, 1, 1), ColorOf(color));
  dc->painter->restore();
  return color & 0xFFFFFF;
}

int FillRect(HDC hDC, const RECT* lprc, HBRUSH hbr) {
  PaintDC* dc = FromHDC(hDC);
  if (!dc || !dc->painter || !lprc || !IsGdiObject(hbr, GdiKind::kBrush)) return 0;
  auto* brush = reinterpret_cast<GdiBrush*>(hbr);
  if (!brush->null) dc->painter->fillRect(ToQRect(*lprc).normalized(), ColorOf(brush->color));
  return 1;
}

namespace {

// Draws a shape the GDI way: no smoothing, the inside with the brush, the
// outline with the pen within the right and bottom edges.
template <typename Draw>
BOOL DrawShape(HDC hdc, int left, int top, int right, int bottom, Draw draw) {
  PaintDC* dc = FromHDC(hdc);
  if (!dc || !dc->painter) return FALSE;
  const DrawState& s = StateOf(dc);
  QPainter& p = *dc->painter;
  p.save();
  p.setRenderHint(QPainter::Antialiasing, false);
  // Right and bottom are exclusive: left 0 and right 10 cover pixels 0 to 9. The path below then
  // runs from 0.5 to 9.5, and a 1-pixel pen fills columns 0 and 9.
  const QRect r = QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)).normalized();
  if (s.pen->style == PS_NULL) {
    p.setPen(Qt::NoPen);
  } else {
    QPen pen(ColorOf(s.pen->color), s.pen->width);
    pen.setStyle(s.pen->style == PS_DASH ? Qt::DashLine : s.pen->style == PS_DOT ? Qt::DotLine : Qt::SolidLine);
    pen.setJoinStyle(Qt::MiterJoin);
    p.setPen(pen);
  }
  // Set even for the null brush, so that a brush left in the painter by earlier drawing does not
  // fill the shape.
  p.setBrush(s.brush->null ? QBrush(Qt::NoBrush) : QBrush(ColorOf(s.brush->color)));
  // A pen of width w paints w/2 either side of the path: the path runs
  // through pixel centres so a 1-pixel outline lies exactly on the edges.
  draw(p, QRectF(r.left() + 0.5, r.top() + 0.5, r.width() - 1, r.height() - 1));
  p.restore();
  return TRUE;
}

}  // namespace

BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom) {
  return DrawShape(hdc, left, top, right, bottom, [](QPainter& p, const QRectF& r) { p.drawRect(r); });
}

BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom) {
  return DrawShape(hdc, left, top, right, bottom, [](QPainter& p, const QRectF& r) { p.drawEllipse(r); });
}

// Only the stored position changes, so this works on contexts without a painter too. The old
// position is handed out before it is overwritten.
BOOL MoveToEx(HDC hdc, int x, int y, LPPOINT lppt) {
  PaintDC* dc = FromHDC(hdc);
  if (!dc) return FALSE;
  DrawState& s = StateOf(dc);
  if (lppt) *lppt = POINT{s.pos.x(), s.pos.y()};
  s.pos = QPoint(x, y);
  return TRUE;
}

BOOL LineTo(HDC hdc, int x, int y) {
  PaintDC* dc = FromHDC(hdc);
  if (!dc || !dc->painter) return FALSE;
  DrawState& s = StateOf(dc);
  const QPoint from = s.pos, to(x, y);
  // The position moves on even if nothing is drawn, so a following LineTo starts from here.
  s.pos = to;
  if (s.pen->style == PS_NULL || from == to) return TRUE;
  QPainter& p = *dc->painter;
  p.save();
  p.setRenderHint(QPainter::Antialiasing, false);
  if (s.pen->width <= 1) {
    // Bresenham's pixels from the start, leaving out the end point.
    const QColor c = ColorOf(s.pen->color);
    int x0 = from.x(), y0 = from.y();
    // dy is kept negative so that one error value serves both axes. From (0,0) to (3,1), dx = 3,
    // dy = -1 and err starts at 2; the pixels painted are (0,0), (1,0) and (2,1).
    const int dx = std::abs(to.x() - x0), dy = -std::abs(to.y() - y0);
    const int stepX = x0 < to.x() ? 1 : -1, stepY = y0 < to.y() ? 1 : -1;
    int err = dx + dy;
    while (x0 != to.x() || y0 != to.y()) {
      p.fillRect(QRect(x0, y0, 1, 1), c);
      // Both tests below must see the error as it was before either step, which is what allows a
      // diagonal move in one round.
      const int e2 = 2 * err;
      if (e2 >= dy) {
        err += dy;
        x0 += stepX;
      }
      if (e2 <= dx) {
        err += dx;
        y0 += stepY;
      }
    }
  } else {
    QPen pen(ColorOf(s.pen->color), s.pen->width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.drawLine(QPointF(from) + QPointF(0.5, 0.5), QPointF(to) + QPointF(0.5, 0.5));
  }
  p.restore();
  return TRUE;
}

// Apart from rejecting an invalid context, the answer does not depend on which context is given.
// Unknown indexes give 0.
int GetDeviceCaps(HDC hdc, int index) {
  if (!FromHDC(hdc)) return 0;
  switch (index) {
    case LOGPIXELSX:
    case LOGPIXELSY: return 96;  // the suite lays out in 96-dpi pixels
    case HORZRES: return GetSystemMetrics(SM_CXSCREEN);
    case VERTRES: return GetSystemMetrics(SM_CYSCREEN);
    case BITSPIXEL: return 32;
    default: return 0;
  }
}

// A null rectangle is handed on as an all-zero one.
BOOL InvalidateRect(HWND hWnd, const RECT* lpRect, BOOL) {
  if (!WidgetOf(hWnd)) return FALSE;
  InvalidateWindow(hWnd, lpRect ? *lpRect : RECT{0, 0, 0, 0});
  return TRUE;
}

BOOL UpdateWindow(HWND hWnd) {
  QWidget* w = WidgetOf(hWnd);
  if (!w) return FALSE;
  // repaint draws at once instead of queueing a paint event. A hidden window is skipped and still
  // counts as success.
  if (w->isVisible()) w->repaint();
  return TRUE;
}

int MulDiv(int nNumber, int nNumerator, int nDenominator) {
  if (nDenominator == 0) return -1;
  // The product is formed in 64 bits, so two large 32-bit factors cannot overflow before the
  // division.
  const long long product = static_cast<long long>(nNumber) * nNumerator;
  long long q = product / nDenominator;
  // The remainder decides the rounding: 5 * 1 / 2 gives 2 with remainder 1, which becomes 3, and
  // -5 gives -3. The direction is taken from the operands because the quotient may be 0, as for -1
  // * 1 / 2, which becomes -1.
  const long long r = product % nDenominator;
  // Round half away from zero.
  if (2 * std::llabs(r) >= std::llabs(static_cast<long long>(nDenominator)))
    q += (product < 0) != (nDenominator < 0) ? -1 : 1;
  // Checked after rounding, which can still push the value out of range. A returned -1 may be an
  // error or a genuine result.
  if (q > INT32_MAX || q < INT32_MIN) return -1;
  return static_cast<int>(q);
}
