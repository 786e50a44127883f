#pragma once
// CScreenBkGraphic: one annotation on a capture: a rectangle, ellipse,
// straight line, free-hand stroke or text box, with the pen width, colour and
// font size it was made with. Points are relative to the selection's
// top-left corner. A text shape owns a CRichEditScreenUI that lives in the
// capture's root container; deleting the shape removes (and so destroys)
// it. User-interface thread only.

#include <vector>

#include "uikit/UIDefine.h"

class CRichEditScreenUI;

class CScreenBkGraphic {
 public:
  enum Kind : UINT { kText = 1, kRect = 2, kEllipse = 3, kLine = 4, kBrush = 5 };

  CScreenBkGraphic(UINT kind, UINT penWidth, DWORD color, UINT fontSize);
  CScreenBkGraphic(const CScreenBkGraphic&) = delete;
  CScreenBkGraphic& operator=(const CScreenBkGraphic&) = delete;
  virtual ~CScreenBkGraphic();

  // The point list becomes this one point.
  virtual void BeginPos(POINT pt);
  // Text ignores it; a stroke appends it; the other kinds keep two points,
  // the second following the pointer.
  virtual void MovePos(POINT pt);
  // As MovePos, but text keeps a second point too.
  virtual void EndPos(POINT pt);
  virtual void PaintRectGraphic(HDC hDC, POINT offset);
  virtual void PaintEllipseGraphic(HDC hDC, POINT offset);
  virtual void PaintLineGraphic(HDC hDC, POINT offset);
  virtual void PaintBrushGraphic(HDC hDC, POINT offset);
  // Text paints its edit; the others paint their figure moved by offset.
  virtual void DoPaint(HDC hDC, POINT offset, const RECT& rcPaint);

  UINT GetKind() const { return m_kind; }
  UINT GetPenWidth() const { return m_penWidth; }
  UINT GetFontSize() const { return m_fontSize; }
  DWORD GetColor() const { return m_color; }
  const std::vector<POINT>& GetPoints() const { return m_points; }
  CRichEditScreenUI* GetEdit() const { return m_pEdit; }
  // Takes the edit over; it must already sit in its container.
  void SetEdit(CRichEditScreenUI* pEdit) { m_pEdit = pEdit; }

 private:
  // The rectangle the first and last points span, moved by offset; false
  // when there are not two different points.
  bool SpannedRect(POINT offset, RECT& rc) const;

  UINT m_kind;
  UINT m_penWidth;
  UINT m_fontSize;
  DWORD m_color;
  std::vector<POINT> m_points;
  CRichEditScreenUI* m_pEdit = nullptr;  // owned through its container
};
