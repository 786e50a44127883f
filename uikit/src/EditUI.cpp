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

void CEditUI::Copy() {
  if (!m_bPasswordMode) CRichEditUI::Copy();
}
void CEditUI::Cut() {
  if (!m_bPasswordMode) CRichEditUI::Cut();
}

void CEditUI::SetAttribute(LPCTSTR n, LPCTSTR v) {
  if (kit::Equal(n, u"password")) SetPasswordMode(kit::ParseBool(v));
  else if (kit::Equal(n, u"passwordchar")) SetPasswordChar(v && *v ? v[0] : u'*');
  else if (kit::Equal(n, u"maxchar")) SetMaxChar(static_cast<UINT>(kit::ParseInt(v)));
  else CRichEditUI::SetAttribute(n, v);
}

void CEditUI::DoPaint(HDC hDC, const RECT& rcPaint) {
  if (!m_bPasswordMode) return CRichEditUI::DoPaint(hDC, rcPaint);
  // The text itself is never drawn: one mask character per position.
  CContainerUI::DoPaint(hDC, rcPaint);
  QPainter* p = kit::PainterOf(hDC);
  if (!p) return;
  RECT rc = GetTextRect();
  const QFont font = kit::QFontOf(kit::FontFor(m_pManager, GetFont()));
  const QString mask(GetTextLength(), QChar(m_cPasswordChar));
  p->save();
  p->setClipRect(kit::ToQRect(rc), Qt::IntersectClip);
  p->setFont(font);
  p->setPen(kit::SolidColor(GetTextColor() ? GetTextColor() : (m_pManager ? m_pManager->GetDefaultFontColor() : 0)));
  p->drawText(kit::ToQRect(rc), Qt::AlignLeft | Qt::AlignVCenter, mask);
  if (IsFocused()) {
    long s, e;
    GetSel(s, e);
    const QFontMetrics fm(font);
    const int x = rc.left + fm.horizontalAdvance(mask.left(static_cast<int>(e)));
    p->fillRect(QRect(x, rc.top + 2, 1, rc.bottom - rc.top - 4), p->pen().color());
  }
  p->restore();
}

}  // namespace DuiLib
