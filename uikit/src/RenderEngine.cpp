/*
 * Draws pictures, shapes and text through the QPainter behind a device handle, and loads the
 * bitmaps it draws. An image string is split into attributes, which are applied in order to one
 * TDrawInfo per layer; each layer then fetches its bitmap from the paint manager and is placed by
 * centre rectangle, at its own size, or as nine stretched parts. The loaders share one path that
 * brings the pixels to 32-bit ARGB, applies the mask colour and wraps the result in a TImageInfo,
 * to be released with FreeImage. Functions that change the painter's clip, opacity, pen or
 * transform save and restore it.
 */
#include "uikit/RenderEngine.h"

#include <QFileInfo>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "KitInternal.h"
#include "LargePageImage.h"
#include "TextLayout.h"
#include "uikit/TextMeasurer.h"
#include "uikit/XImage.h"

namespace DuiLib {
namespace {

// The comma separates pairs as a space does, but it does not end an unquoted value.
bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u','; }

struct Attr {
  std::u16string name;
  std::u16string value;
};

// Splits `a='x' b = "y" c=z` into pairs; false on an unterminated quote.
bool SplitAttributes(const std::u16string& s, std::vector<Attr>& out) {
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && IsBlank(s[i])) ++i;
    if (i >= s.size()) break;
    size_t nameStart = i;
    while (i < s.size() && s[i] != u'=' && !IsBlank(s[i])) ++i;
    std::u16string name = s.substr(nameStart, i - nameStart);
    while (i < s.size() && (s[i] == u' ' || s[i] == u'\t')) ++i;
    if (i >= s.size() || s[i] != u'=') {
      // A name without an equals sign is kept with an empty value, and scanning goes on from where
      // it stopped.
      out.push_back({name, {}});
      continue;
    }
    ++i;
    while (i < s.size() && (s[i] == u' ' || s[i] == u'\t')) ++i;
    std::u16string value;
    if (i < s.size() && (s[i] == u'\'' || s[i] == u'"')) {
      // Only the same quote character closes the value, so the other kind may appear inside it.
      char16_t q = s[i++];
      size_t end = s.find(q, i);
      if (end == std::u16string::npos) return false;
      value = s.substr(i, end - i);
      i = end + 1;
    } else {
      // Ends at a space or tab alone, so dest=0,0,10,10 keeps its commas and stays one value.
      size_t start = i;
      while (i < s.size() && s[i] != u' ' && s[i] != u'\t') ++i;
      value = s.substr(start, i - start);
    }
    out.push_back({name, value});
  }
  return true;
}

void Trim(std::u16string& v) {
  while (!v.empty() && (v.front() == u' ' || v.front() == u'\t')) v.erase(v.begin());
  while (!v.empty() && (v.back() == u' ' || v.back() == u'\t')) v.pop_back();
}

// Serves both the image string and the modifying string, so a later setting overwrites an earlier
// one. Names must match exactly; unknown ones are ignored.
void ApplyAttr(TDrawInfo& d, const std::u16string& name, std::u16string value) {
  Trim(value);
  const CDuiString v(value);
  if (name == u"file" || name == u"res") {
    d.sFile = v;
  } else if (name == u"dest") {
    d.rcDest = kit::ParseRect(v);
    // The flag tells a rectangle that was given from one left at its default, so even an all-zero
    // dest counts as given.
    d.bDest = true;
  } else if (name == u"rdest") {
    d.rcRDest = kit::ParseRect(v);
    d.bRDest = true;
  } else if (name == u"source") {
    d.rcSource = kit::ParseRect(v);
    d.bSource = true;
  } else if (name == u"corner") {
    d.rcCorner = kit::ParseRect(v);
  } else if (name == u"hole") {
    d.bHole = kit::ParseBool(v);
  } else if (name == u"stretch") {
    d.bStretch = kit::ParseBool(v);
  } else if (name == u"center") {
    d.bCenter = kit::ParseBool(v);
  } else if (name == u"centerrect") {
    d.rcCenter = kit::ParseRect(v);
    // A null rectangle turns the mode off again, which lets a layer drop the centerrect it
    // inherited from the one before.
    d.bCenterRect = !CDuiRect(d.rcCenter).IsNull();
  } else if (name == u"roundcorner") {
    d.szRoundCorner = kit::ParseSize(v);
  } else if (name == u"gray") {
    d.bGray = kit::ParseBool(v);
  } else if (name == u"fade") {
    // Clamped before the cast: 300 becomes 255 instead of wrapping round to 44.
    d.uFade = static_cast<BYTE>(std::clamp(kit::ParseInt(v), 0, 255));
  } else if (name == u"alignleft") {
    d.bAlignLeft = kit::ParseBool(v);
  } else if (name == u"aligntop") {
    d.bAlignTop = kit::ParseBool(v);
  } else if (name == u"mask") {
    d.dwMask = CRenderEngine::ParseColor(v);
  }
}

