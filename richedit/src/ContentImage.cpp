// Storing a picture under its digest name (ContentImage::CopyImage).
#include <cstdio>
#include <filesystem>

#include "ImageNames.h"
#include "fundra/CodeConversionEx.h"
#include "fundra/Md5.h"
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
  FILE* file = std::fopen(platform::NativePath(m_originalPath).c_str(), "rb");
  if (!file) return false;
  CMd5 md5(file);  // reads to the end and closes the file
  if (!md5.good()) return false;
  const std::u16string name = CodeConversion::Base64EncodeEx(md5.raw_digest());

  const std::u16string target = Join(folder, name + ext);
  if (!IsFile(target) && !CFileBase::CopyLocalFile(m_originalPath, target, false)) return false;
  m_localPath = target;
  m_hash = name;
  m_ext = ext;
  m_fileSize = CommonUtils::GetFileSize(target);
  return true;
}
