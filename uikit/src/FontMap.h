#pragma once
// Not part of the kit's interface: the Windows Chinese face names layouts
// use ("宋体", "Microsoft YaHei", ...) stand for the Noto CJK faces here,
// which fonts-noto-cjk installs; fontconfig alone would pick a face without
// Chinese glyphs for them. Other names pass unchanged.

#include <QString>

namespace DuiLib {
namespace kit {

QString MappedFontFamily(const QString& family);

}  // namespace kit
}  // namespace DuiLib
