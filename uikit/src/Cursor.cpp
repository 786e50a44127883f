// Cursors and icons: stock shapes, .cur/.ani files and the program's icon table.

#include <QByteArray>
#include <QCursor>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QWidget>
#include <map>
#include <memory>
#include <set>
#include <tuple>

#include "IconImage.h"
#include "KitInternal.h"
#include "WindowHost.h"
#include "uikit/WinCursor.h"
#include "uikit/XImage.h"

namespace DuiLib {
namespace kit {
namespace {

// An HCURSOR is a pointer to one of these. shared tells who frees it: true for entries owned by
// the maps in CursorState, which DestroyCursor leaves alone, and false for a cursor loaded
// straight from a file, which its caller owns.
struct Cursor {
  QCursor cursor;
  bool shared = false;
};

// The cursor maps free their entries through unique_ptr, but the icon maps hold raw handles, so
// the destructor has to destroy those one by one.
struct CursorState {
  std::map<WORD, std::unique_ptr<Cursor>> stock;
  std::map<UINT, std::u16string> files;       // icon and cursor numbers
  std::map<UINT, HICON> sharedIcons;          // loaded by number
  std::map<std::tuple<QString, int, int>, HICON> sharedSized;  // LR_SHARED: path, cx, cy
  std::map<UINT, std::unique_ptr<Cursor>> sharedCursors;
  HCURSOR current = nullptr;
  HWND window = nullptr;                      // under the mouse
  POINT point{0, 0};                          // client position there
  // Counts SetCursor calls, even those that set the same handle again, so two readings of
  // CursorChanges show whether SetCursor ran in between.
  unsigned changes = 0;
  ~CursorState() {
    for (auto& [id, icon] : sharedIcons) DuiLib::DestroyXIcon(icon);
    for (auto& [key, icon] : sharedSized) DuiLib::DestroyXIcon(icon);
  }
};

CursorState& C() {
  static CursorState s;  // UI thread only
  return s;
}

HCURSOR ToHandle(Cursor* c) { return reinterpret_cast<HCURSOR>(c); }
Cursor* FromHandle(HCURSOR h) { return reinterpret_cast<Cursor*>(h); }

Qt::CursorShape ShapeOf(WORD id) {
  switch (id) {
    case 32513: return Qt::IBeamCursor;
    case 32514: return Qt::WaitCursor;
    case 32515: return Qt::CrossCursor;
    case 32516: return Qt::UpArrowCursor;
    case 32642: return Qt::SizeFDiagCursor;
    case 32643: return Qt::SizeBDiagCursor;
    case 32644: return Qt::SizeHorCursor;
    case 32645: return Qt::SizeVerCursor;
    case 32646: return Qt::SizeAllCursor;
    case 32648: return Qt::ForbiddenCursor;
    case 32649: return Qt::PointingHandCursor;
    case 32650: return Qt::BusyCursor;
    case 32651: return Qt::WhatsThisCursor;
    default: return Qt::ArrowCursor;
  }
}

// ShapeOf answers an arrow for numbers it doesn't know, so the arrow's own number, 32512, is
// tested apart. 32513 passes through its I-beam shape, while 100 falls to the default and is no
// stock number.
bool IsStockId(WORD id) { return id == 32512 || ShapeOf(id) != Qt::ArrowCursor; }

// Reads little-endian on any host: bytes 34 12 (hex) give 0x1234. The uchar casts keep a byte of
// 0x80 or more from being sign-extended. Nothing is bounds-checked, so callers must make sure that
// at + 1 lies inside the data.
quint16 U16At(const QByteArray& b, qsizetype at) {
  return static_cast<quint16>(static_cast<uchar>(b[at]) | (static_cast<uchar>(b[at + 1]) << 8));
}
quint32 U32At(const QByteArray& b, qsizetype at) { return U16At(b, at) | (static_cast<quint32>(U16At(b, at + 2)) << 16); }

// A .cur file is an icon file whose entries carry the hot spot where an icon
// has its planes and bit count.
std::unique_ptr<Cursor> CursorFromCur(QByteArray data) {
  // 22 bytes are the 6-byte header plus one 16-byte directory entry, so the fixed offsets used
  // below are in range. An icon file, type 1, is refused here and left to the general decoder in
  // CursorFromFile.
  if (data.size() < 22 || U16At(data, 0) != 0 || U16At(data, 2) != 2 || U16At(data, 4) == 0) return nullptr;
  // Must be read before the patching below, which overwrites these same four bytes.
  const QPoint hot(U16At(data, 10), U16At(data, 12));
  // Read as an icon file: type 1, planes 1, and a bit count the decoder accepts.
  data[2] = 1;
  data[10] = 1;
  data[11] = 0;
  data[12] = 32;
  data[13] = 0;
  QImage image = QImage::fromData(data, "ICO");
  if (image.isNull()) return nullptr;
  auto c = std::make_unique<Cursor>();
  c->cursor = QCursor(QPixmap::fromImage(image), hot.x(), hot.y());
  return c;
}

// An animated cursor is a RIFF "ACON" file whose "fram" list holds one
// cursor file per frame ("icon" chunks); the first frame stands for it.
std::unique_ptr<Cursor> CursorFromAni(const QByteArray& data) {
  if (data.size() < 12 || !data.startsWith("RIFF") || data.mid(8, 4) != "ACON") return nullptr;
  qsizetype at = 12;
  while (at + 8 <= data.size()) {
    const QByteArray id = data.mid(at, 4);
    const quint32 size = U32At(data, at + 4);
    // Rejects a chunk that claims more bytes than remain, which also keeps the step to the next
    // chunk from wrapping around.
    if (size > static_cast<quint32>(data.size() - at - 8)) return nullptr;
    if (id == "LIST") {
      at += 12;  // into the list: its chunks follow its type
      continue;
    }
    if (id == "icon") return CursorFromCur(data.mid(at + 8, size));
    // Chunks are padded to an even length: a size of 5 advances 8 + 5 + 1 = 14 bytes, a size of 6
    // also 14.
    at += 8 + size + (size & 1);
  }
  return nullptr;
}

std::unique_ptr<Cursor> CursorFromFile(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return nullptr;
  const QByteArray data = f.read(16 * 1024 * 1024);
  // Goes from strict to loose: both cursor parsers check their signature first and return null for
  // other data, and only then may Qt detect an image format. That last path has no hot spot to
  // read, so QCursor uses the centre of the picture.
  if (auto c = CursorFromAni(data)) return c;
  if (auto c = CursorFromCur(data)) return c;
  QImage image = QImage::fromData(data);
  if (image.isNull()) return nullptr;
  auto c = std::make_unique<Cursor>();
  c->cursor = QCursor(QPixmap::fromImage(image));
  return c;
}

QImage IconPicture(const QString& path, int cx, int cy) {
  // A resource no file was given for is simply missing, as on Windows.
  if (path.isEmpty()) return QImage();
  QImage image(path);
  // Unless both sizes are positive the picture keeps its own size, so 32 by 0 comes back unscaled.
  // Otherwise it is stretched to exactly cx by cy, whatever its proportions.
  if (image.isNull() || cx <= 0 || cy <= 0) return image;
  return image.scaled(cx, cy, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QString PathOf(UINT id) {
  auto it = C().files.find(id);
  return it == C().files.end() ? QString() : ToQ(it->second.c_str());
}

}  // namespace

void SetCursorWindow(HWND hWnd, POINT clientPt) {
  C().window = hWnd;
  C().point = clientPt;
}
POINT CursorClientPoint() { return C().point; }
unsigned CursorChanges() { return C().changes; }

HCURSOR DefaultCursorFor(LRESULT hit, bool resizable) {
  WORD id = 32512;
  if (resizable) {
    switch (hit) {
      case HTLEFT: case HTRIGHT: id = 32644; break;
      case HTTOP: case HTBOTTOM: id = 32645; break;
      case HTTOPLEFT: case HTBOTTOMRIGHT: id = 32642; break;
      case HTTOPRIGHT: case HTBOTTOMLEFT: id = 32643; break;
      default: break;
    }
  }
  return LoadCursorW(nullptr, MAKEINTRESOURCEW(id));
}

}  // namespace kit

void SetIconResourceFile(UINT nRes, LPCWSTR pstrFile) {
  auto& s = kit::C();
  if (pstrFile && *pstrFile) s.files[nRes] = pstrFile;
  else s.files.erase(nRes);
}

}  // namespace DuiLib

using namespace DuiLib::kit;

HCURSOR LoadCursorW(HINSTANCE hInstance, LPCWSTR lpCursorName) {
  if (!lpCursorName || !IS_INTRESOURCE(lpCursorName)) return lpCursorName ? LoadCursorFromFileW(lpCursorName) : nullptr;
  const WORD id = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(lpCursorName));
  auto& s = C();
  if (!hInstance && IsStockId(id)) {
    auto& slot = s.stock[id];
    if (!slot) {
      slot = std::make_unique<Cursor>();
      slot->cursor = QCursor(ShapeOf(id));
      slot->shared = true;
    }
    return ToHandle(slot.get());
  }
  auto& slot = s.sharedCursors[id];
  if (!slot) {
    const QString path = PathOf(id);
    // A failed load leaves the slot empty, so a later call tries again, for example once
    // SetIconResourceFile has named a file.
    if (path.isEmpty() || !(slot = CursorFromFile(path))) return nullptr;
    slot->shared = true;
  }
  return ToHandle(slot.get());
}

HCURSOR LoadCursorFromFileW(LPCWSTR lpFileName) {
  if (!lpFileName || !*lpFileName) return nullptr;
  QString path = ToQ(lpFileName);
  path.replace(QLatin1Char('\\'), QLatin1Char('/'));
  // Ownership passes to the caller, since shared is still false; DestroyCursor frees it.
  return ToHandle(CursorFromFile(path).release());
}

HCURSOR SetCursor(HCURSOR hCursor) {
  auto& s = C();
  const HCURSOR old = s.current;
  s.current = hCursor;
  ++s.changes;
  if (QWidget* w = WidgetOf(s.window)) {
    if (Cursor* c = FromHandle(hCursor)) w->setCursor(c->cursor);
    else w->setCursor(Qt::BlankCursor);
  }
  return old;
}

HCURSOR GetCursor() { return C().current; }

BOOL DestroyCursor(HCURSOR hCursor) {
  Cursor* c = FromHandle(hCursor);
  if (!c) return FALSE;
  if (c->shared) return TRUE;
  // Forget the handle before freeing it, or GetCursor and the next SetCursor would return a
  // dangling one. The widget holds its own QCursor value and goes on showing it.
  if (C().current == hCursor) C().current = nullptr;
  delete c;
  return TRUE;
}

HICON LoadIconW(HINSTANCE, LPCWSTR lpIconName) {
  if (!lpIconName) return nullptr;
  if (!IS_INTRESOURCE(lpIconName)) return IconFromImage(IconPicture(ToQ(lpIconName), 0, 0));
  const UINT id = static_cast<UINT>(reinterpret_cast<ULONG_PTR>(lpIconName));
  auto& s = C();
  if (auto it = s.sharedIcons.find(id); it != s.sharedIcons.end()) return it->second;
  HICON icon = IconFromImage(IconPicture(PathOf(id), 0, 0));
  if (icon) s.sharedIcons[id] = icon;
  return icon;
}

HANDLE LoadImageW(HINSTANCE hInst, LPCWSTR name, UINT type, int cx, int cy, UINT fuLoad) {
  if (!name) return nullptr;
  const bool fromFile = (fuLoad & LR_LOADFROMFILE) && !IS_INTRESOURCE(name);
  if (type == IMAGE_CURSOR) return fromFile ? LoadCursorFromFileW(name) : LoadCursorW(hInst, name);
  if (type != IMAGE_ICON) return nullptr;
  // A numbered icon with no size on either axis uses LoadIconW's cache, so the result is shared
  // even without LR_SHARED.
  if (!fromFile && IS_INTRESOURCE(name) && cx <= 0 && cy <= 0) return LoadIconW(hInst, name);
  QString path = fromFile ? ToQ(name) : PathOf(static_cast<UINT>(reinterpret_cast<ULONG_PTR>(name)));
  path.replace(QLatin1Char('\\'), QLatin1Char('/'));
  // A shared icon belongs to the system: callers never destroy it, so each
  // load must hand back the same one.
  if (!(fuLoad & LR_SHARED)) return IconFromImage(IconPicture(path, cx, cy));
  auto& shared = C().sharedSized;
  // Keyed by path, not number: two numbers registered for one file share an icon at 16 by 16,
  // while 32 by 32 gets another.
  const auto key = std::make_tuple(path, cx, cy);
  if (auto it = shared.find(key); it != shared.end()) return it->second;
  HICON icon = IconFromImage(IconPicture(path, cx, cy));
  if (icon) shared[key] = icon;
  return icon;
}

BOOL DestroyIcon(HICON hIcon) {
  if (!hIcon) return FALSE;
  // Handles in either cache stay alive and still report success, because later loads return the
  // same handle.
  for (auto& [id, shared] : C().sharedIcons)
    if (shared == hIcon) return TRUE;
  for (auto& [key, shared] : C().sharedSized)
    if (shared == hIcon) return TRUE;
  DuiLib::DestroyXIcon(hIcon);
  return TRUE;
}
