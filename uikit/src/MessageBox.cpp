/*
 * Answers message box calls, either through an installed backend or with a modal window drawn by
 * the kit. MessageBoxW turns the flags into a list of button ids, MessageBoxWnd lays out the icon,
 * text and buttons, and the id passed to Close comes back from ShowModal. CancelAnswer and
 * DefaultAnswer decide what Escape, the close box and Enter mean, for the window's behaviour as
 * well as its look. CScriptedMessageBox is a backend that installs itself for its lifetime,
 * records each question and hands out prepared answers.
 */
#include "uikit/MessageBox.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <string>

#include "KitInternal.h"
#include "platform/Window.h"
#include "uikit/ButtonUI.h"
#include "uikit/ContainerUI.h"
#include "uikit/DialogBuilder.h"
#include "uikit/LabelUI.h"
#include "uikit/RenderEngine.h"
#include "uikit/TextMeasurer.h"
#include "uikit/WinUserCodes.h"
#include "uikit/WindowImplBase.h"

namespace DuiLib {
namespace {

// Returns a reference so that SetMessageBoxBackend can assign through it. Null means that a real
// window is shown.
IMessageBoxBackend*& Installed() {
  static IMessageBoxBackend* backend = nullptr;
  return backend;
}

LPCTSTR ButtonText(int id) {
  switch (id) {
    case IDOK: return u"确定";
    case IDCANCEL: return u"取消";
    case IDABORT: return u"中止(A)";
    case IDRETRY: return u"重试(R)";
    case IDIGNORE: return u"忽略(I)";
    case IDYES: return u"是(Y)";
    case IDNO: return u"否(N)";
    case IDTRYAGAIN: return u"重试(T)";
    case IDCONTINUE: return u"继续(C)";
    // Help is the one id from MessageBoxButtons without a case of its own.
    default: return u"帮助";
  }
}

// What Escape and the close box answer: Cancel, or OK when it stands alone;
// 0 when the box must be answered with a button.
int CancelAnswer(const std::vector<int>& buttons) {
  // Yes/No/Cancel gives IDCANCEL, while Yes/No gives 0 and so cannot be dismissed.
  if (std::find(buttons.begin(), buttons.end(), IDCANCEL) != buttons.end()) return IDCANCEL;
  // A Help button does not count as a second choice: OK with Help still answers IDOK.
  if (buttons.size() == 1 || (buttons.size() == 2 && buttons[1] == IDHELP)) return buttons[0] == IDOK ? IDOK : 0;
  return 0;
}

int DefaultAnswer(const std::vector<int>& buttons, UINT type) {
  // The default button is stored in bits 8 to 11, so MB_DEFBUTTON2 (0x100) gives index 1. An index
  // past the last button falls back to the first.
  const size_t index = (type & MB_DEFMASK) >> 8;
  return buttons.empty() ? 0 : buttons[index < buttons.size() ? index : 0];
}

// Sizes of the box, in pixels.
constexpr int kTitleHeight = 32;
// The title and footer heights, the insets and the gaps repeat numbers in kLayout. Build computes
// the window size from them, so change both places together.
constexpr int kFooterHeight = 52;
constexpr int kButtonWidth = 80;
constexpr int kButtonGap = 10;
constexpr int kFooterInset = 16;
constexpr int kBodyInset = 20;
constexpr int kIconSide = 32;
constexpr int kIconGap = 14;
constexpr int kMaxTextWidth = 420;
constexpr int kMinWidth = 260;

// The icon of the box, drawn rather than loaded: the kit ships no pictures.
class MessageIconUI : public CControlUI {
 public:
  explicit MessageIconUI(UINT kind) : m_kind(kind) {}
  void DoPaint(HDC hDC, const RECT&) override {
    QPainter* p = kit::PainterOf(hDC);
    if (!p) return;
    // One pixel is left free on each side so that the smoothed edge is not cut off.
    const QRectF r = QRectF(kit::ToQRect(GetPos())).adjusted(1, 1, -1, -1);
    // The painter is shared with other controls, so its pen, brush and font are put back at the
    // end.
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setPen(Qt::NoPen);
    QString mark;
    if (m_kind == MB_ICONEXCLAMATION) {
      QPainterPath tri;
      tri.moveTo(r.center().x(), r.top());
      tri.lineTo(r.right(), r.bottom());
      tri.lineTo(r.left(), r.bottom());
      tri.closeSubpath();
      p->setBrush(QColor(0xF5, 0xA6, 0x23));
      p->drawPath(tri);
      mark = QStringLiteral("!");
    } else {
      p->setBrush(m_kind == MB_ICONHAND ? QColor(0xE8, 0x4B, 0x3C) : QColor(0x2D, 0x8C, 0xF0));
      p->drawEllipse(r);
      mark = m_kind == MB_ICONHAND ? QStringLiteral("\u00D7") : m_kind == MB_ICONQUESTION ? QStringLiteral("?")
                                                                                          : QStringLiteral("i");
    }
    QFont f = p->font();
    f.setBold(true);
    // An icon of 32 pixels leaves 30 after the margin, which makes the mark 18 pixels high.
    f.setPixelSize(static_cast<int>(r.height() * 0.6));
    p->setFont(f);
    p->setPen(Qt::white);
    // A triangle has most of its area near the bottom, so the "!" is moved down. Lowering the top
    // edge by 15 percent, 4.5 of 30 pixels, shifts the centred mark by half of that.
    p->drawText(r.adjusted(0, m_kind == MB_ICONEXCLAMATION ? r.height() * 0.15 : 0, 0, 0), Qt::AlignCenter, mark);
    p->restore();
  }

