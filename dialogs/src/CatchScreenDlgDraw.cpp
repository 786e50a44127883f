// The capture window's drawing: shapes, text boxes, the tool panel and the
// picture that is copied or saved.

#include <algorithm>
#include <string>

#include "platform/Format.h"
#include "setvara/ConfigDB.h"
#include "uikit/ButtonUI.h"
#include "uikit/ComboUI.h"
#include "uikit/ContainerUI.h"
#include "uikit/ListUI.h"
#include "uikit/OptionUI.h"
#include "uikit/WinCursor.h"
#include "uikit/WinGdi.h"

#include "dialogs/CatchScreenDlg.h"
#include "dialogs/RichEditScreenUI.h"
#include "dialogs/ScreenBkContainerUI.h"
#include "dialogs/ScreenBkGraphic.h"

using namespace DuiLib;

namespace {

constexpr char16_t kSection[] = u"Main";
constexpr int kMinFontSize = 8;
constexpr int kMaxFontSize = 22;
constexpr int kEditFontExtra = 4;       // a box's text is drawn this much larger than its number
// The size is added to this base, so text sizes 8 to 22, drawn as 12 to 26, use ids 1012 to 1026.
constexpr int kEditFontIdBase = 1000;   // paint-manager font ids of the text boxes
constexpr int kMinEditWidth = 50;
constexpr int kMinEditHeight = 20;
constexpr int kSwatchKind = 1;
constexpr char16_t kEditFace[] = u"宋体";

// The box at its top-left corner, at least min wide and high, kept one pixel
// inside the selection and never left of or above its corner.
RECT FitEdit(LONG left, LONG top, LONG width, LONG height, const RECT& sel) {
  RECT rc{left, top, left + width, top + height};
  // A box 50 px wide starting at x 280 in a selection that ends at 300 is cut to end at 299. The
  // outer max keeps the width from going negative when the corner itself lies past that limit.
  rc.right = std::max(std::min(rc.right, sel.right - 1), rc.left);
  rc.bottom = std::max(std::min(rc.bottom, sel.bottom - 1), rc.top);
  return rc;
}

}  // namespace

// Turns a window point into one relative to the selection, held at least one pixel inside. In
// {100,100,300,200}, the point (350,90) becomes (199,1), so a stroke that leaves the selection
// runs along its edge. The inner max keeps the bounds in order for a selection one pixel wide.
POINT CCatchScreenDlg::GetGraphicPoint(POINT pt) const {
  const LONG w = m_rcSelect.right - m_rcSelect.left, h = m_rcSelect.bottom - m_rcSelect.top;
  return POINT{std::clamp<LONG>(pt.x - m_rcSelect.left, 1, std::max<LONG>(1, w - 1)),
               std::clamp<LONG>(pt.y - m_rcSelect.top, 1, std::max<LONG>(1, h - 1))};
}

void CCatchScreenDlg::StartGraphic(POINT pt) {
  SetCursor(m_hPenCursor);
  // Ends editing in the earlier boxes and removes the empty ones, so that only the new box takes
  // text.
  if (m_nTool == kToolText) DisableOldEdit();
  auto graphic = std::make_unique<CScreenBkGraphic>(static_cast<UINT>(m_nTool), static_cast<UINT>(m_nPenWidth),
                                                    m_dwPenColor, static_cast<UINT>(m_nFontSize));
  graphic->BeginPos(GetGraphicPoint(pt));
  if (m_nTool == kToolText && Root()) {
    auto* edit = new CRichEditScreenUI;
    edit->SetFloat(true);
    // The box becomes a child of the root, while the shape holds a pointer to it for painting and
    // lookup.
    Root()->Add(edit);
    graphic->SetEdit(edit);
    SetEditFont(edit);
    edit->SetTextColor(m_dwPenColor);
    // A rich edit reports EN_CHANGE only if asked to; without this, Notify would not hear of
    // typing and the box would not grow.
    edit->SetEventMask(ENM_CHANGE);
    PlaceFloat(edit, FitEdit(pt.x, pt.y, kMinEditWidth, kMinEditHeight, m_rcSelect));
    // The press went to the capture, not to the box: give it the keys.
    m_PaintManager.SetFocus(edit);
  }
  m_graphics.push_back(std::move(graphic));
  m_bDrawing = true;
  m_PaintManager.Invalidate();
}

