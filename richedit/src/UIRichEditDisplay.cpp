// The message display: paragraph formats, bubbles, heads and buttons beside
// the text, the bottom tip, pictures arriving later and links.
#include "richedit/UIRichEditEx.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

#include "richedit/OleControls.h"
#include "richedit/OleObjects.h"
#include "richedit/PictureOleObject.h"
#include "richedit/ReadFileMgr.h"
#include "runtime/MainThread.h"
#include "runtime/ProtoValue.h"
#include "runtime/TraceLogger.h"
#include "setvara/BubbleConfig.h"
#include "setvara/TVPathMgr.h"
#include "uikit/PaintManagerUI.h"
#include "uikit/RenderEngine.h"
#include "uikit/WinGdi.h"
#include "uikit/WinUser.h"

using namespace DuiLib;

namespace {

// A hidden paragraph is pushed this far past the right edge.
constexpr int kHiddenOffset = 20;
// Room after a measured line, so that its last glyph does not touch the bubble edge.
constexpr int kLineSlack = 8;
constexpr int kMinBubbleHeight = 28;
constexpr int kTipFirstHeight = 30;
constexpr int kTipHeight = 24;
constexpr DWORD kTipColor = 0xFFC9E3FC;
constexpr DWORD kTipTextColor = 0xFF444444;

bool IsBreak(char16_t c) { return c == u'\r' || c == u'\n'; }

// Bubble tables give kit colours (0xAARRGGBB); the text object model takes 0x00BBGGRR.
DWORD ColorRefOf(DWORD argb) { return RGB((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF); }

// A range of the text object model, released with the scope.
class Range {
 public:
  Range(ITextDocument* doc, int first, int lim) {
    if (FAILED(doc->Range(first, lim, &m_range))) m_range = nullptr;
  }
  ~Range() {
    if (m_range) m_range->Release();
  }
  Range(const Range&) = delete;
  Range& operator=(const Range&) = delete;
  ITextRange* operator->() const { return m_range; }
  explicit operator bool() const { return m_range != nullptr; }

 private:
  ITextRange* m_range = nullptr;
};

void ResolveBubble(ParaInfo& para) {
  if (para.requestBubbleId == 0) return;
  const BubbleInfo* info = CBubbleConfig::Instance().Load(para.requestBubbleId);
  if (!info) {
    para.bubbleId = 0;  // asked again at the next pass
    return;
  }
  para.bubbleId = para.requestBubbleId;
  para.requestBubbleId = 0;
  para.textColor = ColorRefOf(info->textColor);
  para.minBubbleWidth = info->minWidth;
  if (para.kind != 0 && para.kind != 1) return;
  CTVPathMgr& paths = CTVPathMgr::Instance();
  if (para.kind == 0) {
    para.bubbleImage = CDuiString(paths.GetCommonBubbleImagePathLeft(para.bubbleId));
    para.bubblePadding.right = info->paddingRight;
    para.bubbleCorner.left = info->cornerLeft;
    para.bubbleCorner.right = info->cornerRight;
  } else {
    // The right bubble is the left one mirrored.
    para.bubbleImage = CDuiString(paths.GetCommonBubbleImagePathRight(para.bubbleId));
    para.bubblePadding.left = info->paddingLeft;
    para.bubbleCorner.left = info->cornerRight;
    para.bubbleCorner.right = info->cornerLeft;
  }
  para.bubbleCorner.top = info->cornerTop;
  para.bubbleCorner.bottom = info->cornerBottom;
}

std::u16string Num(long value) {
  const std::string s = std::to_string(value);
  return std::u16string(s.begin(), s.end());
}

std::u16string CornerImage(const CDuiString& file, const RECT& corner) {
  return u"file='" + file.Str() + u"' corner='" + Num(corner.left) + u"," + Num(corner.top) + u"," +
         Num(corner.right) + u"," + Num(corner.bottom) + u"'";
}

char16_t AsciiLower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

bool SamePath(const std::u16string& a, const std::u16string& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) { return AsciiLower(x) == AsciiLower(y); });
}

template <class T>
T* FromAddress(const ProtoValue& value) {
  return reinterpret_cast<T*>(static_cast<std::uintptr_t>(static_cast<std::uint64_t>(value)));
}

bool IsLinkEnd(char16_t c) { return c == u'\0' || c == u'\t' || c == u'\n' || c == u'\r' || c == u' '; }

// The record at an index, or the end. New records are the last ones:
// counted from the end they are a few steps.
template <class Records>
auto NthRecord(Records& records, std::size_t index) {
  const std::size_t size = records.size();
  if (index >= size) return records.end();
  if (index <= size / 2) return std::next(records.begin(), static_cast<std::ptrdiff_t>(index));
  return std::prev(records.end(), static_cast<std::ptrdiff_t>(size - index));
}

void RunLayoutSoon(const CRefPtr<LayoutSoonToken>& token) {
  CRichEditExUI* owner = token->owner;
  if (owner && owner->IsLayoutPending()) owner->LayOutPending();
}

}  // namespace

