/*
 * Draws a formatted tip as two windows that move together. GetTipPair builds the layer, whose
 * WM_CREATE builds the tip, and g_pair keeps both. ShowRichTip fills the tip's label and then
 * moves the layer; the resulting WM_MOVE and WM_SIZE make the layer place the tip over itself, so
 * callers position the layer and leave the tip alone. ShowTipPair and HideTipPair switch both
 * windows. ReleaseTipPair tears them down, after which a reference from GetTipPair is no longer
 * valid.
 */
#include "ToolTipWnd.h"

#include <algorithm>
#include <memory>

#include "MainFrame.h"
#include "TipWindows.h"
#include "platform/Format.h"
#include "uikit/LabelUI.h"
#include "uikit/WinUser.h"

using namespace DuiLib;

namespace {

constexpr char16_t kLayerTitle[] = u"transtip";
constexpr DWORD kLayerStyle = 0x08CF0000;    // WS_OVERLAPPEDWINDOW | WS_DISABLED
constexpr DWORD kLayerExStyle = 0x08000080;  // WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW
constexpr char16_t kTipTitle[] = u"TransparenceDemo1";
constexpr DWORD kTipStyle = 0x88000000;    // WS_POPUP | WS_DISABLED
constexpr DWORD kTipExStyle = 0x08080080;  // WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW
constexpr COLORREF kSeeThrough = 0xFFFFFF;
constexpr DWORD kBodyColour = 0xFEFFFF;  // near white: pure white would be see-through
constexpr size_t kMaxLabelText = 1023;
constexpr SIZE kMarkSize{10, 7};

std::unique_ptr<TipPair> g_pair;

// A Windows colour (0x00BBGGRR) as the markup's #RRGGBB.
DWORD ToRgb(COLORREF colour) {
  // Swaps the outer bytes and leaves green in the middle: 0x112233 becomes 0x332211.
  return ((colour & 0xFF) << 16) | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
}

}  // namespace

// ---- tip window -------------------------------------------------------------------

LPCTSTR CToolTipWnd::GetWindowClassName() const { return kLudorixWindowClass; }

CDuiString CToolTipWnd::GetSkinFolder() { return LudorixSkinFolder() + u"/wowres"; }

// The colour key needs an existing layered window, so it is set here. With LWA_COLORKEY alone the
// alpha argument of 0 is ignored, and pixels of other colours stay opaque.
void CToolTipWnd::InitWindow() { SetLayeredWindowAttributes(m_hWnd, kSeeThrough, 0, LWA_COLORKEY); }

LRESULT CToolTipWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_SETFOCUS) {
    // A tip must not hold the keyboard focus, so it hides itself if the focus reaches it.
    ShowWindow(false, false);
    return 0;
  }
  return WindowImplBase::HandleMessage(uMsg, wParam, lParam);
}

void CToolTipWnd::Notify(TNotifyUI& msg) {
  if (msg.sType == u"windowinit" || msg.sType == u"timer") return;
  WindowImplBase::Notify(msg);
}

// ---- layer window -----------------------------------------------------------------

CTransWnd::~CTransWnd() { delete m_tip; }

