/*
 * Shows one picture at a time from a list of paths, with zoom, quarter turns, panning, paging and
 * saving. LoadPicture fills the decoded picture and the cached bitmap from m_path, ShowPicture
 * wraps both in a new CImageContainer, and ResizeImageContainer fits that element to the list.
 * Zoom and rotation live in the container, so they start afresh with each picture. Each change to
 * them has to be followed by ResizeImageContainer, which also asks for the repaint. Buttons, wheel
 * and arrow keys end in the same few helper methods.
 */
#include "dialogs/IMImageHelper.h"

#include <algorithm>
#include <cstdint>
#include <ctime>

#include "messra/IMMain.h"
#include "platform/Format.h"
#include "uikit/FileDialog.h"
#include "uikit/MessageBox.h"
#include "uikit/PictureUI.h"
#include "uikit/RenderEngine.h"
#include "uikit/WinCursor.h"
#include "uikit/WinGdi.h"
#include "uikit/WinUser.h"
#include "utilon/FileBase.h"

#include "dialogs/BubbleTip.h"
#include "dialogs/CommonDlgMgr.h"

using namespace DuiLib;

namespace {

// The window's room around the picture: what the layout takes beside the
// list, and the list's own margins.
constexpr int kChromeWidth = 30;
constexpr int kChromeHeight = 46;
constexpr int kFrameWidth = 10;
constexpr int kFrameHeight = 40;
constexpr int kSmallWidth = 625;
constexpr int kSmallHeight = 455;
constexpr int kPlaceholder = 40;
constexpr int kArrowSize = 40;
// The left arrow shows while the pointer is within this distance right of the original-size
// button's left edge; the next two constants place the right arrow relative to the close button.
constexpr int kLeftBand = 150;
constexpr int kRightBandBefore = 140;
constexpr int kRightArrowFrom = 110;
constexpr int kDefaultBar = 8;  // a scroll bar the list reports as absent
constexpr int kNameCapacity = 260;

POINT PointOf(LPARAM lParam) { return POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}; }

// The right and bottom edges are outside, so rectangles that touch never both claim a point.
bool Inside(const RECT& rc, POINT pt) {
  return pt.x >= rc.left && pt.x < rc.right && pt.y >= rc.top && pt.y < rc.bottom;
}

void Bubble(HWND hWnd, LPCTSTR text) { CBubbleTip::Instance().ShowTips(hWnd, text); }

std::u16string LowerAscii(std::u16string s) {
  for (auto& c : s)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return s;
}

// The extension of the name part of a path, without its dot.
std::u16string ExtensionOf(const std::u16string& path) {
  const size_t slash = path.find_last_of(u"/\\");
  const size_t dot = path.rfind(u'.');
  // A dot before the last slash belongs to a folder: "/a.b/c" has no extension.
  if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash)) return {};
  return path.substr(dot + 1);
}

// A typed extension the encoder knows chooses the type; others keep PNG.
DWORD TypeOfExtension(const std::u16string& ext) {
  const std::u16string e = LowerAscii(ext);
  if (e == u"jpg" || e == u"jpeg") return CXIMAGE_FORMAT_JPG;
  if (e == u"bmp") return CXIMAGE_FORMAT_BMP;
  return CXIMAGE_FORMAT_PNG;
}

}  // namespace

// ---------------------------------------------------------------------------
// CImageListUI

void CImageListUI::DoEvent(TEventUI& event) {
  // Wheel steps become a "scroll" notification, which CIMImageHelper::Notify turns into zooming,
  // and the list itself does not scroll. Other low words take the base class's path.
  if (event.Type == UIEVENT_SCROLLWHEEL) {
    const WORD step = LOWORD(event.wParam);
    if (step == 0 || step == 1) {
      if (m_pManager) m_pManager->SendNotify(this, u"scroll", step, 0);
      return;
    }
  }
  CListUI::DoEvent(event);
}

// Refuses every selection, so a press on the picture leaves the list's selection alone and can
// start a pan.
bool CImageListUI::SelectItem(int, bool, bool) { return false; }

