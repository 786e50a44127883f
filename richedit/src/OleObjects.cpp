/*
 * Builds, measures and paints the rich edit's embedded objects that are made of controls: tips,
 * time lines, mentions, voice clips and notice cards. GetOleSize tells how much room an object
 * wants; InitLayout or DrawFrame then gets the rectangle and creates the controls once, while
 * IsEmpty still holds. Values set before that, such as a mention's colour, wait in members until
 * the build. Later calls only move the existing controls and paint them through PaintLayout.
 */
#include "richedit/OleObjects.h"

#include "platform/Format.h"
#include "richedit/OleControls.h"
#include "richedit/UIRichEditEx.h"
#include "uikit/PictureUI.h"
#include "uikit/RenderEngine.h"

using namespace DuiLib;

namespace {

constexpr RECT kTopInset{0, 4, 0, 0};

int EditWidth(CRichEditExUI* owner) {
  const RECT rc = owner->GetEditRect();
  return rc.right - rc.left;
}

bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

CControlUI* Spacer(int width) {
  auto* c = new CControlUI;
  c->SetFixedWidth(width);
  return c;
}

}  // namespace

namespace quillon {

std::u16string AudioDurationText(int ms) {
  // Rounds up to whole seconds, so a short clip never reads as zero: 1200 ms gives 1 + 1 = 2, 3000
  // ms gives 3, and 0 stays 0.
  const int seconds = ms / 1000 + (ms % 1000 != 0 ? 1 : 0);
  return platform::FormatW(u"%d\"", seconds);
}

}  // namespace quillon

// More-content button.
void CMoreContentOle::GetOleSize(SIZE* size, bool) {
  if (!m_owner || !size) return;
  // An edit 400 wide gives 390. One with no width yet gives -10, and the fixed 220 is used
  // instead.
  const int width = EditWidth(m_owner) - 10;
  *size = SIZE{width < 0 ? 220 : width, 25};
}

void CMoreContentOle::InitLayout(RECT rc) {
  if (!m_layout) return;
  SetPos(rc);
  // The position is refreshed on each call, but the button is added only the first time; a second
  // one would pile up in the layout.
  if (!IsEmpty()) return;
  auto* button = new COleButtonUI;
  button->SetKindCode(quillon::kFlagMoreContent);
  button->SetTextColor(0x999999);
  button->SetHotTextColor(0x2184E8);
  button->SetPushedTextColor(0x2184E8);
  button->SetAttribute(u"hotfont", u"4");
  button->SetAttribute(u"pushedfont", u"4");
  m_layout->SetInset(kTopInset);
  AddControlUI(button);
}

void CMoreContentOle::DrawFrame(HDC hDC, RECT* rc) {
  if (rc) PaintLayout(hDC, *rc);
}

// Time line.
void CTimeLineOle::GetOleSize(SIZE* size, bool store) {
  if (!m_owner) return;
  const int width = EditWidth(m_owner) - 20;
  const SIZE s{width < 0 ? 200 : width, 16};
  if (size) *size = s;
  // The size is kept in the object only when asked for; a caller that just measures leaves m_width
  // and m_height alone. Either way size may be null.
  if (store) {
    m_width = s.cx;
    m_height = s.cy;
  }
}

void CTimeLineOle::InitLayout(RECT rc) {
  if (!m_layout) return;
  SetPos(rc);
  if (!IsEmpty()) return;
  auto* label = new COleLabelUI;
  // The text is copied into the label here, once; a later change of m_timeText does not reach a
  // label that is already built.
  label->SetText(CDuiString(m_timeText));
  label->SetAttribute(u"align", u"vcenter");
  label->SetTextColor(0x333333);
  label->SetMouseEnabled(false);
  AddControlUI(label);
}

void CTimeLineOle::DrawFrame(HDC hDC, RECT* rc) {
  if (rc) PaintLayout(hDC, *rc);
}

// History tip.
void CHistoryContentOle::GetOleSize(SIZE* size, bool) {
  if (m_owner && size) *size = SIZE{220, 25};
}

// Whichever of InitLayout and DrawFrame first finds the object empty decides the button's state
// for good: enabled from InitLayout, disabled and set 4 pixels lower from DrawFrame. A disabled
// button shows no hover.
void CHistoryContentOle::Build(bool enabled) {
  auto* button = new COleButtonUI;
  button->SetBkImage(u"file='editbase/history_tip.png' stretch='false' center='true'");
  if (!enabled) {
    button->SetEnabled(false);
    m_layout->SetInset(kTopInset);
  }
  AddControlUI(button);
}

void CHistoryContentOle::InitLayout(RECT rc) {
  if (!m_layout) return;
  SetPos(rc);
  if (IsEmpty()) Build(true);
}

void CHistoryContentOle::DrawFrame(HDC hDC, RECT* rc) {
  if (!rc || !m_layout) return;
  // Built before it is placed: placing lays out the controls.
  if (IsEmpty()) Build(false);
  // Placing runs the layout again, so it is skipped while the rectangle is unchanged and a plain
  // repaint only paints.
  if (!SameRect(m_layout->GetPos(), *rc)) SetPos(*rc);
  PaintLayout(hDC, *rc);
}

