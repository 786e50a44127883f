/*
 * Cuts bitmaps into pictures of equal size and shows one of them as a floating label during a
 * drag. A list handle is the raw pointer to its object, looked up in Lists() before it is used. A
 * drag goes from ImageList_BeginDrag through DragEnter, DragMove and DragLeave to EndDrag, with
 * its state in CurrentDrag(); the label is made by DragEnter, so a move before that returns FALSE.
 */
#include "uikit/ImageList.h"

#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <memory>
#include <vector>

#include "KitInternal.h"
#include "WindowHost.h"

struct IMAGELIST_ {
  int cx;
  int cy;
  std::vector<QImage> images;
};

namespace {

// The drag under way (UI thread only).
struct Drag {
  QImage image;
  QPoint hotspot;
  HWND lock = nullptr;
  QPointer<QLabel> view;  // shown between DragEnter and DragLeave
};
std::unique_ptr<Drag>& CurrentDrag() {
  static std::unique_ptr<Drag> drag;
  return drag;
}

std::vector<IMAGELIST_*>& Lists() {
  static std::vector<IMAGELIST_*> lists;
  return lists;
}
// Compares the pointer without reading through it, so a handle already destroyed can be passed.
bool IsList(HIMAGELIST h) { return h && std::find(Lists().begin(), Lists().end(), h) != Lists().end(); }

// A point of DragEnter/DragMove on the screen: hwndLock's are relative to
// its window rectangle.
QPoint ScreenPoint(HWND lock, int x, int y) {
  QPoint p(x, y);
  // When no widget is found for lock, x and y count as screen coordinates.
  if (QWidget* w = DuiLib::kit::WidgetOf(lock)) p += w->mapToGlobal(QPoint(0, 0));
  return p;
}

// Returns the index of the first picture added, or -1 with the list unchanged. A null maskColour
// leaves the pixels as they are.
int AddImages(HIMAGELIST himl, HBITMAP bitmap, const QRgb* maskColour) {
  if (!IsList(himl)) return -1;
  const DuiLib::kit::Bitmap* b = DuiLib::kit::FromHBITMAP(bitmap);
  if (!b) return -1;
  // The mask loop reads scan lines as QRgb, which needs this 32-bit format.
  const QImage all = b->Visual().convertToFormat(QImage::Format_ARGB32);
  if (all.width() < himl->cx || all.height() < himl->cy) return -1;
  const int first = static_cast<int>(himl->images.size());
  // Only whole pictures are taken: a width of 50 with cx 16 gives three, at 0, 16 and 32, and the
  // last 2 columns are dropped.
  for (int x = 0; x + himl->cx <= all.width(); x += himl->cx) {
    QImage one = all.copy(x, 0, himl->cx, himl->cy);
    if (maskColour)
      for (int y = 0; y < one.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(one.scanLine(y));
        // Alpha is left out of the comparison; a matching pixel becomes fully transparent.
        for (int i = 0; i < one.width(); ++i)
          if ((line[i] & 0xFFFFFF) == *maskColour) line[i] = 0;
      }
    himl->images.push_back(std::move(one));
  }
  return first;
}

}  // namespace

HIMAGELIST ImageList_Create(int cx, int cy, UINT, int, int) {
  if (cx <= 0 || cy <= 0) return nullptr;
  auto* list = new IMAGELIST_{cx, cy, {}};
  Lists().push_back(list);
  return list;
}

BOOL ImageList_Destroy(HIMAGELIST himl) {
  if (!IsList(himl)) return FALSE;
  Lists().erase(std::find(Lists().begin(), Lists().end(), himl));
  delete himl;
  return TRUE;
}

int ImageList_GetImageCount(HIMAGELIST himl) { return IsList(himl) ? static_cast<int>(himl->images.size()) : 0; }

int ImageList_Add(HIMAGELIST himl, HBITMAP hbmImage, HBITMAP) { return AddImages(himl, hbmImage, nullptr); }

int ImageList_AddMasked(HIMAGELIST himl, HBITMAP hbmImage, COLORREF crMask) {
  // COLORREF has red in its low byte, QRgb has blue there: 0x008000FF becomes 0xFF0080.
  const QRgb key = qRgb(GetRValue(crMask), GetGValue(crMask), GetBValue(crMask)) & 0xFFFFFF;
  return AddImages(himl, hbmImage, &key);
}

BOOL ImageList_BeginDrag(HIMAGELIST himlTrack, int iTrack, int dxHotspot, int dyHotspot) {
  if (!IsList(himlTrack) || iTrack < 0 || iTrack >= static_cast<int>(himlTrack->images.size())) return FALSE;
  // Comes after the checks, so a call with bad arguments leaves a running drag alone.
  ImageList_EndDrag();
  auto drag = std::make_unique<Drag>();
  // The drag keeps its own copy: the list may be destroyed before the drag ends.
  drag->image = himlTrack->images[static_cast<size_t>(iTrack)];
  drag->hotspot = QPoint(dxHotspot, dyHotspot);
  CurrentDrag() = std::move(drag);
  return TRUE;
}

BOOL ImageList_DragEnter(HWND hwndLock, int x, int y) {
  Drag* drag = CurrentDrag().get();
  if (!drag) return FALSE;
  drag->lock = hwndLock;
  if (!drag->view) {
    auto* view = new QLabel(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                         Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus);
    view->setAttribute(Qt::WA_TranslucentBackground);
    view->setAttribute(Qt::WA_ShowWithoutActivating);
    view->setAttribute(Qt::WA_DeleteOnClose);
    view->setPixmap(QPixmap::fromImage(drag->image));
    view->setFixedSize(drag->image.size());
    view->setWindowOpacity(0.7);  // the place under the picture stays visible
    drag->view = view;
  }
  // With a hotspot of (8, 8), the screen point (100, 100) puts the label's corner at (92, 92).
  drag->view->move(ScreenPoint(hwndLock, x, y) - drag->hotspot);
  drag->view->show();
  return TRUE;
}

BOOL ImageList_DragMove(int x, int y) {
  Drag* drag = CurrentDrag().get();
  if (!drag || !drag->view) return FALSE;
  drag->view->move(ScreenPoint(drag->lock, x, y) - drag->hotspot);
  return TRUE;
}

BOOL ImageList_DragLeave(HWND) {
  Drag* drag = CurrentDrag().get();
  if (!drag) return FALSE;
  // Only the label closes; picture and hotspot stay until ImageList_EndDrag.
  if (drag->view) drag->view->close();
  return TRUE;
}

void ImageList_EndDrag() {
  if (Drag* drag = CurrentDrag().get(); drag && drag->view) drag->view->close();
  CurrentDrag().reset();
}
