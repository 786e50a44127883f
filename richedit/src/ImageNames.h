#pragma once
// Pictures are stored once per content, under the Base64 text of their MD5
// digest plus the extension. Hashes and extensions come from other users'
// messages, so a path is built from them only when they are names of that
// form and cannot lead out of the picture folder.

#include <string>

namespace quillon {

// A bare digest name: letters, digits, "-", "_" and "=" (the file-name Base64
// alphabet) only.
bool IsPictureHash(const std::u16string& hash);
// A dot followed by 1 to 5 ASCII letters or digits.
bool IsPictureExt(const std::u16string& ext);
// path's file name is hash + ext, and both are of the forms above.
bool IsOwnPictureName(const std::u16string& path, const std::u16string& hash, const std::u16string& ext);
// The digest name of a regular file's bytes; empty when it cannot be read.
std::u16string PictureDigestName(const std::u16string& path);
// A path from outside (a paste, a drop): named hash + ext and holding exactly
// the picture of that hash, so that no other file of the user passes for it.
bool IsOwnPictureFile(const std::u16string& path, const std::u16string& hash, const std::u16string& ext);
// A file from outside under any name: it holds exactly the picture of that hash.
bool HoldsPicture(const std::u16string& path, const std::u16string& hash);

}  // namespace quillon