void CTransWnd::CarryTip() {
  // There is no tip to move before WM_CREATE has made it, nor after WM_DESTROY has deleted it.
  if (!m_tip || !m_tip->GetHWND()) return;
  RECT rc{};
  ::GetWindowRect(m_hWnd, &rc);
  const int lowered = (m_caption.bottom - m_caption.top) + GetSystemMetrics(SM_CYDLGFRAME) + GetSystemMetrics(SM_CYBORDER);
  const int y = rc.top + lowered;
  // The height is measured from the lowered top, so both windows end at the same bottom edge: a
  // layer from 100 to 220 with the tip lowered by 4 gives a tip at 104, 116 high.
  SetWindowPos(m_tip->GetHWND(), nullptr, rc.left, y, rc.right - rc.left, rc.bottom - y,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT CTransWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_CREATE: {
      const LONG style = GetWindowLongW(m_hWnd, GWL_STYLE);
      SetWindowLongW(m_hWnd, GWL_STYLE, (style & ~WS_CAPTION) | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
      m_pm.Init(m_hWnd);
      auto* root = new CControlUI;
      root->SetAttribute(u"bkcolor", u"#FF00FF00");
      root->SetAttribute(u"colorhsl", u"true");
      m_pm.AttachDialog(root);
      m_pm.AddNotifier(this);
      // Made while the layer is still being created, so Tip() is already set when the layer's
      // Create returns; GetTipPair relies on this.
      m_tip = new CToolTipWnd;
      m_tip->Create(m_hWnd, kTipTitle, kTipStyle, kTipExStyle);
      // Opacity 0 keeps the layer's green root from showing; the tip is a separate window with its
      // own layering.
      m_pm.SetTransparent(0);
      return 0;
    }
    case WM_MOVE:
    case WM_SIZE:
      CarryTip();
      return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
    case WM_SETFOCUS:
      ShowWindow(false, false);
      return 0;
    case WM_DESTROY:
      // Destroying the layer also ends the thread's message loop. To take the tip off the screen,
      // use HideTipPair instead.
      PostQuitMessage(0);
      delete m_tip;
      // The destructor deletes m_tip too; clearing it here prevents a double delete.
      m_tip = nullptr;
      return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
    default:
      break;
  }
  LRESULT result = 0;
  if (m_pm.MessageHandler(uMsg, wParam, lParam, result)) return result;
  return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

// ---- the pair ---------------------------------------------------------------------

TipPair& GetTipPair() {
  if (g_pair) return *g_pair;
  g_pair = std::make_unique<TipPair>();
  g_pair->layer = new CTransWnd;
  g_pair->layer->Create(nullptr, kLayerTitle, kLayerStyle, kLayerExStyle);
  g_pair->tip = g_pair->layer->Tip();
  return *g_pair;
}

TipPair* ExistingTipPair() { return g_pair.get(); }

void ReleaseTipPair() {
  if (!g_pair) return;
  if (CTransWnd* layer = g_pair->layer) {
    // Its window's end deletes the tip along with it.
    if (::IsWindow(layer->GetHWND())) ::DestroyWindow(layer->GetHWND());
    // If the layer's window was already gone or never created, the destructor frees whatever tip
    // is still held.
    delete layer;
  }
  g_pair.reset();
}

int TipMarkOffset(int percent, int width) {
  percent = std::clamp(percent, 0, 100);
  // The 20 is the left margin of a window made 40 wider than the bar. For a width of 300, 0
  // percent gives 20, 50 gives 170 and 100 gives 320, which leaves 20 on the right of a 340 wide
  // window.
  return static_cast<int>(static_cast<double>(width * percent) / 100) + 20;
}

std::u16string TipLabelText(const std::u16string& extra, const std::u16string& body, const std::u16string& title,
                            COLORREF colour) {
  std::u16string text;
  // A non-empty extra selects the three-part form in the order title, extra, body, even when the
  // title is empty. The title and extra take the caller's colour, the body its fixed near white.
  if (!extra.empty()) {
    text = platform::FormatW(u"{f 8}{c #%06X}%s{/c}{/f} {f 2}{c #%06X}\n%s{/c}{/f} {f 2}{c #%06X}\n%s{/c}{/f}",
                             ToRgb(colour), title.c_str(), ToRgb(colour), extra.c_str(), kBodyColour, body.c_str());
  } else if (!title.empty()) {
    text = platform::FormatW(u"{f 8}{c #%06X}%s{/c}{/f}{f 10}{n}{n}{/f}{f 2}{c #%06X}%s{/c}{/f}", ToRgb(colour),
                             title.c_str(), kBodyColour, body.c_str());
  } else if (!body.empty()) {
    text = platform::FormatW(u"{f 2}{c #%X}%s{/c}{/f}", kBodyColour, body.c_str());
  }
  // The limit counts the markup as well as the words, so a long body loses its end together with
  // the closing tags.
  if (text.size() > kMaxLabelText) text.resize(kMaxLabelText);
  return text;
}

void SetTipText(CToolTipWnd* tip, const std::u16string& extra, int labelWidth, int labelHeight,
                const std::u16string& body, const std::u16string& title, int markOffset, COLORREF colour) {
  // The exit closes every pop-up of the process, the tip among them.
  if (!tip || !::IsWindow(tip->GetHWND())) return;
  auto* label = static_cast<CLabelUI*>(tip->PaintManager().FindControl(u"tip_main"));
  CControlUI* mark = tip->PaintManager().FindControl(u"tip_cor");
  if (!label || !mark) return;
  label->SetTextStyle(label->GetTextStyle() | DT_WORDBREAK | DT_NOFULLWIDTHCHARBREAK);
  const std::u16string text = TipLabelText(extra, body, title, colour);
  // With nothing to show, the label keeps its previous text, while the sizes and the mark below
  // still change.
  if (!text.empty()) {
    label->SetShowHtml(true);
    label->SetText(text.c_str());
  }
  label->SetFixedWidth(labelWidth);
  label->SetFixedHeight(labelHeight);
  // Only the left and top are used; the bottom comes from labelHeight, because the position may
  // not yet reflect the new fixed size. The mark starts 2 above that bottom, so it joins the
  // label.
  const RECT rc = label->GetPos();
  mark->SetFloat(true);
  mark->SetFixedXY(SIZE{rc.left + markOffset + 3, rc.top + labelHeight - 2});
  mark->SetFixedWidth(kMarkSize.cx);
  mark->SetFixedHeight(kMarkSize.cy);
}

void ShowRichTip(int percent, int width, int y, TipPair& pair, int x, int height, const std::u16string& body,
                 const std::u16string& title, const std::u16string& extra, COLORREF colour) {
  const int markOffset = TipMarkOffset(percent, width);
  SetTipText(pair.tip, extra, width + 40, height, body, title, markOffset, colour);
  // Subtracting the offset puts the mark near x: for x 500, percent 50 and width 300 the layer
  // starts at 330. This comes after SetTipText and carries the tip to its new place.
  if (pair.layer)
    SetWindowPos(pair.layer->GetHWND(), HWND_TOPMOST, x - markOffset, y - height + 20, width + 40, height + 20,
                 SWP_SHOWWINDOW | SWP_NOACTIVATE);
}

namespace {
void ShowPair(TipPair& pair, bool show) {
  if (pair.tip && ::IsWindow(pair.tip->GetHWND())) pair.tip->ShowWindow(show, false);
  if (pair.layer && ::IsWindow(pair.layer->GetHWND())) pair.layer->ShowWindow(show, false);
}
}  // namespace

void ShowTipPair(TipPair& pair) { ShowPair(pair, true); }

void HideTipPair(TipPair& pair) { ShowPair(pair, false); }
