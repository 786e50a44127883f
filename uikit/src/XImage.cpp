/*
 * Reads, converts and writes pictures held as a QImage, and turns them into bitmap and icon
 * handles. Load and Decode wrap a file or a memory block in a Qt device and share ReadImage; Save
 * and the Encode pair go out through WriteImage. Next to the pixels each object keeps the format
 * they were decoded from, unknown when they came from a bitmap handle. Icon handles are pointers
 * to a heap object made here, so they must go back through DestroyXIcon.
 */
#include "uikit/XImage.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <cstdlib>
#include <cstring>

#include "KitInternal.h"

namespace DuiLib {

struct CxImage::Impl {
  QImage image;
};

namespace {

// What an HICON of the kit points to.
struct Icon {
  QImage image;
};

// Null for an unlisted type, which ReadImage takes as no format given and goes straight to
// detection by content.
const char* FormatName(DWORD type) {
  switch (type) {
    case CXIMAGE_FORMAT_BMP: return "BMP";
    case CXIMAGE_FORMAT_GIF: return "GIF";
    case CXIMAGE_FORMAT_JPG: return "JPEG";
    case CXIMAGE_FORMAT_PNG: return "PNG";
    case CXIMAGE_FORMAT_ICO: return "ICO";
    case CXIMAGE_FORMAT_TGA: return "TGA";
    default: return nullptr;
  }
}

// Takes Qt's spelling in either case; a format Qt can read but this list lacks gives the unknown
// type.
DWORD TypeOf(const QByteArray& format) {
  const QByteArray f = format.toLower();
  if (f == "bmp") return CXIMAGE_FORMAT_BMP;
  if (f == "gif") return CXIMAGE_FORMAT_GIF;
  if (f == "jpeg" || f == "jpg") return CXIMAGE_FORMAT_JPG;
  if (f == "png") return CXIMAGE_FORMAT_PNG;
  if (f == "ico") return CXIMAGE_FORMAT_ICO;
  if (f == "tga") return CXIMAGE_FORMAT_TGA;
  return CXIMAGE_FORMAT_UNKNOWN;
}

// Targa files: Qt reads only those with the 2.0 footer, so older ones (most
// of them) go through this decoder. Types 2/3 (true colour, grey) and their
// run-length forms 10/11; 8, 24 or 32 bits per pixel. Every read is checked
// against the data's end.
bool DecodeTga(const QByteArray& data, QImage& out) {
  const auto* p = reinterpret_cast<const unsigned char*>(data.constData());
  const qsizetype n = data.size();
  if (n < 18) return false;
  const int idLength = p[0], colorMapType = p[1], type = p[2];
  // Sizes are stored low byte first: bytes 0x40 0x01 give 64 + 256 = 320.
  const int width = p[12] | (p[13] << 8), height = p[14] | (p[15] << 8);
  const int bpp = p[16];
  const bool topDown = (p[17] & 0x20) != 0;
  const bool grey = type == 3 || type == 11;
  const bool rle = type == 10 || type == 11;
  if (colorMapType != 0 || (type != 2 && type != 3 && type != 10 && type != 11)) return false;
  // The 16-bit fields allow up to 65535 a side; at this limit an image already takes 16384 x 16384
  // x 4 bytes, 1 GiB.
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384) return false;
  if (grey ? bpp != 8 : (bpp != 24 && bpp != 32)) return false;
  const int bytes = bpp / 8;
  // Pixels follow the 18-byte header and an id field of up to 255 bytes. This may lie past the end
  // of the data; the checks in the loop catch that.
  qsizetype pos = 18 + idLength;
  QImage img(width, height, bpp == 32 ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  if (img.isNull()) return false;
  // Colour is stored as blue, green, red and then alpha. The caller must have checked that the
  // pixel's bytes lie inside the data.
  auto pixelAt = [&](qsizetype at) -> QRgb {
    if (grey) return qRgb(p[at], p[at], p[at]);
    return bytes == 4 ? qRgba(p[at + 2], p[at + 1], p[at], p[at + 3]) : qRgb(p[at + 2], p[at + 1], p[at]);
  };
  const qsizetype total = static_cast<qsizetype>(width) * height;
  qsizetype done = 0;
  // Places the next pixel by the running count alone, so a run may cross from one row into the
  // next. With width 4 and height 3, pixel 5 has x 1 and row 1; pixel 2 is in row 0, which is y 2
  // in a bottom-up file.
  auto put = [&](QRgb c) {
    const int x = static_cast<int>(done % width), row = static_cast<int>(done / width);
    img.setPixel(x, topDown ? row : height - 1 - row, c);
    ++done;
  };
  while (done < total) {
    if (!rle) {
      if (pos + bytes > n) return false;
      put(pixelAt(pos));
      pos += bytes;
      continue;
    }
    if (pos >= n) return false;
    const int header = p[pos++];
    // The low seven bits hold the count less one, the top bit tells a run from raw pixels: 0x83
    // repeats one pixel 4 times, 0x02 is followed by 3 separate pixels.
    const int count = (header & 0x7F) + 1;
    // Refuses a packet that is longer than the pixels left, as put would otherwise write outside
    // the image.
    if (done + count > total) return false;
    if (header & 0x80) {
      if (pos + bytes > n) return false;
      const QRgb c = pixelAt(pos);
      pos += bytes;
      for (int i = 0; i < count; ++i) put(c);
    } else {
      if (pos + static_cast<qsizetype>(count) * bytes > n) return false;
      for (int i = 0; i < count; ++i, pos += bytes) put(pixelAt(pos));
    }
  }
  // Handed over only when complete, so a failed attempt leaves the caller's image as it was.
  out = std::move(img);
  return true;
}

// Decodes from a device; a given type is tried first, then the content
// decides (a file named .png may well hold a JPEG).
bool ReadImage(QIODevice& dev, DWORD type, QImage& out, DWORD& decodedType) {
  // Each failed attempt has consumed part of the device, so the next one must start again from
  // here, not from wherever reading stopped.
  const qint64 start = dev.pos();
  if (type == CXIMAGE_FORMAT_TGA) {
    if (DecodeTga(dev.readAll(), out)) {
      decodedType = type;
      return true;
    }
    dev.seek(start);
  } else if (const char* name = FormatName(type)) {
    QImageReader reader(&dev, name);
    if (reader.read(&out)) {
      decodedType = type;
      return true;
    }
    dev.seek(start);
  }
  QImageReader reader(&dev);
  reader.setDecideFormatFromContent(true);
  const QByteArray format = reader.format();
  if (!reader.read(&out)) {
    // TGA has no signature to detect it by.
    dev.seek(start);
    if (!DecodeTga(dev.readAll(), out)) return false;
    decodedType = CXIMAGE_FORMAT_TGA;
    return true;
  }
  // Can be the unknown type although the read succeeded, when Qt knows a format that TypeOf does
  // not.
  decodedType = TypeOf(format);
  return true;
}

bool WriteImage(const QImage& image, QIODevice& dev, DWORD type) {
  if (type != CXIMAGE_FORMAT_PNG && type != CXIMAGE_FORMAT_JPG && type != CXIMAGE_FORMAT_BMP) return false;
  QImageWriter writer(&dev, FormatName(type));
  // JPEG and BMP carry no alpha: flatten on white as a viewer would show it.
  if (type != CXIMAGE_FORMAT_PNG && image.hasAlphaChannel()) {
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    // The temporary painter ends with this statement, so the drawing is finished before the image
    // is written.
    QPainter(&flat).drawImage(0, 0, image);
    return writer.write(flat);
  }
  return writer.write(image);
}

}  // namespace

CxImage::CxImage() : m_impl(std::make_unique<Impl>()) {}
// The result of Load is dropped here; IsValid tells whether it worked.
CxImage::CxImage(const WCHAR* path, DWORD type) : CxImage() { Load(path, type); }
// Copying the QImage shares its pixels until one side changes them, so copies are cheap yet
// independent.
CxImage::CxImage(const CxImage& other) : m_impl(std::make_unique<Impl>(*other.m_impl)), m_type(other.m_type) {}
CxImage& CxImage::operator=(const CxImage& other) {
  if (this != &other) {
    *m_impl = *other.m_impl;
    m_type = other.m_type;
  }
  return *this;
}
CxImage::~CxImage() = default;

void CxImage::Destroy() {
  m_impl->image = QImage();
  m_type = CXIMAGE_FORMAT_UNKNOWN;
}

// The old picture goes first, so it is lost even when the new one can't be loaded.
bool CxImage::Load(const WCHAR* path, DWORD type) {
  Destroy();
  if (!path) return false;
  CDuiString p(path);
  p.Replace(u"\\", u"/");
  QFile file(kit::ToQ(p));
  if (!file.open(QIODevice::ReadOnly)) return false;
  DWORD decoded = CXIMAGE_FORMAT_UNKNOWN;
  if (!ReadImage(file, type, m_impl->image, decoded)) return false;
  m_type = decoded;
  return true;
}

bool CxImage::Decode(const BYTE* buffer, DWORD size, DWORD type) {
  Destroy();
  if (!buffer || size == 0) return false;
  // Wraps the caller's memory without copying it, so the buffer must stay valid until decoding
  // ends.
  QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(buffer), static_cast<qsizetype>(size));
  QBuffer dev(&bytes);
  dev.open(QIODevice::ReadOnly);
  DWORD decoded = CXIMAGE_FORMAT_UNKNOWN;
  if (!ReadImage(dev, type, m_impl->image, decoded)) return false;
  m_impl->image.detach();  // the pixels must not point into the caller's buffer
  m_type = decoded;
  return true;
}