// The text object model counts points of the paint device.
float CRichEditExUI::Points(float pixels) const {
  const int dpi = m_pManager ? GetDeviceCaps(m_pManager->GetPaintDC(), LOGPIXELSY) : 0;
  return pixels * 72 / static_cast<float>(dpi > 0 ? dpi : 96);
}

int CRichEditExUI::EditWidth() const {
  const RECT rc = GetEditRect();
  return rc.right - rc.left;
}

// The widest line of the paragraph plus slack; a wrapped line fills the
// text area between the indents, and gets the slack too: its last glyph may
// reach the area's edge. `text` holds the text from `base` to the end.
int CRichEditExUI::WidestLine(const ParaInfo& para, const std::u16string& text, int base, int end,
                              int widest) const {
  const int length = base + static_cast<int>(text.size());
  const long firstLine = LineFromChar(para.firstPos);
  const long lastLine = LineFromChar(std::max(para.firstPos, std::min(end, length) - 1));
  for (long line = firstLine; line <= lastLine; ++line) {
    const long start = LineIndex(static_cast<int>(line));
    const long after = start + LineLength(static_cast<int>(line));
    if (start < 0) break;
    if (after < length && after >= base && static_cast<size_t>(after - base) < text.size() &&
        !IsBreak(text[static_cast<size_t>(after - base)]))
      return EditWidth() - static_cast<int>(para.leftIndent) - static_cast<int>(para.rightIndent) + kLineSlack;
    const int width = PosFromChar(static_cast<UINT>(after)).x - PosFromChar(static_cast<UINT>(start)).x + kLineSlack;
    widest = std::max(widest, width);
  }
  return widest;
}

void CRichEditExUI::FormatPara(ITextDocument* doc, ParaInfo& para, const std::u16string& text, int base,
                               int editWidth) {
  ResolveBubble(para);
  const int length = base + static_cast<int>(text.size());
  const int end = para.EndIn(length);
  Range range(doc, para.firstPos, end);
  if (!range) return;
  range->ResetParaFormat();
  if (para.kind == 3) {
    range->SetIndents(0, Points(static_cast<float>(editWidth + kHiddenOffset)), 0);
    range->SetNoWrap(true);  // else a line per character: a tall empty band
  } else {
    range->SetIndents(0, Points(para.leftIndent), Points(para.rightIndent));
  }
  if (para.spaceBefore != 0 || para.spaceAfter != 0) {
    range->SetSpaceBefore(Points(para.spaceBefore));
    range->SetSpaceAfter(Points(para.spaceAfter));
  }
  range->SetForeColor(para.textColor);
  range->SetFontSize(static_cast<float>(para.fontSize) * 3 / 4);

  if (para.highlight && !para.highlightText.empty() && para.firstPos >= base) {
    const size_t limit = static_cast<size_t>(std::clamp(para.lastPos, 0, length) - base);
    const size_t step = para.highlightText.size();
    for (size_t at = static_cast<size_t>(para.firstPos - base); at < limit; at += step) {
      at = text.find(para.highlightText, at);
      if (at == std::u16string::npos || at >= limit) break;
      Range mark(doc, base + static_cast<int>(at), base + static_cast<int>(at + step));
      if (mark) mark->SetBackColor(para.highlightColor);
    }
  }
}

// Sent text hugs the right side, notices stand in the middle: both by the
// widest line as the base formats laid it out.
void CRichEditExUI::AlignPara(ITextDocument* doc, const ParaInfo& para, int end, float widest, int editWidth) {
  Range range(doc, para.firstPos, end);
  if (!range) return;
  if (para.kind == 1) {
    // The bubble's right edge stands still: text that would come closer to it
    // than a measured line's slack wraps that much earlier instead.
    const bool fills = widest > editWidth - para.leftIndent - para.rightIndent;
    range->SetIndents(0, Points(std::max(editWidth - widest - para.rightIndent, para.leftIndent)),
                      Points(para.rightIndent + (fills ? kLineSlack : 0)));
    return;
  }
  const float spare = editWidth - widest - para.leftIndent - para.rightIndent;
  // Without room to centre, the indents stay: a negative one would push the
  // text out of the view.
  if (spare > 0) range->SetIndents(0, Points(para.leftIndent + spare / 2), Points(para.rightIndent + spare / 2));
}

void CRichEditExUI::UpdateLayoutSoon() {
  if (m_layoutPending) return;
  m_layoutPending = true;
  if (!m_layoutSoon) {
    m_layoutSoon = new LayoutSoonToken;
    m_layoutSoon->owner = this;
  }
  callOnMainThread(&RunLayoutSoon, m_layoutSoon);
}

void CRichEditExUI::UpdateLayout() { LayOut(0); }

void CRichEditExUI::LayOutPending() { LayOut(FirstNewRecord()); }