// ---------------------------------------------------------------------------
// CImageContainer

CImageContainer::CImageContainer(CxImage* pxImage, const TImageInfo* pImage, int type, const std::u16string& path)
    : m_pxImage(pxImage), m_pImage(pImage), m_type(type), m_path(path) {}

CImageContainer::~CImageContainer() {
  // Only the bitmap made by SourceBitmap is deleted; the one in m_pImage comes from the paint
  // manager's cache and is merely borrowed.
  if (m_hMade) CRenderEngine::DeleteBitmap(m_hMade);
}

void CImageContainer::AddGifPicture() {
  if (m_pGif) return;
  m_pGif = new CPictureUI;
  // The wheel and the pointer belong to the list and the window.
  m_pGif->SetMouseEnabled(false);
  Add(m_pGif);
  m_pGif->SetPicture(m_path.c_str());
}

// The double remainder keeps the value in 0 to 3 for negative input too: -1 becomes 3, and 4
// becomes 0.
void CImageContainer::SetRotation(int rotation) { m_rotation = ((rotation % 4) + 4) % 4; }

// Gives the size after zoom and turning. A 200 by 100 picture at 150 percent is 300 by 150, and
// 150 by 300 after one quarter turn. Without a picture object the placeholder size is zoomed
// instead.
SIZE CImageContainer::GetDisplaySize() const {
  int w = kPlaceholder, h = kPlaceholder;
  if (m_pxImage) {
    w = static_cast<int>(m_pxImage->GetWidth());
    h = static_cast<int>(m_pxImage->GetHeight());
  }
  // A picture object that reports no size falls back on the size of the cached image.
  if ((w == 0 || h == 0) && m_pImage) {
    w = m_pImage->nX;
    h = m_pImage->nY;
  }
  w = w * m_zoom / 100;
  h = h * m_zoom / 100;
  if (m_rotation % 2 == 1 && !IsGif()) std::swap(w, h);
  return SIZE{w, h};
}

// May return null when there is neither a cached bitmap nor a valid picture; DrawItemBk then draws
// nothing. A bitmap made here is kept for later frames.
HBITMAP CImageContainer::SourceBitmap() {
  // The cache's bitmap holds the same pixels as the picture object, already
  // in the drawing format: converting a photo again costs more than a frame.
  if (m_pImage && m_pImage->hBitmap) return m_pImage->hBitmap;
  if (!m_hMade && m_pxImage && m_pxImage->IsValid())
    m_hMade = m_pxImage->MakeBitmap(nullptr, m_pxImage->AlphaIsValid());
  return m_hMade;
}

void CImageContainer::DrawItemBk(HDC hDC, const RECT& rcItem) {
  if (IsGif()) return;  // the picture control draws
  HBITMAP bmp = SourceBitmap();
  if (!bmp) return;
  const SIZE d = GetDisplaySize();
  RECT dest = rcItem;
  const int width = rcItem.right - rcItem.left, height = rcItem.bottom - rcItem.top;
  // Centres the picture on each axis where the element is larger: 400 wide in 600 starts 100 from
  // the left. On the other axes the picture takes the element's whole extent, which
  // ResizeImageContainer has set to the picture's own.
  if (d.cx < width) {
    dest.left = rcItem.left + (width - d.cx) / 2;
    dest.right = dest.left + d.cx;
  }
  if (d.cy < height) {
    dest.top = rcItem.top + (height - d.cy) / 2;
    dest.bottom = dest.top + d.cy;
  }
  // A turned copy of a photo means touching tens of megabytes of new pages
  // (seconds on a cold process); turning while drawing costs only the part
  // of the picture the list shows.
  CRenderEngine::DrawTurnedImage(hDC, bmp, dest, rcItem, m_rotation);
}

// ---------------------------------------------------------------------------
// CIMImageHelper

CIMImageHelper::CIMImageHelper(const std::u16string& path) : m_path(path) { LoadPicture(); }

CIMImageHelper::~CIMImageHelper() = default;