// Each size has its own font id, so choosing another size for a new box leaves the font of
// finished boxes as it was. The font is registered only if the id is free or holds something else.
void CCatchScreenDlg::SetEditFont(CRichEditScreenUI* pEdit) {
  const int size = m_nFontSize + kEditFontExtra;
  const int id = kEditFontIdBase + size;
  TFontInfo* font = m_PaintManager.GetFontInfo(id);
  if (!font || font->sFontName != kEditFace || font->iSize != size)
    m_PaintManager.AddFont(id, kEditFace, size, false, false, false);
  pEdit->SetFont(id);
}

// The box still being edited: it must belong to the newest shape and be enabled. Once
// DisableOldEdit has run, or another shape follows, size and colour changes no longer reach it.
CRichEditScreenUI* CCatchScreenDlg::GetCurrentEdit() const {
  if (m_graphics.empty()) return nullptr;
  CRichEditScreenUI* edit = m_graphics.back()->GetEdit();
  return edit && edit->IsEnabled() ? edit : nullptr;
}

// Tells boxes of the current shapes from other rich edits whose change notices also arrive in
// Notify.
bool CCatchScreenDlg::IsOwnEdit(const CRichEditScreenUI* pEdit) const {
  return pEdit && std::any_of(m_graphics.begin(), m_graphics.end(),
                              [pEdit](const auto& g) { return g->GetEdit() == pEdit; });
}

// Finishes all text boxes, then removes text shapes with no text, so stray clicks leave nothing
// behind to paint or undo. It can empty m_graphics, so callers must not hold on to an element
// across it.
void CCatchScreenDlg::DisableOldEdit() {
  for (const auto& g : m_graphics) {
    CRichEditScreenUI* edit = g->GetEdit();
    if (!edit) continue;
    // A disabled box shows no caret in the picture either.
    if (m_PaintManager.GetFocus() == edit) m_PaintManager.SetFocus(nullptr);
    edit->SetEnabled(false);
  }
  std::erase_if(m_graphics, [](const auto& g) {
    return g->GetKind() == CScreenBkGraphic::kText && (!g->GetEdit() || g->GetEdit()->GetTextLength() == 0);
  });
}

void CCatchScreenDlg::UpdateEditPos(CRichEditScreenUI* pEdit) {
  if (!pEdit) return;
  const RECT pos = pEdit->GetPos();
  // Text may run as far as the selection's right edge before it wraps; the measuring call takes
  // this as its limit and returns the width used.
  LONG width = m_rcSelect.right - pos.left, height = 0;
  const SIZEL extent{-1, -1};
  if (width <= 0 || FAILED(pEdit->TxGetNaturalSize(DVASPECT_CONTENT, m_PaintManager.GetPaintDC(), nullptr, nullptr,
                                                   TXTNS_FITTOCONTENT, &extent, &width, &height)))
    width = height = 0;
  PlaceFloat(pEdit, FitEdit(pos.left, pos.top, std::max<LONG>(width, kMinEditWidth),
                            std::max<LONG>(height, kMinEditHeight), m_rcSelect));
  m_PaintManager.Invalidate();
}