std::size_t CRichEditExUI::FirstNewRecord() const {
  if (m_laidWidth <= 0 || m_laidWidth != EditWidth() || m_laidRecords == 0 || m_paraList.size() < m_laidRecords)
    return 0;
  const long mark = GetEditMark();
  if (mark >= 0 && mark < m_laidLength) return 0;
  // The last record laid out ends the text as it was, with a break: what
  // came since stands in paragraphs of its own.
  const ParaInfo& last = *std::prev(NthRecord(m_paraList, m_laidRecords));
  if (last.lastPos != m_laidLength - 1 || !IsBreak(GetTextRange(last.lastPos, m_laidLength).Str().c_str()[0]))
    return 0;
  for (auto it = NthRecord(m_paraList, m_laidRecords); it != m_paraList.end(); ++it)
    if (it->firstPos < m_laidLength) return 0;
  return m_laidRecords;
}

void CRichEditExUI::LayOut(std::size_t from) {
  m_layoutPending = false;
  if (m_paraList.empty()) return;
  ITextDocument* doc = GetTextDocument();
  if (!doc) return;
  const int editWidth = EditWidth();
  if (editWidth <= 0) return;
  // A scroll the text's new size brings about places nothing: the records
  // stand where this pass leaves them only once it is done.
  struct LayingOut {
    bool& flag;
    explicit LayingOut(bool& f) : flag(f) { flag = true; }
    ~LayingOut() { flag = false; }
  } layingOut(m_layingOut);
  // From a record on, the text before it is laid out already.
  const int base = from == 0 ? 0 : m_laidLength;
  const auto first = NthRecord(m_paraList, from);
  RecountOleMap(base);
  const int length = GetTextLength();
  const std::u16string text = GetTextRange(base, length).Str();
  // Each format change would lay the whole text out again: the formats go
  // in frozen, then the lines are measured once for the alignments.
  doc->Freeze(nullptr);
  for (auto it = first; it != m_paraList.end(); ++it) FormatPara(doc, *it, text, base, editWidth);
  doc->Unfreeze(nullptr);
  // Measured between the two frozen passes: asking for lines while frozen
  // would count the whole text for every question.
  std::vector<std::pair<int, float>> aligned;  // end and widest line, in paragraph order
  for (auto it = first; it != m_paraList.end(); ++it) {
    if (it->kind != 1 && it->kind != 2) continue;
    const int end = it->EndIn(length);
    aligned.emplace_back(end, static_cast<float>(WidestLine(*it, text, base, end, 0)));
  }
  doc->Freeze(nullptr);
  auto next = aligned.begin();
  for (auto it = first; it != m_paraList.end(); ++it) {
    if (it->kind != 1 && it->kind != 2) continue;
    AlignPara(doc, *it, next->first, next->second, editWidth);
    ++next;
  }
  doc->Unfreeze(nullptr);
  LayoutObjects(base);
  // A whole pass moves every record; a pass over new records, only those.
  if (from == 0)
    ++m_placedLayout;
  else
    for (auto it = first; it != m_paraList.end(); ++it) it->placedLayout = 0;
  m_layoutDirty = true;
  m_laidRecords = m_paraList.size();
  m_laidLength = length;
  m_laidWidth = editWidth;
  // The alignments moved lines: they are numbered again here, with the rest
  // of the pass, not by the first paint that places a record.
  if (from == 0) GetLineCount();
  ResetEditMark();
  Invalidate();
}

void CRichEditExUI::LayoutObjects(int from) {
  // Counted from the end: a long history holds many objects before `from`.
  const auto first = m_oleMap.lower_bound(from);
  int index = static_cast<int>(m_oleMap.size()) - static_cast<int>(std::distance(first, m_oleMap.end()));
  for (auto at = first; at != m_oleMap.end(); ++at) {
    CBaseOleObject* const object = at->second;
    const int kind = object->GetKind();
    if (kind == CBaseOleObject::kTimeLine || kind == CBaseOleObject::kMoreContent) {
      RECT rc{0, 0, 0, 0};
      object->GetOleObjectRect(index, &rc);
      object->InitLayout(rc);
      COleLayout* layout = object->GetLayout();
      CControlUI* first = layout && layout->GetCount() > 0 ? layout->GetItemAt(0) : nullptr;
      if (kind == CBaseOleObject::kMoreContent && first && !m_moreCaption.empty()) {
        first->SetText(CDuiString(m_moreCaption));
        m_moreCaption.clear();
      }
    }
    ++index;
  }
}

// Placement.
void CRichEditExUI::CalclBkPos() {
  ++m_placedLayout;
  PlaceNearView();
}

std::pair<LONG, LONG> CRichEditExUI::BandNearView(LONG above, LONG below) const {
  const RECT view = GetPos();
  // A view's height more on each side keeps what is near the edges placed
  // too (a head may reach below the records after its own).
  const LONG margin = view.bottom - view.top;
  return {view.top - margin - above, view.bottom + margin + below};
}

