/*
 * Turns plain or marked-up text into lines of positioned pieces and paints them. LayoutText has
 * ParseMarkup split the text into runs of one style, feeds them to a LineBuilder that measures and
 * wraps them, and then cuts lines that are too wide if an ellipsis is asked for. SpaceLines may
 * widen the gaps between lines after that and before drawing. DrawTextBlock only aligns and
 * paints: it uses the stored positions and does not wrap again. Layout measures through the
 * installed text measurer, while drawing takes its fonts from the font cache.
 */
#include "TextLayout.h"

#include <algorithm>

#include "FontCache.h"
#include "uikit/RenderEngine.h"
#include "uikit/TextMeasurer.h"

namespace DuiLib {
namespace kit {
namespace {

// A run of text in one style, or a line break.
struct Run {
  CDuiString text;
  TFontInfo font;
  DWORD color = 0;
  bool lineBreak = false;
  int space = 0;  // {x n}: blank pixels
};

struct Style {
  TFontInfo font;
  DWORD color;
};

// Splits the tag at its first blank: "{x 12}" gives the name "x", the argument "12" and an end
// just past the brace. An unknown name returns false, and the caller then keeps the opening
// character as plain text, so ordinary braces survive.
bool ParseTag(const std::u16string& s, size_t open, char16_t close, std::u16string& name, std::u16string& arg,
              size_t& end) {
  size_t e = s.find(close, open + 1);
  if (e == std::u16string::npos) return false;
  std::u16string body = s.substr(open + 1, e - open - 1);
  size_t sp = body.find(u' ');
  name = sp == std::u16string::npos ? body : body.substr(0, sp);
  arg = sp == std::u16string::npos ? std::u16string() : body.substr(sp + 1);
  while (!arg.empty() && arg.front() == u' ') arg.erase(arg.begin());
  end = e + 1;
  static const std::u16string known[] = {u"b", u"/b", u"i", u"/i", u"u", u"/u", u"n", u"p", u"/p", u"c",
                                         u"/c", u"f", u"/f", u"a", u"/a", u"x", u"s", u"/s"};
  return std::find(std::begin(known), std::end(known), name) != std::end(known);
}

std::vector<Run> ParseMarkup(CPaintManagerUI* pm, const CDuiString& text, int iFont, DWORD color, bool bHtml,
                             bool bSingleLine) {
  std::vector<Run> runs;
  std::vector<Style> stack{{FontFor(pm, iFont), color}};
  CDuiString pending;
  // A run takes the style on top of the stack, so waiting text has to be flushed before the stack
  // changes, or it would get the wrong style.
  auto flush = [&] {
    if (pending.IsEmpty()) return;
    runs.push_back(Run{pending, stack.back().font, stack.back().color});
    pending.Empty();
  };
  auto push = [&](Style st) {
    flush();
    stack.push_back(st);
  };
  auto pop = [&] {
    flush();
    // The base style stays at the bottom, so a surplus closing tag changes nothing and
    // stack.back() remains valid.
    if (stack.size() > 1) stack.pop_back();
  };
  auto lineBreak = [&] {
    flush();
    Run r;
    r.lineBreak = true;
    // The break carries a font so that a line without text still gets a height.
    r.font = stack.back().font;
    runs.push_back(r);
  };
  const std::u16string& s = text.Str();
  for (size_t i = 0; i < s.size();) {
    char16_t ch = s[i];
    if (bHtml && (ch == u'{' || ch == u'<')) {
      char16_t close = ch == u'{' ? u'}' : u'>';
      // Tested before the tag is parsed, so "{{b}" shows as "{b}" and does not turn on bold.
      if (i + 1 < s.size() && s[i + 1] == ch) {  // doubled: a literal
        pending += ch;
        i += 2;
        continue;
      }
      std::u16string name, arg;
      size_t end = 0;
      if (ParseTag(s, i, close, name, arg, end)) {
        // Starts from a copy of the current style, so nested tags add up: italic inside bold is
        // both. A font tag replaces the whole font, so bold set outside it does not carry over.
        Style st = stack.back();
        if (name == u"b") {
          st.font.bBold = true;
          push(st);
        } else if (name == u"i") {
          st.font.bItalic = true;
          push(st);
        } else if (name == u"u" || name == u"a") {
          st.font.bUnderline = true;
          push(st);
        } else if (name == u"c") {
          st.color = CRenderEngine::ParseColor(CDuiString(arg));
          push(st);
        } else if (name == u"f") {
          st.font = FontFor(pm, ParseInt(CDuiString(arg)));
          push(st);
        } else if (name == u"n" || name == u"p") {
          lineBreak();
        } else if (name == u"x") {
          flush();
          Run r;
          // Text from other users may carry this: a gap is never wider than a screen.
          r.space = std::clamp(ParseInt(CDuiString(arg)), 0, 4096);
          r.font = stack.back().font;
          runs.push_back(r);
        } else if (name == u"s" || name == u"/p") {
          // selection marks and paragraph ends carry no style here
        } else {
          pop();
        }
        i = end;
        continue;
      }
    }
    // Only "\n" breaks a line and "\r" is dropped, so "\r\n" counts once.
    if (ch == u'\n' && !bSingleLine) {
      lineBreak();
    } else if (ch != u'\r') {
      pending += ch;
    }
    ++i;
  }
  flush();
  return runs;
}

// Any ASCII character but blank and tab counts, so punctuation stays with its word: "ab, cd"
// splits into "ab,", " " and "cd".
bool IsWordChar(char16_t c) { return c < 0x80 && c != u' ' && c != u'\t'; }

// Breaks a run into tokens that wrap as a whole: Latin words, single blanks
// and single other characters (CJK text may break between any two).
std::vector<std::u16string> Tokens(const std::u16string& s) {
  std::vector<std::u16string> out;
  for (size_t i = 0; i < s.size();) {
    size_t j = i + 1;
    if (IsWordChar(s[i])) {
      while (j < s.size() && IsWordChar(s[j])) ++j;
    } else if (QChar::isHighSurrogate(s[i]) && j < s.size()) {
      ++j;
    }
    out.push_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

// Collects runs into lines, with the last element of m_lines as the line being filled. Lines are
// made on demand, so a builder that was given nothing finishes with none. Finish moves the lines
// out, so it ends the builder's use.
class LineBuilder {
 public:
  LineBuilder(int maxWidth, bool wrap) : m_max(maxWidth), m_wrap(wrap) {}

  void Add(const Run& run) {
    ITextMeasurer& m = GetTextMeasurer();
    Touch(run.font);
    if (run.space > 0) {
      // A gap only widens the line and adds no piece; the next piece starts further right. It does
      // not cause a wrap itself.
      Current().width += run.space;
      return;
    }
    for (const auto& tok : Tokens(run.text.Str())) {
      int w = m.TextWidth(run.font, CDuiString(tok));
      // The test for a width above 0 keeps an overlong token from leaving an empty line before it.
      // With a limit of 100 and 85 used, a word of 40 moves to the next line and the blank before
      // it is trimmed.
      if (m_wrap && Current().width + w > m_max && Current().width > 0) {
        if (tok == u" ") continue;  // a blank where the line wraps is dropped
        TrimTrailingBlanks();
        NewLine(run.font);
      }
      // A word wider than the box is broken inside, with AddPiece wrapping as it goes: letters 20
      // wide in a box of 50 give two a line.
      if (m_wrap && w > m_max && tok.size() > 1) {
        for (size_t k = 0; k < tok.size(); ++k) AddPiece(run, tok.substr(k, 1));
        continue;
      }
      AddPiece(run, tok, w);
    }
  }
  void Break(const TFontInfo& font) {
    // Gives the line being ended a height even if nothing was put on it, so two breaks in a row
    // show a blank line.
    Touch(font);
    NewLine(font);
  }
  TextBlock Finish() {
    TextBlock b;
    b.lines = std::move(m_lines);
    for (auto& l : b.lines) {
      b.width = std::max(b.width, l.width);
      b.height += l.height;
    }
    return b;
  }

 private:
  TextLine& Current() {
    if (m_lines.empty()) m_lines.emplace_back();
    return m_lines.back();
  }
  void Touch(const TFontInfo& font) {
    TextLine& l = Current();
    l.height = std::max(l.height, GetTextMeasurer().LineHeight(font));
  }
  void NewLine(const TFontInfo& font) {
    // Makes sure the line being ended exists, or the new line would take its place.
    Current();
    m_lines.emplace_back();
    Touch(font);
  }
  void AddPiece(const Run& run, const std::u16string& tok, int w = -1) {
    if (w < 0) w = GetTextMeasurer().TextWidth(run.font, CDuiString(tok));
    if (m_wrap && Current().width + w > m_max && Current().width > 0) NewLine(run.font);
    // Taken after the possible wrap, since NewLine may move the vector's storage and leave an
    // earlier reference dangling.
    TextLine& l = Current();
    Touch(run.font);
    // Text of the same look joins the previous piece, so a line of one style is drawn in one call.
    // The position test fails after a gap, where joining would swallow the blank pixels.
    if (!l.pieces.empty() && l.pieces.back().color == run.color && SameFont(l.pieces.back().font, run.font) &&
        l.pieces.back().x + l.pieces.back().width == l.width) {
      l.pieces.back().text += CDuiString(tok);
      l.pieces.back().width += w;
    } else {
      l.pieces.push_back(TextPiece{CDuiString(tok), run.font, run.color, l.width, w});
    }
    l.width += w;
  }
  // Blanks at the end may span several pieces, so a piece left empty is removed and the one before
  // it is looked at. The line's width is then taken from the piece just trimmed, which also drops
  // a gap behind it.
  void TrimTrailingBlanks() {
    TextLine& l = Current();
    while (!l.pieces.empty()) {
      TextPiece& p = l.pieces.back();
      int n = p.text.GetLength();
      while (n > 0 && p.text.GetAt(n - 1) == u' ') --n;
      if (n == p.text.GetLength()) break;
      p.text = p.text.Left(n);
      p.width = GetTextMeasurer().TextWidth(p.font, p.text);
      l.width = p.x + p.width;
      if (n > 0) break;
      l.pieces.pop_back();
    }
  }
  static bool SameFont(const TFontInfo& a, const TFontInfo& b) {
    return a.hFont == b.hFont && a.bBold == b.bBold && a.bItalic == b.bItalic && a.bUnderline == b.bUnderline &&
           a.iSize == b.iSize && a.sFontName == b.sFontName;
  }

  int m_max;
  bool m_wrap;
  std::vector<TextLine> m_lines;
};

// Cuts the last line so that it and "..." fit the width.
void ApplyEndEllipsis(TextLine& line, int maxWidth) {
  if (line.width <= maxWidth || line.pieces.empty()) return;
  ITextMeasurer& m = GetTextMeasurer();
  const TFontInfo font = line.pieces.back().font;
  const CDuiString dots(u"...");
  int dotsW = m.TextWidth(font, dots);
  while (!line.pieces.empty()) {
    TextPiece& p = line.pieces.back();
    // Shortens the text from its end and measures again each time. With a limit of 100, dots 12
    // wide and letters of 10, twelve letters are cut to eight: 80 + 12 = 92.
    while (p.text.GetLength() > 0 && p.x + p.width + dotsW > maxWidth) {
      int cut = p.text.GetLength() - 1;
      if (cut > 0 && QChar::isLowSurrogate(p.text.GetAt(cut))) --cut;
      p.text = p.text.Left(cut);
      p.width = m.TextWidth(p.font, p.text);
    }
    // The last remaining piece is kept even when empty, because the dots need a piece to go into;
    // in a very narrow box they can therefore stick out.
    if (p.text.GetLength() > 0 || line.pieces.size() == 1) break;
    line.pieces.pop_back();
  }
  TextPiece& last = line.pieces.back();
  last.text += dots;
  last.width += dotsW;
  line.width = last.x + last.width;
}

}  // namespace

TextBlock LayoutText(CPaintManagerUI* pm, const CDuiString& text, int iFont, DWORD color, UINT uStyle, int maxWidth,
                     bool bHtml) {
  const bool single = (uStyle & DT_SINGLELINE) != 0;
  // DT_SINGLELINE wins over DT_WORDBREAK, and without a positive width there is nothing to wrap
  // to, so the text is laid out at its natural width.
  const bool wrap = (uStyle & DT_WORDBREAK) != 0 && !single && maxWidth > 0;
  LineBuilder builder(maxWidth, wrap);
  for (const Run& r : ParseMarkup(pm, text, iFont, color, bHtml, single)) {
    if (r.lineBreak) {
      // In single-line mode a break tag is skipped and its neighbours join directly: "a{n}b" reads
      // "ab".
      if (!single) builder.Break(r.font);
    } else {
      builder.Add(r);
    }
  }
  TextBlock block = builder.Finish();
  // An empty text still gets one line in the base font, so its block has the height of a line and
  // not 0.
  if (block.lines.empty()) {
    TextLine empty;
    empty.height = GetTextMeasurer().LineHeight(FontFor(pm, iFont));
    block.lines.push_back(empty);
    block.height = empty.height;
  }
  if ((uStyle & (DT_END_ELLIPSIS | DT_WORD_ELLIPSIS | DT_PATH_ELLIPSIS)) && maxWidth > 0) {
    // One line that overflows gets the ellipsis; so does the last line shown.
    for (auto& l : block.lines) ApplyEndEllipsis(l, maxWidth);
    // Cut lines may be narrower than before, so the old maximum no longer holds.
    block.width = 0;
    for (auto& l : block.lines) block.width = std::max(block.width, l.width);
  }
  return block;
}

void SpaceLines(TextBlock& block, int space) {
  if (space <= 0) return;
  // Three lines of 20 with a space of 4 make a height of 68, as the last line gets none. Call it
  // once for a block: the height grows with each call, while spaceBelow is only set.
  for (size_t i = 0; i + 1 < block.lines.size(); ++i) {
    block.lines[i].spaceBelow = space;
    block.height += space;
  }
}

void DrawTextBlock(QPainter& painter, const TextBlock& block, const RECT& rc, UINT uStyle) {
  const int boxW = rc.right - rc.left, boxH = rc.bottom - rc.top;
  // DT_VCENTER wins over DT_BOTTOM. A block taller than the box starts above it, so a block of 30
  // centred in 20 starts at -5 and loses as much at the top as at the bottom when clipped.
  int y = rc.top;
  if (uStyle & DT_VCENTER)
    y += (boxH - block.height) / 2;
  else if (uStyle & DT_BOTTOM)
    y += boxH - block.height;
  // Keeps the clip, font and pen set below from reaching the caller; the clip is intersected, so
  // it can only narrow the one already in force.
  painter.save();
  if (!(uStyle & DT_NOCLIP)) painter.setClipRect(ToQRect(rc), Qt::IntersectClip);
  for (const TextLine& line : block.lines) {
    int x = rc.left;
    if (uStyle & DT_CENTER)
      x += (boxW - line.width) / 2;
    else if (uStyle & DT_RIGHT)
      x += boxW - line.width;
    for (const TextPiece& p : line.pieces) {
      const CachedFont& cached = CachedFontFor(p.font);
      const QFontMetrics& fm = cached.metrics;
      painter.setFont(cached.font);
      painter.setPen(SolidColor(p.color));
      // drawText takes the baseline, so a smaller font is centred in the line first: line height
      // 20, font height 16 and ascent 12 give y + 2 + 12.
      int baseline = y + (line.height - fm.height()) / 2 + fm.ascent();
      painter.drawText(x + p.x, baseline, ToQ(p.text));
    }
    y += line.height + line.spaceBelow;
  }
  painter.restore();
}

}  // namespace kit
}  // namespace DuiLib