// Only records the list and the place in it; the picture on show still comes from m_path until
// Step moves. The index is clamped, so 5 in a list of three becomes 2, and an empty list gives 0.
void CIMImageHelper::SetImageList(int index, const std::vector<std::u16string>& paths) {
  m_list = paths;
  m_count = static_cast<int>(paths.size());
  m_index = std::clamp(index, 0, std::max(0, m_count - 1));
}

// Tries the sources in order of cost: an image already cached, then one made from the decoded
// pixels, and only last a load from the path. With an empty path both pointers stay null.
void CIMImageHelper::LoadPicture() {
  m_pxImage = nullptr;
  m_pImage = nullptr;
  m_type = CXIMAGE_FORMAT_PNG;
  if (m_path.empty()) return;
  m_pxImage = m_PaintManager.AddxImage(m_path.c_str());
  // A photo decodes in a good part of a second: the drawn copy takes the pixels decoded above.
  m_pImage = m_PaintManager.GetImage(m_path.c_str());
  if (!m_pImage && m_pxImage && m_pxImage->IsValid())
    m_pImage = m_PaintManager.AddImage(m_path.c_str(), CRenderEngine::LoadImage(*m_pxImage));
  if (!m_pImage) m_pImage = m_PaintManager.AddImage(m_path.c_str());
}

CDuiString CIMImageHelper::GetSkinFile() { return u"xml\\IMImageHelper.xml"; }

// The skin's "ImageList" element must become this class, or the cast in LoadControls yields null
// and no picture is shown.
CControlUI* CIMImageHelper::CreateControl(LPCTSTR pstrClass) {
  if (CDuiString(pstrClass) == u"ImageList") return new CImageListUI;
  return nullptr;
}

void CIMImageHelper::OnIMEvent(unsigned long, unsigned int, long, const ProtoValue&) {}

void CIMImageHelper::InitIMWindow() {
  LoadControls();
  InitData();
  // Registered last, when the controls and the picture are in place; OnFinalMessage removes it
  // again.
  IMMain::Instance().AddListener(this);
}

void CIMImageHelper::OnFinalMessage(HWND hWnd) {
  EndFinalMessage(hWnd, [this, hWnd] {
    IMMain::Instance().RemoveListener(this);
    CCommonDlgMgr::Instance().RemoveIMImageHelperDlg(hWnd);
  });
}

void CIMImageHelper::LoadControls() {
  auto find = [this](const char16_t* name) { return m_PaintManager.FindControl(name); };
  m_pOriImage = find(u"btn_ori_image");
  m_pZoomUp = find(u"btn_zoom_up");
  m_pZoomDown = find(u"btn_zoom_down");
  m_pRightTurn = find(u"btn_right_turn");
  m_pSaveAs = find(u"btn_save_as");
  m_pTopmost = find(u"btn_topmost");
  m_pNoTopmost = find(u"btn_notopmost");
  m_pFullScreen = find(u"btn_full_screen");
  m_pCancelFullScreen = find(u"btn_cancel_full_screen");
  m_pLeft = find(u"btn_left");
  m_pRight = find(u"btn_right");
  m_pClose = find(u"btn_close");
  m_pBatchClose = find(u"btn_batch_close");
  // Yields null both for a missing control and for one of another class, so the code below tests
  // m_pList before use.
  m_pList = dynamic_cast<CImageListUI*>(find(u"con_image_table"));
  // A zoomed picture scrolls both ways.
  if (m_pList) m_pList->EnableScrollBar(true, true);
}

void CIMImageHelper::ShowPicture() {
  int type = m_type;
  // The type found while decoding wins over the default from LoadPicture. It decides whether the
  // container counts as a GIF and is drawn by a picture control.
  if (m_pxImage && m_pxImage->GetType() != CXIMAGE_FORMAT_UNKNOWN) type = static_cast<int>(m_pxImage->GetType());
  m_type = type;
  auto* container = new CImageContainer(m_pxImage, m_pImage, type, m_path);
  if (m_pRightTurn) m_pRightTurn->SetEnabled(!container->IsGif());
  // Cleared before the list drops the old element, because ResizeImageContainer does nothing while
  // this is null. A size event in between therefore cannot touch the old container.
  m_pContainer = nullptr;
  if (!m_pList) {
    // With no list to add it to, nothing else would hold the container.
    delete container;
    return;
  }
  m_pList->RemoveAll();
  m_pList->Add(container);
  m_pContainer = container;
  if (container->IsGif()) container->AddGifPicture();
}

