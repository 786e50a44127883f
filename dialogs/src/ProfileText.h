#pragma once
// What the profile, request and group windows share: the tables of star
// signs, age buckets and group types, the clean-up of multi-line texts, and
// text measuring with a window's fonts (through the kit's one measurer).
// Private to the library.

#include <cstdint>
#include <string>

#include "uikit/ControlUI.h"
#include "uikit/PaintManagerUI.h"

namespace panelora {

inline constexpr int kStarCount = 12;
// Index 0 to 11; the records count them from 1 (0: none).
extern const char16_t* const kStarNames[kStarCount];

inline constexpr int kAgeBucketCount = 6;
inline constexpr int kAgeBucketSecret = 5;  // the age is not disclosed
extern const char16_t* const kAgeLabels[kAgeBucketCount];
extern const int kAgeLeast[kAgeBucketCount];

// Empty beyond the tables.
std::u16string GroupTypeName(unsigned int type);
std::u16string PublicTypeName(unsigned int type);

// CR LF and lone CR (and, when asked, tabs) become LF; LFs at both ends go.
std::u16string CleanMultiline(const std::u16string& text, bool tabsToo);

// An edited multi-line text against the stored one. Rich edits end lines
// with CR while the server may hold LF or CR LF: the texts differ only when
// they still differ with line breaks alike. A changed text is given the
// stored text's line breaks (as edited when the stored text has none).
bool SameLines(const std::u16string& edited, const std::u16string& stored);
std::u16string WithLineBreaksOf(const std::u16string& edited, const std::u16string& stored);

// Width of the text on one line in a font of the window.
int TextWidth(DuiLib::CPaintManagerUI& pm, const std::u16string& text, int font);
int LineHeight(DuiLib::CPaintManagerUI& pm, int font);

// The text laid out at min(its width, maxWidth) with word break: the height
// it takes and its lines counted in the font's line height.
struct Wrapped {
  int width = 0;
  int height = 0;
  int lines = 0;
};
Wrapped WrapText(DuiLib::CPaintManagerUI& pm, const std::u16string& text, int font, int maxWidth);

// The province's name and, when the province has the city, a blank and the
// city's name; empty for an unknown province.
std::u16string RegionText(std::uint8_t province, std::uint8_t city);

// The year of a server time in local time.
int LocalYear(std::uint32_t seconds);

// Typed lookups by name; null when absent or of another kind.
template <class T>
T* FindAs(DuiLib::CPaintManagerUI& pm, const char16_t* name, const char16_t* iface) {
  DuiLib::CControlUI* control = pm.FindControl(name);
  return control ? static_cast<T*>(control->GetInterface(iface)) : nullptr;
}

}  // namespace panelora
