/*
 * Decides whether a file name has the form of a stored picture and whether a file really holds the
 * picture its hash names. The name checks work on the strings alone; the content checks read the
 * whole file, digest it and compare the result with the hash.
 */
#include "ImageNames.h"

#include <cstdio>
#include <filesystem>

#include "fundra/CodeConversionEx.h"
#include "fundra/Md5.h"
#include "platform/FileSystem.h"

namespace quillon {
namespace {
// Explicit ranges keep the test independent of the locale and turn away letters outside ASCII.
bool IsAsciiAlnum(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'); }
}  // namespace

bool IsPictureHash(const std::u16string& hash) {
  if (hash.empty() || hash == u"." || hash == u"..") return false;
  for (char16_t c : hash)
    if (!IsAsciiAlnum(c) && c != u'-' && c != u'_' && c != u'=') return false;
  return true;
}

bool IsPictureExt(const std::u16string& ext) {
  if (ext.size() < 2 || ext.size() > 6 || ext[0] != u'.') return false;
  for (size_t i = 1; i < ext.size(); ++i)
    if (!IsAsciiAlnum(ext[i])) return false;
  return true;
}

bool IsOwnPictureName(const std::u16string& path, const std::u16string& hash, const std::u16string& ext) {
  if (!IsPictureHash(hash) || !IsPictureExt(ext)) return false;
  // Either separator ends the folder part; a path without one is taken whole as the name.
  const size_t cut = path.find_last_of(u"/\\");
  const std::u16string name = cut == std::u16string::npos ? path : path.substr(cut + 1);
  return name == hash + ext;
}

std::u16string PictureDigestName(const std::u16string& path) {
  // A device or a pipe could block or never end.
  std::error_code error;
  if (path.empty() || !std::filesystem::is_regular_file(platform::NativePath(path), error)) return {};
  FILE* file = std::fopen(platform::NativePath(path).c_str(), "rb");
  if (!file) return {};
  CMd5 md5(file);  // reads to the end and closes the file
  if (!md5.good()) return {};
  return CodeConversion::Base64EncodeEx(md5.raw_digest());
}

bool IsOwnPictureFile(const std::u16string& path, const std::u16string& hash, const std::u16string& ext) {
  // The name is tested first, so a file with another name is never read.
  return IsOwnPictureName(path, hash, ext) && PictureDigestName(path) == hash;
}

bool HoldsPicture(const std::u16string& path, const std::u16string& hash) {
  // An unreadable file gives an empty digest, which cannot match because IsPictureHash refuses an
  // empty hash.
  return IsPictureHash(hash) && PictureDigestName(path) == hash;
}

}  // namespace quillon
