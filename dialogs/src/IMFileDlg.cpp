/*
 * Wraps the system's open and save dialogs around an OPENFILENAMEW block whose text buffers are
 * members of the object. The constructor fills the block, DoModal runs the dialog, and the getters
 * read the results back from the same buffers. A multiple choice is walked from GetStartPosition
 * through GetNextPathName until the position becomes null. Because the block points into the
 * object, each copy has to aim it again.
 */
#include "dialogs/IMFileDlg.h"

#include <algorithm>
#include <cstring>

#include "platform/Process.h"

using namespace DuiLib;

namespace {

// The block's size as the running system expects it.
constexpr DWORD kStructSizeFull = 88;
constexpr DWORD kStructSizeVersion4 = 76;
constexpr DWORD kPlatformNt = 2;  // VER_PLATFORM_WIN32_NT

// The shorter size is also the answer when the version query fails.
DWORD StructSizeForSystem() {
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof(info);
  if (GetVersionExW(&info) && info.dwPlatformId == kPlatformNt && info.dwMajorVersion >= 5) return kStructSizeFull;
  return kStructSizeVersion4;
}

// Length of the text at p, never reading at or past end.
size_t BoundedLength(const WCHAR* p, const WCHAR* end) {
  const WCHAR* q = p;
  while (q < end && *q) ++q;
  return static_cast<size_t>(q - p);
}

// A slash anywhere or a colon in second place counts, so "a/b" and "C:x" have a folder part and
// "b.txt" has none.
bool HasFolderPart(const std::u16string& name) {
  return name.find_first_of(u"/\\") != std::u16string::npos || (name.size() >= 2 && name[1] == u':');
}

}  // namespace

CIMFileDlg::CIMFileDlg(BOOL bOpenFileDialog, LPCWSTR defExt, LPCWSTR fileName, DWORD flags, LPCWSTR filter,
                       HWND hOwner, DWORD structSize)
    : m_pOfn(std::make_unique<OPENFILENAMEW>()), m_bOpenFileDialog(bOpenFileDialog) {
  // Always a whole block: only the size field tells which form is meant.
  m_pOfn->lStructSize = structSize != 0 ? structSize : StructSizeForSystem();
  m_pOfn->hwndOwner = hOwner;
  m_pOfn->nMaxFile = kFileCapacity;
  m_pOfn->nMaxFileTitle = kFileTitleCapacity;
  // Only the pointer is kept, so the caller's text must still exist when DoModal runs.
  m_pOfn->lpstrDefExt = defExt;
  AimAtOwnBuffers();
  m_pOfn->Flags = flags | OFN_EXPLORER | OFN_ENABLESIZING;
  if (flags & OFN_ENABLETEMPLATE) m_pOfn->Flags &= ~static_cast<DWORD>(OFN_ENABLESIZING);
  if (fileName) {
    // A longer name is cut so that the terminator still fits in the buffer.
    const size_t n = std::min<size_t>(std::char_traits<WCHAR>::length(fileName), kFileCapacity - 1);
    std::copy(fileName, fileName + n, m_szFileName);
    m_szFileName[n] = 0;
  }
  if (filter) {
    m_strFilter = filter;
    // The block gets the caller's pointer, as a filter list has terminators inside it and the
    // assignment above stops at the first one. The list must therefore outlive the dialog's use.
    m_pOfn->lpstrFilter = filter;
  }
}

CIMFileDlg::CIMFileDlg(const CIMFileDlg& other)
    : m_pOfn(std::make_unique<OPENFILENAMEW>(*other.m_pOfn)),
      m_bOpenFileDialog(other.m_bOpenFileDialog),
      m_strFilter(other.m_strFilter) {
  std::memcpy(m_szFileTitle, other.m_szFileTitle, sizeof(m_szFileTitle));
  std::memcpy(m_szFileName, other.m_szFileName, sizeof(m_szFileName));
  // The copied block still points at the other object's buffers; without this the dialog would
  // write its result there.
  AimAtOwnBuffers();
}

CIMFileDlg& CIMFileDlg::operator=(const CIMFileDlg& other) {
  if (this == &other) return *this;
  *m_pOfn = *other.m_pOfn;
  m_bOpenFileDialog = other.m_bOpenFileDialog;
  m_strFilter = other.m_strFilter;
  std::memcpy(m_szFileTitle, other.m_szFileTitle, sizeof(m_szFileTitle));
  std::memcpy(m_szFileName, other.m_szFileName, sizeof(m_szFileName));
  AimAtOwnBuffers();
  return *this;
}

CIMFileDlg::~CIMFileDlg() = default;

void CIMFileDlg::AimAtOwnBuffers() {
  m_pOfn->lpstrFile = m_szFileName;
  m_pOfn->lpstrFileTitle = m_szFileTitle;
}

