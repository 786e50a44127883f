/*
 * Builds a single-line edit on top of the rich edit control, adding a password mode and an
 * ellipsis for text that is too wide. The base class keeps the text, selection and limit; only the
 * masking and ellipsis settings live here. Painting picks one of three routes: a masked line, a
 * shortened line while unfocused, or the base class's own painting. The setters ask for a repaint
 * because these settings affect only what is drawn.
 */
#include "uikit/EditUI.h"

#include <QPainter>

#include "KitInternal.h"
#include "uikit/PaintManagerUI.h"

namespace DuiLib {

CEditUI::CEditUI() {
  SetSingleLineForEdit(true);
  SetWantReturn(false);
  SetLimitText(255);
}

LPCTSTR CEditUI::GetClass() const { return u"EditUI"; }
void* CEditUI::GetInterface(LPCTSTR pstrName) {
  return kit::Equal(pstrName, u"Edit") ? this : CRichEditUI::GetInterface(pstrName);
}

void CEditUI::SetMaxChar(UINT uMax) { SetLimitText(static_cast<int>(uMax)); }
UINT CEditUI::GetMaxChar() const { return static_cast<UINT>(GetLimitText()); }
void CEditUI::SetPasswordMode(bool b) {
  m_bPasswordMode = b;
  Invalidate();
}
bool CEditUI::IsPasswordMode() const { return m_bPasswordMode; }
void CEditUI::SetPasswordChar(WCHAR c) {
  m_cPasswordChar = c;
  Invalidate();
}
WCHAR CEditUI::GetPasswordChar() const { return m_cPasswordChar; }

// Masking changes only the picture, and GetText still holds the real text, so copying is blocked
// here as well.
void CEditUI::Copy() {
  if (!m_bPasswordMode) CRichEditUI::Copy();
}
void CEditUI::Cut() {
  if (!m_bPasswordMode) CRichEditUI::Cut();
}

void CEditUI::SetEndEllipsis(bool endEllipsis) {
  if (m_endEllipsis == endEllipsis) return;
  m_endEllipsis = endEllipsis;
  Invalidate();
}
bool CEditUI::IsEndEllipsis() const { return m_endEllipsis; }

void CEditUI::SetAttribute(LPCTSTR n, LPCTSTR v) {
  if (kit::Equal(n, u"password")) SetPasswordMode(kit::ParseBool(v));
  else if (kit::Equal(n, u"passwordchar")) SetPasswordChar(v && *v ? v[0] : u'*');
  else if (kit::Equal(n, u"maxchar")) SetMaxChar(static_cast<UINT>(kit::ParseInt(v)));
  else if (kit::Equal(n, u"endellipsis")) SetEndEllipsis(kit::ParseBool(v));
  else CRichEditUI::SetAttribute(n, v);
}

// Password mode is tested first, so a password never reaches the ellipsis route, which draws the
// real text. With focus, an unmasked edit goes to the base painting.
void CEditUI::DoPaint(HDC hDC, const RECT& rcPaint) {
  if (m_bPasswordMode) return PaintLine(hDC, rcPaint, true);
  if (m_endEllipsis && !IsFocused()) return PaintLine(hDC, rcPaint, false);
  CRichEditUI::DoPaint(hDC, rcPaint);
}

void CEditUI::PaintLine(HDC hDC, const RECT& rcPaint, bool mask) {
  // The qualified call skips the rich edit's DoPaint, which leaves the text to the code below.
  CContainerUI::DoPaint(hDC, rcPaint);
  QPainter* p = kit::PainterOf(hDC);
  if (!p) return;
  RECT rc = GetTextRect();
  const QFont font = kit::QFontOf(kit::FontFor(m_pManager, GetFont()));
  const QFontMetrics fm(font);
  // A password's text itself is never drawn: one mask character per position.
  const QString line = mask ? QString(GetTextLength(), QChar(m_cPasswordChar))
                            : fm.elidedText(kit::ToQ(GetText()), Qt::ElideRight, rc.right - rc.left);
  p->save();
  p->setClipRect(kit::ToQRect(rc), Qt::IntersectClip);
  p->setFont(font);
  p->setPen(kit::SolidColor(GetTextColor() ? GetTextColor() : (m_pManager ? m_pManager->GetDefaultFontColor() : 0)));
  p->drawText(kit::ToQRect(rc), Qt::AlignLeft | Qt::AlignVCenter, line);
  if (mask && IsFocused()) {
    long s, e;
    GetSel(s, e);
    // The mask holds one character per position, so a selection end of 3 puts the caret after
    // three mask characters.
    const int x = rc.left + fm.horizontalAdvance(line.left(static_cast<int>(e)));
    p->fillRect(QRect(x, rc.top + 2, 1, rc.bottom - rc.top - 4), p->pen().color());
  }
  p->restore();
}

}  // namespace DuiLib