// Where a record's text ends, the top of the line after it, tells what lies
// above a band; where it starts, what lies below. A point of a position is
// found by halves, unlike a position of a point.
bool CRichEditExUI::IsAbove(const ParaInfo& para, int length, LONG top) const {
  return PosFromChar(static_cast<UINT>(para.EndIn(length))).y < top;
}

bool CRichEditExUI::IsBelow(const ParaInfo& para, LONG bottom) const {
  return PosFromChar(static_cast<UINT>(para.firstPos)).y > bottom;
}

void CRichEditExUI::PlaceNearView() {
  // Those placed before only follow the scroll.
  FollowScroll();
  if (m_layingOut || m_paraList.empty() || !GetTextDocument()) return;
  const RECT edit = GetEditRect();
  if (edit.right <= edit.left) return;
  // What is added from here on belongs to a record.
  struct Placing {
    bool& flag;
    explicit Placing(bool& f) : flag(f) { flag = true; }
    ~Placing() { flag = false; }
  } placing(m_placing);
  const int length = GetTextLength();
  const auto [top, bottom] = BandNearView(0, 0);
  // Records stand in text order: walked from the end nearer the view, the
  // walk stops at the first record past it.
  if (GetScrollPos().cy * 2 < GetScrollRange().cy) {
    for (ParaInfo& para : m_paraList) {
      if (IsBelow(para, bottom)) break;
      if (!IsPlaced(para) && !IsAbove(para, length, top)) PlaceRecord(para, edit, length);
    }
  } else {
    for (auto it = m_paraList.rbegin(); it != m_paraList.rend(); ++it) {
      if (IsAbove(*it, length, top)) break;
      if (!IsPlaced(*it) && !IsBelow(*it, bottom)) PlaceRecord(*it, edit, length);
    }
  }
}

void CRichEditExUI::PlaceRecord(ParaInfo& para, const RECT& edit, int length) {
  para.placedLayout = m_placedLayout;
  para.placedScroll = GetScrollPos().cy;
  if (para.kind < 0) return;
  const int end = para.EndIn(length);
  const POINT p1 = PosFromChar(static_cast<UINT>(para.firstPos));
  if (!para.bubbleImage.IsEmpty()) {
    // Its own text and the character after it, which says whether its
    // last line wraps.
    const int base = std::max(0, para.firstPos);
    const std::u16string text = GetTextRange(base, std::min(length, end + 1)).Str();
    // The bottom of the paragraph's own last line: the next paragraph's
    // first character lies past both spacings and would pull the bubble
    // into the line below.
    // A voice message keeps an empty line for its words: until they come
    // the bubble ends with the clip's own line.
    const bool noWords = para.voiceFlag == 1 && para.words.IsEmpty();
    const POINT p2 = LineBottomOf(GetTextDocument(), noWords ? para.firstPos : std::max(para.firstPos, end - 1));
    PlaceBubble(para, edit, WidestLine(para, text, base, end, kLineSlack), p1, p2);
  }
  if (!para.headImage.IsEmpty()) PlaceHead(para, edit, p1);
  // A message sent again no longer offers the button.
  const bool failed = para.state == 2 && para.kind == 1 && para.bubble;
  if (failed) {
    if (!para.resendButton) {
      para.resendButton = new COleButtonUI;
      para.resendButton->SetToolTip(u"点击重新发送");
      para.resendButton->SetBkImage(u"editbase/tips.png");
      para.resendButton->SetKindCode(quillon::kFlagResend);
    }
    para.resendButton->SetTag(static_cast<UINT_PTR>(para.msgKey));
    if (!para.resendButton->GetParent()) Add(para.resendButton);
    const RECT b = para.bubble->GetPos();
    para.resendButton->SetPos(RECT{b.left - 21, b.top + 5, b.left - 5, b.top + 21}, false);
    para.resendButton->SetVisible(true);
  } else if (para.resendButton) {
    para.resendButton->SetVisible(false);
  }
  if (para.voiceFlag == 1 && para.state != 2 && para.bubble) PlaceVoiceControls(para);
}

POINT CRichEditExUI::LineBottomOf(ITextDocument* doc, int pos) {
  POINT pt = PosFromChar(static_cast<UINT>(pos));
  Range range(doc, pos, pos);
  LONG x = 0, y = 0;
  if (!range || range->GetPoint(tomStart | TA_BOTTOM, &x, &y) != S_OK) return pt;
  POINT screen{x, y};
  if (GetManager() && ScreenToClient(GetManager()->GetPaintWindow(), &screen)) pt.y = screen.y;
  return pt;
}