// Empty object: hidden text takes a position but no room.
HRESULT CEmptyOle::GetExtent(DWORD, SIZEL* psizel) {
  if (!psizel) return E_POINTER;
  *psizel = SIZEL{1, 1};
  return S_OK;
}

void CEmptyOle::GetOleSize(SIZE* size, bool store) {
  if (size) *size = SIZE{0, 0};
  if (store) m_width = m_height = 0;
}

// Mention.
void CAtOle::GetOleSize(SIZE* size, bool) {
  if (size) *size = SIZE{m_width, m_height};
}

// The colour is remembered for a mention that is not built yet and also applied to the button if
// DrawFrame has already made it. The button is the layout's first item.
void CAtOle::SetFontColor(DWORD color) {
  m_textColor = color;
  if (!m_layout || m_layout->GetCount() == 0) return;
  if (auto* button = dynamic_cast<COleButtonUI*>(m_layout->GetItemAt(0))) button->SetTextColor(color);
}

void CAtOle::SetBkImage(const std::u16string& image) {
  m_bkImage = image;
  if (m_layout) m_layout->SetBkImage(CDuiString(image));
}

void CAtOle::DrawFrame(HDC hDC, RECT* rc) {
  if (!rc || !m_layout) return;
  // Built before it is placed: placing lays out the button, which would
  // otherwise stay without a place and draw no name.
  if (IsEmpty()) {
    auto* button = new COleButtonUI;
    button->SetKindCode(quillon::kFlagAt);
    // The tag is this object's raw address and keeps nothing alive; together with the kind code it
    // tells which mention the button belongs to.
    button->SetTag(reinterpret_cast<UINT_PTR>(this));
    button->SetText(CDuiString(m_text));
    AddControlUI(button);
    button->SetTextColor(m_textColor);
    button->SetAttribute(u"endellipsis", u"true");
    m_layout->SetBkImage(CDuiString(m_bkImage));
    button->SetTextPadding(RECT{0, 0, 2, 0});
  }
  if (!SameRect(m_layout->GetPos(), *rc)) SetPos(*rc);
  PaintLayout(hDC, *rc);
}

// Voice clip.
void CAudioOle::GetOleSize(SIZE* size, bool) {
  // State 2 has a fixed size, whose width is the sum of the row in Build: 23 + 5 + 23 + 23 + 20 =
  // 94. State 3 fixes only the height, and other states keep the size already set. The members are
  // updated even when size is null.
  if (m_state == 2) {
    m_width = 94;
    m_height = 23;
  } else if (m_state == 3) {
    m_height = 18;
  }
  if (size) *size = SIZE{m_width, m_height};
}

void CAudioOle::Build() {
  const bool big = m_state == 2;
  auto* row = new CHorizontalLayoutUI;
  auto* toggle = new COleOptionUI;
  toggle->SetKindCode(quillon::kFlagAudioSwitch);
  toggle->SetTag(reinterpret_cast<UINT_PTR>(this));
  toggle->SetNormalImage(big ? u"editbase/audio_big_play0.png" : u"editbase/audio_play0.png");
  toggle->SetHotImage(big ? u"editbase/audio_big_play1.png" : u"editbase/audio_play1.png");
  toggle->SetSelectedImage(big ? u"editbase/audio_big_stop0.png" : u"editbase/audio_stop0.png");
  toggle->SetSelectedHotImage(big ? u"editbase/audio_big_stop1.png" : u"editbase/audio_stop1.png");
  toggle->SetFixedWidth(big ? 23 : 18);
  toggle->SetFixedHeight(big ? 23 : 18);
  row->Add(toggle);
  row->Add(Spacer(5));
  auto* animation = new CPictureUI;
  animation->SetFixedWidth(23);
  row->Add(animation);
  auto* seconds = new CLabelUI;
  seconds->SetText(CDuiString(quillon::AudioDurationText(m_duration)));
  seconds->SetFixedWidth(23);
  seconds->SetFixedHeight(big ? 23 : 20);
  seconds->SetTextStyle(DT_RIGHT | DT_VCENTER);
  row->Add(seconds);
  auto* line = new CControlUI;
  line->SetFixedWidth(big ? 20 : 18);
  line->SetBkImage(u"file='editbase/audio_line.png' dest='10,0,11,18'");
  line->SetVisible(false);
  row->Add(line);
  // State 3 shows either the seconds or the animation, never both, and starts with the seconds.
  // Both are 23 wide, so swapping them in SetPlaying leaves the line where it is.
  if (m_state == 3) {
    animation->SetVisible(false);
    line->SetVisible(true);
  }
  if (big) row->SetBkImage(u"file='editbase/audio_bg.png' corner='20,5,10,5'");
  AddControlUI(row);
}

void CAudioOle::DrawFrame(HDC hDC, RECT* rc) {
  if (!rc || !m_layout) return;
  // Built before it is placed: placing lays out the controls.
  if (IsEmpty()) Build();
  if (!SameRect(m_layout->GetPos(), *rc)) SetPos(*rc);
  PaintLayout(hDC, *rc);
}