// Rectangles that do not overlap come out with right at or before left, or bottom at or above top,
// so the result can be empty.
RECT ClampRect(RECT rc, const RECT& bounds) {
  rc.left = std::max(rc.left, bounds.left);
  rc.top = std::max(rc.top, bounds.top);
  rc.right = std::min(rc.right, bounds.right);
  rc.bottom = std::min(rc.bottom, bounds.bottom);
  return rc;
}

// Works on its own pixels: scanLine detaches the image from the one it shares data with, so the
// cached bitmap keeps its colours. Alpha is carried over unchanged.
QImage ToGray(const QImage& src) {
  QImage img = src.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < img.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < img.width(); ++x) {
      int g = qGray(line[x]);
      line[x] = qRgba(g, g, g, qAlpha(line[x]));
    }
  }
  return img;
}

// Nine parts of source and destination cut by the corners.
void DrawNinePatch(QPainter& p, const QImage& img, const QRect& dst, const QRect& src, const RECT& corner,
                   bool hole) {
  const int cl = corner.left, ct = corner.top, cr = corner.right, cb = corner.bottom;
  // Each array holds the four cut positions along one axis. With corners of 10, a source 30 wide
  // is cut at 0, 10, 20, 30 and a destination 100 wide at 0, 10, 90, 100: the corners keep their
  // size and the middle 10 pixels stretch to 80.
  const int sx[4] = {src.left(), src.left() + cl, src.left() + src.width() - cr, src.left() + src.width()};
  const int sy[4] = {src.top(), src.top() + ct, src.top() + src.height() - cb, src.top() + src.height()};
  const int dx[4] = {dst.left(), dst.left() + cl, dst.left() + dst.width() - cr, dst.left() + dst.width()};
  const int dy[4] = {dst.top(), dst.top() + ct, dst.top() + dst.height() - cb, dst.top() + dst.height()};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      if (hole && r == 1 && c == 1) continue;
      // QRect takes its second point as included, hence the 1 taken off each far edge.
      QRect s(QPoint(sx[c], sy[r]), QPoint(sx[c + 1] - 1, sy[r + 1] - 1));
      QRect d(QPoint(dx[c], dy[r]), QPoint(dx[c + 1] - 1, dy[r + 1] - 1));
      // A corner of zero makes its parts empty, so without corners only the middle one is drawn,
      // as a plain stretch. A destination smaller than its corners gives negative sizes, which are
      // skipped too.
      if (s.width() <= 0 || s.height() <= 0 || d.width() <= 0 || d.height() <= 0) continue;
      p.drawImage(d, img, s);
    }
  }
}