 private:
  UINT m_kind;
};

// Build, Notify and MessageBoxW find controls by the names given here, so a renamed control must
// be changed there too. The empty Control in the footer takes up the spare width and pushes the
// buttons added after it to the right.
constexpr char16_t kLayout[] = uR"(<Window caption="0,0,0,32" bkcolor="#FFFFFFFF">
  <Font id="0" name="Noto Sans CJK SC" size="12" default="true"/>
  <Font id="1" name="Noto Sans CJK SC" size="12" bold="true"/>
  <VerticalLayout bordersize="1" bordercolor="#FF2D8CF0">
    <HorizontalLayout height="32" bkcolor="#FF2D8CF0" inset="12,0,2,0">
      <Label name="lb_title" font="1" textcolor="#FFFFFFFF" valign="vcenter" endellipsis="true"/>
      <Button name="btn_close" width="30" height="30" padding="0,1,0,0" text="&#x2715;" textcolor="#FFFFFFFF"
              hotbkcolor="#FF1F6FC4"/>
    </HorizontalLayout>
    <HorizontalLayout name="body" inset="20,20,20,12" childpadding="14"/>
    <HorizontalLayout name="footer" height="52" inset="16,12,16,12" childpadding="10" bkcolor="#FFF7F9FB">
      <Control/>
    </HorizontalLayout>
  </VerticalLayout>
</Window>)";

// Must be created with new, as OnFinalMessage deletes it. The text and flags are fixed at
// construction, and the button list made from them serves both layout and input.
class MessageBoxWnd : public WindowImplBase {
 public:
  MessageBoxWnd(const CDuiString& text, UINT type) : m_text(text), m_type(type), m_buttons(MessageBoxButtons(type)) {}

  // This is the class name Windows gives its own dialogs, so code that looks for a message box by
  // class can find this one.
  LPCTSTR GetWindowClassName() const override { return u"#32770"; }
  CDuiString GetSkinFolder() override { return CDuiString(); }
  CDuiString GetSkinFile() override { return CDuiString(); }

  // The layout comes from kLayout and not from a skin file, which is why the skin folder and file
  // are empty. Build runs last because it looks up controls in the attached tree.
  LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&) override {
    m_PaintManager.Init(m_hWnd);
    m_PaintManager.AddPreMessageFilter(this);
    CDialogBuilder builder;
    CControlUI* root = builder.CreateFromText(kLayout, this, &m_PaintManager);
    if (!root) root = new CVerticalLayoutUI;  // cannot happen with the text above; the box still answers keys
    m_PaintManager.AttachDialog(root);
    m_PaintManager.AddNotifier(this);
    Build();
    return 0;
  }

  void Notify(TNotifyUI& msg) override {
    if (msg.sType != u"click") return;
    const CDuiString& name = msg.pSender->GetName();
    if (name == u"btn_close") {
      if (const int cancel = CancelAnswer(m_buttons)) Close(static_cast<UINT>(cancel));
      return;
    }
    // Build stores the button id in the tag; a control with tag 0 is no answer and is ignored.
    const int id = static_cast<int>(msg.pSender->GetTag());
    // The owner is told through WM_HELP. Without an owner the click does nothing.
    if (id == IDHELP) {
      // Help leaves the box open, as on Windows.
      if (HWND owner = ::GetWindow(m_hWnd, GW_OWNER)) ::SendMessageW(owner, WM_HELP, 0, 0);
      return;
    }
    if (id) Close(static_cast<UINT>(id));
  }

