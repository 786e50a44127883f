#include "ProfileText.h"

#include <algorithm>
#include <ctime>

#include "runtime/CodeConversion.h"
#include "uikit/RenderEngine.h"
#include "utilon/Geography.h"

namespace panelora {

namespace {

// DT_CALCRECT | DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX
constexpr UINT kCalcWrapped = 0x2C10;

constexpr const char16_t* kGroupTypes[] = {u"游戏", u"交友", u"情感", u"亲子", u"旅游", u"工作", u"其他"};
constexpr const char16_t* kPublicTypes[] = {u"私人群", u"公开群"};

// CR LF, then lone CR, become LF.
std::u16string LineFeedsOnly(const std::u16string& text) {
  return CodeConversion::Replace(CodeConversion::Replace(text, u"\r\n", u"\n"), u"\r", u"\n");
}

}  // namespace

const char16_t* const kStarNames[kStarCount] = {u"白羊", u"金牛", u"双子", u"巨蟹", u"狮子", u"处女",
                                                 u"天秤", u"天蝎", u"射手", u"魔羯", u"水瓶", u"双鱼"};
const char16_t* const kAgeLabels[kAgeBucketCount] = {u"18岁以下", u"18-23岁", u"24-28岁",
                                                      u"29-35岁",  u"35岁以上", u"保密"};
const int kAgeLeast[kAgeBucketCount] = {0, 18, 24, 29, 35, 114};

std::u16string GroupTypeName(unsigned int type) {
  return type < std::size(kGroupTypes) ? kGroupTypes[type] : u"";
}

std::u16string PublicTypeName(unsigned int type) {
  return type < std::size(kPublicTypes) ? kPublicTypes[type] : u"";
}

std::u16string CleanMultiline(const std::u16string& text, bool tabsToo) {
  std::u16string s = LineFeedsOnly(tabsToo ? CodeConversion::Replace(text, u"\t", u"\n") : text);
  return CodeConversion::trimEx(s, u'\n');
}

bool SameLines(const std::u16string& edited, const std::u16string& stored) {
  return edited == stored || LineFeedsOnly(edited) == LineFeedsOnly(stored);
}

std::u16string WithLineBreaksOf(const std::u16string& edited, const std::u16string& stored) {
  const char16_t* brk = stored.find(u"\r\n") != std::u16string::npos ? u"\r\n"
                        : stored.find(u'\n') != std::u16string::npos  ? u"\n"
                        : stored.find(u'\r') != std::u16string::npos  ? u"\r"
                                                                       : nullptr;
  return brk ? CodeConversion::Replace(LineFeedsOnly(edited), u"\n", brk) : edited;
}

int TextWidth(DuiLib::CPaintManagerUI& pm, const std::u16string& text, int font) {
  return DuiLib::CRenderEngine::GetTextSize(pm.GetPaintDC(), &pm, text.c_str(), font, 0).cx;
}

int LineHeight(DuiLib::CPaintManagerUI& pm, int font) {
  const DuiLib::TFontInfo* info = pm.GetFontInfo(font);
  if (!info) info = pm.GetDefaultFontInfo();
  return info && info->iLineHeight > 0 ? info->iLineHeight : 1;
}

Wrapped WrapText(DuiLib::CPaintManagerUI& pm, const std::u16string& text, int font, int maxWidth) {
  Wrapped out;
  out.width = std::min(TextWidth(pm, text, font), maxWidth);
  if (text.empty()) return out;
  RECT rc{0, 0, out.width, 0};
  DuiLib::CRenderEngine::DrawText(pm.GetPaintDC(), &pm, rc, text.c_str(), 0, font, kCalcWrapped);
  out.height = rc.bottom - rc.top;
  out.lines = out.height / LineHeight(pm, font);
  return out;
}

std::u16string RegionText(std::uint8_t province, std::uint8_t city) {
  const CGeoState* state = CGeography::Instance().GetChinaState(province);
  if (!state) return {};
  std::u16string text = state->GetName();
  if (const CGeoCity* c = state->FindCity(city)) text += u" " + c->GetName();
  return text;
}

int LocalYear(std::uint32_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm.tm_year + 1900;
}

}  // namespace panelora