void CIMImageHelper::InitData() {
  // Must come first: GetRequireSize below asks the container, and gives zero by zero when there is
  // none.
  ShowPicture();
  if (m_pList) {
    // OnListSize gets only the list as its parameter and finds the helper through this tag.
    m_pList->SetTag(reinterpret_cast<UINT_PTR>(this));
    m_pList->OnSize += MakeDelegate(this, &CIMImageHelper::OnListSize);
  }
  const RECT work = CCommonDlgMgr::Instance().WorkAreaOf(m_hWnd);
  const SIZE size = ChooseWindowSize(GetRequireSize(), m_PaintManager.GetMinInfo(),
                                     SIZE{work.right - work.left, work.bottom - work.top});
  SetWindowPos(m_hWnd, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  m_windowSize = size;
  ResizeImageContainer();
}

// Unlike InitData this keeps the window's size and shrinks the new picture to it instead.
void CIMImageHelper::UpdateData() {
  ShowPicture();
  if (!m_pContainer) return;
  const SIZE picture = GetRequireSize();
  if (m_windowSize.cx < picture.cx || m_windowSize.cy < picture.cy) {
    // Zero means that no allowed percentage fits, and the container then keeps its initial zoom.
    if (const int zoom = FitZoom(picture, m_windowSize)) m_pContainer->SetZoom(zoom);
  }
  ResizeImageContainer();
}

bool CIMImageHelper::OnListSize(void* param) {
  auto* list = static_cast<CControlUI*>(param);
  if (auto* helper = list ? reinterpret_cast<CIMImageHelper*>(list->GetTag()) : nullptr) helper->ResizeImageContainer();
  return true;
}

// Adds the room around the picture, applies the minimum and then the work area, and adds the frame
// last. A picture of 1000 by 500 on a large screen gives 1030 by 546 and then 1040 by 586. Results
// that do not exceed the small size less the frame become 625 by 455.
SIZE CIMImageHelper::ChooseWindowSize(SIZE display, SIZE minSize, SIZE workArea) {
  int w = std::max<int>(display.cx + kChromeWidth, minSize.cx);
  int h = std::max<int>(display.cy + kChromeHeight, minSize.cy);
  w = std::min<int>(w, workArea.cx);
  h = std::min<int>(h, workArea.cy);
  return SIZE{w > kSmallWidth - kFrameWidth ? w + kFrameWidth : kSmallWidth,
              h > kSmallHeight - kFrameHeight ? h + kFrameHeight : kSmallHeight};
}

// Returns the largest step at which both sides are strictly smaller than the window less its
// frame. For 1000 by 500 in a window of 810 by 640 the limits are 800 and 600; 80 percent gives
// exactly 800 and is refused, so a lower step is taken.
int CIMImageHelper::FitZoom(SIZE picture, SIZE window) {
  for (int percent = 100; percent >= kMinZoom; percent -= kZoomStep) {
    if (picture.cx * percent / 100 < window.cx - kFrameWidth && picture.cy * percent / 100 < window.cy - kFrameHeight)
      return percent;
  }
  return 0;
}

SIZE CIMImageHelper::GetRequireSize() const {
  return m_pContainer ? m_pContainer->GetDisplaySize() : SIZE{0, 0};
}

// Sizes the container to the larger of picture and view on each axis, so that the list can scroll
// a big picture and a small one can be centred. GIFs are centred by an inset, other pictures while
// drawing.
void CIMImageHelper::ResizeImageContainer() {
  if (!m_pList || !m_pContainer) return;
  const RECT rc = m_pList->GetPos();
  const int lw = rc.right - rc.left, lh = rc.bottom - rc.top - 1;
  int vs = m_pList->GetVScrollBarWidth(), hs = m_pList->GetHScrollBarHeight();
  if (vs < 1) vs = kDefaultBar;
  if (hs < 1) hs = kDefaultBar;
  const SIZE d = GetRequireSize();
  int width = 0, height = 0;
  if (d.cx > lw) {
    width = d.cx;
    // The view's height gives up room for the horizontal bar. In a list 400 high with a bar of 8,
    // a wide picture 300 high gets an element of 392, while one 395 high keeps 395. The next
    // branch does the same for the width.
    height = lh < d.cy + hs ? d.cy : lh - hs;
  } else if (d.cy > lh) {
    height = d.cy;
    width = lw < vs + d.cx ? d.cx : lw - vs;
  } else {
    width = lw;
    height = lh - hs;
  }
  width = std::max(width, 0);
  height = std::max(height, 0);
  RECT inset{0, 0, 0, 0};
  // DrawItemBk skips GIFs, so the inset does the centring for the picture control: 200 wide in 600
  // leaves 200 on either side.
  if (m_pContainer->IsGif() && (d.cx < width || d.cy < height)) {
    const int x = std::max(0, (width - d.cx) / 2), y = std::max(0, (height - d.cy) / 2);
    inset = RECT{x, y, x, y};
  }
  const RECT old = m_pContainer->GetInset();
  // Left and top are enough to compare, since right and bottom always equal them.
  const bool changed = m_pContainer->GetFixedWidth() != width || m_pContainer->GetFixedHeight() != height ||
                       old.left != inset.left || old.top != inset.top;
  m_pContainer->SetFixedWidth(width);
  m_pContainer->SetFixedHeight(height);
  m_pContainer->SetInset(inset);
  // Called from the list's own size event too: only a change lays it out
  // again, or each layout would ask for the next.
  if (changed) m_pList->NeedUpdate();
  // Needed even when nothing changed above: a small picture zoomed within the view keeps the same
  // element size but must be drawn anew.
  m_pList->Invalidate();
}

void CIMImageHelper::ShowZoomTip() {
  if (m_pContainer) Bubble(m_hWnd, platform::FormatW(u"%d%%", m_pContainer->GetZoom()).c_str());
}

void CIMImageHelper::ZoomIn() {
  if (!m_pContainer) return;
  // At the limit the zoom stays, but the tip still appears and shows the percentage reached.
  if (m_pContainer->GetZoom() < kMaxZoom) m_pContainer->SetZoom(m_pContainer->GetZoom() + kZoomStep);
  ResizeImageContainer();
  ShowZoomTip();
}

void CIMImageHelper::ZoomOut() {
  if (!m_pContainer) return;
  if (m_pContainer->GetZoom() > kMinZoom) m_pContainer->SetZoom(m_pContainer->GetZoom() - kZoomStep);
  ResizeImageContainer();
  ShowZoomTip();
}

void CIMImageHelper::ZoomOriginal() {
  if (!m_pContainer) return;
  m_pContainer->SetZoom(100);
  ResizeImageContainer();
  ShowZoomTip();
}

// Goes back to 100 percent before turning. SetRotation wraps the sum, so a fourth turn brings the
// picture upright again.
void CIMImageHelper::TurnRight() {
  if (!m_pContainer || m_pContainer->IsGif()) return;
  m_pContainer->SetZoom(100);
  m_pContainer->SetRotation(m_pContainer->GetRotation() + 1);
  ResizeImageContainer();
}

void CIMImageHelper::ShowPrevious() { Step(-1); }
void CIMImageHelper::ShowNext() { Step(1); }

// Moves if the target exists, then checks whether the end in that direction is reached. In a list
// of three at index 1, a step forward shows index 2 and counts one hit in silence; the next press
// has no target, counts the second and shows the tip. A successful move resets the count first.
void CIMImageHelper::Step(int delta) {
  const int target = m_index + delta;
  if (target >= 0 && target < m_count) {
    if (m_pRight) m_pRight->SetToolTip(u"下一张");
    if (m_pLeft) m_pLeft->SetToolTip(u"上一张");
    // LoadPicture and SaveAs both read m_path, so it has to change before the load.
    m_path = m_list[static_cast<size_t>(target)];
    LoadPicture();
    UpdateData();
    m_index = target;
    m_boundaryHits = 0;
  }
  const bool back = delta < 0;
  if (m_index != (back ? 0 : m_count - 1)) return;
  // The first press that reaches the end is quiet; later ones say so.
  ++m_boundaryHits;
  if (m_boundaryHits < 2) {
    if (m_pLeft) m_pLeft->SetToolTip(u"上一张");
    if (m_pRight) m_pRight->SetToolTip(u"下一张");
    return;
  }
  const char16_t* text = back ? u"已经是第一张" : u"已经是最后一张";
  Bubble(m_hWnd, text);
  if (CControlUI* arrow = back ? m_pLeft : m_pRight) arrow->SetToolTip(text);
}

void CIMImageHelper::SetTopmost(bool topmost) {
  if (m_pTopmost) m_pTopmost->SetVisible(!topmost);
  if (m_pNoTopmost) m_pNoTopmost->SetVisible(topmost);
  SetWindowPos(m_hWnd, topmost ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
               SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE);
}

void CIMImageHelper::UpdateFullScreenButtons() {
  if (m_pFullScreen) m_pFullScreen->SetVisible(!m_bZoomed);
  if (m_pCancelFullScreen) m_pCancelFullScreen->SetVisible(m_bZoomed);
}

LRESULT CIMImageHelper::OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  // The base class carries out the command first, so that IsZoomed below sees its result.
  const LRESULT result = CIMWindowBase::OnSysCommand(uMsg, wParam, lParam, bHandled);
  const bool zoomed = ::IsZoomed(m_hWnd) != FALSE;
  if (zoomed != m_bZoomed) {
    m_bZoomed = zoomed;
    UpdateFullScreenButtons();
  }
  return result;
}