// Renders the selection with its shapes into a new bitmap that the caller owns. It finishes open
// text boxes first, which lasts even if the picture is then not saved. An empty selection gives
// null.
HBITMAP CCatchScreenDlg::GetCutPictureBitMap() {
  DisableOldEdit();
  const RECT s = m_rcSelect;
  const int w = s.right - s.left, h = s.bottom - s.top;
  if (w <= 0 || h <= 0) return nullptr;
  HDC like = m_PaintManager.GetPaintDC();
  HBITMAP bmp = CreateCompatibleBitmap(like, w, h);
  if (!bmp) return nullptr;
  HDC dc = CreateCompatibleDC(like);
  HGDIOBJ old = dc ? SelectObject(dc, bmp) : nullptr;
  if (!old) {
    if (dc) DeleteDC(dc);
    return bmp;
  }
  if (m_hScreenBmp) {
    HDC src = CreateCompatibleDC(like);
    HGDIOBJ oldSrc = src ? SelectObject(src, m_hScreenBmp) : nullptr;
    // The frozen screen uses window coordinates too, so the selection's corner is directly the
    // source position.
    if (oldSrc) BitBlt(dc, 0, 0, w, h, src, s.left, s.top, SRCCOPY);
    if (oldSrc) SelectObject(src, oldSrc);
    if (src) DeleteDC(src);
  }
  // The boxes paint where they stand: move them onto the picture, and back
  // afterwards, as a failed save leaves the window open.
  std::vector<std::pair<CControlUI*, RECT>> moved;
  for (const auto& g : m_graphics) {
    if (CControlUI* edit = g->GetEdit()) {
      const RECT rc = edit->GetPos();
      moved.emplace_back(edit, rc);
      edit->SetPos(RECT{rc.left - s.left, rc.top - s.top, rc.right - s.left, rc.bottom - s.top}, false);
    }
  }
  const RECT all{0, 0, w, h};
  // The bitmap's origin is the selection's corner, so no offset is needed here, unlike in
  // PaintGraphic.
  for (const auto& g : m_graphics) g->DoPaint(dc, POINT{0, 0}, all);
  for (const auto& [edit, rc] : moved) edit->SetPos(rc, false);
  // The bitmap must leave the context before it is returned, as the clipboard and image code need
  // it unselected.
  SelectObject(dc, old);
  DeleteDC(dc);
  return bmp;
}

void CCatchScreenDlg::Notify(TNotifyUI& msg) {
  CControlUI* sender = msg.pSender;
  if (msg.sType == u"click") {
    if (sender == m_ui.btnOk) Copy();
    else if (sender == m_ui.btnClose) Close();
    else if (sender == m_ui.btnSave) Save();
    else if (sender == m_ui.btnUndo) Undo();
    return;
  }
  if (msg.sType == u"selectchanged") {
    if (sender == m_ui.chkFontEdit || sender == m_ui.chkRect || sender == m_ui.chkOval || sender == m_ui.chkLine ||
        sender == m_ui.chkBrush)
      OnToolChanged(sender);
    else if (sender == m_ui.optPenS || sender == m_ui.optPenM || sender == m_ui.optPenL)
      OnPenWidthChosen(sender);
    else if (sender && sender->GetKindCode() == kSwatchKind)
      OnSwatchChanged(sender);
    return;
  }
  if (msg.sType == u"itemselect" && sender == m_ui.combFontSize) {
    OnFontSizeChosen(m_ui.combFontSize->GetCurSel());
    return;
  }
  // Filters on the shapes' own boxes, as other rich edit notices carry the same type.
  if (msg.sType == u"richeditnotify" && msg.wParam == EN_CHANGE) {
    auto* edit = dynamic_cast<CRichEditScreenUI*>(sender);
    if (IsOwnEdit(edit)) UpdateEditPos(edit);
    return;
  }
  CIMWindowBase::Notify(msg);
}

// Runs both when a box is ticked and when it is unticked, so the five check boxes act as one
// choice that can also be empty. Open text editing ends in either case.
void CCatchScreenDlg::OnToolChanged(CControlUI* pSender) {
  DisableOldEdit();
  const std::pair<CCheckBoxUI*, int> boxes[] = {{m_ui.chkFontEdit, kToolText},
                                                {m_ui.chkRect, kToolRect},
                                                {m_ui.chkOval, kToolEllipse},
                                                {m_ui.chkLine, kToolLine},
                                                {m_ui.chkBrush, kToolBrush}};
  auto* box = static_cast<CCheckBoxUI*>(pSender);
  if (box->IsSelected()) {
    for (const auto& [other, kind] : boxes) {
      if (other == box) m_nTool = kind;
      else if (other && other->IsSelected()) other->Selected(false, false);
    }
    if (m_nTool == kToolText) FillFontSizes();
  } else {
    m_nTool = kToolNone;
  }
  ShowToolPanel();
}