// centerrect: the kept part of the source sits in the middle of the
// destination (or at its left/top edge), unscaled, but the picture moves no
// further than it still covers the destination; one narrower than the
// destination is first scaled up evenly to its width, and one whose kept part
// is its whole height (a window's background) to its height too. But one
// that tops its window and falls short of it by a few rows only is drawn at
// its size with its last row drawn over the band: scaling for them would
// double rows here and there, at the price of a scaled copy of it all.
void DrawKeepingCentre(QPainter& p, const QImage& img, const QRect& src, const QRect& dst, const TDrawInfo& d) {
  const QRect keep = kit::ToQRect(d.rcCenter);
  // Never below 1, so a wide picture is cropped rather than shrunk. A source 1000 wide in a
  // destination of 1500 gets 1.5.
  double scale = std::max(1.0, static_cast<double>(dst.width()) / src.width());
  const bool wholeHeight = keep.top() <= src.top() && keep.bottom() >= src.bottom();
  const int band = dst.height() - src.height();
  // A few rows means up to a hundredth of the source height: a picture 700 high may fall short by
  // 7 rows and still be drawn unscaled.
  const bool lastRowOverBand = wholeHeight && scale == 1.0 && d.bAlignTop && band > 0 && band <= src.height() / 100;
  if (wholeHeight && !lastRowOverBand) scale = std::max(scale, static_cast<double>(dst.height()) / src.height());
  const double w = src.width() * scale, h = src.height() * scale;
  // Without alignment the middle of the kept part is put on the middle of the destination.
  // QRect::right() is the last pixel inside, so 1 is added to get the true middle.
  double x = d.bAlignLeft ? dst.left() - (keep.left() - src.left()) * scale
                          : dst.left() + dst.width() / 2.0 - ((keep.left() + keep.right() + 1) / 2.0 - src.left()) * scale;
  double y = d.bAlignTop ? dst.top() - (keep.top() - src.top()) * scale
                         : dst.top() + dst.height() / 2.0 - ((keep.top() + keep.bottom() + 1) / 2.0 - src.top()) * scale;
  // Keeps both side edges covered. For a picture 1000 wide in a destination from 0 to 600, x may
  // run from -400 to 0. The scale chosen above makes the picture wide enough for these bounds to
  // be in order.
  x = std::clamp(x, dst.left() + dst.width() - w, static_cast<double>(dst.left()));
  // The height may still fall short when the kept part is not the whole height; the bounds would
  // then be crossed, which std::clamp does not allow, so y stays as computed.
  if (h >= dst.height()) y = std::clamp(y, dst.top() + dst.height() - h, static_cast<double>(dst.top()));
  if (scale != 1.0) {
    p.drawImage(QRectF(x, y, w, h), img, src);
    return;
  }
  const QPoint at(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)));
  p.drawImage(at, img, src);
  const int below = at.y() + src.height();
  // Stretches the one bottom row of the source over the rows left uncovered, down to the last row
  // of the destination.
  if (lastRowOverBand && below <= dst.bottom())
    p.drawImage(QRect(at.x(), below, src.width(), dst.bottom() + 1 - below), img,
                QRect(src.left(), src.bottom(), src.width(), 1));
}

