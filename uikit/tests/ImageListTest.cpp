#include "uikit/ImageList.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>

#include "TestSupport.h"

namespace {

// The drag picture's window, when one shows.
QLabel* ShownDragImage() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* label = qobject_cast<QLabel*>(w); label && label->isVisible()) return label;
  return nullptr;
}

TEST(ImageListTest, TheDragImageFollowsTheCursorByItsHotSpotAndGoesAtTheEnd) {
  // Two 20x20 pictures side by side: red, then blue with a black (masked) column.
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP strip = CreateCompatibleBitmap(dc, 40, 20);
  HGDIOBJ old = SelectObject(dc, strip);
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0)), blue = CreateSolidBrush(RGB(0, 0, 255));
  const RECT left{0, 0, 20, 20}, right{20, 0, 40, 20};
  FillRect(dc, &left, red);
  FillRect(dc, &right, blue);
  MoveToEx(dc, 30, 0, nullptr);
  LineTo(dc, 30, 20);  // the default pen is black
  SelectObject(dc, old);

  HIMAGELIST list = ImageList_Create(20, 20, ILC_COLOR32 | ILC_MASK, 0, 1);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(ImageList_AddMasked(list, strip, RGB(0, 0, 0)), 0);
  EXPECT_EQ(ImageList_GetImageCount(list), 2);
  DeleteObject(strip);  // the list keeps its own pictures
  ASSERT_TRUE(ImageList_BeginDrag(list, 1, 5, 7));
  ImageList_Destroy(list);  // and the drag its own
  ASSERT_TRUE(ImageList_DragEnter(nullptr, 100, 100));
  QLabel* view = ShownDragImage();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->pos(), QPoint(95, 93));
  const QImage shown = view->pixmap().toImage();
  EXPECT_EQ(shown.pixel(2, 2), qRgb(0, 0, 255));
  EXPECT_EQ(qAlpha(shown.pixel(10, 2)), 0) << "the mask colour is see-through";
  for (QPoint p : {QPoint(300, 200), QPoint(10, 400)}) {
    ASSERT_TRUE(ImageList_DragMove(p.x(), p.y()));
    EXPECT_EQ(view->pos(), p - QPoint(5, 7));
  }
  ASSERT_TRUE(ImageList_DragLeave(nullptr));
  ImageList_EndDrag();
  EXPECT_TRUE(kittest::WaitFor([] { return ShownDragImage() == nullptr; }));
  EXPECT_FALSE(ImageList_DragMove(1, 1)) << "no drag any more";

  // A destroyed or made-up list is refused.
  EXPECT_FALSE(ImageList_BeginDrag(list, 0, 0, 0));
  EXPECT_EQ(ImageList_Add(list, nullptr, nullptr), -1);
  EXPECT_FALSE(ImageList_Destroy(list));
  EXPECT_EQ(ImageList_Create(0, 20, ILC_COLOR32, 0, 1), nullptr);
  DeleteObject(red);
  DeleteObject(blue);
  DeleteDC(dc);
}

}  // namespace