// Turning and zoom belong to the container, so the picture object is saved without them.
void CIMImageHelper::SaveAs() {
  if (!m_pxImage) return;
  // A picture object without pixels is filled from the cached bitmap; if its size is still zero,
  // no dialog opens.
  if (!m_pxImage->IsValid() && m_pImage && m_pImage->hBitmap)
    m_pxImage->CreateFromHBITMAP(m_pImage->hBitmap, nullptr, m_pImage->bAlpha);
  if (m_pxImage->GetWidth() && m_pxImage->GetHeight()) SaveFile(m_path, m_pxImage, m_hWnd);
}

void CIMImageHelper::Notify(TNotifyUI& msg) {
  if (msg.sType == u"click") {
    const CDuiString name = msg.pSender->GetName();
    if (name == u"btn_close") Close();
    else if (name == u"btn_ori_image") ZoomOriginal();
    else if (name == u"btn_zoom_up") ZoomIn();
    else if (name == u"btn_zoom_down") ZoomOut();
    else if (name == u"btn_right_turn") TurnRight();
    else if (name == u"btn_save_as") SaveAs();
    else if (name == u"btn_topmost") SetTopmost(true);
    else if (name == u"btn_notopmost") SetTopmost(false);
    else if (name == u"btn_full_screen") SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    else if (name == u"btn_cancel_full_screen") SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
    else if (name == u"btn_left") ShowPrevious();
    else if (name == u"btn_right") ShowNext();
  } else if (msg.sType == u"scroll" && msg.pSender == m_pList) {
    // Zero is the wheel step that CImageListUI passes on for zooming in; its only other value is
    // 1.
    if (msg.wParam == 0)
      ZoomIn();
    else
      ZoomOut();
  }
  CIMWindowBase::Notify(msg);
}