// Returns false only when the picture cannot be had. A layer without a file, or with an empty
// source or destination, has nothing to draw and counts as done.
bool DrawLayer(QPainter& p, CPaintManagerUI* pm, const RECT& rcItem, const RECT& rcPaint, const TDrawInfo& d) {
  if (d.sFile.IsEmpty()) return true;
  const TImageInfo* info = pm ? pm->GetImageEx(d.sFile, nullptr, d.dwMask) : nullptr;
  const kit::Bitmap* bitmap = info ? kit::FromHBITMAP(info->hBitmap) : nullptr;
  if (!bitmap) return false;
  QImage img = bitmap->Visual();
  if (img.isNull()) return false;
  if (d.bGray) {
    img = ToGray(img);
  } else if (bitmap->opaque) {
    // Seen as opaque, over the same pixels: Qt copies it where it would
    // blend every pixel of a picture that may have alpha.
    img = QImage(img.constBits(), img.width(), img.height(), img.bytesPerLine(), QImage::Format_RGB32);
  }

  // dest counts from the item's top left corner and is cut to the item. rdest counts from the
  // bottom right corner, replaces dest when both are given and is not cut: with the item's right
  // edge at 200, a left of -20 and a right of -4 give 180 to 196.
  RECT dest = rcItem;
  if (d.bDest) {
    dest = RECT{rcItem.left + d.rcDest.left, rcItem.top + d.rcDest.top, rcItem.left + d.rcDest.right,
                rcItem.top + d.rcDest.bottom};
    dest = ClampRect(dest, rcItem);
  }
  if (d.bRDest) {
    dest = RECT{rcItem.right + d.rcRDest.left, rcItem.bottom + d.rcRDest.top, rcItem.right + d.rcRDest.right,
                rcItem.bottom + d.rcRDest.bottom};
  }
  QRect src(0, 0, img.width(), img.height());
  // Cut to the picture, so the placement code below does not work with pixels it lacks.
  if (d.bSource) src = kit::ToQRect(d.rcSource).intersected(src);
  if (src.isEmpty()) return true;
  const QRect dst = kit::ToQRect(dest);
  if (dst.isEmpty()) return true;

  p.save();
  QRect clip = dst.intersected(kit::ToQRect(rcPaint));
  p.setClipRect(clip, Qt::IntersectClip);
  if (d.szRoundCorner.cx > 0 || d.szRoundCorner.cy > 0) {
    QPainterPath path;
    path.addRoundedRect(dst, d.szRoundCorner.cx / 2.0, d.szRoundCorner.cy / 2.0);
    p.setClipPath(path, Qt::IntersectClip);
  }
  // Multiplied into the opacity already set, so a layer fades further inside something that is
  // itself half transparent.
  p.setOpacity(p.opacity() * d.uFade / 255.0);
  // The modes rank in this order: centerrect, then center or no stretch, then nine parts. Corners
  // and hole therefore matter only in the last.
  if (d.bCenterRect) {
    DrawKeepingCentre(p, img, src, dst, d);
  } else if (d.bCenter || !d.bStretch) {
    // alignleft and aligntop each cancel the centring on their own axis only. The picture keeps
    // its size here and the clip cuts what sticks out.
    int x = d.bCenter && !d.bAlignLeft ? dst.left() + (dst.width() - src.width()) / 2 : dst.left();
    int y = d.bCenter && !d.bAlignTop ? dst.top() + (dst.height() - src.height()) / 2 : dst.top();
    p.drawImage(QPoint(x, y), img, src);
  } else {
    DrawNinePatch(p, img, dst, src, d.rcCorner, d.bHole);
  }
  p.restore();
  return true;
}

// The pixels of a picture that another owner still holds, read under another
// label: relabelling a shared QImage would copy it. The view keeps the
// owner's buffer alive, and anything that writes to it gets its own copy first.
QImage ReadOnlyAs(QImage img, QImage::Format format) {
  // This copy holds a reference to the pixels until Qt calls the cleanup function, once the last
  // image using the view is gone.
  auto* held = new QImage(std::move(img));
  return QImage(held->constBits(), held->width(), held->height(), held->bytesPerLine(), format,
                [](void* p) { delete static_cast<QImage*>(p); }, held);
}

kit::Bitmap* LoadBitmap(QImage img, DWORD mask) {
  if (img.isNull()) return nullptr;
  // Opaque 32-bit pixels already are 0xffRRGGBB: relabelling them spares a
  // copy of the whole picture into fresh pages (a skin's 1280x716 JPEG).
  const bool opaque = img.format() == QImage::Format_RGB32 && !mask;
  // Tested before the relabelling in place, which is meant for pixels nobody else holds. A masked
  // picture is not opaque here and takes a later branch, since its pixels are about to be written.
  if (opaque && !img.isDetached())
    img = ReadOnlyAs(std::move(img), QImage::Format_ARGB32);
  else if (img.format() == QImage::Format_RGB32)
    img.reinterpretAsFormat(QImage::Format_ARGB32);
  else
    img.convertTo(QImage::Format_ARGB32);
  // Pixels whose colour equals the mask become fully transparent. Alpha is left out of the
  // comparison on both sides, so a mask of 0xFFFF00FF matches any pixel of colour FF00FF. A mask
  // of 0 means none.
  if (mask) {
    const QRgb key = qRgb((mask >> 16) & 0xFF, (mask >> 8) & 0xFF, mask & 0xFF);
    for (int y = 0; y < img.height(); ++y) {
      auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
      for (int x = 0; x < img.width(); ++x)
        if ((line[x] & 0x00FFFFFF) == (key & 0x00FFFFFF)) line[x] = 0;
    }
  }
  auto* bitmap = new kit::Bitmap{std::move(img)};
  bitmap->opaque = opaque;
  return bitmap;
}

