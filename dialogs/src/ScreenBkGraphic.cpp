/*
 * Keeps one mark on a screenshot as a list of mouse points and paints it in its kind's shape.
 * BeginPos, MovePos and EndPos must come in that order, and the offset is added only when
 * painting, so the stored points never shift. A text mark is painted by its edit control, which
 * goes together with this object.
 */
#include "dialogs/ScreenBkGraphic.h"

#include <algorithm>

#include "uikit/ContainerUI.h"
#include "uikit/RenderEngine.h"

#include "dialogs/RichEditScreenUI.h"

using namespace DuiLib;

CScreenBkGraphic::CScreenBkGraphic(UINT kind, UINT penWidth, DWORD color, UINT fontSize)
    : m_kind(kind), m_penWidth(penWidth), m_fontSize(fontSize), m_color(color) {}

CScreenBkGraphic::~CScreenBkGraphic() {
  if (!m_pEdit) return;
  // The container owns the edit: removing it destroys it.
  if (auto* parent = static_cast<CContainerUI*>(m_pEdit->GetParent() ? m_pEdit->GetParent()->GetInterface(u"Container")
                                                                      : nullptr)) {
    parent->Remove(m_pEdit);
  } else {
    delete m_pEdit;
  }
}

void CScreenBkGraphic::BeginPos(POINT pt) { m_points.assign(1, pt); }

void CScreenBkGraphic::MovePos(POINT pt) {
  if (m_kind == kText) return;
  // Two-point shapes keep start and latest end: (10,10), (20,20), (30,15) leaves the first and
  // last. A brush keeps all three and draws two segments.
  if (m_kind != kBrush && m_points.size() == 2) m_points[1] = pt;
  else m_points.push_back(pt);
}

void CScreenBkGraphic::EndPos(POINT pt) {
  if (m_kind != kText) {
    MovePos(pt);
    return;
  }
  // A text ignores moves, so its second point first appears here.
  if (m_points.size() == 2) m_points[1] = pt;
  else m_points.push_back(pt);
}

// Sorts the corners, so a drag up and left works: (50,40) to (20,10) gives 20, 10, 50, 40. False,
// with rc untouched, for a missing end point or no distance.
bool CScreenBkGraphic::SpannedRect(POINT offset, RECT& rc) const {
  if (m_points.size() < 2) return false;
  const POINT a = m_points.front(), b = m_points.back();
  if (a.x == b.x && a.y == b.y) return false;
  rc = RECT{std::min(a.x, b.x) + offset.x, std::min(a.y, b.y) + offset.y, std::max(a.x, b.x) + offset.x,
            std::max(a.y, b.y) + offset.y};
  return true;
}

void CScreenBkGraphic::PaintRectGraphic(HDC hDC, POINT offset) {
  RECT rc;
  if (SpannedRect(offset, rc)) CRenderEngine::DrawRect(hDC, rc, static_cast<int>(m_penWidth), m_color);
}

void CScreenBkGraphic::PaintEllipseGraphic(HDC hDC, POINT offset) {
  RECT rc;
  if (SpannedRect(offset, rc)) CRenderEngine::DrawEllipse(hDC, rc, static_cast<int>(m_penWidth), m_color);
}

void CScreenBkGraphic::PaintLineGraphic(HDC hDC, POINT offset) {
  if (m_points.size() < 2) return;
  const POINT a = m_points.front(), b = m_points.back();
  if (a.x == b.x && a.y == b.y) return;
  // Start and end stay unsorted: sorting would turn a rising line into a falling one.
  const RECT rc{a.x + offset.x, a.y + offset.y, b.x + offset.x, b.y + offset.y};
  CRenderEngine::DrawLine(hDC, rc, static_cast<int>(m_penWidth), m_color, 0);
}

void CScreenBkGraphic::PaintBrushGraphic(HDC hDC, POINT offset) {
  for (size_t i = 1; i < m_points.size(); ++i) {
    const RECT rc{m_points[i - 1].x + offset.x, m_points[i - 1].y + offset.y, m_points[i].x + offset.x,
                  m_points[i].y + offset.y};
    CRenderEngine::DrawLine(hDC, rc, static_cast<int>(m_penWidth), m_color, 0);
  }
}

void CScreenBkGraphic::DoPaint(HDC hDC, POINT offset, const RECT& rcPaint) {
  switch (m_kind) {
    case kText:
      if (m_pEdit) m_pEdit->DoPaintSelf(hDC, rcPaint);
      break;
    case kRect: PaintRectGraphic(hDC, offset); break;
    case kEllipse: PaintEllipseGraphic(hDC, offset); break;
    case kLine: PaintLineGraphic(hDC, offset); break;
    case kBrush: PaintBrushGraphic(hDC, offset); break;
    default: break;
  }
}