LRESULT CIMImageHelper::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_KEYDOWN && (wParam == VK_LEFT || wParam == VK_RIGHT)) {
    if (wParam == VK_LEFT)
      ShowPrevious();
    else
      ShowNext();
    // Returns here so that the arrow keys do not also reach the base class.
    return 0;
  }
  return CIMWindowBase::HandleMessage(uMsg, wParam, lParam);
}

// A hidden arrow does not count, so a press at its old place can still pan the picture.
bool CIMImageHelper::IsOverArrow(POINT pt) const {
  return (m_pLeft && m_pLeft->IsVisible() && Inside(m_pLeft->GetPos(), pt)) ||
         (m_pRight && m_pRight->IsVisible() && Inside(m_pRight->GetPos(), pt));
}

// Shows each arrow only while the point lies in its band at that side of the window. A point
// outside both bands, such as -1, -1 from WM_SIZE, hides them.
void CIMImageHelper::UpdateArrows(POINT pt) {
  RECT wr{};
  ::GetWindowRect(m_hWnd, &wr);
  const int wh = wr.bottom - wr.top;
  auto place = [](CControlUI* arrow, bool show, int x, int y) {
    if (!arrow) return;
    if (!show) {
      if (arrow->IsVisible()) arrow->SetVisible(false);
      return;
    }
    const RECT parent = arrow->GetParent() ? arrow->GetParent()->GetPos() : RECT{0, 0, 0, 0};
    // The bands are in window coordinates, while the fixed position is relative to the arrow's
    // parent.
    const SIZE xy{x - parent.left, y - parent.top};
    const SIZE now = arrow->GetFixedXY();
    if (now.cx != xy.cx || now.cy != xy.cy) arrow->SetFixedXY(xy);
    arrow->SetFixedWidth(kArrowSize);
    arrow->SetFixedHeight(kArrowSize);
    if (!arrow->IsVisible()) arrow->SetVisible(true);
  };
  if (m_pOriImage) {
    const RECT ori = m_pOriImage->GetPos();
    const RECT band{ori.left, ori.top, ori.left + kLeftBand, ori.top + wh};
    place(m_pLeft, Inside(band, pt), band.left, band.top + (wh - kArrowSize) / 2);
  }
  if (m_pClose) {
    const RECT close = m_pClose->GetPos();
    const RECT band{close.left - kRightBandBefore, close.top, close.right, close.top + wh};
    // The band starts 140 before the close button's left edge, so the arrow starts 30 before it.
    // In a window 640 high it sits 300 below the band's top.
    place(m_pRight, Inside(band, pt), band.left + kRightArrowFrom, band.top + (wh - kArrowSize) / 2);
  }
}