// Qt reads only TGA 2.0 files; the picture object reads the older ones too
// (packed emotion frames are TGA, which has no signature to detect it by).
QImage ImageOf(const CxImage& picture) {
  // Frames keep their alpha: packed emotion frames are drawn over the text.
  HBITMAP bitmap = picture.MakeBitmap(nullptr, true);
  if (!bitmap) return {};
  // Taken before the bitmap is deleted: the QImage shares the pixel data and keeps it alive
  // afterwards.
  QImage img = kit::FromHBITMAP(bitmap)->image;
  delete kit::FromHBITMAP(bitmap);
  return img;
}

// Takes over the bitmap, which FreeImage later deletes with the info. Null passes straight
// through, so the loaders can chain decoding, LoadBitmap and this call without checks between
// them.
TImageInfo* MakeInfo(kit::Bitmap* bmp, DWORD mask) {
  if (!bmp) return nullptr;
  auto* info = new TImageInfo;
  info->hBitmap = kit::ToHBITMAP(bmp);
  info->nX = bmp->image.width();
  info->nY = bmp->image.height();
  info->bAlpha = bmp->image.hasAlphaChannel();
  info->dwMask = mask;
  return info;
}

}  // namespace

// An empty or null string gives an empty list, which is valid and draws nothing; no value at all
// means a quote was left open.
std::optional<std::vector<TDrawInfo>> CRenderEngine::ParseImageString(LPCTSTR pStrImage) {
  std::u16string s = pStrImage ? pStrImage : u"";
  Trim(s);
  std::vector<TDrawInfo> layers;
  if (s.empty()) return layers;
  // Without an equals sign the whole string is a file name, so it may contain spaces and commas.
  if (s.find(u'=') == std::u16string::npos) {
    TDrawInfo d;
    d.sFile = CDuiString(s);
    layers.push_back(d);
    return layers;
  }
  std::vector<Attr> attrs;
  if (!SplitAttributes(s, attrs)) return std::nullopt;
  for (const Attr& a : attrs) {
    // A new layer starts at each file; it inherits the settings of the one
    // before (corner, centerrect ... stay until changed), as layouts expect.
    const bool isFile = a.name == u"file" || a.name == u"res";
    // Settings that come before the first file open a layer without one, and that file then fills
    // it: corner='4,4,4,4' file='a.png' gives one layer, not two.
    if (layers.empty())
      layers.emplace_back();
    else if (isFile && !layers.back().sFile.IsEmpty())
      layers.push_back(layers.back());
    ApplyAttr(layers.back(), a.name, a.value);
  }
  return layers;
}

// With a hash sign, up to six digits get full alpha, so #FF0000 gives 0xFFFF0000, while longer
// ones such as #80FF0000 bring their own. Values with 0x or in decimal are taken as they stand:
// 0xFF0000 has alpha 0, and DrawColor paints nothing for it. Text that does not parse gives 0.
DWORD CRenderEngine::ParseColor(LPCTSTR pstrValue) {
  QString s = kit::ToQ(pstrValue).trimmed();
  bool ok = false;
  if (s.startsWith(QLatin1Char('#'))) {
    s = s.mid(1);
    DWORD v = s.toUInt(&ok, 16);
    if (!ok) return 0;
    return s.size() <= 6 ? (0xFF000000u | v) : v;
  }
  if (s.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
    DWORD v = s.mid(2).toUInt(&ok, 16);
    return ok ? v : 0;
  }
  DWORD v = s.toUInt(&ok, 10);
  return ok ? v : 0;
}

TImageInfo* CRenderEngine::LoadImage(LPCTSTR pstrPath, LPCTSTR, DWORD mask) {
  const QString path = kit::ToQ(pstrPath);
  // A missing picture ends here: QImage would go on to try the name with each
  // format's suffix appended, and every paint of it asks again.
  if (path.isEmpty() || !QFileInfo::exists(path)) return nullptr;
  QImage img(path);
  if (img.isNull()) {
    CxImage tga;
    if (pstrPath && tga.Load(pstrPath, CXIMAGE_FORMAT_TGA)) img = ImageOf(tga);
  }
  return MakeInfo(LoadBitmap(std::move(img), mask), mask);
}