  // Enter gives the default answer. Escape counts as handled even when the box has no cancel
  // answer, so it then has no effect.
  LRESULT ResponseDefaultKeyEvent(WPARAM key) override {
    if (key == VK_RETURN) {
      Close(static_cast<UINT>(DefaultAnswer(m_buttons, m_type)));
      return TRUE;
    }
    if (key == VK_ESCAPE) {
      if (const int cancel = CancelAnswer(m_buttons)) Close(static_cast<UINT>(cancel));
      return TRUE;
    }
    return FALSE;
  }

  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override {
    // A close from outside (Alt+F4, the task bar) carries no answer: it
    // counts as Cancel, and is refused when the box has none.
    if (uMsg == WM_CLOSE && wParam == 0) {
      // A box with OK alone answers IDOK here. For Yes/No the message ends at the return below,
      // before the base class sees it, and the box stays open.
      const int cancel = CancelAnswer(m_buttons);
      if (!cancel) return 0;
      wParam = static_cast<WPARAM>(cancel);
    }
    return WindowImplBase::HandleMessage(uMsg, wParam, lParam);
  }

  void OnFinalMessage(HWND hWnd) override {
    WindowImplBase::OnFinalMessage(hWnd);
    delete this;
  }

 private:
  // Fills the empty body and footer, then sizes the window from the measured text and the number
  // of buttons.
  void Build() {
    auto* body = static_cast<CHorizontalLayoutUI*>(m_PaintManager.FindControl(u"body"));
    auto* footer = static_cast<CHorizontalLayoutUI*>(m_PaintManager.FindControl(u"footer"));
    const UINT icon = m_type & MB_ICONMASK;
    const bool hasIcon = icon == MB_ICONHAND || icon == MB_ICONQUESTION || icon == MB_ICONEXCLAMATION ||
                         icon == MB_ICONASTERISK;
    if (hasIcon) {
      auto* mark = new MessageIconUI(icon);
      mark->SetFixedWidth(kIconSide);
      mark->SetFixedHeight(kIconSide);
      body->Add(mark);
    }
    // The text wraps at a readable width; the box grows to hold it.
    const SIZE line = CRenderEngine::GetTextSize(m_PaintManager.GetPaintDC(), &m_PaintManager, m_text, 0, 0);
    // The second measurement wraps at the smaller of the line's own width and 420: a line of 100
    // stays at 100, one of 1000 wraps at 420 and grows in height. DT_CALCRECT writes the size to
    // rc without drawing, and DT_NOPREFIX keeps "&" as a plain character.
    RECT rc{0, 0, std::min(static_cast<int>(line.cx), kMaxTextWidth), 0};
    CRenderEngine::DrawText(m_PaintManager.GetPaintDC(), &m_PaintManager, rc, m_text, 0, 0,
                            DT_CALCRECT | DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX);
    // An empty text still gets a size of at least 1x1.
    const int textWidth = std::max(static_cast<int>(rc.right - rc.left), 1);
    const int textHeight = std::max(static_cast<int>(rc.bottom - rc.top), 1);
    auto* text = new CTextUI;
    text->SetName(u"edit_text");
    text->SetText(m_text);
    text->SetTextColor(0xFF333333);
    text->SetAttribute(u"wordbreak", u"true");
    text->SetAttribute(u"multiline", u"true");
    // bodyWidth below counts the same extra pixel; the two must agree.
    text->SetFixedWidth(textWidth + 1);
    // A short text sits level with the middle of the icon.
    if (hasIcon && textHeight < kIconSide) text->SetAttribute(u"valign", u"vcenter");
    body->Add(text);

    const int def = DefaultAnswer(m_buttons, m_type);
    // Buttons appear in list order. Each is named after its id, so OK becomes "btn_1", and its tag
    // is what Notify reads.
    for (int id : m_buttons) {
      auto* b = new CButtonUI;
      b->SetName(CDuiString(u"btn_") + CDuiString::FromUtf8(std::to_string(id)));
      b->SetText(ButtonText(id));
      b->SetTag(static_cast<UINT_PTR>(id));
      b->SetFixedWidth(kButtonWidth);
      b->SetFixedHeight(28);
      // The button that Enter chooses is the one filled with blue.
      const bool primary = id == def;
      b->SetBkColor(primary ? 0xFF2D8CF0 : 0xFFFFFFFF);
      b->SetAttribute(u"hotbkcolor", primary ? u"#FF1F6FC4" : u"#FFE8F1FC");
      b->SetTextColor(primary ? 0xFFFFFFFF : 0xFF333333);
      b->SetBorderSize(1);
      b->SetBorderColor(primary ? 0xFF2D8CF0 : 0xFFC8CDD3);
      footer->Add(b);
    }
    // A close box that could give no answer is hidden.
    if (!CancelAnswer(m_buttons)) m_PaintManager.FindControl(u"btn_close")->SetVisible(false);

    const int count = static_cast<int>(m_buttons.size());
    // Three buttons need 32 + 240 + 20 = 292 pixels, more than kMinWidth.
    const int buttonsWidth = 2 * kFooterInset + count * kButtonWidth + (count - 1) * kButtonGap;
    // With an icon and a text 100 wide this is 40 + 46 + 101 = 187, so kMinWidth wins and the
    // window is 262 wide with its border.
    const int bodyWidth = 2 * kBodyInset + (hasIcon ? kIconSide + kIconGap : 0) + textWidth + 1;
    const int width = std::max({kMinWidth, bodyWidth, buttonsWidth}) + 2;  // and the border
    // The 12 is the body's bottom inset in kLayout. An icon beside a single short line gives 20 +
    // 32 + 12 = 64, and a window 150 high.
    const int bodyHeight = kBodyInset + std::max(textHeight, hasIcon ? kIconSide : 0) + 12;
    ResizeClient(width, kTitleHeight + bodyHeight + kFooterHeight + 2);
  }