// Adds panning, double-click closing and the arrows, then passes every message on to the base
// class. The point decoded from lParam has a meaning only in the mouse cases.
LRESULT CIMImageHelper::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) {
  const POINT pt = PointOf(lParam);
  auto overPicture = [&] {
    if (!m_pContainer || !m_pList) return false;
    // Only the part of the element the list shows.
    const RECT list = m_pList->GetPos();
    return Inside(m_pContainer->GetPos(), pt) && Inside(list, pt) && !IsOverArrow(pt);
  };
  switch (uMsg) {
    case WM_LBUTTONDOWN:
      if (overPicture()) {
        m_bPanning = true;
        m_lastPoint = pt;
        ::SetCursor(LoadCursorW(nullptr, IDC_SIZEALL));
      }
      break;
    case WM_LBUTTONUP:
      // Ends the pan wherever the button is released, also outside the picture.
      m_bPanning = false;
      ::SetCursor(LoadCursorW(nullptr, IDC_ARROW));
      break;
    case WM_LBUTTONDBLCLK:
      if (overPicture()) Close();
      break;
    case WM_MOUSEMOVE: {
      if (m_bPanning && m_pList) {
        ::SetCursor(LoadCursorW(nullptr, IDC_SIZEALL));
        SIZE pos = m_pList->GetScrollPos();
        // The content follows the pointer: moving 10 to the right takes a scroll position of 50 to
        // 40. The lower bound is kept here; the upper one is left to the list.
        pos.cx = std::max<int>(0, pos.cx - (pt.x - m_lastPoint.x));
        pos.cy = std::max<int>(0, pos.cy - (pt.y - m_lastPoint.y));
        m_pList->SetScrollPos(pos);
        // Each move is measured from the previous one, so the step is not applied twice.
        m_lastPoint = pt;
        ResizeImageContainer();
        m_pList->Invalidate();
      } else {
        ::SetCursor(LoadCursorW(nullptr, IDC_ARROW));
      }
      UpdateArrows(pt);
      RECT wr{};
      ::GetWindowRect(m_hWnd, &wr);
      // Keeps the size current for UpdateData, which fits the next picture to it.
      m_windowSize = SIZE{wr.right - wr.left, wr.bottom - wr.top};
      break;
    }
    case WM_SIZE:
      // The arrows were placed for the old size (one would hang mid-screen
      // after going full screen); the next pointer move places them again.
      UpdateArrows(POINT{-1, -1});
      break;
    default: break;
  }
  return CIMWindowBase::MessageHandler(uMsg, wParam, lParam, bHandled);
}