void CCatchScreenDlg::ShowToolPanel() {
  if (!m_ui.vltPenAndColor) return;
  const bool any = m_nTool != kToolNone;
  if (m_ui.vltPenAndColor->IsVisible() != any) m_ui.vltPenAndColor->SetVisible(any);
  if (!any) return;
  const bool text = m_nTool == kToolText;
  // Set before UpdateLayout, which reads this width when it places the panel.
  m_ui.vltPenAndColor->SetFixedWidth(text ? kTextPanelWidth : kPanelWidth);
  if (m_ui.hltFontSize) m_ui.hltFontSize->SetVisible(text);
  if (m_ui.hltPenSize) m_ui.hltPenSize->SetVisible(!text);
  UpdateLayout();
  m_PaintManager.Invalidate();
}

void CCatchScreenDlg::FillFontSizes() {
  if (!m_ui.combFontSize) return;
  m_ui.combFontSize->RemoveAll();
  for (int size = kMinFontSize; size <= kMaxFontSize; ++size) {
    auto* item = new CListLabelElementUI;
    item->SetText(platform::FormatW(u"%d", size).c_str());
    m_ui.combFontSize->Add(item);
  }
  // Items start at size 8, so the index is the size less 8: size 12 is item 4.
  m_ui.combFontSize->SelectItem(m_nFontSize - kMinFontSize, false, false);
}

void CCatchScreenDlg::OnFontSizeChosen(int index) {
  // Valid indexes run from 0 to 14, that is sizes 8 to 22; a negative one means nothing is chosen.
  if (index < 0 || index > kMaxFontSize - kMinFontSize) return;
  m_nFontSize = kMinFontSize + index;
  if (CRichEditScreenUI* edit = GetCurrentEdit()) {
    SetEditFont(edit);
    // A new font changes how much room the text needs, so the box is measured again.
    UpdateEditPos(edit);
  }
}

void CCatchScreenDlg::OnPenWidthChosen(CControlUI* pSender) {
  auto* option = static_cast<COptionUI*>(pSender);
  // Skips the notice of an option that has just lost its selection, which would otherwise store
  // the old width.
  if (!option->IsSelected()) return;
  m_nPenWidth = option == m_ui.optPenS ? 1 : option == m_ui.optPenM ? 5 : 10;
  g_UserConfigDB.SetValue(kSection, u"SelectedPenSize", m_nPenWidth);
}

void CCatchScreenDlg::OnSwatchChanged(CControlUI* pSender) {
  const DWORD color = pSender->GetBkColor();
  // Only palette colours become the pen colour and reach the settings.
  if (std::find(std::begin(kPalette), std::end(kPalette), color) == std::end(kPalette)) return;
  m_dwPenColor = color;
  if (m_ui.lbShowSelectedColor) m_ui.lbShowSelectedColor->SetBkColor(color);
  g_UserConfigDB.SetValue(kSection, u"SelectedPenColor", color);
  // Recolours just the box being edited; finished shapes were given their colour when they were
  // started.
  if (CRichEditScreenUI* edit = GetCurrentEdit()) {
    edit->SetTextColor(color);
    m_PaintManager.Invalidate();
  }
}

// Enlarges a swatch under the pointer and shrinks it again on leaving. The sizes at rest must
// match those in AddColor. Returning true lets the control go on to handle the event itself.
bool CCatchScreenDlg::OnSwatchEvent(void* param) {
  auto* event = static_cast<TEventUI*>(param);
  if (!event || !event->pSender) return true;
  if (event->Type == UIEVENT_MOUSEENTER) {
    event->pSender->SetFixedWidth(13);
    event->pSender->SetFixedHeight(13);
    event->pSender->SetPadding(RECT{1, 1, 0, 0});
  } else if (event->Type == UIEVENT_MOUSELEAVE) {
    event->pSender->SetFixedWidth(10);
    event->pSender->SetFixedHeight(10);
    event->pSender->SetPadding(RECT{3, 3, 0, 0});
  }
  return true;
}

// Removes the newest shape, one per click; with none left it does nothing.
void CCatchScreenDlg::Undo() {
  if (m_graphics.empty()) return;
  m_graphics.pop_back();
  m_PaintManager.Invalidate();
}