TImageInfo* CRenderEngine::LoadImage(const BYTE* pData, DWORD dwSize, DWORD mask) {
  if (!pData || dwSize == 0) return nullptr;
  QImage img = DecodeImageBytes(pData, static_cast<qsizetype>(dwSize));
  if (img.isNull()) {
    CxImage tga;
    if (tga.Decode(pData, dwSize, CXIMAGE_FORMAT_TGA)) img = ImageOf(tga);
  }
  return MakeInfo(LoadBitmap(std::move(img), mask), mask);
}

TImageInfo* CRenderEngine::LoadImage(const CxImage& picture, DWORD mask) {
  return MakeInfo(LoadBitmap(kit::PixelsOf(picture), mask), mask);
}

// Deletes the bitmap together with its info, so a bitmap handle taken from the info must not be
// used after this.
void CRenderEngine::FreeImage(TImageInfo* pInfo) {
  if (!pInfo) return;
  delete kit::FromHBITMAP(pInfo->hBitmap);
  delete pInfo;
}

HBITMAP CRenderEngine::CreateARGB32Bitmap(int cx, int cy) {
  // At least one pixel each way, as a QImage of zero size is null. The fill is needed because a
  // new QImage starts with undefined pixels.
  QImage img(std::max(cx, 1), std::max(cy, 1), QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  return kit::ToHBITMAP(new kit::Bitmap{img});
}

void CRenderEngine::DeleteBitmap(HBITMAP hBitmap) { kit::DeleteBitmapObject(hBitmap); }

DWORD CRenderEngine::GetBitmapPixel(HBITMAP hBitmap, int x, int y) {
  const kit::Bitmap* b = kit::FromHBITMAP(hBitmap);
  if (!b) return 0;
  const QImage& img = b->image;
  if (x < 0 || y < 0 || x >= img.width() || y >= img.height()) return 0;
  // Rows of a bottom-up bitmap are stored in reverse: with a height of 10, y = 0 reads stored row
  // 9. A point outside gives 0, the same as a fully transparent black pixel.
  return img.pixel(x, b->bottomUp ? img.height() - 1 - y : y);
}

SIZE CRenderEngine::GetBitmapSize(HBITMAP hBitmap) {
  const kit::Bitmap* b = kit::FromHBITMAP(hBitmap);
  return b ? SIZE{b->image.width(), b->image.height()} : SIZE{0, 0};
}

bool CRenderEngine::DrawImageString(HDC hDC, CPaintManagerUI* pManager, const RECT& rcItem, const RECT& rcPaint,
                                    LPCTSTR pStrImage, LPCTSTR pStrModify) {
  QPainter* p = kit::PainterOf(hDC);
  if (!p || !pStrImage || !*pStrImage) return false;
  auto layers = ParseImageString(pStrImage);
  if (!layers) return false;
  std::vector<Attr> modify;
  if (pStrModify && *pStrModify && !SplitAttributes(pStrModify, modify)) return false;
  bool all = true;
  for (TDrawInfo& d : *layers) {
    // Applied after the layer's own settings, so these win, and to every layer. A file given here
    // replaces the layer's picture instead of starting a new layer.
    for (const Attr& a : modify) ApplyAttr(d, a.name, a.value);
    // DrawLayer stands first so that it still runs after an earlier layer has failed; the others
    // are drawn and the result is false.
    all = DrawLayer(*p, pManager, rcItem, rcPaint, d) && all;
  }
  return all;
}

void CRenderEngine::DrawImage(HDC hDC, HBITMAP hBitmap, const RECT& rc, const RECT& rcPaint, const RECT& rcBmpPart,
                              const RECT& rcCorners, bool, BYTE uFade, bool bHole) {
  QPainter* p = kit::PainterOf(hDC);
  const kit::Bitmap* b = kit::FromHBITMAP(hBitmap);
  if (!p || !b) return;
  const QImage img = b->Visual();
  // The part outside the bitmap is dropped, and the corners are then measured from the edges of
  // what remains.
  QRect src = kit::ToQRect(rcBmpPart).intersected(img.rect());
  if (src.isEmpty()) return;
  p->save();
  p->setClipRect(kit::ToQRect(rc).intersected(kit::ToQRect(rcPaint)), Qt::IntersectClip);
  p->setOpacity(p->opacity() * uFade / 255.0);
  DrawNinePatch(*p, img, kit::ToQRect(rc), src, rcCorners, bHole);
  p->restore();
}

void CRenderEngine::DrawTurnedImage(HDC hDC, HBITMAP hBitmap, const RECT& rc, const RECT& rcPaint, int quarterTurns) {
  QPainter* p = kit::PainterOf(hDC);
  const kit::Bitmap* b = kit::FromHBITMAP(hBitmap);
  const QRect dest = kit::ToQRect(rc);
  if (!p || !b || b->image.isNull() || dest.isEmpty()) return;
  // Brings any count into 0 to 3, negative ones too: -1 gives (-1 + 4) % 4 = 3, a quarter turn
  // back.
  const int turns = ((quarterTurns % 4) + 4) % 4;
  // Unturned, the picture covers dest with its sides swapped on odd turns.
  const bool odd = turns % 2 == 1;
  const QSizeF size(odd ? dest.height() : dest.width(), odd ? dest.width() : dest.height());
  p->save();
  p->setClipRect(dest.intersected(kit::ToQRect(rcPaint)), Qt::IntersectClip);
  // Quarter turns about the centre of dest keep pixel edges on pixel edges.
  p->translate(dest.left() + dest.width() / 2.0, dest.top() + dest.height() / 2.0);
  p->rotate(90.0 * turns);
  // The origin now lies at the centre of dest, so the picture is placed evenly around it.
  p->drawImage(QRectF(QPointF(-size.width() / 2, -size.height() / 2), size), b->Visual());
  p->restore();
}

void CRenderEngine::DrawColor(HDC hDC, const RECT& rc, DWORD color) {
  QPainter* p = kit::PainterOf(hDC);
  // Colours with alpha 0 are skipped, which lets 0 stand for no colour.
  if (!p || (color >> 24) == 0) return;
  p->fillRect(kit::ToQRect(rc), kit::FillColor(color));
}

void CRenderEngine::DrawGradient(HDC hDC, const RECT& rc, DWORD dwFirst, DWORD dwSecond, bool bVertical, int) {
  QPainter* p = kit::PainterOf(hDC);
  if (!p) return;
  QRect r = kit::ToQRect(rc);
  QLinearGradient g(r.topLeft(), bVertical ? r.bottomLeft() : r.topRight());
  g.setColorAt(0, kit::FillColor(dwFirst));
  g.setColorAt(1, kit::FillColor(dwSecond));
  p->fillRect(r, g);
}

static QPen FramePen(int nSize, DWORD color, int nStyle = 0) {
  QPen pen(kit::SolidColor(color));
  // At least 1, even where the caller gives a width of 0 or less.
  pen.setWidth(std::max(1, nSize));
  if (nStyle == 1) pen.setStyle(Qt::DashLine);
  if (nStyle == 2) pen.setStyle(Qt::DotLine);
  // Mitred joins keep the corners of a frame pointed; Qt's default join would bevel them.
  pen.setJoinStyle(Qt::MiterJoin);
  return pen;
}

void CRenderEngine::DrawLine(HDC hDC, const RECT& rc, int nSize, DWORD dwPenColor, int nStyle) {
  QPainter* p = kit::PainterOf(hDC);
  if (!p) return;
  p->save();
  p->setPen(FramePen(nSize, dwPenColor, nStyle));
  p->drawLine(rc.left, rc.top, rc.right, rc.bottom);
  p->restore();
}

void CRenderEngine::DrawRect(HDC hDC, const RECT& rc, int nSize, DWORD dwPenColor) {
  QPainter* p = kit::PainterOf(hDC);
  if (!p || nSize <= 0) return;
  // Inside the rectangle, as a GDI frame of that width.
  QRect r = kit::ToQRect(rc);
  QColor c = kit::SolidColor(dwPenColor);
  // Four filled bars make up the frame. QRect::bottom() and right() are the last pixels inside,
  // hence the 1 added back: for rows 0 to 19 and a size of 2, the lower bar covers rows 18 and 19.
  p->fillRect(QRect(r.left(), r.top(), r.width(), nSize), c);
  p->fillRect(QRect(r.left(), r.bottom() - nSize + 1, r.width(), nSize), c);
  p->fillRect(QRect(r.left(), r.top(), nSize, r.height()), c);
  p->fillRect(QRect(r.right() - nSize + 1, r.top(), nSize, r.height()), c);
}

void CRenderEngine::DrawRoundRect(HDC hDC, const RECT& rc, int width, int height, int nSize, DWORD dwPenColor) {
  QPainter* p = kit::PainterOf(hDC);
  if (!p) return;
  p->save();
  p->setRenderHint(QPainter::Antialiasing);
  p->setPen(FramePen(nSize, dwPenColor));
  p->setBrush(Qt::NoBrush);
  // Qt draws a one-pixel outline one pixel beyond the rectangle's right and bottom, so those sides
  // are pulled in. The width and height given are those of the whole corner ellipse and are halved
  // into radii.
  p->drawRoundedRect(kit::ToQRect(rc).adjusted(0, 0, -1, -1), width / 2.0, height / 2.0);
  p->restore();
}

void CRenderEngine::DrawEllipse(HDC hDC, const RECT& rc, int nSize, DWORD dwPenColor) {
  QPainter* p = kit::PainterOf(hDC);
  if (!p) return;
  p->save();
  p->setRenderHint(QPainter::Antialiasing);
  p->setPen(FramePen(nSize, dwPenColor));
  p->setBrush(Qt::NoBrush);
  p->drawEllipse(kit::ToQRect(rc).adjusted(0, 0, -1, -1));
  p->restore();
}

// Plain and marked-up text share this path. The width of rc is handed to the layout, and with
// DT_CALCRECT rc is an output as well: it gets the size of the laid-out block, its left and top
// staying put.
static void DrawTextImpl(HDC hDC, CPaintManagerUI* pm, RECT& rc, LPCTSTR text, DWORD color, int iFont, UINT uStyle,
                         bool html, int vspace) {
  const int width = rc.right - rc.left;
  kit::TextBlock block = kit::LayoutText(pm, CDuiString(text), iFont, color, uStyle, width, html);
  // Done before the size is read, so that measuring and drawing agree on the line spacing.
  kit::SpaceLines(block, vspace);
  if (uStyle & DT_CALCRECT) {
    rc.right = rc.left + block.width;
    rc.bottom = rc.top + block.height;
    // Returns before the painter is fetched, so measuring also works with a device handle that has
    // none.
    return;
  }
  QPainter* p = kit::PainterOf(hDC);
  if (p) kit::DrawTextBlock(*p, block, rc, uStyle);
}

void CRenderEngine::DrawText(HDC hDC, CPaintManagerUI* pManager, RECT& rc, LPCTSTR pstrText, DWORD dwTextColor,
                             int iFont, UINT uStyle, int iVSpace) {
  DrawTextImpl(hDC, pManager, rc, pstrText, dwTextColor, iFont, uStyle, false, iVSpace);
}

void CRenderEngine::DrawHtmlText(HDC hDC, CPaintManagerUI* pManager, RECT& rc, LPCTSTR pstrText, DWORD dwTextColor,
                                 int iFont, UINT uStyle, int iVSpace) {
  DrawTextImpl(hDC, pManager, rc, pstrText, dwTextColor, iFont, uStyle, true, iVSpace);
}

// Measures plain text as a single line, whatever style is passed; the colour of 0 does not matter
// as nothing is drawn.
SIZE CRenderEngine::GetTextSize(HDC, CPaintManagerUI* pManager, LPCTSTR pstrText, int iFont, UINT uStyle) {
  kit::TextBlock block =
      kit::LayoutText(pManager, CDuiString(pstrText), iFont, 0, uStyle | DT_SINGLELINE, 0, false);
  return SIZE{block.width, block.height};
}

CDuiString CRenderEngine::EscapeHtmlText(LPCTSTR pstrText) {
  CDuiString out;
  for (const WCHAR* p = pstrText; p && *p; ++p) {
    out += *p;
    // Doubles the two characters that open markup, so a<b becomes a<<b. Closing characters stay
    // single, and a null text gives an empty string.
    if (*p == u'{' || *p == u'<') out += *p;
  }
  return out;
}

}  // namespace DuiLib