void CRichEditExUI::PlaceBubble(ParaInfo& para, const RECT& edit, int widest, POINT p1, POINT p2) {
  if (!para.bubble) para.bubble = new CControlUI;
  RECT rc;
  rc.top = p1.y - para.bubblePadding.top;
  rc.bottom = std::max<LONG>(p2.y + para.bubblePadding.bottom, rc.top + kMinBubbleHeight);
  rc.right = p1.x + widest + para.bubblePadding.right;
  if (para.kind == 1) {
    rc.right = edit.right - para.bubbleSideMargin;
    rc.left = p1.x - para.bubblePadding.left;
    if (rc.right - rc.left < para.minBubbleWidth) rc.left = rc.right - para.minBubbleWidth;
  } else {
    const LONG editLeft = p1.x - para.bubblePadding.left < 0 ? 0 : edit.left;
    rc.left = para.bubbleSideMargin + editLeft;
    if (rc.right - rc.left < para.minBubbleWidth) rc.right = rc.left + para.minBubbleWidth;
  }
  para.bubble->SetBkImage(CDuiString(CornerImage(para.bubbleImage, para.bubbleCorner)));
  para.bubble->SetMouseEnabled(false);
  if (!para.bubble->GetParent()) Add(para.bubble);
  para.bubble->SetPos(rc, false);
  para.bubble->SetKindCode(quillon::kFlagBubble);
}

void CRichEditExUI::PlaceHead(ParaInfo& para, const RECT& edit, POINT p1) {
  if (!para.headButton) para.headButton = new COleButtonUI;
  RECT rc;
  rc.top = p1.y + para.headTopOffset;
  rc.bottom = rc.top + para.headSize.cy;
  if (para.kind == 1) {
    rc.right = edit.right - para.headSideMargin;
    rc.left = rc.right - para.headSize.cx;
  } else {
    rc.left = edit.left + para.headSideMargin;
    rc.right = rc.left + para.headSize.cx;
  }
  std::u16string image = u"file='" + para.headImage.Str() + u"' roundcorner='3,3'";
  if (para.headGrey) image += u" gray='true'";
  para.headButton->SetNormalImage(CDuiString(image));
  para.headButton->SetKindCode(quillon::kFlagHead);
  para.headButton->SetContextMenuUsed(true);
  para.headButton->SetTag(static_cast<UINT_PTR>(para.headTag));
  para.headButton->SetEnabled(para.headTag != 0);
  if (!para.headButton->GetParent()) Add(para.headButton);
  para.headButton->SetPos(rc, false);
}

void CRichEditExUI::PlaceVoiceControls(ParaInfo& para) {
  const RECT b = para.bubble->GetPos();
  const bool right = para.kind == 1;
  if (para.played == 0) {
    if (!para.unplayedMark) {
      para.unplayedMark = new CLabelUI;
      para.unplayedMark->SetBkImage(u"main/audio_warn.png");
      para.unplayedMark->SetMouseEnabled(false);
    }
    para.unplayedMark->SetTag(static_cast<UINT_PTR>(para.msgKey));
    if (!para.unplayedMark->GetParent()) Add(para.unplayedMark);
    para.unplayedMark->SetPos(right ? RECT{b.left - 11, b.top + 5, b.left - 3, b.top + 13}
                                    : RECT{b.right + 3, b.top + 5, b.right + 11, b.top + 13},
                              false);
  }
  if (!para.wordsButton) {
    para.wordsButton = new COleButtonUI;
    para.wordsButton->SetToolTip(u"将语音转换成文字");
    para.wordsButton->SetNormalImage(u"editbase/audio2words0.png");
    para.wordsButton->SetHotImage(u"editbase/audio2words1.png");
    if (!right) para.wordsButton->SetPushedImage(u"editbase/audio2words2.png");
    para.wordsButton->SetKindCode(quillon::kFlagAudioWords);
    TraceLogger::Instance().Log(BaseLogger::kInfo, u" nMessageId %d, %d , %I64u , %d", para.msgKey, para.voiceFlag,
                                static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&para)), para.firstPos);
  }
  para.wordsButton->SetTag(reinterpret_cast<UINT_PTR>(&para));
  if (!para.converting) {
    para.converting = new CPictureUI;
    para.converting->SetToolTip(u"转文中...");
    para.converting->SetPicture(u"editbase/audio2words.gif");
  }
  const RECT place = right ? RECT{b.left - 29, b.top + 10, b.left - 8, b.top + 31}
                           : RECT{b.right + 8, b.top + 11, b.right + 29, b.top + 32};
  for (CControlUI* control : {static_cast<CControlUI*>(para.wordsButton), static_cast<CControlUI*>(para.converting)}) {
    if (!control->GetParent()) Add(control);
    control->SetPos(place, false);
  }
  para.wordsButton->SetVisible(!para.convertingWords);
  para.converting->SetVisible(para.convertingWords);
}

