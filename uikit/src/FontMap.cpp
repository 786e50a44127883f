#include "FontMap.h"

namespace DuiLib {
namespace kit {

QString MappedFontFamily(const QString& family) {
  static const struct {
    const char* windowsName;  // UTF-8
    const char* face;
  } kFaces[] = {
      // SimSun is the plain screen face of Chinese Windows, drawn there without
      // visible serifs at window sizes: the sans face stands for it. Kai, Fang
      // Song and Ming faces keep their serifs; Hei faces have none.
      {"宋体", "Noto Sans CJK SC"},
      {"SimSun", "Noto Sans CJK SC"},
      {"新宋体", "Noto Sans CJK SC"},
      {"NSimSun", "Noto Sans CJK SC"},
      {"楷体", "Noto Serif CJK SC"},
      {"KaiTi", "Noto Serif CJK SC"},
      {"仿宋", "Noto Serif CJK SC"},
      {"FangSong", "Noto Serif CJK SC"},
      {"微软雅黑", "Noto Sans CJK SC"},
      {"Microsoft YaHei", "Noto Sans CJK SC"},
      {"Microsoft YaHei UI", "Noto Sans CJK SC"},
      {"黑体", "Noto Sans CJK SC"},
      {"SimHei", "Noto Sans CJK SC"},
      {"新細明體", "Noto Serif CJK TC"},
      {"細明體", "Noto Serif CJK TC"},
      {"PMingLiU", "Noto Serif CJK TC"},
      {"MingLiU", "Noto Serif CJK TC"},
      {"微軟正黑體", "Noto Sans CJK TC"},
      {"Microsoft JhengHei", "Noto Sans CJK TC"},
  };
  const QString name = family.trimmed();
  for (const auto& f : kFaces)
    if (name.compare(QString::fromUtf8(f.windowsName), Qt::CaseInsensitive) == 0) return QString::fromUtf8(f.face);
  return family;
}

}  // namespace kit
}  // namespace DuiLib