// The play state lives in the toggle alone. Before DrawFrame has built the row there is no toggle,
// and the call changes nothing.
void CAudioOle::SetPlaying(bool playing) {
  auto* row = m_layout ? dynamic_cast<CContainerUI*>(m_layout->GetItemAt(0)) : nullptr;
  if (!row) return;
  auto* toggle = dynamic_cast<COptionUI*>(row->GetItemAt(0));
  auto* animation = dynamic_cast<CPictureUI*>(row->GetItemAt(2));
  CControlUI* seconds = row->GetItemAt(3);
  if (!toggle || !animation || !seconds) return;
  if (toggle->IsSelected() != playing) toggle->Selected(playing, false);
  // The animation file is set only when none is there and cleared only when one is, so repeating
  // the same state leaves a running animation alone.
  if (playing && animation->GetPicture().IsEmpty()) animation->SetPicture(u"editbase/audio.gif");
  if (!playing && !animation->GetPicture().IsEmpty()) animation->SetPicture(u"");
  if (m_state == 3) {
    animation->SetVisible(playing);
    seconds->SetVisible(!playing);
  }
}

// Reads the toggle's selection; a clip whose row is not built yet counts as not playing.
bool CAudioOle::IsPlaying() const {
  auto* row = m_layout ? dynamic_cast<CContainerUI*>(m_layout->GetItemAt(0)) : nullptr;
  auto* toggle = row ? dynamic_cast<COptionUI*>(row->GetItemAt(0)) : nullptr;
  return toggle && toggle->IsSelected();
}

// Group or faction notice card.
void CGroupNoticeOle::GetOleSize(SIZE* size, bool) {
  if (size) *size = SIZE{m_width, m_height};
}

// Lays the card out as a column between two side pads: 10 + 270 + 10 = 290 wide and 35 + 45 + 30 =
// 110 high. Title, content and footer carry the same kind code, so the card answers alike wherever
// it is clicked.
void CGroupNoticeOle::Build() {
  auto* outer = new CHorizontalLayoutUI;
  auto* leftPad = new CHorizontalLayoutUI;
  leftPad->SetFixedWidth(10);
  auto* column = new CVerticalLayoutUI;
  auto* rightPad = new CHorizontalLayoutUI;
  rightPad->SetFixedWidth(10);
  outer->Add(leftPad);
  outer->Add(column);
  outer->Add(rightPad);

  auto* title = new CButtonUI;
  title->SetKindCode(quillon::kFlagGroupNotice);
  title->SetFixedHeight(35);
  title->SetFixedWidth(270);
  title->SetFont(7);
  title->SetTextColor(0xFF333333);
  title->SetAttribute(u"align", u"left");
  title->SetTextPadding(RECT{0, 2, 0, 0});
  title->SetAttribute(u"endellipsis", u"true");
  title->SetText(CDuiString(m_title));

  auto* content = new CButtonUI;
  content->SetKindCode(quillon::kFlagGroupNotice);
  content->SetFixedHeight(45);
  content->SetFixedWidth(270);
  content->SetShowHtml(true);
  // The two align calls go together: the first sets the vertical side, the second the horizontal
  // one.
  content->SetAttribute(u"align", u"top");
  content->SetAttribute(u"align", u"left");
  content->SetAttribute(u"multiline", u"true");
  content->SetAttribute(u"endellipsis", u"true");
  content->SetAttribute(u"vspace", u"10");
  // Notices carry their own colour markup ({c #FF0000}…{/c}): it is shown, not
  // written out; it only styles text inside the card.
  content->SetText(CDuiString(platform::FormatW(u"<c #999999>%s</c>", m_content.c_str())));

  auto* footer = new CButtonUI;
  footer->SetKindCode(quillon::kFlagGroupNotice);
  footer->SetFixedHeight(30);
  footer->SetAttribute(u"align", u"left");
  footer->SetTextPadding(RECT{0, 2, 0, 0});
  footer->SetTextColor(0xFF999999);
  // Other values of m_dlgType leave the footer without text, but it still takes its 30 pixels.
  if (m_dlgType == 2) {
    footer->SetText(u"群公告");
  } else if (m_dlgType == 4) {
    // The faction's card keeps the group card's title and content heights:
    // a shorter title would set its text and the content higher than on the
    // group card, and the content gains no whole line from the room.
    footer->SetText(u"帮派公告");
  }
  column->Add(title);
  column->Add(content);
  column->Add(footer);
  outer->SetBkImage(u"file='editbase/group_notice_ole.png' corner='10,10,40,40'");
  AddControlUI(outer);
}

void CGroupNoticeOle::DrawFrame(HDC hDC, RECT* rc) {
  if (!rc || !m_layout) return;
  // Built before it is placed: placing lays out the controls.
  if (IsEmpty()) Build();
  if (!SameRect(m_layout->GetPos(), *rc)) SetPos(*rc);
  PaintLayout(hDC, *rc);
}