bool CxImage::Save(const WCHAR* path, DWORD type) const {
  if (!path || !IsValid()) return false;
  CDuiString p(path);
  p.Replace(u"\\", u"/");
  QFile file(kit::ToQ(p));
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  if (WriteImage(m_impl->image, file, type)) return true;
  // Opening has already emptied the file, so a failed write would leave a partial one behind.
  file.remove();
  return false;
}

bool CxImage::Encode(std::vector<BYTE>& out, DWORD type) const {
  out.clear();
  if (!IsValid()) return false;
  QByteArray bytes;
  QBuffer dev(&bytes);
  dev.open(QIODevice::WriteOnly);
  if (!WriteImage(m_impl->image, dev, type) || bytes.isEmpty()) return false;
  out.assign(bytes.begin(), bytes.end());
  return true;
}

// On success the caller owns the block and gives it back through FreeMemory, which matches the
// malloc here. On failure the pointer is null and the size 0.
bool CxImage::Encode(BYTE*& buffer, int32_t& size, DWORD type) const {
  buffer = nullptr;
  size = 0;
  std::vector<BYTE> out;
  if (!Encode(out, type)) return false;
  buffer = static_cast<BYTE*>(std::malloc(out.size()));
  if (!buffer) return false;
  std::memcpy(buffer, out.data(), out.size());
  size = static_cast<int32_t>(out.size());
  return true;
}

