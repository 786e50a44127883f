/*
 * Builds a skinned message box whose size follows its text and whose result follows the button
 * clicked. The constructor keeps the strings and takes the button count from the style. CreateDlg
 * creates the window without a size of its own, and InitWindow binds the layout's controls, hides
 * the buttons not asked for and resizes to fit. Notify turns a click into the code that closes the
 * box, and OnFinalMessage frees the object. The skin folder and the foreground step are shared by
 * all boxes of the process.
 */
#include "TVMsgBoxDlg.h"

#include <algorithm>

#include "platform/Format.h"
#include "uikit/RenderEngine.h"

using namespace DuiLib;

namespace {
// The layout is drawn for a text of this size; a larger text grows the window.
constexpr int kLayoutTextWidth = 205;
constexpr int kLayoutTextHeight = 18;
constexpr int kMaxTextWidth = 600;
constexpr int kLineGap = 3;

// Set once at start-up on the user-interface thread.
std::u16string g_skinFolder = u"skin";
CTVMsgBoxDlg::BringForward g_bringForward = nullptr;
}  // namespace

void CTVMsgBoxDlg::ConfigureForProgram(const std::u16string& skinFolder, BringForward bringForward) {
  g_skinFolder = skinFolder;
  g_bringForward = bringForward;
}

CDuiString CTVMsgBoxDlg::GetSkinFolder() { return g_skinFolder.c_str(); }

CTVMsgBoxDlg::CTVMsgBoxDlg(unsigned style, const std::u16string& text, const std::u16string& title)
    : text_(text), title_(title), style_(style), button_count_(static_cast<int>(style & 0xF)) {}

CTVMsgBoxDlg::~CTVMsgBoxDlg() = default;

void CTVMsgBoxDlg::OnFinalMessage(HWND hWnd) {
  WindowImplBase::OnFinalMessage(hWnd);
  // Must stay last: once the base class has handled the message, nothing of this object may be
  // touched after the delete.
  delete this;
}

HWND CTVMsgBoxDlg::CreateDlg(HWND parent) {
  HWND h = Create(parent, title_.c_str(), UI_WS_POPUP, 0, 0, 0, 0, 0);
  // Centring has to follow Create, because InitWindow gives the window its final size.
  CenterWindow();
  ShowWindow(true, true);
  if (g_bringForward)
    g_bringForward(h);
  else
    ForceForegroundWindow();
  return h;
}

void CTVMsgBoxDlg::ForceForegroundWindow() {
  ShowWindow(true, true);
  BringToTop();
}

void CTVMsgBoxDlg::InitWindow() {
  for (int i = 0; i < 4; ++i)
    buttons_[i] = static_cast<CButtonUI*>(m_PaintManager.FindControl(platform::FormatW(u"btn_%d", i).c_str()));
  edit_text_ = m_PaintManager.FindControl(u"edit_text");
  lb_title_ = m_PaintManager.FindControl(u"lb_title");
  tip_icon_ = m_PaintManager.FindControl(u"ctl_tip_icon");
  tip_icon_row_ = static_cast<CContainerUI*>(m_PaintManager.FindControl(u"hly_tip_icon"));
  if (edit_text_) edit_text_->SetText(text_.c_str());
  if (lb_title_) lb_title_->SetText(title_.c_str());
  for (int i = button_count_; i < 4; ++i)
    if (buttons_[i]) buttons_[i]->SetVisible(false);
  // The layout labels the box of three and four buttons (是, 否, 取消, 帮助).
  // One button is the notice's "确定"; two ask before acting: the first keeps
  // things as they are, the second acts, and its caller may name it.
  if (button_count_ == 1) {
    Label(buttons_[0], u"确定", true);
  } else if (button_count_ == 2) {
    // With two buttons the result is 1 for declining and 2 for going ahead, while a one-button
    // notice gives 1 for its "确定".
    Label(buttons_[0], u"取消", false);
    Label(buttons_[1], u"确定", true);
  }
  const SIZE text = MeasureText(text_);
  const SIZE minSize = m_PaintManager.GetMinInfo();
  // Taller text moves the icon down: text 36 high beside an icon of 32 gives a top inset of (36 -
  // 32) / 2 + 5 = 7.
  if (text.cy > kLayoutTextHeight && tip_icon_row_ && tip_icon_) {
    RECT inset{0, (text.cy - tip_icon_->GetFixedHeight()) / 2 + 5, 0, 0};
    tip_icon_row_->SetInset(inset);
  }
  // Wide enough for the text, and for the row of buttons shown.
  const int width = std::max<int>({minSize.cx, minSize.cx + text.cx - kLayoutTextWidth, ButtonRowWidth()});
  // Only the excess over the layout's own text height is added: text 36 high adds 36 - 18 = 18,
  // and shorter text leaves the layout's minimum.
  const int height = std::max<int>(minSize.cy, minSize.cy + text.cy - kLayoutTextHeight);
  ResizeClient(width, height);
}