  CDuiString m_text;
  UINT m_type;
  std::vector<int> m_buttons;
};

}  // namespace

// The order counts: it is the order on screen and the one DefaultAnswer indexes. Help goes last so
// that it does not shift the others. An unknown type gives an empty list, for which MessageBoxW
// returns 0.
std::vector<int> MessageBoxButtons(UINT uType) {
  std::vector<int> out;
  switch (uType & MB_TYPEMASK) {
    case MB_OK: out = {IDOK}; break;
    case MB_OKCANCEL: out = {IDOK, IDCANCEL}; break;
    case MB_ABORTRETRYIGNORE: out = {IDABORT, IDRETRY, IDIGNORE}; break;
    case MB_YESNOCANCEL: out = {IDYES, IDNO, IDCANCEL}; break;
    case MB_YESNO: out = {IDYES, IDNO}; break;
    case MB_RETRYCANCEL: out = {IDRETRY, IDCANCEL}; break;
    case MB_CANCELTRYCONTINUE: out = {IDCANCEL, IDTRYAGAIN, IDCONTINUE}; break;
    default: return out;
  }
  if (uType & MB_HELP) out.push_back(IDHELP);
  return out;
}

// Returns the previous backend so that the caller can put it back. Null goes back to real windows,
// and the backend is not owned here.
IMessageBoxBackend* SetMessageBoxBackend(IMessageBoxBackend* backend) {
  IMessageBoxBackend* previous = Installed();
  Installed() = backend;
  return previous;
}

// Objects of this type may be nested, but must end in reverse order, since each puts back the
// backend it found.
CScriptedMessageBox::CScriptedMessageBox() : m_previous(SetMessageBoxBackend(this)) {}
CScriptedMessageBox::~CScriptedMessageBox() { SetMessageBoxBackend(m_previous); }

int CScriptedMessageBox::Answer(HWND hOwner, const CDuiString& text, const CDuiString& caption, UINT uType) {
  m_questions.push_back({hOwner, text, caption, uType});
  // With no prepared answer left, it replies as if Enter had been pressed.
  if (m_answers.empty()) return DefaultAnswer(MessageBoxButtons(uType), uType);
  const int id = m_answers.front();
  m_answers.pop_front();
  return id;
}

}  // namespace DuiLib

using namespace DuiLib;

int MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType) {
  const std::vector<int> buttons = MessageBoxButtons(uType);
  if (buttons.empty()) return 0;
  const CDuiString text(lpText ? lpText : u"");
  // Windows titles a box without caption "Error".
  const CDuiString caption(lpCaption ? lpCaption : u"错误");
  if (IMessageBoxBackend* backend = Installed()) {
    const int id = backend->Answer(hWnd, text, caption, uType);
    // A backend may answer only with a button the box really has: IDYES for an OK box becomes 0,
    // and so does Help, which does not end a box.
    const bool isButton = id != IDHELP && std::find(buttons.begin(), buttons.end(), id) != buttons.end();
    return isButton ? id : 0;
  }
  auto* box = new MessageBoxWnd(text, uType);
  const DWORD exStyle = (uType & (MB_TOPMOST | MB_SYSTEMMODAL)) ? static_cast<DWORD>(UI_WS_EX_TOPMOST) : 0u;
  // A box whose window could not be made was already deleted by its final message.
  if (!box->Create(hWnd, caption, UI_WS_POPUP, exStyle)) return 0;
  // The label exists only after Create has built the layout. The caption does not widen the box; a
  // long one is cut with an ellipsis.
  if (CControlUI* title = box->GetPaintManager().FindControl(u"lb_title")) title->SetText(caption);
  box->CenterWindow();
  return static_cast<int>(box->ShowModal());  // the box deletes itself when it closes
}
