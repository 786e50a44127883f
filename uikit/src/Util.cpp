/*
 * Implements the operations of CDuiString, rectangle intersection and union, and the helpers that
 * turn attribute text into numbers, rectangles and sizes. Case handling and UTF-8 go through
 * QString, while slicing and searching work on the stored UTF-16 text, so positions and lengths
 * count code units. Out-of-range positions and unparsable numbers give an empty string, -1 or 0
 * instead of an error.
 */
#include "KitInternal.h"

#include <QElapsedTimer>
#include <algorithm>
#include <cstdlib>
#include <string>

#include "uikit/DuiString.h"
#include "uikit/UIDefine.h"

namespace DuiLib {

CDuiString CDuiString::FromUtf8(std::string_view utf8) {
  return kit::FromQ(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
}

std::string CDuiString::ToUtf8() const { return kit::ToQ(*this).toStdString(); }

int CDuiString::CompareNoCase(const WCHAR* text) const {
  return kit::ToQ(*this).compare(kit::ToQ(text), Qt::CaseInsensitive);
}

CDuiString CDuiString::Left(int length) const {
  if (length < 0) length = 0;
  return CDuiString(m_text.substr(0, static_cast<size_t>(length)));
}

// A negative length means up to the end, and substr cuts a length that runs past it: Mid(4, 10) of
// "abcdef" gives "ef". The check on pos matters because substr throws for a start beyond the end.
CDuiString CDuiString::Mid(int pos, int length) const {
  if (pos < 0) pos = 0;
  if (pos >= GetLength()) return CDuiString();
  return CDuiString(m_text.substr(static_cast<size_t>(pos), length < 0 ? std::u16string::npos : static_cast<size_t>(length)));
}

CDuiString CDuiString::Right(int length) const {
  if (length < 0) length = 0;
  // Keeps the subtraction below from wrapping around when more is asked for than there is.
  if (length >= GetLength()) return *this;
  return CDuiString(m_text.substr(m_text.size() - static_cast<size_t>(length)));
}

int CDuiString::Find(WCHAR ch, int pos) const {
  if (pos < 0 || pos > GetLength()) return -1;
  auto r = m_text.find(ch, static_cast<size_t>(pos));
  return r == std::u16string::npos ? -1 : static_cast<int>(r);
}

int CDuiString::Find(const WCHAR* text, int pos) const {
  if (!text || pos < 0 || pos > GetLength()) return -1;
  auto r = m_text.find(text, static_cast<size_t>(pos));
  return r == std::u16string::npos ? -1 : static_cast<int>(r);
}

int CDuiString::ReverseFind(WCHAR ch) const {
  auto r = m_text.rfind(ch);
  return r == std::u16string::npos ? -1 : static_cast<int>(r);
}

int CDuiString::Replace(const WCHAR* from, const WCHAR* to) {
  if (!from || !*from) return 0;
  std::u16string f(from), t(to ? to : u"");
  int count = 0;
  size_t pos = 0;
  while ((pos = m_text.find(f, pos)) != std::u16string::npos) {
    m_text.replace(pos, f.size(), t);
    // The search goes on behind the inserted text, so a replacement that contains the searched
    // text is not replaced again: "a" to "aa" turns "aba" into "aabaa" and returns 2.
    pos += t.size();
    ++count;
  }
  return count;
}

void CDuiString::MakeUpper() { *this = kit::FromQ(kit::ToQ(*this).toUpper()); }
void CDuiString::MakeLower() { *this = kit::FromQ(kit::ToQ(*this).toLower()); }

bool CDuiRect::Intersect(const RECT& other) {
  LONG l = std::max(left, other.left), t = std::max(top, other.top);
  LONG r = std::min(right, other.right), b = std::min(bottom, other.bottom);
  // Rectangles that only share an edge do not intersect: one ending at x 10 and one starting there
  // give l = r = 10, and this rectangle becomes empty.
  if (r <= l || b <= t) {
    *this = CDuiRect();
    return false;
  }
  *this = CDuiRect(l, t, r, b);
  return true;
}

void CDuiRect::Union(const RECT& other) {
  // An empty rectangle must not count, or its corner would stretch the result.
  if (CDuiRect(other).IsEmptyArea()) return;
  if (IsEmptyArea()) {
    *this = CDuiRect(other);
    return;
  }
  left = std::min(left, other.left);
  top = std::min(top, other.top);
  right = std::max(right, other.right);
  bottom = std::max(bottom, other.bottom);
}

namespace kit {

// Without building strings: GetInterface chains call this for every row a
// list walks, so a copy per call showed in long lists.
bool Equal(LPCTSTR a, LPCTSTR b) {
  if (!a) a = u"";
  if (!b) b = u"";
  while (*a && *a == *b) ++a, ++b;
  // The loop ends at the first difference or at the end of a, so the two are equal only if both
  // stand on their terminator.
  return *a == *b;
}
bool EqualNoCase(LPCTSTR a, LPCTSTR b) { return CDuiString(a).CompareNoCase(b) == 0; }

bool ParseBool(LPCTSTR v) { return EqualNoCase(v, u"true") || EqualNoCase(v, u"1"); }

int ParseInt(LPCTSTR v) {
  QString s = ToQ(v).trimmed();
  bool ok = false;
  // Hexadecimal is read unsigned so that values above 0x7FFFFFFF are accepted; 0xFFFFFFFF comes
  // out as -1.
  int r = s.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? static_cast<int>(s.mid(2).toUInt(&ok, 16))
                                                                   : s.toInt(&ok);
  return ok ? r : 0;
}

// Parts that are absent or not a number stay 0, and surplus ones are ignored: "1, 2" read for four
// values gives 1, 2, 0, 0.
static std::vector<int> ParseInts(LPCTSTR v, int count) {
  std::vector<int> out(static_cast<size_t>(count), 0);
  const QStringList parts = ToQ(v).split(QLatin1Char(','));
  for (int i = 0; i < count && i < parts.size(); ++i) out[static_cast<size_t>(i)] = parts[i].trimmed().toInt();
  return out;
}

RECT ParseRect(LPCTSTR v) {
  auto n = ParseInts(v, 4);
  return RECT{n[0], n[1], n[2], n[3]};
}

SIZE ParseSize(LPCTSTR v) {
  auto n = ParseInts(v, 2);
  return SIZE{n[0], n[1]};
}

const TFontInfo& FontFor(CPaintManagerUI* pm, int iFont) {
  static TFontInfo fallback = [] {
    TFontInfo f;
    f.sFontName = u"Noto Sans CJK SC";
    f.iSize = 12;
    return f;
  }();
  if (!pm) return fallback;
  TFontInfo* info = pm->GetFontInfo(iFont);
  return info ? *info : fallback;
}

DWORD TickCount() {
  static QElapsedTimer timer = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  // Milliseconds since the first call, not since system start, so only the difference of two
  // values means something.
  return static_cast<DWORD>(timer.elapsed());
}

}  // namespace kit
}  // namespace DuiLib
