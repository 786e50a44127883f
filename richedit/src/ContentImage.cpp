// Storing a picture under its digest name (ContentImage::CopyImage).
#include <filesystem>

#include "ImageNames.h"
#include "platform/FileSystem.h"
#include "richedit/ContentBase.h"
#include "runtime/CodeConversion.h"
#include "runtime/CommonUtils.h"
#include "utilon/CommonUtilsEx.h"
#include "utilon/FileBase.h"

namespace {
std::u16string Join(const std::u16string& folder, const std::u16string& name) {
  if (!folder.empty() && (folder.back() == u'/' || folder.back() == u'\\')) return folder + name;
  return folder + u"/" + name;
}

bool IsFile(const std::u16string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(platform::NativePath(path), error);
}
}  // namespace

bool ContentImage::CopyImage(const std::u16string& folder) {
  if (!m_localPath.empty() && IsFile(m_localPath)) return true;
  // A hash or extension from a message names a file only when it cannot
  // leave the folder; otherwise the picture shows as failed.
  if (m_localPath.empty() && quillon::IsPictureHash(m_hash) && quillon::IsPictureExt(m_ext)) {
    m_localPath = Join(folder, m_hash + m_ext);
    if (IsFile(m_localPath)) return true;
  }

  const std::u16string ext = CodeConversion::_ttolower(CommonUtils::GetPathExt(m_originalPath, u"."));
  if (ext != u".png" && ext != u".jpg" && ext != u".gif") return false;
  const std::u16string name = quillon::PictureDigestName(m_originalPath);
  if (name.empty()) return false;

  const std::u16string target = Join(folder, name + ext);
  if (!IsFile(target)) {
    if (!CFileBase::CopyLocalFile(m_originalPath, target, false)) return false;
    // The source may have changed between the digest and the copy: a copy
    // that is not the picture of its name is not kept.
    if (quillon::PictureDigestName(target) != name) {
      std::error_code error;
      std::filesystem::remove(platform::NativePath(target), error);
      return false;
    }
  }
  m_localPath = target;
  m_hash = name;
  m_ext = ext;
  m_fileSize = CommonUtils::GetFileSize(target);
  return true;
}