void CxImage::FreeMemory(void* buffer) { std::free(buffer); }

// Without iDst the picture is replaced in place. Mode 0 picks the nearest pixels, other modes
// smooth; the aspect is not kept. Nothing is changed on failure.
bool CxImage::Resample(int32_t newx, int32_t newy, int mode, CxImage* iDst) {
  if (newx <= 0 || newy <= 0 || !IsValid()) return false;
  QImage scaled = m_impl->image.scaled(newx, newy, Qt::IgnoreAspectRatio,
                                       mode == 0 ? Qt::FastTransformation : Qt::SmoothTransformation);
  if (scaled.isNull()) return false;
  CxImage* target = iDst ? iDst : this;
  target->m_impl->image = std::move(scaled);
  target->m_type = m_type;
  return true;
}

bool CxImage::IsValid() const { return !m_impl->image.isNull(); }
DWORD CxImage::GetWidth() const { return static_cast<DWORD>(m_impl->image.width()); }
DWORD CxImage::GetHeight() const { return static_cast<DWORD>(m_impl->image.height()); }
bool CxImage::AlphaIsValid() const { return m_impl->image.hasAlphaChannel(); }
// The value is 0xAARRGGBB. Outside the picture it is 0, which a fully transparent black pixel
// gives too.
DWORD CxImage::GetPixelColor(int32_t x, int32_t y) const {
  if (!m_impl->image.valid(x, y)) return 0;
  return static_cast<DWORD>(m_impl->image.pixel(x, y));
}