// Children placed by the paint stand where the text stood then: they move
// by what the text scrolled since. Only those of records that were or come
// into view move: the others stay out of view where they were, each record
// knowing the scroll its children stand for, so a message written at the
// end of a long history moves a screenful of them, not all.
void CRichEditExUI::FollowScroll() {
  const int now = GetScrollPos().cy;
  const int was = m_placedScroll;
  if (now == was) return;
  m_placedScroll = now;
  const RECT view = GetPos();
  // A margin of a view's height keeps what is near the edges placed too.
  const LONG margin = view.bottom - view.top;
  auto inView = [&](LONG top, LONG bottom) { return bottom >= view.top - margin && top <= view.bottom + margin; };
  // Text above the view both then and now: the records there stay.
  const int length = GetTextLength();
  const LONG above = BandNearView(std::max(0, now - was), 0).first;
  for (auto it = m_paraList.rbegin(); it != m_paraList.rend(); ++it) {
    ParaInfo& para = *it;
    if (IsAbove(para, length, above)) break;
    // One not placed for this layout is placed afresh when it comes near.
    if (!IsPlaced(para)) continue;
    CControlUI* const controls[] = {para.bubble, para.headButton, para.resendButton, para.wordsButton,
                                    para.unplayedMark, para.converting};
    LONG top = std::numeric_limits<LONG>::max(), bottom = std::numeric_limits<LONG>::min();
    for (CControlUI* control : controls) {
      if (!control) continue;
      top = std::min(top, control->GetPos().top);
      bottom = std::max(bottom, control->GetPos().bottom);
    }
    if (top > bottom) continue;  // nothing placed
    // Where they stand for the last scroll and for this one.
    const LONG shownBefore = para.placedScroll - was, shownNow = para.placedScroll - now;
    const bool before = inView(top + shownBefore, bottom + shownBefore);
    const bool after = inView(top + shownNow, bottom + shownNow);
    if (!before && !after) {
      // Records stand in text order: once one lies above the view both
      // then and now, so do all before it.
      if (bottom + std::max(shownBefore, shownNow) < view.top - margin) break;
      continue;
    }
    const int delta = para.placedScroll - now;
    para.placedScroll = now;
    for (CControlUI* control : controls) {
      if (!control) continue;
      RECT rc = control->GetPos();
      rc.top += delta;
      rc.bottom += delta;
      control->SetPos(rc, false);
    }
  }
}

bool CRichEditExUI::AddAt(CControlUI* pControl, int iIndex) {
  const bool last = iIndex == GetCount();
  if (!CRichEditUI::AddAt(pControl, iIndex)) return false;
  if (last)
    m_childOrder[pControl] = m_nextChildOrder++;
  else
    m_childOrderStale = true;
  if (!m_placing && !dynamic_cast<COleLayout*>(pControl)) m_looseChildren.push_back(pControl);
  return true;
}

bool CRichEditExUI::RemoveAt(int iIndex) {
  CControlUI* const c = GetItemAt(iIndex);
  if (!CRichEditUI::RemoveAt(iIndex)) return false;
  // The others keep their order.
  m_childOrder.erase(c);
  m_looseChildren.erase(std::remove(m_looseChildren.begin(), m_looseChildren.end(), c), m_looseChildren.end());
  return true;
}

void CRichEditExUI::RemoveAll() {
  CRichEditUI::RemoveAll();
  m_childOrder.clear();
  m_looseChildren.clear();
  m_childOrderStale = false;
}

bool CRichEditExUI::SetItemIndex(CControlUI* pControl, int iIndex) {
  if (!CRichEditUI::SetItemIndex(pControl, iIndex)) return false;
  m_childOrderStale = true;
  return true;
}

bool CRichEditExUI::ChildrenToPaint(const RECT& rcPaint, std::vector<CControlUI*>& children) {
  if (m_childOrderStale) {
    m_childOrder.clear();
    for (std::size_t i = 0; i < m_items.size(); ++i) m_childOrder[m_items[i]] = i;
    m_nextChildOrder = m_items.size();
    m_childOrderStale = false;
  }
  children = m_looseChildren;
  // Records stand in text order: walked from the end nearer the view, the
  // walk stops at the first record past the paint rectangle by more than a
  // view's height (a head may reach below the records after its own).
  const int now = GetScrollPos().cy;
  const RECT view = GetPos();
  const LONG margin = view.bottom - view.top;
  auto recordControls = [&](ParaInfo& para) {
    CControlUI* const controls[] = {para.bubble, para.headButton, para.resendButton, para.unplayedMark,
                                    para.wordsButton, para.converting};
    // Where they stand now: those out of view still stand for an older scroll.
    const LONG shift = para.placedScroll - now;
    LONG top = std::numeric_limits<LONG>::max(), bottom = std::numeric_limits<LONG>::min();
    // Those placed for another layout are out of date, and none is near.
    if (!IsPlaced(para)) return std::pair{top, bottom};
    for (CControlUI* control : controls) {
      if (!control || control->GetParent() != this) continue;
      top = std::min(top, control->GetPos().top + shift);
      bottom = std::max(bottom, control->GetPos().bottom + shift);
      children.push_back(control);
    }
    return std::pair{top, bottom};
  };
  // Past the text near the view, a walk meets only records not placed.
  const int length = GetTextLength();
  const auto [first, last] = BandNearView(view.top - rcPaint.top, rcPaint.bottom - view.bottom);
  const SIZE range = GetScrollRange();
  if (now * 2 < range.cy) {
    for (ParaInfo& para : m_paraList) {
      if (IsBelow(para, last)) break;
      const auto [top, bottom] = recordControls(para);
      if (top <= bottom && top > rcPaint.bottom + margin) break;
    }
  } else {
    for (auto it = m_paraList.rbegin(); it != m_paraList.rend(); ++it) {
      if (IsAbove(*it, length, first)) break;
      const auto [top, bottom] = recordControls(*it);
      if (top <= bottom && bottom < rcPaint.top - margin) break;
    }
  }
  auto order = [this](const CControlUI* c) {
    const auto found = m_childOrder.find(c);
    return found == m_childOrder.end() ? std::numeric_limits<std::uint64_t>::max() : found->second;
  };
  std::sort(children.begin(), children.end(), [&](const CControlUI* a, const CControlUI* b) { return order(a) < order(b); });
  children.erase(std::unique(children.begin(), children.end()), children.end());
  return true;
}