// Returns 0 when there is nothing to save or the dialog is cancelled, and 1 otherwise. A failed
// write also gives 1 and is told to the user only by the bubble.
int CIMImageHelper::SaveFile(const std::u16string& path, CxImage* pxImage, HWND hOwner) {
  if (path.empty() || !pxImage) {
    Bubble(hOwner, u"图片加载失败");
    return 0;
  }
  const bool gif = pxImage->GetType() == CXIMAGE_FORMAT_GIF;
  static const char16_t kGifFilter[] = u"*.gif\0*.gif\0";
  // Pairs of label and pattern, each with its own terminator; the literal's closing zero ends the
  // list. Their order must match kExts and kTypes below.
  static const char16_t kFilter[] = u"*.png\0*.png\0*.jpg\0*.jpg\0*.bmp\0*.bmp\0";
  WCHAR name[kNameCapacity] = {};
  const std::u16string initial =
      platform::FormatW(u"Mivora图片%u", static_cast<unsigned>(static_cast<std::uint32_t>(std::time(nullptr))));
  std::copy(initial.begin(), initial.end(), name);
  OPENFILENAMEW ofn{};
  ofn.hwndOwner = hOwner;
  ofn.lpstrFilter = gif ? kGifFilter : kFilter;
  ofn.lpstrFile = name;
  ofn.nMaxFile = kNameCapacity;
  ofn.lpstrTitle = u"另存为";
  // Without flags the dialog asks nothing about existing files, so the loop below puts that
  // question itself.
  ofn.Flags = 0;
  std::u16string target;
  DWORD type = CXIMAGE_FORMAT_PNG;
  // Runs until a free name is chosen or a replacement is agreed to. After a refusal the dialog
  // opens again on the same buffer.
  for (;;) {
    if (!GetSaveFileNameW(&ofn)) return 0;
    target = name;
    if (target.empty()) return 1;
    const std::u16string ext = ExtensionOf(target);
    if (ext.empty()) {
      static const char16_t* const kExts[] = {u"png", u"jpg", u"bmp"};
      static const DWORD kTypes[] = {CXIMAGE_FORMAT_PNG, CXIMAGE_FORMAT_JPG, CXIMAGE_FORMAT_BMP};
      // The filter index counts from 1, and a value out of range means PNG. "cat" with the second
      // filter becomes "cat.jpg"; for a GIF the type chosen here goes unused, as the file is
      // copied.
      const DWORD i = ofn.nFilterIndex >= 1 && ofn.nFilterIndex <= 3 ? ofn.nFilterIndex - 1 : 0;
      target += u".";
      target += gif ? u"gif" : kExts[i];
      type = kTypes[i];
    } else {
      // The typed name stays as it is even when its extension is not known: "cat.xyz" is written
      // under that name as PNG.
      type = TypeOfExtension(ext);
    }
    if (!CFileBase::FileExists(target)) break;
    const std::u16string question = platform::FormatW(u"%s已存在。\n要替换它吗？", target.c_str());
    if (MessageBoxW(hOwner, question.c_str(), u"图片另存为", MB_YESNO) == IDYES) break;
  }
  // A GIF is copied so that its animation survives; the user has agreed to
  // replace an existing file.
  const bool ok = gif ? CFileBase::CopyLocalFile(path, target, true) : pxImage->Save(target.c_str(), type);
  Bubble(hOwner, ok ? u"图片保存成功" : u"图片保存失败");
  return 1;
}