QImage kit::PixelsOf(const CxImage& picture) { return picture.m_impl->image; }

HBITMAP CxImage::MakeBitmap(HDC, bool bTransparency) const {
  if (!IsValid()) return nullptr;
  auto* b = new kit::Bitmap;
  // The bitmap ends up as ARGB32 either way; going through RGB32 first makes it opaque, so
  // 0x80FF0000 in an ARGB32 picture becomes 0xFFFF0000.
  b->image = m_impl->image.convertToFormat(bTransparency ? QImage::Format_ARGB32 : QImage::Format_RGB32)
                 .convertToFormat(QImage::Format_ARGB32);
  return kit::ToHBITMAP(b);
}

// The type stays unknown after Destroy, as the pixels come from no file format.
bool CxImage::CreateFromHBITMAP(HBITMAP hbmp, void*, bool bTransparency) {
  Destroy();
  kit::Bitmap* b = kit::FromHBITMAP(hbmp);
  if (!b || b->image.isNull()) return false;
  m_impl->image = b->Visual().convertToFormat(bTransparency ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  return true;
}

HICON CxImage::MakeIcon(HDC, bool bTransparency) const {
  if (!IsValid()) return nullptr;
  auto* icon = new Icon;
  icon->image = m_impl->image.convertToFormat(bTransparency ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  return reinterpret_cast<HICON>(icon);
}

SIZE GetXIconSize(HICON hIcon) {
  auto* icon = reinterpret_cast<Icon*>(hIcon);
  return icon ? SIZE{icon->image.width(), icon->image.height()} : SIZE{0, 0};
}

// The bitmap is a separate object; the icon stays the caller's to destroy.
HBITMAP XIconToBitmap(HICON hIcon) {
  auto* icon = reinterpret_cast<Icon*>(hIcon);
  if (!icon) return nullptr;
  auto* b = new kit::Bitmap;
  b->image = icon->image.convertToFormat(QImage::Format_ARGB32);
  return kit::ToHBITMAP(b);
}

// Null is harmless, but the cast is unchecked: the handle must come from MakeIcon or IconFromImage
// and not be used afterwards.
void DestroyXIcon(HICON hIcon) { delete reinterpret_cast<Icon*>(hIcon); }

}  // namespace DuiLib

namespace DuiLib {
namespace kit {
HICON IconFromImage(const QImage& image) {
  if (image.isNull()) return nullptr;
  auto* icon = new Icon;
  icon->image = image.convertToFormat(QImage::Format_ARGB32);
  return reinterpret_cast<HICON>(icon);
}
// The returned image holds its own reference to the pixels, so it outlives the icon.
QImage ImageOfIcon(HICON hIcon) {
  auto* icon = reinterpret_cast<Icon*>(hIcon);
  return icon ? icon->image : QImage();
}
}  // namespace kit
}  // namespace DuiLib
