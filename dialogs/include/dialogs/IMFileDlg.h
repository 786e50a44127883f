#pragma once
// CIMFileDlg: the open and save dialogs for the library's windows that pick
// or save pictures, with the usual file-dialog operations (path, name,
// extension, title, filter index, read-only choice, iteration over a
// multiple choice) and no framework under it.
//
// Paths come back with "/" separators. The filter (display text and pattern
// pairs, each ended by a 0, one more 0 at the end) stays the caller's text:
// it must outlive DoModal. A copy owns its own block and buffers.
// User-interface thread only.

#include <memory>
#include <string>

#include "uikit/FileDialog.h"

class CIMFileDlg {
 public:
  // An opaque place in the result for GetNextPathName; null after the last.
  using POSITION = const void*;

  static constexpr DWORD kFileCapacity = 13000;
  static constexpr DWORD kFileTitleCapacity = 260;

  // structSize 0: the size for the running system (88, or 76 before NT 5).
  CIMFileDlg(BOOL bOpenFileDialog, LPCWSTR defExt = nullptr, LPCWSTR fileName = nullptr,
             DWORD flags = DuiLib::OFN_HIDEREADONLY | DuiLib::OFN_OVERWRITEPROMPT, LPCWSTR filter = nullptr,
             HWND hOwner = nullptr, DWORD structSize = 0);
  CIMFileDlg(const CIMFileDlg& other);
  CIMFileDlg& operator=(const CIMFileDlg& other);
  virtual ~CIMFileDlg();

  // Nonzero when the user confirmed; on cancel or failure the buffers keep
  // what they held.
  virtual int DoModal();

  const DuiLib::OPENFILENAMEW& GetOFN() const { return *m_pOfn; }
  // The full path of a single choice.
  std::u16string GetPathName() const;
  // Name with extension.
  std::u16string GetFileName() const;
  std::u16string GetFileExt() const;
  // The name without its last extension.
  std::u16string GetFileTitleW() const;
  int GetFilterIndex() const;
  // The read-only flag as the caller set it: the dialog here has no such box.
  int GetReadOnlyPref() const;
  POSITION GetStartPosition() const;
  // The next chosen path; pos becomes null after the last.
  std::u16string GetNextPathName(POSITION& pos) const;

  const std::u16string& GetFilterText() const { return m_strFilter; }

 private:
  // Points the block at this object's own buffers.
  void AimAtOwnBuffers();
  // Clears what an earlier, longer text left behind a single choice, so the
  // buffer reads as one file.
  void ClearTailOfSingleChoice();

  std::unique_ptr<DuiLib::OPENFILENAMEW> m_pOfn;
  int m_bOpenFileDialog;
  std::u16string m_strFilter;  // the first display text of the filter
  WCHAR m_szFileTitle[kFileTitleCapacity] = {};
  WCHAR m_szFileName[kFileCapacity] = {};
};