int CIMFileDlg::DoModal() {
  const size_t len = BoundedLength(m_szFileName, m_szFileName + kFileCapacity - 1);
  // Clears everything behind the preset name, so names left by an earlier multiple choice cannot
  // be read as part of the new result.
  std::fill(m_szFileName + len, m_szFileName + kFileCapacity, WCHAR{0});
  const BOOL ok = m_bOpenFileDialog ? GetOpenFileNameW(m_pOfn.get()) : GetSaveFileNameW(m_pOfn.get());
  if (ok) ClearTailOfSingleChoice();
  return ok;
}

void CIMFileDlg::ClearTailOfSingleChoice() {
  // A multiple choice has its names after the folder's terminator.
  const WORD offset = m_pOfn->nFileOffset;
  // With "/d", a terminator and "a", the offset is 3 and index 2 holds the terminator, so the list
  // is kept. With "/d/a" index 2 holds a slash, and the tail is cleared.
  if (offset > 0 && offset < kFileCapacity && m_szFileName[offset - 1] == 0) return;
  const size_t len = BoundedLength(m_szFileName, m_szFileName + kFileCapacity - 1);
  std::fill(m_szFileName + len, m_szFileName + kFileCapacity, WCHAR{0});
}

// Reads up to the first terminator: the full path for a single choice, only the folder for a
// multiple one in the explorer form.
std::u16string CIMFileDlg::GetPathName() const {
  return std::u16string(m_szFileName, BoundedLength(m_szFileName, m_szFileName + kFileCapacity));
}

std::u16string CIMFileDlg::GetFileName() const {
  return std::u16string(m_szFileTitle, BoundedLength(m_szFileTitle, m_szFileTitle + kFileTitleCapacity));
}

std::u16string CIMFileDlg::GetFileExt() const {
  const WORD offset = m_pOfn->nFileExtension;
  if (offset == 0 || offset >= kFileCapacity) return {};
  const WCHAR* p = m_szFileName + offset;
  return std::u16string(p, BoundedLength(p, m_szFileName + kFileCapacity));
}

// Cuts at the last dot only, so "a.tar.gz" gives "a.tar".
std::u16string CIMFileDlg::GetFileTitleW() const {
  const std::u16string name = GetFileName();
  const size_t dot = name.rfind(u'.');
  return dot == std::u16string::npos ? name : name.substr(0, dot);
}

int CIMFileDlg::GetFilterIndex() const { return static_cast<int>(m_pOfn->nFilterIndex); }

int CIMFileDlg::GetReadOnlyPref() const { return (m_pOfn->Flags & OFN_READONLY) ? 1 : 0; }

CIMFileDlg::POSITION CIMFileDlg::GetStartPosition() const { return m_szFileName; }

// Returns one path and moves pos to the next, or to null after the last. For "/d", "a" and "b",
// each terminated, the first call skips the folder and returns "/d/a", and the second returns
// "/d/b" and ends the walk.
std::u16string CIMFileDlg::GetNextPathName(POSITION& pos) const {
  const WCHAR* const begin = m_szFileName;
  const WCHAR* const end = m_szFileName + kFileCapacity;
  const auto* p = static_cast<const WCHAR*>(pos);
  // Only positions inside this dialog's own buffer are followed.
  if (!p || p < begin || p >= end) {
    pos = nullptr;
    return {};
  }
  const bool explorer = (m_pOfn->Flags & OFN_EXPLORER) != 0;
  const WCHAR separator = explorer ? WCHAR{0} : u' ';
  const std::u16string first = GetPathName();

  if (p == begin) {
    if (!(m_pOfn->Flags & OFN_ALLOWMULTISELECT)) {
      pos = nullptr;
      return first;
    }
    while (p < end && *p && *p != separator) ++p;
    if (p < end) ++p;
    // Nothing follows the first text, so one file was chosen and that text is already its whole
    // path.
    if (p >= end || *p == 0) {
      pos = nullptr;
      return first;
    }
  }

  std::u16string folder = first;
  if (!explorer) folder = folder.substr(0, folder.find(u' '));

  const WCHAR* q = p;
  while (q < end && *q && *q != separator) ++q;
  const std::u16string name(p, q);
  if (explorer) {
    // Names are split by one terminator, and a second one directly after it ends the list.
    pos = (q + 1 < end && *(q + 1)) ? static_cast<POSITION>(q + 1) : nullptr;
  } else {
    pos = (q < end && *q == separator) ? static_cast<POSITION>(q + 1) : nullptr;
  }

  if (HasFolderPart(name)) return name;
  // Paths here use "/"; composed in a string, so no length is cut.
  if (!folder.empty() && folder.back() != u'/' && folder.back() != u'\\') folder += u'/';
  return folder + name;
}
