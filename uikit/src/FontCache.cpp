#include "FontCache.h"

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <functional>
#include <memory>

#include "FontMap.h"
#include "KitInternal.h"

namespace DuiLib {
namespace kit {
namespace {

// Layouts use a dozen fonts and a window shows a few thousand distinct
// runs; past these bounds the look-ups start again from nothing.
constexpr size_t kMaxFonts = 64;
constexpr size_t kMaxWidthsPerFont = 4096;

struct FontKey {
  std::u16string name;
  int size;
  int flags;  // bold 1, underline 2, italic 4

  bool operator==(const FontKey&) const = default;
};

struct FontKeyHash {
  size_t operator()(const FontKey& k) const {
    return std::hash<std::u16string>()(k.name) ^ (static_cast<size_t>(k.size) << 3) ^ static_cast<size_t>(k.flags);
  }
};

using FontTable = std::unordered_map<FontKey, std::unique_ptr<CachedFont>, FontKeyHash>;

QFont BuildFont(const TFontInfo& info) {
  QFont f(MappedFontFamily(ToQ(info.sFontName)));
  f.setPixelSize(std::max(1, info.iSize));
  f.setBold(info.bBold);
  f.setUnderline(info.bUnderline);
  f.setItalic(info.bItalic);
  return f;
}

// QFonts must not outlive the application object: the table of the thread
// that owns it goes with it (a later application starts a new one), and
// another thread's goes when that thread ends while the application lives.
struct ThreadFonts {
  ~ThreadFonts() {
    if (QCoreApplication::instance()) delete table;
  }
  FontTable* table = nullptr;
};
thread_local ThreadFonts t_fonts;

void DropMainThreadFonts() {
  delete t_fonts.table;
  t_fonts.table = nullptr;
}

FontTable& Fonts() {
  if (!t_fonts.table) {
    t_fonts.table = new FontTable;
    if (QCoreApplication::instance() && QCoreApplication::instance()->thread() == QThread::currentThread())
      qAddPostRoutine(DropMainThreadFonts);
  }
  return *t_fonts.table;
}

}  // namespace

int CachedFont::Width(const std::u16string& text) {
  auto it = m_widths.find(text);
  if (it != m_widths.end()) return it->second;
  if (m_widths.size() >= kMaxWidthsPerFont) m_widths.clear();
  const int w = metrics.horizontalAdvance(QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())));
  m_widths.emplace(text, w);
  return w;
}

CachedFont& CachedFontFor(const TFontInfo& info) {
  FontTable& fonts = Fonts();
  FontKey key{info.sFontName.Str(), info.iSize,
              (info.bBold ? 1 : 0) | (info.bUnderline ? 2 : 0) | (info.bItalic ? 4 : 0)};
  auto it = fonts.find(key);
  if (it != fonts.end()) return *it->second;
  if (fonts.size() >= kMaxFonts) fonts.clear();
  auto entry = std::make_unique<CachedFont>(BuildFont(info));
  CachedFont& ref = *entry;
  fonts.emplace(std::move(key), std::move(entry));
  return ref;
}

QFont QFontOf(const TFontInfo& info) { return CachedFontFor(info).font; }

}  // namespace kit
}  // namespace DuiLib