// Painting: the control's background and the children (bubbles, heads,
// buttons) behind the text, the text, the tip above it, then the caret.
void CRichEditExUI::DoPaint(HDC hDC, const RECT& rcPaint) {
  const RECT item = GetPos();
  const RECT rc{std::max(rcPaint.left, item.left), std::max(rcPaint.top, item.top), std::min(rcPaint.right, item.right),
                std::min(rcPaint.bottom, item.bottom)};
  if (rc.left >= rc.right || rc.top >= rc.bottom) return;
  if (m_layoutPending) LayOutPending();
  if (m_scrollToEnd) {
    m_scrollToEnd = false;
    EndDown();
  }
  // What the paint may show is placed: what scrolled near since, and what a
  // layout pass moved.
  m_layoutDirty = false;
  PlaceNearView();
  CRichEditUI::DoPaint(hDC, rc);
  if (m_bottomTip && m_bottomTip->IsVisible()) m_bottomTip->DoPaint(hDC, rc);
  PlaceCaret();
}

void CRichEditExUI::DrawSelection(HDC hDC) {
  const LPCTSTR image = GetSelImage();
  if (!image || !*image) return;
  const RECT sel = GetSelRect();
  const RECT text = GetTextRect();
  const RECT clip{std::max(sel.left, text.left), std::max(sel.top, text.top), std::min(sel.right, text.right),
                  std::min(sel.bottom, text.bottom)};
  if (clip.left >= clip.right || clip.top >= clip.bottom) return;
  CRenderEngine::DrawImageString(hDC, GetManager(), sel, clip, image);
}

void CRichEditExUI::SetPos(RECT rc, bool bNeedInvalidate) {
  const int before = GetScrollPos().cy;
  const bool atEnd = before == GetScrollRange().cy;
  CRichEditUI::SetPos(rc, bNeedInvalidate);
  const RECT now = GetPos();
  if (now.left != m_laidOut.left || now.top != m_laidOut.top || now.right != m_laidOut.right ||
      now.bottom != m_laidOut.bottom) {
    m_laidOut = now;
    UpdateLayout();
    if (before != 0) {
      if (atEnd) EndDown();
      else if (before <= GetScrollRange().cy) SetScrollPos(SIZE{0, before});
    }
  }
  if (m_bottomTip && m_bottomTip->IsVisible()) ShowBottomTip(m_bottomTipCaption);
}

void CRichEditExUI::SetScrollPos(SIZE szPos) {
  CRichEditUI::SetScrollPos(szPos);
  // What comes near is placed now: its children stand at their text before
  // the paint, for whoever looks at them.
  PlaceNearView();
  if (!m_bottomTip) return;
  PlaceBottomTip(kTipHeight);
  if (GetScrollPos().cy == GetScrollRange().cy) m_bottomTip->SetVisible(false);
}

// Bottom tip.
void CRichEditExUI::PlaceBottomTip(int height) {
  const RECT edit = GetEditRect();
  m_bottomTip->SetPos(RECT{edit.left, edit.bottom - height, edit.right, edit.bottom}, false);
}

void CRichEditExUI::ShowBottomTip(const std::u16string& text) {
  if (!m_bottomTip) {
    m_bottomTip = new CVerticalLayoutUI;
    m_bottomTipText = new CButtonUI;
    m_bottomTipText->SetAttribute(u"align", u"left");
    m_bottomTipText->SetAttribute(u"endellipsis", u"true");
    m_bottomTipText->SetTextColor(kTipTextColor);
    m_bottomTipText->SetTextPadding(RECT{10, 5, 0, 0});
    m_bottomTip->Add(m_bottomTipText);
    Add(m_bottomTip);
    m_bottomTip->SetBkColor(kTipColor);
    PlaceBottomTip(kTipFirstHeight);
  } else {
    PlaceBottomTip(kTipHeight);
  }
  // The first tip shows its text too.
  m_bottomTipText->SetText(CDuiString(text));
  m_bottomTip->SetVisible(true);
  m_bottomTipCaption = text;
  Invalidate();
}

void CRichEditExUI::HideBottomTip() {
  if (m_bottomTip) m_bottomTip->SetVisible(false);
}