void CTVMsgBoxDlg::Label(CButtonUI* button, const char16_t* text, bool acts) {
  if (!button) return;
  const std::u16string style = acts ? u"public_btn" : u"gray_btn";
  button->SetNormalImage((u"file='BtnStyle/" + style + u"_000.png' corner='3,3,3,3'").c_str());
  button->SetHotImage((u"file='BtnStyle/" + style + u"_001.png' corner='3,3,3,3'").c_str());
  button->SetPushedImage((u"file='BtnStyle/" + style + u"_002.png' corner='3,3,3,3'").c_str());
  button->SetTextColor(acts ? 0xFFFFFFFF : 0xFF333333);
  button->SetText(text);
}

// Counts visible buttons only, so InitWindow must hide the unused ones first. Insets of 10 and 10,
// two buttons of 80 with padding 5 on each side, and a child padding of 8 give 20 + 90 + 90 + 8 =
// 208. Without "btn_0" the result is 0, which leaves the width to the other candidates.
int CTVMsgBoxDlg::ButtonRowWidth() {
  auto* row = buttons_[0] ? static_cast<CContainerUI*>(buttons_[0]->GetParent()) : nullptr;
  if (!row) return 0;
  const RECT inset = row->GetInset();
  int width = inset.left + inset.right;
  int shown = 0;
  for (int i = 0; i < row->GetCount(); ++i) {
    CControlUI* c = row->GetItemAt(i);
    if (!c->IsVisible() || c->IsFloat()) continue;
    const RECT pad = c->GetPadding();
    width += c->GetFixedWidth() + pad.left + pad.right;
    ++shown;
  }
  if (shown > 1) width += row->GetChildPadding() * (shown - 1);
  return width;
}

SIZE CTVMsgBoxDlg::MeasureText(const std::u16string& text) {
  HDC dc = m_PaintManager.GetPaintDC();
  SIZE line = CRenderEngine::GetTextSize(dc, &m_PaintManager, text.c_str(), -1, DT_SINGLELINE);
  // The unwrapped width, capped here, becomes the width in which the second measurement wraps the
  // text to find its height.
  if (line.cx > kMaxTextWidth) line.cx = kMaxTextWidth;
  RECT rc{0, 0, line.cx, line.cy};
  CRenderEngine::DrawText(dc, &m_PaintManager, rc, text.c_str(), 0, -1,
                          DT_CALCRECT | DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX);
  SIZE size{rc.right - rc.left, rc.bottom - rc.top};
  const TFontInfo* font = m_PaintManager.GetDefaultFontInfo();
  const int lineHeight = font && font->iLineHeight > 0 ? font->iLineHeight : 0;
  // Adds the gap once per whole line: with a line height of 15, two lines measure 30 and become 30
  // + 3 * 2 = 36. An unknown line height adds nothing and avoids a division by zero.
  if (lineHeight > 0) size.cy += kLineGap * (size.cy / lineHeight);
  return size;
}

void CTVMsgBoxDlg::Notify(TNotifyUI& msg) {
  if (msg.sType != u"click") return;
  if (msg.pSender->GetName() == u"btn_close") {
    Close(0);
    return;
  }
  for (int i = 0; i < 4; ++i) {
    if (msg.pSender == buttons_[i]) {
      Close(static_cast<UINT>(i + 1));
      return;
    }
  }
}