// Pictures from the background reader.
void CRichEditExUI::ReloadImage(const std::u16string& path, ProtoValueCount* result) {
  if (!m_imageLoadPending) return;
  m_imageLoadPending = false;
  const bool atEnd = GetScrollPos().cy == GetScrollRange().cy;
  bool changed = false;
  for (const auto& [pos, object] : m_oleMap) {
    auto* picture = dynamic_cast<CPictureOleObject*>(object);
    if (!picture || !picture->IsLoadingImage()) continue;
    const CDuiString file = picture->GetImageFile();
    if (!SamePath(file.Str(), path)) {
      m_imageLoadPending = true;  // another picture is still awaited
      continue;
    }
    if (m_pManager && (m_pManager->GetImage(file) || m_pManager->GetxImage(file))) {
      picture->SetIsLoadingImage(false);
      changed = true;
    } else if (result) {
      ProtoValue& value = result->value;
      auto* ximage = FromAddress<CxImage>(value[u"ximg"]);
      auto* info = FromAddress<TImageInfo>(value[u"imageinfo"]);
      if (ximage || info) {
        if (m_pManager && ximage) {
          m_pManager->AddxImage(file, ximage);
          value[u"ximg"] = std::uint64_t{0};
        }
        if (m_pManager && info) {
          m_pManager->AddImage(file, info);
          value[u"imageinfo"] = std::uint64_t{0};
        }
        picture->SetIsLoadingImage(false);
      } else {
        picture->SetLoadFail(true);
        m_imageLoadPending = true;
      }
      changed = true;
    } else if (m_readNotify) {
      CReadFileMgr::Instance().ReadFile(m_readNotify, path, CReadFileMgr::kReadXImage | CReadFileMgr::kReadImageInfo,
                                        u"");
      m_imageLoadPending = true;
    }
  }
  if (!changed) return;
  UpdateLayout();
  if (atEnd) EndDown();
}

void CRichEditExUI::ReloadEmotion(int number) {
  const int before = GetScrollPos().cy;
  for (const auto& [pos, object] : m_oleMap) {
    auto* picture = dynamic_cast<CPictureOleObject*>(object);
    if (picture && picture->IsEmotion() && picture->GetEmotionId() == number) picture->SetEmotionId(number, m_pManager);
  }
  UpdateLayout();
  KeepView(before);
}

void CRichEditExUI::StopAudioPlay() {
  for (const auto& [pos, object] : m_oleMap) {
    auto* audio = dynamic_cast<CAudioOle*>(object);
    if (audio && audio->IsPlaying()) {
      audio->SetPlaying(false);
      return;
    }
  }
}

void CRichEditExUI::KeepView(int before) {
  if (before != 0 && GetScrollPos().cy != before) SetScrollPos(SIZE{0, before});
}

// Links.
void CRichEditExUI::InitUrlList() {
  for (const char16_t* prefix : {u"http://", u"https://", u"ftp://", u"www."}) m_urlPrefixes.emplace_back(prefix);
}

// The earliest occurrence of any prefix ("www." before "http://" included);
// at one place the first prefix in the list wins, so "http://www." is one link.
const char16_t* CRichEditExUI::NextUrlLink(const char16_t* text, std::u16string* prefix, int* length) const {
  if (!text) return nullptr;
  const std::u16string_view view(text);
  size_t best = std::u16string_view::npos;
  const std::u16string* found = nullptr;
  for (const std::u16string& candidate : m_urlPrefixes) {
    const size_t at = view.find(candidate);
    if (at < best) {
      best = at;
      found = &candidate;
    }
  }
  if (!found) return nullptr;
  size_t stop = best + found->size();
  while (stop < view.size() && !IsLinkEnd(view[stop])) ++stop;
  if (prefix) *prefix = *found;
  if (length) *length = static_cast<int>(stop - best);
  return text + best;
}

void CRichEditExUI::UpdateLink() {
  m_linkMap.clear();
  std::u16string text = GetText().Str();
  for (char16_t& c : text) c = AsciiLower(c);
  const int length = static_cast<int>(text.size());
  for (const ParaInfo& para : m_paraList) {
    if (!para.detectLinks) continue;
    const int limit = std::min(para.lastPos, length);
    if (para.firstPos >= limit) continue;
    // Links end at the paragraph's end character at the latest.
    const std::u16string piece = text.substr(static_cast<size_t>(para.firstPos), static_cast<size_t>(limit - para.firstPos + 1));
    int pos = 0;
    while (para.firstPos + pos < limit) {
      std::u16string prefix;
      int linkLength = 0;
      const char16_t* at = NextUrlLink(piece.c_str() + pos, &prefix, &linkLength);
      if (!at) break;
      const int start = para.firstPos + static_cast<int>(at - piece.c_str());
      if (start >= limit) break;
      SetParaLink(start, start + linkLength);
      m_linkMap[start] = LinkInfo{start, start + linkLength, 0};
      pos = start - para.firstPos + linkLength;
    }
  }
}
